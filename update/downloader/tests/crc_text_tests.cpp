/*
 * Checks the running CRC-32 and the text helpers of the downloader against literal results, and
 * the CRC of a file against zlib's crc32 as well. The tests share no state; only the file test
 * touches the disk, in a temporary folder of its own. The CRC is checked over memory first, so a
 * failure in the file test alone points to the reading or the finding of files. Most of the text
 * helpers run through tables of cases, and a failing row prints its input.
 */
#include "update/downloader/Crc32.h"
#include "update/downloader/TextUtil.h"

#include "TestFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

TEST(Crc32, KnownValuesAndContinuationAcrossBlocks)
{
    // The second argument is the CRC of the bytes that came before, 0 when there are none.
    EXPECT_EQ(UpdateCrc32(3, 0, "abc"), 0x352441C2u);
    EXPECT_EQ(UpdateCrc32(0, 0, ""), 0u);
    const char* text = "The quick brown fox jumps over the lazy dog";
    uint32_t whole = UpdateCrc32(43, 0, text);
    EXPECT_EQ(whole, 0x414FA339u);
    // The CRC of the first 10 bytes is the start for the other 33, so the two steps must equal one
    // pass over all 43.
    EXPECT_EQ(UpdateCrc32(33, UpdateCrc32(10, 0, text), text + 10), whole);
}

TEST(Crc32, FileInBlocksEqualsOnePassAndZlib)
{
    TestFolder folder;
    std::string bytes(25000, '\0');
    // Gives bytes that vary along the file: byte 1 is 7919 >> 3 = 989, cut to its low eight bits,
    // 0xDD.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919u) >> 3);
    folder.Write("data.bin", bytes);
    folder.Write("empty.bin", "");

    // A start value other than 0 shows that the file's CRC does not continue from what the
    // caller's variable held.
    uint32_t crc = 0xDEADBEEF;
    ASSERT_TRUE(Crc32OfFileName(folder.Path("data.bin"), crc));
    EXPECT_EQ(crc, UpdateCrc32(bytes.size(), 0, bytes.data()));
    EXPECT_EQ(crc, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), 25000)));
    ASSERT_TRUE(Crc32OfFileName(folder.WindowsPath("DATA.BIN"), crc)); // Windows form, other case
    EXPECT_EQ(crc, UpdateCrc32(bytes.size(), 0, bytes.data()));

    ASSERT_TRUE(Crc32OfFileName(folder.Path("empty.bin"), crc));
    EXPECT_EQ(crc, 0u);

    // On failure the caller's value must stay as it was, hence a value that can be recognised.
    crc = 123;
    EXPECT_FALSE(Crc32OfFileName(folder.Path("missing.bin"), crc));
    EXPECT_EQ(crc, 123u);
}

TEST(TextUtil, TakeTokenTrimAndSplitList)
{
    std::string rest = "a;b;c";
    EXPECT_EQ(TakeToken(rest, ';'), "a");
    EXPECT_EQ(rest, "b;c");
    rest = "alone";
    EXPECT_EQ(TakeToken(rest, ';'), "alone");
    EXPECT_EQ(rest, "");

    EXPECT_EQ(Trim(" \t a b \n"), "a b");
    EXPECT_EQ(Trim(" \t\n"), "");
    EXPECT_EQ(Trim("xxaxx", "x"), "a");

    using List = std::vector<std::string>;
    // Empty items at the front or in the middle are kept, while nothing follows a last separator.
    // Items are trimmed, and duplicates stay in their order.
    struct Case {
        const char* text;
        List items;
    } cases[] = {
        {"a;b", {"a", "b"}},     {"a;;b", {"a", "", "b"}},   {"a;", {"a"}},
        {";a", {"", "a"}},       {"", {}},                   {" a ; b ;", {"a", "b"}},
        {"A; B ;A", {"A", "B", "A"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitList(c.text), c.items) << c.text;
}

TEST(TextUtil, ReplaceEncloseUpperAndSuffix)
{
    EXPECT_EQ(ReplaceAllText("%A% and %A%", "%A%", "x"), "x and x");
    EXPECT_EQ(ReplaceAllText("aXa", "a", "aa"), "aaXaa"); // replacement holds the searched text
    EXPECT_EQ(ReplaceAllText("abc", "", "z"), "abc");
    EXPECT_EQ(Enclose("C:\\App\\b.dll", '"'), "\"C:\\App\\b.dll\"");
    EXPECT_EQ(ToUpper("abc.Dll\xE9"), "ABC.DLL\xE9");

    // Text shorter than the suffix comes back unchanged. A partial ending is not completed: "xab"
    // gets the whole "abc" and becomes "xababc".
    struct Case {
        const char* text;
        const char* suffix;
        const char* result;
    } cases[] = {
        {"C:\\App", "\\", "C:\\App\\"}, {"C:\\App\\", "\\", "C:\\App\\"}, {"", "\\", ""},
        {"a;", ";", "a;"},              {"ab", "abc", "ab"},              {"xab", "abc", "xababc"},
    };
    for (const auto& c : cases) EXPECT_EQ(EnsureSuffix(c.text, c.suffix), c.result) << c.text << " " << c.suffix;
}

TEST(TextUtil, GetFieldAndParseUnsignedText)
{
    std::string field = "old";
    EXPECT_EQ(GetField("(DWORD)HKLM\\K\\V=1", field, "(", 1, ")"), 5u);
    EXPECT_EQ(field, "DWORD");
    EXPECT_EQ(GetField("(DWORD)HKLM\\K\\V=1", field, "=", 1), 1u);
    EXPECT_EQ(field, "1");
    // Asking past the last field returns 0 and also empties the caller's string.
    EXPECT_EQ(GetField("(DWORD)HKLM\\K\\V=1", field, "=", 2), 0u);
    EXPECT_EQ(field, "");
    EXPECT_EQ(GetField("a=b", field, "=", 0), 1u);
    EXPECT_EQ(field, "a");
    EXPECT_EQ(GetField("a=b", field, "=", -1), 0u);

    // The prefix chooses the base: "017" is 1 * 8 + 7 = 15, and "08" stops at the 8, which is no
    // octal digit, leaving 0. Values too large for 32 bits end at 0xFFFFFFFF.
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {" 0x1F\n", 31},      {"017", 15},          {"0X00ABCDEF", 0xABCDEF}, {"123abc", 123},
        {"", 0},              {"  \t", 0},          {"xyz", 0},               {"4294967295", 0xFFFFFFFFu},
        {"99999999999", 0xFFFFFFFFu}, {"-1", 0xFFFFFFFFu}, {"08", 0},          {"0x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseUnsignedText(c.text), c.value) << c.text;
}

TEST(TextUtil, RedirectLocationInAnyCaseWithoutTheLineEnd)
{
    // The header name must begin its line, so Content-Location does not match. A lone CR ends the
    // value too, which keeps "Set-Cookie: b" out of it.
    struct Case {
        const char* headers;
        const char* location;
    } cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: http://h/next?a=1\r\nContent-Length: 0\r\n\r\n", "http://h/next?a=1"},
        {"HTTP/2 301\r\nserver: x\r\nlocation: https://h/b\r\n\r\n", "https://h/b"},
        {"HTTP/1.0 303 See Other\nLOCATION:\t/relative \n", "/relative"},
        {"HTTP/1.1 302 Found\r\nContent-Location: /not-this\r\nX-Location: /nor-this\r\n\r\n", ""},
        {"HTTP/1.1 302 Found\r\nLocation:\r\n\r\n", ""},
        {"HTTP/1.1 302 Found\r\nLocation: /last-line-without-end", "/last-line-without-end"},
        {"HTTP/1.1 302 Found\r\nLocation: /a\rSet-Cookie: b\r\n", "/a"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RedirectLocation(c.headers), c.location) << c.headers;
}

TEST(TextUtil, UrlValuesAreEncodedExceptPrintableBytes)
{
    EXPECT_EQ(EncodeUrlValue("a b&c"), "a%20b%26c");
    EXPECT_EQ(EncodeUrlValue("data/a.cab"), "data/a.cab");
    EXPECT_EQ(EncodeUrlValue("50%#1+2\t\x7F\xE9"), "50%25%231%2B2%09%7F%E9");
    EXPECT_EQ(EncodeUrlValue("x=y?z:~"), "x=y?z:~");
}
