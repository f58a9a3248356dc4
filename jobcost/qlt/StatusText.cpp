/*
 * Supplies what a status bar shows for a menu entry and finds the toolbar button at a point. A raw
 * caption goes through CleanMenuCaption first, and its result is the key MenuDescription looks up.
 * Nothing is kept between calls except the constant table of descriptions.
 */
#include "jobcost/qlt/StatusText.h"

#include <map>

namespace qlt {

std::string CleanMenuCaption(const std::string& caption)
{
    std::string cleaned;
    for (char c : caption) {
        // "&Open...\tCtrl+O" becomes "Open...", the form the table's keys have.
        if (c == '\t') break;
        if (c != '&') cleaned += c;
    }
    return cleaned;
}

// Keys are compared byte for byte, dots included, so a changed menu caption needs the same change
// here or its description turns empty. In a new text, a hex digit straight after \xAE would be
// read as part of the escape.
std::string MenuDescription(const std::string& cleanedCaption)
{
    // "\xAE" is the registered sign in the program's code page.
    static const std::map<std::string, std::string> kDescriptions = {
        {"", ""},
        {"Open...", "Transfer an estimate from the disk to your screen"},
        {"Save...", "Export an estimate in a form QuickBooks\xAE can use"},
        {"Print...", "Print one copy of the current estimate"},
        {"Print Setup...", "Check or change print options"},
        {"Exit", "Quit Quillet"},
        {"Customer...", "Enter a name and address for the customer"},
        {"Job Name...", "Enter a name for the job"},
        {"Estimate Number...", "Check or change the estimate number"},
        {"Toolbar", "Show or hide the toolbar"},
        {"Status Bar", "Show or hide the status bar"},
        {"Amount of Detail...", "Select the amount of cost detail displayed"},
        {"Show Recommended Crew", "Show or hide the recommended crew"},
        {"QuickBooks\xAE Options", "Select account names for exports to QuickBooks\xAE"},
        {"Markup...", "Select where markup appears in the bid"},
        {"Automatic", "Open the required dialog boxes automatically"},
        {"Zoom", "Rescale the preview of the current estimate"},
        {"Contents", "A table of contents for the Help file"},
        {"Search For Help On", "An index to the Help file"},
        {"About Quillet", "Information about Quillet"},
    };
    auto found = kDescriptions.find(cleanedCaption);
    return found == kDescriptions.end() ? std::string() : found->second;
}

int ToolbarButtonAt(const std::vector<ToolbarButtonBounds>& buttons, int x, int y)
{
    for (size_t i = 0; i < buttons.size(); ++i) {
        const ToolbarButtonBounds& b = buttons[i];
        // The edges do not count: left 10 and width 20 accept x from 11 to 29. Where buttons
        // overlap, the lower index wins.
        if (b.left < x && x < b.left + b.width && b.top < y && y < b.top + b.height) return static_cast<int>(i);
    }
    return -1;
}

} // namespace qlt
