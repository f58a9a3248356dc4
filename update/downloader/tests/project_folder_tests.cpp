/*
 * Checks how a project folder is made from a DefaultPath and how names found in data are then held
 * inside it. ProjectFolderOf supplies the absolute folder that ConfineToProjectFolder requires.
 */
#include "update/downloader/ProjectFolder.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ProjectFolder, DefaultPathIsMadeAbsolute)
{
    // The drive letter is dropped and backslashes turn into slashes; relative paths are joined to
    // the current directory.
    EXPECT_EQ(ProjectFolderOf("C:\\Program Files\\App\\"), "/Program Files/App");
    EXPECT_EQ(ProjectFolderOf("/opt/app/./data/"), "/opt/app/data");
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(ProjectFolderOf("."), cwd);
    EXPECT_EQ(ProjectFolderOf(""), "") << "no DefaultPath, no folder";
    EXPECT_EQ(ProjectFolderOf("sub\\dir"), cwd + "/sub/dir");
}

TEST(ProjectFolder, PathsNamedByDataStayInside)
{
    TestFolder outside;
    TestFolder folder;
    std::filesystem::create_directory(folder.Path("Data"));
    // Links are judged by their target: "in" leads to Data and is accepted, while "out" and
    // "dangling" are refused.
    std::filesystem::create_symlink(outside.Path(), folder.Path("out"));
    std::filesystem::create_symlink(folder.Path("Data"), folder.Path("in"));
    std::filesystem::create_symlink(folder.Path("nowhere"), folder.Path("dangling"));
    std::string project = ProjectFolderOf(folder.Path());
    // Accepted paths come back with links resolved, so the expected ones start from the canonical
    // folder.
    std::string real = std::filesystem::canonical(folder.Path()).string();
    std::string windowsInside = "C:" + folder.WindowsPath("Data") + "\\x.dll";

    // Any ".." is refused, even in "Data\\..\\x", which would end inside the folder.
    struct Case {
        std::string named;
        bool inside;
        std::string host;
    } cases[] = {
        {"", true, real},
        {"Data\\", true, real + "/Data"},
        {".\\Data\\", true, real + "/Data"},
        {"Data", true, real + "/Data"},
        {"data\\New\\x.dll", true, real + "/Data/New/x.dll"}, // existing names found without case
        {"in\\x.dll", true, real + "/Data/x.dll"},
        {windowsInside, true, real + "/Data/x.dll"},
        {folder.Path("Data/x.dll"), true, real + "/Data/x.dll"},
        {"..\\x", false, {}},
        {"Data\\..\\..\\x", false, {}},
        {"Data\\..\\x", false, {}},
        {"C:\\x", false, {}},
        {"C:x", false, {}},
        {"\\x", false, {}},
        {"/x", false, {}},
        {outside.Path("x"), false, {}},
        {"out\\x.dll", false, {}},
        {"out", false, {}},
        {"dangling", false, {}},
    };
    for (const auto& c : cases) {
        // A refused name must leave the caller's string untouched.
        std::string host = "unchanged";
        EXPECT_EQ(ConfineToProjectFolder(project, c.named, &host), c.inside) << c.named;
        EXPECT_EQ(host, c.inside ? c.host : "unchanged") << c.named;
    }
    EXPECT_FALSE(ConfineToProjectFolder("", "Data"));
    EXPECT_FALSE(ConfineToProjectFolder("relative", "Data"));
}
