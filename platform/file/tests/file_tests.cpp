/*
 * Checks on-disk and in-memory files and saves by replacement through their results: bytes read
 * back, sizes, causes of refusal and the names left in a folder. Disk tests work in a scratch
 * folder that the fixture makes before a test and deletes after it. Where a rule concerns other
 * processes, a test forks a child, waits on a pipe until the child has its file open, and then
 * acts as the second party. Leftovers of interrupted saves are staged by killing such a child or
 * by creating files under the name of a process that has ended.
 */
#include "platform/file/file.h"
#include "platform/file/save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Gives a disk test its own folder. A test can count everything in it, since the previous test's
// files went with TearDown.
class DiskFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process get the same name again, so they rely on TearDown having emptied it.
        dir = fs::temp_directory_path() / ("file_tests_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const char* name) { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(DiskFile, WritesReadsSeeksAndSetsLength)
{
    CFile f(Path("a.bin"), CFile::modeCreate | CFile::modeReadWrite);
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetLength(), 11u);
    // Five back from the end of 11 bytes is position 6, the "w". The read asks for 16 bytes and
    // gets the 5 that remain: a short count, not an error. The zeroed buffer ends the string for
    // the comparison.
    f.Seek(-5, CFile::end);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "world");
    // The cut leaves "hello". After it is read the position stands at the end, where ReadExact
    // throws for a single missing byte although Read would just return fewer.
    f.SetLength(5);
    f.SeekToBegin();
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
    EXPECT_THROW(f.ReadExact(buf, 1), CFileException);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    // Asked of the file system after Close, so it proves the new length reached the file and not
    // just the object.
    EXPECT_EQ(fs::file_size(Path("a.bin")), 5u);
}

TEST_F(DiskFile, OpenFailuresCarryCauseAndName)
{
    CFile f;
    CFileException e;
    // The same failure is reported in two ways: Open returns false and fills the exception it was
    // given, while the constructor below throws.
    EXPECT_FALSE(f.Open(Path("missing.bin"), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_strFileName, Path("missing.bin"));
    try {
        CFile g(Path("missing.bin"), CFile::modeRead);
        FAIL() << "no exception";
    } catch (const CFileException& ex) {
        EXPECT_EQ(ex.m_cause, CFileException::fileNotFound);
    }
}

TEST_F(DiskFile, ShareModesRefuseConflictingOpensWithoutTruncating)
{
    {
        // The unnamed stream closes at the end of the statement, so the 7 bytes are in the file
        // before anyone opens it.
        std::ofstream(Path("s.txt")) << "keep me";
    }
    CFile holder(Path("s.txt"), CFile::modeRead | CFile::shareExclusive);
    CFile other;
    CFileException e;
    // modeCreate would empty the file, so the share check has to come before the truncation. The
    // size of 7 below shows that a refused open left the contents alone.
    EXPECT_FALSE(other.Open(Path("s.txt"), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite, &e));
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(fs::file_size(Path("s.txt")), 7u);
    holder.Close();

    // Two readers that both deny writing get along, because neither writes. The third open fails
    // on both sides of the rule: it wants to write, which they deny, and it denies the reading
    // they do.
    CFile reader1(Path("s.txt"), CFile::modeRead | CFile::shareDenyWrite);
    CFile reader2(Path("s.txt"), CFile::modeRead | CFile::shareDenyWrite);
    EXPECT_FALSE(other.Open(Path("s.txt"), CFile::modeWrite | CFile::shareExclusive, &e));
}

// Every pair of access and share modes: a second open is refused exactly when one side denies
// what the other does, whatever marker ranges the two take together.
TEST_F(DiskFile, ShareModesFollowTheRuleForEveryPairOfModes)
{
    {
        std::ofstream(Path("m.txt")) << "data";
    }
    struct Mode {
        UINT flags;
        bool reads, writes, deniesRead, deniesWrite;
    };
    // Three kinds of access times four share values make 12 modes, so the loops below try 144
    // pairs of holder and opener.
    std::vector<Mode> modes;
    // The inner pair is what the access does: reads, writes.
    const std::pair<UINT, std::pair<bool, bool>> access[] = {
        {CFile::modeRead, {true, false}}, {CFile::modeWrite, {false, true}}, {CFile::modeReadWrite, {true, true}}};
    // The inner pair is what the share value refuses to others: reading, writing.
    const std::pair<UINT, std::pair<bool, bool>> share[] = {{CFile::shareExclusive, {true, true}},
                                                            {CFile::shareDenyWrite, {false, true}},
                                                            {CFile::shareDenyRead, {true, false}},
                                                            {CFile::shareDenyNone, {false, false}}};
    for (const auto& [a, rw] : access)
        for (const auto& [d, denies] : share) modes.push_back({a | d, rw.first, rw.second, denies.first, denies.second});
    for (const Mode& held : modes) {
        for (const Mode& asked : modes) {
            SCOPED_TRACE(testing::Message() << "held " << std::hex << held.flags << ", asked " << asked.flags);
            // Opened afresh for each pair and closed at the end of the pass, so no earlier pair
            // can influence the result.
            CFile holder(Path("m.txt"), held.flags);
            // The rule written out independently of the locks, in both directions. Held read with
            // deny write against asked read/write conflicts, since the opener writes; against
            // asked read with deny none it does not.
            const bool conflict = (asked.reads && held.deniesRead) || (asked.writes && held.deniesWrite) ||
                                  (asked.deniesRead && held.reads) || (asked.deniesWrite && held.writes);
            CFile other;
            CFileException e;
            EXPECT_EQ(other.Open(Path("m.txt"), asked.flags, &e), !conflict);
            if (conflict) {
                EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
            }
        }
        // The holder gone, every mode opens again.
        CFile again;
        EXPECT_TRUE(again.Open(Path("m.txt"), held.flags));
    }
    // None of the modes creates, so the 4 bytes of "data" must survive all the opens.
    EXPECT_EQ(fs::file_size(Path("m.txt")), 4u);
}

// The holder lives in another process: the rule is between processes, not within one.
TEST_F(DiskFile, ShareModesAcrossProcessesFollowEveryHoldersMode)
{
    std::ofstream(Path("held.est")) << "estimate";
    // The child reports on ready that it has the file open, and waits on release until the parent
    // has finished its cases.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never runs the rest of the test or the fixture's
    // TearDown, which would delete the folder under the parent.
    if (child == 0) {
        CFile holder;
        char c = holder.Open(Path("held.est"), CFile::modeReadWrite | CFile::shareDenyWrite) ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has tried its open. Without this wait the cases could run before
    // there is a holder.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    struct Case {
        UINT flags;
        bool opens;
    } cases[] = {
        {CFile::modeReadWrite | CFile::shareDenyWrite, false}, // a second editor
        {CFile::modeWrite | CFile::shareDenyNone, false},      // a writer that shares everything
        {CFile::modeRead | CFile::shareExclusive, false},      // would deny the holder's writing
        {CFile::modeRead | CFile::shareDenyWrite, false},      // likewise
        {CFile::modeRead | CFile::shareDenyNone, true},        // a reader beside the editor
    };
    for (const Case& k : cases) {
        // A new object for each case: one that opens is closed again at the end of the pass and
        // does not become a second holder for the next.
        CFile other;
        CFileException e;
        EXPECT_EQ(other.Open(Path("held.est"), k.flags, &e) != FALSE, k.opens) << std::hex << k.flags;
        if (!k.opens) {
            EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
        }
    }
    // A deny-none reader in turn keeps out an opener that denies reading.
    {
        CFile reader(Path("held.est"), CFile::modeRead | CFile::shareDenyNone);
        CFile other;
        EXPECT_FALSE(other.Open(Path("held.est"), CFile::modeRead | CFile::shareDenyRead));
    }
    (void)!::write(release[1], "x", 1);
    int status = 0;
    // The child exits without closing its file, so the open below also shows that the end of a
    // process releases its share mode. It has to be waited for first, or the file might still be
    // held.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    CFile after;
    EXPECT_TRUE(after.Open(Path("held.est"), CFile::modeReadWrite | CFile::shareDenyWrite));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(DiskFile, FindsStoredNameWithOtherCaseAndBackslashes)
{
    std::ofstream(Path("pvkcfg.dat")) << "x";
    CFile f;
    EXPECT_TRUE(f.Open((dir / "PVKCFG.DAT").string(), CFile::modeRead));
    std::string windowsStyle = dir.string() + "\\PvkCfg.Dat";
    EXPECT_TRUE(f.Open(windowsStyle, CFile::modeRead));
    // The name is given back as the caller spelled it, without the folder before the backslash,
    // and not as "pvkcfg.dat", the spelling on disk.
    EXPECT_EQ(f.GetFileName(), "PvkCfg.Dat");
}

TEST(MemFile, GrowthDoublesSoPieceByPieceWritingStaysLinear)
{
    for (UINT step : {1u, 1024u, 1u << 20}) {
        CMemFile m(step);
        std::string piece(100, 'p');
        // A growth is counted whenever the capacity differs from the one after the previous write;
        // starting at 0 makes the first allocation count too.
        size_t growths = 0, last = 0;
        for (size_t written = 0; written < (8u << 20); written += piece.size()) {
            m.Write(piece.data(), static_cast<UINT>(piece.size()));
            if (m.GetCapacity() != last) ++growths;
            last = m.GetCapacity();
            // Doubling must still end on a multiple of the step.
            ASSERT_EQ(last % step, 0u);
        }
        // From 100 bytes, 17 doublings pass 8 MB. Growing by a step of 1 to just what is needed
        // would take a growth for each of the roughly 84,000 writes.
        EXPECT_LE(growths, 24u) << step; // log2(8 MB / 100 bytes) and a few
    }
}

TEST(MemFile, GrowsByStepAndBehavesLikeAFile)
{
    CMemFile m(100);
    m.Write("abc", 3);
    EXPECT_EQ(m.GetCapacity(), 100u);
    std::string big(150, 'x');
    // 3 and 150 bytes make 153, which no longer fit in 100; the capacity goes to 200 while the
    // length stays at the bytes written.
    m.Write(big.data(), static_cast<UINT>(big.size()));
    EXPECT_EQ(m.GetCapacity(), 200u);
    EXPECT_EQ(m.GetLength(), 153u);
    m.Seek(1, CFile::begin);
    char buf[2];
    EXPECT_EQ(m.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "bc");
    // Seeking past the end is allowed: 153 + 10 is position 163, and the one byte written there
    // makes the length 164. A position before the start throws instead.
    m.Seek(10, CFile::end);
    m.Write("z", 1);
    EXPECT_EQ(m.GetLength(), 164u);
    EXPECT_THROW(m.Seek(-1, CFile::begin), CFileException);
    // Detach hands over the 164 bytes of the length, not the larger capacity, and leaves the file
    // empty.
    auto bytes = m.Detach();
    EXPECT_EQ(bytes.size(), 164u);
    EXPECT_EQ(m.GetLength(), 0u);
}

namespace {

// The temporaries beside the files of a folder.
std::vector<std::string> Temporaries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    // A folder is listed in no fixed order; sorting lets tests compare the whole list with an
    // expected one.
    std::sort(names.begin(), names.end());
    return names;
}

// A child process that starts a save of target and stops before committing; it is killed
// when the returned function is called.
std::function<void()> WriterStoppedMidSave(const std::string& target)
{
    int ready[2];
    if (::pipe(ready) != 0) return [] {};
    pid_t child = ::fork();
    if (child == 0) {
        // Lives in the child and is never destroyed: the loop below does not end and SIGKILL runs
        // no destructors. The temporary therefore stays behind, as after a crash.
        platform::file::SaveTemporary save(target);
        save.Write("partial", 7);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    // Returns once the child has written its part, so the temporary exists when the caller goes
    // on.
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // Waiting after the kill matters: when the call returns, the process is gone and its lock with
    // it, so the next save may treat the temporary as abandoned.
    return [child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    };
}

} // namespace

TEST_F(DiskFile, SaveRemovesWhatInterruptedSavesLeftAndNothingElse)
{
    const std::string target = Path("t.dat"), other = Path("other.dat");
    ASSERT_EQ(platform::file::ReplaceFileContents(target, "one", 3), 0);

    // The second pair of parentheses calls the returned function, killing the writer at once.
    WriterStoppedMidSave(target)(); // killed mid-save
    WriterStoppedMidSave(other)();  // another file's: not ours to remove
    EXPECT_EQ(Temporaries(dir).size(), 2u);
    ASSERT_EQ(platform::file::ReplaceFileContents(target, "two", 3), 0);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two");
    auto left = Temporaries(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".other.dat.", 0), 0u);

    // Saves under way, in another process and in this one, are left alone.
    auto stopLiveWriter = WriterStoppedMidSave(target);
    {
        platform::file::SaveTemporary ownSave(target);
        ASSERT_EQ(ownSave.Error(), 0);
        ASSERT_EQ(platform::file::ReplaceFileContents(target, "three", 5), 0);
        left = Temporaries(dir);
        // The three are the killed writer's for other.dat, the live child's and ownSave's. The
        // save of "three" adds none, as its own temporary was renamed over the target.
        EXPECT_EQ(left.size(), 3u);
        EXPECT_NE(std::find(left.begin(), left.end(), fs::path(ownSave.Path()).filename().string()), left.end());
    }
    EXPECT_EQ(Temporaries(dir).size(), 2u); // an abandoned save removes its own temporary
    stopLiveWriter();
    ASSERT_EQ(platform::file::ReplaceFileContents(target, "four", 4), 0);
    // With its writer killed, the target's last leftover goes; the one for other.dat remains.
    EXPECT_EQ(Temporaries(dir).size(), 1u);
}

// A process id that no process has (one that ran and was reaped).
pid_t GonePid()
{
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for by now. Until then it would still occupy its process id, even
    // after exiting.
    return child;
}

TEST_F(DiskFile, WhatKilledSavesLeftBesideTheTargetAndItsBackupGoes)
{
    const std::string target = Path("x.est"), backup = Path("x.BAK");
    ASSERT_EQ(platform::file::ReplaceFileContents(target, "old", 3), 0);
    const std::string gone = std::to_string(GonePid());
    // A save killed between linking the backup and renaming it, and one killed while writing.
    ASSERT_EQ(::link(target.c_str(), Path((".x.BAK." + gone + ".link").c_str()).c_str()), 0);
    std::ofstream(Path((".x.est." + gone + ".AbCdEf").c_str())) << "partial";
    // A temporary this process is writing stays.
    const std::string own = platform::file::TemporaryNameBeside(target);
    EXPECT_EQ(fs::path(own).parent_path(), fs::path(target).parent_path());
    // The stream is closed at once and nobody locks the file, so what keeps it from removal is the
    // id of this running process in its name.
    std::ofstream(own) << "in progress";

    platform::file::RemoveAbandonedTemporaries(target);
    // The backup's leftover stays because its name is built on x.BAK, not on the target's. It
    // sorts first, capitals coming before small letters.
    EXPECT_EQ(Temporaries(dir), (std::vector<std::string>{".x.BAK." + gone + ".link", fs::path(own).filename().string()}));
    // The next save with a backup removes the backup's leftover too.
    ASSERT_EQ(platform::file::ReplaceFileContents(target, "new", 3, 0666, backup), 0);
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{fs::path(own).filename().string()});
    // The backup holds what stood at the target before this save.
    std::ifstream in(backup);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");

    // Both files' leftovers at once (an opener of the file and its backup); another file's stay.
    std::ofstream(Path((".x.est." + gone + ".GhIjKl").c_str())) << "partial";
    std::ofstream(Path((".x.BAK." + gone + ".MnOpQr").c_str())) << "partial";
    std::ofstream(Path((".y.est." + gone + ".StUvWx").c_str())) << "partial";
    platform::file::RemoveAbandonedTemporaries(target, backup);
    EXPECT_EQ(Temporaries(dir), (std::vector<std::string>{fs::path(own).filename().string(), ".y.est." + gone + ".StUvWx"}));
    fs::remove(Path((".y.est." + gone + ".StUvWx").c_str()));
    fs::remove(own);
}

TEST_F(DiskFile, SaveKeepsTheModeAndFailsWithoutTouchingTheTarget)
{
    const std::string target = Path("m.dat");
    ASSERT_EQ(platform::file::ReplaceFileContents(target, "a", 1, 0600), 0);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ::chmod(target.c_str(), 0640);
    // This call passes the default 0666, yet 0640 must remain: the mode for new files does not
    // apply to a target that exists, although the save puts a new file in its place.
    ASSERT_EQ(platform::file::ReplaceFileContents(target, "b", 1), 0);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A target that is a folder: the rename fails, the folder and no temporary remain.
    fs::create_directories(dir / "sub");
    // A file cannot be renamed over a folder, so the failure comes at the last step, with the
    // temporary already written. The destructor of the uncommitted save then removes it, which the
    // empty list below confirms.
    EXPECT_NE(platform::file::ReplaceFileContents(Path("sub"), "c", 1), 0);
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_TRUE(Temporaries(dir).empty());
}
