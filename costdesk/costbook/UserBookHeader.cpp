/*
 * Builds and reads the fixed-size headers that start a user costbook file, and formats and parses
 * their creation stamps. A header of an older version becomes a current one through the converting
 * constructors, which carry over title, book code and record count but not the table offset: the
 * caller sets that once it knows where the table stands. Stamps have one fixed form in the file,
 * and FormatCreationDate alone takes a locale.
 */
#include "costdesk/costbook/UserBookHeader.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "platform/packlib/PackLib.h"

#include <chrono>
#include <cstring>
#include <iomanip>
#include <sstream>

// ---- version 1 ----

std::string UserBookHeaderV1::GetTitle() const
{
    const char* p = reinterpret_cast<const char*>(bytes.data());
    // The bound keeps a title without a zero byte from running into the book code at byte 128.
    return std::string(p, ::strnlen(p, 127));
}

// Four bytes are compared, the literal's zero included, so "UBK2" fails on its fourth byte.
bool UserBookHeaderV1::HasMagic() const { return std::memcmp(&bytes[138], "UBK", 4) == 0; }

// ---- version 2 ----

void CUserBookHeaderV2::SetMagic()
{
    // Without this, marker bytes beyond the fourth would remain, and IsValid compares the text of
    // the whole field.
    Fill(138, 8, 0);
    std::memcpy(&m_bytes[138], "UBK2", 4);
}

void CUserBookHeaderV2::SetMagicBytes(const std::array<uint8_t, 8>& magic)
{
    std::memcpy(&m_bytes[138], magic.data(), magic.size());
}

bool CUserBookHeaderV2::ReadEncrypted(CFile& file, int& enciphered)
{
    enciphered = 0;
    try {
        if (!Read(file)) return false;
        if (IsValid()) return true;
        // The marker is checked before the cipher runs, so a foreign file is refused without being
        // deciphered.
        if (GetText(138, 8) != kEncipheredUserBookV2Marker) return false;
        CMemFile raw(256), plain(256);
        if (!Write(raw)) return false;
        DocumentCipher::DecryptFileBuffer(raw, plain);
        plain.SeekToBegin();
        if (!Read(plain)) return false;
        // The marker stood where the magic was enciphered, so the field deciphers to nothing.
        SetMagic();
        enciphered = 1;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- version 3 ----

CUserBookHeader::CUserBookHeader()
{
    // Byte 0 of the title stays zero, so it reads as empty although dots follow; bytes 236 and 258
    // do the same for stamp and magic.
    Fill(1, 127, '.');
    Fill(172, 64, '.');
    Fill(237, 21, '.');
    Fill(259, 7, '.');
}

CUserBookHeader::CUserBookHeader(const std::string& title, uint32_t bookCode, uint32_t recordCount)
    : CUserBookHeader()
{
    Init(title, bookCode, recordCount);
}

CUserBookHeader::CUserBookHeader(const UserBookHeaderV1& old) : CUserBookHeader()
{
    Init(old.GetTitle(), old.GetBookCode(), old.GetRecordCount());
}

CUserBookHeader::CUserBookHeader(const CUserBookHeaderV2& old) : CUserBookHeader()
{
    Init(old.GetTitle(), old.GetBookCode(), old.GetRecordCount());
}

void CUserBookHeader::Init(const std::string& title, uint32_t bookCode, uint32_t recordCount)
{
    SetText(0, 128, title);
    // A code of 0x12345 is stored as 0x2345; whoever compares codes must mask the same way, as
    // OpenCurrent does.
    Set32(128, bookCode & 0xFFFFu);
    Set32(132, recordCount);
    Fill(258, 8, '.');
    SetText(258, 8, "UBK3");
    StampCreationTime();
    // A converted file also gets a new id here; it fills bytes 140 to 155.
    auto id = platform::GuidToBytes(platform::NewGuid());
    std::memcpy(&m_bytes[140], id.data(), id.size());
}

void CUserBookHeader::StampCreationTime()
{
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    ::localtime_r(&now, &local);
    StampCreationTime(local);
}

void CUserBookHeader::StampCreationTime(const std::tm& local)
{
    // At most 20 characters and a zero byte; the '.' bytes after it stay.
    SetText(236, 21, FormatCreationStamp(local));
}

// ---- stamps ----

std::string FormatCreationStamp(const std::tm& local)
{
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900: month 2, day 5, year 124 gives "03/05/2024".
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::optional<std::tm> ParseCreationStamp(const std::string& stamp)
{
    // Exactly MM/DD/YYYY HH:MM:SS, read digit by digit so that no locale takes part.
    static const char kShape[] = "99/99/9999 99:99:99";
    if (stamp.size() != sizeof kShape - 1) return std::nullopt;
    for (size_t i = 0; i < stamp.size(); ++i) {
        bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        if (kShape[i] == '9' ? !digit : stamp[i] != kShape[i]) return std::nullopt;
    }
    auto number = [&](size_t at, size_t width) {
        int v = 0;
        for (size_t i = 0; i < width; ++i) v = v * 10 + (stamp[at + i] - '0');
        return v;
    };
    std::tm t{};
    t.tm_mon = number(0, 2) - 1;
    t.tm_mday = number(3, 2);
    t.tm_year = number(6, 4) - 1900;
    t.tm_hour = number(11, 2);
    t.tm_min = number(14, 2);
    t.tm_sec = number(17, 2);
    // The month is checked before it indexes kDays below. Second 60 is let through as a leap
    // second.
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60)
        return std::nullopt;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = t.tm_year + 1900;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table allows February 29 days, so the second test refuses 02/29/2023 and 02/29/1900 but
    // not 02/29/2000.
    if (t.tm_mday > kDays[t.tm_mon] || (t.tm_mon == 1 && t.tm_mday == 29 && !leap)) return std::nullopt;
    // The weekday and day of the year, which the locale's date form may show.
    std::tm normal = t;
    // timegm reads the fields as UTC, so no time zone shifts them, and just the two derived fields
    // are copied back.
    normal.tm_isdst = -1;
    if (::timegm(&normal) != -1) {
        t.tm_wday = normal.tm_wday;
        t.tm_yday = normal.tm_yday;
    }
    return t;
}

std::string FormatCreationDate(const std::tm& date, const std::locale& locale)
{
    std::ostringstream out;
    out.imbue(locale);
    out << std::put_time(&date, "%x");
    return out.str();
}
