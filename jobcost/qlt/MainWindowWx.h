// The job-cost program's windows: the main frame (frmMain's view), the single-instance lock, and
// the start-up that ties them to the splash.
#pragma once

#include "jobcost/qlt/MainWindow.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <map>
#include <memory>

class wxSingleInstanceChecker;
class wxToolBar;

namespace qlt {

// Windows-1252 texts to and from the window toolkit.
wxString ToWx(const std::string& ansi);
std::string FromWx(const wxString& text);

// One running instance per user: the lock lives in the registry folder, beside the hand-off
// value it goes with.
class InstanceLock {
public:
    InstanceLock();
    ~InstanceLock();
    bool IsAnotherRunning() const;

private:
    std::unique_ptr<wxSingleInstanceChecker> m_checker;
};

class frmMainWx : public wxFrame, public MainWindowView {
public:
    // Creates the report control by its ProgID and sites it; throws when it is not registered.
    explicit frmMainWx(QltCommands* commands = nullptr);
    ~frmMainWx() override;

    frmMain& Main() { return *m_main; }
    // The program's exit status as its last main window left it: 1 when the customer store could
    // not be written at exit (the user was told), else 0.
    static int ExitStatus;
    wxToolBar* Tools() { return m_toolbar; }
    int ToolId(const std::string& key) const;
    int MenuId(MenuItem item) const;

    // MainWindowView
    using wxFrame::SetStatusText;
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void SetStatusText(const std::string& text) override;
    std::string StatusText() const override;
    void SetWindowPointer(bool hourglass) override;
    void SetAppPointer(bool hourglass) override;
    void EnableToolbarButton(const std::string& key, bool enable) override;
    bool IsToolbarButtonEnabled(const std::string& key) const override;
    void ReleaseToolbarButton(const std::string& key) override;
    void EnableMenuItem(MenuItem item, bool enable) override;
    bool IsMenuItemEnabled(MenuItem item) const override;
    void CheckMenuItem(MenuItem item, bool check) override;
    bool IsMenuItemChecked(MenuItem item) const override;
    void ShowToolbar(bool show) override;
    void ShowStatusBar(bool show) override;
    void LayOut() override { Layout(); }
    void BringToFront() override;
    WindowPlacement Placement() const override;
    void SetPlacement(const WindowPlacement& placement) override;
    int WindowState() const override;
    void SetWindowState(int state) override;
    ScreenMetrics Screen() const override;
    void* Handle() override { return static_cast<wxWindow*>(this); }
    void EnsureTimerRunning() override;
    void WatchMenuSelection() override;
    void ShowAbout() override;
    bool CloseOtherWindows() override;
    void Close() override { wxFrame::Close(); }

private:
    struct ReportSink;
    struct MenuState {
        bool enabled = true;
        bool checked = false;
    };

    void BuildMenuBar();
    void BuildToolbar();
    void OnMenu(wxCommandEvent& event);
    void OnTool(wxCommandEvent& event);
    void OnToolEnter(wxCommandEvent& event);
    void OnMenuHighlight(wxMenuEvent& event);
    void OnMenuClose(wxMenuEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnShow(wxShowEvent& event);
    void OnFrameSize(wxSizeEvent& event);
    void FirstActivation();
    void ShowClock();

    wxWindow* m_reportHost = nullptr;
    wxToolBar* m_toolbar = nullptr;
    ComPtr<reportctl::IctlReport> m_report;
    ComPtr<ReportSink> m_sink;
    std::unique_ptr<frmMain> m_main;
    wxTimer m_timer;
    std::map<MenuItem, MenuState> m_menuState;
    std::map<std::string, int> m_toolIds;
    bool m_appBusy = false;
    bool m_activatedOnce = false;
    bool m_closing = false;
    // Maximised on request; kept until the window manager shows it restored, so that a display
    // without one (which never confirms the state) still counts the window as maximised.
    bool m_maximiseRequested = false;
    bool m_maximisedSeen = false;
};

} // namespace qlt
