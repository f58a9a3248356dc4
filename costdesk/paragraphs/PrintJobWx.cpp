#include "costdesk/paragraphs/PrintJobWx.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "platform/printers/printers.h"
#include "platform/ui/ui.h"

#include <wx/cmndata.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/log.h>
#include <wx/paper.h>
#include <wx/print.h>

#include <cairo-ps.h>
#include <cairo.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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

namespace {

// Runs the job on the toolkit's printer that data names (prompting for one when asked to); the
// printer and settings used are kept in data.
PrintJobResult RunToolkitJob(wxWindow* parent, wxPrintout& printout, wxPrintDialogData& data, bool prompt)
{
    PrintJobResult result;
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

// A graphics-context DC on a PostScript page: the printout sees a page of the given size in
// printer pixels; fonts are sized as on the display, as the toolkit's own printer context does.
class PageDCImpl : public wxGCDCImpl {
public:
    PageDCImpl(wxDC* owner, wxGraphicsContext* context, wxSize pixels, wxSize mm)
        : wxGCDCImpl(owner, context), m_pixels(pixels), m_mm(mm)
    {
    }
    void DoGetSize(int* width, int* height) const override
    {
        if (width) *width = m_pixels.x;
        if (height) *height = m_pixels.y;
    }
    void DoGetSizeMM(int* width, int* height) const override
    {
        if (width) *width = m_mm.x;
        if (height) *height = m_mm.y;
    }
    wxSize GetPPI() const override { return wxSize(96, 96); }

private:
    wxSize m_pixels, m_mm;
};

class PageDC : public wxDC {
public:
    PageDC(wxGraphicsContext* context, wxSize pixels, wxSize mm) : wxDC(new PageDCImpl(this, context, pixels, mm)) {}
};

// Draws the job's pages into a PostScript file with the printout's own code and hands that to the
// print system's queue: the toolkit would send the queue PDF, whose pages a PostScript printer's
// filters turn into pictures; in PostScript the text and lines stay drawing commands.
PrintJobResult PrintThroughPostScript(wxPrintout& printout, const wxPrintData& data, const std::string& printer)
{
    PrintJobResult result;
    result.outcome = PrintJobResult::failed;
    std::string path = (std::filesystem::temp_directory_path() / "costdesk-print-XXXXXX.ps").string();
    const int fd = ::mkstemps(path.data(), 3);
    if (fd < 0) {
        result.reason = "The pages could not be prepared for the printer: no temporary file can be made.";
        return result;
    }
    ::close(fd);
    struct Remove {
        std::string path;
        ~Remove()
        {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } removeFile{path};

    // The paper of the print setup, as the preview takes it.
    const int dpi = PrintSetupResolution(data);
    wxSize tenthsMM;
    if (const wxPrintPaperType* paper = wxThePrintPaperDatabase->FindPaperType(data.GetPaperId()))
        tenthsMM = paper->GetSize();
    else if (data.GetPaperSize().x > 0 && data.GetPaperSize().y > 0)
        tenthsMM = data.GetPaperSize() * 10;
    else
        tenthsMM = wxSize(2100, 2970);
    if (data.GetOrientation() == wxLANDSCAPE) std::swap(tenthsMM.x, tenthsMM.y);
    const double widthPt = tenthsMM.x * 72.0 / 254.0, heightPt = tenthsMM.y * 72.0 / 254.0;
    const wxSize pixels(static_cast<int>(std::lround(tenthsMM.x * dpi / 254.0)),
                        static_cast<int>(std::lround(tenthsMM.y * dpi / 254.0)));

    cairo_surface_t* surface = cairo_ps_surface_create(path.c_str(), widthPt, heightPt);
    cairo_t* cairo = cairo_create(surface);
    cairo_scale(cairo, 72.0 / dpi, 72.0 / dpi);
    bool drawn = false;
    {
        wxGraphicsContext* context = wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cairo);
        PageDC dc(context, pixels, wxSize(tenthsMM.x / 10, tenthsMM.y / 10));
        JobErrors log;
        printout.SetPPIScreen(wxGetDisplayPPI());
        printout.SetPPIPrinter(dpi, dpi);
        printout.SetPageSizePixels(pixels.x, pixels.y);
        printout.SetPaperRectPixels(wxRect(0, 0, pixels.x, pixels.y));
        printout.SetPageSizeMM(tenthsMM.x / 10, tenthsMM.y / 10);
        printout.SetDC(&dc);
        printout.OnPreparePrinting();
        int minPage = 0, maxPage = 0, fromPage = 0, toPage = 0;
        printout.GetPageInfo(&minPage, &maxPage, &fromPage, &toPage);
        printout.OnBeginPrinting();
        drawn = printout.OnBeginDocument(fromPage, toPage);
        for (int page = fromPage; drawn && page <= toPage && printout.HasPage(page); ++page) {
            drawn = printout.OnPrintPage(page);
            context->Flush();
            cairo_show_page(cairo);
        }
        if (drawn) printout.OnEndDocument();
        printout.OnEndPrinting();
        printout.SetDC(nullptr);
        result.reason = log.Text();
    }
    cairo_destroy(cairo);
    cairo_surface_finish(surface);
    const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!drawn || !written) {
        if (result.reason.empty()) result.reason = "The pages could not be prepared for the printer.";
        return result;
    }
    result.reason.clear();
    if (platform::printers::SubmitFile(printer, path, printout.GetTitle().utf8_string(), result.reason) != 0)
        result.outcome = PrintJobResult::printed;
    return result;
}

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
    if (prompt || printer == kPrintToFile) return RunToolkitJob(parent, printout, data, prompt);
    if (!platform::printers::IsPrinterReady(printer, result.reason)) {
        result.outcome = PrintJobResult::failed;
        return result;
    }
    return PrintThroughPostScript(printout, printData, printer);
}

void ReportPrintFailure(const PrintJobResult& result, const std::string& what)
{
    if (result.outcome != PrintJobResult::failed) return;
    platform::ui::MessageBox(what + " was not printed.\n\n" + result.reason, DocumentServices().GetAppTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
}
