/*
 * Gives C++ callers Visual Basic style error numbers, conversions, formatting, date and string
 * functions. Numeric text and doubles are first turned into an exact Decimal, so rounding works on
 * written digits and not on binary fractions; ScaledRounded does that rounding both for the
 * integer and Currency conversions and for Format. Failures leave through RaiseError as COM
 * errors, and the code after such a call relies on it not returning. The replaceable clock is the
 * only state that changes between calls, and a mutex guards it. Text is handled byte by byte, with
 * positions counted from 1.
 */
#include "jobcost/qbxmlkit/Runtime.h"

#include "jobcost/qbxmlkit/TextSearch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

namespace qbxmlkit {

// --- Errors ------------------------------------------------------------------------------------

std::string RuntimeErrorText(int32_t number)
{
    switch (number) {
    case errInvalidProcedureCall: return "Invalid procedure call or argument";
    case errOverflow: return "Overflow";
    case errSubscriptOutOfRange: return "Subscript out of range";
    case errTypeMismatch: return "Type mismatch";
    case errPathFileAccess: return "Path/File access error";
    case errObjectNotSet: return "Object variable or With block variable not set";
    case errCantCreateObject: return "ActiveX component can't create object";
    case errDuplicateKey: return "This key is already associated with an element of this collection";
    // A number without a text of its own still gets a description, so RaiseRuntimeError accepts
    // any number.
    default: return "Application-defined or object-defined error";
    }
}

// Packs 1 to 65535 into the low word of 0x800A0000, so 13 becomes 0x800A000D. Zero, negative and
// larger values pass through, which lets a number that is already an HRESULT keep its value.
HRESULT HResultFromErrNumber(int32_t number)
{
    if (number > 0 && number <= 0xFFFF) return static_cast<HRESULT>(0x800A0000u | static_cast<uint32_t>(number));
    return number;
}

// The inverse of HResultFromErrNumber: 0x800A000D gives 13, and an HRESULT with another upper half
// comes back whole.
int32_t ErrNumber(HRESULT hr)
{
    if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(hr & 0xFFFF);
    return hr;
}

// Callers write no return after a raise. NumberOrMismatch, for one, would go on to dereference an
// empty optional if this came back.
void RaiseError(int32_t number, const std::string& source, const std::string& description,
                const std::string& helpFile, DWORD helpContext)
{
    platform::com::RaiseComError(HResultFromErrNumber(number), source, description, helpFile, helpContext);
}

void RaiseRuntimeError(int32_t number, const std::string& source)
{
    RaiseError(number, source, RuntimeErrorText(number));
}

// --- Numbers -----------------------------------------------------------------------------------

namespace {

// An exact decimal: digits (no leading zeros; empty for zero) times 10^exponent.
struct Decimal {
    bool negative = false;
    // Trailing zeros stay: "12.50" is digits "1250" with exponent -2.
    std::string digits;
    int exponent = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr int kExponentLimit = 100000; // far beyond any double; keeps sums of exponents in int

// Reads mantissa and exponent at text[i...]; on success i is left after what was read.
// Requires at least one mantissa digit; an exponent marker without digits is not read.
bool ReadNumber(std::string_view text, size_t& i, Decimal& out)
{
    // Reading moves p only; i and out are written at the very end, so a failed read leaves both as
    // the caller had them.
    size_t p = i;
    Decimal d;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) d.negative = text[p++] == '-';
    bool anyDigit = false, point = false;
    int fractionDigits = 0;
    for (; p < text.size(); ++p) {
        char c = text[p];
        if (IsDigit(c)) {
            anyDigit = true;
            // A dropped leading zero still counts as a fraction digit: "0.05" keeps "5", counts
            // two places and ends with exponent -2.
            if (!(d.digits.empty() && c == '0')) d.digits += c;
            if (point) ++fractionDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return false;
    // Leading zeros after the point were dropped with their count kept in fractionDigits, so the
    // value stays digits * 10^-fractionDigits.
    long exponent = 0;
    // Both e and d mark an exponent. In "5e" the marker has no digits and stays unread, so
    // ParseNumber rejects the text for its leftover while Val still gets 5.
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E' || text[p] == 'd' || text[p] == 'D')) {
        size_t q = p + 1;
        bool negExp = false;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) negExp = text[q++] == '-';
        if (q < text.size() && IsDigit(text[q])) {
            // Clamping at every digit keeps an exponent of any length from overflowing the sum.
            for (; q < text.size() && IsDigit(text[q]); ++q)
                exponent = std::min<long>(exponent * 10 + (text[q] - '0'), kExponentLimit);
            if (negExp) exponent = -exponent;
            p = q;
        }
    }
    d.exponent = static_cast<int>(exponent) - fractionDigits;
    if (d.digits.empty()) d.exponent = 0;
    out = std::move(d);
    i = p;
    return true;
}

// The number must fill the text apart from blanks at both ends. "1,234", "12 3" and an empty text
// all give nullopt; no grouping or currency sign is understood.
std::optional<Decimal> ParseNumber(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    text = text.substr(b, e - b);
    size_t i = 0;
    Decimal d;
    if (!ReadNumber(text, i, d) || i != text.size()) return std::nullopt;
    return d;
}

// The double nearest to d; overflow raises 6, underflow gives 0.
double ToDouble(const Decimal& d)
{
    if (d.digits.empty()) return d.negative ? -0.0 : 0.0;
    // For 12.5 the digits are "125" and the exponent -1, so the magnitude is 2 and the value lies
    // below 100. The two limits settle values clearly outside a double's range before any text is
    // built.
    long magnitude = static_cast<long>(d.digits.size()) + d.exponent; // value < 10^magnitude
    if (magnitude > 310) RaiseRuntimeError(errOverflow);
    if (magnitude < -330) return d.negative ? -0.0 : 0.0;
    std::string text = d.digits + "e" + std::to_string(d.exponent);
    double value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports values too large and too small with the same code and leaves value unset,
    // so the sign of the magnitude has to tell overflow from underflow.
    if (r.ec == std::errc::result_out_of_range) {
        if (magnitude > 0) RaiseRuntimeError(errOverflow);
        value = 0;
    }
    if (!std::isfinite(value)) RaiseRuntimeError(errOverflow);
    return d.negative ? -value : value;
}

// The integer and Currency conversions round ties to even; Format rounds them away from zero.
enum class Ties { ToEven, AwayFromZero };

// The digits of round(|d| * 10^places) as text (no leading zeros, "" for zero).
std::string ScaledRounded(const Decimal& d, int places, Ties ties)
{
    if (d.digits.empty()) return {};
    // A shift of zero or more only appends zeros; a negative one is the number of digits to cut.
    // 2.345 to 2 places has exponent -3 and shift -1: "234" is kept and 5 removed, giving "234"
    // with ties to even and "235" away from zero.
    long shift = static_cast<long>(d.exponent) + places;
    if (shift >= 0) {
        // Without this cap, a short text with a huge exponent would build a string of up to about
        // a hundred thousand zeros.
        if (static_cast<long>(d.digits.size()) + shift > 400) return std::string(401, '9'); // overflow for any caller
        return d.digits + std::string(static_cast<size_t>(shift), '0');
    }
    size_t cut = static_cast<size_t>(-shift);
    std::string kept = cut < d.digits.size() ? d.digits.substr(0, d.digits.size() - cut) : std::string();
    // The first removed digit and whether anything after it is non-zero.
    char first = '0';
    bool restNonZero = false;
    // When cut equals the digit count, nothing is kept but the first digit still decides: 0.5 to 0
    // places. 0.05 has cut 2 against one digit and rounds to zero.
    if (cut <= d.digits.size()) {
        size_t at = d.digits.size() - cut;
        first = d.digits[at];
        restNonZero = d.digits.find_first_not_of('0', at + 1) != std::string::npos;
    } // else every digit lies below the first removed place: first stays '0', value < half
    bool up = false;
    if (first > '5') up = true;
    else if (first == '5') {
        // An empty kept part stands for zero, which is even, so 0.5 rounds to 0 here, while 1.5
        // has kept "1" and rounds to 2.
        if (restNonZero || ties == Ties::AwayFromZero) up = true;
        else up = !kept.empty() && ((kept.back() - '0') % 2 == 1);
    }
    if (up) {
        // Carries through trailing nines: "199" becomes "200". If every digit was a nine, or none
        // was kept, a 1 goes in front: "99" becomes "100" and "" becomes "1".
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0 && kept[static_cast<size_t>(i)] == '9'; --i) kept[static_cast<size_t>(i)] = '0';
        if (i < 0) kept.insert(kept.begin(), '1');
        else ++kept[static_cast<size_t>(i)];
    }
    size_t nz = kept.find_first_not_of('0');
    return nz == std::string::npos ? std::string() : kept.substr(nz);
}

// round-half-even(d * 10^places) as a signed 64-bit number within [lo, hi], else 6.
int64_t RoundedInteger(const Decimal& d, int places, int64_t lo, int64_t hi)
{
    // The range is checked after rounding, so for a 32-bit result 2147483647.4 fits and
    // 2147483647.5 overflows.
    std::string digits = ScaledRounded(d, places, Ties::ToEven);
    if (digits.empty()) return 0;
    // Both 64-bit limits have 19 digits, and any 19-digit number fits the unsigned magnitude.
    if (digits.size() > 19) RaiseRuntimeError(errOverflow);
    uint64_t magnitude = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (r.ec != std::errc()) RaiseRuntimeError(errOverflow);
    if (d.negative) {
        // Computes the size of lo without negating it, which would overflow for the lowest 64-bit
        // value. With lo -32768: -(-32767) is 32767, plus 1 is 32768.
        if (magnitude > static_cast<uint64_t>(-(lo + 1)) + 1) RaiseRuntimeError(errOverflow);
        // lo is returned as it stands because its magnitude has no positive signed counterpart to
        // negate.
        return magnitude == static_cast<uint64_t>(-(lo + 1)) + 1 ? lo : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > static_cast<uint64_t>(hi)) RaiseRuntimeError(errOverflow);
    return static_cast<int64_t>(magnitude);
}

Decimal NumberOrMismatch(std::string_view text)
{
    std::optional<Decimal> d = ParseNumber(text);
    if (!d) RaiseRuntimeError(errTypeMismatch);
    return std::move(*d);
}

// The shortest text that reads back as value, as an exact decimal.
Decimal ShortestDecimal(double value)
{
    // Infinity and NaN have no digits to read. Finite values are rounded as the decimal they print
    // as: 0.00015 counts as an exact tie whichever side its binary value falls on, so CCur gives
    // 0.0002.
    if (!std::isfinite(value)) RaiseRuntimeError(errOverflow);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    size_t i = 0;
    Decimal d;
    ReadNumber(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), i, d);
    return d;
}

// value's 15 significant digits as an exact decimal.
Decimal FifteenDigits(double value)
{
    char buf[64];
    // Precision 14 counts the digits after the point; the one before it makes 15. value must be
    // finite, since other text would fail to read and leave a zero; CStr and Format check that
    // first.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    size_t i = 0;
    Decimal d;
    ReadNumber(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), i, d);
    return d;
}

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

} // namespace

bool IsNumeric(std::string_view text) { return ParseNumber(text).has_value(); }

double CDbl(std::string_view text) { return ToDouble(NumberOrMismatch(text)); }

// Four places match the ten-thousandths a Currency holds. "12.34565" scales to 123456.5, which
// rounds to the even 123456, or 12.3456.
Currency CCur(std::string_view text) { return {RoundedInteger(NumberOrMismatch(text), 4, kInt64Min, kInt64Max)}; }

Currency CCur(double value) { return {RoundedInteger(ShortestDecimal(value), 4, kInt64Min, kInt64Max)}; }

// Ties go to the even neighbour: "2.5" gives 2 and "3.5" gives 4. Text that is no number raises a
// type mismatch.
int32_t CLng(std::string_view text)
{
    return static_cast<int32_t>(RoundedInteger(NumberOrMismatch(text), 0, INT32_MIN, INT32_MAX));
}

int32_t CLng(double value)
{
    return static_cast<int32_t>(RoundedInteger(ShortestDecimal(value), 0, INT32_MIN, INT32_MAX));
}

// Works as CLng does within 16 bits: "-32768.5" rounds to -32768 and fits, while "32767.5" raises
// overflow.
int16_t CInt(std::string_view text)
{
    return static_cast<int16_t>(RoundedInteger(NumberOrMismatch(text), 0, INT16_MIN, INT16_MAX));
}

int16_t CInt(double value)
{
    return static_cast<int16_t>(RoundedInteger(ShortestDecimal(value), 0, INT16_MIN, INT16_MAX));
}

// Reads the number at the front of a text and never raises a type mismatch, though a number beyond
// a double still raises overflow.
double Val(std::string_view text)
{
    std::string packed;
    packed.reserve(text.size());
    for (char c : text) {
        // Blanks inside a number are skipped too, so "1 234 Main" collects "1234" before the M
        // ends it.
        if (c == ' ' || c == '\t' || c == '\n') continue;
        bool numberChar = IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || c == 'd' ||
                          c == 'D';
        if (!numberChar) break;
        packed += c;
    }
    size_t i = 0;
    Decimal d;
    // Collected characters need not form a number as a whole: "12-3" reads as 12, and "-" alone
    // gives 0.
    if (!ReadNumber(packed, i, d)) return 0.0;
    return ToDouble(d);
}

std::string CStr(double value)
{
    if (!std::isfinite(value)) RaiseRuntimeError(errOverflow);
    // Catches negative zero as well, and guarantees at least one digit for the code below.
    if (value == 0) return "0";
    // Fifteen digits hide binary noise: 0.1 + 0.2 arrives as 3.00000000000000e-01 and comes out as
    // "0.3".
    Decimal d = FifteenDigits(value);
    // Back to 15 significant digits without trailing zeros: value = 0.D * 10^(exp10 + 1).
    std::string digits = d.digits;
    int exponent = d.exponent;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // For 1234.5 the digits are "12345" with exponent -1, so exp10 is 4 - 1 = 3, four digits
    // before the point.
    int exp10 = static_cast<int>(digits.size()) - 1 + exponent; // position of the first digit
    std::string out = d.negative ? "-" : "";
    // Fifteen integer digits are still written out, and 1e15 becomes "1E+15". On the small side
    // 0.00001 stays plain and 0.000001 becomes "1E-06".
    if (exp10 >= 15 || exp10 < -5) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exp10 < 0 ? "E-" : "E+";
        std::string e = std::to_string(std::abs(exp10));
        if (e.size() < 2) e = "0" + e;
        return out + e;
    }
    if (exp10 < 0) return out + "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
    size_t intDigits = static_cast<size_t>(exp10) + 1;
    // Restores the zeros stripped above: 1200 was reduced to "12" and needs four integer digits.
    if (digits.size() <= intDigits) return out + digits + std::string(intDigits - digits.size(), '0');
    return out + digits.substr(0, intDigits) + "." + digits.substr(intDigits);
}

std::string CStr(Currency value)
{
    // Negating in unsigned arithmetic keeps the lowest 64-bit amount from overflowing.
    uint64_t magnitude = value.tenThousandths < 0 ? 0 - static_cast<uint64_t>(value.tenThousandths)
                                                  : static_cast<uint64_t>(value.tenThousandths);
    std::string out = value.tenThousandths < 0 ? "-" : "";
    out += std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    // The remainder loses its leading zeros as a number. For 1.0005 it is 5 and must become "0005"
    // before trailing zeros go.
    fraction = std::string(4 - fraction.size(), '0') + fraction;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
    return out;
}

namespace {

// d by a pattern of Format, rounded half away from zero on its own digits.
std::string FormatDecimal(const Decimal& d, std::string_view pattern)
{
    size_t point = pattern.find('.');
    std::string_view intPattern = pattern.substr(0, point);
    std::string_view fracPattern = point == std::string_view::npos ? std::string_view() : pattern.substr(point + 1);
    // Only the point, each 0, and each # after the point have an effect; other pattern characters
    // are neither obeyed nor written.
    int minInt = static_cast<int>(std::count(intPattern.begin(), intPattern.end(), '0'));
    int minFrac = static_cast<int>(std::count(fracPattern.begin(), fracPattern.end(), '0'));
    int maxFrac = minFrac + static_cast<int>(std::count(fracPattern.begin(), fracPattern.end(), '#'));

    std::string scaled = ScaledRounded(d, maxFrac, Ties::AwayFromZero);
    // Noted before the padding below adds zeros, so a negative value that rounds to nothing loses
    // its minus: -0.001 by "0.00" gives "0.00".
    bool anyDigit = !scaled.empty();
    // Pads to at least one digit before the fraction so the split cannot run short. 0.125 by
    // "0.00" scales to "13", becomes "013" and ends as "0.13".
    if (scaled.size() <= static_cast<size_t>(maxFrac))
        scaled = std::string(static_cast<size_t>(maxFrac) + 1 - scaled.size(), '0') + scaled;
    std::string intPart = scaled.substr(0, scaled.size() - static_cast<size_t>(maxFrac));
    std::string fracPart = scaled.substr(scaled.size() - static_cast<size_t>(maxFrac));
    // An integer part of zero vanishes unless the pattern asks for a digit: 0.5 by "#.##" gives
    // ".5".
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
    if (static_cast<int>(intPart.size()) < minInt)
        intPart = std::string(static_cast<size_t>(minInt) - intPart.size(), '0') + intPart;
    while (static_cast<int>(fracPart.size()) > minFrac && fracPart.back() == '0') fracPart.pop_back();

    std::string out = d.negative && anyDigit ? "-" : "";
    out += intPart;
    // The pattern's point is written even when no fraction is left, so 5 by "0.##" gives "5.".
    if (point != std::string_view::npos) out += "." + fracPart;
    return out;
}

} // namespace

std::string Format(double value, std::string_view pattern)
{
    if (!std::isfinite(value)) return CStr(0.0);
    // Going through 15 digits makes 1.005 a true tie, so "0.00" gives "1.01" although the stored
    // double lies slightly below it.
    return FormatDecimal(value == 0 ? Decimal{} : FifteenDigits(value), pattern);
}

std::string Format(Currency value, std::string_view pattern)
{
    Decimal d;
    d.negative = value.tenThousandths < 0;
    const uint64_t magnitude = d.negative ? 0 - static_cast<uint64_t>(value.tenThousandths)
                                          : static_cast<uint64_t>(value.tenThousandths);
    if (magnitude != 0) d.digits = std::to_string(magnitude);
    // The amount is already a whole count of ten-thousandths, so formatting never passes through a
    // double and large amounts keep every digit.
    d.exponent = magnitude != 0 ? -4 : 0;
    return FormatDecimal(d, pattern);
}

std::string Format(std::string_view text, std::string_view pattern)
{
    std::optional<Decimal> d = ParseNumber(text);
    // Text that is no number comes back unchanged instead of raising.
    if (!d) return std::string(text);
    // A number too large for a Double is refused as its conversion would be; anything smaller is
    // written from its own digits.
    ToDouble(*d);
    return FormatDecimal(*d, pattern);
}

// --- Dates -------------------------------------------------------------------------------------

namespace {

// Guards g_clock; an empty g_clock means system time.
std::mutex g_clockLock;
std::function<DateTime()> g_clock;

DateTime SystemNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// 0 = Sunday, for the proleptic Gregorian calendar.
int Weekday(int year, int month, int day)
{
    // Month offsets for a year taken to start in March, which puts the leap day last; January and
    // February therefore count with the year before. For 1 March 2024 the sum is 2024 + 506 - 20 +
    // 5 + 2 + 1 = 2518, and 2518 % 7 is 5, a Friday.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 1 || month > 12) return 0;
    if (month < 3) --year;
    int w = (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
    // The remainder takes the sign of the sum, which is negative for years far enough below zero.
    return w < 0 ? w + 7 : w;
}

std::string TwoDigits(int n)
{
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

bool StartsWith(std::string_view text, size_t at, std::string_view token)
{
    // substr clips at the end of the text, so a token cut short there does not match; at must not
    // exceed the text's size.
    return text.substr(at, token.size()) == token;
}

} // namespace

DateTime Now()
{
    std::function<DateTime()> clock;
    {
        // The clock is copied under the lock and called after its release, so a clock that itself
        // calls Now or SetClock cannot deadlock.
        std::lock_guard<std::mutex> lock(g_clockLock);
        clock = g_clock;
    }
    return clock ? clock() : SystemNow();
}

// Passing an empty function brings system time back.
void SetClock(std::function<DateTime()> clock)
{
    std::lock_guard<std::mutex> lock(g_clockLock);
    g_clock = std::move(clock);
}

std::string FormatDate(const DateTime& when, std::string_view pattern)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // Looked up beforehand, because hh normally comes before the marker that switches it to twelve
    // hours.
    bool twelveHour = pattern.find("AM/PM") != std::string_view::npos;
    std::string out;
    bool afterHour = false;
    for (size_t i = 0; i < pattern.size();) {
        // Longer tokens are tested before their own prefixes: with "mm" ahead of "mmm", a month
        // name would come out as a number and a stray m.
        if (StartsWith(pattern, i, "yyyy")) {
            std::string y = std::to_string(when.year);
            out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
            i += 4;
        } else if (StartsWith(pattern, i, "mmm")) {
            out += when.month >= 1 && when.month <= 12 ? kMonths[when.month - 1] : "";
            i += 3;
        } else if (StartsWith(pattern, i, "mm")) {
            // mm means minutes only after hh: in "yyyy-mm-dd hh:mm" the first is the month and the
            // second the minute. Using it up resets the flag, so a later mm is the month again.
            out += TwoDigits(afterHour ? when.minute : when.month);
            afterHour = false;
            i += 2;
        } else if (StartsWith(pattern, i, "ddd")) {
            out += kDays[Weekday(when.year, when.month, when.day)];
            i += 3;
        } else if (StartsWith(pattern, i, "dd")) {
            out += TwoDigits(when.day);
            i += 2;
        } else if (StartsWith(pattern, i, "hh")) {
            int hour = when.hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 01.
            if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
            out += TwoDigits(hour);
            afterHour = true;
            i += 2;
        } else if (StartsWith(pattern, i, "nn")) {
            out += TwoDigits(when.minute);
            i += 2;
        } else if (StartsWith(pattern, i, "ss")) {
            out += TwoDigits(when.second);
            i += 2;
        } else if (StartsWith(pattern, i, "AM/PM")) {
            out += when.hour < 12 ? "AM" : "PM";
            i += 5;
        } else {
            // A colon or space keeps the hour context alive; any other literal ends it, so the mm
            // in "hh-mm" is the month.
            if (pattern[i] != ':' && pattern[i] != ' ') afterHour = false;
            out += pattern[i++];
        }
    }
    return out;
}

// --- Text --------------------------------------------------------------------------------------

std::string LTrim(std::string_view text)
{
    // Removes spaces only; tabs and line ends stay, unlike the blanks ParseNumber skips.
    size_t b = text.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(text.substr(b));
}

std::string RTrim(std::string_view text)
{
    size_t e = text.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

std::string Trim(std::string_view text) { return LTrim(RTrim(text)); }

namespace {

unsigned char UpperCp1252(unsigned char c)
{
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    // Accented small letters sit 0x20 above their capitals. 0xF7 is the division sign, not a
    // letter, and sharp s at 0xDF has no capital here, so both stay. Treats each byte as a
    // Windows-1252 character, so multibyte text would be damaged.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A; // s caron
    case 0x9C: return 0x8C; // oe
    case 0x9E: return 0x8E; // z caron
    case 0xFF: return 0x9F; // y diaeresis
    default: return c;
    }
}

unsigned char LowerCp1252(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    // Mirrors UpperCp1252; 0xD7 is the multiplication sign and must not turn into 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

} // namespace

std::string UCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
    return out;
}

std::string LCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(LowerCp1252(static_cast<unsigned char>(c)));
    return out;
}

// Positions count from 1 in the whole text, not from start, and 0 means not found: looking for "a"
// in "abcabc" from 3 gives 4.
int32_t InStr(int32_t start, std::string_view text, std::string_view find)
{
    if (start < 1) RaiseRuntimeError(errInvalidProcedureCall);
    size_t from = static_cast<size_t>(start) - 1;
    if (from > text.size()) return 0;
    // An empty search text is found at start itself, even one past the last character.
    if (find.empty()) return start;
    size_t at = FindInText(text, find, from);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t InStrRev(std::string_view text, std::string_view find)
{
    // An empty search text is found at the last character, which gives 0 for an empty text.
    if (find.empty()) return static_cast<int32_t>(text.size());
    size_t at = text.rfind(find);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

std::string Mid(std::string_view text, int32_t start, std::optional<int32_t> length)
{
    if (start < 1 || (length && *length < 0)) RaiseRuntimeError(errInvalidProcedureCall);
    size_t from = static_cast<size_t>(start) - 1;
    if (from >= text.size()) return {};
    // Without a length the count is the whole text's size, which substr clips to what remains.
    // Mid("abcdef", 2, 3) gives "bcd", and a start past the end gives "".
    size_t count = length ? static_cast<size_t>(*length) : text.size();
    return std::string(text.substr(from, count));
}

std::string Left(std::string_view text, int32_t n)
{
    // Unchecked, a negative n would turn into a huge size and return the whole text.
    if (n < 0) RaiseRuntimeError(errInvalidProcedureCall);
    return std::string(text.substr(0, static_cast<size_t>(n)));
}

std::string Right(std::string_view text, int32_t n)
{
    if (n < 0) RaiseRuntimeError(errInvalidProcedureCall);
    // Clamped so that the subtraction below cannot wrap when n exceeds the text's length.
    size_t count = std::min(static_cast<size_t>(n), text.size());
    return std::string(text.substr(text.size() - count));
}

} // namespace qbxmlkit
