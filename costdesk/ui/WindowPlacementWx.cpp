#include "costdesk/ui/WindowPlacementWx.h"

#include <wx/toplevel.h>

UINT ApplyWindowPlacement(wxTopLevelWindow& window, const WINDOWPLACEMENT& wp)
{
    int width = wp.right - wp.left, height = wp.bottom - wp.top;
    if (width > 0 && height > 0) window.SetSize(wp.left, wp.top, width, height);
    return wp.showCmd;
}

WINDOWPLACEMENT CaptureWindowPlacement(const wxTopLevelWindow& window, const WINDOWPLACEMENT& previous)
{
    WINDOWPLACEMENT wp = previous;
    wp.length = 44;
    wp.showCmd = window.IsIconized() ? SW_SHOWMINIMIZED : window.IsMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // The restored geometry: while maximised or iconized wx still reports the normal size
    // through GetRect on GTK only after restoring, so keep the previous rectangle then.
    if (wp.showCmd == SW_SHOWNORMAL || previous.right <= previous.left) {
        wxRect r = window.GetRect();
        wp.left = r.GetLeft();
        wp.top = r.GetTop();
        wp.right = r.GetRight() + 1;
        wp.bottom = r.GetBottom() + 1;
    }
    return wp;
}
