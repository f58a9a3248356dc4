// One row of a project's content file as the engine works on it (CFile_): where the file comes
// from, where the downloaded copy lies, where it goes, the checksums that prove each stage, and
// three flags (downloaded, decompressed, applied).
//
// The target is the row's home folder merged with its file name and must lie in the project's
// folder; outside it nothing is read, replaced or deleted. Putting a file in place never destroys
// the old one: the copy is written beside the target and renamed over it, and a target another
// process holds with a deny-write share lock counts as in use. A rollback restores the previous
// file whenever this apply replaced the target, and deletes it when there was none before.
//
// No operation throws: transfer failures become Download's codes, file failures false or 0.
#pragma once

#include "update/downloader/AsyncInetFile.h"
#include "update/downloader/ProgressData.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CDO;
struct JournalEntry;

// The transfer of one row's file, reporting to the run's record.
class CFileDownloadTransfer : public CAsyncInetFile {
public:
    using Clock = std::function<long long()>;  // milliseconds, monotonic

    explicit CFileDownloadTransfer(CDO* record, Clock clock = {});
    ~CFileDownloadTransfer() override;
    // Off: the record only hears of progress and bytes (the content file); the window's bars and
    // texts are left alone.
    void SetWindowReports(bool on) { m_toWindow = on; }

    void OnBegin(DWORD length) override;
    bool OnProgress(DWORD received) override;
    void OnEnd() override;
    // A cancelled or stopped run ends a transfer that waits for data.
    bool StopWanted() const override;

    long long GetElapsedMilliseconds() const { return m_elapsed; }
    // The progress text for received of length bytes after elapsedMs.
    static std::string ProgressText(DWORD received, DWORD length, long long elapsedMs);

private:
    long long Now() const;
    void EndOfBody();

    CDO* m_record;
    bool m_toWindow = true;
    bool m_inBody = false;
    DWORD m_counted = 0;
    Clock m_clock;
    long long m_start = 0;
    long long m_elapsed = 0;
    DWORD m_length = 0;
};

class CFile_ {
public:
    enum DownloadResult : int {
        NothingFetched = 0,
        Downloaded = 1,
        UnexpectedError = 2,
        Failed = 3,
        InternetError = 4,
        ServerCode203 = 5,
        ServerCode204 = 6,
    };
    enum ApplyResult : int { NotApplied = 0, Applied = 1, CommandsFailed = 4 };

    // Manifest form: the content file itself.
    CFile_(std::string url, std::string fileName, std::string cacheFile, std::string downloadFileName);
    // Download form: stores the row and decides whether it must be fetched. projectFolder is
    // ProjectFolderOf(DefaultPath): targets outside it are never touched.
    CFile_(int32_t row, CDO* record, std::string url, bool downloadedByStatus, bool appliedByStatus,
           std::string homeFolder, const std::string& fileName, std::string cacheFile, std::string downloadFileName,
           std::string downloadChecksum, std::string size, std::string crc, const std::string& versionText,
           std::string commands, std::string updateDate, bool canBackVersion, bool forceDownload, bool snoozable,
           bool needsDecompression, int32_t compressionType, std::string projectFolder);
    // Application form: files already on disk.
    CFile_(int32_t row, bool downloaded, bool appliedCandidate, std::string homeFolder, const std::string& fileName,
           std::string cacheFile, std::string commands, std::string updateDate, bool needsDecompression,
           int32_t compressionType, std::string projectFolder);
    CFile_(const CFile_&) = default;
    CFile_& operator=(const CFile_&) = default;

    bool IsDownloaded() const;
    bool IsApplied() const;
    bool NeedsDecompression() const { return m_needsDecompression; }
    bool IsMandatory() const { return m_forceDownload && !m_snoozable; }
    int32_t GetRow() const { return m_row; }
    std::string GetFileName() const { return m_fileName; }
    uint32_t GetSize() const;
    const std::string& GetSizeText() const { return m_size; }
    int32_t GetDownloadMilliseconds() const { return m_downloaded ? m_downloadTime : -1; }
    const std::string& GetCacheFile() const { return m_cacheFile; }
    const std::string& GetBackupFileName() const { return m_backupFileName; }
    // The target: the home folder (with a final '\') merged with the file name.
    std::string TargetPath() const;
    // Whether the last apply put the cache file over the target (its rollback restores).
    bool ReplacedTarget() const { return m_replacedTarget; }
    // The applier's form of Apply: a target that cannot be replaced (in use, or its folder
    // refuses) goes to platform/setup, which installs it at once when it can or queues it for the
    // next start; the row is still not applied (0), and is taken again at the next start.
    void SetInstallOnRestart(bool on) { m_installOnRestart = on; }
    // The manifest form's run: its transfer stops with the run and counts for the run's watch.
    void SetRunRecord(CDO* record) { m_record = record; }
    // The most bytes a download may bring, and the words a longer body is refused with; by
    // default the row's size (with a compressed variant's overhead), and the machine setting
    // MaximumFileSize for a row without a size.
    void SetSizeLimit(uint64_t limit, std::string refusal)
    {
        m_sizeLimit = limit;
        m_limitRefusal = std::move(refusal);
    }
    uint64_t BodyLimit() const;
    // The most bytes the expansion of a compressed row may give: its declared size, never more
    // than the machine setting MaximumFileSize.
    uint64_t ExpansionLimit() const;
    // The words a file past MaximumFileSize is refused with.
    static std::string MachineBoundRefusal(const std::string& shownName, uint64_t limit);
    // The temporary the download goes to, when the row gets one only as it is fetched.
    void SetCacheFile(const std::string& cacheFile) { m_cacheFile = cacheFile; }
    // The expanded file, once Decompress made it; empty before.
    const std::string& GetExpandedFile() const { return m_expandedFile; }

    // Why the last Download failed. TimedOut and TooLarge would fail the same way again at once.
    enum class Failure { None, Stopped, TimedOut, TooLarge, Damaged, Refused, Unreachable, NotWritten };
    Failure GetFailure() const { return m_failure; }
    // The failure in words for the user, with what to do and, in brackets, its code.
    const std::string& GetFailureCause() const { return m_failureCause; }
    // Names what Apply will do to the target (its host path, whether it exists, the backup it
    // will make) for the pass's journal; false when the target lies outside the project folder.
    bool PrepareApply(JournalEntry& entry);

    int Download();
    // Expands the download into output (a new empty file of the run's own folder, never beside
    // the download), at most ExpansionLimit() bytes, checked against the row's CRC; keepGoing as
    // the expander's. On success Apply takes output and the download stays as the content copy
    // names it. On failure output goes; a download that cannot give the row's file (damaged, past
    // its bound, no expander) goes too and the row counts as not downloaded, so the next run
    // fetches it again. GetFailureCause says why.
    bool Decompress(ProgressCallback callback, const std::string& output, const std::function<bool()>& keepGoing = {});
    int Apply();
    bool Rollback();
    bool RemoveBackupFile();
    // Removes the download and the expansion.
    bool Remove();
    // Removes the expansion only; the row needs expanding again.
    void RemoveExpanded();

    // path + ".$bak$", with one "x" more for every such file already there.
    static std::string MakeBackupFileName(const std::string& path);
    // Gives path the update date ("M/D/YYYY H:MM:SS", fractions cut, read as UTC) as its access
    // and modification times.
    bool SetFileDateTime(const std::string& path);
    // Gives the owner write permission; a missing path is a success.
    static bool ClearReadOnly(const std::string& path);

private:
    // What Apply puts in place: the expansion, else the download.
    const std::string& SourceFile() const { return m_expandedFile.empty() ? m_cacheFile : m_expandedFile; }
    void DecideDownload(bool canBackVersion, const std::string& versionText);
    // The target as a host path inside the project's folder; false outside.
    bool ConfinedTarget(std::string& hostPath) const;
    void InstallThroughSetup(const std::string& target, bool existed);

    int32_t m_row = 0;
    std::string m_url;
    std::string m_fileName;
    std::string m_cacheFile;
    std::string m_expandedFile;
    std::string m_downloadFileName;
    std::string m_downloadChecksum;
    std::string m_size;
    std::string m_declaredSize;  // the row's size as the content file gave it
    std::string m_crc;
    int32_t m_compressionType = 0;
    bool m_downloaded = false;
    int32_t m_downloadTime = 0;
    bool m_applied = false;
    std::string m_backupFileName;
    std::string m_commands;
    std::string m_homeFolder;
    bool m_needsDecompression = false;
    CDO* m_record = nullptr;
    bool m_forceDownload = true;
    bool m_snoozable = false;
    std::string m_updateDate;
    std::string m_projectFolder;
    // What the last apply did to the target, for its rollback.
    bool m_replacedTarget = false;
    bool m_targetExisted = false;
    bool m_installOnRestart = false;
    bool m_reportToWindow = true;
    std::optional<uint64_t> m_sizeLimit;
    std::string m_limitRefusal;
    Failure m_failure = Failure::None;
    std::string m_failureCause;

    int Fail(Failure failure, std::string cause, int result);
};
