// QLT's Send to QuickBooks as a user makes it, under a window manager, against a proxy between QLT
// and the request-processor service that refuses the estimate, closes after it, trickles its
// answer a byte at a time or holds half of it. The send runs behind its progress window: the main
// window keeps painting and its clock keeps ticking through the wait, Escape (a real key press)
// cancels a held wait, and the Report Status box tells what happened in the converter's words,
// which the company file bears out. The progress window is the send's only one, its bar moved by
// the send's steps.
#include "cmake/TestEnv.h"
#include "cmake/WxTestWait.h"
#include "costdesk/app/tests/WindowManager.h"
#include "jobcost/qlt/MainWindowWx.h"
#include "jobcost/qlt/QltCommandsWx.h"
#include "jobcost/qlt/tests/QltTestSupport.h"
#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/qbxmlrp.h"
#include "platform/qbxmlrp/testsupport/RunningService.h"
#include "platform/qbxmlrp/testsupport/SocketProxy.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui_wx.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <set>
#include <cstdio>
#include <map>

namespace qlt::testing {
namespace {

using Action = qbxmlrptest::SocketProxy::Action;
using Clock = std::chrono::steady_clock;

void SetIdleSeconds(DWORD seconds)
{
    using namespace platform::registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, platform::qbxmlrp::kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, platform::qbxmlrp::kAnswerIdleValue, 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&seconds), sizeof seconds),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

wxDialog* ShownDialogTitled(const wxString& title)
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsShown() && dialog->GetTitle() == title)
            return dialog;
    return nullptr;
}

// What the user saw and did while one send ran, recorded from the window thread's own timer.
struct Seen {
    bool progress = false;
    int paintsInWait = 0, ticksInWait = 0;
    bool escapePressed = false, cancelling = false;
    int escapes = 0;
    bool cancelled = false; // the report came after the key
    std::string report;
    // Every window with a progress bar shown during the send; the furthest the progress window's
    // bar stood, of its range.
    std::map<wxWindow*, std::string> progressWindows;
    int barValue = 0, barRange = 0;
    // Figures: the longest the window thread was away between two 20 ms polls during the wait; from
    // the key to the progress window saying it cancels, and to the report.
    Clock::duration longestGap{}, keyToCancelling{}, keyToReport{};
    Clock::time_point waitStarted{}, waitEnded{}, keyAt{}, lastPoll{};
};

class SendJourneyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.Start()) << "no window manager came up on the display";
        ASSERT_EQ(RunTool({TestEnv("ESTTOOL"), "generate", "--lines", "6", "--seed", "5", estimates + "/House.est"}), 0);
        ::setenv("XDG_DATA_HOME", (data + "/share").c_str(), 1);
        for (const char* library : {TestEnv("FORMATSHIFT_LIBRARY"), TestEnv("ESTREADER_LIBRARY"),
                                    TestEnv("REPORTCTL_LIBRARY"), TestEnv("QBXMLRP_LIBRARY")})
            ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", library}), 0) << library;
        service.MakeCompany(company);
        ASSERT_TRUE(service.Start());
        ::setenv("TOLVANE_QBXMLRP_SOCKET", proxy.path.c_str(), 1);
        platform::com::CoInitialize();
        frame = new frmMainWx(&commands);
        LoadContext context{"", data + "/program", data + "/user", {}};
        frame->Main().Load(context);
        frame->Main().Report()->CompanyName("Acme Builders");
        frame->SetSize(0, 0, 900, 700);
        ASSERT_TRUE(testwait::ShowAndWaitPainted(frame));
        frame->Main().FirstActivateDone = true;
        frame->Main().CommandLineFileName = estimates + "/House.est";
        frame->Main().FileOpen();
        ASSERT_EQ(frame->Main().Converter().EstFilename(), estimates + "/House.est");

        // A user who has named the customer, the job and the accounts, and chosen the company file.
        estreader::IQLTConverter& c = frame->Main().Converter();
        c.FirstName("Ann"), c.LastName("Cole"), c.JobName("Kitchen");
        c.QBMaterialIncome("Sales"), c.QBLaborIncome("Labor Sales"), c.QBEquipmentIncome("Rental");
        c.QBSubcontractIncome("Subs"), c.QBMaterialExpense("Mat Cost"), c.QBLaborExpense("Lab Cost");
        c.QBEquipmentExpense("Eq Cost"), c.QBSubcontractExpense("Sub Cost"), c.QBOverhead("Markup");
        c.QBContingency("Markup"), c.QBProfit("Markup"), c.TaxAccountMaterial("MT"), c.TaxAccountLabor("LT");
        c.TaxAccountEquipment("ET"), c.TaxAccountSubcontract("ST"), c.TaxAccountContract("CT");
        ASSERT_EQ(c.AccountNamesUnset(), 0);
        c.UseQbXmlItemNames(true);
        frame->Main().Globals.CompanyFilePath = company;
        c.CoFilePath(company);
        ASSERT_TRUE(frame->Main().Globals.QbXmlExists());

        frame->GetStatusBar()->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            event.Skip();
            if (waiting) ++seen.paintsInWait;
        });
        frame->Bind(wxEVT_TIMER, [this](wxTimerEvent& event) {
            event.Skip();
            if (waiting) ++seen.ticksInWait;
        });
    }
    void TearDown() override
    {
        ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
        if (frame) {
            EXPECT_TRUE(testwait::DestroyAndWait(frame));
        }
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
        std::filesystem::remove_all(estimates, ec);
    }
    size_t Estimates(const std::string& number)
    {
        size_t count = 0;
        for (const auto& row : platform::qbxmlrp::CompanyFile::Open(company)->JournalRows())
            if (row.request.find("<EstimateAddRq") != std::string::npos &&
                row.request.find("<RefNumber>" + number + "</RefNumber>") != std::string::npos)
                ++count;
        return count;
    }

    // One send from the File menu, the window thread polled every 20 ms meanwhile: the wait is
    // watched while the progress window is up; with cancel, Escape goes to it once the proxy holds
    // the answer and the window has painted and ticked; the Report Status box is read and closed.
    void Send(bool cancel, const std::atomic<bool>& held)
    {
        seen = Seen{};
        wxTimer poll;
        poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const Clock::time_point now = Clock::now();
            wxDialog* progress = ShownDialogTitled(ToWx(kSendProgressTitle));
            if (progress && !waiting) {
                waiting = seen.progress = true;
                seen.waitStarted = now;
            } else if (waiting && seen.lastPoll != Clock::time_point{}) {
                seen.longestGap = std::max(seen.longestGap, now - seen.lastPoll);
            }
            seen.lastPoll = now;
            for (wxWindow* window : wxTopLevelWindows)
                if (window->IsShown())
                    for (wxWindow* child : window->GetChildren())
                        if (dynamic_cast<wxGauge*>(child)) seen.progressWindows[window] = FromWx(window->GetLabel());
            if (progress)
                for (wxWindow* child : progress->GetChildren())
                    if (auto* bar = dynamic_cast<wxGauge*>(child); bar && bar->GetValue() > seen.barValue) {
                        seen.barValue = bar->GetValue();
                        seen.barRange = bar->GetRange();
                    }
            if (progress) {
                frame->Refresh();
                // A key pressed before the window manager has given the progress window the focus
                // goes elsewhere, so the user presses it again after half a second.
                if (cancel && held && !seen.cancelling && seen.paintsInWait >= 3 && seen.ticksInWait >= 2 &&
                    (!seen.escapePressed || now - seen.keyAt >= std::chrono::milliseconds(500))) {
                    progress->Raise();
                    progress->SetFocus();
                    wxUIActionSimulator().Char(WXK_ESCAPE);
                    seen.escapePressed = true;
                    seen.keyAt = now;
                    ++seen.escapes;
                    // The key's events were handled meanwhile: the send may have ended.
                    progress = ShownDialogTitled(ToWx(kSendProgressTitle));
                }
                if (progress && seen.escapePressed && !seen.cancelling) {
                    for (wxWindow* child : progress->GetChildren())
                        if (FromWx(child->GetLabel()) == kSendCancellingText) {
                            seen.cancelling = true;
                            seen.keyToCancelling = now - seen.keyAt;
                        }
                }
            }
            for (wxWindow* window : wxTopLevelWindows) {
                auto* box = dynamic_cast<wxMessageDialogBase*>(window);
                if (!box || !box->IsShown() || !box->IsModal() || box->GetTitle() != "Report Status") continue;
                if (waiting) {
                    waiting = false;
                    seen.waitEnded = now;
                    if (seen.escapePressed) {
                        seen.keyToReport = now - seen.keyAt;
                        // The progress window may say it cancels and close between two polls.
                        seen.cancelled = true;
                    }
                }
                seen.report = FromWx(box->GetMessage());
                box->EndModal(wxID_OK);
            }
        });
        poll.Start(20);
        wxCommandEvent choose(wxEVT_MENU, frame->MenuId(MenuItem::mnuFileQbXml));
        choose.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(choose);
        poll.Stop();
        waiting = false;
    }
    static double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    TestWindowManager manager;
    TempRegistry registry;
    std::string data = TempFolder("qlt-send-journey");
    std::string estimates = TempFolder("qlt-send-journey-estimates");
    qbxmlrptest::RunningService service{TestEnv("QBXMLRPD")};
    std::string company = service.Folder() + "/Journey.qbw";
    qbxmlrptest::SocketProxy proxy{service.Folder() + "/proxy", service.socket};
    platform::ui::WxPrompt prompt;
    platform::ui::ScopedPromptService prompts{prompt};
    QltDialogHostWx host;
    QltCommandsImpl commands{host};
    frmMainWx* frame = nullptr;
    bool waiting = false;
    Seen seen;
};

TEST_F(SendJourneyTest, EveryOutcomeIsToldAndTheWindowAnswersThroughTheWait)
{
    const std::string notSent = "qbXML report data was NOT sent successfully.\r\n\r\n";
    struct Case {
        const char* what;
        Action action;
        DWORD idleSeconds;
        bool cancel;
        std::string told; // "#" for the digits of a measured wait
        size_t stored;
    } cases[] = {
        {"the proxy refuses the estimate (closes before passing it on)", Action::CutBeforeForwarding, 30, false,
         "The connection to QuickBooks was lost after estimate '#' was sent: the estimate may already be in the "
         "company file. Check the company file before sending it again.",
         0},
        {"the proxy closes once the service stored it", Action::CutAfterForwarding, 30, false,
         "The connection to QuickBooks was lost after estimate '#' was sent: the estimate may already be in the "
         "company file. Check the company file before sending it again.",
         1},
        {"the answer trickles in a byte every 300 ms (idle time 2 s)", Action::Trickle, 2, false,
         "QuickBooks stopped answering after estimate '#' was sent (its answer did not end within # seconds): the "
         "estimate may already be in the company file. Check the company file before sending it again.",
         1},
        {"half the answer, then nothing (idle time 10 minutes): Escape cancels", Action::HoldHalfFrame, 600, true,
         "QuickBooks stopped answering after estimate '#' was sent (the wait was cancelled): the estimate may "
         "already be in the company file. Check the company file before sending it again.",
         1},
    };
    int32_t number = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetIdleSeconds(c.idleSeconds);
        frame->Main().Converter().EstimateNumber(++number);
        std::atomic<bool> held{false};
        proxy.SetRule([&](const std::string& call) {
            if (held || call.find("<EstimateAddRq") == std::string::npos) return Action::Pass;
            held = true;
            return c.action;
        });
        Send(c.cancel, held);
        proxy.SetRule({});
        EXPECT_TRUE(held) << "the estimate reached the proxy";
        EXPECT_TRUE(seen.progress) << "the progress window showed";
        std::string shown;
        for (const auto& [window, title] : seen.progressWindows) shown += " '" + title + "'";
        // Only QLT's own progress window: the converter shows none of its own beside it. (Under the
        // sanitizers the same window has been seen under two addresses, so titles are compared.)
        std::set<std::string> titles;
        for (const auto& [window, title] : seen.progressWindows) titles.insert(title);
        EXPECT_EQ(titles, std::set<std::string>{FromWx(ToWx(kSendProgressTitle))})
            << "one progress window for the send:" << shown;
        // The waits of a second and more: a wait that ends in a tenth of a second on a loaded
        // machine may end before the next paint.
        if (c.cancel || c.action == Action::Trickle) {
            EXPECT_GE(seen.paintsInWait, 3) << "the main window painted during the wait";
            EXPECT_GE(seen.ticksInWait, 2) << "the main window's clock ticked during the wait";
            // Every step before the estimate's is done while its answer is awaited.
            EXPECT_GT(seen.barValue, 0) << "the bar moved with the send's steps";
            EXPECT_LT(seen.barValue, seen.barRange) << "the estimate's own step is not done";
        }
        if (c.cancel) {
            EXPECT_TRUE(seen.escapePressed);
            EXPECT_TRUE(seen.cancelling || seen.cancelled) << "the key was handled while the send was blocked";
        }
        // The digits of the number and of a measured wait stand as "#".
        std::string told = seen.report;
        for (size_t at = told.find_first_of("0123456789"); at != std::string::npos;
             at = told.find_first_of("0123456789", at + 1)) {
            const size_t end = told.find_first_not_of("0123456789", at);
            told.replace(at, (end == std::string::npos ? told.size() : end) - at, "#");
        }
        EXPECT_EQ(told, notSent + c.told + "\t");
        EXPECT_EQ(Estimates(std::to_string(number)), c.stored) << "what the company file holds";
        EXPECT_TRUE(frame->IsEnabled()) << "the main window is usable again";
        std::printf("[ figures ] %s: wait %.0f ms, longest gap between 20 ms polls %.1f ms, %d paints, %d clock "
                    "ticks; %d Escape presses, key to Cancelling %.1f ms, key to report %.1f ms; bar at %d of %d\n",
                    c.what, Ms(seen.waitEnded - seen.waitStarted), Ms(seen.longestGap), seen.paintsInWait,
                    seen.ticksInWait, seen.escapes, Ms(seen.keyToCancelling), Ms(seen.keyToReport), seen.barValue,
                    seen.barRange);
    }
}

} // namespace
} // namespace qlt::testing
