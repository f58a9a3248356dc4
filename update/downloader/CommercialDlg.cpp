/*
 * Drives the update dialog as a chain of one-shot timers on the window's thread, with two fetches
 * on threads of their own. OnInitDialog arms a timer that leads to LoadCommercial; the check's
 * answer is posted back to the window's thread, the panel is set up or skipped, and StartRun then
 * signals the run to go. Two ends are tracked apart, the update's and the advertisement's, and
 * reaching either one arms ExitCheckTimer, whose handler looks at both flags. The dialog closes by
 * itself only after a confirmed cancel has set m_autoClose; otherwise it stays open until the user
 * closes it.
 */
#include "update/downloader/CommercialDlg.h"

#include "platform/file/file.h"
#include "update/downloader/AsyncInetFile.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include <cctype>
#include <cstdlib>

namespace downloader_text {

// Codes outside 1 to 5, 0 among them, read as a completed update, so a new failure code needs its
// own case here.
const char* DoneText(int doneCode)
{
    switch (doneCode) {
    case 1: return "Update Failed, press \"Close\" to continue";
    case 2: return "Update Timed Out, press \"Close\" to continue";
    case 3: return "Update Cancelled, press \"Close\" to continue";
    case 4: return "Access Denied, press \"Close\" to continue";
    case 5: return "Update Limit Exceeded, press \"Close\" to continue";
    default: return "Update complete, click on \"Close\" to continue";
    }
}

// Code 3, a cancel, and the completed codes drop the cause even when one is passed. For example,
// code 2 with a cause gives two lines, while code 3 with the same cause gives one.
std::string DoneTextWithCause(int doneCode, const std::string& cause)
{
    std::string text = DoneText(doneCode);
    const bool failed = doneCode == 1 || doneCode == 2 || doneCode == 4 || doneCode == 5;
    if (failed && !cause.empty()) text += "\n" + cause;
    return text;
}

}  // namespace downloader_text

namespace {

class HttpAdvertisementClient : public AdvertisementClient {
public:
    // Runs on a fetch thread, where an escaping exception would end the process, so a failed
    // transfer becomes false. The reply is then left untouched.
    bool Get(const std::string& url, std::string& reply) override
    {
        CMemFile file(1024);
        try {
            m_transfer.GetFile(url, file);
        } catch (...) {
            return false;
        }
        // Copied by length, so zero bytes in the reply do not cut it short.
        reply.assign(reinterpret_cast<const char*>(file.GetData()), static_cast<size_t>(file.GetLength()));
        return true;
    }
    void Abort() override { m_transfer.Abort(); }

private:
    CAsyncInetFile m_transfer{"KWD", 0};
};

}  // namespace

std::unique_ptr<AdvertisementClient> MakeHttpAdvertisementClient() { return std::make_unique<HttpAdvertisementClient>(); }

CCommercialDlg::CCommercialDlg(Window& window, CDO* record, std::string site, std::string project,
                               std::string userBranch, std::unique_ptr<AdvertisementClient> checkClient,
                               std::unique_ptr<AdvertisementClient> pageClient)
    : m_window(window), m_record(record), m_site(std::move(site)), m_project(std::move(project)),
      m_userBranch(std::move(userBranch)), m_checkClient(std::move(checkClient)), m_pageClient(std::move(pageClient))
{
    if (!m_checkClient) m_checkClient = MakeHttpAdvertisementClient();
    if (!m_pageClient) m_pageClient = MakeHttpAdvertisementClient();
}

CCommercialDlg::~CCommercialDlg() { JoinFetches(); }

// Called from the destructor: both threads capture this, and destroying a std::thread that is
// still joinable terminates the process.
void CCommercialDlg::JoinFetches()
{
    // A fetch still running belongs to a dialog that goes: it is stopped and posts nothing more.
    {
        // The lock is held just for setting the flag. A fetch thread may need it in PostToWindow
        // before it can finish, so keeping it across the joins below would deadlock.
        std::lock_guard<std::mutex> lock(m_postLock);
        m_closing = true;
    }
    if (m_checkThread.joinable()) {
        m_checkClient->Abort();
        m_checkThread.join();
    }
    if (m_pageThread.joinable()) {
        m_pageClient->Abort();
        m_pageThread.join();
    }
}

std::string CCommercialDlg::ServerOf(const std::string& site, std::string& scheme)
{
    std::string server, path;
    CManifestParser::SplitSiteSetting(site, scheme, server, path);
    return server;
}

bool CCommercialDlg::ReplyHasCommercial(const std::string& reply)
{
    const std::string head = reply.substr(0, 500);
    static constexpr const char kSuccess[] = "Success: ";
    // The prefix is 9 characters long and case-sensitive; a reply shorter than that compares
    // unequal and means no advertisement.
    if (head.compare(0, sizeof kSuccess - 1, kSuccess) != 0) return false;
    const char* digits = head.c_str() + sizeof kSuccess - 1;
    // Decimal, leading digits only: "Success: 3x" is 3, "Success: x" is 0.
    long number = 0;
    // The terminating zero of head ends the loop when the digits run to its end. "Success: 007"
    // gives 7 and counts as yes, "Success: 0" gives 0 and counts as no.
    for (const char* p = digits; std::isdigit(static_cast<unsigned char>(*p)) && number < 1000000000; ++p)
        number = number * 10 + (*p - '0');
    return number != 0;
}

// An empty script setting yields an empty URL, which callers take as "do not fetch". Otherwise the
// parts join as scheme, server with its closing slash, script ending in "?", then UserID with the
// encoded branch, so further parameters must start with "&".
std::string CCommercialDlg::UrlOf(const char* setting, const char* defaultScript) const
{
    std::string script = ServiceSettings().GetMachineProfileString(m_project, setting, defaultScript);
    if (script.empty()) return {};
    script = EnsureSuffix(script, "?");
    std::string scheme;
    const std::string server = ServerOf(m_site, scheme);
    return scheme + server + script + "UserID=" + EncodeUrlValue(m_userBranch);
}

std::string CCommercialDlg::CommercialCheckURL() const { return UrlOf("CommercialEnabledScript", kDefaultEnabledScript); }

std::string CCommercialDlg::GetCommercialURL() const
{
    std::string url = UrlOf("CommercialScript", kDefaultScript);
    if (url.empty()) return url;
    url += "&Project=" + EncodeUrlValue(m_project);
    ServiceTrace().TRACE("Commercial URL: %s\n", url.c_str());
    return url;
}

// Testing m_closing and posting happen under one lock, so once JoinFetches has set the flag no
// further work is queued.
void CCommercialDlg::PostToWindow(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_postLock);
    if (!m_closing) m_window.Post(std::move(work));
}

void CCommercialDlg::OnInitDialog()
{
    auto& trace = ServiceTrace();
    trace.TRACE("DLG: OnInitDialog\n");
    trace.TRACE("Project %s.", m_project.c_str());
    trace.TRACE("Site %s.", m_site.c_str());
    m_window.SetStatusText(downloader_text::kChecking);
    m_autoClose = false;
    trace.TRACE("DLG: Set Init Dialog Timer\n");
    m_window.SetTimer(InitTimer, 500);
}

// Each case kills its own timer, which makes the timers act once; a later step has to set one
// again to get another call.
void CCommercialDlg::OnTimer(unsigned id)
{
    auto& trace = ServiceTrace();
    switch (id) {
    case InitTimer:
        m_window.KillTimer(InitTimer);
        LoadCommercial();
        break;
    case ExitTimer:
        m_window.KillTimer(ExitTimer);
        m_window.ForgetBrowser();
        m_browser = false;
        m_window.EndDialog(EndOk);
        break;
    // The time for check and page together ran out. Clearing m_browser makes a page that arrives
    // later be dropped instead of shown.
    case CommercialDownloadTimer:
        trace.TRACE("HandleCommercialDownloadTimeout\n");
        m_downloading = false;
        m_pageComplete = false;
        SetCommercialComplete();
        m_window.KillTimer(CommercialDownloadTimer);
        m_window.ForgetBrowser();
        m_browser = false;
        break;
    case CommercialReadTimer:
        m_window.KillTimer(CommercialReadTimer);
        trace.TRACE("HandleCommercialReadTimeout\n");
        m_downloading = false;
        SetCommercialComplete();
        break;
    case ExitCheckTimer:
        // The advertisement ended first. Stopping here loses nothing, because SetUpdateComplete
        // arms this timer again.
        if (!m_updateComplete) {
            m_window.KillTimer(ExitCheckTimer);
            return;
        }
        m_window.SetStatusText(
            downloader_text::DoneTextWithCause(m_resultCode, m_record ? m_record->FailureCause() : std::string()));
        UpdateBusyControls();
        m_window.KillTimer(ExitCheckTimer);
        // The result is already on display, but closing waits for the advertisement;
        // SetCommercialComplete arms the timer again and this case then runs a second time.
        if (!m_commercialComplete) return;
        if (m_autoClose) m_window.SetTimer(ExitTimer, 500);
        break;
    default: break;
    }
}

void CCommercialDlg::LoadCommercial()
{
    auto& trace = ServiceTrace();
    if (m_loaded) {
        trace.TRACE("Duplicate Skip in LoadCommercial\n");
        return;
    }
    trace.TRACE("Start in LoadCommercial\n");
    m_loaded = true;
    trace.TRACE("Set Commercial Download Timer\n");
    // Armed before the check and not restarted for the page, so the 300000 ms cover both: a check
    // that takes two minutes leaves three for the page.
    m_window.SetTimer(CommercialDownloadTimer, kCommercialDownloadMs);
    const std::string url = CommercialCheckURL();
    if (url.empty()) {
        m_asked = true;
        FinishLoadCommercial(false);
        return;
    }
    // The check runs beside the window; the dialog is busy until it answers.
    m_busy = true;
    m_checkTransferMade = true;
    m_checkRunning = true;
    trace.TRACE("Performing HTTP Query: %s\n", url.c_str());
    m_checkThread = std::thread([this, url] {
        std::string reply;
        const bool fetched = m_checkClient->Get(url, reply);
        PostToWindow([this, fetched, reply] {
            m_checkRunning = false;
            m_busy = false;
            // The fetch thread has nothing left to do but return from its post, so the join is
            // short. The id test covers work run on the fetch thread itself, since a thread cannot
            // join itself.
            if (m_checkThread.joinable() && m_checkThread.get_id() != std::this_thread::get_id()) m_checkThread.join();
            bool yes = false;
            if (fetched) {
                ServiceTrace().TRACE("HasCommercial Reply: [%s]\n                 Ok: [%s]\n",
                                     reply.substr(0, 500).c_str(), "Success: ");
                yes = ReplyHasCommercial(reply);
            } else {
                ServiceTrace().TRACE("CommercialCheck Failed!\n");
            }
            m_asked = true;
            FinishLoadCommercial(yes);
        });
    });
}

// StartRun stands outside the try, so the run is released whether the answer was yes, no, or
// setting up the panel threw.
void CCommercialDlg::FinishLoadCommercial(bool hasCommercial)
{
    auto& trace = ServiceTrace();
    m_hasCommercial = hasCommercial;
    try {
        if (hasCommercial) {
            trace.TRACE("Has Commercial!");
            CreateBrowser();
            m_window.FitToProgressBars();
        } else {
            trace.TRACE("No Commercial!");
            m_window.CompactLayout();
            SetCommercialComplete();
            m_window.FitToProgressBars();
        }
        trace.TRACE("Done in LoadCommercial\n");
    } catch (...) {
        SetCommercialComplete();
        trace.TRACE("Exception in LoadCommercial\n");
    }
    StartRun();
}

void CCommercialDlg::StartRun()
{
    // A run cancelled while the check ran has already ended for the window.
    if (m_record == nullptr || m_done) return;
    m_record->Signal(CDO::GoEvent);
    m_busy = true;
}

// When the panel cannot be made or the page URL is empty, the advertisement is not marked complete
// here; the download timer set in LoadCommercial does that later.
void CCommercialDlg::CreateBrowser()
{
    auto& trace = ServiceTrace();
    if (!m_window.CreateBrowser()) {
        m_window.CompactLayout();
        return;
    }
    m_browser = true;
    trace.TRACE("Browser Created!\n");
    const std::string url = GetCommercialURL();
    trace.TRACE("Navigation Started:%s\n", url.c_str());
    if (url.empty()) return;
    OnDownloadBegin();
    m_pageThread = std::thread([this, url] {
        std::string page;
        if (!m_pageClient->Get(url, page)) return;  // never completes: timer 3 gives it up
        PostToWindow([this, page] {
            // The download timer may have given up the panel between the fetch and this call.
            if (!m_browser) return;
            m_window.ShowPage(page);
            OnDocumentComplete();
        });
    });
}

void CCommercialDlg::OnDownloadBegin()
{
    ServiceTrace().TRACE("OnDownloadBeginExplorer1\n");
    m_downloading = true;
    m_pageComplete = false;
}

// Swaps the download limit for the reading time: from here the advertisement counts as finished
// after 120000 ms, two minutes.
void CCommercialDlg::OnDocumentComplete()
{
    m_pageComplete = true;
    m_window.KillTimer(CommercialDownloadTimer);
    m_window.SetTimer(CommercialReadTimer, kCommercialReadMs);
}

// Kills both advertisement timers first, so neither fires later for an advertisement that has
// already ended.
void CCommercialDlg::SetCommercialComplete()
{
    m_window.KillTimer(CommercialDownloadTimer);
    m_window.KillTimer(CommercialReadTimer);
    m_commercialComplete = true;
    SetShutdownTimer();
}

void CCommercialDlg::SetShutdownTimer()
{
    ServiceTrace().TRACE("SetShutdownTimer...\n");
    m_window.SetTimer(ExitCheckTimer, 500);
}

// Only records the result; the status text and the done state follow when ExitCheckTimer fires 500
// ms later.
void CCommercialDlg::SetUpdateComplete(int doneCode)
{
    m_resultCode = doneCode;
    m_updateComplete = true;
    m_busy = false;
    SetShutdownTimer();
}

void CCommercialDlg::SetStatusText(const std::string& text) { m_window.SetStatusText(text); }

void CCommercialDlg::UpdateBusyControls()
{
    m_busy = false;
    m_window.ShowDoneState();
    m_done = true;
}

void CCommercialDlg::RequestAutoClose()
{
    m_autoClose = true;
    SetCommercialComplete();
}

void CCommercialDlg::CancelRun()
{
    if (m_record == nullptr) return;
    // A run that has already ended keeps its outcome and is not marked cancelled, though
    // AbortEvent is still signalled. The flag is set before the signal, so it is in place when a
    // waiter wakes.
    if (!m_done) m_record->cancelled = true;
    m_record->Signal(CDO::AbortEvent);
}

void CCommercialDlg::OnCancel()
{
    // m_checkTransferMade stays true once set, so after a check was made its running state decides
    // and m_busy has no say; m_busy counts when no check was sent.
    const bool idle = m_checkTransferMade ? !m_checkRunning : !m_busy;
    if (idle) {
        CancelRun();
        m_window.EndDialog(EndCancel);
        return;
    }
    if (!m_window.AskYesNo(downloader_text::kQueryAbort)) return;
    // CancelRun must come before UpdateBusyControls, which sets m_done and would keep the run from
    // being marked cancelled. With both ends now flagged, ExitCheckTimer and then ExitTimer, 500
    // ms each, close the dialog with EndOk about a second later.
    CancelRun();
    RequestAutoClose();
    SetUpdateComplete(3);
    UpdateBusyControls();
}
