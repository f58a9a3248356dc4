// libFuzzer entry over the qbXML response reader.
#include "ResponseReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzResponseReader(data, size);
    return 0;
}
