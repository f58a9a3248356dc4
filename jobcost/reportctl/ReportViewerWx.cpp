/*
 * Shows one laid-out report page at a time in a scrolled window and keeps that window the size of
 * its host. New pages and a new zoom both go through UpdateVirtualSize, which resizes the scroll
 * area and asks for a repaint; OnPaint then works out scale and scroll position afresh. Printing
 * takes the same pages and setup but ignores the zoom. A one-shot timer returns control to the
 * report control from the event loop.
 */
#include "jobcost/reportctl/ReportViewerWx.h"

#include <wx/dcbuffer.h>
#include <wx/dcscreen.h>
#include <wx/printdlg.h>

#include <algorithm>

namespace reportctl {

namespace {
constexpr int kGap = 16;  // grey around the page, in pixels
}

ReportViewerWx::ReportViewerWx(wxWindow* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, parent->GetClientSize(), wxHSCROLL | wxVSCROLL | wxWANTS_CHARS),
      m_timer(this) {
    // wxAutoBufferedPaintDC needs this style; OnPaint therefore has to fill the background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetScrollRate(16, 16);
    Bind(wxEVT_PAINT, &ReportViewerWx::OnPaint, this);
    Bind(wxEVT_KEY_DOWN, &ReportViewerWx::OnKey, this);
    Bind(wxEVT_TIMER, &ReportViewerWx::OnTimer, this);
}

double ReportViewerWx::Scale() const {
    // Twips are 1/1440 inch: at 96 dpi and zoom 100 the scale is 96 / 1440, so a width of 12240
    // twips takes 816 pixels. The floor of 1 keeps the page from shrinking to nothing if no
    // resolution is reported.
    double dpi = std::max(1, wxScreenDC().GetPPI().GetWidth());
    return m_zoom / 100.0 * dpi / 1440.0;
}

// The scroll offset enters the drawing only here, as OnPaint does not prepare its DC for
// scrolling. Scrolled down 32 pixels, the page starts at 16 - 32 = -16.
wxPoint ReportViewerWx::PageOrigin() const { return CalcScrolledPosition(wxPoint(kGap, kGap)); }

void ReportViewerWx::UpdateVirtualSize() {
    double s = Scale();
    SetVirtualSize(static_cast<int>(m_setup.paperWidth * s) + 2 * kGap, static_cast<int>(m_setup.paperHeight * s) + 2 * kGap);
    Refresh();
}

void ReportViewerWx::SetZoom(int32_t percent) {
    m_zoom = std::clamp(percent, 10, 400);
    UpdateVirtualSize();
}

void ReportViewerWx::SetPages(std::vector<ReportPage> pages, const PageSetup& setup) {
    m_pages = std::move(pages);
    m_setup = setup;
    m_current = 0;
    UpdateVirtualSize();
}

void ReportViewerWx::GoToPage(int page) {
    // Without pages the upper bound below would be -1, under the lower one, which std::clamp does
    // not allow.
    if (m_pages.empty())
        return;
    m_current = std::clamp(page, 0, PageCount() - 1);
    Scroll(0, 0);
    Refresh();
}

void ReportViewerWx::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxColour(128, 128, 128)));
    dc.Clear();
    if (m_current < PageCount())
        PaintReportPage(dc, m_pages[m_current], m_setup, PageOrigin(), Scale());
}

void ReportViewerWx::OnKey(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_PAGEDOWN:
        GoToPage(m_current + 1);
        break;
    case WXK_PAGEUP:
        GoToPage(m_current - 1);
        break;
    default:
        event.Skip();
    }
}

void ReportViewerWx::Print(bool prompt) {
    wxPrintDialogData data;
    data.SetMinPage(1);
    data.SetMaxPage(PageCount());
    wxPrinter printer(&data);
    ReportPrintout printout(m_pages, m_setup, GetName());
    printer.Print(this, &printout, prompt);
}

void ReportViewerWx::StartTimer(int milliseconds, std::function<void()> onTick) {
    // While a wait is running the first callback stays and the new one is dropped.
    if (m_timer.IsRunning())
        return;
    m_onTick = std::move(onTick);
    m_timer.StartOnce(milliseconds);
}

void ReportViewerWx::OnTimer(wxTimerEvent&) {
    // The callback is taken out before it runs, so it can start the next wait without its new
    // callback being cleared here.
    auto tick = std::move(m_onTick);
    m_onTick = nullptr;
    if (tick)
        tick();
}

ctlReportWx::ctlReportWx(wxWindow* host) : m_host(host), m_viewer(new ReportViewerWx(host)), m_control(*m_viewer) {
    m_viewer->Hide();
    host->Bind(wxEVT_SIZE, &ctlReportWx::OnHostSize, this);
}

// The viewer is the host's child window: a destroyed host has taken it along, and the weak
// reference is then null.
ctlReportWx::~ctlReportWx() {
    // The host may outlive the control: it must not call back into it, nor keep its viewer.
    if (m_host) {
        m_host->Unbind(wxEVT_SIZE, &ctlReportWx::OnHostSize, this);
        m_viewer->Destroy();
    }
}

void ctlReportWx::OnHostSize(wxSizeEvent& event) {
    wxSize size = m_host->GetClientSize();
    m_viewer->SetSize(0, 0, size.GetWidth(), size.GetHeight());
    // Lets the host's own size handling run as well.
    event.Skip();
}

} // namespace reportctl
