// libFuzzer entry over the costbook compiler's whole source: book text with its header, labor file
// and index file, the three parts split at a line holding a form feed (CompilerFuzz.h).
#include "CompilerFuzz.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseFuzzCipherKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCompileSource(data, size);
    return 0;
}
