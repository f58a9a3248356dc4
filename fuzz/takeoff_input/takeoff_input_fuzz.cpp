// libFuzzer target: a plan scaler's reply as it comes off the line, and measurements as users
// type them. Decoded fields hold only digits, '-', '.' and inner blanks; a feet-and-inch text
// that parses gives a finite value that is not negative.
#include "FuzzSupport.h"
#include "costdesk/ui/NumericEntry.h"
#include "costdesk/ui/TakeoffDevice.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    CScalexDevice scalex;
    scalex.DecodePacket(data, static_cast<int>(size));
    for (const std::string& field : scalex.CurrentReading().fields) {
        FUZZ_CHECK(field.find_first_not_of("0123456789-. ") == std::string::npos);
        FUZZ_CHECK(field.empty() || (field.front() != ' ' && field.back() != ' '));
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    double value = -1;
    if (ParseNumberText(text, value) == 0 && text.find_first_of("/'\"") != std::string::npos)
        FUZZ_CHECK(std::isfinite(value) && value >= 0);
    return 0;
}
