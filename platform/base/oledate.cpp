/*
 * Keeps a date and time as one count of days from 12/30/1899, with the time of day as the fraction
 * and a status beside it. Calendar values enter through the six-argument constructor, which does
 * the range checks for the clock, the parser and DatePart alike. Split undoes that arithmetic for
 * the getters, Format and DatePart. It does not look at the status, so users of the getters must
 * check that themselves.
 */
#include "platform/base/oledate.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

using namespace std::chrono;

// Day number of 12/30/1899 in the civil calendar of std::chrono.
const int kEpochDays = sys_days{year{1899} / December / 30}.time_since_epoch().count();

// Takes at most maxDigits digits and leaves the rest, so "123/" with a limit of 2 stops at the 3
// and fails the caller's test for '/'. The small limits also keep value from overflowing.
bool ReadInt(std::string_view text, size_t& i, int maxDigits, int& value)
{
    size_t start = i;
    value = 0;
    while (i < text.size() && i - start < static_cast<size_t>(maxDigits) && text[i] >= '0' && text[i] <= '9')
        value = value * 10 + (text[i++] - '0');
    return i > start;
}

} // namespace

OleDateTime::OleDateTime(int y, int mo, int d, int h, int mi, int s)
{
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (y < 100 || y > 9999 || !ymd.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
        m_days = 0;
        m_status = invalid;
        return;
    }
    int days = sys_days{ymd}.time_since_epoch().count() - kEpochDays;
    // The time is added before the epoch too: 12/29/1899 6:00 is -1 + 0.25 = -0.75.
    m_days = days + (h * 3600 + mi * 60 + s) / 86400.0;
}

OleDateTime OleDateTime::GetCurrentTime()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0.
    return OleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec);
}

OleDateTime OleDateTime::Null()
{
    OleDateTime d;
    d.m_status = null;
    return d;
}

bool OleDateTime::ParseDateTime(std::string_view text)
{
    size_t i = 0;
    auto blanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    int mo = 0, d = 0, y = 0, h = 0, mi = 0, s = 0;
    blanks();
    bool ok = ReadInt(text, i, 2, mo) && i < text.size() && text[i++] == '/' && ReadInt(text, i, 2, d) &&
              i < text.size() && text[i++] == '/' && ReadInt(text, i, 4, y);
    if (ok) {
        size_t afterDate = i;
        blanks();
        // A time needs a blank before it, and trailing blanks alone mean midnight. "1/2/2003x"
        // skips this block and fails the end-of-text test.
        if (i < text.size() && i > afterDate) {
            ok = ReadInt(text, i, 2, h) && i < text.size() && text[i++] == ':' && ReadInt(text, i, 2, mi);
            if (ok && i < text.size() && text[i] == ':') {
                ++i;
                ok = ReadInt(text, i, 2, s);
            }
        }
        blanks();
        ok = ok && i == text.size();
    }
    // Well-formed text can still fail: the constructor marks "2/29/2023" and "1/2/99" invalid. The
    // old value is replaced either way.
    OleDateTime parsed = ok ? OleDateTime(y, mo, d, h, mi, s) : OleDateTime();
    if (!ok) parsed.m_status = invalid;
    *this = parsed;
    return m_status == valid;
}

OleDateTime::Parts OleDateTime::Split() const
{
    // Round to the second first so that 23:59:59.9999 does not show as the next day's 0:00:60.
    long long seconds = std::llround(m_days * 86400.0);
    // Rounds down, where plain division would truncate toward zero. For -0.75, seconds is -64800,
    // dayNumber -1 and secondOfDay 21600, which is 6:00 on 12/29/1899.
    long long dayNumber = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    long long secondOfDay = seconds - dayNumber * 86400;
    year_month_day ymd{sys_days{days{dayNumber + kEpochDays}}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(secondOfDay / 3600),
            static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60)};
}

std::string OleDateTime::Format(std::string_view pattern) const
{
    if (m_status != valid) return {};
    Parts p = Split();
    std::string out;
    char buf[16];
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' at the very end is copied as it is, which keeps pattern[++i] below in range.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
        case 'm': std::snprintf(buf, sizeof buf, "%02d", p.month); break;
        case 'd': std::snprintf(buf, sizeof buf, "%02d", p.day); break;
        case 'Y': std::snprintf(buf, sizeof buf, "%d", p.year); break;
        case 'y': std::snprintf(buf, sizeof buf, "%02d", p.year % 100); break;
        case 'H': std::snprintf(buf, sizeof buf, "%02d", p.hour); break;
        case 'M': std::snprintf(buf, sizeof buf, "%02d", p.minute); break;
        case 'S': std::snprintf(buf, sizeof buf, "%02d", p.second); break;
        case '%': std::snprintf(buf, sizeof buf, "%%"); break;
        // An unknown code stays in the output together with its '%'.
        default: std::snprintf(buf, sizeof buf, "%%%c", pattern[i]); break;
        }
        out += buf;
    }
    return out;
}

int OleDateTime::GetYear() const { return Split().year; }
int OleDateTime::GetMonth() const { return Split().month; }
int OleDateTime::GetDay() const { return Split().day; }
int OleDateTime::GetHour() const { return Split().hour; }
int OleDateTime::GetMinute() const { return Split().minute; }
int OleDateTime::GetSecond() const { return Split().second; }

OleDateTime OleDateTime::DatePart() const
{
    OleDateTime d = *this;
    if (m_status == valid) {
        Parts p = Split();
        // Split rounds to the second, so a time within half a second of midnight gives the next
        // day.
        d = OleDateTime(p.year, p.month, p.day, 0, 0, 0);
    }
    return d;
}

// Fractions move the time, 0.5 being twelve hours. The status is copied, so an invalid or null
// date stays so.
OleDateTime OleDateTime::operator+(double days) const
{
    OleDateTime d = *this;
    d.m_days += days;
    return d;
}

} // namespace platform
