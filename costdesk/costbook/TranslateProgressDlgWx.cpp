/*
 * Runs a costbook translation behind a modal progress window. DoModal starts the engine through
 * the rules object and then opens the dialog, whose timer asks the rules for one step per tick and
 * copies the new counters to the controls. The run ends either by a tick that reports Finished or
 * through Cancel, and both stop the timer before they end the dialog. The result kept in the rules
 * tells both paths whether the run is already over.
 */
#include "costdesk/costbook/TranslateProgressDlgWx.h"

#include "platform/ui/ui.h"
#include "platform/ui/ui_wx.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

namespace {

using Dlg = CTranslateProgressDlg;

// A plain wxDialog until the dialog bases with context help exist.
class TranslateDialog : public wxDialog {
public:
    TranslateDialog(wxWindow* parent, Dlg& rules, void (*onShown)(wxWindow*))
        : wxDialog(parent, Dlg::IDD, "Translating..."), m_rules(rules), m_timer(this, Dlg::kTimerId),
          m_onShown(onShown)
    {
        auto* grid = new wxFlexGridSizer(2, wxSize(12, 6));
        auto row = [&](const char* label, int id) {
            grid->Add(new wxStaticText(this, wxID_ANY, label));
            auto* value = new wxStaticText(this, id, wxString());
            grid->Add(value, 1, wxEXPAND);
            return value;
        };
        m_stage = row("Translation Stage:", Dlg::IDC_STAGE);
        m_records = row("Records Translated:", Dlg::IDC_RECORDS);
        m_errors = row("Format Errors Detected:", Dlg::IDC_ERRORS);
        m_skus = row("SKUs Detected:", Dlg::IDC_SKUS);
        grid->AddGrowableCol(1);
        // The range is 100, so the progress value from the rules is shown as a percentage.
        m_gauge = new wxGauge(this, Dlg::IDC_PROGRESS, 100, wxDefaultPosition, wxSize(320, -1));
        auto* cancel = new wxButton(this, Dlg::IDC_CANCEL, "&Cancel");
        SetEscapeId(Dlg::IDC_CANCEL);
        // Escape cancels the run; Enter presses nothing, as there is no OK to press.
        platform::ui::UseDialogKeys(*this);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(m_gauge, 0, wxEXPAND | wxALL, 10);
        top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
        top->Add(cancel, 0, wxALIGN_CENTER | wxALL, 10);
        SetSizerAndFit(top);
        CentreOnParent();
        // Begin has already filled the display, so the window opens with the engine's first values
        // instead of blanks.
        ShowValues(rules);
        Bind(wxEVT_TIMER, &TranslateDialog::OnTimer, this, Dlg::kTimerId);
        Bind(wxEVT_BUTTON, &TranslateDialog::OnCancel, this, Dlg::IDC_CANCEL);
        // The event is not skipped, so closing the window takes the same path as the Cancel
        // button.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
        if (m_onShown) {
            // The work starts once the hook has seen the window: a short run would otherwise end
            // the dialog before the hook runs.
            Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& e) {
                // Skipping lets the dialog's normal initialization go on as well.
                e.Skip();
                CallAfter([this] {
                    m_onShown(this);
                    // The hook may itself have cancelled or closed the dialog, in which case the
                    // timer must not start.
                    if (IsModal() && m_rules.GetResult() == 0) m_timer.Start(Dlg::kTimerPeriodMs);
                });
            });
        } else {
            // Ticks are delivered by the event loop, so stepping begins once ShowModal runs it.
            m_timer.Start(Dlg::kTimerPeriodMs);
        }
    }

private:
    void ShowValues(const Dlg& rules)
    {
        const Dlg::Display& d = rules.GetDisplay();
        m_stage->SetLabel(d.stage);
        m_records->SetLabel(d.records);
        m_errors->SetLabel(d.errors);
        m_skus->SetLabel(d.skus);
        m_gauge->SetValue(d.progress);
    }
    void OnTimer(wxTimerEvent&)
    {
        switch (m_rules.OnTimer()) {
        case Dlg::Tick::Running: ShowValues(m_rules); break;
        // This tick arrived while a step or the closing message was still active; the outer call
        // updates or ends the dialog.
        case Dlg::Tick::Busy: break;
        case Dlg::Tick::Finished:
            m_timer.Stop();
            EndModal(platform::ui::IDOK);
            break;
        }
    }
    void OnCancel(wxCommandEvent&) { Cancel(); }
    void Cancel()
    {
        // Once a result is set there is nothing left to cancel. This also covers a close request
        // arriving while the closing message is open, where the pending Finished tick ends the
        // dialog; a second EndModal is avoided.
        if (m_rules.GetResult() != 0) return;
        m_timer.Stop();
        m_rules.OnCancel();
        EndModal(platform::ui::IDCANCEL);
    }

    // Refers to the rules owned by CTranslateProgressDlgWx, which must outlive this window.
    Dlg& m_rules;
    wxTimer m_timer;
    void (*m_onShown)(wxWindow*);
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_stage = nullptr;
    wxStaticText* m_records = nullptr;
    wxStaticText* m_errors = nullptr;
    wxStaticText* m_skus = nullptr;
};

} // namespace

int CTranslateProgressDlgWx::DoModal()
{
    // A run that does not start creates no window at all.
    if (!m_rules.Begin()) return platform::ui::IDCANCEL;
    TranslateDialog dialog(m_parent, m_rules, onShown);
    return dialog.ShowModal();
}
