/*
 * Holds the display-free rules of the index windows: how typed text is trimmed, which modes, tabs
 * and prompts apply, and how the window state is read from and written to the profile. The
 * functions depend on their arguments alone, apart from Load and Save, which go through the
 * document services. Values loaded from the profile are mostly passed on raw, so the caller checks
 * the mode and maps the search option before use.
 */
#include "costdesk/costbook/IndexWindows.h"

#include "costdesk/paragraphs/DocumentServices.h"

#include <cstdio>

namespace {

bool EndsInS(const std::string& text) { return !text.empty() && (text.back() == 's' || text.back() == 'S'); }

} // namespace

std::string KeywordToLocate(const std::string& text)
{
    if (text.empty()) return "A";
    std::string out = text;
    // "Doors" becomes "Door" and "Bolt s" becomes "Bolt", while a lone "s" is kept as a keyword to
    // locate.
    if (out.size() > 1 && EndsInS(out)) {
        out.pop_back();
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
}

std::string KeywordToSearch(const std::string& text)
{
    std::string out = text;
    // Unlike KeywordToLocate this keeps blanks and has no minimum length: "Glass" gives "Glas" and
    // "s" gives an empty text.
    if (EndsInS(out)) out.pop_back();
    return out;
}

std::vector<IndexTab> BuildIndexTabs(int supportedModes)
{
    // The position in this vector is also the notebook page index.
    std::vector<IndexTab> tabs{{"&Index", kIndexModeBrowse}};
    if (supportedModes & kIndexModeSearch) tabs.push_back({"&Search", kIndexModeSearch});
    tabs.push_back({"Fin&d", kIndexModeFind});
    return tabs;
}

std::string IndexPromptText(int mode)
{
    if (mode & kIndexModeBrowse) return "Type in the Key&word to find:";
    if (mode & kIndexModeSearch) return "Type in the word(s) to search for, then click Search:";
    return "Type in the term to find, then click Find Next:";
}

bool IsIndexModePossible(int mode, int supportedModes)
{
    if (mode == kIndexModeFind) return true;
    // The equality tests come first so that a combined value such as 3 is refused even if both
    // bits are supported.
    return (mode == kIndexModeBrowse || mode == kIndexModeSearch) && (supportedModes & mode) != 0;
}

int StoredSearchOption(int stored) { return stored == 0 || stored == 1 ? stored : 2; }

std::string FormatSearchStatus(int kept, int milliseconds)
{
    char text[128];
    // With 12 results and 1500 milliseconds the text is "Found 12 results in 1.500000 seconds."
    std::snprintf(text, sizeof text, kIndexStatusFormat, kept, milliseconds * 0.001);
    return text;
}

IndexWindowState IndexWindowState::Load()
{
    CDocumentServices& services = DocumentServices();
    IndexWindowState state;
    state.placement = services.GetProfileString(kIndexStateSection, "IndexWindowPlacement", "*");
    // The default "*" lacks the prefix too, so a missing entry also ends up as an empty placement.
    if (state.placement.compare(0, 3, "V5:") != 0) state.placement.clear();
    state.mode = services.GetProfileInt(kIndexStateSection, "IndexWindowMode", kIndexModeBrowse);
    state.searchOption = services.GetProfileInt(kIndexStateSection, "IndexWindowFlags", 2);
    state.text = services.GetProfileString(kIndexStateSection, "IndexWindowText", "");
    return state;
}

void IndexWindowState::Save() const
{
    CDocumentServices& services = DocumentServices();
    // An empty placement is not written, which leaves the stored one in force.
    if (!placement.empty()) services.WriteProfileString(kIndexStateSection, "IndexWindowPlacement", placement);
    services.WriteProfileInt(kIndexStateSection, "IndexWindowMode", mode);
    services.WriteProfileInt(kIndexStateSection, "IndexWindowFlags", searchOption);
    services.WriteProfileString(kIndexStateSection, "IndexWindowText", text);
}
