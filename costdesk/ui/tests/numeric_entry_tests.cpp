/*
 * Tests the number entry code without windows: parsing of plain, fractional and feet-and-inch
 * text, and the exchange of numbers with a map of field texts. The second argument of
 * CDataExchange sets the direction: true reads field text into the value, false writes the value
 * into the field. A refused text raises a prompt and marks the exchange as failed, so the tests
 * that refuse text install a scripted prompt before exchanging anything.
 */
#include "costdesk/ui/NumericEntry.h"

#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <vector>

// Feet and inches come back in feet, rounded to four decimals: 5' 6 1/2" is 5 + 6.5 / 12 =
// 5.54166..., stored as 5.5417. An inch part without its closing mark still counts as inches.
TEST(NumericEntry, ParseNumberTextTable)
{
    struct Case {
        const char* text;
        HRESULT result;
        double value;
    } cases[] = {
        {"5'6\"", S_OK, 5.5},
        {"5' 6\"", S_OK, 5.5},
        {"6\"", S_OK, 0.5},
        {"5' 6 1/2\"", S_OK, 5.5417},
        {"5'6", S_OK, 5.5},
        {"1/2", S_OK, 0.5},
        {"12 1/2", S_OK, 12.5},
        {"-5'", S_OK, 5.0}, // a leading minus separates, it does not negate
        {"1,234.5", S_OK, 1234.5},
        {"abc", S_OK, 0.0}, // a refused plain number reads as 0
        {"5''", E_INVALIDARG, 0},
        {"6\"\"", E_INVALIDARG, 0},
        {"1/0", E_INVALIDARG, 0},
        {"12  1/2", E_INVALIDARG, 0},
        {"5'x", E_INVALIDARG, 0},
        {"1/2/3", E_INVALIDARG, 0},
        {"5.5'", E_INVALIDARG, 0},
        {"99999999999'", E_INVALIDARG, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so a success that stored nothing would show.
        double value = -1;
        EXPECT_EQ(ParseNumberText(c.text, value), c.result) << c.text;
        if (c.result == S_OK) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

TEST(NumericEntry, PartsOfAFeetAndInchText)
{
    bool foot = false, inch = false;
    EXPECT_TRUE(ScanFeetInches("5'6", foot, inch));
    EXPECT_TRUE(foot);
    // No inch mark was typed; the digits after the foot mark are enough to report inches.
    EXPECT_TRUE(inch);
    EXPECT_FALSE(ScanFeetInches("5'6\"'", foot, inch));

    int fw, fn, fd, iw, in, id;
    // Whole, numerator and denominator for the feet, then the same three for the inches.
    ASSERT_EQ(SplitFeetInches("3 1/4' 2 3/8\"", fw, fn, fd, iw, in, id), S_OK);
    EXPECT_EQ((std::vector<int>{fw, fn, fd, iw, in, id}), (std::vector<int>{3, 1, 4, 2, 3, 8}));

    int w = -1, n = -1, d = -1;
    EXPECT_EQ(ParseMixedNumber(nullptr, w, n, d), E_INVALIDARG);
    ASSERT_EQ(ParseMixedNumber("  7  ", w, n, d), S_OK);
    // Without a fraction the parts are 0 over 1, so whole + n / d holds with no division by zero.
    EXPECT_EQ((std::vector<int>{w, n, d}), (std::vector<int>{7, 0, 1}));
    ASSERT_EQ(ParseMixedNumber("3/4", w, n, d), S_OK);
    EXPECT_EQ((std::vector<int>{w, n, d}), (std::vector<int>{0, 3, 4}));
    // The mark becomes a space and the result is then trimmed at both ends.
    EXPECT_EQ(ReplaceCharWithSpaces(" 6\"", '"'), "6");
}

TEST(NumericEntry, MixedNumbersBeyond32BitsAreRefused)
{
    double value = -1;
    EXPECT_EQ(ParseNumberText("99999999999 1/2", value), E_INVALIDARG);
    EXPECT_EQ(ParseNumberText("1/99999999999", value), E_INVALIDARG);
    // 2147483647 is the largest signed 32-bit value, so it is still accepted as the whole part.
    EXPECT_EQ(ParseNumberText("2147483647 1/2", value), S_OK);
}

TEST(NumericEntry, CurrencyExchangeSavesOrRefusesTypedText)
{
    // The prompt is declared before the scope that installs it, so it is still alive when the
    // scope ends.
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    struct Case {
        const char* text;
        bool accepted;
        double value;
    } cases[] = {
        {"1,234.50", true, 1234.5}, {"-3", true, -3},   {"  7.25\t", true, 7.25}, {"", true, 0},
        {"-", true, 0},             {".", true, 0},     {"12a", false, 99},       {"3-", false, 99},
        {"+3", false, 99},          {"1 000", false, 99},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so the count of one below belongs to this text alone.
        prompt.Clear();
        CFieldTextMap fields;
        fields.SetFieldText(10, c.text);
        CDataExchange dx(fields, true);
        // 99 marks an untouched value: refused texts leave it, while an empty text, "-" and "."
        // are accepted and store 0.
        CCurrency value(99);
        EXPECT_EQ(DDX_Currency(dx, 10, value, 2, true, true), c.accepted) << c.text;
        EXPECT_DOUBLE_EQ(value.GetValue(), c.value) << c.text;
        EXPECT_EQ(dx.Failed(), !c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_TRUE(prompt.Asked().empty()) << c.text;
        } else {
            ASSERT_EQ(prompt.Asked().size(), 1u) << c.text;
            EXPECT_EQ(prompt.Asked()[0].text, "Only digits, comma, sign, and decimal point are allowed\n");
        }
    }
}

TEST(NumericEntry, AFailedExchangeLeavesTheFieldsAfterItAlone)
{
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    CFieldTextMap fields;
    fields.SetFieldText(1, "x");
    fields.SetFieldText(2, "5");
    CDataExchange dx(fields, true);
    double first = 1, second = 2;
    EXPECT_FALSE(DDX_Number(dx, 1, first, 2, true, true));
    // Field 2 holds a valid 5, yet the earlier failure makes this call return false, keep the 2
    // and raise no second prompt. The failed field stays the first one.
    EXPECT_FALSE(DDX_Number(dx, 2, second, 2, true, true));
    EXPECT_EQ(dx.GetFailedField(), 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(prompt.Asked().size(), 1u);
}

TEST(NumericEntry, LoadingFormatsAndDisplayClamps)
{
    CFieldTextMap fields;
    CDataExchange load(fields, false);
    CCurrency money(1234.5);
    DDX_Currency(load, 1, money, 2, true, true);
    EXPECT_EQ(fields.GetFieldText(1), "1,234.50");
    double qty = 12.5;
    // With both flags false there is no padding to four decimals; with both true, above, 1234.5
    // gets a thousands separator and two decimals.
    DDX_Number(load, 2, qty, 4, false, false);
    EXPECT_EQ(fields.GetFieldText(2), "12.5");
    DDX_NumberDisplay(load, 3, 1234567890.5, 2, true, true);
    EXPECT_EQ(fields.GetFieldText(3), ">999,999,999.99");
    // The negative limit has one digit fewer than the positive one, so the minus sign fits: both
    // clamped texts are 15 characters long.
    DDX_NumberDisplay(load, 4, -123456789.0, 2, true, true);
    EXPECT_EQ(fields.GetFieldText(4), "<-99,999,999.99");
    // Rounded to two decimals, not cut.
    DDX_NumberDisplay(load, 5, 2.345, 2, true, true);
    EXPECT_EQ(fields.GetFieldText(5), "2.35");

    // Differs from the 1.0 passed below, so a write in the saving direction would show too.
    fields.SetFieldText(5, "7");
    CDataExchange save(fields, true);
    DDX_NumberDisplay(save, 5, 1.0, 2, true, true);
    EXPECT_EQ(fields.GetFieldText(5), "7"); // the display never reads back
}

TEST(NumericEntry, ReformatNumericFieldFillsOnlyBlankFields)
{
    CFieldTextMap fields;
    fields.SetFieldText(1, " \t ");
    fields.SetFieldText(2, "0.00");
    fields.SetFieldText(3, "");
    ReformatNumericField(&fields, 1);
    ReformatNumericField(&fields, 2);
    ReformatNumericField(&fields, 3);
    // Field 4 was not set; the call must not create it. A null map is accepted and ignored.
    ReformatNumericField(&fields, 4);
    ReformatNumericField(nullptr, 1);
    EXPECT_EQ(fields.GetFieldText(1), "0");
    EXPECT_EQ(fields.GetFieldText(2), "0.00");
    EXPECT_EQ(fields.GetFieldText(3), "0");
    EXPECT_FALSE(fields.HasField(4));
}
