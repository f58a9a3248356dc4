// The report control's viewer window: shows one page at the zoom, turns pages, prints, and runs
// the control's 100 ms completion timer.
#pragma once

#include "jobcost/reportctl/ReportPainterWx.h"
#include "jobcost/reportctl/ctlReport.h"

#include <wx/scrolwin.h>
#include <wx/timer.h>
#include <wx/weakref.h>

namespace reportctl {

class ReportViewerWx : public wxScrolledWindow, public ReportViewer {
public:
    explicit ReportViewerWx(wxWindow* parent);

    void ShowViewer(bool show) override { wxScrolledWindow::Show(show); }
    bool IsViewerShown() const override { return wxScrolledWindow::IsShown(); }
    int32_t Zoom() const override { return m_zoom; }
    void SetZoom(int32_t percent) override;
    void SetPages(std::vector<ReportPage> pages, const PageSetup& setup) override;
    void Print(bool prompt) override;
    void Focus() override { SetFocus(); }
    ReportMetrics& Metrics() override { return m_metrics; }
    void StartTimer(int milliseconds, std::function<void()> onTick) override;

    int PageCount() const { return static_cast<int>(m_pages.size()); }
    int CurrentPage() const { return m_current; }
    void GoToPage(int page);
    // Device pixels per twip at the current zoom.
    double Scale() const;
    // Where the shown page's top left corner is drawn, in window coordinates.
    wxPoint PageOrigin() const;
    const std::vector<ReportPage>& Pages() const { return m_pages; }
    const PageSetup& Setup() const { return m_setup; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnTimer(wxTimerEvent& event);
    void UpdateVirtualSize();

    std::vector<ReportPage> m_pages;
    PageSetup m_setup;
    WxReportMetrics m_metrics;
    int32_t m_zoom = 100;
    int m_current = 0;
    wxTimer m_timer;
    std::function<void()> m_onTick;
};

// The control sited in a host window: the viewer fills the host's area and follows its size.
class ctlReportWx {
public:
    explicit ctlReportWx(wxWindow* host);
    ~ctlReportWx();
    ctlReportWx(const ctlReportWx&) = delete;
    ctlReportWx& operator=(const ctlReportWx&) = delete;
    ctlReport& Control() { return m_control; }
    ReportViewerWx& Viewer() { return *m_viewer; }

private:
    void OnHostSize(wxSizeEvent& event);

    wxWeakRef<wxWindow> m_host;
    ReportViewerWx* m_viewer;
    ctlReport m_control;
};

} // namespace reportctl
