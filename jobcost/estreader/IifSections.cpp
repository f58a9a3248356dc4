/*
 * Manages the row tables and money totals held in a shared IifSections. EnsureLineRoom makes the
 * index one past each row count valid, so it has to run before a row is stored there; it does not
 * advance the counts. The transaction total is recomputed from the stored rows, so it reflects
 * them only as of the last update.
 */
#include "jobcost/estreader/IifSections.h"

#include "jobcost/estreader/LineHelpers.h"

namespace estreader {

void IifSections::ResetReportTable(int32_t capacity)
{
    ReportCapacity = capacity;
    // The extra element makes index capacity itself valid; assign also discards all earlier rows.
    ReportTable.assign(static_cast<size_t>(capacity) + 1, {});
}

void IifSections::ZeroAmounts()
{
    for (qbxmlkit::Currency* amount :
         {&GroupAmount, &ItemPriceSum, &ItemTaxSum, &TransactionTotal, &OverheadTotal, &ContingencyTotal, &ProfitTotal,
          &ContractTaxTotal, &MaterialTaxTotal, &LaborTaxTotal, &EquipmentTaxTotal, &SubcontractTaxTotal,
          &MaterialSubtotal, &LaborSubtotal, &EquipmentSubtotal, &SubcontractSubtotal})
        *amount = {};
    TaxInPrices = {};
    ItemTaxes = {};
}

namespace {

// rows * 1.25 rounded to the nearest whole number, halves to even.
int32_t QuarterMore(int32_t rows)
{
    int64_t fifths = int64_t{rows} * 5;
    int64_t grown = fifths / 4;
    int64_t rest = fifths % 4;
    // A remainder of 2 is an exact half: 10 rows give 12 rest 2 and stay at 12, while 14 give 17
    // rest 2 and become 18.
    if (rest > 2 || (rest == 2 && grown % 2 != 0)) ++grown;
    return static_cast<int32_t>(grown);
}

} // namespace

void EnsureLineRoom(IifSections& sections)
{
    if (sections.TrnsCount + 1 > static_cast<int32_t>(sections.TrnsRows.size()) - 1) {
        // Doubling zero gives zero, so the count sets the minimum.
        sections.TrnsCapacity = std::max(sections.TrnsCapacity * 2, sections.TrnsCount + 1);
        sections.TrnsRows.resize(static_cast<size_t>(sections.TrnsCapacity) + 1);
    }
    if (sections.TrnsCount + 1 > static_cast<int32_t>(sections.ReportTable.size()) - 1) {
        // A tiny table would not grow by the quarter rule; it always gets room for the new row.
        int32_t capacity = std::max(QuarterMore(sections.ReportCapacity), sections.TrnsCount + 1);
        sections.ReportCapacity = capacity;
        sections.ReportTable.resize(static_cast<size_t>(capacity) + 1);
    }
    if (sections.InvItemCount + 1 > static_cast<int32_t>(sections.InvItemRows.size()) - 1) {
        sections.InvItemCapacity = std::max(sections.InvItemCapacity + 1, sections.InvItemCount + 1);
        sections.InvItemRows.resize(static_cast<size_t>(sections.InvItemCapacity) + 1);
    }
}

qbxmlkit::Currency SumSplitAmounts(const IifSections& sections)
{
    qbxmlkit::Currency total;
    // Row TrnsCount is included; an empty table gives -1 and skips the loop.
    int32_t last = std::min(sections.TrnsCount, static_cast<int32_t>(sections.TrnsRows.size()) - 1);
    for (int32_t i = 0; i <= last; ++i) {
        const std::string& row = sections.TrnsRows[static_cast<size_t>(i)];
        // Rows shorter than three characters compare unequal and are skipped.
        if (row.compare(0, 3, "SPL") != 0) continue;
        qbxmlkit::Currency amount = GetAmount(row, 8);
        if (amount.tenThousandths == 0) continue;
        if (GetFieldNumber(row, 12) != 0) total.tenThousandths += amount.tenThousandths;
    }
    return total;
}

bool UpdateTransactionTotal(IifSections& sections)
{
    // Assigned rather than added, so repeated calls do not double the total.
    sections.TransactionTotal = SumSplitAmounts(sections);
    return true;
}

} // namespace estreader
