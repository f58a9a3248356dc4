/*
 * Puts a picture button in the place of an ordinary control and turns mouse and keyboard input
 * into button events. SubclassButton must succeed first, as it loads the pictures, makes the
 * window and binds the handlers. The handlers then change the pressed state and ask for a repaint,
 * and OnPaint draws the picture for the current state.
 */
#include "costdesk/ui/DibButtonWx.h"

#include "costdesk/ui/DibWx.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>

bool CDibButton::SubclassButton(int controlId, wxWindow* parent, IStream* up, IStream* down, IStream* focus,
                                IStream* disabled)
{
    // A window that already has a handle cannot be made again.
    if (parent == nullptr || GetHandle() != nullptr) return false;
    wxWindow* placeholder = parent->FindWindow(controlId);
    // FindWindow also searches deeper descendants, but only a direct child can be replaced here.
    if (placeholder == nullptr || placeholder->GetParent() != parent) return false;
    const wxString caption = placeholder->GetLabel();
    // Loading comes before any window is touched, so a failure here leaves the placeholder in use.
    if (!m_pictures.Load(std::string(caption.mb_str(wxCSConv(wxFONTENCODING_CP1252))), up, down, focus, disabled))
        return false;

    const wxPoint position = placeholder->GetPosition();
    const bool enabled = placeholder->IsThisEnabled();
    wxSizer* sizer = placeholder->GetContainingSizer();
    if (!Create(parent, controlId, position, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS)) return false;
    SetLabel(caption);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Enable(enabled);
    const CDIB& picture = m_pictures.Picture(kPictureUp);
    const wxSize size(picture.GetWidth(), std::abs(picture.GetHeight()));
    SetInitialSize(size);
    SetSize(size);
    // The sizer slot and the tab position are taken over while the placeholder still exists; it is
    // destroyed after that.
    if (sizer != nullptr) sizer->Replace(placeholder, this);
    MoveAfterInTabOrder(placeholder);
    placeholder->Destroy();

    Bind(wxEVT_PAINT, &CDibButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CDibButton::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click, so without this binding it would
    // be lost.
    Bind(wxEVT_LEFT_DCLICK, &CDibButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CDibButton::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CDibButton::OnMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CDibButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_UP, &CDibButton::OnKeyUp, this);
    Bind(wxEVT_SET_FOCUS, &CDibButton::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CDibButton::OnFocus, this);
    return true;
}

const CDIB& CDibButton::CurrentPicture() const
{
    return m_pictures.PictureFor(IsPressed(), HasFocus(), !IsEnabled());
}

wxSize CDibButton::DoGetBestSize() const
{
    const CDIB& picture = m_pictures.Picture(kPictureUp);
    return picture.IsEmpty() ? wxSize(16, 16) : wxSize(picture.GetWidth(), std::abs(picture.GetHeight()));
}

void CDibButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(GetParent()->GetBackgroundColour());
    dc.Clear();
    DrawDib(dc, CurrentPicture(), 0, 0);
}

void CDibButton::OnLeftDown(wxMouseEvent&)
{
    if (!IsEnabled()) return;
    SetFocus();
    m_pressed = true;
    m_pointerInside = true;
    // Capture keeps motion and release events coming while the pointer is outside the button.
    if (!HasCapture()) CaptureMouse();
    Refresh();
}

void CDibButton::OnMotion(wxMouseEvent& event)
{
    if (!m_pressed) return;
    const bool inside = GetClientRect().Contains(event.GetPosition());
    if (inside != m_pointerInside) {
        m_pointerInside = inside;
        Refresh();
    }
}

void CDibButton::OnLeftUp(wxMouseEvent& event)
{
    if (!m_pressed) return;
    const bool inside = GetClientRect().Contains(event.GetPosition());
    // State and capture are cleared before Click, so a handler that opens a dialog does not run
    // with the mouse still captured. Releasing outside the button cancels the click.
    m_pressed = false;
    m_pointerInside = false;
    if (HasCapture()) ReleaseMouse();
    Refresh();
    if (inside) Click();
}

// The capture is already gone here, so ReleaseMouse must not be called.
void CDibButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    m_pressed = false;
    m_pointerInside = false;
    Refresh();
}

void CDibButton::OnKeyUp(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_SPACE && IsEnabled())
        Click();
    else
        event.Skip();
}

void CDibButton::OnFocus(wxFocusEvent& event)
{
    Refresh();
    event.Skip();
}

void CDibButton::Click()
{
    // Carries the id taken over from the placeholder, so handlers bound to that id receive the
    // click.
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}
