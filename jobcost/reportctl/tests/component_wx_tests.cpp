// The control as the job-cost program meets it: registered, created by ProgID, sited in a window,
// given the estimate reader, its event reaching the host's sink.
#include "cmake/TestEnv.h"
#include "cmake/WxTestWait.h"
#include "costdesk/ui/tests/WxTestSupport.h"
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/reportctl/ReportCtl.h"
#include "jobcost/reportctl/ReportViewerWx.h"
#include "jobcost/reportctl/tests/TestDoubles.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>
#include <filesystem>

namespace reportctl {
namespace {

using platform::com::ComObject;
using platform::com::ComPtr;

struct Sink : ComObject<IctlReportEvents> {
    int events = 0;
    void ReportCompleted() override { ++events; }
};

TEST(ReportComponent, CreatedByProgIdAndSited) {
    TempRegistry registry;
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("REPORTCTL_LIBRARY") + "'").c_str()), 0);
    ComPtr<IctlReport> control;
    ASSERT_EQ(platform::com::CoCreateInstance(kCtlReportProgId, control), S_OK);
    ComPtr<IctlReport> byClassId;
    ASSERT_EQ(platform::com::CoCreateInstance(CLSID_ctlReport, byClassId), S_OK);

    // Unsited, the members fail rather than act on nothing.
    EXPECT_THROW(control->CompanyName("x"), _com_error);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Host", wxPoint(0, 0), wxSize(600, 500));
    auto* host = new wxPanel(frame);
    frame->Show();
    control->Site(host);
    ComPtr<Sink> sink(new Sink);
    control->Advise(sink.Get());

    ComPtr<estreader::IQLTConverter> reader(new estreader::QLTConverter);
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scoped(prompt);
    control->Initialize(reader.Get(), "QBReport");
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(control->PrinterNumCopies(), 1);
    // The run at Initialize has no rows: it ends at once and the host hears of it after the timer.
    EXPECT_EQ(sink->events, 0);
    EXPECT_TRUE(testwait::PumpUntil([&] { return sink->events > 0; })) << "the host heard of the run";
    EXPECT_EQ(sink->events, 1);

    control->IsEstimate(true);
    EXPECT_TRUE(reader->IsEstimate());
    control->ModifiedCompanyFields(false);
    control->CompanyName("Tolvane");
    EXPECT_TRUE(control->PreviewHasChanged());
    // No estimate open: nothing is displayed and the flag stays.
    control->DisplayReportPreview();
    EXPECT_TRUE(control->ModifiedCompanyFields());
    control->PreviewScaleFactor(120);
    EXPECT_EQ(control->PreviewScaleFactor(), 120);

    control.Reset();
    byClassId.Reset();
    EXPECT_TRUE(testwait::DestroyAndWait(frame));
}

// The description cells that hold a row (fillers hold a single blank), over all pages.
std::vector<std::string> DescriptionsShown(const std::vector<ReportPage>& pages) {
    std::vector<std::string> shown;
    for (const ReportPage& page : pages)
        for (const PageBox* box : page.Find("txtDescription"))
            if (box->lines != std::vector<std::string>{" "}) {
                std::string text;
                for (const std::string& line : box->lines)
                    text += (text.empty() ? "" : " ") + line;
                shown.push_back(text);
            }
    return shown;
}

// The rows the reader itself gives for an estimate file, through a reader of the test's own.
std::vector<std::string> DescriptionsRead(const std::string& path) {
    estreader::QLTConverter reader;
    testing::DefaultAccountNames(reader);
    reader.EstFilename(path);
    std::vector<std::string> texts;
    for (const estreader::ReportRow& row : reader.GetReportData(0))
        texts.push_back(row.text);
    return texts;
}

// PreviewHasChanged over the real estimate reader and converter, with estimates saved by the
// estimating program: a new estimate loads its rows, a job field only makes the preview stale.
TEST(ReportComponent, PreviewFollowsTheRealReader) {
    TempRegistry registry;
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("REPORTCTL_LIBRARY") + "'").c_str()), 0);
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("FORMATSHIFT_LIBRARY") + "'").c_str()), 0);
    const std::string small = registry.Folder() + "/small.est", large = registry.Folder() + "/large.est";
    ASSERT_EQ(std::system((std::string(TestEnv("ESTTOOL")) + " generate --lines 9 --seed 5 '" + small + "'").c_str()), 0);
    ASSERT_EQ(std::system((std::string(TestEnv("ESTTOOL")) + " generate --lines 60 --seed 55 '" + large + "'").c_str()), 0);
    const std::vector<std::string> smallRows = DescriptionsRead(small), largeRows = DescriptionsRead(large);
    ASSERT_GT(smallRows.size(), 9u);
    ASSERT_GT(largeRows.size(), smallRows.size());

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Host", wxPoint(0, 0), wxSize(600, 500));
    auto* host = new wxPanel(frame);
    // Destroyed after the control, which the block below releases, as the program does.
    testwait::DestroyedAtExit goes(frame);
    frame->Show();
    {
        ComPtr<IctlReport> control;
        ASSERT_EQ(platform::com::CoCreateInstance(kCtlReportProgId, control), S_OK);
        control->Site(host);
        ComPtr<estreader::IQLTConverter> reader(new estreader::QLTConverter);
        testing::DefaultAccountNames(*reader.Get());
        platform::ui::ScriptedPrompt prompt;
        platform::ui::ScopedPromptService scoped(prompt);
        control->Initialize(reader.Get(), "QBReport");
        control->PrinterDocumentTitle("Estimate");
        control->IsEstimate(true);
        control->DisplayReportPreview();
        control->ModifiedCompanyFields(false);
        EXPECT_FALSE(control->PreviewHasChanged());

        // A new estimate: stale, and the rows are read from the reader, which clears its flags.
        reader->EstFilename(small);
        EXPECT_TRUE(control->PreviewHasChanged());
        EXPECT_FALSE(reader->HasPreviewChanged());
        EXPECT_FALSE(reader->HasPreviewBodyChanged());
        EXPECT_FALSE(control->PreviewHasChanged());
        control->DisplayReportPreview();
        EXPECT_EQ(DescriptionsShown(control->Control().Pages()), smallRows);

        // A job field: stale, the reader's flag reset, the rows kept; the display shows the name.
        reader->JobName("Kitchen remodel");
        EXPECT_TRUE(reader->HasPreviewChanged());
        EXPECT_TRUE(control->PreviewHasChanged());
        EXPECT_FALSE(reader->HasPreviewChanged());
        EXPECT_FALSE(control->PreviewHasChanged());
        control->DisplayReportPreview();
        const auto& pages = control->Control().Pages();
        EXPECT_EQ(DescriptionsShown(pages), smallRows);
        ASSERT_EQ(pages[0].Find("txtJob").size(), 1u);
        EXPECT_EQ(pages[0].Find("txtJob")[0]->lines, std::vector<std::string>{"Kitchen remodel"});

        // Another estimate replaces the rows, over more than one page.
        reader->EstFilename(large);
        EXPECT_TRUE(control->PreviewHasChanged());
        control->DisplayReportPreview();
        EXPECT_EQ(DescriptionsShown(control->Control().Pages()), largeRows);
        EXPECT_GT(control->Control().Pages().size(), 1u);
        EXPECT_TRUE(prompt.Asked().empty());
    }
}

} // namespace
} // namespace reportctl
