/*
 * Prints a wxPrintout to a PDF through a GTK print operation in export mode, and reads a PDF's
 * text back page by page. PrintToPdf looks up the GTK calls at run time, sets up a Letter job and
 * runs it; during that run GTK calls back into Job, which prepares the printout, draws its pages
 * and ends it. Problems met inside the callbacks are kept in Job's error and handed to the caller
 * after the run.
 */
#include "WxPrintPdf.h"

#include "platform/process/process.h"

#include <wx/cmndata.h>
#include <wx/dcprint.h>
#include <wx/gtk/print.h>
#include <wx/print.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// The few toolkit calls of an exporting print job, found in the toolkit wx already loaded.
struct GError {
    // The order and types of these fields must match GLib's own GError, because GTK allocates the
    // object and message is read through this declaration.
    unsigned domain;
    int code;
    char* message;
};
using GCallback = void (*)();

// Table of function pointers that may be called only after Load has returned true.
struct Gtk {
    GtkPrintOperation* (*operationNew)() = nullptr;
    void (*setExportFilename)(GtkPrintOperation*, const char*) = nullptr;
    void (*setPrintSettings)(GtkPrintOperation*, GtkPrintSettings*) = nullptr;
    void (*setDefaultPageSetup)(GtkPrintOperation*, GtkPageSetup*) = nullptr;
    void (*setNPages)(GtkPrintOperation*, int) = nullptr;
    int (*run)(GtkPrintOperation*, int, void*, GError**) = nullptr;
    GtkPageSetup* (*pageSetupNew)() = nullptr;
    void* (*paperSizeNew)(const char*) = nullptr;
    void (*setPaperSize)(GtkPageSetup*, void*) = nullptr;
    void (*paperSizeFree)(void*) = nullptr;
    unsigned long (*connect)(void*, const char*, GCallback, void*, void*, int) = nullptr;
    void (*unref)(void*) = nullptr;
    void (*errorFree)(GError*) = nullptr;

    bool Load()
    {
        // The slot's declared type supplies the signature for the cast, so each member must match
        // the C function it is paired with. RTLD_DEFAULT searches libraries already loaded and
        // opens none.
        auto find = [](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(RTLD_DEFAULT, name));
            return slot != nullptr;
        };
        // The chain stops at the first name not found, leaving the later slots null.
        return find(operationNew, "gtk_print_operation_new") &&
               find(setExportFilename, "gtk_print_operation_set_export_filename") &&
               find(setPrintSettings, "gtk_print_operation_set_print_settings") &&
               find(setDefaultPageSetup, "gtk_print_operation_set_default_page_setup") &&
               find(setNPages, "gtk_print_operation_set_n_pages") &&
               find(run, "gtk_print_operation_run") && find(pageSetupNew, "gtk_page_setup_new") &&
               find(paperSizeNew, "gtk_paper_size_new") && find(setPaperSize, "gtk_page_setup_set_paper_size") &&
               find(paperSizeFree, "gtk_paper_size_free") && find(connect, "g_signal_connect_data") &&
               find(unref, "g_object_unref") && find(errorFree, "g_error_free");
    }
};

constexpr int kActionExport = 3;
constexpr int kResultError = 0;

// What the toolkit's printer does for a job, with the export in place of a printer.
struct Job {
    // The three references belong to PrintToPdf, whose locals and argument outlive the run.
    Gtk& gtk;
    wxPrintData& data;
    wxPrintout& printout;
    std::unique_ptr<wxPrinterDC> dc;
    int minPage = 1, maxPage = 0;
    std::string error;

    // GTK passes the pointer given to connect as the last argument. These signatures must follow
    // the signals exactly, since the cast to GCallback hides a mismatch from the compiler.
    static void BeginPrint(GtkPrintOperation* operation, GtkPrintContext* context, void* self)
    {
        static_cast<Job*>(self)->Begin(operation, context);
    }
    static void DrawPage(GtkPrintOperation*, GtkPrintContext*, int index, void* self)
    {
        static_cast<Job*>(self)->Draw(index);
    }
    static void EndPrint(GtkPrintOperation*, GtkPrintContext*, void* self)
    {
        static_cast<Job*>(self)->printout.OnEndPrinting();
    }

    void Begin(GtkPrintOperation* operation, GtkPrintContext* context)
    {
        // The context has to be in the native data before the wxPrinterDC is built, as the DC
        // draws into it.
        static_cast<wxGtkPrintNativeData*>(data.GetNativeData())->SetPrintContext(context);
        dc = std::make_unique<wxPrinterDC>(data);
        if (!dc->IsOk()) {
            error = "no printer context";
            // GTK needs a positive page count before it renders, even here; Draw then returns at
            // once because the DC is not usable.
            gtk.setNPages(operation, 1);
            return;
        }
        // Resolution, DC and page sizes go in before OnPreparePrinting, where a printout may
        // paginate from them; the page range is asked for only afterwards.
        printout.SetPPIScreen(wxGetDisplayPPI());
        const int resolution = dc->GetResolution();
        printout.SetPPIPrinter(resolution, resolution);
        printout.SetDC(dc.get());
        int w = 0, h = 0;
        dc->GetSize(&w, &h);
        printout.SetPageSizePixels(w, h);
        printout.SetPaperRectPixels(wxRect(0, 0, w, h));
        int mw = 0, mh = 0;
        dc->GetSizeMM(&mw, &mh);
        printout.SetPageSizeMM(mw, mh);
        printout.OnPreparePrinting();
        int from = 0, to = 0;
        printout.GetPageInfo(&minPage, &maxPage, &from, &to);
        printout.OnBeginPrinting();
        // Pages 2 to 4 give 4 - 2 + 1 = 3; an empty range still gives 1.
        gtk.setNPages(operation, std::max(1, maxPage - minPage + 1));
    }

    void Draw(int index)
    {
        if (!dc || !dc->IsOk()) return;
        // GTK counts pages from zero: with minPage 2, index 0 is page 2.
        const int page = minPage + index;
        // A failure is recorded but does not stop the drawing, and a later failure replaces the
        // text.
        if (page == minPage && !printout.OnBeginDocument(minPage, maxPage)) error = "the document did not begin";
        if (printout.HasPage(page)) {
            dc->StartPage();
            if (!printout.OnPrintPage(page)) error = "page " + std::to_string(page) + " failed";
            dc->EndPage();
        }
        if (page == maxPage) printout.OnEndDocument();
    }
};

} // namespace

bool PrintToPdf(wxPrintout& printout, const std::string& path, std::string& error, int dotsPerInch)
{
    Gtk gtk;
    if (!gtk.Load()) {
        error = "the toolkit's print calls are missing";
        return false;
    }
    wxPrintData data;
    data.SetPaperId(wxPAPER_LETTER);
    // wx reads a positive quality as dots per inch; its named qualities are negative.
    data.SetQuality(static_cast<wxPrintQuality>(dotsPerInch));
    // Copies the settings above into the native GTK settings, so it must follow them and precede
    // GetPrintConfig.
    data.ConvertToNative();
    auto* native = static_cast<wxGtkPrintNativeData*>(data.GetNativeData());

    GtkPrintOperation* operation = gtk.operationNew();
    native->SetPrintJob(operation);
    gtk.setPrintSettings(operation, native->GetPrintConfig());
    GtkPageSetup* setup = gtk.pageSetupNew();
    void* letter = gtk.paperSizeNew("na_letter");
    gtk.setPaperSize(setup, letter);
    // The page setup keeps its own copy of the size, so this one can be freed now.
    gtk.paperSizeFree(letter);
    gtk.setDefaultPageSetup(operation, setup);
    gtk.setExportFilename(operation, path.c_str());

    Job job{gtk, data, printout, nullptr, 1, 0, {}};
    gtk.connect(operation, "begin-print", reinterpret_cast<GCallback>(&Job::BeginPrint), &job, nullptr, 0);
    gtk.connect(operation, "draw-page", reinterpret_cast<GCallback>(&Job::DrawPage), &job, nullptr, 0);
    gtk.connect(operation, "end-print", reinterpret_cast<GCallback>(&Job::EndPrint), &job, nullptr, 0);
    GError* failure = nullptr;
    const int result = gtk.run(operation, kActionExport, nullptr, &failure);
    // Borrowed pointers are cleared first and the DC destroyed next, before the operation that
    // owns its context is released.
    native->SetPrintJob(nullptr);
    native->SetPrintContext(nullptr);
    printout.SetDC(nullptr);
    job.dc.reset();
    gtk.unref(setup);
    gtk.unref(operation);
    if (result == kResultError) {
        // The message is copied into error before the GError that holds it is freed.
        error = failure && failure->message ? failure->message : "the print job failed";
        if (failure) gtk.errorFree(failure);
        return false;
    }
    error = job.error;
    return error.empty() && std::filesystem::exists(path);
}

// Has pdftotext write a text file beside the PDF and splits it at form feeds, which end each page.
// Returns an empty list if the tool cannot start, does not finish in time or fails.
std::vector<std::string> PdfPageTexts(const std::string& path)
{
    const std::string textPath = path + ".txt";
    platform::process::Process pdftotext;
    if (!pdftotext.Start({"pdftotext", "-layout", path, textPath}) || !pdftotext.Wait(60000) ||
        pdftotext.ExitCode() != 0)
        return {};
    std::ifstream in(textPath, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> pages;
    std::string text = all.str();
    size_t start = 0;
    // For "A\fB\f" the feeds at 1 and 3 yield "A" and "B", and start ends at 4, the text's length.
    // A blank page stays as an entry, so positions match page numbers.
    for (size_t feed = text.find('\f'); feed != std::string::npos; feed = text.find('\f', start)) {
        pages.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    if (start < text.size() && text.find_first_not_of(" \n", start) != std::string::npos) pages.push_back(text.substr(start));
    return pages;
}
