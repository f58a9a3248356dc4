// The paged record container of costbooks: the tables of 32-bit entries (a table sized for n
// holds n + 1), the record object, the memory file over byte blocks, the labor table of 74-byte
// records, the writer side of the in-book index entries and the costbook view hint.
//
// File layout after the header: record blocks, page table, in-book index block, labor table,
// record table. Page table entry p is the record number of page p's page paragraph (0 for a
// page that never appeared); record table entry r is the file offset of record r (entry 0
// stands for no record). An enciphered book enciphers each table as one buffer, each record as
// one block and each labor field by itself.
//
// Everything read from a file is bounded by the file's length before anything is allocated;
// a count or offset that does not fit is damage and fails the load.
#pragma once

#include "platform/archive/archive.h"
#include "platform/base/base.h"
#include "platform/file/file.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class CParagraph;
class CParagraphOwner;

class CHugeDWordTable : public CObject {
    DECLARE_DYNAMIC(CHugeDWordTable)
public:
    CHugeDWordTable() = default;

    // Holds n + 1 entries read at offset. FALSE (and an empty table) when the entries do not lie
    // inside the file, or the file fails.
    BOOL LoadFromFile(CFile& file, uint32_t offset, uint32_t n);
    // Sized for n + 1 entries: entries kept, new ones 0. FALSE when the size cannot be held.
    BOOL SetSize(uint32_t n);
    // All entries at the file's position.
    void WriteToFile(CFile& file) const;

    // n + 1 for a table sized for n; 0 when empty.
    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
    // 0 outside the table.
    uint32_t GetAt(uint32_t index) const { return index < m_entries.size() ? m_entries[index] : 0; }
    void SetAt(uint32_t index, uint32_t value) { m_entries.at(index) = value; }
    const std::vector<uint32_t>& Entries() const { return m_entries; }

protected:
    // LoadFromFile, deciphering the bytes as one buffer when asked.
    BOOL Load(CFile& file, uint32_t offset, uint32_t n, bool enciphered);

    std::vector<uint32_t> m_entries;
};

class CRecordIndex : public CHugeDWordTable {
    DECLARE_DYNAMIC(CRecordIndex)
public:
    BOOL Load(CFile& file, uint32_t offset, uint32_t recordCount, bool enciphered)
    {
        return CHugeDWordTable::Load(file, offset, recordCount, enciphered);
    }
};

// Writes a table (page or record), enciphered as one buffer when asked; the table in memory
// stays plain. Throws CFileException or CCipherException.
void SerializeTable(const CHugeDWordTable& table, CFile& file, bool encipher);

class CPageIndex : public CHugeDWordTable {
    DECLARE_DYNAMIC(CPageIndex)
public:
    BOOL Load(CFile& file, uint32_t offset, uint32_t pageCount, bool enciphered)
    {
        return CHugeDWordTable::Load(file, offset, pageCount, enciphered);
    }
    // The first page with a record; CUserException when there is none.
    uint32_t GetFirstUsed() const;
};

// The page table and its book's record table.
class CPageRecordIndex : public CPageIndex {
    DECLARE_DYNAMIC(CPageRecordIndex)
public:
    CRecordIndex& Records() { return m_records; }
    const CRecordIndex& Records() const { return m_records; }

    // How many records follow a page's first one: the page reads records entry[page] ..
    // entry[page] + span. The span ends at the smallest entry above entry[page] (the next page
    // that exists, whose first record stays included) or at the last record; -1 for a page with
    // no records (entry 0, outside the table, or beyond the record table).
    int64_t GetRecordSpan(uint32_t page) const;
    // The last page with records before the first entry (from index 1) that is at least record;
    // the last page with records when no entry is.
    uint32_t FindPageOfRecord(uint32_t record) const;

private:
    CRecordIndex m_records;
};

// One record of a costbook: type code, tag text and data text.
class CCostBookRec : public CObject {
    DECLARE_SERIAL(CCostBookRec)
public:
    // Plain: u16 type, tag, data from the archive. Enciphered: one enciphered block whose
    // plain bytes are that form. Throws CArchiveException, CFileException or CCipherException.
    void Read(bool enciphered, CArchive& ar);
    // Stores the record in the form Read takes.
    void Write(bool encipher, CArchive& ar) const;
    // A new paragraph of the record's type, owned by the caller; CArchiveException (bad class)
    // for a type code that makes no paragraph.
    CParagraph* CreateParagraph(CParagraphOwner* owner) const;
    void FillParagraph(CParagraph* paragraph) const;
    void SetTag(const std::string& tag) { m_tag = tag; }

    uint16_t m_type = 0;
    std::string m_data;
    std::string m_tag;
};

// A memory file that copies from and to byte blocks (the framework's global memory blocks).
class CMemFileHuge : public CMemFile {
public:
    CMemFileHuge() : CMemFile(1024) {}
    // FALSE for no block; otherwise the file holds a copy of the block, positioned at 0.
    BOOL AttachGlobal(const std::vector<uint8_t>* block);
    // A copy of the whole content; empty for an empty file. The file keeps its content.
    std::vector<uint8_t> DetachToGlobal();
};

// The exception class of the page container; the costbook open reports it.
class CPageException : public std::exception {
public:
    const char* what() const noexcept override { return "page exception"; }
};

// The 74 bytes of one labor record: crew code char[4], description char[66], rate in
// ten-thousandths (signed 32-bit).
struct LaborTableEntry {
    static constexpr uint32_t kSize = 74;
    std::array<uint8_t, 4> crew{};
    std::array<uint8_t, 66> description{};
    int32_t rate = 0;

    std::string GetCrew() const;
    std::string GetDescription() const;
    // At most 3 and 65 characters, each with a zero byte.
    void SetCrew(const std::string& text);
    void SetDescription(const std::string& text);

    // The three fields, each enciphered by itself when asked.
    void Store(bool encipher, CArchive& ar) const;
    void Load(bool decipher, CArchive& ar);
};

// A labor record as the document hands it out.
struct LaborRecord {
    std::string crew;
    std::string description;
    double rate = 0.0;
    int32_t flag = 0;
};

class LaborTable {
public:
    // count records at offset; FALSE (and an empty table) when they do not lie inside the file
    // or anything fails.
    BOOL Load(bool enciphered, CFile* file, uint32_t offset, uint32_t count);
    // The first record of the crew code (case-sensitive), or null.
    const LaborTableEntry* Find(const std::string& crew) const;
    // The last record of the crew code, rate = stored rate / 10000 rounded to 4 places.
    bool Lookup(const std::string& crew, LaborRecord& out) const;
    void Free() { m_entries.clear(); }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
    const LaborTableEntry& GetEntry(uint32_t index) const { return m_entries.at(index); }

private:
    std::vector<LaborTableEntry> m_entries;
};

// One entry of a keyword index: the in-book index block stores key, text and pages in fields
// of 12, 36 and 30 bytes.
class CIndexRecord {
public:
    static constexpr uint32_t kKeyWidth = 12, kTextWidth = 36, kPagesWidth = 30;
    static constexpr uint32_t kStoredSize = kKeyWidth + kTextWidth + kPagesWidth;

    CIndexRecord() = default;
    CIndexRecord(int32_t position, std::string key, std::string text, std::string pages)
        : m_position(position), m_key(std::move(key)), m_text(std::move(text)), m_pages(std::move(pages))
    {
    }

    // Each field cut to its width minus one and zero-terminated, enciphered by itself when asked.
    void Store(CArchive& ar, bool encipher) const;
    // Texts read bounded by their field widths.
    void Load(CArchive& ar, bool decipher);

    void SetPosition(int32_t position) { m_position = position; }
    // The list line: TAB, text and, when there are pages, ": " and the pages.
    std::string FormatKeyValue() const;
    // 0 for no pages, else the ',' count + 1.
    int GetPageCount() const;
    // The pages text split at ", ", each piece's leading number (a range gives its first).
    std::vector<int> GetPageNumbers() const;

    int32_t m_position = -1;
    std::string m_key;
    std::string m_text;
    std::string m_pages;
};

// The costbook page cache's hint to its views.
class CCostBookHint : public CObject {
    DECLARE_DYNCREATE(CCostBookHint)
public:
    int32_t m_active = 0;
    int32_t m_second = 0;
    int32_t m_layoutRequest = 0;
    int32_t m_pagesChanged = 0;
    int32_t m_oldFirstPage = 0;
    int32_t m_oldLastPage = 0;
    int32_t m_newFirstPage = 0;
    int32_t m_newLastPage = 0;
    int32_t m_droppedAtFront = 0;
    int32_t m_addedAtFront = 0;
    int32_t m_droppedAtBack = 0;
    int32_t m_addedAtBack = 0;
    int32_t m_loadedPages = 0;
    int32_t m_fullReload = 0;
    int32_t m_erase = 1;
};
