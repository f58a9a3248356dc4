// The estimate frame's total bar: its eight panes (Order Now, hours and the four money totals),
// their widths at the display's resolution, the panes' looks and the Order Now click.
#pragma once

#include "costdesk/ui/CoolStatusBar.h"

#include <array>

class CEstimateOrders;

struct EstimateTotalPane {
    UINT id; // 0: a separator
    UINT style;
    int twips;
};

class CEstimateTotalBarRules {
public:
    static constexpr UINT kControlId = 10000;
    static constexpr UINT ID_ORDER_NOW = 30007;
    static constexpr COLORREF kOrderNowFace = RGB(243, 136, 24);
    // "No items in the current estimate can be ordered directly from a vendor."
    static constexpr unsigned IDS_NOTHING_TO_ORDER = 284;

    static const std::array<EstimateTotalPane, 8>& Panes();
    // A pane's width in pixels at the display's horizontal pixels per inch.
    static int PaneWidth(const EstimateTotalPane& pane, int pixelsPerInch);
    // The figures right-aligned, Order Now a coloured button.
    static void Configure(CCoolStatusBarState& bar);
    // A click on a pane: only Order Now acts; without order targets it says so.
    static void OnPaneClick(UINT id, CEstimateOrders* orders);
};
