/*
 * Finds the viewable windows of a process over one X connection, opened when the object is made
 * and closed when it goes. Of takes window ids from Candidates, drops those not viewable, compares
 * WindowPid with the pid asked for and adds the title; Raise later takes such an entry back. Both
 * property readers and the client list go through Property, which copies Xlib's data so that its
 * callers free nothing. Without a connection Of gives an empty list and Raise does nothing.
 */
#include "launchers/tutorlaunch/ProcessWindows.h"

#include <cstdlib>
#include <string>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tutorlaunch {

namespace {

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

// Errors of windows that went away meanwhile are expected; they must not end the program.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Reads at most 4096 units of 32 bits (16 KB) of the property. A true result can still come with
// count 0 or with another format than expected, so a caller checks both before it reads a value.
bool Property(Display* display, Window window, Atom name, Atom type, std::vector<unsigned char>& bytes, int& format,
              unsigned long& count)
{
    Atom actual = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        data == nullptr)
        return false;
    // Xlib hands out format 32 items as long, which takes 8 bytes on 64-bit Linux: 3 window ids
    // are 24 bytes there, not 12.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    bytes.assign(data, data + count * unit);
    XFree(data);
    return actual != 0;
}

// Gives -1 for a window without a usable process id; no running process has that id, so Of passes
// over the window.
long WindowPid(Display* display, Window window)
{
    std::vector<unsigned char> bytes;
    int format = 0;
    unsigned long count = 0;
    static Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    if (!Property(display, window, pidAtom, XA_CARDINAL, bytes, format, count) || format != 32 || count < 1) return -1;
    return *reinterpret_cast<const long*>(bytes.data());
}

std::string WindowTitle(Display* display, Window window)
{
    std::vector<unsigned char> bytes;
    int format = 0;
    unsigned long count = 0;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (Property(display, window, netName, utf8, bytes, format, count) && format == 8 && count > 0)
        return std::string(bytes.begin(), bytes.end());
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Top-level windows: the window manager's client list when there is one, else the root's
// children and (for window managers that reparent) their children.
std::vector<Window> Candidates(Display* display)
{
    std::vector<Window> windows;
    const Window root = DefaultRootWindow(display);
    std::vector<unsigned char> bytes;
    int format = 0;
    unsigned long count = 0;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    if (Property(display, root, clientList, XA_WINDOW, bytes, format, count) && format == 32) {
        // An empty list is an answer too: it returns no windows and does not fall through to the
        // tree walk.
        const auto* ids = reinterpret_cast<const long*>(bytes.data());
        windows.assign(ids, ids + count);
        return windows;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &childCount)) return windows;
    for (unsigned i = 0; i < childCount; ++i) {
        // Child and grandchildren are both kept: under a reparenting window manager the child is a
        // frame, and the program's own window, which carries the process id, sits inside it.
        windows.push_back(children[i]);
        Window* inner = nullptr;
        unsigned int innerCount = 0;
        if (XQueryTree(display, children[i], &rootReturn, &parent, &inner, &innerCount)) {
            windows.insert(windows.end(), inner, inner + innerCount);
            if (inner) XFree(inner);
        }
    }
    if (children) XFree(children);
    return windows;
}

}  // namespace

ProcessWindows::ProcessWindows()
{
    if (std::getenv("DISPLAY") == nullptr) return;
    m_display = XOpenDisplay(nullptr);
    // The handler holds for the whole process, not just this connection. Xlib's default one would
    // exit the program when a window closes between the listing and a query about it.
    if (m_display) XSetErrorHandler(&IgnoreErrors);
}

ProcessWindows::~ProcessWindows()
{
    if (m_display) XCloseDisplay(AsDisplay(m_display));
}

std::vector<ProcessWindow> ProcessWindows::Of(pid_t pid)
{
    std::vector<ProcessWindow> found;
    Display* display = AsDisplay(m_display);
    if (display == nullptr) return found;
    for (Window window : Candidates(display)) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
        if (WindowPid(display, window) != pid) continue;
        found.push_back({window, WindowTitle(display, window)});
    }
    return found;
}

void ProcessWindows::Raise(const ProcessWindow& window)
{
    Display* display = AsDisplay(m_display);
    if (display == nullptr) return;
    XRaiseWindow(display, static_cast<Window>(window.id));
    // No event loop reads this connection, so without the flush the request could stay in Xlib's
    // buffer.
    XFlush(display);
}

}  // namespace tutorlaunch
