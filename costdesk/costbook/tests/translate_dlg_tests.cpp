// The Translating dialog's rules, driven without a display: the closing message by outcome, the
// listing opened on Yes, Cancel during counting, and ticks during a step's message box.
#include "CompilerTestSupport.h"

#include "costdesk/costbook/TranslateProgressDlg.h"

#include <gtest/gtest.h>

namespace {

using Dlg = CTranslateProgressDlg;
namespace ui = platform::ui;

// Runs the dialog's rules by calling OnTimer directly, so each test decides when a tick happens. A
// test prepares the source and the prompt answers, calls Begin, then ticks until the run finishes
// or is cancelled. Settings come from the CompileRun, and listing paths are recorded instead of
// opened. The CompileRun must outlive this object, and the object must stay where it is, because
// the callbacks hold a reference to one and a pointer to the other.
struct DialogRun {
    explicit DialogRun(CompileRun& run) : run(run)
    {
        dlg.Engine().SetSettingsSource([&run](CImportSettings& out) {
            out = run.settings;
            return true;
        });
        dlg.SetListingOpener([this](const std::string& path) {
            opened.push_back(path);
            return true;
        });
    }
    // Ticks until the dialog ends; the number of ticks.
    int TickToEnd()
    {
        // The finishing tick is not counted. Busy does not end the loop, so after OnCancel, when
        // ticks return Busy, this would not return.
        int ticks = 0;
        while (dlg.OnTimer() != Dlg::Tick::Finished) ++ticks;
        return ticks;
    }
    CompileRun& run;
    Dlg dlg;
    std::vector<std::string> opened;
};

// The labor figure is the wrong one: 0.5 hours at the 50.00 given for CA is 25.00, not 31.00. The
// total agrees with the line's own figures, 10.00 + 31.00 = 41.00.
const char kCalcErrorLine[] = "5HUT| |Framing\tCA@0.5\tEa\t10.00\t31.00\t41.00\n";

} // namespace

TEST(TranslateProgress, ClosingMessageByOutcome)
{
    struct Case {
        const char* body;
        int answer;
        const char* question; // null: the information box
    };
    const Case cases[] = {
        {"TXT| |Two\n", ui::IDOK, nullptr},
        {kCalcErrorLine, ui::IDNO, "\n\nWould you like to see the Warning file now?"},
        {kCalcErrorLine, ui::IDYES, "\n\nWould you like to see the Warning file now?"},
        // The same calculation warning and one format error more.
        {"5HUT| |Framing\tCA@0.5\tEa\t10.00\t31.00\t41.00\nno separator\n", ui::IDYES,
         "\n\nWould you like to see the error file now?"},
    };
    for (const Case& c : cases) {
        CompileRun run;
        run.Source(GoodHeader() + "ENDHDR| |\nP1| |One\n" + c.body);
        run.Labor("CA\tCarpenter\tCarpenter\t50.00\n");
        // Queued before the run starts, because the closing message is asked from within a tick.
        run.prompt.Answer(c.answer);
        ui::ScopedPromptService scope(run.prompt);
        DialogRun d(run);
        ASSERT_TRUE(d.dlg.Begin());
        d.TickToEnd();
        // The result is IDOK for all outcomes, with warnings or errors and whatever the user
        // answers.
        EXPECT_EQ(d.dlg.GetResult(), ui::IDOK);
        ASSERT_EQ(run.prompt.Asked().size(), 1u) << c.body;
        const ui::Prompt& asked = run.prompt.Asked()[0];
        if (!c.question) {
            EXPECT_EQ(asked.text, "Translation complete without errors!");
            EXPECT_EQ(asked.type, ui::MB_OK | ui::MB_ICONINFORMATION);
        } else {
            EXPECT_EQ(asked.text, d.dlg.Engine().GetMessageText() + c.question);
            EXPECT_EQ(asked.type, ui::MB_YESNO | ui::MB_ICONSTOP);
        }
        // Both questions lead to the same listing, Book.err; one format error changes the wording
        // from "Warning" to "error", not the file.
        if (c.answer == ui::IDYES)
            EXPECT_EQ(d.opened, std::vector<std::string>{run.Path("Book.err")});
        else
            EXPECT_TRUE(d.opened.empty());
        EXPECT_EQ(d.dlg.GetDisplay().stage, "Done");
    }
}

TEST(TranslateProgress, CancelDuringCountingLeavesNoBook)
{
    CompileRun run;
    std::string source = GoodHeader() + "ENDHDR| |\n";
    // Enough records that two ticks leave the counting unfinished, which the stage check below
    // relies on.
    for (int i = 0; i < 3000; ++i) source += "TXT| |Line\n";
    run.Source(source);
    ui::ScopedPromptService scope(run.prompt);
    DialogRun d(run);
    ASSERT_TRUE(d.dlg.Begin());
    EXPECT_EQ(d.dlg.OnTimer(), Dlg::Tick::Running);
    EXPECT_EQ(d.dlg.OnTimer(), Dlg::Tick::Running);
    EXPECT_EQ(d.dlg.GetDisplay().stage, "Counting Records");
    d.dlg.OnCancel();
    // The result is set by OnCancel itself, with no further tick.
    EXPECT_EQ(d.dlg.GetResult(), ui::IDCANCEL);
    EXPECT_TRUE(run.prompt.Asked().empty()); // no closing message
    EXPECT_FALSE(std::filesystem::exists(run.settings.OutputCBKFile));
    EXPECT_FALSE(std::filesystem::exists(run.Path("Book.idx")));
    EXPECT_EQ(d.dlg.OnTimer(), Dlg::Tick::Busy); // a late tick does nothing
}

TEST(TranslateProgress, StartFailureEndsWithCancel)
{
    CompileRun run; // no source file
    ui::ScopedPromptService scope(run.prompt);
    DialogRun d(run);
    EXPECT_FALSE(d.dlg.Begin());
    EXPECT_EQ(d.dlg.GetResult(), ui::IDCANCEL);
}

// A tick that arrives while the unenciphered-compile prompt is open does nothing; cancelling the
// prompt ends the run at the next tick with the error-file question.
TEST(TranslateProgress, TicksDuringThePromptDoNothing)
{
    // Calls OnTimer from inside Ask, as a timer can when a message box runs its own event loop.
    struct TickingPrompt : ui::PromptService {
        int Ask(const ui::Prompt& prompt) override
        {
            asked.push_back(prompt);
            if (dlg) {
                // The state is compared around the nested tick to show that it did not advance the
                // engine.
                const int state = dlg->Engine().GetState();
                nested.push_back(dlg->OnTimer());
                EXPECT_EQ(dlg->Engine().GetState(), state);
            }
            // The prompt is already in the list here, so size 1 means the first question. That one
            // is cancelled; the closing question gets No, so no listing is opened.
            return asked.size() == 1 ? ui::IDCANCEL : ui::IDNO;
        }
        Dlg* dlg = nullptr;
        std::vector<ui::Prompt> asked;
        std::vector<Dlg::Tick> nested;
    };
    CompileRun run;
    run.Source(GoodHeader() + "ENCRYPTED| |1\nENDHDR| |\nP1| |One\n");
    TickingPrompt prompt;
    ui::ScopedPromptService scope(prompt);
    DialogRun d(run);
    // Set only now because the scope needs the prompt before the dialog exists; until then Ask
    // skips the nested tick.
    prompt.dlg = &d.dlg;
    ASSERT_TRUE(d.dlg.Begin());
    EXPECT_EQ(d.dlg.OnTimer(), Dlg::Tick::Running); // the prompt, cancelled
    EXPECT_EQ(d.dlg.OnTimer(), Dlg::Tick::Finished);
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[0].text, "The costbook will be compiled unencrypted.");
    EXPECT_NE(prompt.asked[1].text.find("Would you like to see the error file now?"), std::string::npos);
    EXPECT_EQ(prompt.nested.front(), Dlg::Tick::Busy);
    EXPECT_FALSE(std::filesystem::exists(run.settings.OutputCBKFile));
}
