// Texts both area-factor plug-ins carry in their own string tables.
#pragma once

#include <string>

namespace areafactors {

// The support contact the failure texts and the update prompts end with.
inline constexpr const char* kSupportContact = "1-800-555-0142";

// The update question: two lines separated by CR LF.
// Appended in place: GCC 12 reports a false -Warray-bounds on operator+ of a temporary string.
inline std::string UpdatePromptText()
{
    std::string text = "Update your 2009 software and data?\r\n"
                       "If you have an older version, please visit the Tolvane web site or call Tolvane support at ";
    text += kSupportContact;
    text += '.';
    return text;
}

} // namespace areafactors
