// libFuzzer entry over the picture-book reader and everything a caller reaches through it.
#include "Exe16Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzExe16(data, size);
    return 0;
}
