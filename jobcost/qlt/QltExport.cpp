// The exports of the open estimate (an IIF file, or a qbXML transfer to the accounting package)
// and printing.
#include "jobcost/qlt/QltCommandsImpl.h"

#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qlt/Startup.h"
#include "platform/file/save.h"
#include "platform/ui/ui.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qlt {

using estreader::IQLTConverter;
using namespace platform::ui;

namespace {

constexpr char kNamesRequired[] = "Must specify customer and job names before saving file.\t";
constexpr char kWriteIifSource[] = "QltFrmMain.WriteIifFile";

// An empty path, or one that stat cannot reach, counts as not existing; a folder of that name
// counts as existing.
bool FileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Takes the errno value as an argument because calls made between the failure and the report, such
// as close and unlink, can change errno itself.
[[noreturn]] void RaiseWriteError(const std::string& path, int error)
{
    qbxmlkit::RaiseError(qbxmlkit::errPathFileAccess, kWriteIifSource,
                         "Path/File access error: " + path + " (" + std::strerror(error) + ")");
}

// What the converter asked the user during a transfer, kept to tell why nothing was sent. The
// boxes still go to the program's prompt service.
class TransferPrompts : public PromptService {
public:
    TransferPrompts() : m_previous(SetPromptService(this)) {}
    ~TransferPrompts() override { SetPromptService(m_previous); }
    TransferPrompts(const TransferPrompts&) = delete;
    TransferPrompts& operator=(const TransferPrompts&) = delete;

    int Ask(const Prompt& prompt) override
    {
        ConsolePrompt console;
        const int answer = m_previous ? m_previous->Ask(prompt) : console.Ask(prompt);
        // Each box overwrites the one before, so Reason gives the last text asked, or an empty
        // string when no box was shown.
        m_last = prompt.text;
        // The mask drops the icon and default-button bits, so MB_YESNO combined with an icon still
        // compares equal to MB_YESNO.
        const unsigned type = prompt.type & MB_TYPEMASK;
        if ((type == MB_YESNO || type == MB_YESNOCANCEL) && answer != IDYES)
            m_last += " (answered No: nothing was sent)";
        return answer;
    }
    std::string Reason() const { return m_last; }

private:
    PromptService* m_previous;
    std::string m_last;
};

// "Estimate '7' was sent to the company file /path/Co.qbw."
std::string SentText(IQLTConverter& conv)
{
    return std::string(conv.Estimate() ? "Estimate '" : "Invoice '") + std::to_string(conv.EstimateNumber()) +
           "' was sent to the company file " + conv.CoFilePath() + ".";
}

} // namespace

// Writes the whole text to a temporary file and renames it over the target, so a reader finds
// either the old file or the complete new one. Up to the rename a failure leaves the old file as
// it was. Raises a path/file access error on failure.
void ReplaceIifFile(const std::string& given, const std::string& text)
{
    // Through a link the file it names is replaced, beside it; the link stays.
    const std::string path = platform::file::FileALinkNames(given);
    // Placed in the target's own folder because rename cannot cross file systems. mkstemp
    // overwrites the X's in this buffer with the name it chose.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) RaiseWriteError(path, errno);
    size_t written = 0;
    int error = 0;
    while (written < text.size() && !error) {
        // write may take only part of the text: if 4096 of 10000 bytes go out, the next pass
        // starts at offset 4096 with 5904 left. A call interrupted by a signal (EINTR) is simply
        // repeated.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) written += static_cast<size_t>(n);
    }
    struct stat previous {};
    // mkstemp creates the file readable by its owner only, so the replaced file's mode is carried
    // over, or 0644 is used when there was none.
    const mode_t mode = ::stat(path.c_str(), &previous) == 0 ? (previous.st_mode & 07777) : 0644;
    if (!error && ::fchmod(fd, mode) != 0) error = errno;
    // Flushed before the rename, so that after a crash the name does not point at contents that
    // never reached the disk.
    if (!error && ::fsync(fd) != 0) error = errno;
    // Closed even after an error, to release the descriptor; an earlier error is kept in
    // preference to the one from close.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        RaiseWriteError(path, error);
    }
}

// Opens the account names editor only when the converter reports at least one name unset, and
// unloads its window whatever the answer. False stops the export in SendToQuickBooks.
bool QltCommandsImpl::EnsureAccountNames(frmMain& main)
{
    bool result = true;
    if (main.Converter().AccountNamesUnset() != 0) {
        if (!EditAccountNames(main, AccountNamesWindow(main))) result = false;
        UnloadAccountNamesWindow();
    }
    return result;
}

// Chooses between the IIF file and the qbXML transfer. COM and standard exceptions are reported
// here and go no further, so the lines after the handlers give back the pointer, status text and
// toolbar on those paths too.
void QltCommandsImpl::SendToQuickBooks(frmMain& main)
{
    MainWindowView& view = main.View();
    basGlobals& g = main.Globals;
    try {
        view.SetWindowPointer(true);
        main.SetToolbarState(false);
        if (EnsureAccountNames(main)) {
            IQLTConverter& conv = main.Converter();
            // Without qbXML item names the command writes an IIF file instead of sending.
            if (!conv.UseQbXmlItemNames()) {
                SaveAsIifFile(main);
            } else {
                TestQbComms(main, nullptr);
                main.DisplayStatus(std::string("Exporting transaction to QuickBooks\xAE via qbXML"));
                // If one of these conditions fails nothing is sent and no result box is shown from
                // here.
                if (!NoCompanyFile(g.CompanyFilePath) && g.QbCommsOk && g.QbXmlExists() &&
                    !NoCompanyFile(conv.CoFilePath())) {
                    // Set just before the transfer, so the converter works on the program-wide
                    // company file and SentText names that same file.
                    conv.CoFilePath(g.CompanyFilePath);
                    // The outcome in the converter's words, as the tools tell it: what was sent, or
                    // why nothing was, or what may already be in the company file.
                    if (SaveOrSendTransaction(main, true))
                        MessageBox("qbXML report data sent successfully.\r\n\r\n" + SentText(conv) + "\t",
                                   "Report Status", MB_OK);
                    else
                        MessageBox("qbXML report data was NOT sent successfully." +
                                       (m_transferOutcome.empty() ? std::string() : "\r\n\r\n" + m_transferOutcome) +
                                       "\t",
                                   "Report Status", MB_OK | MB_ICONEXCLAMATION);
                }
            }
        }
    } catch (const _com_error& failure) {
        main.StandardErrorReport(&failure);
    } catch (const std::exception& failure) {
        main.StandardErrorReport(nullptr, failure.what());
    }
    view.SetWindowPointer(false);
    main.DisplayStatus(0);
    main.SetToolbarState(true);
}

// Speaks only on success: a cancelled dialog returns false silently, and a failed write has
// already been reported by SaveOrSendTransaction.
void QltCommandsImpl::SaveAsIifFile(frmMain& main)
{
    main.DisplayStatus(std::string("Exporting transaction to IIF format"));
    if (SaveOrSendTransaction(main, false)) MessageBox("Report saved successfully", kProgramTitle, MB_OK);
    main.DisplayStatus(0);
}

// The common path of both exports: checks the names, then either runs the transfer or asks for a
// path and writes the file. True means sent or written. ExportUnfinished is set at the start and
// cleared only when the transfer has returned or the file is written, so it stays set after a
// cancel or an exception.
bool QltCommandsImpl::SaveOrSendTransaction(frmMain& main, bool byQbXml)
{
    MainWindowView& view = main.View();
    view.SetWindowPointer(true);
    main.ExportUnfinished = true;
    IQLTConverter* conv = nullptr;
    // True only while WriteIifFile runs. The handlers use it to decide whether to show the failure
    // now or keep it for the caller's message.
    bool writing = false;
    try {
        conv = &main.Converter();
        // Both flags are cleared first, so an own error found in the handler belongs to this
        // export.
        conv->UseOwnError(false);
        conv->OwnError(false);

        if (conv->FirstName().empty() || conv->LastName().empty() || conv->JobName().empty()) {
            MessageBox(kNamesRequired, kProgramTitle, MB_OK);
            // The job name is asked for only once the customer's two names are filled in. All
            // three are then checked again, since either dialog can be left without an answer.
            if (conv->FirstName().empty() || conv->LastName().empty()) Run(QltCommand::Customer, main);
            if (!conv->FirstName().empty() && !conv->LastName().empty() && conv->JobName().empty())
                Run(QltCommand::JobName, main);
            if (conv->FirstName().empty() || conv->LastName().empty() || conv->JobName().empty()) {
                view.SetWindowPointer(false);
                return false;
            }
        }

        if (byQbXml) {
            m_transferOutcome.clear();
            // Installed before RunTransfer, whose WindowThreadPrompt then forwards to it, so with
            // the wx host the boxes are recorded on the window thread.
            TransferPrompts prompts;
            main.TransferRunning = true;
            bool sent = false;
            try {
                sent = m_host.RunTransfer(main, [conv] { return conv->SendQbXml(); });
            } catch (...) {
                // The flag has to drop on the exception path too; the outer handlers then deal
                // with the failure.
                main.TransferRunning = false;
                throw;
            }
            main.TransferRunning = false;
            // Nothing raised, nothing sent: the converter told why in its own box (no session, or
            // a number already in the company file that the user chose not to add again).
            if (!sent) m_transferOutcome = prompts.Reason();
            main.ExportUnfinished = false;
            view.SetWindowPointer(false);
            return sent;
        }

        bool estimate = conv->Estimate();
        bool classNames = conv->InclClassNames();
        std::string path;
        // Proposes the estimate's base name, for example "Kitchen.iif" for "Kitchen". Yes to
        // overwriting leaves the loop, No opens the dialog again from the same proposal, and
        // another answer gives up the export.
        while (true) {
            std::string fileName = main.EstimateBaseName + ".iif";
            std::string folder = main.SaveBrowsePath;
            std::string fileTitle;
            path = ShowSaveIifDialog(estimate, classNames, folder, fileName, fileTitle, main.WindowRectPixels(),
                                     view.Handle());
            if (path.empty() || !FileExists(path)) break;
            const int answer = MessageBox("File " + path + " already exists. Do you wish to overwrite?\t",
                                          kProgramTitle, MB_YESNOCANCEL);
            if (answer == IDYES) break;
            if (answer != IDNO) {
                view.SetWindowPointer(false);
                return false;
            }
        }
        if (path.empty()) {
            view.SetWindowPointer(false);
            return false;
        }
        // The dialog's choices are applied only after a path is settled, so cancelling leaves the
        // report and the converter as they were.
        if (reportctl::IctlReport* report = main.Report()) report->IsEstimate(estimate);
        conv->InclClassNames(classNames);
        main.SaveBrowsePath = FolderOf(path);
        writing = true;
        const bool result = WriteIifFile(main, path);
        // Cleared before the preview is refreshed, so a failure there is not reported as a failed
        // write.
        writing = false;
        if (PreviewHasChanged(main)) {
            EditPrintTitle(main, true);
            main.RefreshPreview();
        }
        main.ExportUnfinished = false;
        view.SetWindowPointer(false);
        return result;
    } catch (const _com_error& failure) {
        // conv is still null if Converter() itself raised.
        const bool own = conv && conv->UseOwnError() && conv->OwnError();
        if (writing) {
            // WriteIifFile has logged it; the user is told the file was not written.
            main.StandardErrorReport(&failure);
        } else {
            // Logged, and kept for the export's message.
            m_transferOutcome = failure.Description();
            if (main.Globals.MyErr) {
                // A failure while logging is swallowed, so it cannot take the place of the
                // export's own failure. For an own error the text held by MyErr is preferred, when
                // there is one.
                try {
                    main.Globals.MyErr->LogError(own ? nullptr : &failure);
                    if (own && !main.Globals.MyErr->Description().empty())
                        m_transferOutcome = main.Globals.MyErr->Description();
                } catch (...) {
                }
            }
        }
        if (conv) {
            conv->UseOwnError(false);
            conv->OwnError(false);
        }
    } catch (const std::exception& failure) {
        if (writing) main.StandardErrorReport(nullptr, failure.what());
    }
    view.SetWindowPointer(false);
    return false;
}

// Generates the text, replaces the file and returns true; every failure leaves as an exception, to
// be handled by SaveOrSendTransaction.
bool QltCommandsImpl::WriteIifFile(frmMain& main, const std::string& path)
{
    try {
        // The text first: a failure to generate it leaves the target untouched.
        const std::string text = main.Converter().IifFileContents() + "\r\n";
        ReplaceIifFile(path, text);
    } catch (const _com_error& failure) {
        // Logs through the shared error object and raises from it. The throw below serves when
        // there is no such object or Raise returns.
        if (qbxmlkit::IclsMyErr* myErr = main.Globals.MyErr.Get()) {
            myErr->SetError(failure, failure.Description());
            myErr->LogError();
            myErr->Raise();
        }
        throw;
    }
    // Set only after the file is in place. SaveSettings stores the estimate number only when this
    // flag is set.
    main.IifWrittenSinceStart = true;
    main.BumpEstimateNumber = true;
    return true;
}

void QltCommandsImpl::Print(frmMain& main)
{
    try {
        main.DisplayStatus(std::string("Printing report"));
        // Without a report control nothing is printed and the status text is simply reset.
        if (reportctl::IctlReport* report = main.Report()) report->PrintReport();
    } catch (const _com_error& failure) {
        main.StandardErrorReport(&failure);
    } catch (const std::exception& failure) {
        main.StandardErrorReport(nullptr, failure.what());
    }
    main.DisplayStatus(0);
}

void QltCommandsImpl::PrintSetup(frmMain& main)
{
    reportctl::IctlReport* report = main.Report();
    if (!report) return;
    frmPrintSetup dialog;
    dialog.DocumentTitle(report->PrinterDocumentTitle());
    dialog.IsEstimate(report->IsEstimate());
    dialog.InvokeHelp = [&main](int32_t context) { main.InvokeHelp(context); };
    m_host.ShowModal(dialog, main);
    // The report is changed only on Ok; the dialog works on values copied from it.
    if (dialog.Ok()) {
        report->PrinterDocumentTitle(dialog.DocumentTitle());
        report->IsEstimate(dialog.IsEstimate());
    }
    // Checked after a cancel as well, so a preview already out of date is refreshed either way.
    if (PreviewHasChanged(main)) main.RefreshPreview();
}

} // namespace qlt
