// The built QLT started as a user starts it, under a window manager, with something other than a
// plain file in the place of each file it reads at start: the estimate it is given, its customer
// store, its settings and the earlier text form of its settings. Each kind (a pipe with no writer,
// a link to /dev/zero, a folder, a link to nothing, a loop of links, a sparse file of 1 GB, a file
// growing while read) must end promptly with a message naming the file and what stands there, in
// bounded memory (the peak /usr/bin/time -v reports), and QLT must then go on: its window comes
// up and closes when asked, as a window manager asks.
#include "cmake/TestEnv.h"
#include "cmake/TestSkip.h"
#include "costdesk/app/tests/WindowManager.h"
#include "jobcost/qlt/tests/QltTestSupport.h"
#include "platform/file/tests/SpecialFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Xlib last: its macros would clash with the headers above.
#include "jobcost/qlt/tests/XWindows.h"

namespace qlt::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A start of QLT takes a few seconds on a quiet machine; a run that waits on a pipe never ends.
constexpr int kEndsWithinSeconds = 120;
// About 100 MB at a quiet start; far below what reading /dev/zero or a 1 GB file whole costs.
constexpr long kMemoryBoundKb = 1000 * 1024;
constexpr const char* kTimeProgram = "/usr/bin/time";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A line of /usr/bin/time -v's report: "\tMaximum resident set size (kbytes): 98765".
long TimeFigure(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label + ": ");
    return at == std::string::npos ? -1 : std::atol(report.c_str() + at + label.size() + 2);
}

// The process /usr/bin/time started.
long ChildOf(long pid)
{
    std::istringstream children(ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    long child = -1;
    children >> child;
    return child;
}

struct RunSeen {
    double secondsToSettle = -1;  // until the window shows what it should, every box answered
    int boxes = 0;                // boxes titled with QLT's name before that (not those at the close)
    std::vector<std::string> otherWindows;
    std::string finalTitle;
    int exitCode = -1;
    long peakKb = -1;
    std::string errors;
};

class QltSpecialFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_run = TempFolder("qlt-special");
        fs::create_directories(s_run + "/Estimates");
        s_registry = std::make_unique<TempRegistry>();
        ::setenv("XDG_DATA_HOME", (s_run + "/data").c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        for (const char* library :
             {TestEnv("FORMATSHIFT_LIBRARY"), TestEnv("ESTREADER_LIBRARY"), TestEnv("REPORTCTL_LIBRARY")})
            ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", library}), 0) << library;
    }
    static void TearDownTestSuite()
    {
        s_registry.reset();
        std::error_code ec;
        fs::remove_all(s_run, ec);
    }
    void SetUp() override
    {
        if (::access(kTimeProgram, X_OK) != 0) SKIP_FOR_WANT_OF("/usr/bin/time (scripts/install-deps installs it)");
        display = XOpenDisplay(nullptr);
        if (!display) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");
        ASSERT_TRUE(manager.Start()) << "no window manager came up on the display";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override
    {
        if (display) XCloseDisplay(display);
    }

    static std::string Store() { return s_run + "/data/tolvane/Quillet/CustInfo.txt"; }

    // Starts QLT under /usr/bin/time, answers every box and dialog it shows (as a window manager
    // closes them) until its window carries expectedTitle, then closes the window and answers
    // what closing asks, and returns what was seen.
    RunSeen Run(const std::vector<std::string>& arguments, const std::string& expectedTitle,
                specialfiles::GrowingFile* growing = nullptr)
    {
        RunSeen seen;
        const std::string report = s_run + "/time.txt", errors = s_run + "/stderr.txt";
        fs::remove(report);
        std::vector<std::string> argv{kTimeProgram, "-v", "-o", report, TestEnv("QLT_PROGRAM")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::process::Process timer;
        {
            const int saved = ::dup(2);
            const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(file, 2);
            const bool started = timer.Start(argv);
            ::dup2(saved, 2);
            ::close(saved);
            ::close(file);
            EXPECT_TRUE(started);
            if (!started) return seen;
        }
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::seconds(kEndsWithinSeconds);
        long qlt = -1;
        while (qlt <= 0 && timer.Running() && Clock::now() < deadline) {
            qlt = ChildOf(timer.Id());
            if (qlt <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        struct End {
            platform::process::Process& timer;
            long& qlt;
            ~End()
            {
                if (timer.Running()) {
                    if (qlt > 0) ::kill(static_cast<pid_t>(qlt), SIGKILL);
                    timer.Wait(10000);
                }
            }
        } end{timer, qlt};
        // The main window is maximised; a box with a long text may be as wide, never as tall.
        const auto isMain = [](const ShownWindow& w) {
            return w.width > 800 && w.height > 500 && w.title.rfind("Quillet", 0) == 0;
        };
        const auto isSplash = [](const ShownWindow& w) { return w.width == 420 && w.height == 240; };
        std::vector<Window> answered;
        // Answers the smallest box or dialog shown; true when one was shown.
        auto answerOne = [&](std::vector<ShownWindow> shown) {
            shown.erase(std::remove_if(shown.begin(), shown.end(),
                                       [&](const ShownWindow& w) { return isMain(w) || isSplash(w) || w.title.empty(); }),
                        shown.end());
            if (shown.empty()) return false;
            const ShownWindow& box = *std::min_element(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
                return a.width * a.height < b.width * b.height;
            });
            if (std::find(answered.begin(), answered.end(), box.id) == answered.end()) {
                answered.push_back(box.id);
                // Only what is said before the window settles counts; closing may tell more.
                if (box.title == "Quillet" && seen.secondsToSettle < 0) ++seen.boxes;
                else seen.otherWindows.push_back(box.title + " " + std::to_string(box.width) + "x" +
                                                 std::to_string(box.height));
            }
            AskToClose(display, box.id);
            return true;
        };
        auto quietSince = Clock::now();
        while (qlt > 0 && timer.Running() && Clock::now() < deadline) {
            const std::vector<ShownWindow> shown = WindowsOf(display, qlt);
            const bool boxShown = answerOne(shown);
            auto main = std::find_if(shown.begin(), shown.end(), isMain);
            // Settled once no box has come for a while: an open that fails may tell in two boxes.
            if (boxShown || main == shown.end() || main->title != expectedTitle) quietSince = Clock::now();
            if (Clock::now() - quietSince > std::chrono::milliseconds(1500)) {
                seen.secondsToSettle = std::chrono::duration<double>(Clock::now() - start).count();
                seen.finalTitle = main->title;
                if (growing) growing->Stop();
                AskToClose(display, main->id);
                break;
            }
            if (main != shown.end()) seen.finalTitle = main->title;
            std::this_thread::sleep_for(std::chrono::milliseconds(boxShown ? 200 : 50));
        }
        if (growing) growing->Stop();
        // Closing may ask or tell something more; each is answered, and the window asked again
        // to close when none has been up for a while (a box that came after the first ask held
        // it), until QLT has ended.
        auto asked = Clock::now();
        while (seen.secondsToSettle >= 0 && timer.Running() && Clock::now() < deadline) {
            const std::vector<ShownWindow> shown = WindowsOf(display, qlt);
            if (answerOne(shown)) {
                asked = Clock::now();
            } else if (Clock::now() - asked > std::chrono::seconds(10)) {
                for (const ShownWindow& w : shown)
                    if (isMain(w)) AskToClose(display, w.id);
                asked = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (timer.Running())
            for (const ShownWindow& w : WindowsOf(display, qlt))
                seen.otherWindows.push_back("left: '" + w.title + "' " + std::to_string(w.width) + "x" +
                                            std::to_string(w.height));
        if (timer.Wait(0)) {
            seen.exitCode = timer.ExitCode();
            const std::string figures = ReadText(report);
            seen.peakKb = TimeFigure(figures, "Maximum resident set size (kbytes)");
        }
        seen.errors = ReadText(errors);
        return seen;
    }

    // The customer store a link to a store in another folder: QLT started as a user starts it
    // reads it through the link and, closing, writes the file the link names; the link stays.
    // Before, the new store took the link's place and the file the link named kept its old bytes.
    void StoreWrittenThroughALink()
    {
        fs::create_directories(fs::path(Store()).parent_path());
        // A plain start first: QLT writes a store of its own making.
        const RunSeen first = Run({}, "Quillet");
        ASSERT_GE(first.secondsToSettle, 0) << "QLT's window did not come up; it shows " << first.finalTitle
                                            << "; other windows: " << ::testing::PrintToString(first.otherWindows);
        ASSERT_TRUE(fs::is_regular_file(Store())) << "QLT wrote no customer store";
        const std::string real = s_run + "/real/CustInfo.txt";
        fs::create_directories(fs::path(real).parent_path());
        fs::rename(Store(), real);
        const fs::path named = fs::relative(real, fs::path(Store()).parent_path());
        fs::create_symlink(named, Store());
        // A write replaces the file: it gets a new inode.
        const auto inode = [](const std::string& path) {
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
        };
        const ino_t before = inode(real);

        const RunSeen seen = Run({}, "Quillet");
        ASSERT_GE(seen.secondsToSettle, 0) << "QLT's window did not come up; it shows " << seen.finalTitle
                                           << "; other windows: " << ::testing::PrintToString(seen.otherWindows)
                                           << "; boxes " << seen.boxes << "; standard error: " << seen.errors;
        EXPECT_EQ(seen.boxes, 0) << "QLT told something at start";
        EXPECT_EQ(seen.exitCode, 0) << ::testing::PrintToString(seen.otherWindows);
        const bool stillALink = fs::is_symlink(Store());
        EXPECT_TRUE(stillALink) << "the store's link was replaced";
        if (stillALink) {
            EXPECT_EQ(fs::read_symlink(Store()), named);
        }
        EXPECT_NE(inode(real), before) << "the file the link names was not written";
        const std::string after = ReadText(real);
        EXPECT_NE(after.find("<"), std::string::npos) << after.substr(0, 200);
        for (const fs::path& folder : {fs::path(Store()).parent_path(), fs::path(real).parent_path()})
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_EQ(entry.path().filename().string().find("CustInfo.txt."), std::string::npos)
                    << entry.path() << " left";
        // The store back in its place for the other tests.
        fs::remove(Store());
        fs::rename(real, Store());
    }

    static std::string s_run;
    static std::unique_ptr<TempRegistry> s_registry;
    Display* display = nullptr;
    TestWindowManager manager;
};
std::string QltSpecialFiles::s_run;
std::unique_ptr<TempRegistry> QltSpecialFiles::s_registry;

TEST_F(QltSpecialFiles, EveryFileReadAtStartWithEveryKindInItsPlace)
{
    // The place, how QLT is started, the title its window must reach, and where the words for
    // the file must appear: a box of QLT's (boxes > 0) or its standard error.
    struct Place {
        const char* name;
        std::string path;
        std::vector<std::string> arguments;
        std::string title;
        bool toldInABox;
    };
    const std::string registry = s_registry->Folder();
    const std::string special = s_run + "/Estimates/Special.est";
    const Place places[] = {
        {"the estimate it is given", special, {special}, "Quillet", true},
        {"the customer store", Store(), {}, "Quillet", true},
        {"the settings", registry + "/HKEY_CURRENT_USER.db", {}, "Quillet", false},
        {"the earlier text settings", registry + "/HKEY_CURRENT_USER.reg", {}, "Quillet", false},
    };
    fs::create_directories(fs::path(Store()).parent_path());

    // A plain start first: no box, the window comes up, QLT ends with status 0.
    const RunSeen quiet = Run({}, "Quillet");
    ASSERT_GE(quiet.secondsToSettle, 0) << "QLT's window did not open the estimate; it shows " << quiet.finalTitle
                                        << "; other windows: " << ::testing::PrintToString(quiet.otherWindows)
                                        << "; boxes " << quiet.boxes;
    EXPECT_EQ(quiet.boxes, 0);
    EXPECT_EQ(quiet.exitCode, 0) << ::testing::PrintToString(quiet.otherWindows);
    std::vector<std::string> figures;
    char line[400];
    std::snprintf(line, sizeof line, "| plain start | - | %d | %.2f | %ld |", quiet.exitCode, quiet.secondsToSettle,
                  quiet.peakKb / 1024);
    figures.push_back(line);

    // QLT's settings start afresh in the runs that put something in their place (QLT's own root
    // of the settings; the components' registration lies in other roots).
    const auto forgetSettings = [&] {
        std::error_code ec;
        for (const char* name : {".db", ".db-wal", ".db-shm", ".db.gone", ".reg", ".reg.gone"})
            fs::remove(registry + "/HKEY_CURRENT_USER" + name, ec);
    };
    for (const Place& place : places) {
        const bool settings = place.path.starts_with(registry);
        for (const specialfiles::Kind& kind : specialfiles::Kinds()) {
            SCOPED_TRACE(std::string(place.name) + ", " + kind.name);
            const bool growingKind = kind.cause.empty() && std::string(kind.name).find("growing") != std::string::npos;
            specialfiles::GrowingFile growing;
            const std::string kept = place.path + ".kept";
            std::error_code ec;
            if (settings) forgetSettings();
            else fs::rename(place.path, kept, ec);
            ASSERT_TRUE(kind.make(place.path, growing));
            const RunSeen seen = Run(place.arguments, place.title, &growing);
            specialfiles::Clear(place.path);
            fs::remove(place.path + ".gone", ec);
            if (settings) forgetSettings();
            else fs::rename(kept, place.path, ec);
            std::snprintf(line, sizeof line, "| %s | %s | %d | %.2f | %ld |", place.name, kind.name, seen.exitCode,
                          seen.secondsToSettle, seen.peakKb / 1024);
            figures.push_back(line);

            ASSERT_GE(seen.secondsToSettle, 0) << "QLT did not come to its window within " << kEndsWithinSeconds
                                               << " s; it shows " << seen.finalTitle << "; standard error: " << seen.errors;
            EXPECT_GE(seen.exitCode, 0) << "QLT did not end when its window was closed";
            EXPECT_LE(seen.exitCode, 1);
            EXPECT_GT(seen.peakKb, 0);
            EXPECT_LT(seen.peakKb, kMemoryBoundKb);
            EXPECT_EQ(seen.errors.find("bad_alloc"), std::string::npos) << seen.errors;
            // A store read while it grows may be read whole before it passes its bound: zeros, an
            // empty store. An estimate of zeros is damaged at any length.
            if (place.toldInABox && !(growingKind && place.path == Store())) {
                EXPECT_GE(seen.boxes, 1) << "nothing was said";
            } else if (!kind.cause.empty()) {
                EXPECT_NE(seen.errors.find(place.path), std::string::npos) << seen.errors;
                EXPECT_NE(seen.errors.find(kind.cause), std::string::npos) << seen.errors;
            }
        }
    }
    // Last, QLT on its store through a link.
    StoreWrittenThroughALink();
    std::fprintf(stderr, "| QLT, in the place of | kind | exit | seconds to its window | max RSS (MB) |\n");
    for (const std::string& figure : figures) std::fprintf(stderr, "%s\n", figure.c_str());
}

} // namespace
} // namespace qlt::testing
