/*
 * Shows the program's dialogs with wxWidgets and runs a transfer on a worker thread while the
 * window thread sits in a modal progress dialog. RunTransfer ties the parts together: the worker
 * puts its steps, its end and its result or failure into one shared TransferState, the dialog's
 * timer reads the steps, and Cancel sets a flag there and cancels the worker's COM call. Boxes the
 * worker asks for are carried to the window thread while the worker waits for the answer.
 * ShowModal picks the wx dialog for a rules object by its dynamic type.
 */
#include "jobcost/qlt/QltCommandsWx.h"

#include "jobcost/qlt/MainWindowWx.h"
#include "jobcost/qlt/frmDialogsWx.h"

#include "platform/com/com.h"
#include "platform/ui/ui.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace qlt {

namespace {

// Boxes asked for on another thread are shown by the window thread; that thread's answer goes back.
class WindowThreadPrompt : public platform::ui::PromptService {
public:
    // Installs itself and keeps the service it replaced, so nested instances have to be destroyed
    // in reverse order of creation.
    WindowThreadPrompt() : m_previous(platform::ui::SetPromptService(this)) {}
    ~WindowThreadPrompt() override { platform::ui::SetPromptService(m_previous); }
    WindowThreadPrompt(const WindowThreadPrompt&) = delete;
    WindowThreadPrompt& operator=(const WindowThreadPrompt&) = delete;

    int Ask(const platform::ui::Prompt& prompt) override
    {
        // The window thread asks directly: if it posted the call and then waited on the future, it
        // would block the very loop that has to run the call.
        if (wxThread::IsMain()) return Forward(prompt);
        // Shared because the posted lambda has to be copyable and std::promise is not.
        auto answer = std::make_shared<std::promise<int>>();
        std::future<int> answered = answer->get_future();
        wxTheApp->CallAfter([this, prompt, answer] {
            try {
                answer->set_value(Forward(prompt));
            } catch (...) {
                // A failure in the box is rethrown by get() on the asking thread instead of
                // escaping into the window thread's event loop.
                answer->set_exception(std::current_exception());
            }
        });
        return answered.get();
    }

private:
    int Forward(const platform::ui::Prompt& prompt)
    {
        platform::ui::ConsolePrompt console;
        return m_previous ? m_previous->Ask(prompt) : console.Ask(prompt);
    }
    platform::ui::PromptService* m_previous;
};

// What the transfer's thread and the window thread share.
struct TransferState {
    // Guards thread, cancelled, finished, done and total. The worker writes result and failure
    // without it; they are read only after the join, which orders the two.
    std::mutex lock;
    // The worker's id while its calls can be cancelled, otherwise 0, which tells Cancel to make no
    // cancel call.
    DWORD thread = 0;
    bool cancelled = false;
    bool finished = false;
    // The transfer's steps: done of total (none told while total is 0).
    double done = 0, total = 0;
    bool result = false;
    std::exception_ptr failure;
};

// The modal loop ends only in ShowSteps, once the transfer has finished. Cancel merely asks for
// the end, so the dialog stays up until the worker's calls have returned.
class frmSendProgressWx : public wxDialog {
public:
    frmSendProgressWx(wxWindow* owner, std::shared_ptr<TransferState> state)
        : wxDialog(owner, wxID_ANY, ToWx(kSendProgressTitle), wxDefaultPosition, wxDefaultSize, wxCAPTION),
          m_state(std::move(state)), m_pulse(this)
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        m_text = new wxStaticText(this, wxID_ANY, ToWx(kSendProgressText));
        m_text->Wrap(FromDIP(360));
        sizer->Add(m_text, 0, wxALL | wxEXPAND, FromDIP(12));
        m_bar = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, FromDIP(wxSize(360, 16)));
        sizer->Add(m_bar, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(12));
        m_cancel = new wxButton(this, wxID_CANCEL, "Cancel");
        sizer->Add(m_cancel, 0, wxALL | wxALIGN_RIGHT, FromDIP(12));
        SetSizerAndFit(sizer);
        SetEscapeId(wxID_CANCEL);
        m_cancel->SetDefault();
        m_cancel->SetFocus();
        // The handler does not skip the event, so wxDialog's own handling of wxID_CANCEL, which
        // would close the dialog at once, does not run.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
        // The bar moves while the transfer waits: the window thread is free. Once the transfer
        // tells its steps, they move it instead. The timer takes the steps and ends the window
        // once the transfer has: calls posted to the window thread wait while it is kept busy
        // (painting), a timer does not.
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowSteps(); });
        m_pulse.Start(100);
        CentreOnParent();
    }
    ~frmSendProgressWx() override { m_pulse.Stop(); }

    void ShowSteps()
    {
        double done = 0, total = 0;
        bool finished = false;
        {
            // The values are copied under the lock and drawn after it is released, so painting
            // does not hold up the worker.
            std::lock_guard guard(m_state->lock);
            done = m_state->done, total = m_state->total, finished = m_state->finished;
        }
        if (total > 0) {
            constexpr int kRange = 1000;
            m_bar->SetRange(kRange);
            // With done 3 of total 8 this is 0.375 * 1000 + 0.5, cut to 375. The clamp keeps a
            // done beyond total at 1000.
            m_bar->SetValue(static_cast<int>(std::clamp(done / total, 0.0, 1.0) * kRange + 0.5));
        } else {
            m_bar->Pulse();
        }
        // Both the timer and the worker's posted call come here; whichever is second finds the
        // dialog no longer modal and does not end it twice.
        if (finished && IsModal()) EndModal(wxID_OK);
    }

    void Cancel()
    {
        DWORD thread = 0;
        {
            std::lock_guard guard(m_state->lock);
            // A second Cancel changes nothing.
            if (m_state->cancelled) return;
            m_state->cancelled = true;
            thread = m_state->thread;
        }
        // A thread that has not made its calls cancellable yet sees the flag when it does.
        if (thread) platform::com::CoCancelCall(thread);
        m_text->SetLabel(ToWx(kSendCancellingText));
        m_cancel->Disable();
    }

private:
    std::shared_ptr<TransferState> m_state;
    wxTimer m_pulse;
    wxStaticText* m_text = nullptr;
    wxGauge* m_bar = nullptr;
    wxButton* m_cancel = nullptr;
};

// The transfer's steps, kept for the progress window's timer.
class SendProgressDisplay : public platform::ui::ProgressDisplay {
public:
    explicit SendProgressDisplay(std::shared_ptr<TransferState> state) : m_state(std::move(state)) {}
    void Progress(double done, double total) override
    {
        // A report without a total is dropped, so the last known steps stay on the bar.
        if (total <= 0) return;
        std::lock_guard guard(m_state->lock);
        m_state->done = done, m_state->total = total;
    }

private:
    std::shared_ptr<TransferState> m_state;
};

} // namespace

bool QltDialogHostWx::RunTransfer(frmMain& main, const std::function<bool()>& transfer)
{
    // Without a wx application there is no event loop to serve a dialog, so the transfer runs on
    // the caller's thread.
    if (!wxTheApp) return transfer();
    WindowThreadPrompt prompts;
    auto state = std::make_shared<TransferState>();
    auto* dialog = new frmSendProgressWx(static_cast<wxWindow*>(main.View().Handle()), state);
    // The converter's steps move this window's bar; it shows no progress window of its own.
    SendProgressDisplay display(state);
    platform::ui::ProgressDisplay* const previous = platform::ui::SetProgressDisplay(&display);
    std::thread worker([state, transfer, dialog] {
        platform::com::CoEnableCallCancellation();
        {
            // The id is published and the flag checked under the lock that Cancel takes. Either
            // Cancel finds the id and makes the cancel call, or it came earlier and the worker
            // makes the call on itself.
            std::lock_guard guard(state->lock);
            state->thread = platform::com::GetCurrentThreadId();
            if (state->cancelled) platform::com::CoCancelCall(state->thread);
        }
        try {
            state->result = transfer();
        } catch (...) {
            // An exception leaving a thread's function would terminate the program, so it is kept
            // and rethrown after the join.
            state->failure = std::current_exception();
        }
        {
            // Set only after result or failure is stored. A Cancel that takes the lock from here
            // on finds 0 and leaves the thread alone.
            std::lock_guard guard(state->lock);
            state->thread = 0;
            state->finished = true;
        }
        platform::com::CoDisableCallCancellation();
        // The dialog is destroyed only after this thread is joined.
        dialog->CallAfter([dialog] { dialog->ShowSteps(); });
    });
    dialog->ShowModal();
    // The worker uses display, prompts and dialog, so it must have ended before any of them goes
    // away.
    worker.join();
    platform::ui::SetProgressDisplay(previous);
    dialog->Destroy();
    if (state->failure) std::rethrow_exception(state->failure);
    return state->result;
}

void QltDialogHostWx::ShowModal(QltDialogRules& rules, frmMain& main, const std::string& caption)
{
    auto* owner = static_cast<wxWindow*>(main.View().Handle());
    QltDialogWx* dialog = nullptr;
    if (auto* d = dynamic_cast<frmCustomer*>(&rules)) dialog = new frmCustomerWx(owner, *d);
    else if (auto* d = dynamic_cast<frmJobName*>(&rules)) dialog = new frmJobNameWx(owner, *d);
    else if (auto* d = dynamic_cast<frmMarkup*>(&rules)) dialog = new frmMarkupWx(owner, *d);
    else if (auto* d = dynamic_cast<frmEstimateNumber*>(&rules)) dialog = new frmEstimateNumberWx(owner, *d);
    else if (auto* d = dynamic_cast<frmPrintSetup*>(&rules)) dialog = new frmPrintSetupWx(owner, *d);
    else if (auto* d = dynamic_cast<frmCompanyInfo*>(&rules)) dialog = new frmCompanyInfoWx(owner, *d);
    else if (auto* d = dynamic_cast<frmZoom*>(&rules)) dialog = new frmZoomWx(owner, *d);
    else if (auto* d = dynamic_cast<frmDetail*>(&rules)) dialog = new frmDetailWx(owner, *d);
    else if (auto* d = dynamic_cast<frmAccountNames*>(&rules)) dialog = new frmAccountNamesWx(owner, *d, &main);
    // A rules object of a type not listed above shows nothing.
    if (!dialog) return;
    if (!caption.empty()) dialog->SetTitle(ToWx(caption));
    if (auto* frame = dynamic_cast<wxTopLevelWindow*>(owner)) dialog->SetIcons(frame->GetIcons());
    dialog->ShowModal();
    dialog->Destroy();
}

} // namespace qlt
