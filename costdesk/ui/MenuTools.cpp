/*
 * Converts colours between RGB and packed hue, luminance and saturation bytes, cuts gradients into
 * bands and darkens image pixels to form shadows. ShiftHLS makes a full round trip: it converts,
 * moves two of the bytes and converts back. The two shadow routines only choose pixels;
 * ShadowLevel and Darken set the strength, and ShadePixel drops whatever lies outside the images.
 * Apart from the version class, nothing is kept between calls.
 */
#include "costdesk/ui/MenuTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

int Truncate(double v) { return static_cast<int>(v); }

// Gives one channel between m1 and m2: a rise over 60 degrees, a plateau to 180, a fall to 240,
// then m1. HlsToRgb passes the hue moved by up to 120 degrees either way, so h lies from -120 to
// 480 and a single wrap is enough.
double Channel(double m1, double m2, double h)
{
    if (h > 360) h -= 360;
    else if (h < 0) h += 360;
    if (h < 60) return m1 + (m2 - m1) * h / 60;
    if (h < 180) return m2;
    if (h < 240) return m1 + (m2 - m1) * (240 - h) / 60;
    return m1;
}

// The result stays within a byte for percentages from -100 to 100. A value of 100 moved by 20
// becomes 100 + 155 * 20 / 100 = 131; moved by -50 it becomes 50.
int Shift(int v, int percent)
{
    if (percent > 0) v = v + (255 - v) * percent / 100;
    else if (percent < 0) v = v * (100 + percent) / 100;
    return v & 0xFF;
}

// Keeps (93 - 5 * level) % of each channel.
COLORREF Darken(COLORREF c, int level)
{
    int keep = 93 - 5 * level;
    return RGB(GetRValue(c) * keep / 100, GetGValue(c) * keep / 100, GetBValue(c) * keep / 100);
}

// Here a counts pixels along a band and d its depth from the outer edge. The first three places
// are capped at levels 0, 1 and 2, so the shadow fades in at its start.
int ShadowLevel(int a, int d)
{
    if (a == 0) return 0;
    if (a == 1) return d >= 2 ? 1 : 0;
    if (a == 2) return std::min(d, 2);
    return d;
}

void ShadePixel(const PixelImage& source, PixelImage& target, int x, int y, int level)
{
    if (source.Contains(x, y) && target.Contains(x, y)) target.Set(x, y, Darken(source.At(x, y), level));
}

} // namespace

uint32_t RgbToHls(COLORREF c)
{
    int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double l = (mx + mn) / 510.0;
    double h = 0, s = 0;
    // A grey skips this block, which would divide by a zero delta; its hue and saturation stay 0.
    if (mx != mn) {
        double delta = mx - mn;
        double rc = (mx - r) / delta, gc = (mx - g) / delta, bc = (mx - b) / delta;
        s = l <= 0.5 ? delta / (mx + mn) : delta / (510.0 - (mx + mn));
        // When two channels share the maximum the later test wins, with the same angle after the
        // wrap: for yellow, red gives 420 and green gives 60.
        if (r == mx) h = (6 + bc - gc) * 60;
        if (g == mx) h = (2 + rc - bc) * 60;
        if (b == mx) h = (4 + gc - rc) * 60;
        if (h > 360) h -= 360;
    }
    // Truncation loses a little: pure red has luminance 127.5, stored as 127, so HlsToRgb returns
    // it slightly darker.
    auto hue = static_cast<uint32_t>(Truncate(h * 255 / 360)) & 0xFF;
    auto lum = static_cast<uint32_t>(Truncate(l * 255)) & 0xFF;
    auto sat = static_cast<uint32_t>(Truncate(s * 255)) & 0xFF;
    return hue | (lum << 8) | (sat << 16);
}

COLORREF HlsToRgb(uint32_t hls)
{
    int hueByte = hls & 0xFF, lumByte = (hls >> 8) & 0xFF, satByte = (hls >> 16) & 0xFF;
    if (satByte == 0) return RGB(lumByte, lumByte, lumByte);
    double h = hueByte * 360.0 / 255, l = lumByte / 255.0, s = satByte / 255.0;
    double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    double m1 = 2 * l - m2;
    return RGB(Truncate(Channel(m1, m2, h + 120) * 255), Truncate(Channel(m1, m2, h) * 255),
               Truncate(Channel(m1, m2, h - 120) * 255));
}

COLORREF ShiftHLS(COLORREF c, int luminancePercent, int saturationPercent)
{
    uint32_t hls = RgbToHls(c);
    int lum = Shift((hls >> 8) & 0xFF, luminancePercent);
    int sat = Shift((hls >> 16) & 0xFF, saturationPercent);
    return HlsToRgb((hls & 0xFF) | (static_cast<uint32_t>(lum) << 8) | (static_cast<uint32_t>(sat) << 16));
}

void PixelImage::FillRect(const CRect& r, COLORREF c)
{
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, height); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, width); ++x) Set(x, y, c);
}

std::vector<GradientBand> HorizontalGradientBands(COLORREF from, COLORREF to, int left, int right)
{
    int d[3] = {GetRValue(to) - GetRValue(from), GetGValue(to) - GetGValue(from), GetBValue(to) - GetBValue(from)};
    int start[3] = {GetRValue(from), GetGValue(from), GetBValue(from)};
    // Must precede the division below, because equal colours would make steps 0.
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return {{left, right, from}};
    int steps = std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
    double w = static_cast<double>(right - left) / steps;
    // The channel of step i; i == steps gives the end colour exactly.
    auto colour = [&](int i) {
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = Truncate(start[k] + static_cast<double>(i) * d[k] / steps);
        return RGB(c[0], c[1], c[2]);
    };
    std::vector<GradientBand> bands;
    for (int i = 0; i < steps; ++i) {
        // Both edges are measured from left, so neighbouring bands meet exactly. A channel going
        // from 0 to 4 across 10 pixels has w = 2.5 and edges at 0, 2, 5, 7 and 10, with colours 0
        // to 3.
        int x0 = left + Truncate(i * w), x1 = left + Truncate((i + 1) * w);
        if (x1 != x0) bands.push_back({x0, x1, colour(i)});
    }
    // Floating-point rounding can leave steps * w just under the full width, and truncation then
    // drops the last pixel.
    if (!bands.empty() && bands.back().x1 < right) bands.back() = {bands.back().x0, right, colour(steps)};
    else if (bands.empty() && right > left) bands.push_back({left, right, colour(steps)});
    return bands;
}

void FillHorizontalGradient(PixelImage& image, COLORREF from, COLORREF to, const CRect& r)
{
    for (const GradientBand& band : HorizontalGradientBands(from, to, r.left, r.right))
        image.FillRect({band.x0, r.top, band.x1, r.bottom}, band.colour);
}

void DrawSoftShadow(const PixelImage& source, PixelImage& target, int width, int height)
{
    const int W = width, B = height;
    // The bottom band, column by column from x = 4. The first column starts at depth 2 and the
    // second at depth 1; near the right corner the depths shrink to leave room for the right band.
    for (int x0 = 0; x0 <= W - 2; ++x0) {
        int end = x0 > W - 8 ? W - x0 - 4 : 4;
        int begin = x0 < 2 ? 2 - x0 : (x0 > W - 7 ? x0 - W + 7 : 0);
        for (int d = begin; d < end; ++d) ShadePixel(source, target, x0 + 4, B - d - 1, ShadowLevel(x0, d));
    }
    // The right band, from y = 4 down. In a rectangle large enough for full bands it never meets a
    // pixel of the bottom band, and the three outermost corner pixels stay untouched, which rounds
    // the corner.
    for (int i = 0; i < 4; ++i) {
        int stop = B - (i == 0 ? 2 : 1) - i - 4;
        for (int k = std::max(2 - i, 0); k < stop; ++k) ShadePixel(source, target, W - i - 1, k + 4, ShadowLevel(k, i));
    }
}

void DrawItemSoftShadow(PixelImage& image, const CRect& item)
{
    // Each pixel is read before it is written and none twice, so one picture serves as both.
    for (int i = 0; i < 4; ++i) {
        // The length is not reduced by the four-row offset as in DrawSoftShadow, so the outermost
        // column ends at item.bottom + 1.
        int stop = (item.bottom - item.top) - (i == 0 ? 2 : 1) - i;
        for (int k = std::max(2 - i, 0); k < stop; ++k)
            ShadePixel(image, image, item.right - i - 1, item.top + 4 + k, ShadowLevel(k, i));
    }
}

int WindowsVersionClass(const std::optional<OsVersion>& version)
{
    if (!version) return 0;
    switch (version->platform) {
    case 0:
        return 1;
    case 1:
        if (version->major == 4 && version->minor == 10) return 3;
        if (version->major == 4 && version->minor == 90) return 4;
        return 2;
    case 2:
        if (version->major == 4) return 6;
        if (version->major == 5 && version->minor == 0) return 7;
        if (version->major == 5 && version->minor == 1) return 8;
        // Version 6.2 matches none of the cases above and lands here, so class numbers do not
        // follow the age of a system.
        return 5;
    default:
        return 5;
    }
}

int GetWindowsVersionClass()
{
    static const int versionClass = WindowsVersionClass(OsVersion{2, 6, 2});
    return versionClass;
}
