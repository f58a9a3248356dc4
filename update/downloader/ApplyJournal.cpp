/*
 * Copies files into place through a synced temporary and keeps the on-disk journal that lets an
 * interrupted application be undone or finished. The constructor loads the journal; Begin, Commit
 * and Forget change the entries in memory and hand them to Write, which replaces the file whole or
 * removes it once no entry is left. The order is Begin, then the copies, then Commit or Forget,
 * because Recover can only put back what was recorded beforehand. Recover's steps can be repeated,
 * so a crash during recovery is handled by running it again.
 */
#include "update/downloader/ApplyJournal.h"

#include "update/downloader/ProjectFolder.h"
#include "update/downloader/ServiceContext.h"
#include "platform/file/read.h"
#include "platform/file/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Null until SetApplyStepHook sets it, and then ApplyStep does nothing. Atomic, so it can be set
// while another thread is applying.
std::atomic<void (*)()> g_stepHook{nullptr};

// Write puts this on the first line and Load refuses a file without it, so a change of the record
// format needs a new text here.
constexpr const char* kHeader = "KWD-APPLY-JOURNAL 1";
// A journal is a few lines per member; anything larger is not one.
constexpr std::streamsize kMaxJournalBytes = 16 << 20;

// Looks at the name itself and follows no link, so a link to nothing still counts as existing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Removes path; a missing file is no failure.
bool RemoveFile(const std::string& path)
{
    // An entry without a backup has an empty path here, and there is nothing to remove.
    if (path.empty()) return true;
    if (::unlink(path.c_str()) == 0) {
        ApplyStep();
        return true;
    }
    return errno == ENOENT;
}

// Syncs the folder so that a rename in it outlasts a power loss; syncing the file alone does not
// cover its name. This is best effort: a failure is not reported.
void SyncFolderOf(const std::string& path)
{
    // For "/a" the slash is at 0 and substr would give an empty name, so the root is named
    // outright.
    const size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// "<length>:<text>"
void PutText(std::string& out, const std::string& text)
{
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// Reads one length-prefixed text and moves at past it. In "5:a.txt" the colon is at 1, the length
// is 5 and at becomes 7. Since the length decides where the text ends, a path may hold spaces,
// colons or line breaks. On failure at and text stay as they were.
bool TakeText(const std::string& in, size_t& at, std::string& text)
{
    size_t colon = in.find(':', at);
    // At most nine digits are taken, so the sum below cannot overflow.
    if (colon == std::string::npos || colon == at || colon - at > 9) return false;
    size_t length = 0;
    for (size_t i = at; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        length = length * 10 + static_cast<size_t>(in[i] - '0');
    }
    // The colon lies inside the string, so this subtraction cannot wrap, as adding a length to a
    // position might.
    if (length > in.size() - colon - 1) return false;
    text = in.substr(colon + 1, length);
    at = colon + 1 + length;
    return true;
}

} // namespace

// Turns "/p/a.txt" into "/p/.a.txt.kwdtmp". The temporary has to be in the target's own folder,
// since a rename is atomic only within one file system.
std::string TemporaryFor(const std::string& hostPath)
{
    const size_t cut = hostPath.rfind('/');
    if (cut == std::string::npos) return "." + hostPath + ".kwdtmp";
    return hostPath.substr(0, cut + 1) + "." + hostPath.substr(cut + 1) + ".kwdtmp";
}

void SetApplyStepHook(void (*hook)())
{
    g_stepHook = hook;
}

void ApplyStep()
{
    // Loaded once, so the pointer tested is the one called even if the hook is changed in between.
    if (auto hook = g_stepHook.load()) hook();
}

int CopyFileReplacing(const std::string& sourceHost, const std::string& targetHost, uint64_t limit)
{
    const int in = platform::file::OpenForReading(sourceHost);
    if (in < 0) return errno;
    // A source already too large is refused before a temporary is made; the check in the loop
    // catches one that grows during the copy.
    if (struct stat st {}; ::fstat(in, &st) == 0 && static_cast<uint64_t>(st.st_size) > limit) {
        ::close(in);
        return kCopySourceTooLarge;
    }
    // The mode is read before the rename replaces the target, as nothing is left to read it from
    // afterwards.
    mode_t mode = 0644;
    if (struct stat st {}; ::stat(targetHost.c_str(), &st) == 0) mode = st.st_mode & 07777;
    const std::string temp = TemporaryFor(targetHost);
    // One a killed pass left is ours to replace; a link there is never followed.
    ::unlink(temp.c_str());
    // O_EXCL makes the open fail if something has appeared under the name since the unlink. The
    // file stays private to its owner until the copy is whole.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    ApplyStep();
    int err = 0;
    uint64_t copied = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        copied += static_cast<uint64_t>(n);
        // Checked before the write, so the temporary never holds more than limit bytes.
        if (copied > limit) {
            err = kCopySourceTooLarge;
            break;
        }
        // A write may take only part of the buffer, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            done += w;
        }
        if (err) break;
    }
    ::close(in);
    // fchmod is not subject to the umask, so the target gets exactly the mode chosen above.
    if (err == 0 && ::fchmod(out, mode) != 0) err = errno;
    // The bytes must be on disk before the rename, or a power loss could leave the new name on an
    // incomplete file.
    if (err == 0 && ::fsync(out) != 0) err = errno;
    // A close can report a late write error; it counts unless an earlier error is already held.
    if (::close(out) != 0 && err == 0) err = errno;
    if (err == 0) ApplyStep();
    if (err == 0 && std::rename(temp.c_str(), targetHost.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return err;
    }
    ApplyStep();
    return 0;
}

// ---- ApplyJournal --------------------------------------------------------------------------

ApplyJournal::ApplyJournal(std::string projectFolder) : m_folder(std::move(projectFolder))
{
    // Once set, this makes Begin refuse to record a group and Recover remove the journal instead
    // of acting on it.
    m_unreadable = !Load();
}

std::string ApplyJournal::Path() const
{
    return m_folder + "/" + kFileName;
}

// Parses strictly: one malformed record makes the whole journal unreadable. A record for a target
// with a backup looks like "P 1 6:/p/a.c12:/p/a.c.$bak$".
bool ApplyJournal::Load()
{
    m_entries.clear();
    // Through a link, the file it names (where Write puts it).
    const std::string path = platform::file::FileALinkNames(Path());
    struct stat st {};
    const bool there = ::lstat(path.c_str(), &st) == 0;
    // No journal at all is the normal state and loads as an empty one. When the path differs from
    // Path(), the journal is a link to nothing and is treated as unreadable below.
    if (!there && path == Path()) return true;
    // Never opened unless a regular file stands there; what does stand there (a link to nothing
    // included) is told by the journal's own name.
    if (!there || !S_ISREG(st.st_mode)) {
        platform::file::ReadRefusal refusal;
        const int fd = platform::file::OpenForReading(Path(), &refusal);
        if (fd >= 0) ::close(fd);
        m_unreadableCause =
            fd >= 0 ? Path() + " is a link, not a journal." : platform::file::OpenFailureText(Path(), refusal);
        return false;
    }
    if (st.st_size > kMaxJournalBytes) {
        m_unreadableCause = platform::file::TooLargeText(path, "an update journal", static_cast<uint64_t>(st.st_size),
                                                         static_cast<uint64_t>(kMaxJournalBytes));
        return false;
    }
    std::string text;
    // A nonzero result is the failure here.
    if (platform::file::ReadWholeFile(path, static_cast<size_t>(kMaxJournalBytes), "an update journal", text,
                                      &m_unreadableCause))
        return false;
    const std::string header = std::string(kHeader) + "\n";
    if (text.compare(0, header.size(), header) != 0) return false;
    size_t at = header.size();
    while (at < text.size()) {
        // "<P|D> <0|1> <target><backup>\n"
        if (text.size() - at < 4 || (text[at] != 'P' && text[at] != 'D') || text[at + 1] != ' ' ||
            (text[at + 2] != '0' && text[at + 2] != '1') || text[at + 3] != ' ')
            return false;
        Entry entry;
        entry.done = text[at] == 'D';
        entry.files.existed = text[at + 2] == '1';
        at += 4;
        if (!TakeText(text, at, entry.files.target) || !TakeText(text, at, entry.files.backup)) return false;
        if (at >= text.size() || text[at] != '\n') return false;
        ++at;
        m_entries.push_back(std::move(entry));
    }
    return true;
}

bool ApplyJournal::Write()
{
    // Through a link, the file it names is replaced, beside it; the link stays.
    const std::string path = platform::file::FileALinkNames(Path());
    // An empty journal is no file at all, so its mere presence tells the next run that work was
    // left open.
    if (m_entries.empty()) return RemoveFile(path);
    std::string text = std::string(kHeader) + "\n";
    for (const auto& entry : m_entries) {
        text += entry.done ? "D " : "P ";
        text += entry.files.existed ? "1 " : "0 ";
        PutText(text, entry.files.target);
        PutText(text, entry.files.backup);
        text += '\n';
    }
    const std::string temp = TemporaryFor(path);
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is tried again; any other result of zero or less gives up, and the
        // old journal stays in place.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += static_cast<size_t>(w);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok) ApplyStep();
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Begin may report success only once the new journal's name is on disk too, since files are
    // replaced on the strength of it.
    SyncFolderOf(path);
    ApplyStep();
    return true;
}

// Keeps a damaged or foreign journal from steering Recover to other files. Begin applies the same
// test, so nothing is recorded that Recover would later drop.
bool ApplyJournal::Sound(const JournalEntry& entry) const
{
    if (entry.target.empty()) return false;
    std::string confined, journal;
    if (!ConfineToProjectFolder(m_folder, entry.target, &confined)) return false;
    // Compared in confined form, so another spelling of the journal's path is caught as well.
    if (ConfineToProjectFolder(m_folder, Path(), &journal) && confined == journal) return false;
    // Without a backup a file that existed could not be put back, so such an entry is refused.
    if (entry.backup.empty()) return !entry.existed;
    // The backup must be the target's name, ".$bak$" and any number of x: "a.c.$bak$" and
    // "a.c.$bak$xx" pass, "a.c.$bak$1" does not.
    const std::string stem = entry.target + ".$bak$";
    if (entry.backup.compare(0, stem.size(), stem) != 0) return false;
    for (size_t i = stem.size(); i < entry.backup.size(); ++i)
        if (entry.backup[i] != 'x') return false;
    return ConfineToProjectFolder(m_folder, entry.backup, &confined);
}

void ApplyJournal::RemoveTemporaries(const JournalEntry& entry)
{
    RemoveFile(TemporaryFor(entry.target));
    if (!entry.backup.empty()) RemoveFile(TemporaryFor(entry.backup));
}

bool ApplyJournal::Begin(const std::vector<JournalEntry>& entries)
{
    if (m_unreadable) return false;
    // Every entry is checked before the first is added, so a refused group leaves the journal as
    // it was.
    for (const auto& entry : entries) {
        if (!Sound(entry)) {
            ServiceTrace().TRACE("ApplyJournal: refusing the entry for '%s'", entry.target.c_str());
            return false;
        }
    }
    // A folder that cannot be made shows up as a failure in Write, so the error is not looked at
    // here.
    std::error_code ignored;
    std::filesystem::create_directories(m_folder, ignored);
    const size_t before = m_entries.size();
    for (const auto& entry : entries) m_entries.push_back({entry, false});
    if (Write()) return true;
    // Write failed before replacing the file, so dropping the new entries brings memory back in
    // line with the disk.
    m_entries.resize(before);
    ServiceTrace().TRACE("ApplyJournal: unable to write '%s', error %d", Path().c_str(), errno);
    return false;
}

bool ApplyJournal::Commit(const std::vector<JournalEntry>& entries)
{
    // Target and backup together identify an entry; entries of other groups stay untouched.
    auto matches = [&entries](const Entry& e) {
        for (const auto& entry : entries)
            if (entry.target == e.files.target && entry.backup == e.files.backup) return true;
        return false;
    };
    for (auto& e : m_entries)
        if (matches(e)) e.done = true;
    // This write is the turning point. Before it a crash makes Recover restore the old files,
    // after it Recover keeps the new ones, so no backup may be removed earlier.
    if (!Write()) return false;
    bool ok = true;
    for (const auto& entry : entries) {
        // The removal stands on the left so that it is tried for every entry, even after one has
        // failed.
        ok = RemoveFile(entry.backup) && ok;
        RemoveTemporaries(entry);
    }
    // The entries stay recorded as done, and Recover tries the removal again.
    if (!ok) return false;
    std::erase_if(m_entries, matches);
    return Write();
}

bool ApplyJournal::Forget(const std::vector<JournalEntry>& entries)
{
    auto matches = [&entries](const Entry& e) {
        for (const auto& entry : entries)
            if (entry.target == e.files.target && entry.backup == e.files.backup) return true;
        return false;
    };
    // Temporaries go while the journal still names them; after a crash in between, Recover can
    // still find them.
    for (const auto& entry : entries) RemoveTemporaries(entry);
    std::erase_if(m_entries, matches);
    return Write();
}

bool ApplyJournal::Recover(const std::string& projectFolder)
{
    auto& trace = ServiceTrace();
    ApplyJournal journal(projectFolder);
    if (journal.m_unreadable) {
        if (!journal.m_unreadableCause.empty()) trace.TRACE("ApplyJournal: %s", journal.m_unreadableCause.c_str());
        trace.TRACE("ApplyJournal: '%s' is not a journal of ours, removing it", journal.Path().c_str());
        return RemoveFile(journal.Path());
    }
    // A run killed while writing its very first journal leaves only the journal's temporary
    // behind.
    if (journal.m_entries.empty()) return RemoveFile(TemporaryFor(platform::file::FileALinkNames(journal.Path())));
    trace.TRACE("ApplyJournal: an interrupted application left %d entries in '%s'",
                static_cast<int>(journal.m_entries.size()), journal.Path().c_str());
    std::vector<Entry> left;
    for (auto& entry : journal.m_entries) {
        const JournalEntry& files = entry.files;
        if (!journal.Sound(files)) {
            trace.TRACE("ApplyJournal: entry for '%s' lies outside the project folder, dropped", files.target.c_str());
            // Neither the files nor the temporaries of such an entry are touched, and it is not
            // kept for another try.
            continue;
        }
        bool ok = true;
        if (entry.done) {
            trace.TRACE("ApplyJournal: '%s' was applied, removing its backup", files.target.c_str());
        } else if (files.existed) {
            // No backup means the target was not yet replaced, or an earlier recovery restored it
            // and was cut off before updating the journal. Either way the target is left alone.
            if (Exists(files.backup)) {
                const int err = CopyFileReplacing(files.backup, files.target);
                ok = err == 0;
                trace.TRACE("ApplyJournal: restoring '%s' from its backup %s (%d)", files.target.c_str(),
                            ok ? "done" : "failed", err);
            } else {
                trace.TRACE("ApplyJournal: '%s' was never replaced", files.target.c_str());
            }
        } else {
            ok = RemoveFile(files.target);
            trace.TRACE("ApplyJournal: removing '%s', which did not exist before: %s", files.target.c_str(),
                        ok ? "done" : "failed");
        }
        // The backup goes only after a successful restore, as it may be the last copy of the old
        // file.
        if (ok) ok = RemoveFile(files.backup);
        RemoveTemporaries(files);
        if (!ok) left.push_back(entry);
    }
    // Only entries that failed are written back, so the next recovery tries those alone.
    journal.m_entries = std::move(left);
    const bool written = journal.Write();
    RemoveFile(TemporaryFor(platform::file::FileALinkNames(journal.Path())));
    trace.TRACE("ApplyJournal: recovery %s", journal.m_entries.empty() && written ? "complete" : "incomplete");
    return journal.m_entries.empty() && written;
}
