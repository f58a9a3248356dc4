#include "costdesk/model/Currency.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kPowers[] = {100000.0, 10000.0, 1000.0, 100.0, 10.0, 1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001};

double PowerOfTen(int n) // 10^-n
{
    if (n >= -5 && n <= 5) return kPowers[n + 5];
    return std::pow(10.0, -n);
}

// Exact fixed-point digits of a non-negative finite double: every double is m * 2^e, whose
// decimal expansion ends after max(0, 53 - exponent) fractional digits.
size_t ExactDigits(double a, char* buf, size_t size)
{
    int exponent = 0;
    std::frexp(a, &exponent);
    int precision = 53 - exponent;
    if (precision < 0) precision = 0;
    auto r = std::to_chars(buf, buf + size, a, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0;
}

} // namespace

namespace {

// A fixed-point decimal text (digits, maybe a point and fraction digits) rounded half up to exactly
// `decimals` fraction digits, into out (NUL-terminated); returns the length. Works on the stack only.
size_t RoundDigitsHalfUp(const char* exact, size_t len, int decimals, char* out, size_t cap)
{
    if (decimals < 0) decimals = 0;
    if (decimals > 340) decimals = 340;
    size_t point = len;
    for (size_t i = 0; i < len; ++i)
        if (exact[i] == '.') {
            point = i;
            break;
        }
    size_t fracLen = point < len ? len - point - 1 : 0;
    const char* frac = exact + point + 1;
    size_t d = static_cast<size_t>(decimals);

    char work[700];
    size_t n = 1; // work[0] takes a carry out of the first digit
    for (size_t i = 0; i < point; ++i) work[n++] = exact[i];
    for (size_t i = 0; i < d; ++i) work[n++] = i < fracLen ? frac[i] : '0';
    size_t first = 1;
    if (fracLen > d && frac[d] >= '5') {
        size_t i = n;
        bool carry = true;
        while (carry && i > 1) {
            --i;
            if (work[i] == '9') {
                work[i] = '0';
            } else {
                ++work[i];
                carry = false;
            }
        }
        if (carry) {
            work[0] = '1';
            first = 0;
        }
    }
    size_t intDigits = n - first - d;
    size_t total = intDigits + (d > 0 ? d + 1 : 0);
    if (total + 1 > cap) {
        if (cap > 0) out[0] = '\0';
        return 0;
    }
    size_t k = 0;
    for (size_t i = 0; i < intDigits; ++i) out[k++] = work[first + i];
    if (d > 0) {
        out[k++] = '.';
        for (size_t i = 0; i < d; ++i) out[k++] = work[first + intDigits + i];
    }
    out[k] = '\0';
    return k;
}

constexpr uint64_t kPow10[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull,
                               10000000000000000000ull};

// a * 10^decimals rounded half up, computed exactly in integers for a finite non-negative a:
// a = m * 2^e with m < 2^53, so a * 10^decimals = m * 10^decimals / 2^-e. False when the result
// would not fit 64 bits or decimals is outside 0..9 (the text path takes those).
bool ScaledHalfUp(double a, int decimals, uint64_t& scaled)
{
    if (decimals < 0 || decimals > 9) return false;
    uint64_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    const auto biased = static_cast<int>(bits >> 52 & 0x7FF);
    uint64_t m = bits & ((1ull << 52) - 1);
    if (biased != 0) m |= 1ull << 52; // a normal number's hidden bit; subnormals have none
    const int e = (biased != 0 ? biased : 1) - 1075;
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * kPow10[decimals]; // < 2^83
    unsigned __int128 n;
    if (e >= 0) {
        if (e > 40) return false;
        n = product << e;
    } else if (e < -127) {
        n = 0; // below 2^-74 after scaling: rounds to 0
    } else {
        const int shift = -e;
        n = (product + (static_cast<unsigned __int128>(1) << (shift - 1))) >> shift;
    }
    if (n > static_cast<unsigned __int128>(UINT64_MAX)) return false;
    scaled = static_cast<uint64_t>(n);
    return true;
}

// The text of scaled / 10^decimals with exactly `decimals` fraction digits; 0 when cap is too small.
size_t ScaledText(uint64_t scaled, int decimals, char* out, size_t cap)
{
    const auto d = static_cast<size_t>(decimals);
    const uint64_t unit = kPow10[d];
    char whole[24];
    const auto r = std::to_chars(whole, whole + sizeof whole, scaled / unit);
    const auto intDigits = static_cast<size_t>(r.ptr - whole);
    const size_t total = intDigits + (d > 0 ? d + 1 : 0);
    if (total + 1 > cap) {
        if (cap > 0) out[0] = '\0';
        return 0;
    }
    std::memcpy(out, whole, intDigits);
    if (d > 0) {
        out[intDigits] = '.';
        uint64_t fraction = scaled % unit;
        for (size_t i = total; i > intDigits + 1; --i) {
            out[i - 1] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
    }
    out[total] = '\0';
    return total;
}

// The money text of a six-decimal value (an integer of millionths) with D decimals: rounded half
// up on its first dropped digit, as the text path rounds the six-decimal text; a sign, separators
// every three integer digits when asked, trailing zeros (and a bare point) dropped when asked.
template <unsigned D>
size_t MoneyText(uint64_t six, bool negative, bool thousands, bool keepTrailingZeros, char* out)
{
    constexpr uint64_t kDropped = kPow10[6 - D], kUnit = kPow10[D];
    uint64_t kept = six / kDropped;
    if constexpr (D < 6) {
        if ((six / (kDropped / 10)) % 10 >= 5) ++kept;
    }
    char whole[24];
    const auto wholeDigits = static_cast<size_t>(std::to_chars(whole, whole + sizeof whole, kept / kUnit).ptr - whole);
    size_t n = 0;
    if (negative) out[n++] = '-';
    for (size_t i = 0; i < wholeDigits; ++i) {
        out[n++] = whole[i];
        const size_t remaining = wholeDigits - i; // this digit included
        if (thousands && remaining > 1 && remaining % 3 == 1) out[n++] = ',';
    }
    if constexpr (D > 0) {
        out[n++] = '.';
        uint64_t fraction = kept % kUnit;
        for (size_t i = n + D; i > n; --i) {
            out[i - 1] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        n += D;
        if (!keepTrailingZeros) {
            while (out[n - 1] == '0') --n;
            if (out[n - 1] == '.') --n;
        }
    }
    return n;
}

// |value| with exactly `decimals` fraction digits, rounded half up on the exact expansion.
size_t FixedHalfUpTo(double value, int decimals, char* out, size_t cap)
{
    double a = std::fabs(value);
    if (!std::isfinite(a)) a = 0.0;
    uint64_t scaled = 0;
    if (ScaledHalfUp(a, decimals, scaled)) return ScaledText(scaled, decimals, out, cap);
    char exact[1600];
    size_t len = ExactDigits(a, exact, sizeof exact);
    return RoundDigitsHalfUp(exact, len, decimals, out, cap);
}

// |value| with exactly `decimals` fraction digits, rounded half up on its six-decimal text: the
// rule RoundDecimal stores by, so that a shown amount is the amount stored.
std::string SixDecimalHalfUp(double value, int decimals)
{
    char six[340]; // the largest double has 309 integer digits
    size_t len = FixedHalfUpTo(value, 6, six, sizeof six);
    char out[720];
    return std::string(out, RoundDigitsHalfUp(six, len, decimals, out, sizeof out));
}

} // namespace

std::string FixedHalfUp(double value, int decimals)
{
    char out[720];
    size_t len = FixedHalfUpTo(value, decimals, out, sizeof out);
    return std::string(out, len);
}

namespace {

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// MoneyText<4> without separators, trailing zeros kept: the job-cost texts' form, the commonest.
size_t PlainMoneyText4(uint64_t six, bool negative, char* out)
{
    uint64_t kept = six / 100;
    if ((six / 10) % 10 >= 5) ++kept;
    size_t n = 0;
    if (negative) out[n++] = '-';
    n = static_cast<size_t>(std::to_chars(out + n, out + n + 24, kept / 10000).ptr - out);
    const auto fraction = static_cast<unsigned>(kept % 10000);
    out[n] = '.';
    std::memcpy(out + n + 1, kDigitPairs + 2 * (fraction / 100), 2);
    std::memcpy(out + n + 3, kDigitPairs + 2 * (fraction % 100), 2);
    return n + 5;
}

// Format's text for the values of the integer path, into out (kMoneyTextCapacity bytes); false
// for a value that needs the text path. `value` is the value after Format's zeroing.
bool ShortMoneyText(double value, int decimals, bool thousands, bool keepTrailingZeros, char* out, size_t& n)
{
    uint64_t six = 0;
    const double magnitude = std::isfinite(value) ? std::fabs(value) : 0.0;
    if (decimals < 0 || decimals > 6 || !ScaledHalfUp(magnitude, 6, six)) return false;
    const bool negative = value < 0;
    switch (decimals) {
    case 0: n = MoneyText<0>(six, negative, thousands, keepTrailingZeros, out); break;
    case 1: n = MoneyText<1>(six, negative, thousands, keepTrailingZeros, out); break;
    case 2: n = MoneyText<2>(six, negative, thousands, keepTrailingZeros, out); break;
    case 3: n = MoneyText<3>(six, negative, thousands, keepTrailingZeros, out); break;
    case 4:
        n = !thousands && keepTrailingZeros ? PlainMoneyText4(six, negative, out)
                                            : MoneyText<4>(six, negative, thousands, keepTrailingZeros, out);
        break;
    case 5: n = MoneyText<5>(six, negative, thousands, keepTrailingZeros, out); break;
    default: n = MoneyText<6>(six, negative, thousands, keepTrailingZeros, out); break;
    }
    return true;
}

// Format's zeroing of tiny values and its clamp texts: the clamp text, or null with value set to
// the value to write.
const char* ZeroOrClamp(double& value, bool noClamp)
{
    if (value >= -0.0001 && value < 0.0001) {
        value = 0.0;
    } else if (!noClamp) {
        if (value > 999999999.99) return ">999,999,999.99";
        if (value < -99999999.99) return "<-99,999,999.99";
    }
    return nullptr;
}

} // namespace

size_t MoneyTextTo(double value, int decimals, bool thousands, bool noClamp, bool keepTrailingZeros, char* out)
{
    if (decimals == 4 && !thousands && !noClamp && keepTrailingZeros) return JobCostMoneyText(value, out);
    if (const char* clamp = ZeroOrClamp(value, noClamp)) {
        const size_t n = std::strlen(clamp);
        std::memcpy(out, clamp, n);
        return n;
    }
    size_t n = 0;
    return ShortMoneyText(value, decimals, thousands, keepTrailingZeros, out, n) ? n : 0;
}

void AppendMoneyText(std::string& out, double value, int decimals, bool thousands, bool noClamp,
                     bool keepTrailingZeros)
{
    char text[kMoneyTextCapacity];
    if (const size_t n = MoneyTextTo(value, decimals, thousands, noClamp, keepTrailingZeros, text)) {
        out.append(text, n);
        return;
    }
    CCurrency money(value);
    out += money.Format(decimals, thousands, noClamp, keepTrailingZeros);
}

std::string CCurrency::Format(int decimals, bool thousands, bool noClamp, bool keepTrailingZeros)
{
    if (const char* clamp = ZeroOrClamp(m_value, noClamp)) return clamp;
    char out[kMoneyTextCapacity];
    size_t n = 0;
    if (ShortMoneyText(m_value, decimals, thousands, keepTrailingZeros, out, n)) return std::string(out, n);
    std::string text;
    const std::string digits = SixDecimalHalfUp(m_value, decimals);
    size_t point = digits.find('.');
    std::string_view intPart(digits.data(), point == std::string::npos ? digits.size() : point);

    if (m_value < 0) text += '-';
    for (size_t i = 0; i < intPart.size(); ++i) {
        text += intPart[i];
        size_t remaining = intPart.size() - i; // this digit included
        if (thousands && remaining > 1 && remaining % 3 == 1) text += ',';
    }
    if (point != std::string::npos) text.append(digits, point, std::string::npos);
    if (!keepTrailingZeros && text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

std::string CCurrency::FormatSignificant(int width)
{
    double p = width <= 1 ? 1.0 : std::pow(10.0, width - 1);
    int m = (m_value >= p || m_value < 1) ? width : width - 1;
    CCurrency r(RoundSignificant(m_value, m));
    std::string s = r.Format(width, false, false, true);
    if (!s.empty() && s[0] == '0') s.erase(0, 1);
    return width <= 0 ? std::string() : s.substr(0, static_cast<size_t>(width));
}

bool CCurrency::Parse(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    std::string collected;
    bool first = true;
    for (; i < text.size(); ++i, first = false) {
        char c = text[i];
        if (c == '-' && !first) {
            m_value = 0.0;
            return false;
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            if (collected.size() < 127) collected += c;
        } else if (c != ',') {
            break;
        }
    }
    double v = 0.0;
    if (!collected.empty()) {
        auto r = std::from_chars(collected.data(), collected.data() + collected.size(), v);
        if (r.ec != std::errc()) v = 0.0;
    }
    m_value = v;
    return true;
}

double ParseMoney(const std::string& text)
{
    CCurrency c;
    return c.Parse(text) ? c.GetValue() : 0.0;
}

namespace {
double RoundDecimalGeneral(double x, int16_t n);
} // namespace

// RoundingKeeps: a result r of magnitude from 2^-60 to below 2^33 is the double nearest q/10^n for
// an integer q (every path below ends in that division, or in reading "qe-n", which rounds the
// same). Its ulp is at most 2^-20, so r*10^6 lies within 0.48 of the integer q*10^(6-n): the fast
// path's six-decimal integer is q*10^(6-n) exactly, its quotient q, and its result r again.
double RoundDecimal(double x, int16_t n)
{
    // Zero, of either sign, is the commonest value: the general path below gives +0 for it.
    if (x == 0.0) return 0.0;
    double r;
    switch (n) {
    case 0: if (rounding_detail::RoundSmall<0>(x, r)) return r; break;
    case 1: if (rounding_detail::RoundSmall<1>(x, r)) return r; break;
    case 2: if (rounding_detail::RoundSmall<2>(x, r)) return r; break;
    case 3: if (rounding_detail::RoundSmall<3>(x, r)) return r; break;
    case 4: if (rounding_detail::RoundSmall<4>(x, r)) return r; break;
    case 5: if (rounding_detail::RoundSmall<5>(x, r)) return r; break;
    default: break;
    }
    return RoundDecimalGeneral(x, n);
}

namespace {

// RoundDecimal beyond its fast path; apart, so that the fast path needs no stack frame.
[[gnu::noinline]] double RoundDecimalGeneral(double x, int16_t n)
{
    if (!std::isfinite(x)) return x;
    bool negative = x < 0;
    double a = std::fabs(x);
    if (a >= 9.2e18) return x;
    // The six-decimal value as an integer; below 2^53 its digits and the quotients below are exact,
    // and one division (or multiplication) by an exact power of ten rounds as reading the text would.
    uint64_t six = 0;
    if (n >= -12 && ScaledHalfUp(a, 6, six) && six < (1ull << 53)) {
        double r;
        if (n > 5) {
            r = static_cast<double>(six) / 1e6;
        } else {
            const int dropped = 5 - n; // digits below the (n+1)-th decimal
            uint64_t value;
            switch (dropped) { // constant divisors for the usual places
            case 1: value = six / 10; break;
            case 2: value = six / 100; break;
            case 3: value = six / 1000; break;
            case 5: value = six / 100000; break;
            default: value = dropped >= 19 ? 0 : six / kPow10[dropped]; break;
            }
            if (value % 10 >= 5) value += 10;
            const uint64_t q = value / 10;
            r = n >= 0 ? static_cast<double>(q) / static_cast<double>(kPow10[n])
                       : static_cast<double>(q) * static_cast<double>(kPow10[-n]);
        }
        return negative ? -r : r;
    }
    char t[48];
    size_t len = FixedHalfUpTo(a, 6, t, sizeof t);
    if (n > 5) {
        double r = 0.0;
        std::from_chars(t, t + len, r);
        return negative ? -r : r;
    }
    // The digits of the six-decimal text, up to and including the (n+1)-th decimal.
    long long keep = static_cast<long long>(len - 1) - (5 - n);
    uint64_t value = 0;
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 10;
    long long taken = 0;
    for (size_t i = 0; i < len && taken < keep; ++i) {
        if (t[i] == '.') continue;
        uint64_t digit = static_cast<uint64_t>(t[i] - '0');
        if (value > (kLimit - digit) / 10) return x; // the digit integer would not fit 64 bits
        value = value * 10 + digit;
        ++taken;
    }
    if (value % 10 >= 5) value += 10;
    uint64_t q = value / 10;
    char buf[48];
    auto r = std::to_chars(buf, buf + 24, q);
    char* p = r.ptr;
    *p++ = 'e';
    p = std::to_chars(p, buf + sizeof buf, -static_cast<int>(n)).ptr;
    double result = 0.0;
    std::from_chars(buf, p, result);
    return negative ? -result : result;
}

} // namespace

double RoundSignificant(double x, int n)
{
    double sign = x < 0 ? -1.0 : 1.0;
    double a = std::fabs(x);
    int m;
    if (a < 10)
        m = n;
    else if (a < 100)
        m = n - 1;
    else if (a < 1000)
        m = n - 2;
    else if (a < 10000)
        m = n - 3;
    else if (a < 100000)
        m = n - 4;
    else if (a < 1000000)
        m = n - 5;
    else
        m = n - 6;
    return RoundDecimal(a, static_cast<int16_t>(m)) * sign;
}

bool EqualDecimal(double a, double b, int16_t n)
{
    double t = PowerOfTen(n);
    double d = a - b;
    return -t < d && d < t;
}

int CompareDecimal(double a, double b, int16_t n) { return EqualDecimal(a, b, n) ? 0 : 1; }
