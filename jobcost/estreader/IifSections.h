// The generation record of the IIF text: the rows of each section, the report table beside the
// transaction rows, the current record and the running amounts. The IIF generation fills it; the
// routines here grow its arrays and total its split rows.
//
// Arrays keep the language's shape (index 0 unused, upper bound = capacity) because row numbers
// are also the report rows and the qbXML line numbers. Counts are plain integers: nothing is capped.
#pragma once

#include "jobcost/qbxmlkit/Runtime.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace estreader {

struct IifSections {
    static constexpr int32_t kFirstCapacity = 512;

    std::vector<std::string> AccntRows;
    int32_t AccntCount = 0;
    std::vector<std::string> CustRows;
    int32_t CustCount = 0;
    std::vector<std::string> InvItemRows = std::vector<std::string>(kFirstCapacity + 1);
    int32_t InvItemCount = 0;
    int32_t InvItemCapacity = kFirstCapacity;
    std::vector<std::string> TrnsRows = std::vector<std::string>(kFirstCapacity + 1);
    int32_t TrnsCount = 0;
    int32_t TrnsCapacity = kFirstCapacity;
    // Rows 0 to ReportCapacity, columns 0 to 4; row r belongs to TrnsRows[r].
    std::vector<std::array<std::string, 5>> ReportTable;
    int32_t ReportCapacity = 0;
    std::string PendingDesc;
    bool AfterSubtotal = false;
    std::vector<std::string> RecordFields = std::vector<std::string>(20);
    int32_t RecordFieldCount = 0;
    std::string SplPrefix;
    std::string SplSuffix;
    std::string SplClearSuffix;
    std::string GroupName;
    // Running amounts of one generation.
    qbxmlkit::Currency GroupAmount;
    qbxmlkit::Currency ItemPriceSum;
    qbxmlkit::Currency ItemTaxSum;
    qbxmlkit::Currency TransactionTotal;
    qbxmlkit::Currency OverheadTotal, ContingencyTotal, ProfitTotal, ContractTaxTotal;
    qbxmlkit::Currency MaterialTaxTotal, LaborTaxTotal, EquipmentTaxTotal, SubcontractTaxTotal;
    qbxmlkit::Currency MaterialSubtotal, LaborSubtotal, EquipmentSubtotal, SubcontractSubtotal;
    // The taxes the lines' amounts hold when the taxes are in the prices, by category (materials,
    // labor, equipment, total-only costs; negative for sales), and the current combined item's
    // taxes by category.
    std::array<qbxmlkit::Currency, 4> TaxInPrices, ItemTaxes;

    // Zeroes every running amount.
    void ZeroAmounts();

    // A report table of rows 0 to capacity.
    void ResetReportTable(int32_t capacity);
};

// Makes room for the row a caller is about to write at TrnsCount + 1 and InvItemCount + 1,
// keeping every row: the transaction rows double, the report table grows by a quarter (rounded
// half to even, at least one row), the item rows by one. Counters are left alone.
void EnsureLineRoom(IifSections& sections);

// The sum of the AMOUNT (field 8) of the "SPL" rows 0 to TrnsCount whose AMOUNT and QNTY (field
// 12) are both non-zero. A row with too few fields raises GetAmount's error.
qbxmlkit::Currency SumSplitAmounts(const IifSections& sections);
// Stores SumSplitAmounts as the transaction total; always true.
bool UpdateTransactionTotal(IifSections& sections);

} // namespace estreader
