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

bool FileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

[[noreturn]] void RaiseWriteError(const std::string& path, int error)
{
    qbxmlkit::RaiseError(qbxmlkit::errPathFileAccess, kWriteIifSource,
                         "Path/File access error: " + path + " (" + std::strerror(error) + ")");
}

} // namespace

void ReplaceIifFile(const std::string& given, const std::string& text)
{
    // Through a link the file it names is replaced, beside it; the link stays.
    const std::string path = platform::file::FileALinkNames(given);
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) RaiseWriteError(path, errno);
    size_t written = 0;
    int error = 0;
    while (written < text.size() && !error) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) written += static_cast<size_t>(n);
    }
    struct stat previous {};
    const mode_t mode = ::stat(path.c_str(), &previous) == 0 ? (previous.st_mode & 07777) : 0644;
    if (!error && ::fchmod(fd, mode) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        RaiseWriteError(path, error);
    }
}

bool QltCommandsImpl::EnsureAccountNames(frmMain& main)
{
    bool result = true;
    if (main.Converter().AccountNamesUnset() != 0) {
        if (!EditAccountNames(main, AccountNamesWindow(main))) result = false;
        UnloadAccountNamesWindow();
    }
    return result;
}

void QltCommandsImpl::SendToQuickBooks(frmMain& main)
{
    MainWindowView& view = main.View();
    basGlobals& g = main.Globals;
    try {
        view.SetWindowPointer(true);
        main.SetToolbarState(false);
        if (EnsureAccountNames(main)) {
            IQLTConverter& conv = main.Converter();
            if (!conv.UseQbXmlItemNames()) {
                SaveAsIifFile(main);
            } else {
                TestQbComms(main, nullptr);
                main.DisplayStatus(std::string("Exporting transaction to QuickBooks\xAE via qbXML"));
                if (!NoCompanyFile(g.CompanyFilePath) && g.QbCommsOk && g.QbXmlExists() &&
                    !NoCompanyFile(conv.CoFilePath())) {
                    conv.CoFilePath(g.CompanyFilePath);
                    if (SaveOrSendTransaction(main, true))
                        MessageBox("qbXML report data sent successfully.\t", "Report Status", MB_OK);
                    else
                        MessageBox("qbXML report data was NOT sent successfully.\t", "Report Status",
                                   MB_OK | MB_ICONEXCLAMATION);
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

void QltCommandsImpl::SaveAsIifFile(frmMain& main)
{
    main.DisplayStatus(std::string("Exporting transaction to IIF format"));
    if (SaveOrSendTransaction(main, false)) MessageBox("Report saved successfully", kProgramTitle, MB_OK);
    main.DisplayStatus(0);
}

bool QltCommandsImpl::SaveOrSendTransaction(frmMain& main, bool byQbXml)
{
    MainWindowView& view = main.View();
    view.SetWindowPointer(true);
    main.ExportUnfinished = true;
    IQLTConverter* conv = nullptr;
    bool writing = false;
    try {
        conv = &main.Converter();
        conv->UseOwnError(false);
        conv->OwnError(false);

        if (conv->FirstName().empty() || conv->LastName().empty() || conv->JobName().empty()) {
            MessageBox(kNamesRequired, kProgramTitle, MB_OK);
            if (conv->FirstName().empty() || conv->LastName().empty()) Run(QltCommand::Customer, main);
            if (!conv->FirstName().empty() && !conv->LastName().empty() && conv->JobName().empty())
                Run(QltCommand::JobName, main);
            if (conv->FirstName().empty() || conv->LastName().empty() || conv->JobName().empty()) {
                view.SetWindowPointer(false);
                return false;
            }
        }

        if (byQbXml) {
            const bool sent = conv->SendQbXml();
            main.ExportUnfinished = false;
            view.SetWindowPointer(false);
            return sent;
        }

        bool estimate = conv->Estimate();
        bool classNames = conv->InclClassNames();
        std::string path;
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
        if (reportctl::IctlReport* report = main.Report()) report->IsEstimate(estimate);
        conv->InclClassNames(classNames);
        main.SaveBrowsePath = FolderOf(path);
        writing = true;
        const bool result = WriteIifFile(main, path);
        writing = false;
        if (PreviewHasChanged(main)) {
            EditPrintTitle(main, true);
            main.RefreshPreview();
        }
        main.ExportUnfinished = false;
        view.SetWindowPointer(false);
        return result;
    } catch (const _com_error& failure) {
        const bool own = conv && conv->UseOwnError() && conv->OwnError();
        if (writing) {
            // WriteIifFile has logged it; the user is told the file was not written.
            main.StandardErrorReport(&failure);
        } else if (main.Globals.MyErr) {
            try {
                main.Globals.MyErr->LogError(own ? nullptr : &failure);
            } catch (...) {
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

bool QltCommandsImpl::WriteIifFile(frmMain& main, const std::string& path)
{
    try {
        // The text first: a failure to generate it leaves the target untouched.
        const std::string text = main.Converter().IifFileContents() + "\r\n";
        ReplaceIifFile(path, text);
    } catch (const _com_error& failure) {
        if (qbxmlkit::IclsMyErr* myErr = main.Globals.MyErr.Get()) {
            myErr->SetError(failure, failure.Description());
            myErr->LogError();
            myErr->Raise();
        }
        throw;
    }
    main.IifWrittenSinceStart = true;
    main.BumpEstimateNumber = true;
    return true;
}

void QltCommandsImpl::Print(frmMain& main)
{
    try {
        main.DisplayStatus(std::string("Printing report"));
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
    if (dialog.Ok()) {
        report->PrinterDocumentTitle(dialog.DocumentTitle());
        report->IsEstimate(dialog.IsEstimate());
    }
    if (PreviewHasChanged(main)) main.RefreshPreview();
}

} // namespace qlt
