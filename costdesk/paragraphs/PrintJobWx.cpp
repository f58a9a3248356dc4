#include "costdesk/paragraphs/PrintJobWx.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "platform/printers/printers.h"
#include "platform/ui/ui.h"

#include <wx/cmndata.h>
#include <wx/log.h>
#include <wx/print.h>

namespace {

// The toolkit's file printer: no print-system queue, always there.
const char kPrintToFile[] = "Print to File";

// Keeps the toolkit's error messages of a job for its result instead of the log window.
class JobErrors : public wxLog {
public:
    JobErrors() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~JobErrors() override { wxLog::SetActiveTarget(m_previous); }
    const std::string& Text() const { return m_text; }

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override
    {
        if (level > wxLOG_Error) return;
        if (!m_text.empty()) m_text += "\n";
        m_text += message.utf8_string();
    }

private:
    wxLog* m_previous;
    std::string m_text;
};

} // namespace

PrintJobResult RunPrintJob(wxWindow* parent, wxPrintout& printout, wxPrintDialogData& data)
{
    PrintJobResult result;
    wxPrintData& printData = data.GetPrintData();
    std::string printer = printData.GetPrinterName().utf8_string();
    bool prompt = false;
    if (printer.empty()) {
        std::string reason;
        printer = platform::printers::DefaultPrinter(reason);
        if (printer.empty())
            prompt = true; // the user chooses, as without a default printer
        else
            printData.SetPrinterName(wxString::FromUTF8(printer));
    }
    if (!prompt && printer != kPrintToFile && !platform::printers::IsPrinterReady(printer, result.reason)) {
        result.outcome = PrintJobResult::failed;
        return result;
    }
    wxPrinter job(&data);
    bool printed = false;
    std::string errors;
    {
        JobErrors log;
        printed = job.Print(parent, &printout, prompt);
        errors = log.Text();
    }
    if (printed) {
        data.SetPrintData(job.GetPrintDialogData().GetPrintData());
        return result;
    }
    if (wxPrinter::GetLastError() == wxPRINTER_CANCELLED && errors.empty()) {
        result.outcome = PrintJobResult::cancelled;
        return result;
    }
    result.outcome = PrintJobResult::failed;
    result.reason = errors.empty() ? "The printer did not take the job." : errors;
    return result;
}

void ReportPrintFailure(const PrintJobResult& result, const std::string& what)
{
    if (result.outcome != PrintJobResult::failed) return;
    platform::ui::MessageBox(what + " was not printed.\n\n" + result.reason, DocumentServices().GetAppTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
}
