// iiftool: writes the IIF import text or the printed report of an estimate file, through the
// registered estimate reader created by ProgID, with the default account names and options.
//   iiftool iif EST OUT.iif [--date YYYY-MM-DD] [--invoice]
//   iiftool pdf EST OUT.pdf [--date YYYY-MM-DD] [--invoice]    (needs a display)
//   iiftool send EST --company FILE [--first NAME] [--last NAME] [--job NAME] [--number N] [--invoice]
//                    [--date YYYY-MM-DD] [--allow-duplicate]
//     sends the estimate (or the invoice) to the accounting package's request processor, which
//     must be registered and its service running (qbxmlrpd serve). When the company file already
//     holds an estimate (invoice) of that number, nothing is sent unless --allow-duplicate is given.
//   iiftool --help | -h
// The output goes to a temporary file beside OUT, which then replaces OUT, so a failed run never
// leaves half a file. Exit status: 0 done, 1 the reading or writing failed, 2 bad arguments, 3 the
// reader could not be created.
#include "jobcost/estreader/EstReader.h"
#include "jobcost/formatshift/FormatShift.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/reportctl/ReportPainterWx.h"
#include "jobcost/reportctl/ctlReport.h"
#include "platform/file/save.h"
#include "platform/qbxmlrp/qbxmlrp.h"
#include "tools/common/ComponentHelp.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform::com;

namespace {

bool ParseDate(const char* text, qbxmlkit::DateTime& date)
{
    int year = 0, month = 0, day = 0;
    char end = 0;
    if (std::strlen(text) != 10 || std::sscanf(text, "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3) return false;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    date = qbxmlkit::DateTime{year, month, day, 12, 0, 0};
    return true;
}

void DefaultAccountNames(estreader::IQLTConverter& c)
{
    c.QBMaterialIncome(""), c.QBLaborIncome(""), c.QBEquipmentIncome(""), c.QBSubcontractIncome("");
    c.QBMaterialExpense(""), c.QBLaborExpense(""), c.QBEquipmentExpense(""), c.QBSubcontractExpense("");
    c.QBOverhead(""), c.QBContingency(""), c.QBProfit("");
    c.TaxAccountMaterial(""), c.TaxAccountLabor(""), c.TaxAccountEquipment(""), c.TaxAccountSubcontract("");
    c.TaxAccountContract("");
}

std::string TemporaryBeside(const std::string& path) { return path + ".tmp-" + std::to_string(::getpid()); }

bool WriteReplacing(const std::string& given, const std::string& bytes)
{
    // Through a link the file it names is replaced, beside it; the link stays.
    const std::string path = platform::file::FileALinkNames(given);
    std::string temporary = TemporaryBeside(path);
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fflush(out) == 0 && ok;
    ok = ::fsync(::fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

// Keeps the pages the control lays out, measured with the drawing font; shows nothing.
class PageKeeper : public reportctl::ReportViewer {
public:
    void ShowViewer(bool) override {}
    bool IsViewerShown() const override { return false; }
    int32_t Zoom() const override { return 100; }
    void SetZoom(int32_t) override {}
    void SetPages(std::vector<reportctl::ReportPage>, const reportctl::PageSetup&) override {}
    void Print(bool) override {}
    void Focus() override {}
    reportctl::ReportMetrics& Metrics() override { return m_metrics; }
    void StartTimer(int, std::function<void()>) override {}

private:
    reportctl::WxReportMetrics m_metrics;
};

// The report the job-cost program previews, written as PDF; false with a message on failure.
bool WritePdf(estreader::IQLTConverter* reader, bool invoice, const std::string& path)
{
    PageKeeper keeper;
    reportctl::ctlReport control(keeper);
    control.Initialize(std::make_shared<reportctl::EstReaderReportConverter>(reader), "QBReport");
    control.PrinterDocumentTitle(invoice ? "Invoice" : "Estimate");
    control.IsEstimate(!invoice);
    control.PreviewHasChanged();
    control.DisplayReportPreview();
    if (control.Pages().empty()) {
        std::fprintf(stderr, "iiftool: the report has no pages\n");
        return false;
    }
    const std::string temporary = TemporaryBeside(platform::file::FileALinkNames(path));
    std::string error;
    if (reportctl::RenderReportPdf(control.Pages(), control.Setup(), temporary, error) &&
        std::rename(temporary.c_str(), platform::file::FileALinkNames(path).c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    std::fprintf(stderr, "iiftool: cannot write %s %s\n", path.c_str(), error.c_str());
    return false;
}

constexpr const char* kUsage =
    "usage: iiftool iif EST OUT.iif [--date YYYY-MM-DD] [--invoice]\n"
    "       iiftool pdf EST OUT.pdf [--date YYYY-MM-DD] [--invoice]\n"
    "       iiftool send EST --company FILE [--first NAME] [--last NAME] [--job NAME]\n"
    "                    [--number N] [--invoice] [--date YYYY-MM-DD] [--allow-duplicate]\n"
    "  iif   writes the IIF file the accounting package imports\n"
    "  pdf   writes QLT's printed report as PDF (needs a display)\n"
    "  send  sends the estimate to a company file served by qbxmlrpd\n"
    "  --invoice  an invoice instead of an estimate\n"
    "  --date     the transaction's date (default today)\n"
    "  --company  the company file; --first, --last: the customer; --job: the job's name;\n"
    "             --number: the estimate's number (default 1)\n"
    "  --allow-duplicate  send even when the company file already holds an estimate\n"
    "             (invoice) of that number; without it nothing is sent then\n"
    "  -h, --help this text\n"
    "The job-cost components must be registered first (regcomp, see the README's QLT section).\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The libraries a run needs registered, in the order to register them.
std::vector<std::string> NeededLibraries(bool send)
{
    std::vector<std::string> libraries{"libFormatShift.so", "libEstReader.so"};
    if (send) libraries.push_back("libQbXmlRP.so");
    return libraries;
}

std::string ReaderFailure(HRESULT hr, bool send)
{
    return tools::ComponentFailure("The estimate reader", estreader::kQLTConverterProgId, hr, NeededLibraries(send));
}

// The components the reader creates in turn, made once before the work starts, so that a missing
// one is named with its remedy rather than met halfway; 0, or 3 with the message printed.
int CheckHelperComponents(bool send)
{
    struct Needed {
        const char* what;
        const char* progId;
    } const needed[] = {{"The estimate converter", formatshift::kOleEstimateConverterProgId},
                        {"The accounting request processor", platform::qbxmlrp::kRequestProcessorProgId}};
    for (const Needed& n : needed) {
        if (!send && n.progId == platform::qbxmlrp::kRequestProcessorProgId) continue;
        ComPtr<platform::com::IUnknown> probe;
        const HRESULT hr = CoCreateInstance(n.progId, probe);
        if (FAILED(hr)) {
            std::fprintf(stderr, "iiftool: %s\n", tools::ComponentFailure(n.what, n.progId, hr, NeededLibraries(send)).c_str());
            return 3;
        }
    }
    return 0;
}

struct SendOptions {
    std::string company, first, last, job;
    int32_t number = 1;
    bool invoice = false;
    bool allowDuplicate = false;
};

// The transfer through the registered estimate reader: 0 sent, 1 not sent or failed.
int Send(const std::string& estimate, const SendOptions& options)
{
    ComPtr<estreader::IQLTConverter> reader;
    HRESULT hr = CoCreateInstance(estreader::kQLTConverterProgId, reader);
    if (FAILED(hr) || !reader) {
        std::fprintf(stderr, "iiftool: %s\n", ReaderFailure(FAILED(hr) ? hr : E_UNEXPECTED, true).c_str());
        return 3;
    }
    if (int status = CheckHelperComponents(true)) return status;
    try {
        DefaultAccountNames(*reader.Get());
        reader->IsEstimate(!options.invoice);
        reader->EstFilename(estimate);
        reader->FirstName(options.first);
        reader->LastName(options.last);
        reader->JobName(options.job);
        reader->EstimateNumber(options.number);
        reader->QbXmlExists(true);
        reader->CoFilePath(options.company);
        reader->UseOwnError(false);
        reader->OwnError(false);
        reader->DuplicateNumbers(options.allowDuplicate ? estreader::DuplicateAllow : estreader::DuplicateRefuse);
        if (!reader->SendQbXml()) {
            std::fprintf(stderr, "iiftool: nothing was sent\n");
            return 1;
        }
    } catch (const _com_error& failure) {
        std::fprintf(stderr, "iiftool: %s (%s, %08X)\n", failure.Description().c_str(), failure.Source().c_str(),
                     static_cast<unsigned>(failure.Error()));
        if (!options.allowDuplicate && failure.Description().find(estreader::kAlreadyHeldText) != std::string::npos)
            std::fprintf(stderr, "To send it all the same, as a second %s of that number, add --allow-duplicate.\n",
                         options.invoice ? "invoice" : "estimate");
        return 1;
    }
    std::printf("sent %s %d to %s\n", options.invoice ? "invoice" : "estimate", options.number,
                options.company.c_str());
    return 0;
}

// iiftool send EST --company FILE ...
int SendCommand(int argc, char** argv)
{
    if (argc < 3) return Usage();
    SendOptions options;
    for (int i = 3; i < argc; ++i) {
        std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--invoice") {
            options.invoice = true;
        } else if (option == "--allow-duplicate") {
            options.allowDuplicate = true;
        } else if (option == "--date" && hasValue) {
            qbxmlkit::DateTime date;
            if (!ParseDate(argv[++i], date)) return Usage();
            qbxmlkit::SetClock([date] { return date; });
        } else if (option == "--company" && hasValue) {
            options.company = argv[++i];
        } else if (option == "--first" && hasValue) {
            options.first = argv[++i];
        } else if (option == "--last" && hasValue) {
            options.last = argv[++i];
        } else if (option == "--job" && hasValue) {
            options.job = argv[++i];
        } else if (option == "--number" && hasValue) {
            char* end = nullptr;
            long number = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || number < 0 || number > 2147483647L) return Usage();
            options.number = static_cast<int32_t>(number);
        } else {
            return Usage();
        }
    }
    if (options.company.empty()) return Usage();
    CoInitialize();
    int status = Send(argv[2], options);
    CoUninitialize();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    bool invoice = false, dated = false;
    qbxmlkit::DateTime date;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc >= 2 && std::strcmp(argv[1], "send") == 0) return SendCommand(argc, argv);
    if (argc < 4 || (std::strcmp(argv[1], "iif") != 0 && std::strcmp(argv[1], "pdf") != 0)) return Usage();
    const bool pdf = std::strcmp(argv[1], "pdf") == 0;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--invoice") == 0) {
            invoice = true;
        } else if (std::strcmp(argv[i], "--date") == 0 && i + 1 < argc && ParseDate(argv[i + 1], date)) {
            dated = true;
            ++i;
        } else {
            return Usage();
        }
    }
    if (dated) qbxmlkit::SetClock([date] { return date; });
    // The report is measured and drawn with the window toolkit's fonts.
    if (pdf) {
        wxApp::SetInstance(new wxApp());
        int wxArgc = 1;
        if (!wxEntryStart(wxArgc, argv)) {
            std::fprintf(stderr, "iiftool: the window toolkit could not start (no display?)\n");
            return 1;
        }
        wxLog::EnableLogging(false);
    }
    CoInitialize();
    int status = 0;
    {
        ComPtr<estreader::IQLTConverter> reader;
        HRESULT hr = CoCreateInstance(estreader::kQLTConverterProgId, reader);
        if (FAILED(hr) || !reader) {
            std::fprintf(stderr, "iiftool: %s\n", ReaderFailure(FAILED(hr) ? hr : E_UNEXPECTED, false).c_str());
            status = 3;
        } else if (CheckHelperComponents(false) != 0) {
            status = 3;
        } else {
            try {
                DefaultAccountNames(*reader.Get());
                reader->IsEstimate(!invoice);
                reader->EstFilename(argv[2]);
                if (pdf) {
                    if (!WritePdf(reader.Get(), invoice, argv[3])) status = 1;
                } else if (!WriteReplacing(argv[3], reader->IifFileContents() + "\r\n")) {
                    std::fprintf(stderr, "iiftool: cannot write %s\n", argv[3]);
                    status = 1;
                }
            } catch (const _com_error& failure) {
                std::fprintf(stderr, "iiftool: %s (%s)\n", failure.Description().c_str(), failure.Source().c_str());
                status = 1;
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "iiftool: %s\n", failure.what());
                status = 1;
            }
        }
    }
    CoUninitialize();
    if (pdf) wxEntryCleanup();
    return status;
}
