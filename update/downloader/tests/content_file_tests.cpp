/*
 * Loads comma-separated tables of content rows and checks what LoadContentFile changes on the way
 * in: statuses are mapped, some HomeDir values are expanded, rows that lead outside the project
 * are dropped, and Force Download is set from the FORCED program in DynamicFieldInfo. The result
 * is written out and loaded again to show that it keeps its shape. The row cursor, on which calls
 * without a row number depend, is tested on a table built in memory.
 */
#include "update/downloader/ContentFile.h"
#include "update/downloader/ManifestParser.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ContentFile, ColumnsByNameInAnyOrderAndCase)
{
    TestFolder folder;
    folder.Write("c.txt", "filename,UPGRADESTATUS,NeedsDecompression,downloadcachefile,CRC\n"
                          "a.dll,Downloaded,1,C:\\cache\\a.tmp,0x00ABCDEF\n");
    CManifestParser table;
    ASSERT_EQ(LoadContentFile(table, folder.Path("c.txt"), folder.Path()), 0);
    // GetRowValue without a row number reads the cursor's row, so the cursor is set first. Column
    // names match in any case: "UpgradeStatus" finds UPGRADESTATUS.
    ASSERT_TRUE(table.SetRowCursor(0));
    EXPECT_EQ(table.GetRowValue("FileName"), "a.dll");
    EXPECT_EQ(table.GetRowValue("UpgradeStatus"), "Downloaded");
    EXPECT_EQ(table.GetRowValue("DownLoadCacheFile"), "C:\\cache\\a.tmp");
    EXPECT_EQ(table.GetRowValue("Command"), ""); // no such column
    EXPECT_TRUE(IsCurrentContentFormat(table));

    folder.Write("old.txt", "FileName,FileGroup,CRC,HomeDir,UpgradeStatus\na.dll,,1,,\n");
    // Loading into the same table replaces the earlier columns. The old layout loads without
    // error; the separate format check is what turns it down.
    EXPECT_EQ(LoadContentFile(table, folder.Path("old.txt"), folder.Path()), 0);
    EXPECT_FALSE(IsCurrentContentFormat(table));

    EXPECT_LT(LoadContentFile(table, folder.Path("missing.txt"), folder.Path()), 0);
}

TEST(ContentFile, CompressionNamesAndStatuses)
{
    // Names match exactly, case included. The other texts tried, even "" and "none", fall to 1, so
    // "zlib" gives 1 and not 2.
    struct Compression {
        const char* name;
        int code;
    } names[] = {{"None", 0}, {"LZW", 1}, {"ZLIB", 2}, {"RTPatch", 3}, {"lzw", 1}, {"", 1}, {"none", 1}, {"zlib", 1}};
    for (const auto& n : names) EXPECT_EQ(CManifestParser::ConvertCompressionType(n.name), n.code) << n.name;

    // Case counts here too: "needsdownloaded" gives false, while an empty status asks for the
    // download.
    struct Status {
        const char* status;
        bool needsDownload;
    } statuses[] = {
        {"", true},
        {"NeedsDownloaded", true},
        {"FailedNotMangled", true},
        {"FailedMangled", true},
        {"ExceededDownloadLimit", true},
        {"DownloadAccessDenied", true},
        {"Downloaded", false},
        {"AppliedSuccessfully", false},
        {"ApplicationFailed", false},
        {"InstallCommandNotUnderstood", false},
        {"needsdownloaded", false},
    };
    for (const auto& s : statuses) EXPECT_EQ(StatusNeedsDownload(s.status), s.needsDownload) << s.status;
}

TEST(ContentFile, LoadFixUpsAndWriteBack)
{
    TestFolder folder;
    std::filesystem::create_directory(folder.Path("Data"));
    const std::string header =
        "FileName,UpgradeStatus,NeedsDecompression,HomeDir,DynamicFieldInfo,Force Download,Command";
    // &#x2C; stands for a comma, which would split the cell if written plainly. b.dll's program
    // reads IIFB(TRUE, FALSE, TRUE), picks FALSE and turns its 1 into 0. In g.dll the second
    // statement still counts and gives 1. c.dll, whose program is malformed, and e.dll, which sets
    // no FORCED, end with 0.
    folder.Write("c.txt", header + "\n"
                                   "a.dll,Skipped,0,Data\\,FORCED = TRUE,0,[RUN] a.exe\n"
                                   "b.dll,MissingDependancySkipped,0,,FORCED = IIFB(TRUE&#x2C; FALSE&#x2c; TRUE),1,\n"
                                   "c.dll,Downloaded,0,.\\Data\\,FORCED = oops(,0,\n"
                                   "d.dll,,1,..\\outside\\,FORCED = TRUE,0,\n"
                                   "e.dll,,1,Data,SNOOZEABLE = TRUE,0,\n"
                                   "f.dll,,1,C:\\Windows\\,FORCED = TRUE,0,\n"
                                   "g.dll,,1,Data\\,FORCED = AVAR; FORCED = TRUE,0,\n");
    CManifestParser table;
    testing::internal::CaptureStdout();
    ASSERT_EQ(LoadContentFile(table, folder.Path("c.txt"), folder.Path()), 0);
    // c.dll's program is refused in the trace, never on the host's standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // d.dll and f.dll named folders outside the project: dropped.
    struct Expected {
        const char* file;
        const char* status;
        // "Data\" gets the project folder put in front and an empty value becomes the folder
        // itself, while ".\Data\" and "Data" stay as written.
        std::string home;
        const char* forced;
    } rows[] = {
        {"a.dll", "AppliedSuccessfully", folder.Path() + "\\Data\\", "1"},
        {"b.dll", "ApplicationFailed", folder.Path(), "0"},
        {"c.dll", "Downloaded", ".\\Data\\", "0"},
        {"e.dll", "", "Data", "0"},
        {"g.dll", "", folder.Path() + "\\Data\\", "1"},
    };
    // Stops the test on a wrong count, because the loop below pairs rows with expectations by
    // position.
    ASSERT_EQ(table.GetSize(), std::size(rows));
    table.ResetRowCursor();
    for (const auto& r : rows) {
        ASSERT_TRUE(table.NextRow());
        EXPECT_EQ(table.GetRowValue("FileName"), r.file);
        EXPECT_EQ(table.GetRowValue("UpgradeStatus"), r.status) << r.file;
        EXPECT_EQ(table.GetRowValue("HomeDir"), r.home) << r.file;
        EXPECT_EQ(table.GetRowValue("Force Download"), r.forced) << r.file;
    }
    // The programs keep their escaped text; only Force Download changed.
    EXPECT_EQ(table.RowCol(1, "DynamicFieldInfo"), "FORCED = IIFB(TRUE&#x2C; FALSE&#x2c; TRUE)");

    std::string written = folder.Path("written.txt");
    ASSERT_GE(table.WriteToFileA(written.c_str(), 1, ','), 0);
    std::string text = ReadAll(written);
    // Cut at the first CR or LF, so either line ending passes; the columns must keep their order
    // and spelling.
    EXPECT_EQ(text.substr(0, text.find_first_of("\r\n")), header);
    EXPECT_NE(text.find("a.dll,AppliedSuccessfully,"), std::string::npos);
    EXPECT_NE(text.find("b.dll,ApplicationFailed,"), std::string::npos);

    CManifestParser again;
    // The written HomeDir values must be accepted on a second load; a row dropped then would show
    // in the size.
    ASSERT_EQ(LoadContentFile(again, written, folder.Path()), 0);
    ASSERT_EQ(again.GetFieldCount(), table.GetFieldCount());
    for (unsigned c = 0; c < table.GetFieldCount(); ++c) EXPECT_EQ(again.GetHeader()[c], table.GetHeader()[c]);
    EXPECT_EQ(again.GetSize(), table.GetSize());
}

TEST(ContentFile, RowCursorAndCells)
{
    CManifestParser table;
    ASSERT_EQ(table.Create("FileName,Command", ',', 0), S_OK);
    table.AddRow("a.dll,x", ',');
    table.AddRow("b.dll,y", ',');

    // -1 is the place before the first row, so the first NextRow lands on row 0.
    EXPECT_EQ(table.GetRowCursor(), -1);
    EXPECT_TRUE(table.NextRow());
    // The unsigned literal picks the overload that takes a column number.
    EXPECT_EQ(table.GetRowValue(0u), "a.dll");
    EXPECT_TRUE(table.NextRow());
    EXPECT_EQ(table.GetRowValue("command"), "y");
    EXPECT_FALSE(table.NextRow());
    EXPECT_TRUE(table.ResetRowCursor());
    EXPECT_EQ(table.GetRowCursor(), -1);

    EXPECT_FALSE(table.SetRowCursor(-1));
    EXPECT_EQ(table.GetRowCursor(), -1);
    EXPECT_FALSE(table.SetRowCursor(2));
    EXPECT_EQ(table.GetRowCursor(), 2); // stored even when out of range
    EXPECT_EQ(table.GetRowValue("FileName"), "");
    EXPECT_TRUE(table.SetRowValue("FileName", "lost")); // no such row: nothing changes
    EXPECT_EQ(table.GetSize(), 2u);

    // Naming a row also moves the cursor, here from 2 to 1, so the later call with just a column
    // number writes to row 1.
    EXPECT_TRUE(table.SetRowValue(1, "Command", "z"));
    EXPECT_EQ(table.GetRowCursor(), 1);
    EXPECT_EQ(table.RowCol(1, "Command"), "z");
    EXPECT_TRUE(table.SetRowValue(1u, "b2.dll"));
    EXPECT_EQ(table.RowCol(1, 1u), "b2.dll");
    // A row out of range is reported as false, unlike the missing column in the next call.
    EXPECT_FALSE(table.SetRowValue(5, "Command", "w"));
    EXPECT_TRUE(table.SetRowValue(0, "Missing", "v")); // a missing column changes nothing
    EXPECT_EQ(table.GetFieldCount(), 2u);
    EXPECT_EQ(table.GetRowValue("Missing"), "");
    EXPECT_EQ(table.RowCol(5, "Command"), "");
}
