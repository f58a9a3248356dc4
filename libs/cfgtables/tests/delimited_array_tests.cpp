#include "libs/cfgtables/CfgTables.h"
#include "libs/cfgtables/ConfigFile.h"
#include "libs/cfgtables/DelimitedArray.h"
#include "platform/file/read.h"
#include "platform/file/save.h"

#include "libs/cfgtables/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using cfgtables_test::ReadAll;
constexpr unsigned NONE = CDelimitedArray::UNKNOWN_KEY_VALUE;

namespace {

std::vector<std::string> Row(const CDelimitedArray& t, unsigned row)
{
    std::vector<std::string> cells;
    for (unsigned c = 0; c < t.GetFieldCount(); ++c) cells.push_back(t.RowCol(row, c));
    return cells;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/cfgtabXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

} // namespace

TEST(DelimitedSplit, FieldsAreCutAtEveryDelimiterAndUnquotedByTheRules)
{
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"a|b|", {"a", "b"}},                   // an empty last field is not added
        {"a||b", {"a", "", "b"}},               // an empty field between two delimiters is kept
        {"|", {""}},                            // one delimiter: one empty field
        {" \"x| y\" ", {" \"x", " y\" "}},      // neither half is unquoted
        {"\"a|b\"", {"\"a", "b\""}},            // quotes do not protect the delimiter
        {"  \"abc\"  ", {"abc"}},               // trimmed, then unquoted
        {"\" in \"", {" in "}},                 // untrimmed inside the quotes
        {"\"a\"b\"", {"a\"b"}},                 // inner quotes kept
        {"\"\"", {""}},
        {"\"", {"\""}},                         // one character stays as it is
        {"  ", {""}},                           // blanks only: empty
        {" a", {" a"}},                         // not quoted: original text, blank kept
        {"\t\"t\"\t|x ", {"t", "x "}},
    };
    for (const auto& c : cases) {
        CDelimitedArray t;
        ASSERT_EQ(t.LoadFromStringA(c.line, 0, '|', NONE, false), S_OK) << c.line;
        ASSERT_EQ(t.GetSize(), 1u) << c.line;
        EXPECT_EQ(Row(t, 0), c.fields) << "[" << c.line << "]";
    }
}

TEST(DelimitedLoad, HeaderPaddingLineEndsAndComments)
{
    CDelimitedArray t;
    ASSERT_EQ(t.LoadFromStringA("A|B|C\r\nx|y\r\n", 1, '|', NONE, false), S_OK);
    EXPECT_EQ(t.GetFieldCount(), 3u);
    EXPECT_EQ(Row(t, 0), (std::vector<std::string>{"x", "y", ""}));
    EXPECT_EQ(t.LoadFromStringA("A|B|C\r\nw|x|y|z\r\n", 1, '|', NONE, false), E_FAIL);
    EXPECT_EQ(t.LoadFromStringA("", 1, '|', NONE, false), E_FAIL);
    EXPECT_EQ(t.LoadFromStringA("\r\nA|B", 1, '|', NONE, false), E_FAIL);

    // Without a header the first line fixes the number of columns.
    ASSERT_EQ(t.LoadFromStringA("a|b\nc\n", 0, '|', NONE, false), S_OK);
    EXPECT_EQ(t.GetFieldCount(), 2u);
    EXPECT_EQ(Row(t, 1), (std::vector<std::string>{"c", ""}));
    EXPECT_EQ(t.LoadFromStringA("a\nb|c", 0, '|', NONE, false), E_FAIL);

    // CR LF, lone CR and lone LF all end lines; an empty line ends the table.
    ASSERT_EQ(t.LoadFromStringA("a\rb\r\nc\nd", 0, '|', NONE, false), S_OK);
    EXPECT_EQ(t.GetSize(), 4u);
    EXPECT_EQ(t.RowCol(3, 0u), "d");
    ASSERT_EQ(t.LoadFromStringA("a\r\n\r\nb\r\n", 0, '|', NONE, false), S_OK);
    EXPECT_EQ(t.GetSize(), 1u);

    const char* text = "//c1\na\n//c2\n //d\nb\n";
    ASSERT_EQ(t.LoadFromStringA(text, 0, '|', NONE, false), S_OK);
    EXPECT_EQ(t.GetSize(), 5u);
    t.SkipComments(true);
    ASSERT_EQ(t.LoadFromStringA(text, 0, '|', NONE, false), S_OK);
    ASSERT_EQ(t.GetSize(), 3u);
    EXPECT_EQ(t.RowCol(1, 0u), " //d");
    t.Empty(); // comment skipping survives Empty and loading
    ASSERT_EQ(t.LoadFromStringA(text, 0, '|', NONE, false), S_OK);
    EXPECT_EQ(t.GetSize(), 3u);

    // A line of 300 characters, and a last line without a line end.
    std::string longLine(300, 'x');
    ASSERT_EQ(t.LoadFromStringA((longLine + "\r\nlast").c_str(), 0, '|', NONE, false), S_OK);
    EXPECT_EQ(t.RowCol(0, 0u), longLine);
    EXPECT_EQ(t.RowCol(1, 0u), "last");
}

// A load reads from the file's position and leaves the file just after the last line it took
// (the empty line that ends the table included), whether the bytes lie in a memory file or
// come from a stream; CR LF is one line end wherever a line's length puts it.
TEST(DelimitedLoad, TheFileIsLeftAfterTheLinesRead)
{
    struct Case {
        std::string text;
        size_t start;
        HRESULT hr;
        unsigned rows;
        size_t after;
    };
    const std::string a255(255, 'a'), b767(767, 'b');
    const std::vector<Case> cases = {
        {"skip\nA|B\r\nx|y\r\n\r\nrest\r\n", 5, S_OK, 1, 17},
        {"A|B\nx|y", 0, S_OK, 1, 7},
        {"A|B\r", 0, S_OK, 0, 4},
        {"A|B\nx|y|z\nmore\n", 0, E_FAIL, 0, 10},
        {"", 0, E_FAIL, 0, 0},
        {"A\r\n" + a255 + "\r\n" + b767 + "\r\n\r\nrest", 0, S_OK, 2, 3 + 257 + 769 + 2},
    };
    for (const Case& c : cases) {
        CMemFile memory(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<UINT>(c.text.size()));
        memory.Seek(static_cast<LONGLONG>(c.start), CFile::begin);
        CDelimitedArray t;
        EXPECT_EQ(t.LoadFromFileA(memory, 1, '|', NONE, false), c.hr) << c.text;
        EXPECT_EQ(memory.GetPosition(), c.after) << c.text;
        if (c.hr == S_OK) {
            EXPECT_EQ(t.GetSize(), c.rows) << c.text;
            if (c.rows == 2) {
                EXPECT_EQ(t.RowCol(1, 0u), b767);
            }
        }

        platform::storage::Ref<IStream> stream(platform::storage::CreateMemoryStream());
        ULONG written = 0;
        ASSERT_EQ(stream->Write(c.text.data(), static_cast<ULONG>(c.text.size()), &written), S_OK);
        ASSERT_EQ(stream->Seek(static_cast<LONGLONG>(c.start), STREAM_SEEK_SET, nullptr), S_OK);
        CDelimitedArray s;
        EXPECT_EQ(s.LoadFromStream(stream.Get(), 1, '|', NONE, false), c.hr) << c.text;
        ULONGLONG position = 0;
        ASSERT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
        EXPECT_EQ(position, c.after) << c.text;
        EXPECT_EQ(s.GetSize(), t.GetSize()) << c.text;
    }
}

TEST(DelimitedKeys, SortedLoadAndLookups)
{
    CDelimitedArray t;
    ASSERT_EQ(t.LoadFromStringA("b|2\na|1\nc|3\n", 0, '|', 0, true), S_OK);
    EXPECT_TRUE(t.IsSorted());
    EXPECT_EQ(t.RowCol(0, 0u), "a");
    EXPECT_EQ(t.RowCol(1, 0u), "b");
    EXPECT_EQ(t.RowCol(1, 1u), "2"); // rows move whole
    EXPECT_EQ(t.RowCol(2, 0u), "c");
    EXPECT_EQ(t.FindKey("B", false), 1u);
    EXPECT_EQ(t.FindKey("B", true), NONE);
    EXPECT_EQ(t.FindKey("b", true), 1u);
    EXPECT_EQ(t.FindKey("z", false), NONE);
    EXPECT_EQ(t.FindKey("0", false), NONE);

    ASSERT_EQ(t.LoadFromStringA("A|1\nb|2\n", 0, '|', 0, true), S_OK);
    EXPECT_EQ(t.RowCol(0, 0u), "A");
    EXPECT_EQ(t.RowCol(1, 0u), "b");

    // Without a sort request the flag stays off and lookups search in order.
    ASSERT_EQ(t.LoadFromStringA("b|2\na|1\n", 0, '|', 0, false), S_OK);
    EXPECT_FALSE(t.IsSorted());
    EXPECT_EQ(t.FindKey("A", false), 1u);
    ASSERT_EQ(t.LoadFromStringA("b|2\na|1\n", 0, '|', NONE, true), S_OK);
    EXPECT_EQ(t.FindKey("a", false), NONE); // no key column

    // Many keys differing in case and length: every key is found both ways after sorting.
    std::mt19937 rng(5);
    std::string text;
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        std::string k;
        for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) k += "aAbBcC"[rng() % 6];
        keys.push_back(k);
        text += k + "|" + std::to_string(i) + "\n";
    }
    ASSERT_EQ(t.LoadFromStringA(text.c_str(), 0, '|', 0, true), S_OK);
    for (const auto& k : keys) {
        unsigned exact = t.FindKey(k.c_str(), true);
        ASSERT_NE(exact, NONE) << k;
        EXPECT_EQ(t.RowCol(exact, 0u), k);
        unsigned loose = t.FindKey(k.c_str(), false);
        ASSERT_NE(loose, NONE) << k;
        EXPECT_TRUE(platform::EqualNoCase(t.RowCol(loose, 0u).str(), k));
    }

    ASSERT_EQ(t.LoadFromStringA("10|a\n  20x|b\n-5|c\n", 0, '|', 0, false), S_OK);
    EXPECT_EQ(t.FindKey(20L), 1u);
    EXPECT_EQ(t.FindKey(-5L), 2u);
    EXPECT_EQ(t.FindKey(7L), NONE);
}

TEST(DelimitedKeys, ANulInACellIsPartOfTheKey)
{
    const std::string text("r0|\0x\nr1|y\nr2|\0\n", 16);
    for (bool sorted : {true, false}) {
        CMemFile file(reinterpret_cast<const uint8_t*>(text.data()), static_cast<UINT>(text.size()));
        CDelimitedArray t;
        ASSERT_EQ(t.LoadFromFileA(file, 0, '|', 1, sorted), S_OK);
        ASSERT_EQ(t.GetSize(), 3u);
        for (bool caseSensitive : {true, false}) {
            EXPECT_EQ(t.FindKey("", caseSensitive), NONE) << sorted;
            EXPECT_EQ(t.FindValue(1u, "", caseSensitive), NONE) << sorted;
            unsigned y = t.FindKey("Y", false);
            ASSERT_NE(y, NONE);
            EXPECT_EQ(t.RowCol(y, 0u), "r1");
        }
    }
}

TEST(DelimitedCells, ColumnsOutOfRangeCellsAndRows)
{
    CDelimitedArray t;
    ASSERT_EQ(t.LoadFromStringA("Code|Name\nx|Ex\ny|Why\n", 1, '|', 0, false), S_OK);
    EXPECT_EQ(t.GetCol("NAME"), 1u);
    EXPECT_EQ(t.HasColumn("code"), 1);
    EXPECT_EQ(t.HasColumn("Price"), 0);
    EXPECT_EQ(t.GetCol("Price"), NONE);
    EXPECT_EQ(t.FindValue(1u, "WHY", false), 1u);
    EXPECT_EQ(t.FindValue(1u, "WHY", true), NONE);
    EXPECT_EQ(t.FindValue("name", "Ex", true), 0u);
    EXPECT_EQ(t.FindValue(2u, "", false), NONE); // column index equal to the field count
    EXPECT_EQ(t.RowCol(0, "Price"), "");

    // Cells inside the table take what is assigned; outside nothing sticks.
    t.RowCol(0, "Name") = "Changed";
    EXPECT_EQ(t.RowCol(0, 1u), "Changed");
    auto outside = t.RowCol(99, 0u);
    EXPECT_FALSE(outside.IsInside());
    outside = "junk";
    t.RowCol(0, "Price") = "junk";
    EXPECT_EQ(t.RowCol(98, 1u), "");
    EXPECT_EQ(t.RowCol(0, "Price"), "");
    EXPECT_EQ(static_cast<const CDelimitedArray&>(t).RowCol(5, 5u), "");

    t[1]["Name"] = "Row";
    EXPECT_EQ(t.RowCol(1, 1u), "Row");
    const CDelimitedArray& ct = t;
    EXPECT_EQ(ct[1][1u], "Row");
    ct[1][1u] = "through const"; // a const table's row handle does not write
    EXPECT_EQ(t.RowCol(1, 1u), "Row");

    // Copies carry every field.
    t.SkipComments(true);
    CDelimitedArray copy(t);
    t.RowCol(0, 0u) = "zz";
    EXPECT_EQ(copy.RowCol(0, 0u), "x");
    EXPECT_EQ(copy.GetCol("Name"), 1u);
    ASSERT_EQ(copy.LoadFromStringA("//c\na\n", 0, '|', NONE, false), S_OK);
    EXPECT_EQ(copy.GetSize(), 1u);
}

TEST(DelimitedRows, CreateAndAddRowKeepTheShape)
{
    CDelimitedArray t;
    EXPECT_THROW(t.AddRow("a|b", '|'), long);
    EXPECT_EQ(t.Create("", '|', 0), E_FAIL);
    ASSERT_EQ(t.Create("Key|Value|Note", '|', 0), S_OK);
    EXPECT_TRUE(t.HasHeader());
    EXPECT_EQ(t.AddRow("b|2", '|').GetRow(), 0u);
    EXPECT_EQ(Row(t, 0), (std::vector<std::string>{"b", "2", ""}));
    try {
        t.AddRow("c|3|x|extra", '|');
        ADD_FAILURE() << "a longer row was accepted";
    } catch (long hr) {
        EXPECT_EQ(hr, static_cast<long>(E_INVALIDARG));
    }
    EXPECT_EQ(t.GetSize(), 1u);

    // Rows added out of key order to a sorted table are still found.
    ASSERT_EQ(t.LoadFromStringA("a|1\nc|3\n", 0, '|', 0, true), S_OK);
    ASSERT_EQ(t.Create("Key|Value", '|', 0), S_OK);
    for (const char* line : {"m|1", "c|2", "x|3", "a|4"}) t.AddRow(line, '|');
    for (const char* key : {"m", "c", "x", "a"}) EXPECT_NE(t.FindKey(key, false), NONE) << key;
    ASSERT_EQ(t.LoadFromStringA("a|1\nc|3\n", 0, '|', 0, true), S_OK);
    t.RowCol(0, 0u) = "z";
    EXPECT_EQ(t.FindKey("z", false), 0u);
}

TEST_F(TempDir, WritingRemovesWhatAKilledWriterLeft)
{
    const std::string path = Path("zips.txt");
    // A writer that dies between creating its temporary and renaming it.
    pid_t child = ::fork();
    if (child == 0) {
        platform::file::SaveTemporary save(path);
        save.Write("60601,Chi", 9);
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    auto hidden = [&] {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(m_dir)) n += e.path().filename().string()[0] == '.';
        return n;
    };
    ASSERT_EQ(hidden(), 1u);
    CDelimitedArray t;
    ASSERT_EQ(t.Create("Zip", ',', 0), S_OK);
    t.AddRow("60601", ',');
    ASSERT_EQ(t.WriteToFileA(path.c_str(), 1, ','), S_OK);
    EXPECT_EQ(hidden(), 0u);
    EXPECT_EQ(ReadAll(path), "Zip\r\n60601\r\n");
}

TEST_F(TempDir, WriteAndReadBack)
{
    CDelimitedArray t;
    ASSERT_EQ(t.Create("Zip,City,State", ',', 0), S_OK);
    t.AddRow("60601,Chicago,IL", ',');
    t.AddRow("10001,New York", ',');
    std::string path = Path("zips.txt");
    ASSERT_EQ(t.WriteToFileA(path.c_str(), 1, ','), S_OK);
    EXPECT_EQ(ReadAll(path), "Zip,City,State\r\n60601,Chicago,IL\r\n10001,New York,\r\n");

    CDelimitedArray back;
    ASSERT_EQ(back.LoadFromFileA(path.c_str(), 1, ',', 0, false), S_OK);
    EXPECT_EQ(back.GetSize(), 2u);
    for (unsigned r = 0; r < 2; ++r) EXPECT_EQ(Row(back, r), Row(t, r));
    EXPECT_EQ(ReadAll(path), "Zip,City,State\r\n60601,Chicago,IL\r\n10001,New York,\r\n"); // loading changed nothing

    // The documented exceptions to the round trip: quoted and blank cells, an empty row.
    CDelimitedArray odd;
    ASSERT_EQ(odd.Create("A", '|', NONE), S_OK);
    odd.AddRow("x", '|');
    odd.RowCol(0, 0u) = "\"q\"";
    odd.AddRow("", '|');
    odd.AddRow("after", '|');
    ASSERT_EQ(odd.WriteToFileA(path.c_str(), 1, '|'), S_OK);
    ASSERT_EQ(back.LoadFromFileA(path.c_str(), 1, '|', NONE, false), S_OK);
    EXPECT_EQ(back.GetSize(), 1u);
    EXPECT_EQ(back.RowCol(0, 0u), "q");

    CDelimitedArray empty;
    EXPECT_EQ(empty.WriteToFileA(Path("empty.txt").c_str(), 0, '|'), S_FALSE);

    EXPECT_EQ(back.LoadFromFileA(Path("missing.txt").c_str(), 1, '|', NONE, false), STG_E_FILENOTFOUND);
    EXPECT_EQ(back.LoadFromFileA(Path("nofolder/x.txt").c_str(), 1, '|', NONE, false), STG_E_PATHNOTFOUND);
    EXPECT_FALSE(fs::exists(Path("missing.txt")));
    EXPECT_THROW(t.WriteToFileA(Path("nofolder/x.txt").c_str(), 1, ','), CFileException);

    // Streams: written at the position, read from the position.
    platform::storage::Ref<IStream> stream(platform::storage::CreateMemoryStream());
    ASSERT_EQ(t.WriteToStreamA(stream.Get(), 0, '|'), S_OK);
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(back.LoadFromStream(stream.Get(), 0, '|', 0, true), S_OK);
    EXPECT_EQ(Row(back, 0), (std::vector<std::string>{"10001", "New York", ""}));
    EXPECT_EQ(Row(back, 1), (std::vector<std::string>{"60601", "Chicago", "IL"}));
}

// A table file with a pipe, a device or a folder in its place fails at once (the update's
// content files are read this way); one past the table's bound fails from its size, and one that
// grows while read stops at the bound, saying the format, the size and the bound.
TEST_F(TempDir, SpecialFilesAndFilesPastTheBoundFailAtOnce)
{
    const std::string fifo = Path("pipe.txt"), zero = Path("zero.txt"), folder = Path("folder.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    fs::create_directory(folder);
    CDelimitedArray table;
    for (const std::string& path : {fifo, zero, folder}) EXPECT_TRUE(FAILED(table.LoadFromFileA(path.c_str(), 1, ',', 0, false))) << path;

    const std::string big = Path("big.txt");
    std::ofstream(big) << "A,B\r\n1,2\r\n3,4\r\n";
    table.SetFileLimit(8, "a test table");
    EXPECT_TRUE(FAILED(table.LoadFromFileA(big.c_str(), 1, ',', 0, false)));
    CFile file(big, CFile::modeRead);
    try {
        table.LoadFromFileA(file, 1, ',', 0, false);
        ADD_FAILURE() << "no exception";
    } catch (const platform::file::DescribedFileException& e) {
        EXPECT_EQ(e.m_description, "too large for a test table (15 bytes, at most 8)");
    }
    table.SetFileLimit(15, "a test table");
    file.SeekToBegin();
    EXPECT_EQ(table.LoadFromFileA(file, 1, ',', 0, false), S_OK);
    EXPECT_EQ(table.GetSize(), 2u);
}

TEST(DelimitedDump, LogDumpPadsColumns)
{
    CDelimitedArray t;
    ASSERT_EQ(t.LoadFromStringA("Code|Name\na|Apple\nbb|B\n", 1, '|', 0, false), S_OK);
    EXPECT_EQ(t.FormatAsLogDump(), "\nCode(KEY) Name  \na         Apple \nbb        B     \n");
    ASSERT_EQ(t.LoadFromStringA("xyz|1\n", 0, '|', NONE, false), S_OK);
    EXPECT_EQ(t.FormatAsLogDump(), "\nxyz 1 \n");
}

TEST(CfgTablesInit, OnlyThreeZeros)
{
    EXPECT_TRUE(InitCfgTables(0, 0, 0));
    EXPECT_FALSE(InitCfgTables(1, 0, 0));
    EXPECT_FALSE(InitCfgTables(0, 0, -1));
}

TEST(DelimitedRows, RemoveRowMovesLaterRowsUp)
{
    CDelimitedArray t;
    ASSERT_EQ(t.Create("Key|Value", '|', 0), S_OK);
    for (const char* line : {"a|1", "b|2", "c|3"}) t.AddRow(line, '|');
    t.RemoveRow(1);
    ASSERT_EQ(t.GetSize(), 2u);
    EXPECT_EQ(Row(t, 0), (std::vector<std::string>{"a", "1"}));
    EXPECT_EQ(Row(t, 1), (std::vector<std::string>{"c", "3"}));
    EXPECT_EQ(t.FindKey("c", false), 1u);
    t.RemoveRow(2); // out of range: nothing
    t.RemoveRow(NONE);
    EXPECT_EQ(t.GetSize(), 2u);
    t.RemoveRow(1);
    t.RemoveRow(0);
    EXPECT_EQ(t.GetSize(), 0u);
    EXPECT_EQ(t.GetFieldCount(), 2u);
}
