/*
 * Translates between the program's PrintChoice and GTK's print settings, in both directions.
 * ChoosePrintDestination puts the caller's printer, ranges and file into a settings object, runs
 * the dialog on it, and passes the settings the dialog ends with to ChoiceOf, which calls
 * PrinterOptionsOf when a queue was picked. Pages count from 1 in PrintChoice and from 0 in GTK,
 * so ranges shift by one each way.
 */
#include "platform/printers/print_dialog_wx.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform::printers {

namespace {

// What the print system applies to a queue's job as the dialog set it: pages per sheet, two-sided
// printing, and the printer's own options (kept with a "cups-" prefix).
std::vector<std::pair<std::string, std::string>> PrinterOptionsOf(GtkPrintSettings* settings)
{
    std::vector<std::pair<std::string, std::string>> options;
    if (const int up = gtk_print_settings_get_number_up(settings); up > 1)
        options.emplace_back("number-up", std::to_string(up));
    // GTK reports one-sided when the setting is absent, so the key is checked first; otherwise a
    // job would override the queue's own default without the user having asked.
    if (gtk_print_settings_has_key(settings, GTK_PRINT_SETTINGS_DUPLEX)) {
        switch (gtk_print_settings_get_duplex(settings)) {
        case GTK_PRINT_DUPLEX_HORIZONTAL: options.emplace_back("sides", "two-sided-short-edge"); break;
        case GTK_PRINT_DUPLEX_VERTICAL: options.emplace_back("sides", "two-sided-long-edge"); break;
        default: options.emplace_back("sides", "one-sided"); break;
        }
    }
    gtk_print_settings_foreach(
        settings,
        [](const gchar* key, const gchar* value, gpointer data) {
            // "cups-Resolution" is passed on as "Resolution"; a key that is only the prefix has no
            // name left and is skipped. The lambda must stay without captures to serve as a C
            // callback, so the vector arrives through data.
            if (std::strncmp(key, "cups-", 5) == 0 && key[5] && value)
                static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(key + 5, value);
        },
        &options);
    return options;
}

// The dialog's settings as a choice. A file printer is the toolkit's virtual printer with an
// output file; any other selected printer is a print-system queue.
PrintChoice ChoiceOf(GtkPrinter* printer, GtkPrintSettings* settings)
{
    PrintChoice choice;
    const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    if (gtk_printer_is_virtual(printer) && uri && std::strncmp(uri, "file:", 5) == 0) {
        // Gives null when the URI is no usable local path; file then stays empty.
        if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr)) {
            choice.file = path;
            g_free(path);
        }
        const char* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
        choice.fileFormat = format && *format ? format : "pdf";
    } else {
        choice.printer = gtk_printer_get_name(printer);
        choice.printerOptions = PrinterOptionsOf(settings);
    }
    // Judged by what was really obtained: a file choice whose path could not be converted comes
    // back like a cancelled dialog.
    choice.chosen = !choice.printer.empty() || !choice.file.empty();
    choice.copies = std::max(1, gtk_print_settings_get_n_copies(settings));
    choice.collate = gtk_print_settings_get_collate(settings);
    choice.reverse = gtk_print_settings_get_reverse(settings);
    switch (gtk_print_settings_get_page_set(settings)) {
    case GTK_PAGE_SET_EVEN: choice.pageSet = PrintChoice::evenPages; break;
    case GTK_PAGE_SET_ODD: choice.pageSet = PrintChoice::oddPages; break;
    default: choice.pageSet = PrintChoice::allPages; break;
    }
    // Ranges are read only in this mode. In the others the list stays empty, which stands for
    // every page.
    if (gtk_print_settings_get_print_pages(settings) == GTK_PRINT_PAGES_RANGES) {
        int count = 0;
        GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
        // GTK's 0..2 becomes pages 1..3.
        for (int i = 0; i < count; ++i) choice.ranges.emplace_back(ranges[i].start + 1, ranges[i].end + 1);
        g_free(ranges);
    }
    return choice;
}

} // namespace

PrintChoice ChoosePrintDestination(wxWindow* parent, const std::string& initialPrinter,
                                   const std::vector<std::pair<int, int>>& ranges, const std::string& proposedFile)
{
    wxWindow* top = parent ? wxGetTopLevelParent(parent) : nullptr;
    // Without a realized parent window the dialog simply has no owner.
    GtkWindow* owner = top && top->GetHandle() ? GTK_WINDOW(top->GetHandle()) : nullptr;
    GtkWidget* widget = gtk_print_unix_dialog_new("Print", owner);
    GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(widget);
    // Everything the dialog offers is applied by the caller's own drawing: files in PDF or
    // PostScript, copies, collation, reversed order and the page ranges. No preview: the program
    // has its own.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_GENERATE_PS |
                                     GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                     GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_PAGE_SET));
    GtkPrintSettings* settings = gtk_print_settings_new();
    if (!initialPrinter.empty()) gtk_print_settings_set_printer(settings, initialPrinter.c_str());
    if (!ranges.empty()) {
        std::vector<GtkPageRange> offered;
        for (const auto& [from, to] : ranges) offered.push_back({from - 1, to - 1});
        gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
        // GTK stores the ranges as text, so offered may go out of scope right after.
        gtk_print_settings_set_page_ranges(settings, offered.data(), static_cast<int>(offered.size()));
    }
    if (!proposedFile.empty()) {
        if (gchar* uri = g_filename_to_uri(proposedFile.c_str(), nullptr, nullptr)) {
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
            g_free(uri);
        }
        // Only a lower-case ending counts: "/tmp/bid.ps" proposes PostScript, "/tmp/bid.PS"
        // proposes PDF.
        const bool postScript = proposedFile.size() > 3 && proposedFile.compare(proposedFile.size() - 3, 3, ".ps") == 0;
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, postScript ? "ps" : "pdf");
    }
    gtk_print_unix_dialog_set_settings(dialog, settings);
    // The dialog holds its own reference by now, so only ours is dropped.
    g_object_unref(settings);
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);

    // Starts with chosen false, which is the result on cancel, on closing the window and when no
    // printer is selected.
    PrintChoice choice;
    if (gtk_dialog_run(GTK_DIALOG(widget)) == GTK_RESPONSE_OK) {
        // The printer is borrowed from the dialog, while the settings are a new reference to
        // release here. Both must be read before the widget is destroyed.
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        GtkPrintSettings* chosen = gtk_print_unix_dialog_get_settings(dialog);
        if (printer && chosen) choice = ChoiceOf(printer, chosen);
        if (chosen) g_object_unref(chosen);
    }
    gtk_widget_destroy(widget);
    return choice;
}

} // namespace platform::printers
