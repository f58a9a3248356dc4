// Waiting in window tests: for an event the toolkit delivers, never for a fixed time. The bounds
// only prove that a wait ends (see TestWait.h).
#pragma once

#include "cmake/TestWait.h"

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

namespace testwait {

// One turn of the toolkit's loop: what the display server sent, posted events, idle handlers
// (where destroyed windows are deleted).
inline void Turn()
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
    std::fprintf(stderr, "wait %s:%u %.1f ms%s\n", where.file, where.line, ms, held ? "" : " (not held)");
}

// Turns the loop until done() holds or bound passes; whether it held.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds bound = kBound, WaitSite where = {__builtin_FILE(), __builtin_LINE()})
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            LogWait(where, start, false);
            return false;
        }
        Turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LogWait(where, start, true);
    return true;
}

// Handles everything queued before the call, so that a test can then check that something did NOT
// happen. First a round trip to the X server: once its reply is in, every event the server sent
// before it is in the toolkit's queue. Then a marker is posted behind the queued events and the
// loop turns until it has run; the pass that runs it goes on until the queue is empty, so every
// event queued before it (and those they queued in turn) has been handled; a last turn runs the
// idle handlers and deletions they asked for. Whether the marker ran.
inline bool Flush(std::chrono::milliseconds bound = kBound, WaitSite where = {__builtin_FILE(), __builtin_LINE()})
{
    using DefaultDisplay = void* (*)();
    using Sync = void (*)(void*);
    static const auto defaultDisplay = reinterpret_cast<DefaultDisplay>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static const auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
    if (defaultDisplay && sync)
        if (void* display = defaultDisplay()) sync(display);
    auto ran = std::make_shared<bool>(false);
    wxTheApp->CallAfter([ran] { *ran = true; });
    if (!PumpUntil([&] { return *ran; }, bound, where)) return false;
    Turn();
    return true;
}

// Whether a top-level window destroyed earlier is deleted yet (the pointer is only compared).
inline bool Deleted(const wxWindow* window)
{
    return std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), window) == wxTopLevelWindows.end();
}

// Destroys a top-level window and waits until it is deleted (at the loop's idle time).
inline bool DestroyAndWait(wxWindow* window, std::chrono::milliseconds bound = kBound)
{
    window->Destroy();
    return PumpUntil([window] { return Deleted(window); }, bound);
}

// Destroys a top-level window when the scope ends, unless it was destroyed already, and waits for
// its deletion: a test that stops at a failed assertion leaves no window behind to outlive the
// objects it shows. Declared after those objects, it runs before they go.
class DestroyedAtExit {
public:
    explicit DestroyedAtExit(wxWindow* window = nullptr) : m_window(window), m_address(window) {}
    DestroyedAtExit(const DestroyedAtExit&) = delete;
    DestroyedAtExit& operator=(const DestroyedAtExit&) = delete;
    ~DestroyedAtExit()
    {
        if (m_window && !m_window->IsBeingDeleted()) m_window->Destroy();
        if (m_address) PumpUntil([this] { return Deleted(m_address); });
    }
    void Watch(wxWindow* window)
    {
        m_window = window;
        m_address = window;
    }

private:
    wxWeakRef<wxWindow> m_window;
    const wxWindow* m_address;
};

// Records the windows that received a paint event from the moment it is made. A window is painted
// once it is on the screen, sized and laid out, which is what a test looking at it needs.
class PaintSeen : public wxEventFilter {
public:
    PaintSeen() { wxEvtHandler::AddFilter(this); }
    ~PaintSeen() override { wxEvtHandler::RemoveFilter(this); }
    PaintSeen(const PaintSeen&) = delete;
    PaintSeen& operator=(const PaintSeen&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_PAINT) m_painted.insert(event.GetEventObject());
        return Event_Skip;
    }
    bool Painted(const wxWindow* window) const { return m_painted.count(const_cast<wxWindow*>(window)) != 0; }
    void Forget() { m_painted.clear(); }

private:
    std::set<wxObject*> m_painted;
};

// Shows a window and waits until it has been painted; whether it was.
inline bool ShowAndWaitPainted(wxWindow* window, std::chrono::milliseconds bound = kBound)
{
    PaintSeen seen;
    window->Show();
    return PumpUntil([&] { return seen.Painted(window); }, bound);
}

// Repaints a shown window now and waits until its paint has been handled; whether it was.
inline bool RepaintAndWait(wxWindow* window, std::chrono::milliseconds bound = kBound)
{
    PaintSeen seen;
    window->Refresh();
    return PumpUntil([&] { return seen.Painted(window); }, bound);
}

} // namespace testwait
