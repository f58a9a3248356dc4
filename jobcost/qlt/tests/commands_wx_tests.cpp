// QLT's menus on a display over the real commands: the job and export items are enabled once an
// estimate is open, a menu item opens its dialog modal over the main window and the answer
// reaches the converter, and a switch changes its check mark.
#include "cmake/TestEnv.h"
#include "cmake/WxTestWait.h"
#include "costdesk/ui/tests/WxTestSupport.h"
#include "jobcost/qlt/MainWindowWx.h"
#include "jobcost/qlt/QltCommandsWx.h"
#include "jobcost/qlt/frmDialogsWx.h"
#include "jobcost/qlt/tests/QltTestSupport.h"

#include <wx/app.h>
#include <wx/imagpng.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

namespace qlt::testing {
namespace {

// The modal dialog shown now, if any.
wxDialog* ModalDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) return dialog;
    return nullptr;
}

// Runs act on the modal dialog once one is up (polled from the event loop the dialog runs; the
// bound only ends the polling).
void WhenModal(std::function<void(wxDialog*)> act,
               std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + testwait::kBound)
{
    wxTheApp->CallAfter([act, until] {
        if (wxDialog* dialog = ModalDialog()) return act(dialog);
        wxMilliSleep(5);
        if (std::chrono::steady_clock::now() < until) WhenModal(act, until);
    });
}

void Press(wxDialog* dialog, int id)
{
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        estimates = TempFolder("qlt-menu-estimates");
        ASSERT_EQ(RunTool({TestEnv("ESTTOOL"), "generate", "--lines", "6", "--seed", "5", estimates + "/House.est"}), 0);
        ::setenv("XDG_DATA_HOME", (data + "/share").c_str(), 1);
        for (const char* library :
             {TestEnv("FORMATSHIFT_LIBRARY"), TestEnv("ESTREADER_LIBRARY"), TestEnv("REPORTCTL_LIBRARY")})
            ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", library}), 0) << library;
        platform::com::CoInitialize();
        frame = new frmMainWx(&commands);
        LoadContext context{"", data + "/program", data + "/user", {}};
        frame->Main().Load(context);
        // A company block, so that the first preview does not ask for one.
        frame->Main().Report()->CompanyName("Acme Builders");
        frame->SetSize(0, 0, 900, 700);
        ASSERT_TRUE(testwait::ShowAndWaitPainted(frame));
    }
    void TearDown() override
    {
        if (frame) {
            EXPECT_TRUE(testwait::DestroyAndWait(frame));
        }
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
        std::filesystem::remove_all(estimates, ec);
    }
    bool Enabled(MenuItem item) { return frame->GetMenuBar()->IsEnabled(frame->MenuId(item)); }
    void Choose(MenuItem item)
    {
        wxCommandEvent event(wxEVT_MENU, frame->MenuId(item));
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    TempRegistry registry;
    std::string data = TempFolder("qlt-menu");
    std::string estimates;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService prompts{prompt};
    QltDialogHostWx host;
    QltCommandsImpl commands{host};
    frmMainWx* frame = nullptr;
};

// A send's progress window closes when its transfer ends even while calls posted to the window
// thread wait, as they do while the thread is kept busy painting.
TEST_F(MenuCommandsTest, TheProgressWindowEndsWithItsTransferWhilePostedCallsWait)
{
    bool ran = false, stuck = false;
    // After a minute the posted calls run again, so that a window that waits for them still ends.
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        stuck = true;
        wxTheApp->ResumeProcessingOfPendingEvents();
    });
    wxTheApp->SuspendProcessingOfPendingEvents();
    watchdog.StartOnce(60000);
    EXPECT_TRUE(host.RunTransfer(frame->Main(), [&] { return ran = true; }));
    watchdog.Stop();
    wxTheApp->ResumeProcessingOfPendingEvents();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(stuck) << "the progress window waited for the posted calls";
}

TEST_F(MenuCommandsTest, MenusRunTheCommands)
{
    for (MenuItem item : {MenuItem::mnuJobCustomer, MenuItem::mnuJobName, MenuItem::mnuOptionsDetail,
                          MenuItem::mnuOptionsQb, MenuItem::mnuOptionsTrans, MenuItem::mnuFilePrint})
        EXPECT_TRUE(Enabled(item)) << static_cast<int>(item);

    frame->Main().CommandLineFileName = estimates + "/House.est";
    frame->Main().FileOpen();
    testwait::PumpUntil([&] {
        return Enabled(MenuItem::mnuFileQbXml) && frame->GetToolBar()->GetToolEnabled(frame->ToolId("qbXML"));
    });
    EXPECT_TRUE(Enabled(MenuItem::mnuFileQbXml));
    EXPECT_TRUE(frame->GetToolBar()->GetToolEnabled(frame->ToolId("qbXML")));
    ASSERT_EQ(frame->Main().Converter().EstFilename(), estimates + "/House.est");

    std::string title;
    wxWindow* parent = nullptr;
    WhenModal([&](wxDialog* dialog) {
        title = FromWx(dialog->GetTitle());
        parent = dialog->GetParent();
        EXPECT_TRUE(testwait::RepaintAndWait(dialog));
        wxImage shot = wxtest::Screenshot(dialog->GetScreenRect());
        if (shot.IsOk()) {
            if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
            shot.SaveFile("job_name_from_menu.png", wxBITMAP_TYPE_PNG);
        }
        if (auto* jobName = dynamic_cast<frmJobNameWx*>(dialog)) jobName->txtJobName->SetValue("Porch");
        Press(dialog, wxID_OK);
    });
    Choose(MenuItem::mnuJobName);
    EXPECT_EQ(title, "Job Name");
    EXPECT_EQ(parent, frame) << "modal over the main window";
    EXPECT_EQ(frame->Main().Converter().JobName(), "Porch");
    EXPECT_EQ(ModalDialog(), nullptr);

    // Transaction Type: the runner's own caption.
    WhenModal([&](wxDialog* dialog) {
        title = FromWx(dialog->GetTitle());
        Press(dialog, wxID_CANCEL);
    });
    Choose(MenuItem::mnuOptionsTrans);
    EXPECT_EQ(title, " Transaction Type");

    const bool crew = frame->Main().Converter().ShowRecommendedCrew();
    Choose(MenuItem::mnuOptionsCrew);
    EXPECT_EQ(frame->Main().Converter().ShowRecommendedCrew(), !crew);
    EXPECT_EQ(frame->GetMenuBar()->IsChecked(frame->MenuId(MenuItem::mnuOptionsCrew)), !crew);
}

} // namespace
} // namespace qlt::testing
