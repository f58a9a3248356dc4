/*
 * Reads and writes the binary headers of costbook files and estimate archives: fixed-size byte
 * blocks recognised by a magic text, and a costbook extension of variable length. A costbook
 * header goes through the file in a set order: page-file block, book block, then extension. On
 * reading, each fixed block finds out for itself whether it is enciphered, while the extension
 * relies on what the page-file block found. The extension's size is kept both in the extension and
 * in the page-file block, and Write brings the two into step before any byte goes out.
 */
#include "costdesk/paragraphs/HeaderSections.h"

#include "costdesk/paragraphs/DocumentCipher.h"

#include <cstring>
#include <limits>

// ---- CHeaderSection ----

bool CHeaderSection::ReadEncrypted(CFile& file, int& enciphered)
{
    // Tries the bytes as plain first. If the magic does not match, the same bytes are written to
    // memory, deciphered and read again from there, so the file itself is read only once. The flag
    // becomes 1 only after the deciphered block has proved valid. After a failure the object may
    // hold the rejected bytes.
    enciphered = 0;
    try {
        if (!Read(file)) return false;
        if (IsValid()) return true;
        CMemFile raw(1024), plain(1024);
        if (!Write(raw)) return false;
        DocumentCipher::DecryptFileBuffer(raw, plain);
        plain.SeekToBegin();
        if (!Read(plain) || !IsValid()) return false;
        enciphered = 1;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CHeaderSection::WriteEncrypted(CFile& file, bool encipher)
{
    try {
        if (!encipher) return Write(file);
        // The object holds its plain fields throughout: the enciphered bytes go through a copy.
        CMemFile plain(1024), sealed(1024);
        if (!Write(plain)) return false;
        DocumentCipher::EncryptFileBuffer(plain, sealed);
        std::vector<uint8_t> bytes = sealed.Detach();
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- CFixedHeaderSection ----

template <size_t Size>
bool CFixedHeaderSection<Size>::Write(CFile& file)
{
    try {
        file.Write(m_bytes.data(), static_cast<UINT>(Size));
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

template <size_t Size>
bool CFixedHeaderSection<Size>::Read(CFile& file)
{
    // A short read fails: a fresh section already holds its magic, so the bytes left over
    // from before must never pass for a header.
    std::array<uint8_t, Size> bytes{};
    try {
        file.ReadExact(bytes.data(), static_cast<UINT>(Size));
    } catch (const CFileException&) {
        return false;
    }
    // Assigned only after a full read, so a failed one leaves the section as it was.
    m_bytes = bytes;
    return true;
}

template <size_t Size>
std::string CFixedHeaderSection<Size>::GetText(size_t offset, size_t width) const
{
    // The width bounds the search for a zero byte, so a field filled to its last byte needs no
    // terminator.
    const char* p = reinterpret_cast<const char*>(&m_bytes[offset]);
    return std::string(p, ::strnlen(p, width));
}

template <size_t Size>
void CFixedHeaderSection<Size>::SetText(size_t offset, size_t width, const std::string& text)
{
    // Keeps one byte for the terminator: ten characters in a field of width 8 are cut to seven,
    // with the zero at offset + 7. The width must be at least 1. Bytes after the zero keep their
    // old values.
    size_t n = std::min(text.size(), width - 1);
    std::memcpy(&m_bytes[offset], text.data(), n);
    m_bytes[offset + n] = 0;
}

template <size_t Size>
void CFixedHeaderSection<Size>::Fill(size_t offset, size_t width, uint8_t value)
{
    std::memset(&m_bytes[offset], value, width);
}

// The template bodies live in this source file, so each size in use needs an instantiation here or
// linking fails.
template class CFixedHeaderSection<180>;
template class CFixedHeaderSection<106>;
template class CFixedHeaderSection<146>; // user costbook header, version 2
template class CFixedHeaderSection<266>; // user costbook header, version 3

// ---- CPageFileHeader ----

CPageFileHeader::CPageFileHeader()
{
    Fill(0, 128, '.');
    Fill(152, 20, '.');
    // Copies six letters without a terminator. IsValid reads up to eight bytes and wants exactly
    // these six, so the byte after them has to be zero.
    std::memcpy(&m_bytes[172], "PVKVAR", 6);
}

bool CPageFileHeader::IsValid() const { return GetText(172, 8) == "PVKVAR"; }

bool CPageFileHeader::HasExtension() const
{
    // Two values mean that no extension follows: zero and kNoExtension.
    uint32_t size = GetExtensionSize();
    return size != 0 && size != kNoExtension;
}

// ---- CCostbookSection ----

CCostbookSection::CCostbookSection() { Fill(8, 32, '.'); }

bool CCostbookSection::IsValid() const { return GetMagic() == "CBK1"; }

void CCostbookSection::SetMagic()
{
    // Clears all eight bytes first, so nothing left from a longer text can follow the four letters
    // and spoil the comparison in IsValid.
    Fill(98, 8, 0);
    std::memcpy(&m_bytes[98], "CBK1", 4);
}

// ---- extra attributes ----

void ParseExtraAttributes(const std::string& text, ExtraAttributeMap& map)
{
    // Splits the text into name=value lines: "A=1|B=2" gives A with 1 and B with 2. Rows are
    // gathered first and go into the map at the end, so a throw leaves the map untouched.
    if (text.empty()) return;
    std::vector<std::vector<std::string>> rows;
    size_t fieldCount = 0;
    size_t at = 0;
    // Position may equal the size after a closing separator; the line found there is empty and
    // ends the loop.
    while (at <= text.size()) {
        size_t end = text.find_first_of("|\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // '|' stands for CR LF, so "\r\n", "|" and a lone CR or LF each end one line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        at = end + 1;
        // An empty line ends the list, so in "A=1||B=2" only A is taken.
        if (line.empty()) break;
        std::vector<std::string> fields;
        size_t from = 0;
        for (;;) {
            size_t eq = line.find('=', from);
            fields.push_back(line.substr(from, eq == std::string::npos ? std::string::npos : eq - from));
            if (eq == std::string::npos) break;
            from = eq + 1;
        }
        if (rows.empty()) {
            fieldCount = fields.size();
            // The first line sets the pattern and must have exactly one '='; both "A" and "A=1=2"
            // throw here.
            if (fieldCount != 2) throw CExtraAttributeError();
        } else if (fields.size() > fieldCount) {
            // A later line with too many fields is still kept, but is the last one read: "B=2=3"
            // gives B with 2, and whatever follows is ignored.
            rows.push_back(std::move(fields));
            break;
        }
        // Pads a short line to two fields, so a bare "B" becomes B with an empty value and row[1]
        // below exists.
        fields.resize(std::max(fields.size(), fieldCount));
        rows.push_back(std::move(fields));
        if (end >= text.size()) break;
    }
    for (const auto& row : rows) map.emplace(row[0], row[1]);
}

// ---- CCostbookExtension ----

namespace {

// The bytes left from the file's position to its end.
uint64_t Remaining(CFile& file)
{
    uint64_t length = file.GetLength(), position = file.GetPosition();
    // Guards the unsigned subtraction, which would wrap to a huge number if the position lay past
    // the end.
    return position < length ? length - position : 0;
}

void ReadField(CFile& file, void* data, uint32_t size, bool enciphered)
{
    file.ReadExact(data, size);
    // Deciphers each field as a unit of its own, so fields must be read in the same pieces in
    // which Write enciphered them.
    if (enciphered && size) DocumentCipher::DecryptBuffer(data, size);
}

uint32_t ReadNumber(CFile& file, bool enciphered)
{
    uint8_t b[4];
    ReadField(file, b, 4, enciphered);
    return platform::ReadLE32(b);
}

GUID ReadGuid(CFile& file, bool enciphered)
{
    uint8_t b[16];
    ReadField(file, b, 16, enciphered);
    return platform::GuidFromBytes(b);
}

// A text field of length bytes (checked against what the file holds); the text ends at its
// first zero byte.
std::string ReadText(CFile& file, uint32_t length, bool enciphered)
{
    // Checked before the string is allocated, so a damaged length cannot ask for gigabytes. The
    // exception ends up as a false result from CCostbookExtension::Read.
    if (length > Remaining(file)) throw CFileException(CFileException::endOfFile, -1, file.GetFilePath());
    std::string bytes(length, '\0');
    ReadField(file, bytes.data(), length, enciphered);
    return std::string(bytes.c_str());
}

uint32_t TextSize(const std::string& text)
{
    // Counts the terminating zero: "abc" gives 4 and an empty text 1. The cap leaves room for the
    // added 1 without overflow.
    return static_cast<uint32_t>(std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max() - 1) + 1);
}

} // namespace

uint32_t CCostbookExtension::ComputeSize() const
{
    // This is not the number of bytes on disk: with three empty texts it gives 68 + 3 = 71, while
    // Write puts out 83. Read compares the stored size with this same sum, so changing it would
    // make existing files unreadable.
    uint64_t size = 68ull + TextSize(m_comments) + TextSize(m_addInData) + TextSize(m_extraAttributes);
    return size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(size);
}

bool CCostbookExtension::Read(CFile& file, bool enciphered)
{
    // Fields are filled as they arrive, so after a false result the object may be partly
    // overwritten. The order must mirror Write: extra attributes come first among the texts, then
    // comments, then add-in data.
    try {
        m_size = ReadNumber(file, enciphered);
        m_bookId = ReadGuid(file, enciphered);
        m_family = ReadNumber(file, enciphered);
        m_year = ReadNumber(file, enciphered);
        m_matrixId = ReadGuid(file, enciphered);
        m_addInId = ReadGuid(file, enciphered);
        uint32_t len3 = ReadNumber(file, enciphered);
        m_extraAttributes = ReadText(file, len3, enciphered);
        uint32_t len1 = ReadNumber(file, enciphered);
        m_comments = ReadText(file, len1, enciphered);
        uint32_t len2 = ReadNumber(file, enciphered);
        // The limit is tested before the text is read, and a larger length rejects the extension.
        if (len2 > kMaxAddInData) return false;
        m_addInData = ReadText(file, len2, enciphered);
        ReadField(file, m_magic.data(), 8, enciphered);
        if (std::string(reinterpret_cast<const char*>(m_magic.data()), ::strnlen(reinterpret_cast<const char*>(m_magic.data()), 8)) != "CBK3")
            return false;
        // The sum is taken from the texts as cut at their first zero byte. A field of length 10
        // holding "abc" and a zero counts as 4, so a stored size that counted 10 does not match.
        if (ComputeSize() != m_size) return false;
        ParseExtraAttributes(m_extraAttributes, m_attributes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CCostbookExtension::Write(CFile& file, bool encipher)
{
    try {
        // A book without an identity gets one at its first write, and the object keeps it for
        // later writes.
        if (m_bookId.IsNull()) m_bookId = platform::NewGuid();
        // Everything is collected in memory and written with one call, so a failure while building
        // the fields leaves the file untouched.
        std::vector<uint8_t> out;
        // Each field is enciphered by itself, as the reader deciphers them one by one.
        auto put = [&](std::vector<uint8_t> field) {
            if (encipher && !field.empty())
                DocumentCipher::EncryptBuffer(field.data(), static_cast<uint32_t>(field.size()));
            out.insert(out.end(), field.begin(), field.end());
        };
        auto number = [](uint32_t v) {
            std::vector<uint8_t> b(4);
            platform::WriteLE32(b.data(), v);
            return b;
        };
        auto guid = [](const GUID& g) {
            auto b = platform::GuidToBytes(g);
            return std::vector<uint8_t>(b.begin(), b.end());
        };
        auto text = [](const std::string& t) {
            std::vector<uint8_t> b(t.begin(), t.end());
            // The zero byte belongs to the field and is included in the length that TextSize
            // gives.
            b.push_back(0);
            return b;
        };
        // Goes out as it stands; the caller must have set it from ComputeSize, or Read will reject
        // the result.
        put(number(m_size));
        put(guid(m_bookId));
        put(number(m_family));
        put(number(m_year));
        put(guid(m_matrixId));
        put(guid(m_addInId));
        put(number(TextSize(m_extraAttributes)));
        put(text(m_extraAttributes));
        put(number(TextSize(m_comments)));
        put(text(m_comments));
        put(number(TextSize(m_addInData)));
        put(text(m_addInData));
        put(std::vector<uint8_t>(m_magic.begin(), m_magic.end()));
        file.Write(out.data(), static_cast<UINT>(out.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- CCostbookHeader ----

CCostbookHeader::CCostbookHeader() { SetVersion(110); }

bool CCostbookHeader::Read(CFile& file, int& enciphered)
{
    enciphered = 0;
    try {
        file.SeekToBegin();
    } catch (const CFileException&) {
        return false;
    }
    // A local flag, so the caller's value stays 0 when a later section fails.
    int pageFile = 0;
    if (!ReadEncrypted(file, pageFile)) return false;
    if (!ReadBookSections(file, pageFile)) return false;
    enciphered = pageFile;
    return true;
}

bool CCostbookHeader::ReadBookSections(CFile& file, int pageFileEnciphered)
{
    int book = 0;
    if (!m_book.ReadEncrypted(file, book)) return false;
    // The extension cannot tell by itself whether it is enciphered, so it takes the page-file
    // block's answer.
    if (HasExtension() && !m_extension.Read(file, pageFileEnciphered != 0)) return false;
    // Both fixed blocks must agree; a file with one plain and one enciphered is refused.
    return book == pageFileEnciphered;
}

bool CCostbookHeader::Write(CFile& file, bool encipher)
{
    // The page-file block is written first but carries the size of the extension that comes last,
    // so the size has to be worked out before anything is written. Unlike Read, this does not
    // rewind: writing starts at the file's current position.
    m_extension.m_size = m_extension.ComputeSize();
    SetExtensionSize(m_extension.m_size);
    if (!WriteEncrypted(file, encipher)) return false;
    if (!m_book.WriteEncrypted(file, encipher)) return false;
    return m_extension.Write(file, encipher);
}

bool CCostbookHeader::IsHeaderValid() const
{
    // Looks at the book block and, if there is one, the extension; the page-file magic is not
    // tested here.
    if (!m_book.IsValid()) return false;
    if (!HasExtension()) return true;
    const auto& m = m_extension.m_magic;
    return std::string(reinterpret_cast<const char*>(m.data()), ::strnlen(reinterpret_cast<const char*>(m.data()), 8)) == "CBK3";
}

void CCostbookHeader::SetComments(const std::string& text)
{
    m_extension.m_comments = text;
    // Each text setter recomputes the extension's own size at once; the copy in the page-file
    // block waits for Write.
    m_extension.m_size = m_extension.ComputeSize();
}

void CCostbookHeader::SetAddInData(const std::string& text)
{
    m_extension.m_addInData = text;
    m_extension.m_size = m_extension.ComputeSize();
}

void CCostbookHeader::SetExtraAttributes(const std::string& text)
{
    m_extension.m_extraAttributes = text;
    m_extension.m_size = m_extension.ComputeSize();
    // Throws CExtraAttributeError when the first line is not a name=value pair; the text and size
    // are already stored by then.
    ParseExtraAttributes(text, m_extension.m_attributes);
}

std::optional<std::string> CCostbookHeader::GetExtraAttribute(const std::string& name) const
{
    // Depends on the size in the page-file block, not on whether the map has entries.
    if (!HasExtension()) return std::nullopt;
    auto it = m_extension.m_attributes.find(name);
    if (it == m_extension.m_attributes.end()) return std::nullopt;
    return it->second;
}

void CCostbookHeader::SetExtensionMagic()
{
    // The zero ends the text for comparison, so the three dots after it are stored but not
    // compared.
    const uint8_t magic[8] = {'C', 'B', 'K', '3', 0, '.', '.', '.'};
    std::memcpy(m_extension.m_magic.data(), magic, 8);
}

// ---- CEstimateArchiveHeader ----

CEstimateArchiveHeader::CEstimateArchiveHeader()
{
    std::memcpy(m_bytes.data(), "PVKEST", 6);
    std::memset(m_bytes.data() + 8, '.', 24);
}

void CEstimateArchiveHeader::Serialize(CArchive& ar)
{
    // Loading accepts whatever bytes arrive, so the caller has to ask IsValid afterwards.
    // ReadExact and Write move the same full block, which keeps the archive position in step both
    // ways.
    if (ar.IsLoading())
        ar.ReadExact(m_bytes.data(), static_cast<UINT>(m_bytes.size()));
    else
        ar.Write(m_bytes.data(), static_cast<UINT>(m_bytes.size()));
}

bool CEstimateArchiveHeader::IsValid() const
{
    const char* p = reinterpret_cast<const char*>(m_bytes.data());
    // The search stops at the array's end, so a block without any zero byte is compared whole and
    // fails.
    return std::string(p, ::strnlen(p, m_bytes.size())) == "PVKEST";
}
