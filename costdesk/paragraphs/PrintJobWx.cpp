#include "costdesk/paragraphs/PrintJobWx.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "platform/printers/print_dialog_wx.h"
#include "platform/printers/printers.h"
#include "platform/file/save.h"
#include "platform/ui/ui.h"

#include <wx/cmndata.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/log.h>
#include <wx/paper.h>
#include <wx/print.h>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// The toolkit's file printer, as a print setup may name it: a file is asked for each job.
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

enum class PageFormat { postScript, pdf };

// A new empty file in folder named prefix + random + suffix; its path, or empty.
std::string NewTemporaryFile(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::string path = (std::filesystem::path(folder) / (prefix + "XXXXXX" + suffix)).string();
    const int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

// Removes a file when it goes out of scope, unless kept.
struct RemoveUnlessKept {
    std::string path;
    bool kept = false;
    ~RemoveUnlessKept()
    {
        std::error_code ec;
        if (!kept && !path.empty()) std::filesystem::remove(path, ec);
    }
};

// Draws the chosen pages of the job into a file at path with the printout's own code: text and
// lines stay drawing commands in every format. False, with the reason, when nothing usable was
// written.
bool DrawPages(wxPrintout& printout, const wxPrintData& data, const platform::printers::PrintChoice& choice,
               PageFormat format, const std::string& path, std::string& reason)
{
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

    cairo_surface_t* surface = nullptr;
    switch (format) {
    case PageFormat::postScript: surface = cairo_ps_surface_create(path.c_str(), widthPt, heightPt); break;
    case PageFormat::pdf: surface = cairo_pdf_surface_create(path.c_str(), widthPt, heightPt); break;
    }
    cairo_t* cairo = cairo_create(surface);
    cairo_scale(cairo, 72.0 / dpi, 72.0 / dpi);
    bool drawn = false, anyPage = false;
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
        for (int page : platform::printers::ChosenPageOrder(choice, fromPage, toPage)) {
            if (!drawn) break;
            if (!printout.HasPage(page)) continue;
            drawn = printout.OnPrintPage(page);
            context->Flush();
            cairo_show_page(cairo);
            anyPage = true;
        }
        if (drawn) printout.OnEndDocument();
        printout.OnEndPrinting();
        printout.SetDC(nullptr);
        reason = log.Text();
    }
    cairo_destroy(cairo);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (drawn && !anyPage) {
        reason = "None of the chosen pages is in the document.";
        return false;
    }
    if (!drawn) {
        if (reason.empty()) reason = "The pages could not be drawn.";
        return false;
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        reason = std::string("The pages could not be written: ") + cairo_status_to_string(status) + ".";
        return false;
    }
    reason.clear();
    return true;
}

// Draws the job's pages into a PostScript file and hands that to the print system's queue: the
// toolkit would send the queue PDF, whose pages a PostScript printer's filters turn into pictures;
// in PostScript the text and lines stay drawing commands.
PrintJobResult PrintThroughPostScript(wxPrintout& printout, const wxPrintData& data, const std::string& printer,
                                      const platform::printers::PrintChoice& choice)
{
    PrintJobResult result;
    result.outcome = PrintJobResult::failed;
    RemoveUnlessKept file{NewTemporaryFile(std::filesystem::temp_directory_path().string(), "costdesk-print-", ".ps")};
    if (file.path.empty()) {
        result.reason = "The pages could not be prepared for the printer: no temporary file can be made.";
        return result;
    }
    if (!DrawPages(printout, data, choice, PageFormat::postScript, file.path, result.reason)) {
        result.reason = "The pages could not be prepared for the printer. " + result.reason;
        return result;
    }
    if (platform::printers::SubmitFile(printer, file.path, printout.GetTitle().utf8_string(), result.reason,
                                       choice.printerOptions) != 0)
        result.outcome = PrintJobResult::printed;
    return result;
}

// Draws the job into the chosen file in its format; the file is replaced only once the whole job
// is written, so a failed job leaves a previous file as it was.
PrintJobResult PrintToFile(wxPrintout& printout, const wxPrintData& data, const platform::printers::PrintChoice& choice)
{
    PrintJobResult result;
    result.outcome = PrintJobResult::failed;
    // The dialog offers PDF and PostScript files.
    const PageFormat format = choice.fileFormat == "ps" ? PageFormat::postScript : PageFormat::pdf;
    // Through a link, the file it names is replaced, beside it; the link stays.
    int linkError = 0;
    const std::filesystem::path target(platform::file::FileALinkNames(choice.file, &linkError));
    if (linkError != 0) {
        result.reason = "The file " + choice.file + " cannot be written: " + std::strerror(linkError) + ".";
        return result;
    }
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    RemoveUnlessKept file{NewTemporaryFile(folder, "." + target.filename().string() + "-", ".part")};
    if (file.path.empty()) {
        result.reason = "The file " + choice.file + " cannot be written: " + std::strerror(errno) + ".";
        return result;
    }
    if (!DrawPages(printout, data, choice, format, file.path, result.reason)) return result;
    // The temporary is the user's file: it takes the mode the file it replaces had, or a new
    // file's under the umask (not the temporary's private one).
    struct stat existing {};
    ::chmod(file.path.c_str(), ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777
                                                                           : platform::file::NewFileMode());
    std::error_code ec;
    std::filesystem::rename(file.path, target, ec);
    if (ec) {
        result.reason = "The file " + choice.file + " cannot be written: " + ec.message() + ".";
        return result;
    }
    file.kept = true;
    result.outcome = PrintJobResult::printed;
    return result;
}

} // namespace

platform::printers::Destination PrintDestinationOf(const wxPrintData& setup)
{
    const std::string named = setup.GetPrinterName().utf8_string();
    // A print setup made for the file printer names no queue: a file is asked for each job.
    if (named == kPrintToFile) return {std::string(), !platform::printers::Printers().empty()};
    return platform::printers::JobDestination(named);
}

PrintJobResult RunChosenPrintJob(wxPrintout& printout, const wxPrintData& data,
                                 const platform::printers::PrintChoice& choice)
{
    PrintJobResult result;
    if (!choice.chosen) {
        result.outcome = PrintJobResult::cancelled;
        return result;
    }
    if (!choice.file.empty()) return PrintToFile(printout, data, choice);
    if (!platform::printers::IsPrinterReady(choice.printer, result.reason)) {
        result.outcome = PrintJobResult::failed;
        return result;
    }
    return PrintThroughPostScript(printout, data, choice.printer, choice);
}

PrintJobResult RunPrintJob(wxWindow* parent, wxPrintout& printout, const wxPrintData& data,
                           const std::string& printer, const std::string& proposedFile)
{
    if (printer.empty())
        return RunChosenPrintJob(printout, data,
                                 platform::printers::ChoosePrintDestination(parent, {}, {}, proposedFile));
    PrintJobResult result;
    if (!platform::printers::IsPrinterReady(printer, result.reason)) {
        result.outcome = PrintJobResult::failed;
        return result;
    }
    return PrintThroughPostScript(printout, data, printer, platform::printers::PrintChoice{});
}

void ReportPrintFailure(const PrintJobResult& result, const std::string& what)
{
    if (result.outcome != PrintJobResult::failed) return;
    platform::ui::MessageBox(what + " was not printed.\n\n" + result.reason, DocumentServices().GetAppTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
}
