/*
 * Converts a window placement to one line of text and back, and keeps that text in the current
 * application's profile. Reading passes the profile string to ParseWindowPlacement, which leaves
 * the caller's placement untouched when it refuses the text. Without a current profile both
 * directions return FALSE.
 */
#include "costdesk/ui/WindowPlacement.h"

#include "platform/registry/registry.h"

#include <cctype>
#include <cstdio>

namespace {

// Moves the caller's pointer past the number and the blanks around it, so repeated calls walk the
// list. At a character that starts no number the pointer stays put and later calls give 0 too: "12
// x 5" reads as 12, 0, 0.
uint32_t ReadNumber(const char*& p)
{
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint32_t value = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        while (std::isxdigit(static_cast<unsigned char>(*p))) {
            int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                    : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
            value = value * 16 + static_cast<uint32_t>(digit);
            ++p;
        }
    } else {
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
        }
    }
    while (*p == ' ' || *p == '\t') ++p;
    // Negation wraps in 32 bits, so "-10" and "4294967286" give the same bits, and both become -10
    // in a signed coordinate.
    return negative ? 0u - value : value;
}

std::string g_helpFilePath;

} // namespace

std::string FormatWindowPlacement(const WINDOWPLACEMENT& wp)
{
    // The longest text is 3 characters of prefix, ten numbers of 10 digits and 9 blanks, 112 in
    // all, so it fits with its terminator.
    char text[160];
    std::snprintf(text, sizeof text, "%s%u %u %u %u %u %u %u %u %u %u", "V5:", wp.flags, wp.showCmd,
                  static_cast<uint32_t>(wp.minX), static_cast<uint32_t>(wp.minY), static_cast<uint32_t>(wp.maxX),
                  static_cast<uint32_t>(wp.maxY), static_cast<uint32_t>(wp.left), static_cast<uint32_t>(wp.top),
                  static_cast<uint32_t>(wp.right), static_cast<uint32_t>(wp.bottom));
    return text;
}

bool ParseWindowPlacement(const std::string& text, WINDOWPLACEMENT& wp)
{
    if (!text.empty() && text[0] == '*') return false;
    if (text.compare(0, 3, "V5:") != 0) return false;
    const char* p = text.c_str() + 3;
    uint32_t v[10];
    for (uint32_t& n : v) n = ReadNumber(p);
    // The length is not part of the text, so it is set to the same 44 a new placement starts with.
    wp.length = 44;
    wp.flags = v[0] & 0xFFFF;
    wp.showCmd = v[1] & 0xFFFF;
    wp.minX = static_cast<int32_t>(v[2]);
    wp.minY = static_cast<int32_t>(v[3]);
    wp.maxX = static_cast<int32_t>(v[4]);
    wp.maxY = static_cast<int32_t>(v[5]);
    wp.left = static_cast<int32_t>(v[6]);
    wp.top = static_cast<int32_t>(v[7]);
    wp.right = static_cast<int32_t>(v[8]);
    wp.bottom = static_cast<int32_t>(v[9]);
    return true;
}

BOOL ReadWindowPlacement(const std::string& section, const std::string& entry, WINDOWPLACEMENT& placement)
{
    auto* profile = platform::registry::AppProfile::Current();
    if (!profile) return FALSE;
    // The "*" default stands for a missing entry, which the parser refuses, so the result is
    // FALSE.
    return ParseWindowPlacement(profile->GetProfileString(section, entry, "*"), placement) ? TRUE : FALSE;
}

BOOL WriteWindowPlacement(const std::string& section, const std::string& entry, const WINDOWPLACEMENT& placement)
{
    auto* profile = platform::registry::AppProfile::Current();
    if (!profile) return FALSE;
    return profile->WriteProfileString(section, entry.c_str(), FormatWindowPlacement(placement).c_str());
}

const std::string& GetHelpFilePath() { return g_helpFilePath; }
void SetHelpFilePath(const std::string& path) { g_helpFilePath = path; }
