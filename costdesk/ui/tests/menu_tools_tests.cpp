#include "costdesk/ui/MenuTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

int Lum(COLORREF c) { return (RgbToHls(c) >> 8) & 0xFF; }
int Sat(COLORREF c) { return (RgbToHls(c) >> 16) & 0xFF; }

void ExpectNear(COLORREF a, COLORREF b, int tolerance)
{
    EXPECT_LE(std::abs(GetRValue(a) - GetRValue(b)), tolerance) << std::hex << a << " " << b;
    EXPECT_LE(std::abs(GetGValue(a) - GetGValue(b)), tolerance) << std::hex << a << " " << b;
    EXPECT_LE(std::abs(GetBValue(a) - GetBValue(b)), tolerance) << std::hex << a << " " << b;
}

} // namespace

TEST(MenuColours, HlsRoundTripsAndKnownValues)
{
    // Pure red: hue 360 degrees is kept (only values above 360 wrap), luminance 127, full saturation.
    EXPECT_EQ(RgbToHls(RGB(255, 0, 0)), 255u | 127u << 8 | 255u << 16);
    EXPECT_EQ(HlsToRgb(RgbToHls(RGB(255, 0, 0))), RGB(254, 0, 0));
    // Green and blue sit at a third and two thirds of the hue circle.
    EXPECT_EQ(RgbToHls(RGB(0, 255, 0)) & 0xFF, 85u);
    EXPECT_EQ(RgbToHls(RGB(0, 0, 255)) & 0xFF, 170u);
    // One hue unit is 1.4 degrees and every value is truncated: a saturated channel may move by a
    // few units on the way there and back, never more.
    for (COLORREF c : {RGB(212, 208, 200), RGB(10, 36, 106), RGB(49, 106, 197), RGB(180, 196, 228), RGB(1, 254, 128),
                       RGB(255, 255, 0), RGB(240, 20, 60)})
        ExpectNear(HlsToRgb(RgbToHls(c)), c, 6);
}

TEST(MenuColours, ShiftsKeepGreysGreyAndMoveLuminance)
{
    // Greys: saturation 0 stays 0 whatever the shift.
    const COLORREF face = RGB(192, 192, 192);
    for (auto [pl, ps] : {std::pair{20, 0}, {75, 0}, {73, 0}, {-18, 0}, {-27, 0}, {50, -50}}) {
        COLORREF c = ShiftHLS(face, pl, ps);
        EXPECT_EQ(GetRValue(c), GetGValue(c));
        EXPECT_EQ(GetGValue(c), GetBValue(c));
    }
    EXPECT_EQ(ShiftHLS(RGB(0, 0, 0), 20, 0), RGB(51, 51, 51));   // 0 + 255 * 20 / 100
    EXPECT_EQ(ShiftHLS(RGB(0, 0, 0), -18, 0), RGB(0, 0, 0));
    EXPECT_EQ(ShiftHLS(RGB(255, 255, 255), -18, 0), RGB(209, 209, 209)); // 255 * 82 / 100
    EXPECT_EQ(ShiftHLS(face, 0, 0), HlsToRgb(RgbToHls(face)));

    // The highlight pairs lighten and wash out the colour without turning its hue.
    const COLORREF highlight = RGB(10, 36, 106);
    for (auto [pl, ps] : {std::pair{70, -57}, {50, -50}, {50, -66}}) {
        COLORREF c = ShiftHLS(highlight, pl, ps);
        EXPECT_GT(Lum(c), Lum(highlight));
        EXPECT_LT(Sat(c), Sat(highlight));
        EXPECT_NEAR(static_cast<int>(RgbToHls(c) & 0xFF), static_cast<int>(RgbToHls(highlight) & 0xFF), 2);
        EXPECT_GT(GetBValue(c), GetRValue(c)); // still bluish
    }
}

TEST(MenuGradient, BandsCoverTheRectangle)
{
    // Equal colours: one plain band.
    EXPECT_EQ(HorizontalGradientBands(RGB(5, 6, 7), RGB(5, 6, 7), 10, 40),
              (std::vector<GradientBand>{{10, 40, RGB(5, 6, 7)}}));

    // Ten steps over a hundred pixels: ten bands of ten, each a step further.
    auto bands = HorizontalGradientBands(RGB(0, 100, 50), RGB(10, 95, 50), 0, 100);
    ASSERT_EQ(bands.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(bands[i].x0, 10 * i);
        EXPECT_EQ(bands[i].x1, 10 * i + 10);
        EXPECT_EQ(GetRValue(bands[i].colour), i);
        EXPECT_EQ(GetGValue(bands[i].colour), 100 - (i + 1) / 2); // 100 - 0.5 i, truncated
    }

    // Fewer pixels than steps: only non-empty bands, one per pixel, edge to edge.
    bands = HorizontalGradientBands(RGB(0, 0, 0), RGB(0, 0, 200), 3, 10);
    ASSERT_EQ(bands.size(), 7u);
    for (size_t k = 0; k < bands.size(); ++k) {
        EXPECT_EQ(bands[k].x0, 3 + static_cast<int>(k));
        EXPECT_EQ(bands[k].x1, bands[k].x0 + 1);
        if (k) {
            EXPECT_GT(GetBValue(bands[k].colour), GetBValue(bands[k - 1].colour));
        }
    }
    EXPECT_EQ(bands.back().x1, 10);
}

TEST(MenuGradient, ShortLastBandIsStretchedInTheEndColour)
{
    // 11 steps over 30 pixels: 11 * (30 / 11.0) truncates to 29, one pixel short.
    auto bands = HorizontalGradientBands(RGB(0, 0, 0), RGB(11, 0, 0), 0, 30);
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(bands.back().x1, 30);
    EXPECT_EQ(bands.back().colour, RGB(11, 0, 0));
    for (size_t k = 1; k < bands.size(); ++k) EXPECT_EQ(bands[k].x0, bands[k - 1].x1);

    // Drawn on a picture: the gradient stays in its rectangle.
    PixelImage image(50, 10, RGB(1, 2, 3));
    FillHorizontalGradient(image, RGB(0, 0, 0), RGB(11, 0, 0), {10, 2, 40, 8});
    EXPECT_EQ(image.At(9, 5), RGB(1, 2, 3));
    EXPECT_EQ(image.At(10, 5), RGB(0, 0, 0));
    EXPECT_EQ(image.At(39, 5), RGB(11, 0, 0));
    EXPECT_EQ(image.At(40, 5), RGB(1, 2, 3));
    EXPECT_EQ(image.At(20, 1), RGB(1, 2, 3));
    EXPECT_EQ(image.At(20, 8), RGB(1, 2, 3));
}

TEST(MenuShadow, DarkensTheBandsByLevel)
{
    const COLORREF base = RGB(100, 200, 50);
    const COLORREF keep93 = RGB(93, 186, 46), keep88 = RGB(88, 176, 44), keep83 = RGB(83, 166, 41),
                   keep78 = RGB(78, 156, 39);
    const int W = 20, B = 16;
    PixelImage source(W, B, base);
    PixelImage target = source;
    DrawSoftShadow(source, target, W, B);

    // Right band: the outer column is the lightest, the fourth column in reaches 78 %.
    EXPECT_EQ(target.At(W - 1, 5), base); // rounded top end
    EXPECT_EQ(target.At(W - 1, 6), keep93);
    EXPECT_EQ(target.At(W - 1, B - 3), keep93);
    EXPECT_EQ(target.At(W - 1, B - 2), base);
    EXPECT_EQ(target.At(W - 4, 4), keep93);
    EXPECT_EQ(target.At(W - 4, 5), keep88);
    EXPECT_EQ(target.At(W - 4, 6), keep83);
    EXPECT_EQ(target.At(W - 4, 7), keep78);
    // Bottom band, from the outer row inwards, beginning four pixels from the left.
    EXPECT_EQ(target.At(3, B - 1), base);
    EXPECT_EQ(target.At(5, B - 1), base); // rounded left end
    EXPECT_EQ(target.At(6, B - 1), keep93);
    EXPECT_EQ(target.At(9, B - 4), keep78);
    EXPECT_EQ(target.At(9, B - 5), base);
    EXPECT_EQ(target.At(0, 0), base);

    std::set<COLORREF> seen(target.pixels.begin(), target.pixels.end());
    EXPECT_EQ(seen, (std::set<COLORREF>{base, keep93, keep88, keep83, keep78}));
}

TEST(MenuShadow, SmallRectanglesStayInside)
{
    for (auto [w, b] : {std::pair{0, 0}, {1, 1}, {3, 20}, {20, 3}, {5, 5}, {7, 7}, {8, 8}}) {
        // A margin of sentinel pixels around the rectangle shows any write outside it.
        PixelImage source(w + 10, b + 10, RGB(100, 100, 100));
        PixelImage target = source;
        DrawSoftShadow(source, target, w, b);
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x)
                if (x >= w || y >= b) {
                    EXPECT_EQ(target.At(x, y), RGB(100, 100, 100)) << w << "x" << b << " at " << x << "," << y;
                }
    }
}

TEST(MenuShadow, ItemVariantShadesOnlyTheRightBand)
{
    PixelImage image(40, 30, RGB(200, 200, 200));
    const CRect item{10, 5, 30, 25};
    DrawItemSoftShadow(image, item);
    EXPECT_EQ(image.At(29, 5 + 4 + 2), RGB(186, 186, 186)); // outer column, level 0
    EXPECT_EQ(image.At(26, 5 + 4 + 3), RGB(156, 156, 156)); // fourth column in, level 3
    EXPECT_EQ(image.At(25, 15), RGB(200, 200, 200));
    EXPECT_EQ(image.At(29, 5 + 4 + 1), RGB(200, 200, 200)); // rounded top
    // Rows run to the item's height below the four-pixel offset and may pass the surface edge.
    PixelImage small(30, 12, RGB(200, 200, 200));
    DrawItemSoftShadow(small, {0, 0, 30, 20});
    EXPECT_EQ(small.At(29, 11), RGB(186, 186, 186));
}

TEST(MenuVersionClass, Table)
{
    struct Case {
        std::optional<OsVersion> version;
        int expected;
    } const cases[] = {
        {std::nullopt, 0},      {OsVersion{0, 3, 1}, 1},  {OsVersion{1, 4, 10}, 3}, {OsVersion{1, 4, 90}, 4},
        {OsVersion{1, 4, 0}, 2}, {OsVersion{2, 4, 0}, 6},  {OsVersion{2, 5, 0}, 7},  {OsVersion{2, 5, 1}, 8},
        {OsVersion{2, 5, 2}, 5}, {OsVersion{2, 3, 51}, 5}, {OsVersion{2, 6, 0}, 5},  {OsVersion{2, 10, 0}, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowsVersionClass(c.version), c.expected);
    EXPECT_EQ(GetWindowsVersionClass(), 5);
}
