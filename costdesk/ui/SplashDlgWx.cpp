/*
 * Runs the splash from creation to deletion. Create takes a reference to the picture, makes the
 * dialog, starts the tick timer and the watch on other programs' windows, and then shows it. The
 * timer, a key press and the watch all end in CloseSplash, which acts once and destroys the
 * window. WaitAndClose runs a nested event loop whose state sits on its stack; CloseSplash and the
 * destructor reach that state through m_wait to end the loop.
 */
#include "costdesk/ui/SplashDlgWx.h"

#include "platform/storage/storage.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

// Toolkit and X headers last: Xlib's macros (None, Bool, Status) would clash with wx's.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Another program's window that opens while the splash shows (a question of a program the start
// runs, say) is not left under the splash, which stays above other windows: the splash goes. The
// window manager lists the windows it manages on the root window (_NET_CLIENT_LIST); a window
// new to that list and not of this process closes the splash.
class CSplashDialog::OtherWindows {
public:
    explicit OtherWindows(CSplashDialog& splash) : m_splash(splash)
    {
        // Without an X11 display, as under Wayland, m_root stays null: nothing is watched and the
        // destructor has no filter to remove.
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display)) return;
        m_display = GDK_DISPLAY_XDISPLAY(display);
        m_root = gdk_get_default_root_window();
        m_clientList = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        // Windows open at this moment count as known, so they do not close the splash.
        m_known = Clients();
        // The new mask is added to the present one, as replacing it would cut off root window
        // events that the toolkit has asked for.
        gdk_window_set_events(m_root, static_cast<GdkEventMask>(gdk_window_get_events(m_root) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(m_root, &OtherWindows::Filter, this);
    }
    ~OtherWindows()
    {
        if (m_root) gdk_window_remove_filter(m_root, &OtherWindows::Filter, this);
    }

private:
    static GdkFilterReturn Filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<OtherWindows*>(data);
        const auto* event = static_cast<XEvent*>(native);
        // Reacts to changes of the client list alone. The call is queued on the splash itself, so
        // wx drops it if the splash is deleted first; CloseSplash deletes this watcher, which must
        // not happen while its filter runs.
        if (event->type == PropertyNotify && event->xproperty.atom == self->m_clientList && self->OtherProgramOpened())
            // Not from inside the toolkit's event filter: the splash's window goes with it.
            self->m_splash.CallAfter([splash = &self->m_splash] { splash->CloseSplash(); });
        return GDK_FILTER_CONTINUE;
    }

    std::vector<unsigned long> Property(Window window, Atom property, Atom type) const
    {
        std::vector<unsigned long> items;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A listed window may vanish before it is asked for its property. The X error this raises
        // would by default end the program, so it is trapped and the result is just empty.
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        if (XGetWindowProperty(m_display, window, property, 0, 4096, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data) {
            // Xlib hands out 32-bit items as an array of longs, 8 bytes each on 64-bit systems, so
            // the data is read as unsigned long and count is in items, not bytes.
            if (format == 32) items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
            XFree(data);
        }
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        return items;
    }

    std::vector<unsigned long> Clients() const
    {
        return Property(GDK_WINDOW_XID(m_root), m_clientList, XA_WINDOW);
    }

    bool OtherProgramOpened()
    {
        bool opened = false;
        const std::vector<unsigned long> clients = Clients();
        for (unsigned long client : clients) {
            if (std::find(m_known.begin(), m_known.end(), client) != m_known.end()) continue;
            const std::vector<unsigned long> pid = Property(client, m_pidAtom, XA_CARDINAL);
            // A window that names no process counts as another program's. With 1200 as our process
            // id, a new window of 4321 gives true and one of 1200 leaves the result as it was.
            opened = opened || pid.empty() || static_cast<pid_t>(pid.front()) != ::getpid();
        }
        // The whole list replaces the old one, so windows that have closed are forgotten and a
        // window is judged once, when it first appears.
        m_known = clients;
        return opened;
    }

    CSplashDialog& m_splash;
    Display* m_display = nullptr;
    GdkWindow* m_root = nullptr;
    Atom m_clientList = 0, m_pidAtom = 0;
    std::vector<unsigned long> m_known;
};

// Either flag tells why the loop ended: closed is set by CloseSplash or the destructor, timedOut
// by the deadline. With neither set, something else ended the loop.
struct CSplashDialog::Wait {
    wxGUIEventLoop loop;
    bool closed = false;
    bool timedOut = false;
};

CSplashDialog::CSplashDialog() : CContextHelpDialog(kSplashDialog, nullptr), m_timer(this, kSplashTimerId) {}

// The window can also be deleted without CloseSplash, so a running wait is released here too. The
// watcher goes first because it refers to this object.
CSplashDialog::~CSplashDialog()
{
    m_otherWindows.reset();
    m_timer.Stop();
    if (m_wait != nullptr) {
        m_wait->closed = true;
        m_wait->loop.ScheduleExit();
    }
    ReleasePicture();
}

// Clearing the pointer makes a second call harmless, as when a failed Create is followed by the
// destructor.
void CSplashDialog::ReleasePicture()
{
    if (m_picture != nullptr) m_picture->Release();
    m_picture = nullptr;
}

long CSplashDialog::GetDialogStyle() const { return wxBORDER_SIMPLE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP; }

bool CSplashDialog::Create(int templateId, wxWindow* parent, unsigned ticks, IStream* picture)
{
    if (picture != m_picture) {
        // The new picture is referenced before the old one is released; passing the picture
        // already held takes no second reference.
        if (picture != nullptr) picture->AddRef();
        ReleasePicture();
        m_picture = picture;
    }
    m_noPicture = picture == nullptr;
    m_mayClose = false;
    m_closed = true;
    if (GetHandle() != nullptr) return false; // one window per object

    SetTemplate(templateId, parent);
    if (!CreateDialog()) {
        ReleasePicture();
        return false;
    }
    Bind(wxEVT_TIMER, &CSplashDialog::OnTimer, this, kSplashTimerId);
    Bind(wxEVT_CHAR_HOOK, &CSplashDialog::OnKey, this);
    if (!m_timer.Start(kSplashTickMs)) {
        ReleasePicture();
        Destroy();
        return false;
    }
    m_timerStarted = true;
    m_ticksLeft = ticks;
    // The watcher lists the windows before Show, so the splash itself later turns up as new; its
    // process id is ours and it does not close itself.
    m_otherWindows = std::make_unique<OtherWindows>(*this);
    Show();
    Update();
    // Cleared after every step that can fail, so after a failed start WaitAndClose returns true at
    // once and CloseSplash does nothing.
    m_closed = false;
    return true;
}

void CSplashDialog::BuildLayout()
{
    // The picture covers the client area; the product texts of the layouts stay hidden behind it.
    const bool labor = GetTemplateId() == kSplashLaborDialog;
    // The children belong to the dialog, which deletes them. The button's caption also names its
    // bitmaps when no picture is given.
    new wxButton(this, kSplashPictureButton, labor ? "IDB_SPLASH" : "IDB_SPLASH1", wxPoint(0, 0));
    auto* line = new wxStaticText(this, wxID_ANY, labor ? "Labor Rates and Crews" : "Construction Cost Estimating");
    line->Hide();
    if (labor) (new wxStaticText(this, kSplashVersionText, "Version %02d.%02d.%02d"))->Hide();
}

bool CSplashDialog::OnInitDialog()
{
    CContextHelpDialog::OnInitDialog();
    m_button = new CDibButton;
    if (!m_button->SubclassButton(kSplashPictureButton, this, m_noPicture ? nullptr : m_picture)) {
        delete m_button;
        m_button = nullptr;
    }
    wxWindow* picture = FindWindow(kSplashPictureButton);
    if (picture != nullptr) {
        picture->Move(0, 0);
        // The dialog takes its size from the button, so this must follow the button's setup and
        // come before the centring.
        SetClientSize(picture->GetSize());
    }
    CentreOnScreen();
    return true;
}

void CSplashDialog::OnTimer(wxTimerEvent& event)
{
    if (event.GetId() != kSplashTimerId) {
        event.Skip();
        return;
    }
    // The count stops at 0 and the timer runs on. With 30 ticks the splash stays for about 3
    // seconds; if start-up begins to wait only after 5, the next tick closes it.
    if (m_ticksLeft > 0) --m_ticksLeft;
    if (m_ticksLeft == 0 && m_mayClose) CloseSplash();
}

void CSplashDialog::OnKey(wxKeyEvent&) { CloseSplash(); }

void CSplashDialog::CloseSplash()
{
    if (m_closed) return;
    m_otherWindows.reset();
    if (m_timerStarted) m_timer.Stop();
    m_closed = true;
    if (m_wait != nullptr) {
        m_wait->closed = true;
        m_wait->loop.ScheduleExit();
    }
    Destroy();
}

// Once the loop has run, this object may be gone, so the code after it uses locals and reaches
// members through the weak reference. For 30 ticks the deadline is 2 x 30 x 100 = 6000 ms.
bool CSplashDialog::WaitAndClose(unsigned ticks)
{
    m_mayClose = true;
    if (m_closed) return true;

    Wait wait;
    // Declared after wait and so destroyed before it, as the timer's handler holds a reference to
    // wait.
    wxTimer deadline;
    deadline.Bind(wxEVT_TIMER, [&wait](wxTimerEvent&) {
        wait.timedOut = true;
        wait.loop.ScheduleExit();
    });
    deadline.StartOnce(static_cast<int>(SplashWaitMs(ticks)));
    m_wait = &wait;
    wxWeakRef<CSplashDialog> self(this);
    wait.loop.Run();
    deadline.Stop();
    // The window may have been deleted while its events ran.
    if (self) self->m_wait = nullptr;
    // Checked before the deadline: a splash that closed just as time ran out still counts as
    // closed.
    if (wait.closed) return true;
    return !wait.timedOut; // ended by a quit request
}
