// The job-cost report: its compiled-in design (page header with the company and customer blocks,
// a ruled table of cost rows, the total after the last row, page numbers) and the handlers that
// fill it while the engine runs, breaking pages by an estimate of each row's height.
#pragma once

#include "jobcost/reportctl/ReportEngine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace reportctl {

// One cost row of the report.
struct ReportRow {
    std::string description;
    double quantity = 0;  // 0: the line has none
    double rate = 0;      // currency, 0: none
    double amount = 0;    // currency, 0: none
};
using ReportRows = std::vector<ReportRow>;

// What the report reads from the control that owns it.
class ReportOwner {
public:
    virtual ~ReportOwner() = default;
    virtual std::string PrinterDocumentTitle() = 0;
    virtual bool IsEstimate() = 0;
    // Indexes 0..6 and 0..5; index 0 stays empty.
    virtual std::array<std::string, 7> GetCompanyLines() = 0;
    virtual std::array<std::string, 6> GetCustomerLines() = 0;
    virtual std::string GetReportJobName() = 0;
    virtual std::string GetReportEstimateNumber() = 0;
    virtual double GetReportTotal() = 0;
    // Called whenever a run is found past its last row.
    virtual void ReportCompleted() = 0;
};

// Cell texts of a detail row.
std::string QuantityText(double quantity);
std::string MoneyText(double amount);
std::string RateText(double rate);

// A row's estimated height in twips: one line 270, more lines 240 each (75 characters a line),
// 270 more when the following row begins with a space.
int64_t EstimateRowHeight(const ReportRows& rows, size_t row);

ReportDesign JobCostDesign();
// Widens the quantity, rate and amount columns of design that the widest of their texts (rows, and
// the total) would overrun; the description column gives up the room.
void SizeNumberColumns(ReportDesign& design, ReportMetrics& metrics, const ReportRows& rows, double total);

class QBReport : private ReportHandlers {
public:
    // Replaces the rows (a run in progress stops first).
    void ReportData(ReportRows rows);
    const ReportRows& Rows() const { return m_rows; }
    void Intialize(ReportOwner* owner) { m_owner = owner; }

    // Runs the report: the header values are read from the owner anew; date is the printed date.
    std::vector<ReportPage> Run(const PageSetup& setup, ReportMetrics& metrics, const std::string& date);
    void Stop();

private:
    void PageHeaderFormat(ReportRun& run) override;
    void GroupHeaderBeforePrint(ReportRun& run) override;
    void DetailFormat(ReportRun& run) override;
    void DetailBeforePrint(ReportRun& run) override;
    void GroupFooterFormat(ReportRun& run) override;
    void DetailContinued(ReportRun& run, int32_t height) override;
    bool IsPastLastRow();
    void FitRowOnPage();

    ReportRows m_rows;
    ReportOwner* m_owner = nullptr;
    ReportRun* m_run = nullptr;
    std::string m_date;
    size_t m_row = 0;
    bool m_breakPending = false;
    bool m_fillerPrinting = false;
    int64_t m_remaining = 0;
    // The table's room on a page after the first (its header is shorter).
    int64_t m_laterPageRoom = 0;
};

} // namespace reportctl
