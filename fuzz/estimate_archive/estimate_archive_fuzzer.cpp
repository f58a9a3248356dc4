// libFuzzer entry over the estimate archive loader.
#include "EstimateArchiveFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEstimateArchive(data, size);
    return 0;
}
