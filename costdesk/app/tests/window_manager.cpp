#include "costdesk/app/tests/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

bool WindowManagerRuns()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool runs = false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            runs = count == 1 && *reinterpret_cast<Window*>(data) != 0;
            XFree(data);
        }
    }
    XCloseDisplay(display);
    return runs;
}

bool TestWindowManager::Start(int timeoutSeconds)
{
    if (WindowManagerRuns()) return true;
    if (!m_manager.Start({"openbox", "--sm-disable"})) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (WindowManagerRuns()) return true;
        if (!m_manager.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TestWindowManager::~TestWindowManager()
{
    if (m_manager.Id() > 0 && m_manager.Running()) m_manager.Terminate();
}
