/*
 * Opens a paged record file, loads its header, page table and record table, and keeps the file
 * open so that single records can be reached by number. Opening by path ends in OpenContainer,
 * which can also be given an open file directly. After a successful load, SeekRecord turns a
 * record number into a file offset through the record table, and LoadRecord passes on to the
 * virtual ReadRecord for the content.
 */
#include "costdesk/paragraphs/VarLenRecPageDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "platform/file/read.h"
#include "platform/ui/ui.h"

CVarLenRecPageDoc::CVarLenRecPageDoc(const StyleTableEntry* table, int count)
    : CVarLenRecPageDoc(table, count, std::make_unique<CPageFileHeader>())
{
}

CVarLenRecPageDoc::CVarLenRecPageDoc(const StyleTableEntry* table, int count, std::unique_ptr<CPageFileHeader> header)
    : CParagraphDoc(table, count), m_header(header ? std::move(header) : std::make_unique<CPageFileHeader>())
{
}

CVarLenRecPageDoc::~CVarLenRecPageDoc()
{
    if (m_file) m_file->Abort();
}

BOOL CVarLenRecPageDoc::ReadHeader(CFile& file)
{
    try {
        file.SeekToBegin();
    } catch (const CFileException&) {
        return FALSE;
    }
    // Cleared before the read, so a header that fails to read does not leave the flag of an
    // earlier book. The new value is stored before ReadExtraHeader runs, so an override can
    // already ask IsEnciphered.
    m_enciphered = 0;
    int enciphered = 0;
    if (!m_header->ReadEncrypted(file, enciphered)) return FALSE;
    m_enciphered = enciphered;
    return m_header->HasExtension() ? ReadExtraHeader(file) : TRUE;
}

ULONGLONG CVarLenRecPageDoc::SeekRecord(uint32_t record)
{
    const CRecordIndex& records = m_index.Records();
    // Entry 0 and numbers outside the table name no record; the header is never a record.
    if (!m_file || record == 0 || record >= records.GetCount() || records.GetAt(record) == 0)
        throw CFileException(CFileException::badSeek, -1, m_file ? m_file->GetFilePath() : std::string());
    return m_file->Seek(records.GetAt(record), CFile::begin);
}

BOOL CVarLenRecPageDoc::LoadRecord(uint32_t record, CCostBookRec& out)
{
    // Only a failed seek becomes FALSE here; an exception thrown by a ReadRecord override reaches
    // the caller.
    try {
        SeekRecord(record);
    } catch (const CFileException&) {
        return FALSE;
    }
    return ReadRecord(out, nullptr);
}

BOOL CVarLenRecPageDoc::OnOpenDocument(const std::string& path) { return OnOpenDocument(path, TRUE); }

BOOL CVarLenRecPageDoc::OnOpenDocument(const std::string& path, BOOL readOnly)
{
    if (!CParagraphDoc::OnOpenDocument(path)) return FALSE;
    auto file = std::make_unique<CFile>();
    UINT mode = (readOnly ? CFile::modeRead : CFile::modeReadWrite) | CFile::shareDenyWrite;
    CFileException error;
    if (!file->Open(path, mode, &error)) {
        // Something that is not a file standing there (a folder, a pipe, a link to nothing) is
        // named; a missing file fails quietly.
        if (const std::string cause = platform::file::DescriptionOf(error); !cause.empty())
            platform::ui::MessageBox(path + " could not be opened: " + cause + ".", std::string(),
                                     platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        return FALSE;
    }
    return OpenContainer(std::move(file));
}

BOOL CVarLenRecPageDoc::OpenContainer(std::unique_ptr<CFile> file)
{
    if (m_file) m_file->Abort();
    // The document owns the file from here on, even if loading fails: it then stays in m_file
    // until DeleteContents, the next OpenContainer or the destructor.
    m_file = std::move(file);
    if (!m_file) return FALSE;
    try {
        if (m_file->GetLength() == 0) return FALSE;
    } catch (const CFileException&) {
        return FALSE;
    }
    CWaitCursor wait;
    // The order matters: the header supplies the offsets, the counts and the enciphered flag that
    // both table loads take, and && evaluates those arguments only once ReadHeader has succeeded.
    const bool loaded = ReadHeader(*m_file) &&
                        m_index.Load(*m_file, m_header->GetPageTableOffset(), m_header->GetPageCount(), IsEnciphered()) &&
                        m_index.Records().Load(*m_file, m_header->GetRecordTableOffset(), m_header->GetRecordCount(),
                                               IsEnciphered());
    if (!loaded) {
        platform::ui::MessageBox(LoadDocumentString(IDS_COSTBOOK_DAMAGED), std::string(),
                                 platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        return FALSE;
    }
    return TRUE;
}

void CVarLenRecPageDoc::DeleteContents()
{
    if (m_file) {
        m_file->Abort();
        m_file.reset();
    }
}

// Each used entry is taken as the first record number of its page, and the scan relies on these
// rising from page to page. With first used page 1 and entries 0, 1, 0, 5, 9, record 4 is on page
// 1, records 5 and 6 on page 3, and record 20 on page 4.
uint32_t CVarLenRecPageDoc::PageOfRecord(uint32_t record) const
{
    const uint32_t first = m_index.GetFirstUsed();
    // Pages whose entry is 0 never appeared: the record belongs to the last page before the
    // stop that has records.
    uint32_t lastUsed = first;
    for (uint32_t i = first; i < m_index.GetCount(); ++i) {
        const uint32_t entry = m_index.GetAt(i);
        if (entry == 0) continue;
        // The inner test for page 0 keeps the unsigned i - 1 from wrapping.
        if (entry > record) return i == first ? (i == 0 ? 0 : i - 1) : lastUsed;
        lastUsed = i;
    }
    return lastUsed;
}
