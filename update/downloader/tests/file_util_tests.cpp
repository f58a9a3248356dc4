#include "update/downloader/FileUtil.h"

#include "cmake/TestEnv.h"
#include "platform/version/version.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A file carrying a version record the way platform/version's encoder writes it.
void WriteVersionedFile(const TestFolder& folder, const std::string& name, uint32_t ms, uint32_t ls)
{
    platform::version::VersionRecord record;
    record.fileVersionMS = record.productVersionMS = ms;
    record.fileVersionLS = record.productVersionLS = ls;
    auto bytes = platform::version::EncodeVersionRecord(record);
    // The record lies between other bytes, so a reader has to search for it.
    folder.Write(name, "padding before " + std::string(bytes.begin(), bytes.end()) + " after");
}

} // namespace

TEST(FileUtil, PathTextFunctions)
{
    std::string path = "c:\\app\\";
    // The mask picks what the second path supplies: 0x3C its name and extension, 0xC3 its drive
    // and folder.
    EXPECT_TRUE(MergePath(path, "data.bin", 0x3C));
    EXPECT_EQ(path, "c:\\app\\data.bin");
    path = "c:\\app\\old.txt";
    MergePath(path, "d:\\other\\new.dll", 0x3C);
    EXPECT_EQ(path, "c:\\app\\new.dll");
    path = "c:\\app\\old.txt";
    MergePath(path, "d:\\other\\new.dll", 0xC3);
    EXPECT_EQ(path, "d:\\other\\old.txt");
    std::string longPath = "c:\\" + std::string(400, 'f') + "\\";
    path = longPath;
    MergePath(path, "x.bin", 0x3C); // no path limit cuts it
    EXPECT_EQ(path, longPath + "x.bin");

    struct Case {
        const char* path;
        const char* folder;
        const char* parent;
    } cases[] = {
        {"C:\\App\\x.dll", "C:\\App", "C:\\App"},
        {"C:\\App\\", "C:\\App", "C:\\App"},
        {"C:x.dll", "C:", "C:x.dll"},
        {"x.dll", "", "x.dll"},
        {"", "", ""},
        {"a/b/c", "a/b", "a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        // Without a separator ParentFolder returns the path unchanged, so code climbing upwards
        // has to stop when the text stays the same.
        EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
    }
}

TEST(FileUtil, FoldersExistAndAreCreatedLevelByLevel)
{
    TestFolder folder;
    EXPECT_TRUE(DirectoryExists("C:"));
    EXPECT_TRUE(DirectoryExists(folder.WindowsPath()));
    EXPECT_FALSE(DirectoryExists(folder.WindowsPath("a")));

    std::string deep = folder.WindowsPath("a") + "\\b\\c";
    EXPECT_TRUE(CreateDirectoryPath(deep));
    struct stat st {};
    EXPECT_EQ(::stat(folder.Path("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(CreateDirectoryPath(deep)); // already there

    EXPECT_FALSE(CreateDirectoryPath(""));
    folder.Write("file", "x");
    EXPECT_TRUE(CreateDirectoryPath(folder.WindowsPath("file") + "\\sub")); // cannot be made: still true
    // A true result above is no proof that the folder exists; only this check tells.
    EXPECT_FALSE(DirectoryExists(folder.WindowsPath("file") + "\\sub"));
}

TEST(FileUtil, FileExistsByFindMatchesWildcardsWithoutCase)
{
    TestFolder folder;
    folder.Write("Report.DLL", "x");
    struct Case {
        std::string path;
        bool found;
    } cases[] = {
        {folder.Path("Report.DLL"), true},  {folder.WindowsPath("report.dll"), true},
        {folder.Path("*.dll"), true},       {folder.Path("Rep?rt.*"), true},
        {folder.Path("*.exe"), false},      {folder.Path("missing.dll"), false},
        {folder.WindowsPath(), true},
    };
    // The last case is the folder itself: a match need not be a regular file.
    for (const auto& c : cases) EXPECT_EQ(FileExistsByFind(c.path), c.found) << c.path;
}

TEST(FileUtil, ParseVersionTextTable)
{
    // Text after the fourth number is ignored and an empty part reads as 0, but a part starting
    // with a letter fails the whole text.
    struct Case {
        const char* text;
        bool ok;
        uint32_t high, low;
    } cases[] = {
        {"1.2.3.4", true, 0x00010002, 0x00030004}, {"1.2.3", false, 0, 0},
        {"1.2.3.x", false, 0, 0},                  {"1.2.3.4x", true, 0x00010002, 0x00030004},
        {"1.2.3.4.5", true, 0x00010002, 0x00030004}, {"0.0.0.0", true, 0, 0},
        {"1..3.4", true, 0x00010000, 0x00030004},  {"a.2.3.4", false, 0, 0},
        {"", false, 0, 0},                         {"10.20.30.40", true, 0x000A0014, 0x001E0028},
    };
    for (const auto& c : cases) {
        uint32_t high = 0xAAAA, low = 0xBBBB;
        EXPECT_EQ(ParseVersionText(c.text, high, low), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(high, c.high) << c.text;
            EXPECT_EQ(low, c.low) << c.text;
        }
    }
}

TEST(FileUtil, FileVersionAndModuleVersionText)
{
    TestFolder folder;
    WriteVersionedFile(folder, "lib.so", 0x00010002, 0x00030004);
    folder.Write("plain.so", "no record here");

    uint32_t high = 7, low = 8;
    ASSERT_TRUE(GetFileVersion(folder.WindowsPath("LIB.SO"), high, low));
    EXPECT_EQ(high, 0x00010002u);
    EXPECT_EQ(low, 0x00030004u);
    // Set again to show that a failed read leaves the caller's value alone.
    high = 7;
    EXPECT_FALSE(GetFileVersion(folder.Path("plain.so"), high, low));
    EXPECT_EQ(high, 7u);

    ModuleVersion version(folder.Path("lib.so"));
    EXPECT_EQ(version.FormatModuleVersion(true), "Version 01.02.03.04");
    EXPECT_EQ(version.FormatModuleVersion(false), "Version 1.2.3.4");
    // 40000 does not fit a signed 16-bit number, so the parts have to be read as unsigned.
    EXPECT_EQ(ModuleVersion(TestEnv("VERSIONED_LIBRARY")).FormatModuleVersion(false), "Version 1.2.40000.4");
    // A file without a record shows as all zeros, just like a real version 0.0.0.0.
    EXPECT_EQ(ModuleVersion(folder.Path("plain.so")).FormatModuleVersion(true), "Version 00.00.00.00");
}
