// The index pane and the Costbook Index window under a display, over the sample costbook (with
// and without its keyword index file) and over a scripted index.
#include "CostBookTestSupport.h"
#include "IndexTestSupport.h"

#include "cmake/TestEnv.h"
#include "costdesk/costbook/IndexResultTreeWx.h"
#include "costdesk/costbook/IndexWindowsWx.h"
#include "costdesk/costbook/KeywordListWx.h"
#include "costdesk/ui/WindowPlacement.h"
#include "platform/ui/help.h"
#include "costdesk/ui/tests/DialogKeys.h"
#include "costdesk/ui/tests/WxTestSupport.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/imagpng.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <regex>

namespace {

// The commands that reached the frame after the pane let them through.
class CommandFrame : public wxFrame {
public:
    CommandFrame() : wxFrame(nullptr, wxID_ANY, "costbook", wxPoint(20, 20), wxSize(700, 400))
    {
        // The handlers do not call Skip, so a command ends here and is counted once. An id shows
        // up in reached only if the pane passed the event on to its parent.
        for (int command : kIndexPaneFrameCommands)
            Bind(wxEVT_MENU, [this](wxCommandEvent& event) { reached.push_back(event.GetId()); }, command);
    }
    std::vector<int> reached;
};

// The destructor body destroys the frame while source and host, both plain members, still exist,
// so the pane can use its pointers to them until it goes.
class IndexPaneWxTest : public ::testing::Test {
protected:
    IndexPaneWxTest()
    {
        // Entry 3 gets page text "12", which the Enter test later expects to arrive at the host as
        // a turn to page 12.
        source.pageTexts[3] = "12";
        frame = new CommandFrame;
        pane = new CIndexView(frame, host, &source, nullptr);
        frame->Show();
        EXPECT_TRUE(wxtest::Flush());
        pane->OnInitialUpdate();
        EXPECT_TRUE(wxtest::Flush());
    }
    ~IndexPaneWxTest() override
    {
        EXPECT_TRUE(wxtest::Destroy(frame));
    }
    // Builds the key event by hand and processes it synchronously, so no real key press is
    // involved. wxEVT_CHAR_HOOK propagates to parent windows, which lets the pane act on a key
    // sent to its edit or its list.
    void Key(wxWindow* target, int code)
    {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = code;
        event.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(event);
    }

    ScriptedIndexSource source{200};
    RecordingFrame host;
    CommandFrame* frame = nullptr;
    CIndexView* pane = nullptr;
};

TEST_F(IndexPaneWxTest, EnterGoesFromTheEditToTheListAndThenToTheEntry)
{
    pane->GetKeywordEdit()->SetFocus();
    // A focus change may only take effect once events are processed, so the test pumps until it is
    // visible instead of checking straight after SetFocus.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() == pane->GetKeywordEdit(); }));
    pane->GetKeywordEdit()->SetValue("K00003");
    ASSERT_TRUE(wxtest::Flush());
    EXPECT_EQ(pane->GetKeywordList()->GetSelectedLine(), 3) << "typing locates the keyword";
    ASSERT_EQ(wxWindow::FindFocus(), pane->GetKeywordEdit());

    Key(pane->GetKeywordEdit(), WXK_RETURN);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() == pane->GetKeywordList(); }));
    EXPECT_EQ(wxWindow::FindFocus(), pane->GetKeywordList());
    // The first Enter may only move the focus; a page turn here would mean one key press did both
    // steps.
    EXPECT_TRUE(host.turns.empty());

    Key(pane->GetKeywordList(), WXK_RETURN);
    ASSERT_EQ(host.turns.size(), 1u);
    EXPECT_EQ(host.turns[0].page, 12u);
    EXPECT_GE(host.paneShows, 1) << "back to the costbook";
    // Opening an entry also resets the list: -1 is no selection and 0 puts the first line back on
    // top, so the next visit starts fresh.
    EXPECT_EQ(pane->GetKeywordList()->GetSelectedLine(), -1);
    EXPECT_EQ(pane->GetKeywordList()->GetTopLine(), 0);
}

TEST_F(IndexPaneWxTest, EscapeOpensTheViewMenuAndFrameCommandsReturnToTheCostbookFirst)
{
    Key(pane->GetKeywordEdit(), WXK_ESCAPE);
    EXPECT_EQ(host.viewMenus, 1);

    for (int command : kIndexPaneFrameCommands) {
        // paneShows keeps growing over the loop, so each command is compared with the count taken
        // just before it.
        const int shows = host.paneShows;
        wxCommandEvent event(wxEVT_MENU, command);
        event.SetEventObject(pane);
        pane->GetEventHandler()->ProcessEvent(event);
        EXPECT_GT(host.paneShows, shows) << command;
    }
    // Comparing the whole sequence shows that the commands arrived in order and that none was lost
    // or delivered twice.
    EXPECT_EQ(frame->reached, std::vector<int>(std::begin(kIndexPaneFrameCommands), std::end(kIndexPaneFrameCommands)));
}

TEST_F(IndexPaneWxTest, TheListEndsFiveDialogUnitsAboveTheBottom)
{
    // Two heights are tried so that a fixed list height cannot pass; the bottom gap must hold
    // after each resize.
    for (int height : {300, 180}) {
        pane->SetSize(600, height);
        ASSERT_TRUE(wxtest::Flush());
        const wxRect list = pane->GetKeywordList()->GetRect();
        // GetBottom is the last row inside the rectangle, so adding 1 gives the first row below
        // the list. The gap is converted through the pane because dialog units depend on its font.
        EXPECT_EQ(list.GetBottom() + 1, pane->GetClientSize().GetHeight() - pane->ConvertDialogToPixels(wxSize(0, 5)).GetHeight());
    }
}

// ---- Costbook Index window over the sample costbook ----

// The view side of the text find: starts at the top and keeps the outcomes.
class RecordingFindView : public CIndexFindView {
public:
    // Keeps only a reference, so the document must outlive the view; the fixture below declares
    // doc before view for that order of destruction.
    explicit RecordingFindView(CParagraphDoc& document) : m_document(document) {}
    CParagraphDoc& GetFindDocument() override { return m_document; }
    void GetFindStart(FindTextRecord& record) override
    {
        record.position = m_document.GetHeadPosition();
        record.line = 0;
        record.column = 0;
    }
    void TakeSnapshot() override { ++snapshots; }
    void OnFindProgress(FindTextRecord& record) override { outcomes.push_back(record.outcome); }
    void DropSnapshot() override { ++drops; }

    int snapshots = 0, drops = 0;
    std::vector<int> outcomes;

private:
    CParagraphDoc& m_document;
};

class IndexWindowWxTest : public CostBookTest {
protected:
    IndexWindowWxTest()
    {
        main = new wxFrame(nullptr, wxID_ANY, "CostDesk", wxPoint(0, 0), wxSize(1000, 800));
        main->Show();
    }
    ~IndexWindowWxTest() override
    {
        // The window may be destroyed only when later events are processed, so the weak reference,
        // which turns null at that moment, is awaited before the document closes and the main
        // frame goes. A test that closed the window itself has set the pointer to null, and then
        // the wait ends at once.
        wxWeakRef<wxWindow> closing(window);
        if (window) window->CloseWindow();
        EXPECT_TRUE(wxtest::PumpUntil([&] { return !closing; }));
        if (opened) doc.OnCloseDocument();
        EXPECT_TRUE(wxtest::Destroy(main));
    }
    // Opens the sample book (without its index file when asked) and the window on it.
    void Open(bool withIndexFile = true)
    {
        std::string path = TestEnv("SAMPLE_COSTBOOK");
        if (!withIndexFile) {
            // Only the book is copied, under a new name in the test's own folder, so it has no
            // keyword index file beside it.
            path = Path("Bare.cbk");
            std::filesystem::copy_file(TestEnv("SAMPLE_COSTBOOK"), path);
        }
        ASSERT_TRUE(doc.OnOpenDocument(path));
        // Set right after the open succeeds, so the destructor closes the document even when a
        // later ASSERT leaves this function early.
        opened = true;
        view = std::make_unique<RecordingFindView>(doc);
        window = new CostbookIndexWindow(main);
        // The window gets its host, document and find view before CreateModeless; the state test
        // repeats this order for its second window.
        window->Activate({&host, &doc, view.get()});
        ASSERT_TRUE(window->CreateModeless());
        window->Show();
        ASSERT_TRUE(wxtest::Flush());
    }
    void Type(const std::string& text)
    {
        // SetValue sends a text event, unlike ChangeValue, so the window reacts as it does to
        // typing. Flush lets that reaction finish before the caller looks at the result.
        window->GetKeywordEdit()->SetValue(wxString::FromUTF8(text.c_str()));
        EXPECT_TRUE(wxtest::Flush());
    }
    int Located(const std::string& text)
    {
        // A missing keyword gives -1, which is also the list's value for no selection. A test
        // comparing the two must therefore rule out -1 separately, or two misses would count as a
        // match.
        const CIndexRecord* record = window->GetIndexList().Find(text);
        return record ? record->m_position : -1;
    }
    // Gives null when no control has the id or when it is of another class; the callers use the
    // result without checking it.
    template <class T>
    T* Control(int id)
    {
        return dynamic_cast<T*>(window->FindWindow(id));
    }

    CCostBookDoc doc;
    bool opened = false;
    wxFrame* main = nullptr;
    RecordingFrame host;
    std::unique_ptr<RecordingFindView> view;
    // Set back to null by a test once the window has closed, so that the destructor does not call
    // into a destroyed window.
    CostbookIndexWindow* window = nullptr;
};

TEST_F(IndexWindowWxTest, BrowseLocatesTrimmedKeywordsAndShowsLinesOnTheTabStops)
{
    Open();
    ASSERT_EQ(window->GetMode(), kIndexModeBrowse);
    const struct {
        const char* typed;
        const char* located;
    } cases[] = {{"Walls", "Wall"}, {"s", "s"}, {"", "A"}, {"Brick", "Brick"}};
    // "Walls" must land on "Wall", while a lone "s" must stay whole and find its own entry. The
    // empty text selects the entry "A".
    for (const auto& c : cases) {
        Type(c.typed);
        EXPECT_EQ(window->GetKeywordList()->GetSelectedLine(), Located(c.located)) << c.typed;
        EXPECT_NE(window->GetKeywordList()->GetSelectedLine(), -1) << c.typed;
    }

    // The picture: lines below the keyword edit, each field on its tab stop.
    Type("Brick");
    // The width stays and the height goes back to the designed one, so that the list has its
    // intended room in the screenshot.
    window->SetSize(wxSize(window->GetSize().GetWidth(), window->GetDesignedSize().GetHeight()));
    ASSERT_TRUE(wxtest::Flush());
    CKeywordList* list = window->GetKeywordList();
    ASSERT_TRUE(list->IsShown());
    EXPECT_GT(list->GetScreenRect().GetTop(), window->GetKeywordEdit()->GetScreenRect().GetBottom());
    ASSERT_FALSE(list->GetModel().GetLines().empty());
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    // The DC carries the list's font because the field positions are measured with it; another
    // font could give other widths.
    const std::vector<int> xs = list->FieldPositions(wxString::FromUTF8(list->GetModel().GetLines()[0].text.c_str()), dc);
    ASSERT_GE(xs.size(), 2u);
    // The second field begins 2 pixels to the right of the first tab stop.
    EXPECT_EQ(xs[1], list->GetTabStopPixels()[0] + 2);
    const wxImage shot = wxtest::Screenshot(window->GetScreenRect());
    const wxRect rows = list->GetScreenRect();
    // The screenshot starts at the window's top left corner, so screen positions are reduced by
    // it: a list at screen x 120 in a window at x 100 starts at image column 20.
    const wxPoint origin = window->GetScreenRect().GetTopLeft();
    int inkRows = 0;
    // The scan stays 2 pixels inside the list on every side to keep its edge out of the count. A
    // pixel is ink when red and green are both below 128, whatever its blue, and a row counts once
    // however much ink it has.
    for (int y = rows.GetTop() - origin.y + 2; y < rows.GetBottom() - origin.y - 2; ++y) {
        int ink = 0;
        for (int x = rows.GetLeft() - origin.x + 2; x < rows.GetRight() - origin.x - 2; ++x)
            ink += shot.GetRed(x, y) < 128 && shot.GetGreen(x, y) < 128;
        inkRows += ink > 0;
    }
    EXPECT_GT(inkRows, 20) << "the list's lines are drawn";
    // Saving as PNG needs a registered handler. wxImage takes ownership of the new one, hence the
    // bare new.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    shot.SaveFile((std::filesystem::temp_directory_path() / "costbook-index-browse.png").string(), wxBITMAP_TYPE_PNG);
    if (const char* copy = std::getenv("INDEX_WINDOW_SCREENSHOT")) shot.SaveFile(copy, wxBITMAP_TYPE_PNG);
}

TEST_F(IndexWindowWxTest, SearchDropsAFinalSAndReportsItsFigures)
{
    Open();
    // With the index file present there are three tabs and Search sits at 1; without it that place
    // belongs to Find.
    ASSERT_EQ(window->GetTabs()->GetPageCount(), 3u);
    EXPECT_EQ(window->GetTabs()->GetPageText(1), "Search");
    window->SelectTabMode(kIndexModeSearch);
    ASSERT_EQ(window->GetMode(), kIndexModeSearch);
    EXPECT_TRUE(window->GetResultTree()->IsShown());
    EXPECT_FALSE(window->GetKeywordList()->IsShown());

    Type("Concretes");
    window->OnSearch();
    const std::string status = Control<wxStaticText>(IDC_INDEX_STATUS)->GetLabel().utf8_string();
    std::smatch match;
    // regex_match has to cover the whole label, so extra text fails too. Group 1 is the result
    // count that is compared with the index's own figure below.
    ASSERT_TRUE(std::regex_match(status, match, std::regex(R"(Found (\d+) results in \d+\.\d{6} seconds\.)"))) << status;
    int lines = 0, hits = 0, kept = 0, ms = 0;
    window->GetIndexList().Find("Concrete");
    ASSERT_TRUE(window->GetIndexList().GetSearchStats(lines, hits, kept, ms));
    EXPECT_EQ(std::stoi(match[1]), kept) << "the search ran for \"Concrete\"";
    EXPECT_GT(kept, 0);
    EXPECT_GT(window->GetResultTree()->GetCount(), 0u);

    // The results are drawn with their images (a group's book is navy), without the toolkit
    // complaining of a missing image.
    CIndexResultTree* tree = window->GetResultTree();
    // Refresh only marks the tree for painting, so screenshots are repeated while events are
    // pumped. Only the exact colour 0, 0, 128 counts, which leaves out blended edge pixels, and
    // more than 50 are needed.
    tree->Refresh();
    auto navyPixels = [&] {
        const wxImage shot = wxtest::Screenshot(tree->GetScreenRect());
        int navy = 0;
        for (int y = 0; y < shot.GetHeight(); ++y)
            for (int x = 0; x < shot.GetWidth(); ++x)
                navy += shot.GetRed(x, y) == 0 && shot.GetGreen(x, y) == 0 && shot.GetBlue(x, y) == 128;
        return navy;
    };
    EXPECT_TRUE(wxtest::PumpUntil([&] { return navyPixels() > 50; })) << "a group's image is drawn";
}

// Real key presses in the keyword edit: Enter is the edit's own (on the Find tab it finds the
// next occurrence) and leaves the window open; Escape closes the window.
TEST_F(IndexWindowWxTest, EnterInTheKeywordFindsAndEscapeClosesTheWindow)
{
    Open();
    window->SelectTabMode(kIndexModeFind);
    Type("no such words anywhere");
    const wxtest::KeyOutcome enter = wxtest::PressKeyInWindow(*window, WXK_RETURN, window->GetKeywordEdit());
    EXPECT_EQ(enter.focusId, IDC_KEYWORD_EDIT);
    EXPECT_FALSE(enter.closed);
    // An empty button list shows that Enter was not turned into a press of a default button.
    EXPECT_EQ(enter.buttons, std::vector<int>{});
    EXPECT_EQ(view->outcomes, std::vector<int>{FindTextRecord::kEndReached}) << "Enter ran Find Next";

    const wxtest::KeyOutcome escape = wxtest::PressKeyInWindow(*window, WXK_ESCAPE, window->GetKeywordEdit());
    EXPECT_TRUE(escape.closed);
    // If Escape failed to close it, the pointer is kept so that the destructor still closes the
    // window.
    if (escape.closed) window = nullptr; // gone with its window
}

TEST_F(IndexWindowWxTest, ABookWithoutItsIndexFileHasNoSearchTabAndFallsBackToIndex)
{
    // The saved mode is written before Open creates the window, so that it is there to be read at
    // creation.
    DocumentServices().WriteProfileInt("LastState\\Index", "IndexWindowMode", 2);
    Open(false);
    EXPECT_EQ(window->GetMode(), kIndexModeBrowse);
    ASSERT_EQ(window->GetTabs()->GetPageCount(), 2u);
    EXPECT_EQ(window->GetTabs()->GetPageText(0), "Index");
    // Find is at 1 here, where the full book has Search, so a tab's position alone does not tell
    // its mode.
    EXPECT_EQ(window->GetTabs()->GetPageText(1), "Find");
    EXPECT_EQ(window->GetTabs()->GetSelection(), 0);
    EXPECT_TRUE(window->GetKeywordList()->IsShown());
}

TEST_F(IndexWindowWxTest, StateRoundTripsAndTheHeightHasAFloor)
{
    Open();
    const wxSize designed = window->GetDesignedSize();
    window->SetSize(wxSize(designed.GetWidth(), 40));
    ASSERT_TRUE(wxtest::Flush());
    // A height of 40 is refused in favour of six tenths of the designed one, in integer
    // arithmetic: a design of 505 gives a floor of 303.
    EXPECT_GE(window->GetSize().GetHeight(), designed.GetHeight() * 6 / 10);

    window->SelectTabMode(kIndexModeFind);
    Control<wxRadioButton>(IDC_SEARCH_ANY_WORDS)->SetValue(true);
    Type("Gutter");
    window->Move(100, 120);
    ASSERT_TRUE(wxtest::Flush());
    wxWeakRef<wxWindow> closing(window);
    ASSERT_TRUE(window->CloseWindow());
    window = nullptr;
    // The first window must be gone before its saved state is read and a second one is made.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !closing; }));
    EXPECT_EQ(services.m_indexWindowsForgotten, 1);

    const IndexWindowState state = IndexWindowState::Load();
    EXPECT_EQ(state.mode, kIndexModeFind);
    // 0 is the stored value for the "any words" button chosen above.
    EXPECT_EQ(state.searchOption, 0);
    EXPECT_EQ(state.text, "Gutter");
    WINDOWPLACEMENT placement;
    ASSERT_TRUE(ParseWindowPlacement(state.placement, placement)) << state.placement;

    // Nothing is selected or typed in this second window, so its tab, text and radio button can
    // only come from the saved state. It is not shown either: IsShown tells a control's own flag,
    // not whether its parent is on screen.
    window = new CostbookIndexWindow(main);
    window->Activate({&host, &doc, view.get()});
    ASSERT_TRUE(window->CreateModeless());
    ASSERT_TRUE(wxtest::Flush());
    EXPECT_EQ(window->GetMode(), kIndexModeFind);
    EXPECT_EQ(window->GetKeywordEdit()->GetValue(), "Gutter");
    EXPECT_TRUE(Control<wxRadioButton>(IDC_SEARCH_ANY_WORDS)->GetValue());
    EXPECT_TRUE(Control<wxButton>(IDC_FIND_NEXT)->IsShown());
    EXPECT_FALSE(window->GetKeywordList()->IsShown());
}

TEST_F(IndexWindowWxTest, AFindCannotBeClosedUntilCancelledAndReportsItsEnd)
{
    Open();
    window->SelectTabMode(kIndexModeFind);
    Type("no such words anywhere");

    // The end of the book goes to the view.
    window->OnFindNext();
    ASSERT_EQ(view->outcomes.size(), 1u);
    EXPECT_EQ(view->outcomes[0], FindTextRecord::kEndReached);
    // A find that runs to its end takes one snapshot and drops it again, so the two counts must
    // agree.
    EXPECT_EQ(view->snapshots, 1);
    EXPECT_EQ(view->drops, 1);
    EXPECT_TRUE(Control<wxButton>(IDC_FIND_NEXT)->IsEnabled());

    // While it runs: the window stays, the controls are locked, Cancel ends it.
    bool closed = true, lockedTabs = false, cancelEnabled = false;
    // Queued before OnFindNext and run when the find processes pending events, so it acts in the
    // middle of the search. The flags start with the opposite of what is expected, so the checks
    // fail if it never runs.
    wxTheApp->CallAfter([&] {
        closed = window->CloseWindow();
        // The second attempt is a close event that may be vetoed; the window must survive it just
        // as it survives CloseWindow.
        wxCloseEvent close(wxEVT_CLOSE_WINDOW, window->GetId());
        close.SetCanVeto(true);
        close.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(close);
        lockedTabs = !window->GetTabs()->IsEnabled();
        cancelEnabled = Control<wxButton>(IDC_FIND_CANCEL)->IsEnabled();
        // Cancelling comes last, because the lines above need the find still running.
        window->OnCancelFind();
    });
    window->OnFindNext();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(lockedTabs);
    EXPECT_TRUE(cancelEnabled);
    ASSERT_EQ(view->outcomes.size(), 2u);
    EXPECT_EQ(view->outcomes[1], FindTextRecord::kCancelled);
    EXPECT_FALSE(window->IsFindRunning());
    EXPECT_TRUE(window->GetTabs()->IsEnabled());
    // Neither refused attempt may have told the services that the window is gone.
    EXPECT_EQ(services.m_indexWindowsForgotten, 0);
    EXPECT_TRUE(window->CloseWindow());
    window = nullptr;
}

} // namespace

namespace {

TEST_F(IndexWindowWxTest, HelpOpensTheWindowsTopic)
{
    const std::string book = Path("help.hhp");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is used. The IDH_OTHER entry comes first to show that the topic is picked by id and not by
    // position.
    std::ofstream(book) << "[MAP]\n#define IDH_OTHER 0x18006\n#define IDH_INDEX_WINDOW 0x18007\n"
                           "[ALIAS]\nIDH_OTHER=other.htm\nIDH_INDEX_WINDOW=index_window.htm\n";
    std::ofstream(Path("index_window.htm")) << "<html></html>";
    const std::string previous = GetHelpFilePath();
    SetHelpFilePath(book);
    platform::ui::RecordingHelp help;
    platform::ui::ScopedHelpService scope(help);
    Open();
    window->OnHelpButton();
    // The help path is shared by the whole program, so it is restored before the assertions, which
    // could leave the test early.
    SetHelpFilePath(previous);
    ASSERT_EQ(help.files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(help.files[0]).filename(), "index_window.htm");
}

} // namespace
