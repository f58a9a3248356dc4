// The content file of a run: fetched from the server, loaded, and merged with the copy an
// unfinished earlier run left, plus the hand-off values that tell the applier where that copy is.
#include "update/downloader/ContentFile.h"
#include "update/downloader/FileRow.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include "libs/commonutil/PathUtil.h"

#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

// The error_code form makes a missing or unreachable path answer false instead of throwing.
bool IsRegularFile(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Compared as numbers, so letter case and surrounding blanks in the text do not make two checksums
// differ.
uint32_t CrcNumber(const std::string& text) { return ParseUnsignedText(ToUpper(Trim(text))); }

// Clears DownLoadCacheFile and UpgradeStatus of every row: a fresh server copy says nothing about
// what this machine holds, and a cache file named by the server must never be read or deleted.
void BlankLocalColumns(CDelimitedArray& table)
{
    for (unsigned row = 0; row < table.GetSize(); ++row) {
        if (table.HasColumn("DownLoadCacheFile")) table.RowCol(row, "DownLoadCacheFile") = "";
        if (table.HasColumn("UpgradeStatus")) table.RowCol(row, "UpgradeStatus") = "";
    }
}

}  // namespace

// The gate before a cache file is renamed, deleted or carried into a new list: the name must start
// with "kwd" and have more after it, and the file must lie in a place the service uses. Paths come
// from a list or a setting, so they are checked at the point of use.
bool CManifestParser::IsServiceCacheFile(const std::string& path)
{
    if (path.empty()) return false;
    std::filesystem::path file(path);
    const std::string name = file.filename().string();
    if (name.size() <= 3 || name.compare(0, 3, "kwd") != 0) return false;
    std::error_code error;
    // A link in the temporary folder could lead to a file elsewhere, so it is refused even when
    // its name fits.
    if (std::filesystem::is_symlink(file, error)) return false;
    // Both folders are resolved before they are compared, so a link or ".." on the way to the
    // temporary folder does not make equal places look different. A folder that cannot be resolved
    // counts as not ours.
    auto parent = std::filesystem::weakly_canonical(file.parent_path(), error);
    if (error) return false;
    auto temp = std::filesystem::weakly_canonical(RunFolder::TempFolder(), error);
    if (error) return false;
    // Loose in the temporary folder (an earlier version's hand-off), or in a run's own folder.
    return parent == temp || RunFolder::IsRunFolder(file.parent_path().string());
}

// Moves downloads carried over from an earlier run into this run's folder and points their rows at
// the new place. Returns whether a row changed, which tells the caller to write the list again. A
// file that cannot be moved keeps its old path in its row, so it stays usable where it is.
bool CManifestParser::AdoptCarriedCacheFiles()
{
    if (!m_runFolder.IsCreated() || !HasColumn("DownLoadCacheFile")) return false;
    bool changed = false;
    for (unsigned row = 0; row < GetSize(); ++row) {
        const std::string cache = RowCol(row, "DownLoadCacheFile").str();
        if (!IsServiceCacheFile(cache)) continue;
        const std::filesystem::path from(cache);
        if (from.parent_path() == std::filesystem::path(m_runFolder.Path())) continue;
        const std::string to = m_runFolder.NewTempFile();
        if (to.empty()) continue;
        // The rename replaces the file at the new name. It can fail, for instance across file
        // systems; the new name is then removed and the old file is untouched.
        if (::rename(from.c_str(), to.c_str()) != 0) {
            ::unlink(to.c_str());
            continue;
        }
        // Set after the rename has succeeded, so the row does not name a place the download never
        // reached.
        RowCol(row, "DownLoadCacheFile") = to;
        changed = true;
        ServiceTrace().TRACE("CManifestParser: cache file '%s' moved to '%s'", cache.c_str(), to.c_str());
    }
    return changed;
}

// Fetches the list into a new temporary file and hands it to LoadAndMerge. A failure at either
// stage ends in the same clean-up below, which leaves the stored hand-off as it was.
bool CManifestParser::LoadManifest(const std::string& project)
{
    auto& trace = ServiceTrace();
    auto& settings = ServiceSettings();
    trace.TRACE("CManifestParser: LoadManifest, Project name is '%s'", project.c_str());
    bool result = false;
    // Read before LoadAndMerge, which overwrites this setting with the new copy's path; read
    // later, the earlier run's list could no longer be found.
    const std::string previous = settings.GetMachineProfileString(project, "ContentFileName");
    m_localContentCopy = NewRunTempFile();
    if (m_localContentCopy.empty()) {
        trace.TRACE("CManifestParser: LoadManifest, Unable to get temp file");
        SetErrorInfo(207);
    } else {
        CFile_ content(sBuildGetFileURL(m_contentFileName), m_contentFileName, m_localContentCopy, m_contentFileName);
        // Watched and stopped like the run's other transfers, and no larger than the service takes.
        content.SetRunRecord(m_runRecord);
        content.SetSizeLimit(ReadUpdateLimits().contentFileSizeLimit,
                             "The list of updates is larger than the update service takes (setting "
                             "ContentFileSizeLimit).");
        const int fetched = content.Download();
        if (fetched == CFile_::Downloaded) {
            m_contentDownloadSize = static_cast<int32_t>(content.GetSize());
            m_contentDownloadTime = content.GetDownloadMilliseconds();
            trace.TRACE("CManifestParser: LoadManifest, download successfull, download size is %d, time is %d milliseconds",
                        m_contentDownloadSize, m_contentDownloadTime);
            // Reading and merging the copy count against the run's deadline like its transfers.
            result = LoadAndMerge(project, previous);
        } else {
            // All failed transfers record error 217 and their cause text; the two flags
            // additionally mark a failed connection and a 204 answer, so these can be told from
            // the rest.
            trace.TRACE("CManifestParser: LoadManifest, download failed");
            NoteFailureCause(content.GetFailureCause());
            if (fetched == CFile_::InternetError) m_connectionFailed = true;
            if (fetched == CFile_::ServerCode204) m_accessDenied = true;
            SetErrorInfo(217);
        }
        if (!result) {
            // The previous copy and the hand-off naming it stay for the applier: only the new copy
            // goes, with the run's folder.
            ::unlink(m_localContentCopy.c_str());
            m_localContentCopy.clear();
            m_runFolder.Release();
        }
    }
    trace.TRACE("CManifestParser: LoadManifest, return value is %d", result);
    return result;
}

// Turns the fetched copy into the list the run works from: load, check the format, blank the local
// columns, merge the earlier copy, write, then switch the hand-off. Every return of false comes
// before the settings are written, so a failed run still leaves the applier pointed at the earlier
// copy.
bool CManifestParser::LoadAndMerge(const std::string& project, const std::string& previous)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CManifestParser: LoadManifest, about to load content file");
    std::string unreadable;
    int hr = LoadContentFile(*this, m_localContentCopy, m_defaultFolder, RunKeepGoing(), &unreadable);
    if (!unreadable.empty()) NoteFailureCause("The list of updates could not be read: " + unreadable);
    if (hr == kContentTooManyRows) {
        uint64_t rows = 0, size = 0;
        // The refused list's row count and size are worked out from the file for the message. The
        // shift by 20 turns bytes into whole MiB: 300000000 bytes are told as 286.
        const uint64_t memory = ContentFileMemory(m_localContentCopy, &rows, &size);
        NoteFailureCause("The list of updates holds " + std::to_string(rows) + " rows in " + std::to_string(size) +
                         " bytes: it would take about " + std::to_string(memory >> 20) +
                         " MiB of memory, more than the update service gives a list of its size. It was refused; "
                         "tell your support desk.");
    }
    if (hr < 0) {
        trace.TRACE("CManifestParser: LoadManifest load from file failure, return hr is 0x%08x", hr);
        SetErrorInfo(217);
        return false;
    }
    // The presence of this column tells the current format from the old one. It is tested before
    // merging because the merge writes to that column.
    if (!HasColumn("NeedsDecompression")) {
        SetErrorInfo(1034);
        trace.TRACE("CManifestParser: LoadManifest content file is old format, system is probably looking at old "
                    "download system.  Examine the site information for '%s'", project.c_str());
        return false;
    }
    // Must come before the merge, which fills these same columns from the earlier copy; afterwards
    // it would wipe what was carried over.
    BlankLocalColumns(*this);
    // Having no earlier copy, or a setting that names a file no longer there, is normal and the
    // new list stands alone. An earlier copy that exists but cannot be merged fails the load.
    if (previous.empty()) {
        trace.TRACE("CManifestParser: LoadManifest load from file success ( no merge )");
    } else if (!IsRegularFile(previous)) {
        trace.TRACE("CManifestParser: LoadManifest load from file success ( merge, but no old file found, proceeding... )");
    } else if (MergeContentFiles(previous)) {
        trace.TRACE("CManifestParser: LoadManifest load from file ( with merge ) success");
    } else {
        SetErrorInfo(1035);
        return false;
    }
    // The merged list has to be on disk before the settings name it, since the applier loads it
    // from that file in a later start.
    if (!WriteManifest()) {
        SetErrorInfo(1035);
        return false;
    }
    auto& settings = ServiceSettings();
    settings.WriteMachineProfileString(project, "ContentFileName", m_localContentCopy.c_str());
    settings.WriteMachineProfileString(project, "ContentFileTarget", m_requestedFile.c_str());
    trace.TRACE("CManifestParser: LoadManifest, set content information, file is '%s', selected file is '%s'",
                m_localContentCopy.c_str(), m_requestedFile.c_str());
    RunStep();
    // What the earlier run downloaded now lies in this run's folder, named by the new copy.
    if (AdoptCarriedCacheFiles()) WriteManifest();
    // The earlier copy is superseded by the merged one, and its run's folder with it.
    if (!previous.empty() && previous != m_localContentCopy && IsServiceCacheFile(previous)) ::unlink(previous.c_str());
    // Comes after the adoption above, so that carried downloads have had their chance to move out
    // of earlier runs' folders.
    RunFolder::SweepGoneRuns();
    return true;
}

// Carries the earlier run's unfinished work into the new list, matching rows by file name. The new
// list decides which files exist; the old one supplies just the cache file, status and
// decompression flag. With equal checksums, an old "Downloaded" row passes its file on and spares
// a second transfer; with different ones the old file is deleted and the new row stays blank.
// Returns false when the old copy cannot be loaded or the run is stopped.
bool CManifestParser::MergeContentFiles(const std::string& previousCopy)
{
    auto& trace = ServiceTrace();
    CDelimitedArray old;
    int hr = LoadContentFile(old, previousCopy, m_defaultFolder, RunKeepGoing());
    if (hr < 0) {
        trace.TRACE("CManifestParser: MergeContentFiles load from old file failure, return hr is 0x%08x", hr);
        return false;
    }
    trace.TRACE("CManifestParser: MergeContentFiles, merging content files");
    trace.TRACE("CManifestParser: MergeContentFiles, new file is %s", FormatAsLogDump().c_str());
    trace.TRACE("CManifestParser: MergeContentFiles, old file is %s", old.FormatAsLogDump().c_str());
    for (unsigned row = 0; row < GetSize(); ++row) {
        if (RunStopRequested()) return false;
        const std::string name = RowCol(row, "FileName").str();
        trace.TRACE("CManifestParser: MergeContentFiles, processing new file '%s'", name.c_str());
        unsigned found = old.FindKey(name.c_str(), false);
        // The second test keeps an index beyond the old table from reaching RowCol.
        if (found == UNKNOWN_KEY_VALUE || found >= old.GetSize()) {
            trace.TRACE("CManifestParser: MergeContentFiles, '%s' not found in old content file, leaving as is", name.c_str());
            continue;
        }
        trace.TRACE("CManifestParser: MergeContentFiles, found row (%d)", static_cast<int>(found));
        const std::string oldStatus = old.RowCol(found, "UpgradeStatus").str();
        // Such a row has no finished download to pass on, so the new row keeps its blank status.
        if (oldStatus.empty() || StatusNeedsDownload(oldStatus)) {
            trace.TRACE("CManifestParser: MergeContentFiles, '%s' shows no status, or downloaded already or mangled, "
                        "leaving as is", name.c_str());
            continue;
        }
        // The status is not copied: the new row stays blank, and a leftover download of the old
        // row is removed by the last loop.
        if (oldStatus == "AppliedSuccessfully") {
            trace.TRACE("CManifestParser: MergeContentFiles, '%s' shows as applied already, leaving as is", name.c_str());
            continue;
        }
        trace.TRACE("CManifestParser: MergeContentFiles, status is %s", oldStatus.c_str());
        std::string oldCache = old.RowCol(found, "DownLoadCacheFile").str();
        // Only our own temporary files are ever read or deleted.
        if (!IsServiceCacheFile(oldCache)) oldCache.clear();
        if (CrcNumber(RowCol(row, "CRC").str()) == CrcNumber(old.RowCol(found, "CRC").str())) {
            trace.TRACE("CManifestParser: MergeContentFiles, crc's match");
            if (!oldCache.empty()) {
                // The flag describes the cached bytes, so it has to travel with the file. The new
                // list's value may differ from the state the earlier run left the file in, and the
                // applier would then expand it wrongly or not at all.
                const std::string decompress = old.RowCol(found, "NeedsDecompression").str();
                RowCol(row, "DownLoadCacheFile") = oldCache;
                RowCol(row, "UpgradeStatus") = oldStatus;
                RowCol(row, "NeedsDecompression") = decompress;
                trace.TRACE("CManifestParser: MergeContentFiles, Changed '%s' to cache file '%s', status '%s', "
                            "decompress is '%s'", name.c_str(), oldCache.c_str(), oldStatus.c_str(), decompress.c_str());
            } else {
                trace.TRACE("CManifestParser: MergeContentFiles, No temp file marked for '%s', leaving as is", name.c_str());
            }
        } else if (!oldCache.empty()) {
            ::unlink(oldCache.c_str());
            trace.TRACE("CManifestParser: MergeContentFiles, Removed old temp file '%s'", oldCache.c_str());
        }
    }
    // The earlier run's downloads that no row carries on (applied, superseded, or gone from the
    // list) are of no further use: removed, wherever the earlier run left them.
    std::set<std::string> carried;
    // Collected after the merge and before AdoptCarriedCacheFiles moves anything, so both tables
    // still spell a carried file's path the same way and comparing texts is enough. Blank rows add
    // an empty entry, which does no harm because IsServiceCacheFile refuses an empty path anyway.
    for (unsigned row = 0; row < GetSize(); ++row) carried.insert(RowCol(row, "DownLoadCacheFile").str());
    for (unsigned row = 0; row < old.GetSize(); ++row) {
        const std::string oldCache = old.RowCol(row, "DownLoadCacheFile").str();
        // The tests run from left to right, so a carried or foreign file never reaches unlink. A
        // file already deleted in the loop above makes unlink fail and is not traced a second
        // time.
        if (carried.count(oldCache) == 0 && IsServiceCacheFile(oldCache) && ::unlink(oldCache.c_str()) == 0)
            trace.TRACE("CManifestParser: MergeContentFiles, Removed old temp file '%s'", oldCache.c_str());
    }
    // The loops here went by index; the reset lets a later walk with NextRow begin at the first
    // row.
    ResetRowCursor();
    trace.TRACE("CManifestParser: MergeContentFiles returning with %d", 1);
    return true;
}
