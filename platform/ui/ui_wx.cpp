#include "platform/ui/ui_wx.h"

#include "platform/base/base.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

namespace platform::ui {

int WxPrompt::Ask(const Prompt& prompt)
{
    wxCSConv ansi(wxFONTENCODING_CP1252);
    wxString text(prompt.text.c_str(), ansi);
    wxString caption(prompt.caption.c_str(), ansi);
    if (caption.empty() && wxTheApp) caption = wxTheApp->GetAppDisplayName();

    long style = 0;
    unsigned buttons = prompt.type & MB_TYPEMASK;
    switch (buttons) {
    case MB_OKCANCEL: style |= wxOK | wxCANCEL; break;
    case MB_YESNO: style |= wxYES_NO; break;
    case MB_YESNOCANCEL: style |= wxYES_NO | wxCANCEL; break;
    case MB_RETRYCANCEL: style |= wxOK | wxCANCEL; break;
    case MB_ABORTRETRYIGNORE: style |= wxYES_NO | wxCANCEL; break;
    default: style |= wxOK; break;
    }
    switch (prompt.type & MB_ICONMASK) {
    case MB_ICONERROR: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONWARNING: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: break;
    }
    int defaultAnswer = DefaultAnswer(prompt.type);
    if (defaultAnswer == IDNO) style |= wxNO_DEFAULT;
    if (defaultAnswer == IDCANCEL && (style & wxCANCEL)) style |= wxCANCEL_DEFAULT;

    // The generic dialog is a real wx window, so it runs in wx's own modal loop.
    wxGenericMessageDialog dlg(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, text, caption, style);
    if (buttons == MB_RETRYCANCEL) dlg.SetOKCancelLabels(_("&Retry"), _("Cancel"));
    if (buttons == MB_ABORTRETRYIGNORE) dlg.SetYesNoCancelLabels(_("&Abort"), _("&Retry"), _("&Ignore"));

    int result = dlg.ShowModal();
    switch (buttons) {
    case MB_RETRYCANCEL: return result == wxID_OK ? IDRETRY : IDCANCEL;
    case MB_ABORTRETRYIGNORE: return result == wxID_YES ? IDABORT : result == wxID_NO ? IDRETRY : IDIGNORE;
    default: break;
    }
    switch (result) {
    case wxID_OK: return IDOK;
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    default: return IDCANCEL;
    }
}

} // namespace platform::ui
