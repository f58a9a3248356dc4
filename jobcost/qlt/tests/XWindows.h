// The windows a process shows on the X display, seen from outside it as a window manager sees
// them: their titles and sizes, and a close asked as a window manager asks it.
#pragma once

#include <string>
#include <vector>

// Xlib last: its macros would clash with headers included before it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qlt::testing {

struct ShownWindow {
    Window id = 0;
    std::string title;
    int width = 0, height = 0;
};

inline std::string TitleOf(Display* display, Window window)
{
    XTextProperty property{};
    std::string title;
    Atom utf8Name = XInternAtom(display, "_NET_WM_NAME", False);
    if (XGetTextProperty(display, window, &property, utf8Name) && property.value) {
        title.assign(reinterpret_cast<char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

inline long ProcessOf(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* value = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &left, &value) == Success &&
        value) {
        if (items == 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(value));
        XFree(value);
    }
    return pid;
}

// The viewable windows of a process: the root's children, and the windows a window manager has
// put into frames of its own (one level further down).
inline void CollectWindowsOf(Display* display, Window parentWindow, long pid, int depth,
                             std::vector<ShownWindow>& shown)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parentWindow, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (ProcessOf(display, children[i]) == pid)
            shown.push_back({children[i], TitleOf(display, children[i]), attributes.width, attributes.height});
        else if (depth < 2)
            CollectWindowsOf(display, children[i], pid, depth + 1, shown);
    }
    if (children) XFree(children);
}

inline std::vector<ShownWindow> WindowsOf(Display* display, long pid)
{
    std::vector<ShownWindow> shown;
    CollectWindowsOf(display, DefaultRootWindow(display), pid, 0, shown);
    return shown;
}

inline void AskToClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace qlt::testing
