// Starts the built CostDesk in a run folder prepared as `make run` prepares one, finds its main
// window on the X display, keeps a screenshot, closes it as a window manager would
// (WM_DELETE_WINDOW) and checks what a clean exit leaves behind.
#include "cmake/TestEnv.h"
#include "cmake/TestSkip.h"
#include "costdesk/app/tests/RunFolder.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Bounds that only end a run that hangs: on a quiet machine a whole start, screenshot and close
// takes 4 to 7 s.
constexpr auto kWindowWithin = std::chrono::seconds(120);
constexpr int kEndWithinMs = 60000;

// The shared-memory objects the program makes or opens: the launcher's block and event. (Other
// programs of the same user share the namespace, so only these names are compared.)
std::set<std::string> SharedMemoryObjects()
{
    std::set<std::string> names;
    std::string prefix = "tolvane-" + std::to_string(::geteuid()) + "-";
    if (DIR* dir = ::opendir("/dev/shm")) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind(prefix, 0) == 0 &&
                (name.find("PVKCONFIG") != std::string::npos || name.find("LAUNCHER_EVENT") != std::string::npos))
                names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

std::string WindowName(Display* display, Window window)
{
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False), utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (name.empty()) {
        char* plain = nullptr;
        if (XFetchName(display, window, &plain) && plain) {
            name = plain;
            XFree(plain);
        }
    }
    return name;
}

long WindowPid(Display* display, Window window)
{
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// Whether the window is an application's main kind of window: neither a dialog nor a message box
// (which carry the program's name as their title too) nor the splash.
bool NormalWindow(Display* display, Window window)
{
    Atom typeProperty = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, window, typeProperty, 0, 16, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        const Atom* types = reinterpret_cast<Atom*>(data);
        found = format == 32 && count > 0 && types[0] == normal;
        XFree(data);
    }
    return found;
}

// The viewable main window of the process below root whose title holds the text (other tests on
// the same display may show windows of the same title).
Window FindWindow(Display* display, Window root, const std::string& text, long pid)
{
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            WindowName(display, children[i]).find(text) != std::string::npos && WindowPid(display, children[i]) == pid &&
            NormalWindow(display, children[i]))
            found = children[i];
        if (!found) found = FindWindow(display, children[i], text, pid);
    }
    if (children) XFree(children);
    return found;
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Screenshot Capture(Display* display, Window window)
{
    Screenshot shot;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return shot;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = image->width;
    shot.height = image->height;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) shot.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
}

void WritePpm(const Screenshot& shot, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    for (uint32_t p : shot.pixels) {
        char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
}

// Pictures of the window, taken until `painted` holds over one (the program has drawn what the test
// looks at) or two minutes have passed; the last one taken.
template <class Painted>
Screenshot CaptureWhenPainted(Display* display, Window window, Painted painted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    Screenshot shot = Capture(display, window);
    while (!painted(shot) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shot = Capture(display, window);
    }
    return shot;
}

// The most frequent colour of a band of rows and its share of the band.
std::pair<uint32_t, double> DominantColour(const Screenshot& shot, int firstRow, int rows)
{
    std::map<uint32_t, int> counts;
    int total = 0;
    for (int y = firstRow; y < firstRow + rows && y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x, ++total) ++counts[shot.At(x, y)];
    std::pair<uint32_t, int> best{0, 0};
    for (const auto& [colour, n] : counts)
        if (n > best.second) best = {colour, n};
    return {best.first, total ? static_cast<double>(best.second) / total : 0};
}

} // namespace

TEST(CostDeskStart, StartsScreenshotsAndClosesCleanly)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");

    std::string pattern = (std::filesystem::temp_directory_path() / "costdesk-run-XXXXXX").string();
    std::string run = ::mkdtemp(pattern.data());
    ASSERT_NO_FATAL_FAILURE(PrepareRunFolder(run));
    std::set<std::string> shmBefore = SharedMemoryObjects();

    std::vector<std::string> argv{TestEnv("BUILD_FOLDER", "/bin/CostDesk")};
    for (const auto& entry : std::filesystem::directory_iterator(run + "/Estimates"))
        if (entry.path().extension() == ".est") argv.push_back(entry.path().string());
    // The program's standard error goes to a file of its own: a normal start says nothing there
    // (no toolkit warning, no message meant for a window).
    const std::string errors = run + "/stderr.txt";
    platform::process::Process program;
    {
        const int saved = ::dup(2);
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        ::dup2(file, 2);
        const bool started = program.Start(argv);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(file);
        ASSERT_TRUE(started);
    }
    // Whatever fails below, the program does not outlive the test (it holds the test's output).
    struct EndProgram {
        platform::process::Process& process;
        ~EndProgram()
        {
            if (process.Running()) process.Terminate();
        }
    } endProgram{program};

    Window window = 0;
    auto deadline = std::chrono::steady_clock::now() + kWindowWithin;
    while (!window && std::chrono::steady_clock::now() < deadline && program.Running()) {
        window = FindWindow(display, DefaultRootWindow(display), "Pravik", program.Id());
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_NE(window, 0u) << "no window titled Pravik appeared";

    // The status bar is the bottom band: one face colour across, unlike the window area above.
    const auto statusBarShows = [](const Screenshot& s) {
        if (s.width <= 200 || s.height <= 150) return false;
        const std::set<uint32_t> colours(s.pixels.begin(), s.pixels.end());
        const auto [bar, barShare] = DominantColour(s, s.height - 6, 4);
        return colours.size() > 8 && barShare > 0.5 && bar != DominantColour(s, s.height / 2, 4).first;
    };
    Screenshot shot = CaptureWhenPainted(display, window, statusBarShows);
    ASSERT_GT(shot.width, 200);
    ASSERT_GT(shot.height, 150);
    WritePpm(shot, TestEnv("OUTPUT_FOLDER", "/costdesk-start.ppm"));
    std::set<uint32_t> colours(shot.pixels.begin(), shot.pixels.end());
    EXPECT_GT(colours.size(), 8u) << "the screenshot is blank";
    auto [barColour, barShare] = DominantColour(shot, shot.height - 6, 4);
    auto [middleColour, middleShare] = DominantColour(shot, shot.height / 2, 4);
    EXPECT_GT(barShare, 0.5);
    EXPECT_NE(barColour, middleColour);

    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    ASSERT_TRUE(program.Wait(kEndWithinMs)) << "CostDesk did not end after WM_DELETE_WINDOW";
    EXPECT_EQ(program.ExitCode(), 0);
    XCloseDisplay(display);
    {
        std::ifstream in(errors, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "") << "CostDesk's standard error at a normal start and close";
    }

    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_CURRENT_USER, "Software\\Tolvane\\CostDesk\\Settings",
                                "FirstRun"),
              "0");
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_CURRENT_USER, "Software\\Tolvane\\CostDesk\\LastState",
                                "WindowPlacement")
                  .rfind("V5:", 0),
              0u);
    // Nothing the program made outlives it. An object of another program that was there before may
    // have gone meanwhile (the names are per user, and other tests run beside this one).
    std::set<std::string> leftOver;
    for (const auto& name : SharedMemoryObjects())
        if (!shmBefore.count(name)) leftOver.insert(name);
    EXPECT_EQ(leftOver, std::set<std::string>{});

    std::error_code ec;
    std::filesystem::remove_all(run, ec);
}

// The sample costbook opened from the command line shows in its window; closing the program
// closes the book, which keeps the page it showed in its profile section.
TEST(CostDeskStart, OpensTheSampleCostbookInItsWindow)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");

    std::string pattern = (std::filesystem::temp_directory_path() / "costdesk-run-XXXXXX").string();
    std::string run = ::mkdtemp(pattern.data());
    ASSERT_NO_FATAL_FAILURE(PrepareRunFolder(run));
    const std::string book = run + "/Costbooks/Sample.cbk";
    ASSERT_TRUE(std::filesystem::exists(book));
    platform::process::Process program;
    ASSERT_TRUE(program.Start({TestEnv("BUILD_FOLDER", "/bin/CostDesk"), "/NoSplash", book}));
    struct EndProgram {
        platform::process::Process& process;
        ~EndProgram()
        {
            if (process.Running()) process.Terminate();
        }
    } endProgram{program};

    Window window = 0;
    auto deadline = std::chrono::steady_clock::now() + kWindowWithin;
    while (!window && std::chrono::steady_clock::now() < deadline && program.Running()) {
        window = FindWindow(display, DefaultRootWindow(display), "Pravik", program.Id());
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_NE(window, 0u) << "no window titled Pravik appeared";
    // The page's text shows: a good share of the rows of the window's middle half carry more than one
    // colour (a blank or unpainted window has none; the first page of the sample is partly prose).
    const auto textRowsOf = [](const Screenshot& s) {
        int rows = 0;
        for (int y = s.height / 4; y < s.height * 3 / 4; ++y) rows += DominantColour(s, y, 1).second < 0.98;
        return rows;
    };
    Screenshot shot = CaptureWhenPainted(
        display, window, [&](const Screenshot& s) { return s.width > 200 && textRowsOf(s) > s.height / 8; });
    ASSERT_GT(shot.width, 200);
    WritePpm(shot, TestEnv("OUTPUT_FOLDER", "/costdesk-costbook.ppm"));
    EXPECT_GT(textRowsOf(shot), shot.height / 8);

    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    ASSERT_TRUE(program.Wait(kEndWithinMs)) << "CostDesk did not end after WM_DELETE_WINDOW";
    EXPECT_EQ(program.ExitCode(), 0);
    XCloseDisplay(display);

    // Some key below the program's profile holds the book's LastSeenPage.
    namespace reg = platform::registry;
    reg::HKEY root = nullptr;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, "Software\\Tolvane\\CostDesk", 0, reg::KEY_READ, &root),
              ERROR_SUCCESS);
    bool seen = false;
    char name[512];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (reg::RegEnumKeyEx(root, i, name, &size) != ERROR_SUCCESS) break;
        reg::HKEY section = nullptr;
        if (reg::RegOpenKeyEx(root, name, 0, reg::KEY_READ, &section) != ERROR_SUCCESS) continue;
        DWORD type = 0, bytes = 0;
        seen = seen || reg::RegQueryValueEx(section, "LastSeenPage", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS;
        reg::RegCloseKey(section);
    }
    reg::RegCloseKey(root);
    EXPECT_TRUE(seen) << "the costbook did not record the page it showed";

    std::error_code ec;
    std::filesystem::remove_all(run, ec);
}

// An option the program does not know: the usage on standard error and a failing status, before
// any window.
TEST(CostDeskStart, AnUnknownOptionPrintsTheUsage)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "costdesk-run-XXXXXX").string();
    const std::string run = ::mkdtemp(pattern.data());
    const std::string errors = run + "/stderr.txt";
    platform::process::Process program;
    {
        const int saved = ::dup(2);
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        ::dup2(file, 2);
        const bool started = program.Start({TestEnv("BUILD_FOLDER", "/bin/CostDesk"), "--bogus"});
        ::dup2(saved, 2);
        ::close(saved);
        ::close(file);
        ASSERT_TRUE(started);
    }
    ASSERT_TRUE(program.Wait(kEndWithinMs));
    EXPECT_EQ(program.ExitCode(), 2);
    std::ifstream in(errors, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("CostDesk: unknown option --bogus\nusage: CostDesk [FILE]\n", 0), 0u) << text;
    std::error_code ec;
    std::filesystem::remove_all(run, ec);
}
