// Small windows other windows build on: the two-row splitter frame of the costbook window, the
// one-line text bar the frames' title bars derive from, a white child window and a tooltip
// control that keeps its own tool texts (TipList.h).
#pragma once

#include "costdesk/ui/TipList.h"

#include <wx/frame.h>
#include <wx/aui/tabmdi.h>
#include <wx/splitter.h>
#include <wx/window.h>

#include <functional>

// An MDI child whose client area is a static splitter of two rows over one column. Row 0 holds
// the view the frame is made for, row 1 a window made by the row-1 factory (always through the
// factory: the lower layers cannot name the window that lives there); row 1 starts 0 high.
class CSplitterFrame : public wxAuiMDIChildFrame {
public:
    using PaneFactory = std::function<wxWindow*(wxWindow* parent)>;

    CSplitterFrame() = default;
    CSplitterFrame(wxAuiMDIParentFrame* parent, wxWindowID id, const wxString& title);
    bool Create(wxAuiMDIParentFrame* parent, wxWindowID id, const wxString& title);

#ifdef __WXGTK__
    // An AUI child frame is a GTK child widget, not a GTK window: only the window's part of the
    // realize handling applies (the top-level part would query it as a GTK window).
    void GTKHandleRealized() override { wxWindow::GTKHandleRealized(); }
#endif

    // Builds the rows: row 0 from the view factory with the given size, row 1 from the row-1
    // factory at 0 x 0, then row 0 becomes the active pane. False when the splitter or either
    // window cannot be made.
    virtual bool OnCreateClient(const PaneFactory& view, const PaneFactory& row1, const wxSize& size);

    wxSplitterWindow* GetSplitter() const { return m_splitter; }
    wxWindow* GetPane(int row) const;
    // Row 0's height; row 1 takes the rest.
    void SetRowHeight(int height);
    int GetRowHeight(int row) const;
    void RecalcLayout();
    wxWindow* GetActivePane() const { return m_activePane; }
    void SetActivePane(wxWindow* pane);

protected:
    // Windows stacked above the rows (the frames' title bars), in order.
    void AddAboveRows(wxWindow* window);

private:
    void ApplyRowHeight();

    wxSplitterWindow* m_splitter = nullptr;
    wxWindow* m_activePane = nullptr;
    int m_rowHeight = 0;
    int m_aboveCount = 0;
};

// A one-line bar of text. Created, it holds "HelloWorld!"; subclasses decide their size and
// how they paint.
class CTextBar : public wxWindow {
public:
    CTextBar() = default;
    // True when the window was made.
    virtual bool Create(wxWindow* parent, long style, wxWindowID id);

protected:
    virtual void OnPaint(wxPaintEvent& event);
    wxSize DoGetBestSize() const override { return wxSize(32767, GetCharHeight()); }

private:
    void PaintEvent(wxPaintEvent& event) { OnPaint(event); }
};

// A plain white child window with the arrow cursor (the takeoff area of the cost dialog).
class CWhiteWnd : public wxWindow {
public:
    CWhiteWnd() = default;
    bool Create(wxWindow* parent, long style, long extendedStyle, int left, int top, int right, int bottom,
                wxWindowID id);
};

// The tooltip control of a window: its tools are rectangles of the owner's client area with
// texts the control keeps copies of; the tip shown is the one under the pointer.
class CTipList {
public:
    explicit CTipList(wxWindow* owner);
    ~CTipList();
    CTipList(const CTipList&) = delete;
    CTipList& operator=(const CTipList&) = delete;

    void AddTool(const TipTool& tool);
    void DelTool(uint32_t id);
    // Makes the tip follow the pointer over the owner.
    void Activate(bool active);
    const CTipListTools& Tools() const { return m_tools; }
    // The text the owner shows for a pointer position (empty: none).
    wxString TextAt(const wxPoint& point) const;

private:
    void OnMotion(wxMouseEvent& event);
    void Show(const wxString& text);

    wxWindow* m_owner;
    CTipListTools m_tools;
    bool m_active = false;
    wxString m_shown;
};
