// libFuzzer entry over the estimate converter's old-archive loader and text writer.
#include "OldEstimateFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzOldEstimate(data, size);
    return 0;
}
