/*
 * Checks OleDateTime in both directions: calendar parts to day counts, and settings texts to
 * values and back. Each text case compares the parser's answer, the status and the formatted text,
 * which is empty for a refused text. The texts are read under a German locale where there is one,
 * and the saved locale is restored before the clock is read.
 */
#include "platform/base/oledate.h"

#include <gtest/gtest.h>

#include <clocale>

using platform::OleDateTime;

TEST(OleDate, DaysSinceTheEpochAndCalendarParts)
{
    EXPECT_EQ(OleDateTime(1899, 12, 30, 0, 0, 0).Days(), 0.0);
    // Day 0 is 12/30/1899, so 12/31 is day 1 and 1/1/1900 is day 2.
    EXPECT_EQ(OleDateTime(1900, 1, 1, 0, 0, 0).Days(), 2.0);
    EXPECT_EQ(OleDateTime(2005, 3, 1, 0, 0, 0).Days(), 38412.0);
    OleDateTime noon(2010, 1, 2, 12, 0, 0);
    EXPECT_DOUBLE_EQ(noon.Days() - noon.DatePart().Days(), 0.5);
    EXPECT_EQ((OleDateTime(2005, 3, 1, 0, 0, 0) + 7).Format("%m/%d/%Y %H:%M:%S"), "03/08/2005 00:00:00");
    // A part out of range makes the value invalid; it does not roll over into March or the next
    // day.
    EXPECT_FALSE(OleDateTime(2005, 2, 30, 0, 0, 0).IsValid());
    EXPECT_FALSE(OleDateTime(2005, 1, 1, 24, 0, 0).IsValid());
    EXPECT_EQ(OleDateTime::Null().GetStatus(), OleDateTime::null);
    EXPECT_EQ(OleDateTime::Null().Format("%m/%d/%Y"), "");
}

TEST(OleDate, ParsesAndFormatsTheSettingsTextsInAnyLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; the texts must not depend on it
    struct Case {
        const char* text;
        bool ok;
        const char* formatted;
    } const cases[] = {
        {"01/02/2010 10:00:00", true, "01/02/2010 10:00:00"},
        {" 3/8/2005 ", true, "03/08/2005 00:00:00"},
        {"12/31/1999 23:59", true, "12/31/1999 23:59:00"},
        {"", false, ""},
        {"2010-01-02", false, ""},
        {"13/01/2010", false, ""},
        {"01/02/2010 10:00:00 PM", false, ""},
        {"01/02/2010x", false, ""},
    };
    for (const Case& c : cases) {
        OleDateTime d;
        EXPECT_EQ(d.ParseDateTime(c.text), c.ok) << c.text;
        EXPECT_EQ(d.IsValid(), c.ok) << c.text;
        EXPECT_EQ(d.Format("%m/%d/%Y %H:%M:%S"), c.formatted) << c.text;
    }
    std::setlocale(LC_ALL, saved.c_str());
    OleDateTime now = OleDateTime::GetCurrentTime();
    EXPECT_TRUE(now.IsValid());
    EXPECT_GT(now.GetYear(), 2000);
}
