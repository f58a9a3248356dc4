// A user costbook attached to an open costbook: the file of a user's private changes, its
// record table (entry r: file offset of the first record of costbook record r's chain, 0 for
// none), the record lists loaded for the pages on show, and the overlay that merges those
// records into a page as it loads and turns the user's edits into records.
//
// File: the version-3 header (266 bytes), the table at the header's table offset (266 in every
// file written here), then records in any order; a rewritten record is appended and its old
// copy is dead space until the file is compacted at close. Older generations are converted to
// version 3 when opened; the old file is kept under another extension.
//
// Safety: a file is never truncated by Create unless the caller says the user chose to replace
// it, and then the new file is written beside it and renamed over it. Records of a list are
// written before the links of their neighbours are rewritten in place, so a failed write leaves
// the chains in the file as they were. Chains read from the file are followed with a cycle check
// and a bound on their length; counts and lengths are checked before anything is allocated.
// Compaction writes beside the file and renames its output over it.
//
// Merged lists: one costbook record has at most one loaded list. A record shown on two loaded
// pages (a page's last paragraph is the next page's page record) shares the list and its root
// paragraphs; the list counts the merges that hold it and goes only when the last one lets go.
#pragma once

#include "costdesk/paragraphs/PageContainer.h"
#include "costdesk/costbook/UserBookHeader.h"
#include "costdesk/costbook/UserBookRecord.h"

#include <memory>
#include <string>

class CDocument;
class CParagraphList;
class CParagraphOwner;

// Texts of the user costbook's messages.
constexpr unsigned IDS_UBK_BACKUP_FAILED = 150;
constexpr unsigned IDS_UBK_WRONG_BOOK = 152;
constexpr unsigned IDS_UBK_RENAME_FAILED = 169;
constexpr unsigned IDS_UBK_CONVERT_FAILED = 172;
constexpr unsigned IDS_UBK_CONVERTED = 173;
constexpr unsigned IDS_UBK_OLD_FORMAT = 176;
constexpr unsigned IDS_UBK_CORRUPT = 178;
constexpr unsigned IDS_UBK_COMPACT_RESTORED = 255;
constexpr unsigned IDS_UBK_COMPACT_NOT_RESTORED = 256;
constexpr unsigned IDS_UBK_COMPACT_FAILED = 257;
constexpr unsigned IDS_UBK_WRITE_FAILED = 340;
constexpr unsigned IDS_UBK_CLOSE_FAILED = 341;
constexpr unsigned IDS_UBK_CHANGES_LOST = 346;

// The text of a user costbook message: the document services' first, then the built-in one.
std::string LoadUserBookString(unsigned id);

// Where a user change stands, to step through the changes of a file.
struct UserChangePosition {
    uint32_t recordNumber = 0;
    uint32_t position = 0;
    uint16_t subPosition = 0;
    uint32_t found = 0; // 1 when the fields name a change
};

class CUserCostBook : public CObject {
    DECLARE_DYNAMIC(CUserCostBook)
public:
    explicit CUserCostBook(CDocument* owner = nullptr);
    // Closes a file still open, without compaction, and deletes every list.
    ~CUserCostBook() override;
    CUserCostBook(const CUserCostBook&) = delete;
    CUserCostBook& operator=(const CUserCostBook&) = delete;

    // ---- the file ----

    // A new file for a costbook, kept open. An existing path fails and stays untouched unless
    // replace is set (the user confirmed it); then the new file is renamed over the old one
    // when complete. A refused backup copy throws CUserException after the file was made.
    bool Create(const std::string& path, const std::string& title, uint32_t bookCode, uint32_t recordCount,
                bool replace = false);
    // Opens the user costbook for the costbook with this book code, converting a version-1 or
    // version-2 file first (with the user's consent), and makes the backup copy.
    bool Open(const std::string& path, uint32_t bookCode);
    // Writes every loaded list and the table, closes and compacts. When a list or the table
    // does not reach the file (a full disk), nothing is let go: false, with the lists and the
    // file as they were, so that a later Close tries again or CloseKeepingWhatWasWritten gives
    // up. False also when only the final close of the file failed (then it is closed).
    bool Close();
    // Closes after a Close that could not write: the table of what did reach the file is
    // written, the rest of the changes is dropped, and the file is compacted.
    void CloseKeepingWhatWasWritten();
    // Writes and closes as Close does, then puts the open-time backup copy back.
    bool Revert();

    void WriteRecordTable(CFile& file);
    bool WriteRecordList(CUserBookRecList& list);
    // Tries every list; false when any did not reach the file (those keep their changes).
    bool WriteAllRecordLists();
    bool FreeAllRecordLists();
    // Drops the lists that hold nothing unwritten; the others stay, held by no page, until a
    // write of them succeeds.
    void FreeWrittenRecordLists();
    // Writes the lists that only a failed write keeps (no page shows them) and drops those
    // written; false when one still does not reach the file.
    bool WritePendingRecordLists();
    // Whether a list holds a change the file does not have yet.
    static bool HasUnwrittenChanges(const CUserBookRecList& list);
    bool HasUnwrittenChanges(const CParagraph* paragraph) const;
    // Tells the user once that changes could not be written and are kept; a later successful
    // write of every pending list allows the next notice.
    void ReportWriteFailure();

    // The chain of costbook record r; null when there is none or it cannot be read (a loop, a
    // record of another costbook record, more records than the file can hold, damage).
    static std::unique_ptr<CUserBookRecList> ReadRecordList(uint32_t recordNumber, CFile& file,
                                                             const CHugeDWordTable& table, bool version2,
                                                             bool enciphered);
    // Writes a list into file and table: changed records (all with force) are appended, the
    // others rewritten in place when their links changed. Throws what the file throws; false
    // when a record's number lies outside the table.
    static bool WriteRecordListTo(CUserBookRecList& list, CFile& file, CHugeDWordTable& table, bool force,
                                  bool enciphered);
    static void DeleteRecords(CUserBookRecList& list) { list.DeleteRecords(); }
    // A version-3 file at newPath (which must not exist) from a version-1 or version-2 file.
    static bool ConvertFile(const std::string& oldPath, const std::string& newPath);
    static bool ConvertVersion2(CFile& oldFile, CFile& newFile);
    // Rewrites the file without dead space; false (with a message) when it did not.
    static bool CompactFile(const std::string& path);

    // ---- headers ----
    static bool IsCurrentFormat(CFile& file, CUserBookHeader& header, int& enciphered);
    static bool IsVersion1File(CFile& file, UserBookHeaderV1& record);
    // The book code stored in any generation's header; 0 for anything else.
    static uint32_t GetFileBookCode(const std::string& path);
    static bool FileMatchesBook(const std::string& path, uint32_t bookCode);
    // The creation date in the user's locale; empty when the stamp does not parse.
    std::string GetCreationDate() const;

    // ---- the overlay ----

    // The paragraphs that stand on the page for a costbook paragraph just read; null when its
    // record has no changes or they cannot be read (then message 178). The caller owns the list
    // object, the page the paragraphs in it.
    CParagraphList* LoadRecordChanges(CParagraph* paragraph, CParagraphOwner* document);
    bool ReplaceParagraph(CParagraph* paragraph);
    bool CommitParagraphEdit(CParagraph* paragraph);
    bool InsertParagraphAfter(CParagraph* anchor, CParagraph* paragraph);
    bool InsertParagraphBefore(CParagraph* anchor, CParagraph* paragraph);
    bool DeleteUserParagraph(CParagraph* paragraph);
    bool IsReplacement(const CParagraph* paragraph) const;
    bool IsParagraphAt(const CParagraph* paragraph, uint16_t position, uint16_t subPosition) const;
    // The page is dropping the paragraph: a root no other page shows goes; the list goes (written
    // first when asked) once no record has a root, unless it holds changes the file lacks.
    void ReleaseParagraph(CParagraph* paragraph, bool write);
    bool WriteRecordListOf(const CParagraph* paragraph);
    // One merge lets go of the paragraph's list; the last one deletes it without writing, or,
    // when it holds changes the file lacks, leaves it held by no page (WritePendingRecordLists).
    bool DiscardRecordList(const CParagraph* paragraph);
    static void RenumberRecordList(CUserBookRecList& list);
    CUserBookRecList* FindRecordList(uint32_t recordNumber) const { return m_lists.Find(recordNumber); }
    // The record of the list whose root is root; index receives its place (-1 without one).
    static CUserBookRec* FindRecordOfParagraph(const CUserBookRecList& list, const CParagraph* root, int& index);
    bool GetFirstChange(UserChangePosition& position);
    bool GetNextChange(UserChangePosition& position);

    // ---- state ----
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& GetPath() const { return m_path; }
    const std::string& GetBackupPath() const { return m_backupPath; }
    const CUserBookHeader& GetHeader() const { return m_header; }
    CRecordIndex& GetRecordTable() { return m_table; }
    const CUserBookRecListList& GetLoadedLists() const { return m_lists; }
    bool IsEnciphered() const { return m_enciphered; }
    CDocument* GetOwner() const { return m_owner; }

private:
    bool OpenCurrent(const std::string& path, uint32_t bookCode);
    bool ConvertOldFile(const std::string& path);
    bool MakeBackup();
    void CloseFile();
    // The paragraph's list and record (its root's); null when either is missing.
    CUserBookRec* RecordOf(const CParagraph* paragraph, CUserBookRecList** list = nullptr, int* index = nullptr) const;
    bool InsertRecord(CParagraph* anchor, CParagraph* paragraph, uint16_t position, uint16_t subPosition);
    bool ReadFirstOfChain(uint32_t recordNumber, UserChangePosition& position);
    bool LiesOutsideHeaderAndTable(const CUserBookRecList& list) const;

    std::unique_ptr<CFile> m_file;
    std::string m_path;
    std::string m_backupPath;
    CDocument* m_owner;
    CUserBookHeader m_header;
    CRecordIndex m_table;
    CUserBookRecListList m_lists;
    bool m_enciphered = false;
    bool m_writeFailureReported = false;
};
