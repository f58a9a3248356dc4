// Helpers of the window tests: waiting for events, and reading screen pixels.
//
// A window test waits for the event it needs (PumpUntil on the state that event leaves); the bound
// only proves that the wait ends. A step that must show that something does NOT happen flushes
// what is queued (Flush) and then checks. No test waits a fixed time.
#pragma once

#include <wx/app.h>
#include <wx/image.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <vector>

namespace wxtest {

// The bound of a window test's wait: it only proves that the wait ends (the waits take well under
// a second on a quiet machine, and a few seconds under the sanitizers on a busy one).
inline constexpr int kBoundMs = 120000;

// Runs pending events (X events, queued events, idle handlers and idle deletions) once.
inline void PumpOnce()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// Where a wait stands in a test (the builtins take the caller's place as default arguments; both
// compilers have them, while clang 14 lacks std::source_location over libstdc++).
struct WaitSite {
    const char* file;
    unsigned line;
};

// With TOLVANE_WAIT_LOG set, each wait reports where it is and how long it took (the figures the
// bounds are set from).
inline void LogWait(const WaitSite& where, std::chrono::steady_clock::time_point since, bool held)
{
    static const bool log = std::getenv("TOLVANE_WAIT_LOG") != nullptr;
    if (!log) return;
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    std::fprintf(stderr, "wait %s:%u %.1f ms%s\n", where.file, where.line, ms,
                 held ? "" : " (not held)");
}

// Runs pending events until done() holds or limitMs pass (a bound that only proves an end);
// whether done() held.
template <typename Done>
bool PumpUntil(Done done, int limitMs = kBoundMs, WaitSite where = {__builtin_FILE(), __builtin_LINE()})
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            LogWait(where, start, false);
            return false;
        }
        PumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LogWait(where, start, true);
    return true;
}

// Runs everything queued so far, so that a test can then check that something did NOT happen.
// First a round trip to the X server: once its reply is in, every event the server sent before it
// is in the toolkit's queue. Then a marker is posted behind the queued events and events are run
// until it has run; the pass that runs it goes on until the queue is empty, so every event queued
// before it (and those they queued in turn) has been handled. Whether the marker ran.
inline bool Flush(int limitMs = kBoundMs, WaitSite where = {__builtin_FILE(), __builtin_LINE()})
{
    using DefaultDisplay = void* (*)();
    using Sync = void (*)(void*);
    static const auto defaultDisplay = reinterpret_cast<DefaultDisplay>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static const auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
    if (defaultDisplay && sync)
        if (void* display = defaultDisplay()) sync(display);
    bool ran = false;
    wxTheApp->CallAfter([&ran] { ran = true; });
    if (!PumpUntil([&ran] { return ran; }, limitMs, where)) return false;
    PumpOnce(); // the idle handlers and deletions the handled events asked for
    return true;
}

// Destroys a window and waits until it is deleted (top-level windows go at idle time); whether it
// was.
inline bool Destroy(wxWindow* window, int limitMs = kBoundMs,
                    WaitSite where = {__builtin_FILE(), __builtin_LINE()})
{
    if (window == nullptr) return true;
    wxWeakRef<wxWindow> ref(window);
    window->Destroy();
    return PumpUntil([&ref] { return !ref; }, limitMs, where);
}

// Destroys, when a test ends (an assertion that failed half-way included), the windows it made that
// are still up, one after the other in the order they were added (children before their parents,
// as the program closes them), each deleted before the next goes. Declared after the objects those
// windows use, so that no window outlives them.
class WindowsGuard {
public:
    WindowsGuard() = default;
    WindowsGuard(std::initializer_list<wxWindow*> windows)
    {
        for (wxWindow* window : windows) Add(window);
    }
    WindowsGuard(const WindowsGuard&) = delete;
    WindowsGuard& operator=(const WindowsGuard&) = delete;
    void Add(wxWindow* window) { m_windows.emplace_back(window); }
    ~WindowsGuard()
    {
        for (wxWeakRef<wxWindow>& window : m_windows)
            if (window) Destroy(window);
    }

private:
    std::vector<wxWeakRef<wxWindow>> m_windows;
};

// What the screen shows in a rectangle (screen coordinates), read from the X server's root window
// over a connection of its own (wxScreenDC keeps an old copy of the screen under GTK 3).
wxImage Screenshot(const wxRect& rect);

inline bool Near(const wxImage& image, int x, int y, int r, int g, int b, int tolerance = 8)
{
    return std::abs(image.GetRed(x, y) - r) <= tolerance && std::abs(image.GetGreen(x, y) - g) <= tolerance &&
           std::abs(image.GetBlue(x, y) - b) <= tolerance;
}

} // namespace wxtest
