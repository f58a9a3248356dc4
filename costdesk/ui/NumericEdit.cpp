/*
 * Reduces text to at most five ASCII digits and reports whether it had to change.
 */
#include "costdesk/ui/NumericEdit.h"

namespace {
constexpr std::size_t kZipDigits = 5;
}

NumericEditResult FilterNumericEditText(const std::string& text)
{
    NumericEditResult result;
    if (text.find_first_not_of("0123456789") != std::string::npos) {
        for (char c : text)
            if (c >= '0' && c <= '9')
                result.text += c;
        result.corrected = true;
    } else {
        result.text = text;
    }
    if (result.text.size() > kZipDigits) {
        result.text.resize(kZipDigits);
        result.corrected = true;
    }
    // A cut counts as a correction: "123456" keeps "12345" but is not complete.
    result.complete = !result.corrected && result.text.size() == kZipDigits;
    return result;
}
