// libFuzzer entry over the user costbook open, merge and close, with the test cipher key so
// that enciphered files are deciphered too.
#include "UserBookFuzz.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTestCipherKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzUserCostbook(data, size);
    return 0;
}
