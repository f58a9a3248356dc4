/*
 * Draws the estimate's dialogs as wxWidgets windows around rule objects that hold the values and
 * decide what input is accepted. A DoModal or RunModal call builds a window on the stack, passes
 * itself in as the rules, and reduces the button id to 1 or 2. The window fills its controls from
 * the rules and writes them back as the user works or confirms, so the results outlive the window.
 * Modal runs share one test hook, which is given the dialog from inside its event loop.
 * InstallWxEstimateDialogs must run before callers ask the factories for a dialog; the wait notice
 * is modeless and is created directly.
 */
#include "costdesk/estimate/EstimateDialogsWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/DialogBasesWx.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_wx.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

namespace {

// Holds the one hook that all modal runs share. It is handed out by reference so that the setter
// can swap it in place, and being a local static it is constructed on first use.
EstimateDialogShownHook& ShownHook()
{
    static EstimateDialogShownHook hook;
    return hook;
}

// Runs a dialog modally, giving it to the test hook once shown; kIdOk, kIdCancel or another
// button id.
int RunDialog(wxDialog& dialog)
{
    if (ShownHook()) {
        // The lambda keeps its own copy, so a hook replaced while this dialog is open does not
        // change what this run calls.
        EstimateDialogShownHook hook = ShownHook();
        // Queued before ShowModal, which blocks: the call waits in the dialog's event queue until
        // the modal loop handles it. Calling the hook directly here would give it a dialog that is
        // not yet shown.
        dialog.CallAfter([hook, &dialog] { hook(dialog); });
    }
    return dialog.ShowModal();
}

// Gives -1 when the window cannot be created. The callers compare only with kIdOk, so that failure
// reaches the user of the dialog as a cancel.
int RunContextHelpDialog(CContextHelpDialog& dialog)
{
    // Creation is a step of its own after the constructor, because virtual calls made from a base
    // class constructor would not reach the overrides of the window classes.
    if (!dialog.CreateDialog()) return -1;
    return RunDialog(dialog);
}

// COLORREF packs its bytes as 0x00BBGGRR, so the channels are taken out one by one: 0x000000FF
// gives (255, 0, 0), which is red.
wxColour ToWx(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Null when the id is absent or belongs to another kind of control. The callers use the result
// without a test, so they may pass only ids of radios that BuildLayout has created.
wxRadioButton* RadioOf(wxWindow& dialog, int id) { return dynamic_cast<wxRadioButton*>(dialog.FindWindow(id)); }

// A labelled number field in a two-column grid.
wxTextCtrl* AddField(wxWindow* parent, wxFlexGridSizer* grid, const char* label, int id, const char* suffix = nullptr)
{
    // The label is created just before its edit because on Windows an & mnemonic in a static text
    // leads to the next control in creation order.
    grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(parent, id, "", wxDefaultPosition, wxSize(90, -1));
    if (suffix == nullptr) {
        grid->Add(edit, 0);
    } else {
        // The edit and its suffix go into a sizer of their own so that together they fill one grid
        // cell. Added separately, they would push the next label into the wrong column.
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(edit, 0);
        row->Add(new wxStaticText(parent, wxID_ANY, suffix), 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 4);
        grid->Add(row);
    }
    return edit;
}

// Only creates the two buttons and makes the first one the default for Enter. What a press does is
// up to the window that uses the row.
wxSizer* OkCancelRow(wxWindow* parent, const char* ok = "OK", const char* cancel = "Cancel")
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    auto* okButton = new wxButton(parent, kIdOk, ok);
    okButton->SetDefault();
    row->Add(okButton, 0, wxRIGHT, 8);
    row->Add(new wxButton(parent, kIdCancel, cancel), 0);
    return row;
}

// Shows a refused field's message and gives the field the focus back.
void RefuseField(wxWindow& dialog, const FieldFailure& failure)
{
    // The message box is modal, so the focus is set after it closes; set before, it would be lost
    // to the box.
    platform::ui::MessageBox(failure.message, {}, platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
    if (wxWindow* field = dialog.FindWindow(failure.control)) {
        field->SetFocus();
        // Selecting the text lets the next keystroke replace the refused value. A combo box is not
        // a wxTextCtrl, so the subtotal description gets the focus only.
        if (auto* text = dynamic_cast<wxTextCtrl*>(field)) text->SelectAll();
    }
}

// Number fields checked when the focus leaves them. The check runs after the focus has moved, so
// that a click on Cancel (which takes the focus) is seen first and ends the dialog unchecked.
class FieldCheckingDialog : public CContextHelpDialog {
public:
    using CContextHelpDialog::CContextHelpDialog;

protected:
    void CheckOnLeaving(wxTextCtrl* edit, int index)
    {
        edit->Bind(wxEVT_KILL_FOCUS, [this, index](wxFocusEvent& event) {
            // The control's own focus handling must still run, so the event is passed on before
            // any early return.
            event.Skip();
            // For a kill-focus event GetWindow is the window that gains the focus. It can be null,
            // for instance when the focus goes to another program, and then the check is still
            // queued.
            if (event.GetWindow() != nullptr && event.GetWindow()->GetId() == kIdCancel) return;
            CallAfter([this, index] {
                // The flags are tested when the deferred call runs, not when it is queued, so a
                // dialog that has begun to end in the meantime is noticed.
                if (!m_closing && !m_checking) {
                    m_checking = true;
                    OnFieldLeft(index);
                    m_checking = false;
                }
            });
        });
    }
    // Receives the index that was given to CheckOnLeaving. It runs with m_checking set, so it may
    // open a message box without starting a second check inside it.
    virtual void OnFieldLeft(int index) = 0;
    // Subclasses end through this rather than through EndModal, because the flag has to be set
    // before a queued check can run; otherwise a refused field could still raise its message over
    // a closing dialog.
    void EndDialog(int id)
    {
        m_closing = true;
        EndModal(id);
    }

private:
    bool m_closing = false;
    bool m_checking = false; // a message box of one check moves the focus again
};

// ---- "Revise an Estimate Column by a Percentage" ----

constexpr int kPercentIds[5] = {IDC_PERCENT_EQUIPMENT, IDC_PERCENT_LABOR, IDC_PERCENT_HOURS, IDC_PERCENT_MATERIAL,
                                IDC_PERCENT_TOTAL_ONLY};

// Edits the five column percents. Arrays are indexed in percent order (equipment, labor, hours,
// material, total-only) whatever the order on screen, and after each accepted read the note and
// the display box are brought back in line with the values.
class PercentWindow : public FieldCheckingDialog {
public:
    PercentWindow(wxWindow* parent, CPercentDialog& rules) : FieldCheckingDialog(IDD_PERCENT, parent), m_rules(rules) {}

protected:
    void BuildLayout() override
    {
        SetTitle("Revise an Estimate Column by a Percentage");
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* grid = new wxFlexGridSizer(2, 6, 8);
        const char* labels[5] = {"&Equipment Cost Column:", "Labor &Cost Column:", "&Labor Hours Column:",
                                 "&Material Cost Column:", "&Total Only Cost Column:"};
        // Shown in the order of the template: material, labor cost, hours, equipment, total-only.
        for (int i : {3, 1, 2, 0, 4}) {
            // The edit is stored under its percent index while the loop order sets the screen and
            // tab order. The first row made has i = 3, so it becomes m_edits[3] with the id
            // IDC_PERCENT_MATERIAL.
            m_edits[i] = AddField(this, grid, labels[i], kPercentIds[i], "%");
            CheckOnLeaving(m_edits[i], i);
        }
        top->Add(grid, 0, wxALL, 10);
        m_note = new wxStaticText(this, IDC_LABOR_NOTE,
                                  "Note: Differing percentages for Labor Hours and Cost result in different labor rates.");
        m_note->SetForegroundColour(ToWx(ModelServices().GetColor(10)));
        // The text is wrapped to 320 pixels because an unwrapped line would widen the whole dialog
        // once the note appears.
        m_note->Wrap(320);
        // Hidden before the sizer is fitted, so the first size leaves no gap for it; ShowNote
        // refits the window when the note comes or goes.
        m_note->Hide();
        top->Add(m_note, 0, wxLEFT | wxRIGHT, 10);
        m_display = new wxCheckBox(this, IDC_DISPLAY_ADJUSTMENTS, "Display &Percentage Adjustments");
        m_totalsOnly = new wxCheckBox(this, IDC_SHOW_TOTALS_ONLY, "&Show Totals Only");
        top->Add(m_display, 0, wxLEFT | wxRIGHT | wxTOP, 10);
        top->Add(m_totalsOnly, 0, wxLEFT | wxRIGHT | wxTOP, 10);
        top->Add(OkCancelRow(this), 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        m_display->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            // The box has already changed when this event arrives. Writing all fields back
            // restores its earlier state if the rules refuse the click.
            if (m_rules.OnDisplayClicked()) ShowFields();
        });
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, kIdOk);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialog(kIdCancel); }, kIdCancel);
    }

    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        if (GetParent()) CentreOnParent();
        // The controls are still blank here and must be filled before they are read back below, or
        // the read would see empty texts in place of the caller's percents.
        ShowFields();
        FieldFailure failure;
        // Reads through the rules directly and not through Read, so a percent that is already out
        // of range when the dialog opens brings no message; the note and display rule are then
        // skipped.
        if (m_rules.ReadControls(Controls(), failure)) {
            ShowNote();
            m_rules.ApplyDisplayRule();
        }
        // Shown a second time because the display rule may have changed the box since the first
        // pass.
        ShowFields();
        return true;
    }

    // Reads all five fields although one was left, so the message may concern another field, which
    // then gets the focus. Only the field that was left is rounded; the others wait for their own
    // turn or for OK.
    void OnFieldLeft(int index) override
    {
        FieldFailure failure;
        if (!Read(failure)) return;
        m_rules.RoundPercent(index);
        // The note depends on the rounded values, so it follows RoundPercent. With labor cost at
        // 10 and labor hours at 5 it appears; with both at 10 it is hidden.
        ShowNote();
        m_rules.ApplyDisplayRule();
        ShowFields();
    }

private:
    CColumnPercentFields::Controls Controls() const
    {
        CColumnPercentFields::Controls c;
        for (int i = 0; i < 5; ++i) c.texts[i] = WxToAnsi(m_edits[i]->GetValue());
        c.showAdjusted = m_display->GetValue();
        c.showTotalsOnly = m_totalsOnly->GetValue();
        return c;
    }

    // False after the refusal has been shown to the user; the rules then still hold their earlier
    // values, so callers just return.
    bool Read(FieldFailure& failure)
    {
        if (m_rules.ReadControls(Controls(), failure)) return true;
        // The rules report an index from 0 to 4, but RefuseField looks a window up by id. Index 3,
        // for example, becomes IDC_PERCENT_MATERIAL, 368.
        failure.control = kPercentIds[failure.control];
        RefuseField(*this, failure);
        return false;
    }

    void ShowFields()
    {
        const CColumnPercentFields::Controls c = m_rules.ShowControls();
        // An edit is rewritten only when its text differs, which keeps the caret and selection in
        // the field the user has just entered. ChangeValue is used because, unlike SetValue, it
        // sends no text event.
        for (int i = 0; i < 5; ++i)
            if (m_edits[i]->GetValue() != AnsiToWx(c.texts[i])) m_edits[i]->ChangeValue(AnsiToWx(c.texts[i]));
        m_display->SetValue(c.showAdjusted);
        m_totalsOnly->SetValue(c.showTotalsOnly);
    }

    void ShowNote()
    {
        // Returns when the note is already in the right state, so the window is not laid out and
        // resized after each field.
        if (m_note->IsShown() == m_rules.IsLaborNoteShown()) return;
        m_note->Show(m_rules.IsLaborNoteShown());
        Layout();
        GetSizer()->Fit(this);
    }

    // Reads everything again because Enter presses the default button without moving the focus, so
    // the field being typed in may not have been checked. RoundAll covers that field too.
    void OnOk()
    {
        FieldFailure failure;
        if (!Read(failure)) return;
        m_rules.RoundAll();
        ShowFields();
        EndDialog(kIdOk);
    }

    // Refers to the object whose DoModal owns this window on its stack, so it outlives the window.
    CPercentDialog& m_rules;
    wxTextCtrl* m_edits[5] = {};
    wxStaticText* m_note = nullptr;
    wxCheckBox* m_display = nullptr;
    wxCheckBox* m_totalsOnly = nullptr;
};

// ---- "Set Markup Amounts" ----

class MarkupWindow : public CContextHelpDialog {
public:
    // Fields are not checked as they are left here; the texts are read once, when OK is pressed. A
    // refusal leaves the dialog open with the rules' values as they were.
    MarkupWindow(wxWindow* parent, CMarkupDialog& rules) : CContextHelpDialog(IDD_MARKUP, parent), m_rules(rules) {}

protected:
    void BuildLayout() override
    {
        SetTitle("Set Markup Amounts");
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* grid = new wxFlexGridSizer(2, 6, 8);
        m_overhead = AddField(this, grid, "Overhead", IDC_OVERHEAD, "%");
        m_profit = AddField(this, grid, "Profit", IDC_PROFIT, "%");
        // Six characters are just enough for the top of the range, "999.99". The contingency field
        // has no such limit since it may hold a dollar amount.
        m_overhead->SetMaxLength(CMarkupDialog::PercentTypingLimit);
        m_profit->SetMaxLength(CMarkupDialog::PercentTypingLimit);
        m_description = new wxTextCtrl(this, IDC_CONTINGENCY_DESCRIPTION, "", wxDefaultPosition, wxSize(140, -1));
        grid->Add(m_description, 0, wxALIGN_CENTER_VERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        m_contingency = new wxTextCtrl(this, IDC_CONTINGENCY, "", wxDefaultPosition, wxSize(90, -1));
        row->Add(m_contingency, 0);
        // wxRB_GROUP starts a new group, and the percent radio created next without it joins, so
        // checking one clears the other.
        m_amount = new wxRadioButton(this, IDC_CONTINGENCY_AMOUNT, "$", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
        m_percent = new wxRadioButton(this, IDC_CONTINGENCY_PERCENT, "%");
        row->Add(m_amount, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 6);
        row->Add(m_percent, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 6);
        grid->Add(row);
        top->Add(grid, 0, wxALL, 10);
        top->Add(OkCancelRow(this), 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, kIdOk);
    }

    bool OnInitDialog() override
    {
        // Has to come first: it moves the record into the fields that ShowControls then formats.
        // In the other order the controls would show the fields' old values.
        m_rules.OnInitDialog();
        const CMarkupDialog::Controls c = m_rules.ShowControls();
        m_overhead->ChangeValue(AnsiToWx(c.overhead));
        m_profit->ChangeValue(AnsiToWx(c.profit));
        m_contingency->ChangeValue(AnsiToWx(c.contingency));
        m_description->ChangeValue(AnsiToWx(c.description));
        (c.kind == 1 ? m_percent : m_amount)->SetValue(true);
        CContextHelpDialog::OnInitDialog();
        if (GetParent()) CentreOnParent();
        return true;
    }

private:
    void OnOk()
    {
        // The order must be that of the members of Controls. The first four are all strings, so
        // two swapped entries would compile and put one field's text into another.
        CMarkupDialog::Controls c{WxToAnsi(m_overhead->GetValue()), WxToAnsi(m_profit->GetValue()),
                                  WxToAnsi(m_contingency->GetValue()), WxToAnsi(m_description->GetValue()),
                                  m_percent->GetValue() ? 1 : 0};
        FieldFailure failure;
        // The refused control comes back as a window id here, not as an index, so it goes to
        // RefuseField without conversion.
        if (!m_rules.ReadControls(c, failure)) {
            RefuseField(*this, failure);
            return;
        }
        // Copies the accepted fields into the markups record. It runs only after a successful
        // read, so a cancelled dialog leaves the record untouched.
        m_rules.OnOk();
        EndModal(kIdOk);
    }

    CMarkupDialog& m_rules;
    wxTextCtrl* m_overhead = nullptr;
    wxTextCtrl* m_profit = nullptr;
    wxTextCtrl* m_contingency = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxRadioButton* m_amount = nullptr;
    wxRadioButton* m_percent = nullptr;
};

// ---- "Enter Tax Rates" ----

class RatesWindow : public FieldCheckingDialog {
public:
    // Edits the five tax percents, with each field checked as it is left and all of them again on
    // OK.
    RatesWindow(wxWindow* parent, CRatesDialog& rules) : FieldCheckingDialog(IDD_TAX_RATES, parent), m_rules(rules) {}

protected:
    void BuildLayout() override
    {
        SetTitle(m_rules.caption.empty() ? wxString("Enter Tax Rates") : AnsiToWx(m_rules.caption));
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* grid = new wxFlexGridSizer(2, 6, 8);
        const char* labels[5] = {"Tax on Materials:", "Tax on Labor:", "Tax on Equipment:", "Tax on Total Only Costs:",
                                 "Tax on the Contract Price:"};
        // Labels, ids and rates share one index, in the order materials, labor, equipment,
        // total-only, contract; a change to one list needs the same change in the others.
        for (int i = 0; i < 5; ++i) {
            m_edits[i] = AddField(this, grid, labels[i], CRatesDialog::ControlIds[i], "%");
            CheckOnLeaving(m_edits[i], i);
        }
        top->Add(grid, 0, wxALL, 10);
        top->Add(OkCancelRow(this), 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, kIdOk);
        Bind(wxEVT_BUTTON,
             [this](wxCommandEvent&) {
                 // Tells the rules that the dialog is being cancelled before it is ended, so that
                 // a field check asking ChecksOnLeavingField afterwards gets no.
                 m_rules.OnCancel();
                 EndDialog(kIdCancel);
             },
             kIdCancel);
    }

    bool OnInitDialog() override
    {
        ShowFields();
        CContextHelpDialog::OnInitDialog();
        if (GetParent()) CentreOnParent();
        return true;
    }

    void OnFieldLeft(int) override
    {
        if (!m_rules.ChecksOnLeavingField()) return;
        // Showing the fields after a good read replaces what was typed with the rules' own form of
        // the number. After a refusal the typed text stays so that it can be corrected.
        if (Read()) ShowFields();
    }

private:
    bool Read()
    {
        std::array<std::string, 5> texts;
        for (int i = 0; i < 5; ++i) texts[i] = WxToAnsi(m_edits[i]->GetValue());
        FieldFailure failure;
        if (m_rules.ReadControls(texts, failure)) return true;
        RefuseField(*this, failure);
        return false;
    }

    void ShowFields()
    {
        const std::array<std::string, 5> texts = m_rules.ShowControls();
        for (int i = 0; i < 5; ++i)
            if (m_edits[i]->GetValue() != AnsiToWx(texts[i])) m_edits[i]->ChangeValue(AnsiToWx(texts[i]));
    }

    void OnOk()
    {
        if (Read()) EndDialog(kIdOk);
    }

    CRatesDialog& m_rules;
    wxTextCtrl* m_edits[5] = {};
};

// ---- "Choose One Cost:" ----

constexpr int kCostButtonIds[6] = {1039, 1040, 1041, 1042, 108, 111};

// Offers four or six costs as buttons under their headings. Pressing one both chooses the cost and
// closes the dialog, so there is no OK button.
class ChooseCostWindow : public CContextHelpDialog {
public:
    ChooseCostWindow(wxWindow* parent, CChooseCostDlg& rules)
        : CContextHelpDialog(rules.GetResource(), parent), m_rules(rules)
    {
    }

protected:
    void BuildLayout() override
    {
        SetTitle("Choose One Cost:");
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* head = new wxFlexGridSizer(2, 4, 8);
        head->Add(new wxStaticText(this, wxID_ANY, "Section:"));
        head->Add(new wxStaticText(this, 147, AnsiToWx(m_rules.title)));
        // Fills the label column of the second row, so that the section text lands under the title
        // and not beside it.
        head->AddSpacer(0);
        head->Add(new wxStaticText(this, 168, AnsiToWx(m_rules.section)));
        head->Add(new wxStaticText(this, wxID_ANY, "Description:"));
        head->Add(new wxStaticText(this, 110, AnsiToWx(m_rules.description)));
        head->Add(new wxStaticText(this, wxID_ANY, "Unit of Measure:"));
        head->Add(new wxStaticText(this, 169, AnsiToWx(m_rules.unit)));
        top->Add(head, 0, wxALL, 10);
        // Only IDD_CHOOSE_COST_6 gives six columns; another resource gives four. The same count
        // sizes the grid and both loops, so headings take the first row and buttons the second.
        const int columns = m_rules.GetResource() == IDD_CHOOSE_COST_6 ? 6 : 4;
        auto* grid = new wxFlexGridSizer(columns, 4, 8);
        for (int i = 0; i < columns; ++i)
            grid->Add(new wxStaticText(this, 116 + i, AnsiToWx(m_rules.headings[i]), wxDefaultPosition,
                                       wxSize(110, -1), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE),
                      0, wxEXPAND);
        for (int i = 0; i < columns; ++i) {
            auto* button = new wxButton(this, kCostButtonIds[i], AnsiToWx(m_rules.GetCaption(i)), wxDefaultPosition,
                                        wxSize(110, -1));
            button->Show(m_rules.IsButtonShown(i));
            // The index is captured by value because the loop variable is gone when the button is
            // pressed. The press is recorded before the dialog ends, so the caller finds the
            // choice after OK.
            button->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) {
                m_rules.Press(i);
                EndModal(kIdOk);
            });
            // A hidden button keeps its cell, so the others stay under their headings.
            grid->Add(button, 0, wxRESERVE_SPACE_EVEN_IF_HIDDEN);
        }
        top->Add(grid, 0, wxLEFT | wxRIGHT, 10);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->AddStretchSpacer();
        row->Add(new wxButton(this, kIdCancel, "&Cancel"));
        top->Add(row, 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
    }

    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        if (GetParent()) CentreOnParent();
        return true;
    }

private:
    CChooseCostDlg& m_rules;
};

// ---- "Select Type of Cost Line" ----

constexpr int kSampleIds[5] = {200, 1085, 202, 203, 204};

// Offers five line layouts, each radio with a sample line beneath it. Clicks go to the rules at
// once, so nothing is left to read when OK is pressed.
class ChoiceWindow : public CContextHelpDialog {
public:
    ChoiceWindow(wxWindow* parent, CChoiceDialog& rules)
        : CContextHelpDialog(IDD_COST_LINE_CHOICE, parent), m_rules(rules)
    {
    }

protected:
    void BuildLayout() override
    {
        SetTitle("Select Type of Cost Line");
        static const char* const radios[5] = {"&Hours, Unit, Material, Labor, Total",
                                              "Hours, &Unit, Material, Labor, Equipment, Total", "&3 Material Costs",
                                              "&4 Material Costs", "&5 Material Costs"};
        // The samples are fixed texts whose totals add up, 12.40 + 8.75 = 21.15 and 0.00 + 3.50 +
        // 1.25 = 4.75, so a changed figure needs a new total.
        static const char* const samples[5] = {
            "Description\tCraft@Hrs\tUnit\tMaterial\tLabor\tTotal\n"
            "4\"x4\" post, 8' long\tB1@.250\tEa\t12.40\t8.75\t21.15",
            "Description\tCraft@Hrs\tUnit\tMaterial\tLabor\tEquipment\tTotal\n"
            "Trench, 2' wide, 3' deep\tS1@.100\tLF\t0.00\t3.50\t1.25\t4.75",
            "Description\tGallon\t5 Gallon\tDrum\n"
            "Primer, latex\t18.50\t85.00\t820.00",
            "Description\tPint\tQuart\tGallon\tDrum\n"
            "Stain, oil\t8.25\t12.90\t38.00\t1,650.00",
            "Description\tPint\tQuart\tGallon\tDrum\tTruck\n"
            "Paint\t7.50\t11.00\t32.00\t1,400.00\t26,000.00"};
        // Falls back to 96 dots per inch when the window reports none, since a value of 0 would
        // ask for a font of no height.
        const int dpi = GetDevicePixelsPerInchY() > 0 ? GetDevicePixelsPerInchY() : 96;
        // Turns 8 points into pixels, multiplying first because the division drops the remainder:
        // 8 * 96 / 72 gives 10 and 8 * 144 / 72 gives 16. The width of 0 leaves the character
        // width to the font.
        wxFont sampleFont(wxFontInfo(wxSize(0, 8 * dpi / 72)).FaceName("Arial").Family(wxFONTFAMILY_SWISS));
        auto* top = new wxBoxSizer(wxVERTICAL);
        for (int i = 0; i < 5; ++i) {
            auto* radio = new wxRadioButton(this, IDC_COST_LINE_KIND_FIRST + i, radios[i], wxDefaultPosition,
                                            wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
            // The rules get the control id rather than the index; the third radio, i = 2, sends
            // 1140.
            radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { m_rules.OnRadio(IDC_COST_LINE_KIND_FIRST + i); });
            top->Add(radio, 0, wxLEFT | wxRIGHT | wxTOP, 10);
            auto* sample = new wxStaticText(this, kSampleIds[i], samples[i]);
            sample->SetFont(sampleFont);
            top->Add(sample, 0, wxLEFT | wxRIGHT, 30);
        }
        top->Add(OkCancelRow(this), 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
    }

    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        // SetValue sends no radio event, so the rules are not told of this choice. It has to match
        // the kind that CChoiceDialog::DoModal starts on before it runs the window.
        RadioOf(*this, IDC_COST_LINE_KIND_FIRST)->SetValue(true);
        if (GetParent()) CentreOnParent();
        return true;
    }

private:
    CChoiceDialog& m_rules;
};

// ---- "Subtotal" ----

class SubtotalWindow : public CContextHelpDialog {
public:
    // Takes a subtotal description, typed or picked from one of three name lists. Changing the
    // list swaps the choices but keeps the text already entered.
    SubtotalWindow(wxWindow* parent, CSubtotalDlg& rules) : CContextHelpDialog(IDD_SUBTOTAL, parent), m_rules(rules) {}

protected:
    void BuildLayout() override
    {
        SetTitle("Subtotal");
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY, "Please enter subtotal description below (60 characters max):"), 0,
                 wxLEFT | wxRIGHT | wxTOP, 10);
        m_names = new wxComboBox(this, IDC_SUBTOTAL_DESCRIPTION, "", wxDefaultPosition, wxSize(360, -1), 0, nullptr,
                                 wxCB_DROPDOWN);
        m_names->SetMaxLength(CSubtotalDlg::NameLimit);
        top->Add(m_names, 0, wxALL | wxEXPAND, 10);
        top->Add(new wxStaticText(this, wxID_ANY, "Select the subtotal names list:"), 0, wxLEFT | wxRIGHT, 10);
        const char* lists[3] = {"&CSI Divisions", "&Residential Divisions", "&16 Divisions"};
        for (int i = 0; i < 3; ++i) {
            auto* radio = new wxRadioButton(this, IDC_SUBTOTAL_LIST_FIRST + i, lists[i], wxDefaultPosition,
                                            wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
            // Reloads the names on a change of list; the handler finds the checked radio itself,
            // so one lambda serves all three.
            radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { LoadNames(); });
            top->Add(radio, 0, wxLEFT | wxRIGHT | wxTOP, 10);
        }
        top->Add(OkCancelRow(this), 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, kIdOk);
    }

    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        if (GetParent()) CentreOnParent();
        // Must precede LoadNames, which reads the controls back into the rules: with the controls
        // still blank, the caller's text would be overwritten by an empty one.
        ShowFields();
        LoadNames();
        return true;
    }

private:
    // The checked list radio, -1 for none.
    int ChosenRadio()
    {
        for (int i = 0; i < 3; ++i)
            if (RadioOf(*this, IDC_SUBTOTAL_LIST_FIRST + i)->GetValue()) return i;
        return -1;
    }

    // Reads the controls, refills the drop-down when another list is chosen, shows the controls.
    void LoadNames()
    {
        std::string message;
        // The result and message are ignored on purpose of the flow here: changing the list shows
        // no refusal, and OnOk exchanges the text again and reports one.
        m_rules.ExchangeText(WxToAnsi(m_names->GetValue()), message);
        // With no radio checked the rules keep their list; -1 is not stored.
        if (ChosenRadio() >= 0) m_rules.chosenList = ChosenRadio();
        if (m_rules.LoadNamesList()) {
            // Clearing a combo box also clears its edit text, so ShowFields below puts the
            // description back from the rules.
            m_names->Clear();
            for (const std::string& name : CSubtotalDlg::GetNamesList(m_rules.chosenList)) m_names->Append(AnsiToWx(name));
        }
        ShowFields();
    }

    void ShowFields()
    {
        m_names->ChangeValue(AnsiToWx(m_rules.text));
        // A list number outside the three radios leaves them as they are; looking up such an id
        // would give no radio to set.
        if (m_rules.chosenList >= 0 && m_rules.chosenList < CSubtotalDlg::ListCount)
            RadioOf(*this, IDC_SUBTOTAL_LIST_FIRST + m_rules.chosenList)->SetValue(true);
    }

    void OnOk()
    {
        FieldFailure failure;
        // ExchangeText supplies only the message, so the id of the field to focus is filled in
        // here.
        if (!m_rules.ExchangeText(WxToAnsi(m_names->GetValue()), failure.message)) {
            failure.control = IDC_SUBTOTAL_DESCRIPTION;
            RefuseField(*this, failure);
            return;
        }
        if (ChosenRadio() >= 0) m_rules.chosenList = ChosenRadio();
        EndModal(kIdOk);
    }

    CSubtotalDlg& m_rules;
    wxComboBox* m_names = nullptr;
};

// ---- "Edit TNOEDIT text line": a plain dialog, without context help ----

class TextLineWindow : public wxDialog {
public:
    // Builds its controls in the constructor, as it is a plain wxDialog without the separate
    // creation step of the others. It starts from the escaped text that CTextLineDialog::DoModal
    // prepares beforehand.
    TextLineWindow(wxWindow* parent, CTextLineDialog& rules)
        : wxDialog(parent, wxID_ANY, "Edit TNOEDIT text line"), m_rules(rules)
    {
        SetAffirmativeId(kIdOk);
        // Cancel has no handler of its own: wx ends the dialog for the button with the escape id,
        // and the Escape key acts as that button.
        SetEscapeId(kIdCancel);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY, "Enter new text of paragraph.  Use \\t to indicate a tab character."),
                 0, wxLEFT | wxRIGHT | wxTOP, 10);
        m_edit = new wxTextCtrl(this, IDC_TEXT_LINE, AnsiToWx(rules.shown), wxDefaultPosition, wxSize(420, -1));
        top->Add(m_edit, 0, wxALL | wxEXPAND, 10);
        top->Add(OkCancelRow(this), 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        platform::ui::UseDialogKeys(*this);
        Bind(wxEVT_BUTTON,
             [this](wxCommandEvent&) {
                 // The text is stored only on OK, so after a cancel shown still holds what the
                 // dialog was opened with.
                 m_rules.shown = WxToAnsi(m_edit->GetValue());
                 EndModal(kIdOk);
             },
             kIdOk);
        if (parent) CentreOnParent();
    }

private:
    CTextLineDialog& m_rules;
    wxTextCtrl* m_edit;
};

// ---- "Update data files" ----

class RemindWindow : public CContextHelpDialog {
public:
    // Shows a message with Yes, No and a list of reminder intervals. Yes and No are the usual
    // kIdOk and kIdCancel buttons under other captions.
    RemindWindow(wxWindow* parent, CRemindIntervalDialog& rules)
        : CContextHelpDialog(IDD_REMIND_INTERVAL, parent), m_rules(rules)
    {
    }

protected:
    void BuildLayout() override
    {
        SetTitle("Update data files");
        auto* top = new wxBoxSizer(wxVERTICAL);
        m_message = new wxTextCtrl(this, IDC_REMIND_MESSAGE, "", wxDefaultPosition, wxSize(340, 90),
                                   wxTE_MULTILINE | wxTE_READONLY);
        top->Add(m_message, 1, wxALL | wxEXPAND, 10);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* yes = new wxButton(this, kIdOk, "&Yes");
        yes->SetDefault();
        row->Add(yes, 0, wxRIGHT, 8);
        row->Add(new wxButton(this, kIdCancel, "&No"), 0, wxRIGHT, 16);
        row->Add(new wxStaticText(this, IDC_REMIND_LABEL, "&Remind me:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        m_interval = new wxComboBox(this, IDC_REMIND_INTERVAL, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                    wxCB_DROPDOWN | wxCB_READONLY);
        row->Add(m_interval, 0);
        top->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
        auto* hidden = new wxStaticText(this, 306, "");
        hidden->Hide();
        SetSizerAndFit(top);
        // Both buttons go through End, because the chosen interval is kept after No as well as
        // after Yes.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(kIdOk); }, kIdOk);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(kIdCancel); }, kIdCancel);
    }

    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        // A caption is replaced only when the caller has set one; otherwise the text from
        // BuildLayout, with its mnemonic, stays.
        if (!m_rules.yesCaption.empty()) FindWindow(kIdOk)->SetLabel(AnsiToWx(m_rules.GetYesCaption()));
        if (!m_rules.noCaption.empty()) FindWindow(kIdCancel)->SetLabel(AnsiToWx(m_rules.GetNoCaption()));
        if (!m_rules.labelCaption.empty()) FindWindow(IDC_REMIND_LABEL)->SetLabel(AnsiToWx(m_rules.GetLabelCaption()));
        if (!m_rules.windowCaption.empty()) SetTitle(AnsiToWx(m_rules.GetWindowCaption()));
        m_interval->Clear();
        // Rows are appended in table order to an unsorted list, so a list row is also the index
        // for GetReminderInterval.
        for (int row = 0; row < kReminderIntervalCount; ++row) m_interval->Append(GetReminderInterval(row).text);
        m_message->ChangeValue(AnsiToWx(m_rules.message));
        // A row outside the table, such as -1, leaves the list without a selection.
        m_interval->SetSelection(m_rules.chosenRow >= 0 && m_rules.chosenRow < kReminderIntervalCount ? m_rules.chosenRow
                                                                                                     : wxNOT_FOUND);
        // The captions may have become longer or shorter since the first fit, so the window is
        // laid out and sized again before it is centred.
        Layout();
        GetSizer()->Fit(this);
        if (GetParent()) CentreOnParent();
        return true;
    }

private:
    void End(int id)
    {
        // Must be read before the dialog ends, as the control is gone once the window is
        // destroyed; GetDays later works from the stored row.
        const int row = m_interval->GetSelection();
        m_rules.chosenRow = row == wxNOT_FOUND ? -1 : row;
        EndModal(id);
    }

    CRemindIntervalDialog& m_rules;
    wxTextCtrl* m_message = nullptr;
    wxComboBox* m_interval = nullptr;
};

// ---- "Online Connection" ----

class OnlineConnectionWindow : public CContextHelpDialog {
public:
    // Asks before connecting, with a box to stop asking.
    OnlineConnectionWindow(wxWindow* parent, COnlineConnectionDlg& rules)
        : CContextHelpDialog(IDD_ONLINE_CONNECTION, parent), m_rules(rules)
    {
    }

protected:
    void BuildLayout() override
    {
        SetTitle("Online Connection");
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* text = new wxStaticText(
            this, wxID_ANY,
            "Continuing this action will result in your computer connecting to the Internet.\n\nDo you want to Continue?");
        text->Wrap(320);
        top->Add(text, 0, wxALL, 10);
        m_always = new wxCheckBox(this, IDC_ALWAYS_CONNECT, "Always connect without asking.");
        top->Add(m_always, 0, wxLEFT | wxRIGHT, 10);
        top->Add(OkCancelRow(this, "&Yes", "&No"), 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON,
             [this](wxCommandEvent&) {
                 // The box is stored only on Yes; ticking it and answering No leaves alwaysConnect
                 // as it was.
                 m_rules.alwaysConnect = m_always->GetValue() ? 1 : 0;
                 EndModal(kIdOk);
             },
             kIdOk);
    }

    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        m_always->SetValue(m_rules.alwaysConnect != 0);
        if (GetParent()) CentreOnParent();
        return true;
    }

private:
    COnlineConnectionDlg& m_rules;
    wxCheckBox* m_always = nullptr;
};

// ---- "Choose One Page:" ----

class PageChoiceWindow : public CContextHelpDialog {
public:
    // Shows six page buttons; a press gives its text to the rules, which take the page number from
    // its start, and closes the dialog.
    PageChoiceWindow(wxWindow* parent, CPageChoiceDialog& rules)
        : CContextHelpDialog(IDD_PAGE_CHOICE, parent), m_rules(rules)
    {
    }

protected:
    void BuildLayout() override
    {
        SetTitle("Choose One Page:");
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, IDC_PAGE_CHOICE_TEXT, AnsiToWx(m_rules.GetPrompt())), 0, wxALL, 10);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        for (int i = 0; i < 6; ++i) {
            auto* button = new wxButton(this, IDC_PAGE_CHOICE_FIRST + i, AnsiToWx(m_rules.pages[i]));
            // The text is taken from the pressed button, and 99 characters leave room for the
            // terminator in a buffer of 100. The captured pointer stays valid because the button
            // is a child of this window.
            button->Bind(wxEVT_BUTTON, [this, button](wxCommandEvent&) {
                // The button's own text, as far as a 100-character buffer holds it.
                m_rules.Press(WxToAnsi(button->GetLabel()).substr(0, 99));
                EndModal(kIdOk);
            });
            row->Add(button, 0, wxRIGHT, 6);
        }
        top->Add(row, 0, wxLEFT | wxRIGHT, 10);
        auto* cancel = new wxBoxSizer(wxHORIZONTAL);
        cancel->AddStretchSpacer();
        cancel->Add(new wxButton(this, kIdCancel, "&Cancel"));
        top->Add(cancel, 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
    }

    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        if (GetParent()) CentreOnParent();
        return true;
    }

private:
    CPageChoiceDialog& m_rules;
};

// ---- the wait notice ----

class WaitWindow : public CContextHelpDialog {
public:
    // A notice without visible buttons, shown modelessly by CWaitDialog while the caller works.
    explicit WaitWindow(wxWindow* parent) : CContextHelpDialog(IDD_WAIT, parent) {}

protected:
    // A raised border alone: without a caption or close box the user has nothing to close the
    // notice with.
    long GetDialogStyle() const override { return wxBORDER_RAISED; }
    void BuildLayout() override
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, IDC_WAIT_TEXT, "Converting User Costbook...Please Wait", wxDefaultPosition,
                                  wxSize(300, -1), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE),
                 0, wxALL | wxEXPAND, 16);
        auto* progress = new wxGauge(this, IDC_WAIT_PROGRESS, 100);
        // The gauge and the cancel button exist under their ids but start hidden, and the sizer
        // gives hidden controls no space.
        progress->Hide();
        top->Add(progress, 0, wxLEFT | wxRIGHT | wxEXPAND, 16);
        auto* cancel = new wxButton(this, IDC_WAIT_CANCEL, "Cancel");
        cancel->Hide();
        top->Add(cancel, 0, wxALL | wxALIGN_CENTER, 8);
        SetSizerAndFit(top);
    }

    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        if (GetParent()) CentreOnParent();
        else CentreOnScreen();
        return true;
    }
};

} // namespace

// Returns the previous hook so that a test can put it back afterwards. An empty hook turns the
// calls off, since RunDialog tests for one first.
EstimateDialogShownHook SetEstimateDialogShownHook(EstimateDialogShownHook hook)
{
    return std::exchange(ShownHook(), std::move(hook));
}

// The window works on this object itself, so the percents are here for the caller after it closes.
// Results other than kIdOk, including the -1 of a failed creation, become 2.
int CPercentDialogWx::DoModal()
{
    PercentWindow window(m_parent, *this);
    return RunContextHelpDialog(window) == kIdOk ? 1 : 2;
}

int CMarkupDialogWx::DoModal()
{
    MarkupWindow window(m_parent, *this);
    return RunContextHelpDialog(window) == kIdOk ? 1 : 2;
}

int CRatesDialogWx::DoModal()
{
    // An earlier run that was cancelled leaves the flag set, and it would switch off the checks on
    // leaving a field if the same object were run again.
    cancelling = false;
    RatesWindow window(m_parent, *this);
    return RunContextHelpDialog(window) == kIdOk ? 1 : 2;
}

int CChooseCostDlgWx::RunModal()
{
    ChooseCostWindow window(m_parent, *this);
    return RunContextHelpDialog(window) == kIdOk ? 1 : 2;
}

int CChoiceDialogWx::RunModal()
{
    ChoiceWindow window(m_parent, *this);
    return RunContextHelpDialog(window) == kIdOk ? 1 : 2;
}

// Starts on the list remembered in the profile; the window checks the matching radio when it
// opens.
CSubtotalDlgWx::CSubtotalDlgWx(wxWindow* parent) : m_parent(parent) { chosenList = ReadSubtotalCategories(); }

int CSubtotalDlgWx::DoModal()
{
    SubtotalWindow window(m_parent, *this);
    // The window changes chosenList as soon as a radio is clicked, so returning here is what keeps
    // a cancelled choice out of the profile.
    if (RunContextHelpDialog(window) != kIdOk) return 2;
    WriteSubtotalCategories(chosenList);
    return 1;
}

int CTextLineDialogWx::RunModal()
{
    TextLineWindow window(m_parent, *this);
    // Runs without the CreateDialog step because TextLineWindow is complete after its constructor.
    return RunDialog(window) == kIdOk ? 1 : 2;
}

int CRemindIntervalDialogWx::RunModal()
{
    RemindWindow window(m_parent, *this);
    return RunContextHelpDialog(window) == kIdOk ? 1 : 2;
}

int COnlineConnectionDlgWx::RunModal()
{
    OnlineConnectionWindow window(m_parent, *this);
    return RunContextHelpDialog(window) == kIdOk ? 1 : 2;
}

int CPageChoiceDialogWx::RunModal()
{
    PageChoiceWindow window(m_parent, *this);
    return RunContextHelpDialog(window) == kIdOk ? 1 : 2;
}

// The notice lives on the heap because it has to stay open after this call returns. If it cannot
// be created, the pointer stays null and the other methods do nothing.
CWaitDialog::CWaitDialog(wxWindow* parent)
{
    auto* window = new WaitWindow(parent);
    if (!window->CreateDialog()) {
        // Deleted directly, as no window was created that Destroy would have to take down.
        delete window;
        window = nullptr;
    }
    m_window = window;
}

CWaitDialog::~CWaitDialog()
{
    // Destroy rather than delete, because wx puts off deleting a top-level window until its
    // pending events have been handled.
    if (m_window) m_window->Destroy();
}

void CWaitDialog::Show()
{
    if (!m_window) return;
    m_window->Show();
    // Paints the notice at once. The caller goes on working and may not return to the event loop,
    // which would leave the window blank.
    m_window->Update();
}

// Each factory builds a fresh dialog per request and keeps the parent as a plain pointer, so the
// parent must exist for as long as dialogs are created through them. Factories installed earlier
// are replaced.
void InstallWxEstimateDialogs(wxWindow* parent)
{
    SetEstimateDialogFactory<CPercentDialog>([parent] { return std::make_unique<CPercentDialogWx>(parent); });
    SetEstimateDialogFactory<CMarkupDialog>([parent] { return std::make_unique<CMarkupDialogWx>(parent); });
    SetEstimateDialogFactory<CRatesDialog>([parent] { return std::make_unique<CRatesDialogWx>(parent); });
    SetEstimateDialogFactory<CChoiceDialog>([parent] { return std::make_unique<CChoiceDialogWx>(parent); });
    SetEstimateDialogFactory<CTextLineDialog>([parent] { return std::make_unique<CTextLineDialogWx>(parent); });
    SetEstimateDialogFactory<CRemindIntervalDialog>(
        [parent] { return std::make_unique<CRemindIntervalDialogWx>(parent); });
    SetEstimateDialogFactory<COnlineConnectionDlg>([parent] { return std::make_unique<COnlineConnectionDlgWx>(parent); });
    SetEstimateDialogFactory<CPageChoiceDialog>([parent] { return std::make_unique<CPageChoiceDialogWx>(parent); });
    // Unlike the others, this factory takes an argument: the resource, which decides between four
    // and six cost columns.
    SetChooseCostFactory([parent](int resource) { return std::make_unique<CChooseCostDlgWx>(resource, parent); });
    SetSubtotalDlgFactory([parent] { return std::make_unique<CSubtotalDlgWx>(parent); });
}
