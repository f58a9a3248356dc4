/*
 * Takes one file row from the decision whether to fetch it through download, unpacking and
 * installation to rollback. The constructor with a checksum compares the target and any earlier
 * download with the row, and sets the flags that later steps read. Download writes the cache file,
 * Decompress unpacks it to a second file, and Apply copies the result over the target after making
 * a backup. Apply records what it replaced so that Rollback can undo exactly that. Failures are
 * kept as a kind and a message for the user, and limits on one file and on the whole run bound
 * what reaches the disk.
 */
#include "update/downloader/FileRow.h"

#include "platform/base/base.h"
#include "platform/file/read.h"
#include "platform/file/share.h"
#include "platform/setup/setup.h"
#include "update/downloader/ApplyJournal.h"
#include "update/downloader/CommandString.h"
#include "update/downloader/Crc32.h"
#include "update/downloader/DecompressionObjects.h"
#include "update/downloader/FileUtil.h"
#include "update/downloader/ProjectFolder.h"
#include "update/downloader/RunFolder.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

// Row paths can hold backslashes and letter case that differs from the disk, so stored paths pass
// through here before a system call. Targets from ConfinedTarget already are host paths.
std::string HostPathOf(const std::string& path) { return platform::ResolvePathNoCase(platform::NativePath(path)); }

// stat follows links, so a link to a regular file counts. A folder, a device or a path that cannot
// be examined does not.
bool FileExists(const std::string& hostPath)
{
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The disk file of a download; the CRC of what was written is kept as the bytes go by, so the
// check after the transfer needs no second read of the file.
class CrcCountingFile : public CFile {
public:
    void Write(const void* buffer, UINT count) override
    {
        CFile::Write(buffer, count);
        // The CRC is advanced after the base class has written, so when the write throws, the
        // failed block is not counted. The running value goes back in with each block, which makes
        // the result independent of how the transfer was cut up.
        m_crc = UpdateCrc32(count, m_crc, buffer);
        RunStep();
    }
    uint32_t Crc() const { return m_crc; }

private:
    uint32_t m_crc = 0;
};

// The target registered as read and written while it is replaced (platform/file/share.h). A file
// another process holds denying writers or readers (deny-write, deny-read, exclusive) cannot be
// registered: it is in use; while registered, no such holder gets in.
class TargetLock {
public:
    explicit TargetLock(const std::string& hostPath)
    {
        // O_NONBLOCK keeps the open from waiting on a pipe, O_NOCTTY keeps a terminal from
        // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started
        // meanwhile.
        m_fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (m_fd < 0) {
            m_error = errno;
            // A missing target is free to be created and so is not in use. Another open error,
            // such as denied permission, is treated like a file held by someone else.
            m_inUse = m_error != ENOENT;
            return;
        }
        platform::file::ShareMode replacing;
        replacing.read = replacing.write = true;
        if (int err = m_share.Acquire(m_fd, replacing)) {
            m_error = err;
            m_inUse = true;
        }
    }
    ~TargetLock()
    {
        // The share was acquired on this descriptor, so it is released while the descriptor is
        // still open.
        m_share.Release();
        if (m_fd >= 0) ::close(m_fd);
    }
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;
    bool InUse() const { return m_inUse; }
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
    bool m_inUse = false;
    platform::file::ShareLock m_share;
};

// A steady clock does not jump when the system time is set, so elapsed times cannot turn negative
// during a transfer.
long long SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// --- CFileDownloadTransfer ----------------------------------------------------------------------

CFileDownloadTransfer::CFileDownloadTransfer(CDO* record, Clock clock)
    : CAsyncInetFile("KWDUpdate"), m_record(record), m_clock(std::move(clock))
{
}

// A clock passed to the constructor replaces the steady one; an empty function means the default.
long long CFileDownloadTransfer::Now() const { return m_clock ? m_clock() : SteadyMilliseconds(); }

// When GetFile leaves by an exception OnEnd may not run; the destructor then still takes back the
// transferring flag in the shared record.
CFileDownloadTransfer::~CFileDownloadTransfer() { EndOfBody(); }

void CFileDownloadTransfer::EndOfBody()
{
    // m_inBody says that this object raised the flag. Without that test, a transfer that never
    // began could clear a flag it did not set. Clearing it afterwards makes a second call, from
    // the destructor after OnEnd, do nothing.
    if (m_record != nullptr && m_inBody) m_record->transferring = false;
    m_inBody = false;
}

void CFileDownloadTransfer::OnBegin(DWORD length)
{
    m_start = Now();
    m_length = length;
    // OnProgress gets running totals, so the count must restart with the body or the first
    // difference would be taken from an older transfer.
    m_counted = 0;
    if (m_record == nullptr) return;
    ++m_record->transferSerial;
    m_record->transferring = true;
    m_inBody = true;
    if (m_toWindow && m_record->itemBar) m_record->itemBar->SetRange32(0, length);
    m_record->Signal(CDO::ProgressEvent);
}

// Bytes per millisecond equal thousands of bytes per second, so the rate needs no conversion. With
// 512000 of 1024000 bytes after 2000 ms the rate is 256.00, and the remaining 512000 bytes take
// 512000 / 256 / 1000 = 2 seconds: "Getting 500k of 1000k bytes (256.00k/sec.) (00:00:02
// remaining)".
std::string CFileDownloadTransfer::ProgressText(DWORD received, DWORD length, long long elapsedMs)
{
    const double rate = elapsedMs > 0 ? static_cast<double>(received) / static_cast<double>(elapsedMs) : 0.0;
    // The remaining time stays zero when no time has passed, nothing has come yet or more came
    // than was announced. This also avoids a division by zero and an unsigned subtraction below
    // zero.
    long remaining = 0;
    if (rate > 0 && length > received)
        remaining = static_cast<long>(static_cast<double>(length - received) / rate / 1000.0);
    // 3725 seconds become 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as 01:02:05.
    const long hours = remaining / 3600, minutes = remaining / 60 % 60, seconds = remaining % 60;
    char text[160];
    // Below 1024 bytes the k form would show 0k, so plain bytes are shown. A length of zero means
    // the size is not known, and then no remaining time is given.
    if (length >= 1024)
        std::snprintf(text, sizeof text, "Getting %ldk of %ldk bytes (%4.2fk/sec.) (%02ld:%02ld:%02ld remaining)",
                      static_cast<long>(received / 1024), static_cast<long>(length / 1024), rate, hours, minutes,
                      seconds);
    else if (length > 0)
        std::snprintf(text, sizeof text, "Getting %ld of %ld bytes (%4.2fk/sec.) (%02ld:%02ld:%02ld remaining)",
                      static_cast<long>(received), static_cast<long>(length), rate, hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "Getting %ldk bytes (%4.2fk/sec.)", static_cast<long>(received / 1024), rate);
    return text;
}

bool CFileDownloadTransfer::OnProgress(DWORD received)
{
    if (m_record == nullptr) return true;
    // received is the total so far, while bytesReceived also sums other transfers, so just the
    // increase is added: totals of 4096 and then 10240 add 4096 and 6144. This happens before the
    // stop check, so the bytes of the last block count even when the transfer ends here.
    m_record->bytesReceived += received - m_counted;
    m_counted = received;
    if (m_record->StopRequested()) return false;
    if (!m_toWindow) {
        m_record->Signal(CDO::ProgressEvent);
        return true;
    }
    if (m_record->itemBar) m_record->itemBar->SetPos(received);
    if (m_record->textCallback)
        m_record->textCallback(m_record->callbackContext, ProgressText(received, m_length, Now() - m_start).c_str());
    m_record->Signal(CDO::ProgressEvent);
    return true;
}

bool CFileDownloadTransfer::StopWanted() const { return m_record != nullptr && m_record->StopRequested(); }

void CFileDownloadTransfer::OnEnd()
{
    // The time is taken first, so that window updates and signals do not count as transfer time.
    m_elapsed = Now() - m_start;
    // The flag goes down before the signal, so whoever the event wakes finds the transfer ended.
    EndOfBody();
    if (m_record == nullptr) return;
    if (m_toWindow && m_record->itemBar) m_record->itemBar->SetPos(0);
    m_record->Signal(CDO::ProgressEvent);
}

// --- CFile_ ---------------------------------------------------------------------------------------

CFile_::CFile_(std::string url, std::string fileName, std::string cacheFile, std::string downloadFileName)
    : m_url(std::move(url)), m_fileName(Trim(fileName)), m_cacheFile(std::move(cacheFile)),
      m_downloadFileName(std::move(downloadFileName)), m_reportToWindow(false)
{
    // Nothing is looked up on disk here, so this row is not marked as down or applied by what may
    // already be there.
    ServiceTrace().TRACE("CFile_: Manifest constructor complete");
}

// Builds a row that may have to be fetched. Either status marks it as downloaded, but it takes
// both to mark it as applied. m_declaredSize keeps the size as given, because Download later fills
// an empty m_size with the measured one and ExpansionLimit must tell these apart.
CFile_::CFile_(int32_t row, CDO* record, std::string url, bool downloadedByStatus, bool appliedByStatus,
               std::string homeFolder, const std::string& fileName, std::string cacheFile,
               std::string downloadFileName, std::string downloadChecksum, std::string size, std::string crc,
               const std::string& versionText, std::string commands, std::string updateDate, bool canBackVersion,
               bool forceDownload, bool snoozable, bool needsDecompression, int32_t compressionType,
               std::string projectFolder)
    : m_row(row), m_url(std::move(url)), m_fileName(Trim(fileName)), m_cacheFile(std::move(cacheFile)),
      m_downloadFileName(std::move(downloadFileName)), m_downloadChecksum(std::move(downloadChecksum)),
      m_size(std::move(size)), m_declaredSize(m_size), m_crc(std::move(crc)), m_compressionType(compressionType),
      m_downloaded(downloadedByStatus || appliedByStatus), m_applied(downloadedByStatus && appliedByStatus),
      m_commands(std::move(commands)), m_homeFolder(std::move(homeFolder)), m_needsDecompression(needsDecompression),
      m_record(record), m_forceDownload(forceDownload), m_snoozable(snoozable), m_updateDate(std::move(updateDate)),
      m_projectFolder(std::move(projectFolder))
{
    DecideDownload(canBackVersion, versionText);
    ServiceTrace().TRACE("CFile_: Download constructor complete ( Row %d, '%s' )", m_row, m_fileName.c_str());
}

// Builds a row for installing what was fetched before: the states are taken as given and
// DecideDownload is not run. Being applied again requires being downloaded. No checksum is passed,
// so unpacking such a row makes no CRC comparison.
CFile_::CFile_(int32_t row, bool downloaded, bool appliedCandidate, std::string homeFolder,
               const std::string& fileName, std::string cacheFile, std::string commands, std::string updateDate,
               bool needsDecompression, int32_t compressionType, std::string projectFolder)
    : m_row(row), m_fileName(Trim(fileName)), m_cacheFile(std::move(cacheFile)), m_compressionType(compressionType),
      m_downloaded(downloaded), m_applied(downloaded && appliedCandidate), m_commands(std::move(commands)),
      m_homeFolder(std::move(homeFolder)), m_needsDecompression(needsDecompression), m_forceDownload(true),
      m_snoozable(false), m_updateDate(std::move(updateDate)), m_projectFolder(std::move(projectFolder))
{
    ServiceTrace().TRACE("CFile_: Application constructor complete ( Row %d, '%s' )", m_row, m_fileName.c_str());
}

// Joins the two parts without checking where the result leads. Code that touches the target on
// disk takes its path from ConfinedTarget instead.
std::string CFile_::TargetPath() const
{
    std::string target = EnsureSuffix(m_homeFolder, "\\");
    MergePath(target, m_fileName, 0x3C);
    return target;
}

namespace {

// text with each control character written as <0xNN>, for a message.
std::string Printable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
        // negative and pass for control characters. "a", a line feed and "b" come out as a<0x0A>b.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "<0x%02X>", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Gives the target's host path, or false when the row may not touch it. The steps that read,
// replace or remove the target call this anew rather than keep an earlier answer, so the check
// reflects the folders as they are at that moment.
bool CFile_::ConfinedTarget(std::string& hostPath) const
{
    // A NUL or another control character in the name or folder: the path would not be the one
    // checked (a NUL cuts it), so the row names nothing.
    auto holdsControl = [](const std::string& text) {
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
        return false;
    };
    // The tests run from left to right, so ConfineToProjectFolder never sees an empty name or one
    // with control characters. On false, hostPath must not be used.
    if (m_fileName.empty() || holdsControl(m_fileName) || holdsControl(m_homeFolder) ||
        !ConfineToProjectFolder(m_projectFolder, TargetPath(), &hostPath)) {
        ServiceTrace().TRACE("CFile_: target '%s' lies outside the project folder '%s'", TargetPath().c_str(),
                             m_projectFolder.c_str());
        return false;
    }
    return true;
}

// Works in two stages. The first looks at the installed target and may find that nothing needs
// doing; the second looks for a usable earlier download in the cache. Whatever cannot be
// determined in the first stage, such as a missing checksum or an unreadable file, leaves the
// flags alone, which leads to a download.
void CFile_::DecideDownload(bool canBackVersion, const std::string& versionText)
{
    auto& trace = ServiceTrace();
    if (m_fileName.empty()) {
        // With no file to install, both flags are set so that this row does not hold up its
        // group's downloaded and applied checks.
        m_downloaded = m_applied = true;
        trace.TRACE("CFile_: No target filename given.  File will not be downloaded, nor applied ( Row %d ).", m_row);
    } else if (m_applied) {
        trace.TRACE("CFile_: File '%s' marked as applied from the content file, not downloading", m_fileName.c_str());
    } else {
        std::string target;
        uint32_t targetCrc = 0;
        if (!ConfinedTarget(target) || !FileExists(target)) {
            trace.TRACE("CFile_: target of '%s' not found, downloading", m_fileName.c_str());
        } else if (m_crc.empty()) {
            trace.TRACE("CFile_: no CRC given for '%s', downloading", m_fileName.c_str());
        } else if (!Crc32OfFileName(target, targetCrc)) {
            trace.TRACE("CFile_: unable to read '%s', downloading", target.c_str());
        } else if (targetCrc == ParseUnsignedText(m_crc)) {
            // The target already has the wanted content, whatever the cache holds, so unpacking is
            // dropped as well; otherwise the group would never count as decompressed.
            m_downloaded = m_applied = true;
            m_needsDecompression = false;
            trace.TRACE("CFile_: Checksums match for '%s'.  Assuming applied already based on checksum",
                        m_fileName.c_str());
        } else {
            uint32_t serverHigh = 0, serverLow = 0, targetHigh = 0, targetLow = 0;
            // A server version of all zeros is treated as no version at all. Without this it would
            // look older than any real installed version and block the download.
            const bool serverRead =
                ParseVersionText(Trim(versionText, " "), serverHigh, serverLow) && (serverHigh | serverLow) != 0;
            if (!serverRead || !GetFileVersion(target, targetHigh, targetLow)) {
                trace.TRACE("CFile_: versions of '%s' not comparable, downloading", m_fileName.c_str());
            } else {
                // The halves are joined into one number so that a single comparison puts the high
                // half first: high 2, low 0 is greater than high 1, low 4294967295. Widening must
                // come before the shift, since shifting a 32-bit value by 32 is undefined.
                const uint64_t server = uint64_t{serverHigh} << 32 | serverLow;
                const uint64_t installed = uint64_t{targetHigh} << 32 | targetLow;
                // The checksums are already known to differ here, so the version can only speak
                // against downloading when the server's is older. Equal versions with different
                // content are fetched.
                if (server < installed && canBackVersion) {
                    trace.TRACE("CFile_: Server's version is old, Can Back Version is set, downloading server's "
                                "version for file '%s'",
                                m_fileName.c_str());
                } else if (server < installed) {
                    // The newer installed file is kept by reporting the row as finished, which
                    // takes it out of all later steps.
                    m_downloaded = m_applied = true;
                    m_needsDecompression = false;
                    trace.TRACE("CFile_: Server's version is old, Can Back Version is not set, leaving file '%s' in "
                                "place",
                                m_fileName.c_str());
                } else {
                    trace.TRACE("CFile_: Server's version of '%s' is not older, downloading", m_fileName.c_str());
                }
            }
        }
    }
    if (m_cacheFile.empty()) {
        trace.TRACE("CFile_: No dowload filename given...");
        return;
    }
    if (m_downloaded) return;
    const std::string cache = HostPathOf(m_cacheFile);
    struct stat st {};
    // An empty file is no sign of a finished download, so it is treated like a missing one and the
    // row stays to be fetched.
    if (::stat(cache.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        // Something other than a file where the download should be is told; it is never opened.
        platform::file::ReadRefusal refusal;
        // The open is tried for its refusal text alone. A descriptor can still come back, for
        // instance for an empty regular file, and is closed at once.
        if (const int fd = platform::file::OpenForReading(cache, &refusal); fd >= 0) ::close(fd);
        if (!refusal.standing.empty())
            trace.TRACE("CFile_: the download of '%s' is not taken: %s", m_fileName.c_str(),
                        platform::file::OpenFailureText(cache, refusal).c_str());
        return;
    }
    if (m_crc.empty()) {
        // Without a checksum there is nothing to compare, so a file that is present and not empty
        // is taken as the download.
        m_downloaded = true;
        trace.TRACE("CFile_: No CRC provided, File '%s' appears to be down", m_cacheFile.c_str());
        return;
    }
    uint32_t cacheCrc = 0;
    if (!Crc32OfFileName(cache, cacheCrc)) {
        trace.TRACE("CFile_: unable to read cache file '%s'", m_cacheFile.c_str());
    } else if (cacheCrc == ParseUnsignedText(m_downloadChecksum)) {
        m_downloaded = true;
        trace.TRACE("CFile_: File '%s' has a match on the CRC, it is down", m_cacheFile.c_str());
    }
}

bool CFile_::IsDownloaded() const
{
    ServiceTrace().TRACE("CFile_: IsDownloaded '%s' %d", m_fileName.c_str(), m_downloaded);
    return m_downloaded;
}

bool CFile_::IsApplied() const
{
    ServiceTrace().TRACE("CFile_: IsApplied '%s' %d", m_fileName.c_str(), m_applied);
    return m_applied;
}

uint32_t CFile_::GetSize() const { return ParseUnsignedText(m_size); }

// Records the failure, deletes the cache file and hands result back, so that callers can end with
// a single return. Because it deletes, it is also called for refusals before the transfer, where a
// leftover of an earlier run may lie. m_downloaded is not touched.
int CFile_::Fail(Failure failure, std::string cause, int result)
{
    m_failure = failure;
    m_failureCause = std::move(cause);
    // Nothing of a failed transfer stays: a part, a damaged file or a body cut at its bound.
    if (!m_cacheFile.empty()) ::unlink(HostPathOf(m_cacheFile).c_str());
    return result;
}

// Refuses what is too large before connecting, then writes the cache file while the transfer runs
// and checks it afterwards. GetFile reports trouble by exception, and the handlers below turn it
// into a result code and a message. m_downloaded becomes true just after the checks have passed.
int CFile_::Download()
{
    auto& trace = ServiceTrace();
    m_failure = Failure::None;
    m_failureCause.clear();
    if (m_downloadFileName.empty()) {
        trace.TRACE("CFile_::Download No file to download given for '%s'...", m_fileName.c_str());
        // This is not a failure: m_failure stays None, which distinguishes a row with nothing to
        // fetch from the same result after a folder or file could not be made.
        return NothingFetched;
    }
    const std::string shownName = m_fileName.empty() ? m_downloadFileName : m_fileName;
    // A declared size past the service's bound is refused before anything is fetched.
    if (!m_sizeLimit && !m_size.empty()) {
        const uint64_t machine = ReadUpdateLimits().maximumFileSize;
        if (ParseUnsignedText(m_size) > machine) {
            trace.TRACE("CFile_::Download, '%s' declares %s bytes, more than MaximumFileSize %llu", shownName.c_str(),
                        m_size.c_str(), static_cast<unsigned long long>(machine));
            return Fail(Failure::TooLarge, MachineBoundRefusal(shownName, machine), Failed);
        }
    }
    // What the run may still put on disk: a row that would pass it is not fetched, or is cut there.
    const uint64_t runRoom = run_disk::Remaining();
    // Tells which bound is the tighter one. It is kept because the handler for a transfer cut at
    // its limit has to know whether the run or the row was the reason.
    const bool runBinds = runRoom < BodyLimit();
    // With 4000000 bytes left and a row limit of 10000000, a row declaring 5000000 is refused
    // here. One that declares no size is started and cut at 4000000.
    if (runBinds && (runRoom == 0 || (!m_size.empty() && ParseUnsignedText(m_size) > runRoom))) {
        trace.TRACE("CFile_::Download, '%s' not fetched: the run has %llu bytes left of its bound", shownName.c_str(),
                    static_cast<unsigned long long>(runRoom));
        run_disk::MarkSpent();
        return Fail(Failure::TooLarge, run_disk::Cause(), Failed);
    }
    CFileDownloadTransfer transfer(m_record);
    transfer.SetWindowReports(m_reportToWindow);
    // The text depends on which bound applies: the service's own setting when no size was declared
    // or the declared one does not lower the limit, else the update site's size. A refusal set
    // beforehand takes precedence.
    std::string refusal = m_limitRefusal;
    if (refusal.empty())
        refusal = m_size.empty() || BodyLimit() == ReadUpdateLimits().maximumFileSize
                      ? "The file is larger than the update service takes (setting MaximumFileSize)."
                      : "The file is larger than the update site said.";
    transfer.SetBodyLimit(runBinds ? runRoom : BodyLimit(), refusal);
    const std::string folder = FolderOf(m_cacheFile);
    const std::string notWritten = "The update could not write " + shownName + " to the temporary folder " +
                                   FolderOf(m_cacheFile) + ". Free some disk space, then try again.";
    // Whether the folder can be used is decided by looking again afterwards, not by the result of
    // creating it.
    if (!folder.empty() && !DirectoryExists(folder)) CreateDirectoryPath(folder);
    if (!folder.empty() && !DirectoryExists(folder)) {
        trace.TRACE("CFile_::Download, Directory does not exist [%s]", folder.c_str());
        m_failure = Failure::NotWritten;
        m_failureCause = notWritten;
        return NothingFetched;
    }
    const std::string cache = HostPathOf(m_cacheFile);
    CrcCountingFile file;
    CFileException error;
    // modeCreate empties an existing file, so a transfer starts from the beginning and never
    // continues an older part. Exclusive sharing keeps others from opening the file while it is
    // incomplete.
    if (!file.Open(cache, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error)) {
        trace.TRACE("CFile_::Download, Unable to open file, CFile error reported as [%d]",
                    static_cast<int>(error.m_lOsError));
        // The failure is set directly instead of through Fail, so whatever lies at the cache path
        // and could not be opened is not deleted.
        m_failure = Failure::NotWritten;
        m_failureCause = notWritten + " (error " + std::to_string(error.m_lOsError) + ")";
        return NothingFetched;
    }
    try {
        trace.TRACE("CFile_::Download, Performing HTTP Query: %s for file (%s)\n", m_url.c_str(), m_cacheFile.c_str());
        transfer.GetFile(m_url, file);
        const long long elapsed = transfer.GetElapsedMilliseconds();
        // The length must be read while the file is open, and the file closed before stat below,
        // so that the size on disk is the final one. The bytes are charged to the run before the
        // checks, so a file then found damaged still counts.
        const ULONGLONG length = file.GetLength();
        file.Close();
        run_disk::Charge(length);
        trace.TRACE("CFile_::Download, %lld milliseconds, %llu bytes", elapsed, static_cast<unsigned long long>(length));
        if (elapsed > 0)
            trace.TRACE("CFile_::Download, %.0f bytes per second",
                        static_cast<double>(length) / (static_cast<double>(elapsed) / 1000.0));

        struct stat st {};
        const bool found = ::stat(cache.c_str(), &st) == 0;
        const std::string damaged = shownName + " arrived damaged: it is not the file the update site describes. "
                                                "Try again later; if it keeps happening, tell your support desk.";
        // A row without a size gets the measured one, so the size check below holds for it
        // automatically. m_declaredSize stays empty and still shows that the site gave none.
        if (m_size.empty()) {
            if (!found) {
                trace.TRACE("CFile_::Download Unable to find file '%s' after download", m_cacheFile.c_str());
                return Fail(Failure::NotWritten, notWritten, Failed);
            }
            m_size = std::to_string(static_cast<unsigned long long>(st.st_size));
            trace.TRACE("CFile_::Download calculated file size as %s ('%s')", m_size.c_str(), m_cacheFile.c_str());
        }
        bool crcGood = true;
        if (m_crc.empty()) {
            trace.TRACE("CFile_::Download No CRC check, CRC not provided");
        } else {
            // The CRC gathered during writing is compared with the one for the file as sent. m_crc
            // just decides whether to check at all; its own comparison, for a compressed file,
            // follows in Decompress.
            crcGood = found && file.Crc() == ParseUnsignedText(m_downloadChecksum);
            if (!crcGood)
                trace.TRACE("CFile_::Download CRC check failed, actual 0x%x, expected 0x%x", file.Crc(),
                            ParseUnsignedText(m_downloadChecksum));
        }
        bool sizeGood = true;
        // The declared size is that of the unpacked file, so the compressed one cannot be measured
        // against it. ExpansionLimit applies it when unpacking.
        if (m_needsDecompression) {
            trace.TRACE("CFile_::Download No Size check, file is compressed");
        } else {
            sizeGood = found && static_cast<unsigned long long>(st.st_size) == ParseUnsignedText(m_size);
            if (!sizeGood) trace.TRACE("CFile_::Download Size check failed for '%s'", m_fileName.c_str());
        }
        // Both checks have run and been traced by now. When both fail, the checksum is the one
        // reported.
        if (!crcGood) return Fail(Failure::Damaged, damaged + " (checksum)", Failed);
        if (!sizeGood) return Fail(Failure::Damaged, damaged + " (size)", Failed);
        m_downloadTime = static_cast<int32_t>(elapsed);
        m_downloaded = true;
        return Downloaded;
    } catch (const CAIFException& e) {
        // Abort closes the file without throwing, which Close could do in the middle of handling
        // this error.
        file.Abort();
        trace.TRACE("CFile_::Download, caught CAIFException( %d, '%s' )", e.m_nErrorCode, e.m_strDescription.c_str());
        // Server codes 203 and 204 keep results of their own so that callers can tell them from
        // other failures, whatever message is chosen below.
        const int result = e.m_nServerCode == 203 ? ServerCode203 : e.m_nServerCode == 204 ? ServerCode204 : Failed;
        const std::string code = std::to_string(e.m_nServerCode);
        switch (e.m_nErrorCode) {
        // A stop was asked for by the run itself, so no cause is given for the user to read.
        case CAIFException::aborted: return Fail(Failure::Stopped, {}, result);
        case CAIFException::tooLarge:
            // The limit in force was what the run had left, so all of that room is charged and the
            // run marked as spent. The message then speaks of the run's bound, not of this file.
            if (runBinds) {
                run_disk::Charge(runRoom);
                run_disk::MarkSpent();
                return Fail(Failure::TooLarge, run_disk::Cause(), result);
            }
            return Fail(Failure::TooLarge,
                        e.m_strDescription + " " + shownName + " was refused; tell your support desk. (limit " +
                            e.m_strExtraData + " bytes)",
                        result);
        case CAIFException::serverTimeout:
            return Fail(Failure::Damaged,
                        "The update site ended the transfer of " + shownName +
                            " before the whole file came. Try again later.",
                        result);
        case CAIFException::redirected:
        case CAIFException::badRedirect:
            return Fail(Failure::Refused,
                        "The update site sent the request for " + shownName +
                            " elsewhere, and updates never follow that. Ask your support desk to check the project's "
                            "Site setting. (HTTP " + code + ")",
                        result);
        case CAIFException::rejected:
            // For a certificate problem m_nServerCode holds the certificate error instead of an
            // HTTP status. These two are tested first, as the general text below would show the
            // number as an HTTP code.
            if (e.m_nServerCode == static_cast<int>(ERROR_INTERNET_INVALID_CA))
                return Fail(Failure::Refused,
                            "The update site's certificate is not one this computer trusts, so nothing was fetched. "
                            "Ask your support desk to check the machine setting TrustedCertificates. (Certificate "
                            "error " + code + ")",
                            result);
            if (e.m_nServerCode == static_cast<int>(ERROR_INTERNET_SEC_CERT_CN_INVALID))
                return Fail(Failure::Refused,
                            "The update site's certificate was made for another site name, so nothing was fetched. "
                            "Ask your support desk to check the project's Site setting. (Certificate error " +
                                code + ")",
                            result);
            return Fail(Failure::Refused,
                        "The update site refused to send " + shownName +
                            ". Try again later; if it keeps happening, tell your support desk. (HTTP " + code + ")",
                        result);
        case CAIFException::accessDenied:
            return Fail(Failure::Refused,
                        "The update site denied access to " + shownName +
                            ". Check your subscription with your support desk. (HTTP " + code + ")",
                        result);
        default:
            return Fail(Failure::Unreachable,
                        e.m_strDescription + " Try again later; if it keeps happening, tell your support desk.",
                        result);
        }
    } catch (const CInternetException& e) {
        file.Abort();
        trace.TRACE("CFile_::Download, caught CInternetException( %d, '%s' )", static_cast<int>(e.m_dwError),
                    e.GetErrorMessage().c_str());
        const std::string code = std::to_string(e.m_dwError);
        // A timeout means that the site was reached but stalled, so it gets its own failure kind
        // and advice instead of the text about an unreachable site.
        if (e.m_dwError == ERROR_INTERNET_TIMEOUT)
            return Fail(Failure::TimedOut,
                        "The update site stopped sending " + shownName +
                            ", or sent it too slowly. Try again later; if it keeps happening, check your Internet "
                            "connection. (error " + code + ")",
                        InternetError);
        return Fail(Failure::Unreachable,
                    "The update site could not be reached: " + e.GetErrorMessage() +
                        " Check your Internet connection and the firewall, then try again. (error " + code + ")",
                    InternetError);
    } catch (const CFileException& e) {
        file.Abort();
        trace.TRACE("CFile_::Download, caught CFileException( %d, %ld )", e.m_cause, static_cast<long>(e.m_lOsError));
        // Writing the cache file throws this type as well. A full disk is something the user can
        // act on, so it gets a message naming the folder, while other errors show their number.
        if (e.m_cause == CFileException::diskFull)
            return Fail(Failure::NotWritten,
                        "The disk of the temporary folder " + folder + " is full: " + shownName +
                            " could not be written there. Free some disk space, then try again.",
                        UnexpectedError);
        return Fail(Failure::NotWritten, notWritten + " (error " + std::to_string(e.m_lOsError) + ")", UnexpectedError);
    } catch (...) {
        // Whatever else is thrown during the transfer ends here, so that the cache file is still
        // closed and removed and the caller gets a code.
        file.Abort();
        trace.TRACE("CFile_::Download, caught an unexpected exception");
        return Fail(Failure::Unreachable, "The transfer of " + shownName + " failed. Try again later.", UnexpectedError);
    }
}

uint64_t CFile_::BodyLimit() const
{
    // A limit set on the row replaces all the others, including the service's bound, and is used
    // unchanged.
    if (m_sizeLimit) return *m_sizeLimit;
    // The service's own bound holds for every row: the server writes the content file, sizes too.
    const uint64_t machine = ReadUpdateLimits().maximumFileSize;
    if (m_size.empty()) return machine;
    // A plain row declared as 800000 bytes may send 800000; a compressed one may send 800000 +
    // 100000 + 65536 = 965536. The sum is made in 64 bits so that a declared size near the 32-bit
    // maximum does not wrap around to a small limit.
    const uint64_t size = ParseUnsignedText(m_size);
    // A compressed variant may exceed its plain file by its coder's overhead: an eighth at most
    // for a byte-oriented coder, and a header.
    if (m_needsDecompression) return std::min(machine, size + size / 8 + 65536);
    return std::min(machine, size);
}

uint64_t CFile_::ExpansionLimit() const
{
    const uint64_t machine = ReadUpdateLimits().maximumFileSize;
    // m_size would be wrong here: for a row without a declared size, Download has set it to the
    // size as sent, and a compressed file usually unpacks to more than that.
    return m_declaredSize.empty() ? machine : std::min<uint64_t>(machine, ParseUnsignedText(m_declaredSize));
}

std::string CFile_::MachineBoundRefusal(const std::string& shownName, uint64_t limit)
{
    return "The file is larger than the update service takes (setting MaximumFileSize). " + shownName +
           " was refused; tell your support desk. (limit " + std::to_string(limit) + " bytes)";
}

// Unpacks the cache file into output and leaves the download itself unchanged. On success
// m_expandedFile names the new file and the row no longer needs unpacking. On failure output is
// deleted, and the kind of failure decides whether the download is kept for another try.
bool CFile_::Decompress(ProgressCallback callback, const std::string& output, const std::function<bool()>& keepGoing)
{
    auto& trace = ServiceTrace();
    m_failure = Failure::None;
    m_failureCause.clear();
    const std::string shownName = m_fileName.empty() ? m_downloadFileName : m_fileName;
    // The variant fetched decides: a compressed row of type None was fetched as its LZW variant.
    const int type = m_compressionType == 0 && m_needsDecompression ? 1 : m_compressionType;
    const uint64_t runRoom = run_disk::Remaining();
    const bool runBinds = runRoom < ExpansionLimit();
    const uint64_t limit = runBinds ? runRoom : ExpansionLimit();
    CDecompressionObjects::Outcome outcome;
    std::string checksumDetail;
    // The empty output name is tested first, so the expander is not started without a place to
    // write. The outcome it would have reported is filled in just below, as a file that could not
    // be written.
    bool done = !output.empty() && Decompressor().Decompress(type, m_cacheFile, output, limit, keepGoing, callback,
                                                             &outcome);
    if (output.empty()) {
        outcome.kind = CDecompressionObjects::Outcome::NotWritten;
        outcome.code = 0;
    }
    // outcome.crc is that of the unpacked bytes, so it is compared with m_crc, not with the
    // checksum of the download. A mismatch turns a finished unpacking into a damaged one and
    // thereby takes the failure path below.
    if (done && !m_crc.empty() && outcome.crc != ParseUnsignedText(m_crc)) {
        trace.TRACE("CFile_::Decompress, CRC mismatch, actual CRC is 0x%x, indicated CRC is 0x%x", outcome.crc,
                    ParseUnsignedText(m_crc));
        done = false;
        outcome.kind = CDecompressionObjects::Outcome::Damaged;
        char detail[64];
        std::snprintf(detail, sizeof detail, "checksum 0x%08X, not 0x%08X", outcome.crc, ParseUnsignedText(m_crc));
        checksumDetail = detail;
    }
    if (done) {
        struct stat expanded {};
        // The unpacked file takes room besides the download, which was charged when it arrived, so
        // its size is charged separately. Failed unpacking charges nothing, as its output is
        // deleted.
        if (::stat(HostPathOf(output).c_str(), &expanded) == 0) run_disk::Charge(static_cast<uint64_t>(expanded.st_size));
        m_expandedFile = output;
        m_needsDecompression = false;
        return true;
    }
    if (!output.empty()) ::unlink(HostPathOf(output).c_str());
    using Outcome = CDecompressionObjects::Outcome;
    // A download that cannot give the row's file is not kept: the next run fetches it again.
    bool dropDownload = true;
    // The download is dropped when the fault lies in the file itself or no expander fits. It is
    // kept when the run's bound, a stop or the disk was the reason, because the same file can then
    // succeed later.
    switch (outcome.kind) {
    case Outcome::TooLarge:
        m_failure = Failure::TooLarge;
        if (runBinds) {
            // The download stays: a later run with room expands it.
            run_disk::MarkSpent();
            m_failureCause = run_disk::Cause();
            dropDownload = false;
            break;
        }
        m_failureCause = limit == ReadUpdateLimits().maximumFileSize
                             ? shownName + " unpacks to more than the update service takes (setting MaximumFileSize). "
                                           "It was refused; tell your support desk. (limit " +
                                   std::to_string(limit) + " bytes)"
                             : shownName + " unpacks to more than the update site said. It was refused; tell your "
                                           "support desk. (limit " +
                                   std::to_string(limit) + " bytes)";
        break;
    case Outcome::Stopped:
        // The run was stopped: the download is whole and is expanded by the next run.
        m_failure = Failure::Stopped;
        dropDownload = false;
        break;
    case Outcome::NoExpander:
        m_failure = Failure::Damaged;
        m_failureCause = shownName + " could not be unpacked: the update service has no expander for its kind of "
                                     "compression (type " +
                         std::to_string(type) + "). Tell your support desk.";
        break;
    case Outcome::Missing:
        m_failure = Failure::Damaged;
        m_failureCause = "The download of " + shownName + " is gone from the temporary folder. It is fetched again at "
                         "the next update. (error " + std::to_string(outcome.code) + ")";
        break;
    case Outcome::NotWritten:
        m_failure = Failure::NotWritten;
        m_failureCause = "The update could not unpack " + shownName + " into the temporary folder. Free some disk "
                         "space, then try again. (error " + std::to_string(outcome.code) + ")";
        dropDownload = false;
        break;
    default:
        m_failure = Failure::Damaged;
        m_failureCause = shownName + " could not be unpacked: it arrived damaged. It is fetched again at the next "
                                     "update; if it keeps happening, tell your support desk. (" +
                         (checksumDetail.empty() ? "expander error " + std::to_string(outcome.code) : checksumDetail) +
                         ")";
        break;
    }
    if (dropDownload) {
        if (!m_cacheFile.empty()) ::unlink(HostPathOf(m_cacheFile).c_str());
        // Goes together with the deletion above: a row still marked as downloaded would not be
        // fetched again.
        m_downloaded = false;
    }
    return false;
}

// Installs the file in a fixed order: check the target, check the source, make the folder, lock,
// back up, copy, set the date, run the commands. Steps before the copy leave the old target's
// content in place when they fail. After the copy m_replacedTarget is set, and undoing the change
// is left to Rollback.
int CFile_::Apply()
{
    auto& trace = ServiceTrace();
    if (m_applied) {
        trace.TRACE("CFile_: File '%s' already applied, no action taken", m_fileName.c_str());
        return Applied;
    }
    // Rollback acts on this flag, so it must not keep its value from an earlier attempt that ended
    // differently.
    m_replacedTarget = false;
    std::string target;
    if (!ConfinedTarget(target)) {
        m_failure = Failure::Refused;
        m_failureCause = "The update refused to install " + Printable(m_fileName) +
                         ": it names a file outside the update's folder, one the update may not change (settings, "
                         "programs, your documents) or a name with a control character. Tell your support desk.";
        return NotApplied;
    }
    // The file to install: a regular file within the service's bound, else nothing is installed.
    const std::string source = HostPathOf(SourceFile());
    const uint64_t sourceLimit = ReadUpdateLimits().maximumFileSize;
    const auto refuseSource = [&](const std::string& why) {
        m_failure = Failure::Damaged;
        m_failureCause = "The update could not install " + Printable(m_fileName) + ": " + why;
        trace.TRACE("CFile_: %s", m_failureCause.c_str());
        return NotApplied;
    };
    {
        platform::file::ReadRefusal refusal;
        const int fd = platform::file::OpenForReading(source, &refusal);
        if (fd < 0) return refuseSource(platform::file::OpenFailureText(source, refusal));
        struct stat st {};
        // The size is read from the open descriptor, so it belongs to the very file that was
        // opened and not to one put at the path in between.
        const bool tooLarge = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > sourceLimit;
        ::close(fd);
        if (tooLarge)
            return refuseSource(platform::file::TooLargeText(source, "a file of an update",
                                                             static_cast<uint64_t>(st.st_size), sourceLimit));
    }
    // The home folder, made where the confined target says (never from the current folder).
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
    // The folders just made can change what the path resolves to, so the target is checked and
    // resolved again before anything is written there.
    if (!ConfinedTarget(target)) return NotApplied;

    // The lock lives until Apply returns, so it covers the backup, the copy and the commands, not
    // just the moment of replacing.
    TargetLock lock(target);
    // A target in use ends the attempt unless the row may be installed at restart. In that case
    // the code goes on, so the backup exists before the file is given to setup.
    if (lock.InUse() && !m_installOnRestart) {
        trace.TRACE("CFile_: target %s is in use, reason code is %d", target.c_str(), lock.Error());
        return NotApplied;
    }
    // A full disk is told as such, naming the folder.
    auto noteFullDisk = [this, &target](int err) {
        if (err != ENOSPC && err != EDQUOT && err != EFBIG) return;
        m_failure = Failure::NotWritten;
        m_failureCause = "The disk of the folder " + std::filesystem::path(target).parent_path().string() +
                         " is full: " + m_fileName + " could not be installed there. Free some disk space, then try "
                         "again.";
    };
    // This must be known before the copy, after which the target exists either way. Rollback uses
    // it to choose between restoring the old file and deleting the new one.
    const bool existed = FileExists(target);
    if (existed) {
        ClearReadOnly(target);
        // A name chosen earlier by PrepareApply is kept, so the backup lands where the journal
        // entry says it is.
        if (m_backupFileName.empty()) m_backupFileName = MakeBackupFileName(target);
        // Without a backup there would be nothing to roll back to, so a failed backup ends the
        // attempt before the target is overwritten.
        if (const int err = CopyFileReplacing(target, m_backupFileName); err != 0) {
            noteFullDisk(err);
            trace.TRACE("CFile_: Backup of file %s to %s failed, reason code is %d", target.c_str(),
                        m_backupFileName.c_str(), err);
            return NotApplied;
        }
    }
    // When the target is in use no copy is tried; the lock's error stands in for the copy's, which
    // leads into the same handling below. The limit is passed again because the source was closed
    // after its size was checked.
    if (const int err = lock.InUse() ? lock.Error() : CopyFileReplacing(source, target, sourceLimit); err != 0) {
        noteFullDisk(err);
        // It grew past the bound while it was copied.
        if (err == kCopySourceTooLarge)
            return refuseSource(source + " grew past the most the update service takes of a file (" +
                                std::to_string(sourceLimit) + " bytes).");
        if (!m_installOnRestart) {
            trace.TRACE("CFile_: Copy not successfull, reason code is %d, source was (%s), target was (%s) ( note, "
                        "this should be picked up by the OEM Launcher when it runs )",
                        err, m_cacheFile.c_str(), target.c_str());
            return NotApplied;
        }
        trace.TRACE("CFile_: Copy not successfull, reason code is %d, source was (%s), target was (%s), retrying with "
                    "SetupAPI",
                    err, m_cacheFile.c_str(), target.c_str());
        InstallThroughSetup(target, existed);
        trace.TRACE("CFile_: return value is %d", NotApplied);
        // Even when setup succeeds the row counts as not applied, because the file may just have
        // been queued for the next restart.
        return NotApplied;
    }
    trace.TRACE("CFile_: Copy successful, source is (%s), target is (%s)", m_cacheFile.c_str(), target.c_str());
    // Set before the commands run, so that Rollback puts the old file back when one of them fails.
    m_replacedTarget = true;
    m_targetExisted = existed;
    // The result is not used: a date that cannot be read or set is traced and does not undo an
    // installed file.
    SetFileDateTime(target);

    bool success = true;
    if (!m_commands.empty()) {
        CommandString commands(m_homeFolder, m_projectFolder);
        try {
            // The record is copied into a local pointer for the lambda to capture. Without a
            // record no stop check is set and the commands cannot be stopped this way.
            if (CDO* record = m_record) commands.SetStopCheck([record] { return record->StopRequested(); });
            success = commands.Execute(m_commands);
        } catch (...) {
            trace.TRACE("CFile_: Command execution threw error");
            success = false;
        }
        if (!success) {
            std::string message = commands.FailureMessage();
            if (!message.empty() && message.back() != '.') message += '.';
            m_failureCause = "The command " + (commands.FailedCommand().empty() ? "list" : commands.FailedCommand()) +
                             " failed after " + m_fileName + " was copied into place: " +
                             (message.empty() ? "the command list did not run." : message);
        }
    }
    // The new file is in place but m_applied stays false. This result tells the caller so, unlike
    // NotApplied, which is returned when the copy was not made here.
    if (!success) return CommandsFailed;
    m_applied = true;
    return Applied;
}

void CFile_::InstallThroughSetup(const std::string& target, bool existed)
{
    auto& trace = ServiceTrace();
    bool queued = false;
    if (const int err = platform::setup::InstallFile(HostPathOf(SourceFile()), target, queued); err != 0) {
        trace.TRACE("CFile_: SetupInstallFileEx failed, error code is %d", err);
    } else if (queued) {
        // For a queued file m_replacedTarget stays false, as the target still has its old content.
        // Rollback then has nothing to restore and just removes the backup.
        trace.TRACE("CFile_: SetupInstallFileEx succeeded, but the file was in use.  It has been queued to be "
                    "installed on the next system reboot.");
    } else {
        trace.TRACE("CFile_: SetupInstallFileEx succeeded.");
        // The row still counts as not applied, but its group's rollback must put the previous
        // file back like any other member's, or the group would be left half new.
        m_replacedTarget = true;
        m_targetExisted = existed;
    }
}

// Fills the journal entry with what Apply is about to do, without changing anything on disk. The
// backup name is chosen here and remembered so that both use the same one. A target that does not
// exist yet gets an empty backup name.
bool CFile_::PrepareApply(JournalEntry& entry)
{
    if (!ConfinedTarget(entry.target)) return false;
    entry.existed = FileExists(entry.target);
    if (entry.existed && m_backupFileName.empty()) m_backupFileName = MakeBackupFileName(entry.target);
    entry.backup = entry.existed ? m_backupFileName : std::string();
    return true;
}

// Finds a free name without creating the file: for a.dll it is a.dll.$bak$, and if that is taken
// a.dll.$bak$x, then a.dll.$bak$xx. A backup left from an earlier run is therefore not
// overwritten.
std::string CFile_::MakeBackupFileName(const std::string& path)
{
    std::string candidate = path + ".$bak$";
    while (FileExists(HostPathOf(candidate))) candidate += "x";
    return candidate;
}

// Undoes the last Apply. If nothing was replaced, just the backup is removed; if an old file was
// replaced, it is copied back; if there was none, the new file is deleted. On false the flags
// still say what remains, so the call can be repeated.
bool CFile_::Rollback()
{
    auto& trace = ServiceTrace();
    trace.TRACE("CFile_: Rollback");
    if (!m_replacedTarget) {
        trace.TRACE("CFile_: file '%s' not applied, no rollback action needed", m_fileName.c_str());
        return RemoveBackupFile();
    }
    std::string target;
    if (!ConfinedTarget(target)) return false;
    // Cleared before the attempt, so a row whose rollback fails does not pass for applied either.
    m_applied = false;
    if (m_targetExisted) {
        TargetLock lock(target);
        const int err = lock.InUse() ? lock.Error() : CopyFileReplacing(HostPathOf(m_backupFileName), target);
        if (err != 0) {
            trace.TRACE("CFile_: Rollback filecopy failed, reason code is %d", err);
            // The backup is left in place here, since it is still needed to restore the previous
            // content.
            return false;
        }
        trace.TRACE("CFile_: Rollback filecopy success");
        // Cleared before the backup is removed: if that removal fails, another call goes straight
        // to removing the backup instead of copying it again.
        m_replacedTarget = false;
        return RemoveBackupFile();
    }
    // A file that is already gone is the state wanted here, so ENOENT counts as success.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        trace.TRACE("CFile_: Rollback unable to delete '%s', reason code is %d", target.c_str(), errno);
        return false;
    }
    ApplyStep();
    m_replacedTarget = false;
    return true;
}

// Having no backup name, or no file under it, is success, so this may be called repeatedly and for
// rows that never made a backup.
bool CFile_::RemoveBackupFile()
{
    if (m_backupFileName.empty()) return true;
    const std::string backup = HostPathOf(m_backupFileName);
    if (!FileExists(backup)) return true;
    if (::unlink(backup.c_str()) != 0) return false;
    ApplyStep();
    return true;
}

void CFile_::RemoveExpanded()
{
    if (m_expandedFile.empty()) return;
    ::unlink(HostPathOf(m_expandedFile).c_str());
    m_expandedFile.clear();
    // Reverses what a successful Decompress recorded: the unpacked file is gone, so the download
    // has to be expanded again before it can be installed.
    m_needsDecompression = true;
}

// The result speaks for the cache file alone. It is false when there is no cache name or the file
// was already gone, even if an unpacked file was deleted.
bool CFile_::Remove()
{
    if (!m_expandedFile.empty()) ::unlink(HostPathOf(m_expandedFile).c_str());
    if (m_cacheFile.empty()) return false;
    return ::unlink(HostPathOf(m_cacheFile).c_str()) == 0;
}

bool CFile_::SetFileDateTime(const std::string& path)
{
    auto& trace = ServiceTrace();
    // A fraction of a second is cut off, and m_updateDate itself is shortened, so "3/14/2005
    // 10:00:00.000" is read as "3/14/2005 10:00:00".
    if (const size_t point = m_updateDate.find('.'); point != std::string::npos) m_updateDate.resize(point);
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    char half[3] = {};
    const std::string text = Trim(m_updateDate, " ");
    // The date alone is enough: three fields leave the time at midnight. %n is not counted as a
    // field and is stored just when all six numbers were read, so consumed may be used only when
    // fields is 6.
    const int fields = std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d%n", &month, &day, &year, &hour, &minute,
                                   &second, &consumed);
    if (fields < 3 || month < 1 || month > 12 || day < 1 || day > 31 || year < 1601 || year > 30827 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        trace.TRACE("CFile_::SetFileDateTime, unable to read the date '%s'", m_updateDate.c_str());
        return false;
    }
    // A 12-hour clock ("10:00:00 PM") as US English writes it.
    if (fields == 6 && std::sscanf(text.c_str() + consumed, " %2[APMapm]", half) == 1 && hour >= 1 && hour <= 12) {
        const bool pm = half[0] == 'P' || half[0] == 'p';
        // The remainder takes care of twelve o'clock: 12 AM gives 0, 12 PM gives 0 + 12 = 12, and
        // 10 PM gives 10 + 12 = 22. An hour above 12 is already on the 24-hour clock and does not
        // get here.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // The date is taken as UTC, so the file time does not depend on the computer's time zone.
    // timegm also normalises days a month does not have: 2/30/2005 becomes March 2, and the
    // changed day exposes it below.
    const time_t seconds = ::timegm(&when);
    if (when.tm_mday != day) {
        trace.TRACE("CFile_::SetFileDateTime, no such date '%s'", m_updateDate.c_str());
        return false;
    }
    // The access time and the modification time both get this value, in that order.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, HostPathOf(path).c_str(), times, 0) != 0) {
        trace.TRACE("CFile_::SetFileDateTime, unable to set the times of '%s', error %d", path.c_str(), errno);
        return false;
    }
    return true;
}

bool CFile_::ClearReadOnly(const std::string& path)
{
    const std::string host = HostPathOf(path);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        // A file that does not exist has no read-only mark to stand in the way.
        if (errno == ENOENT) return true;
        ServiceTrace().TRACE("CFile_::ClearReadOnly, unable to read the attributes of '%s', error %d", path.c_str(), errno);
        return false;
    }
    if ((st.st_mode & S_IWUSR) != 0) return true;
    // Just the owner's write bit is added and the other permissions stay, so 0444 becomes 0644.
    // The mask drops the file type bits, which st_mode also holds and chmod does not take.
    if (::chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        ServiceTrace().TRACE("CFile_::ClearReadOnly, unable to clear read-only on '%s', error %d", path.c_str(), errno);
        return false;
    }
    return true;
}
