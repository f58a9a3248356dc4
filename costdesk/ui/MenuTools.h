// Colour and pixel tools behind the menus: HLS shifts that derive the menu colours from a few
// system colours, the horizontal gradient, the four-pixel soft shadow and the OS version class.
// The pixel operations work on an in-memory image so that they can be checked without a display.
#pragma once

#include "costdesk/model/Graphics.h"

#include <cstdint>
#include <optional>
#include <vector>

// Packed HLS: bits 0-7 hue (0-255 for 0-360 degrees), 8-15 luminance, 16-23 saturation.
uint32_t RgbToHls(COLORREF c);
COLORREF HlsToRgb(uint32_t hls);
// Moves luminance and saturation by a percentage towards 255 (positive) or 0 (negative).
COLORREF ShiftHLS(COLORREF c, int luminancePercent, int saturationPercent);

// An RGB picture held in memory, one COLORREF per pixel, row by row.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;

    PixelImage() = default;
    PixelImage(int w, int h, COLORREF fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void Set(int x, int y, COLORREF c)
    {
        if (Contains(x, y)) pixels[static_cast<size_t>(y) * width + x] = c;
    }
    void FillRect(const CRect& r, COLORREF c);
};

// One vertical band of a horizontal gradient, from x0 up to (not including) x1.
struct GradientBand {
    int x0 = 0;
    int x1 = 0;
    COLORREF colour = 0;
    friend bool operator==(const GradientBand&, const GradientBand&) = default;
};

// The bands that fill [left, right) from one colour to another: one step per unit of the largest
// channel difference, zero-width steps left out, the last band stretched to the right edge in the
// end colour when the steps fall short. Equal colours give one band.
std::vector<GradientBand> HorizontalGradientBands(COLORREF from, COLORREF to, int left, int right);
void FillHorizontalGradient(PixelImage& image, COLORREF from, COLORREF to, const CRect& r);

// Darkens the shadow pixels of a W x B rectangle at the origin: a four-pixel band along the
// bottom and the right, reading from source and writing the same places of target; the rows
// keep 93, 88, 83 and 78 % from the outer edge inwards. Short rectangles get short bands.
void DrawSoftShadow(const PixelImage& source, PixelImage& target, int width, int height);
// The right-hand band alone, for an opened menu-bar item, on one picture.
void DrawItemSoftShadow(PixelImage& image, const CRect& item);

// The OS as the menus class it: 0 unknown, 1-4 the 16/32-bit hybrids, 5 any current system,
// 6-8 the old NT releases; the menus draw their own shadows below class 8.
struct OsVersion {
    int platform = 2;
    int major = 0;
    int minor = 0;
};
int WindowsVersionClass(const std::optional<OsVersion>& version);
// This system's class, computed once: a current system, so 5.
int GetWindowsVersionClass();
