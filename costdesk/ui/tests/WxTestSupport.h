// Helpers of the window tests: letting queued events run, and reading screen pixels.
#pragma once

#include <wx/app.h>
#include <wx/image.h>
#include <wx/utils.h>


#include <chrono>
#include <thread>

namespace wxtest {

// Runs pending events (paints, idle deletions) for about ms milliseconds.
inline void Pump(int ms = 100)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// Runs pending events until done() holds or limitMs pass (a bound that only proves an end);
// whether done() held.
template <typename Done>
bool PumpUntil(Done done, int limitMs = 60000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the screen shows in a rectangle (screen coordinates), read from the X server's root window
// over a connection of its own (wxScreenDC keeps an old copy of the screen under GTK 3).
wxImage Screenshot(const wxRect& rect);

inline bool Near(const wxImage& image, int x, int y, int r, int g, int b, int tolerance = 8)
{
    return std::abs(image.GetRed(x, y) - r) <= tolerance && std::abs(image.GetGreen(x, y) - g) <= tolerance &&
           std::abs(image.GetBlue(x, y) - b) <= tolerance;
}

} // namespace wxtest
