// The credits screen: a borderless picture over which the credits scroll. An animator thread
// composes the frames off screen and queues each to the dialog, which only blits it.
#pragma once

#include "costdesk/app/Credits.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <memory>

class CCreditsDialog : public wxDialog {
public:
    enum { kTemplate = 1548 };
    // The credits rectangle on the 343 x 300 picture, in client pixels.
    static constexpr int kLeft = 16, kTop = 16, kRight = 326, kBottom = 257;

    explicit CCreditsDialog(wxWindow* parent);
    ~CCreditsDialog() override;

    bool IsStarted() const { return m_animator != nullptr; }
    credits::Animator* GetAnimator() const { return m_animator.get(); }
    int64_t FramesShown() const { return m_framesShown; }

    // The program's fonts (Liberation substitutes) and their "Wy" line heights.
    static std::vector<wxFont> CreditFonts();

private:
    struct Mailbox;

    void StartCredits();
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnFrame();
    void Finish(int result);

    wxBitmap m_picture;
    std::shared_ptr<Mailbox> m_mailbox;
    std::unique_ptr<credits::Animator> m_animator;
    wxBitmap m_frame;
    int64_t m_framesShown = 0;
    wxPoint m_dragOffset;
};
