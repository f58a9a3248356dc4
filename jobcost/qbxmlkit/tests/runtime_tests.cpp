// The number, text, date and error rules of the job-cost side, in the C locale and again in a
// locale whose decimal point is ",": no result may change.
#include "KitTestSupport.h"

#include <cmath>

using namespace qbxmlkit;

namespace {

// Expects call to throw run-time error `number`, or (number 0) to return normally.
template <class F>
void ExpectError(int32_t number, F call, const std::string& what)
{
    // Catch reports number 0 when nothing was thrown, which lets one comparison serve both cases.
    // The text and source are checked just for a real error.
    Thrown t = Catch([&] { call(); });
    EXPECT_EQ(t.number, number) << what;
    if (number != 0) {
        EXPECT_EQ(t.description, RuntimeErrorText(number)) << what;
        EXPECT_EQ(t.source, "QbXmlKit") << what;
    }
}

void ConversionTable()
{
    // A D is accepted as exponent letter besides e, so "2D2" is 2 × 100 = 200, and blanks and tabs
    // around the number are ignored.
    struct {
        const char* text;
        double value;
    } doubles[] = {{"1.5", 1.5}, {" -2.25\t", -2.25}, {"1e3", 1000}, {"+.5", 0.5}, {"5.", 5}, {"2D2", 200}};
    for (auto& c : doubles) EXPECT_EQ(CDbl(c.text), c.value) << c.text;
    for (const char* bad : {"", "  ", "1,5", "1.234,5", "1.2.3", "e5", "12a", "abc", "- 5", "1e"})
        ExpectError(errTypeMismatch, [&] { CDbl(bad); }, std::string("CDbl ") + bad);
    // Too large is an error, while too small quietly becomes zero.
    ExpectError(errOverflow, [] { CDbl("1e999"); }, "CDbl 1e999");
    EXPECT_EQ(CDbl("1e-999"), 0.0);

    // Amounts are whole numbers of ten-thousandths, and an exact half goes to the even neighbour:
    // 1.00005 is 10000.5 and becomes 10000, 1.00015 is 10001.5 and becomes 10002. Anything beyond
    // the half, as in 1.000050001, goes up.
    struct {
        const char* text;
        int64_t tenThousandths;
    } currencies[] = {{"1.00005", 10000},  {"1.00015", 10002},        {"-1.00005", -10000},
                      {"1.000050001", 10001}, {"2.67", 26700},       {"0.00005", 0},
                      {"922337203685477.5807", INT64_MAX}, {"-922337203685477.5808", INT64_MIN}};
    for (auto& c : currencies) EXPECT_EQ(CCur(c.text).tenThousandths, c.tenThousandths) << c.text;
    EXPECT_EQ(CCur(0.125).tenThousandths, 1250);
    EXPECT_EQ(CCur(1.00005).tenThousandths, 10000) << "a Double rounds on its shortest text";
    // The negative range reaches one step further: the same digits with a minus sign are the
    // smallest amount in the table above.
    ExpectError(errOverflow, [] { CCur("922337203685477.5808"); }, "CCur max + 1");
    ExpectError(errTypeMismatch, [] { CCur("x"); }, "CCur x");

    // Halves go to the even integer here too, so 2.5 gives 2 and 3.5 gives 4. The values stay
    // within 16 bits because both CInt and CLng are run on them.
    struct {
        const char* text;
        int32_t value;
    } integers[] = {{"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"0.5", 0}, {"1.5", 2}, {"32767", 32767}, {"-32768", -32768}};
    for (auto& c : integers) {
        EXPECT_EQ(CInt(c.text), c.value) << c.text;
        EXPECT_EQ(CLng(c.text), c.value) << c.text;
    }
    ExpectError(errOverflow, [] { CInt("40000"); }, "CInt 40000");
    ExpectError(errOverflow, [] { CInt("-32769"); }, "CInt -32769");
    ExpectError(errTypeMismatch, [] { CLng("abc"); }, "CLng abc");
    EXPECT_EQ(CLng("-2147483648"), INT32_MIN);
    ExpectError(errOverflow, [] { CLng("2147483648"); }, "CLng 2^31");
    EXPECT_EQ(CLng(2.5), 2);
    EXPECT_EQ(CInt(-3.5), -4);

    // Val raises no error on these texts. It skips blanks even between digits, reads as far as the
    // text makes a number and ignores the rest: " 12 34.5x" gives 1234.5 and "1,234.56" stops at
    // the comma with 1.
    struct {
        const char* text;
        double value;
    } vals[] = {{" 12 34.5x", 1234.5}, {"1,234.56", 1}, {"abc", 0},  {"-3.5e2z", -350},
                {"\t\n7", 7},          {".5", 0.5},     {"1e", 1},   {"", 0}};
    for (auto& c : vals) EXPECT_EQ(Val(c.text), c.value) << c.text;

    // These lists follow CDbl: what is refused here would raise a type mismatch there.
    for (const char* yes : {"12", " 12 ", "-1.5e-3", ".5", "5.", "+7"}) EXPECT_TRUE(IsNumeric(yes)) << yes;
    for (const char* no : {"", "1,5", "1.2.3", "e5", "12a", "$5", "(5)"}) EXPECT_FALSE(IsNumeric(no)) << no;
}

void TextOfNumbersTable()
{
    // Text is made from fifteen significant digits, which hides the binary remainder of 0.1 + 0.2.
    // A fifteen-digit integer is still written out, and 1e15 switches to the exponent form.
    struct {
        double value;
        const char* text;
    } cstr[] = {{0.1 + 0.2, "0.3"},      {0.5, "0.5"},        {-0.5, "-0.5"},
                {1e15, "1E+15"},         {123456789012345.0, "123456789012345"},
                {1.0 / 3, "0.333333333333333"}, {0.00001, "0.00001"}, {0.0000015, "1.5E-06"},
                {100, "100"},            {0, "0"},            {-1234.5, "-1234.5"}};
    for (auto& c : cstr) EXPECT_EQ(CStr(c.value), c.text) << c.text;

    EXPECT_EQ(CStr(CCur("1234567.5")), "1234567.5");
    EXPECT_EQ(CStr(CCur("-0.25")), "-0.25");
    EXPECT_EQ(CStr(CCur("3")), "3");
    EXPECT_EQ(CStr(CCur("12.34567")), "12.3457");
    EXPECT_EQ(CStr(Currency{INT64_MIN}), "-922337203685477.5808");

    // Format rounds halves away from zero, unlike CCur, and goes by the decimal text: 2.675 gives
    // 2.68 although the Double lies slightly below it. A result that rounds to zero loses its
    // minus sign, and "0.##" keeps the point even for a whole number.
    struct {
        double value;
        const char* pattern;
        const char* text;
    } formats[] = {{0.125, "#.00", ".13"},          {2.675, "#.00", "2.68"},       {-0.5, "#.00", "-.50"},
                   {12, "0.##", "12."},             {12.345, "0.##", "12.35"},     {0, "#.00", ".00"},
                   {0, "0.00", "0.00"},             {1.1234567, "#.00000", "1.12346"}, {5, "#.0", "5.0"},
                   {-5, "#.00", "-5.00"},           {-0.001, "#.00", ".00"},       {0.995, "#.00", "1.00"},
                   {1234567.891, "0.00", "1234567.89"}, {123456789012.0, "#.00", "123456789012.00"},
                   {-2.5, "0.##", "-2.5"},          {1e20, "#.00", "100000000000000000000.00"}};
    for (auto& c : formats)
        EXPECT_EQ(Format(c.value, c.pattern), c.text) << c.value << " with " << c.pattern;
    // Amounts are written from their own digits, past the fifteen a Double keeps.
    struct {
        // The braces hold ten-thousandths: 50 is 0.005 and rounds up to 0.01, while -49 is -0.0049
        // and becomes 0.00 without a sign.
        Currency value;
        const char* pattern;
        const char* text;
    } amounts[] = {{{384303656890751600}, "0.00", "38430365689075.16"},
                   {{-121748782487825050}, "#.00", "-12174878248782.51"},
                   {{INT64_MAX}, "0.00", "922337203685477.58"},
                   {{INT64_MIN}, "0.00", "-922337203685477.58"},
                   {{99999999999999900}, "0.00", "9999999999999.99"},
                   {{50}, "0.00", "0.01"},
                   {{-49}, "0.00", "0.00"},
                   {{0}, "#.00", ".00"},
                   {{1234567}, "0.#####", "123.4567"}};
    for (auto& c : amounts) EXPECT_EQ(Format(c.value, c.pattern), c.text) << c.text;
    // A numeric text is also rounded on its own digits, seventeen in this case. A text that is no
    // number is returned unchanged instead of raising an error.
    EXPECT_EQ(Format("38430365689075.155", "0.00"), "38430365689075.16");
    EXPECT_EQ(Format("-146098538985390.15", "#.00"), "-146098538985390.15");
    EXPECT_EQ(Format("0.125", "#.00"), ".13");
    EXPECT_EQ(Format("abc", "#.00"), "abc");
    EXPECT_EQ(Format("1,5", "#.00"), "1,5") << "a comma makes a text no number";
    EXPECT_EQ(Format(" 0.5", "#.00"), ".50");
}

void DateTable()
{
    // Now() has to give this fixed time, or the first two results would change with each run.
    FixedClock clock({2024, 3, 5, 14, 7, 9});
    EXPECT_EQ(FormatDate(Now(), "yyyy-mm-dd hh:nn:ss"), "2024-03-05 14:07:09");
    // With AM/PM in the pattern the hour runs from 1 to 12: 14 becomes 02, and both 0 and 12 are
    // written as 12.
    EXPECT_EQ(FormatDate(Now(), "ddd mmm dd, yyyy  hh:nn:ss AM/PM"), "Tue Mar 05, 2024  02:07:09 PM");
    EXPECT_EQ(FormatDate({2023, 12, 31, 0, 0, 5}, "ddd mmm dd, yyyy  hh:nn:ss AM/PM"), "Sun Dec 31, 2023  12:00:05 AM");
    EXPECT_EQ(FormatDate({2000, 2, 29, 12, 30, 0}, "ddd mmm dd, yyyy  hh:nn:ss AM/PM"), "Tue Feb 29, 2000  12:30:00 PM");
    EXPECT_EQ(FormatDate({2024, 3, 5, 9, 41, 0}, "hh:mm"), "09:41") << "mm right after an hour is minutes";
}

void TextTable()
{
    EXPECT_EQ(Trim("  a b  "), "a b");
    EXPECT_EQ(Trim("\ta \r\n"), "\ta \r\n") << "only blanks are trimmed";
    EXPECT_EQ(Trim("   "), "");
    // Letters above the ASCII range change case as single bytes: E9 to C9 is a step of 0x20, 9C to
    // 8C a step of 0x10, so one fixed offset would not do.
    EXPECT_EQ(UCase("caf\xE9 \x9C"), "CAF\xC9 \x8C");
    EXPECT_EQ(LCase("CAF\xC9"), "caf\xE9");

    // Positions count from 1 and 0 means not found. A start past the end is simply not found, but
    // a start of 0 is an error, as checked below. InStrRev also counts its result from the left.
    EXPECT_EQ(InStr(1, "abcabc", "c"), 3);
    EXPECT_EQ(InStr(4, "abcabc", "c"), 6);
    EXPECT_EQ(InStr(7, "abcabc", "c"), 0);
    EXPECT_EQ(InStr(99, "abc", "c"), 0);
    EXPECT_EQ(InStr(2, "abc", ""), 2);
    EXPECT_EQ(InStrRev("a&b&c", "&"), 4);
    EXPECT_EQ(Mid("abc", 2), "bc");
    EXPECT_EQ(Mid("abc", 5, 2), "");
    EXPECT_EQ(Mid("abc", 2, 10), "bc");
    EXPECT_EQ(Left("abc", 10), "abc");
    EXPECT_EQ(Right("abc", 2), "bc");
    EXPECT_EQ(Right("abc", 10), "abc");
    ExpectError(errInvalidProcedureCall, [] { InStr(0, "abc", "a"); }, "InStr 0");
    ExpectError(errInvalidProcedureCall, [] { Mid("abc", 0); }, "Mid 0");
    ExpectError(errInvalidProcedureCall, [] { Mid("abc", 1, -1); }, "Mid length -1");
    ExpectError(errInvalidProcedureCall, [] { Left("abc", -1); }, "Left -1");
}

void WholeTable()
{
    ConversionTable();
    TextOfNumbersTable();
    DateTable();
    TextTable();
}

} // namespace

TEST(Runtime, NumbersTextAndDatesFollowTheRules) { WholeTable(); }

TEST(Runtime, NoResultDependsOnTheProcessLocale)
{
    // The object has to stay in scope until the tables are done. The assertion stops the test when
    // the locale is missing, since otherwise the tables would pass without having tried a comma.
    CommaLocale comma;
    ASSERT_TRUE(comma.Active()) << "de_DE.UTF-8 is missing (locales-all)";
    WholeTable();
}

TEST(Runtime, RunTimeErrorsCarryTheirNumbersAndTexts)
{
    struct {
        int32_t number;
        const char* text;
    } errors[] = {{5, "Invalid procedure call or argument"},
                  {6, "Overflow"},
                  {9, "Subscript out of range"},
                  {13, "Type mismatch"},
                  {91, "Object variable or With block variable not set"},
                  {429, "ActiveX component can't create object"},
                  {457, "This key is already associated with an element of this collection"}};
    for (auto& e : errors) {
        EXPECT_EQ(RuntimeErrorText(e.number), e.text);
        try {
            RaiseRuntimeError(e.number, "Caller.Proc");
            // Reached if nothing was thrown; without it a missing exception would go unnoticed.
            ADD_FAILURE() << e.number;
        } catch (const _com_error& c) {
            // The number sits in the low part of the code: 13 gives 0x800A000D, and ErrNumber
            // takes it out again.
            EXPECT_EQ(static_cast<uint32_t>(c.Error()), 0x800A0000u + static_cast<uint32_t>(e.number));
            EXPECT_EQ(ErrNumber(c), e.number);
            EXPECT_EQ(c.Source(), "Caller.Proc");
            EXPECT_EQ(c.Description(), e.text);
        }
    }
    // A code outside the 0x800A range passes through unchanged in both directions, and 0 stays 0
    // so that success does not turn into an error code.
    EXPECT_EQ(ErrNumber(static_cast<HRESULT>(0x80044E34u)), static_cast<int32_t>(0x80044E34u));
    EXPECT_EQ(HResultFromErrNumber(static_cast<int32_t>(0x80044E34u)), static_cast<HRESULT>(0x80044E34u));
    EXPECT_EQ(HResultFromErrNumber(0), 0);
}
