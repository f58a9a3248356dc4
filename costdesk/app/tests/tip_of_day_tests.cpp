/*
 * Checks how a tips file is cut into tips and how the tip window's logic moves through them. The
 * fixture writes small files into a temporary folder and replaces the three actions with callbacks
 * that log their calls. Tests set the stored tip number, initialize from the file and then step,
 * act or close, reading the public members after each move. The last test reads tips directly from
 * the file class.
 */
#include "costdesk/app/TipOfDay.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

class TipOfDayTest : public testing::Test {
protected:
    TipOfDayTest()
    {
        std::string pattern = (fs::temp_directory_path() / "tips-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of a local
        // string.
        m_folder = ::mkdtemp(pattern.data());
        m_tips.showHelpTopic = [this](long topic) { m_calls.push_back("help " + std::to_string(topic)); };
        m_tips.runDemo = [this](const std::string& demo) {
            m_calls.push_back("demo " + demo);
            // Read at the time of the call, so a test can switch from success to failure between
            // two actions.
            return m_result;
        };
        m_tips.runShowMe = [this](const std::string& topic) {
            m_calls.push_back("showme " + topic);
            return m_result;
        };
    }
    ~TipOfDayTest() override { fs::remove_all(m_folder); }

    std::string Write(const std::string& text)
    {
        const std::string path = m_folder + "/HELP.TPS";
        // Binary mode keeps the mixed line ends as given, and the temporary stream closes the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Holds three tips: separators may be longer than five signs or end in CR LF, and text after
    // the last one is not a tip. Line ends inside a tip are dropped, so "Third " and "line." join
    // with the space already there.
    const std::string kThreeTips = "First tip.\n=====\nSecond tip.\nDemo: Intro\n=====\r\n"
                                   "Third \nline.\nHelp: 120\n==========\nnot a tip\n";
    std::string m_folder;
    CTipOfDay m_tips;
    std::vector<std::string> m_calls;
    HRESULT m_result = S_OK;
    ui::ScriptedPrompt m_prompt;
    // Declared after the prompt it refers to, so it is built later and destroyed first.
    ui::ScopedPromptService m_scope{m_prompt};
};

} // namespace

TEST_F(TipOfDayTest, StoredNumberWrapsAndNextGoesRound)
{
    const std::string path = Write(kThreeTips);
    struct Case {
        int stored, shown;
        const char* text;
    };
    // Not a remainder: a number past the end goes to the first tip, so 5 of 3 gives 1 and not 2,
    // and a number below 1 goes to the last.
    for (const Case& c : {Case{5, 1, "First tip."}, Case{0, 3, "Third line."}, Case{2, 2, "Second tip."},
                          Case{-3, 3, "Third line."}}) {
        CTipOfDay tips;
        tips.currentTip = c.stored;
        tips.Initialize(path);
        EXPECT_EQ(tips.currentTip, c.shown) << c.stored;
        EXPECT_EQ(tips.tipText, c.text) << c.stored;
    }

    m_tips.currentTip = 3;
    m_tips.Initialize(path);
    m_tips.OnNextTip();
    EXPECT_EQ(m_tips.currentTip, 1);
    EXPECT_EQ(m_tips.tipText, "First tip.");
    EXPECT_FALSE(m_tips.showMeEnabled);
    m_tips.OnNextTip();
    EXPECT_TRUE(m_tips.showMeEnabled);
    m_tips.OnClose();
    // Closing while tip 2 is shown moves the number on, so the next session starts with tip 3.
    EXPECT_EQ(m_tips.currentTip, 3);
}

TEST_F(TipOfDayTest, ActionsStartWhatTheTipNamesAndTheLastOneWins)
{
    const std::string path = Write("Joined \ntext\nhelp: 120\n=====\n"
                                   "Help: 7\nMovie: -h Markup\n=====\n"
                                   "TUTORLAUNCH: -h Undo\nDemo: Pasting\n=====\n");
    m_tips.currentTip = 1;
    m_tips.Initialize(path);
    EXPECT_EQ(m_tips.tipText, "Joined text");
    m_tips.OnShowMe();
    m_tips.OnNextTip();
    EXPECT_EQ(m_tips.tip.action, TipAction::tutorial);
    // The later Movie line decides the action, but the topic read from the Help line stays in the
    // tip.
    EXPECT_EQ(m_tips.tip.helpTopic, 7);
    m_tips.OnShowMe();
    m_tips.OnNextTip();
    m_result = E_FAIL;
    m_tips.OnShowMe();
    // The two spaces show that the text after the colon is handed on with its leading blank.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"help 120", "showme  -h Markup", "demo  Pasting"}));
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text.rfind("Unable to launch interactive video", 0), 0u);
}

TEST_F(TipOfDayTest, MissingEmptyOrUnreadableFilesSaySo)
{
    m_tips.Initialize(m_folder + "/none.tps");
    EXPECT_EQ(m_tips.tipText, "Can't open daily tips file (Help.tps).");

    CTipOfDay empty;
    // A tip counts only once a separator closes it, so this file opens but has none.
    empty.Initialize(Write("Only text after the last separator\n"));
    EXPECT_EQ(empty.tipText, "Tips File is Empty.");

    CTipOfDay folder; // a folder is no file: refused at the open, never read
    folder.Initialize(m_folder);
    EXPECT_EQ(folder.tipText, "Can't open daily tips file (Help.tps).");
}

TEST_F(TipOfDayTest, LongLinesAreReadInPiecesOf511)
{
    // The 512th character starts a piece of its own, which here is a separator.
    const std::string path = Write(std::string(511, 'a') + "=====\nnext\n=====\n");
    CTipsFile file;
    ASSERT_TRUE(file.Open(path));
    Tip tip;
    ASSERT_TRUE(file.ReadTip(tip));
    // The first piece fills up without a line end, and the separator right behind it still closes
    // the tip.
    EXPECT_EQ(tip.text, std::string(511, 'a'));
    ASSERT_TRUE(file.ReadTip(tip));
    EXPECT_EQ(tip.text, "next");
    EXPECT_FALSE(file.ReadTip(tip));
}
