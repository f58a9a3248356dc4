// The component list of the Component Versions dialog: the probes of the suite's files and
// components, what each finds, the HTML report and the dialog's resizing rule. Window code is in
// ComponentVersionsWx.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace about {

struct ComponentEntry {
    enum Kind { comClass = 0, file = 1, dataBesideServer = 2 };
    int kind = comClass;
    std::string text;         // ProgID, full path or data-file name
    std::string serverProgId; // dataBesideServer: the class whose server folder holds the file
};

// The probes, in order, for a program folder.
std::vector<ComponentEntry> ComponentProbes(const std::string& programFolder);

// The columns: "FileName", "Version", "Size", "Date", "Comment", "Module", "Path".
extern const char* const kComponentColumns[7];

struct ComponentRow {
    std::string values[7];
};
// The path a probe looks at (empty when its class is not registered).
std::string ProbePath(const ComponentEntry& entry);
// One row per probe whose file exists, in probe order.
std::vector<ComponentRow> FindComponents(const std::vector<ComponentEntry>& probes);

// "N/A" when the file has no version, comment or readable time.
std::string FileVersionText(const std::string& path);
std::string FileCommentText(const std::string& path);
std::string FileDateText(const std::string& path);

std::string HtmlEscape(std::string_view text);
// The HTML table of the rows, values escaped, with no line feed at its end.
std::string ComponentReport(const std::vector<ComponentRow>& rows);

constexpr const char* kReportAttachmentName = "ComponentVersions.htm";

// The dialog's controls after a resize to a client of cx x cy, from the rectangles they had at
// initialisation (client coordinates).
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};
struct ComponentLayout {
    Rect list, ok, email;
};
ComponentLayout ResizeComponentLayout(const Rect& initialClient, const ComponentLayout& initial, int cx, int cy);

} // namespace about
