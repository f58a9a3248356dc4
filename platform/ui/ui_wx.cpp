#include "platform/ui/ui_wx.h"

#include "platform/base/base.h"

#include <wx/anybutton.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace platform::ui {

namespace {

// The text broken into lines no wider than width pixels in the font: at blanks where it can be,
// inside a word (a long path, say) where a word alone is wider.
wxString WrapToWidth(const wxString& text, int width, const wxFont& font)
{
    wxScreenDC dc;
    dc.SetFont(font);
    auto fits = [&](const wxString& line) { return dc.GetTextExtent(line).x <= width; };
    wxString out;
    const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        if (p) out += '\n';
        wxString line;
        const wxArrayString words = wxSplit(paragraphs[p], ' ', '\0');
        for (size_t w = 0; w < words.size(); ++w) {
            wxString word = words[w];
            const wxString joined = w ? line + ' ' + word : word;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (!line.empty()) {
                out += line + '\n';
                line.clear();
            }
            // A word wider than the line is cut where it must be.
            while (!fits(word)) {
                size_t take = 1;
                while (take < word.size() && fits(word.Left(take + 1))) ++take;
                out += word.Left(take) + '\n';
                word = word.Mid(take);
            }
            line = word;
        }
        out += line;
    }
    return out;
}

} // namespace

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
    // The wx button that stands for the box's default answer.
    int defaultButton = wxID_OK;
    switch (DefaultAnswer(prompt.type)) {
    case IDYES:
    case IDABORT: defaultButton = wxID_YES; break;
    case IDNO: defaultButton = wxID_NO; break;
    case IDRETRY: defaultButton = buttons == MB_RETRYCANCEL ? wxID_OK : wxID_NO; break;
    case IDCANCEL:
    case IDIGNORE: defaultButton = wxID_CANCEL; break;
    default: break;
    }
    if (defaultButton == wxID_NO) style |= wxNO_DEFAULT;
    if (defaultButton == wxID_CANCEL) style |= wxCANCEL_DEFAULT;

    // The generic dialog is a real wx window, so it runs in wx's own modal loop.
    wxGenericMessageDialog dlg(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, text, caption, style);
    if (buttons == MB_RETRYCANCEL) dlg.SetOKCancelLabels(_("&Retry"), _("Cancel"));
    if (buttons == MB_ABORTRETRYIGNORE) dlg.SetYesNoCancelLabels(_("&Abort"), _("&Retry"), _("&Ignore"));
    // Its buttons exist once it is shown. Enter presses the default answer's button, which has the
    // focus (the generic dialog would leave a Cancel default on OK or Yes); Escape presses Cancel,
    // the OK of a box with OK only, and nothing in a box without Cancel (Yes/No, Abort/Retry/Ignore).
    dlg.Bind(wxEVT_INIT_DIALOG, [&dlg, defaultButton, buttons](wxInitDialogEvent& event) {
        event.Skip();
        if (auto* button = dynamic_cast<wxButton*>(dlg.FindWindow(defaultButton))) {
            button->SetDefault();
            button->SetFocus();
        }
        if (buttons == MB_YESNO || buttons == MB_ABORTRETRYIGNORE) dlg.SetEscapeId(wxID_NONE);
        // A message never runs off the screen: its lines are kept to half the screen's width
        // (the message the box reports stays as given).
        const int width = std::max(200, wxGetDisplaySize().x / 2);
        bool wrapped = false;
        std::function<void(wxWindow*)> wrap = [&](wxWindow* parent) {
            for (wxWindow* child : parent->GetChildren()) {
                if (auto* label = dynamic_cast<wxStaticText*>(child); label && label->GetBestSize().x > width) {
                    label->SetLabelText(WrapToWidth(label->GetLabelText(), width, label->GetFont()));
                    wrapped = true;
                }
                wrap(child);
            }
        };
        wrap(&dlg);
        if (wrapped) {
            dlg.Layout();
            dlg.Fit();
            dlg.CentreOnParent();
        }
    });

    int result = dlg.ShowModal();
    switch (buttons) {
    // A Yes/No box has no Cancel: its close box answers No.
    case MB_YESNO: return result == wxID_YES ? IDYES : IDNO;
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

// ---- Enter and Escape in dialogs ----

namespace platform::ui {

namespace {

std::unordered_set<const wxWindow*>& EnterUsers()
{
    static std::unordered_set<const wxWindow*> windows;
    return windows;
}

bool UsesEnter(const wxWindow* window)
{
    if (auto* text = dynamic_cast<const wxTextCtrl*>(window))
        return text->IsMultiLine() || text->HasFlag(wxTE_PROCESS_ENTER);
    if (auto* combo = dynamic_cast<const wxComboBox*>(window)) return combo->HasFlag(wxTE_PROCESS_ENTER);
    return dynamic_cast<const wxAnyButton*>(window) || dynamic_cast<const wxGrid*>(window) || EnterUsers().count(window);
}

// The focused control, or one of its parents inside the dialog (a grid's cell window, say).
bool FocusUsesEnter(const wxDialog& dialog)
{
    for (const wxWindow* window = wxWindow::FindFocus(); window && window != &dialog; window = window->GetParent()) {
        if (UsesEnter(window)) return true;
        if (window->IsTopLevel()) break;
    }
    return false;
}

wxButton* ButtonOf(const wxDialog& dialog, int id)
{
    if (id == wxID_NONE || id == wxID_ANY) return nullptr;
    return dynamic_cast<wxButton*>(dialog.FindWindow(id));
}

wxButton* DefaultButton(const wxDialog& dialog)
{
    if (auto* button = dynamic_cast<wxButton*>(dialog.GetDefaultItem())) return button;
    return ButtonOf(dialog, dialog.GetAffirmativeId());
}

wxButton* CancelButton(const wxDialog& dialog)
{
    const int id = dialog.GetEscapeId();
    if (id != wxID_ANY) return ButtonOf(dialog, id);
    if (wxButton* cancel = ButtonOf(dialog, wxID_CANCEL)) return cancel;
    return ButtonOf(dialog, dialog.GetAffirmativeId());
}

bool Press(wxButton* button)
{
    if (!button || !button->IsShownOnScreen() || !button->IsEnabled()) return false;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    return true;
}

} // namespace

bool HandleDialogKey(wxDialog& dialog, wxKeyEvent& event)
{
    if (event.HasAnyModifiers()) return false;
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return !FocusUsesEnter(dialog) && Press(DefaultButton(dialog));
    case WXK_ESCAPE:
        if (Press(CancelButton(dialog))) return true;
        // Without a Cancel button Escape does what the close box does.
        if (!CancelButton(dialog) && dialog.HasFlag(wxCLOSE_BOX)) {
            dialog.Close();
            return true;
        }
        return false;
    default: return false;
    }
}

void MakeAffirmativeButtonDefault(wxDialog& dialog)
{
    if (dialog.GetDefaultItem()) return;
    if (wxButton* button = ButtonOf(dialog, dialog.GetAffirmativeId())) button->SetDefault();
}

void UseDialogKeys(wxDialog& dialog)
{
    MakeAffirmativeButtonDefault(dialog);
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        if (!HandleDialogKey(dialog, event)) event.Skip();
    });
}

void MarkUsesEnter(wxWindow& window)
{
    EnterUsers().insert(&window);
    window.Bind(wxEVT_DESTROY, [&window](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == &window) EnterUsers().erase(&window);
        event.Skip();
    });
}

} // namespace platform::ui
