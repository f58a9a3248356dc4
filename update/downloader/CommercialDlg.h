// The update progress dialog (IDD 201) as rules: what it shows while a run works, when the run
// starts, how Cancel behaves, and the advertisement panel's check, page and timers. The window
// (CommercialDlgWx.h, or a test's fake) carries out what the rules ask through Window and calls
// the handlers on its own thread; nothing here touches a toolkit.
//
// Threads: the advertisement check and the page are fetched on a thread of the dialog's own, so
// the window stays responsive; their results come back through Window::Post. The run's worker
// reaches the dialog only through the run record's callbacks, which the window hands to its
// thread before calling SetUpdateComplete or SetStatusText.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CDO;

constexpr int IDD_COMMERCIAL = 201;
constexpr int IDC_COMMERCIAL_PLACEHOLDER = 1021;
constexpr int IDC_COMMERCIAL_STATUS = 1014;
constexpr int IDC_COMMERCIAL_ITEM_BAR = 1011;
constexpr int IDC_COMMERCIAL_OVERALL_BAR = 1012;
constexpr int IDC_COMMERCIAL_BROWSER = 9999;

// The dialog texts of the service's string table.
namespace downloader_text {
constexpr unsigned IDS_QUERY_ABORT = 209;
// The caption of the dialog and of its question.
constexpr const char* kCaption = "Tolvane Software Update";
constexpr const char* kQueryAbort = "Cancel the update?";
constexpr const char* kChecking = "Checking for Updates....";
// The status text for a run's done code (1 failed, 2 timed out, 3 cancelled, 4 access denied,
// 5 limit exceeded, any other complete).
const char* DoneText(int doneCode);
// The status text of a run that ended with doneCode, followed on a line of its own by the cause
// of a failure (a done code of 1, 2, 4 or 5) when one is known.
std::string DoneTextWithCause(int doneCode, const std::string& cause);
}  // namespace downloader_text

// Fetches one page over HTTP; Abort may be called from any thread while Get runs.
class AdvertisementClient {
public:
    virtual ~AdvertisementClient() = default;
    virtual bool Get(const std::string& url, std::string& reply) = 0;
    virtual void Abort() = 0;
};
// The service's transfer (agent "KWD"), into memory.
std::unique_ptr<AdvertisementClient> MakeHttpAdvertisementClient();

class CCommercialDlg {
public:
    enum Timer : unsigned { InitTimer = 1, ExitTimer = 2, CommercialDownloadTimer = 3, CommercialReadTimer = 4,
                            ExitCheckTimer = 5 };
    static constexpr unsigned kCommercialDownloadMs = 300000;
    static constexpr unsigned kCommercialReadMs = 120000;
    static constexpr const char* kDefaultEnabledScript = "cgi-bin/HasCommercial.pl?";
    static constexpr const char* kDefaultScript = "cgi-bin/GetCommercial.pl?";
    enum EndCode { EndOk = 1, EndCancel = 2 };

    class Window {
    public:
        virtual ~Window() = default;
        virtual void SetTimer(unsigned id, unsigned milliseconds) = 0;
        virtual void KillTimer(unsigned id) = 0;
        virtual void SetStatusText(const std::string& text) = 0;
        // Both bars back to 0..100 at 0, the button reading "&Close".
        virtual void ShowDoneState() = 0;
        virtual void EndDialog(int endCode) = 0;
        // Yes/No question; true for Yes.
        virtual bool AskYesNo(const std::string& text) = 0;
        // The panel over the placeholder; false when it cannot be made.
        virtual bool CreateBrowser() = 0;
        // Shows the fetched page in the panel and widens the dialog to its laid-out width.
        virtual void ShowPage(const std::string& html) = 0;
        virtual void ForgetBrowser() = 0;
        // No advertisement: the controls move up over the placeholder.
        virtual void CompactLayout() = 0;
        virtual void FitToProgressBars() = 0;
        // Runs work on the window's thread later; callable from any thread.
        virtual void Post(std::function<void()> work) = 0;
    };

    // site: the project's Site setting; userBranch: the user's branch on that site.
    CCommercialDlg(Window& window, CDO* record, std::string site, std::string project, std::string userBranch,
                   std::unique_ptr<AdvertisementClient> checkClient = nullptr,
                   std::unique_ptr<AdvertisementClient> pageClient = nullptr);
    ~CCommercialDlg();
    CCommercialDlg(const CCommercialDlg&) = delete;
    CCommercialDlg& operator=(const CCommercialDlg&) = delete;

    // --- Handlers the window calls on its thread -------------------------------------------------
    void OnInitDialog();
    void OnTimer(unsigned id);
    // The Cancel/Close button and the close box.
    void OnCancel();
    void OnDownloadBegin();
    void OnDocumentComplete();
    // The run's done code and status text, once handed to this thread.
    void SetUpdateComplete(int doneCode);
    void SetStatusText(const std::string& text);

    // --- Text rules -----------------------------------------------------------------------------
    // The site cut at its first '?', '/' or '\' (before it, the server), ended with "/"; an
    // empty server stays empty. The scheme is the site's ("http://" when it names none).
    static std::string ServerOf(const std::string& site, std::string& scheme);
    // A reply means an advertisement when it begins with "Success: " and the number after it is
    // not 0. Only its first 500 bytes are read.
    static bool ReplyHasCommercial(const std::string& reply);
    // Machine settings of the project: "CommercialEnabledScript" and "CommercialScript", made to
    // end in "?"; empty when the setting is empty.
    std::string CommercialCheckURL() const;
    std::string GetCommercialURL() const;

    // --- State (tests) --------------------------------------------------------------------------
    bool IsBusy() const { return m_busy; }
    bool IsDone() const { return m_done; }
    bool IsAutoCloseAllowed() const { return m_autoClose; }
    bool IsUpdateComplete() const { return m_updateComplete; }
    bool IsCommercialComplete() const { return m_commercialComplete; }
    bool HasCommercial() const { return m_hasCommercial; }
    bool IsCommercialAsked() const { return m_asked; }
    bool IsCheckRunning() const { return m_checkRunning; }
    int GetResultCode() const { return m_resultCode; }

private:
    void LoadCommercial();
    void FinishLoadCommercial(bool hasCommercial);
    void CreateBrowser();
    void StartRun();
    void SetCommercialComplete();
    void SetShutdownTimer();
    void UpdateBusyControls();
    void RequestAutoClose();
    void CancelRun();
    std::string UrlOf(const char* setting, const char* defaultScript) const;
    void JoinFetches();
    // Post from a fetch thread; nothing once the dialog is going.
    void PostToWindow(std::function<void()> work);

    Window& m_window;
    CDO* m_record;
    std::string m_site;
    std::string m_project;
    std::string m_userBranch;
    std::unique_ptr<AdvertisementClient> m_checkClient;
    std::unique_ptr<AdvertisementClient> m_pageClient;
    std::thread m_checkThread;
    std::thread m_pageThread;
    // Set once the check's transfer was made; running while it fetches.
    bool m_checkTransferMade = false;
    std::atomic<bool> m_checkRunning{false};
    std::mutex m_postLock;
    bool m_closing = false;

    bool m_asked = false;
    bool m_hasCommercial = false;
    bool m_loaded = false;
    bool m_browser = false;
    bool m_autoClose = false;
    int m_resultCode = 0;
    bool m_downloading = false;
    bool m_pageComplete = false;
    bool m_commercialComplete = false;
    bool m_updateComplete = false;
    bool m_busy = false;
    bool m_done = false;
};
