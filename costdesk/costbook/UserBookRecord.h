// The records of a user costbook: one paragraph of a user's changes, anchored to a costbook
// record number, with its place among that record's changes (position 1 before the costbook
// paragraph, 2 replacing it, 3 after it; sub-positions order equal positions) and the file
// offsets that chain the records of one costbook record together.
//
// Storage forms: version 3 (CUserBookRec) u32 record, u32 previous, u32 next, u16 position,
// u16 sub-position, u16 type, text, u8 has-costs [cost record], u8 has-attributes [attribute
// record]; version 2 (CV2UserBookRec) the same up to the text, then a u16 has-costs [cost
// record]. An enciphered record is a u32 length L, enciphered by itself, and L enciphered bytes
// of the storage form. Lengths are checked against the bytes the file still holds before
// anything is allocated.
#pragma once

#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "platform/archive/archive.h"
#include "platform/file/file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CV2UserBookRec : public CObject {
    DECLARE_DYNAMIC(CV2UserBookRec)
public:
    enum : uint16_t { kBefore = 1, kReplace = 2, kAfter = 3 };

    CV2UserBookRec() = default;
    // The attribute and cost records are copied when given (the cost record rounded).
    CV2UserBookRec(uint16_t position, uint16_t subPosition, uint16_t type, const std::string& text,
                   const CParagraphAttributes* attributes, const ParaParseStruct* costs, uint32_t recordNumber,
                   uint32_t previous, uint32_t next);
    ~CV2UserBookRec() override;
    CV2UserBookRec(const CV2UserBookRec&) = delete;
    CV2UserBookRec& operator=(const CV2UserBookRec&) = delete;

    // The storage form of the record's generation.
    virtual void WriteFields(CArchive& ar) const;
    virtual void ReadFields(CArchive& ar);

    // Into or from an archive, enciphered as the file is. Throws CArchiveException,
    // CFileException or CCipherException; a length that the file cannot hold is a file
    // exception (end of file).
    void Store(CArchive& ar, bool encipher) const;
    void Load(CArchive& ar, bool enciphered);
    // At the file's position, which becomes the record's file position.
    void WriteTo(CFile& file, bool encipher);
    void ReadFrom(CFile& file, bool enciphered);
    void WriteAt(CFile& file, uint32_t offset, bool encipher);
    void ReadAt(CFile& file, uint32_t offset, bool enciphered);
    // The bytes WriteTo writes.
    std::vector<uint8_t> StoredBytes(bool encipher) const;

    // Position greater, or equal with a greater sub-position.
    bool IsAfter(const CV2UserBookRec& other) const;
    // Deletes the record's root paragraph when it is this one; true then.
    bool ReleaseParagraph(const CParagraph* paragraph);
    // Null deletes the record's attribute record; else it becomes a copy.
    void SetAttributes(const CParagraphAttributes* attributes);
    // Takes text, costs (when the type has costs) and attributes from the paragraph's root;
    // marks the record changed. The type stays.
    void UpdateFromParagraph(const CParagraph* paragraph);

    // The root paragraph made from the record while its list is loaded; owned.
    CParagraph* GetParagraph() const { return m_paragraph.get(); }
    void SetParagraph(CParagraph* paragraph) { m_paragraph.reset(paragraph); }
    std::unique_ptr<CParagraph> TakeParagraph() { return std::move(m_paragraph); }

    uint16_t m_type = 0;
    std::string m_text;
    ParaParseStruct m_costs;
    std::unique_ptr<CParagraphAttributes> m_attributes;
    uint32_t m_recordNumber = 0;
    uint32_t m_filePosition = 0; // where last read or written; not stored
    uint32_t m_storedSize = 0;   // bytes it took there; not stored
    uint32_t m_previous = 0;
    uint32_t m_next = 0;
    uint16_t m_position = kReplace;
    uint16_t m_subPosition = 0;
    bool m_changed = false;

protected:
    std::unique_ptr<CParagraph> m_paragraph;
};

class CUserBookRec : public CV2UserBookRec {
    DECLARE_DYNAMIC(CUserBookRec)
public:
    using CV2UserBookRec::CV2UserBookRec;

    void WriteFields(CArchive& ar) const override;
    void ReadFields(CArchive& ar) override;

    // Every field of a version-2 record (the attribute record copied, the paragraph taken over).
    void CopyFrom(CV2UserBookRec& old);
    const CParagraphAttributes* GetAttributes() const { return m_attributes.get(); }
    std::string GetText() const { return m_text; }
    // The view of the record a paragraph is made from.
    UserBookRecordData GetData() const;
};

// A new changed record for a paragraph at a position: the paragraph's type, its root's text,
// attributes and (for a type with costs) cost record, and its costbook record number.
std::unique_ptr<CUserBookRec> NewUserBookRec(uint16_t position, uint16_t subPosition, const CParagraph* paragraph);

// The records of one costbook record in chain order (ascending position, sub-position); owns
// them. The count of merges that hold a loaded list is kept with it.
class CUserBookRecList : public CObject {
    DECLARE_DYNAMIC(CUserBookRecList)
public:
    int GetCount() const { return static_cast<int>(m_records.size()); }
    bool IsEmpty() const { return m_records.empty(); }
    CUserBookRec* GetAt(int index) const { return m_records.at(static_cast<size_t>(index)).get(); }
    // The record number of the first record; 0 for an empty list.
    uint32_t GetRecordNumber() const { return m_records.empty() ? 0 : m_records.front()->m_recordNumber; }
    void Add(std::unique_ptr<CUserBookRec> record) { m_records.push_back(std::move(record)); }
    // Before the first record that it is not after, or at the end.
    void InsertInOrder(std::unique_ptr<CUserBookRec> record);
    std::unique_ptr<CUserBookRec> RemoveAt(int index);
    int IndexOf(const CUserBookRec* record) const;
    void DeleteRecords() { m_records.clear(); }

    int m_holders = 0; // merges (pages) that show this list

private:
    std::vector<std::unique_ptr<CUserBookRec>> m_records;
};

// The record lists in memory, at most one per costbook record; owns them.
class CUserBookRecListList : public CObject {
    DECLARE_DYNAMIC(CUserBookRecListList)
public:
    int GetCount() const { return static_cast<int>(m_lists.size()); }
    CUserBookRecList* GetAt(int index) const { return m_lists.at(static_cast<size_t>(index)).get(); }
    CUserBookRecList* Find(uint32_t recordNumber) const;
    CUserBookRecList* Add(std::unique_ptr<CUserBookRecList> list);
    // Deletes the list and its records.
    void Remove(CUserBookRecList* list);
    void RemoveAll() { m_lists.clear(); }

private:
    std::vector<std::unique_ptr<CUserBookRecList>> m_lists;
};
