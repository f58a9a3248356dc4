#include "costdesk/ui/MenuBarKeysWx.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

namespace {

// The letter after the single '&' of a menu title; 0 when there is none.
wxChar MnemonicOf(const wxString& title)
{
    for (size_t i = 0; i + 1 < title.length(); ++i) {
        if (title[i] != '&') continue;
        if (title[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<wxChar>(wxToupper(title[i + 1]));
    }
    return 0;
}

} // namespace

bool OpenMenuBarMenu(wxMenuBar* bar, char mnemonic)
{
    if (bar == nullptr || mnemonic == 0) return false;
    const auto wanted = static_cast<wxChar>(wxToupper(static_cast<unsigned char>(mnemonic)));
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        if (MnemonicOf(bar->GetMenuLabel(i)) != wanted || !bar->IsEnabledTop(i)) continue;
        GtkWidget* item = bar->GetMenu(i)->m_owner;
        if (item == nullptr || !gtk_widget_get_visible(item)) return false;
        // What the toolkit does for Alt with the letter: the bar goes into keyboard mode and the
        // item opens its menu with the first entry selected.
        return gtk_widget_mnemonic_activate(item, FALSE) != FALSE;
    }
    return false;
}

wxMenuBar* MenuBarOf(wxWindow* window)
{
    auto* frame = window != nullptr ? dynamic_cast<wxFrame*>(wxGetTopLevelParent(window)) : nullptr;
    return frame != nullptr ? frame->GetMenuBar() : nullptr;
}
