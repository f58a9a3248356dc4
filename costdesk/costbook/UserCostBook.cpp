/*
 * Manages a user costbook as one open file: a header, a table with one offset per costbook record
 * (0 for none), and the chains of change records those offsets lead to. Create or Open must
 * succeed before lists can be written, and both make a backup copy that Revert can put back.
 * Changed records are appended and the table is updated in memory; closing writes the table into
 * the file and then compacts it, which drops copies no chain reaches any more. Older files are
 * renamed and converted on opening. File access goes through the replaceable file system object,
 * and most failures end in a false result, some with a message.
 */
#include "costdesk/costbook/UserCostBook.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/costbook/UserBookFiles.h"
#include "costdesk/model/CostDocuments.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/file/save.h"
#include "platform/ui/ui.h"

#include <limits>
#include <map>
#include <unordered_set>

IMPLEMENT_DYNAMIC(CUserCostBook, CObject)

namespace ui = platform::ui;

namespace {

// The smallest stored record (numbers, an empty text, both flags clear): no chain in a file of
// L bytes can hold more than L / this many records.
constexpr uint64_t kSmallestRecord = 4 + 4 + 4 + 2 + 2 + 2 + 1 + 1 + 1;

// Fallback texts for LoadUserBookString. Each "%s" is filled in order by the arguments given to
// Show, so a changed text must keep their order.
const std::map<unsigned, const char*>& BuiltInTexts()
{
    static const std::map<unsigned, const char*> texts = {
        {IDS_UBK_BACKUP_FAILED, "The system cannot create a backup copy of the user overrides for this costbook.  "
                                "Any costbook changes will be automatically saved.  Continue?"},
        {IDS_UBK_WRONG_BOOK, "Unable to open that User Costbook.  Either the file is in use, it is damaged, or the "
                             "file was not created with the current Costbook."},
        {IDS_UBK_RENAME_FAILED, "Unable to Rename UserBook"},
        {IDS_UBK_CONVERT_FAILED, "Unable to convert old user costbook to the new format.  Check for sufficient disk "
                                 "space and that files are not read-only and try again."},
        {IDS_UBK_CONVERTED, "User costbook successfully converted."},
        {IDS_UBK_OLD_FORMAT, "The user costbook you have selected is currently stored in an old format.  To continue "
                             "the file must be updated.  The original file will be renamed to %s.  This process "
                             "could take several minutes.\nPerform conversion now?"},
        {IDS_UBK_CORRUPT, "Unable to load the indicated user costbook.  The file appears corrupted."},
        {IDS_UBK_COMPACT_RESTORED, "Compaction completed.  However, a file copy failed.  The backup file has been "
                                   "restored to: %s."},
        {IDS_UBK_COMPACT_NOT_RESTORED,
         "Compaction complete.  However, a file copy failed and the backup could not be restored.  The compacted "
         "User Costbook is contained in the file %s.  I recommend you copy the file to your document directory "
         "using Windows Explorer.  The original backup file is %s."},
        {IDS_UBK_COMPACT_FAILED, "Compaction Failed.  The file %s has not been modified."},
        {IDS_UBK_WRITE_FAILED, "Changes to the user costbook %s could not be written.  Check for sufficient disk "
                               "space.  The changes are kept and written again with the next page or when the "
                               "costbook closes."},
        {IDS_UBK_CLOSE_FAILED, "Changes to the user costbook %s could not be written.  Check for sufficient disk "
                               "space.\n\nKeep the costbook open to try again later?  No closes it without the "
                               "changes that were not written."},
        {IDS_UBK_CHANGES_LOST, "Changes to the user costbook %s could not be written and are lost."},
    };
    return texts;
}

// The message's text with each "%s" replaced by the next argument.
std::string FormatMessage(unsigned id, std::initializer_list<std::string> args)
{
    std::string text = LoadUserBookString(id), out;
    auto arg = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        // Once the arguments run out, a further "%s" stays in the text as it is. Inserted
        // arguments are not scanned, so a path that itself contains "%s" comes through unchanged.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int Show(unsigned id, unsigned type, std::initializer_list<std::string> args = {})
{
    return ui::MessageBox(FormatMessage(id, args), {}, type);
}

std::string BackupPathOf(const std::string& path)
{
    std::string backup = path;
    ForceExt(backup, ".SAV", ".SV$");
    return backup;
}

// The book a path names: through a symbolic link the file it names, so the book's temporaries,
// backup and compacted copy are made beside that file and the link stays a link.
std::string LinkTargetOf(const std::string& path)
{
    const std::string native = platform::NativePath(path);
    const std::string target = platform::file::FileALinkNames(native);
    // The comparison uses the native form, but a path that is no link is returned as it was given.
    return target == native ? path : target;
}

// The file at target replaced by a copy of source: written beside it and renamed over it, so
// target stays whole until the copy is complete. Throws CFileException.
void ReplaceWithCopy(const std::string& source, const std::string& target)
{
    std::string temp;
    std::unique_ptr<CFile> out = CreateFileBeside(target, temp);
    // Nothing has been written at this point, so there is nothing to clean up.
    if (!out) throw CFileException(CFileException::accessDenied, -1, target);
    try {
        CFileException error;
        auto in = UserBookFileSystem().OpenFile(source, CFile::modeRead | CFile::shareDenyWrite, &error);
        if (!in) throw error;
        CopyFile(*in, *out, true);
        in->Close();
        // Closing before the rename brings out late write errors while target still has its old
        // contents.
        out->Close();
        UserBookFileSystem().Rename(temp, target);
    } catch (...) {
        out->Abort();
        UserBookFileSystem().Remove(temp);
        throw;
    }
}

// Whether the file at path opens and holds a version-3 header.
bool HoldsCurrentHeader(const std::string& path)
{
    auto file = UserBookFileSystem().OpenFile(path, CFile::modeRead | CFile::shareDenyNone, nullptr);
    if (!file) return false;
    CUserBookHeader header;
    int enciphered = 0;
    return CUserCostBook::IsCurrentFormat(*file, header, enciphered);
}

} // namespace

std::string LoadUserBookString(unsigned id)
{
    // The document's own string takes precedence; an id known to neither source gives an empty
    // text.
    std::string text = LoadDocumentString(id);
    if (!text.empty()) return text;
    auto it = BuiltInTexts().find(id);
    return it == BuiltInTexts().end() ? std::string() : it->second;
}

// ---- life ----

CUserCostBook::CUserCostBook(CDocument* owner) : m_owner(owner) {}

// Nothing is written here: lists with pending changes and the table in memory are dropped. Close
// or CloseKeepingWhatWasWritten has to run first if changes are to reach the file.
CUserCostBook::~CUserCostBook()
{
    m_lists.RemoveAll();
    CloseFile();
}

void CUserCostBook::CloseFile()
{
    if (!m_file) return;
    try {
        m_file->Close();
    } catch (const std::exception&) {
        // The destructor calls this, so a failing close must not let its exception out.
        m_file->Abort();
    }
    m_file.reset();
}

// ---- headers ----

bool CUserCostBook::IsCurrentFormat(CFile& file, CUserBookHeader& header, int& enciphered)
{
    enciphered = 0;
    try {
        // Rewinding here lets callers probe one open file for several formats in turn.
        file.SeekToBegin();
    } catch (const CFileException&) {
        return false;
    }
    return header.ReadEncrypted(file, enciphered) && header.IsValid();
}

bool CUserCostBook::IsVersion1File(CFile& file, UserBookHeaderV1& record)
{
    try {
        file.SeekToBegin();
        // A file shorter than the 146 bytes throws here and so simply counts as not being version
        // 1.
        file.ReadExact(record.bytes.data(), static_cast<UINT>(record.bytes.size()));
    } catch (const CFileException&) {
        return false;
    }
    return record.HasMagic();
}

// Tries the formats from newest to oldest and returns the code of the first that fits, or 0 when
// the file does not open or is none of them.
uint32_t CUserCostBook::GetFileBookCode(const std::string& path)
{
    auto file = UserBookFileSystem().OpenFile(path, CFile::modeRead | CFile::shareDenyNone, nullptr);
    if (!file) return 0;
    uint32_t code = 0;
    try {
        CUserBookHeader current;
        CUserBookHeaderV2 second;
        UserBookHeaderV1 first;
        int enciphered = 0;
        if (IsCurrentFormat(*file, current, enciphered)) {
            code = current.GetBookCode();
        } else {
            // The first probe moved the file position, and the version-2 read starts wherever the
            // file stands.
            file->SeekToBegin();
            if (second.ReadEncrypted(*file, enciphered))
                code = second.GetBookCode();
            else if (IsVersion1File(*file, first))
                code = first.GetBookCode();
        }
        file->Close();
    } catch (const std::exception&) {
        // A code already read is still returned when it is the close that fails.
        file->Abort();
    }
    return code;
}

bool CUserCostBook::FileMatchesBook(const std::string& path, uint32_t bookCode)
{
    return GetFileBookCode(path) == bookCode;
}

std::string CUserCostBook::GetCreationDate() const
{
    std::optional<std::tm> stamp = ParseCreationStamp(m_header.GetCreationStamp());
    if (!stamp) return {};
    std::locale locale = std::locale::classic();
    try {
        locale = std::locale("");
    } catch (const std::runtime_error&) {
        // An unknown locale in the environment: the date in the neutral form.
    }
    return FormatCreationDate(*stamp, locale);
}

// ---- create and open ----

bool CUserCostBook::Create(const std::string& given, const std::string& title, uint32_t bookCode,
                           uint32_t recordCount, bool replace)
{
    const std::string path = LinkTargetOf(given);
    // One object holds one file at a time; the open one has to be closed before another is
    // created.
    if (m_file || recordCount == std::numeric_limits<uint32_t>::max()) return false;
    auto& files = UserBookFileSystem();
    const bool encipher = DocumentServices().AskCreateEncryptedUserBook();
    CUserBookHeader header(title, bookCode, recordCount);
    // A table of zero entries: the new book has no chains yet.
    CRecordIndex table;
    if (!table.SetSize(recordCount)) return false;

    // Without the user's word an existing file stays as it is; with it, the new file is
    // complete before it takes the old one's place.
    std::string temp;
    // From here a non-empty temp means the file is being built beside an existing one.
    // CreateNewFile in the other branch refuses a path that exists, so a file is replaced only
    // when the caller asked for it.
    std::unique_ptr<CFile> file = replace && files.Exists(path) ? CreateFileBeside(path, temp)
                                                                 : files.CreateNewFile(path, nullptr);
    if (!file) return false;
    try {
        file->SeekToBegin();
        // The header is written twice. The first pass shows where it ends, which is where the
        // table goes (266 for a plain header); the second stores that offset, and the table
        // follows directly.
        if (!header.WriteEncrypted(*file, encipher)) throw CFileException(CFileException::genericException);
        header.SetRecordTableOffset(static_cast<uint32_t>(file->GetPosition()));
        file->SeekToBegin();
        if (!header.WriteEncrypted(*file, encipher)) throw CFileException(CFileException::genericException);
        SerializeTable(table, *file, encipher);
        file->Flush();
        if (!temp.empty()) {
            // Closed before the rename, so the file is complete when it takes the final name, and
            // then opened again under that name.
            file->Close();
            files.Rename(temp, path);
            // The temporary's name is used up, so the clean-up below must no longer aim at it.
            temp.clear();
            CFileException error;
            file = files.OpenFile(path, CFile::modeReadWrite | CFile::shareExclusive, &error);
            if (!file) return false;
        }
    } catch (const std::exception&) {
        file->Abort();
        // Either name belongs to a file this call made, so no file of the user's is deleted here.
        files.Remove(temp.empty() ? path : temp);
        return false;
    }

    // Members are set only after the file is complete, so the failures above leave the object
    // closed, as it was.
    m_file = std::move(file);
    m_path = path;
    m_header = header;
    m_table = std::move(table);
    m_enciphered = encipher;
    m_backupPath = BackupPathOf(path);
    // Refusing to go on without a backup ends in an exception, unlike the failures above, which
    // return false. The file is complete and open by then.
    if (!MakeBackup()) throw CUserException();
    return true;
}

bool CUserCostBook::MakeBackup()
{
    try {
        // Copies from the file already open, so the path need not be opened a second time while it
        // is locked.
        CopyToPath(*m_file, m_backupPath);
        return true;
    } catch (const std::exception&) {
        // A partial copy must not pass for a backup, so it is removed before the user is asked.
        // Yes goes on with m_backupPath still set; No clears it and fails the caller.
        UserBookFileSystem().Remove(m_backupPath);
        if (Show(IDS_UBK_BACKUP_FAILED, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES) return true;
        m_backupPath.clear();
        return false;
    }
}

bool CUserCostBook::Open(const std::string& given, uint32_t bookCode)
{
    const std::string path = LinkTargetOf(given);
    if (m_file) return false;
    auto& files = UserBookFileSystem();
    CFileException error;
    std::unique_ptr<CFile> file = files.OpenFile(path, CFile::modeReadWrite | CFile::shareDenyWrite, &error);
    if (!file) return false;

    CUserBookHeader header;
    int enciphered = 0;
    if (!IsCurrentFormat(*file, header, enciphered)) {
        CUserBookHeaderV2 second;
        UserBookHeaderV1 first;
        int secondEnciphered = 0;
        bool old = false;
        try {
            file->SeekToBegin();
            // Version 2 is tried first; IsVersion1File rewinds by itself, so the second probe
            // needs no seek here.
            old = second.ReadEncrypted(*file, secondEnciphered) || IsVersion1File(*file, first);
        } catch (const std::exception&) {
        }
        // The file is let go before the conversion, which renames it and creates a new one at the
        // same path.
        file->Abort();
        file.reset();
        if (!old || !ConvertOldFile(path)) return false;
        // After a successful conversion the path names a new version-3 file, whose header
        // OpenCurrent reads again.
        file = files.OpenFile(path, CFile::modeReadWrite | CFile::shareExclusive, &error);
        if (!file) return false;
    }
    m_file = std::move(file);
    // OpenCurrent works on m_file and fills other members as it goes, so when it fails they are
    // all reset and the object can be used for another Open.
    if (!OpenCurrent(path, bookCode)) {
        CloseFile();
        m_table = CRecordIndex();
        m_header = CUserBookHeader();
        m_path.clear();
        m_backupPath.clear();
        m_enciphered = false;
        return false;
    }
    // What killed compactions and copies left beside the file goes once the file reads whole
    // (while it does not, they may be the copies a message named).
    platform::file::RemoveAbandonedTemporaries(platform::NativePath(path));
    return true;
}

bool CUserCostBook::OpenCurrent(const std::string& path, uint32_t bookCode)
{
    // The header, book code and table are checked before the backup copy is made, so that a
    // file that does not open never replaces the last good backup.
    int enciphered = 0;
    if (!IsCurrentFormat(*m_file, m_header, enciphered)) return false;
    // The argument is masked as the header's code was when it was made: 0x10005 matches a stored
    // 5.
    if (m_header.GetBookCode() != (bookCode & 0xFFFFu)) {
        Show(IDS_UBK_WRONG_BOOK, ui::MB_OK | ui::MB_ICONSTOP);
        return false;
    }
    m_enciphered = enciphered != 0;
    // The table is written back where it was read: one inside the header would overwrite it.
    if (m_header.GetRecordTableOffset() < CUserBookHeader::kSize) return false;
    if (!m_table.Load(*m_file, m_header.GetRecordTableOffset(), m_header.GetRecordCount(), m_enciphered)) return false;
    m_path = path;
    // Must be set before MakeBackup, which writes to this path.
    m_backupPath = BackupPathOf(path);
    return MakeBackup();
}

bool CUserCostBook::ConvertOldFile(const std::string& path)
{
    auto& files = UserBookFileSystem();
    std::string oldName = path;
    ForceExt(oldName, ".uv1", ".uv2");
    if (Show(IDS_UBK_OLD_FORMAT, ui::MB_YESNO | ui::MB_ICONQUESTION, {oldName}) != ui::IDYES) return false;
    try {
        // The old file has to leave the path first, because ConvertFile creates its output there
        // with CreateNewFile, which refuses an existing file.
        files.Rename(path, oldName);
    } catch (const CFileException&) {
        Show(IDS_UBK_RENAME_FAILED, ui::MB_OK | ui::MB_ICONSTOP);
        return false;
    }
    DocumentServices().BeginConversionNotice();
    bool converted = ConvertFile(oldName, path);
    // The notice is ended before the result is looked at, so it goes away after success and
    // failure alike.
    DocumentServices().EndConversionNotice();
    if (!converted) {
        Show(IDS_UBK_CONVERT_FAILED, ui::MB_OK | ui::MB_ICONSTOP);
        // Whatever was written of the new file goes before the old one takes its name back. If
        // that rename fails as well, the old file stays under oldName, the name shown in the
        // question above.
        files.Remove(path);
        try {
            files.Rename(oldName, path);
        } catch (const CFileException&) {
            Show(IDS_UBK_RENAME_FAILED, ui::MB_OK | ui::MB_ICONSTOP);
        }
        return false;
    }
    Show(IDS_UBK_CONVERTED, ui::MB_OK | ui::MB_ICONINFORMATION);
    return true;
}

// ---- writing back ----

void CUserCostBook::WriteRecordTable(CFile& file)
{
    // The table is overwritten where it stands. Its number of entries is fixed by the header's
    // record count, so it does not grow into the records behind it.
    file.Seek(m_header.GetRecordTableOffset(), CFile::begin);
    SerializeTable(m_table, file, m_enciphered);
}

bool CUserCostBook::WriteRecordList(CUserBookRecList& list)
{
    if (!m_file) return false;
    // Updates m_table in memory; the table in the file keeps its old entry until WriteRecordTable
    // runs.
    return WriteRecordListTo(list, *m_file, m_table, false, m_enciphered);
}

bool CUserCostBook::WriteAllRecordLists()
{
    bool written = true;
    for (int i = 0; i < m_lists.GetCount(); ++i) {
        try {
            // The write stands left of && so that it still runs after an earlier list has failed;
            // one bad list does not hold back the others.
            written = WriteRecordList(*m_lists.GetAt(i)) && written;
        } catch (const std::exception&) {
            written = false;
        }
    }
    return written;
}

bool CUserCostBook::FreeAllRecordLists()
{
    // Drops the lists without writing them, changed or not.
    m_lists.RemoveAll();
    return true;
}

bool CUserCostBook::HasUnwrittenChanges(const CUserBookRecList& list)
{
    // Position 0 marks a record never placed in a file, as offset 0 belongs to the header.
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetAt(i)->m_changed || list.GetAt(i)->m_filePosition == 0) return true;
    return false;
}

bool CUserCostBook::HasUnwrittenChanges(const CParagraph* paragraph) const
{
    // A reference of 0 counts as no costbook record; a list that is not in memory has nothing left
    // to write.
    if (!paragraph || paragraph->GetRecordRef() == 0) return false;
    const CUserBookRecList* list = m_lists.Find(paragraph->GetRecordRef());
    return list && HasUnwrittenChanges(*list);
}

void CUserCostBook::FreeWrittenRecordLists()
{
    // Runs backwards because Remove shifts the lists behind the removed one.
    for (int i = m_lists.GetCount() - 1; i >= 0; --i) {
        CUserBookRecList* list = m_lists.GetAt(i);
        // Lists with pending changes stay in memory, but without holders, so
        // WritePendingRecordLists will try them again.
        list->m_holders = 0;
        if (!HasUnwrittenChanges(*list)) m_lists.Remove(list);
    }
}

bool CUserCostBook::WritePendingRecordLists()
{
    bool written = true, any = false;
    for (int i = m_lists.GetCount() - 1; i >= 0; --i) {
        CUserBookRecList* list = m_lists.GetAt(i);
        // A list still shown on a page is left alone, since a successful write below deletes the
        // list and its records.
        if (list->m_holders > 0) continue;
        any = true;
        try {
            if (WriteRecordList(*list)) {
                m_lists.Remove(list);
                continue;
            }
        } catch (const std::exception&) {
        }
        // Reached by a false result and by an exception alike; the list stays in memory for the
        // next attempt.
        written = false;
    }
    // Needs at least one attempt: a call that found nothing to write says nothing about the disk
    // and must not bring the warning back.
    if (any && written) m_writeFailureReported = false;
    return written;
}

void CUserCostBook::ReportWriteFailure()
{
    if (m_writeFailureReported) return;
    // Set before the message appears, so a call arriving while it is shown returns at once.
    m_writeFailureReported = true;
    Show(IDS_UBK_WRITE_FAILED, ui::MB_OK | ui::MB_ICONEXCLAMATION, {m_path});
}

// Decides where each record will stand, derives the links from those places, then writes. Example:
// of two records, the one at 300 is unchanged, the one at 400 is changed, and the file ends at
// 1000. The second is appended at 1000, the first gets 1000 as its next link and is rewritten at
// 300, and the table entry stays 300. The old copy at 400 is dead space until compaction.
bool CUserCostBook::WriteRecordListTo(CUserBookRecList& list, CFile& file, CHugeDWordTable& table, bool force,
                                      bool enciphered)
{
    const int count = list.GetCount();
    if (count == 0) return true;
    const uint32_t recordNumber = list.GetAt(0)->m_recordNumber;
    // The whole list belongs to the number of its first record; a number outside the table has no
    // entry to update.
    if (recordNumber >= table.GetCount()) return false;

    // Which records go to the end of the file, and where each will stand. A record whose
    // stored form changed size is appended too, so that an in-place rewrite never spills
    // into the next record.
    std::vector<std::vector<uint8_t>> bytes(static_cast<size_t>(count));
    std::vector<bool> append(static_cast<size_t>(count));
    std::vector<uint32_t> offset(static_cast<size_t>(count));
    uint64_t end = file.SeekToEnd();
    for (int i = 0; i < count; ++i) {
        CUserBookRec* record = list.GetAt(i);
        // The links are not final yet, but they have a fixed width, so the size measured now is
        // also the size written later.
        bytes[i] = record->StoredBytes(enciphered);
        // force is for writing into another file, where the record's position and size from its
        // source mean nothing.
        append[i] = force || record->m_changed || record->m_filePosition == 0 ||
                    bytes[i].size() != record->m_storedSize;
        if (append[i]) {
            // The sum is formed in 64 bits and cannot wrap. The exception comes before any write
            // and before any record is altered.
            if (end + bytes[i].size() > std::numeric_limits<uint32_t>::max())
                throw CFileException(CFileException::diskFull, -1, file.GetFilePath());
            offset[i] = static_cast<uint32_t>(end);
            end += bytes[i].size();
        } else {
            offset[i] = record->m_filePosition;
        }
    }
    // The links and places as they were, put back when a write fails: the next attempt then
    // sees every difference from the file again.
    struct Kept {
        uint32_t previous, next, filePosition, storedSize;
    };
    std::vector<Kept> kept;
    for (int i = 0; i < count; ++i) {
        const CUserBookRec* record = list.GetAt(i);
        kept.push_back({record->m_previous, record->m_next, record->m_filePosition, record->m_storedSize});
    }
    std::vector<bool> rewrite(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        CUserBookRec* record = list.GetAt(i);
        // A link of 0 ends the chain on either side.
        const uint32_t previous = i > 0 ? offset[i - 1] : 0;
        const uint32_t next = i + 1 < count ? offset[i + 1] : 0;
        // A record left in place is rewritten only when a neighbour moved; otherwise its bytes in
        // the file are already right.
        rewrite[i] = append[i] || record->m_previous != previous || record->m_next != next;
        record->m_previous = previous;
        record->m_next = next;
    }
    // The new copies first, then the links of the records left in place: until the last
    // write, the chain in the file is the old one.
    try {
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count; ++i) {
                // Pass 0 takes the appended records and pass 1 those left in place, so a record is
                // written at most once.
                if (!rewrite[i] || append[i] != (pass == 0)) continue;
                list.GetAt(i)->WriteAt(file, offset[i], enciphered);
            }
        }
    } catch (...) {
        for (int i = 0; i < count; ++i) {
            CUserBookRec* record = list.GetAt(i);
            record->m_previous = kept[i].previous;
            record->m_next = kept[i].next;
            record->m_filePosition = kept[i].filePosition;
            record->m_storedSize = kept[i].storedSize;
        }
        throw;
    }
    // Cleared only after the last write, so after a failure the changed records still count as
    // changed.
    for (int i = 0; i < count; ++i) list.GetAt(i)->m_changed = false;
    // Set last as well: when a write throws, the entry still names the old chain.
    table.SetAt(recordNumber, offset[0]);
    return true;
}

std::unique_ptr<CUserBookRecList> CUserCostBook::ReadRecordList(uint32_t recordNumber, CFile& file,
                                                                 const CHugeDWordTable& table, bool version2,
                                                                 bool enciphered)
{
    // Null stands both for a record without changes and for damage below. Callers that must tell
    // them apart look at the table entry first, as CompactFile and the converters do.
    if (table.GetCount() == 0 || recordNumber >= table.GetCount() || table.GetAt(recordNumber) == 0) return nullptr;
    auto list = std::make_unique<CUserBookRecList>();
    try {
        // The smallest record takes 21 bytes, so a file of 2100 bytes allows a chain of at most
        // 100.
        const uint64_t limit = file.GetLength() / kSmallestRecord;
        std::unordered_set<uint32_t> seen;
        for (uint32_t offset = table.GetAt(recordNumber); offset != 0;) {
            // A chain that comes back to a record, or is longer than the file can hold, is damage.
            if (!seen.insert(offset).second || seen.size() > limit) return nullptr;
            auto record = std::make_unique<CUserBookRec>();
            if (version2) {
                // The version-2 layout needs its own class to read it; the result is then copied
                // into a current record.
                CV2UserBookRec old;
                old.ReadAt(file, offset, enciphered);
                record->CopyFrom(old);
            } else {
                record->ReadAt(file, offset, enciphered);
            }
            // A record carrying another number means a wrong table entry or link, so the whole
            // chain is refused rather than mixed.
            if (record->m_recordNumber != recordNumber) return nullptr;
            offset = record->m_next;
            record->m_changed = false;
            list->Add(std::move(record));
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    return list;
}

// ---- close and revert ----

bool CUserCostBook::Close()
{
    // Lists go before the table because writing them changes its entries. On failure nothing has
    // been closed or dropped, so the caller can try again.
    if (!WriteAllRecordLists()) return false;
    if (m_file) {
        try {
            WriteRecordTable(*m_file);
        } catch (const std::exception&) {
            // The file and the lists are kept here too, for another attempt.
            return false;
        }
    }
    m_lists.RemoveAll();
    bool closed = true;
    if (m_file) {
        try {
            m_file->Close();
        } catch (const std::exception&) {
            closed = false;
            m_file->Abort();
        }
        m_file.reset();
    }
    // Runs after the file is closed, since CompactFile opens it exclusively. Its result is not
    // passed on: a file that was not compacted still holds its data.
    if (!m_path.empty()) CompactFile(m_path);
    return closed;
}

void CUserCostBook::CloseKeepingWhatWasWritten()
{
    // The table names only chains that were written whole: a failed list write leaves its
    // entry at the old chain.
    m_lists.RemoveAll();
    if (m_file) {
        try {
            // Still needed although the lists are gone: without it, chains appended since the
            // table was last written could not be found in the file.
            WriteRecordTable(*m_file);
            m_file->Close();
        } catch (const std::exception&) {
            m_file->Abort();
        }
        m_file.reset();
    }
    if (!m_path.empty()) CompactFile(m_path);
}

bool CUserCostBook::Revert()
{
    try {
        WriteAllRecordLists();
    } catch (const std::exception&) {
        // The backup copy replaces the file below, whatever reached it.
    }
    // From here the changes exist only in the file, which is closed, compacted and then replaced
    // by the backup.
    FreeAllRecordLists();
    if (m_file) {
        try {
            WriteRecordTable(*m_file);
            m_file->Close();
        } catch (const std::exception&) {
            m_file->Abort();
        }
        m_file.reset();
    }
    if (!m_path.empty()) CompactFile(m_path);
    // Checked after the file was closed: without a backup it keeps what was written, and the
    // result is false.
    if (m_backupPath.empty() || m_path.empty()) return false;
    try {
        // The backup dates from Create or Open, so changes made since are undone. The book is
        // closed afterwards and has to be opened again for use.
        ReplaceWithCopy(m_backupPath, m_path);
    } catch (const CFileException&) {
        return false;
    }
    return true;
}

// ---- compaction ----

bool CUserCostBook::CompactFile(const std::string& path)
{
    auto& files = UserBookFileSystem();
    CFileException error;
    std::unique_ptr<CFile> in = files.OpenFile(path, CFile::modeReadWrite | CFile::shareExclusive, &error);
    if (!in) return false;
    // Both temporaries live beside the file, so the output can be renamed over it.
    std::string safetyName, outputName;
    std::unique_ptr<CFile> safety = CreateFileBeside(path, safetyName);
    // Tried only when the safety file exists, so the single test of out covers both failures.
    std::unique_ptr<CFile> out = safety ? CreateFileBeside(path, outputName) : nullptr;
    if (!out) {
        in->Abort();
        if (safety) safety->Abort();
        if (!safetyName.empty()) files.Remove(safetyName);
        return false;
    }
    CWaitCursor wait;
    // The one way out for failures before the rename. The input has only been read by then, so
    // removing both temporaries leaves the user's file as it was.
    auto failed = [&] {
        in->Abort();
        out->Abort();
        safety->Abort();
        files.Remove(outputName);
        files.Remove(safetyName);
        Show(IDS_UBK_COMPACT_FAILED, ui::MB_OK | ui::MB_ICONSTOP, {path});
        return false;
    };
    try {
        // The copy is finished and closed before the rewriting starts, so it is ready should the
        // rename go wrong.
        CopyFile(*in, *safety, true);
        safety->Close();
    } catch (const std::exception&) {
        return failed();
    }

    try {
        CUserBookHeader header;
        int enciphered = 0;
        if (!IsCurrentFormat(*in, header, enciphered)) return failed();
        const bool encipher = enciphered != 0;
        // The input table is where the input's header says, whatever this program writes.
        const uint32_t inputTableOffset = header.GetRecordTableOffset();
        const uint32_t count = header.GetRecordCount();
        CRecordIndex inputTable, outputTable;
        if (!inputTable.Load(*in, inputTableOffset, count, encipher) || !outputTable.SetSize(count)) return failed();

        out->SeekToBegin();
        // This first pass still carries the input's table offset; it serves to find where the
        // output's table begins. The final header is written at the end.
        if (!header.WriteEncrypted(*out, encipher)) return failed();
        header.SetRecordTableOffset(static_cast<uint32_t>(out->GetPosition()));
        // The empty table reserves its space, because the records are appended at the end of the
        // file and must land behind it.
        SerializeTable(outputTable, *out, encipher);
        for (uint32_t r = 0; r < count; ++r) {
            if (inputTable.GetAt(r) == 0) continue;
            // A chain that does not read would be lost: the file stays as it is.
            std::unique_ptr<CUserBookRecList> list = ReadRecordList(r, *in, inputTable, false, encipher);
            // force is true since the positions read belong to the input. Each chain is released
            // before the next is read, so memory holds one at a time.
            if (!list || !WriteRecordListTo(*list, *out, outputTable, true, encipher)) return failed();
        }
        // The entries are known only now, so header and table are written again over the reserved
        // space, at the same size.
        out->SeekToBegin();
        if (!header.WriteEncrypted(*out, encipher)) return failed();
        SerializeTable(outputTable, *out, encipher);
        // Both files are closed before one is renamed over the other.
        out->Close();
        in->Close();
    } catch (const std::exception&) {
        return failed();
    }

    try {
        files.Rename(outputName, path);
    } catch (const CFileException&) {
        // A failed rename leaves the file as it was; should it no longer read, the safety copy
        // goes back, and when even that fails the user is told where both copies are.
        if (HoldsCurrentHeader(path)) {
            // The original is still readable, so neither temporary is needed.
            files.Remove(outputName);
            files.Remove(safetyName);
            Show(IDS_UBK_COMPACT_RESTORED, ui::MB_OK | ui::MB_ICONEXCLAMATION, {path});
            return false;
        }
        try {
            ReplaceWithCopy(safetyName, path);
            Show(IDS_UBK_COMPACT_RESTORED, ui::MB_OK | ui::MB_ICONEXCLAMATION, {path});
        } catch (const CFileException&) {
            // The message names both files, so neither is removed here.
            Show(IDS_UBK_COMPACT_NOT_RESTORED, ui::MB_OK | ui::MB_ICONEXCLAMATION, {outputName, safetyName});
        }
        return false;
    }
    // The output has become the file itself, so the safety copy is the one left to remove.
    files.Remove(safetyName);
    platform::file::RemoveAbandonedTemporaries(platform::NativePath(path));
    return true;
}

// ---- conversion ----

namespace {

// A version-1 record: type, text, has-costs and the cost record when it is not 0.
std::unique_ptr<CUserBookRec> ReadVersion1Record(CFile& file, uint32_t offset, uint32_t recordNumber)
{
    if (offset >= file.GetLength()) throw CFileException(CFileException::endOfFile, -1, file.GetFilePath());
    file.Seek(offset, CFile::begin);
    CArchive ar(&file, CArchive::load, 4096);
    uint16_t type = 0, hasCosts = 0;
    ar >> type;
    std::string text = ar.ReadString();
    ar >> hasCosts;
    ParaParseStruct costs;
    if (hasCosts != 0) costs.Serialize(ar);
    // The file is left wherever reading ahead took it, which does no harm: the next record is
    // reached by its own offset from the table.
    ar.Abort();
    // Version 1 has neither links nor places nor attributes, so each record becomes a chain of one
    // that replaces the costbook paragraph.
    return std::make_unique<CUserBookRec>(CV2UserBookRec::kReplace, 0, type, text, nullptr, &costs, recordNumber,
                                          0, 0);
}

bool ConvertVersion1(CFile& oldFile, CFile& newFile)
{
    UserBookHeaderV1 first;
    if (!CUserCostBook::IsVersion1File(oldFile, first)) return false;
    CUserBookHeader header(first);
    newFile.SeekToBegin();
    // Version-1 files are not enciphered, and their converted form stays plain too.
    if (!header.WriteEncrypted(newFile, false)) return false;
    header.SetRecordTableOffset(static_cast<uint32_t>(newFile.GetPosition()));
    const uint32_t count = first.GetRecordCount();
    CRecordIndex oldTable, newTable;
    if (!oldTable.Load(oldFile, first.GetRecordTableOffset(), count, false) || !newTable.SetSize(count)) return false;
    // Reserves the table's space ahead of the records, which are added at the end; it is written
    // again below with its entries.
    SerializeTable(newTable, newFile, false);
    for (uint32_t r = 0; r < count; ++r) {
        if (oldTable.GetAt(r) == 0) continue;
        std::unique_ptr<CUserBookRec> record = ReadVersion1Record(oldFile, oldTable.GetAt(r), r);
        const uint64_t at = newFile.SeekToEnd();
        // Table entries have 32 bits, so an output grown beyond them fails the conversion instead
        // of storing a cut offset.
        if (at > std::numeric_limits<uint32_t>::max()) return false;
        newTable.SetAt(r, static_cast<uint32_t>(at));
        // Writes at the end, where SeekToEnd left the file, which is the offset just entered in
        // the table.
        record->WriteTo(newFile, false);
    }
    newFile.SeekToBegin();
    if (!header.WriteEncrypted(newFile, false)) return false;
    SerializeTable(newTable, newFile, false);
    return true;
}

} // namespace

bool CUserCostBook::ConvertFile(const std::string& oldPath, const std::string& newPath)
{
    auto& files = UserBookFileSystem();
    CFileException error;
    // The source is opened first, so a missing or locked one leaves no empty output behind.
    std::unique_ptr<CFile> oldFile = files.OpenFile(oldPath, CFile::modeRead | CFile::shareDenyNone, &error);
    if (!oldFile) return false;
    std::unique_ptr<CFile> newFile = files.CreateNewFile(newPath, &error);
    if (!newFile) {
        oldFile->Abort();
        return false;
    }
    CWaitCursor wait;
    try {
        CUserBookHeaderV2 second;
        int enciphered = 0;
        oldFile->SeekToBegin();
        // A header that is not version 2 goes to the version-1 converter, which checks for its own
        // magic and fails for anything else.
        bool converted = second.ReadEncrypted(*oldFile, enciphered) ? ConvertVersion2(*oldFile, *newFile)
                                                                     : ConvertVersion1(*oldFile, *newFile);
        if (!converted) {
            oldFile->Abort();
            newFile->Abort();
            return false;
        }
        // The output is closed first, so a late write error still counts as a failed conversion.
        // Partial output is not removed here; ConvertOldFile does that.
        newFile->Close();
        oldFile->Close();
        return true;
    } catch (const std::exception&) {
        oldFile->Abort();
        newFile->Abort();
        return false;
    }
}

bool CUserCostBook::ConvertVersion2(CFile& oldFile, CFile& newFile)
{
    CUserBookHeaderV2 second;
    int enciphered = 0;
    // ConvertFile has already read this header, so the file must be rewound before it is read
    // again.
    oldFile.SeekToBegin();
    if (!second.ReadEncrypted(oldFile, enciphered)) return false;
    // An enciphered version-2 file becomes an enciphered version-3 file.
    const bool encipher = enciphered != 0;
    CUserBookHeader header(second);
    newFile.SeekToBegin();
    if (!header.WriteEncrypted(newFile, encipher)) return false;
    header.SetRecordTableOffset(static_cast<uint32_t>(newFile.GetPosition()));
    const uint32_t count = second.GetRecordCount();
    CRecordIndex oldTable, newTable;
    if (!oldTable.Load(oldFile, second.GetRecordTableOffset(), count, encipher) || !newTable.SetSize(count))
        return false;
    // Holds the table's place, as in ConvertVersion1, until the entries are known.
    SerializeTable(newTable, newFile, encipher);
    for (uint32_t r = 0; r < count; ++r) {
        if (oldTable.GetAt(r) == 0) continue;
        // A chain that does not read fails the conversion: the old file is kept, nothing is lost.
        std::unique_ptr<CUserBookRecList> list = ReadRecordList(r, oldFile, oldTable, true, encipher);
        // Writing is forced because CopyFrom brought along positions in the old file; without it,
        // records would be taken as already standing in the new one.
        if (!list || !WriteRecordListTo(*list, newFile, newTable, true, encipher)) return false;
    }
    // The header now carries the table's offset, and the filled table replaces the reserved one
    // right behind it.
    newFile.SeekToBegin();
    if (!header.WriteEncrypted(newFile, encipher)) return false;
    SerializeTable(newTable, newFile, encipher);
    return true;
}
