/*
 * Checks that CProgressData cuts its text to a fixed length and that its setters and steps raise
 * Changed flags, which stay raised until a reader lowers them.
 */
#include "update/downloader/ProgressData.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ProgressData, TextIsCutTo255AndFlagsOnlyEverSet)
{
    CProgressData p;
    EXPECT_STREQ(p.Text, "");
    EXPECT_FALSE(p.TextChanged || p.OverallRangeChanged || p.OverallPosChanged || p.ItemRangeChanged ||
                 p.ItemPosChanged);

    std::string long300(300, 'x');
    // Index 254 is the last character that survives the cut, so finding the y there proves that
    // exactly 255 are kept.
    long300[254] = 'y';
    EXPECT_TRUE(p.SetText(long300));
    EXPECT_EQ(std::strlen(p.Text), 255u);
    EXPECT_EQ(p.Text[254], 'y');
    EXPECT_TRUE(p.TextChanged);
    p.TextChanged = false;
    EXPECT_TRUE(p.SetText(long300.c_str()));
    EXPECT_EQ(std::string(p.Text), long300.substr(0, 255));
    EXPECT_TRUE(p.TextChanged);
    p.SetText(static_cast<const char*>(nullptr));
    EXPECT_STREQ(p.Text, "");

    p.SetOverallPos(5);
    p.OverallPosChanged = false; // the consumer has shown it
    // Two steps from 5 give 7, and the lowered flag must rise again.
    p.StepOverall();
    p.StepOverall();
    EXPECT_EQ(p.OverallPos, 7u);
    EXPECT_TRUE(p.OverallPosChanged);

    p.SetOverallRange(3);
    p.SetItemRange(10);
    p.SetItemPos(4);
    p.StepItem();
    EXPECT_EQ(p.OverallRange, 3u);
    EXPECT_EQ(p.ItemRange, 10u);
    EXPECT_EQ(p.ItemPos, 5u);
    EXPECT_TRUE(p.OverallRangeChanged && p.ItemRangeChanged && p.ItemPosChanged);
}
