// Every key with Alt (and without Ctrl) pressed in the real program's paragraph windows under a
// window manager, as a user's slip of the thumb presses it: the estimate view on a text line and
// the costbook view on a line of the attached user costbook. None of them edits: the window's
// text and modified flag stay as they were after each key, and the estimate's and user
// costbook's files are byte for byte as they were once the program has ended. The letters of the
// menu bar's mnemonics open their menus and are left out. Keys the window manager or the frame keeps for itself (Alt+Tab,
// Alt+Space, Alt+Escape, Alt with a function key) are left out.
#include "costdesk/app/tests/ProgramDriver.h"

#include "costdesk/paragraphs/ParagraphViewWx.h"

#include "costdesk/costbook/UserCostBook.h"

#include <fstream>
#include <iterator>

namespace {

std::string EstimatePath() { return RunFolder() + "/Estimates/Garage.est"; }

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// FNV-1a of the file, for the table.
std::string Hash(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

struct AltKey {
    int code;
    const char* name;
    bool turnsPage = false; // judged by the modified flag and the file: the lines shown change
};

std::vector<AltKey> AltKeys()
{
    std::vector<AltKey> keys = {
        {WXK_DELETE, "Delete"},       {WXK_NUMPAD_DELETE, "KP_Delete"}, {WXK_INSERT, "Insert"},
        {WXK_BACK, "BackSpace"},      {WXK_RETURN, "Return"},           {WXK_NUMPAD_ENTER, "KP_Enter"},
        {WXK_HOME, "Home"},           {WXK_END, "End"},                 {WXK_LEFT, "Left"},
        {WXK_RIGHT, "Right"},         {WXK_UP, "Up"},                   {WXK_DOWN, "Down"},
    };
    static const char* const kPunctuation[] = {"-", "=", "[", "]", "\\", ";", "'", ",", ".", "/", "`"};
    for (const char* p : kPunctuation) keys.push_back({static_cast<unsigned char>(p[0]), p});
    static const char kDigits[] = "0123456789";
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const char* c = kDigits; *c; ++c) all.emplace_back(1, *c);
        for (const char* c = kLetters; *c; ++c) all.emplace_back(1, *c);
        return all;
    }();
    for (const std::string& n : names) keys.push_back({static_cast<unsigned char>(n[0]), n.c_str()});
    // Last: they turn the costbook's page.
    keys.push_back({WXK_PAGEUP, "Page_Up", true});
    keys.push_back({WXK_PAGEDOWN, "Page_Down", true});
    return keys;
}

// What the window shows and whether its document counts as changed.
struct WindowState {
    std::string text;
    bool modified = false;
    bool operator==(const WindowState&) const = default;
};

// Whether Alt with the letter opens a menu of the window's menu bar (a mnemonic).
bool MenuMnemonic(int code)
{
    if (code >= 128 || !std::isalpha(code)) return false;
    wxMenuBar* bar = MainFrame()->GetMenuBar();
    for (size_t i = 0; bar && i < bar->GetMenuCount(); ++i) {
        const wxString label = bar->GetMenuLabel(i);
        const int at = label.Find('&');
        if (at != wxNOT_FOUND && static_cast<size_t>(at) + 1 < label.size() &&
            std::toupper(static_cast<int>(label[static_cast<size_t>(at) + 1].GetValue())) == std::toupper(code))
            return true;
    }
    return false;
}

// One step per key: Alt+key, then the window is compared with what it was. A key that changed it
// is added to the failures, with what changed. The letters of the menu bar's mnemonics open their
// menus (a menu is no edit): they are listed, not pressed.
std::vector<Step> AltKeySteps(std::function<WindowState()> state, std::function<void()> focus,
                              std::shared_ptr<std::vector<std::string>> failures,
                              std::shared_ptr<std::vector<std::string>> menus)
{
    std::vector<Step> steps;
    for (const AltKey& key : AltKeys()) {
        auto before = std::make_shared<WindowState>();
        auto skipped = std::make_shared<bool>(false);
        steps.push_back({std::string("Alt+") + key.name,
                         [key, before, state, focus, skipped, menus] {
                             focus();
                             *before = state();
                             *skipped = MenuMnemonic(key.code);
                             if (*skipped)
                                 menus->push_back(key.name);
                             else
                                 Press(key.code, wxMOD_ALT);
                         },
                         [key, before, state, failures, skipped] {
                             if (*skipped) return true;
                             if (KeysBusy()) return false;
                             WindowState after = state();
                             if (key.turnsPage) after.text = before->text;
                             if (!(after == *before))
                                 failures->push_back(std::string("Alt+") + key.name + ": \"" + before->text + "\" -> \"" +
                                                     after.text + "\"" + (after.modified ? " (modified)" : ""));
                             return true;
                         }});
    }
    return steps;
}

void Report(const char* window, const std::vector<std::string>& failures, const std::vector<std::string>& menus,
            const std::string& path, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    std::string letters;
    for (const std::string& m : menus) letters += m;
    std::fprintf(stderr, "%s: %zu keys with Alt pressed, %zu edited (menu letters %s not pressed); %s %s -> %s\n",
                 window, AltKeys().size() - menus.size(), failures.size(), letters.c_str(), path.c_str(),
                 Hash(before).c_str(), Hash(after).c_str());
    for (const std::string& failure : failures) ADD_FAILURE() << window << ": " << failure;
    EXPECT_FALSE(before.empty()) << path;
    EXPECT_EQ(Hash(after), Hash(before)) << path << " changed";
}

CCostBookView* CostBookView() { return CostBookFrame() ? &CostBookFrame()->GetView()->View() : nullptr; }

} // namespace

TEST(AltKeysChild, InTheEstimate)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskAltKeysJourney";
    const std::vector<uint8_t> before = FileBytes(EstimatePath());
    auto failures = std::make_shared<std::vector<std::string>>();
    auto menus = std::make_shared<std::vector<std::string>>();
    auto view = []() -> wxWindow* { return EstimateFrame()->GetViewWindow(); };
    auto state = [] {
        WindowState s;
        for (const CParagraph* line : UserLines()) s.text += Shown(line) + "\n";
        s.modified = Estimate()->IsModified() != FALSE;
        return s;
    };
    auto focus = [view] {
        if (wxWindow::FindFocus() != view()) view()->SetFocus();
    };
    auto steps = [&]() -> std::vector<Step> {
        std::vector<Step> all = {
            StartedStep(),
            EstimateViewHasTheKeyboardStep(),
            {"the caret goes to a text line", [] { Press(WXK_HOME, wxMOD_CONTROL); },
             [presses = 0]() mutable {
                 if (KeysBusy()) return false;
                 const CParagraph* paragraph = EstimateView()->GetCurrentParagraph();
                 if (paragraph && paragraph->GetType() == 0 && Shown(paragraph).size() > 6) return true;
                 EXPECT_LT(++presses, 200) << "no text line in the estimate";
                 Press(WXK_DOWN);
                 return false;
             }},
        };
        for (Step& step : AltKeySteps(state, focus, failures, menus)) all.push_back(std::move(step));
        // An edit a key made is in the table already: the program then ends without asking.
        all.push_back({"nothing is left to save", nullptr, [] {
                           if (Estimate()) Estimate()->SetModifiedFlag(FALSE);
                           CostBookView()->GetDocument().SetModifiedFlag(FALSE);
                           return true;
                       }});
        all.push_back(ExitStep());
        return all;
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    Report("estimate", *failures, *menus, EstimatePath(), before, FileBytes(EstimatePath()));
}

TEST(AltKeysChild, InTheUserCostbook)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskAltKeysJourney";
    std::string userBook;
    std::vector<uint8_t> before;
    auto failures = std::make_shared<std::vector<std::string>>();
    auto menus = std::make_shared<std::vector<std::string>>();
    auto view = []() -> wxWindow* { return CostBookFrame()->GetView(); };
    // The text line the keys are pressed on (its line and page); the caret goes back to it before
    // each key, so that each key meets it. A key that turned the page (the line holds another
// paragraph) is judged by the flag alone.
    struct Home {
        int32_t line = 0;
        uint32_t page = 0;
        const CParagraph* paragraph = nullptr; // compared, never read: a page turn may free it
    };
    auto home = std::make_shared<Home>();
    auto state = [home] {
        WindowState s;
        const CParagraph* at = CostBookView()->GetLineParagraph(home->line);
        if (CostBookView()->GetCurrentPage() == home->page && at == home->paragraph) s.text = Shown(at);
        s.modified = CostBookView()->GetDocument().IsModified() != FALSE;
        return s;
    };
    auto focus = [view, home] {
        if (wxWindow::FindFocus() != view()) view()->SetFocus();
        if (CostBookView()->GetCurrentPage() == home->page) CostBookView()->SetCaret(home->line, 0, true);
    };
    auto steps = [&]() -> std::vector<Step> {
        std::vector<Step> all = {
            StartedStep(),
            {"F5 shows the costbook window",
             [] {
                 MainFrame()->Raise();
                 Press(WXK_F5);
             },
             [] { return MainFrame()->GetMenuKind() == FrameMenuKind::costbook && !KeysBusy(); }},
            {"the user costbook is attached and may be edited", nullptr,
             [&] {
                 CCostBookDoc& doc = CostBookView()->GetDocument();
                 if (!doc.IsUserBookAttached()) return false;
                 EXPECT_TRUE(doc.CanEditPages());
                 userBook = doc.GetUserCostBook()->GetPath();
                 before = FileBytes(userBook);
                 return true;
             }},
            {"the caret goes down to a text line",
             [] {
                 CostBookFrame()->GetView()->SetFocus();
                 Press(WXK_HOME, wxMOD_CONTROL);
             },
             [home, presses = 0]() mutable {
                 if (KeysBusy()) return false;
                 const CParagraph* paragraph = CostBookView()->GetCurrentParagraph();
                 if (paragraph && paragraph->GetType() == 0 && Shown(paragraph).size() > 3) {
                     *home = {CostBookView()->GetCaret().line, CostBookView()->GetCurrentPage(), paragraph};
                     return true;
                 }
                 EXPECT_LT(++presses, 400) << "no text line in the costbook";
                 Press(WXK_DOWN);
                 return false;
             }},
        };
        for (Step& step : AltKeySteps(state, focus, failures, menus)) all.push_back(std::move(step));
        // An edit a key made is in the table already: the program then ends without asking.
        all.push_back({"nothing is left to save", nullptr, [] {
                           if (Estimate()) Estimate()->SetModifiedFlag(FALSE);
                           CostBookView()->GetDocument().SetModifiedFlag(FALSE);
                           return true;
                       }});
        all.push_back(ExitStep());
        return all;
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    Report("user costbook", *failures, *menus, userBook, before, FileBytes(userBook));
}

// The runs in turn on one run folder, under a window manager.
TEST(CostDeskAltKeysJourney, NoKeyWithAltEdits)
{
    RunChildren({"AltKeysChild.InTheEstimate", "AltKeysChild.InTheUserCostbook"}, true);
}
