// libFuzzer target: any bytes as an object archive of the classes in FuzzClasses.h. Whatever
// loads stores again, and that stored form loads and stores to the same bytes.
#include "FuzzClasses.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool complete = false;
    std::vector<uint8_t> stored = LoadAndStore(data, size, &complete);
    if (!complete) return 0;
    bool again = false;
    std::vector<uint8_t> restored = LoadAndStore(stored.data(), stored.size(), &again);
    FUZZ_CHECK(again && restored == stored);
    return 0;
}
