/*
 * Checks the decimal text that feet, inches, fractions and plain numbers convert to, and the
 * message that bad input gives instead.
 */
#include "costdesk/ui/FractionConverter.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

TEST(FractionConverter, DecimalTexts)
{
    AddFractionConverterStrings(platform::ui::Strings());
    // 5' 6 1/2" is 5 + 6.5 / 12 = 5.54166..., shown as 5.541700: rounded to four places, then
    // printed with six.
    struct Case {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"5' 6\"", "5.500000"},
        {"5' 6 1/2\"", "5.541700"},
        {"12 1/2", "12.500000"},
        {"1234.5", "1,234.500000"},
        {"  7  ", "7.000000"},
        {"6\"", "0.500000"},
        {"5'x", "Invalid Ft/Inch Fraction."},
        {"1/0", "Invalid Ft/Inch Fraction."},
        {"5'' 6\"", "Invalid Ft/Inch Fraction."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FractionToDecimalText(c.typed), c.shown) << c.typed;
}
