// UpdateAll over projects whose content files and downloads the tests make: progress, the rows
// taken, the special files, forgotten hand-offs, and a target held by another process.
#include "update/updater/Updater.h"

#include "platform/file/file.h"
#include "platform/file/tests/SpecialFiles.h"
#include "platform/packlib/PackLibLoader.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/setup/setup.h"
#include "platform/setup/tests/HeldFile.h"
#include "update/downloader/ApplyJournal.h"
#include "update/downloader/Crc32.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/ServiceContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::registry;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void SetValue(const std::string& key, const std::string& name, const std::string& text)
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>(text.size() + 1));
    RegCloseKey(opened);
}

// The value's text; nullopt when the key or value is absent.
std::optional<std::string> Value(const std::string& key, const std::string& name)
{
    HKEY opened = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
    char data[1024] = {};
    DWORD size = sizeof data, type = 0;
    const LSTATUS status = RegQueryValueEx(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::string(data);
}

bool KeyExists(const std::string& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

std::string Compress(const std::string& folder, const std::string& bytes)
{
    const auto* pack = platform::packlib::GetPackLib();
    if (pack == nullptr || pack->LZSS_CompressFile == nullptr) return {};
    Write(folder + "/plain.tmp", bytes);
    {
        CFile source(folder + "/plain.tmp", CFile::modeRead);
        CFile target(folder + "/packed.tmp", CFile::modeCreate | CFile::modeWrite);
        if (pack->LZSS_CompressFile(source, target, nullptr, 0) < 0) return {};
    }
    return Read(folder + "/packed.tmp");
}

struct Row {
    std::string fileName;
    std::string status = "Downloaded";
    std::string contents;  // the downloaded file's plain bytes; empty: no cache file
    bool compressed = false;
    std::string force = "1";
    std::string snoozable = "0";
    std::string group = "Main";
};

struct ProgressEvent {
    std::optional<uint32_t> overallRange, overallPos;
};
std::vector<ProgressEvent> g_events;

bool RecordProgress(CProgressData* data)
{
    ProgressEvent event;
    if (data->OverallRangeChanged) event.overallRange = data->OverallRange;
    if (data->OverallPosChanged) event.overallPos = data->OverallPos;
    data->OverallRangeChanged = data->OverallPosChanged = data->ItemRangeChanged = data->ItemPosChanged = false;
    data->TextChanged = false;
    if (event.overallRange || event.overallPos) g_events.push_back(event);
    return true;
}

class UpdateAllTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-updater-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(Cache());
        fs::create_directories(ProjectFolder());
        if (const char* old = std::getenv("TMPDIR")) oldTmp = old;
        // The service's temporary folder: its "kwd" files are the only cache files it uses.
        ::setenv("TMPDIR", Cache().c_str(), 1);
        ServiceTrace().SetFileName((root + "/trace.log").c_str());
        g_events.clear();
    }
    void TearDown() override
    {
        ServiceTrace().SetFileName(nullptr);
        if (oldTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        fs::remove_all(root);
    }
    std::string Cache() const { return root + "/cache"; }
    std::string ProjectFolder(const std::string& name = {}) const
    {
        return name.empty() ? root + "/proj" : root + "/proj/" + name;
    }
    static std::string ProjectKey(const std::string& project) { return "Software\\Tolvane\\KWD\\" + project; }

    std::string CacheFile(const std::string& bytes)
    {
        std::string path = Cache() + "/kwdXXXXXX";
        const int fd = ::mkstemp(path.data());
        ::close(fd);
        Write(path, bytes);
        return path;
    }

    // The hand-off a download run leaves: the content file and the project's values.
    std::string AddProject(const std::string& project, const std::vector<Row>& rows, const std::string& mode = "All")
    {
        std::string table =
            "FileName,FileGroup,CRC,size,VersionID,UpdateDate,Force Download,Snoozable,Can Back Version,HomeDir,"
            "NeedsDecompression,FTPFile,FTPFileCheckSum,LZWCompressedFile,LZWCompressedFileCheckSum,Command,ZipCommand,"
            "DependancyOrder,InterestedParties,UpgradeStatus,DownLoadCacheFile\r\n";
        for (const Row& row : rows) {
            std::string cache;
            if (!row.contents.empty())
                cache = CacheFile(row.compressed ? Compress(root, row.contents) : row.contents);
            table += row.fileName + "," + row.group + ",,,,7/1/2026 10:00:00," + row.force + "," + row.snoozable +
                     ",0,," + (row.compressed ? "1" : "0") + ",,,,,,,,," + row.status + "," + cache + "\r\n";
        }
        const std::string content = CacheFile(table);
        SetValue(ProjectKey(project), "DefaultPath", ProjectFolder());
        SetValue(ProjectKey(project), "ContentFileName", content);
        SetValue(ProjectKey(project), "ContentFileMode", mode);
        SetValue(ProjectKey(project), "ContentFileTarget", rows.empty() ? "" : rows.front().fileName);
        return content;
    }
    void ExpectHandOffForgotten(const std::string& project)
    {
        for (const char* name : {"ContentFileName", "ContentFileMode", "ContentFileTarget"})
            EXPECT_FALSE(Value(ProjectKey(project), name)) << project << " " << name;
    }

    std::string root;
    std::string oldTmp;
    TempRegistry registry;
};

TEST_F(UpdateAllTest, ProjectsAreWalkedAndOnlyTheirPendingRowsApplied)
{
    AddProject("Alpha", {{.fileName = "plain.bin", .contents = "plain bytes"},
                         {.fileName = "packed.bin", .contents = std::string(5000, 'p') + "end", .compressed = true},
                         {.fileName = "done.bin", .status = "AppliedSuccessfully", .contents = "not again"},
                         {.fileName = "fresh.bin", .status = "", .contents = "not downloaded"}});
    AddProject("Beta", {{.fileName = "forced.bin", .contents = "forced"},
                        {.fileName = "optional.bin", .contents = "optional", .force = "0"},
                        {.fileName = "snooze.bin", .contents = "snooze", .snoozable = "1"}},
               "MandatoryOnly");
    SetValue(ProjectKey("Gamma"), "DefaultPath", ProjectFolder());
    SetValue(ProjectKey("Gamma"), "ContentFileName", Cache() + "/kwdmissing");
    SetValue(ProjectKey("Gamma"), "ContentFileMode", "All");
    SetValue(ProjectKey("Gamma"), "ContentFileTarget", "x.bin");

    EXPECT_FALSE(updater::RunUpdateAll(&RecordProgress));

    EXPECT_EQ(Read(ProjectFolder("plain.bin")), "plain bytes");
    EXPECT_EQ(Read(ProjectFolder("packed.bin")), std::string(5000, 'p') + "end");
    EXPECT_FALSE(fs::exists(ProjectFolder("done.bin")));
    EXPECT_FALSE(fs::exists(ProjectFolder("fresh.bin")));
    EXPECT_EQ(Read(ProjectFolder("forced.bin")), "forced");
    EXPECT_FALSE(fs::exists(ProjectFolder("optional.bin")));
    EXPECT_FALSE(fs::exists(ProjectFolder("snooze.bin")));
    // Full success forgets the hand-off; an unreadable one is forgotten too.
    ExpectHandOffForgotten("Alpha");
    ExpectHandOffForgotten("Beta");
    ExpectHandOffForgotten("Gamma");
    EXPECT_EQ(Value(ProjectKey("Gamma"), "DefaultPath"), ProjectFolder());

    // The overall bar: 3 projects, then inside each project the pass's own range (its steps + 1:
    // Alpha 2 + 1 + 1, Beta 1 + 1).
    std::vector<uint32_t> ranges, positions;
    for (const auto& event : g_events) {
        if (event.overallRange) ranges.push_back(*event.overallRange);
        if (event.overallPos) positions.push_back(*event.overallPos);
    }
    EXPECT_EQ(ranges, (std::vector<uint32_t>{3, 4, 2}));
    // One record carries every step: 3 projects, Alpha's expansion, two applications and
    // clean-up, Beta's application and clean-up.
    std::vector<uint32_t> expected(9);
    std::iota(expected.begin(), expected.end(), 1u);
    EXPECT_EQ(positions, expected);
}

// A download run's hand-off lies in that run's own folder; once the applier has installed it the
// folder goes, and so does the folder a killed run left without a hand-off.
TEST_F(UpdateAllTest, AppliedHandOffTakesItsRunFolderAndGoneRunsFoldersWithIt)
{
    const std::string content = AddProject("Alpha", {{.fileName = "plain.bin", .contents = "plain bytes"}});
    // The hand-off as a run leaves it: its table and downloads in "kwdrun-<pid>-<start>", whose
    // run has ended.
    const std::string runFolder = Cache() + "/kwdrun-1-1";
    fs::create_directories(runFolder);
    Write(runFolder + "/.lock", "");
    Write(runFolder + "/.project", "Alpha");
    std::string table = Read(content);
    std::string cache;
    for (const auto& entry : fs::directory_iterator(Cache()))
        if (entry.is_regular_file() && entry.path().string() != content) cache = entry.path().string();
    ASSERT_FALSE(cache.empty());
    const std::string movedCache = runFolder + "/kwdcache";
    fs::rename(cache, movedCache);
    table.replace(table.find(cache), cache.size(), movedCache);
    Write(runFolder + "/kwdtable", table);
    fs::remove(content);
    SetValue(ProjectKey("Alpha"), "ContentFileName", runFolder + "/kwdtable");
    // A run killed before it left any hand-off.
    fs::create_directories(Cache() + "/kwdrun-2-2");
    Write(Cache() + "/kwdrun-2-2/.lock", "");
    Write(Cache() + "/kwdrun-2-2/kwdpart", "half a download");

    EXPECT_FALSE(updater::RunUpdateAll(&RecordProgress));
    EXPECT_EQ(Read(ProjectFolder("plain.bin")), "plain bytes");
    ExpectHandOffForgotten("Alpha");
    EXPECT_TRUE(fs::is_empty(Cache())) << fs::directory_iterator(Cache())->path();
}

TEST_F(UpdateAllTest, SpecialFileAnywhereAmongTheRowsResetsTheMatrixUpdateDates)
{
    const std::string kestrel = "Software\\Tolvane\\OEM\\Kestrel\\CostDesk\\MatrixUpdates";
    const std::string fennick = "Software\\Tolvane\\OEM\\Fennick\\CostDesk\\MatrixUpdates";
    const std::string own = "Software\\Tolvane\\CostDesk\\MatrixUpdates";
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool reset;
    } cases[] = {
        {"special not last", {{.fileName = "  costdesk.EXE ", .contents = "program"}, {.fileName = "z.bin", .contents = "z"}}, true},
        {"no special", {{.fileName = "costdesk.exe.txt", .contents = "text"}}, false},
        {"special not taken", {{.fileName = "CostDesk.exe", .status = "", .contents = "program"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetValue(kestrel, "LastDate", "1/1/2026");
        SetValue(kestrel, "NextDate", "1/8/2026");
        SetValue(own, "LastDate", "2/1/2026");
        SetValue(own, "NextDate", "2/8/2026");
        AddProject("Main", c.rows);
        updater::RunUpdateAll(nullptr);
        EXPECT_EQ(Value(kestrel, "LastDate"), c.reset ? "" : "1/1/2026");
        EXPECT_EQ(Value(kestrel, "NextDate"), c.reset ? "" : "1/8/2026");
        EXPECT_EQ(Value(own, "LastDate"), c.reset ? "" : "2/1/2026");
        EXPECT_EQ(Value(own, "NextDate"), c.reset ? "" : "2/8/2026");
        EXPECT_FALSE(KeyExists(fennick));
    }
    EXPECT_EQ(Read(ProjectFolder("costdesk.EXE")), "program");
}

TEST_F(UpdateAllTest, WithoutProjectsKeyNothingIsTouched)
{
    SetValue("Software\\Tolvane\\CostDesk\\MatrixUpdates", "LastDate", "1/1/2026");
    const auto traceBefore = Read(root + "/trace.log");
    EXPECT_FALSE(updater::RunUpdateAll(&RecordProgress));
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(Read(root + "/trace.log"), traceBefore);
    EXPECT_FALSE(KeyExists("Software\\Tolvane\\KWD"));
    EXPECT_EQ(Value("Software\\Tolvane\\CostDesk\\MatrixUpdates", "LastDate"), "1/1/2026");
}

TEST_F(UpdateAllTest, HeldTargetIsQueuedAndTheNextStartFinishesTheGroup)
{
    Write(ProjectFolder("first.bin"), "old first");
    Write(ProjectFolder("second.bin"), "old second");
    const std::string content = AddProject("Main", {{.fileName = "first.bin", .contents = "new first"},
                                                    {.fileName = "second.bin", .contents = "new second"}});
    {
        HeldFile held(ProjectFolder("second.bin"));
        ASSERT_TRUE(held.Held());
        EXPECT_FALSE(updater::RunUpdateAll(nullptr));

        // The group is rolled back whole and both rows wait for the next start.
        EXPECT_EQ(Read(ProjectFolder("first.bin")), "old first");
        EXPECT_EQ(Read(ProjectFolder("second.bin")), "old second");
        const std::string table = Read(content);
        EXPECT_NE(table.find("first.bin,Main"), std::string::npos);
        EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
        size_t failed = 0;
        for (size_t at = table.find("ApplicationFailed"); at != std::string::npos;
             at = table.find("ApplicationFailed", at + 1))
            ++failed;
        EXPECT_EQ(failed, 2u);
        EXPECT_EQ(Value(ProjectKey("Main"), "ContentFileName"), content);
        const auto queued = platform::setup::QueuedInstalls();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(fs::path(queued[0].target).filename(), "second.bin");
        EXPECT_EQ(platform::setup::InstallQueuedFiles(), 0u);  // still held
    }
    // The next start: queued files first, then the pending rows.
    EXPECT_EQ(platform::setup::InstallQueuedFiles(), 1u);
    EXPECT_EQ(Read(ProjectFolder("second.bin")), "new second");
    EXPECT_FALSE(updater::RunUpdateAll(nullptr));
    EXPECT_EQ(Read(ProjectFolder("first.bin")), "new first");
    EXPECT_EQ(Read(ProjectFolder("second.bin")), "new second");
    ExpectHandOffForgotten("Main");
    EXPECT_FALSE(fs::exists(content));
    const std::string trace = Read(root + "/trace.log");
    EXPECT_NE(trace.find("retrying with SetupAPI"), std::string::npos);
    EXPECT_NE(trace.find("It has been queued to be installed on the next system reboot."), std::string::npos);
}

// A row the download run chose but could not fetch keeps its whole group out; a group a killed
// pass left half applied is put back when the next start reaches its project, before anything else.
TEST_F(UpdateAllTest, GroupsGoInWholeAndAnInterruptedOneIsPutBackFirst)
{
    Write(ProjectFolder("a.bin"), "old a");
    const std::string content =
        AddProject("Main", {{.fileName = "a.bin", .contents = "new a", .group = "G"},
                            {.fileName = "b.bin", .status = "FailedMangled", .contents = "", .group = "G"},
                            {.fileName = "c.bin", .contents = "new c", .group = "H"},
                            {.fileName = "d.bin", .status = "", .contents = "not chosen", .group = "H"}});
    const std::string other = ProjectFolder("other");
    fs::create_directories(other);
    Write(other + "/x.bin", "new x");  // replaced by the killed pass
    Write(other + "/x.bin.$bak$", "old x");
    Write(other + "/y.bin", "new y");  // made by it
    Write(other + "/.y.bin.kwdtmp", "half");
    ASSERT_TRUE(ApplyJournal(other).Begin({{other + "/x.bin", other + "/x.bin.$bak$", true}, {other + "/y.bin", "", false}}));
    SetValue(ProjectKey("Other"), "DefaultPath", other);

    EXPECT_FALSE(updater::RunUpdateAll(nullptr));
    EXPECT_EQ(Read(ProjectFolder("a.bin")), "old a");
    EXPECT_FALSE(fs::exists(ProjectFolder("b.bin")));
    EXPECT_EQ(Read(ProjectFolder("c.bin")), "new c");  // a row not chosen keeps nothing out
    EXPECT_EQ(Value(ProjectKey("Main"), "ContentFileName"), content);
    EXPECT_NE(Read(root + "/trace.log").find("group 'G' is not wholly downloaded"), std::string::npos);

    EXPECT_EQ(Read(other + "/x.bin"), "old x");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(other)) names.insert(entry.path().filename().string());
    // The folder's update lock stays; nothing of the killed pass does.
    EXPECT_EQ(names, (std::set<std::string>{"x.bin", ".kwd-update.lock"}));
}

// The peak resident memory of this process (the applier runs in it), in kB.
long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Something other than a plain file in the place of each file the applier reads at a start: the
// hand-off's content file, a downloaded file of a group, and the folder's apply journal. Each run
// ends promptly, its log names the file and what stands there (or the bound it passed), nothing
// of the group is installed, and memory stays bounded; then the same hand-off with plain files
// installs.
TEST_F(UpdateAllTest, EveryFileTheApplierReadsWithEveryKindInItsPlace)
{
    // A start of the applier takes well under a second; one that waits on a pipe never ends.
    constexpr auto kEndsWithin = std::chrono::seconds(120);
    // Some 30 MB for the tests' process; far below a whole /dev/zero or 1 GB file read.
    constexpr long kMemoryBoundKb = 1000 * 1024;
    const std::vector<Row> group{{.fileName = "first.bin", .contents = "first"},
                                 {.fileName = "second.bin", .contents = "second"}};
    // The downloaded file of second.bin: the last field of the table's last row.
    const auto secondDownload = [&](const std::string& content) {
        std::string table = Read(content);
        while (!table.empty() && (table.back() == '\n' || table.back() == '\r')) table.pop_back();
        return table.substr(table.rfind(',') + 1);
    };
    // The journal is the applier's own: one that is no journal of ours is removed where it can
    // be, and the group then goes in whole.
    const struct {
        const char* name;
        std::function<std::string(const std::string& content)> place;
        bool groupStaysOut;
    } places[] = {
        {"the content file", [](const std::string& content) { return content; }, true},
        {"a downloaded file of the group", secondDownload, true},
        {"the apply journal", [&](const std::string&) { return ProjectFolder(".kwd-apply.journal"); }, false},
    };
    std::vector<std::string> figures;
    for (const auto& place : places) {
        for (const specialfiles::Kind& kind : specialfiles::Kinds()) {
            SCOPED_TRACE(std::string(place.name) + ", " + kind.name);
            fs::remove_all(ProjectFolder());
            fs::create_directories(ProjectFolder());
            fs::remove(root + "/trace.log");
            const std::string path = place.place(AddProject("Alpha", group));
            fs::remove(path);
            specialfiles::GrowingFile growing;
            ASSERT_TRUE(kind.make(path, growing));
            const auto start = std::chrono::steady_clock::now();
            auto run = std::async(std::launch::async, [] { return updater::RunUpdateAll(nullptr); });
            if (run.wait_for(kEndsWithin) != std::future_status::ready) {
                ADD_FAILURE() << "the applier did not end within " << kEndsWithin.count() << " s";
                std::fflush(nullptr);
                std::_Exit(1);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            growing.Stop();
            const long peak = PeakResidentKb();
            char line[300];
            std::snprintf(line, sizeof line, "| %s | %s | %.2f | %ld |", place.name, kind.name, seconds, peak / 1024);
            figures.push_back(line);
            EXPECT_LT(peak, kMemoryBoundKb);
            const std::string trace = Read(root + "/trace.log");
            if (!kind.cause.empty()) {
                EXPECT_NE(trace.find(path + " could not be opened: " + kind.cause + "."), std::string::npos) << trace;
            } else if (std::string(kind.name).find("sparse") != std::string::npos) {
                EXPECT_NE(trace.find(path + " is too large for "), std::string::npos) << trace;
            }
            // A file read while it grows may be read whole before it passes its bound: zeros.
            const bool growingKind = kind.cause.empty() && std::string(kind.name).find("growing") != std::string::npos;
            if (growingKind || !place.groupStaysOut) {
                EXPECT_EQ(fs::exists(ProjectFolder("first.bin")), fs::exists(ProjectFolder("second.bin")))
                    << "half a group";
            } else {
                EXPECT_FALSE(fs::exists(ProjectFolder("first.bin")));
                EXPECT_FALSE(fs::exists(ProjectFolder("second.bin")));
            }
            specialfiles::Clear(path);
            for (const auto& entry : fs::directory_iterator(Cache())) fs::remove_all(entry.path());
        }
    }
    // The same hand-off with plain files goes in.
    fs::remove_all(ProjectFolder());
    fs::create_directories(ProjectFolder());
    AddProject("Alpha", group);
    EXPECT_FALSE(updater::RunUpdateAll(nullptr));
    EXPECT_EQ(Read(ProjectFolder("first.bin")), "first");
    EXPECT_EQ(Read(ProjectFolder("second.bin")), "second");
    std::fprintf(stderr, "| the applier, in the place of | kind | seconds | peak RSS of the process so far (MB) |\n");
    for (const std::string& figure : figures) std::fprintf(stderr, "%s\n", figure.c_str());
}

TEST(UpdaterStart, TraceFileBesideTheLibraryWithItsHeaderAndThePreviousRunKept)
{
    TempRegistry registry;
    std::string pattern = (fs::temp_directory_path() / "tolvane-updater-start-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    const std::string module = folder + "/libUpdater.so";
    updater::StartModule(module);
    ServiceTrace().TRACE("first run");
    updater::EndModule();
    updater::StartModule(module);
    updater::EndModule();
    const std::string log = Read(folder + "/log/kwd_support_updater.log");
    EXPECT_NE(log.find("Tolvane Software Update - Updater (Version 00.00.00.00)"), std::string::npos);
    EXPECT_NE(log.find(std::string(49, '=')), std::string::npos);
    EXPECT_NE(log.find("Current Working Directory: ["), std::string::npos);
    EXPECT_EQ(log.find("first run"), std::string::npos);
    EXPECT_NE(Read(folder + "/log/kwd_support_updater.bak").find("first run"), std::string::npos);
    ServiceTrace().SetFileName(nullptr);
    fs::remove_all(folder);
}

}  // namespace
