/*
 * Checks the base helpers against fixed expected values: Windows result codes, GUID text and
 * bytes, byte order, the code page conversion, path lookup and decimal numbers. The tests share no
 * fixture and can run in any order. The path test works in a folder it makes under the temporary
 * directory and removes at its end. The number test switches the process's locale and puts the
 * saved one back once its cases are through.
 */
#include "platform/base/base.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace platform;

TEST(ResultCodes, KeepWindowsNumbers)
{
    EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
    EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)),
              static_cast<uint32_t>(E_ACCESSDENIED));
    // Zero has to stay S_OK: given the Win32 facility bits like the other codes, it would become
    // 0x80070000, which is a failure.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    // Success depends on the sign bit alone, so S_FALSE (1) succeeds although it differs from
    // S_OK.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_ABORT));
}

TEST(Guid, ParsesAndFormatsBracedText)
{
    auto g = ParseGuid("{6b29fc40-CA47-1067-B31D-00DD010662DA}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Data1, 0x6B29FC40u);
    EXPECT_EQ(g->Data2, 0xCA47);
    EXPECT_EQ(g->Data4[7], 0xDA);
    EXPECT_EQ(GuidToString(*g), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    EXPECT_EQ(ParseGuid("6B29FC40-CA47-1067-B31D-00DD010662DA"), g);

    // In order: empty, one hex digit short, an underscore where a dash belongs, G as a hex digit,
    // and no dashes at all.
    for (const char* bad : {"", "{6B29FC40-CA47-1067-B31D-00DD010662D}", "{6B29FC40-CA47-1067-B31D_00DD010662DA}",
                            "{6B29FC40-CA47-1067-B31D-00DD010662DG}", "6B29FC40CA471067B31D00DD010662DA"})
        EXPECT_FALSE(ParseGuid(bad)) << bad;
}

TEST(Guid, BytesAreLittleEndianAsStoredInFiles)
{
    // Data1 is 0x00020906 and is stored low byte first, hence 06, 09, 02. Data4 is a plain byte
    // array kept in text order, so byte 8 is the C0 that opens the fourth group.
    GUID g = *ParseGuid("{00020906-0000-0000-C000-000000000046}");
    auto b = GuidToBytes(g);
    EXPECT_EQ(b[0], 0x06);
    EXPECT_EQ(b[1], 0x09);
    EXPECT_EQ(b[2], 0x02);
    EXPECT_EQ(b[8], 0xC0);
    EXPECT_EQ(GuidFromBytes(b.data()), g);
    GUID n = NewGuid();
    EXPECT_FALSE(n.IsNull());
    EXPECT_NE(n, NewGuid());
}

TEST(ByteOrder, ReadsAndWritesBothOrders)
{
    uint8_t buf[8] = {};
    WriteLE32(buf, 0x11223344u);
    EXPECT_EQ(buf[0], 0x44);
    EXPECT_EQ(ReadLE32(buf), 0x11223344u);
    WriteBE32(buf, 0x11223344u);
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_EQ(ReadBE32(buf), 0x11223344u);
    WriteLE64(buf, 0x0102030405060708ull);
    EXPECT_EQ(ReadLE64(buf), 0x0102030405060708ull);
    std::vector<uint8_t> v;
    AppendBE16(v, 0xABCD);
    AppendLE16(v, 0xABCD);
    EXPECT_EQ(v, (std::vector<uint8_t>{0xAB, 0xCD, 0xCD, 0xAB}));
}

TEST(Cp1252, ConvertsBothWaysAndKeepsEveryByte)
{
    EXPECT_EQ(Cp1252ToUtf8("\x80 caf\xE9 \x93q\x94"), "\xE2\x82\xAC caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D");
    // Covers the bytes 1 to 255, including those the code page leaves unassigned, such as 0x81:
    // they too must come back unchanged.
    std::string all;
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");      // not in the code page
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");            // truncated sequence
}

TEST(Cp1252, RefusesWhatIsNotUtf8)
{
    // Each byte of a refused sequence gives its own question mark, so three bad bytes give three.
    // A well-formed character that the code page lacks gives just one, however many bytes it
    // takes.
    const std::pair<std::string, std::string> cases[] = {
        {"\xC0\xAE\xC0\xAE\xC0\xAF", "??????"},   // overlong "../"
        {"\xC1\x9C", "??"},                          // overlong backslash
        {"a\xC0\x80z", "a??z"},                      // overlong NUL
        {"\xE0\x80\xAE", "???"},                     // three-byte overlong
        {"\xF0\x80\x80\xAF", "????"},                // four-byte overlong
        {"\xED\xA0\x80", "???"},                     // surrogate U+D800
        {"\xED\xBF\xBF", "???"},                     // surrogate U+DFFF
        {"\xF4\x90\x80\x80", "????"},                // past U+10FFFF
        {"\xF7\xBF\xBF\xBF", "????"},
        {"\xC2\x80", "?"},                            // U+0080: shortest form, not in the code page
        {"\xC2\xA0\xE2\x82\xAC", "\xA0\x80"},        // shortest forms still convert
        {"\xEF\xBF\xBD", "?"},                       // U+FFFD, valid but unmapped
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Utf8ToCp1252(in), out) << in.size();
}

TEST(Paths, NativePathAndCaseInsensitiveLookup)
{
    EXPECT_EQ(NativePath("C:\\Books\\pvkcfg.dat"), "/Books/pvkcfg.dat");
    EXPECT_EQ(NativePath("data/a\\b"), "data/a/b");

    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    fs::path dir = fs::temp_directory_path() / ("base_tests_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "Sub" / "pvkcfg.dat") << "x";
    std::string wanted = (dir / "SUB" / "PVKCFG.DAT").string();
    EXPECT_EQ(ResolvePathNoCase(wanted), (dir / "Sub" / "pvkcfg.dat").string());
    // A path that matches nothing comes back as it was given, not empty.
    std::string missing = (dir / "Sub" / "nothere.dat").string();
    EXPECT_EQ(ResolvePathNoCase(missing), missing);
    fs::remove_all(dir);
}

// Numbers from files read as the "C" locale reads them, under any locale.
TEST(DecimalNumbers, ReadAsTheCLocaleReadsThem)
{
    // The count of characters used includes leading blanks: "  -0.5x" uses two blanks and four
    // characters, so 6. A count of 0 means no number was read, which also covers 1e999, too large
    // for a double.
    struct Case {
        const char* text;
        size_t used;
        double value;
    } cases[] = {
        {"2.50", 4, 2.5},    {"  -0.5x", 6, -0.5}, {"+16.5,1", 5, 16.5}, {"\t1e3", 4, 1000.0},
        {".25", 3, 0.25},    {"7", 1, 7.0},        {"", 0, 0.0},         {"abc", 0, 0.0},
        {"+-1", 0, 0.0},     {"--1", 0, 0.0},      {"+", 0, 0.0},        {"1e999", 0, 0.0},
        {"2,50", 1, 2.0},
    };
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // German writes the decimal separator as a comma, so "2,50" would read as 2.5 there if the
    // locale had a say; it must stop at the comma in both.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale << " is missing: install locales-all";
        for (const auto& c : cases) {
            // Starts at -1 so that the cases expecting 0 prove the call writes the result even
            // when it reads no number.
            double d = -1;
            EXPECT_EQ(platform::ParseDecimalNumber(c.text, d), c.used) << locale << " " << c.text;
            EXPECT_EQ(d, c.value) << locale << " " << c.text;
            float f = -1;
            EXPECT_EQ(platform::ParseDecimalNumber(c.text, f), c.used) << locale << " " << c.text;
            EXPECT_EQ(f, static_cast<float>(c.value)) << locale << " " << c.text;
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
}
