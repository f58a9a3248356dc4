// The texts of the main window's status bar: the default text, menu descriptions keyed by the
// cleaned menu caption, and which toolbar button lies under the pointer.
#pragma once

#include <string>
#include <vector>

namespace qlt {

inline constexpr char kDefaultStatusText[] = "For Help, press F1";

// A menu caption up to its first tab (the shortcut text), without its "&" characters.
std::string CleanMenuCaption(const std::string& caption);
// The description of a cleaned caption; "" for any caption the table lacks (case matters).
std::string MenuDescription(const std::string& cleanedCaption);

struct ToolbarButtonBounds {
    int left = 0, top = 0, width = 0, height = 0;
};
// The first button whose bounds hold (x, y) strictly inside; -1 when none.
int ToolbarButtonAt(const std::vector<ToolbarButtonBounds>& buttons, int x, int y);

} // namespace qlt
