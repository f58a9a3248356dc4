// libFuzzer entry over the area-factor loaders and lookups.
#include "AreaFactorFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    areafactors::FuzzAreaFactorTables(data, size);
    return 0;
}
