// The estimate kind on screen: the sample estimate opens in an estimate window with its view,
// title bar and total bar; the kind finds open estimates by path, and closing the window asks
// the save question and forgets the estimate.
#include "cmake/TestEnv.h"
#include "costdesk/app/EstimateKindWx.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimatePrintDialogWx.h"
#include "costdesk/estimate/OrderFromDlgWx.h"
#include "costdesk/estimate/OrderTargetsWx.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "FakeAddIns.h"
#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/estimate/EstimateTotalBarWx.h"
#include "costdesk/paragraphs/FrameTextBarsWx.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <wx/aui/tabmdi.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/print.h>
#include <wx/spinctrl.h>

#include <dlfcn.h>

#include <unistd.h>

#include <filesystem>

namespace {

// Opens estimates in a real parent frame, with questions answered by a scripted prompt. Member
// order matters: the registry and the prompt are built before the application and destroyed after
// it, so they are in place for its whole life. Each test works on its own copy of the sample, and
// the destructor takes the windows down before the objects they refer to.
class EstimateKindTest : public ::testing::Test {
protected:
    EstimateKindTest() : scope(prompt)
    {
        InitDeviceMetricsFromDisplay();
        InstallWxReferenceDC();
        // The rectangle comes from here, and is empty, rather than from whatever printer the test
        // machine has.
        CParagraphViewWx::SetPrinterPageRectSource([] { return CRect{}; });
        app.SetRegistryKey("Tolvane");
        app.SetProfileName("CostDesk");
        // The program's colours, as start-up sets them.
        app.SetButtonFaceColour(RGB(239, 239, 239));
        app.SetWindowTextColour(RGB(0, 0, 0));
        app.InitColors();
        parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "CostDesk", wxPoint(0, 0), wxSize(1200, 700));
        parent->Show();
        // The callback is asked for the parent when the kind needs it, so the kind must not
        // outlive the frame it returns.
        kind = std::make_unique<CEstimateKindTemplate>([this] { return parent; });
        // A copy: the window keeps its file open, and tests must not touch the build's sample.
        std::filesystem::create_directories(folder);
        // All tests in one process share the folder name, and an interrupted run can leave a file
        // behind. Without overwriting, copy_file would throw on it.
        std::filesystem::copy_file(TestEnv("SAMPLE_ESTIMATE"), folder / "Sample.est",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Takes things down from the inside out: estimate frames, then the kind, then the parent
    // frame, and the folder last, once no window holds the sample open.
    ~EstimateKindTest() override
    {
        // Weak references turn null when their window is deleted, which can happen after Destroy
        // returns. The frames are gathered first because closing one removes its document from the
        // list being walked.
        std::vector<wxWeakRef<wxWindow>> frames;
        for (CAppDocument* document : kind->GetDocuments())
            if (CEstimateMDIChild* frame = CEstimateKindTemplate::FrameOf(document)) frames.emplace_back(frame);
        for (wxWindow* frame : frames) frame->Destroy();
        // Runs the event loop until each reference has gone null, so that no estimate window is
        // left when the kind is deleted.
        EXPECT_TRUE(wxtest::PumpUntil([&] {
            return std::none_of(frames.begin(), frames.end(), [](const wxWeakRef<wxWindow>& f) { return bool(f); });
        }));
        kind.reset();
        EXPECT_TRUE(wxtest::Destroy(parent));
        // The error_code overload reports a failure instead of throwing; an exception leaving a
        // destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string SamplePath() const { return (folder / "Sample.est").string(); }

    TempRegistry registry;
    // Declared before scope, which is constructed from it and so must also be destroyed first.
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope;
    CEstimatorApp app;
    // Not owned through a smart pointer: wxWidgets deletes windows itself, and the destructor asks
    // for that through wxtest::Destroy.
    wxAuiMDIParentFrame* parent = nullptr;
    std::unique_ptr<CEstimateKindTemplate> kind;
    // The process id keeps test programs that run at the same time out of each other's files. The
    // initializer has run by the time the constructor body creates the folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("estimate_kind_" + std::to_string(::getpid()));
};

} // namespace

// Matching goes by the extension in either case, with Windows or Unix separators. "/tmp/est" has
// no dot, so its last part is a name and not an extension.
TEST_F(EstimateKindTest, MatchesEstimateFilesAndFindsOpenOnes)
{
    struct Case {
        const char* path;
        CAppDocTemplate::Confidence expected;
    };
    for (const Case& c : {Case{"/tmp/Job.est", CAppDocTemplate::yesAttemptNative},
                          Case{"C:\\Jobs\\JOB.EST", CAppDocTemplate::yesAttemptNative},
                          Case{"/tmp/Sample.cbk", CAppDocTemplate::noAttempt},
                          Case{"/tmp/est", CAppDocTemplate::noAttempt}}) {
        CAppDocument* open = nullptr;
        EXPECT_EQ(kind->MatchDocType(c.path, open), c.expected) << c.path;
        // With no estimate open, the out parameter has to stay null even for a path the kind
        // accepts.
        EXPECT_EQ(open, nullptr);
    }
    CAppDocument* document = kind->OpenDocumentFile(SamplePath(), true);
    ASSERT_NE(document, nullptr);
    CAppDocument* open = nullptr;
    // The extra "." makes the string differ from the path that was opened, so a plain text
    // comparison would miss the open document.
    EXPECT_EQ(kind->MatchDocType((folder / "." / "Sample.est").string(), open), CAppDocTemplate::yesAlreadyOpen);
    EXPECT_EQ(open, document);
}

// Checks the links between document, window, frame and view first, then what the bars display, and
// finally saves a screenshot for a person to look at.
TEST_F(EstimateKindTest, OpensTheSampleEstimateInTheEstimateWindow)
{
    CAppDocument* document = kind->OpenDocumentFile(SamplePath(), true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetKind(), AppDocKind::estimate);
    EXPECT_EQ(document->GetTitle(), "Sample.est");
    // The application now has it as its estimate frame, and the main frame finds its window.
    auto* window = dynamic_cast<CEstimateWindow*>(app.GetEstimateFrame());
    ASSERT_NE(window, nullptr);
    CEstimateMDIChild* frame = CEstimateKindTemplate::FrameOf(document);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(window->GetFrameWindow(), frame);
    EXPECT_EQ(frame->GetMDIParentFrame(), parent);
    ASSERT_TRUE(wxtest::Flush());

    CEstimateView* view = frame->GetView();
    ASSERT_NE(view, nullptr);
    // Compares addresses: the view has to show the document's own model, not a second one loaded
    // from the same file.
    EXPECT_EQ(&view->GetDocument(), document->GetModel());
    EXPECT_GT(view->GetLineCount(), 100);
    EXPECT_GE(view->FindEndLine(), 0);
    // The estimate text bar shows the column headings; the total bar the estimate's total.
    auto* title = dynamic_cast<CEstimateTextBar*>(frame->GetTitleBar()->GetWindow());
    ASSERT_NE(title, nullptr);
    // A tab separates columns in the bar's text, so finding one shows that there is more than one
    // heading.
    EXPECT_NE(title->GetDisplayText().find('\t'), std::string::npos);
    CEstimateTotalBar* bar = frame->GetTotalBar();
    ASSERT_NE(bar, nullptr);
    frame->RefreshTotalBar();
    const std::string total = view->GetPaneText(CEstimateView::ID_PANE_TOTAL);
    // Without this check, a bar and a view that both read 0.00 would agree although nothing had
    // been totalled.
    EXPECT_NE(total, "0.00");
    // The bar addresses panes by position and the view by command id, so the id is converted
    // before the two texts are compared.
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(CEstimateView::ID_PANE_TOTAL)), total);

    // Find in Estimate runs through the window.
    EXPECT_TRUE(window->FindText("Total", false, false, false));
    EXPECT_FALSE(view->GetSelection().IsEmptyOrNone());

    ASSERT_TRUE(wxtest::Flush());
    // SaveFile can write a PNG only once its handler is registered. wxImage takes ownership of the
    // handler.
    wxImage::AddHandler(new wxPNGHandler);
    const wxImage shot = wxtest::Screenshot(wxRect(parent->GetScreenPosition(), parent->GetSize()));
    EXPECT_TRUE(shot.SaveFile(TestEnv("OUTPUT_FOLDER", "/estimate_window.png"), wxBITMAP_TYPE_PNG));
}

TEST_F(EstimateKindTest, ClosingAsksTheSaveQuestionAndForgetsTheEstimate)
{
    CAppDocument* document = kind->OpenDocumentFile(SamplePath(), true);
    ASSERT_NE(document, nullptr);
    CEstimateMDIChild* frame = CEstimateKindTemplate::FrameOf(document);
    ASSERT_NE(frame, nullptr);
    // The sample has just been loaded and has no changes; the flag gives the close something to
    // ask about.
    static_cast<CEstimateDoc*>(document->GetModel())->SetModifiedFlag(TRUE);

    // Cancel keeps the window and the document.
    prompt.Answer(platform::ui::IDCANCEL);
    // The answer is queued beforehand because Close asks before it returns. False means that the
    // close was vetoed.
    EXPECT_FALSE(frame->Close());
    ASSERT_TRUE(wxtest::Flush()); // a close the answer queued would have run
    ASSERT_EQ(kind->GetDocuments().size(), 1u);
    // Shows that the question was what stopped the close, and not some other refusal.
    ASSERT_FALSE(prompt.Asked().empty());

    // No closes it without saving; the kind and the application forget it.
    prompt.Answer(platform::ui::IDNO);
    EXPECT_TRUE(frame->Close());
    // The document can leave the list after Close has returned, once pending events have run.
    EXPECT_TRUE(wxtest::PumpUntil([&] { return kind->GetDocuments().empty(); }));
    EXPECT_EQ(app.GetEstimateFrame(), nullptr);
}

// ---- printing, the Order popup and backups of an estimate window ----

namespace {

// Writes a menu as a list of strings that can be compared whole: "-" for a separator, brackets
// round a submenu's label, and other labels as they are, with their "&" and the shortcut after the
// tab.
std::vector<std::string> Labels(const wxMenu& menu)
{
    std::vector<std::string> labels;
    for (size_t i = 0; i < menu.GetMenuItemCount(); ++i) {
        const wxMenuItem* item = menu.FindItemByPosition(i);
        labels.push_back(item->IsSeparator() ? "-"
                         : item->IsSubMenu() ? "[" + item->GetItemLabel().ToStdString() + "]"
                                             : item->GetItemLabel().ToStdString());
    }
    return labels;
}

// The same converted ids go into the menu and into the events sent by the tests, so both reach the
// same handlers.
constexpr int kPrint = ToWxId(57607), kPrintPreview = ToWxId(57609), kPrintSetup = ToWxId(57606);

// The estimate window with the fake add-in library registered and a File menu like the main
// frame's.
class EstimateWindowCommandsTest : public EstimateKindTest {
protected:
    // A failed assertion here makes the test body be skipped, while TearDown still runs.
    void SetUp() override
    {
        void* library = ::dlopen(TestEnv("FAKE_ADDINS_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr);
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
        // A library without the entry point counts as E_FAIL, so a missing symbol fails the check
        // instead of calling a null pointer.
        ASSERT_EQ(registerServer ? registerServer() : E_FAIL, S_OK);
        ::dlclose(library);

        // The positions matter to the tests: New is 0, a separator 1, Print 2, Print Preview 3,
        // Print Setup 4, a separator 5 and Exit 6.
        file = new wxMenu;
        file->Append(ToWxId(57600), "&New\tCtrl+N");
        file->AppendSeparator();
        file->Append(kPrint, "&Print Current Estimate...\tCtrl+P");
        file->Append(kPrintPreview, "Print Pre&view");
        file->Append(kPrintSetup, "P&rint Setup...");
        file->AppendSeparator();
        file->Append(ToWxId(57665), "E&xit");
        auto* bar = new wxMenuBar;
        bar->Append(file, "&File");
        parent->SetMenuBar(bar);
        InstallWxOrderDialogs(parent);
        // This state is reached through a global function and outlives a test, so it is reset to
        // keep one test's orders out of the next.
        GetOrderMenuMemory() = OrderMenuMemory();
    }
    // Runs before the fixture's destructor, so the add-ins are released while the application, the
    // registry and the windows still exist.
    void TearDown() override
    {
        app.GetComObjectCache().Clear();
        SetEstimatePrintDialogFactory(nullptr);
    }
    // Returns null when the sample does not open, which callers must check. The flush lets queued
    // window events run before a test looks at the menus.
    CEstimateMDIChild* OpenSample()
    {
        CAppDocument* document = kind->OpenDocumentFile(SamplePath(), true);
        if (!document) return nullptr;
        EXPECT_TRUE(wxtest::Flush());
        return CEstimateKindTemplate::FrameOf(document);
    }
    // Sends the event that wxWidgets sends as a menu drops down, so the menu is updated without
    // being shown and waiting for the user.
    void OpenMenu(wxMenu* menu)
    {
        wxMenuEvent open(wxEVT_MENU_OPEN, 0, menu);
        parent->ProcessWindowEvent(open);
    }
    // The result tells whether some handler took the command.
    bool RunCommand(int id)
    {
        wxCommandEvent command(wxEVT_MENU, id);
        return parent->ProcessWindowEvent(command);
    }
    // GetSetEnabled is true only when a handler gave an answer. An id that nobody handles
    // therefore counts as disabled, although a new update event starts without a verdict.
    bool IsEnabled(int id)
    {
        wxUpdateUIEvent update(id);
        parent->ProcessWindowEvent(update);
        return update.GetSetEnabled() && update.GetEnabled();
    }
    // An order add-in running in the application's cache that takes the estimate's priced line.
    FakeAddInState& StartOrderAddIn(CEstimateDoc& doc)
    {
        EXPECT_EQ(app.GetComObjectCache().Create(FakeAddInClsid(0)), S_OK);
        FakeAddInState* state = FakeState(app.GetComObjectCache(), FakeAddInClsid(0));
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // reference, so a failure is thrown.
        if (!state) throw std::runtime_error("fake add-in did not start");
        CParagraph* line = CParagraphPT_ESTCOST::CreateWithOwner(&doc);
        doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), line);
        ParaParseStruct costs;
        costs.Qty = 1;
        // With a quantity of 1 and no other cost set, material and total are both 100.
        costs.UnitMaterial = costs.UnitTotalOnly = 100;
        line->SetCosts(&costs, 1);
        CParagraphAttributes attributes;
        attributes.SetMatrixId(CLSID{0x7A000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}});
        line->SetAttributes(attributes);
        return *state;
    }

    // Borrowed: the menu bar owns the menu and the parent frame owns the bar, so it stays valid
    // after an estimate window is gone.
    wxMenu* file = nullptr;
};

} // namespace

TEST_F(EstimateWindowCommandsTest, TheOrderPopupFollowsTheOrderTargets)
{
    const std::vector<std::string> plain = Labels(*file);
    CEstimateMDIChild* frame = OpenSample();
    ASSERT_NE(frame, nullptr);
    // The active estimate window puts the popup after Print Setup, between two separators.
    std::vector<std::string> withPopup = plain;
    // Inserting at 5, after Print Setup at 4, gives a separator at 5 and the popup at 6; the old
    // separator moves to 7 and Exit to 8.
    withPopup.insert(withPopup.begin() + 5, {"-", "[Ord&er]"});
    EXPECT_EQ(Labels(*file), withPopup);

    // No order target: opening the File menu takes the popup and its separator away.
    OpenMenu(file);
    EXPECT_EQ(Labels(*file), plain);
    EXPECT_FALSE(IsEnabled(OrderMenuWxId(ID_PLACE_ORDER_FIRST)));

    // An add-in that takes a line: the popup comes back, its item named by the target.
    FakeAddInState& vendor = StartOrderAddIn(frame->GetView()->GetEstimate());
    vendor.menuName = u"From Lumber Yard";
    // The target's name must be set before this, since opening the menu is what rebuilds the
    // popup.
    OpenMenu(file);
    std::vector<std::string> restored = plain;
    // The popup that comes back has its mnemonic on the O, unlike the first one, so the two
    // expected lists differ.
    restored.insert(restored.begin() + 5, {"-", "[&Order]"});
    EXPECT_EQ(Labels(*file), restored);
    const int at = CEstimateMDIChild::FindOrderPopup(file);
    ASSERT_EQ(at, 6);
    wxMenu* popup = file->FindItemByPosition(static_cast<size_t>(at))->GetSubMenu();
    EXPECT_EQ(Labels(*popup), (std::vector<std::string>{"From Lumber Yard"}));
    EXPECT_TRUE(IsEnabled(OrderMenuWxId(ID_PLACE_ORDER_FIRST)));
    // One target fills only the first of the order ids; the next has nothing behind it.
    EXPECT_FALSE(IsEnabled(OrderMenuWxId(ID_PLACE_ORDER_FIRST + 1)));

    // Its command reaches the estimate and places the order through the add-in.
    EXPECT_TRUE(RunCommand(OrderMenuWxId(ID_PLACE_ORDER_FIRST)));
    EXPECT_EQ(vendor.submitCalls, 1);

    // The window's going takes the popup with it.
    EXPECT_TRUE(wxtest::Destroy(frame));
    EXPECT_EQ(CEstimateMDIChild::FindOrderPopup(file), -1);
}

TEST_F(EstimateWindowCommandsTest, PrintOpensThePrintDialogWithTheFormatList)
{
    CEstimateMDIChild* frame = OpenSample();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(app.GetComObjectCache().Create(FakeAddInClsid(0)), S_OK);
    // Set before the command runs, so that the dialog finds the report when it fills its Format
    // list.
    FakeState(app.GetComObjectCache(), FakeAddInClsid(0))->reports = {{u"Annual Report", u"The year"}};
    EXPECT_TRUE(IsEnabled(kPrint));
    EXPECT_TRUE(IsEnabled(kPrintPreview));

    // While the dialog runs: read its Format list and page range, then press Esc.
    std::vector<std::string> formats;
    int selected = -1, lastPage = 0;
    bool found = false, closedByEscape = false;
    // RunCommand below does not return while the dialog is modal, so the checks are queued to run
    // inside the dialog's own event loop. The locals captured by reference stay alive for that
    // time.
    wxTheApp->CallAfter([&] {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<CEstimatePrintWindow*>(top);
            if (!dialog) continue;
            found = true;
            if (auto* box = dynamic_cast<wxComboBox*>(dialog->FindWindow(CEstimatePrintDialog::IDC_FORMAT))) {
                for (unsigned i = 0; i < box->GetCount(); ++i) formats.push_back(box->GetString(i).ToStdString());
                selected = box->GetSelection();
            }
            // Walks all nested windows with an explicit stack, because the page fields need not be
            // direct children of the dialog. The largest upper limit found is taken as the last
            // page.
            std::vector<wxWindow*> windows{dialog};
            while (!windows.empty()) {
                wxWindow* window = windows.back();
                windows.pop_back();
                if (auto* spin = dynamic_cast<wxSpinCtrl*>(window)) lastPage = std::max(lastPage, spin->GetMax());
                for (wxWindow* child : window->GetChildren()) windows.push_back(child);
            }
            // wxEVT_CHAR_HOOK is the event through which a wxWidgets dialog sees Escape before its
            // focused control does.
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            escape.SetEventObject(dialog);
            dialog->ProcessWindowEvent(escape);
            closedByEscape = !dialog->IsModal();
            // If Escape did not work, the dialog is ended here, so the test fails on
            // closedByEscape instead of hanging.
            if (dialog->IsModal()) dialog->EndModal(kIdCancel);
        }
    });
    EXPECT_TRUE(RunCommand(kPrint));
    EXPECT_TRUE(found);
    EXPECT_TRUE(closedByEscape);
    EXPECT_EQ(formats, (std::vector<std::string>{"Annual Report", "Estimate Only"}));
    // Index 1 is "Estimate Only": the add-in's report is listed first, but it is not the one
    // preselected.
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(lastPage, frame->GetView()->GetPageCount());
    EXPECT_EQ(FakeState(app.GetComObjectCache(), FakeAddInClsid(0))->printCalls, 0);
}

TEST_F(EstimateWindowCommandsTest, PrintPreviewShowsEveryPageAndTellsTheFrameWhileItIsShown)
{
    std::vector<bool> previewing;
    // Records each notification in order, so the test can tell a missing call from a repeated one.
    kind->m_printPreview = [&](bool on) { previewing.push_back(on); };
    CEstimateMDIChild* frame = OpenSample();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(RunCommand(kPrintPreview));
    wxPreviewFrame* preview = nullptr;
    // The result is not checked here; the assertion on the pointer below reports a timeout with a
    // clearer message.
    wxtest::PumpUntil([&] {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* found = dynamic_cast<wxPreviewFrame*>(top)) preview = found;
        return preview != nullptr;
    });
    ASSERT_NE(preview, nullptr) << "no preview window";
    EXPECT_EQ(previewing, (std::vector<bool>{true}));
    // Every page of the estimate as the preview's printer paginates it.
    ASSERT_NE(preview->GetControlBar(), nullptr);
    wxPrintPreviewBase* shown = preview->GetControlBar()->GetPrintPreview();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetMinPage(), 1);
    EXPECT_EQ(shown->GetMaxPage(), frame->GetView()->GetPageCount());
    // Two counts of zero would pass the comparison above, so at least one page is required.
    EXPECT_GE(frame->GetView()->GetPageCount(), 1);
    preview->Close(true); // as the user closes it: the frame lets go of the windows it disabled
    EXPECT_TRUE(wxtest::PumpUntil([&] { return previewing.size() == 2; }));
    EXPECT_EQ(previewing, (std::vector<bool>{true, false}));
}

TEST_F(EstimateKindTest, TheAutoSaveBacksUpOpenEstimatesBesideThem)
{
    // The backup reaches open estimates through the application's templates, and the fixture does
    // not register its kind by itself.
    app.AddDocTemplate(kind.get());
    CAppDocument* document = kind->OpenDocumentFile(SamplePath(), true);
    ASSERT_NE(document, nullptr);
    const auto before = std::filesystem::last_write_time(SamplePath());
    app.BackupAllEstimates();
    EXPECT_TRUE(std::filesystem::exists(folder / "Sample.BK$"));
    // The backup must be a separate write: the original keeps its time, and the document does not
    // become modified.
    EXPECT_EQ(std::filesystem::last_write_time(SamplePath()), before);
    EXPECT_FALSE(document->IsModified());
    // The copy is an estimate that opens.
    CEstimateDoc copy;
    EXPECT_TRUE(copy.OnOpenDocument((folder / "Sample.BK$").string()));
    // Closed here so that the backup is no longer open when the fixture removes the folder.
    copy.OnCloseDocument();
}
