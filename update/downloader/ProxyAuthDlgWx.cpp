/*
 * Shows the credentials dialog as a modal wx window. RunModal moves the call to the user-interface
 * thread when needed, ShowOnThisThread builds the window from the fields of the ProxyAuthDlg, and
 * OnOk copies the input back into them before the modal loop ends. The rules' strings are
 * Windows-1252 and wx's are Unicode, so text is converted in both directions.
 */
#include "update/downloader/ProxyAuthDlgWx.h"

#include "platform/base/base.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_wx.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include <future>

namespace {

wxString FromAnsi(const std::string& text)
{
    return wxString::FromUTF8(platform::Cp1252ToUtf8(text));
}

std::string ToAnsi(const wxString& text)
{
    return platform::Utf8ToCp1252(text.ToStdString(wxConvUTF8));
}

class ProxyAuthWindow : public wxDialog {
public:
    ProxyAuthWindow(wxWindow* parent, ProxyAuthDlg& rules)
        : wxDialog(parent, IDD_PROXY_AUTH, ProxyAuthDlg::kCaption), m_rules(rules)
    {
        // wx deletes the child controls and the sizers with the window, so nothing here is freed
        // by hand.
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* text = new wxStaticText(this, wxID_ANY, ProxyAuthDlg::kText);
        text->Wrap(FromDIP(360));
        top->Add(text, 0, wxALL, 10);
        auto* grid = new wxFlexGridSizer(2, 6, 8);
        grid->AddGrowableCol(1);
        grid->Add(new wxStaticText(this, wxID_ANY, "&Username:"), 0, wxALIGN_CENTER_VERTICAL);
        m_user = new wxTextCtrl(this, IDC_PROXY_USERNAME, FromAnsi(rules.m_userName));
        grid->Add(m_user, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, "&Password:"), 0, wxALIGN_CENTER_VERTICAL);
        m_password = new wxTextCtrl(this, IDC_PROXY_PASSWORD, FromAnsi(rules.m_password), wxDefaultPosition,
                                    wxDefaultSize, wxTE_PASSWORD);
        grid->Add(m_password, 1, wxEXPAND);
        top->Add(grid, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
        m_dontAsk = new wxCheckBox(this, IDC_PROXY_DONT_ASK, ProxyAuthDlg::kDontAsk);
        m_dontAsk->SetValue(rules.m_dontPrompt);
        top->Add(m_dontAsk, 0, wxLEFT | wxRIGHT | wxTOP, 10);
        m_basicOnly = new wxCheckBox(this, IDC_PROXY_BASIC_ONLY, ProxyAuthDlg::kBasicOnly);
        m_basicOnly->SetValue(rules.m_basicOnly);
        top->Add(m_basicOnly, 0, wxLEFT | wxRIGHT | wxTOP, 10);
        auto* buttons = new wxStdDialogButtonSizer;
        buttons->AddButton(new wxButton(this, wxID_OK, "&OK"));
        buttons->AddButton(new wxButton(this, wxID_CANCEL, "&Cancel"));
        buttons->Realize();
        top->Add(buttons, 0, wxALL | wxEXPAND, 10);
        SetSizerAndFit(top);
        platform::ui::UseDialogKeys(*this);
        // Takes the place of wxDialog's own handling of OK, so the fields are copied before the
        // dialog ends. Cancel stays with wxDialog and leaves the rules' fields untouched.
        Bind(wxEVT_BUTTON, &ProxyAuthWindow::OnOk, this, wxID_OK);
        if (GetParent()) CentreOnParent();
    }

private:
    void OnOk(wxCommandEvent&)
    {
        m_rules.m_userName = ToAnsi(m_user->GetValue());
        m_rules.m_password = ToAnsi(m_password->GetValue());
        m_rules.m_dontPrompt = m_dontAsk->GetValue();
        m_rules.m_basicOnly = m_basicOnly->GetValue();
        EndModal(wxID_OK);
    }

    ProxyAuthDlg& m_rules;
    wxTextCtrl* m_user;
    wxTextCtrl* m_password;
    wxCheckBox* m_dontAsk;
    wxCheckBox* m_basicOnly;
};

} // namespace

int ProxyAuthDlgWx::ShowOnThisThread()
{
    ProxyAuthWindow window(m_parent, *this);
    // Queued before ShowModal and run by its event loop, as ShowModal returns only after the
    // dialog has ended.
    if (auto hook = onShown) window.CallAfter([hook, &window] { hook(&window); });
    return window.ShowModal() == wxID_OK ? platform::ui::IDOK : platform::ui::IDCANCEL;
}

int ProxyAuthDlgWx::RunModal()
{
    // On the main thread the window must be shown directly: waiting for a queued call there would
    // block the very loop that has to run it.
    if (wxThread::IsMain()) return ShowOnThisThread();
    // Windows belong to the user-interface thread: the transfer's thread waits for the answer.
    if (!wxTheApp) return platform::ui::IDCANCEL;
    // Shared, because the queued function object has to be copyable and a promise is not.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    // The captured dialog stays valid because its caller is held in result.get() until the answer
    // is set.
    wxTheApp->CallAfter([this, answer] { answer->set_value(ShowOnThisThread()); });
    return result.get();
}

void InstallWxProxyAuthDialog(wxWindow* parent)
{
    // The factory keeps the bare pointer, so parent has to live as long as dialogs are made with
    // it.
    SetProxyAuthDlgFactory([parent](const std::string& proxyHost) -> std::unique_ptr<ProxyAuthDlg> {
        return std::make_unique<ProxyAuthDlgWx>(proxyHost, parent);
    });
}
