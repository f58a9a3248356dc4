#include "costdesk/estimate/EstimateDialogs.h"

#include "costdesk/estimate/EstimateDoc.h"

#include <utility>

namespace {
MarkupDialogFactory& MarkupFactory()
{
    static MarkupDialogFactory factory;
    return factory;
}
RatesDialogFactory& RatesFactory()
{
    static RatesDialogFactory factory;
    return factory;
}
PercentDialogFactory& PercentFactory()
{
    static PercentDialogFactory factory;
    return factory;
}
} // namespace

MarkupDialogFactory SetMarkupDialogFactory(MarkupDialogFactory factory) { return std::exchange(MarkupFactory(), std::move(factory)); }
RatesDialogFactory SetRatesDialogFactory(RatesDialogFactory factory) { return std::exchange(RatesFactory(), std::move(factory)); }
PercentDialogFactory SetPercentDialogFactory(PercentDialogFactory factory) { return std::exchange(PercentFactory(), std::move(factory)); }
std::unique_ptr<CMarkupDialog> CreateMarkupDialog() { return MarkupFactory() ? MarkupFactory()() : nullptr; }
std::unique_ptr<CRatesDialog> CreateRatesDialog() { return RatesFactory() ? RatesFactory()() : nullptr; }
std::unique_ptr<CPercentDialog> CreatePercentDialog() { return PercentFactory() ? PercentFactory()() : nullptr; }

// ---- the document's settings commands ----

BOOL CEstimateDoc::EditMarkup()
{
    std::unique_ptr<CMarkupDialog> dialog = CreateMarkupDialog();
    if (!dialog) return FALSE;
    dialog->markups = m_markups;
    if (dialog->DoModal() != 1) return FALSE;
    if (!SaveUndoState()) return FALSE;
    m_markups = dialog->markups;
    ApplyMarkupLines();
    SetModifiedFlag(TRUE);
    Recalculate(0);
    return TRUE;
}

BOOL CEstimateDoc::EditTaxRates()
{
    std::unique_ptr<CRatesDialog> dialog = CreateRatesDialog();
    if (!dialog) return FALSE;
    std::copy(std::begin(m_taxRates.m_rates), std::end(m_taxRates.m_rates), dialog->rates);
    if (dialog->DoModal() != 1) return FALSE;
    std::copy(std::begin(dialog->rates), std::end(dialog->rates), m_taxRates.m_rates);
    SetModifiedFlag(TRUE);
    Recalculate(0);
    return TRUE;
}

BOOL CEstimateDoc::EditColumnPercents(uint32_t& viewFlags)
{
    std::unique_ptr<CPercentDialog> dialog = CreatePercentDialog();
    if (!dialog) return FALSE;
    double* p = dialog->percents;
    m_columnAdjustments.GetPercents(p[0], p[1], p[2], p[3], p[4]);
    dialog->showAdjusted = (viewFlags & DISPLAY_SHOW_ADJUSTED) != 0;
    dialog->showTotalsOnly = (viewFlags & DISPLAY_TOTALS_ONLY) != 0;
    if (dialog->DoModal() != 1) return FALSE;
    m_columnAdjustments.SetPercents(p[0], p[1], p[2], p[3], p[4]);
    viewFlags = (viewFlags & ~(DISPLAY_SHOW_ADJUSTED | DISPLAY_TOTALS_ONLY)) |
                (dialog->showAdjusted ? DISPLAY_SHOW_ADJUSTED : 0) | (dialog->showTotalsOnly ? DISPLAY_TOTALS_ONLY : 0);
    SetModifiedFlag(TRUE);
    UpdateAllViews(nullptr, 0, nullptr);
    return TRUE;
}
