// libFuzzer entry over the paragraph-list loader.
#include "ParagraphListFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzParagraphList(data, size);
    return 0;
}
