/*
 * Runs one download run for a caller and turns how it ended into an HRESULT, a code, a description
 * and a flag. UpdateSingleFile copies the window factory and the script, picks a view, lets
 * CManifestParser do the run through it and then reads the parser's results. When the factory
 * yields no window, a headless view stands in: its Show releases the run, then waits for the done
 * callback or for the script's cancel time. The factory, the script and the last headless log are
 * shared by the process under one lock, so a factory or script must be set before the call it is
 * meant for.
 */
#include "update/downloader/Download.h"

#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/RegistryUtil.h"
#include "update/downloader/CommercialDlg.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/SupportDump.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>

namespace downloader {

namespace {

// Never called: only its address is used, as a point inside this library from which ModulePath
// finds the library's own path.
void ModuleAnchor() {}

// Guards the factory, the script and the log below; g_started is atomic because it is read and
// written without this lock.
std::mutex g_lock;
RunViewFactory g_windowed = nullptr;
HeadlessRunScript g_script;
HeadlessRunLog g_log;
std::atomic<bool> g_started{false};

}  // namespace

void StartModule(const std::string& modulePath)
{
    // Set before any work, so an EnsureModuleStarted that comes later, even while this start is
    // still going on, does not begin a second one under the library's own path.
    g_started = true;
    auto& trace = ServiceTrace();
    // Stays in use only when modulePath is empty.
    std::string logFile = "c:\\log.log";
    if (!modulePath.empty()) {
        std::string folder = modulePath;
        BuildPathName(folder, nullptr, 0x0C);
        folder = ForceFinalSlash(folder) + "log";
        CreateDirectoryStructure(folder);
        logFile = ForceFinalSlash(folder) + "kwd_support_downloader.log";
    }
    trace.SetKeepOpen(false);
    trace.SetFileName(logFile.c_str());
    // Needs the file name set above and must come before the first TRACE, or this start's opening
    // lines would go into the file being put aside.
    trace.BackUp();
    std::string version;
    GetVersionInfoStringOfFile(modulePath, version);
    trace.TRACE("Tolvane Software Update - Downloader (%s)", version.c_str());
    trace.TRACE("%s", std::string(49, '=').c_str());
    char cwd[PATH_MAX] = {};
    // A failed getcwd leaves the buffer's content undefined, so it is made an empty string before
    // it is printed.
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    trace.TRACE("Current Working Directory: [%s]", cwd);
    support_dump::LogComponentVersions();
    support_dump::LogServiceRegistryKeys();
}

void EnsureModuleStarted()
{
    static std::once_flag started;
    // Threads that make their first objects at the same moment wait here until the one start has
    // finished.
    std::call_once(started, [] {
        // A host (or test) that started the module under another path keeps it.
        if (!g_started) StartModule(platform::com::ModulePath(reinterpret_cast<const void*>(&ModuleAnchor)));
    });
}

void SetWindowedRunViewFactory(RunViewFactory factory)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_windowed = factory;
}

void SetHeadlessScript(const HeadlessRunScript& script)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_script = script;
}

HeadlessRunLog GetHeadlessLog()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_log;
}

// Runs as a plain function pointer, so the view comes back through context, which Show sets. Show
// takes a negative doneCode as "not finished": only a code of 0 or more ends its wait.
void HeadlessRunView::Done(void* context, int doneCode)
{
    auto* view = static_cast<HeadlessRunView*>(context);
    std::lock_guard<std::mutex> lock(view->m_lock);
    view->m_log.doneCode = doneCode;
    view->m_log.doneText =
        downloader_text::DoneTextWithCause(doneCode, view->m_record ? view->m_record->FailureCause() : std::string());
    view->m_changed.notify_all();
}

void HeadlessRunView::Text(void* context, const char* text)
{
    auto* view = static_cast<HeadlessRunView*>(context);
    std::lock_guard<std::mutex> lock(view->m_lock);
    // The text is copied, so the caller's buffer need only last for this call; it must not be
    // null.
    view->m_log.lastText = text;
}

// Installs the callbacks first and signals GoEvent after, so the run cannot finish before there is
// someone to tell. The lock is released before the signal and the wait, because Done and Text take
// it too.
void HeadlessRunView::Show(CDO& record)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_record = &record;
        record.doneCallback = &HeadlessRunView::Done;
        record.textCallback = &HeadlessRunView::Text;
        record.callbackContext = this;
    }
    record.Signal(CDO::GoEvent);
    std::unique_lock<std::mutex> lock(m_lock);
    // Tested before each wait as well as after, so a Done that arrives before the wait begins is
    // not missed.
    auto done = [this] { return m_log.doneCode >= 0; };
    // wait_for answers with the condition's value at the timeout, so false means the run is still
    // working. With cancelAfterMs 50, a run done after 20 ms returns normally and one still busy
    // at 50 ms is cancelled; 0 cancels at once unless the run is already done.
    if (m_script.cancelAfterMs >= 0 &&
        !m_changed.wait_for(lock, std::chrono::milliseconds(m_script.cancelAfterMs), done)) {
        // As the dialog's Cancel while the run works: the run is told and the view closes.
        record.cancelled = true;
        // The flag is set before the signal, so whoever wakes on AbortEvent finds it. Show then
        // returns without waiting for Done while the callbacks stay installed: the view must
        // outlive the run's last callback.
        record.Signal(CDO::AbortEvent);
        return;
    }
    m_changed.wait(lock, done);
}

IRunView::Choice HeadlessRunView::AskOptions(uint32_t totalKilobytes, uint32_t totalMinutes, uint32_t mandatoryKilobytes,
                                             uint32_t mandatoryMinutes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_log.optionsAsked;
    m_log.options[0] = totalKilobytes;
    m_log.options[1] = totalMinutes;
    m_log.options[2] = mandatoryKilobytes;
    m_log.options[3] = mandatoryMinutes;
    // Cast without a range check, so the script must hold one of the Choice values.
    return static_cast<Choice>(m_script.optionsChoice);
}

void HeadlessRunView::ShowConnectionFailure(const std::string&)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_log.connectionShown;
}

HeadlessRunLog HeadlessRunView::Log() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_log;
}

}  // namespace downloader

Download::Download() { downloader::EnsureModuleStarted(); }

// The site, user name and password are not used. Each of the three result pointers may be null,
// and exceptions from the run end here as E_FAIL.
HRESULT Download::UpdateSingleFile(const std::string&, const std::string& ProjectName, const std::string&,
                                   const std::string&, const std::string& FileName, int32_t* lReturnCode,
                                   std::string* ReturnDescription, int32_t* bReturnValue)
{
    using namespace downloader;
    auto& trace = ServiceTrace();
    BeginRunTrace();
    HRESULT hr = E_FAIL;
    int32_t code = 0;
    std::string description;
    int32_t returnValue = 0;
    try {
        RunViewFactory windowed = nullptr;
        HeadlessRunScript script;
        {
            // Copied so that a change made during the run does not affect it. The lock must not be
            // held across the run: it is taken again below to store the log, and std::mutex cannot
            // be locked twice by one thread.
            std::lock_guard<std::mutex> lock(g_lock);
            windowed = g_windowed;
            script = g_script;
        }
        CManifestParser parser;
        if (script.watchMilliseconds != 0) parser.SetWatchMilliseconds(script.watchMilliseconds);
        std::unique_ptr<IRunView> view = windowed ? windowed(parser, ProjectName) : nullptr;
        HeadlessRunView* headless = nullptr;
        if (!view) {
            auto made = std::make_unique<HeadlessRunView>(script);
            headless = made.get();
            view = std::move(made);
        }
        parser.ProcessDownloadInformation(ProjectName, FileName, *view);
        // A run with a real window leaves the log of the last headless run as it was.
        if (headless) {
            std::lock_guard<std::mutex> lock(g_lock);
            g_log = headless->Log();
        }
        code = parser.GetResultCode();
        description = parser.GetResultDescription();
        // A failure says why, in words, after the service's own text.
        const std::string cause = parser.GetFailureCause();
        // With the text "A" and the cause "B" the caller gets "A", an empty line and "B"; without
        // a service text, just "B". On success the cause is dropped.
        if (code != 0 && !cause.empty()) description += (description.empty() ? "" : "\n\n") + cause;
        // Compared as unsigned because the failure codes have the top bit set: 0x80040300 is
        // -2147220736 as an int32_t.
        switch (static_cast<uint32_t>(code)) {
        case 0:
            returnValue = 1;
            // The order decides: a missing named file outranks pending changes, and those outrank
            // the "already current" answers. If all rows are current but 2 files were installed,
            // both current branches are passed over and the result is S_OK. The flag is 1 for each
            // of these, so only the HRESULT tells them apart.
            if (!parser.IsNamedFileFound()) {
                hr = E_UNEXPECTED;
                trace.TRACE("UpdateSingleFile_RESULT: Update Complete, did not find expected file [%s].", FileName.c_str());
            } else if (parser.HasChangesPending()) {
                hr = DOWNLOAD_S_CHANGES_PENDING;
                trace.TRACE("UpdateSingleFile_RESULT: Update Complete, Changes still need to be applied.  Restart "
                            "launcher to finish application.");
            } else if (parser.IsAllCurrent() && parser.InstalledFileCount() == 0) {
                // Files put in place from an earlier run's downloads are an update, though every
                // row was current when this run chose what to fetch.
                hr = S_FALSE;
                trace.TRACE("UpdateSingleFile_RESULT: Update Complete, all files already up-to-date.");
            } else if (parser.IsNamedFileCurrent() && parser.InstalledFileCount() == 0) {
                hr = DOWNLOAD_S_FILE_CURRENT;
                trace.TRACE("UpdateSingleFile_RESULT: Update Complete, expected file [%s] already up-to-date.",
                            FileName.c_str());
            } else {
                hr = S_OK;
                trace.TRACE("UpdateSingleFile_RESULT: Update Complete, expected file [%s] updated.", FileName.c_str());
            }
            break;
        // The four outcomes answer failure: bReturnValue says so too, never left as the caller passed it.
        case 0x80040300u:
            hr = code;
            trace.TRACE("UpdateSingleFile_RESULT: User Exceeded Download Limit");
            break;
        case 0x80040301u:
            hr = code;
            trace.TRACE("UpdateSingleFile_RESULT: Access Denied");
            break;
        case 0x80040302u:
            hr = code;
            trace.TRACE("UpdateSingleFile_RESULT: User Cancelled Update.");
            break;
        case 0x80040306u:
            hr = code;
            trace.TRACE("UpdateSingleFile_RESULT: Some file downloads failed.");
            break;
        // hr keeps its initial E_FAIL; the caller finds the actual code in lReturnCode.
        default:
            trace.TRACE("UpdateSingleFile_RESULT: Update Failed, ProcessDownloadInformation did not return success.  "
                        "Return code is %d.",
                        static_cast<int>(code));
            break;
        }
    } catch (...) {
        trace.TRACE("UpdateSingleFile_RESULT: Update Failed, Unexpected exception in UpdateSingleFile");
        // Needed because hr may already hold a result when the exception comes; code and
        // description keep what they had by then.
        hr = E_FAIL;
    }
    if (lReturnCode) *lReturnCode = code;
    if (ReturnDescription) *ReturnDescription = description;
    if (bReturnValue) *bReturnValue = returnValue;
    trace.Close();
    return hr;
}
