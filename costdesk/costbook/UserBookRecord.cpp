/*
 * Turns records of a user costbook into their stored bytes and back, and keeps them in ordered
 * lists in memory. The field layout is virtual, so the same storing, loading and enciphering code
 * serves both generations. Reading and writing at a file position also note the record's place and
 * stored size, which the code that writes a list uses to decide between rewriting a record in
 * place and appending it. Lists own their records, and the list of lists owns the lists.
 */
#include "costdesk/costbook/UserBookRecord.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/model/ParagraphTypes.h"

#include <algorithm>
#include <limits>

namespace {

// The buffer of an archive over one record: a record is a few hundred bytes (its text and costs),
// and a book reads and writes its records one at a time, so a page-sized buffer per record would
// be mostly unused memory, and a page read from the file mostly bytes read again for the next.
constexpr int kRecordBuffer = 512;

} // namespace

IMPLEMENT_DYNAMIC(CV2UserBookRec, CObject)
IMPLEMENT_DYNAMIC(CUserBookRec, CV2UserBookRec)
IMPLEMENT_DYNAMIC(CUserBookRecList, CObject)
IMPLEMENT_DYNAMIC(CUserBookRecListList, CObject)

// ---- CV2UserBookRec ----

CV2UserBookRec::CV2UserBookRec(uint16_t position, uint16_t subPosition, uint16_t type, const std::string& text,
                               const CParagraphAttributes* attributes, const ParaParseStruct* costs,
                               uint32_t recordNumber, uint32_t previous, uint32_t next)
    : m_type(type), m_text(text), m_recordNumber(recordNumber), m_previous(previous), m_next(next),
      m_position(position), m_subPosition(subPosition)
{
    if (attributes) m_attributes = std::make_unique<CParagraphAttributes>(*attributes);
    if (costs) m_costs = *costs;
}

CV2UserBookRec::~CV2UserBookRec() = default;

void CV2UserBookRec::WriteFields(CArchive& ar) const
{
    // ReadFields must take the fields in this same order and width; the six numbers fill 18 bytes
    // before the text.
    ar << m_recordNumber << m_previous << m_next << m_position << m_subPosition << m_type;
    ar.WriteString(m_text);
    // The flag follows the type and not the contents of m_costs, so costs held by a type without
    // costs are not stored.
    const bool hasCosts = ParagraphTypeHasCosts(m_type);
    ar << static_cast<uint16_t>(hasCosts ? 1 : 0);
    // The cast is needed because the same Serialize also loads, in ReadFields, and so is not
    // const.
    if (hasCosts) const_cast<ParaParseStruct&>(m_costs).Serialize(ar);
}

void CV2UserBookRec::ReadFields(CArchive& ar)
{
    ar >> m_recordNumber >> m_previous >> m_next >> m_position >> m_subPosition >> m_type;
    m_text = ar.ReadString();
    uint16_t hasCosts = 0;
    ar >> hasCosts;
    // With a clear flag m_costs keeps what it held, so a record is best read into a fresh object.
    if (hasCosts != 0) m_costs.Serialize(ar);
}

std::vector<uint8_t> CV2UserBookRec::StoredBytes(bool encipher) const
{
    CMemFile memory(kRecordBuffer);
    {
        CArchive ar(&memory, CArchive::store, kRecordBuffer);
        WriteFields(ar);
        // Closing flushes the archive's buffer into the memory file; detaching earlier would lose
        // the tail of the record.
        ar.Close();
    }
    std::vector<uint8_t> fields = memory.Detach();
    if (!encipher) return fields;
    // Leaves room for the four length bytes, so that the total also fits 32 bits.
    if (fields.size() > std::numeric_limits<uint32_t>::max() - 4)
        throw CArchiveException(CArchiveException::genericException);
    const auto length = static_cast<uint32_t>(fields.size());
    std::vector<uint8_t> out(4 + fields.size());
    platform::WriteLE32(out.data(), length);
    // Length and body are enciphered apart, so a reader can decipher four bytes and check the
    // length before it takes the body. Fields of 30 bytes give 34 bytes here.
    DocumentCipher::EncryptBuffer(out.data(), 4);
    if (length) {
        std::copy(fields.begin(), fields.end(), out.begin() + 4);
        DocumentCipher::EncryptBuffer(out.data() + 4, length);
    }
    return out;
}

void CV2UserBookRec::Store(CArchive& ar, bool encipher) const
{
    std::vector<uint8_t> bytes = StoredBytes(encipher);
    ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

namespace {

// Reads an enciphered record's fields: the length is checked against available before its
// bytes are read, so a lying length allocates nothing.
template <class Rec>
void LoadEnciphered(Rec& record, CArchive& ar, uint64_t available)
{
    uint8_t head[4];
    ar.ReadExact(head, 4);
    DocumentCipher::DecryptBuffer(head, 4);
    const uint32_t length = platform::ReadLE32(head);
    // The test for fewer than 4 comes first because the unsigned subtraction would wrap. With 100
    // bytes available a length up to 96 passes; 0 is refused, as a record has at least its
    // numbers.
    if (length == 0 || available < 4 || length > available - 4)
        throw CFileException(CFileException::endOfFile, -1, ar.GetFile() ? ar.GetFile()->GetFilePath() : "");
    std::vector<uint8_t> body(length);
    ar.ReadExact(body.data(), length);
    DocumentCipher::DecryptBuffer(body.data(), length);
    // The memory file lends its bytes in place, so the archive's buffer (the smallest) stays unused.
    CMemFile memory(body.data(), length);
    CArchive inner(&memory, CArchive::load, 0);
    // A virtual call: the object's own class decides which generation's layout is read.
    record.ReadFields(inner);
}

} // namespace

void CV2UserBookRec::Load(CArchive& ar, bool enciphered)
{
    if (!enciphered) {
        ReadFields(ar);
        return;
    }
    // Without a file behind the archive there is no size to check against. With one, the count
    // starts at m_filePosition and not at the file's current position, which the archive's reading
    // ahead may have moved; ReadFrom sets m_filePosition before it calls Load.
    uint64_t available = std::numeric_limits<uint64_t>::max();
    if (CFile* file = ar.GetFile()) {
        const uint64_t length = file->GetLength();
        available = m_filePosition <= length ? length - m_filePosition : 0;
    }
    LoadEnciphered(*this, ar, available);
}

void CV2UserBookRec::WriteTo(CFile& file, bool encipher)
{
    std::vector<uint8_t> bytes = StoredBytes(encipher);
    // Place and size are noted before the write, so they are already changed if it throws;
    // WriteRecordListTo puts them back.
    m_filePosition = static_cast<uint32_t>(file.GetPosition());
    m_storedSize = static_cast<uint32_t>(bytes.size());
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

void CV2UserBookRec::ReadFrom(CFile& file, bool enciphered)
{
    const uint64_t position = file.GetPosition();
    // Links and table entries are 32-bit offsets, so a record further on could not be referred to.
    if (position > std::numeric_limits<uint32_t>::max()) throw CFileException(CFileException::badSeek);
    m_filePosition = static_cast<uint32_t>(position);
    CArchive ar(&file, CArchive::load, kRecordBuffer);
    try {
        Load(ar, enciphered);
        // Closing gives the bytes read ahead back, so the file stands just after the record.
        ar.Close();
    } catch (...) {
        // Abort does not throw, so the first exception is the one that reaches the caller.
        ar.Abort();
        throw;
    }
    // Exact only because Close gave back the bytes read ahead.
    m_storedSize = static_cast<uint32_t>(file.GetPosition() - position);
}

void CV2UserBookRec::WriteAt(CFile& file, uint32_t offset, bool encipher)
{
    file.Seek(offset, CFile::begin);
    WriteTo(file, encipher);
}

void CV2UserBookRec::ReadAt(CFile& file, uint32_t offset, bool enciphered)
{
    if (offset >= file.GetLength()) throw CFileException(CFileException::endOfFile, -1, file.GetFilePath());
    file.Seek(offset, CFile::begin);
    ReadFrom(file, enciphered);
}

bool CV2UserBookRec::IsAfter(const CV2UserBookRec& other) const
{
    // Strict order: (3,0) is after (1,5) and (2,1) after (2,0), while of two equal places neither
    // is after the other.
    return m_position > other.m_position || (m_position == other.m_position && m_subPosition > other.m_subPosition);
}

bool CV2UserBookRec::ReleaseParagraph(const CParagraph* paragraph)
{
    // A null argument is refused first, since it would otherwise match a record that has no
    // paragraph.
    if (!paragraph || m_paragraph.get() != paragraph) return false;
    m_paragraph.reset();
    return true;
}

void CV2UserBookRec::SetAttributes(const CParagraphAttributes* attributes)
{
    if (!attributes) {
        m_attributes.reset();
    } else if (m_attributes) {
        // Assigning into the existing object keeps pointers from GetAttributes valid, and the
        // address test skips copying the object onto itself.
        if (m_attributes.get() != attributes) *m_attributes = *attributes;
    } else {
        m_attributes = std::make_unique<CParagraphAttributes>(*attributes);
    }
}

void CV2UserBookRec::UpdateFromParagraph(const CParagraph* paragraph)
{
    if (!paragraph) return;
    const auto* root = static_cast<const CParagraph*>(paragraph->GetRoot());
    m_text = root->GetText();
    // The type is taken from the paragraph itself, text and costs from its root. A root without a
    // cost record leaves the old costs in place.
    if (ParagraphTypeHasCosts(paragraph->GetType()) && root->GetCostRecord()) m_costs = *root->GetCostRecord();
    SetAttributes(root->GetAttributes());
    m_changed = true;
}

// ---- CUserBookRec ----

void CUserBookRec::WriteFields(CArchive& ar) const
{
    ar << m_recordNumber << m_previous << m_next << m_position << m_subPosition << m_type;
    ar.WriteString(m_text);
    const bool hasCosts = ParagraphTypeHasCosts(m_type);
    ar << static_cast<uint8_t>(hasCosts ? 1 : 0);
    if (hasCosts) const_cast<ParaParseStruct&>(m_costs).Serialize(ar);
    ar << static_cast<uint8_t>(m_attributes ? 1 : 0);
    if (m_attributes) m_attributes->Serialize(ar);
}

void CUserBookRec::ReadFields(CArchive& ar)
{
    ar >> m_recordNumber >> m_previous >> m_next >> m_position >> m_subPosition >> m_type;
    m_text = ar.ReadString();
    uint8_t flag = 0;
    ar >> flag;
    if (flag != 0) m_costs.Serialize(ar);
    ar >> flag;
    if (flag != 0) {
        // Loaded into a new object first, so a failed read leaves the former attributes untouched.
        auto attributes = std::make_unique<CParagraphAttributes>();
        attributes->Serialize(ar);
        m_attributes = std::move(attributes);
    } else {
        m_attributes.reset();
    }
}

// The old record loses its paragraph to this one. Place, size and links still refer to the file
// the old record was read from, so writing to another file needs the force argument of
// WriteRecordListTo.
void CUserBookRec::CopyFrom(CV2UserBookRec& old)
{
    m_paragraph = old.TakeParagraph();
    m_type = old.m_type;
    m_text = old.m_text;
    m_costs = old.m_costs;
    SetAttributes(old.m_attributes.get());
    m_recordNumber = old.m_recordNumber;
    m_filePosition = old.m_filePosition;
    m_storedSize = old.m_storedSize;
    m_previous = old.m_previous;
    m_next = old.m_next;
    m_position = old.m_position;
    m_subPosition = old.m_subPosition;
    m_changed = old.m_changed;
}

UserBookRecordData CUserBookRec::GetData() const
{
    UserBookRecordData data;
    data.typeCode = m_type;
    data.text = m_text;
    data.costs = m_costs;
    // A borrowed pointer: the view must not outlive the record or a change of its attributes.
    data.attributes = m_attributes.get();
    data.referenceValue = m_recordNumber;
    return data;
}

std::unique_ptr<CUserBookRec> NewUserBookRec(uint16_t position, uint16_t subPosition, const CParagraph* paragraph)
{
    if (!paragraph) return nullptr;
    const auto* root = static_cast<const CParagraph*>(paragraph->GetRoot());
    const int type = paragraph->GetType();
    // The type is stored in 16 bits, so one outside that range gives no record instead of a
    // truncated type.
    if (type < 0 || type > 0xFFFF) return nullptr;
    const ParaParseStruct* costs = ParagraphTypeHasCosts(type) ? root->GetCostRecord() : nullptr;
    auto record = std::make_unique<CUserBookRec>(position, subPosition, static_cast<uint16_t>(type), root->GetText(),
                                                 root->GetAttributes(), costs, paragraph->GetRecordRef(), 0, 0);
    // Changed, and with file position 0, the record is appended by the next write of its list,
    // which also fills in the two zero links.
    record->m_changed = true;
    return record;
}

// ---- lists ----

void CUserBookRecList::InsertInOrder(std::unique_ptr<CUserBookRec> record)
{
    // Relies on the list being in order already. Inserting (2,1) into (1,0), (2,0), (3,0) stops at
    // (3,0) and goes before it; a record with an equal place goes before the one already there.
    auto at = std::find_if(m_records.begin(), m_records.end(),
                           [&](const std::unique_ptr<CUserBookRec>& r) { return !record->IsAfter(*r); });
    m_records.insert(at, std::move(record));
}

std::unique_ptr<CUserBookRec> CUserBookRecList::RemoveAt(int index)
{
    // The index must lie between 0 and GetCount() - 1. The record is moved out before the erase,
    // which would otherwise delete it; the neighbours' links are set anew when the list is
    // written.
    auto it = m_records.begin() + index;
    std::unique_ptr<CUserBookRec> record = std::move(*it);
    m_records.erase(it);
    return record;
}

int CUserBookRecList::IndexOf(const CUserBookRec* record) const
{
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].get() == record) return static_cast<int>(i);
    return -1;
}

CUserBookRecList* CUserBookRecListList::Find(uint32_t recordNumber) const
{
    // Empty lists are skipped because they report number 0 and would match a search for record 0.
    for (const auto& list : m_lists)
        if (!list->IsEmpty() && list->GetRecordNumber() == recordNumber) return list.get();
    return nullptr;
}

CUserBookRecList* CUserBookRecListList::Add(std::unique_ptr<CUserBookRecList> list)
{
    m_lists.push_back(std::move(list));
    // The pointer stays good while more lists are added, since the vector moves the owning
    // pointers and not the lists.
    return m_lists.back().get();
}

void CUserBookRecListList::Remove(CUserBookRecList* list)
{
    auto it = std::find_if(m_lists.begin(), m_lists.end(),
                           [&](const std::unique_ptr<CUserBookRecList>& l) { return l.get() == list; });
    if (it != m_lists.end()) m_lists.erase(it);
}
