// The control as the job-cost program meets it: registered, created by ProgID, sited in a window,
// given the estimate reader, its event reaching the host's sink.
#include "costdesk/ui/tests/WxTestSupport.h"
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/reportctl/ReportCtl.h"
#include "jobcost/reportctl/ReportViewerWx.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>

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
    ASSERT_EQ(std::system((std::string(REGCOMP) + " /s '" + REPORTCTL_LIBRARY + "'").c_str()), 0);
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
    wxtest::Pump(400);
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
    frame->Destroy();
    wxtest::Pump(100);
}

} // namespace
} // namespace reportctl
