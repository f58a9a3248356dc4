// The splash shown while the estimating program starts: a modeless dialog whose client area is
// its picture. It closes at the first 100 ms timer tick at which its ticks have run out and
// start-up waits for it (WaitAndClose), at once on a key press, or when a window of another
// program opens (the splash stays above other windows and would cover it).
//
// A wx top-level window is deleted by the toolkit once destroyed, so the application makes the
// splash with new and keeps a wxWeakRef to it; closing destroys the window and its object.
#pragma once

#include "costdesk/ui/DialogBasesWx.h"
#include "costdesk/ui/DibButtonWx.h"

#include <wx/timer.h>

#include <memory>


// Dialog layouts of the splash: 114 the estimating product line, 160 the labor-data product line.
constexpr int kSplashDialog = 114;
constexpr int kSplashLaborDialog = 160;
constexpr int kSplashPictureButton = 1014;
constexpr int kSplashVersionText = 141;
constexpr int kSplashTimerId = 32;
constexpr int kSplashTickMs = 100;

// How long start-up waits for the splash: 2 x ticks x 100 ms.
constexpr unsigned SplashWaitMs(unsigned ticks) { return 2 * ticks * kSplashTickMs; }

class CSplashDialog : public CContextHelpDialog {
public:
    CSplashDialog();
    ~CSplashDialog() override;

    // Holds the picture (a BMP image) and shows the dialog counting ticks down; without a
    // picture the button's bitmaps come from the bitmaps named by its caption. False, with no
    // window and the picture released, when the window or the timer cannot be made.
    bool Create(int templateId, wxWindow* parent, unsigned ticks, IStream* picture);
    // Lets the splash close and waits, running the events of every window, until it has closed
    // (true), the deadline of 2 x ticks x 100 ms has passed (false), or the program is asked to
    // quit (true). True at once when no splash is shown.
    bool WaitAndClose(unsigned ticks);

    bool IsClosed() const { return m_closed; }
    CDibButton* GetPictureButton() { return m_button; }
    // The Create of wxDialog stays reachable for the base.
    using CContextHelpDialog::Create;

    bool OnInitDialog() override;

protected:
    void BuildLayout() override;

private:
    void OnTimer(wxTimerEvent& event);
    void OnKey(wxKeyEvent& event);
    void CloseSplash();
    void ReleasePicture();
    long GetDialogStyle() const override;

    // The state of a running WaitAndClose, which lives on its stack: the window may be deleted
    // while the wait still runs.
    struct Wait;
    // Watches for windows of other programs while the splash shows.
    class OtherWindows;

    unsigned m_ticksLeft = 0;
    bool m_mayClose = false;
    bool m_noPicture = true;
    IStream* m_picture = nullptr;
    CDibButton* m_button = nullptr;
    wxTimer m_timer;
    bool m_timerStarted = false;
    bool m_closed = true;
    Wait* m_wait = nullptr;
    std::unique_ptr<OtherWindows> m_otherWindows;
};
