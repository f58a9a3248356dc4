// The rules of the costbook index windows that need no display: keyword trimming, the modes and
// their tabs and prompts, the state kept in the user profile, the size limits and the status
// line; and what the Costbook Index window asks of the costbook view for its text find.
#pragma once

#include "costdesk/costbook/FindText.h"

#include <string>
#include <vector>

class CCostBookDoc;
class CCostBookIndexHost;

// Window ids shared by the index pane and the Costbook Index window.
enum IndexWindowId : int {
    IDC_KEYWORD_EDIT = 149,
    IDC_KEYWORD_LIST = 152,
    IDC_INDEX_PROMPT = 1028,
    IDC_INDEX_SEARCH = 1029,
    IDC_INDEX_TABS = 1030,
    IDC_INDEX_STATUS = 1031,
    IDC_INDEX_TREE = 1032,
    IDC_SEARCH_ALL_WORDS = 1092,
    IDC_SEARCH_ANY_WORDS = 1093,
    IDC_SEARCH_EXACT = 1094,
    IDC_INDEX_PLACEHOLDER = 1096,
    IDC_SEARCH_FIND_LABEL = 1098,
    IDC_INDEX_LINE = 1099,
    IDC_FIND_NEXT = 1131,
    IDC_FIND_MATCH_CASE = 1143,
    IDC_FIND_WHOLE_WORD = 1144,
    IDC_FIND_UP = 1145,
    IDC_FIND_DOWN = 1147,
    IDC_FIND_CANCEL = 1148,
    IDC_FIND_DIRECTION = 1149,
    IDC_INDEX_DISPLAY = 312,
    IDC_INDEX_HELP = 313,
};

// The frame commands the index pane lets through after returning to the costbook.
constexpr int kIndexPaneFrameCommands[] = {32776, 32800, 32778, 32793, 32777, 32792};

constexpr int kIndexModeBrowse = 1, kIndexModeSearch = 2, kIndexModeFind = 1024;
constexpr unsigned kIndexWindowHelpTopic = 0x18007;
constexpr const char* kIndexStateSection = "LastState\\Index";
constexpr const char* kIndexStatusFormat = "Found %d results in %f seconds.";

// Browse mode: an empty text becomes "A"; a text of two or more characters ending in 's' or 'S'
// loses it and the blanks before it.
std::string KeywordToLocate(const std::string& text);
// Search: a final 's' or 'S' is dropped.
std::string KeywordToSearch(const std::string& text);

struct IndexTab {
    std::string label;
    int mode = 0;
};
// "&Index", "&Search" when the source supports search, and "Fin&d" last.
std::vector<IndexTab> BuildIndexTabs(int supportedModes);
// The prompt above the keyword edit in a mode.
std::string IndexPromptText(int mode);
// Whether a remembered mode is still possible for the source.
bool IsIndexModePossible(int mode, int supportedModes);
// The search option a stored value selects: 0 any words, 1 all words, else 2 exact phrase.
int StoredSearchOption(int stored);
// The status line for a search: the format filled with the results kept and the seconds.
std::string FormatSearchStatus(int kept, int milliseconds);
// The smallest height the window may take.
inline int MinimumIndexWindowHeight(int designedHeight) { return designedHeight * 6 / 10; }

// The window's state in the user profile (section LastState\Index).
struct IndexWindowState {
    std::string placement; // a "V5:" placement text, empty when none is stored
    int mode = kIndexModeBrowse;
    int searchOption = 2;
    std::string text;

    static IndexWindowState Load();
    void Save() const;
};

// What the Costbook Index window's text find asks of the costbook view it targets.
class CIndexFindView {
public:
    virtual ~CIndexFindView() = default;
    // The document the view shows.
    virtual CParagraphDoc& GetFindDocument() = 0;
    // The search's start: the view's caret (paragraph, line, column).
    virtual void GetFindStart(FindTextRecord& record) = 0;
    // Freezes the view's picture while the search loads and drops pages.
    virtual void TakeSnapshot() = 0;
    // The outcome: reload the pages, report the end of the book or go to the match.
    virtual void OnFindProgress(FindTextRecord& record) = 0;
    virtual void DropSnapshot() = 0;
};

// What the Costbook Index window is pointed at: the frame (its pages and panes), its costbook and
// the view of the text find. Any may be null.
struct IndexWindowTarget {
    CCostBookIndexHost* frame = nullptr;
    CCostBookDoc* document = nullptr;
    CIndexFindView* view = nullptr;
};
