// One download run: the caller's thread shows the run's window and waits, a worker does the work
// and a watch, from the run's first request on, stops the worker cooperatively when it shows no
// progress for a while or a transfer stays below the floor rate for as long. Every transfer hears
// the stop within 100 ms, so the caller's wait ends soon after. No thread is ever killed; the
// record goes only after worker and watch have ended.
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/RunView.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Takes one update from the caller's request to a result code. ProcessDownloadInformation starts
// iRunDownload on the worker, which enters iProcessDownloadInformation: that waits for the go
// signal, starts the watch, locks and recovers the folder, loads the manifest and leaves
// selection, download and application to iRunSelectedWork. The threads meet in the CDO record,
// whose events wake a waiting side and whose flags tell of a cancel, a stop or a hold. The failure
// cause is shared under m_causeLock. The caller turns the flags into the final code only after
// both threads are joined.
constexpr const char* kConnectionText =
    "Unable to connect to the update server due to one of the following reasons:\n"
    "- a problem with your Internet service provider;\n"
    "- Internet access on this computer is not configured correctly;\n"
    "- a firewall is preventing the connection;\n"
    "- the update server is busy or down for maintenance.\n\n"
    "Please click OK and leave the program, check your firewall's configuration, connect to the Web the way you "
    "usually do and start the program again; updates should then work. If they still do not, please contact "
    "your support desk.";

// A time limit in words: whole minutes from a minute on, else seconds (rounded up).
std::string DurationText(uint32_t milliseconds)
{
    if (milliseconds >= 60000) {
        // 60000 ms gives 119999 / 60000 = 1 minute, 90000 ms gives 149999 / 60000 = 2 minutes.
        const uint32_t minutes = (milliseconds + 59999) / 60000;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    // 1500 ms gives 2499 / 1000 = 2 seconds; 59999 ms gives "60 seconds", as the minute form
    // begins at 60000.
    const uint32_t seconds = (milliseconds + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::string CManifestParser::ConnectionFailureText() { return kConnectionText; }

// Returns a copy made under the lock, because the worker and the watch may both be writing the
// cause.
std::string CManifestParser::GetFailureCause() const
{
    std::lock_guard<std::mutex> lock(m_causeLock);
    return m_failureCause;
}

// The first cause wins: later failures are often consequences of it and must not hide it. An empty
// text is ignored and leaves the place free.
void CManifestParser::NoteFailureCause(const std::string& cause)
{
    std::lock_guard<std::mutex> lock(m_causeLock);
    if (m_failureCause.empty() && !cause.empty()) m_failureCause = cause;
}

// Unlike a noted failure, the reason for a stop replaces what is there, since the failures around
// a stop mostly follow from it. Only the first stop cause counts, and as it fills the text, later
// notes have no effect either.
void CManifestParser::SetStopCause(const std::string& cause)
{
    std::lock_guard<std::mutex> lock(m_causeLock);
    if (m_stopCauseSet) return;
    m_stopCauseSet = true;
    m_failureCause = cause;
}

// Called both when the manifest cannot be loaded and after the downloads; the flag keeps the user
// from seeing the message twice.
void CManifestParser::ReportConnectionFailure()
{
    if (!m_connectionFailed || m_connectionReported || m_view == nullptr) return;
    m_connectionReported = true;
    m_view->ShowConnectionFailure(kConnectionText);
}

// The return value is 0 however the run ends; the outcome is in the result code and description.
// The view is only borrowed and must live until the call returns.
int CManifestParser::ProcessDownloadInformation(const std::string& project, const std::string& file, IRunView& view)
{
    auto& trace = ServiceTrace();
    m_project = project;
    m_requestedFile = ToUpper(Trim(file));
    Init(project);
    trace.TRACE("CManifestParser: ProcessDownloadInformation, User has elected to download");
    auto record = std::make_unique<CDO>();
    record->parser = this;
    // A plain pointer into the record owned here. Worker, watch and RunStopRequested use it, so it
    // is cleared below before the record is destroyed.
    m_runRecord = record.get();
    m_view = &view;
    SetProgressTarget(record.get());
    std::thread worker([&record] { iRunDownload(record.get()); });
    trace.TRACE("CManifestParser: ProcessDownloadInformation, Download thread started");
    // The worker waits for GoEvent or a cancel before it does anything. If neither came while the
    // window is shown, the worker would stay in that wait and the join below would not return.
    view.Show(*record);
    // The window may close before the run ends (a cancel): a closed window cannot answer, so the
    // run is asked to stop and then waited for.
    if (!record->cancelled && record->WaitAny(CDO::EndEvent, 0) == 0) {
        while (record->WaitAny(CDO::EndEvent, 1000) == 0) {}
    }
    // Also reached after a cancel; a watch still running leaves its loop on this event.
    record->Signal(CDO::EndEvent);
    // The worker goes first because it is the one that starts m_monitor: only after this join is
    // it settled whether there is a watch to join.
    worker.join();
    if (m_monitor.joinable()) {
        // A second way out for the watch, in case the end event was taken by another wait.
        record->Signal(CDO::AbortEvent);
        m_monitor.join();
    }
    // A cancel by the user takes precedence over a stop by the watch. The deadline flag is written
    // by the watch and can be read here because that thread has ended.
    if (record->stopped && !record->cancelled) {
        if (m_deadlineReached)
            SetErrorInfo(1047, {DurationText(ReadUpdateLimits().runTimeLimitMs)});
        else
            SetErrorInfo(1032);
    }
    // The first flag that holds decides, and its text and code replace those set before.
    if (record->cancelled) {
        SetErrorInfo(1030);
        // Must follow SetErrorInfo, which would overwrite it: id 1030 alone gives 0x80000406. The
        // description stays, only the code is exchanged.
        m_resultCode = static_cast<int32_t>(0x80040302u);
    } else if (m_limitExceeded) {
        SetErrorInfo(1037);
        m_resultCode = static_cast<int32_t>(0x80040300u);
    } else if (m_accessDenied) {
        SetErrorInfo(1038);
        m_resultCode = static_cast<int32_t>(0x80040301u);
    } else if (m_downloadsFailed) {
        SetErrorInfo(1046);
        m_resultCode = static_cast<int32_t>(0x80040306u);
    }
    SetProgressTarget(nullptr);
    m_runRecord = nullptr;
    m_view = nullptr;
    // The run's temporaries go with it, unless they are the hand-off to the applier.
    m_runFolder.Release();
    run_disk::End();
    // Released last, so that another run cannot enter the folder while this one is still removing
    // its temporaries.
    m_updateLock.Release();
    return 0;
}

// The worker's entry point. Its result reaches only the trace, where a negative one shows as a
// large number, -1 as 4294967295; the caller learns the outcome from the record and the parser.
int CManifestParser::iRunDownload(CDO* record)
{
    auto& trace = ServiceTrace();
    int result = 0;
    if (record == nullptr) {
        trace.TRACE("iRunDownload, passed in parameter was NULL");
        result = -3;
    } else if (record->parser == nullptr) {
        trace.TRACE("iRunDownload, Manifest 'this' not provided");
        result = -1;
    } else {
        // An exception leaving a thread function ends the whole process, so it must be caught
        // here.
        try {
            result = record->parser->iProcessDownloadInformation(record);
        } catch (...) {
            trace.TRACE("iRunDownload, unknown exception");
            result = -2;
            // The exception skipped the signal at the end of iProcessDownloadInformation; without
            // this one the waiting caller would not learn that the run is over.
            record->Signal(CDO::EndEvent);
        }
    }
    trace.TRACE("iRunDownload, Leaving with %u", static_cast<unsigned>(result));
    return result;
}

// Runs on its own thread and wakes at the earliest of three limits: the run's deadline, a watch
// without progress, and a watch with one transfer below the floor rate. Breaking a limit sets a
// reason and ends the loop; a normal end or an abort leaves the reason null, so no stop is
// recorded.
void CManifestParser::iMonitorDownload(CDO* record)
{
    using namespace std::chrono;
    auto& trace = ServiceTrace();
    const UpdateLimits limits = ReadUpdateLimits();
    // A floor of 0 switches the rate check off; the silence check and the deadline stay.
    const uint64_t floor = limits.minimumBytesPerSecond;
    const milliseconds watch(m_watchMs);
    // The run's own deadline, moved on by the time the run holds the watch (a question to the
    // user, the recovery of an interrupted application).
    auto deadline = steady_clock::now() + milliseconds(limits.runTimeLimitMs);
    // Empty while the watch is not held; otherwise the moment it first noticed the hold.
    std::optional<steady_clock::time_point> heldSince;
    // The watch stops the worker when nothing shows progress for a whole watch, and when one body
    // transfer ran through a whole watch below the floor rate: a byte now and then is no progress.
    auto lastProgress = steady_clock::now();
    auto windowStart = lastProgress;
    uint64_t windowBytes = record->bytesReceived;
    // Serial 0 marks a window that began with no transfer running; such a window is not judged by
    // its rate.
    uint32_t windowSerial = record->transferring ? record->transferSerial.load() : 0;
    const char* reason = nullptr;
    for (;;) {
        auto now = steady_clock::now();
        const auto until = std::min({lastProgress + watch, windowStart + watch, deadline});
        // At least 1 ms: a limit already passed gives a negative count and a fraction of a
        // millisecond gives 0, neither of which is usable as a wait.
        const auto wait = std::max<int64_t>(1, duration_cast<milliseconds>(until - now).count());
        const unsigned event = record->WaitAny(CDO::ProgressEvent | CDO::EndEvent | CDO::AbortEvent,
                                               static_cast<uint32_t>(std::min<int64_t>(wait, m_watchMs)));
        if (event == CDO::EndEvent || event == CDO::AbortEvent) {
            trace.TRACE("iMonitorDownload, about to set end signal event(b)");
            // Passed on, so that the caller's thread waiting for the same event wakes too.
            if (event == CDO::EndEvent) record->Signal(CDO::EndEvent);
            break;
        }
        // Read again, because the wait may have lasted up to a whole watch and the checks below
        // need the time after it.
        now = steady_clock::now();
        if (event == CDO::ProgressEvent) lastProgress = now;
        // While held, the silence period and the rate window start anew at every wake-up, so
        // neither can run out during a hold.
        if (record->hold) {
            if (!heldSince) heldSince = now;
            lastProgress = windowStart = now;
            windowBytes = record->bytesReceived;
            windowSerial = record->transferring ? record->transferSerial.load() : 0;
            continue;
        }
        if (heldSince) {
            // With a limit of 10 minutes and a hold seen from minute 1 to minute 3, the deadline
            // moves to minute 12.
            deadline += now - *heldSince;
            heldSince.reset();
        }
        if (now >= deadline) {
            reason = "iMonitorDownload: The run passed its time limit (RunTimeLimitMs), terminating download thread.";
            m_deadlineReached = true;
            SetStopCause("The update was stopped after " + DurationText(limits.runTimeLimitMs) +
                         ", the most one update may take (machine setting RunTimeLimitMs). Try again later; if it "
                         "keeps happening, check your Internet connection.");
            break;
        }
        if (now - lastProgress >= watch) {
            reason = "iMonitorDownload: No update in specified interval, terminating download thread.";
            SetStopCause("The update site stopped answering for " + DurationText(m_watchMs) +
                         ", so the update was stopped. Try again later; if it keeps happening, check your Internet "
                         "connection.");
            break;
        }
        if (now - windowStart >= watch) {
            const uint64_t bytes = record->bytesReceived;
            const uint32_t serial = record->transferring ? record->transferSerial.load() : 0;
            const auto elapsed = static_cast<uint64_t>(duration_cast<milliseconds>(now - windowStart).count());
            // Judged only if the same transfer was running at both ends of the window. Multiplying
            // by 1000 avoids a division: at a floor of 100 bytes a second over 30000 ms, 2000
            // bytes give 2000000 < 3000000 and the run is stopped, while 3000 bytes just pass.
            if (floor != 0 && serial != 0 && serial == windowSerial && (bytes - windowBytes) * 1000 < floor * elapsed) {
                trace.TRACE("iMonitorDownload: %llu bytes in %llu ms, below %llu bytes per second",
                            static_cast<unsigned long long>(bytes - windowBytes),
                            static_cast<unsigned long long>(elapsed), static_cast<unsigned long long>(floor));
                reason = "iMonitorDownload: Transfer too slow over the specified interval, terminating download thread.";
                SetStopCause("The update site sent the files too slowly (below " + std::to_string(floor) +
                             " bytes a second for " + DurationText(m_watchMs) +
                             "), so the update was stopped. Try again later; if it keeps happening, check your "
                             "Internet connection.");
                break;
            }
            // The next window is judged by its own bytes, so an early burst cannot make up for a
            // later crawl. A transfer that began inside the old window is measured from here on.
            windowStart = now;
            windowBytes = bytes;
            windowSerial = serial;
        }
    }
    if (reason != nullptr) {
        trace.TRACE("%s", reason);
        // The worker stops at its next check; it then leaves results and content file alone.
        record->stopped = true;
        trace.TRACE("iMonitorDownload, about to set end signal event(a)");
        // Comes after the stopped flag, so whoever wakes on the end finds the reason for it
        // already set.
        record->Signal(CDO::EndEvent);
        record->SetFailureCause(GetFailureCause());
        // The worker returns without reporting once it sees the stop, so the watch makes this call
        // in its place.
        if (record->doneCallback && record->callbackContext) record->doneCallback(record->callbackContext, 2);
    }
    trace.TRACE("iMonitorDownload, Leaving with %d", 0);
}

// Gives -8 for a run cancelled before it began and -1 when the folder is refused or no manifest is
// loaded; otherwise the result of iRunSelectedWork. Except after a stop by the watch, each of
// these ways leads to the end signal below.
int CManifestParser::iProcessDownloadInformation(CDO* record)
{
    auto& trace = ServiceTrace();
    int result = 0;
    trace.TRACE("CManifestParser: ProcessDownloadInformation, about to wait for go signal");
    // A timeout returns 0, so the cancel flag is looked at about once a second even if no event
    // arrives.
    while (record->WaitAny(CDO::GoEvent, 1000) == 0 && !record->cancelled) {}
    trace.TRACE("CManifestParser: ProcessDownloadInformation, done waiting for go signal, going");
    trace.TRACE("CManifestParser: ProcessDownloadInformation, project is %s, Filename is %s", m_project.c_str(),
                m_requestedFile.c_str());
    if (record->cancelled) {
        result = -8;
    } else {
        // The watch starts with the run's first request: a server that holds the content file
        // is stopped like one that holds any other.
        trace.TRACE("CManifestParser: ProcessDownloadInformation, About to start monitor thread");
        m_monitor = std::thread([this, record] { iMonitorDownload(record); });
        // Waiting for the lock and putting files back can outlast a watch without a sign of
        // progress.
        record->hold = true;
        // The lock comes before the recovery, which would otherwise touch files of another run
        // still working there.
        const bool mayRun = TakeProjectFolder();
        if (mayRun) {
            RecoverInterruptedApplication();
            run_disk::Begin(m_projectFolder);
        }
        record->hold = false;
        // Sent after the hold has ended: the watch wakes at once, adds the held time to the
        // deadline and begins a new silence period.
        record->Signal(CDO::ProgressEvent);
        if (!mayRun) {
            trace.TRACE("CManifestParser: ProcessDownloadInformation, %s", GetFailureCause().c_str());
            result = -1;
        } else if (RunStopRequested() || !LoadManifest(m_project)) {
            // The hand-off of an earlier unfinished run stays for the applier.
            ReportConnectionFailure();
            trace.TRACE("CManifestParser: ProcessDownloadInformation, Unable to load Content file");
            result = -1;
        } else {
            trace.TRACE("CManifestParser: Content file loaded, contents are:");
            trace.TRACE("%s", FormatAsLogDump().c_str());
            m_allCurrent = true;
            result = iRunSelectedWork(record);
        }
    }
    if (record->stopped) return result;  // the watch has told the window and the caller
    // Must precede the copy of the cause into the record below, as it replaces whatever single
    // failures have noted.
    if (run_disk::Spent()) SetStopCause(run_disk::Cause());
    trace.TRACE("CManifestParser: ProcessDownloadInformation, signalling done ( EVENT )");
    record->Signal(CDO::EndEvent);
    record->SetFailureCause(GetFailureCause());
    if (record->doneCallback && record->callbackContext) {
        trace.TRACE("CManifestParser: ProcessDownloadInformation, signalling done ( FUNCTION )");
        record->doneCallback(record->callbackContext, GetDoneCode());
    }
    trace.TRACE("CManifestParser: ProcessDownloadInformation, returning %d", result);
    return result;
}

uint32_t CManifestParser::EstimateDownloadSeconds(uint32_t bytes) const
{
    return CalculateDownloadSeconds(static_cast<uint32_t>(m_contentDownloadSize),
                                    static_cast<uint32_t>(m_contentDownloadTime), bytes);
}

// A negative result means that the selection failed or the user refused; otherwise it is the
// number of failures in download and application together.
int CManifestParser::iRunSelectedWork(CDO* record)
{
    auto& trace = ServiceTrace();
    auto& settings = ServiceSettings();
    int result = iSelectRows(DownloaderProgressCallback);
    if (result < 0) return result;
    const uint32_t seconds = EstimateDownloadSeconds(m_counters.totalBytes);
    auto& progress = ServiceProgress();
    // An estimate equal to the threshold still starts without a question.
    if (seconds <= static_cast<uint32_t>(m_promptThreshold)) {
        trace.TRACE("CManifestParser: Download time acceptable");
        progress.SetText("Beginning download...");
        progress.SetOverallRange(m_counters.totalUnits);
        // A stale "MandatoryOnly" of an earlier run must not survive a run without prompt.
        settings.WriteMachineProfileString(m_project, "ContentFileMode", "All");
    } else {
        const uint32_t mandatorySeconds = EstimateDownloadSeconds(m_counters.mandatoryBytes);
        record->hold = true;
        // The view gets sizes in units of 1024 bytes and times in minutes with ten percent added.
        // Without a view nobody can be asked, and everything is taken.
        const IRunView::Choice choice =
            m_view ? m_view->AskOptions(UnitsOf(m_counters.totalBytes, 1024, 0), AddPercent(UnitsOf(seconds, 60, 0), 10),
                                        UnitsOf(m_counters.mandatoryBytes, 1024, 0),
                                        AddPercent(UnitsOf(mandatorySeconds, 60, 0), 10))
                   : IRunView::AllComponents;
        // Raised while the hold still stands: whichever way the watch then finds the flag, it
        // counts the event as progress, so the time spent on the question is not taken for
        // silence.
        record->Signal(CDO::ProgressEvent);
        record->hold = false;
        if (choice == IRunView::AllComponents) {
            trace.TRACE("CManifestParser: Full download accepted");
            progress.SetText("Beginning download...");
            progress.SetOverallRange(m_counters.totalUnits + 1);
            settings.WriteMachineProfileString(m_project, "ContentFileMode", "All");
        } else if (choice == IRunView::CriticalOnly) {
            trace.TRACE("CManifestParser: Mandatory items only accepted");
            progress.SetText("Beginning mandatory only download...");
            progress.SetOverallRange(m_counters.mandatoryUnits);
            // Has to be set before the downloaded files are processed, where it makes expansion
            // and application skip the optional rows. The setting written next keeps the choice
            // beyond this run.
            m_mandatoryOnly = true;
            settings.WriteMachineProfileString(m_project, "ContentFileMode", "MandatoryOnly");
        } else {
            progress.SetText("Cancelling...");
            DownloaderProgressCallback(&progress);
            ClearContentFileSettings();
            trace.TRACE("CManifestParser: Download time NOT accepted");
            // A refusal is a cancelled run for the caller, never a success.
            record->cancelled = true;
            return -1;
        }
    }
    DownloaderProgressCallback(&progress);
    int failures = iDownloadFiles(DownloaderProgressCallback);
    ReportConnectionFailure();
    // After a stop the application is not begun at all; the failures so far are returned.
    if (RunStopRequested()) return failures;
    // The return value can be ignored because failures is raised through the reference.
    iProcessUpdateInformation(failures, DownloaderProgressCallback);
    if (record->stopped) return failures;
    // Files that failed or were skipped did not take all their steps, so the bar is set to its end
    // by hand.
    progress.SetOverallPos(m_mandatoryOnly ? m_counters.mandatoryUnits : m_counters.totalUnits);
    progress.SetText("Done.");
    DownloaderProgressCallback(&progress);
    WriteManifest();
    // The write just above can put the content copy back after the pass has removed it, so a run
    // without failures clears copy and settings once more.
    if (failures == 0) ClearContentFileSettings();
    return failures;
}
