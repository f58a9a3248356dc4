/*
 * Drives the status bar's state logic through a fake drawing surface, with no window. Mouse calls
 * find a pane by its rectangle, move it between hot, pressed inside and pressed outside, and end
 * in OnPaneClick when the release falls on the pressed pane. The surface records redraws and mouse
 * capture, so tests can compare them with the state. Colour arithmetic, text placement and pane
 * styles are checked as plain functions, and per-pane records are kept by pane id, not by index.
 */
#include "costdesk/ui/CoolStatusBar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Three panes side by side, 40 pixels wide and 20 high, ids 100, 101, 102.
class FakeBar : public CCoolStatusBarState, public CCoolStatusBarState::Surface {
public:
    // The bar is its own surface. Without the cast, *this would also fit the state class's copy
    // constructor.
    FakeBar() : CCoolStatusBarState(static_cast<CCoolStatusBarState::Surface&>(*this)) {}
    int GetPaneCount() const override { return 3; }
    UINT GetPaneId(int index) const override { return 100u + static_cast<UINT>(index); }
    CRect GetPaneRect(int index) const override { return {index * 40, 0, index * 40 + 40, 20}; }
    // Receives a pane index, or -1 when the whole bar is to be redrawn.
    void InvalidatePane(int index) override { invalidated.push_back(index); }
    void UpdateNow() override {}
    void CaptureMouse() override { captured = true; }
    void ReleaseMouse() override { captured = false; }
    bool HasMouseCapture() const override { return captured; }

    void OnPaneClick(UINT id) override
    {
        clicks.push_back(id);
        // The base handler must still run, because it decides whether the click ends in a beep.
        CCoolStatusBarState::OnPaneClick(id);
    }
    void Beep() override { ++beeps; }

    bool captured = false;
    std::vector<int> invalidated;
    std::vector<UINT> clicks;
    int beeps = 0;
};

} // namespace

TEST(CoolStatusBarColours, HslConversionsAndShades)
{
    // Half of 255 is 127.5, and the channel is cut to 127, not rounded to 128.
    EXPECT_EQ(HslToRgb(0, 0, 0.5), RGB(127, 127, 127));
    Hsl red = RgbToHsl(RGB(255, 0, 0));
    EXPECT_DOUBLE_EQ(red.h, 0);
    EXPECT_DOUBLE_EQ(red.s, 1);
    EXPECT_DOUBLE_EQ(red.l, 0.5);
    // Black is lifted to 102, which is 40% of 255. The highlight below goes further, to 153, or
    // 60%, while the shadow of black stays black.
    EXPECT_EQ(MakeLightColor(RGB(0, 0, 0)), RGB(102, 102, 102));
    COLORREF highlight = 0, shadow = 0;
    EXPECT_EQ(MakeShadeColors(RGB(0, 0, 0), highlight, shadow), shadow);
    EXPECT_EQ(highlight, RGB(153, 153, 153));
    EXPECT_EQ(shadow, RGB(0, 0, 0));
    // Round trips through the hue wheel.
    for (COLORREF c : {RGB(255, 0, 0), RGB(0, 128, 255), RGB(10, 200, 30), RGB(200, 200, 10)}) {
        Hsl hsl = RgbToHsl(c);
        COLORREF back = HslToRgb(hsl.h, hsl.s, hsl.l);
        // Channels become whole numbers on the way back, so a round trip may be off by one.
        EXPECT_NEAR(GetRValue(back), GetRValue(c), 1);
        EXPECT_NEAR(GetGValue(back), GetGValue(c), 1);
        EXPECT_NEAR(GetBValue(back), GetBValue(c), 1);
    }
    // Hues between 1/2 and 2/3 sit on the falling edge of the red channel and the rising one of
    // blue: the channels stay in range and move the right way.
    int lastBlue = -1;
    for (double h = 0.5; h <= 2.0 / 3.0; h += 1.0 / 60) {
        COLORREF c = HslToRgb(h, 1, 0.5);
        EXPECT_EQ(GetRValue(c), 0) << h;
        EXPECT_GE(GetBValue(c), lastBlue) << h;
        lastBlue = GetBValue(c);
    }
}

TEST(CoolStatusBarLayout, TextPlacementAndAutoSizeStyle)
{
    // Arguments are alignment, pane left, pane width and text width. Right alignment gives 0 + 40
    // - 30 = 10.
    EXPECT_EQ(CCoolStatusBarState::TextLeft(2, 0, 40, 30), 10);
    EXPECT_EQ(CCoolStatusBarState::TextLeft(1, 100, 40, 31), 104); // (40-31)/2 toward zero
    EXPECT_EQ(CCoolStatusBarState::TextLeft(0, 100, 40, 30), 100);
    // A width of 0 hides the pane's edges: stretch and owner-draw bits go, the disabled bit stays.
    // With a width of 25 the two edge bits are cleared again.
    EXPECT_EQ(CCoolStatusBarState::AutoSizeStyle(SBPS_STRETCH | SBT_OWNERDRAW, 0), SBPS_NOBORDERS | SBPS_POPOUT);
    EXPECT_EQ(CCoolStatusBarState::AutoSizeStyle(SBPS_DISABLED | SBPS_POPOUT, 0),
              SBPS_DISABLED | SBPS_NOBORDERS | SBPS_POPOUT);
    EXPECT_EQ(CCoolStatusBarState::AutoSizeStyle(SBPS_POPOUT, 25), 0u);
    PaneState plain;
    // Left-aligned, enabled panes need no drawing by the bar; right alignment or disabling is each
    // enough to require it.
    EXPECT_FALSE(CCoolStatusBarState::IsOwnerDrawn(plain));
    PaneState right;
    right.alignment = 2;
    EXPECT_TRUE(CCoolStatusBarState::IsOwnerDrawn(right));
    PaneState disabled;
    disabled.enabled = false;
    EXPECT_TRUE(CCoolStatusBarState::IsOwnerDrawn(disabled));
}

TEST(CoolStatusBarMouse, OneClickForPressOutInRelease)
{
    FakeBar bar;
    // x = 45 lies in pane 1, which spans 40 to 80 and has id 101.
    ASSERT_TRUE(bar.ButtonDown(45, 5));
    EXPECT_TRUE(bar.captured);
    EXPECT_EQ(bar.GetInteractionState(1), CCoolStatusBarState::kPressedInside);
    // x = 100 is over pane 2, yet the press still belongs to pane 1 and pane 2 does not take it
    // over.
    bar.MouseMove(100, 5); // out: drawn up again
    EXPECT_EQ(bar.GetInteractionState(1), CCoolStatusBarState::kPressedOutside);
    bar.MouseMove(50, 5); // back in
    EXPECT_EQ(bar.GetInteractionState(1), CCoolStatusBarState::kPressedInside);
    bar.ButtonUp(50, 5);
    EXPECT_EQ(bar.clicks, std::vector<UINT>{101});
    EXPECT_EQ(bar.beeps, 1); // a pane without a record reports, and the plain bar beeps
    EXPECT_FALSE(bar.captured);
    EXPECT_EQ(bar.GetPressedPane(), -1);
    EXPECT_EQ(bar.GetPressState(), 0);
}

TEST(CoolStatusBarMouse, NoClickOutsideOrOnDisabledPane)
{
    FakeBar bar;
    bar.ButtonDown(5, 5);
    bar.ButtonUp(90, 5); // released over another pane
    EXPECT_TRUE(bar.clicks.empty());

    bar.EnablePane(102, false);
    // Pane 102 spans 80 to 120. The refused press takes no capture, so the release that follows
    // has nothing to complete.
    EXPECT_FALSE(bar.ButtonDown(85, 5));
    EXPECT_FALSE(bar.captured);
    bar.ButtonUp(85, 5);
    EXPECT_TRUE(bar.clicks.empty());
    EXPECT_EQ(bar.beeps, 0);

    EXPECT_FALSE(bar.ButtonDown(500, 5)); // outside every pane
}

TEST(CoolStatusBarMouse, HoverAndCaptureLoss)
{
    FakeBar bar;
    bar.MouseMove(10, 5);
    EXPECT_EQ(bar.GetHotPane(), 0);
    // Hovering takes the capture as well, so that a move off the bar is still reported and the hot
    // pane can be cleared.
    EXPECT_TRUE(bar.captured);
    EXPECT_EQ(bar.GetInteractionState(0), CCoolStatusBarState::kHot);
    bar.MouseMove(50, 5);
    EXPECT_EQ(bar.GetHotPane(), 1);
    bar.MouseMove(500, 5);
    EXPECT_EQ(bar.GetHotPane(), -1);
    EXPECT_FALSE(bar.captured);

    bar.ButtonDown(10, 5);
    bar.CaptureLost();
    // The fake's flag is cleared by hand, since here the capture is taken away and not given up
    // through ReleaseMouse.
    bar.captured = false;
    EXPECT_EQ(bar.GetPressedPane(), -1);
    // Losing the capture redraws the whole bar, and the later release must not count as a click.
    EXPECT_EQ(bar.invalidated.back(), -1);
    bar.ButtonUp(10, 5);
    EXPECT_TRUE(bar.clicks.empty());
}

TEST(CoolStatusBarRecords, ConfiguringRedrawsThePaneOrTheBar)
{
    FakeBar bar;
    bar.SetPaneRightAligned(101);
    EXPECT_EQ(bar.GetPaneState(101).alignment, 2);
    EXPECT_EQ(bar.invalidated.back(), 1);
    bar.SetPaneClickable(999); // no pane of the bar: the whole bar
    EXPECT_EQ(bar.invalidated.back(), -1);
    EXPECT_TRUE(bar.GetPaneState(999).button);
    // Making a pane clickable also centres its text, as alignment 1 does in TextLeft.
    EXPECT_EQ(bar.GetPaneState(999).alignment, 1);

    bar.invalidated.clear();
    // The record for 101 was created by the right-alignment call above and is enabled by default.
    bar.EnablePane(101, true); // record exists, flag unchanged: no redraw
    EXPECT_TRUE(bar.invalidated.empty());
    bar.SetPaneColors(100, RGB(1, 2, 3), RGB(4, 5, 6));
    EXPECT_TRUE(bar.GetPaneState(100).coloursSet);
    bar.RemoveAllPaneStates();
    EXPECT_FALSE(bar.HasPaneState(100));
    // Reading a pane without a record gives the defaults, so removing all records also enables
    // every pane again.
    EXPECT_TRUE(bar.GetPaneState(100).enabled);
}
