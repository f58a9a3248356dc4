// A save through a symbolic link writes the file the link names, beside it, and the link stays a
// link: for each kind of file the update service, setup and the desktop registration save.
#include "update/downloader/ApplyJournal.h"
#include "libs/cfgtables/DelimitedArray.h"
#include "platform/process/desktop.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/setup/setup.h"
#include "platform/setup/tests/HeldFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class SaveThroughLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-savelink-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        if (const char* data = std::getenv("XDG_DATA_HOME")) oldData = data, hadData = true;
    }
    void TearDown() override
    {
        if (hadData) ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(folder);
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }

    TempRegistry registry;
    std::string folder, oldData;
    bool hadData = false;
};

} // namespace

TEST_F(SaveThroughLink, EveryKindOfFileSavedThroughALinkWritesTheFileItNames)
{
    struct Kind {
        const char* name;
        std::string link;    // relative to the test's folder
        std::function<bool(const std::string& link)> save;
        std::string starts;  // what the saved file begins with
        std::string before = "old contents";
    };
    const std::vector<Kind> kinds = {
        {"a desktop entry", "data/applications/tolvane-linktest.desktop",
         [this](const std::string&) {
             ::setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
             platform::process::DesktopProgram program;
             program.id = "tolvane-linktest";
             program.name = "Link Test";
             program.program = "/usr/bin/true";
             // The desktop's cache tools are left out: they would read the folder after the test.
             const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
             ::setenv("PATH", Path("no-tools").c_str(), 1);
             const bool registered = platform::process::RegisterDesktopProgram(program);
             ::setenv("PATH", path.c_str(), 1);
             return registered;
         },
         "[Desktop Entry]\n"},
        {"a file setup installs at once", "work/target.bin",
         [this](const std::string& link) {
             Write(Path("new.bin"), "new contents");
             bool queued = true;
             return platform::setup::InstallFile(Path("new.bin"), link, queued) == 0 && !queued;
         },
         "new contents"},
        {"a file setup installs once it is free", "work/held.bin",
         [this](const std::string& link) {
             Write(Path("new.bin"), "new contents");
             bool queued = false;
             HeldFile held(link);
             if (!held.Held() || platform::setup::InstallFile(Path("new.bin"), link, queued) != 0 || !queued)
                 return false;
             held.Release();
             return platform::setup::InstallQueuedFiles() == 1;
         },
         "new contents"},
        {"the update's apply journal", std::string("project/") + ApplyJournal::kFileName,
         [this](const std::string&) {
             if (!ApplyJournal(Path("project")).Begin({{Path("project/app.bin"), "", false}})) return false;
             // Read back through the link: the entry is there.
             return ApplyJournal(Path("project")).OpenEntries() == 1;
         },
         "KWD-APPLY-JOURNAL 1\nP 0 ", "KWD-APPLY-JOURNAL 1\n"},
        {"the update's copy of its content file", "project/proj_content.txt",
         [](const std::string& link) {
             CDelimitedArray table;
             return table.Create("FileName,UpgradeStatus", ',', 0) == S_OK &&
                    table.WriteToFileA(link.c_str(), 1, ',') == S_OK;
         },
         "FileName,UpgradeStatus\r\n"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const fs::path link = Path(kind.link);
        const std::string target = Path("real/") + link.filename().string();
        fs::create_directories(link.parent_path());
        fs::create_directories(Path("real"));
        Write(target, kind.before);
        // A relative link, as a user makes one, to a file in another folder.
        const fs::path named = fs::relative(target, link.parent_path());
        fs::create_symlink(named, link);

        ASSERT_TRUE(kind.save(link.string()));
        EXPECT_TRUE(fs::is_symlink(link));
        std::error_code notALink;
        EXPECT_EQ(fs::read_symlink(link, notALink), named);
        EXPECT_EQ(Read(target).rfind(kind.starts, 0), 0u) << Read(target);
        // Nothing made for the save is left beside the link or the file (a temporary or a copy
        // carries the file's name).
        for (const fs::path& place : {link.parent_path(), fs::path(Path("real"))}) {
            for (const auto& entry : fs::directory_iterator(place)) {
                if (entry.path() == link || entry.path() == fs::path(target)) continue;
                EXPECT_EQ(entry.path().filename().string().find(link.filename().string()), std::string::npos)
                    << entry.path();
            }
        }
        fs::remove_all(Path("real"));
    }
}
