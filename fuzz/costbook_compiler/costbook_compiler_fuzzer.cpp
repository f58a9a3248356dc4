// libFuzzer entry over the compiler's record-line stage: fuzzed body lines behind a fixed header.
#include "CompilerFuzz.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTestCipherKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCompileRecordLines(data, size);
    return 0;
}
