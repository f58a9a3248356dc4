// The first half of a run's work: the rows chosen, the variant every interested component can
// read, the estimate, and the download passes over the master list's groups.
#include "update/downloader/ContentFile.h"
#include "update/downloader/FileRow.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/ManifestSteps.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include "libs/commonutil/RegistryUtil.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Directories, missing paths and zero-length files count as not there, so a path that passes names
// a regular file with at least one byte in it.
bool NonEmptyFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}
}  // namespace

// Divides rounding down, but a quotient equal to or below minimum is replaced by minimum + 1. With
// divisor 1000 and minimum 0, 2500 gives 2 and 500 gives 1. A zero divisor is treated as 1 to
// avoid dividing by zero.
uint32_t CManifestParser::UnitsOf(uint32_t value, uint32_t divisor, uint32_t minimum)
{
    const uint32_t quotient = value / (divisor == 0 ? 1 : divisor);
    return quotient > minimum ? quotient : minimum + 1;
}

uint32_t CManifestParser::AddPercent(uint32_t value, uint32_t percent)
{
    // The product is taken in 64 bits because it passes 32 bits long before the result does:
    // 3,000,000,000 plus 10 percent goes through 330,000,000,000. The division drops the fraction,
    // so 55 plus 10 percent is 60.
    return static_cast<uint32_t>(static_cast<uint64_t>(value) * (100 + percent) / 100);
}

// Goes one step down the ranking 3, 2, 1, 0. Any other code gives 0, so repeated calls end there,
// which is what lets PickBest's loop finish.
int CManifestParser::NextWorst(int code)
{
    ServiceTrace().TRACE("CManifestParser: NextWorst, input is %d", code);
    const int next = code == 3 ? 2 : code == 2 ? 1 : 0;
    ServiceTrace().TRACE("CManifestParser: Nextworst, returning %d", next);
    return next;
}

// Keeps candidate when codes holds it, otherwise steps it down to the nearest lower code in the
// set. Candidate 3 with codes {1, 2} becomes 2; candidate 2 with codes {3} falls through 1 to 0,
// since the search never goes up. An empty set leaves candidate as it was.
int CManifestParser::PickBest(int candidate, const std::set<int>& codes)
{
    ServiceTrace().TRACE("CManifestParser: PickBest, lastcalc is %d, Next to look at size is %d", candidate,
                         static_cast<int>(codes.size()));
    // Stepping down ends at 0 (None) even when the set holds no code that low.
    if (!codes.empty())
        while (candidate > 0 && codes.count(candidate) == 0) candidate = NextWorst(candidate);
    ServiceTrace().TRACE("CManifestParser: PickBest, returning %d", candidate);
    return candidate;
}

// Reads the component's Capabilities string from its key under HKEY_LOCAL_MACHINE. A missing key,
// a failed query and a value of a non-string type all end in an empty result, which the caller
// cannot tell apart. DetermineDownloadtype then has no codes to offer, and PickBest leaves its
// candidate alone.
std::string CManifestParser::sGetInterestedPartiesInformation(const std::string& component)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CManifestParser: sGetInterestedPartiesInformation, component is '%s'", component.c_str());
    const std::string path = "Software\\Tolvane\\" + component;
    trace.TRACE("CManifestParser: path is '%s'", path.c_str());
    std::string value;
    using namespace platform::registry;
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        trace.TRACE("CManifestParser: RegOpenKeyEx failed with %d", static_cast<int>(status));
    } else {
        trace.TRACE("CManifestParser:  opened registry key...");
        std::string buffer(4096, '\0');
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(buffer.size());
        status = RegQueryValueEx(key, "Capabilities", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status != ERROR_SUCCESS) {
            trace.TRACE("CManifestParser: RegQueryValueEx failed with %d", static_cast<int>(status));
        } else {
            trace.TRACE("CManifestParser: got value...");
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                trace.TRACE("CManifestParser: value is a string...");
                // Registry strings need not end in a null character, so the copy stops at the
                // first null or at the reported size, whichever comes first.
                value.assign(buffer.c_str(), ::strnlen(buffer.c_str(), size));
            }
        }
        RegCloseKey(key);
    }
    trace.TRACE("CManifestParser: sGetInterestedPartiesInformation, return is '%s'", value.c_str());
    return value;
}

// Starts at 3 and lets each component in turn pull the code down through PickBest; it never rises
// again. For "A;B", where A's capabilities convert to {1, 2, 3} and B's to {1, 2}, the candidate
// is still 3 after A and 2 after B. A blank list gives 1 without a look at the registry.
int CManifestParser::DetermineDownloadtype(const std::string& interestedParties)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CManifestParser: DetermineDownloadtype, interested parties are '%s'", interestedParties.c_str());
    std::string rest = Trim(interestedParties);
    if (rest.empty()) return 1;
    int candidate = 3;
    while (!rest.empty()) {
        const std::string component = Trim(TakeToken(rest, ';'));
        trace.TRACE("CManifestParser: currently considering '%s'", component.c_str());
        const std::string capabilities = sGetInterestedPartiesInformation(component);
        trace.TRACE("CManifestParser: Interested party '%s' report capabilities as '%s'", component.c_str(),
                    capabilities.c_str());
        // The set is built afresh for each component, so what one can read does not count in
        // favour of the next.
        std::set<int> codes;
        std::string list = capabilities;
        while (!list.empty()) {
            const std::string capability = Trim(TakeToken(list, ';'));
            trace.TRACE("CManifestParser: currently considering capability '%s'", capability.c_str());
            codes.insert(ConvertCompressionType(capability));
        }
        candidate = PickBest(candidate, codes);
        trace.TRACE("CManifestParser: best this round is %d", candidate);
    }
    trace.TRACE("CManifestParser: DetermineDownloadtype returning %d", candidate);
    return candidate;
}

// Accepts the rows that are forced or named, settles the variant and status of each, and files it
// in the master list with its share of the totals. Returns 0 on completion, -8 when a stop was
// requested and -4 when GetSize() is 0. iDownloadFiles works from the groups built here.
int CManifestParser::iSelectRows(ProgressCallback callback)
{
    auto& trace = ServiceTrace();
    // The totals are added up row by row, so a repeated call must begin from zero. m_allCurrent
    // starts true and is cleared by a row that needs a fetch, so it stays true when no row is
    // accepted.
    m_counters = RunCounters{};
    m_allCurrent = true;
    ResetRowCursor();
    while (!RunStopRequested() && NextRow()) {
        const int row = m_rowCursor;
        ReportProgressText(callback, "Examining item " + std::to_string(row + 1));
        trace.TRACE("CManifestParser: PDI, processing row %d-----------------------------------------------------"
                    "----------------", row);
        const bool forced = FlagSet(GetRowValue("Force Download"));
        const std::string fileName = GetRowValue("FileName");
        // The row's name is trimmed and uppercased but m_requestedFile is compared as it stands,
        // so a match needs that member to hold uppercase text without surrounding blanks.
        const bool named = ToUpper(Trim(fileName)) == m_requestedFile;
        if (named) {
            trace.TRACE("Found named file '%s'", fileName.c_str());
            m_namedFileFound = true;
        }
        if (!forced && !named) {
            trace.TRACE("CManifestParser:ProcessDownload Not accepting %s row %d as part of group (%d)", fileName.c_str(),
                        row, forced);
            continue;
        }
        ReportProgressText(callback, "Checking " + fileName);
        trace.TRACE("Adding %s to selected files...", fileName.c_str());
        const std::string home = GetRowValue("HomeDir");
        const bool needsDecompression = FlagSet(GetRowValue("NeedsDecompression"));
        std::string status = GetRowValue("UpgradeStatus");
        std::string cache = GetRowValue("DownLoadCacheFile");
        // Only the service's own temporary files serve as cache files.
        if (!IsServiceCacheFile(cache)) cache.clear();
        const int type = DetermineDownloadtype(GetRowValue("InterestedParties"));
        // A status that asks for a download settles the matter; otherwise the cache file itself is
        // checked below. AppliedSuccessfully is exempt from that check because an applied row no
        // longer needs its download.
        bool needsDownload = StatusNeedsDownload(status);
        // A download an earlier run named but that is gone or empty (a kill, a clean-up) is
        // fetched again, never taken as down.
        if (!needsDownload && status != "AppliedSuccessfully" && !NonEmptyFile(cache)) {
            trace.TRACE("CManifestParser: the download of '%s' is gone, fetching it again", fileName.c_str());
            needsDownload = true;
            status.clear();
            SetRowValue("UpgradeStatus", "");
        }
        std::string downloadFile, checksum;
        // The order of the tests matters. A usable cache file wins, and downloadFile and checksum
        // then stay empty because nothing is to be fetched. Codes 2 and 3 pick their own columns,
        // while 0 and 1 both fall to the last two branches, where NeedsDecompression decides.
        if (!cache.empty() && !needsDownload) {
            trace.TRACE("File has been downloaded previously, using that.");
        } else if (type == 2) {
            trace.TRACE("ZLIB compression file version");
            downloadFile = GetRowValue("ZLibCompressedFile");
            checksum = GetRowValue("ZLibCompressedFileCheckSum");
        } else if (type == 3) {
            trace.TRACE("RTPatch compression file version");
            downloadFile = GetRowValue("RTPatchFile");
            checksum = GetRowValue("RTPatchFileCheckSum");
        } else if (needsDecompression) {
            trace.TRACE("LZW compression file version for '%s'", fileName.c_str());
            downloadFile = GetRowValue("LZWCompressedFile");
            checksum = GetRowValue("LZWCompressedFileCheckSum");
        } else {
            trace.TRACE("No compression file version for '%s'", fileName.c_str());
            downloadFile = GetRowValue("FTPFile");
            checksum = GetRowValue("FTPFileCheckSum");
        }
        trace.TRACE("Download file is '%s' for '%s'", downloadFile.c_str(), fileName.c_str());
        const bool snoozable = FlagSet(GetRowValue("Snoozable"));
        const bool appliedByStatus = status == "AppliedSuccessfully";
        const bool downloadedByStatus = appliedByStatus || !needsDownload;
        // The temporary a download goes to is made when the row is fetched, not here.
        if (needsDownload || cache.empty()) {
            // An empty cache name is what iDownloadFiles looks for before it creates a temporary,
            // and blanking the row keeps the manifest from pointing at a file no longer used.
            cache.clear();
            SetRowValue("DownLoadCacheFile", "");
        }
        const std::string commands = sResolveCommands(GetRowValue("Command"), GetRowValue("ZipCommand"), m_defaultFolder,
                                                      home, GetRowValue("FTPFile"), fileName);
        // The resolved text is stored back so that the row and the CFile_ built below carry the
        // same commands.
        SetRowValue("Command", commands);
        CFile_ file(row, m_runRecord, sBuildGetFileURL(downloadFile), downloadedByStatus, appliedByStatus, home, fileName,
                    cache, downloadFile, checksum, GetRowValue("size"), GetRowValue("CRC"), GetRowValue("VersionID"),
                    commands, GetRowValue("UpdateDate"), FlagSet(GetRowValue("Can Back Version")), forced, snoozable,
                    needsDecompression, type, m_projectFolder);
        const bool mandatory = file.IsMandatory();
        // The first match decides, and the file's own check comes before a status that asks for a
        // download, so a file found applied gets its row corrected instead of being fetched. Only
        // a row that neither its status nor the file's checks show as applied or downloaded
        // reaches the last branch, the one that adds to the byte totals.
        if (!appliedByStatus && file.IsApplied()) {
            trace.TRACE("CManifestParser: File is applied to system already");
            SetRowValue("UpgradeStatus", "AppliedSuccessfully");
            m_namedFileCurrent = true;
        } else if (appliedByStatus) {
            trace.TRACE("CManifestParser: File exists on system.");
        } else if (!downloadedByStatus && file.IsDownloaded()) {
            trace.TRACE("CManifestParser: File has been downloaded already");
            SetRowValue("UpgradeStatus", "Downloaded");
        } else if (downloadedByStatus) {
            trace.TRACE("CManifestParser: File exists in download cache.");
        } else {
            // Chosen for this run: until it is down the applier keeps the rest of its group out.
            SetRowValue("UpgradeStatus", "NeedsDownloaded");
            const uint32_t size = ParseUnsignedText(GetRowValue("size"));
            m_counters.totalBytes += size;
            if (mandatory) {
                m_counters.mandatoryBytes += size;
                ++m_counters.mandatoryCount;
            }
            m_allCurrent = false;
            trace.TRACE("CManifestParser: Need to bring it down, snoozable: %d, forced: %d, total DL size %d", snoozable,
                        forced, static_cast<int>(m_counters.totalBytes));
        }
        // An applied file adds nothing. Otherwise the count is one, plus one for decompression and
        // one for a pending download: a compressed file still to be fetched adds 3, a plain one
        // already in the cache adds 1.
        const uint32_t units = file.IsApplied() ? 0 : 1 + (needsDecompression ? 1 : 0) + (file.IsDownloaded() ? 0 : 1);
        m_counters.totalUnits += units;
        if (mandatory) m_counters.mandatoryUnits += units;
        // The file is added once its row is settled. The row number it was built with is how
        // iDownloadFiles finds its way back to the table.
        m_masterList.AddFile(file, GetRowValue("FileGroup"), GetRowValue("DependancyOrder"));
    }
    // Tested before the manifest is written, so an aborted selection is not saved here.
    if (RunStopRequested()) {
        trace.TRACE("CManifestParser: Download aborted on row %d", m_rowCursor);
        // With the record's stopped flag set, downloads and settings stay in place. Without that
        // flag, or without a record, they are removed.
        if (!m_runRecord || !m_runRecord->stopped) {
            RemoveDownloadedFiles();
            ClearContentFileSettings();
        }
        return -8;
    }
    if (GetSize() == 0) {
        trace.TRACE("CManifestParser: Content file problem");
        ClearContentFileSettings();
        return -4;
    }
    ReportProgressText(callback, "Analysis complete");
    // The cursor is rewound for the next walk over the rows. Saving now puts the NeedsDownloaded
    // marks on record before iDownloadFiles fetches anything.
    ResetRowCursor();
    WriteManifest();
    return 0;
}

// Goes over the groups at most twice, then counts the rows that still need a download and returns
// that number, with the reasons left in m_limitExceeded, m_accessDenied and m_downloadsFailed. A
// stopped worker can also return 0, so 0 alone does not prove that the files came down.
int CManifestParser::iDownloadFiles(ProgressCallback callback)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CManifestParser: Download size acceptable or accepted, proceeding");
    auto signalProgress = [this] {
        if (m_runRecord) m_runRecord->Signal(CDO::ProgressEvent);
    };
    // In mandatory-only mode optional groups are passed over whole. The final count applies the
    // same rule, so they are not reported as failures.
    auto bypassed = [this](const CFileGroup& group) {
        return group.IsGroupDownloaded() || (m_mandatoryOnly && !group.IsGroupMandatory());
    };
    // Rows whose transfer timed out or passed its bound would fail the same way again: the
    // retry pass leaves them, so slow or oversized rows cost one transfer each, not two.
    std::set<int32_t> notRetried;
    bool clean = false;
    // A run that reached its bound on disk fetches nothing more.
    auto stopFetching = [this] { return RunStopRequested() || run_disk::Spent(); };
    // Each pass starts out clean, and a fetch that does not end in Downloaded spoils it. If one of
    // three files fails in pass 0, pass 1 tries that one again, unless notRetried holds its row,
    // and skips the two that report IsDownloaded. If all three arrive, there is no second pass.
    for (int pass = 0; pass < 2 && !clean && !stopFetching(); ++pass) {
        trace.TRACE("CManifestParser: Download loop...");
        clean = true;
        signalProgress();
        for (auto& [key, group] : m_masterList) {
            if (stopFetching()) break;
            if (key.empty())
                trace.TRACE("CManifestParser: downloading unnamed group");
            else
                trace.TRACE("CManifestParser: downloading group '%s'", key.c_str());
            if (bypassed(group)) {
                trace.TRACE("CManifestParser: group '%s' complete or bypassed...", key.c_str());
                continue;
            }
            trace.TRACE("CManifestParser: Group is not downloaded yet");
            for (auto& file : group.Files()) {
                if (stopFetching()) break;
                signalProgress();
                if (file.IsDownloaded()) {
                    trace.TRACE("CManifestParser: File '%s' is already downloaded", file.GetFileName().c_str());
                    continue;
                }
                if (notRetried.count(file.GetRow()) != 0) {
                    trace.TRACE("CManifestParser: File '%s' is not tried again", file.GetFileName().c_str());
                    continue;
                }
                signalProgress();
                trace.TRACE("CManifestParser: downloading file '%s'...", file.GetFileName().c_str());
                // A retry finds the name already set and keeps it rather than making another
                // temporary. The row's copy is what lets a later iSelectRows find the download.
                if (file.GetCacheFile().empty()) {
                    const std::string cache = NewRunTempFile();
                    file.SetCacheFile(cache);
                    SetRowValue(file.GetRow(), "DownLoadCacheFile", cache);
                }
                const int result = file.Download();
                // A stopped worker leaves the table as it was.
                if (m_runRecord && m_runRecord->stopped) break;
                // This default stands for NothingFetched and for unlisted results, leaving the row
                // marked as still to be fetched.
                const char* status = "NeedsDownloaded";
                switch (result) {
                case CFile_::Downloaded:
                    trace.TRACE("CManifestParser: downloaded");
                    status = "Downloaded";
                    break;
                case CFile_::NothingFetched: trace.TRACE("CManifestParser: not downloaded"); break;
                case CFile_::UnexpectedError:
                    trace.TRACE("CManifestParser: download failed, not mangled");
                    status = "FailedNotMangled";
                    break;
                case CFile_::Failed:
                    trace.TRACE("CManifestParser: download failed, mangled");
                    status = "FailedMangled";
                    break;
                // The row gets the same status as for Failed; m_connectionFailed is what sets this
                // case apart.
                case CFile_::InternetError:
                    trace.TRACE("CManifestParser: download failed, InternetException");
                    status = "FailedMangled";
                    m_connectionFailed = true;
                    break;
                case CFile_::ServerCode203:
                    trace.TRACE("CManifestParser: download exceeded Download Limit");
                    status = "ExceededDownloadLimit";
                    break;
                case CFile_::ServerCode204:
                    trace.TRACE("CManifestParser: download Access Denied");
                    status = "DownloadAccessDenied";
                    break;
                default: trace.TRACE("CManifestParser: download state unknown, assuming not downloaded"); break;
                }
                SetRowValue(file.GetRow(), "UpgradeStatus", status);
                if (result != CFile_::Downloaded) NoteFailureCause(file.GetFailureCause());
                if (file.GetFailure() == CFile_::Failure::TimedOut || file.GetFailure() == CFile_::Failure::TooLarge)
                    notRetried.insert(file.GetRow());
                // The step is taken only on success, so a file that fails and then arrives on the
                // retry is counted once.
                if (result == CFile_::Downloaded) {
                    ServiceProgress().StepOverall();
                    if (callback) callback(&ServiceProgress());
                } else {
                    clean = false;
                }
            }
            // The break above only leaves the file loop. This return keeps a stopped worker from
            // going on to write the manifest or count failures.
            if (m_runRecord && m_runRecord->stopped) return 0;
            signalProgress();
            // Saved after each group worked on, not once at the end, so if the process dies in a
            // later group the statuses and cache names of the earlier ones are already written.
            WriteManifest();
            signalProgress();
            trace.TRACE("CManifestParser: writing manifest...");
            trace.TRACE("------------------------------------");
        }
    }
    trace.TRACE("Download loop complete...");
    // The outcome is that of the rows still not fetched after the last pass: a file the retry
    // brought down is no failure.
    int failures = 0;
    for (auto& [key, group] : m_masterList) {
        if (m_mandatoryOnly && !group.IsGroupMandatory()) continue;
        for (auto& file : group.Files()) {
            if (file.IsDownloaded()) continue;
            const std::string status = RowCol(static_cast<unsigned>(file.GetRow()), "UpgradeStatus").str();
            if (!StatusNeedsDownload(status)) continue;
            ++failures;
            // One run can set several of these flags. Whatever status is left after the first two
            // tests counts as m_downloadsFailed.
            if (status == "ExceededDownloadLimit")
                m_limitExceeded = true;
            else if (status == "DownloadAccessDenied")
                m_accessDenied = true;
            else
                m_downloadsFailed = true;
        }
    }
    // The cleanup follows the count, which is still returned for an aborted run.
    if (RunStopRequested()) {
        trace.TRACE("CManifestParser: Download aborted");
        if (!m_runRecord->stopped) {
            RemoveDownloadedFiles();
            ClearContentFileSettings();
        }
    }
    return failures;
}
