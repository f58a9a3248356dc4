// The built Launcher under Xvfb in a temporary run folder: queued and pending files applied, the
// estimating program (a recording stand-in) started with the arguments, and the end about ten
// seconds after the start; a screenshot of the progress window while a large file is expanded.
#include "cmake/TestEnv.h"
#include "cmake/TestSkip.h"
#include "cmake/TestWait.h"
#include "launchers/tutorlaunch/ProcessWindows.h"
#include "platform/file/file.h"
#include "platform/file/tests/SpecialFiles.h"
#include "platform/packlib/tests/PackRepeating.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/setup/setup.h"

#include "ReadFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <set>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace platform::registry;
using Clock = std::chrono::steady_clock;
// A launcher run of these tests takes 12 to 20 s on a quiet machine; ten times that ends a run that
// hangs.
constexpr int kEndsWithin = 200000;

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

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-launch-XXXXXX").string();
        run = ::mkdtemp(pattern.data());
        for (const char* sub : {"tmp", "proj", "app", "data"}) fs::create_directories(run + "/" + sub);
        // The stand-in answers to the estimating program's name, without ".EXE".
        fs::create_symlink(TestEnv("STANDIN"), run + "/app/CostDesk");
        SetValue("SOFTWARE\\Tolvane\\CostDesk", "Path", run + "/app/");
        ::setenv("TMPDIR", (run + "/tmp").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (run + "/data").c_str(), 1);
        ::setenv("STANDIN_RECORD", (run + "/arguments.txt").c_str(), 1);
    }
    void TearDown() override
    {
        for (const char* name : {"TMPDIR", "XDG_DATA_HOME", "STANDIN_RECORD"}) ::unsetenv(name);
        // The desktop's cache tools may still be writing there in the background.
        std::error_code ignored;
        EXPECT_TRUE(testwait::Until([&] { return fs::remove_all(run, ignored), !fs::exists(run); }));
    }
    std::string CacheFile(const std::string& bytes)
    {
        std::string path = run + "/tmp/kwdXXXXXX";
        ::close(::mkstemp(path.data()));
        Write(path, bytes);
        return path;
    }
    // The hand-off of one downloaded row, as the download run leaves it.
    void PendingRow(const std::string& fileName, const std::string& downloaded, bool compressed,
                    const std::string& command = {})
    {
        const std::string table =
            "FileName,FileGroup,CRC,size,VersionID,UpdateDate,Force Download,Snoozable,Can Back Version,HomeDir,"
            "NeedsDecompression,FTPFile,FTPFileCheckSum,LZWCompressedFile,LZWCompressedFileCheckSum,Command,ZipCommand,"
            "DependancyOrder,InterestedParties,UpgradeStatus,DownLoadCacheFile\r\n" +
            fileName + ",Main,,,,7/1/2026 10:00:00,1,0,0,," + (compressed ? "1" : "0") + ",,,,," + command +
            ",,,,Downloaded," +
            CacheFile(downloaded) + "\r\n";
        const std::string key = "Software\\Tolvane\\KWD\\sample";
        SetValue(key, "DefaultPath", run + "/proj");
        SetValue(key, "ContentFileName", CacheFile(table));
        SetValue(key, "ContentFileMode", "All");
        SetValue(key, "ContentFileTarget", fileName);
    }

    TempRegistry registry;
    std::string run;
};

TEST_F(LauncherRun, AppliesThePendingRowStartsTheProgramAndEndsTenSecondsLater)
{
    PendingRow("AREAFACTORS.CBP", "new area factors", false);
    // A file queued at the last start, while its target was held: installed before the updates.
    Write(run + "/proj/held.bin", "old");
    Write(run + "/queued.bin", "queued");
    {
        CFile holder(run + "/proj/held.bin", CFile::modeRead | CFile::shareDenyWrite);
        bool queued = false;
        ASSERT_EQ(platform::setup::InstallFile(run + "/queued.bin", run + "/proj/held.bin", queued), 0);
        ASSERT_TRUE(queued);
    }
    platform::process::Process launcher;
    const auto start = Clock::now();
    ASSERT_TRUE(launcher.Start({TestEnv("LAUNCHER"), run + "/Estimates/My Job.est", "-x"}, run));
    // It waits ten seconds after the start; the bound only ends a launcher that never ends.
    ASSERT_TRUE(launcher.Wait(kEndsWithin));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(launcher.ExitCode(), 0);
    EXPECT_GE(seconds, 9.5);
    EXPECT_EQ(Read(run + "/proj/AREAFACTORS.CBP"), "new area factors");
    EXPECT_EQ(Read(run + "/proj/held.bin"), "queued");
    EXPECT_TRUE(platform::setup::QueuedInstalls().empty());
    EXPECT_EQ(Read(run + "/arguments.txt"), run + "/Estimates/My Job.est\n-x\n");
    // The menu entry starts the CostDesk beside the launcher.
    EXPECT_NE(Read(run + "/data/applications/tolvane-costdesk.desktop")
                  .find("Exec=\"" + std::filesystem::path(TestEnv("LAUNCHER")).parent_path().string() + "/CostDesk\""),
              std::string::npos);
}

std::string Value(const std::string& key, const std::string& name)
{
    HKEY opened = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
    char text[1024] = {};
    DWORD size = sizeof text - 1, type = 0;
    const bool read = RegQueryValueEx(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(opened);
    return read ? std::string(text) : std::string();
}

// Whether a window is marked modal (_NET_WM_STATE_MODAL), as the toolkit marks a box.
bool IsModal(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool modal = false;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        const Atom wanted = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
        for (unsigned long i = 0; i < count; ++i) modal = modal || reinterpret_cast<Atom*>(data)[i] == wanted;
        XFree(data);
    }
    return modal;
}

// A pending row whose command the update refuses: the first start runs the row's commands once,
// puts the file back, drops the hand-off with its downloads and says so in a box; the next start
// runs none of them again and shows no box (the allowed setting the first start wrote, deleted in
// between, stays deleted).
TEST_F(LauncherRun, RefusedCommandRunsOnceNotAtEveryStart)
{
    const std::string settings = "Software\\Tolvane\\CostDesk\\Settings";
    PendingRow("AREAFACTORS.CBP", "new area factors", false,
               "[TRY-REGISTRY](STRING)HKLM\\" + settings + "\\Units=metric;"
               "[REGISTRY](STRING)HKLM\\Software\\Tolvane\\CostDesk\\Path=elsewhere");
    Write(run + "/proj/AREAFACTORS.CBP", "old area factors");
    // A modal window of the Launcher (its progress window is not) is a box: it is closed as a
    // window manager closes it. The boxes closed.
    auto startLauncher = [&] {
        platform::process::Process launcher;
        EXPECT_TRUE(launcher.Start({TestEnv("LAUNCHER")}, run));
        Display* display = XOpenDisplay(nullptr);
        EXPECT_TRUE(display);
        tutorlaunch::ProcessWindows windows;
        std::set<unsigned long> closed;
        const auto end = Clock::now() + std::chrono::milliseconds(kEndsWithin);
        while (display && !launcher.Wait(50) && Clock::now() < end) {
            for (const auto& window : windows.Of(launcher.Id())) {
                if (!IsModal(display, static_cast<Window>(window.id))) continue;
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = static_cast<Window>(window.id);
                event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, static_cast<Window>(window.id), False, NoEventMask, &event);
                XFlush(display);
                closed.insert(window.id);
            }
        }
        if (display) XCloseDisplay(display);
        EXPECT_TRUE(launcher.Wait(0));
        if (!launcher.Wait(0)) launcher.Terminate();
        EXPECT_EQ(launcher.ExitCode(), 0);
        return closed.size();
    };
    EXPECT_EQ(startLauncher(), 1u) << "the refused update was not told in a box";
    EXPECT_EQ(Value(settings, "Units"), "metric");
    EXPECT_EQ(Read(run + "/proj/AREAFACTORS.CBP"), "old area factors");
    EXPECT_EQ(Value("SOFTWARE\\Tolvane\\CostDesk", "Path"), run + "/app/");
    EXPECT_EQ(Value("Software\\Tolvane\\KWD\\sample", "ContentFileName"), "");
    EXPECT_TRUE(fs::is_empty(run + "/tmp")) << "the hand-off's files were kept";

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, settings.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValue(key, "Units");
    RegCloseKey(key);
    fs::remove(run + "/arguments.txt");
    EXPECT_EQ(startLauncher(), 0u) << "the next start showed a window";
    EXPECT_EQ(Value(settings, "Units"), "") << "the commands ran again";
    EXPECT_EQ(Read(run + "/proj/AREAFACTORS.CBP"), "old area factors");
    EXPECT_TRUE(testwait::Until([&] { return fs::exists(run + "/arguments.txt"); })) << "CostDesk was not started";
}

// "\tMaximum resident set size (kbytes): 98765" of /usr/bin/time -v's report.
long TimeFigure(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label + ": ");
    return at == std::string::npos ? -1 : std::atol(report.c_str() + at + label.size() + 2);
}

// The Launcher started on a pending update whose content file, or whose downloaded file, is
// something other than a plain file: a pipe with no writer, a link to /dev/zero, a folder, a link
// to nothing, a loop of links, a sparse file of 1 GB, a file growing while read. Each start ends
// as a plain one does (about ten seconds), in bounded memory (the peak /usr/bin/time -v reports),
// installs nothing, and still starts the program.
TEST_F(LauncherRun, SpecialFilesInTheUpdatesPlaceEndAndTheProgramStillStarts)
{
    constexpr const char* kTime = "/usr/bin/time";
    if (::access(kTime, X_OK) != 0) SKIP_FOR_WANT_OF("/usr/bin/time (scripts/install-deps installs it)");
    // Some 60 MB at a plain start; far below a whole /dev/zero or 1 GB file read.
    constexpr long kMemoryBoundKb = 1000 * 1024;
    const std::string key = "Software\\Tolvane\\KWD\\sample";
    const struct {
        const char* name;
        std::function<std::string()> place;
    } places[] = {
        {"the content file", [&] { return Value(key, "ContentFileName"); }},
        {"the downloaded file",
         [&] {
             std::string table = Read(Value(key, "ContentFileName"));
             while (!table.empty() && (table.back() == '\n' || table.back() == '\r')) table.pop_back();
             return table.substr(table.rfind(',') + 1);
         }},
    };
    std::vector<std::string> figures;
    for (const auto& place : places) {
        for (const specialfiles::Kind& kind : specialfiles::Kinds()) {
            SCOPED_TRACE(std::string(place.name) + ", " + kind.name);
            for (const char* folder : {"/proj", "/tmp"}) {
                fs::remove_all(run + folder);
                fs::create_directories(run + folder);
            }
            fs::remove(run + "/arguments.txt");
            PendingRow("AREAFACTORS.CBP", "new area factors", false);
            const std::string path = place.place();
            ASSERT_FALSE(path.empty());
            fs::remove(path);
            specialfiles::GrowingFile growing;
            ASSERT_TRUE(kind.make(path, growing));
            platform::process::Process launcher;
            const std::string report = run + "/time.txt";
            const auto start = Clock::now();
            ASSERT_TRUE(launcher.Start({kTime, "-v", "-o", report, TestEnv("LAUNCHER"), "Job.est"}, run));
            const bool ended = launcher.Wait(kEndsWithin);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            growing.Stop();
            if (!ended) launcher.Terminate();
            ASSERT_TRUE(ended) << "the Launcher did not end";
            const long peak = TimeFigure(Read(report), "Maximum resident set size (kbytes)");
            char line[300];
            std::snprintf(line, sizeof line, "| %s | %s | %d | %.2f | %ld |", place.name, kind.name,
                          launcher.ExitCode(), seconds, peak / 1024);
            figures.push_back(line);
            EXPECT_EQ(launcher.ExitCode(), 0);
            EXPECT_GT(peak, 0);
            EXPECT_LT(peak, kMemoryBoundKb);
            EXPECT_TRUE(testwait::Until([&] { return fs::exists(run + "/arguments.txt"); })) << "no program started";
            // A downloaded file read while it grows may be read whole before it passes its bound.
            if (!(std::string(place.name) == "the downloaded file" && kind.cause.empty() &&
                  std::string(kind.name).find("growing") != std::string::npos)) {
                EXPECT_FALSE(fs::exists(run + "/proj/AREAFACTORS.CBP")) << "installed";
            }
            specialfiles::Clear(path);
        }
    }
    std::fprintf(stderr, "| Launcher, in the place of | kind | exit | seconds | max RSS (MB) |\n");
    for (const std::string& figure : figures) std::fprintf(stderr, "%s\n", figure.c_str());
}

// Whether process pid has path open.
bool HoldsOpen(int pid, const std::string& path)
{
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec).string() == path) return true;
    return false;
}

// Two Launchers started together while another update holds the project folder: both wait at
// its lock and change nothing; once it is free, one installs the row, the other finds nothing
// left to do, both start the program, and nothing of the hand-off stays in the temporary folder.
TEST_F(LauncherRun, TwoLaunchersWaitForTheUpdateHoldingTheFolder)
{
    PendingRow("AREAFACTORS.CBP", "new area factors", false);
    Write(run + "/proj/AREAFACTORS.CBP", "old");
    const std::string lockPath = run + "/proj/.kwd-update.lock";
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    platform::process::Process first, second;
    ASSERT_TRUE(first.Start({TestEnv("LAUNCHER"), "one.est"}, run));
    ASSERT_TRUE(second.Start({TestEnv("LAUNCHER"), "two.est"}, run));
    bool ended = false;
    EXPECT_TRUE(testwait::Until([&] {
        ended = ended || first.Wait(0) || second.Wait(0);
        return ended || (HoldsOpen(first.Id(), lockPath) && HoldsOpen(second.Id(), lockPath));
    }));
    EXPECT_FALSE(ended) << "a Launcher applied while the folder was held";
    EXPECT_EQ(Read(run + "/proj/AREAFACTORS.CBP"), "old");
    ::flock(held, LOCK_UN);
    ::close(held);
    ASSERT_TRUE(first.Wait(kEndsWithin));
    ASSERT_TRUE(second.Wait(kEndsWithin));
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(Read(run + "/proj/AREAFACTORS.CBP"), "new area factors");
    EXPECT_TRUE(fs::is_empty(run + "/tmp"));
    EXPECT_FALSE(fs::exists(run + "/proj/.kwd-apply.journal"));
}

// The id of the process holding the flock on path; 0 when none does.
pid_t FlockHolder(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id;
        if (!(fields >> number >> kind >> mode >> access >> pid >> id) || kind != "FLOCK") continue;
        const size_t colon = id.rfind(':');
        if (colon != std::string::npos && id.substr(colon + 1) == std::to_string(st.st_ino)) return std::stoi(pid);
    }
    return 0;
}

// Changes to a folder's files (made, written, renamed, removed) as they happen.
class FolderChanges {
public:
    explicit FolderChanges(const std::string& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
    }
    ~FolderChanges() { ::close(m_fd); }
    // The changes seen within waitMs (the lock file's left out).
    int Take(int waitMs)
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0) return 0;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        int changes = 0;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len == 0 || std::string(event->name) != ".kwd-update.lock") ++changes;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return changes;
    }

private:
    int m_fd;
};

// Two Launchers started together on a pending group, the first (which takes the folder) killed
// after the k-th change it makes there, for a spread of k over its whole install: once both have
// ended the group is wholly old or wholly new, the program was started once by each Launcher
// that was not killed, and one more start leaves the group new with nothing of the hand-off left.
TEST_F(LauncherRun, TwoLaunchersStartedTogetherWithOneKilledNeverLeaveTheGroupMixed)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"A.DAT", std::string(1200000, 'a')},
        {"B.DAT", std::string(800000, 'b')},
        {"C.DAT", std::string(1000000, 'c')}};
    const std::string starts = run + "/starts.txt";
    ::setenv("STANDIN_STARTS", starts.c_str(), 1);
    auto reset = [&] {
        std::error_code ignored;
        fs::remove_all(run + "/proj", ignored);
        fs::create_directories(run + "/proj");
        Write(run + "/proj/A.DAT", "old a");
        Write(run + "/proj/C.DAT", "old c");
        Write(starts, "");
        std::string table =
            "FileName,FileGroup,CRC,size,VersionID,UpdateDate,Force Download,Snoozable,Can Back Version,HomeDir,"
            "NeedsDecompression,FTPFile,FTPFileCheckSum,LZWCompressedFile,LZWCompressedFileCheckSum,Command,"
            "ZipCommand,DependancyOrder,InterestedParties,UpgradeStatus,DownLoadCacheFile\r\n";
        for (const auto& [name, bytes] : rows)
            table += name + ",Main,,,,7/1/2026 10:00:00,1,0,0,,0,,,,,,,,,Downloaded," + CacheFile(bytes) + "\r\n";
        const std::string key = "Software\\Tolvane\\KWD\\sample";
        SetValue(key, "DefaultPath", run + "/proj");
        SetValue(key, "ContentFileName", CacheFile(table));
        SetValue(key, "ContentFileMode", "All");
        SetValue(key, "ContentFileTarget", "A.DAT");
    };
    auto group = [&] {
        const bool old = Read(run + "/proj/A.DAT") == "old a" && !fs::exists(run + "/proj/B.DAT") &&
                         Read(run + "/proj/C.DAT") == "old c";
        bool fresh = true;
        for (const auto& [name, bytes] : rows) fresh = fresh && Read(run + "/proj/" + name) == bytes;
        return old ? "old" : fresh ? "new" : "mixed";
    };
    auto startsOf = [&](pid_t pid) {
        std::istringstream lines(Read(starts));
        int count = 0;
        for (std::string line; std::getline(lines, line);) count += line == std::to_string(pid);
        return count;
    };
    // A Launcher that has started the program only waits out its ten seconds: it is ended then.
    auto endOnceStarted = [&](platform::process::Process& launcher) {
        EXPECT_TRUE(testwait::Until([&] { return startsOf(launcher.Id()) > 0 || launcher.Wait(0); }));
        if (!launcher.Wait(0)) launcher.Terminate();
    };
    const std::string lockPath = run + "/proj/.kwd-update.lock";
    // Starts the first Launcher, then the second once the first holds the folder; the first is
    // killed after killAfter changes (never when negative). The changes the first made.
    auto startTwo = [&](int killAfter, bool& killed) {
        FolderChanges changes(run + "/proj");
        platform::process::Process first, second;
        EXPECT_TRUE(first.Start({TestEnv("LAUNCHER"), "one.est"}, run));
        if (!testwait::Until([&] { return FlockHolder(lockPath) == first.Id() || !first.Running(); }) ||
            !first.Running()) {
            ADD_FAILURE() << "the first Launcher never held the folder";
            first.Terminate();
            return -1;
        }
        EXPECT_TRUE(second.Start({TestEnv("LAUNCHER"), "two.est"}, run));
        int seen = 0;
        killed = false;
        testwait::Until([&] {
            seen += changes.Take(20);
            if (killAfter >= 0 && seen >= killAfter && first.Running()) {
                ::kill(first.Id(), SIGKILL);
                killed = true;
            }
            return killed || startsOf(first.Id()) > 0 || !first.Running();
        });
        if (killed) {
            EXPECT_TRUE(first.Wait(kEndsWithin));
        } else {
            endOnceStarted(first);
        }
        endOnceStarted(second);
        EXPECT_EQ(startsOf(first.Id()), killed ? 0 : 1);
        EXPECT_EQ(startsOf(second.Id()), 1);
        return seen;
    };

    reset();
    bool killed = false;
    const int total = startTwo(-1, killed);
    ASSERT_GT(total, 6) << "the install made too few changes to be seen";
    ASSERT_EQ(group(), std::string("new"));
    std::map<std::string, int> outcomes;
    int kills = 0;
    for (int i = 0; i <= 12; ++i) {
        const int killAfter = (total - 2) * i / 12;
        SCOPED_TRACE("killed after change " + std::to_string(killAfter) + " of " + std::to_string(total));
        reset();
        startTwo(killAfter, killed);
        kills += killed;
        const std::string afterBoth = group();
        ++outcomes[afterBoth];
        EXPECT_NE(afterBoth, "mixed") << "right after both ended";
        platform::process::Process next;
        ASSERT_TRUE(next.Start({TestEnv("LAUNCHER"), "three.est"}, run));
        endOnceStarted(next);
        EXPECT_EQ(startsOf(next.Id()), 1);
        EXPECT_EQ(group(), std::string("new"));
        EXPECT_FALSE(fs::exists(run + "/proj/.kwd-apply.journal"));
        EXPECT_EQ(Value("Software\\Tolvane\\KWD\\sample", "ContentFileName"), "");
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(run + "/tmp")) left.insert(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    }
    ::unsetenv("STANDIN_STARTS");
    EXPECT_EQ(kills, 13) << "a kill came too late: the first Launcher had started the program";
    std::string figures = std::to_string(kills) + " kills over " + std::to_string(total) + " changes; after both:";
    for (const auto& [state, count] : outcomes) figures += " " + state + " " + std::to_string(count);
    RecordProperty("figures", figures);
    std::cout << figures << std::endl;
}

// The progress bars in a picture of the window: rows holding the bar colour (saturated blue)
// group into bands; a band is part-filled when the trough continues right of its last blue pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool IsBarColour(uint32_t p)
{
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return b > 150 && b - r > 60 && b - g > 20;
}

int PartFilledBars(const Image& image)
{
    const uint32_t background = image.At(1, image.height - 2);
    int bands = 0, partFilled = 0;
    bool inBand = false, bandPart = false;
    for (int y = 0; y < image.height; ++y) {
        int lastBlue = -1, firstBlue = -1, lastOther = -1;
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            if (IsBarColour(p)) {
                if (firstBlue < 0) firstBlue = x;
                lastBlue = x;
            } else if (p != background && firstBlue >= 0) {
                lastOther = x;
            }
        }
        const bool blueRow = lastBlue - firstBlue >= 3;
        if (blueRow && !inBand) {
            inBand = true;
            bandPart = false;
            ++bands;
        }
        if (blueRow && lastOther > lastBlue + 10) bandPart = true;
        if (!blueRow && inBand) {
            inBand = false;
            partFilled += bandPart;
        }
    }
    return partFilled;
}

Image Capture(Display* display, Window window)
{
    Image image;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return image;
    XImage* x = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int xx = 0; xx < image.width; ++xx)
            image.pixels[static_cast<size_t>(y) * image.width + xx] = static_cast<uint32_t>(XGetPixel(x, xx, y));
    XDestroyImage(x);
    return image;
}

void SavePpm(const Image& image, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t p : image.pixels) out << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
}

TEST_F(LauncherRun, BothBarsArePartFilledWhileALargeFileIsExpanded)
{
    // About 48 MB whose expansion takes long enough to be seen: a 4093-byte random run repeated.
    constexpr size_t kPeriod = 4093;
    std::string plain(48u << 20, '\0');
    uint32_t seed = 1;
    for (size_t i = 0; i < kPeriod; ++i) {
        seed = seed * 1103515245u + 12345u;
        plain[i] = static_cast<char>(seed >> 24);
    }
    for (size_t at = kPeriod; at < plain.size(); at *= 2)
        std::memcpy(&plain[at], plain.data(), std::min(at, plain.size() - at));
    PendingRow("LARGE.BIN", packlib_test::PackRepeating(plain, kPeriod), true);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    tutorlaunch::ProcessWindows windows;
    platform::process::Process launcher;
    ASSERT_TRUE(launcher.Start({TestEnv("LAUNCHER")}, run));
    Image best;
    int bestBars = 0;
    while (!launcher.Wait(20) && bestBars < 2) {
        for (const auto& window : windows.Of(launcher.Id())) {
            // The Launcher's window carries the name CostDesk's windows carry.
            if (window.title != "Pravik") continue;
            Image image = Capture(display, static_cast<Window>(window.id));
            const int bars = image.width > 0 ? PartFilledBars(image) : 0;
            if (bars > bestBars || best.width == 0) best = std::move(image), bestBars = bars;
        }
    }
    XCloseDisplay(display);
    if (best.width > 0) SavePpm(best, TestEnv("OUTPUT_FOLDER", "/launcher_progress.ppm"));
    EXPECT_EQ(bestBars, 2) << "picture in " << TestEnv("OUTPUT_FOLDER", "/launcher_progress.ppm");
    ASSERT_TRUE(launcher.Wait(kEndsWithin));
    EXPECT_EQ(launcher.ExitCode(), 0);
    EXPECT_EQ(Read(run + "/proj/LARGE.BIN") == plain, true);
}

}  // namespace
