// The estimate kind on screen: the sample estimate opens in an estimate window with its view,
// title bar and total bar; the kind finds open estimates by path, and closing the window asks
// the save question and forgets the estimate.
#include "costdesk/app/EstimateKindWx.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/estimate/EstimateTotalBarWx.h"
#include "costdesk/estimate/FrameTextBarsWx.h"
#include "costdesk/estimate/ParagraphViewWx.h"
#include "costdesk/model/CostColumnDlgWx.h"
#include "costdesk/model/DeviceMetricsWx.h"
#include "costdesk/model/GraphicsWx.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>
#include <wx/aui/tabmdi.h>
#include <wx/image.h>

#include <unistd.h>

#include <filesystem>

namespace {

class EstimateKindTest : public ::testing::Test {
protected:
    EstimateKindTest() : scope(prompt)
    {
        InitDeviceMetricsFromDisplay();
        InstallWxReferenceDC();
        CParagraphViewWx::SetPrinterPageRectSource([] { return CRect{}; });
        app.SetRegistryKey("Tolvane");
        app.SetProfileName("CostDesk");
        // The program's colours, as start-up sets them.
        app.SetButtonFaceColour(RGB(239, 239, 239));
        app.SetWindowTextColour(RGB(0, 0, 0));
        app.InitColors();
        parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "CostDesk", wxPoint(0, 0), wxSize(1200, 700));
        parent->Show();
        kind = std::make_unique<CEstimateKindTemplate>([this] { return parent; });
        // A copy: the window keeps its file open, and tests must not touch the build's sample.
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(SAMPLE_ESTIMATE, folder / "Sample.est",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ~EstimateKindTest() override
    {
        for (CAppDocument* document : kind->GetDocuments())
            if (CEstimateMDIChild* frame = CEstimateKindTemplate::FrameOf(document)) frame->Destroy();
        wxtest::Pump(50);
        kind.reset();
        parent->Destroy();
        wxtest::Pump(50);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string SamplePath() const { return (folder / "Sample.est").string(); }

    TempRegistry registry;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope;
    CEstimatorApp app;
    wxAuiMDIParentFrame* parent = nullptr;
    std::unique_ptr<CEstimateKindTemplate> kind;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("estimate_kind_" + std::to_string(::getpid()));
};

} // namespace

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
        EXPECT_EQ(open, nullptr);
    }
    CAppDocument* document = kind->OpenDocumentFile(SamplePath(), true);
    ASSERT_NE(document, nullptr);
    CAppDocument* open = nullptr;
    EXPECT_EQ(kind->MatchDocType((folder / "." / "Sample.est").string(), open), CAppDocTemplate::yesAlreadyOpen);
    EXPECT_EQ(open, document);
}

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
    wxtest::Pump(400);

    CEstimateView* view = frame->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(&view->GetDocument(), document->GetModel());
    EXPECT_GT(view->GetLineCount(), 100);
    EXPECT_GE(view->FindEndLine(), 0);
    // The estimate text bar shows the column headings; the total bar the estimate's total.
    auto* title = dynamic_cast<CEstimateTextBar*>(frame->GetTitleBar()->GetWindow());
    ASSERT_NE(title, nullptr);
    EXPECT_NE(title->GetDisplayText().find('\t'), std::string::npos);
    CEstimateTotalBar* bar = frame->GetTotalBar();
    ASSERT_NE(bar, nullptr);
    frame->RefreshTotalBar();
    const std::string total = view->GetPaneText(CEstimateView::ID_PANE_TOTAL);
    EXPECT_NE(total, "0.00");
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(CEstimateView::ID_PANE_TOTAL)), total);

    // Find in Estimate runs through the window.
    EXPECT_TRUE(window->FindText("Total", false, false, false));
    EXPECT_FALSE(view->GetSelection().IsEmptyOrNone());

    wxtest::Pump(200);
    wxImage::AddHandler(new wxPNGHandler);
    const wxImage shot = wxtest::Screenshot(wxRect(parent->GetScreenPosition(), parent->GetSize()));
    EXPECT_TRUE(shot.SaveFile(std::string(OUTPUT_FOLDER) + "/estimate_window.png", wxBITMAP_TYPE_PNG));
}

TEST_F(EstimateKindTest, ClosingAsksTheSaveQuestionAndForgetsTheEstimate)
{
    CAppDocument* document = kind->OpenDocumentFile(SamplePath(), true);
    ASSERT_NE(document, nullptr);
    CEstimateMDIChild* frame = CEstimateKindTemplate::FrameOf(document);
    ASSERT_NE(frame, nullptr);
    static_cast<CEstimateDoc*>(document->GetModel())->SetModifiedFlag(TRUE);

    // Cancel keeps the window and the document.
    prompt.Answer(platform::ui::IDCANCEL);
    EXPECT_FALSE(frame->Close());
    wxtest::Pump(50);
    ASSERT_EQ(kind->GetDocuments().size(), 1u);
    ASSERT_FALSE(prompt.Asked().empty());

    // No closes it without saving; the kind and the application forget it.
    prompt.Answer(platform::ui::IDNO);
    EXPECT_TRUE(frame->Close());
    wxtest::Pump(100);
    EXPECT_TRUE(kind->GetDocuments().empty());
    EXPECT_EQ(app.GetEstimateFrame(), nullptr);
}
