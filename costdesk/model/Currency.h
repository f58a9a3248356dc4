// Money values and decimal rounding. Every stored or shown number of the cost model is
// rounded here, half away from zero on the value's decimal digits, never by binary rounding.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

class CCurrency {
public:
    CCurrency() = default;
    CCurrency(double value) : m_value(value) {} // NOLINT: a money value is a number
    CCurrency& operator=(double value)
    {
        m_value = value;
        return *this;
    }

    operator double() const { return m_value; } // NOLINT
    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }

    // The value as money text (see the .cpp), rounded half up on the value's six-decimal text as
    // RoundDecimal rounds, so the text shown is the amount a store would keep. A tiny value
    // (|v| < 0.0001) becomes exactly 0.
    // The text is the caller's: a value keeps no text of its own, so a record of values stays small.
    std::string Format(int decimals, bool thousands, bool noClamp, bool keepTrailingZeros);
    // The value fitted into width characters.
    std::string FormatSignificant(int width);
    // Reads a typed money amount; false (and value 0) only for a misplaced minus.
    bool Parse(const std::string& text);

    CCurrency operator*(const CCurrency& other) const { return CCurrency(m_value * other.m_value); }

private:
    double m_value = 0.0;
};

// CCurrency(value).Format(decimals, thousands, noClamp, keepTrailingZeros) written to out, which
// holds kMoneyTextCapacity bytes; returns its length, or 0 for a value that only Format writes
// (one of 10^13 or more with noClamp).
constexpr size_t kMoneyTextCapacity = 64;
size_t MoneyTextTo(double value, int decimals, bool thousands, bool noClamp, bool keepTrailingZeros, char* out);
// MoneyTextTo(value, 4, false, false, true, out): the job-cost texts' numbers (four decimals, no
// separators, clamped, trailing zeros kept), inline for writers of many of them. Writes at most
// 15 bytes.
inline size_t JobCostMoneyText(double value, char* out);
// JobCostMoneyText of the value tenThousandths / 10^4 (the double nearest to it), from the whole
// number itself: for amounts already held in whole units, which need no rounding.
inline size_t JobCostUnitsText(int64_t tenThousandths, char* out);
// Appends CCurrency(value).Format(decimals, thousands, noClamp, keepTrailingZeros) to out, without
// a value object or a string of its own for the usual values.
void AppendMoneyText(std::string& out, double value, int decimals, bool thousands, bool noClamp,
                     bool keepTrailingZeros);

// CCurrency::Parse on a temporary; 0.0 when refused.
double ParseMoney(const std::string& text);

// Rounds half away from zero at the n-th decimal (n < 0: tens, hundreds, ...), working on the
// value's six-decimal text. A value that is not finite, or too large for the 64-bit digit
// integer of the rounding, is returned unchanged.
double RoundDecimal(double x, int16_t n);

namespace rounding_detail {

// RoundDecimal for 0 <= N <= 5 and a normal x of magnitude from 2^-60 to below 2^33, whose
// six-decimal integer (half up on the 7th decimal) is below 2^53: that integer made exactly from
// the bits, cut to N decimals half up, and divided by 10^N as reading the text would round.
// False, with out untouched, for any other x.
template <int N> inline bool RoundSmall(double x, double& out)
{
    static_assert(N >= 0 && N <= 5);
    constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const auto biased = static_cast<int>(bits >> 52 & 0x7FF);
    if (biased < 1023 - 60 || biased >= 1023 + 33) return false;
    const uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    const int shift = 1075 - biased;
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * 1000000u;
    const auto six = static_cast<uint64_t>((product + (static_cast<unsigned __int128>(1) << (shift - 1))) >> shift);
    constexpr uint64_t kDropped = kPow10[6 - N];
    const uint64_t q = (six + kDropped / 2) / kDropped;
    const double r = static_cast<double>(q) / static_cast<double>(kPow10[N]);
    out = x < 0 ? -r : r;
    return true;
}

} // namespace rounding_detail

namespace money_text_detail {

inline constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                      "8081828384858687888990919293949596979899";
inline constexpr uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

} // namespace money_text_detail

namespace money_text_detail {

// A fixed text (the zero and the clamps' texts) written to out; its length.
template <size_t N> inline size_t FixedText(const char (&text)[N], char* out)
{
    std::memcpy(out, text, N - 1);
    return N - 1;
}

// The text of kept ten-thousandths (below 10^13) with the sign given: the whole part's digits, a
// point and four decimals.
inline size_t KeptText(uint64_t kept, size_t sign, char* out)
{
    const auto whole = static_cast<uint32_t>(kept / 10000); // below 10^9
    const auto fraction = static_cast<uint32_t>(kept - static_cast<uint64_t>(whole) * 10000);
    // The count of the whole part's digits (one for 0): from its bit length, then one compare.
    const auto bitLength = static_cast<unsigned>(32 - __builtin_clz(whole | 1));
    unsigned digits = (bitLength * 1233) >> 12; // 1233 / 4096 is just above log10(2)
    digits += (whole | 1) >= kPow10[digits];
    out[0] = '-';
    char* point = out + sign + digits;
    point[0] = '.';
    std::memcpy(point + 1, kDigitPairs + 2 * (fraction / 100), 2);
    std::memcpy(point + 3, kDigitPairs + 2 * (fraction % 100), 2);
    char* p = point;
    uint32_t rest = whole;
    while (rest >= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (rest % 100), 2);
        rest /= 100;
    }
    if (rest >= 10)
        std::memcpy(p - 2, kDigitPairs + 2 * rest, 2);
    else
        p[-1] = static_cast<char>('0' + rest);
    return sign + digits + 5;
}

} // namespace money_text_detail

// The same steps as Format's integer path, for the values the clamp leaves (finite, below 10^9 in
// magnitude).
inline size_t JobCostMoneyText(double value, char* out)
{
    using money_text_detail::FixedText;
    if ((value >= -0.0001 && value < 0.0001) || value != value) return FixedText("0.0000", out);
    if (value > 999999999.99) return FixedText(">999,999,999.99", out);
    if (value < -99999999.99) return FixedText("<-99,999,999.99", out);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The value in ten-thousandths, half up on the fifth decimal of its six-decimal integer.
    uint64_t kept;
    const double scaled = value * 10000.0;
    const auto whole4 = static_cast<int64_t>(scaled);
    if (static_cast<double>(whole4) == scaled) {
        // On the four-decimal grid (cents, most amounts): the product, a whole number q below
        // 2^44 in magnitude, is within half its last place (2^-10) of value * 10^4, so value * 10^6
        // is within 0.01 of q * 100, its six-decimal integer; q is kept.
        kept = static_cast<uint64_t>(whole4 < 0 ? -whole4 : whole4);
    } else {
        // A normal number between 10^-4 and 10^9: m * 2^-shift with 23 <= shift <= 66. Its
        // six-decimal integer, m * 10^6 / 2^shift rounded half up, is ((m * 10^6 >> (shift - 1)) + 1) >> 1.
        const uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
        const int shift = 1075 - static_cast<int>(bits >> 52 & 0x7FF);
        const unsigned __int128 product = static_cast<unsigned __int128>(m) * 1000000u;
        const uint64_t six = (static_cast<uint64_t>(product >> (shift - 1)) + 1) >> 1;
        kept = (six + 50) / 100;
    }
    return money_text_detail::KeptText(kept, bits >> 63, out);
}

inline size_t JobCostUnitsText(int64_t tenThousandths, char* out)
{
    using money_text_detail::FixedText;
    // The bounds of JobCostMoneyText on the value: -0.0001 is in its zero range, 0.0001 is not.
    if (tenThousandths >= -1 && tenThousandths <= 0) return FixedText("0.0000", out);
    if (tenThousandths > 9999999999900) return FixedText(">999,999,999.99", out);
    if (tenThousandths < -999999999900) return FixedText("<-99,999,999.99", out);
    const size_t sign = tenThousandths < 0;
    return money_text_detail::KeptText(static_cast<uint64_t>(sign ? -tenThousandths : tenThousandths), sign, out);
}

// RoundDecimal(x, N) for places fixed at compile time (0 to 5), its usual values worked inline.
template <int N> inline double RoundDecimalTo(double x)
{
    if (x == 0.0) return 0.0;
    double r;
    if (rounding_detail::RoundSmall<N>(x, r)) return r;
    return RoundDecimal(x, N);
}
// True when r, a result of RoundDecimal(x, n), is known to be kept by rounding it again
// (RoundDecimal(r, n) == r, bit for bit) without working that out: 0 <= n <= 5 and r is +0 or of
// magnitude from 2^-60 to below 2^33. (-0 is not kept: rounding gives +0.)
inline bool RoundingKeeps(double r, int16_t n)
{
    if (n < 0 || n > 5) return false;
    const double a = r < 0 ? -r : r;
    if (r == 0) return !std::signbit(r);
    return a >= 0x1p-60 && a < 0x1p33;
}
// Keeps n decimals below 10 and one fewer per further integer digit, down to n - 6.
double RoundSignificant(double x, int n);
// |a - b| < 10^-n.
bool EqualDecimal(double a, double b, int16_t n);
// 0 when EqualDecimal, else 1.
int CompareDecimal(double a, double b, int16_t n);

// |value| as fixed-point text with exactly `decimals` digits after the point (none and no
// point when decimals is 0), rounded half up on the exact decimal expansion of the double.
std::string FixedHalfUp(double value, int decimals);
