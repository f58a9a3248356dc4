/*
 * Checks CManifestParser in two ways. Path, command, site and time calculations go through static
 * functions with tables of inputs and expected results. The settings tests first write registry
 * values through SetString, then call Init and compare the getters and the download URL built from
 * those values. Tests that touch the registry each declare their own TempRegistry before any
 * write, and the temporary file test restores the environment variable it changes.
 */
#include "update/downloader/ManifestParser.h"

#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace platform::registry;

namespace {

// Creates the key if it is missing, so callers can write values in any order. The function returns
// void because ASSERT_EQ needs that; a failed assertion leaves this helper but does not stop the
// calling test.
void SetString(HKEY root, const std::string& path, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    // REG_SZ data includes its terminating null, hence size() + 1.
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

} // namespace

// The trailing backslash decides whether a relative folder is joined to the default: "Data\"
// becomes "C:\App\Data\", while "Data" comes back unchanged. A leading ".\" also prevents joining,
// and a leading backslash takes just the drive, so "\Data" gives "C:\Data". An empty setting
// yields the default folder itself.
TEST(ManifestParser, HomeDirResolution)
{
    struct Case {
        const char* home;
        const char* defaultFolder;
        const char* result;
    } cases[] = {
        {"", "C:\\App", "C:\\App"},
        {"Data", "C:\\App", "Data"},
        {"Data\\", "C:\\App", "C:\\App\\Data\\"},
        {"Data\\", "C:\\App\\", "C:\\App\\Data\\"},
        {".\\Data\\", "C:\\App", ".\\Data\\"},
        {"\\Data", "C:\\App", "C:\\Data"},
        {"D:\\Other\\", "C:\\App", "D:\\Other\\"},
        {"Sub\\Data\\", ".", ".\\Sub\\Data\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CManifestParser::sResolveDirectoryInformation(c.home, c.defaultFolder), c.result) << c.home;
}

// The two command strings are joined with one semicolon, which is not doubled when the first
// already ends in one. %TargetPath% and %FTPFile% expand with quotes, the other placeholders
// without. %FTPFile% drops the server folder: "srv\b.lzw" becomes "C:\App\b.lzw".
TEST(ManifestParser, CommandsWithPlaceholders)
{
    struct Case {
        const char* command;
        const char* zip;
        const char* result;
    } cases[] = {
        {"[RUN] a.exe", "[DEL] %TargetPath%", "[RUN] a.exe;[DEL] \"C:\\App\\b.dll\""},
        {"[RUN] a.exe; ", "", "[RUN] a.exe;"},
        {"", "", ""},
        {"", "[DEL] %TargetPath%;[REGSVR] %TargetPath%", "[DEL] \"C:\\App\\b.dll\";[REGSVR] \"C:\\App\\b.dll\""},
        {"", "%FTPFile%|%TargetFile%|%TargetPathNoQuote%|%DefDir%|%TargetDir%",
         "\"C:\\App\\b.lzw\"|b.dll|C:\\App\\b.dll|C:\\Def|C:\\App\\"},
        {"", "%TargetDir%%TargetDir%", "C:\\App\\C:\\App\\"},
        {"[run] x", "%targetpath%", "[run] x;%targetpath%"}, // placeholders are case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(CManifestParser::sResolveCommands(c.command, c.zip, "C:\\Def", "C:\\App\\", "srv\\b.lzw", "b.dll"),
                  c.result)
            << c.command << " / " << c.zip;
}

// Site and path come back with a closing slash unless they are empty, so they can be concatenated
// directly. Backslashes and "?" also end the host part, and a port stays with the host.
TEST(ManifestParser, SiteSettingSplit)
{
    struct Case {
        const char* setting;
        const char* scheme;
        const char* site;
        const char* path;
    } cases[] = {
        // No scheme is https; plain http only when the setting says so.
        {"H", "https://", "H/", ""},
        {"H/a/b", "https://", "H/", "a/b/"},
        {"H\\a\\", "https://", "H/", "a/"},
        {"/x", "https://", "", "x/"},
        {"https://H/a/b", "https://", "H/", "a/b/"},
        {"HTTP://H", "http://", "H/", ""},
        {"http://H:8080/a", "http://", "H:8080/", "a/"},
        {"H?x=1", "https://", "H/", "x=1/"},
        {"", "https://", "", ""},
    };
    for (const auto& c : cases) {
        std::string scheme, site, path;
        CManifestParser::SplitSiteSetting(c.setting, scheme, site, path);
        EXPECT_EQ(scheme, c.scheme) << c.setting;
        EXPECT_EQ(site, c.site) << c.setting;
        EXPECT_EQ(path, c.path) << c.setting;
    }
}

TEST(ManifestParser, SettingsBuildTheFileUrl)
{
    TempRegistry registry;
    const std::string project = "Books";
    SetString(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD\\" + project, "Site", "S/data");
    SetString(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD\\" + project, "DefaultPath", "/opt/books");
    SetString(HKEY_CURRENT_USER, "Software\\Tolvane\\KWD\\URLs\\S", "UBranch", "U");
    // Text that is not a number must give 0, not the default of 30 used when the value is absent.
    SetString(HKEY_CURRENT_USER, "Software\\Tolvane\\KWD\\" + project, "PromptThreshold", "abc");

    CManifestParser parser;
    ASSERT_TRUE(parser.Init(project));
    EXPECT_EQ(parser.GetSite(), "S/");
    EXPECT_EQ(parser.GetSitePath(), "data/");
    EXPECT_EQ(parser.GetUserBranch(), "U");
    EXPECT_EQ(parser.GetDefaultFolder(), "/opt/books");
    EXPECT_EQ(parser.GetProjectFolder(), "/opt/books");
    EXPECT_EQ(parser.GetContentFileName(), "Books_content.txt");
    EXPECT_EQ(parser.GetPromptThreshold(), 0);
    EXPECT_EQ(parser.sBuildGetFileURL("a.cab"),
              "https://S/cgi-bin/GetFile.pl?Command=GetFile&UserID=U&FileName=data/a.cab");
    EXPECT_EQ(parser.sBuildGetFileURL("a b&c"),
              "https://S/cgi-bin/GetFile.pl?Command=GetFile&UserID=U&FileName=data/a%20b%26c");

    // Init runs again on the same parser. The new site has no path, so "data/" from the first run
    // must not survive in the next URL.
    SetString(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD\\" + project, "Site", "http://S/");
    SetString(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD\\" + project, "GetScript", "get?");
    SetString(HKEY_CURRENT_USER, "Software\\Tolvane\\KWD\\URLs\\S", "UBranch", "u 1#");
    ASSERT_TRUE(parser.Init(project));
    EXPECT_EQ(parser.sBuildGetFileURL("a.cab"), "http://S/get?UserID=u%201%23&FileName=a.cab");
}

// Init succeeds even with no settings at all; the absent folder is reported through
// GetProjectFolderRefusal instead.
TEST(ManifestParser, DefaultsWithoutSettings)
{
    TempRegistry registry;
    CManifestParser parser;
    ASSERT_TRUE(parser.Init("Empty"));
    // No DefaultPath: no folder, never the current one, and no run.
    EXPECT_EQ(parser.GetDefaultFolder(), "");
    EXPECT_EQ(parser.GetProjectFolder(), "");
    EXPECT_EQ(parser.GetProjectFolderRefusal(),
              "The update has no folder to install into: the machine setting DefaultPath of the update project Empty "
              "is not set. Nothing was changed; tell your support desk.");
    EXPECT_EQ(parser.GetPromptThreshold(), 30);
    EXPECT_EQ(parser.GetScript(), "cgi-bin/GetFile.pl?Command=GetFile&");
    EXPECT_EQ(parser.GetSite(), "");
    EXPECT_EQ(parser.sBuildGetFileURL("a.cab"), "https://cgi-bin/GetFile.pl?Command=GetFile&UserID=&FileName=a.cab");
}

// The section is looked up by bare host, so scheme, path, query and letter case must not matter.
// With no matching section, sGetSiteSpecificInfo returns its last argument.
TEST(ManifestParser, UserBranchComesFromTheSiteHostSection)
{
    TempRegistry registry;
    SetString(HKEY_CURRENT_USER, "Software\\Tolvane\\KWD\\URLs\\updates.example", "UBranch", "B-17");
    EXPECT_EQ(CManifestParser::sGetUBranch("updates.example/"), "B-17");
    EXPECT_EQ(CManifestParser::sGetUBranch("UPDATES.EXAMPLE/path?x"), "B-17");
    EXPECT_EQ(CManifestParser::sGetUBranch("https://updates.example/"), "B-17");
    EXPECT_EQ(CManifestParser::sGetUBranch("other/"), "");
    EXPECT_EQ(CManifestParser::sGetSiteSpecificInfo("other/", "PBranch", "P0"), "P0");
}

// Scales the elapsed time to the total size and drops the fraction: 3000 bytes in 1000 ms makes
// 10000 bytes take 3333 ms, hence 3 seconds. Zero bytes so far, or a result too large for 32 bits,
// gives 0xFFFFFFFF.
TEST(ManifestParser, DownloadSecondsEstimate)
{
    struct Case {
        uint32_t bytes, ms, total, seconds;
    } cases[] = {
        {1000, 500, 10000, 5}, {1000, 0, 10000, 0}, {1000, 1000, 0, 0},
        {3000, 1000, 10000, 3}, {0, 1000, 10000, 0xFFFFFFFFu}, {1, 4000000000u, 4000000000u, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CManifestParser::CalculateDownloadSeconds(c.bytes, c.ms, c.total), c.seconds)
            << c.bytes << " " << c.ms << " " << c.total;
}

TEST(ManifestParser, TempFileIsPrivateAndNew)
{
    TestFolder folder;
    // Copied into a string because setenv may invalidate the pointer getenv returned. Unset and
    // empty are treated alike and both end up unset.
    std::string old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", folder.Path().c_str(), 1);
    std::string a = CManifestParser::sGetTempFileName();
    std::string b = CManifestParser::sGetTempFileName();
    // Restored ahead of the assertions, since a failing ASSERT would return early and leave TMPDIR
    // changed for later tests.
    if (old.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", old.c_str(), 1);

    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(std::filesystem::path(a).parent_path(), std::filesystem::path(folder.Path()));
    EXPECT_EQ(std::filesystem::path(a).filename().string().substr(0, 3), "kwd");
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    // The mask strips the file type bits, leaving read and write for the owner alone. The stat
    // call succeeding shows the file already exists, not just its name.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
}
