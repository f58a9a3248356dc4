// The transaction-type, company block and zoom dialogs' rules.
#include "jobcost/qlt/frmReportDialogs.h"

#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace qlt::testing {
namespace {

using namespace platform::ui;

// Exercises three settings dialogs without a window: each test seeds a dialog, types or clicks as
// a user would, confirms or cancels, then reads back what was stored. Two results are kept apart
// throughout, whether the dialog closed and whether Ok() reports something for the caller to
// apply. Messages go to a ScriptedPrompt, which has to be installed before the click that may
// raise one. The dialogs are local to a test or its fixture, so no state passes between tests.
TEST(PrintSetupDialog, OpeningFollowsTitleAndTypeAndOkSavesThem)
{
    using T = frmPrintSetup;
    // When title and type disagree, the type wins: "Estimate" opened as an invoice selects
    // SameAsType and is saved as "Invoice", and so is "Proposal" opened as an invoice. The match
    // is case-sensitive, so "estimate" is a custom title. Custom text is shown untouched and
    // trimmed on OK: "  Bid  " becomes "Bid".
    struct Case {
        const char* title;
        bool estimate;
        T::TitleOption wantOption;
        bool wantEstimateOption, wantInvoiceEnabled, wantCustomEnabled;
        const char* wantBox;
        const char* savedTitle;
        bool savedEstimate;
    } cases[] = {
        {"Estimate", true, T::SameAsType, true, true, false, "", "Estimate", true},
        {"Estimate", false, T::SameAsType, false, true, false, "", "Invoice", false},
        {"Invoice", true, T::SameAsType, true, true, false, "", "Estimate", true},
        {"Proposal", true, T::Proposal, true, false, false, "", "Proposal", true},
        {"Proposal", false, T::SameAsType, false, true, false, "", "Invoice", false},
        {"estimate", false, T::CustomTitle, false, true, true, "estimate", "estimate", false},
        {"", true, T::CustomTitle, true, true, true, "", "", true},
        {"  Bid  ", true, T::CustomTitle, true, true, true, "  Bid  ", "Bid", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.estimate ? " estimate" : " invoice"));
        T dialog;
        dialog.DocumentTitle(c.title);
        dialog.IsEstimate(c.estimate);
        EXPECT_EQ(dialog.optTitle, c.wantOption);
        EXPECT_EQ(dialog.optEstimate, c.wantEstimateOption);
        EXPECT_EQ(dialog.invoiceEnabled, c.wantInvoiceEnabled);
        EXPECT_EQ(dialog.customTitleEnabled, c.wantCustomEnabled);
        EXPECT_EQ(dialog.txtCustomTitle, c.wantBox);
        dialog.ClickOK();
        EXPECT_TRUE(dialog.Ok());
        EXPECT_TRUE(dialog.Hidden());
        EXPECT_EQ(dialog.DocumentTitle(), c.savedTitle);
        EXPECT_EQ(dialog.IsEstimate(), c.savedEstimate);
    }
}

// Choosing Proposal forces the type to estimate and disables Invoice; moving to another title
// option enables it again, but does not by itself bring the earlier type back.
TEST(PrintSetupDialog, ProposalRulesOutInvoice)
{
    frmPrintSetup dialog;
    dialog.DocumentTitle("Invoice");
    dialog.IsEstimate(false);
    dialog.ClickTitle(frmPrintSetup::Proposal);
    EXPECT_TRUE(dialog.optEstimate);
    EXPECT_FALSE(dialog.invoiceEnabled);
    dialog.ClickType(false);
    EXPECT_TRUE(dialog.optEstimate) << "a disabled Invoice cannot be chosen";
    dialog.ClickTitle(frmPrintSetup::CustomTitle);
    EXPECT_TRUE(dialog.invoiceEnabled);
    dialog.ClickType(false);
    dialog.txtCustomTitle = " Quote ";
    dialog.ClickTitle(frmPrintSetup::SameAsType);
    EXPECT_EQ(dialog.txtCustomTitle, "") << "leaving Custom Title empties its box";
    EXPECT_FALSE(dialog.customTitleEnabled);
    dialog.ClickCancelButton();
    EXPECT_FALSE(dialog.Ok());
    EXPECT_EQ(dialog.DocumentTitle(), "Invoice");
}

// The member order matters: scoped refers to prompt, so prompt must be constructed first and
// destroyed last.
struct CompanyInfoDialog : ::testing::Test {
    ScriptedPrompt prompt;
    ScopedPromptService scoped{prompt};
    frmCompanyInfo dialog;
};

TEST_F(CompanyInfoDialog, EmptyNameIsRequired)
{
    // With no company name stored, Load disables Cancel, so the user has to supply one; the other
    // fields are still copied into their boxes.
    dialog.m_sStreetAddress = "1 Main St";
    dialog.Load();
    EXPECT_FALSE(dialog.cancelEnabled);
    EXPECT_TRUE(dialog.requiredLabelShown);
    EXPECT_EQ(dialog.txt[1], "1 Main St");
    // A name made of quotes counts as empty, because quotes are removed before the check. Each
    // refusal asks one message and leaves the dialog open, hence two messages after the loop.
    for (const char* name : {"", "\"\"\""}) {
        dialog.txt[0] = name;
        EXPECT_FALSE(dialog.ClickOk());
        EXPECT_FALSE(dialog.Hidden());
    }
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[1].text, "Must enter your company name\t");
    EXPECT_EQ(prompt.Asked()[1].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(frmCompanyInfo::ClosesFromFrame());
}

TEST_F(CompanyInfoDialog, OkStoresQuotelessFieldsAndReportsOnlyChanges)
{
    dialog.m_sCompany = "Acme";
    dialog.m_sPhoneNumber = "555";
    dialog.Load();
    EXPECT_TRUE(dialog.cancelEnabled);
    EXPECT_FALSE(dialog.requiredLabelShown);
    // ClickOk returns whether the input was accepted, while Ok() says whether anything changed; an
    // untouched dialog gives true and then false.
    ASSERT_TRUE(dialog.ClickOk());
    EXPECT_FALSE(dialog.Ok()) << "nothing changed";

    frmCompanyInfo edited;
    edited.m_sCompany = "Acme";
    edited.Load();
    edited.txt[0] = "\"Acme\" Builders";
    edited.txt[3] = "Troy, \"NY\"";
    edited.txt[5] = "L\"1";
    ASSERT_TRUE(edited.ClickOk());
    EXPECT_TRUE(edited.Ok());
    EXPECT_EQ(edited.m_sCompany, "Acme Builders");
    EXPECT_EQ(edited.m_sCityStateAndZip, "Troy, NY");
    EXPECT_EQ(edited.m_sLicenseNumber, "L1");

    frmCompanyInfo quotesOnly;
    quotesOnly.m_sCompany = "Acme";
    quotesOnly.Load();
    // The comparison is made after the quotes are stripped, so "Acme" in quotes equals the stored
    // Acme and is no change.
    quotesOnly.txt[0] = "\"Acme\"";
    ASSERT_TRUE(quotesOnly.ClickOk());
    EXPECT_FALSE(quotesOnly.Ok()) << "the same text once its quotes are gone";

    frmCompanyInfo cancelled;
    cancelled.m_sCompany = "Acme";
    cancelled.Load();
    cancelled.txt[0] = "Other";
    cancelled.ClickCancel();
    EXPECT_FALSE(cancelled.Ok());
    EXPECT_EQ(cancelled.m_sCompany, "Acme");
}

TEST(ZoomDialog, AcceptsScalesFrom25To400)
{
    ScriptedPrompt prompt;
    ScopedPromptService scoped{prompt};
    struct Case {
        const char* text;
        // Halves round to the even neighbour: 150.5 gives 150 and 151.5 gives 152. Both limits are
        // accepted, 25 and 400, while 24 and 401 are refused. Hexadecimal is not read, although
        // 0x96 would be 150 and in range.
        int16_t want; // 0: refused
    } cases[] = {{"150%", 150}, {"150", 150}, {"150.5", 150}, {"151.5%", 152}, {"25", 25}, {"400%", 400},
                 {" 75 %", 75}, {"24", 0},    {"401", 0},      {"abc", 0},      {"", 0},   {"0x96", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        prompt.Clear();
        frmZoom dialog;
        dialog.m_iScale = 100;
        dialog.Load();
        EXPECT_EQ(dialog.cboScale, "100%");
        dialog.cboScale = c.text;
        dialog.ClickOk();
        // The dialog closes on refused input too; the caller sees the refusal as Ok() false with
        // the old scale of 100 kept.
        EXPECT_TRUE(dialog.Hidden());
        if (c.want) {
            EXPECT_EQ(dialog.m_iScale, c.want);
            EXPECT_TRUE(dialog.Ok());
            EXPECT_TRUE(prompt.Asked().empty());
        } else {
            EXPECT_EQ(dialog.m_iScale, 100);
            EXPECT_FALSE(dialog.Ok());
            ASSERT_EQ(prompt.Asked().size(), 1u);
            // The message quotes the text up to the percent sign; when there is none, find returns
            // npos and substr keeps the whole text.
            const std::string shown = std::string(c.text).substr(0, std::string(c.text).find('%'));
            EXPECT_EQ(prompt.Asked()[0].text, "Scale value '" + shown + "' must be an integer between 25 and 400\t");
            EXPECT_EQ(prompt.Asked()[0].type, MB_OK);
        }
    }
    frmZoom same;
    same.m_iScale = 150;
    same.Load();
    same.cboScale = "150";
    same.ClickOk();
    EXPECT_FALSE(same.Ok()) << "the scale it had";
}

} // namespace
} // namespace qlt::testing
