// The estimate number dialog's rules: the example item name, the number's checks and OK.
#include "jobcost/qlt/frmEstimateNumber.h"

#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace qlt::testing {
namespace {

using namespace platform::ui;

// Tests the function that builds the example item name, and then the dialog that shows it live.
// Load copies the members into the boxes, each accepted change or click rebuilds labDefault, and
// ClickOk checks the number before it writes the members back. A refused OK or a Cancel leaves the
// members as they were.
TEST(ItemNameExample, IsAlwaysThirteenCharacters)
{
    // The type keeps its 3 letters and the word "Foundation" is cut to fill 13 characters: "E" +
    // "123" + "Mat" leaves 6, hence "Founda". A long number gives its last three digits, so 123456
    // becomes 456.
    struct Case {
        bool usePrefix;
        const char* prefix;
        bool useNumber;
        const char* number;
        bool typeEnd;
        const char* want;
    } cases[] = {
        {true, "E", true, "123", false, "E123MatFounda"},
        {false, "", true, "5", true, "5FoundatioMat"},
        {true, "E", true, "123456", false, "E456MatFounda"},
        {false, "", false, "123", false, "MatFoundation"},
        {false, "", false, "123", true, "FoundationMat"},
        {false, "E", false, "", true, "FoundationMat"},
        {true, "E", true, "", true, "EFoundatioMat"},
    };
    for (const Case& c : cases) {
        // A prefix whose flag is off is ignored, and an empty number adds nothing even with its
        // flag on; the word takes up the room in both cases.
        const std::string example = ItemNameExample(c.usePrefix, c.prefix, c.useNumber, c.number, c.typeEnd);
        EXPECT_EQ(example, c.want);
        EXPECT_EQ(example.size(), 13u) << c.want;
    }
}

// Google Test builds a new fixture for each test, so the dialog and the recorded messages start
// fresh.
struct EstimateNumberDialog : ::testing::Test {
    ScriptedPrompt prompt;
    ScopedPromptService scoped{prompt};
    frmEstimateNumber dialog;
};

TEST_F(EstimateNumberDialog, LoadShowsTheMembersAndTheLiveExample)
{
    dialog.m_iEstimateNumber = 123456;
    dialog.m_sItemNamePrefix = "E";
    dialog.m_bItemHavePrefix = true;
    dialog.m_bItemNameNumber = true;
    dialog.Load();
    EXPECT_EQ(dialog.txtNumber, "123456");
    EXPECT_TRUE(dialog.chkPrefix);
    EXPECT_TRUE(dialog.txtPrefixEnabled);
    EXPECT_EQ(dialog.labDefault, "E456MatFounda");

    EXPECT_TRUE(dialog.ChangeNumber("77"));
    // "E77" and "Mat" use 6 characters, which leaves 7 for "Foundat".
    EXPECT_EQ(dialog.labDefault, "E77MatFoundat");
    // A refused change returns false and keeps the old text, here "77", instead of cutting the
    // input to fit.
    EXPECT_FALSE(dialog.ChangeNumber("1234567890")) << "nine digits at most";
    EXPECT_FALSE(dialog.ChangeNumber("12-4"));
    EXPECT_EQ(dialog.txtNumber, "77");
    dialog.ClickType(true);
    EXPECT_EQ(dialog.labDefault, "E77FoundatMat");
    dialog.ClickEstimateNumber(false);
    dialog.ChangeNumber("999");
    EXPECT_EQ(dialog.labDefault, "EFoundatioMat") << "the number does not count while its box is cleared";
}

TEST_F(EstimateNumberDialog, PrefixIsKeptWhileItsBoxIsCleared)
{
    dialog.m_sItemNamePrefix = "Q";
    dialog.m_bItemHavePrefix = false;
    dialog.Load();
    EXPECT_FALSE(dialog.chkPrefix);
    EXPECT_FALSE(dialog.txtPrefixEnabled);
    dialog.ClickPrefix(true);
    EXPECT_TRUE(dialog.txtPrefixEnabled);
    dialog.ChangePrefix("Zx");
    // A prefix that is too long is cut to its first character, unlike the number, which is refused
    // whole.
    EXPECT_EQ(dialog.txtPrefix, "Z") << "one character";
    dialog.ClickPrefix(false);
    ASSERT_TRUE(dialog.ClickOk());
    EXPECT_TRUE(dialog.Ok());
    EXPECT_FALSE(dialog.m_bItemHavePrefix);
    // The prefix is stored although its flag is off, so ticking the box another time can bring it
    // back.
    EXPECT_EQ(dialog.m_sItemNamePrefix, "Z");
}

TEST_F(EstimateNumberDialog, OkChecksTheNumberInOrder)
{
    dialog.m_iEstimateNumber = 5;
    dialog.Load();
    // An empty box is accepted while typing, so that the user can clear it, and is caught at OK
    // with its own message.
    dialog.ChangeNumber("");
    EXPECT_FALSE(dialog.ClickOk());
    dialog.txtNumber = "12a"; // not typeable, but the check still stands
    EXPECT_FALSE(dialog.ClickOk());
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text, "Must enter an estimate number\t");
    EXPECT_EQ(prompt.Asked()[1].text, "The Estimate Number must be a whole number value.");
    EXPECT_EQ(prompt.Asked()[1].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_TRUE(dialog.numberHighlighted);
    EXPECT_FALSE(dialog.Hidden());
    EXPECT_EQ(dialog.m_iEstimateNumber, 5);

    // Leading zeros are dropped and the digits are read as decimal: 42, where an octal reading
    // would give 34.
    dialog.ChangeNumber("000042");
    dialog.ClickType(true);
    ASSERT_TRUE(dialog.ClickOk());
    // The highlight left by the refused attempt must go once the number passes.
    EXPECT_FALSE(dialog.numberHighlighted);
    EXPECT_EQ(dialog.m_iEstimateNumber, 42);
    EXPECT_TRUE(dialog.m_bTypeEnd);
    EXPECT_TRUE(dialog.Ok());
}

TEST_F(EstimateNumberDialog, CancelKeepsTheMembers)
{
    dialog.m_iEstimateNumber = 9;
    dialog.Load();
    dialog.ChangeNumber("10");
    dialog.ClickCancel();
    EXPECT_FALSE(dialog.Ok());
    EXPECT_EQ(dialog.m_iEstimateNumber, 9);
    int helped = 0;
    dialog.InvokeHelp = [&](int32_t context) { helped = context; };
    dialog.ClickHelp();
    EXPECT_EQ(helped, 26);
}

} // namespace
} // namespace qlt::testing
