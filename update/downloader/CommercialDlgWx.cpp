/*
 * Shows a download run in wx windows and carries the worker thread's requests to the
 * user-interface thread. WxRunView puts its callbacks and bars into the run's CDO record, then
 * Show holds a modal CommercialWindow open; a CCommercialDlg makes the decisions and drives that
 * window through the Window interface. Texts, bar moves and done codes go through ToWindow and are
 * not waited for, while questions go through OnWindowThread, where the worker waits for the
 * answer. m_lock guards the record and window pointers that both threads read.
 */
#include "update/downloader/CommercialDlgWx.h"

#include "platform/base/base.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_wx.h"
#include "update/downloader/CommercialDlg.h"
#include "update/downloader/Download.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"

#include <algorithm>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/gdicmn.h>
#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>

// Declared outside the unnamed namespace so that the call in WxRunView::Show means the external
// function defined further down; a declaration inside the namespace would name a different one.
void NotifyRunWindowShown(wxDialog* dialog);

namespace {

std::mutex g_hookLock;
std::function<void(wxDialog*)> g_shownHook;

// The text is Windows-1252 and must become UTF-8 first, because FromUTF8 gives an empty string for
// invalid UTF-8. For example, the byte E9 (e acute) becomes C3 A9.
wxString FromAnsi(const std::string& text) { return wxString::FromUTF8(platform::Cp1252ToUtf8(text)); }

// The advertisement page: shown as fetched, nothing loaded by the panel itself, no link followed.
class AdvertisementPanel : public wxHtmlWindow {
public:
    AdvertisementPanel(wxWindow* parent) : wxHtmlWindow(parent, IDC_COMMERCIAL_BROWSER) {}
    wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType, const wxString&, wxString*) const override
    {
        return wxHTML_BLOCK;
    }
    void OnLinkClicked(const wxHtmlLinkInfo&) override {}
};

// The window owns its rules and timers. The controls belong to wx as children of the dialog, so
// their raw pointers are not deleted here.
class CommercialWindow : public wxDialog, public CCommercialDlg::Window {
public:
    CommercialWindow(CDO& record, const std::string& site, const std::string& project, const std::string& branch)
        : wxDialog(nullptr, IDD_COMMERCIAL, downloader_text::kCaption, wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
    {
        // The font is set first because ConvertDialogToPixels scales by the dialog's font and the
        // child controls inherit it.
        SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Tahoma"));
        m_top = new wxBoxSizer(wxVERTICAL);
        // Reserves the page's room until CreateBrowser or CompactLayout. It is the one item in the
        // column with a proportion, so it takes up extra height.
        m_placeholder = new wxPanel(this, IDC_COMMERCIAL_PLACEHOLDER, wxDefaultPosition,
                                    ConvertDialogToPixels(wxSize(388, 319)));
        m_top->Add(m_placeholder, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        m_status = new wxStaticText(this, IDC_COMMERCIAL_STATUS, "", wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxBORDER_SUNKEN);
        row->Add(m_status, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        m_button = new wxButton(this, wxID_CANCEL, "&Cancel");
        row->Add(m_button, 0);
        m_top->Add(row, 0, wxEXPAND | wxALL, 4);
        m_itemBar = new wxGauge(this, IDC_COMMERCIAL_ITEM_BAR, 100);
        m_overallBar = new wxGauge(this, IDC_COMMERCIAL_OVERALL_BAR, 100);
        m_top->Add(m_itemBar, 0, wxEXPAND);
        m_top->Add(m_overallBar, 0, wxEXPAND);
        SetSizerAndFit(m_top);
        // Taken while the placeholder still holds its room; FitToProgressBars uses it later as the
        // smallest size with a page.
        m_defaultSize = GetSize();
        SetMaxSize(wxSize(-1, wxGetClientDisplayRect().height));
        ServiceTrace().TRACE("DLG: DefaultSize ( %d, %d )\n", m_defaultSize.x, m_defaultSize.y);
        SetMinSize(m_defaultSize);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_rules->OnCancel(); }, wxID_CANCEL);
        // Closing the frame is treated as a press of Cancel: the close is vetoed where possible
        // and the rules decide, ending the dialog through EndDialog.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            if (event.CanVeto()) event.Veto();
            m_rules->OnCancel();
        });
        Bind(wxEVT_TIMER, [this](wxTimerEvent& event) { m_rules->OnTimer(static_cast<unsigned>(event.GetId())); });
        // Escape presses Cancel (Close once done) wherever the focus is; there is no OK for Enter.
        platform::ui::UseDialogKeys(*this);
        // Comes after the controls and handlers, since the rules may call back into this window as
        // soon as OnInitDialog runs.
        m_rules = std::make_unique<CCommercialDlg>(*this, &record, site, project, branch);
        m_rules->OnInitDialog();
        Centre();
    }
    ~CommercialWindow() override
    {
        // The rules stop their fetches while the window is whole.
        m_rules.reset();
        for (auto& [id, timer] : m_timers) timer->Stop();
    }

    CCommercialDlg& Rules() { return *m_rules; }
    wxGauge* ItemBar() { return m_itemBar; }
    wxGauge* OverallBar() { return m_overallBar; }

    // --- CCommercialDlg::Window -------------------------------------------------------------
    void SetTimer(unsigned id, unsigned milliseconds) override
    {
        // One timer is kept per id. Setting an id again restarts the same timer with the new
        // interval, and it repeats until KillTimer.
        auto& timer = m_timers[id];
        if (!timer) timer = std::make_unique<wxTimer>(this, static_cast<int>(id));
        timer->Start(static_cast<int>(milliseconds));
    }
    void KillTimer(unsigned id) override
    {
        // The timer is stopped but stays in the map, so it can be stopped from its own event and
        // started again later.
        if (auto it = m_timers.find(id); it != m_timers.end()) it->second->Stop();
    }
    void SetStatusText(const std::string& text) override
    {
        m_status->SetLabel(FromAnsi(text));
        m_status->SetToolTip(FromAnsi(text));
        if (text.find('\n') == std::string::npos) return;
        // A failure's cause follows the status on lines of its own: wrapped to the row, and the
        // window grown to show them all.
        m_status->Wrap(std::max(100, m_status->GetSize().GetWidth() - 8));
        // The control does not resize itself (wxST_NO_AUTORESIZE), so the cached size is dropped,
        // measured again for the wrapped text and given to the sizer as a minimum height.
        m_status->InvalidateBestSize();
        m_status->SetMinSize(wxSize(-1, m_status->GetBestSize().GetHeight()));
        Layout();
        const wxSize fitting = m_top->ComputeFittingWindowSize(this);
        if (fitting.GetHeight() > GetSize().GetHeight()) SetSize(wxSize(GetSize().GetWidth(), fitting.GetHeight()));
        Layout();
    }
    void ShowDoneState() override
    {
        for (wxGauge* bar : {m_itemBar, m_overallBar}) {
            bar->SetRange(100);
            bar->SetValue(0);
        }
        // Just the label changes: the id stays wxID_CANCEL, so a click still reaches the rules'
        // OnCancel.
        m_button->SetLabel("&Close");
    }
    void EndDialog(int endCode) override
    {
        // EndModal is valid only while ShowModal runs; a call outside that time does nothing.
        if (IsModal()) EndModal(endCode == CCommercialDlg::EndOk ? wxID_OK : wxID_CANCEL);
    }
    bool AskYesNo(const std::string& text) override
    {
        return platform::ui::MessageBox(text, downloader_text::kCaption, platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION) ==
               platform::ui::IDYES;
    }
    bool CreateBrowser() override
    {
        m_browser = new AdvertisementPanel(this);
        m_browser->SetSize(m_placeholder->GetSize());
        // Replace puts the panel into the placeholder's sizer item, which keeps its proportion and
        // borders.
        m_top->Replace(m_placeholder, m_browser);
        m_placeholder->Hide();
        Layout();
        return true;
    }
    void ShowPage(const std::string& html) override
    {
        if (!m_browser) return;
        m_browser->SetPage(FromAnsi(html));
        // The widest laid-out element decides: the dialog grows to show it without scrolling.
        const int widest = m_browser->GetInternalRepresentation() ? m_browser->GetInternalRepresentation()->GetWidth() : 0;
        // With a page 600 wide, a frame of 4, a border of 1 and a scroll bar of 17, this gives 600
        // + 8 + 2 + 17 + 2 + 8 = 637. The dialog is widened to that but not narrowed.
        const int needed = widest + 2 * wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X, this) +
                           2 * wxSystemSettings::GetMetric(wxSYS_BORDER_X, this) +
                           wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 2 + 8;
        if (needed > GetSize().x) SetSize(needed, GetSize().y);
        Centre();
    }
    void ForgetBrowser() override { m_browser = nullptr; }
    void CompactLayout() override
    {
        m_placeholder->Hide();
        m_top->Detach(m_placeholder);
        Centre();
    }
    void FitToProgressBars() override
    {
        Layout();
        const wxSize best = m_top->ComputeFittingWindowSize(this);
        // Without a page the dialog is as high as its controls need, never more.
        SetMinSize(wxSize(m_defaultSize.x, m_browser ? m_defaultSize.y : best.y));
        // The minimum has to be lowered before this, or the constructor's minimum would hold the
        // dialog high. With a default of 600 x 560 and a best height of 120, the dialog becomes
        // 120 high without a page and stays 560 high with one; a width the user enlarged is kept.
        SetSize(std::max(GetSize().x, m_defaultSize.x), m_browser ? std::max(best.y, m_defaultSize.y) : best.y);
        Layout();
    }
    void Post(std::function<void()> work) override { CallAfter(std::move(work)); }

private:
    std::unique_ptr<CCommercialDlg> m_rules;
    std::map<unsigned, std::unique_ptr<wxTimer>> m_timers;
    wxBoxSizer* m_top;
    wxPanel* m_placeholder;
    AdvertisementPanel* m_browser = nullptr;
    wxStaticText* m_status;
    wxButton* m_button;
    wxGauge* m_itemBar;
    wxGauge* m_overallBar;
    wxSize m_defaultSize;
};

// The run view of a wx application. The worker's requests (texts, bars, done code, options,
// message 223) go to the window on the user-interface thread; once the window has closed they
// are dropped, and a question the worker waits for is answered by the run's stop.
class WxRunView : public IRunView {
public:
    explicit WxRunView(CManifestParser& parser) : m_parser(parser) {}

    void Show(CDO& record) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_record = &record;
            record.overallBar = &m_overall;
            record.itemBar = &m_item;
            record.doneCallback = &WxRunView::Done;
            record.textCallback = &WxRunView::Text;
            record.callbackContext = this;
        }
        // Built without the lock, because its constructor runs OnInitDialog and m_lock is not
        // recursive. m_window stays null until the window is complete, so no request reaches a
        // half-built one.
        CommercialWindow window(record, m_parser.GetSiteSetting(), m_parser.GetProject(), m_parser.GetUserBranch());
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_window = &window;
        }
        // Queued ahead of ShowModal, which blocks; the modal event loop runs it once the window is
        // up.
        window.CallAfter([&window] { NotifyRunWindowShown(&window); });
        window.ShowModal();
        // This lock is declared after window, so it is released before window is destroyed. By
        // then m_window is null, and a late request from the worker finds no window.
        std::lock_guard<std::mutex> lock(m_lock);
        m_window = nullptr;
    }

    Choice AskOptions(uint32_t totalKilobytes, uint32_t totalMinutes, uint32_t mandatoryKilobytes,
                      uint32_t mandatoryMinutes) override
    {
        auto ask = [=] {
            DownloadOptionsDlg rules(totalKilobytes, totalMinutes, mandatoryKilobytes, mandatoryMinutes);
            return ShowDownloadOptions(rules, nullptr);
        };
        // The worker waits here for the user; a run stopped meanwhile counts as Cancel, which
        // becomes CancelRun below.
        const auto choice = OnWindowThread<DownloadOptionsDlg::Choice>(ask, DownloadOptionsDlg::Cancel);
        return choice == DownloadOptionsDlg::AllComponents ? AllComponents
               : choice == DownloadOptionsDlg::CriticalOnly ? CriticalOnly
                                                             : CancelRun;
    }

    void ShowConnectionFailure(const std::string& text) override
    {
        OnWindowThread<int>([text] {
            return platform::ui::MessageBox(text, downloader_text::kCaption,
                                            platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
        }, 0);
    }

private:
    class Bar : public IRunProgressBar {
    public:
        Bar(WxRunView& view, bool overall) : m_view(view), m_overall(overall) {}
        void SetRange32(uint32_t, uint32_t high) override
        {
            // wxGauge takes an int, so a larger range is cut: 3,000,000,000 becomes 2,147,483,647.
            m_view.ToWindow([this, high](CommercialWindow& w) { Gauge(w)->SetRange(static_cast<int>(std::min<uint32_t>(high, INT32_MAX))); });
        }
        void SetPos(uint32_t position) override
        {
            m_view.ToWindow([this, position](CommercialWindow& w) {
                wxGauge* gauge = Gauge(w);
                // The position is cut to the range the gauge has when the work runs, not when it
                // was sent: with a range of 100, position 130 shows as 100.
                gauge->SetValue(static_cast<int>(std::min<uint32_t>(position, static_cast<uint32_t>(gauge->GetRange()))));
            });
        }

    private:
        wxGauge* Gauge(CommercialWindow& w) const { return m_overall ? w.OverallBar() : w.ItemBar(); }
        WxRunView& m_view;
        bool m_overall;
    };

    static void Done(void* context, int doneCode)
    {
        static_cast<WxRunView*>(context)->ToWindow([doneCode](CommercialWindow& w) { w.Rules().SetUpdateComplete(doneCode); });
    }
    static void Text(void* context, const char* text)
    {
        // Copied because the work may run after the caller's buffer is gone; a null text becomes
        // an empty one.
        std::string copy = text ? text : "";
        static_cast<WxRunView*>(context)->ToWindow([copy](CommercialWindow& w) { w.Rules().SetStatusText(copy); });
    }

    // Runs work on the window's thread while the window is open; dropped afterwards.
    void ToWindow(std::function<void(CommercialWindow&)> work)
    {
        // Held until the work is queued, so Show cannot clear m_window and destroy the window
        // between the test and CallAfter.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_window) return;
        CommercialWindow* window = m_window;
        // Here the work runs at once with m_lock held, so it must not come back into ToWindow.
        if (wxThread::IsMain()) {
            work(*window);
            return;
        }
        // The bare pointer is enough: wx discards a window's pending calls when the window is
        // destroyed.
        window->CallAfter([window, work] { work(*window); });
    }

    // Runs question on the user-interface thread and waits for its answer; a run that stops
    // meanwhile gets fallback.
    template <class T>
    T OnWindowThread(std::function<T()> question, T fallback)
    {
        // On the user-interface thread the question must run directly; waiting for a call queued
        // to the same thread would never end.
        if (wxThread::IsMain()) return question();
        if (!wxTheApp) return fallback;
        // Shared with the queued call, which may run after this method has given up and returned.
        auto answer = std::make_shared<std::promise<T>>();
        // A question the run stopped waiting for is never shown.
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        std::future<T> result = answer->get_future();
        wxTheApp->CallAfter([answer, abandoned, question, fallback] {
            answer->set_value(*abandoned ? fallback : question());
        });
        for (;;) {
            // Wakes every 100 ms to look for a stop, so a stopped run does not hang on an
            // unanswered question.
            if (result.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return result.get();
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_record && m_record->StopRequested()) {
                *abandoned = true;
                return fallback;
            }
        }
    }

    CManifestParser& m_parser;
    std::mutex m_lock;
    CDO* m_record = nullptr;
    CommercialWindow* m_window = nullptr;
    Bar m_overall{*this, true};
    Bar m_item{*this, false};
};

std::unique_ptr<IRunView> MakeWxRunView(CManifestParser& parser, const std::string&)
{
    // Windows live on the user-interface thread only: a call from another thread runs unseen.
    if (!wxTheApp || !wxThread::IsMain()) return nullptr;
    return std::make_unique<WxRunView>(parser);
}

}  // namespace

void NotifyRunWindowShown(wxDialog* dialog)
{
    std::function<void(wxDialog*)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        // Copied under the lock and called after it is released, so the hook may itself call
        // SetRunWindowShownHook.
        hook = g_shownHook;
    }
    if (hook) hook(dialog);
}

void SetRunWindowShownHook(std::function<void(wxDialog*)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_shownHook = std::move(hook);
}

void UseWxRunView() { downloader::SetWindowedRunViewFactory(&MakeWxRunView); }
