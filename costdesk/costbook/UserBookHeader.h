// The headers of the three generations of user costbook files (".ubk"): version 1 (146 bytes,
// "UBK", a plain record), version 2 (146 bytes, "UBK2", plain or enciphered with our marker)
// and the current version 3 (266 bytes, "UBK3", plain or enciphered as a whole). Only version 3
// is ever written; the older ones are read to convert them.
//
// Each header keeps its bytes as the file holds them, so unassigned bytes are 0 and texts are
// read bounded by their field width. The creation stamp has the fixed form
// "%m/%d/%Y %H:%M:%S" whatever the locale; only the date shown to the user follows the locale.
#pragma once

#include "costdesk/paragraphs/HeaderSections.h"

#include <ctime>
#include <locale>
#include <optional>
#include <string>

// The version-1 header, read as 146 raw bytes; never enciphered.
struct UserBookHeaderV1 {
    static constexpr size_t kSize = 146;
    std::array<uint8_t, kSize> bytes{};

    // The title up to its terminator, at most 127 characters.
    std::string GetTitle() const;
    uint16_t GetBookCode() const { return platform::ReadLE16(&bytes[128]); }
    uint32_t GetRecordCount() const { return platform::ReadLE32(&bytes[130]); }
    uint32_t GetRecordTableOffset() const { return platform::ReadLE32(&bytes[134]); }
    // The magic field holds "UBK" and a zero byte (the four bytes after it are not examined).
    bool HasMagic() const;
};

class CUserBookHeaderV2 : public CFixedHeaderSection<146> {
public:
    bool IsValid() const override { return GetText(138, 8) == "UBK2"; }

    // Reads a plain version-2 header, or one enciphered with our marker in its magic field
    // (deciphered, and its magic set to "UBK2"); enciphered becomes 1 for that. False for
    // anything else, a short file or a cipher failure.
    bool ReadEncrypted(CFile& file, int& enciphered);

    std::string GetTitle() const { return GetText(0, 127); }
    void SetTitle(const std::string& title) { SetText(0, 128, title); }
    uint16_t GetBookCode() const { return Get16(128); }
    void SetBookCode(uint16_t v) { Set16(128, v); }
    uint32_t GetRecordCount() const { return Get32(130); }
    void SetRecordCount(uint32_t v) { Set32(130, v); }
    uint32_t GetRecordTableOffset() const { return Get32(134); }
    void SetRecordTableOffset(uint32_t v) { Set32(134, v); }
    // "UBK2" and a zero byte; the other bytes of the field become 0.
    void SetMagic();
    // The raw bytes of the magic field (the enciphered marker test writes them).
    void SetMagicBytes(const std::array<uint8_t, 8>& magic);
};

class CUserBookHeader : public CFixedHeaderSection<266> {
public:
    static constexpr uint32_t kTableOffset = 266; // where this program's writers put the table

    // Empty title and stamp, no file id, no magic.
    CUserBookHeader();
    // A header for a new file: title (at most 127 characters), the low 16 bits of the book
    // code, the record count, "UBK3", the creation stamp of now and a new file id.
    CUserBookHeader(const std::string& title, uint32_t bookCode, uint32_t recordCount);
    explicit CUserBookHeader(const UserBookHeaderV1& old);
    explicit CUserBookHeader(const CUserBookHeaderV2& old);

    bool IsValid() const override { return GetText(258, 8) == "UBK3"; }

    std::string GetTitle() const { return GetText(0, 127); }
    uint32_t GetBookCode() const { return Get32(128); }
    uint32_t GetRecordCount() const { return Get32(132); }
    uint32_t GetRecordTableOffset() const { return Get32(136); }
    void SetRecordTableOffset(uint32_t v) { Set32(136, v); }
    GUID GetFileId() const { return platform::GuidFromBytes(&m_bytes[140]); }
    std::string GetCreationStamp() const { return GetText(236, 22); }

    // Stores the local date and time of now as the creation stamp.
    void StampCreationTime();
    // Stores a given local time (the constructors pass now).
    void StampCreationTime(const std::tm& local);

private:
    void Init(const std::string& title, uint32_t bookCode, uint32_t recordCount);
};

// "%m/%d/%Y %H:%M:%S" of a local time, independent of the locale.
std::string FormatCreationStamp(const std::tm& local);
// The stamp's date and time; none for anything but exactly that form with valid values.
std::optional<std::tm> ParseCreationStamp(const std::string& stamp);
// The date part in the locale's date form ("%x").
std::string FormatCreationDate(const std::tm& date, const std::locale& locale);
