// Undo in the estimate as a user meets it, in the real program under a window manager
// (ProgramDriver.h), on a run folder prepared as `make run` prepares one: Backspace at a line's end,
// Ctrl+Z, End and a letter, then Home, Delete, Ctrl+Z, End and a letter. The letters land at the
// line's end, on screen and in the saved file, read back by esttool's text report.
#include "costdesk/app/tests/ProgramDriver.h"

#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "platform/process/process.h"

#include <fstream>
#include <sstream>

namespace {

std::string EstimatePath() { return RunFolder() + "/Estimates/Garage.est"; }

// The estimate's text report, as esttool writes it from the file.
std::string ExportedText(const std::string& estimate)
{
    const std::string out = RunFolder() + "/undo-journey.txt";
    platform::process::Process tool;
    EXPECT_TRUE(tool.Start({std::string(TestEnv("BUILD_FOLDER")) + "/bin/esttool", "export", estimate, out, "--kind", "txt"}));
    if (!tool.Wait(120000)) {
        tool.Terminate();
        ADD_FAILURE() << "esttool did not end";
        return {};
    }
    EXPECT_EQ(tool.ExitCode(), 0);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The caret's line and the view's idea of it: the paragraph's text, and whether the caret stands
// at the end of a line that holds all of it.
struct CaretLine {
    std::string text;
    bool atEnd = false;
};
CaretLine Caret()
{
    CEstimateView* view = EstimateView();
    const CParagraph* paragraph = view ? view->GetCurrentParagraph() : nullptr;
    if (!paragraph) return {};
    const int line = view->GetCaretLine();
    return {paragraph->GetText(), view->GetCaretOffset() == view->GetLineLength(line) &&
                                      static_cast<size_t>(view->GetLineLength(line)) == paragraph->GetText().size()};
}

TEST(UndoChild, TypingAfterTheUndoOfABackspaceOrADeleteLandsWhereTheScreenShows)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskUndoJourney";
    std::string text;
    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the estimate is shown", nullptr, [] { return StartedAcknowledgingNotices() && EstimateFrame(); }},
            EstimateViewHasTheKeyboardStep(),
            {"the caret goes to a text line of one line",
             [] { Press(WXK_HOME, wxMOD_CONTROL); },
             [&, presses = 0]() mutable {
                 if (KeysBusy()) return false;
                 const CParagraph* paragraph = EstimateView()->GetCurrentParagraph();
                 if (paragraph && paragraph->GetType() == 0 && paragraph->GetLineCount(0) == 1 &&
                     paragraph->GetText().size() > 6) {
                     text = paragraph->GetText();
                     return true;
                 }
                 EXPECT_LT(++presses, 200) << "no text line in the estimate";
                 Press(WXK_DOWN);
                 return false;
             }},
            {"End, Backspace takes out the last letter",
             [] {
                 Press(WXK_END);
                 Press(WXK_BACK);
             },
             [&] { return !KeysBusy() && Caret().text == text.substr(0, text.size() - 1); }},
            {"Ctrl+Z gives it back", [] { Press('Z', wxMOD_CONTROL); },
             [&] { return !KeysBusy() && Caret().text == text; }},
            {"End, X: the X follows the last letter, and the caret follows the X",
             [] {
                 Press(WXK_END);
                 Type("X");
             },
             [&] {
                 if (KeysBusy()) return false;
                 EXPECT_EQ(Caret().text, text + "X");
                 EXPECT_TRUE(Caret().atEnd);
                 text += "X";
                 return true;
             }},
            {"Home, Delete takes out the first letter",
             [] {
                 Press(WXK_HOME);
                 Press(WXK_DELETE);
             },
             [&] { return !KeysBusy() && Caret().text == text.substr(1); }},
            {"Ctrl+Z gives it back", [] { Press('Z', wxMOD_CONTROL); },
             [&] { return !KeysBusy() && Caret().text == text; }},
            {"End, Y: the Y follows the X",
             [] {
                 Press(WXK_END);
                 Type("Y");
             },
             [&] {
                 if (KeysBusy()) return false;
                 EXPECT_EQ(Caret().text, text + "Y");
                 EXPECT_TRUE(Caret().atEnd);
                 text += "Y";
                 return true;
             }},
            {"Ctrl+S saves the estimate", [] { Press('S', wxMOD_CONTROL); }, [] { return !Estimate()->IsModified(); }},
            ExitStep(),
        };
    };
    ASSERT_EQ(RunProgram({EstimatePath()}, steps), 0);
    ASSERT_GT(text.size(), 2u);
    const std::string saved = ExportedText(EstimatePath());
    EXPECT_NE(saved.find(text), std::string::npos) << "\"" << text << "\" is not in the saved estimate:\n" << saved;
}

// The run on its own run folder, under a window manager.
TEST(CostDeskUndoJourney, UndoThenTyping) { RunChildren({"UndoChild.TypingAfterTheUndoOfABackspaceOrADeleteLandsWhereTheScreenShows"}, true); }

} // namespace
