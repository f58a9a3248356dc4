// The report control's members over a converter and viewer the tests fill.
#include "jobcost/reportctl/tests/TestDoubles.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace reportctl {
namespace {

using testing::RecordingViewer;
using testing::TestConverter;

struct CountingSink : ctlReportEvents {
    int events = 0;
    void ReportCompleted() override { ++events; }
};

// Members build in declaration order: the viewer must exist before the control that takes it, and
// the prompt before the scope that installs it. The converter is held by shared pointer, so a test
// can alter its fields after Initialize and the control sees the new values on its next call.
struct ControlTest : ::testing::Test {
    RecordingViewer viewer;
    std::shared_ptr<TestConverter> conv = std::make_shared<TestConverter>();
    ctlReport control{viewer};
    CountingSink sink;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scoped{prompt};

    // Leaves each test a quiet start: the tick delivers a completion still pending from the setup
    // before the count returns to zero, so later counts cover only the test's own events. Without
    // the tick, that event would be added to the test's first one.
    void SetUp() override {
        control.Advise(&sink);
        control.Initialize(conv, "QBReport");
        control.ModifiedCompanyFields(false);
        viewer.Tick();
        sink.events = 0;
    }
};

// One copy is a result of Initialize, not a default of the object: a control whose setup failed
// still answers 0.
TEST_F(ControlTest, InitializeHidesViewerAndSetsCopies) {
    EXPECT_FALSE(viewer.shown);
    EXPECT_EQ(control.PrinterNumCopies(), 1);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(ControlTest, SetterFlagRules) {
    // Company texts mark the flag even when unchanged.
    control.CompanyName("");
    EXPECT_TRUE(control.ModifiedCompanyFields());
    // The element type fixes the signature taking one string, which picks the setter where a name
    // is overloaded.
    for (auto set : std::initializer_list<void (ctlReport::*)(const std::string&)>{
             &ctlReport::CompanyAddress, &ctlReport::CompanyAddress2, &ctlReport::CompanyCityStateAndZip,
             &ctlReport::CompanyPhoneNumber, &ctlReport::CompanyLicenseNumber}) {
        // Cleared on each pass, so every setter has to raise the flag by itself.
        control.ModifiedCompanyFields(false);
        (control.*set)("x");
        EXPECT_TRUE(control.ModifiedCompanyFields());
    }

    // Title and estimate flag only on a change; the title compares case-sensitively.
    control.ModifiedCompanyFields(false);
    control.PrinterDocumentTitle("");
    // False is what the control already holds, so the call stops short of the converter too, whose
    // optional stays empty below.
    control.IsEstimate(false);
    EXPECT_FALSE(control.ModifiedCompanyFields());
    EXPECT_FALSE(conv->isEstimate.has_value());
    control.PrinterDocumentTitle("Invoice");
    EXPECT_TRUE(control.ModifiedCompanyFields());
    control.ModifiedCompanyFields(false);
    control.PrinterDocumentTitle("invoice");
    EXPECT_TRUE(control.ModifiedCompanyFields());
    control.ModifiedCompanyFields(false);
    control.IsEstimate(true);
    EXPECT_TRUE(control.ModifiedCompanyFields());
    EXPECT_EQ(conv->isEstimate, true);

    // Copies are only stored; zoom lives in the viewer.
    control.PrinterNumCopies(3);
    EXPECT_EQ(control.PrinterNumCopies(), 3);
    control.PreviewScaleFactor(150);
    EXPECT_EQ(viewer.zoom, 150);
    EXPECT_EQ(control.PreviewScaleFactor(), 150);
}

// A control that was never initialized has no converter to pass the value to; the setter must
// still store it and raise the flag.
TEST_F(ControlTest, IsEstimateWithoutConverterOnlyStores) {
    RecordingViewer otherViewer;
    ctlReport bare(otherViewer);
    bare.IsEstimate(true);
    EXPECT_TRUE(bare.IsEstimate());
    EXPECT_TRUE(bare.ModifiedCompanyFields());
}

TEST_F(ControlTest, PreviewHasChanged) {
    conv->estFilename = "a.est";
    conv->rows = {{"Row", 1, 2, 2}};
    // A new estimate: rows loaded, both flags cleared by the reading.
    conv->previewChanged = conv->bodyChanged = true;
    EXPECT_TRUE(control.PreviewHasChanged());
    EXPECT_EQ(conv->getReportDataCalls, 1);
    EXPECT_FALSE(conv->previewChanged);
    EXPECT_FALSE(control.PreviewHasChanged());

    // A job field: stale, but no rows loaded and the converter's flag reset.
    conv->previewChanged = true;
    EXPECT_TRUE(control.PreviewHasChanged());
    EXPECT_EQ(conv->getReportDataCalls, 1);
    // The count is cumulative, so 1 also shows that the row-loading path above did not call the
    // reset.
    EXPECT_EQ(conv->resetCalls, 1);
    EXPECT_FALSE(control.PreviewHasChanged());

    // The control's own flag keeps answering True until a display clears it.
    control.CompanyName("Tolvane");
    EXPECT_TRUE(control.PreviewHasChanged());
    EXPECT_TRUE(control.PreviewHasChanged());
    // This display can clear the flag only because an estimate filename was set at the start;
    // without one it returns early and the flag stays up.
    control.DisplayReportPreview();
    EXPECT_FALSE(control.PreviewHasChanged());
}

// The flag survives the refused display, so the change is still pending once an estimate is there.
TEST_F(ControlTest, DisplayWithoutEstimateDoesNothing) {
    control.CompanyName("Tolvane");
    control.DisplayReportPreview();
    EXPECT_FALSE(viewer.shown);
    EXPECT_TRUE(viewer.pages.empty());
    EXPECT_TRUE(control.ModifiedCompanyFields());
}

TEST_F(ControlTest, DisplayShowsPagesAndPrintClearsFlag) {
    conv->estFilename = "a.est";
    control.CompanyName("Tolvane");
    control.DisplayReportPreview();
    EXPECT_TRUE(viewer.shown);
    EXPECT_TRUE(viewer.focused);
    EXPECT_EQ(viewer.pages.size(), 1u);
    EXPECT_FALSE(control.ModifiedCompanyFields());

    // Raised again because the display has just cleared it; otherwise the last check would pass
    // without the print doing anything.
    control.CompanyName("Tolvane");
    control.PrintReport();
    EXPECT_EQ(viewer.prints, 1);
    EXPECT_FALSE(control.ModifiedCompanyFields());
}

TEST_F(ControlTest, CompanyLinesPackWithoutGaps) {
    control.CompanyName("Tolvane");
    control.CompanyPhoneNumber("555-0100");
    EXPECT_EQ(control.GetCompanyLines(),
              (std::array<std::string, 7>{"", "Tolvane", "555-0100", "", "", "", ""}));
    // Slot 0 stays blank and slot 1 belongs to the company name even when that is empty. The other
    // texts close up from slot 2 in a fixed order, whatever the order of the calls: the address,
    // set after the phone number, pushes it from slot 2 to slot 3.
    control.CompanyName("");
    control.CompanyAddress("1 Main St");
    control.CompanyLicenseNumber("Lic 9");
    EXPECT_EQ(control.GetCompanyLines(),
              (std::array<std::string, 7>{"", "", "1 Main St", "555-0100", "Lic 9", "", ""}));
}

// Slot 0 is blank here as well, but no slot is reserved for the name: without a customer name the
// company moves up to slot 1, and the city follows directly in slot 2.
TEST_F(ControlTest, CustomerLinesPackWithoutGaps) {
    conv->company = "Lee Homes";
    conv->city = "Boise";
    EXPECT_EQ(control.GetCustomerLines(), (std::array<std::string, 6>{"", "Lee Homes", "Boise", "", "", ""}));
    conv->customerName = "Ann Lee";
    conv->street = "2 Oak";
    conv->second = "Unit 4";
    EXPECT_EQ(control.GetCustomerLines(),
              (std::array<std::string, 6>{"", "Ann Lee", "Lee Homes", "2 Oak", "Unit 4", "Boise"}));
}

TEST_F(ControlTest, HeaderValuesFromConverter) {
    conv->total = "-1234.5";
    conv->jobName = "Porch";
    // The largest 32-bit signed value must come out as plain digits, with no wrap to a negative
    // and no thousands separators.
    conv->estimateNumber = 2147483647;
    EXPECT_DOUBLE_EQ(control.GetReportTotal(), -1234.5);
    EXPECT_EQ(control.GetReportJobName(), "Porch");
    EXPECT_EQ(control.GetReportEstimateNumber(), "2147483647");
}

TEST_F(ControlTest, CompletionCallsFoldIntoOneEvent) {
    control.ReportCompleted();
    control.ReportCompleted();
    control.ReportCompleted();
    EXPECT_EQ(sink.events, 0);  // never from inside the engine's callback
    viewer.Tick();
    EXPECT_EQ(sink.events, 1);
    viewer.Tick();
    EXPECT_EQ(sink.events, 1);
    // A display runs the report past its last row, which tells the host once more.
    conv->estFilename = "a.est";
    conv->rows = {{"Row", 1, 1, 1}};
    // Both flags are needed for PreviewHasChanged to load the row; with previewChanged alone it
    // would report a change and leave the rows unread.
    conv->previewChanged = conv->bodyChanged = true;
    control.PreviewHasChanged();
    control.DisplayReportPreview();
    viewer.Tick();
    EXPECT_EQ(sink.events, 2);
}

TEST_F(ControlTest, FailedRunStillEndsWithEvent) {
    conv->estFilename = "a.est";
    // Set only after SetUp has initialized the control, because the same failure during Initialize
    // would end in a prompt there. Here the exception reaches the caller, yet the completion is
    // still queued and the next tick delivers it.
    conv->failCustomer = true;
    EXPECT_THROW(control.DisplayReportPreview(), std::runtime_error);
    viewer.Tick();
    EXPECT_EQ(sink.events, 1);
}

TEST(ControlInitialize, FailuresReportTheObjectBeingSetUp) {
    struct Case {
        bool failViewer, failReport;
        const char* text;
    } cases[] = {
        {true, false, "Error initializing the ARViewer object"},
        {false, true, "Error initializing the QBReport object"},
    };
    // A fresh prompt, viewer and converter for each case keep the count of questions at exactly
    // one.
    for (const auto& c : cases) {
        platform::ui::ScriptedPrompt prompt;
        platform::ui::ScopedPromptService scoped(prompt);
        RecordingViewer viewer;
        viewer.failShow = c.failViewer;
        auto conv = std::make_shared<TestConverter>();
        conv->failCustomer = c.failReport;
        ctlReport control(viewer);
        // Initialize turns the failure into a message box instead of letting it escape, unlike
        // DisplayReportPreview, which throws to its caller.
        EXPECT_NO_THROW(control.Initialize(conv, "QBReport"));
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, c.text);
        EXPECT_EQ(prompt.Asked()[0].type, platform::ui::MB_OK);
        // The steps after the failing one were skipped.
        EXPECT_EQ(control.PrinterNumCopies(), 0);
    }
}

} // namespace
} // namespace reportctl
