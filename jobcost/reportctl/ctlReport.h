// The report control: previews and prints the job-cost report of the estimate the host has open.
// The host hands it the converter once, sets the company block, the title and the estimate flag,
// asks whether the preview is stale and asks it to display or print. The viewer (a window in the
// programs, a recorder in tests) shows the pages the report lays out.
#pragma once

#include "jobcost/estreader/EstReader.h"
#include "jobcost/reportctl/QBReport.h"
#include "platform/com/com.h"

#include <functional>
#include <memory>

namespace reportctl {

inline constexpr CLSID CLSID_ctlReport{0xAC8A0DB0, 0xD8FC, 0x4E31, {0x94, 0x6A, 0x84, 0x3A, 0x96, 0x66, 0xEA, 0x12}};
inline constexpr IID IID__ctlReport{0x19483922, 0xB056, 0x4011, {0xB3, 0x03, 0x5C, 0x8B, 0x22, 0xC9, 0x0A, 0x18}};
inline constexpr IID IID___ctlReport{0x0E89F32A, 0x70C1, 0x48AD, {0x98, 0xB7, 0xAD, 0x69, 0xF1, 0xA1, 0xFA, 0xAD}};
inline constexpr IID IID__QBReport{0x68FAAF00, 0xB8BD, 0x4BB3, {0xB6, 0x65, 0xAD, 0xDA, 0x20, 0x41, 0xE3, 0xFC}};
inline constexpr char kCtlReportProgId[] = "ReportCtl.ctlReport";

// What the control reads of the converter. GetReportData returns the report rows (descriptions
// wrapped at maxDescriptionLength, 0: not wrapped) and clears both preview flags.
class ReportConverter {
public:
    virtual ~ReportConverter() = default;
    virtual bool HasPreviewChanged() = 0;
    virtual bool HasPreviewBodyChanged() = 0;
    virtual void ResetPreviewChanged() = 0;
    virtual ReportRows GetReportData(int32_t maxDescriptionLength) = 0;
    virtual std::string EstFilename() = 0;
    virtual void IsEstimate(bool value) = 0;
    virtual std::string TotalAmount() = 0;
    virtual std::string JobName() = 0;
    virtual int32_t EstimateNumber() = 0;
    virtual std::string CustomerName() = 0;
    virtual std::string Company() = 0;
    virtual std::string StreetAddress() = 0;
    virtual std::string SecondAddressLine() = 0;
    virtual std::string CityStateZip() = 0;
};

// The estimate reader as ReportConverter.
class EstReaderReportConverter : public ReportConverter {
public:
    explicit EstReaderReportConverter(estreader::IQLTConverter* reader) : m_reader(reader) {}
    bool HasPreviewChanged() override { return m_reader->HasPreviewChanged(); }
    bool HasPreviewBodyChanged() override { return m_reader->HasPreviewBodyChanged(); }
    void ResetPreviewChanged() override { m_reader->ResetPreviewChanged(); }
    ReportRows GetReportData(int32_t maxDescriptionLength) override;
    std::string EstFilename() override { return m_reader->EstFilename(); }
    void IsEstimate(bool value) override { m_reader->IsEstimate(value); }
    std::string TotalAmount() override { return m_reader->TotalAmount(); }
    std::string JobName() override { return m_reader->JobName(); }
    int32_t EstimateNumber() override { return m_reader->EstimateNumber(); }
    std::string CustomerName() override { return m_reader->CustomerName(); }
    std::string Company() override { return m_reader->Company(); }
    std::string StreetAddress() override { return m_reader->StreetAddress(); }
    std::string SecondAddressLine() override { return m_reader->SecondAddressLine(); }
    std::string CityStateZip() override { return m_reader->CityStateZip(); }

private:
    platform::com::ComPtr<estreader::IQLTConverter> m_reader;
};

// Where the control shows its pages.
class ReportViewer {
public:
    virtual ~ReportViewer() = default;
    virtual void ShowViewer(bool show) = 0;
    virtual bool IsViewerShown() const = 0;
    virtual int32_t Zoom() const = 0;
    virtual void SetZoom(int32_t percent) = 0;
    // The pages shown; an empty list detaches the report.
    virtual void SetPages(std::vector<ReportPage> pages, const PageSetup& setup) = 0;
    virtual void Print(bool prompt) = 0;
    virtual void Focus() = 0;
    virtual ReportMetrics& Metrics() = 0;
    // Calls onTick once after milliseconds, unless already waiting.
    virtual void StartTimer(int milliseconds, std::function<void()> onTick) = 0;
};

// The host's event sink.
class ctlReportEvents {
public:
    virtual ~ctlReportEvents() = default;
    virtual void ReportCompleted() = 0;
};

class ctlReport : public ReportOwner {
public:
    explicit ctlReport(ReportViewer& viewer);

    void Initialize(std::shared_ptr<ReportConverter> conv, const std::string& sReportName);
    bool ModifiedCompanyFields() const { return m_modified; }
    void ModifiedCompanyFields(bool value) { m_modified = value; }
    std::string CompanyName() const { return m_companyName; }
    void CompanyName(const std::string& value) { SetCompanyField(m_companyName, value); }
    std::string CompanyAddress() const { return m_companyAddress; }
    void CompanyAddress(const std::string& value) { SetCompanyField(m_companyAddress, value); }
    std::string CompanyAddress2() const { return m_companyAddress2; }
    void CompanyAddress2(const std::string& value) { SetCompanyField(m_companyAddress2, value); }
    std::string CompanyCityStateAndZip() const { return m_companyCity; }
    void CompanyCityStateAndZip(const std::string& value) { SetCompanyField(m_companyCity, value); }
    std::string CompanyPhoneNumber() const { return m_companyPhone; }
    void CompanyPhoneNumber(const std::string& value) { SetCompanyField(m_companyPhone, value); }
    std::string CompanyLicenseNumber() const { return m_companyLicense; }
    void CompanyLicenseNumber(const std::string& value) { SetCompanyField(m_companyLicense, value); }
    int32_t PreviewScaleFactor() const { return m_viewer.Zoom(); }
    void PreviewScaleFactor(int32_t percent) { m_viewer.SetZoom(percent); }
    bool IsEstimate() override { return m_isEstimate; }
    void IsEstimate(bool value);
    std::string PrinterDocumentTitle() override { return m_title; }
    void PrinterDocumentTitle(const std::string& value);
    int32_t PrinterNumCopies() const { return m_copies; }
    void PrinterNumCopies(int32_t value) { m_copies = value; }
    // No effect: the print dialog chooses pages and printer.
    void StartPage(int32_t) {}
    void StopPage(int32_t) {}
    void SetPrinter(const std::string&, const std::string&, const std::string&) {}
    bool PreviewHasChanged();
    void PrintReport();
    void DisplayReportPreview();
    void ReportCompleted() override;

    void Advise(ctlReportEvents* sink) { m_sink = sink; }
    // The page setup runs lay out on (the print setup changes it) and the date they print.
    PageSetup& Setup() { return m_setup; }
    void SetReportDate(std::function<std::string()> date) { m_date = std::move(date); }
    const std::vector<ReportPage>& Pages() const { return m_pages; }
    // Lays the report out afresh (a run ending in failure still tells the host it ended).
    std::vector<ReportPage> RunReport();

    // --- read by the report ---
    std::array<std::string, 7> GetCompanyLines() override;
    std::array<std::string, 6> GetCustomerLines() override;
    std::string GetReportJobName() override { return m_conv->JobName(); }
    std::string GetReportEstimateNumber() override { return std::to_string(m_conv->EstimateNumber()); }
    double GetReportTotal() override;

private:
    void SetCompanyField(std::string& field, const std::string& value) {
        field = value;
        m_modified = true;
    }
    void Tick();

    ReportViewer& m_viewer;
    std::shared_ptr<ReportConverter> m_conv;
    std::unique_ptr<QBReport> m_report;
    ctlReportEvents* m_sink = nullptr;
    std::string m_title;
    int32_t m_copies = 0;
    bool m_isEstimate = false, m_modified = false, m_timerArmed = false;
    std::string m_companyName, m_companyAddress, m_companyAddress2, m_companyCity, m_companyPhone, m_companyLicense;
    PageSetup m_setup;
    std::function<std::string()> m_date;
    std::vector<ReportPage> m_pages;
};

// Today's date of the job-cost clock as M/D/YYYY.
std::string ReportDate();

} // namespace reportctl
