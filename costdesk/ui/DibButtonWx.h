// A push button drawn with pictures: up, down (pressed), focus and disabled (DibButton.h). It
// takes the place of a button of a dialog's layout: SubclassButton finds the layout's button by
// control id, takes over its id, caption and position, and sizes itself to the up picture.
#pragma once

#include "costdesk/ui/DibButton.h"

#include <wx/control.h>

class CDibButton : public wxControl {
public:
    CDibButton() = default;

    // False, leaving the layout's button in place, when there is no such control or the up
    // picture (or any stream given) cannot be loaded.
    bool SubclassButton(int controlId, wxWindow* parent, IStream* up, IStream* down = nullptr,
                        IStream* focus = nullptr, IStream* disabled = nullptr);

    const CDibButtonPictures& GetPictures() const { return m_pictures; }
    // The picture the button's state shows now.
    const CDIB& CurrentPicture() const;
    bool IsPressed() const { return m_pressed && m_pointerInside; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);
    void Click();

    CDibButtonPictures m_pictures;
    bool m_pressed = false;
    bool m_pointerInside = false;
};
