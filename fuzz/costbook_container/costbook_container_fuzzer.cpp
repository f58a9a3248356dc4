// libFuzzer entry over the costbook header read and the container open, with the test cipher
// key so that enciphered books are deciphered too.
#include "CostbookFuzz.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTestCipherKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCostbook(data, size);
    return 0;
}
