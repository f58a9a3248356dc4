/*
 * Runs installs in a temporary folder, with a second process holding the target where it has to be
 * in use. The tests look at file contents, the queue and the number of files left, since a
 * forgotten temporary or staged copy shows only in that count. The fixture starts each test with a
 * new source and an old target of mode 0750, which differs from the 0644 given to new files.
 */
#include "platform/setup/setup.h"

#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "HeldFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using platform::setup::InstallFile;
using platform::setup::InstallQueuedFiles;
using platform::setup::QueuedInstalls;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X's of pattern itself, so each test gets a folder of its own.
        std::string pattern = (fs::temp_directory_path() / "tolvane-setup-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        Write(Path("new.bin"), "new contents");
        Write(Path("target.bin"), "old contents");
        ::chmod(Path("target.bin").c_str(), 0750);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    // Hidden files count too, which is how a staged copy with its leading dot is noticed.
    size_t Entries() const
    {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file();
        return count;
    }

    TempRegistry registry;
    std::string folder;
};

TEST_F(SetupTest, FreeTargetIsReplacedAtOnceKeepingItsMode)
{
    // Starts as true so that the false checked below must come from InstallFile.
    bool queued = true;
    ASSERT_EQ(InstallFile(Path("new.bin"), Path("target.bin"), queued), 0);
    EXPECT_FALSE(queued);
    EXPECT_EQ(Read(Path("target.bin")), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(Path("target.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_TRUE(QueuedInstalls().empty());
    EXPECT_EQ(Entries(), 2u);  // no temporary left behind

    // A target that does not exist yet is created.
    ASSERT_EQ(InstallFile(Path("new.bin"), Path("fresh.bin"), queued), 0);
    EXPECT_EQ(Read(Path("fresh.bin")), "new contents");
}

TEST_F(SetupTest, TargetInUseIsQueuedAndInstalledOnceFree)
{
    // The child's deny-write hold makes IsFileInUse answer true, which sends InstallFile down the
    // staging path.
    HeldFile held(Path("target.bin"));
    ASSERT_TRUE(held.Held());
    EXPECT_TRUE(platform::setup::IsFileInUse(Path("target.bin")));
    bool queued = false;
    ASSERT_EQ(InstallFile(Path("new.bin"), Path("target.bin"), queued), 0);
    EXPECT_TRUE(queued);
    EXPECT_EQ(Read(Path("target.bin")), "old contents");
    // The queue holds its own copy: the source may go.
    fs::remove(Path("new.bin"));
    auto entries = QueuedInstalls();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].target, Path("target.bin"));

    // Still held at the next start: it waits.
    EXPECT_EQ(InstallQueuedFiles(), 0u);
    EXPECT_EQ(QueuedInstalls().size(), 1u);

    held.Release();
    // With the hold gone the staged copy is renamed over the target; it already carries 0750,
    // which Stage took from the old file.
    EXPECT_EQ(InstallQueuedFiles(), 1u);
    EXPECT_EQ(Read(Path("target.bin")), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(Path("target.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_TRUE(QueuedInstalls().empty());
    // new.bin was removed and the staged copy became the target, so one file remains.
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(SetupTest, LaterInstallOfTheSameTargetReplacesTheQueuedOne)
{
    HeldFile held(Path("target.bin"));
    ASSERT_TRUE(held.Held());
    bool queued = false;
    ASSERT_EQ(InstallFile(Path("new.bin"), Path("target.bin"), queued), 0);
    Write(Path("newer.bin"), "newer contents");
    // The second call finds the first one's entry by its target, deletes that staged copy and
    // queues its own.
    ASSERT_EQ(InstallFile(Path("newer.bin"), Path("target.bin"), queued), 0);
    EXPECT_EQ(QueuedInstalls().size(), 1u);
    held.Release();
    EXPECT_EQ(InstallQueuedFiles(), 1u);
    EXPECT_EQ(Read(Path("target.bin")), "newer contents");
    EXPECT_EQ(Entries(), 3u);  // new.bin, newer.bin, target.bin: the superseded copy is gone
}

TEST_F(SetupTest, FailuresQueueNothingAndForeignEntriesAreDropped)
{
    bool queued = true;
    // The source is opened before anything is staged, so its ENOENT comes back and queued has been
    // reset to false.
    EXPECT_EQ(InstallFile(Path("missing.bin"), Path("target.bin"), queued), ENOENT);
    EXPECT_FALSE(queued);
    EXPECT_NE(InstallFile(Path("new.bin"), Path("no-folder/target.bin"), queued), 0);
    EXPECT_TRUE(QueuedInstalls().empty());
    EXPECT_EQ(Read(Path("target.bin")), "old contents");

    // An entry naming a file that is not a staged copy beside its target never moves it.
    using namespace platform::registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\Setup\\PendingInstalls", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string target = Path("target.bin");
    // Names an ordinary file in the right folder but without the staged prefix, so IsStagedBeside
    // refuses it.
    RegSetValueEx(key, Path("new.bin").c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                  static_cast<DWORD>(target.size() + 1));
    RegCloseKey(key);
    EXPECT_EQ(InstallQueuedFiles(), 0u);
    EXPECT_TRUE(QueuedInstalls().empty());
    // Only the registry entry is dropped: the file it named is neither moved nor deleted.
    EXPECT_EQ(Read(Path("new.bin")), "new contents");
    EXPECT_EQ(Read(Path("target.bin")), "old contents");
}

}  // namespace
