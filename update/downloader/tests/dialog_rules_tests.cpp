// The progress and options dialogs' rules, driven without a display: a fake window that records
// what it is asked and fires timers on demand, and advertisement clients the test answers.
#include "platform/registry/tests/TempRegistry.h"
#include "update/downloader/CommercialDlg.h"
#include "update/downloader/DownloadOptionsDlg.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <vector>

namespace {

// Keeps the dialog's latest requests in public fields that the tests read directly. Post may be
// called from another thread, so the queue of posted work is guarded by a lock; the other fields
// are not and belong to the test's thread.
class FakeWindow : public CCommercialDlg::Window {
public:
    // Setting a running timer again replaces its interval, as the map holds one entry for an id.
    void SetTimer(unsigned id, unsigned ms) override { timers[id] = ms; }
    void KillTimer(unsigned id) override { timers.erase(id); }
    void SetStatusText(const std::string& text) override { status = text; }
    void ShowDoneState() override { button = "&Close"; }
    void EndDialog(int code) override { ended = code; }
    bool AskYesNo(const std::string& text) override
    {
        questions.push_back(text);
        return answerYes;
    }
    // The assignment is intended: the result is also kept in browser, so a test can see whether a
    // browser now exists.
    bool CreateBrowser() override { return browser = browserWorks; }
    void ShowPage(const std::string& html) override { page = html; }
    void ForgetBrowser() override { browser = false; }
    void CompactLayout() override { ++compact; }
    void FitToProgressBars() override {}
    // Only queues the work. It runs when the test calls RunPosted, so the test decides at which
    // moment the dialog learns of an answer.
    void Post(std::function<void()> work) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted.push_back(std::move(work));
        m_changed.notify_all();
    }
    // Runs what was posted, waiting for at least one item (the bound only ends a hang).
    void RunPosted()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The condition is tested before waiting, so work posted earlier is not missed. After 60
        // seconds with nothing posted the function just returns, and the caller's next
        // expectations show what did not happen.
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return !m_posted.empty(); });
        // The queue is looked at again after each item, so work posted by an item while it runs is
        // run in the same call.
        while (!m_posted.empty()) {
            auto work = std::move(m_posted.front());
            m_posted.pop_front();
            // The lock is let go while the work runs, because the work may call Post, which takes
            // the same mutex; a std::mutex must not be locked twice by one thread.
            lock.unlock();
            work();
            lock.lock();
        }
    }
    // Brings the recorded state back to its start for the next dialog of the same test. It leaves
    // browserWorks and the queue of posted work alone, so a block must run what was posted before
    // it ends.
    void Reset()
    {
        timers.clear();
        status.clear();
        button = "&Cancel";
        ended = 0;
        questions.clear();
        answerYes = true;
        browser = false;
        page.clear();
        compact = 0;
    }
    // Fires a running timer, as the window's clock would.
    bool Fire(CCommercialDlg& dlg, unsigned id)
    {
        // A timer that is not running cannot fire, so a test that asserts the result also proves
        // that the dialog had set it. The timer stays in the map afterwards, as a repeating one
        // does, until the dialog kills it.
        if (!timers.count(id)) return false;
        dlg.OnTimer(id);
        return true;
    }

    std::map<unsigned, unsigned> timers;
    std::string status;
    std::string button = "&Cancel";
    // 0 stands for a dialog that has not ended; otherwise this is the code given to EndDialog.
    int ended = 0;
    std::vector<std::string> questions;
    bool answerYes = true;
    bool browserWorks = true;
    bool browser = false;
    std::string page;
    int compact = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_posted;
};

// Answers each Get with its reply once the test opens the gate.
class GatedClient : public AdvertisementClient {
public:
    // With open false, Get blocks until Open or Abort is called, which holds a transfer in
    // progress for as long as the test needs.
    explicit GatedClient(std::string reply, bool open = true) : m_reply(std::move(reply)), m_open(open) {}
    bool Get(const std::string& url, std::string& reply) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Noted before the wait, so a held request has been recorded too.
        urls.push_back(url);
        // The flags are part of the condition, so an Open or Abort that comes before Get is not
        // lost.
        m_changed.wait(lock, [this] { return m_open || m_aborted; });
        // Abort wins over an open gate: the request fails and the caller's reply is left
        // untouched.
        if (m_aborted) return false;
        reply = m_reply;
        return true;
    }
    void Abort() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_aborted = true;
        m_changed.notify_all();
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    std::vector<std::string> urls;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_reply;
    bool m_open;
    bool m_aborted = false;
};

// Gives each test a registry, a fake window and a run record of its own. Tests build the dialog
// with Make, start it with Open, and then drive it by firing timers and running posted work.
class CommercialRules : public ::testing::Test {
protected:
    // An empty script means that no advertisement check is made, so a test gets the plain run
    // unless it sets a script itself.
    void SetUp() override { SetScript("CommercialEnabledScript", ""); }
    // An empty value and nullptr differ: "" switches the request off, while with nullptr the
    // dialog falls back to its built-in script path, as the URL test shows.
    static void SetScript(const char* name, const char* value)
    {
        ServiceSettings().WriteMachineProfileString("proj", name, value);
    }
    // A dialog over a check that answers reply (at once unless gated) and a page client.
    std::unique_ptr<CCommercialDlg> Make(GatedClient* check = nullptr, GatedClient* page = nullptr)
    {
        // The dialog takes ownership of both clients. A test may keep its raw pointer only while
        // the dialog lives, and needs a new client for each Make.
        return std::make_unique<CCommercialDlg>(
            window, &record, "127.0.0.1:8080\\updates", "proj", "branch 7",
            std::unique_ptr<AdvertisementClient>(check ? check : new GatedClient("")),
            std::unique_ptr<AdvertisementClient>(page ? page : new GatedClient("")));
    }
    // Opening and timer 1: the run starts (no check when the script is empty).
    void Open(CCommercialDlg& dlg)
    {
        // The order matters: the timer fired below is expected to have been set by OnInitDialog. A
        // failing ASSERT leaves only this helper, not the test that called it.
        dlg.OnInitDialog();
        EXPECT_EQ(window.status, "Checking for Updates....");
        ASSERT_TRUE(window.Fire(dlg, CCommercialDlg::InitTimer));
    }

    // Declared first and so destroyed last: the registry outlives the window and the record.
    // Dialogs are locals of the test bodies, so they are gone before the window and record they
    // point to.
    TempRegistry registry;
    FakeWindow window;
    CDO record;
};

TEST(CommercialTexts, DoneTextsByCode)
{
    // Codes 1 to 5 have texts of their own. 0 means complete, and 7 and -1 stand for codes outside
    // the list, which get the same text as 0.
    const std::pair<int, const char*> cases[] = {
        {1, "Update Failed, press \"Close\" to continue"},       {2, "Update Timed Out, press \"Close\" to continue"},
        {3, "Update Cancelled, press \"Close\" to continue"},    {4, "Access Denied, press \"Close\" to continue"},
        {5, "Update Limit Exceeded, press \"Close\" to continue"}, {0, "Update complete, click on \"Close\" to continue"},
        {7, "Update complete, click on \"Close\" to continue"},  {-1, "Update complete, click on \"Close\" to continue"},
    };
    for (const auto& [code, text] : cases) EXPECT_STREQ(downloader_text::DoneText(code), text) << code;
}

TEST(CommercialTexts, RepliesAndServerNames)
{
    // The reply must start with "Success: " in exactly this case, followed by a number above 0.
    // Text after the number does no harm, so "12 ads" counts, but a leading blank makes the reply
    // a No.
    const std::pair<const char*, bool> replies[] = {
        {"Success: 3", true},  {"Success: 12 ads", true}, {"Success: 0", false}, {"Success: x", false},
        {"success: 3", false}, {"Failure: 3", false},     {"", false},           {" Success: 3", false},
    };
    for (const auto& [reply, yes] : replies) EXPECT_EQ(CCommercialDlg::ReplyHasCommercial(reply), yes) << reply;
    EXPECT_FALSE(CCommercialDlg::ReplyHasCommercial(std::string(500, ' ') + "Success: 3"));

    // The server name ends at the first slash, backslash or question mark and gets one closing
    // slash. Without a scheme in the setting https is used, and an empty name stays empty rather
    // than becoming "/".
    const struct {
        const char* site;
        const char* scheme;
        const char* server;
    } sites[] = {
        {"updates.example.com\\kwd\\files", "https://", "updates.example.com/"},
        {"/x", "https://", ""},
        {"host", "https://", "host/"},
        {"host?query", "https://", "host/"},
        {"http://plain.example.com/path", "http://", "plain.example.com/"},
        {"https://secure.example.com/path", "https://", "secure.example.com/"},
    };
    for (const auto& s : sites) {
        std::string scheme;
        EXPECT_EQ(CCommercialDlg::ServerOf(s.site, scheme), s.server) << s.site;
        EXPECT_EQ(scheme, s.scheme) << s.site;
    }
}

TEST_F(CommercialRules, UrlsTakeTheSettingsSchemeAndEncodedValues)
{
    auto dlg = Make();
    SetScript("CommercialEnabledScript", nullptr);
    EXPECT_EQ(dlg->CommercialCheckURL(), "https://127.0.0.1:8080/cgi-bin/HasCommercial.pl?UserID=branch%207");
    EXPECT_EQ(dlg->GetCommercialURL(),
              "https://127.0.0.1:8080/cgi-bin/GetCommercial.pl?UserID=branch%207&Project=proj");
    SetScript("CommercialScript", "ads/get");
    EXPECT_EQ(dlg->GetCommercialURL(), "https://127.0.0.1:8080/ads/get?UserID=branch%207&Project=proj");
    // An empty page script gives an empty URL, where a missing one would give the built-in path.
    SetScript("CommercialScript", "");
    EXPECT_EQ(dlg->GetCommercialURL(), "");
}

TEST_F(CommercialRules, NormalRunStaysOpenUntilClosed)
{
    // This client would announce an advertisement, so finding no recorded request proves that the
    // empty script, not the answer, kept the dialog from asking.
    auto* check = new GatedClient("Success: 1");
    auto dlg = Make(check);
    Open(*dlg);
    // An empty script asks nothing: compact layout, the run starts at the first tick.
    EXPECT_TRUE(check->urls.empty());
    EXPECT_EQ(window.compact, 1);
    // With a wait of 0 this is only a test of the event: WaitAny returns the event's own value if
    // it is set and 0 if not.
    EXPECT_EQ(record.WaitAny(CDO::GoEvent, 0), CDO::GoEvent);
    EXPECT_TRUE(dlg->IsBusy());
    EXPECT_TRUE(dlg->IsCommercialComplete());

    // Changes the dialog's state only. The window gets the text and the Close button at the next
    // tick of ExitCheckTimer.
    dlg->SetUpdateComplete(0);
    EXPECT_FALSE(dlg->IsBusy());
    ASSERT_TRUE(window.Fire(*dlg, CCommercialDlg::ExitCheckTimer));
    EXPECT_EQ(window.status, "Update complete, click on \"Close\" to continue");
    EXPECT_EQ(window.button, "&Close");
    EXPECT_TRUE(dlg->IsDone());
    // Without a confirmed cancel no ExitTimer is set, so the window stays open until the user
    // closes it.
    EXPECT_FALSE(window.timers.count(CCommercialDlg::ExitTimer));
    EXPECT_EQ(window.ended, 0);
    // Close now ends the dialog without touching the run.
    dlg->OnCancel();
    // The dialog ends with EndCancel even here. What tells this apart from a real cancel is the
    // record, whose cancelled flag stays false.
    EXPECT_EQ(window.ended, CCommercialDlg::EndCancel);
    EXPECT_FALSE(record.cancelled);
    EXPECT_TRUE(window.questions.empty());
}

// A failed run's window says why, on a line of its own after the status; a run that did not
// fail says nothing more, whatever cause the record holds.
TEST_F(CommercialRules, FailureWindowShowsTheCause)
{
    const std::string cause = "The update site's certificate is not one this computer trusts, so nothing was "
                              "fetched. Ask your support desk to check the machine setting TrustedCertificates. "
                              "(Certificate error 12045)";
    const struct {
        int doneCode;
        std::string status;
    } cases[] = {
        {1, std::string("Update Failed, press \"Close\" to continue\n") + cause},
        {2, std::string("Update Timed Out, press \"Close\" to continue\n") + cause},
        {0, "Update complete, click on \"Close\" to continue"},
        {3, "Update Cancelled, press \"Close\" to continue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doneCode);
        // Set for the codes 0 and 3 as well, so those rows prove that the dialog decides by the
        // code and not by whether a cause is there.
        record.SetFailureCause(cause);
        // The window is not reset between rounds. That is harmless, because Open checks that the
        // status went back to the opening text.
        auto dlg = Make(new GatedClient("Success: 0"));
        Open(*dlg);
        dlg->SetUpdateComplete(c.doneCode);
        ASSERT_TRUE(window.Fire(*dlg, CCommercialDlg::ExitCheckTimer));
        EXPECT_EQ(window.status, c.status);
    }
    // Without a known cause the status stands alone.
    record.SetFailureCause("");
    // An empty cause must add no line break either.
    EXPECT_EQ(downloader_text::DoneTextWithCause(1, ""), "Update Failed, press \"Close\" to continue");
}

TEST_F(CommercialRules, CancelIdleAndBusy)
{
    {
        SCOPED_TRACE("idle, before the run starts");
        auto dlg = Make();
        // Timer 1 is not fired here, so the run has not started and the cancel needs no
        // confirmation.
        dlg->OnInitDialog();
        dlg->OnCancel();
        EXPECT_TRUE(window.questions.empty());
        EXPECT_EQ(window.ended, CCommercialDlg::EndCancel);
        EXPECT_TRUE(record.cancelled);
        EXPECT_EQ(record.WaitAny(CDO::AbortEvent, 0), CDO::AbortEvent);
    }
    // The record is shared by the blocks of this test, and the next block expects the flag to be
    // false after a No.
    record.cancelled = false;
    window.Reset();
    {
        SCOPED_TRACE("busy, no check made: asked; No changes nothing");
        auto dlg = Make();
        Open(*dlg);
        window.answerYes = false;
        dlg->OnCancel();
        ASSERT_EQ(window.questions, std::vector<std::string>{"Cancel the update?"});
        EXPECT_EQ(window.ended, 0);
        EXPECT_FALSE(record.cancelled);
        EXPECT_TRUE(dlg->IsBusy());
    }
    // This also sets answerYes back to true, which the next block relies on to confirm its cancel.
    window.Reset();
    {
        SCOPED_TRACE("busy, confirmed: cancelled, code 3, closes itself");
        auto dlg = Make();
        Open(*dlg);
        dlg->OnCancel();
        EXPECT_TRUE(record.cancelled);
        EXPECT_EQ(record.WaitAny(CDO::AbortEvent, 0), CDO::AbortEvent);
        // A confirmed cancel is the case in which the dialog may close by itself: the tick of
        // ExitCheckTimer shows the text and sets ExitTimer, whose tick then ends the dialog with
        // EndOk instead of EndCancel.
        EXPECT_TRUE(dlg->IsAutoCloseAllowed());
        EXPECT_TRUE(dlg->IsDone());
        EXPECT_EQ(window.button, "&Close");
        ASSERT_TRUE(window.Fire(*dlg, CCommercialDlg::ExitCheckTimer));
        EXPECT_EQ(window.status, "Update Cancelled, press \"Close\" to continue");
        ASSERT_TRUE(window.Fire(*dlg, CCommercialDlg::ExitTimer));
        EXPECT_EQ(window.ended, CCommercialDlg::EndOk);
    }
}

TEST_F(CommercialRules, CancelWithAnAdvertisementTransfer)
{
    SetScript("CommercialEnabledScript", "has?");
    SetScript("CommercialScript", "");
    {
        SCOPED_TRACE("while the check runs: asked, and the run never starts");
        // The gate is closed, so the check stays in progress and the dialog is busy before any Go
        // event was set.
        auto* check = new GatedClient("Success: 1", false);
        auto dlg = Make(check);
        Open(*dlg);
        EXPECT_TRUE(dlg->IsBusy());
        EXPECT_EQ(record.WaitAny(CDO::GoEvent, 0), 0u);
        dlg->OnCancel();
        EXPECT_EQ(window.questions.size(), 1u);
        EXPECT_TRUE(record.cancelled);
        // Opened only after the cancel: even if the reply got through, the work it posts must not
        // start the run. RunPosted delivers that work and the Go event must still be unset.
        check->Open();
        window.RunPosted();
        EXPECT_EQ(record.WaitAny(CDO::GoEvent, 0), 0u);
        EXPECT_TRUE(dlg->IsDone());
        EXPECT_TRUE(window.Fire(*dlg, CCommercialDlg::ExitCheckTimer));
        EXPECT_TRUE(window.Fire(*dlg, CCommercialDlg::ExitTimer));
        EXPECT_EQ(window.ended, CCommercialDlg::EndOk);
    }
    record.cancelled = false;
    // The run record and its events are shared by both blocks, so the first run's Abort is waited
    // for here, and its result is not needed.
    record.WaitAny(CDO::AbortEvent, 0);
    window.Reset();
    {
        SCOPED_TRACE("after the check answered: not asked, ended at once");
        auto* check = new GatedClient("Success: 0");
        auto dlg = Make(check);
        Open(*dlg);
        window.RunPosted();
        // The script "has?" already ends in a question mark and no second one is added. The
        // advertisement test uses "has" and "page" without it and gets one.
        ASSERT_EQ(check->urls, std::vector<std::string>{"https://127.0.0.1:8080/has?UserID=branch%207"});
        EXPECT_EQ(record.WaitAny(CDO::GoEvent, 0), CDO::GoEvent);
        EXPECT_TRUE(dlg->IsBusy());
        EXPECT_FALSE(dlg->HasCommercial());
        // The run is busy here as well, but once the check has been answered the dialog ends
        // without a question, unlike the busy run without a check in the test above.
        dlg->OnCancel();
        EXPECT_TRUE(window.questions.empty());
        EXPECT_EQ(window.ended, CCommercialDlg::EndCancel);
        EXPECT_TRUE(record.cancelled);
    }
}

TEST_F(CommercialRules, AdvertisementPageShownThenItsReadingTimeEnds)
{
    SetScript("CommercialEnabledScript", "has");
    SetScript("CommercialScript", "page");
    auto* check = new GatedClient("Success: 3");
    auto* page = new GatedClient("<html><body>Offer</body></html>");
    auto dlg = Make(check, page);
    Open(*dlg);
    window.RunPosted();  // the check's answer
    EXPECT_TRUE(dlg->HasCommercial());
    EXPECT_TRUE(window.browser);
    // With an advertisement the layout keeps its full size; the compact one is for runs that show
    // none.
    EXPECT_EQ(window.compact, 0);
    EXPECT_EQ(record.WaitAny(CDO::GoEvent, 0), CDO::GoEvent);
    // The page is fetched only after the check's answer was handled, so it needs a second call
    // that waits for the next posted item.
    window.RunPosted();  // the page
    EXPECT_EQ(page->urls, std::vector<std::string>{"https://127.0.0.1:8080/page?UserID=branch%207&Project=proj"});
    EXPECT_EQ(window.page, "<html><body>Offer</body></html>");
    // The page's arrival must stop the download timer and start the reading time of 120000 ms,
    // which is two minutes.
    EXPECT_FALSE(window.timers.count(CCommercialDlg::CommercialDownloadTimer));
    EXPECT_EQ(window.timers[CCommercialDlg::CommercialReadTimer], 120000u);
    // The run ends first: the result shows, the dialog waits for the advertisement and the user.
    dlg->SetUpdateComplete(1);
    // The first tick shows the result while the advertisement is still being read. The later tick,
    // after the reading time, must still set no ExitTimer, because closing is left to the user.
    ASSERT_TRUE(window.Fire(*dlg, CCommercialDlg::ExitCheckTimer));
    EXPECT_EQ(window.status, "Update Failed, press \"Close\" to continue");
    EXPECT_FALSE(dlg->IsCommercialComplete());
    ASSERT_TRUE(window.Fire(*dlg, CCommercialDlg::CommercialReadTimer));
    EXPECT_TRUE(dlg->IsCommercialComplete());
    ASSERT_TRUE(window.Fire(*dlg, CCommercialDlg::ExitCheckTimer));
    EXPECT_FALSE(window.timers.count(CCommercialDlg::ExitTimer));
    EXPECT_EQ(window.ended, 0);
}

TEST_F(CommercialRules, FailedCheckMeansNoAdvertisement)
{
    SetScript("CommercialEnabledScript", "has");
    // The gate stays closed and Abort ends the request, so Get returns false. The dialog must take
    // that as an answered check without an advertisement and still start the run.
    auto* check = new GatedClient("", false);
    auto dlg = Make(check);
    Open(*dlg);
    check->Abort();
    window.RunPosted();
    EXPECT_TRUE(dlg->IsCommercialAsked());
    EXPECT_FALSE(dlg->HasCommercial());
    EXPECT_EQ(window.compact, 1);
    EXPECT_EQ(record.WaitAny(CDO::GoEvent, 0), CDO::GoEvent);
}

TEST(DownloadOptionsRules, ChoicesFieldsAndTooltips)
{
    TempRegistry registry;
    // The order of the arguments is size and time of the whole update, then size and time of the
    // critical part, as the fields below show.
    DownloadOptionsDlg dlg(1500, 12, 300, 3);
    dlg.OnInitDialog();
    // Until a button is pressed the choice is Cancel, so a dialog closed in another way downloads
    // nothing by default.
    EXPECT_EQ(dlg.GetChoice(), DownloadOptionsDlg::Cancel);
    EXPECT_TRUE(dlg.IsCriticalEnabled());
    const std::pair<int, const char*> fields[] = {{IDC_OPTIONS_ALL_SIZE, "1500"}, {IDC_OPTIONS_ALL_TIME, "12"},
                                                  {IDC_OPTIONS_CRITICAL_SIZE, "300"}, {IDC_OPTIONS_CRITICAL_TIME, "3"}};
    for (const auto& [id, text] : fields) EXPECT_EQ(dlg.FieldText(id), text) << id;
    // The figures appear in the tips of the two choices only. Ids without a tip give an empty
    // text.
    const std::pair<int, const char*> tips[] = {
        {IDC_OPTIONS_ALL, "Download the entire update 1500 kilobytes, 12 minutes estimated time"},
        {IDC_OPTIONS_CRITICAL, "Download only critical updates 300 kilobytes, 3 minutes estimated time"},
        {IDC_OPTIONS_CANCEL, "Cancel the download entirely"},
        {IDC_OPTIONS_ALL_SIZE, "Number of kilobytes to download if Total Download is selected"},
        {IDC_OPTIONS_CRITICAL_SIZE, "Number of kilobytes to download if only Critical Download is selected"},
        {IDC_OPTIONS_ALL_TIME, "Estimated time to download if Total Download is selected"},
        {IDC_OPTIONS_CRITICAL_TIME, "Estimated time to download if only Critical Download is selected"},
        {0, ""},
        {-1, ""},  // a label
    };
    for (const auto& [id, text] : tips) EXPECT_EQ(dlg.ToolTipText(id), text) << id;
    // Long numbers stay within the tooltip's 79 characters.
    EXPECT_EQ(DownloadOptionsDlg(4000000000u, 4000000000u, 0, 0).ToolTipText(IDC_OPTIONS_ALL).size(), 79u);

    dlg.OnAll();
    EXPECT_EQ(dlg.GetChoice(), DownloadOptionsDlg::AllComponents);
    dlg.OnCritical();
    EXPECT_EQ(dlg.GetChoice(), DownloadOptionsDlg::CriticalOnly);
    dlg.OnCancel();
    EXPECT_EQ(dlg.GetChoice(), DownloadOptionsDlg::Cancel);
    // When the critical part is as large as the whole update the two choices would be the same, so
    // the critical one is disabled.
    EXPECT_FALSE(DownloadOptionsDlg(300, 3, 300, 3).IsCriticalEnabled());
}

}  // namespace
