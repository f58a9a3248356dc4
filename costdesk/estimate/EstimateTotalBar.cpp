/*
 * Keeps the total bar's rules apart from the window that shows them: one pane table supplies ids,
 * styles and widths, and the static functions size panes, set their looks and answer clicks,
 * keeping no state between calls.
 */
#include "costdesk/estimate/EstimateTotalBar.h"

#include "costdesk/estimate/EstimateView.h"
#include "costdesk/model/ModelServices.h"
#include "platform/ui/ui.h"

const std::array<EstimateTotalPane, 8>& CEstimateTotalBarRules::Panes()
{
    static const std::array<EstimateTotalPane, 8> panes{{
        {ID_ORDER_NOW, SBPS_POPOUT, 1000},
        {0, SBPS_NOBORDERS, 100},
        {CEstimateView::ID_PANE_HOURS, 0, 650},
        {0, SBPS_NOBORDERS, 675},
        {CEstimateView::ID_PANE_MATERIAL, 0, 1200},
        {CEstimateView::ID_PANE_LABOR, 0, 1500},
        {CEstimateView::ID_PANE_EQUIPMENT, 0, 1500},
        {CEstimateView::ID_PANE_TOTAL, 0, 1575},
    }};
    return panes;
}

int CEstimateTotalBarRules::PaneWidth(const EstimateTotalPane& pane, int pixelsPerInch)
{
    // MulDiv rounds to the nearest pixel and multiplies in 64 bits, so the product cannot
    // overflow.
    return MulDiv(pane.twips, pixelsPerInch, LOGICAL_UNITS_PER_INCH);
}

void CEstimateTotalBarRules::Configure(CCoolStatusBarState& bar)
{
    // Separators share id 0, so an id cannot tell them apart; they are skipped.
    for (const EstimateTotalPane& pane : Panes())
        if (pane.id != 0 && pane.id != ID_ORDER_NOW) bar.SetPaneRightAligned(pane.id);
    bar.SetPaneClickable(ID_ORDER_NOW);
    bar.SetPaneColors(ID_ORDER_NOW, kOrderNowFace, RGB(0, 0, 0));
}

void CEstimateTotalBarRules::OnPaneClick(UINT id, CEstimateOrders* orders)
{
    if (id != ID_ORDER_NOW) return;
    // Null orders and orders without targets both fall through to the message.
    if (orders && orders->HasOrderTargets()) {
        orders->OrderNow();
        return;
    }
    std::string text = platform::ui::Strings().Load(IDS_NOTHING_TO_ORDER);
    if (text.empty()) text = "No items in the current estimate can be ordered directly from a vendor.";
    platform::ui::MessageBox(text, {}, platform::ui::MB_OK);
}
