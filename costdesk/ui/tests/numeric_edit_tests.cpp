/*
 * Runs FilterNumericEditText over typed texts and checks the digits it keeps and the two flags it
 * returns.
 */
#include "costdesk/ui/NumericEdit.h"

#include <gtest/gtest.h>

TEST(NumericEditFilter, KeepsDigitsCutsToFiveAndSaysWhenComplete)
{
    struct Case {
        const char* typed;
        const char* kept;
        bool corrected;
        bool complete;
    };
    const Case cases[] = {
        {"", "", false, false},
        {"1234", "1234", false, false},
        {"12345", "12345", false, true},
        {"00501", "00501", false, true},
        {"12a34", "1234", true, false},
        {"1234567", "12345", true, false},
        {"1a2345", "12345", true, false}, // five digits, but only after a correction
        {"a1b2c3d4e5f6", "12345", true, false},
        {"abc", "", true, false},
        {" 1234", "1234", true, false},
    };
    // Complete needs five digits and no correction, so "1a2345" keeps 12345 but is not complete.
    // The result is text, so the leading zeros of "00501" survive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const NumericEditResult r = FilterNumericEditText(c.typed);
        EXPECT_EQ(r.text, c.kept);
        EXPECT_EQ(r.corrected, c.corrected);
        EXPECT_EQ(r.complete, c.complete);
    }
}
