/*
 * Works out layouts, pane texts, the timer period and link checks from the values passed in,
 * without touching a window or keeping state. CMainFrame supplies the measurements and settings
 * and applies the results. The functions do not depend on each other and may be called in any
 * order.
 */
#include "costdesk/app/MainFrameRules.h"

#include "platform/base/base.h"

#include <cstdio>

SplitLayout ComputeSplitLayout(const CRect& client, int frameBorder)
{
    CRect c = client;
    c.left -= frameBorder;
    c.right += frameBorder;
    // An odd height gives the extra row to the lower window: a bottom of 601 splits at 300.
    int mid = c.bottom / 2;
    return {CRect{c.left, c.top, c.right, mid}, CRect{c.left, mid, c.right, c.bottom}};
}

CRect PlaceIndexDialog(const CRect& client, const CRect& frameWindow, const CRect& toolbar, const CRect& dialog,
                       int screenWidth, int frameBorder)
{
    int width = dialog.Width(), height = dialog.Height();
    // The bracket shifts the dialog by how far the frame's right edge, less its border, lies from
    // the screen's. A frame ending at 1028 on a 1024 screen with a border of 4 gives no shift.
    int left = client.right - width + (frameWindow.right - screenWidth - frameBorder);
    return CRect{left, toolbar.bottom, left + width, toolbar.bottom + height};
}

TripleLayout ComputeTripleLayout(const CRect& client, const CRect& dialogTarget, int dialogLeftInClient)
{
    TripleLayout out;
    out.dialog = dialogTarget;
    int mid = client.bottom / 2;
    if (dialogLeftInClient < 637) {
        // Only the left edge moves, so the dialog gets narrower: at 600 it loses 37, and the
        // windows beside it end at 636.
        out.dialog.left += 637 - dialogLeftInClient;
        dialogLeftInClient = 637;
    }
    int width = (dialogLeftInClient - 1) - client.left;
    out.top = CRect{client.left, client.top, client.left + width, mid};
    out.bottom = CRect{client.left, mid, client.left + width, client.bottom};
    return out;
}

StartLayout ChooseStartLayout(int startSplit, int fullScreenWidth)
{
    switch (startSplit) {
    case 1: return StartLayout::split;
    case 2: return StartLayout::estimate;
    case 3: return StartLayout::costbook;
    // A screen too narrow for three windows still gets the split layout.
    case 4: return fullScreenWidth >= kTripleMinimumScreenWidth ? StartLayout::triple : StartLayout::split;
    default: return StartLayout::none;
    }
}

std::string FormatPageIndicator(uint32_t page, uint32_t count)
{
    char text[48];
    // Page 3 of 12 reads "Page   3/ 12"; the padding keeps the width steady up to 999 pages.
    std::snprintf(text, sizeof text, "Page %3d/%3d", static_cast<int>(page), static_cast<int>(count));
    return text;
}

bool IsPageIndicatorEnabled(uint32_t page, uint32_t count, bool printPreview)
{
    return page >= 1 && count >= 1 && page <= count && !printPreview;
}

std::array<std::string, 3> FormatFactorPanes(const CAdjustment& material, const CAdjustment& labor,
                                             const CAdjustment& equipment)
{
    std::array<std::string, 3> panes;
    std::string counted[3];
    int n = 0;
    const struct {
        const char* letter;
        const CAdjustment& value;
    } adjustments[] = {{"M", material}, {"L", labor}, {"E", equipment}};
    for (const auto& a : adjustments) {
        if (!a.value.IsApplied() || a.value.IsAbsolute()) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%s:%.2f", a.letter, a.value.GetValue());
        counted[n++] = text;
    }
    // With material and equipment applied, n is 2: "M:" goes to pane 1, "E:" to pane 2, and pane 0
    // stays empty.
    for (int i = 0; i < n; ++i) panes[static_cast<size_t>(3 - n + i)] = counted[i];
    return panes;
}

int64_t AutoSavePeriod(int enableAutoSave, uint32_t intervalMinutes)
{
    if (!enableAutoSave || intervalMinutes == 0) return 0;
    // Widened before multiplying, since large intervals overflow 32 bits. From 35792 minutes on,
    // the result is clamped.
    int64_t period = static_cast<int64_t>(intervalMinutes) * 60000;
    return period > kLargestTimerPeriod ? kLargestTimerPeriod : period;
}

bool IsAllowedWebLink(const std::string& link)
{
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        std::string_view s(scheme);
        if (link.size() > s.size() && platform::EqualNoCase(std::string_view(link).substr(0, s.size()), s)) return true;
    }
    return false;
}
