// The launcher's windows: the progress window (dialog 132) and the program, which has no visible
// window and ends ten seconds after it started the estimating program.
#pragma once

#include "launchers/launcher/LauncherRules.h"

#include <wx/wx.h>

class wxGauge;

namespace launcher {

// "Initializing....Please Wait" over the overall (1000) and item (1001) bars. A bar the
// callback changes is repainted at once; nothing else is dispatched while updates run.
class ProgressWindowWx : public wxDialog, public IProgressBars {
public:
    ProgressWindowWx();
    void SetRange(unsigned bar, uint32_t range) override;
    void SetPos(unsigned bar, uint32_t position) override;
    bool Painted() const { return m_painted; }

private:
    wxGauge* Bar(unsigned bar) const;
    void Repaint(wxGauge* gauge);
    wxGauge* m_overall = nullptr;
    wxGauge* m_item = nullptr;
    bool m_painted = false;
};

class LauncherAppWx : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

private:
    void Start();
    void RunPendingUpdates();
    wxFrame* m_frame = nullptr;
    wxTimer m_quit;
};

}  // namespace launcher
