// The customer, job-name and markup dialogs' rules, driven without a display.
#include "jobcost/qlt/frmJobDialogs.h"

#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace qlt::testing {
namespace {

using namespace platform::ui;

// Drives the customer, job name and markup dialogs from Load to OK or Cancel. Load copies the
// members into the boxes, the test types or clicks, and ClickOk cleans the text and stores it, or
// refuses with a message and stays open. The customer and job name tests share this fixture to
// catch the messages, while the markup and address-line tests need no prompt.
struct PromptFixture : ::testing::Test {
    ScriptedPrompt prompt;
    ScopedPromptService scoped{prompt};
};

using CustomerDialog = PromptFixture;

TEST_F(CustomerDialog, CleansNamesAndAddressFields)
{
    // First and last names lose colons, quotes and trailing blanks but keep leading ones, so "
    // A:n"n  " becomes "  Ann". The company loses its quotes alone: "A:c"me " becomes "A:cme ".
    struct Case {
        const char* first;
        const char* last;
        const char* company;
        std::string wantFirst, wantLast, wantCompany;
    } cases[] = {
        {"Ann", "Lee", "Acme", "Ann", "Lee", "Acme"},
        {"  A:n\"n  ", "Le:e ", "A:c\"me ", "  Ann", "Lee", "A:cme "},
        {"\"Jo\"", "::Smith::", "", "Jo", "Smith", ""},
    };
    for (const Case& c : cases) {
        frmCustomer dialog;
        // A first name that no case types makes each OK a real change, so Ok() can be expected to
        // be true.
        dialog.FirstName = "old";
        dialog.Load();
        dialog.txtFirstName = c.first;
        dialog.txtLastName = c.last;
        dialog.txtCompany = c.company;
        dialog.txtStreetAddress = "1 \"Main\": St ";
        ASSERT_TRUE(dialog.ClickOk()) << c.first;
        EXPECT_TRUE(dialog.Ok());
        EXPECT_TRUE(dialog.Hidden());
        EXPECT_EQ(dialog.FirstName, c.wantFirst);
        EXPECT_EQ(dialog.LastName, c.wantLast);
        EXPECT_EQ(dialog.Company, c.wantCompany);
        EXPECT_EQ(dialog.StreetAddress, "1 Main: St ") << "colons and blanks stay in the address";
    }
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(CustomerDialog, RefusesMissingNamesButKeepsTheCleanedNames)
{
    // The test for a missing name runs on the cleaned text: a colon and a quote are not blank as
    // typed, but nothing is left of them.
    for (auto [first, last] : {std::pair{"   ", "Lee"}, {"Ann", ""}, {":\"", "Lee"}}) {
        prompt.Clear();
        frmCustomer dialog;
        dialog.Company = "Before";
        dialog.Load();
        dialog.txtFirstName = first;
        dialog.txtLastName = last;
        dialog.txtCompany = "Typed";
        EXPECT_FALSE(dialog.ClickOk());
        EXPECT_FALSE(dialog.Hidden());
        EXPECT_FALSE(dialog.Ok());
        EXPECT_EQ(dialog.Company, "Before") << "nothing else is stored on a refusal";
        // The names are stored before the check, so they are in the members even after a refusal,
        // while the company is stored after it.
        EXPECT_EQ(dialog.LastName, last);
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, "Must enter customer first and last names\t");
        EXPECT_EQ(prompt.Asked()[0].caption, "Quillet");
        EXPECT_EQ(prompt.Asked()[0].type, MB_OK | MB_ICONEXCLAMATION);
    }
}

TEST(CityStateZip, JoinsWithCommaAndBlanks)
{
    // The pieces are joined as city, comma, blank, state, blank, zip, and an empty piece does not
    // take its separator with it. An empty city and state therefore give a comma and two blanks
    // before 12180. When nothing but the comma and blanks would remain, the result is empty.
    EXPECT_EQ(JoinCityStateZip("Troy", "NY", "12180"), "Troy, NY 12180");
    EXPECT_EQ(JoinCityStateZip("", "", ""), "");
    EXPECT_EQ(JoinCityStateZip("", "", "12180"), ",  12180");
    EXPECT_EQ(JoinCityStateZip("Troy", "", ""), "Troy,  ");
    EXPECT_EQ(JoinCityStateZip(" ", " ", " "), "") << "blanks alone around the comma count as empty";
}

TEST_F(CustomerDialog, CancelLeavesMembersAndOkFalse)
{
    frmCustomer dialog;
    dialog.FirstName = "Ann";
    dialog.LastName = "Lee";
    // The separate city, state and zip are not set here, so a line rebuilt from them on Cancel
    // would lose this text.
    dialog.CityStateZip = "kept";
    dialog.Load();
    EXPECT_EQ(dialog.txtFirstName, "Ann");
    dialog.txtFirstName = "Bob";
    dialog.ClickCancel();
    EXPECT_TRUE(dialog.Hidden());
    EXPECT_FALSE(dialog.Ok());
    EXPECT_EQ(dialog.FirstName, "Ann");
    EXPECT_EQ(dialog.CityStateZip, "kept");

    int helped = 0;
    dialog.InvokeHelp = [&](int32_t context) { helped = context; };
    dialog.ClickHelp();
    EXPECT_EQ(helped, 24);
}

using JobNameDialog = PromptFixture;

TEST_F(JobNameDialog, StripsLeadingBlanksOnlyAndRefusesEmpty)
{
    frmJobName dialog;
    dialog.JobName = "Old";
    dialog.Load();
    EXPECT_EQ(dialog.txtJobName, "Old");
    dialog.txtJobName = "  Ba:rn \"B\"  ";
    ASSERT_TRUE(dialog.ClickOk());
    EXPECT_TRUE(dialog.Ok());
    // Job names are trimmed at the front and keep their trailing blanks, the reverse of the
    // customer names. Colons and quotes go in both.
    EXPECT_EQ(dialog.JobName, "Barn B  ");

    // The last text shrinks to three blanks once the colon and quote are gone, and stripping
    // leading blanks then leaves nothing.
    for (const char* blank : {"", "    ", " : \" "}) {
        prompt.Clear();
        frmJobName refused;
        refused.Load();
        refused.txtJobName = blank;
        EXPECT_FALSE(refused.ClickOk());
        EXPECT_FALSE(refused.Ok());
        EXPECT_FALSE(refused.Hidden());
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, "Must enter a job name\t");
        EXPECT_EQ(prompt.Asked()[0].type, MB_OK | MB_ICONEXCLAMATION);
    }
}

TEST(MarkupDialog, LoadSelectionDoesNotCountAsChange)
{
    frmMarkup dialog;
    dialog.Markup = MarkupEndEstimate;
    dialog.Load();
    // The option index is not the stored value: index 0 stands for the value 1.
    EXPECT_TRUE(dialog.radMark[0]) << "1 is \"&At End of Estimate\", the first option";
    EXPECT_FALSE(dialog.radMark[1]);
    dialog.ClickOk();
    // Selecting the option during Load must not be taken for a click, or opening and accepting the
    // dialog would report a change.
    EXPECT_FALSE(dialog.Ok());
    EXPECT_EQ(dialog.Markup, MarkupEndEstimate);

    frmMarkup changed;
    changed.Markup = MarkupEndEstimate;
    changed.Load();
    changed.ClickOption(2);
    changed.ClickOk();
    EXPECT_TRUE(changed.Ok());
    EXPECT_EQ(changed.Markup, MarkupOmit);

    frmMarkup unknown;
    // No option matches 7, so Load selects none, and OK must not write a default over the value.
    unknown.Markup = 7;
    unknown.Load();
    EXPECT_FALSE(unknown.radMark[0] || unknown.radMark[1] || unknown.radMark[2]);
    unknown.ClickOk();
    EXPECT_EQ(unknown.Markup, 7) << "with no option selected the value stays";

    frmMarkup cancelled;
    cancelled.Load();
    cancelled.ClickOption(0);
    cancelled.ClickCancel();
    EXPECT_FALSE(cancelled.Ok());
    // The member was never set here, so this is its initial value, untouched by the cancelled
    // click on the first option.
    EXPECT_EQ(cancelled.Markup, MarkupEveryItem);
}

} // namespace
} // namespace qlt::testing
