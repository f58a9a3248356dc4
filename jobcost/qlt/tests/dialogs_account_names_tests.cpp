// The account names dialog's rules: unset names, the OK checks, the ready sets and the qbXML box.
#include "jobcost/qlt/frmAccountNames.h"

#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace qlt::testing {
namespace {

using namespace platform::ui;
using A = frmAccountNames;

// Drives the account names dialog through its members, text boxes and click methods, with no
// window. A test sets the members, calls Load to fill the boxes, types or clicks, and then ClickOk
// either checks the boxes and stores them or refuses and leaves the dialog open. The qbXML check
// box works beside this on a shared ProgramState, whose flags change during the click and not at
// OK. Callbacks take the place of the processor, the communication test, the busy pointer and the
// help window.
struct AccountNamesDialog : ::testing::Test {
    ScriptedPrompt prompt;
    // Must stay below prompt: members are destroyed in reverse order, so the service is released
    // while the prompt it refers to still exists.
    ScopedPromptService scoped{prompt};
    ProgramState globals;
    A dialog;
    int creates = 0, tests = 0;

    void SetUp() override
    {
        // With this flag off Load leaves the qbXML box clear, which matches UseQbXml in the tests
        // that expect OK to report no change.
        globals.AlwaysCheckQbComm = false;
        dialog.Globals = &globals;
        // The comma operator counts the call and then yields true, the answer for a processor that
        // can be created.
        dialog.CreateQbXmlObject = [this] { return ++creates, true; };
        dialog.TestQbComms = [this](void*&) { ++tests; };
    }
    void SetAllNames()
    {
        // The box's own identifier goes into each name, so the names differ and the duplicate
        // check has nothing to refuse.
        for (int i = 0; i < A::kNames; ++i) dialog.Member(i) = std::string("Name ") + A::kBoxes[i].box;
    }
};

TEST_F(AccountNamesDialog, UnsetNamesShowDefaultsAndOkStoresThem)
{
    dialog.FirstTime = true;
    // An empty member and the text "*_*" both count as unset: each shows the default name,
    // highlighted.
    dialog.IncomeAccountLabor = "*_*";
    dialog.Load();
    for (int i = 0; i < A::kNames; ++i) {
        EXPECT_EQ(dialog.text[i], A::kBoxes[i].defaultName);
        EXPECT_TRUE(dialog.highlighted[i]) << A::kBoxes[i].box;
    }
    dialog.Activate();
    dialog.Activate();
    ASSERT_EQ(prompt.Asked().size(), 1u) << "the introduction once";
    EXPECT_EQ(prompt.Asked()[0].text, A::kIntroduction);
    EXPECT_EQ(prompt.Asked()[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(prompt.Asked()[0].caption, "Quillet");

    ASSERT_TRUE(dialog.ClickOk());
    EXPECT_TRUE(dialog.Hidden());
    EXPECT_TRUE(dialog.Ok());
    EXPECT_EQ(dialog.IncomeAccountMaterial, "Site Material Income");
    EXPECT_EQ(dialog.IncomeAccountLabor, "Site Labor Income");
    EXPECT_EQ(dialog.MarkupAccountContingency, "Markup Income");
    EXPECT_EQ(dialog.TaxAccountContract, "Contract Tax");
    EXPECT_FALSE(dialog.Cancel());
    for (bool h : dialog.highlighted) EXPECT_FALSE(h) << "OK repaints boxes that hold a name";
}

TEST_F(AccountNamesDialog, OkReportsOnlyAChange)
{
    SetAllNames();
    dialog.Load();
    for (bool h : dialog.highlighted) EXPECT_FALSE(h);
    ASSERT_TRUE(dialog.ClickOk());
    EXPECT_FALSE(dialog.Ok());

    A differs;
    differs.Globals = &globals;
    for (int i = 0; i < A::kNames; ++i) differs.Member(i) = dialog.Member(i);
    // The names are equal to those just accepted, so the clear check box against a UseQbXml of
    // true is the one difference that can make Ok() true.
    differs.UseQbXml = true;
    differs.Load();
    ASSERT_TRUE(differs.ClickOk());
    EXPECT_TRUE(differs.Ok()) << "the check box differs from UseQbXml";
    EXPECT_TRUE(differs.UseQbXml) << "left for the caller";
}

TEST_F(AccountNamesDialog, BlankAndDuplicateNames)
{
    SetAllNames();
    dialog.Load();
    // Blanks pass the OK check but are stored as an empty name and highlighted, whereas the truly
    // empty box further down makes OK refuse.
    dialog.text[2] = "   ";
    ASSERT_TRUE(dialog.ClickOk()) << "blanks are not an empty text";
    EXPECT_TRUE(dialog.highlighted[2]);
    EXPECT_TRUE(dialog.Ok());
    EXPECT_EQ(dialog.IncomeAccountEquipment, "") << "handed back empty: the converter takes it as unset";

    A blank;
    blank.Load();
    blank.text[12] = "";
    EXPECT_FALSE(blank.ClickOk());
    EXPECT_FALSE(blank.Hidden());
    EXPECT_FALSE(blank.Ok());

    // Each case starts from the default names, overwrites the listed boxes, and lists the boxes
    // that stay highlighted after a refusal. Putting "Markup Income" in box 0 clashes with boxes
    // 8, 9 and 10, so all four are painted. Sharing a name among the markup boxes, or among the
    // tax items, is accepted. The comparison respects case but ignores a trailing blank.
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> typed;
        bool refused;
        std::vector<int> painted;
    } cases[] = {
        {"one markup name in all three markup boxes", {}, false, {}},
        {"markup name in the material income box", {{0, "Markup Income"}}, true, {0, 8, 9, 10}},
        {"the same tax item twice", {{11, "Tax"}, {12, "Tax"}}, false, {}},
        {"a tax item named like an income account", {{13, "Site Labor Income"}}, true, {1, 13}},
        {"names differing only in case", {{4, "site material income"}}, false, {}},
        {"names differing only by a trailing blank", {{4, "Site Material Income "}}, true, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The prompt is shared by the whole loop, so the messages of the previous case must go
        // before this one is counted.
        prompt.Clear();
        A d;
        d.Load();
        for (auto [box, name] : c.typed) d.text[box] = name;
        EXPECT_EQ(d.ClickOk(), !c.refused);
        if (!c.refused) {
            EXPECT_TRUE(prompt.Asked().empty());
            continue;
        }
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, A::kDuplicateNames);
        EXPECT_EQ(prompt.Asked()[0].type, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_FALSE(d.Ok());
        // Load had highlighted all the boxes because they held defaults, so the refusal has to
        // repaint them and leave just the clashing ones marked.
        for (int i = 0; i < A::kNames; ++i)
            EXPECT_EQ(d.highlighted[i], std::count(c.painted.begin(), c.painted.end(), i) > 0) << A::kBoxes[i].box;
    }
    // Wrapping the constant in std::string compares characters; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(std::string(A::kBlankNames), "Account names may not be blank.\t");
}

TEST_F(AccountNamesDialog, ResetAndGuideSets)
{
    SetAllNames();
    dialog.Load();
    // The guide set puts one name into boxes 0 and 3, and OK accepts that repetition without a
    // message.
    dialog.ClickGuide();
    EXPECT_EQ(dialog.text[0], "4110 Construction Income.");
    EXPECT_EQ(dialog.text[3], "4110 Construction Income.");
    EXPECT_EQ(dialog.text[7], "5110 Job Related Costs.");
    EXPECT_EQ(dialog.text[9], "4120 Overhead & Profit Income.");
    EXPECT_EQ(dialog.text[11], "Name txtTaxItem(0)") << "the tax items stay";
    EXPECT_TRUE(dialog.ClickOk());
    // Unlike the guide set, the reset also replaces the tax items.
    dialog.ClickReset();
    for (int i = 0; i < A::kNames; ++i) EXPECT_EQ(dialog.text[i], A::kBoxes[i].defaultName);
    EXPECT_TRUE(dialog.ClickOk());
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(AccountNamesDialog, CancelSetsCancel)
{
    dialog.Load();
    dialog.ClickCancel();
    EXPECT_TRUE(dialog.Cancel());
    EXPECT_TRUE(dialog.Hidden());
    EXPECT_FALSE(dialog.Ok());
    int helped = 0;
    dialog.InvokeHelp = [&](int32_t context) { helped = context; };
    dialog.ClickHelp();
    EXPECT_EQ(helped, 33);
}

TEST_F(AccountNamesDialog, QbXmlBox)
{
    // Loaded ticked without a test when both flags are on.
    globals.AlwaysCheckQbComm = true;
    globals.QbXmlExists(true);
    dialog.Load();
    EXPECT_TRUE(dialog.chkUseQbXml);
    EXPECT_EQ(creates + tests, 0);
    // Load must leave the guard off, or the user's next click on the box would be ignored.
    EXPECT_FALSE(globals.IgnoreQbXmlClick());
    dialog.ClickUseQbXml(false);
    EXPECT_FALSE(globals.AlwaysCheckQbComm) << "unticking clears it at once";
    // Cancel drops typed names but does not bring back the flag that the untick cleared.
    dialog.ClickCancel();
    EXPECT_FALSE(globals.AlwaysCheckQbComm);

    A noProcessor;
    ProgramState state;
    state.AlwaysCheckQbComm = true;
    state.QbXmlExists(false);
    noProcessor.Globals = &state;
    noProcessor.CreateQbXmlObject = [] { return false; };
    noProcessor.Load();
    EXPECT_FALSE(noProcessor.chkUseQbXml);
    // The processor cannot be created, so the click takes its own tick back, clears the stored
    // flag and shows one message.
    noProcessor.ClickUseQbXml(true);
    EXPECT_FALSE(noProcessor.chkUseQbXml);
    EXPECT_FALSE(state.AlwaysCheckQbComm);
    EXPECT_FALSE(state.QbXmlExists());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, A::kQbXmlUnavailable);
    noProcessor.ClickCancel();
    EXPECT_FALSE(state.AlwaysCheckQbComm) << "even after Cancel";

    // With a processor: the test decides the tick; the busy pointer goes on and off.
    for (bool commsOk : {true, false}) {
        A withProcessor;
        ProgramState s;
        s.AlwaysCheckQbComm = false;
        std::vector<bool> busy;
        void* seen = nullptr;
        withProcessor.Globals = &s;
        // Any address will do as the handle; what counts is that the same one reaches the
        // communication test.
        withProcessor.WindowHandle = &withProcessor;
        withProcessor.CreateQbXmlObject = [] { return true; };
        withProcessor.TestQbComms = [&](void*& handle) {
            seen = handle;
            s.QbCommsOk = commsOk;
            if (commsOk) s.AlwaysCheckQbComm = true;
            // The test ticks the box itself, guarded as it is; no second test starts.
            s.IgnoreQbXmlClick(true);
            // This asks for a tick even when commsOk is false, so the clear box expected below
            // shows that the outer click goes by the test's result.
            withProcessor.ClickUseQbXml(true);
            s.IgnoreQbXmlClick(false);
        };
        withProcessor.ShowBusy = [&](bool on) { busy.push_back(on); };
        withProcessor.Load();
        withProcessor.ClickUseQbXml(true);
        EXPECT_EQ(withProcessor.chkUseQbXml, commsOk);
        EXPECT_EQ(s.AlwaysCheckQbComm, commsOk);
        EXPECT_EQ(seen, &withProcessor);
        // The pointer goes on once and off once for both outcomes, so a failed test does not leave
        // it busy.
        EXPECT_EQ(busy, (std::vector<bool>{true, false}));
        EXPECT_TRUE(prompt.Asked().size() == 1u) << "no message besides the earlier one";
    }
}

} // namespace
} // namespace qlt::testing
