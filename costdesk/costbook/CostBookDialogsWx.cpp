/*
 * Gives the rule classes of the small dialogs their windows. A DoModal or RunModal builds a window
 * on the stack, and the layout reads the rules' fields, so these must be filled before. RunWindow
 * creates the window, queues the shown hook if one is set and runs it modally until a button ends
 * it. The caller then narrows the answer to the few results its rules know.
 */
#include "costdesk/costbook/CostBookDialogsWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/ContextHelp.h"
#include "costdesk/ui/DialogBasesWx.h"
#include "platform/ui/ui.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

constexpr int kIdBefore = 272;
constexpr int kIdAfter = 273;

CostBookDialogShownHook& ShownHook()
{
    // Created at first use, so it is ready whatever the order in which static objects are
    // initialised.
    static CostBookDialogShownHook hook;
    return hook;
}

int RunWindow(CContextHelpDialog& dialog)
{
    if (!dialog.CreateDialog()) return -1;
    if (ShownHook()) {
        // The queued call runs once ShowModal processes events, which lets the hook end the
        // dialog. It gets its own copy, since SetCostBookDialogShownHook may change the stored one
        // before then.
        CostBookDialogShownHook hook = ShownHook();
        dialog.CallAfter([hook, &dialog] { hook(dialog); });
    }
    return dialog.ShowModal();
}

// The dialog ends with result, which is given apart from the control id: Paste Option's Before
// button has id 272 but answers IDC_BEFORE.
wxButton* EndingButton(wxDialog* dialog, int id, const char* label, int result)
{
    auto* button = new wxButton(dialog, id, label);
    button->Bind(wxEVT_BUTTON, [dialog, result](wxCommandEvent&) { dialog->EndModal(result); });
    return button;
}

class PasteOptionWindow : public CContextHelpDialog {
public:
    explicit PasteOptionWindow(wxWindow* parent) : CContextHelpDialog(CPasteOptionDlg::IDD, parent) {}

protected:
    void BuildLayout() override
    {
        SetTitle(CPasteOptionDlg::kCaption);
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_QUESTION, wxART_MESSAGE_BOX)), 0,
                 wxRIGHT, 10);
        auto* text = new wxStaticText(this, wxID_ANY, CPasteOptionDlg::kText);
        text->Wrap(300);
        row->Add(text, 1);
        top->Add(row, 0, wxALL, 10);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        buttons->Add(EndingButton(this, kIdBefore, "&Before", CPasteOptionDlg::IDC_BEFORE), 0, wxRIGHT, 6);
        buttons->Add(EndingButton(this, kIdAfter, "&After", CPasteOptionDlg::IDC_AFTER), 0, wxRIGHT, 6);
        buttons->Add(EndingButton(this, kIdCancel, "&Cancel", platform::ui::IDCANCEL));
        top->Add(buttons, 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        // Escape then acts as the Cancel button and gives the same IDCANCEL result.
        SetEscapeId(kIdCancel);
    }
    bool OnInitDialog() override
    {
        CContextHelpDialog::OnInitDialog();
        if (GetParent()) CentreOnParent();
        return true;
    }
};

class SourceCostBookWindow : public CContextHelpDialog {
public:
    SourceCostBookWindow(wxWindow* parent, CSourceCostBookDlg& rules)
        : CContextHelpDialog(CSourceCostBookDlg::IDD, parent), m_rules(rules)
    {
    }

protected:
    void BuildLayout() override
    {
        SetTitle(CSourceCostBookDlg::kCaption);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY, "The selected line originated from:"), 0, wxALL, 10);
        top->Add(new wxTextCtrl(this, CSourceCostBookDlg::IDC_BOOK_TITLE, AnsiToWx(m_rules.bookTitle),
                                wxDefaultPosition, wxSize(320, -1), wxTE_READONLY),
                 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
        top->Add(new wxTextCtrl(this, CSourceCostBookDlg::IDC_PAGE, AnsiToWx(m_rules.pageText), wxDefaultPosition,
                                wxDefaultSize, wxTE_READONLY),
                 0, wxALL, 10);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        wxButton* goTo = EndingButton(this, CSourceCostBookDlg::IDC_GO_TO, "&Go To", CSourceCostBookDlg::kGoTo);
        // Read once while the layout is built; DoModal has run the rules' OnInitDialog by then, so
        // the flag is settled.
        goTo->Enable(m_rules.goToEnabled);
        buttons->Add(goTo, 0, wxRIGHT, 6);
        buttons->Add(EndingButton(this, CSourceCostBookDlg::IDC_CLOSE, "&Close", CSourceCostBookDlg::IDC_CLOSE));
        top->Add(buttons, 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        SetEscapeId(CSourceCostBookDlg::IDC_CLOSE);
        // Go To is this dialog's OK: Enter presses it when the origin can be shown.
        SetAffirmativeId(CSourceCostBookDlg::IDC_GO_TO);
    }

private:
    CSourceCostBookDlg& m_rules;
};

class FeaturesWindow : public CContextHelpDialog {
public:
    FeaturesWindow(wxWindow* parent, CParagraphFeaturesDlg& rules)
        : CContextHelpDialog(CParagraphFeaturesDlg::IDD, parent), m_rules(rules)
    {
    }

protected:
    void BuildLayout() override
    {
        SetTitle(CParagraphFeaturesDlg::kCaption);
        auto* top = new wxBoxSizer(wxVERTICAL);
        m_edit = new wxTextCtrl(this, CParagraphFeaturesDlg::IDC_FEATURES, AnsiToWx(m_rules.text), wxDefaultPosition,
                                wxSize(360, 90), wxTE_MULTILINE);
        top->Add(m_edit, 1, wxALL | wxEXPAND, 10);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        auto* ok = new wxButton(this, kIdOk, "OK");
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // The edit is copied back on OK only; Cancel leaves the rules' text as it was.
            m_rules.text = WxToAnsi(m_edit->GetValue());
            EndModal(kIdOk);
        });
        buttons->Add(ok, 0, wxRIGHT, 6);
        buttons->Add(EndingButton(this, kIdCancel, "Cancel", kIdCancel));
        top->Add(buttons, 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        SetEscapeId(kIdCancel);
    }

private:
    CParagraphFeaturesDlg& m_rules;
    wxTextCtrl* m_edit = nullptr;
};

} // namespace

CostBookDialogShownHook SetCostBookDialogShownHook(CostBookDialogShownHook hook)
{
    // The old hook is moved out before the new one goes in, so the caller can restore it later by
    // passing it in again.
    CostBookDialogShownHook previous = std::move(ShownHook());
    ShownHook() = std::move(hook);
    return previous;
}

void InstallCostBookDialogs(wxWindow* parent)
{
    // The factory keeps the bare parent pointer, so that window has to live as long as a paste may
    // ask.
    SetPasteOptionFactory([parent] { return std::make_unique<CPasteOptionDlgWx>(parent); });
}

int CPasteOptionDlgWx::DoModal()
{
    PasteOptionWindow window(m_parent);
    const int result = RunWindow(window);
    // Answers other than Before and After, such as -1 from RunWindow, count as Cancel.
    return result == IDC_BEFORE || result == IDC_AFTER ? result : platform::ui::IDCANCEL;
}

int CSourceCostBookDlgWx::RunModal()
{
    SourceCostBookWindow window(m_parent, *this);
    // The raw answer can be passed on, because DoModal turns everything except an enabled Go To
    // into Close.
    return RunWindow(window);
}

int CParagraphFeaturesDlgWx::RunModal()
{
    FeaturesWindow window(m_parent, *this);
    // DoModal applies the text only on 1, so a window that was not created changes nothing, just
    // like Cancel.
    return RunWindow(window) == kIdOk ? 1 : 2;
}
