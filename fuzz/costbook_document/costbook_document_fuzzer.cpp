// libFuzzer entry over the costbook document's pages, with the test cipher key so that
// enciphered books are read too.
#include "CostbookDocumentFuzz.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTestCipherKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCostbookDocument(data, size);
    return 0;
}
