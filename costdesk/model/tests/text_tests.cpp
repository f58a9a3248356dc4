#include "costdesk/model/TextHelpers.h"

#include <gtest/gtest.h>

TEST(TextHelpers, XmlEscapeText)
{
    EXPECT_EQ(XmlEscapeText("a\nb\rc\"d&e'f<g>h"), "a&#10;b&#13;c&quot;d&amp;e&apos;f&lt;g&gt;h");
    EXPECT_EQ(XmlEscapeText(""), "");
    EXPECT_EQ(XmlEscapeText("plain \t\xE9"), "plain \t\xE9");
}
