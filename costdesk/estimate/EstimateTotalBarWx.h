// The estimate frame's total bar on the clickable status bar.
#pragma once

#include "costdesk/estimate/EstimateTotalBar.h"
#include "costdesk/ui/CoolStatusBarWx.h"

class CEstimateTotalBar : public CCoolStatusBar {
public:
    // The eight panes laid out at the display's resolution and configured.
    CEstimateTotalBar(wxWindow* parent, CEstimateOrders* orders);
    void SetOrders(CEstimateOrders* orders) { m_orders = orders; }
    void SetPaneTextById(UINT id, const std::string& text);

protected:
    void OnPaneClick(UINT id) override;
    void OnPaneDoubleClick(UINT) override {}

private:
    CEstimateOrders* m_orders;
};
