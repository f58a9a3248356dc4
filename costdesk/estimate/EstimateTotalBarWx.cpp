/*
 * Builds the window from the shared pane table and passes clicks, with the current orders pointer,
 * to the shared rules.
 */
#include "costdesk/estimate/EstimateTotalBarWx.h"

#include "costdesk/model/ModelServices.h"

CEstimateTotalBar::CEstimateTotalBar(wxWindow* parent, CEstimateOrders* orders)
    : CCoolStatusBar(parent, static_cast<wxWindowID>(CEstimateTotalBarRules::kControlId)), m_orders(orders)
{
    const auto& panes = CEstimateTotalBarRules::Panes();
    std::vector<UINT> ids;
    for (const auto& pane : panes) ids.push_back(pane.id);
    // The panes are created first, since the calls below address them by index or id.
    SetIndicators(ids, std::vector<std::string>(ids.size(), " "));
    const int ppi = GetDevicePixelsPerInchX();
    for (size_t i = 0; i < panes.size(); ++i) {
        SetPaneStyle(static_cast<int>(i), panes[i].style);
        SetPaneWidth(static_cast<int>(i), CEstimateTotalBarRules::PaneWidth(panes[i], ppi));
    }
    // Index 0 is Order Now, first in the pane table.
    SetPaneText(0, "Order Now");
    CEstimateTotalBarRules::Configure(*this);
}

void CEstimateTotalBar::SetPaneTextById(UINT id, const std::string& text)
{
    const int index = CommandToIndex(id);
    // An id without a pane is ignored; unchanged text is not set again.
    if (index >= 0 && GetPaneText(index) != text) SetPaneText(index, text);
}

void CEstimateTotalBar::OnPaneClick(UINT id) { CEstimateTotalBarRules::OnPaneClick(id, m_orders); }
