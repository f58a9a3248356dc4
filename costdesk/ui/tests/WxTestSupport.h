// Helpers of the window tests: waiting for events, and reading screen pixels.
//
// A window test waits for the event it needs (PumpUntil on the state that event leaves); the bound
// only proves that the wait ends. A step that must show that something does NOT happen flushes
// what is queued (Flush) and then checks. No test waits a fixed time.
#pragma once

#include "cmake/WxTestWait.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

namespace wxtest {

// The bound of a window test's wait, in milliseconds (testwait::kBound): it only proves that the
// wait ends.
inline constexpr int kBoundMs = static_cast<int>(testwait::kBound.count());

// Runs pending events (X events, queued events, idle handlers and idle deletions) once.
inline void PumpOnce() { testwait::Turn(); }

using testwait::WaitSite;

// Runs pending events until done() holds or limitMs pass (a bound that only proves an end);
// whether done() held.
template <typename Done>
bool PumpUntil(Done done, int limitMs = kBoundMs, WaitSite where = {__builtin_FILE(), __builtin_LINE()})
{
    return testwait::PumpUntil(std::move(done), std::chrono::milliseconds(limitMs), where);
}

// Runs everything queued so far, so that a test can then check that something did NOT happen
// (testwait::Flush). Whether it ran.
inline bool Flush(int limitMs = kBoundMs, WaitSite where = {__builtin_FILE(), __builtin_LINE()})
{
    return testwait::Flush(std::chrono::milliseconds(limitMs), where);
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
