// The second half of a download run: expansion of the compressed downloads, application of the
// groups in dependency order with rollback of a failing group, and the clean-up.
#include "update/downloader/ApplyJournal.h"
#include "update/downloader/DecompressionObjects.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include "platform/ui/ui.h"

#include <cstdio>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// Expands the downloaded files, applies them group by group and then clears up.
// iProcessUpdateInformation runs these three phases in order and adds its own failures to the
// count its caller passes in. Row states are set in the manifest table and saved by WriteManifest
// at the points where a kill would otherwise lose them. ApplyJournal holds what a group is about
// to change from before its first change until it is committed or put back. Stopping is
// cooperative: the loops poll RunStopRequested between files, and SetErrorInfo and
// NoteFailureCause keep the outcome for the caller. The other methods serve the steps around the
// pass, such as taking the project folder and recovering it.
constexpr const char* kStatusColumn = "UpgradeStatus";
// A row of a group given up because a command failed: not taken by the applier, fetched again by
// the next download run.
constexpr const char* kCommandsFailed = "CommandsFailed";

// Progress texts and steps go through the process's record to the run's callback.
class PassProgress {
public:
    explicit PassProgress(ProgressCallback callback) : m_callback(callback) {}
    void Text(const std::string& text)
    {
        ServiceProgress().SetText(text);
        if (m_callback) m_callback(&ServiceProgress());
    }
    void Step()
    {
        ServiceProgress().StepOverall();
        if (m_callback) m_callback(&ServiceProgress());
    }

private:
    // May be null: the progress record is then still updated, but nobody is told.
    ProgressCallback m_callback;
};

} // namespace

// Without a run record there is nobody who could ask for a stop, so the answer is false and a pass
// runs to its end.
bool CManifestParser::RunStopRequested() const { return m_runRecord != nullptr && m_runRecord->StopRequested(); }

// The returned function captures this, so it must not outlive the parser. Calling it does two
// things: it signals progress, which restarts the watch's silence period, and it answers false
// once a stop is requested. A long operation has to call it regularly, or the watch takes the work
// for a hang.
std::function<bool()> CManifestParser::RunKeepGoing()
{
    return [this] {
        if (m_runRecord) m_runRecord->Signal(CDO::ProgressEvent);
        return !RunStopRequested();
    };
}

// The %1 in a text is filled by SetErrorInfo from its inserts, so a caller using 1031, 1047 or
// 1048 must pass one.
std::string CManifestParser::ErrorText(unsigned id)
{
    static const struct {
        unsigned id;
        const char* text;
    } kTexts[] = {
        {207, "Unable to create temporary file."},
        {217, "Unable to get status information from server."},
        {1030, "Download Canceled by user"},
        {1031, "Error Decompressing %1"},
        {1032, "Download Cancelled, no response within reasonable time limit"},
        {1033, "Internal Error"},
        {1034, "Download site not responding as expected, probably an old site."},
        {1035, "Merging of content files failed."},
        {1037, "User Download Limit Exceeded."},
        {1038, "Access Denied."},
        {1046, "One or more files failed to download correctly."},
        {1047, "Download stopped, the update took longer than its time limit of %1"},
        {1048, "The update of %1 was not installed: one of its commands failed."},
        {1049, "The update did not run: its folder cannot be used."},
        {1050, "Another update is running."},
    };
    for (const auto& entry : kTexts)
        if (entry.id == id) return entry.text;
    // An id missing from the table gives an empty text; SetErrorInfo then still sets the code,
    // with nothing to describe it.
    return {};
}

// Keeps one description and one code, so a later call replaces an earlier one. The code is the id
// with the top bit set: 1031 is 0x407 and becomes 0x80000407, a negative number as int32_t. An id
// of 0 gives the general text and 0x80000000.
void CManifestParser::SetErrorInfo(unsigned id, const std::vector<std::string>& inserts)
{
    try {
        const std::string pattern = id == 0 ? std::string("Error Occurred!") : ErrorText(id);
        // Built in a local first: if formatting throws, the earlier description and code both stay
        // as they were.
        std::string text = platform::ui::FormatString(pattern, inserts);
        m_resultDescription = std::move(text);
        m_resultCode = static_cast<int32_t>(id | 0x80000000u);
        ServiceTrace().TRACE("SetErrorInfo: %s", m_resultDescription.c_str());
    } catch (...) {
        // Swallowed on purpose of the flow: callers are already handling a failure, and an
        // exception from reporting it would end their clean-up.
        ServiceTrace().TRACE("SetErrorInfo: Error Occurred reporting Failed HRESULT!\n");
    }
}

// Answers false when there is no local copy to write to, when the write reports a negative result
// and when it throws CFileException. Most callers here go on regardless, since the rows in memory
// stay valid.
bool CManifestParser::WriteManifest()
{
    auto& trace = ServiceTrace();
    trace.TRACE("CManifestParser: WriteManifest to file: %s", m_localContentCopy.c_str());
    bool result = false;
    if (!m_localContentCopy.empty()) {
        try {
            result = WriteToFileA(m_localContentCopy.c_str(), 1, ',') >= 0;
            RunStep();
        } catch (const CFileException& e) {
            trace.TRACE("CManifestParser: WriteManifest failed, %s", e.what());
        }
    }
    trace.TRACE("CManifestParser: WriteManifest, return value is %d", result);
    return result;
}

// The result tells whether a content copy was really deleted, not whether the settings were
// cleared: they are cleared in either case. Calling it twice is harmless, the second call finds no
// file and answers false.
bool CManifestParser::ClearContentFileSettings()
{
    // The copy goes before the settings naming it: a kill in between leaves a hand-off naming a
    // missing file, which the next run drops, never a copy nothing names.
    const bool removed =
        !m_localContentCopy.empty() && ::unlink(platform::NativePath(m_localContentCopy).c_str()) == 0;
    if (removed) RunStep();
    auto& settings = ServiceSettings();
    settings.WriteMachineProfileString(m_project, "ContentFileMode", nullptr);
    settings.WriteMachineProfileString(m_project, "ContentFileName", nullptr);
    settings.WriteMachineProfileString(m_project, "ContentFileTarget", nullptr);
    RunStep();
    if (m_localContentCopy.empty()) return false;
    // A gone run's folder that held this hand-off has nothing left to keep.
    RunFolder::SweepGoneRuns();
    return removed;
}

// Must succeed before anything in the project folder is touched. On true this run holds the update
// lock until ProcessDownloadInformation releases it; on false the cause and the error (1049 for an
// unusable folder, 1050 for a busy one) are already set.
bool CManifestParser::TakeProjectFolder()
{
    // A folder already refused is not locked at all; the refusal text itself becomes the cause
    // shown.
    if (!m_folderRefusal.empty()) {
        NoteFailureCause(m_folderRefusal);
        SetErrorInfo(1049);
        return false;
    }
    // The lock gets a limit for its wait and a function that turns false once a stop is requested,
    // so that a cancelled run need not sit out the whole wait.
    const UpdateLock::Result taken =
        m_updateLock.Take(m_projectFolder, m_lockWaitMs, [this] { return !RunStopRequested(); });
    if (taken == UpdateLock::Result::Taken) return true;
    if (taken == UpdateLock::Result::Busy) {
        NoteFailureCause("Another update is working in the folder " + m_projectFolder + " of the update project " +
                         m_project + ", so this one did not start. Try again when it has finished.");
        SetErrorInfo(1050);
    } else {
        NoteFailureCause("The update could not use its folder " + m_projectFolder +
                         " (machine setting DefaultPath of the update project " + m_project +
                         "). Nothing was changed; tell your support desk.");
        SetErrorInfo(1049);
    }
    return false;
}

// Works on files an earlier run left in the folder, so the lock must be held: otherwise it could
// undo the changes of a run still at work. It also has to come before this run opens its own
// journal on the same folder.
bool CManifestParser::RecoverInterruptedApplication()
{
    ServiceTrace().TRACE("CManifestParser: RecoverInterruptedApplication, project folder is '%s'", m_projectFolder.c_str());
    RunFolder::SweepGoneRuns();
    RunFolder::SweepLooseFiles();
    return ApplyJournal::Recover(m_projectFolder);
}

// The application loop looks a group up here by its master list key, hence the upper case. A group
// in this set is not applied even if all its rows look downloaded and expanded.
void CManifestParser::MarkGroupIncomplete(const std::string& groupName) { m_incompleteGroups.insert(ToUpper(groupName)); }

bool CManifestParser::RemoveDownloadedFiles()
{
    bool result = true;
    for (auto& [key, group] : m_masterList) {
        for (auto& file : group.Files()) {
            ServiceTrace().TRACE("CManifestParser: RemoveDownloadedFiles, removing '%s'", file.GetFileName().c_str());
            // Remove stands before the && so that it runs for every file; the other way round, the
            // first failure would leave all later files in place. One failure makes the result
            // false, an empty list gives true.
            result = file.Remove() && result;
        }
    }
    return result;
}

// The count comes in with the failures of the download phase and is raised in place, so the caller
// sees the sum even if it ignores the return value. That sum also decides at the end whether the
// hand-off is kept for a later pass or removed.
int CManifestParser::iProcessUpdateInformation(int& failures, ProgressCallback callback)
{
    auto& trace = ServiceTrace();
    PassProgress progress(callback);
    trace.TRACE("CManifestParser: iProcessUpdateInformation");
    // The share of failures that comes from failed commands. The end of the pass compares the two
    // to see if anything is left that another try could cure.
    int commandFailures = 0;
    std::set<std::string> givenUp;  // groups whose commands failed

    // 1. Expansion.
    trace.TRACE("CManifestParser:  Decompression step.....");
    progress.Text("Decompressing...");
    for (auto& [key, group] : m_masterList) {
        // Asked here and again for each file, because the inner break leaves only the loop over
        // one group's files.
        if (RunStopRequested()) break;
        trace.TRACE("CManifestParser: Examining group '%s' for files needing decompressing...",
                    group.GetGroupName().c_str());
        for (auto& file : group.Files()) {
            if (RunStopRequested()) break;
            trace.TRACE("CManifestParser: Examining file '%s' to see if it needs decompressing ( %d, %d, %d )",
                        file.GetFileName().c_str(), m_mandatoryOnly, file.IsMandatory(), file.NeedsDecompression());
            if ((m_mandatoryOnly && !file.IsMandatory()) || !file.NeedsDecompression()) continue;
            progress.Text("Decompressing " + file.GetFileName());
            // Into a new file of this run's own folder: the content copy goes on naming the
            // download, so a kill at any point leaves a row the next run expands or fetches again.
            // The run's deadline and watch go on: every block written shows progress and hears a stop.
            if (!file.Decompress(callback, NewRunTempFile(), RunKeepGoing())) {
                ++failures;
                // A stop says nothing about the file, so its row is left alone and no cause is
                // noted; the row can be expanded by a later pass.
                if (file.GetFailure() != CFile_::Failure::Stopped) {
                    // Decompress may find the download itself unusable. Then the row must stop
                    // naming it, or a later pass would try the same broken file; with the download
                    // still good, the row keeps its state.
                    if (!file.IsDownloaded()) {
                        SetRowValue(file.GetRow(), kStatusColumn, "FailedMangled");
                        SetRowValue(file.GetRow(), "DownLoadCacheFile", "");
                    }
                    NoteFailureCause(file.GetFailureCause());
                    // An apply-only pass leaves the result description alone; the cause noted
                    // above is kept in both cases.
                    if (!m_applyOnly) SetErrorInfo(1031, {file.GetFileName()});
                }
                // Saved at once, so that a kill during the remaining expansions does not lose the
                // state just set.
                WriteManifest();
            }
            // Counted for a failed expansion too, so the bar moves on with each file handled.
            progress.Step();
        }
    }
    WriteManifest();
    Decompressor().Unload();

    // Remembered apart from the later check, so that "Cancelled" is shown once and a run stopped
    // during expansion never opens a journal.
    const bool cancelledEarly = RunStopRequested();
    if (cancelledEarly) progress.Text("Cancelled");

    // 2. Application, in rounds while a group waits for its dependencies.
    if (!cancelledEarly) {
        ApplyJournal journal(m_projectFolder);
        std::set<std::string> notWhole;  // counted once as failed
        progress.Text("Applying...");
        // Set again below when a group's changes cannot be recorded or a file is not applied. A
        // group given up for its command does not set it, as waiting for another start would not
        // help.
        m_changesPending = false;
        bool anotherRound = true;
        // A round asks for another one only while some group waits for a dependency. Since each
        // wait raises that group's attempts, the rounds come to an end.
        while (anotherRound && !RunStopRequested()) {
            trace.TRACE("CManifestParser:  Application loop.....");
            anotherRound = false;
            for (auto& [key, group] : m_masterList) {
                if (RunStopRequested()) break;
                trace.TRACE("CManifestParser: Applying group '%s'...", group.GetGroupName().c_str());
                // Skipping adds no failure here, because a file that could not be expanded was
                // counted in the first phase.
                if (!group.IsGroupDecompressed()) {
                    trace.TRACE("CManifestParser: group is not decompressed, application of this group will not "
                                "occur");
                    continue;
                }
                if (group.IsGroupApplied()) {
                    trace.TRACE("CManifestParser: group '%s' applied already", group.GetGroupName().c_str());
                    continue;
                }
                trace.TRACE("CManifestParser: group is not applied");
                trace.TRACE("CManifestParser: Items dependant: %d", static_cast<int>(group.Dependancies().size()));
                for (const auto& name : group.Dependancies()) trace.TRACE("\t%s", name.c_str());
                if (!m_masterList.DependedOnItemsApplied(group)) {
                    trace.TRACE("CManifestParser: group '%s' reports dependancy not applied, moving on",
                                group.GetGroupName().c_str());
                    // Bounds the wait for a dependency that is missing, circular or failed. With 3
                    // rows a group at 2 attempts may wait once more (2 <= 2) and goes to 3; next
                    // time 3 <= 2 is false and it no longer asks for a round. Groups listed in the
                    // opposite order of their dependencies still get enough rounds.
                    if (group.GetAttempts() <= m_masterList.GetRowCount() - 1) {
                        trace.TRACE("allowing retry...");
                        anotherRound = true;
                        group.IncrementAttempts();
                    } else {
                        trace.TRACE("retry threshold exceeded, giving up on '%s'", group.GetGroupName().c_str());
                    }
                    continue;
                }
                trace.TRACE("CManifestParser: Dependancies are applied");
                // A group goes in whole or not at all: every member this pass takes must be down
                // and expanded, or none is applied.
                bool whole = m_incompleteGroups.count(key) == 0;
                for (auto& file : group.Files()) {
                    // Rows outside a mandatory-only pass and rows applied earlier do not count
                    // against the group, since the application below skips them by the same tests.
                    if ((m_mandatoryOnly && !file.IsMandatory()) || file.IsApplied()) continue;
                    if (!file.IsDownloaded() || file.NeedsDecompression()) {
                        trace.TRACE("CManifestParser: File isn't downloaded properly, not applying ( '%s' )",
                                    file.GetFileName().c_str());
                        whole = false;
                    }
                }
                if (!whole) {
                    trace.TRACE("CManifestParser: group '%s' is not wholly downloaded, none of its files is applied",
                                group.GetGroupName().c_str());
                    // The insert succeeds only on the group's first visit, so a group seen in
                    // three rounds adds one failure, not three.
                    if (notWhole.insert(key).second) ++failures;
                    continue;
                }
                // What the group will change, recorded before the first change.
                std::vector<std::pair<CFile_*, JournalEntry>> changes;
                for (auto& file : group.Files()) {
                    if ((m_mandatoryOnly && !file.IsMandatory()) || file.IsApplied()) continue;
                    JournalEntry entry;
                    // A false answer only keeps the file out of the journal; the loop below still
                    // tries to apply it. The pointer ties each entry to its file, which the roll
                    // back needs to tell whose entry may go.
                    if (file.PrepareApply(entry)) changes.emplace_back(&file, entry);
                }
                std::vector<JournalEntry> entries;
                for (const auto& change : changes) entries.push_back(change.second);
                // Nothing has been changed yet at this point, so a group that cannot be recorded
                // is left without a roll back. Applying it anyway would leave a kill with no way
                // back.
                if (!journal.Begin(entries)) {
                    trace.TRACE("CManifestParser: unable to record the changes of group '%s', not applying it",
                                group.GetGroupName().c_str());
                    ++failures;
                    m_changesPending = true;
                    continue;
                }
                bool groupFailed = false;
                bool commandFailed = false;
                bool stopped = false;
                for (auto& file : group.Files()) {
                    // Looked at between files, so a file whose application has begun is finished
                    // first. The stop adds no failure, but the members already applied are rolled
                    // back below.
                    if (RunStopRequested()) {
                        stopped = true;
                        break;
                    }
                    trace.TRACE("CManifestParser: considering applying file '%s'", file.GetFileName().c_str());
                    if (m_mandatoryOnly && !file.IsMandatory()) {
                        trace.TRACE("CManifestParser: not applying file, not part of this package");
                        continue;
                    }
                    if (file.IsApplied()) {
                        trace.TRACE("CManifestParser: file already applied");
                        continue;
                    }
                    trace.TRACE("CManifestParser: file not applied yet");
                    progress.Text("Applying " + file.GetFileName());
                    const int result = file.Apply();
                    if (result == CFile_::Applied) {
                        trace.TRACE("CManifestParser: file '%s' applied", file.GetFileName().c_str());
                        // Saved with the whole group further down, after a roll back has had the
                        // chance to correct the row.
                        SetRowValue(file.GetRow(), kStatusColumn, "AppliedSuccessfully");
                        progress.Step();
                        continue;
                    }
                    ++failures;
                    groupFailed = true;
                    // A command that failed fails again at every later try: the group is given up
                    // and told, not left for the applier. A run stopped while a program ran is not
                    // such a failure.
                    if (result == CFile_::CommandsFailed && !RunStopRequested()) {
                        trace.TRACE("CManifestParser: error running install commands for ( '%s' )",
                                    file.GetFileName().c_str());
                        commandFailed = true;
                        ++commandFailures;
                        const std::string cause = file.GetFailureCause() +
                                                  " The files of its group were put back as they were; tell your "
                                                  "support desk.";
                        NoteFailureCause(cause);
                        // An apply-only pass may give up several groups and has a single result
                        // description, so their messages are collected in a list instead of
                        // replacing one another.
                        if (!m_applyOnly)
                            SetErrorInfo(1048, {file.GetFileName()});
                        else
                            m_givenUpReports.push_back(
                                platform::ui::FormatString(ErrorText(1048), {file.GetFileName()}) + "\n\n" + cause);
                        break;
                    }
                    if (result == CFile_::CommandsFailed)
                        trace.TRACE("CManifestParser: error running install commands for ( '%s' )",
                                    file.GetFileName().c_str());
                    else
                        trace.TRACE("CManifestParser: file '%s' not applied", file.GetFileName().c_str());
                    // Reached by a file that was not applied and by a command that failed while
                    // the run was being stopped. Both may succeed later, so the row is left in a
                    // state that asks for another try.
                    m_changesPending = true;
                    SetRowValue(file.GetRow(), kStatusColumn, "ApplicationFailed");
                    NoteFailureCause(file.GetFailureCause());
                    break;
                }
                if (groupFailed || stopped) {
                    if (groupFailed)
                        trace.TRACE("CManifestParser: Error detected applying a member of a file group, rolling back "
                                    "group.");
                    else
                        trace.TRACE("CManifestParser: run stopped while applying a file group, rolling back group.");
                    std::vector<JournalEntry> restored;
                    for (auto& file : group.Files()) {
                        trace.TRACE("CManifestParser: attempting roll back of '%s'", file.GetFileName().c_str());
                        // A member whose file this pass replaced is back to its old file: the
                        // applier must do it again, so it never stays "AppliedSuccessfully".
                        const bool replaced = file.ReplacedTarget();
                        // Must come after ReplacedTarget was read: a successful roll back changes
                        // that answer, and the row would then wrongly stay marked as applied.
                        const bool back = file.Rollback();
                        if (replaced) SetRowValue(file.GetRow(), kStatusColumn, "ApplicationFailed");
                        if (!back) continue;
                        // Suppose A and B were changed and only A could be put back: restored
                        // holds A's entry, and B's stays in the journal. A file without an entry
                        // matches nothing here.
                        for (const auto& change : changes)
                            if (change.first == &file) restored.push_back(change.second);
                    }
                    // A member that could not be put back stays in the journal for the next start.
                    journal.Forget(restored);
                    // Has to follow the roll back, which marks replaced members
                    // "ApplicationFailed"; every row of the group is overwritten, so no member is
                    // left for the applier.
                    if (commandFailed) {
                        for (auto& file : group.Files()) SetRowValue(file.GetRow(), kStatusColumn, kCommandsFailed);
                        givenUp.insert(key);
                    }
                } else {
                    m_installedFiles += static_cast<int>(changes.size());
                    // A failed commit neither undoes the group nor counts as a failure: the new
                    // files are in place, only the backups remain.
                    if (!journal.Commit(entries))
                        trace.TRACE("CManifestParser: group '%s' applied, its backups are left to the next start",
                                    group.GetGroupName().c_str());
                }
                // Written once the group is settled either way, so the saved rows match the files
                // on disk before the next group starts.
                WriteManifest();
                trace.TRACE("CManifestParser: b.o.l., Manifest written");
            }
        }
        trace.TRACE("Application loop complete...");
        trace.TRACE("After application, the manifest contents are:\r\n%s", FormatAsLogDump().c_str());
    }

    // 3. Clean-up: the applied rows' downloads first, then the hand-off naming them, so a kill in
    // between leaves rows marked applied, never downloads nothing names.
    for (auto& [key, group] : m_masterList) {
        // Runs after a stop as well, so that a cancelled run also drops the backups and expanded
        // files it no longer needs.
        for (auto& file : group.Files()) {
            // A backup whose restore failed is the only copy of the previous file: it stays.
            if (file.ReplacedTarget() && !file.IsApplied()) continue;
            trace.TRACE("CManifestParser: ProcessUpdateInformation, removing backup file for '%s'",
                        file.GetFileName().c_str());
            file.RemoveBackupFile();
            // The downloads of a given-up group go as well, because its rows are fetched again by
            // the next download run.
            if (file.IsApplied() || givenUp.count(key) != 0)
                file.Remove();
            else
                file.RemoveExpanded();  // the next pass expands the download again
        }
    }
    // Asked afresh, since a stop may have come during application.
    const bool cancelled = RunStopRequested();
    if (!cancelled && failures == 0) {
        progress.Text("Cleaning up");
        trace.TRACE("CManifestParser: ProcessUpdateInformation, success, deleting content file '%s', removing reg key "
                    "entry, removing backup files, removing temp files.",
                    m_localContentCopy.c_str());
        ClearContentFileSettings();
        progress.Step();
    } else if (!cancelled && failures == commandFailures) {
        // Nothing is left that a later start could finish: the hand-off goes, once.
        trace.TRACE("CManifestParser: ProcessUpdateInformation, %d group(s) given up for a failed command, removing "
                    "the content file '%s' and its reg key entry.",
                    commandFailures, m_localContentCopy.c_str());
        // With 2 failures that are both failed commands the hand-off is removed here. With 3
        // failures, 2 of them commands, the third may still be cured, so the branch below keeps
        // the hand-off and saves the rows.
        ClearContentFileSettings();
    } else if (!cancelled) {
        trace.TRACE("CManifestParser: ProcessUpdateInformation,  not a complete success, performing needed cleanup");
        WriteManifest();
    } else if (!cancelledEarly) {
        // A run stopped during expansion has shown this text already.
        progress.Text("Cancelled");
    }
    trace.TRACE("CManifestParser: ProcessUpdateInformation, returning %d", failures);
    return failures;
}
