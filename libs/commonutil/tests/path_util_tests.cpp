/*
 * Checks the path, file and text helpers against inputs with known results, mixing backslash and
 * forward-slash paths. Most tests work on strings alone; the folder test also builds a real tree
 * under the temp folder and removes it at the end. The copy test fills a file made by GetTempFile
 * and sends it through the different copy forms. Many helpers change the string they are given, so
 * the table loops make a fresh copy for each case.
 */
#include "libs/commonutil/PathUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Paths, ExplodeAndImplodeWithEitherSeparatorAndDrive)
{
    // The extension starts at the last dot of the final component: x.tar.gz gives "x.tar" and
    // ".gz", while the dot in dir.d belongs to the folder. The folder keeps its closing separator
    // and the extension its dot, which lets ImplodePath rebuild the exact input by joining the
    // parts.
    struct Case {
        const char* path;
        const char *drive, *dir, *name, *ext;
    } cases[] = {
        {"C:\\Books\\Main\\book.cbk", "C:", "\\Books\\Main\\", "book", ".cbk"},
        {"/home/u/est/job.est", "", "/home/u/est/", "job", ".est"},
        {"D:data/x.tar.gz", "D:", "data/", "x.tar", ".gz"},
        {"noext", "", "", "noext", ""},
        {"dir.d\\file", "", "dir.d\\", "file", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        std::string drive, dir, name, ext;
        ExplodePath(c.path, drive, dir, name, ext);
        EXPECT_EQ(drive, c.drive) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
        EXPECT_EQ(ImplodePath(drive, dir, name, ext), c.path);
    }
    // Missing punctuation is filled in: the colon, the dot, and a separator of the kind the folder
    // already uses.
    EXPECT_EQ(ImplodePath("C", "\\a", "b", "txt"), "C:\\a\\b.txt");
    EXPECT_EQ(ImplodePath("", "/a", "b", ".txt"), "/a/b.txt");
}

TEST(Paths, ForceExt)
{
    // A path that already has ext, in any letter case, changes only if alt is non-empty and
    // differs; any other path gets ext. The return code says whether the text changed, so a.EST
    // with alt ".EST" gives 0.
    struct Case {
        const char *path, *ext, *alt, *result;
        int rc;
    } cases[] = {
        {"C:\\jobs\\a.EST", ".est", ".bak", "C:\\jobs\\a.bak", 1},
        {"C:\\jobs\\a.EST", ".est", nullptr, "C:\\jobs\\a.EST", 0},
        {"C:\\jobs\\a.EST", ".est", "", "C:\\jobs\\a.EST", 0},
        {"C:\\jobs\\a.EST", ".est", ".EST", "C:\\jobs\\a.EST", 0},
        {"/jobs/a.txt", ".est", ".bak", "/jobs/a.est", 1},
        {"/jobs/a", ".est", nullptr, "/jobs/a.est", 1},
    };
    for (const auto& c : cases) {
        std::string p = c.path;
        EXPECT_EQ(ForceExt(p, c.ext, c.alt), c.rc) << c.path;
        EXPECT_EQ(p, c.result) << c.path;
    }
}

TEST(Paths, ConvertExtCyclesTheFourthCharacter)
{
    // The dot counts as the first character. A 'c' in fourth place becomes 'd'; another character
    // there, or none, becomes 'c'. Without an extension the letter is simply appended, so "x"
    // gives "xc".
    struct Case {
        const char *in, *out;
    } cases[] = {{"x.ab", "x.abc"}, {"x.abc", "x.abd"}, {"x.abd", "x.abc"}, {"x", "xc"}, {"D:\\q\\y.cbk", "D:\\q\\y.cbc"}};
    for (const auto& c : cases) {
        std::string p = c.in;
        ConvertExt(p, "c", "d");
        EXPECT_EQ(p, c.out) << c.in;
    }
}

TEST(Paths, BuildPathNameAndSetFileName)
{
    // The low four bits take parts from p and the high four from the second path, each in the
    // order drive, folder, name, extension from the top bit down. So 0x20 | 1 joins the second
    // path's name to p's extension.
    struct Case {
        unsigned short flags;
        const char* out;
    } cases[] = {
        {0x80 | 4 | 2 | 1, "D:\\mine\\file.est"},
        {0, ""},
        {0x80 | 0x40 | 2 | 1, "D:\\other\\file.est"},
        {0xFF, "C:\\mine\\file.est"}, // own part wins when both bits are set
        {8 | 4 | 0x20 | 0x10, "C:\\mine\\theirs.cbk"},
        {0x20 | 1, "theirs.est"},
    };
    for (const auto& c : cases) {
        std::string p = "C:\\mine\\file.est";
        EXPECT_EQ(BuildPathName(p, "D:\\other\\theirs.cbk", c.flags), 1);
        EXPECT_EQ(p, c.out) << c.flags;
    }
    std::string p = "C:\\mine\\file.est";
    SetFileName(p, "E:\\x\\new.cbk");
    EXPECT_EQ(p, "C:\\mine\\new.cbk");
}

TEST(Paths, FolderHelpers)
{
    EXPECT_EQ(ForceFinalSlash(""), "/");
    EXPECT_EQ(ForceFinalSlash("C:\\a"), "C:\\a\\");
    EXPECT_EQ(ForceFinalSlash("/a/"), "/a/");
    EXPECT_EQ(ForceFinalSlash("/a"), "/a/");
    EXPECT_EQ(GetNextLevelDirectory("C:\\a\\b"), "C:\\a");
    // Only the text from the last separator on is cut, so a trailing slash uses up the step and
    // /a/b/ gives /a/b, not /a.
    EXPECT_EQ(GetNextLevelDirectory("/a/b/"), "/a/b");
    EXPECT_EQ(GetNextLevelDirectory("plain"), "plain");
    EXPECT_TRUE(CheckDirectoryExists("C:"));
    // A bare drive counts as existing by its form alone; this POSIX test has no drive Q.
    EXPECT_TRUE(CheckDirectoryExists("Q:"));
    EXPECT_FALSE(CheckDirectoryExists("/definitely/not/here"));

    fs::path root = fs::temp_directory_path() / ("pu_" + std::to_string(::getpid()));
    std::string deep = (root / "a" / "b" / "c").string();
    EXPECT_TRUE(CreateDirectoryStructure(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(CreateDirectoryStructure(deep)); // already there
    // A file in the way: the folder cannot exist at the end, and that is reported.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(CreateDirectoryStructure((root / "file" / "sub").string()));
    EXPECT_FALSE(CreateDirectoryStructure((root / "file").string()));
    // The failed calls must leave the blocking file in place rather than replace it with a folder.
    EXPECT_TRUE(fs::is_regular_file(root / "file"));
    fs::remove_all(root);
}

TEST(Files, CopyFormsAndTempFiles)
{
    std::string folder;
    std::string temp = GetTempFile(folder);
    ASSERT_FALSE(temp.empty());
    // Finding the prefix at position 0 is a starts-with test; it also shows that folder was filled
    // in with its closing separator.
    EXPECT_EQ(temp.rfind(folder + "kwd", 0), 0u);
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_EQ(fs::file_size(temp), 0u);
    EXPECT_NE(GetTempFile(), temp);

    // Multiplying by 7 runs through all 256 byte values, zeros and line ends included, so a copy
    // that stopped at a zero or translated line ends would show.
    std::string data(2500, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    {
        // The temporary stream closes at the end of the statement, so the data is in the file
        // before CopyFile opens it.
        std::ofstream(temp, std::ios::binary) << data;
    }
    std::string copy = temp + ".copy";
    CopyFile(temp.c_str(), copy.c_str());
    std::ifstream in(copy, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, data);

    CFile src(temp, CFile::modeRead);
    src.Seek(100, CFile::begin); // copies rewind the source
    CMemFile mem;
    mem.Write("hdr", 3);
    CopyFile(src, mem);
    // 3 header bytes + 2500 from the source; without the rewind it would be 2403.
    EXPECT_EQ(mem.GetLength(), 2503u);

    EXPECT_EQ(CopyBinaryFile("/no/such/file", copy.c_str()), 0);
    EXPECT_EQ(CopyBinaryFile(temp.c_str(), "/no/such/dir/x"), 0);
    EXPECT_EQ(CopyBinaryFile(temp.c_str(), copy.c_str()), 1);
    fs::remove(temp);
    fs::remove(copy);
}

TEST(Text, QuotingAndCompare)
{
    // Inner quotes become spaces and the argument itself is changed, whereas DoubleQuoteString
    // keeps them by doubling.
    std::string s = "say \"hi\"";
    EXPECT_EQ(QuoteString(s), "\"say  hi \"");
    EXPECT_EQ(s, "\"say  hi \"");
    EXPECT_EQ(QuoteString(std::string(400, 'a').c_str()).size(), 402u); // no 253-character limit
    EXPECT_EQ(DoubleQuoteString("a\"b"), "\"a\"\"b\"");
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(CompareNoCase("Book", "bOOK"), 0);
    const unsigned short w1[] = {'A', 'b', 0}, w2[] = {'a', 'B', 0}, w3[] = {'a', 0};
    EXPECT_EQ(CompareNoCase(w1, w2), 0);
    EXPECT_GT(CompareNoCase(w1, w3), 0);
    std::string t = "a-b-c";
    StringTransform(t, '-', '+');
    EXPECT_EQ(t, "a+b+c");
}

TEST(Text, TabConversions)
{
    std::string rtf = "a\tb\t";
    ConvertTabDelim2RTFTabs(rtf);
    EXPECT_EQ(rtf, "a\\tab b\\tab ");

    struct Case {
        // Empty fields are dropped, not written as "", so later columns move left: an empty first
        // and third field leave just "a" and "b ".
        const char *in, *out;
    } comma[] = {{"\ta\t\tb\"", "\"a\",\"b \""}, {"", ""}, {"\t\t", ""}, {"one", "\"one\""}, {"x\ty\t", "\"x\",\"y\""}};
    for (const auto& c : comma) {
        std::string s = c.in;
        ConvertTabDelim2CommaDelim(s);
        EXPECT_EQ(s, c.out) << c.in;
    }

    std::string fixed = "ab\tabcd";
    ConvertTabDelim2FixedText(fixed, 3);
    EXPECT_EQ(fixed, "ab abc");

    // The zero ends the use of this table, so the 6 is not reached. "abc" is cut to 2 characters
    // and "d" is padded to 4.
    const int widths[] = {2, 4, 0, 6};
    std::string f2 = "abc\td\te\tf\tg";
    ConvertTabDelim2FixedText(f2, 4, widths);
    // 2, 4, then the last positive width (4) for every later field
    EXPECT_EQ(f2, "abd   e   f   g   ");
    std::string f3 = "a\tb";
    // With no widths at all, each field gets 10 characters.
    ConvertTabDelim2FixedText(f3, 0, nullptr);
    EXPECT_EQ(f3, std::string("a") + std::string(9, ' ') + "b" + std::string(9, ' '));
}

TEST(Text, Hexatol)
{
    // The 0x prefix selects base 16, and reading stops at the first character that is not a digit,
    // so a leading space or sign gives 0. Large values keep their low 32 bits: 4294967297 is 2^32
    // + 1 and gives 1.
    struct Case {
        const char* in;
        int32_t out;
    } cases[] = {{"0x1F", 31}, {"0X1f", 31}, {"12ab", 12}, {" 5", 0}, {"-5", 0}, {"", 0},
                 {"0x", 0},    {"0xFFFFFFFF", -1}, {"4294967297", 1}, {"0x100000001", 1}};
    for (const auto& c : cases) EXPECT_EQ(Hexatol(c.in), c.out) << c.in;
}

TEST(Text, ExtractWordFromStringAtPoint)
{
    // The end is exclusive: the link starts at 4, is 18 characters long and ends at 22. An offset
    // on a blank returns that blank alone, and offsets outside the text are moved to the nearest
    // character.
    const char* text = "see x-bookfile:Main/12 here";
    struct Case {
        int offset;
        const char* word;
        int start, end;
    } cases[] = {
        {10, "x-bookfile:Main/12", 4, 22},
        {4, "x-bookfile:Main/12", 4, 22},
        {21, "x-bookfile:Main/12", 4, 22},
        {3, " ", 3, 4},
        {0, "see", 0, 3},
        {26, "here", 23, 27},  // last character
        {200, "here", 23, 27}, // past the end
        {-3, "see", 0, 3},
    };
    for (const auto& c : cases) {
        int start = -1, end = -1;
        EXPECT_EQ(ExtractWordFromStringAtPoint(text, c.offset, start, end), c.word) << c.offset;
        EXPECT_EQ(start, c.start) << c.offset;
        EXPECT_EQ(end, c.end) << c.offset;
    }
    int start = 9, end = 9;
    EXPECT_EQ(ExtractWordFromStringAtPoint("", 0, start, end), "");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(ExtractWordFromStringAtPoint("ab cd ", 5, start, end), " ");
    EXPECT_EQ(ExtractWordFromStringAtPoint("a,b,c", 2, start, end, "abc"), "b");
}
