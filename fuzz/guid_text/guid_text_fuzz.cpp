// libFuzzer target: GUID text and the code-page conversions. A parsed GUID prints and parses
// to itself; Windows-1252 text survives UTF-8 and back; decoding UTF-8 never makes a separator,
// dot or NUL that the input did not hold as that very byte (overlong forms are refused).
#include "FuzzSupport.h"
#include "platform/base/base.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (std::optional<GUID> guid = platform::ParseGuid(text)) {
        std::optional<GUID> again = platform::ParseGuid(platform::GuidToString(*guid));
        FUZZ_CHECK(again && *again == *guid);
    }

    FUZZ_CHECK(platform::Utf8ToCp1252(platform::Cp1252ToUtf8(text)) == text);

    const std::string ansi = platform::Utf8ToCp1252(text);
    for (char c : {'.', '/', '\\', '\0', ':'})
        FUZZ_CHECK(std::count(ansi.begin(), ansi.end(), c) <= std::count(text.begin(), text.end(), c));
    return 0;
}
