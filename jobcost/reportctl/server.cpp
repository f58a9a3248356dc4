// The ReportCtl server: one creatable class, the report control.
#include "jobcost/reportctl/ReportCtl.h"
#include "jobcost/reportctl/ReportViewerWx.h"

#include <memory>

namespace reportctl {
namespace {

using namespace platform::com;

// Exposes the control as a COM object that comes to life in two steps: creation makes only the
// shell, and Site builds the viewer and control inside a window. Members other than Site and
// Advise go through C() and raise an error until then.
class ctlReportComponent : public ComObject<IctlReport> {
public:
    void Site(wxWindow* host) override {
        // Siting again builds a fresh control, so the company block, title and converter must be
        // set anew; the host's sink is kept here and survives.
        m_sited = std::make_unique<ctlReportWx>(host);
        // The control gets the forwarder, not the sink, so the host may call Advise before or
        // after Site.
        m_sited->Control().Advise(&m_forwarder);
    }
    void Advise(IctlReportEvents* sink) override { m_sink = ComPtr<IctlReportEvents>(sink); }

    void Initialize(estreader::IQLTConverter* conv, const std::string& sReportName) override {
        // The adapter is shared with the control, which goes on reading the estimate through it
        // after this call returns.
        C().Initialize(std::make_shared<EstReaderReportConverter>(conv), sReportName);
    }
    bool ModifiedCompanyFields() override { return C().ModifiedCompanyFields(); }
    void ModifiedCompanyFields(bool value) override { C().ModifiedCompanyFields(value); }
    std::string CompanyName() override { return C().CompanyName(); }
    void CompanyName(const std::string& value) override { C().CompanyName(value); }
    std::string CompanyAddress() override { return C().CompanyAddress(); }
    void CompanyAddress(const std::string& value) override { C().CompanyAddress(value); }
    std::string CompanyAddress2() override { return C().CompanyAddress2(); }
    void CompanyAddress2(const std::string& value) override { C().CompanyAddress2(value); }
    std::string CompanyCityStateAndZip() override { return C().CompanyCityStateAndZip(); }
    void CompanyCityStateAndZip(const std::string& value) override { C().CompanyCityStateAndZip(value); }
    std::string CompanyPhoneNumber() override { return C().CompanyPhoneNumber(); }
    void CompanyPhoneNumber(const std::string& value) override { C().CompanyPhoneNumber(value); }
    std::string CompanyLicenseNumber() override { return C().CompanyLicenseNumber(); }
    void CompanyLicenseNumber(const std::string& value) override { C().CompanyLicenseNumber(value); }
    int32_t PreviewScaleFactor() override { return C().PreviewScaleFactor(); }
    // The viewer limits the zoom to 10 to 400, so setting 500 reads back as 400.
    void PreviewScaleFactor(int32_t percent) override { C().PreviewScaleFactor(percent); }
    bool IsEstimate() override { return C().IsEstimate(); }
    void IsEstimate(bool value) override { C().IsEstimate(value); }
    std::string PrinterDocumentTitle() override { return C().PrinterDocumentTitle(); }
    void PrinterDocumentTitle(const std::string& value) override { C().PrinterDocumentTitle(value); }
    int32_t PrinterNumCopies() override { return C().PrinterNumCopies(); }
    void PrinterNumCopies(int32_t value) override { C().PrinterNumCopies(value); }
    void StartPage(int32_t page) override { C().StartPage(page); }
    void StopPage(int32_t page) override { C().StopPage(page); }
    void SetPrinter(const std::string& device, const std::string& driver, const std::string& port) override {
        C().SetPrinter(device, driver, port);
    }
    bool PreviewHasChanged() override { return C().PreviewHasChanged(); }
    void PrintReport() override { C().PrintReport(); }
    void DisplayReportPreview() override { C().DisplayReportPreview(); }
    // Takes the same path as the end of a run: the sink hears of it about 100 ms later, merged
    // with an event already waiting.
    void ReportCompleted() override { C().ReportCompleted(); }
    // The reference is valid only until the component is sited again or released.
    ctlReport& Control() override { return C(); }

private:
    ctlReport& C() {
        // Raises _com_error instead of using a null pointer.
        if (!m_sited)
            _com_issue_error(E_UNEXPECTED);
        return m_sited->Control();
    }
    // From the control's timer on to the host's sink.
    struct Forwarder : ctlReportEvents {
        ctlReportComponent* owner;
        explicit Forwarder(ctlReportComponent* o) : owner(o) {}
        // The sink is looked up when the timer fires, so one set during the wait still gets the
        // event; with none set, the event is dropped.
        void ReportCompleted() override {
            if (owner->m_sink)
                owner->m_sink->ReportCompleted();
        }
    };

    // Null until Site. Releasing it destroys the viewer along with its timer, so a pending tick
    // cannot call into a control that is gone.
    std::unique_ptr<ctlReportWx> m_sited;
    ComPtr<IctlReportEvents> m_sink;
    Forwarder m_forwarder{this};
};

// The apartment model keeps calls on the thread that created the object, which the window and its
// timer depend on.
const ClassEntry kClasses[] = {{
    .clsid = CLSID_ctlReport,
    .progId = kCtlReportProgId,
    .versionIndependentProgId = nullptr,
    .description = "ReportCtl.ctlReport",
    .threadingModel = "Apartment",
    .getFactory = &FactoryOf<ctlReportComponent>,
}};

} // namespace
} // namespace reportctl

TOLVANE_COM_SERVER(reportctl::kClasses)
