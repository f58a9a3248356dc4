/*
 * Checks which tool texts the tip list copies and which it keeps as the caller's pointer, with the
 * copy count showing that a copy goes when its tool is replaced or deleted.
 */
#include "costdesk/ui/TipList.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(TipList, CopiesPlainTextsOnlyAndFreesThemWithTheirTool)
{
    CTipListTools tools;
    char text[] = "first";
    const TipTool& added = tools.AddTool({1, CRect{0, 0, 10, 10}, text, false});
    EXPECT_NE(added.text, text);
    EXPECT_STREQ(added.text, "first");
    // Overwriting the caller's buffer proves the stored text is separate; "other" fits because it
    // is as long as "first".
    std::strcpy(text, "other");
    EXPECT_STREQ(tools.FindTool(1)->text, "first");
    EXPECT_EQ(tools.GetCopyCount(), 1u);

    // The callback marker and resource texts are the control's to fetch, never copied.
    tools.AddTool({2, CRect{10, 0, 20, 10}, LPSTR_TEXTCALLBACK, false});
    static const char resource[] = "from a resource";
    tools.AddTool({3, CRect{20, 0, 30, 10}, resource, true});
    tools.AddTool({4, CRect{30, 0, 40, 10}, nullptr, false});
    EXPECT_EQ(tools.GetCopyCount(), 1u);
    EXPECT_EQ(tools.FindTool(2)->text, LPSTR_TEXTCALLBACK);
    EXPECT_EQ(tools.FindTool(3)->text, resource);
    // The tools sit side by side: x 25 falls in tool 3 (20 to 30), x 45 lies past the last one.
    EXPECT_EQ(tools.ToolAt(25, 5)->id, 3u);
    EXPECT_EQ(tools.ToolAt(45, 5), nullptr);

    // Replacing or deleting a tool frees its copy.
    tools.AddTool({1, CRect{0, 0, 10, 10}, "second", false});
    EXPECT_EQ(tools.GetCopyCount(), 1u);
    EXPECT_STREQ(tools.FindTool(1)->text, "second");
    tools.DelTool(1);
    EXPECT_EQ(tools.GetCopyCount(), 0u);
    EXPECT_EQ(tools.FindTool(1), nullptr);
}
