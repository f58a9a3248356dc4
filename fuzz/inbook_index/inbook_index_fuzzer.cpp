// libFuzzer entry over the in-book index reader and page texts, with the test cipher key so
// that enciphered blocks are deciphered too.
#include "InBookIndexFuzz.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTestCipherKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInBookIndex(data, size);
    return 0;
}
