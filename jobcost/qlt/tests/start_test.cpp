// The built QLT as a user starts it: without an estimate it shows the splash, then its window and
// the Open dialog; the dialog closed, the window is shot, then closed as a window manager closes
// it (WM_DELETE_WINDOW), and what a clean exit leaves is checked.
#include "cmake/TestEnv.h"
#include "cmake/TestSkip.h"
#include "costdesk/app/tests/WindowManager.h"
#include "jobcost/qlt/tests/QltTestSupport.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Xlib last: its macros would clash with the headers above.
#include "jobcost/qlt/tests/XWindows.h"

namespace qlt::testing {
namespace {

template <class Found>
std::optional<ShownWindow> WaitForWindow(Display* display, platform::process::Process& program, Found found,
                                         int seconds = 120)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline && program.Running()) {
        for (const ShownWindow& window : WindowsOf(display, program.Id()))
            if (found(window)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Rows of 0xRRGGBB pixels.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Shot Capture(Display* display, Window window)
{
    Shot shot;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = image->width;
    shot.height = image->height;
    shot.pixels.reserve(static_cast<size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) shot.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
}

void SavePpm(const Shot& shot, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << shot.width << ' ' << shot.height << "\n255\n";
    for (uint32_t pixel : shot.pixels) out.put(char(pixel >> 16)).put(char(pixel >> 8)).put(char(pixel));
}

// How many pixels of a rectangle stand out from the background colour (images, text).
int MarkedPixels(const Shot& shot, uint32_t background, int left, int top, int width, int height)
{
    auto channel = [](uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); };
    int marked = 0;
    for (int y = std::max(0, top); y < top + height && y < shot.height; ++y)
        for (int x = std::max(0, left); x < left + width && x < shot.width; ++x) {
            uint32_t p = shot.At(x, y);
            int difference = 0;
            for (int shift : {0, 8, 16}) difference += std::abs(channel(p, shift) - channel(background, shift));
            if (difference > 60) ++marked;
        }
    return marked;
}

TEST(QltStart, SplashMainWindowOpenDialogAndACleanExit)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");
    // As users run it: under a window manager.
    TestWindowManager manager;
    ASSERT_TRUE(manager.Start()) << "no window manager came up on the display";
    // Windows come and go while they are looked at; a vanished one is simply skipped.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string run = TempFolder("qlt-start");
    TempRegistry registry;
    ::setenv("XDG_DATA_HOME", (run + "/data").c_str(), 1);
    for (const char* library :
         {TestEnv("FORMATSHIFT_LIBRARY"), TestEnv("ESTREADER_LIBRARY"), TestEnv("REPORTCTL_LIBRARY")})
        ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", library}), 0) << library;

    // The program's standard error goes to a file of its own: a normal start, open dialog and
    // close say nothing there. The test's display has no session bus, where a desktop keeps the
    // toolkit's own settings (the file dialog's); they are kept in memory instead.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    const std::string errors = run + "/stderr.txt";
    platform::process::Process program;
    {
        const int saved = ::dup(2);
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        ::dup2(file, 2);
        const bool started = program.Start({TestEnv("QLT_PROGRAM")});
        ::dup2(saved, 2);
        ::close(saved);
        ::close(file);
        ASSERT_TRUE(started);
    }
    struct EndProgram {
        platform::process::Process& process;
        ~EndProgram()
        {
            if (process.Running()) process.Terminate();
        }
    } endProgram{program};

    auto splash = WaitForWindow(display, program, [](const ShownWindow& w) { return w.width == 420 && w.height == 240; });
    ASSERT_TRUE(splash) << "no splash appeared";
    auto dialog = WaitForWindow(display, program, [](const ShownWindow& w) { return w.title == "Open Pravik File"; });
    ASSERT_TRUE(dialog) << "no Open dialog appeared";
    auto main = WaitForWindow(display, program,
                              [](const ShownWindow& w) { return w.title == "Quillet" && w.width != 420; });
    ASSERT_TRUE(main) << "no window titled Quillet";
    for (const ShownWindow& w : WindowsOf(display, program.Id()))
        EXPECT_FALSE(w.width == 420 && w.height == 240) << "the splash is gone once the window shows";

    AskToClose(display, dialog->id);
    auto stillOpen = [&] {
        for (const ShownWindow& w : WindowsOf(display, program.Id()))
            if (w.title == "Open Pravik File") return true;
        return false;
    };
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         stillOpen() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(stillOpen()) << "the Open dialog did not close";

    // Below the menu bar, the toolbar's images; at the bottom left, the status text; between them
    // the empty preview. Pictures are taken until the window shows them all (it has painted where
    // the dialog was), at most two minutes.
    const auto painted = [](const Shot& s) {
        if (s.height <= 200) return false;
        const uint32_t background = s.At(s.width / 2, s.height / 2);
        return MarkedPixels(s, background, 0, 28, 120, 40) > 50 &&
               MarkedPixels(s, background, 0, s.height - 20, 150, 20) > 50 &&
               MarkedPixels(s, background, 0, s.height / 2 - 20, s.width, 40) == 0;
    };
    Shot shot = Capture(display, main->id);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !painted(shot) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shot = Capture(display, main->id);
    }
    ASSERT_GT(shot.height, 200);
    SavePpm(shot, TestEnv("OUTPUT_DIR", "/qlt-start.ppm"));
    const uint32_t background = shot.At(shot.width / 2, shot.height / 2);
    EXPECT_GT(MarkedPixels(shot, background, 0, 28, 120, 40), 50) << "no toolbar images at the top";
    EXPECT_GT(MarkedPixels(shot, background, 0, shot.height - 20, 150, 20), 50) << "no status text at the bottom";
    EXPECT_EQ(MarkedPixels(shot, background, 0, shot.height / 2 - 20, shot.width, 40), 0)
        << "the preview shows nothing yet";

    AskToClose(display, main->id);
    ASSERT_TRUE(program.Wait(120000)) << "QLT did not end after WM_DELETE_WINDOW";
    EXPECT_EQ(program.ExitCode(), 0);
    {
        std::ifstream in(errors, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "") << "QLT's standard error at a normal start and close";
    }
    XCloseDisplay(display);

    EXPECT_EQ(ReadRaw(kSettingsKey, "WindowState").bytes, Dword(2));
    const std::string store = ReadBytes(run + "/data/tolvane/Quillet/CustInfo.txt");
    EXPECT_EQ(std::count(store.begin(), store.end(), '\n'), 8);
    std::error_code ec;
    std::filesystem::remove_all(run, ec);
}

// QLT started on an estimate that is not there, under a window manager: every window and box it
// shows (the boxes that say so, then its window) carries QLT's one name; each is closed as a window
// manager closes it until QLT has ended.
TEST(QltStart, EveryBoxOfAStartOnAMissingEstimateCarriesTheProgramsName)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");
    TestWindowManager manager;
    ASSERT_TRUE(manager.Start()) << "no window manager came up on the display";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string run = TempFolder("qlt-missing");
    TempRegistry registry;
    ::setenv("XDG_DATA_HOME", (run + "/data").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    for (const char* library :
         {TestEnv("FORMATSHIFT_LIBRARY"), TestEnv("ESTREADER_LIBRARY"), TestEnv("REPORTCTL_LIBRARY")})
        ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", library}), 0) << library;
    platform::process::Process program;
    ASSERT_TRUE(program.Start({TestEnv("QLT_PROGRAM"), run + "/nothere.est"}));
    struct EndProgram {
        platform::process::Process& process;
        ~EndProgram()
        {
            if (process.Running()) process.Terminate();
        }
    } endProgram{program};

    // The boxes go first (the window under them does not close while one is up), the window last.
    std::map<Window, std::string> seen;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         program.Running() && std::chrono::steady_clock::now() < deadline;) {
        std::vector<ShownWindow> shown;
        for (const ShownWindow& w : WindowsOf(display, program.Id()))
            if (!(w.width == 420 && w.height == 240) && !w.title.empty()) shown.push_back(w), seen[w.id] = w.title;
        std::sort(shown.begin(), shown.end(),
                  [](const ShownWindow& a, const ShownWindow& b) { return a.width * a.height < b.width * b.height; });
        if (!shown.empty()) AskToClose(display, shown.front().id);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(program.Wait(120000)) << "QLT did not end once its windows were closed";
    XCloseDisplay(display);
    // The boxes that tell of the missing file, and the main window.
    EXPECT_GE(seen.size(), 2u);
    for (const auto& [id, title] : seen) EXPECT_EQ(title, "Quillet") << "window " << id;
    std::error_code ec;
    std::filesystem::remove_all(run, ec);
}

} // namespace
} // namespace qlt::testing
