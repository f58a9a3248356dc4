// The manifest engine of one update run for one project. CManifestParser is itself the
// project's content table (a comma table, CfgTables' CDelimitedArray) and holds the project's
// settings: the default folder, the update site and the user's branch on it.
//
// Settings are read from the service's settings (ServiceContext.h). Every URL of the project
// uses the Site setting's scheme ("http://" or "https://"; "https://" when it names none), and the
// values put into a URL are percent-encoded. Paths named by the content file are confined to the
// project's folder (ProjectFolder.h); the text functions here never touch files.
#pragma once

#include "libs/cfgtables/DelimitedArray.h"
#include "update/downloader/FileGroup.h"
#include "update/downloader/ProgressData.h"
#include "update/downloader/RunFolder.h"
#include "update/downloader/UpdateLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <functional>
#include <string>
#include <vector>

class CDO;
class IRunView;

class CManifestParser : public CDelimitedArray {
public:
    static constexpr const char* kDefaultGetScript = "cgi-bin/GetFile.pl?Command=GetFile&";

    CManifestParser();
    ~CManifestParser() override;

    // Reads the project's settings: DefaultPath, PromptThreshold, Site (split by ParseSiteString),
    // GetScript and the site's UBranch, and the paths no update may reach (ProjectFolder.h).
    // Returns true; a project folder a run may not use is kept as GetProjectFolderRefusal.
    bool Init(const std::string& project);

    // --- Folders and commands (text only) ---------------------------------------------------
    // A row's HomeDir against the default folder: empty gives the default folder; a leading
    // backslash gets the current drive ("C:"); a drive, no backslash at all, or a leading ".\"
    // leaves it as it is; anything else is appended to the default folder.
    static std::string sResolveDirectoryInformation(const std::string& home, const std::string& defaultFolder);
    // Command trimmed and ended with ";", followed by ZipCommand with its placeholders
    // (%FTPFile%, %TargetFile%, %TargetPathNoQuote%, %TargetPath%, %DefDir%, %TargetDir%) replaced.
    static std::string sResolveCommands(const std::string& command, const std::string& zipCommand,
                                        const std::string& defaultFolder, const std::string& homeFolder,
                                        const std::string& ftpFile, const std::string& fileName);
    // The machine setting DefaultPath of the project, empty when missing.
    std::string sGetDefaultPath() const;
    // The drive number of the process (A = 1); the host has one drive, mapped as C:.
    static int CurrentDriveNumber() { return 3; }

    // --- Site and URLs --------------------------------------------------------------------------
    // Splits the Site setting: scheme taken off ("https://" when none), then the site up to the
    // first '?', '/' or '\' and the site path after it, each ended with '/' when not empty.
    void ParseSiteString(std::string& site, std::string& sitePath);
    static void SplitSiteSetting(const std::string& setting, std::string& scheme, std::string& site,
                                 std::string& sitePath);
    // The per-user value item of section "URLs\<host of site>".
    static std::string sGetSiteSpecificInfo(const std::string& site, const std::string& item,
                                            const char* defaultValue);
    static std::string sGetUBranch(const std::string& site);
    // scheme + site + GetScript + "UserID=" + branch + "&FileName=" + site path + file name.
    std::string sBuildGetFileURL(const std::string& fileName) const;
    // Seconds to fetch totalBytes at the rate measured; 0 when nothing was measured.
    static uint32_t CalculateDownloadSeconds(uint32_t measuredBytes, uint32_t measuredMilliseconds, uint32_t totalBytes);
    // Where a question to the user before downloading would go; always yes.
    virtual bool ConfirmDownload() { return true; }

    // A new empty file (prefix "kwd", mode 0600) in the temporary folder; empty on failure.
    static std::string sGetTempFileName();
    // A new empty file (prefix "kwd", mode 0600) in the run's own temporary folder (RunFolder.h),
    // made with the first; empty on failure.
    std::string NewRunTempFile();
    // The run's temporary folder; empty before its first file.
    const std::string& GetRunFolder() const { return m_runFolder.Path(); }

    // --- Content table: the row cursor and the cells of the current row ---------------------
    // Cursor to -1, before the first row; true.
    bool ResetRowCursor();
    // Cursor + 1; true while it is below the row count.
    bool NextRow();
    // Stores row as the cursor even when it is out of range; true when 0 <= row < count.
    bool SetRowCursor(int32_t row);
    int32_t GetRowCursor() const { return m_rowCursor; }
    // A missing column or a cursor out of range reads as an empty text.
    std::string GetRowValue(unsigned column) const;
    std::string GetRowValue(const std::string& columnName) const;
    // Stores text in the current row's cell; a missing column or row changes nothing. True.
    bool SetRowValue(unsigned column, const std::string& text);
    bool SetRowValue(const std::string& columnName, const std::string& text);
    // SetRowCursor(row), then the store when the row exists; false (nothing stored) when not.
    bool SetRowValue(int32_t row, unsigned column, const std::string& text);
    bool SetRowValue(int32_t row, const std::string& columnName, const std::string& text);

    // "None" 0, "LZW" 1, "ZLIB" 2, "RTPatch" 3 (exact case); anything else, "" included, 1.
    static int ConvertCompressionType(const std::string& name);

    // --- Settings read by Init ----------------------------------------------------------------
    const std::string& GetProject() const { return m_project; }
    const std::string& GetDefaultFolder() const { return m_defaultFolder; }
    // The default folder as an absolute host path: the folder paths named by the content file
    // must stay in.
    const std::string& GetProjectFolder() const { return m_projectFolder; }
    // Why no run may work in the project folder, for the user; empty when one may.
    const std::string& GetProjectFolderRefusal() const { return m_folderRefusal; }
    // How long a run waits for another update of the same project folder to end.
    void SetLockWaitMilliseconds(uint32_t ms) { m_lockWaitMs = ms; }
    // The Site setting as written.
    const std::string& GetSiteSetting() const { return m_siteSetting; }
    const std::string& GetScheme() const { return m_scheme; }
    const std::string& GetSite() const { return m_site; }
    const std::string& GetSitePath() const { return m_sitePath; }
    const std::string& GetUserBranch() const { return m_userBranch; }
    const std::string& GetScript() const { return m_getScript; }
    const std::string& GetContentFileName() const { return m_contentFileName; }
    int32_t GetPromptThreshold() const { return m_promptThreshold; }

    // --- Expansion, application and clean-up of the selected rows (ManifestPass.cpp) ----------
    // Expands the compressed downloads, applies the groups of the master list in dependency order
    // (a group whose member fails is rolled back), records every outcome in the content table and
    // removes backups; failures counts every failed expansion and application. Returns failures.
    int iProcessUpdateInformation(int& failures, ProgressCallback progress);
    // Deletes the downloaded copy of every row of every group; false when one was not deleted.
    bool RemoveDownloadedFiles();
    // Puts back a group an interrupted pass left half applied in the project's folder, and
    // removes its backups and temporaries (ApplyJournal.h), and the temporary folders of gone
    // runs (RunFolder.h); true when nothing is left open in the project's folder.
    // Runs before anything else of a download run or an applier's pass.
    bool RecoverInterruptedApplication();
    // Groups known to hold a row whose download failed, though the pass has none of it: such a
    // group is not applied (upper-case names).
    void MarkGroupIncomplete(const std::string& groupName);
    // Writes the table to the local content copy (replacing it whole); false when it fails.
    bool WriteManifest();
    // Deletes the project's ContentFileMode, ContentFileName and ContentFileTarget and the local
    // content copy; whether the copy was deleted.
    bool ClearContentFileSettings();
    // Records the text of id (its %1.. replaced by inserts) and id | 0x80000000 as the result.
    void SetErrorInfo(unsigned id, const std::vector<std::string>& inserts = {});
    // The service's text of an error id; empty for an unknown id.
    static std::string ErrorText(unsigned id);

    // --- Content file of the run (ManifestLoad.cpp) -----------------------------------------------
    // Fetches the project's content file into a new local copy, loads it (DownLoadCacheFile and
    // UpgradeStatus blanked: they are this machine's), merges the copy an unfinished run left and
    // only then names the new copy in ContentFileName and ContentFileTarget. On failure the new
    // copy is deleted and the hand-off keeps naming the previous one. True when a table is loaded.
    bool LoadManifest(const std::string& project);
    // Carries over from the previous copy what this machine has done: a downloaded file whose
    // row has the same CRC keeps its cache file, status and NeedsDecompression; another CRC
    // deletes that file. False when the previous copy cannot be loaded.
    bool MergeContentFiles(const std::string& previousCopy);
    // Whether path is a "kwd" file of the service's temporary folder, directly or in a run's
    // folder: the only cache files a content table may make the service read, copy or delete.
    static bool IsServiceCacheFile(const std::string& path);
    void SetRequestedFile(const std::string& file) { m_requestedFile = file; }
    const std::string& GetRequestedFile() const { return m_requestedFile; }
    bool IsAccessDenied() const { return m_accessDenied; }
    // Set when the content file could not be fetched for a connection failure (message 223).
    bool HadConnectionFailure() const { return m_connectionFailed; }
    int32_t GetContentDownloadSize() const { return m_contentDownloadSize; }

    // --- Selection and download passes (ManifestSelect.cpp) ----------------------------------------
    struct RunCounters {
        uint32_t totalBytes = 0;
        uint32_t mandatoryBytes = 0;
        uint32_t mandatoryCount = 0;
        uint32_t totalUnits = 0;
        uint32_t mandatoryUnits = 0;
    };
    // value / divisor (divisor 0 counts as 1) when above minimum, else minimum + 1.
    static uint32_t UnitsOf(uint32_t value, uint32_t divisor, uint32_t minimum);
    // value increased by percent, truncated.
    static uint32_t AddPercent(uint32_t value, uint32_t percent);
    // 3 -> 2 -> 1 -> 0.
    static int NextWorst(int code);
    // The candidate stepped down until codes holds it; an empty set leaves it; never below 0.
    static int PickBest(int candidate, const std::set<int>& codes);
    // HKLM Software\Tolvane\<component> value Capabilities (strings only); empty when missing.
    static std::string sGetInterestedPartiesInformation(const std::string& component);
    // The best compression code (0..3) every component named in the list can read; blanks give 1.
    static int DetermineDownloadtype(const std::string& interestedParties);
    // Chooses the requested and forced rows, brings their statuses up to date, picks their
    // variants and fills the master list and the counters. 0, -8 stopped, -4 no rows.
    int iSelectRows(ProgressCallback callback);
    // At most two passes over the groups (mandatory ones only when so chosen), recording each
    // download's status; the flags and the count returned are those of the rows still missing.
    int iDownloadFiles(ProgressCallback callback);
    // --- The run (ManifestRun.cpp) -----------------------------------------------------------------
    // One whole run: view shown on this thread, a worker doing the work, a watch stopping a stalled
    // worker. The caller's result is in the result code and description. Returns 0.
    int ProcessDownloadInformation(const std::string& project, const std::string& file, IRunView& view);
    static int iRunDownload(CDO* record);
    int iProcessDownloadInformation(CDO* record);
    void iMonitorDownload(CDO* record);
    // Milliseconds without progress after which the watch stops the worker.
    void SetWatchMilliseconds(uint32_t ms) { m_watchMs = ms; }
    // Set when the watch stopped the run at its time limit (setting RunTimeLimitMs).
    bool IsDeadlineReached() const { return m_deadlineReached; }
    // Why the run failed, in words for the user: the first failure's cause, or the watch's
    // reason when it stopped the run. Empty when none is known.
    std::string GetFailureCause() const;
    void NoteFailureCause(const std::string& cause);
    void SetStopCause(const std::string& cause);
    static std::string ConnectionFailureText();
    // The applier's groups given up for a failed or refused command, one text each: which update
    // was not installed, the command and its cause, as the download run's window words them.
    const std::vector<std::string>& GivenUpReports() const { return m_givenUpReports; }

    // --- The applier's pass over a downloaded hand-off (ManifestApply.cpp) ------------------------
    // Special files: names kept trimmed of blanks, tabs and line feeds, in upper case. The flag
    // tells whether any row the pass took names one.
    void ClearSpecialFileList();
    void AddToSpecialList(const std::string& name);
    bool IsSpecialFile(const std::string& name) const;
    bool WasSpecialFileUpdateAttempted() const { return m_specialFileAttempted; }
    // Applies the project's pending rows ("Downloaded" or "ApplicationFailed") from the content
    // file the download run left: no download, no server, no cancellation. An unreadable content
    // file is forgotten (ClearContentFileSettings). Returns the failures of the application pass,
    // 0 when it did not run.
    int32_t ProcessUpdateInformation(const std::string& project, ProgressCallback callback);
    enum class LocalContent { Failed, None, Loaded, Refused };
    // Init, then the content file named by ContentFileName, with ContentFileMode and
    // ContentFileTarget; None when the project names no content file.
    LocalContent LoadLocalManifest(const std::string& project);
    const std::string& GetTargetFile() const { return m_targetFile; }

    // How the run ended, for the window: 3 cancelled, 4 access denied, 5 limit exceeded,
    // 1 an error recorded or downloads failed, else 0 (in this order).
    int GetDoneCode() const;
    bool HaveDownloadsFailed() const { return m_downloadsFailed; }
    bool IsLimitExceeded() const { return m_limitExceeded; }
    const RunCounters& GetCounters() const { return m_counters; }
    bool IsNamedFileFound() const { return m_namedFileFound; }
    bool IsNamedFileCurrent() const { return m_namedFileCurrent; }
    bool IsAllCurrent() const { return m_allCurrent; }
    // Files the application passes of this parser put in place (whole groups, committed).
    int InstalledFileCount() const { return m_installedFiles; }

    CMasterList& GetMasterList() { return m_masterList; }
    void SetRunRecord(CDO* record) { m_runRecord = record; }
    CDO* GetRunRecord() const { return m_runRecord; }
    void SetMandatoryOnly(bool mandatoryOnly) { m_mandatoryOnly = mandatoryOnly; }
    bool IsMandatoryOnly() const { return m_mandatoryOnly; }
    bool HasChangesPending() const { return m_changesPending; }
    void SetLocalContentCopy(const std::string& path) { m_localContentCopy = path; }
    const std::string& GetLocalContentCopy() const { return m_localContentCopy; }
    int32_t GetResultCode() const { return m_resultCode; }
    const std::string& GetResultDescription() const { return m_resultDescription; }

protected:
    // Seconds to fetch bytes at the rate the content file came in (CalculateDownloadSeconds).
    virtual uint32_t EstimateDownloadSeconds(uint32_t bytes) const;
    bool LoadAndMerge(const std::string& project, const std::string& previous);
    int iRunSelectedWork(CDO* record);
    void ReportConnectionFailure();

    // Whether the run was cancelled (or stopped) since it began.
    bool RunStopRequested() const;
    // Asked between steps of the run's local work (rows loaded, blocks expanded): shows the
    // watch progress and answers false once the run is to stop.
    std::function<bool()> RunKeepGoing();

    // Refuses a project folder no run may use, then takes the folder's update lock (waiting at
    // most the lock wait); false, with the cause noted, when the run may not go on.
    bool TakeProjectFolder();

    // Moves the cache files the merge carried over from an earlier run's folder into this run's,
    // so that folder can go; true when a row changed.
    bool AdoptCarriedCacheFiles();

    CMasterList m_masterList;
    RunFolder m_runFolder;
    CDO* m_runRecord = nullptr;
    std::string m_localContentCopy;
    bool m_mandatoryOnly = false;
    bool m_changesPending = false;
    int32_t m_resultCode = 0;
    std::string m_resultDescription;

    std::string m_project;
    std::string m_requestedFile;
    bool m_accessDenied = false;
    bool m_connectionFailed = false;
    IRunView* m_view = nullptr;
    std::thread m_monitor;
    uint32_t m_watchMs = 30000;
    std::atomic<bool> m_deadlineReached{false};
    mutable std::mutex m_causeLock;
    std::string m_failureCause;
    std::vector<std::string> m_givenUpReports;
    bool m_stopCauseSet = false;
    bool m_connectionReported = false;
    bool m_downloadsFailed = false;
    bool m_limitExceeded = false;
    bool m_namedFileFound = false;
    bool m_namedFileCurrent = false;
    bool m_allCurrent = true;
    int m_installedFiles = 0;
    RunCounters m_counters;
    std::string m_contentFileName;
    std::string m_defaultFolder;
    std::string m_projectFolder;
    std::string m_folderRefusal;
    UpdateLock m_updateLock;
    uint32_t m_lockWaitMs = 60000;
    std::string m_siteSetting;
    std::string m_scheme = "https://";
    std::string m_site;
    std::string m_userBranch;
    std::string m_sitePath;
    std::string m_getScript;
    int32_t m_contentDownloadSize = 0;
    int32_t m_contentDownloadTime = 0;
    int32_t m_promptThreshold = 30;
    int32_t m_rowCursor = -1;
    std::set<std::string> m_specialFiles;
    std::set<std::string> m_incompleteGroups;
    bool m_specialFileAttempted = false;
    // The applier's pass: a failed expansion only counts, it records no error.
    bool m_applyOnly = false;
    std::string m_targetFile;
};
