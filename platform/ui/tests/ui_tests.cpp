/*
 * Tests the prompt service, the string table, and the wx prompt and help viewer. The plain tests
 * need no window toolkit: a ScriptedPrompt, where one is needed, is installed for the length of
 * the test. The WxPromptWindow tests start wxWidgets themselves and open real dialogs, so they
 * need a display. Ask does not return while its dialog is open, so a timer started beforehand
 * inspects and closes it. Each of these tests ends with wxEntryCleanup, which lets the next one
 * start wx again.
 */
#include "platform/ui/help_wx.h"
#include "platform/ui/ui_wx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <unistd.h>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/stattext.h>

using namespace platform::ui;

TEST(Prompt, ScriptedAnswersAndRecordsWhatWasAsked)
{
    ScriptedPrompt script;
    // Declared after script and so destroyed before it: the previous service is back in place
    // before the script goes away.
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
    // Each row pairs a type with its expected answer. MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 has
    // index 1 and gives IDRETRY; the last row asks for the third button in a set of one and falls
    // back to the first.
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
    // The table belongs to the process, so these entries remain after the test.
    table.Add({{61000, "Cannot open %1: %2."}, {61001, "100%"}});
    std::string text = "unchanged";
    EXPECT_FALSE(table.Load(99999, text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(FormatStringId(61000, {"book.cbk", "not found"}), "Cannot open book.cbk: not found.");
    // %1 becomes "a", the next % is followed by another % and stays, and %2 and %9 have no
    // argument and vanish, which leaves "a% ".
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
    // The application object must be set before wxEntryStart, which would otherwise create one of
    // its own. wx takes ownership and deletes it in wxEntryCleanup.
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
    ASSERT_TRUE(wxTheApp->CallOnInit());

    WxPrompt prompt;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        // The tick arrives inside the dialog's own event loop. Only a modal dialog may be given
        // EndModal, hence the IsModal test.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dlg = dynamic_cast<wxDialog*>(w); dlg && dlg->IsModal()) dlg->EndModal(wxID_NO);
    });
    // The timer repeats, so a tick that comes before the dialog is up is followed by another.
    timer.Start(200);
    int answer = prompt.Ask(Prompt{"Caf\xE9 closed?", "Test", MB_YESNO});
    timer.Stop();
    EXPECT_EQ(answer, IDNO);

    // Context help opens the topic that the help book's map gives the control's help id.
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("helpbook_wx_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "Book.hhp") << "[OPTIONS]\nContents file=Book.hhc\nTitle=Book\nDefault topic=start.htm\n[FILES]\nstart.htm\ncopies.htm\n"
                                          "[MAP]\n#define IDH_COPIES 328680\n[ALIAS]\nIDH_COPIES=copies.htm\n";
    std::ofstream(folder / "Book.hhc") << "<html><body><ul><li><object type=\"text/sitemap\">"
                                          "<param name=\"Name\" value=\"Start\"><param name=\"Local\" value=\"start.htm\">"
                                          "</object></ul></body></html>";
    std::ofstream(folder / "start.htm") << "<html><body>Start</body></html>";
    std::ofstream(folder / "copies.htm") << "<html><head><title>Copies</title></head><body>Copies</body></html>";
    {
        wxLogNull quiet; // the viewer reports its own failures in message boxes
        WxHtmlHelp help;
        const HelpIdPair map[] = {{1000, 328680}, {1001, 328681}, {0, 0}, {0, 0}};
        const std::string book = (folder / "Book.hhp").string();
        EXPECT_TRUE(help.ShowContextHelp(book, ContextHelpCommand::WindowHelp, 1000, map));
        EXPECT_FALSE(help.ShowContextHelp(book, ContextHelpCommand::ContextMenu, 1001, map)); // not in the book
        EXPECT_FALSE(help.ShowContextHelp(book, ContextHelpCommand::ContextMenu, 1002, map)); // not in the map
        // Destroy only queues a top-level window for deletion, so the list can be walked
        // meanwhile; ProcessIdle then deletes the queued windows while help still exists.
        for (wxWindow* w : wxTopLevelWindows) w->Destroy();
        wxTheApp->ProcessIdle();
    }
    fs::remove_all(folder);
    wxEntryCleanup();
}

// A long message fits the screen: a line of words wider than the screen and a path longer than a
// line are broken, the box stays within the display, and the message the box reports is the one
// given.
TEST(WxPromptWindow, ALongMessageFitsTheScreen)
{
    int argc = 0;
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
    ASSERT_TRUE(wxTheApp->CallOnInit());

    std::string text = "The estimate was not saved:";
    // Adds 60 times 19 characters, which makes a first line of 1167 characters that can break at
    // spaces. The path below has 317 characters and no space to break at.
    for (int i = 0; i < 60; ++i) text += " the Comments field";
    text += "\n\n/home/" + std::string(300, 'x') + "/Garage.est";
    WxPrompt prompt;
    wxSize shown;
    int widestText = 0, client = 0;
    std::string reported;
    wxTimer timer;
    // A std::function, because the lambda calls itself to reach nested children. GetBestSize is
    // the width the text asks for, not the one the layout granted, so a label that is cut off
    // still shows up as too wide.
    std::function<void(wxWindow*)> measure = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
            if (auto* label = dynamic_cast<wxStaticText*>(child)) widestText = std::max(widestText, label->GetBestSize().x);
            measure(child);
        }
    };
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dlg = dynamic_cast<wxDialog*>(w); dlg && dlg->IsModal()) {
                // Everything is copied out before EndModal, as the dialog cannot be measured once
                // Ask has returned.
                shown = dlg->GetSize();
                client = dlg->GetClientSize().x;
                measure(dlg);
                if (auto* message = dynamic_cast<wxMessageDialogBase*>(dlg)) reported = message->GetMessage().utf8_string();
                dlg->EndModal(wxID_OK);
            }
    });
    timer.Start(200);
    EXPECT_EQ(prompt.Ask(Prompt{text, "Test", MB_OK}), IDOK);
    timer.Stop();
    const wxSize display = wxGetDisplaySize();
    // The sizes start at 0, so the two "greater than 0" checks prove that the timer did measure a
    // dialog; without them the upper limits would hold for a box never seen.
    EXPECT_GT(shown.x, 0);
    EXPECT_LE(shown.x, display.x) << "the box is wider than the screen";
    EXPECT_GT(widestText, 0);
    EXPECT_LE(widestText, client) << "a line of the text is wider than the box";
    EXPECT_LE(shown.y, display.y);
    EXPECT_EQ(reported, text);
    wxEntryCleanup();
}
