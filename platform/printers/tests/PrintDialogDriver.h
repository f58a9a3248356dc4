// Answers the desktop's print dialog (GTK's) from inside the test's own event loop, as a user
// would: once the dialog shows, the queue or the file printer is selected by its name (a file with
// its path and format), and once the dialog has that printer's details and its Print button is
// enabled, the button is clicked. Cancel clicks Cancel instead. The answer runs on a GLib timeout,
// so it works while the program waits in the dialog's own loop. A file that is there already (also
// one a link names) makes the dialog ask whether to replace it, in a loop of its own run from
// inside the Print click; that question is answered with Replace from a timeout of its own, since
// the one that clicked Print cannot run again until the click returns. Like a user's, the answer
// waits while the program is inside a wait of its own: a clipboard query yields for the X
// selection only and holds input back, so no click can land in it. Needs wx on GTK and a display.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <wx/clipbrd.h>
#include <wx/evtloop.h>

#include <chrono>
#include <functional>
#include <string>

class PrintDialogAnswer {
public:
    // The toolkit's file printer, as it names itself in an untranslated session.
    static constexpr const char* kFilePrinter = "Print to File";

    static PrintDialogAnswer ChooseQueue(const std::string& queue) { return PrintDialogAnswer(queue, {}, {}, false); }
    static PrintDialogAnswer ChooseFile(const std::string& path, const std::string& format)
    {
        return PrintDialogAnswer(kFilePrinter, path, format, false);
    }
    // The file printer with the file the dialog proposes, as a user who only clicks Print to File
    // in the list of printers (the dialog then fills in the file it offers).
    static PrintDialogAnswer ChooseProposedFile()
    {
        PrintDialogAnswer answer(kFilePrinter, {}, {}, false);
        answer.m_state->clickInList = true;
        return answer;
    }
    static PrintDialogAnswer Cancel() { return PrintDialogAnswer({}, {}, {}, true); }

    // Also sets the dialog's pages per sheet.
    PrintDialogAnswer&& PagesPerSheet(int pages) &&
    {
        m_state->pagesPerSheet = pages;
        return std::move(*this);
    }

    // Runs then right after Print is clicked, before the program goes on with the choice: what
    // happens to a printer between the user's choice and the job (it stops taking jobs, say).
    PrintDialogAnswer&& Then(std::function<void()> then) &&
    {
        m_state->then = std::move(then);
        return std::move(*this);
    }

    PrintDialogAnswer(const PrintDialogAnswer&) = delete;
    PrintDialogAnswer& operator=(const PrintDialogAnswer&) = delete;
    PrintDialogAnswer(PrintDialogAnswer&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }
    ~PrintDialogAnswer()
    {
        if (!m_state) return;
        if (m_state->source) g_source_remove(m_state->source);
        if (m_state->replaceSource) g_source_remove(m_state->replaceSource);
        delete m_state;
    }

    // Starts watching for the dialog; the answer is given to the first one that shows.
    void Arm()
    {
        if (m_state->source) return;
        m_state->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        m_state->source = g_timeout_add(100, &PrintDialogAnswer::Poll, m_state);
    }
    bool Answered() const { return m_state->answered; }
    // What the dialog showed last, for a test's message when no answer was given.
    const std::string& Seen() const { return m_state->seen; }
    // The file the dialog offered once Print to File was clicked in its list (ChooseProposedFile).
    const std::string& ProposedFile() const { return m_state->proposed; }
    // The question whether to replace a file that is there, as the dialog asked it and it was
    // answered with Replace; empty when the dialog did not ask.
    const std::string& ReplaceQuestion() const { return m_state->replaceQuestion; }

private:
    struct State {
        std::string printer, file, format;
        bool cancel = false, configured = false, answered = false, clickInList = false;
        guint source = 0, replaceSource = 0;
        std::chrono::steady_clock::time_point deadline;
        std::string seen, proposed, replaceQuestion;
        std::function<void()> then;
        int pagesPerSheet = 0;
    };

    PrintDialogAnswer(std::string printer, std::string file, std::string format, bool cancel) : m_state(new State)
    {
        m_state->printer = std::move(printer);
        m_state->file = std::move(file);
        m_state->format = std::move(format);
        m_state->cancel = cancel;
    }

    // The program is in a nested wait (a clipboard query's) that holds a user's input back.
    static bool ProgramWaiting()
    {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        return (loop && loop->IsYielding()) || wxTheClipboard->IsOpened();
    }

    static GtkPrintUnixDialog* ShownDialog()
    {
        GList* windows = gtk_window_list_toplevels();
        GtkPrintUnixDialog* found = nullptr;
        for (GList* item = windows; item && !found; item = item->next)
            if (GTK_IS_PRINT_UNIX_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
                found = GTK_PRINT_UNIX_DIALOG(item->data);
        g_list_free(windows);
        return found;
    }

    static gboolean Poll(gpointer data)
    {
        auto* state = static_cast<State*>(data);
        if (ProgramWaiting()) return G_SOURCE_CONTINUE;
        GtkPrintUnixDialog* dialog = ShownDialog();
        if (!dialog) return G_SOURCE_CONTINUE;
        GtkDialog* asDialog = GTK_DIALOG(dialog);
        // Not answerable in time: the dialog is cancelled so that the test goes on (Answered
        // stays false and Seen says what the dialog showed).
        const bool late = std::chrono::steady_clock::now() > state->deadline;
        if (late && !state->cancel) {
            state->seen += " (gave up)";
            state->source = 0;
            gtk_dialog_response(asDialog, GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        }
        if (state->cancel) {
            if (GtkWidget* button = gtk_dialog_get_widget_for_response(asDialog, GTK_RESPONSE_CANCEL)) {
                state->answered = true;
                state->source = 0;
                gtk_button_clicked(GTK_BUTTON(button));
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        }
        if (!state->configured) {
            // What a user picks in the list and, for a file, types in the file box and format.
            if (state->clickInList) {
                // As a click in the list: the dialog keeps the settings it was opened with.
                if (!SelectInList(GTK_WIDGET(dialog), state->printer)) return G_SOURCE_CONTINUE;
                state->configured = true;
                return G_SOURCE_CONTINUE;
            }
            GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
            gtk_print_settings_set_printer(settings, state->printer.c_str());
            if (state->pagesPerSheet > 0) gtk_print_settings_set_number_up(settings, state->pagesPerSheet);
            if (!state->file.empty()) {
                gchar* uri = g_filename_to_uri(state->file.c_str(), nullptr, nullptr);
                gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
                gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, state->format.c_str());
                g_free(uri);
            }
            gtk_print_unix_dialog_set_settings(dialog, settings);
            g_object_unref(settings);
            state->configured = true;
            return G_SOURCE_CONTINUE;
        }
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        GtkWidget* print = gtk_dialog_get_widget_for_response(asDialog, GTK_RESPONSE_OK);
        state->seen = std::string(printer ? gtk_printer_get_name(printer) : "no printer selected") +
                      (printer && gtk_printer_has_details(printer) ? ", with details" : ", without details") +
                      (print && gtk_widget_is_sensitive(print) ? ", Print enabled" : ", Print disabled");
        if (!printer || state->printer != gtk_printer_get_name(printer) || !gtk_printer_has_details(printer) || !print ||
            !gtk_widget_is_sensitive(print))
            return G_SOURCE_CONTINUE;
        if (state->clickInList) {
            GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
            if (const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI))
                if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr)) {
                    state->proposed = path;
                    g_free(path);
                }
            g_object_unref(settings);
        }
        state->answered = true;
        state->source = 0;
        state->replaceSource = g_timeout_add(100, &PrintDialogAnswer::AnswerReplace, state);
        gtk_button_clicked(GTK_BUTTON(print));
        if (state->then) state->then();
        return G_SOURCE_REMOVE;
    }

    // Clicks Replace in the dialog's question whether to replace a file that is there; ends at the
    // deadline when no question came.
    static gboolean AnswerReplace(gpointer data)
    {
        auto* state = static_cast<State*>(data);
        if (ProgramWaiting()) return G_SOURCE_CONTINUE;
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* replace = nullptr;
        for (GList* item = windows; item && !replace; item = item->next) {
            if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_mapped(GTK_WIDGET(item->data))) continue;
            gchar* text = nullptr;
            g_object_get(item->data, "text", &text, nullptr);
            const std::string question = text ? text : "";
            g_free(text);
            if (question.find("already exists") == std::string::npos) continue;
            replace = gtk_dialog_get_widget_for_response(GTK_DIALOG(item->data), GTK_RESPONSE_ACCEPT);
            if (replace) state->replaceQuestion = question;
        }
        g_list_free(windows);
        if (!replace && std::chrono::steady_clock::now() < state->deadline) return G_SOURCE_CONTINUE;
        state->replaceSource = 0;
        if (replace) gtk_button_clicked(GTK_BUTTON(replace));
        return G_SOURCE_REMOVE;
    }

    // Selects the printer of that name in the dialog's list of printers, as a click on its row
    // does; false while the list does not hold it.
    static bool SelectInList(GtkWidget* widget, const std::string& name)
    {
        if (GTK_IS_TREE_VIEW(widget)) {
            GtkTreeView* view = GTK_TREE_VIEW(widget);
            GtkTreeModel* model = gtk_tree_view_get_model(view);
            GtkTreeIter iter;
            for (bool more = model && gtk_tree_model_get_iter_first(model, &iter); more;
                 more = gtk_tree_model_iter_next(model, &iter)) {
                // The row's printer is the object column's value.
                for (int c = 0; c < gtk_tree_model_get_n_columns(model); ++c) {
                    if (!g_type_is_a(gtk_tree_model_get_column_type(model, c), G_TYPE_OBJECT)) continue;
                    GObject* object = nullptr;
                    gtk_tree_model_get(model, &iter, c, &object, -1);
                    const bool found = object && GTK_IS_PRINTER(object) && name == gtk_printer_get_name(GTK_PRINTER(object));
                    if (object) g_object_unref(object);
                    if (found) {
                        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(view), &iter);
                        return true;
                    }
                }
            }
            return false;
        }
        if (!GTK_IS_CONTAINER(widget)) return false;
        // Internal children too: the list sits inside the dialog's own boxes.
        struct Search {
            const std::string* name;
            bool selected;
        } search{&name, false};
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                auto* s = static_cast<Search*>(data);
                if (!s->selected) s->selected = SelectInList(child, *s->name);
            },
            &search);
        return search.selected;
    }

    State* m_state;
};
