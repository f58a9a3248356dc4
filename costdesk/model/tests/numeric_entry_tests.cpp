/*
 * Checks how typed numbers, fractions and feet-and-inch texts are read, from the complete parse
 * down to the helpers that scan and split the parts. Texts with a foot or inch mark give a value
 * in feet, others a plain number.
 */
#include "costdesk/model/NumericEntry.h"

#include <gtest/gtest.h>

#include <vector>

TEST(NumericEntry, ParseNumberTextTable)
{
    // 6 1/2 inches are 6.5 / 12 = 0.541666 feet, so the expected 5.5417 means rounding to 4
    // places. Foot parts are whole numbers or fractions, so 5.5' is refused, and 99999999999 does
    // not fit a 32-bit int.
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
    EXPECT_TRUE(inch);
    EXPECT_FALSE(ScanFeetInches("5'6\"'", foot, inch));

    int fw, fn, fd, iw, in, id;
    ASSERT_EQ(SplitFeetInches("3 1/4' 2 3/8\"", fw, fn, fd, iw, in, id), S_OK);
    EXPECT_EQ((std::vector<int>{fw, fn, fd, iw, in, id}), (std::vector<int>{3, 1, 4, 2, 3, 8}));

    int w = -1, n = -1, d = -1;
    EXPECT_EQ(ParseMixedNumber(nullptr, w, n, d), E_INVALIDARG);
    // Without a fraction the result is 0/1, so the denominator can be divided by.
    ASSERT_EQ(ParseMixedNumber("  7  ", w, n, d), S_OK);
    EXPECT_EQ((std::vector<int>{w, n, d}), (std::vector<int>{7, 0, 1}));
    ASSERT_EQ(ParseMixedNumber("3/4", w, n, d), S_OK);
    EXPECT_EQ((std::vector<int>{w, n, d}), (std::vector<int>{0, 3, 4}));
    // The mark becomes a space, then the outer spaces go.
    EXPECT_EQ(ReplaceCharWithSpaces(" 6\"", '"'), "6");
}
