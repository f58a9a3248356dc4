#include "update/downloader/ProjectFolder.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ProjectFolder, DefaultPathIsMadeAbsolute)
{
    EXPECT_EQ(ProjectFolderOf("C:\\Program Files\\App\\"), "/Program Files/App");
    EXPECT_EQ(ProjectFolderOf("/opt/app/./data/"), "/opt/app/data");
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(ProjectFolderOf("."), cwd);
    EXPECT_EQ(ProjectFolderOf(""), cwd);
    EXPECT_EQ(ProjectFolderOf("sub\\dir"), cwd + "/sub/dir");
}

TEST(ProjectFolder, PathsNamedByDataStayInside)
{
    TestFolder outside;
    TestFolder folder;
    std::filesystem::create_directory(folder.Path("Data"));
    std::filesystem::create_symlink(outside.Path(), folder.Path("out"));
    std::filesystem::create_symlink(folder.Path("Data"), folder.Path("in"));
    std::filesystem::create_symlink(folder.Path("nowhere"), folder.Path("dangling"));
    std::string project = ProjectFolderOf(folder.Path());
    std::string real = std::filesystem::canonical(folder.Path()).string();
    std::string windowsInside = "C:" + folder.WindowsPath("Data") + "\\x.dll";

    // home: the answer for a HomeDir; any: for other paths (targets, files a program tests).
    struct Case {
        std::string named;
        bool home, any;
        std::string host;
    } cases[] = {
        {"", true, true, real},
        {"Data\\", true, true, real + "/Data"},
        {".\\Data\\", true, true, real + "/Data"},
        {"Data", true, true, real + "/Data"},
        {"data\\New\\x.dll", true, true, real + "/Data/New/x.dll"}, // existing names found without case
        {"in\\x.dll", true, true, real + "/Data/x.dll"},
        {windowsInside, false, true, real + "/Data/x.dll"},
        {folder.Path("Data/x.dll"), false, true, real + "/Data/x.dll"},
        {"..\\x", false, false, {}},
        {"Data\\..\\..\\x", false, false, {}},
        {"Data\\..\\x", false, false, {}},
        {"C:\\x", false, false, {}},
        {"C:x", false, false, {}},
        {"\\x", false, false, {}},
        {"/x", false, false, {}},
        {outside.Path("x"), false, false, {}},
        {"out\\x.dll", false, false, {}},
        {"out", false, false, {}},
        {"dangling", false, false, {}},
    };
    for (const auto& c : cases) {
        std::string host = "unchanged";
        EXPECT_EQ(ConfineHomeDir(project, c.named, &host), c.home) << c.named;
        EXPECT_EQ(host, c.home ? c.host : "unchanged") << c.named;
        host = "unchanged";
        EXPECT_EQ(ConfineToProjectFolder(project, c.named, &host), c.any) << c.named;
        EXPECT_EQ(host, c.any ? c.host : "unchanged") << c.named;
    }
    EXPECT_FALSE(ConfineToProjectFolder("", "Data"));
    EXPECT_FALSE(ConfineToProjectFolder("relative", "Data"));
}
