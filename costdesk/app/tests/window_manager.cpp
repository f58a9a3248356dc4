/*
 * Lets tests work with a real window manager on the X display: find or start one, list client
 * windows, ask one to close, and read its title or state. Each query opens its own display
 * connection and closes it again, so no handle is shared between calls. Without a display the
 * queries answer with false or an empty result. What is known about windows comes from the
 * properties that the manager and the clients set on the root and on the windows themselves.
 */
#include "costdesk/app/tests/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

bool WindowManagerRuns()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool runs = false;
    // True asks only for an existing atom. None means that no client has ever named it on this
    // server, so no manager can have set it.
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
            // Xlib allocates the buffer even for a property of no items, so it is freed whatever
            // the count was.
            XFree(data);
        }
    }
    XCloseDisplay(display);
    return runs;
}

bool TestWindowManager::Start(int timeoutSeconds)
{
    // A manager that already runs is used as it is. Nothing is started then, and the destructor
    // has nothing to end.
    if (WindowManagerRuns()) return true;
    if (!m_manager.Start({"openbox", "--sm-disable"})) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (WindowManagerRuns()) return true;
        // A manager that has exited will not announce itself, so the wait ends before the
        // deadline.
        if (!m_manager.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TestWindowManager::~TestWindowManager()
{
    // Ends only a process this object started itself and that is still alive.
    if (m_manager.Id() > 0 && m_manager.Running()) m_manager.Terminate();
}

namespace {

// The property's 32-bit items (windows, atoms, cardinals); empty when it is not set.
std::vector<unsigned long> ListProperty(Display* display, Window window, const char* name, Atom type)
{
    std::vector<unsigned long> items;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 items are read. A property of another type
    // yields no items.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data) {
        // Xlib hands out 32-bit items as longs, which take 8 bytes each on 64-bit systems, so the
        // buffer must be walked as unsigned long.
        if (format == 32) items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        XFree(data);
    }
    return items;
}

} // namespace

std::vector<unsigned long> StackedClients()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    // The list runs from the bottom window to the top one, so the last entry is the topmost.
    auto clients = ListProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    XCloseDisplay(display);
    return clients;
}

std::vector<unsigned long> ShownClientsOf(long pid, const std::string& type)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    // For "DIALOG" this names _NET_WM_WINDOW_TYPE_DIALOG.
    const Atom wanted = XInternAtom(display, ("_NET_WM_WINDOW_TYPE_" + type).c_str(), False);
    std::vector<unsigned long> shown;
    for (unsigned long client : ListProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        XWindowAttributes attributes;
        const auto pids = ListProperty(display, client, "_NET_WM_PID", XA_CARDINAL);
        const auto types = ListProperty(display, client, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        // A window without a process id or a type is left out, and only the first type, the
        // client's preferred one, is compared. The result keeps the stacking order.
        if (XGetWindowAttributes(display, client, &attributes) && attributes.map_state == IsViewable &&
            pids.size() == 1 && static_cast<long>(pids[0]) == pid && !types.empty() && types[0] == wanted)
            shown.push_back(client);
    }
    XCloseDisplay(display);
    return shown;
}

void AskToClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    // The window may be gone meanwhile: the error that says so ends nothing.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // A request, not a kill: the program receives it like a click on the close button and may
    // still ask or refuse.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Closing the connection also sends what is still buffered, so no separate flush is needed,
    // and an error for a vanished window arrives while the handler is in place.
    XCloseDisplay(display);
}

std::string WindowTitle(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    std::string title;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data) {
        // The items are single bytes here, so count is the length in bytes.
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    // Older clients set only the plain WM_NAME, which XFetchName reads.
    if (title.empty()) {
        char* plain = nullptr;
        if (XFetchName(display, window, &plain) && plain) {
            title = plain;
            XFree(plain);
        }
    }
    XCloseDisplay(display);
    return title;
}

bool KeptAbove(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const auto states = ListProperty(display, window, "_NET_WM_STATE", XA_ATOM);
    // A window without the property gives an empty list and so counts as not kept above.
    const bool above = std::find(states.begin(), states.end(), XInternAtom(display, "_NET_WM_STATE_ABOVE", False)) != states.end();
    XCloseDisplay(display);
    return above;
}
