/*
 * Keeps six rows of detail options and two check boxes consistent while the user clicks. A
 * selection, by the user or by code, passes through Select, whose RowClick reruns the rules; these
 * may call Select again until nothing needs moving. Load fills the controls from the members and
 * must run first; ClickOk writes them back.
 */
#include "jobcost/qlt/frmDetail.h"

namespace qlt {

// The table follows the Row order, markup before tax; row is not checked.
int16_t* frmDetail::Member(int row)
{
    int16_t* members[kRows] = {&MaterialCosts, &LaborCosts, &EquipmentCosts, &SubcontractCosts, &Markup, &TaxCosts};
    return members[row];
}

void frmDetail::Load()
{
    Reset();
    warningVisible = false;
    lblOmitCostsMessage = kOmitCostsMessage;
    // Tax and markup come last, when the item rows are known: with the four items omitted, a
    // stored tax 0 is selected and at once moved to 1.
    for (int row : {RowMaterial, RowLabor, RowEquipment, RowSubcontract, RowTax, RowMarkup}) {
        const int16_t value = *Member(row);
        if (value >= 0 && value <= 2) Select(row, value);
    }
    omitDescriptionEnabled = true;
    for (int row = RowMaterial; row <= RowSubcontract; ++row)
        omitDescriptionEnabled = omitDescriptionEnabled && selected[row] == SubtotalsOnly;
    // Put back after the rows, since UpdateOmitDescription clears the tick while fewer than four
    // item rows stand on SubtotalsOnly.
    chkOmitDescription = OmitTextDescription;
    if (ItemSubtotalsOnly) ClickItemSubtotalsOnly(true);
    // Loading ran the click rules; what they set or moved does not count as a change by the user.
    m_changed = false;
}

// Selecting by code runs the row's click, as a user's selection does.
void frmDetail::Select(int row, int column)
{
    // Besides saving work, this ends the recursion through VerifyTaxLocation.
    if (selected[row] == column) return;
    selected[row] = column;
    RowClick();
}

void frmDetail::ClickOption(Row row, int column)
{
    if (column < 0 || column > 2 || !enabled[row][column]) return;
    Select(row, column);
}

void frmDetail::RowClick()
{
    m_changed = true;
    UpdateOmitDescription();
    VerifyTaxLocation();
    // Comes last, because VerifyTaxLocation may have moved a selection.
    UpdateOmitCostsMessage();
}

void frmDetail::UpdateOmitDescription()
{
    int subtotals = 0;
    for (int row = RowMaterial; row <= RowSubcontract; ++row) subtotals += selected[row] == SubtotalsOnly;
    omitDescriptionEnabled = subtotals == 4;
    if (!omitDescriptionEnabled) chkOmitDescription = false;
}

void frmDetail::VerifyTaxLocation()
{
    bool allOmitted = true;
    for (int row = RowMaterial; row <= RowSubcontract; ++row) allOmitted = allOmitted && selected[row] == OmitEntirely;
    for (int row : {RowTax, RowMarkup}) {
        enabled[row][0] = !allOmitted;
        // Column 0 spreads the amount over the cost items; with the item rows omitted there is
        // none left to carry it.
        if (allOmitted && selected[row] == 0) Select(row, 1);
    }
    const bool totalsOnly = chkItemSubtotalsOnly || ItemSubtotalsOnly;
    for (int row = RowMaterial; row <= RowSubcontract; ++row) {
        enabled[row][SubtotalsOnly] = !totalsOnly;
        if (totalsOnly && selected[row] == SubtotalsOnly) Select(row, ShowAll);
    }
}

void frmDetail::UpdateOmitCostsMessage()
{
    warningVisible = false;
    for (int row = 0; row < kRows; ++row) warningVisible = warningVisible || selected[row] == 2;
}

void frmDetail::ClickItemSubtotalsOnly(bool ticked)
{
    m_changed = true;
    chkItemSubtotalsOnly = ticked;
    // VerifyTaxLocation counts either flag as ticked, so clearing the box alone would leave the
    // subtotal options disabled.
    ItemSubtotalsOnly = ticked;
    VerifyTaxLocation();
    UpdateOmitCostsMessage();
}

void frmDetail::ClickOmitDescription(bool ticked)
{
    if (!omitDescriptionEnabled) return;
    m_changed = true;
    chkOmitDescription = ticked;
}

// Goes past the enabled test of ClickOption. Column 1 while item totals are on is selected first
// and then moved to ShowAll by the rules.
void frmDetail::ClickItemColumn(int column)
{
    for (int row = RowMaterial; row <= RowSubcontract; ++row) Select(row, column);
}

void frmDetail::ClickMarkTaxColumn(int column)
{
    Select(RowMarkup, column);
    Select(RowTax, column);
}

void frmDetail::ClickOk()
{
    Accept();
    for (int row = 0; row < kRows; ++row)
        if (selected[row] >= 0) *Member(row) = static_cast<int16_t>(selected[row]);
    ItemSubtotalsOnly = chkItemSubtotalsOnly;
    OmitTextDescription = chkOmitDescription;
}

} // namespace qlt
