// The document base of paged record files (costbooks): it opens the file and keeps it open
// (read access denies writers), reads the header and the page and record tables, and seeks to
// and reads single records. Whether the book is enciphered is what reading its header found;
// tables and records follow that one flag. A damaged header or table shows message 126 and
// fails the open; a file that cannot be opened or is empty fails without a message.
#pragma once

#include "costdesk/paragraphs/HeaderSections.h"
#include "costdesk/paragraphs/PageContainer.h"
#include "costdesk/paragraphs/ParagraphDoc.h"

#include <memory>

class CVarLenRecPageDoc : public CParagraphDoc {
public:
    // A plain page-file header; derived documents pass their own header kind.
    CVarLenRecPageDoc(const StyleTableEntry* table, int count);
    CVarLenRecPageDoc(const StyleTableEntry* table, int count, std::unique_ptr<CPageFileHeader> header);
    ~CVarLenRecPageDoc() override;

    // Header and extension from offset 0; the extension (ReadExtraHeader) exactly when the
    // page-file section names one.
    virtual BOOL ReadHeader(CFile& file);
    // The costbook document reads its costbook sections here; the base has none.
    virtual BOOL ReadExtraHeader(CFile&) { return FALSE; }
    virtual BOOL LoadRecord(uint32_t record, CCostBookRec& out);
    // Seeks the file to a record; CFileException (bad seek) for a number outside the record
    // table or an entry that names no record.
    virtual ULONGLONG SeekRecord(uint32_t record);
    // Reading records is the costbook document's; null archive: one made on the file.
    virtual BOOL ReadRecord(CCostBookRec&, CArchive*) { return FALSE; }

    BOOL OnOpenDocument(const std::string& path) override;
    BOOL OnOpenDocument(const std::string& path, BOOL readOnly);
    // The open on a file already opened (tests and tools); the document takes it.
    BOOL OpenContainer(std::unique_ptr<CFile> file);
    // Closes the file; the paragraphs stay (the costbook manages its pages).
    void DeleteContents() override;

    // The page whose records hold record: from the first used page, the last page with records
    // before the first entry above record (the page before the first used one for a record
    // ahead of it); the last page with records when no entry is above it. CUserException when
    // no page is used.
    uint32_t PageOfRecord(uint32_t record) const;

    CFile* GetFile() const { return m_file.get(); }
    CPageRecordIndex& GetPageIndex() { return m_index; }
    const CPageRecordIndex& GetPageIndex() const { return m_index; }
    CPageFileHeader& GetHeader() { return *m_header; }
    const CPageFileHeader& GetHeader() const { return *m_header; }
    bool IsEnciphered() const { return m_enciphered != 0; }

protected:
    std::unique_ptr<CFile> m_file;
    CPageRecordIndex m_index;
    std::unique_ptr<CPageFileHeader> m_header;
    int32_t m_enciphered = 0;
};
