// libFuzzer entry over paragraph paste: the private clipboard forms and CF_TEXT.
#include "ParagraphPasteFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzParagraphPaste(data, size);
    return 0;
}
