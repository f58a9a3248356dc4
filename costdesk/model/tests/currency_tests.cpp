#include "costdesk/model/Currency.h"
#include "costdesk/model/Adjustment.h"

#include "CommaDecimalLocale.h"
#include "SampleScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

TEST(CurrencyFormat, Cases)
{
    struct {
        double value;
        int decimals;
        bool thousands, noClamp, keepZeros;
        const char* text;
    } cases[] = {
        {1234.5, 2, true, false, true, "1,234.50"},
        {0.00005, 2, true, false, true, "0.00"},
        {-0.004, 2, true, false, true, "-0.00"},
        {999999999.99, 2, true, false, true, "999,999,999.99"},
        {999999999.995, 2, true, false, true, ">999,999,999.99"},
        {-99999999.99, 2, true, false, true, "-99,999,999.99"},
        {-100000000, 2, true, false, true, "<-99,999,999.99"},
        {-100000000, 2, true, true, true, "-100,000,000.00"},
        {10, 4, false, false, false, "10"},
        {0.25, 4, false, false, false, "0.25"},
        {-0.004, 4, false, false, false, "-0.004"},
        {-0.004, 2, false, false, false, "-0"},
        {1234.6, 0, true, false, true, "1,235"},
        {1234567.5, 2, true, false, true, "1,234,567.50"},
        {100, 2, false, false, false, "100"},
        {12.5, 2, false, false, false, "12.5"},
        {3, 2, false, false, false, "3"},
        {1250, 2, true, false, true, "1,250.00"},
        {0.05, 2, true, false, true, "0.05"},
        // Ties round up on the exact expansion: 0.0078125 is exactly representable.
        {0.0078125, 6, false, false, true, "0.007813"},
        {2.5, 0, false, false, true, "3"},
        {1.005, 2, false, false, true, "1.01"}, // the double lies below 1.005, its six-decimal text does not
        {123456.0, 3, true, false, true, "123,456.000"},
        {-1234.5, 2, true, false, true, "-1,234.50"},
    };
    for (const auto& c : cases) {
        CCurrency v(c.value);
        EXPECT_EQ(v.Format(c.decimals, c.thousands, c.noClamp, c.keepZeros), c.text) << c.value;
    }
}

// What is shown is what is stored: Format rounds by RoundDecimal's rule, on the six-decimal text,
// so ties that the binary value misses (products such as 1.5 x 1.45) show the stored cent.
TEST(CurrencyFormat, ShowsTheStoredAmount)
{
    struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.5 * 1.45, 2, "2.18"}, {7 * 0.305, 2, "2.14"}, {2.675, 2, "2.68"},   {1.005, 2, "1.01"},
        {0.045, 2, "0.05"},      {-1.5 * 1.45, 2, "-2.18"}, {2.0049996, 2, "2.01"}, {114.175, 2, "114.18"},
        {0.0078125, 5, "0.00781"}, {1234.5, 0, "1235"}, {2.5 * 1.1, 1, "2.8"},    {3.3 * 3, 4, "9.9000"},
    };
    for (const auto& c : cases) {
        CCurrency shown(c.value);
        EXPECT_EQ(shown.Format(c.decimals, false, false, true), c.text) << c.value;
        CCurrency stored(RoundDecimal(c.value, static_cast<int16_t>(c.decimals)));
        EXPECT_EQ(stored.Format(c.decimals, false, false, true), c.text) << c.value;
    }
}

TEST(CurrencyFormat, TinyValueBecomesZeroForGood)
{
    CCurrency v(0.00005);
    v.Format(2, true, false, true);
    EXPECT_EQ(v.GetValue(), 0.0);
    CCurrency n(-0.0);
    EXPECT_EQ(n.Format(2, true, false, true), "0.00");
    EXPECT_EQ(CCurrency(RoundDecimal(-0.004, 2)).Format(2, true, false, true), "0.00");
}

TEST(CurrencyFormat, TextsAreTheCallersAndCopiesTheNumberOnly)
{
    CCurrency a(5);
    const std::string& t = a.Format(2, false, false, true);
    CCurrency b(a);
    a = 7.0;
    // A later formatting of the value leaves an earlier text as it was.
    EXPECT_EQ(a.Format(2, false, false, true), "7.00");
    EXPECT_EQ(t, "5.00");
    EXPECT_EQ(b.GetValue(), 5.0);
    EXPECT_EQ((a * b).GetValue(), 35.0);
    EXPECT_EQ(sizeof(CCurrency), sizeof(double));
}

TEST(CurrencyFormat, Significant)
{
    struct {
        double value;
        int width;
        const char* text;
    } cases[] = {
        {12.345, 4, "12.3"}, {0.5, 4, ".500"}, {1234.5, 4, "1234"}, {-2.5, 4, "-2.5"},
        {99999, 4, "9999"},  {0.0, 5, ".0000"}, {1.0, 5, "1.000"}, {2.5, 5, "2.500"},
    };
    for (const auto& c : cases) {
        CCurrency v(c.value);
        EXPECT_EQ(v.FormatSignificant(c.width), c.text) << c.value;
        EXPECT_EQ(v.GetValue(), c.value);
    }
}

TEST(CurrencyParse, Cases)
{
    struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1,234.50", true, 1234.5}, {" -12", true, -12}, {"$12", true, 0.0},  {"12-3", false, 0.0},
        {"1.2.3", true, 1.2},       {"  ", true, 0.0},   {"--5", false, 0.0}, {"", true, 0.0},
        {"-", true, 0.0},           {".5", true, 0.5},   {"12 34", true, 12}, {"\t7.25x", true, 7.25},
    };
    for (const auto& c : cases) {
        CCurrency v(99);
        EXPECT_EQ(v.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(v.GetValue(), c.value) << c.text;
    }
    EXPECT_EQ(ParseMoney("12-3"), 0.0);
    EXPECT_EQ(ParseMoney("1,000"), 1000.0);
    std::string longDigits(300, '9');
    CCurrency big;
    EXPECT_TRUE(big.Parse(longDigits));
    EXPECT_DOUBLE_EQ(big.GetValue(), 1e127); // only 127 digits are converted
}

TEST(RoundDecimalTest, HalfAwayFromZeroOnSixDecimalText)
{
    struct {
        double x;
        int n;
        double result;
    } cases[] = {
        {1.005, 2, 1.01},      {2.0049996, 2, 2.01}, {1234.5, -1, 1230},     {1234.5, -2, 1200}, {9995, -1, 10000},
        {90950, -2, 91000},    {-1.005, 2, -1.01},   {0.0996, 2, 0.1},       {0.0046, 2, 0.0},   {0.5, 0, 1},
        {499, -3, 0},          {500, -3, 1000},      {2.12345, 4, 2.1235},   {3.005, 2, 3.01},   {1.2345, 3, 1.235},
        {114.175, 2, 114.18},  {9.999, 2, 10.0},     {0.0078125, 5, 0.00781}, {12.345, 5, 12.345}, {7, -5, 0},
        {1e15 + 0.5, 0, 1e15 + 1},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundDecimal(c.x, static_cast<int16_t>(c.n)), c.result) << c.x << " " << c.n;
    EXPECT_TRUE(std::signbit(RoundDecimal(-0.004, 2)));
}

// The inline form for fixed places gives what RoundDecimal gives, bit for bit, inside its fast
// range, at its edges and beyond them.
TEST(RoundDecimalTest, FixedPlacesEqualRoundDecimal)
{
    std::mt19937_64 random(5);
    std::vector<double> values = {0.0,           -0.0,         0x1p-60,     -0x1p-60,    0x1p-61,   0x1p33,
                                  0x1p33 - 0.001, -0x1p33,     8589934591.995, 1e15 + 0.5, 1e300,   -1e300,
                                  5e-7,          -5e-7,        4.9999999e-7, 0.0049999,  2.675,     1.005,
                                  std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 300000; ++i) {
        const double exponent = std::uniform_real_distribution<double>(-20, 12)(random);
        double v = std::pow(10.0, exponent) * (random() % 2 ? 1 : -1);
        if (i % 3 == 0) v = std::round(v * 10000) / 10000;
        if (i % 7 == 0) v = (static_cast<double>(random() % 2000000) + 0.5) / 1e6; // ties on the 6th decimal
        values.push_back(v);
    }
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (double x : values) {
        ASSERT_TRUE(same(RoundDecimalTo<0>(x), RoundDecimal(x, 0))) << x;
        ASSERT_TRUE(same(RoundDecimalTo<1>(x), RoundDecimal(x, 1))) << x;
        ASSERT_TRUE(same(RoundDecimalTo<2>(x), RoundDecimal(x, 2))) << x;
        ASSERT_TRUE(same(RoundDecimalTo<3>(x), RoundDecimal(x, 3))) << x;
        ASSERT_TRUE(same(RoundDecimalTo<4>(x), RoundDecimal(x, 4))) << x;
        ASSERT_TRUE(same(RoundDecimalTo<5>(x), RoundDecimal(x, 5))) << x;
    }
}

TEST(RoundDecimalTest, ZeroOfEitherSignRoundsToPlusZero)
{
    for (int n : {-13, -2, 0, 2, 4, 5, 6, 9}) {
        for (double zero : {0.0, -0.0}) {
            const double r = RoundDecimal(zero, static_cast<int16_t>(n));
            EXPECT_EQ(r, 0.0) << n;
            EXPECT_FALSE(std::signbit(r)) << n;
        }
    }
}

// What RoundingKeeps promises: a rounding's result it names is given back, bit for bit, when
// rounded again; and -0 (rounding gives +0) is never named.
TEST(RoundDecimalTest, RoundingKeepsOnlyWhatRoundingGivesBack)
{
    std::mt19937_64 random(81);
    std::vector<double> values = {0.004, -0.004, 0.00005, 1e-19, -1e-19, 0x1p33 - 0.004, 0x1p33 - 0.5, 0x1p33 + 1,
                                  8589934591.995, 9.007e9, 123456.785, -98765.4321, 0.125, 2.675};
    for (int i = 0; i < 200000; ++i) {
        // Magnitudes from 10^-8 to 10^11, both signs, with few and many digits.
        const double exponent = std::uniform_real_distribution<double>(-8, 11)(random);
        double v = std::pow(10.0, exponent) * (random() % 2 ? 1 : -1);
        if (i % 3 == 0) v = std::round(v * 1000) / 1000;
        values.push_back(v);
    }
    size_t kept = 0;
    for (double x : values) {
        for (int16_t n = 0; n <= 5; ++n) {
            const double r = RoundDecimal(x, n);
            const double again = RoundDecimal(r, n);
            if (RoundingKeeps(r, n)) {
                ++kept;
                EXPECT_EQ(std::memcmp(&r, &again, sizeof r), 0) << x << " " << n;
            }
        }
    }
    EXPECT_GT(kept, values.size() * 4);
    EXPECT_FALSE(RoundingKeeps(RoundDecimal(-0.004, 2), 2));
    EXPECT_FALSE(RoundingKeeps(1.5, 6));
    EXPECT_FALSE(RoundingKeeps(1.5, -1));
}

TEST(RoundDecimalTest, OutOfDomainIsUnchanged)
{
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(RoundDecimal(inf, 2), inf);
    EXPECT_EQ(RoundDecimal(-inf, 2), -inf);
    EXPECT_TRUE(std::isnan(RoundDecimal(std::nan(""), 2)));
    EXPECT_EQ(RoundDecimal(1e300, 2), 1e300);
    EXPECT_EQ(RoundDecimal(-5e17 - 0.25, 2), -5e17 - 0.25);
    EXPECT_EQ(RoundDecimal(1e16 + 2, 2), 1e16 + 2);
}

TEST(RoundSignificantTest, Cases)
{
    struct {
        double x;
        int n;
        double result;
    } cases[] = {
        {2.34567, 3, 2.346},  {123.456, 3, 123.5},   {12345, 3, 12350}, {1234567, 3, 1235000},
        {114.175, 3, 114.2},  {9.999, 3, 9.999},     {-123.456, 3, -123.5}, {45.678, 3, 45.68},
        {99999.5, 3, 100000}, {0.00049, 3, 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundSignificant(c.x, c.n), c.result) << c.x;
}

TEST(DecimalComparison, StrictTolerance)
{
    EXPECT_TRUE(EqualDecimal(1.004, 1.013, 2));
    EXPECT_FALSE(EqualDecimal(1.00, 1.01, 2));
    EXPECT_EQ(CompareDecimal(1.00, 1.01, 2), 1);
    EXPECT_EQ(CompareDecimal(5.0, 5.001, 2), 0);
    EXPECT_TRUE(EqualDecimal(100, 140, -2));
    EXPECT_FALSE(EqualDecimal(1.0, 1.00002, 5));
    EXPECT_TRUE(EqualDecimal(1.0, 1.0000001, 6));
}

// Money texts and adjustments read and write with "." as the point under any locale.
TEST(CurrencyParse, SameUnderACommaDecimalLocale)
{
    CommaDecimalLocale locale;
    ASSERT_TRUE(locale.Active());
    EXPECT_EQ(ParseMoney("1,234.50"), 1234.5);
    EXPECT_EQ(CCurrency(1234.5).Format(2, true, false, true), "1,234.50");
    EXPECT_EQ(RoundDecimal(2.675, 2), 2.68);
    EXPECT_EQ(CAdjustment::FromString("AR2.5").GetValue(), 2.5);
    EXPECT_EQ(CCurrency(0.5).FormatSignificant(4), ".500");
}

namespace {

// The rounding rules worked out on decimal text, digit by digit, as a reference for the integer
// arithmetic the library uses where the values allow it.
std::string ReferenceRoundText(const std::string& text, int decimals);

std::string ReferenceFixedHalfUp(double value, int decimals)
{
    double a = std::fabs(value);
    if (!std::isfinite(a)) a = 0;
    int exponent = 0;
    std::frexp(a, &exponent);
    char exact[1600];
    auto end = std::to_chars(exact, exact + sizeof exact, a, std::chars_format::fixed, std::max(0, 53 - exponent)).ptr;
    return ReferenceRoundText(std::string(exact, end), decimals);
}

std::string ReferenceRoundText(const std::string& text, int decimals)
{
    size_t point = text.find('.');
    std::string whole = text.substr(0, point), fraction = point == std::string::npos ? "" : text.substr(point + 1);
    std::string digits = whole + (fraction + std::string(static_cast<size_t>(decimals), '0')).substr(0, static_cast<size_t>(decimals));
    if (fraction.size() > static_cast<size_t>(decimals) && fraction[static_cast<size_t>(decimals)] >= '5') {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) digits.insert(digits.begin(), '1');
        else ++digits[i - 1];
    }
    size_t intDigits = digits.size() - static_cast<size_t>(decimals);
    return decimals > 0 ? digits.substr(0, intDigits) + "." + digits.substr(intDigits) : digits;
}

double ReferenceRoundDecimal(double x, int n)
{
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) return x;
    const std::string six = ReferenceFixedHalfUp(x, 6);
    double r = 0;
    if (n > 5) {
        std::from_chars(six.data(), six.data() + six.size(), r);
    } else {
        std::string digits;
        for (char c : six)
            if (c != '.') digits += c;
        long long keep = static_cast<long long>(digits.size()) - (5 - n);
        unsigned long long value = 0;
        const unsigned long long limit = std::numeric_limits<long long>::max() - 10ull;
        for (long long i = 0; i < keep; ++i) {
            const unsigned long long digit = static_cast<unsigned long long>(digits[static_cast<size_t>(i)] - '0');
            if (value > (limit - digit) / 10) return x; // too many digits for the rounding: unchanged
            value = value * 10 + digit;
        }
        if (value % 10 >= 5) value += 10;
        const std::string text = std::to_string(value / 10) + "e" + std::to_string(-n);
        std::from_chars(text.data(), text.data() + text.size(), r);
    }
    return x < 0 ? -r : r;
}

} // namespace

// The money texts and stored amounts of every kind of value equal the decimal-text rules: ties
// exactly halfway, values just beside them, cents, large and tiny magnitudes, every decimal count.
TEST(RoundDecimalTest, IntegerPathEqualsTheDecimalTextRules)
{
    std::mt19937_64 random(81);
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, 0.125, 0.0625, 1.0000005, 2.675, 1.005, 114.175,
                                  999999999.99, 8999999999999.5, 9.2e12, 4.5e15, 9007199254740993.0, 1e-7, 5e-7,
                                  4.9999999e-7, 0.00005, 0.0001, 1e-300, 123456789.123456789};
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 20000 / kSampleDivisor; ++i) {
        const double cents = std::floor(unit(random) * 1e8) / 100;              // money amounts
        const double halves = (std::floor(unit(random) * 1e6) + 0.5) / 1000;    // x.xxx5 near ties
        const double wide = std::ldexp(unit(random), static_cast<int>(random() % 90) - 45);
        for (double v : {cents, halves, wide, cents * 1.0825, halves * 3, std::nextafter(halves, 0.0),
                         std::nextafter(halves, 1e9)})
            values.push_back(random() % 2 ? -v : v);
    }
    for (double v : values) {
        for (int d = 0; d <= 9; ++d) ASSERT_EQ(FixedHalfUp(v, d), ReferenceFixedHalfUp(v, d)) << v << " " << d;
        for (int d = 0; d <= 8; ++d) {
            // Shown as stored: the six-decimal text rounded again to the places shown.
            std::string want = ReferenceRoundText(ReferenceFixedHalfUp(v, 6), d);
            const bool zero = v >= -0.0001 && v < 0.0001;
            if (zero) want = ReferenceRoundText("0.000000", d);
            if (v < 0 && !zero) want = "-" + want;
            ASSERT_EQ(CCurrency(v).Format(d, false, true, true), want) << v << " " << d;
            // With separators and without trailing zeros.
            const size_t sign = want[0] == '-', point = std::min(want.find('.'), want.size());
            for (size_t at = point; at > sign + 3; at -= 3) want.insert(at - 3, ",");
            if (want.find('.') != std::string::npos) {
                while (want.back() == '0') want.pop_back();
                if (want.back() == '.') want.pop_back();
            }
            ASSERT_EQ(CCurrency(v).Format(d, true, true, false), want) << v << " " << d;
        }
        for (int n = -14; n <= 8; ++n) {
            const double got = RoundDecimal(v, static_cast<int16_t>(n)), want = ReferenceRoundDecimal(v, n);
            ASSERT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << v << " " << n;
        }
    }
}

// The text written without a string (the job-cost texts' numbers) is Format's, for every flag and
// for the values Format clamps or zeroes.
TEST(CurrencyFormat, TextWithoutAStringIsFormats)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0, -0.0, 0.0001, -0.0001, 0.00005, -0.00015, 0.99995, 999999999.99,
                                  999999999.995, -99999999.99, -99999999.995, 1e13, -1e13, 1e300, inf, -inf,
                                  std::nan(""), 1e-300, 2.675, -15.25, 12.5, 8999999999999.5};
    // Beside each power of ten, where the whole part gains a digit as it rounds.
    for (int k = -5; k <= 9; ++k)
        for (double offset : {0.0, 0.00005, 0.0001, 0.005})
            for (double v : {std::pow(10.0, k) - offset, std::pow(10.0, k) + offset}) {
                for (double x : {v, std::nextafter(v, 0.0), std::nextafter(v, inf)}) {
                    values.push_back(x);
                    values.push_back(-x);
                }
            }
    for (int i = 0; i < 20000 / kSampleDivisor; ++i) {
        const double v = std::ldexp(unit(random), static_cast<int>(random() % 70) - 35);
        const double cents = std::floor(unit(random) * 1e9) / 100 * 1.0825;
        for (double x : {v, cents, (std::floor(v * 1e4) + 0.5) / 1e4}) values.push_back(random() % 2 ? -x : x);
    }
    for (double v : values)
        for (int d = 0; d <= 7; ++d)
            for (int flags = 0; flags < 8; ++flags) {
                const bool thousands = flags & 1, noClamp = flags & 2, keep = flags & 4;
                char text[kMoneyTextCapacity];
                const size_t n = MoneyTextTo(v, d, thousands, noClamp, keep, text);
                const std::string want = CCurrency(v).Format(d, thousands, noClamp, keep);
                // Only Format writes the long texts (large values unclamped, or many decimals).
                if (n == 0) {
                    ASSERT_TRUE(noClamp || d > 6) << v << " " << d << " " << flags;
                    continue;
                }
                ASSERT_EQ(std::string(text, n), want) << v << " " << d << " " << flags;
                std::string appended = "x";
                AppendMoneyText(appended, v, d, thousands, noClamp, keep);
                ASSERT_EQ(appended, "x" + want);
            }
}

// The job-cost texts' form (four decimals, no separators, clamped, trailing zeros kept) is written
// by a formatter of its own; it must give Format's bytes for every value. Random bits in range,
// whole cents (and cents times a factor), values on the four-decimal grid, ties at the fifth and
// seventh decimals, every digit count beside each power of ten, and the zero and clamp edges, each
// with its neighbouring doubles.
// COSTDESK_FORMAT4_ROUNDS (default 1) repeats the random part for a longer run.
TEST(CurrencyFormat, JobCostFormIsFormatsForManyValues)
{
    long rounds = 1;
    if (const char* env = std::getenv("COSTDESK_FORMAT4_ROUNDS")) rounds = std::max(1L, std::atol(env));
    const double inf = std::numeric_limits<double>::infinity();
    size_t checked = 0;
    const auto check = [&](double v) {
        for (double x : {v, -v}) {
            char text[kMoneyTextCapacity];
            const size_t n = MoneyTextTo(x, 4, false, false, true, text);
            const std::string want = CCurrency(x).Format(4, false, false, true);
            ASSERT_EQ(std::string_view(text, n), want) << std::hexfloat << x;
            ++checked;
        }
    };
    const auto checkAround = [&](double v, int steps) {
        double up = v, down = v;
        check(v);
        for (int i = 0; i < steps; ++i) {
            check(up = std::nextafter(up, inf));
            check(down = std::nextafter(down, -inf));
        }
    };
    // Edges: zeroing, clamps, and each power of ten with the half-step below it.
    for (double edge : {0.0001, 0.00015, 999999999.99, 999999999.995, 99999999.99, 99999999.995})
        checkAround(edge, 2000);
    for (int k = -4; k <= 9; ++k) {
        const double p = std::pow(10.0, k);
        for (double v : {p, p - 0.00005, p - 0.0000005, p + 0.00005}) checkAround(v, 200);
    }
    std::mt19937_64 random(81);
    for (long round = 0; round < rounds; ++round) {
        for (int i = 0; i < 1000000 / kSampleDivisor; ++i) {
            // Random bits with an exponent from 2^-14 to 2^30.
            const uint64_t bits = (random() & ((1ull << 52) - 1)) | static_cast<uint64_t>(1023 - 14 + random() % 45) << 52;
            double v;
            std::memcpy(&v, &bits, sizeof v);
            check(v);
            // Whole cents, then as a tax or markup leaves them.
            const double cents = static_cast<double>(random() % 100000000000ull) / 100;
            check(cents);
            check(cents * 1.0825);
            // Ties at the fifth decimal (the text's rounding) and at the seventh (the six-decimal
            // integer's), with their neighbours.
            const double tie5 = (static_cast<double>(random() % 20000000000000ull) + 0.5) / 1e4;
            checkAround(tie5, 1);
            const double tie7 = (static_cast<double>(random() % 2000000000000000ull) + 0.5) / 1e6;
            checkAround(tie7, 1);
            // On the four-decimal grid (tenths of a cent, mills, cents) and beside it.
            checkAround(static_cast<double>(random() % 10000000000000ull) / 1e4, 2);
            checkAround(static_cast<double>(random() % 1000000000000ull) / 1e3, 1);
            // Few digits: every whole-part length, small decimals.
            check(std::ldexp(static_cast<double>(random() % 10000000), -static_cast<int>(random() % 40)));
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GE(checked, static_cast<size_t>(rounds) * 20000000u / kSampleDivisor);
}

// The job-cost form from whole ten-thousandths gives the bytes of the form of the value those
// stand for (the double nearest to them, as the places 4, 3 and 2 make it): the edges of the zero
// range (-0.0001 is in it, 0.0001 is not) and of the clamps, every digit count, and random amounts
// of each places.
TEST(CurrencyFormat, JobCostUnitsTextIsTheValuesText)
{
    const auto check = [](int64_t units, int places) {
        static constexpr int64_t kScale[] = {1, 10, 100, 1000, 10000};
        const double value = static_cast<double>(units) / static_cast<double>(kScale[places]);
        char fromValue[kMoneyTextCapacity], fromUnits[kMoneyTextCapacity];
        const size_t a = JobCostMoneyText(value, fromValue);
        const size_t b = JobCostUnitsText(units * kScale[4 - places], fromUnits);
        ASSERT_EQ(std::string_view(fromUnits, b), std::string_view(fromValue, a)) << units << " at " << places;
    };
    for (int64_t edge : {0LL, 1LL, -1LL, 2LL, -2LL, 9999999999900LL, 9999999999901LL, 10000000000000LL,
                         -999999999900LL, -999999999901LL, -1000000000000LL})
        for (int64_t d = -3; d <= 3; ++d) check(edge + d, 4);
    for (int64_t p = 1; p <= 1000000000000LL; p *= 10)
        for (int64_t v : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) {
            check(v, 4);
            check(v, 3);
            check(v, 2);
        }
    std::mt19937_64 random(3);
    for (int i = 0; i < 2000000; ++i) {
        const int places = 2 + i % 3;
        // Up to the clamps and a little past them, and small amounts.
        int64_t units = static_cast<int64_t>(random() % 24000000000000ull) - 12000000000000LL;
        units /= int64_t{1} << (random() % 40);
        check(units / (places == 4 ? 1 : places == 3 ? 10 : 100), places);
        if (HasFatalFailure()) return;
    }
}
