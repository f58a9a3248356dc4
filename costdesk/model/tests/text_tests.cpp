#include "costdesk/model/TextHelpers.h"

#include <gtest/gtest.h>

TEST(TextHelpers, XmlEscapeText)
{
    struct Case {
        std::string text, escaped;
    };
    // Narrow text is Windows-1252: its characters above 127 become references by code point.
    const Case narrow[] = {
        {"a\nb\rc\"d&e'f<g>h", "a&#10;b&#13;c&quot;d&amp;e&apos;f&lt;g&gt;h"},
        {"", ""},
        {"tab\there", "tab\there"},
        {"caf\xE9", "caf&#233;"},
        {"\x80 5", "&#8364; 5"},
        {std::string("a\x01\x1F\0b", 5), "ab"},
    };
    for (const auto& c : narrow) {
        std::string out = XmlEscapeText(c.text);
        EXPECT_EQ(out, c.escaped);
        for (char ch : out) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u);
    }
    // Wide text: a surrogate pair is one reference; unpaired halves and U+FFFF are dropped.
    EXPECT_EQ(XmlEscapeText(std::u16string_view(u"\U0001F600<")), u"&#128512;&lt;");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0xFFFF, u'\u00E9', 0};
    EXPECT_EQ(XmlEscapeText(std::u16string_view(lone)), u"ab&#233;");
}
