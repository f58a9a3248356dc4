// Order Now as the estimate view and the total bar ask for it. The document places the order
// (CEstimateDoc::OrderFromVendor, PlaceOrder: PlaceOrder.cpp).
#pragma once

#include "costdesk/estimate/EstimateView.h"
#include "costdesk/estimate/OrderTargets.h"

// Order Now and the Place Order commands of one estimate.
class CEstimateOrderService : public CEstimateOrders {
public:
    explicit CEstimateOrderService(CEstimateDoc& document) : m_document(document) {}
    bool HasOrderTargets() const override;
    void OrderNow() override;

private:
    CEstimateDoc& m_document;
};

