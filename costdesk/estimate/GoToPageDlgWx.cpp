/*
 * Asks for a page number in a modal window and hands the answer back through a rules object that
 * outlives the window. Once installed, the factory makes a runner, which is that rules object
 * itself; its DoModal opens the window on it. OK sends the field's text through TryAccept, which
 * stores the number in the rules object and lets it judge the range. The caller reads the page
 * from the runner after the window has gone.
 */
#include "costdesk/estimate/GoToPageDlgWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "platform/ui/ui.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <charconv>

// Only a reference to rules is kept, so the object must live as long as the window.
CGoToEstimatePageDlgWx::CGoToEstimatePageDlgWx(wxWindow* parent, CGoToEstimatePageDlg& rules)
    : CContextHelpDialog(CGoToEstimatePageDlg::IDD, parent), m_rules(rules)
{
}

void CGoToEstimatePageDlgWx::BuildLayout()
{
    SetTitle("Enter Estimate Page");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, "Page Number");
    group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, "Page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_edit = new wxTextCtrl(group->GetStaticBox(), CGoToEstimatePageDlg::IDC_PAGE, std::to_string(m_rules.page));
    group->Add(m_edit, 1, wxEXPAND);
    top->Add(group, 0, wxALL | wxEXPAND, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, kIdOk, "OK"), 0, wxALL, 4);
    buttons->Add(new wxButton(this, kIdCancel, "Cancel"), 0, wxALL, 4);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
    SetSizerAndFit(top);
    Bind(wxEVT_BUTTON, &CGoToEstimatePageDlgWx::OnOK, this, kIdOk);
}

bool CGoToEstimatePageDlgWx::OnInitDialog()
{
    const bool result = CContextHelpDialog::OnInitDialog();
    CentreOnParent();
    if (m_edit) {
        // With the old number selected, typing replaces it.
        m_edit->SetFocus();
        m_edit->SelectAll();
    }
    return result;
}

bool CGoToEstimatePageDlgWx::TryAccept()
{
    const std::string text = WxToAnsi(m_edit->GetValue());
    size_t start = text.find_first_not_of(' ');
    size_t stop = text.find_last_not_of(' ');
    uint32_t page = 0;
    // Blanks around the number are dropped: "  12 " gives start 2 and stop 3, so "12" is parsed. A
    // blank field makes both pointers equal and is refused below.
    const char* first = text.data() + (start == std::string::npos ? text.size() : start);
    const char* last = text.data() + (stop == std::string::npos ? text.size() : stop + 1);
    const auto [end, error] = std::from_chars(first, last, page);
    // Signs, trailing characters as in "12a", and numbers too large for 32 bits all end here.
    if (first == last || error != std::errc() || end != last) {
        // Not a number: the page stays as it was.
        platform::ui::MessageBox("Please enter an integer.", {}, platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
        m_edit->SetFocus();
        return false;
    }
    // AcceptPage judges the stored page, so it is set first. With 12 pages, a typed 40 comes back
    // as 12 and is shown in the field.
    m_rules.page = page;
    if (m_rules.AcceptPage()) return true;
    m_edit->ChangeValue(std::to_string(m_rules.page));
    m_edit->SetFocus();
    // Scrolled into view first: moving there would drop the selection.
    m_edit->ShowPosition(m_edit->GetLastPosition());
    m_edit->SelectAll();
    return false;
}

void CGoToEstimatePageDlgWx::OnOK(wxCommandEvent& event)
{
    // Skip passes the click on to the base dialog's handling; without it the dialog stays open.
    if (TryAccept()) event.Skip();
}

namespace {

class CGoToPageDialogRunner : public CGoToEstimatePageDlg {
public:
    explicit CGoToPageDialogRunner(wxWindow* parent) : m_parent(parent) {}
    int DoModal() override
    {
        CGoToEstimatePageDlgWx dialog(m_parent, *this);
        return dialog.DoModal() == kIdOk ? 1 : 2;
    }

private:
    wxWindow* m_parent;
};

} // namespace

void InstallGoToPageDlgWx(std::function<wxWindow*()> parent)
{
    // The function parent is copied into the factory, which calls it for each dialog made; an
    // empty one gives no parent window.
    SetGoToPageDlgFactory([parent]() -> std::unique_ptr<CGoToEstimatePageDlg> {
        return std::make_unique<CGoToPageDialogRunner>(parent ? parent() : nullptr);
    });
}
