// The main frame on screen with two scripted working windows: the indicator panes, the split of
// the two windows, the find request without an estimate and the web links.
#include "costdesk/app/MainFrameWx.h"
#include "costdesk/app/EstimatorApp.h"
#include "costdesk/app/HelpCommands.h"
#include "costdesk/app/ShowMeUrlDialogWx.h"
#include "costdesk/costbook/SectionDialogsWx.h"
#include "platform/registry/regtext.h"
#include "platform/ui/help.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <wx/prntbase.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>

namespace {

// Starts wx once before the first test and ends it after the last. No main loop is entered, so
// each test sends its own events and gives wx idle time where it needs it.
struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        // wxEntryStart takes the count by reference, so it has to be a variable. Zero with a null
        // argument list means that no command line reaches wx.
        int argc = 0;
        // The application object has to be in place before wxEntryStart, which uses it. wx owns it
        // from here and deletes it in wxEntryCleanup.
        wxApp::SetInstance(new wxApp());
        // The cast picks the wide-character overload, as a bare nullptr would fit more than one. A
        // failed start is fatal here, and googletest then runs no tests.
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        // A failed wx check fails the test instead of opening a modal dialog.
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " at " << file.utf8_string() << ":" << line
                          << " " << msg.utf8_string();
        });
    }
    void TearDown() override { wxEntryCleanup(); }
};
// The initializer registers the environment before main runs the tests. googletest takes
// ownership, so nothing here deletes it.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

// An application frame reduced to its kind. It has no active document, so code that asks for one
// gets null.
class FakeAppFrame : public CAppFrame {
public:
    explicit FakeAppFrame(AppDocKind kind) : m_kind(kind) {}
    AppDocKind GetKind() const override { return m_kind; }
    CAppDocument* GetActiveDocument() const override { return nullptr; }

private:
    AppDocKind m_kind;
};

// The part the two scripted windows share, over either window base class. Tests set the public
// fields and the frame reads them back through the overrides, so a changed field shows at the next
// RefreshIndicators.
template <class Base>
class FakeWindow : public Base {
public:
    // The notebook page is a real wx window and a child of the main frame. The fake keeps a plain
    // pointer and never deletes it, so the test has to call Destroy on it.
    FakeWindow(CMainFrame* parent, AppDocKind kind, const char* title)
        : m_frame(new wxAuiMDIChildFrame(parent, wxID_ANY, title)), m_appFrame(kind)
    {
    }
    wxAuiMDIChildFrame* GetFrameWindow() override { return m_frame; }
    CAppFrame* GetAppFrame() override { return &m_appFrame; }
    uint32_t GetCurrentPage() const override { return page; }
    uint32_t GetPageCount() const override { return count; }
    bool GetCurrentAdjustments(CAdjustment& m, CAdjustment& l, CAdjustment& e) const override
    {
        // Without a paragraph the three output values stay as the caller passed them.
        if (!hasParagraph) return false;
        // Material and labor are plain default adjustments, which the indicator test expects as
        // empty panes. Equipment alone carries a value a test can set.
        m = CAdjustment();
        l = CAdjustment();
        e = equipment;
        return true;
    }
    void FocusView() override { ++focused; }

    wxAuiMDIChildFrame* m_frame;
    FakeAppFrame m_appFrame;
    uint32_t page = 3, count = 12;
    bool hasParagraph = true;
    CAdjustment equipment;
    int focused = 0;
};

// Keeps the searched texts and the commands in call order, so a test can compare the whole list
// and notice an extra call as well as a missing one.
class FakeEstimate : public FakeWindow<CEstimateWindow> {
public:
    using FakeWindow::FakeWindow;
    void GoToEstimatePage() override {}
    // Answers true for every text and drops the three flags.
    bool FindText(const std::string& text, bool, bool, bool) override
    {
        found.push_back(text);
        return true;
    }
    void RunCommand(int id) override { commands.push_back(id); }
    std::vector<std::string> found;
    std::vector<int> commands;
};

// A cost book without a picture, which leaves the picture pane disabled. The user book title is
// empty until a test sets it.
class FakeCostBook : public FakeWindow<CCostBookWindow> {
public:
    using FakeWindow::FakeWindow;
    void ShowCostBookPane() override { ++costBookPane; }
    void ShowIndexPane() override {}
    void TurnToPage() override {}
    bool HasPicture() const override { return false; }
    void ShowPictures() override {}
    std::string GetUserBookTitle() const override { return userBook; }
    int costBookPane = 0;
    std::string userBook;
};

} // namespace

// Follows one frame through three states: no estimate open, both windows open with the estimate
// active, and the two windows split. The steps build on each other, since the counts and lists
// checked later include all calls made before.
TEST(MainFrameWindow, IndicatorsSplitAndFind)
{
    TempRegistry registry;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    CEstimatorApp app;
    app.SetRegistryKey("Tolvane");
    app.SetProfileName("CostDesk");
    auto* frame = new CMainFrame(app, "Pravik");
    // Both pointers start null and the lookups below capture them by reference. The same lookups
    // therefore find nothing now, find the fakes once the pointers are set, and find nothing again
    // after the reset at the end.
    FakeEstimate* estimate = nullptr;
    FakeCostBook* costBook = nullptr;
    // The frame knows a window by its CAppFrame, so the lookup compares addresses and gives back
    // the fake that holds that object.
    frame->SetEstimateWindowLookup([&](CAppFrame* f) { return estimate && f == &estimate->m_appFrame ? estimate : nullptr; });
    frame->SetCostBookWindowLookup([&](CAppFrame* f) { return costBook && f == &costBook->m_appFrame ? costBook : nullptr; });
    frame->Show();

    // Without an estimate a find request is answered with the message.
    wxFindDialogEvent find(wxEVT_FIND, wxID_ANY);
    find.SetFindString("roof");
    frame->ProcessWindowEvent(find);
    // Fatal on a mismatch, because the next lines read the first entry.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "There is no estimate open that can be searched.");
    EXPECT_EQ(prompt.Asked()[0].caption, "Find In Estimate");

    FakeEstimate estimateWindow(frame, AppDocKind::estimate, "Estimate1");
    FakeCostBook costBookWindow(frame, AppDocKind::costbook, "Sample");
    estimate = &estimateWindow;
    costBook = &costBookWindow;
    // The order matters: the estimate is activated last and so is the active frame, while the cost
    // book stays known to the application and still supplies the user book pane.
    app.FrameActivated(&costBookWindow.m_appFrame);
    app.FrameActivated(&estimateWindow.m_appFrame);
    estimateWindow.m_frame->Activate();
    estimateWindow.equipment.Set(-8.5, false, true);
    costBookWindow.userBook = "MYBOOK";
    frame->RefreshIndicators();

    CPVKStatusBar* bar = frame->GetCoolStatusBar();
    // Both numbers are padded to three places: 3 becomes two spaces and a 3, and 12 becomes one
    // space and 12.
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(ID_INDICATOR_PAGE)), "Page   3/ 12");
    EXPECT_TRUE(bar->GetPaneState(ID_INDICATOR_PAGE).enabled);
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(ID_INDICATOR_MATERIAL)), "");
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(ID_INDICATOR_LABOR)), "");
    // The -8.5 set above appears with the pane's letter and two decimals.
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(ID_INDICATOR_EQUIPMENT)), "E:-8.50");
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(ID_INDICATOR_USERBOOK)), "MYBOOK");
    EXPECT_FALSE(bar->GetPaneState(ID_INDICATOR_PICTURE).enabled);
    // Page 13 lies past the count of 12, which disables the pane. The cost book is still on page
    // 3, so this also shows that the estimate's page is the one used.
    estimateWindow.page = 13;
    frame->RefreshIndicators();
    EXPECT_FALSE(bar->GetPaneState(ID_INDICATOR_PAGE).enabled);

    // The same event as before now reaches the estimate. A list of exactly one text shows that the
    // first request was not kept and sent later.
    frame->ProcessWindowEvent(find);
    EXPECT_EQ(estimateWindow.found, std::vector<std::string>{"roof"});
    // This event carries the command number itself, without ToWxId, and the estimate must receive
    // that same number.
    wxCommandEvent markup(wxEVT_MENU, ID_CURRENT_MARKUP);
    frame->ProcessWindowEvent(markup);
    EXPECT_EQ(estimateWindow.commands, std::vector<int>{ID_CURRENT_MARKUP});

    // The split puts the two windows in two panes of the notebook and focuses the estimate.
    frame->SplitWindow();
    EXPECT_EQ(costBookWindow.costBookPane, 1);
    // The count covers the test so far, so neither the activation nor the refreshes may have
    // focused the view.
    EXPECT_EQ(estimateWindow.focused, 1);
    wxAuiNotebook* notebook = frame->GetNotebook();
    wxAuiTabCtrl* estimateTabs = nullptr;
    wxAuiTabCtrl* costBookTabs = nullptr;
    int index = 0;
    // Each pane of a wxAuiNotebook has its own tab control, so two different controls mean two
    // panes. The index is needed for the call and is not checked.
    ASSERT_TRUE(notebook->FindTab(estimateWindow.m_frame, &estimateTabs, &index));
    ASSERT_TRUE(notebook->FindTab(costBookWindow.m_frame, &costBookTabs, &index));
    EXPECT_NE(estimateTabs, costBookTabs);
    // Screen y grows downwards, so the larger value is the lower pane.
    EXPECT_GT(estimateTabs->GetScreenPosition().y, costBookTabs->GetScreenPosition().y); // costbook on top

    // The application was declared before the fakes and outlives them, so it is told of the
    // closing while their frames still exist.
    app.FrameClosed(&estimateWindow.m_appFrame);
    app.FrameClosed(&costBookWindow.m_appFrame);
    estimate = nullptr;
    costBook = nullptr;
    // The children go first, as closing their documents does in the program.
    estimateWindow.m_frame->Destroy();
    costBookWindow.m_frame->Destroy();
    wxTheApp->ProcessIdle(); // deletes them
    frame->Destroy();
    // Destroy leaves the deletion to idle time. With no main loop running, the test provides that
    // turn itself while the application object is still alive.
    wxTheApp->ProcessIdle();
}

// The frame's menu items carry the image of the toolbar button with their command.
TEST(MainFrameWindow, MenuItemsShowToolbarImages)
{
    TempRegistry registry;
    CEstimatorApp app;
    app.SetRegistryKey("Tolvane");
    app.SetProfileName("CostDesk");
    auto* frame = new CMainFrame(app, "Pravik");
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_HELP_INDEX}) {
        // Menu items and tool buttons are registered under the mapped id, so each lookup goes
        // through ToWxId.
        wxMenuItem* item = bar->FindItem(ToWxId(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_TRUE(item->GetBitmap().IsOk()) << id;
        // Compares the sizes of the two images, not their pixels.
        EXPECT_EQ(item->GetBitmap().GetSize(),
                  frame->GetToolBar()->FindById(ToWxId(id))->GetNormalBitmap().GetSize()) << id;
    }
    // Commands without a button keep plain items; the File menu keeps its order.
    EXPECT_FALSE(bar->FindItem(ToWxId(ID_APP_EXIT))->GetBitmap().IsOk());
    EXPECT_FALSE(bar->FindItem(ToWxId(ID_APP_ABOUT))->GetBitmap().IsOk());
    // Positions count from zero, so Open is the second item of the first menu.
    EXPECT_EQ(bar->GetMenu(0)->FindItemByPosition(1)->GetId(), ToWxId(ID_FILE_OPEN));
    // Save and the editing commands are the working windows' menus, not the frame's own.
    EXPECT_EQ(bar->FindItem(ToWxId(ID_FILE_SAVE)), nullptr);
    wxMenuBar* estimate = frame->GetKindMenuBar(FrameMenuKind::estimate);
    for (unsigned id : {ID_FILE_SAVE, ID_EDIT_CUT, ID_EDIT_UNDO, ID_CHANGE_COST_LINE, ID_INSERT_TEXT_LINE,
                        ID_INSERT_COST_LINE, ID_INSERT_SUBTOTAL, ID_DOUBLE_SPACE, ID_SHOW_UNIT_COSTS, ID_EDIT_TAX_RATES,
                        ID_SOURCE_DETAILS})
        EXPECT_NE(estimate->FindItem(ToWxId(id)), nullptr) << id;
    wxMenuBar* costBook = frame->GetKindMenuBar(FrameMenuKind::costbook);
    for (unsigned id : {ID_EDIT_COPY, ID_EDIT_PASTE, ID_ADD_CURRENT_ITEM, ID_INSERT_SUBTOTAL, ID_BOOK_MARKUP,
                        ID_BOOK_TAX_RATES, ID_BOOK_PERCENT_CHANGES, ID_PRINT_COSTBOOK})
        EXPECT_NE(costBook->FindItem(ToWxId(id)), nullptr) << id;
    frame->Destroy();
}

namespace {

// Sends a command as a menu item would, under its mapped id. The event is handled before the call
// returns, so a test can check the result on the next line, and a modal dialog opened by the
// command blocks here until it is closed.
void Command(wxWindow* frame, int id)
{
    wxCommandEvent event(wxEVT_MENU, ToWxId(id));
    frame->ProcessWindowEvent(event);
}

// Answers at once without showing anything, so no test has to close it.
class CancelledConnection : public COnlineConnectionDlg {
    int RunModal() override { return 2; }
};

} // namespace

// Menu items carry commands under wx's id limit; the frame reads the command back.
TEST(MainFrameWindow, CommandIdsSurviveTheWayThroughTheMenu)
{
    for (int command : std::initializer_list<int>{ID_OPTIONS, ID_CURRENT_MARKUP, ID_HELP_SEARCH, ID_SHOW_ME, ID_FAQ, ID_TIP_OF_THE_DAY,
                        ID_FIND_IN_ESTIMATE, ID_FILE_NEW, ID_FILE_MRU_FILE1 + 3, ID_APP_ABOUT, ID_HELP_INDEX}) {
        EXPECT_LT(ToWxId(command), 0x7FFF) << command;
        EXPECT_EQ(FromWxId(ToWxId(command)), command) << command;
    }
    // An indicator id that was never mapped must come through FromWxId unchanged.
    EXPECT_EQ(FromWxId(ID_INDICATOR_PAGE), ID_INDICATOR_PAGE);
}

// The toolkit's own ids (a print preview's buttons, the standard ids) are never read as commands,
// and no command reaches the window layer as one of them.
TEST(MainFrameWindow, ToolkitIdsAreNoCommands)
{
    // The element type is spelled out because these ids do not all share one type, and a bare list
    // could not be deduced.
    for (int id : std::initializer_list<int>{wxID_PREVIEW_CLOSE, wxID_PREVIEW_NEXT, wxID_PREVIEW_PREVIOUS, wxID_PREVIEW_ZOOM_OUT, wxID_LOWEST, wxID_OK,
                   wxID_CANCEL, wxID_EXIT, wxID_HIGHEST}) {
        EXPECT_EQ(FromWxId(id), static_cast<unsigned>(id)) << id;
        // The commands in the next loop begin at 0x8000, so a toolkit id that stays below cannot
        // be taken for one of them.
        EXPECT_LT(FromWxId(id), 0x8000u) << id;
    }
    // The space between wxID_HIGHEST and 0x7000 is smaller than the span from 0x8000 to 0xFFFF, so
    // one fixed offset cannot map all of these. Values from several parts of the span check that
    // each one still comes back.
    for (unsigned command : {0x8000u, 0x8001u, 0x800Au, 0x8009u + 0x1000u, 0x9FFFu, 0xE000u, 0xE100u, 0xE704u, 0xFFFFu}) {
        EXPECT_GT(ToWxId(command), wxID_HIGHEST) << command;
        EXPECT_LT(ToWxId(command), 0x7000) << command;
        EXPECT_EQ(FromWxId(ToWxId(command)), command) << command;
    }
}

// Help search opens the compiled help book; the tutorial item stays only while the tutorial is
// installed, and without its media offers the topic's web page; web links ask before connecting.
TEST(MainFrameWindow, HelpSearchTutorialAndWebLinks)
{
    TempRegistry registry;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    platform::ui::RecordingHelp help;
    platform::ui::ScopedHelpService helpScope(help);
    ASSERT_EQ(platform::registry::ImportRegText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n"
                                                 "\"HelpPath\"=\"/opt/help/Pravik.hlp\"\n"),
              0);
    CEstimatorApp app;
    app.SetRegistryKey("Tolvane");
    app.SetProfileName("CostDesk");

    auto* frame = new CMainFrame(app, "Pravik");
    frame->Show();
    Command(frame, ID_HELP_SEARCH);
    // The registry names a .hlp file, and the frame opens the .chm of the same name in the same
    // folder.
    EXPECT_EQ(help.files, std::vector<std::string>{"/opt/help/Pravik.chm"});

    // Not installed: the item goes when a menu opens.
    ASSERT_NE(frame->GetMenuBar()->FindItem(ToWxId(ID_SHOW_ME)), nullptr);
    // Called directly, in place of opening a menu. The neighbouring help item must survive the
    // removal.
    frame->RemoveUninstalledTutorial();
    EXPECT_EQ(frame->GetMenuBar()->FindItem(ToWxId(ID_SHOW_ME)), nullptr);
    EXPECT_NE(frame->GetMenuBar()->FindItem(ToWxId(ID_HELP_SEARCH)), nullptr);
    frame->Destroy();
    wxTheApp->ProcessIdle();

    // Installed, but the tutorial media is missing: the topic's page is offered.
    ASSERT_EQ(platform::registry::ImportRegText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\ShowMe]\n"
                                                 "\"MovieLauncher\"=\"TUTORLAUNCH.EXE\"\n"),
              0);
    // A new frame is needed because the first one has lost the item. MovieLauncher is now set, so
    // the same call leaves the item in place.
    frame = new CMainFrame(app, "Pravik");
    frame->Show();
    frame->RemoveUninstalledTutorial();
    ASSERT_NE(frame->GetMenuBar()->FindItem(ToWxId(ID_SHOW_ME)), nullptr);
    std::string offered;
    // Queued before the command, because ID_SHOW_ME blocks in a modal dialog. The dialog's own
    // event loop runs this function, which reads the offered address and closes the dialog.
    // Without it the command would not return.
    frame->CallAfter([&] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CShowMeUrlDialog*>(window)) {
                offered = dialog->FindWindow(CShowMeUrlDialog::kUrlText)->GetLabel().utf8_string();
                dialog->EndModal(kIdOk);
            }
    });
    Command(frame, ID_SHOW_ME);
    EXPECT_EQ(offered, GetShowMeTopicUrl("-h Introduction"));
    EXPECT_NE(offered.find("001.htm"), std::string::npos) << offered;

    // With warnings on, a web link asks first; Cancel opens nothing.
    int asked = 0;
    // The factory is shared beyond this test and the new one refers to a local counter, so the
    // previous factory is kept and put back below.
    auto previous = SetEstimateDialogFactory<COnlineConnectionDlg>([&]() -> std::unique_ptr<COnlineConnectionDlg> {
        ++asked;
        return std::make_unique<CancelledConnection>();
    });
    app.Settings().costbook.showWebConnectWarnings = 1;
    Command(frame, ID_FAQ);
    EXPECT_EQ(asked, 1);
    app.Settings().costbook.showWebConnectWarnings = 0;
    SetEstimateDialogFactory<COnlineConnectionDlg>(previous);
    // Covers the whole test: no step, the cancelled link included, may have raised a message.
    EXPECT_TRUE(prompt.Asked().empty());
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

// F1, in whatever window is active, opens the help book; without one it says that no help book is
// installed and how to set one up (the status bar's "For Help, press F1" is never a dead end).
TEST(MainFrameWindow, F1OpensTheHelpBookOrSaysNoneIsInstalled)
{
    // Each kind of window has its own accelerator list, so F1 has to be found in all three.
    for (FrameMenuKind kind : {FrameMenuKind::frame, FrameMenuKind::estimate, FrameMenuKind::costbook}) {
        const std::vector<AcceleratorSpec>& keys = AcceleratorsOf(kind);
        EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const AcceleratorSpec& key) {
            return key.flags == wxACCEL_NORMAL && key.key == WXK_F1 && key.command == ID_HELP;
        })) << "kind " << static_cast<int>(kind);
    }
    EXPECT_TRUE(CMainFrame::IsFrameCommand(ID_HELP));

    TempRegistry registry;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    platform::ui::RecordingHelp help;
    platform::ui::ScopedHelpService helpScope(help);
    CEstimatorApp app;
    app.SetRegistryKey("Tolvane");
    app.SetProfileName("CostDesk");
    auto* frame = new CMainFrame(app, "Pravik");
    frame->Show();
    // The order of the cases matters. The registry keeps HelpPath once it is imported, so the case
    // without a help book has to come first.
    const struct {
        const char* name;
        const char* helpPath; // nullptr: none set
        std::vector<std::string> opened;
        const char* said; // the start of the message; nullptr: none
    } cases[] = {
        {"no help book", nullptr, {}, "No help book is installed.\n\nTo use one, set HelpPath under "},
        {"a help book", "/opt/help/Pravik.hlp", {"/opt/help/Pravik.chm"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.helpPath) {
            // Imported after the frame was built, so the case passes only if the path is looked up
            // when the command runs.
            ASSERT_EQ(platform::registry::ImportRegText(
                          std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n"
                                      "\"HelpPath\"=\"") + c.helpPath + "\"\n"),
                      0);
        }
        // Clears both records, so that what one case opened or said does not count for the next.
        prompt.Clear();
        help.files.clear();
        Command(frame, ID_HELP);
        EXPECT_EQ(help.files, c.opened);
        if (c.said) {
            ASSERT_EQ(prompt.Asked().size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this checks a
            // prefix and leaves the rest of the message free.
            EXPECT_EQ(prompt.Asked()[0].text.rfind(c.said, 0), 0u) << prompt.Asked()[0].text;
        } else {
            EXPECT_TRUE(prompt.Asked().empty());
        }
    }
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

// Import Costbook asks for the import settings first; Cancel there starts no translation.
TEST(MainFrameWindow, ImportCostbookAsksForItsSettings)
{
    TempRegistry registry;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    CEstimatorApp app;
    app.SetRegistryKey("Tolvane");
    app.SetProfileName("CostDesk");
    auto* frame = new CMainFrame(app, "Pravik");
    frame->Show();
    int settingsShown = 0, others = 0;
    // Runs inside the settings dialog's modal loop, as in the tutorial test. It cancels the dialog
    // and counts any other visible window except the main frame, such as one a translation might
    // have opened.
    frame->CallAfter([&] {
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<CImportSettingsDlg*>(window)) {
                ++settingsShown;
                dialog->EndModal(kIdCancel);
            } else if (window != frame && window->IsShown()) {
                ++others;
            }
        }
    });
    Command(frame, ID_IMPORT_COSTBOOK);
    // Exactly one shows that the queued function ran while the dialog was up. At zero, the check
    // for other windows would prove little.
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(others, 0);
    EXPECT_TRUE(prompt.Asked().empty());
    frame->Destroy();
    wxTheApp->ProcessIdle();
}
