// The report control as a component ("ReportCtl.ctlReport"): the host creates it by ProgID, sites
// it in a window of its own, registers its event sink and drives it through IctlReport.
#pragma once

#include "jobcost/estreader/EstReader.h"
#include "jobcost/reportctl/ctlReport.h"

namespace reportctl {

struct IctlReportEvents : platform::com::IUnknown {
    static constexpr GUID kIID = IID___ctlReport;
    virtual void ReportCompleted() = 0;
};

struct IctlReport : platform::com::IUnknown {
    static constexpr GUID kIID = IID__ctlReport;
    // Creates the viewer in host, filling it; every other member needs a sited control.
    virtual void Site(wxWindow* host) = 0;
    virtual void Advise(IctlReportEvents* sink) = 0;

    virtual void Initialize(estreader::IQLTConverter* conv, const std::string& sReportName) = 0;
    virtual bool ModifiedCompanyFields() = 0;
    virtual void ModifiedCompanyFields(bool value) = 0;
    virtual std::string CompanyName() = 0;
    virtual void CompanyName(const std::string& value) = 0;
    virtual std::string CompanyAddress() = 0;
    virtual void CompanyAddress(const std::string& value) = 0;
    virtual std::string CompanyAddress2() = 0;
    virtual void CompanyAddress2(const std::string& value) = 0;
    virtual std::string CompanyCityStateAndZip() = 0;
    virtual void CompanyCityStateAndZip(const std::string& value) = 0;
    virtual std::string CompanyPhoneNumber() = 0;
    virtual void CompanyPhoneNumber(const std::string& value) = 0;
    virtual std::string CompanyLicenseNumber() = 0;
    virtual void CompanyLicenseNumber(const std::string& value) = 0;
    virtual int32_t PreviewScaleFactor() = 0;
    virtual void PreviewScaleFactor(int32_t percent) = 0;
    virtual bool IsEstimate() = 0;
    virtual void IsEstimate(bool value) = 0;
    virtual std::string PrinterDocumentTitle() = 0;
    virtual void PrinterDocumentTitle(const std::string& value) = 0;
    virtual int32_t PrinterNumCopies() = 0;
    virtual void PrinterNumCopies(int32_t value) = 0;
    virtual void StartPage(int32_t page) = 0;
    virtual void StopPage(int32_t page) = 0;
    virtual void SetPrinter(const std::string& sDeviceName, const std::string& sDriverName, const std::string& sPort) = 0;
    virtual bool PreviewHasChanged() = 0;
    virtual void PrintReport() = 0;
    virtual void DisplayReportPreview() = 0;
    virtual void ReportCompleted() = 0;

    // The control behind the interface (same process), for a host that feeds rows itself.
    virtual ctlReport& Control() = 0;
};

} // namespace reportctl
