/*
 * Drives a numeric edit and a file dialog through live wx windows. The global environment starts
 * wx before the first test and shuts it down after the last. ZipField gives each test a fresh
 * frame whose panel records the text events that reach it, so a test can check both the corrected
 * text and whether the parent heard of it. The dialog tests send their events by hand, and the OK
 * test takes its prompt answers from a script instead of a user.
 */
#include "costdesk/ui/NewFileDialogWx.h"
#include "costdesk/ui/NumericEditWx.h"
#include "platform/ui/ui.h"

#include "WxTestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/filectrl.h>
#include <wx/filename.h>
#include <wx/file.h>
#include <wx/panel.h>

#include <unistd.h>

namespace {

struct WxRuntime : testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        // The instance must be set before wxEntryStart, which would otherwise create an
        // application object itself; wxEntryCleanup later deletes it.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
    }
    void TearDown() override { wxEntryCleanup(); }
};
// GoogleTest takes ownership of the environment, and this static initializer registers it before
// the tests run.
const auto* const s_env = testing::AddGlobalTestEnvironment(new WxRuntime);

struct ZipField : testing::Test {
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "zip");
        auto* panel = new wxPanel(frame);
        edit = new CNumericEdit(panel, 1000);
        // Text events are command events and climb from the edit to its panel, so heard holds just
        // what the edit lets through.
        panel->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
            heard.push_back(e.GetString().utf8_string());
        });
    }
    void TearDown() override { frame->Destroy(); }

    wxFrame* frame = nullptr;
    CNumericEdit* edit = nullptr;
    std::vector<std::string> heard;
};

} // namespace

TEST_F(ZipField, TypingCorrectsTheTextAndTheFifthDigitNotifiesTheParent)
{
    edit->SetValue("1234");
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(edit->IsComplete());
    edit->SetValue("12345");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], "12345");
    EXPECT_TRUE(edit->IsComplete());

    // Dropping the letter leaves four digits, so the caret lands at 4 and the single notice is
    // still the one from 12345.
    edit->SetValue("12a34");
    EXPECT_EQ(edit->GetValue(), "1234");
    EXPECT_EQ(edit->GetInsertionPoint(), 4);
    EXPECT_FALSE(edit->IsComplete());
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(ZipField, PastingSevenDigitsKeepsFiveWithoutNotifying)
{
    edit->SetValue("1234567");
    EXPECT_EQ(edit->GetValue(), "12345");
    EXPECT_EQ(edit->GetInsertionPoint(), 5);
    EXPECT_FALSE(edit->IsComplete());
    EXPECT_TRUE(heard.empty());
}

TEST(NewFileDialog, TheNameFollowsTheChosenFilter)
{
    CNewFileDialog dialog(nullptr, "Save", wxFileName::GetTempDir(), "x.txt",
                          "Text Files (*.txt)|*.txt|Costbooks (*.cbk)|*.cbk", wxFC_SAVE);
    wxFileCtrl* files = dialog.FileCtrl();
    dialog.Show();
    // The toolkit's file chooser takes the name once it has been shown.
    EXPECT_TRUE(wxtest::PumpUntil([&] { return files->GetFilename() == "x.txt"; }));
    ASSERT_EQ(files->GetFilename(), "x.txt");
    // Filter indexes count from zero, so 1 selects Costbooks and x.txt becomes x.cbk.
    wxFileCtrlEvent changed(wxEVT_FILECTRL_FILTERCHANGED, files, files->GetId());
    changed.SetFilterIndex(1);
    dialog.OnFilterChanged(changed);
    EXPECT_EQ(files->GetFilename(), "x.cbk");

    files->SetFilename("a.txt;b.txt");
    dialog.OnFilterChanged(changed);
    EXPECT_EQ(files->GetFilename(), "a.txt;b.txt");
}

TEST(NewFileDialog, OkChecksThatTheFileExistsOrMayBeReplaced)
{
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    const wxString folder = wxFileName::GetTempDir() + wxString::Format("/newfile_%d", static_cast<int>(::getpid()));
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    wxFile(folder + "/there.cbk", wxFile::write).Write("x");

    CNewFileDialog dialog(nullptr, "Open", folder, "", "Costbooks (*.cbk)|*.cbk", wxFC_SAVE);
    dialog.SetChecks(true, true);
    std::vector<bool> stillOpen;
    // The queued steps run once ShowModal pumps events. The first two OKs leave the dialog modal;
    // the third ends it and lets ShowModal return.
    dialog.CallAfter([&] {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        dialog.FileCtrl()->SetFilename("missing.cbk");
        dialog.GetEventHandler()->ProcessEvent(ok); // refused: no such file
        stillOpen.push_back(dialog.IsModal());
        dialog.FileCtrl()->SetFilename("there.cbk");
        prompt.Answer(platform::ui::IDNO);
        dialog.GetEventHandler()->ProcessEvent(ok); // not replaced
        stillOpen.push_back(dialog.IsModal());
        prompt.Answer(platform::ui::IDYES);
        dialog.GetEventHandler()->ProcessEvent(ok);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, true}));
    ASSERT_EQ(prompt.Asked().size(), 3u);
    EXPECT_EQ(prompt.Asked()[0].text.rfind("missing.cbk\nFile not found.", 0), 0u);
    EXPECT_EQ(prompt.Asked()[1].text, "there.cbk already exists.\nDo you want to replace it?");
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}
