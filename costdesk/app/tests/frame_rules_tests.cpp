/*
 * Pins down with fixed numbers how the frame places its windows, picks a start layout, words its
 * indicator panes, times autosaving and filters web links. The tests hand values straight to the
 * rule functions and compare what comes back. They share no state, so their order does not matter.
 */
#include "costdesk/app/MainFrameRules.h"

#include <gtest/gtest.h>

TEST(FrameRules, SplitAndTripleGeometry)
{
    SplitLayout split = ComputeSplitLayout(CRect{0, 0, 800, 501}, 4);
    // The border of 4 widens both halves past the frame on each side. Half of 501 rounds down to
    // 250, so the bottom half gets the odd pixel.
    EXPECT_EQ(split.top, (CRect{-4, 0, 804, 250}));
    EXPECT_EQ(split.bottom, (CRect{-4, 250, 804, 501}));

    // A converted dialog left edge of 600 moves to 637: the windows are 636 pixels wide and the
    // dialog 37 narrower.
    CRect dialog{1000, 80, 1300, 700};
    TripleLayout triple = ComputeTripleLayout(CRect{0, 0, 1300, 600}, dialog, 600);
    EXPECT_EQ(triple.top, (CRect{0, 0, 636, 300}));
    EXPECT_EQ(triple.bottom, (CRect{0, 300, 636, 600}));
    // The left edge moves by 637 - 600 = 37 while the right edge stays at 1300, leaving 263 of the
    // 300 pixels.
    EXPECT_EQ(triple.dialog.left, 1037);
    EXPECT_EQ(triple.dialog.Width(), 263);
    TripleLayout wide = ComputeTripleLayout(CRect{0, 0, 1300, 600}, dialog, 900);
    // An edge of 900 needs no shift: the windows end one pixel before it and the dialog stays put.
    EXPECT_EQ(wide.top.right, 899);
    EXPECT_EQ(wide.dialog, dialog);

    CRect placed = PlaceIndexDialog(CRect{4, 60, 1276, 900}, CRect{0, 0, 1280, 1000}, CRect{4, 30, 1276, 58},
                                    CRect{0, 0, 300, 500}, 1280, 4);
    // The right edge is 1276 - 4 = 1272 and the left 1272 - 300 = 972; the top meets the third
    // rectangle's bottom, 58.
    EXPECT_EQ(placed, (CRect{972, 58, 1272, 558}));
}

TEST(FrameRules, StartLayoutChoices)
{
    EXPECT_EQ(ChooseStartLayout(1, 1280), StartLayout::split);
    EXPECT_EQ(ChooseStartLayout(2, 1280), StartLayout::estimate);
    EXPECT_EQ(ChooseStartLayout(3, 1280), StartLayout::costbook);
    EXPECT_EQ(ChooseStartLayout(4, 800), StartLayout::triple);
    // Choice 4 needs a width of at least 800 and falls back to the split layout below that.
    EXPECT_EQ(ChooseStartLayout(4, 799), StartLayout::split);
    EXPECT_EQ(ChooseStartLayout(0, 1280), StartLayout::none);
    EXPECT_EQ(ChooseStartLayout(5, 1280), StartLayout::none);
}

TEST(FrameRules, PageAndFactorPanes)
{
    EXPECT_EQ(FormatPageIndicator(3, 12), "Page   3/ 12");
    EXPECT_TRUE(IsPageIndicatorEnabled(3, 12, false));
    EXPECT_FALSE(IsPageIndicatorEnabled(3, 12, true));
    EXPECT_FALSE(IsPageIndicatorEnabled(0, 12, false));
    EXPECT_FALSE(IsPageIndicatorEnabled(13, 12, false));
    EXPECT_FALSE(IsPageIndicatorEnabled(1, 0, false));

    CAdjustment none, equipment, labor, absolute, inactive;
    equipment.Set(-8.5, false, true);
    labor.Set(4, false, true);
    absolute.Set(3, true, true);
    inactive.Set(7, false, false);
    // Adjustments in use are packed to the right, so blanks come first. The letter follows the
    // argument's position, M, L, then E, which is why labor passed first prints as M:4.00.
    // Absolute and inactive ones are left out.
    EXPECT_EQ(FormatFactorPanes(none, none, equipment), (std::array<std::string, 3>{"", "", "E:-8.50"}));
    EXPECT_EQ(FormatFactorPanes(absolute, labor, none), (std::array<std::string, 3>{"", "", "L:4.00"}));
    EXPECT_EQ(FormatFactorPanes(labor, inactive, equipment), (std::array<std::string, 3>{"", "M:4.00", "E:-8.50"}));
    EXPECT_EQ(FormatFactorPanes(labor, labor, equipment),
              (std::array<std::string, 3>{"M:4.00", "L:4.00", "E:-8.50"}));
    EXPECT_EQ(FormatFactorPanes(none, none, none), (std::array<std::string, 3>{"", "", ""}));
}

TEST(FrameRules, AutoSavePeriodAndWebLinks)
{
    EXPECT_EQ(AutoSavePeriod(1, 10), 600000);
    EXPECT_EQ(AutoSavePeriod(0, 10), 0);
    EXPECT_EQ(AutoSavePeriod(1, 0), 0);
    // This gives 2147460000; one minute more would be 2147520000, past the signed 32-bit limit of
    // 2147483647.
    EXPECT_EQ(AutoSavePeriod(1, 35791), 35791LL * 60000); // the largest that fits
    EXPECT_EQ(AutoSavePeriod(1, 65535), kLargestTimerPeriod); // a 16-bit interval can overflow
    EXPECT_EQ(AutoSavePeriod(1, 0xFFFFFFFFu), kLargestTimerPeriod);

    EXPECT_TRUE(IsAllowedWebLink("http://example.com/faq"));
    EXPECT_TRUE(IsAllowedWebLink("HTTPS://example.com"));
    EXPECT_TRUE(IsAllowedWebLink("mailto:help@example.com"));
    EXPECT_FALSE(IsAllowedWebLink("file:///etc/passwd"));
    EXPECT_FALSE(IsAllowedWebLink("/usr/bin/xterm"));
    EXPECT_FALSE(IsAllowedWebLink("x-bookfile:1"));
    // An allowed scheme with nothing after it is refused too.
    EXPECT_FALSE(IsAllowedWebLink("http://"));
}
