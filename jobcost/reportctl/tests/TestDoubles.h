// A converter the tests fill and a viewer that records what the control asks of it.
#pragma once

#include "jobcost/reportctl/ctlReport.h"

#include <stdexcept>

namespace reportctl::testing {

struct TestConverter : ReportConverter {
    bool previewChanged = false, bodyChanged = false;
    int getReportDataCalls = 0, resetCalls = 0;
    bool failCustomer = false;
    ReportRows rows;
    std::string estFilename, total = "0", jobName, customerName, company, street, second, city;
    int32_t estimateNumber = 0;
    std::optional<bool> isEstimate;

    bool HasPreviewChanged() override { return !estFilename.empty() && previewChanged; }
    bool HasPreviewBodyChanged() override { return bodyChanged; }
    void ResetPreviewChanged() override { previewChanged = false, ++resetCalls; }
    ReportRows GetReportData(int32_t) override {
        ++getReportDataCalls;
        previewChanged = bodyChanged = false;
        return rows;
    }
    std::string EstFilename() override { return estFilename; }
    void IsEstimate(bool value) override { isEstimate = value; }
    std::string TotalAmount() override { return total; }
    std::string JobName() override { return jobName; }
    int32_t EstimateNumber() override { return estimateNumber; }
    std::string CustomerName() override {
        if (failCustomer)
            throw std::runtime_error("converter failed");
        return customerName;
    }
    std::string Company() override { return company; }
    std::string StreetAddress() override { return street; }
    std::string SecondAddressLine() override { return second; }
    std::string CityStateZip() override { return city; }
};

struct RecordingViewer : ReportViewer {
    bool shown = false, focused = false, failShow = false;
    int32_t zoom = 100;
    int prints = 0, timersStarted = 0;
    std::vector<ReportPage> pages;
    std::function<void()> pendingTick;
    FixedReportMetrics metrics;

    void ShowViewer(bool show) override {
        if (failShow)
            throw std::runtime_error("viewer failed");
        shown = show;
    }
    bool IsViewerShown() const override { return shown; }
    int32_t Zoom() const override { return zoom; }
    void SetZoom(int32_t percent) override { zoom = percent; }
    void SetPages(std::vector<ReportPage> newPages, const PageSetup&) override { pages = std::move(newPages); }
    void Print(bool) override { ++prints; }
    void Focus() override { focused = true; }
    ReportMetrics& Metrics() override { return metrics; }
    void StartTimer(int, std::function<void()> onTick) override {
        ++timersStarted;
        pendingTick = std::move(onTick);
    }
    // Fires the timer the way its tick would, 100 ms later.
    void Tick() {
        auto tick = std::move(pendingTick);
        pendingTick = nullptr;
        if (tick)
            tick();
    }
};

// Rows whose descriptions are n characters long.
inline ReportRows RowsOfLength(std::initializer_list<size_t> lengths) {
    ReportRows rows;
    for (size_t n : lengths)
        rows.push_back({std::string(n, 'x'), 1, 10, 10});
    return rows;
}

// Gives a real estimate reader its default account names, as the job-cost program does before it
// reads an estimate (a new reader's names are all empty, which the generation refuses as duplicates).
inline void DefaultAccountNames(estreader::IQLTConverter& c) {
    c.QBMaterialIncome(""), c.QBLaborIncome(""), c.QBEquipmentIncome(""), c.QBSubcontractIncome("");
    c.QBMaterialExpense(""), c.QBLaborExpense(""), c.QBEquipmentExpense(""), c.QBSubcontractExpense("");
    c.QBOverhead(""), c.QBContingency(""), c.QBProfit("");
    c.TaxAccountMaterial(""), c.TaxAccountLabor(""), c.TaxAccountEquipment(""), c.TaxAccountSubcontract("");
    c.TaxAccountContract("");
}

} // namespace reportctl::testing
