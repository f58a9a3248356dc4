/*
 * Moves a costbook's tables, records, labor entries and index entries between file bytes and plain
 * objects, deciphering on the way in and enciphering on the way out. A page number leads through
 * the page table to a record number, and the record table turns that into a file offset where one
 * record can be read. Enciphering works on temporary copies, and each reader must use the same
 * buffer boundaries as its writer. Table loads report failure as FALSE and end empty, while
 * records and index entries let exceptions reach the caller.
 */
#include "costdesk/paragraphs/PageContainer.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/Paragraph.h"

#include <cstring>
#include <limits>
#include <new>

IMPLEMENT_DYNAMIC(CHugeDWordTable, CObject)
IMPLEMENT_DYNAMIC(CRecordIndex, CHugeDWordTable)
IMPLEMENT_DYNAMIC(CPageIndex, CHugeDWordTable)
IMPLEMENT_DYNAMIC(CPageRecordIndex, CPageIndex)
IMPLEMENT_SERIAL(CCostBookRec, CObject, 0)
IMPLEMENT_DYNCREATE(CCostBookHint, CObject)

namespace {

// Whether size bytes at offset lie inside the file.
bool FitsInFile(CFile& file, uint64_t offset, uint64_t size)
{
    uint64_t length = file.GetLength();
    // Comparing offset first keeps the subtraction from wrapping. With length 100, offset 90 and
    // size 20, only 10 bytes remain, so the answer is false.
    return offset <= length && size <= length - offset;
}

std::string BoundedText(const uint8_t* bytes, size_t width)
{
    const char* p = reinterpret_cast<const char*>(bytes);
    // A field read from a file may lack a zero byte, so the scan stops at the width.
    return std::string(p, ::strnlen(p, width));
}

template <size_t N>
void CopyText(std::array<uint8_t, N>& field, const std::string& text)
{
    // One byte is kept for the terminator: "ABCDE" in a 4-byte field becomes "ABC" and a zero.
    // Bytes after the terminator keep their old values.
    size_t n = std::min(text.size(), N - 1);
    std::memcpy(field.data(), text.data(), n);
    field[n] = 0;
}

} // namespace

// ---- tables ----

BOOL CHugeDWordTable::SetSize(uint32_t n)
{
    // The largest n would need 2^32 entries, a count that GetCount cannot return in 32 bits.
    if (n == std::numeric_limits<uint32_t>::max()) return FALSE;
    try {
        m_entries.resize(static_cast<size_t>(n) + 1, 0);
        return TRUE;
    } catch (const std::bad_alloc&) {
        // The old entries are given up too, so a failed resize leaves an empty table.
        m_entries.clear();
        return FALSE;
    }
}

BOOL CHugeDWordTable::LoadFromFile(CFile& file, uint32_t offset, uint32_t n)
{
    return Load(file, offset, n, false);
}

BOOL CHugeDWordTable::Load(CFile& file, uint32_t offset, uint32_t n, bool enciphered)
{
    m_entries.clear();
    // Computed in 64 bits, because n + 1 would wrap to 0 for the largest n and then pass the
    // length check.
    const uint64_t bytes = (static_cast<uint64_t>(n) + 1) * 4;
    try {
        if (!FitsInFile(file, offset, bytes)) return FALSE;
        std::vector<uint8_t> raw(static_cast<size_t>(bytes));
        file.Seek(offset, CFile::begin);
        file.ReadExact(raw.data(), static_cast<UINT>(raw.size()));
        // The table was enciphered as one buffer, so it is deciphered whole before being split
        // into entries.
        if (enciphered) DocumentCipher::DecryptBuffer(raw.data(), static_cast<uint32_t>(raw.size()));
        std::vector<uint32_t> entries(static_cast<size_t>(n) + 1);
        for (size_t i = 0; i < entries.size(); ++i) entries[i] = platform::ReadLE32(&raw[i * 4]);
        m_entries = std::move(entries);
        return TRUE;
    } catch (const std::exception&) {
        m_entries.clear();
        return FALSE;
    }
}

void CHugeDWordTable::WriteToFile(CFile& file) const
{
    std::vector<uint8_t> raw(m_entries.size() * 4);
    for (size_t i = 0; i < m_entries.size(); ++i) platform::WriteLE32(&raw[i * 4], m_entries[i]);
    if (!raw.empty()) file.Write(raw.data(), static_cast<UINT>(raw.size()));
}

void SerializeTable(const CHugeDWordTable& table, CFile& file, bool encipher)
{
    if (!encipher) {
        table.WriteToFile(file);
        return;
    }
    std::vector<uint8_t> raw(table.GetCount() * static_cast<size_t>(4));
    for (uint32_t i = 0; i < table.GetCount(); ++i) platform::WriteLE32(&raw[i * 4], table.GetAt(i));
    if (raw.empty()) return;
    DocumentCipher::EncryptBuffer(raw.data(), static_cast<uint32_t>(raw.size()));
    file.Write(raw.data(), static_cast<UINT>(raw.size()));
}

uint32_t CPageIndex::GetFirstUsed() const
{
    for (uint32_t i = 0; i < GetCount(); ++i)
        if (m_entries[i] != 0) return i;
    // Index 0 is a possible result, so having no used page is signalled by an exception instead of
    // a return value.
    throw CUserException();
}

int64_t CPageRecordIndex::GetRecordSpan(uint32_t page) const
{
    const uint32_t first = GetAt(page);
    const uint32_t records = m_records.GetCount();
    // The test for an empty record table comes before records - 1, which would otherwise wrap.
    if (first == 0 || records == 0 || first > records - 1) return -1;
    uint32_t end = records - 1;
    // Every entry is scanned, so the page table need not be ascending; zeros and entries equal to
    // first are passed over. With page entries 0, 1, 10, 0, 25 and last record 50, page 2 gives 25
    // - 10 = 15 and page 4 gives 50 - 25 = 25.
    for (uint32_t entry : m_entries)
        if (entry > first && entry < end) end = entry;
    return static_cast<int64_t>(end) - first;
}

uint32_t CPageRecordIndex::FindPageOfRecord(uint32_t record) const
{
    // Missing pages (entry 0) hold no records, so the answer is the last page before the stop
    // that has records.
    uint32_t lastUsed = 0;
    for (uint32_t i = 1; i < GetCount(); ++i) {
        if (m_entries[i] == 0) continue;
        // An entry equal to record also stops the scan, so a page's first record is reported under
        // the used page before it. With entries 0, 1, 10, 0, 25, record 12 gives page 2, record 10
        // gives page 1 and record 30 gives page 4.
        if (m_entries[i] >= record) return lastUsed ? lastUsed : i - 1;
        lastUsed = i;
    }
    return lastUsed ? lastUsed : (GetCount() ? GetCount() - 1 : 0);
}

// ---- records ----

void CCostBookRec::Read(bool enciphered, CArchive& ar)
{
    if (!enciphered) {
        // Fields are assigned as they are read, so an exception partway leaves the record partly
        // changed.
        ar >> m_type;
        m_tag = ar.ReadString();
        m_data = ar.ReadString();
        return;
    }
    std::vector<uint8_t> block = DocumentCipher::ReadEncryptedBlock(ar);
    CMemFileHuge file;
    file.AttachGlobal(&block);
    CArchive plain(&file, CArchive::load, 4096);
    // The deciphered block goes through the plain branch, which keeps the field order defined in
    // one place.
    Read(false, plain);
    plain.Close();
}

void CCostBookRec::Write(bool encipher, CArchive& ar) const
{
    if (!encipher) {
        ar << m_type;
        ar.WriteString(m_tag);
        ar.WriteString(m_data);
        return;
    }
    CMemFileHuge file;
    {
        CArchive plain(&file, CArchive::store);
        Write(false, plain);
        // Closing flushes the archive's buffer into the memory file; this must happen before the
        // bytes are detached.
        plain.Close();
    }
    std::vector<uint8_t> bytes = file.DetachToGlobal();
    DocumentCipher::WriteEncryptedBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), ar);
}

CParagraph* CCostBookRec::CreateParagraph(CParagraphOwner* owner) const
{
    // The smart pointer deletes the paragraph if a later step throws; release then passes
    // ownership to the caller.
    std::unique_ptr<CParagraph> paragraph(CreateParagraphObject(m_type));
    if (!paragraph) throw CArchiveException(CArchiveException::badClass);
    paragraph->SetOwner(owner);
    paragraph->SetFromString(m_data, m_tag, 0);
    return paragraph.release();
}

void CCostBookRec::FillParagraph(CParagraph* paragraph) const
{
    // The paragraph's type is not compared with m_type, so the caller must pass a suitable one.
    if (paragraph) paragraph->SetFromString(m_data, m_tag, 0);
}

// ---- memory file ----

BOOL CMemFileHuge::AttachGlobal(const std::vector<uint8_t>* block)
{
    if (!block) return FALSE;
    // Emptying the file first keeps the tail of longer earlier content from following a shorter
    // block.
    SetLength(0);
    if (!block->empty()) Write(block->data(), static_cast<UINT>(block->size()));
    // Writing leaves the position at the end, where a reader would find nothing.
    SeekToBegin();
    return TRUE;
}

std::vector<uint8_t> CMemFileHuge::DetachToGlobal()
{
    if (GetLength() == 0) return {};
    return std::vector<uint8_t>(GetData(), GetData() + GetLength());
}

// ---- labor ----

std::string LaborTableEntry::GetCrew() const { return BoundedText(crew.data(), crew.size()); }
std::string LaborTableEntry::GetDescription() const { return BoundedText(description.data(), description.size()); }
void LaborTableEntry::SetCrew(const std::string& text) { CopyText(crew, text); }
void LaborTableEntry::SetDescription(const std::string& text) { CopyText(description, text); }

void LaborTableEntry::Store(bool encipher, CArchive& ar) const
{
    // Copies are enciphered, so the entry itself stays plain.
    std::array<uint8_t, 4> c = crew, r{};
    std::array<uint8_t, 66> d = description;
    platform::WriteLE32(r.data(), static_cast<uint32_t>(rate));
    if (encipher) {
        DocumentCipher::EncryptBuffer(c.data(), 4);
        DocumentCipher::EncryptBuffer(d.data(), 66);
        DocumentCipher::EncryptBuffer(r.data(), 4);
    }
    ar.Write(c.data(), 4);
    ar.Write(d.data(), 66);
    ar.Write(r.data(), 4);
}

void LaborTableEntry::Load(bool decipher, CArchive& ar)
{
    std::array<uint8_t, 4> c{}, r{};
    std::array<uint8_t, 66> d{};
    ar.ReadExact(c.data(), 4);
    ar.ReadExact(d.data(), 66);
    ar.ReadExact(r.data(), 4);
    if (decipher) {
        DocumentCipher::DecryptBuffer(c.data(), 4);
        DocumentCipher::DecryptBuffer(d.data(), 66);
        DocumentCipher::DecryptBuffer(r.data(), 4);
    }
    // Assigned only after all reads and deciphering succeed, so a failure leaves the entry
    // unchanged.
    crew = c;
    description = d;
    rate = static_cast<int32_t>(platform::ReadLE32(r.data()));
}

BOOL LaborTable::Load(bool enciphered, CFile* file, uint32_t offset, uint32_t count)
{
    m_entries.clear();
    if (!file) return FALSE;
    try {
        // Checked before the vector is allocated, so a damaged count cannot request more entries
        // than the file could hold.
        if (!FitsInFile(*file, offset, static_cast<uint64_t>(count) * LaborTableEntry::kSize)) return FALSE;
        file->Seek(offset, CFile::begin);
        std::vector<LaborTableEntry> entries(count);
        CArchive ar(file, CArchive::load);
        for (auto& entry : entries) entry.Load(enciphered, ar);
        ar.Close();
        m_entries = std::move(entries);
        return TRUE;
    } catch (const std::exception&) {
        m_entries.clear();
        return FALSE;
    }
}

const LaborTableEntry* LaborTable::Find(const std::string& crew) const
{
    for (const auto& entry : m_entries)
        if (entry.GetCrew() == crew) return &entry;
    return nullptr;
}

bool LaborTable::Lookup(const std::string& crew, LaborRecord& out) const
{
    bool found = false;
    for (const auto& entry : m_entries) {
        // The loop runs on after a match, so the last duplicate wins here, whereas Find returns
        // the first. Without a match, out is untouched.
        if (entry.GetCrew() != crew) continue;
        out.crew = entry.GetCrew();
        out.description = entry.GetDescription();
        // A stored rate of 123456 becomes 12.3456.
        out.rate = RoundDecimal(entry.rate * 0.0001, 4);
        out.flag = 0;
        found = true;
    }
    return found;
}

// ---- index entries ----

void CIndexRecord::Store(CArchive& ar, bool encipher) const
{
    auto put = [&](const std::string& text, uint32_t width) {
        // The field starts zeroed, so the text is terminated and padded with zeros; a 12-byte key
        // field holds at most 11 characters.
        std::vector<uint8_t> field(width, 0);
        std::memcpy(field.data(), text.data(), std::min<size_t>(text.size(), width - 1));
        if (encipher) DocumentCipher::EncryptBuffer(field.data(), width);
        ar.Write(field.data(), width);
    };
    // Load must read in this same order. m_position is not stored.
    put(m_key, kKeyWidth);
    put(m_text, kTextWidth);
    put(m_pages, kPagesWidth);
}

void CIndexRecord::Load(CArchive& ar, bool decipher)
{
    auto get = [&](uint32_t width) {
        std::vector<uint8_t> field(width, 0);
        ar.ReadExact(field.data(), width);
        if (decipher) DocumentCipher::DecryptBuffer(field.data(), width);
        return BoundedText(field.data(), width);
    };
    std::string key = get(kKeyWidth);
    std::string text = get(kTextWidth);
    std::string pages = get(kPagesWidth);
    // The members change only once all three fields have been read.
    m_key = std::move(key);
    m_text = std::move(text);
    m_pages = std::move(pages);
}
