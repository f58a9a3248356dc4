/*
 * Runs two dialogs through their real modal loops and checks a style function on plain numbers. An
 * environment starts wxWidgets before the tests and shuts it down after them. Each dialog test
 * queues its checks with CallAfter before it calls DoModal, so they run once the modal loop
 * handles events, and a synthetic button event then ends that loop.
 */
#include "costdesk/app/ShowMeUrlDialogWx.h"
#include "costdesk/app/TipOfDayDlgWx.h"
#include "costdesk/app/WindowStyleWx.h"
#include "costdesk/ui/ContextHelp.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>

namespace {

struct WxRuntime : testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        // Set before wxEntryStart, which uses an application object that already exists;
        // wxEntryCleanup deletes it.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
    }
    void TearDown() override { wxEntryCleanup(); }
};
// googletest owns the environment and deletes it. The initialiser registers it before main runs.
const auto* const s_env = testing::AddGlobalTestEnvironment(new WxRuntime);

void Click(wxWindow* dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    // ProcessEvent runs the handler before it returns, so a label can be read straight after a
    // click.
    dialog->GetEventHandler()->ProcessEvent(click);
}

} // namespace

TEST(TipDialog, ShowsTipsGoesOnAndKeepsTheStartupChoice)
{
    const auto path = std::filesystem::temp_directory_path() / ("tips_" + std::to_string(::getpid()) + ".tps");
    std::ofstream(path) << "One.\n=====\nTwo.\nMovie:-h Undo\n=====\n";
    CTipOfDay rules;
    rules.currentTip = 2;
    CTipOfDayDlg dialog(nullptr, rules, path.string());
    std::vector<std::string> seen;
    dialog.CallAfter([&] {
        auto* text = static_cast<wxStaticText*>(dialog.FindWindow(CTipOfDayDlg::kTipText));
        seen.push_back(text->GetLabel().utf8_string());
        EXPECT_TRUE(dialog.FindWindow(CTipOfDayDlg::kShowMe)->IsEnabled());
        Click(&dialog, CTipOfDayDlg::kNextTip);
        seen.push_back(text->GetLabel().utf8_string());
        EXPECT_FALSE(dialog.FindWindow(CTipOfDayDlg::kShowMe)->IsEnabled());
        static_cast<wxCheckBox*>(dialog.FindWindow(CTipOfDayDlg::kShowAtStartup))->SetValue(false);
        Click(&dialog, kIdCancel);
    });
    EXPECT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_EQ(seen, (std::vector<std::string>{"Two.", "One."}));
    // currentTip starts at 2 and is expected at 2 again after Next has gone round to tip 1, which
    // is also the tip that follows the last one shown.
    EXPECT_EQ(rules.currentTip, 2);
    EXPECT_FALSE(rules.showAtStartup);
    std::filesystem::remove(path);
}

TEST(ShowMeUrlDialog, ShowsTheAddress)
{
    CShowMeUrlDialog dialog(nullptr);
    dialog.m_url = "https://www.tolvane.example/support/pvk/showme/data/005.htm";
    dialog.CallAfter([&] {
        EXPECT_EQ(dialog.FindWindow(CShowMeUrlDialog::kUrlText)->GetLabel(), wxString(dialog.m_url));
        Click(&dialog, kIdOk);
    });
    EXPECT_EQ(dialog.DoModal(), kIdOk);
}

TEST(MaximizedWindowStyle, SwapsMaximizeAndTheResizeBorderOnly)
{
    const long other = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    struct Case {
        long style;
        bool maximized;
        long expected;
    };
    // A style with both bits set loses only the resize border when maximized; 0 becomes wxMAXIMIZE
    // alone, so no caption bits are added.
    for (const Case& c : {Case{other | wxRESIZE_BORDER, true, other | wxMAXIMIZE},
                          Case{other | wxMAXIMIZE, false, other | wxRESIZE_BORDER},
                          Case{other | wxMAXIMIZE | wxRESIZE_BORDER, true, other | wxMAXIMIZE},
                          Case{other, false, other | wxRESIZE_BORDER}, Case{0, true, wxMAXIMIZE}}) {
        EXPECT_EQ(MaximizedWindowStyle(c.style, c.maximized), c.expected) << c.style << " " << c.maximized;
    }
}
