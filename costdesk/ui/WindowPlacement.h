// Saved window placements and the help file path: what the application, its dialogs and its
// windows share below the application layer.
//
// A placement is kept in the user profile as "V5:" and ten unsigned decimal numbers separated by
// single blanks: flags, show command, minimised x y, maximised x y, normal rectangle left top
// right bottom. Negative coordinates are written as their unsigned 32-bit value and read back to
// the same bits. Show commands: 1 normal, 2 minimised, 3 maximised; the normal rectangle is the
// restored geometry.
#pragma once

#include "platform/base/base.h"

#include <string>

struct WINDOWPLACEMENT {
    UINT length = 44;
    UINT flags = 0;
    UINT showCmd = 0;
    int32_t minX = 0, minY = 0;
    int32_t maxX = 0, maxY = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const WINDOWPLACEMENT&, const WINDOWPLACEMENT&) = default;
};

constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;
constexpr UINT SW_SHOWMINIMIZED = 2;
constexpr UINT SW_SHOWMAXIMIZED = 3;
constexpr UINT SW_SHOWDEFAULT = 10;

// The placement text and its reading. Reading: "*" or a text not starting with "V5:" gives
// false; each number skips blanks, takes an optional "-" and a "0x" prefix for hexadecimal; a
// missing number reads as 0; flags and show command keep their low 16 bits.
std::string FormatWindowPlacement(const WINDOWPLACEMENT& placement);
bool ParseWindowPlacement(const std::string& text, WINDOWPLACEMENT& placement);

// The same through the current application's user profile.
BOOL ReadWindowPlacement(const std::string& section, const std::string& entry, WINDOWPLACEMENT& placement);
BOOL WriteWindowPlacement(const std::string& section, const std::string& entry, const WINDOWPLACEMENT& placement);

// The application's help file (the machine setting HelpPath); empty until set.
const std::string& GetHelpFilePath();
void SetHelpFilePath(const std::string& path);
