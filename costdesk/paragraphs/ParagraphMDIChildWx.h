// The frame base of paragraph document windows in the MDI frame. It keeps the current page and
// the page count that its view stores when it gets the focus, so that the main frame's page
// indicator can be refreshed when the frame is activated, and declares the title-bar operations
// that the estimate frame implements.
#pragma once

#include <wx/frame.h>
#include <wx/aui/tabmdi.h>

#include <cstdint>
#include <string>

class CParagraphMDIChild : public wxAuiMDIChildFrame {
public:
    CParagraphMDIChild(wxAuiMDIParentFrame* parent, wxWindowID id, const wxString& title);

#ifdef __WXGTK__
    // An AUI child frame is a GTK child widget, not a GTK window: only the window's part of the
    // realize handling applies (the top-level part would query it as a GTK window).
    void GTKHandleRealized() override { wxWindow::GTKHandleRealized(); }
#endif

    uint32_t GetCurrentPage() const { return m_currentPage; }
    uint32_t GetPageCount() const { return m_pageCount; }
    void SetPageInfo(uint32_t currentPage, uint32_t pageCount)
    {
        m_currentPage = currentPage;
        m_pageCount = pageCount;
    }

    // The title bar above the view: its viewport origin, its scroll (window) origin, its text.
    virtual void SetTitleViewportOrigin(int x, int y) = 0;
    virtual void SetTitleScrollOrigin(int x, int y) = 0;
    virtual void SetTitleText(const std::string& text, int flag) = 0;

protected:
    // Activation and deactivation of the child; the framework's handling runs as well.
    virtual void OnMDIActivate(bool /*active*/) {}

private:
    void OnActivate(wxActivateEvent& event);

    uint32_t m_currentPage = 0;
    uint32_t m_pageCount = 0;
};
