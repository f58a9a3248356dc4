// The rules of the clickable status bar: per-pane records (alignment, auto size, button look,
// enabled, own colours), the press/hover state machine that turns mouse events into one click
// report, the text placement and the colour shades the drawing uses. The wx bar
// (CoolStatusBarWx.h) supplies pane geometry, redrawing and mouse capture through Surface, so
// the rules run and are tested without a display. Pane indices run from 0 to the pane count - 1;
// records are keyed by the pane's command id.
#pragma once

#include "costdesk/model/Graphics.h"
#include "platform/base/base.h"

#include <map>

// Pane style bits, with the values of the Windows status bar.
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_POPOUT = 0x0200;
constexpr UINT SBPS_DISABLED = 0x04000000;
constexpr UINT SBPS_STRETCH = 0x08000000;
constexpr UINT SBT_OWNERDRAW = 0x1000;

struct PaneState {
    int alignment = 0; // 0 left, 1 centred, 2 right
    bool autoSize = false;
    bool button = false;
    bool enabled = true;
    COLORREF faceColour = 0;
    COLORREF textColour = 0;
    bool coloursSet = false;
};

// Hue, saturation and lightness from 0 to 1.
struct Hsl {
    double h = 0, s = 0, l = 0;
};
Hsl RgbToHsl(COLORREF colour);
// Channels truncated toward zero; red in the low byte.
COLORREF HslToRgb(double h, double s, double l);
// highlight: lightness l + (1 - l) * 0.6, shadow: l * 0.4 (each clamped to 0..1); returns shadow.
COLORREF MakeShadeColors(COLORREF colour, COLORREF& highlight, COLORREF& shadow);
COLORREF MakeLightColor(COLORREF colour);

class CCoolStatusBarState {
public:
    // What the bar's window gives the rules.
    class Surface {
    public:
        virtual ~Surface() = default;
        virtual int GetPaneCount() const = 0;
        virtual UINT GetPaneId(int index) const = 0;
        virtual CRect GetPaneRect(int index) const = 0;
        // index -1: the whole bar.
        virtual void InvalidatePane(int index) = 0;
        virtual void UpdateNow() = 0;
        virtual void CaptureMouse() = 0;
        virtual void ReleaseMouse() = 0;
        virtual bool HasMouseCapture() const = 0;
    };

    // Interaction states of a pane while drawing.
    enum : int { kUp = 0, kPressedInside = 1, kPressedOutside = 2, kReleasedInside = 3, kHot = 4 };

    explicit CCoolStatusBarState(Surface& surface) : m_surface(surface) {}
    virtual ~CCoolStatusBarState() = default;

    // Configuring: each makes the default record when there is none, changes it and redraws
    // the pane (the whole bar when the id is no pane of it).
    void RemoveAllPaneStates() { m_panes.clear(); }
    void EnablePane(UINT id, bool enable);
    void SetPaneAutoSize(UINT id);
    void SetPaneClickable(UINT id);
    void SetPaneRightAligned(UINT id);
    void SetPaneColors(UINT id, COLORREF face, COLORREF text);

    // The record of id, or the default record.
    const PaneState& GetPaneState(UINT id) const;
    bool HasPaneState(UINT id) const { return m_panes.count(id) != 0; }
    const std::map<UINT, PaneState>& PaneStates() const { return m_panes; }

    // Mouse events in client coordinates. ButtonDown answers whether it took the press.
    bool ButtonDown(int x, int y);
    void MouseMove(int x, int y);
    void ButtonUp(int x, int y);
    void DoubleClick(int x, int y);
    void CaptureLost();

    // The interaction state of a pane for drawing.
    int GetInteractionState(int index) const;
    int GetPressState() const { return m_pressState; }
    int GetPressedPane() const { return m_pressedPane; }
    int GetHotPane() const { return m_hotPane; }

    // Whether the bar draws the pane itself (else the plain text drawing does).
    static bool IsOwnerDrawn(const PaneState& state)
    {
        return !(state.alignment == 0 && !state.button && state.enabled);
    }
    // Left edge of a pane's text (divisions toward zero).
    static int TextLeft(int alignment, int paneLeft, int paneWidth, int textWidth);
    // The style an auto-sized pane gets for its new width: 0, or no borders and pop-out for an
    // empty text; a disabled bit is kept.
    static UINT AutoSizeStyle(UINT oldStyle, int width);

protected:
    // Click reports; the plain bar beeps.
    virtual void OnPaneClick(UINT id);
    virtual void OnPaneDoubleClick(UINT id);
    virtual void Beep() {}

private:
    PaneState& Record(UINT id);
    void Redraw(UINT id);
    int PaneAt(int x, int y) const;
    bool Inside(int index, int x, int y) const;

    Surface& m_surface;
    std::map<UINT, PaneState> m_panes;
    int m_pressState = 0;
    int m_pressedPane = -1;
    int m_hotPane = -1;
    int m_lastX = 0, m_lastY = 0;
};
