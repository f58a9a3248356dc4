#include "platform/ui/ui_wx.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

using namespace platform::ui;

TEST(Prompt, ScriptedAnswersAndRecordsWhatWasAsked)
{
    ScriptedPrompt script;
    ScopedPromptService scope(script);
    script.Answer(IDNO);
    EXPECT_EQ(MessageBox("Save changes?", "CostDesk", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    // Queue empty: the default button answers.
    EXPECT_EQ(MessageBox("Replace?", "", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBox("Done"), IDOK);
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[0].text, "Save changes?");
    EXPECT_EQ(script.Asked()[0].caption, "CostDesk");
    EXPECT_EQ(script.Asked()[0].type, MB_YESNOCANCEL | MB_ICONQUESTION);
}

TEST(Prompt, DefaultAnswersFollowTheButtonSet)
{
    struct Case {
        unsigned type;
        int answer;
    } cases[] = {{MB_OK, IDOK},
                 {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
                 {MB_RETRYCANCEL, IDRETRY},
                 {MB_OK | MB_DEFBUTTON3, IDOK}};
    for (const auto& c : cases) EXPECT_EQ(DefaultAnswer(c.type), c.answer) << c.type;
}

TEST(Strings, LoadsAndFormatsById)
{
    StringTable& table = Strings();
    table.Add({{61000, "Cannot open %1: %2."}, {61001, "100%"}});
    std::string text = "unchanged";
    EXPECT_FALSE(table.Load(99999, text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(FormatStringId(61000, {"book.cbk", "not found"}), "Cannot open book.cbk: not found.");
    EXPECT_EQ(FormatString("%1%%2 %9", {"a"}), "a% ");
    EXPECT_EQ(FormatStringId(61001, {}), "100%");

    ScriptedPrompt script;
    ScopedPromptService scope(script);
    MessageBoxId(61001, MB_ICONWARNING, "Note");
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].text, "100%");
}

// The wx prompt opens a real dialog; a timer answers it.
TEST(WxPromptWindow, ShowsAndReturnsTheChosenButton)
{
    int argc = 0;
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
    ASSERT_TRUE(wxTheApp->CallOnInit());

    WxPrompt prompt;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dlg = dynamic_cast<wxDialog*>(w); dlg && dlg->IsModal()) dlg->EndModal(wxID_NO);
    });
    timer.Start(200);
    int answer = prompt.Ask(Prompt{"Caf\xE9 closed?", "Test", MB_YESNO});
    timer.Stop();
    EXPECT_EQ(answer, IDNO);
    wxEntryCleanup();
}
