// The date-time of the settings and files: days since 12/30/1899 as a double, the fraction the
// time of day, with a status (valid, invalid, null) as the Windows OLE date carries it. Texts
// are read and written in the "C" locale whatever the process's locale: "%m/%d/%Y" with an
// optional " %H:%M:%S" (or " %H:%M"), the forms the settings store.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class OleDateTime {
public:
    enum Status { valid = 0, invalid = 1, null = 2 };

    // The zero date (12/30/1899 0:00), valid.
    OleDateTime() = default;
    explicit OleDateTime(double days) : m_days(days) {}
    // From calendar parts; invalid when a part is out of range (years 100-9999).
    OleDateTime(int year, int month, int day, int hour, int minute, int second);

    static OleDateTime GetCurrentTime(); // local time, whole seconds
    static OleDateTime Null();

    Status GetStatus() const { return m_status; }
    void SetStatus(Status status) { m_status = status; }
    bool IsValid() const { return m_status == valid; }
    double Days() const { return m_days; }

    // Reads "%m/%d/%Y[ %H:%M[:%S]]" with surrounding blanks allowed; false (and invalid) for
    // anything else, including an empty text.
    bool ParseDateTime(std::string_view text);
    // %m %d %Y %H %M %S %y %% as strftime writes them in the "C" locale; empty when not valid.
    std::string Format(std::string_view pattern) const;

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // The same day at 0:00.
    OleDateTime DatePart() const;

    OleDateTime operator+(double days) const;
    friend bool operator==(const OleDateTime& a, const OleDateTime& b)
    {
        return a.m_status == b.m_status && a.m_days == b.m_days;
    }
    friend bool operator<=(const OleDateTime& a, const OleDateTime& b) { return a.m_days <= b.m_days; }
    friend bool operator<(const OleDateTime& a, const OleDateTime& b) { return a.m_days < b.m_days; }

private:
    struct Parts {
        int year, month, day, hour, minute, second;
    };
    Parts Split() const;

    double m_days = 0;
    Status m_status = valid;
};

} // namespace platform
