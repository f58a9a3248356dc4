#include "costdesk/ui/SplashDlgWx.h"

#include "platform/storage/storage.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/stattext.h>

struct CSplashDialog::Wait {
    wxGUIEventLoop loop;
    bool closed = false;
    bool timedOut = false;
};

CSplashDialog::CSplashDialog() : CContextHelpDialog(kSplashDialog, nullptr), m_timer(this, kSplashTimerId) {}

CSplashDialog::~CSplashDialog()
{
    m_timer.Stop();
    if (m_wait != nullptr) {
        m_wait->closed = true;
        m_wait->loop.ScheduleExit();
    }
    ReleasePicture();
}

void CSplashDialog::ReleasePicture()
{
    if (m_picture != nullptr) m_picture->Release();
    m_picture = nullptr;
}

long CSplashDialog::GetDialogStyle() const { return wxBORDER_SIMPLE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP; }

bool CSplashDialog::Create(int templateId, wxWindow* parent, unsigned ticks, IStream* picture)
{
    if (picture != m_picture) {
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
    Show();
    Update();
    m_closed = false;
    return true;
}

void CSplashDialog::BuildLayout()
{
    // The picture covers the client area; the product texts of the layouts stay hidden behind it.
    const bool labor = GetTemplateId() == kSplashLaborDialog;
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
    if (m_ticksLeft > 0) --m_ticksLeft;
    if (m_ticksLeft == 0 && m_mayClose) CloseSplash();
}

void CSplashDialog::OnKey(wxKeyEvent&) { CloseSplash(); }

void CSplashDialog::CloseSplash()
{
    if (m_closed) return;
    if (m_timerStarted) m_timer.Stop();
    m_closed = true;
    if (m_wait != nullptr) {
        m_wait->closed = true;
        m_wait->loop.ScheduleExit();
    }
    Destroy();
}

bool CSplashDialog::WaitAndClose(unsigned ticks)
{
    m_mayClose = true;
    if (m_closed) return true;

    Wait wait;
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
    if (wait.closed) return true;
    return !wait.timedOut; // ended by a quit request
}
