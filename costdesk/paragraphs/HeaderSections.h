// The fixed-layout header records of paged files: the page-file section ("PVKVAR", 180 bytes),
// the costbook section ("CBK1", 106 bytes) and extension ("CBK3", variable), which together
// open a costbook, and the 32-byte estimate archive header ("PVKEST").
//
// Each section keeps its bytes exactly as the file holds them (little-endian numbers,
// fixed-width texts), so reading and writing are plain copies and bytes past a text's
// terminator stay as they were. Texts are read bounded by their field width. Bytes no
// operation assigns are 0. A header may be enciphered as a whole through PackLib; reading
// deciphers it when it is not valid as read, and a section that is valid neither way, or that
// cannot be deciphered (no key, damage), is refused.
#pragma once

#include "platform/archive/archive.h"
#include "platform/base/base.h"
#include "platform/file/file.h"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

class CHeaderSection {
public:
    virtual ~CHeaderSection() = default;

    // Writes the section's bytes at the file's position; false when the file fails.
    virtual bool Write(CFile& file) = 0;
    // Reads the section's bytes at the file's position; false when the file fails or ends first.
    virtual bool Read(CFile& file) = 0;
    // The magic field holds the section's magic text.
    virtual bool IsValid() const = 0;

    // Reads the section, deciphering it when it is not valid as read; enciphered becomes 1 when
    // it had to be deciphered. False when it is valid neither way or anything fails.
    bool ReadEncrypted(CFile& file, int& enciphered);
    // Writes the section, enciphered when asked; the object keeps its plain fields.
    bool WriteEncrypted(CFile& file, bool encipher);
};

// A section kept as its bytes.
template <size_t Size>
class CFixedHeaderSection : public CHeaderSection {
public:
    static constexpr size_t kSize = Size;

    bool Write(CFile& file) override;
    bool Read(CFile& file) override;
    const std::array<uint8_t, Size>& Bytes() const { return m_bytes; }

protected:
    uint16_t Get16(size_t offset) const { return platform::ReadLE16(&m_bytes[offset]); }
    uint32_t Get32(size_t offset) const { return platform::ReadLE32(&m_bytes[offset]); }
    void Set16(size_t offset, uint16_t v) { platform::WriteLE16(&m_bytes[offset], v); }
    void Set32(size_t offset, uint32_t v) { platform::WriteLE32(&m_bytes[offset], v); }
    // The text of a field: up to its first zero byte, at most the field's width.
    std::string GetText(size_t offset, size_t width) const;
    // At most width - 1 characters and a zero byte; the bytes after it keep their values.
    void SetText(size_t offset, size_t width, const std::string& text);
    void Fill(size_t offset, size_t width, uint8_t value);

    std::array<uint8_t, Size> m_bytes{};
};

// The page-file section: the header of a plain page file and the first piece of a costbook's.
class CPageFileHeader : public CFixedHeaderSection<180> {
public:
    static constexpr uint32_t kNoExtension = 0x2E2E2E2Eu; // "....", as good as 0

    CPageFileHeader();
    bool IsValid() const override;

    std::string GetLongTitle() const { return GetText(0, 128); }
    void SetLongTitle(const std::string& title) { SetText(0, 128, title); }
    uint32_t GetPageCount() const { return Get32(128); }
    void SetPageCount(uint32_t v) { Set32(128, v); }
    uint32_t GetPageTableOffset() const { return Get32(132); }
    void SetPageTableOffset(uint32_t v) { Set32(132, v); }
    uint32_t GetRecordCount() const { return Get32(136); }
    void SetRecordCount(uint32_t v) { Set32(136, v); }
    uint32_t GetRecordTableOffset() const { return Get32(140); }
    void SetRecordTableOffset(uint32_t v) { Set32(140, v); }
    uint16_t GetVersion() const { return Get16(144); }
    void SetVersion(uint16_t v) { Set16(144, v); }
    uint16_t GetHelpPage() const { return Get16(146); }
    void SetHelpPage(uint16_t v) { Set16(146, v); }
    uint32_t GetExtensionSize() const { return Get32(148); }
    void SetExtensionSize(uint32_t v) { Set32(148, v); }
    // The size names an extension: neither 0 nor "....".
    bool HasExtension() const;
};

class CCostbookSection : public CFixedHeaderSection<106> {
public:
    static constexpr uint16_t kEncipheredFlag = 2;

    CCostbookSection();
    bool IsValid() const override;

    std::string GetBookSig() const { return GetText(0, 8); }
    void SetBookSig(const std::string& v) { SetText(0, 8, v); }
    std::string GetIcon() const { return GetText(8, 32); }
    void SetIcon(const std::string& v) { SetText(8, 32, v); }
    uint16_t GetBookCode() const { return Get16(40); }
    void SetBookCode(uint16_t v) { Set16(40, v); }
    uint16_t GetBookType() const { return Get16(42); }
    void SetBookType(uint16_t v) { Set16(42, v); }
    uint16_t GetFlags() const { return Get16(44); }
    void SetFlagBits(uint16_t bits) { Set16(44, static_cast<uint16_t>(GetFlags() | bits)); }
    void ClearFlagBits(uint16_t bits) { Set16(44, static_cast<uint16_t>(GetFlags() & ~bits)); }
    uint16_t GetFirstPage() const { return Get16(46); }
    void SetFirstPage(uint16_t v) { Set16(46, v); }
    uint16_t GetBookVersion() const { return Get16(48); }
    void SetBookVersion(uint16_t v) { Set16(48, v); }
    uint32_t GetLaborCount() const { return Get32(50); }
    void SetLaborCount(uint32_t v) { Set32(50, v); }
    uint32_t GetLaborOffset() const { return Get32(54); }
    void SetLaborOffset(uint32_t v) { Set32(54, v); }
    uint32_t GetIndexCount() const { return Get32(58); }
    void SetIndexCount(uint32_t v) { Set32(58, v); }
    uint32_t GetIndexOffset() const { return Get32(62); }
    void SetIndexOffset(uint32_t v) { Set32(62, v); }
    std::string GetIsbn() const { return GetText(66, 32); }
    void SetIsbn(const std::string& v) { SetText(66, 32, v); }
    std::string GetMagic() const { return GetText(98, 8); }
    // Stores "CBK1", whatever the section held.
    void SetMagic();
};

// Raised when extra attributes do not split into name=value pairs.
class CExtraAttributeError : public std::runtime_error {
public:
    CExtraAttributeError() : std::runtime_error("Can't Parse Extra Attributes (E-101)") {}
};

// Name -> value text; names match byte for byte, and the first of two equal names wins.
using ExtraAttributeMap = std::map<std::string, std::string>;

// Adds the pairs of an extra-attribute text to the map: pairs separated by '|' or line breaks,
// name and value by '='; an empty line ends the text, and so does a line with more fields than
// the first (its own first two fields still count). Throws CExtraAttributeError when the first
// line is not exactly one pair.
void ParseExtraAttributes(const std::string& text, ExtraAttributeMap& map);

// The costbook extension ("CBK3"), read and written by itself after the costbook section.
class CCostbookExtension {
public:
    // ADD_IN_DATA is refused above this many bytes (its terminator included).
    static constexpr uint32_t kMaxAddInData = 1000000;

    // Reads the extension at the file's position, each field deciphered by itself when
    // enciphered. Lengths are checked against the bytes left in the file before anything is
    // allocated. False on any failure; the fields read so far stay.
    bool Read(CFile& file, bool enciphered);
    // Writes it at the file's position (a null book id is replaced by a new one first).
    bool Write(CFile& file, bool encipher);

    // 68 + the three text lengths with their terminators.
    uint32_t ComputeSize() const;

    uint32_t m_size = 0;
    GUID m_bookId{};
    uint32_t m_family = 0;
    uint32_t m_year = 0;
    GUID m_matrixId{};
    GUID m_addInId{};
    std::string m_comments;
    std::string m_addInData;
    std::string m_extraAttributes;
    std::array<uint8_t, 8> m_magic{'.', '.', '.', '.', '.', '.', '.', '.'};
    ExtraAttributeMap m_attributes;
};

// The header of a costbook: the page-file section (its own first piece), the costbook section
// and the extension. A new one has version 110.
class CCostbookHeader : public CPageFileHeader {
public:
    CCostbookHeader();

    using CPageFileHeader::IsValid;
    using CPageFileHeader::Read;
    using CPageFileHeader::Write;

    // The whole header from offset 0: both sections must be plain or both enciphered.
    bool Read(CFile& file, int& enciphered);
    // The costbook section and, when HasExtension, the extension, from the file's position
    // (just after the page-file section); pageFileEnciphered is how that section was read.
    bool ReadBookSections(CFile& file, int pageFileEnciphered);
    // The whole header at the file's position, always with an extension.
    bool Write(CFile& file, bool encipher);
    // The costbook section is "CBK1" and an announced extension is "CBK3".
    bool IsHeaderValid() const;

    CCostbookSection& Book() { return m_book; }
    const CCostbookSection& Book() const { return m_book; }
    CCostbookExtension& Extension() { return m_extension; }
    const CCostbookExtension& Extension() const { return m_extension; }

    // The extension's fields. Text setters recompute their lengths; SetExtraAttributes also
    // parses the text into the map (and throws CExtraAttributeError when it does not parse).
    const GUID& GetBookId() const { return m_extension.m_bookId; }
    void SetBookId(const GUID& id) { m_extension.m_bookId = id; }
    uint32_t GetFamily() const { return m_extension.m_family; }
    void SetFamily(uint32_t v) { m_extension.m_family = v; }
    uint32_t GetYear() const { return m_extension.m_year; }
    void SetYear(uint32_t v) { m_extension.m_year = v; }
    const GUID& GetMatrixId() const { return m_extension.m_matrixId; }
    void SetMatrixId(const GUID& id) { m_extension.m_matrixId = id; }
    const GUID& GetAddInId() const { return m_extension.m_addInId; }
    void SetAddInId(const GUID& id) { m_extension.m_addInId = id; }
    std::string GetComments() const { return m_extension.m_comments; }
    void SetComments(const std::string& text);
    std::string GetAddInData() const { return m_extension.m_addInData; }
    void SetAddInData(const std::string& text);
    std::string GetExtraAttributes() const { return m_extension.m_extraAttributes; }
    void SetExtraAttributes(const std::string& text);
    // The value stored under name; none without an extension or without that name.
    std::optional<std::string> GetExtraAttribute(const std::string& name) const;
    // Stores "CBK3\0...", whatever the extension held.
    void SetExtensionMagic();

private:
    CCostbookSection m_book;
    CCostbookExtension m_extension;
};

// The 32 bytes that open an estimate archive.
class CEstimateArchiveHeader {
public:
    CEstimateArchiveHeader();
    // Loading reads 32 raw bytes; storing writes them.
    void Serialize(CArchive& ar);
    // The first bytes are "PVKEST" as zero-terminated text.
    bool IsValid() const;

    std::array<uint8_t, 32> m_bytes{};
};
