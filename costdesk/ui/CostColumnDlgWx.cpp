/*
 * Shows the cost column editor as a wx dialog and supplies a screen drawing context as the
 * reference context. The dialog is filled from a CCostColumnsDlg and writes back into it: columns
 * when an edit loses focus, and columns, unit and description on OK. Parsing, rounding and the
 * decision whether something changed stay with that object. The install functions pass the makers
 * of the dialog and the context to their factory setters.
 */
#include "costdesk/ui/CostColumnDlgWx.h"

#include "costdesk/model/CostDocuments.h"
#include "costdesk/ui/GraphicsWx.h"
#include "platform/ui/ui_wx.h"

#include <wx/combobox.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

// RunModal of the rules object keeps this dialog on its stack, so m_rules outlives it. m_headings
// and m_edits have six slots, which GetEditCount must not exceed.
class ColumnsDialog : public wxDialog {
public:
    ColumnsDialog(wxWindow* parent, CCostColumnsDlg& rules)
        : wxDialog(parent, wxID_ANY, "Enter Cost Information"), m_rules(rules)
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* head = new wxFlexGridSizer(2, 4, 8);
        head->Add(new wxStaticText(this, wxID_ANY, "Section:"));
        head->Add(new wxStaticText(this, 147, AnsiToWx(rules.title)));
        head->AddSpacer(0);
        head->Add(new wxStaticText(this, 168, AnsiToWx(rules.section)));
        head->Add(new wxStaticText(this, wxID_ANY, "Description:"));
        // The limit is for typing only: the toolkit's own maximum would cut a longer description
        // as it opens, and an OK would then store the cut text.
        m_description = new wxTextCtrl(this, 110, AnsiToWx(rules.description));
        m_shownDescription = m_description->GetValue();
        m_description->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { LimitTyping(); });
        head->Add(m_description, 1, wxEXPAND);
        m_unitLabel = new wxStaticText(this, 205, "Unit of Measure:");
        head->Add(m_unitLabel);
        const wxString units[] = {"Ea", "CSF", "SF", "CLF", "LF"};
        m_unit = new wxComboBox(this, 169, AnsiToWx(rules.unit), wxDefaultPosition, wxDefaultSize, 5, units,
                                wxCB_DROPDOWN | wxCB_SORT);
        head->Add(m_unit);
        // Hidden before SetSizerAndFit, so the fitted dialog leaves no room for them.
        m_unitLabel->Show(rules.showUnit);
        m_unit->Show(rules.showUnit);
        top->Add(head, 0, wxALL | wxEXPAND, 8);

        auto* grid = new wxFlexGridSizer(rules.GetEditCount(), 4, 8);
        for (int i = 0; i < rules.GetEditCount(); ++i) {
            m_headings[i] = new wxStaticText(this, 116 + i, AnsiToWx(rules.headings[i]), wxDefaultPosition,
                                             wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
            grid->Add(m_headings[i], 0, wxEXPAND);
        }
        for (int i = 0; i < rules.GetEditCount(); ++i) {
            m_edits[i] = new wxTextCtrl(this, 1043 + i, AnsiToWx(rules.GetColumnText(i)));
            // Refusals stay silent here, since a message box would move the focus again during a
            // focus change. The null test covers a focus event that comes before the later edits
            // are created.
            m_edits[i]->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
                // Every column is exchanged out and shown again in the two-decimal form.
                for (int k = 0; k < m_rules.GetEditCount(); ++k)
                    if (m_edits[k]) Exchange(k, false);
                e.Skip();
            });
            m_edits[i]->Bind(wxEVT_SET_FOCUS, [this, i](wxFocusEvent& e) {
                // Delayed until the focus event is over, because the control's own handling may
                // place the caret and undo the selection.
                CallAfter([this, i] { m_edits[i]->SelectAll(); });
                e.Skip();
            });
            grid->Add(m_edits[i]);
            m_headings[i]->Show(rules.IsColumnShown(i));
            m_edits[i]->Show(rules.IsColumnShown(i));
        }
        top->Add(grid, 0, wxALL, 8);
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
        SetSizerAndFit(top);
        platform::ui::UseDialogKeys(*this);
        Bind(wxEVT_BUTTON, &ColumnsDialog::OnOk, this, wxID_OK);
        if (GetParent()) CentreOnParent();
    }

private:
    // Refuses an edit that makes the description longer than the typing limit (typed or pasted);
    // shortening a longer one, or keeping it, is allowed.
    void LimitTyping()
    {
        const wxString now = m_description->GetValue();
        const size_t limit = CCostColumnsDlg::DescriptionTypingLimit;
        // Above the limit, replacing characters with as many others is refused too.
        if (now.length() > limit && now.length() >= m_shownDescription.length() && now != m_shownDescription) {
            // Puts the caret back where the insertion began: three characters pasted at 10 leave
            // it at 13, and 13 - 3 gives 10. ChangeValue sends no text event, so LimitTyping is
            // not entered again.
            const long grown = static_cast<long>(now.length() - m_shownDescription.length());
            const long at = std::max(0L, m_description->GetInsertionPoint() - grown);
            m_description->ChangeValue(m_shownDescription);
            m_description->SetInsertionPoint(at);
            wxBell();
            return;
        }
        m_shownDescription = now;
    }

    // Shows the stored value after either outcome, so a refused text gives way to the last
    // accepted one.
    bool Exchange(int i, bool report)
    {
        std::string message;
        if (!m_rules.ExchangeColumn(i, WxToAnsi(m_edits[i]->GetValue()), message)) {
            if (report) wxMessageBox(message, "Enter Cost Information", wxOK | wxICON_EXCLAMATION, this);
            m_edits[i]->ChangeValue(AnsiToWx(m_rules.GetColumnText(i)));
            return false;
        }
        m_edits[i]->ChangeValue(AnsiToWx(m_rules.GetColumnText(i)));
        return true;
    }

    // Stops at the first refused entry with the dialog still open; columns before it are already
    // stored. Hidden edits are skipped, as the user could not correct them.
    void OnOk(wxCommandEvent&)
    {
        for (int i = 0; i < m_rules.GetEditCount(); ++i) {
            if (!m_edits[i]->IsShown()) continue;
            std::string message;
            if (!m_rules.ExchangeColumn(i, WxToAnsi(m_edits[i]->GetValue()), message)) {
                wxMessageBox(message, "Enter Cost Information", wxOK | wxICON_EXCLAMATION, this);
                m_edits[i]->SetFocus();
                return;
            }
        }
        std::string message;
        if (m_rules.showUnit && !m_rules.ExchangeUnit(WxToAnsi(m_unit->GetValue()), message)) {
            wxMessageBox(message, "Enter Cost Information", wxOK | wxICON_EXCLAMATION, this);
            m_unit->SetFocus();
            return;
        }
        m_rules.description = WxToAnsi(m_description->GetValue());
        // EndWithOk gives 1 only if something changed, so OK without a change closes like Cancel
        // and RunModal returns 2.
        EndModal(m_rules.EndWithOk() == 1 ? wxID_OK : wxID_CANCEL);
    }

    CCostColumnsDlg& m_rules;
    wxTextCtrl* m_description;
    wxString m_shownDescription;
    wxStaticText* m_unitLabel;
    wxComboBox* m_unit;
    wxStaticText* m_headings[6] = {};
    wxTextCtrl* m_edits[6] = {};
};

} // namespace

int CCostColumnsDlgWx::RunModal()
{
    ColumnsDialog dialog(m_parent, *this);
    if (onShown) {
        auto hook = onShown;
        // Queued before ShowModal, which blocks, and run by its event loop; the dialog is still
        // alive then, so the pointer is valid.
        dialog.CallAfter([hook, &dialog] { hook(&dialog); });
    }
    return dialog.ShowModal() == wxID_OK ? 1 : 2;
}

void InstallWxCostColumnsDialog(wxWindow* parent)
{
    // The factory keeps the raw parent pointer, so the window must outlive its use.
    SetCostColumnsFactory([parent](int resource) { return std::make_unique<CCostColumnsDlgWx>(resource, parent); });
}

// ---- the reference context on the screen ----

namespace {

// A base instead of a member: bases are built in order, so the screen context exists before CWxDC
// receives it and is destroyed after it.
struct ScreenHolder {
    wxScreenDC screen;
};

class ScreenReferenceDC : private ScreenHolder, public CWxDC {
public:
    ScreenReferenceDC() : ScreenHolder(), CWxDC(ScreenHolder::screen) {}
};

std::unique_ptr<CDC> MakeScreenReferenceDC() { return std::make_unique<ScreenReferenceDC>(); }

} // namespace

void InstallWxReferenceDC() { SetReferenceDCFactory(&MakeScreenReferenceDC); }
