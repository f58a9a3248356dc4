/*
 * Turns mouse events into hover, press and click states for panes, and works out the shades and
 * text positions used to draw them. ButtonDown marks a pane as pressed, MouseMove follows the
 * pointer, and ButtonUp reports a click if the button is released inside the same pane.
 * m_pressedPane, m_hotPane and m_pressState carry the state between these calls, and drawing reads
 * it through GetInteractionState. Records are found by command id but mouse handling works with
 * indices, so GetPaneId links the two.
 */
#include "costdesk/ui/CoolStatusBar.h"

#include <algorithm>

namespace {

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// One colour channel at hue position t: it climbs from m1 to m2 over the first sixth, stays at m2
// until one half, falls back by two thirds and then rests at m1. One wrap each way is enough, as a
// hue of 0 to 1 is shifted by a third at most.
double Channel(double m1, double m2, double t)
{
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (6 * t < 1) return m1 + (m2 - m1) * 6 * t;
    if (2 * t < 1) return m2;
    if (3 * t < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - t) * 6;
    return m1;
}

int ToByte(double v)
{
    int b = static_cast<int>(v * 255); // truncated toward zero
    return std::clamp(b, 0, 255);
}

} // namespace

Hsl RgbToHsl(COLORREF colour)
{
    double r = GetRValue(colour) / 255.0, g = GetGValue(colour) / 255.0, b = GetBValue(colour) / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl out;
    out.l = (mx + mn) / 2;
    // A grey has no hue, and going on would divide by d = 0.
    if (mx == mn) return out;
    double d = mx - mn;
    out.s = out.l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (r == mx)
        out.h = (g - b) / d;
    else if (g == mx)
        out.h = 2 + (b - r) / d;
    else
        out.h = 4 + (r - g) / d;
    out.h /= 6;
    // Reds leaning to blue come out negative: (255, 0, 128) gives about -0.084, which wraps to
    // 0.916.
    if (out.h < 0) out.h += 1;
    return out;
}

COLORREF HslToRgb(double h, double s, double l)
{
    if (s == 0) {
        int v = ToByte(l);
        return RGB(v, v, v);
    }
    double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    double m1 = 2 * l - m2;
    return RGB(ToByte(Channel(m1, m2, h + 1.0 / 3.0)), ToByte(Channel(m1, m2, h)),
               ToByte(Channel(m1, m2, h - 1.0 / 3.0)));
}

// Grey 128 gives a highlight of 204 and a shadow of 51.
COLORREF MakeShadeColors(COLORREF colour, COLORREF& highlight, COLORREF& shadow)
{
    Hsl c = RgbToHsl(colour);
    highlight = HslToRgb(c.h, c.s, Clamp01(c.l + (1 - c.l) * 0.6));
    shadow = HslToRgb(c.h, c.s, Clamp01(c.l * 0.4));
    return shadow;
}

COLORREF MakeLightColor(COLORREF colour)
{
    Hsl c = RgbToHsl(colour);
    return HslToRgb(c.h, c.s, Clamp01(c.l + (1 - c.l) * 0.4));
}

PaneState& CCoolStatusBarState::Record(UINT id) { return m_panes[id]; }

const PaneState& CCoolStatusBarState::GetPaneState(UINT id) const
{
    // A lookup must not add a record, so a miss answers with one shared default that outlives the
    // call.
    static const PaneState defaults;
    auto it = m_panes.find(id);
    return it == m_panes.end() ? defaults : it->second;
}

void CCoolStatusBarState::Redraw(UINT id)
{
    for (int i = 0; i < m_surface.GetPaneCount(); ++i) {
        if (m_surface.GetPaneId(i) == id) {
            m_surface.InvalidatePane(i);
            return;
        }
    }
    m_surface.InvalidatePane(-1);
}

void CCoolStatusBarState::EnablePane(UINT id, bool enable)
{
    // Asked before Record, which inserts; a first call thus redraws even when it sets the default
    // value.
    bool existed = HasPaneState(id);
    PaneState& state = Record(id);
    if (existed && state.enabled == enable) return;
    state.enabled = enable;
    Redraw(id);
}

void CCoolStatusBarState::SetPaneAutoSize(UINT id)
{
    Record(id).autoSize = true;
    Redraw(id);
}

void CCoolStatusBarState::SetPaneClickable(UINT id)
{
    PaneState& state = Record(id);
    state.alignment = 1;
    state.button = true;
    Redraw(id);
}

void CCoolStatusBarState::SetPaneRightAligned(UINT id)
{
    Record(id).alignment = 2;
    Redraw(id);
}

void CCoolStatusBarState::SetPaneColors(UINT id, COLORREF face, COLORREF text)
{
    PaneState& state = Record(id);
    state.faceColour = face;
    state.textColour = text;
    state.coloursSet = true;
    Redraw(id);
}

bool CCoolStatusBarState::Inside(int index, int x, int y) const
{
    // Right and bottom edges count as outside, so panes that touch do not both claim a pixel.
    CRect r = m_surface.GetPaneRect(index);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int CCoolStatusBarState::PaneAt(int x, int y) const
{
    for (int i = 0; i < m_surface.GetPaneCount(); ++i)
        if (Inside(i, x, y)) return i;
    return -1;
}

bool CCoolStatusBarState::ButtonDown(int x, int y)
{
    int index = PaneAt(x, y);
    if (index < 0) return false;
    UINT id = m_surface.GetPaneId(index);
    if (HasPaneState(id) && !GetPaneState(id).enabled) return false;
    if (!m_surface.HasMouseCapture()) m_surface.CaptureMouse();
    m_hotPane = -1;
    m_pressedPane = index;
    m_pressState = kPressedInside;
    m_surface.InvalidatePane(index);
    return true;
}

void CCoolStatusBarState::MouseMove(int x, int y)
{
    m_lastX = x;
    m_lastY = y;
    // While a press is held no other pane turns hot; the pressed one switches between its inside
    // and outside looks.
    if (m_pressedPane >= 0) {
        int state = Inside(m_pressedPane, x, y) ? kPressedInside : kPressedOutside;
        if (state != m_pressState) {
            m_pressState = state;
            m_surface.InvalidatePane(m_pressedPane);
        }
        return;
    }
    int index = PaneAt(x, y);
    if (index >= 0) {
        if (m_hotPane < 0) {
            // Capture during hovering lets the bar see the move that leaves it, which ends the
            // hover below.
            if (!m_surface.HasMouseCapture()) m_surface.CaptureMouse();
            m_hotPane = index;
            m_surface.InvalidatePane(index);
        } else if (m_hotPane != index) {
            int old = m_hotPane;
            m_hotPane = index;
            m_surface.InvalidatePane(old);
            m_surface.InvalidatePane(index);
        }
    } else {
        if (m_surface.HasMouseCapture()) m_surface.ReleaseMouse();
        if (m_hotPane >= 0) m_surface.InvalidatePane(m_hotPane);
        m_hotPane = -1;
    }
}

void CCoolStatusBarState::ButtonUp(int x, int y)
{
    if (!m_surface.HasMouseCapture() || m_pressedPane < 0) return;
    m_surface.ReleaseMouse();
    int pressed = m_pressedPane;
    UINT id = m_surface.GetPaneId(pressed);
    // Checked again because the pane may have been disabled during the press. The released look is
    // painted before the report, as a handler may run for long.
    if (Inside(pressed, x, y) && GetPaneState(id).enabled) {
        m_pressState = kReleasedInside;
        m_surface.InvalidatePane(pressed);
        m_surface.UpdateNow();
        OnPaneClick(id);
    }
    // The local index is used because a handler may have reset m_pressedPane, for instance through
    // CaptureLost.
    m_pressState = kUp;
    m_surface.InvalidatePane(pressed);
    m_pressedPane = -1;
    m_hotPane = -1;
}

void CCoolStatusBarState::DoubleClick(int x, int y)
{
    int index = PaneAt(x, y);
    if (index >= 0) OnPaneDoubleClick(m_surface.GetPaneId(index));
}

void CCoolStatusBarState::CaptureLost()
{
    m_hotPane = -1;
    m_pressedPane = -1;
    m_pressState = kUp;
    m_surface.InvalidatePane(-1);
}

int CCoolStatusBarState::GetInteractionState(int index) const
{
    // Keeps -1 from matching the idle value of m_hotPane.
    if (index < 0 || index >= m_surface.GetPaneCount()) return kUp;
    if (index == m_pressedPane) return m_pressState;
    if (index == m_hotPane) return kHot;
    return kUp;
}

// A text wider than its pane starts left of it unless left-aligned: width 40 and text 60 give
// offsets of -10 centred and -20 right-aligned.
int CCoolStatusBarState::TextLeft(int alignment, int paneLeft, int paneWidth, int textWidth)
{
    switch (alignment) {
    case 1:
        return paneLeft + (paneWidth - textWidth) / 2;
    case 2:
        return paneLeft + paneWidth - textWidth;
    default:
        return paneLeft;
    }
}

UINT CCoolStatusBarState::AutoSizeStyle(UINT oldStyle, int width)
{
    UINT style = width > 0 ? 0 : (SBPS_NOBORDERS | SBPS_POPOUT);
    return style | (oldStyle & SBPS_DISABLED);
}

void CCoolStatusBarState::OnPaneClick(UINT) { Beep(); }
void CCoolStatusBarState::OnPaneDoubleClick(UINT) { Beep(); }
