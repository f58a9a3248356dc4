// The clickable status bar over wxStatusBar: panes drawn by the bar with their records'
// alignment, colours and button looks, auto-sized panes, and click reports (CoolStatusBar.h
// holds the rules). Panes are numbered by index; each index has a command id.
#pragma once

#include "costdesk/ui/CoolStatusBar.h"

#include <wx/statusbr.h>

#include <string>
#include <vector>

class CCoolStatusBar : public wxStatusBar, public CCoolStatusBarState, private CCoolStatusBarState::Surface {
public:
    CCoolStatusBar(wxWindow* parent, wxWindowID id = wxID_ANY);

    // The panes by command id, sized from their texts (sizing texts; an empty one stretches).
    void SetIndicators(const std::vector<UINT>& ids, const std::vector<std::string>& sizingTexts);
    int CommandToIndex(UINT id) const;
    UINT GetPaneIdAt(int index) const { return GetPaneId(index); }

    // Pane text in Windows-1252; an auto-sized pane follows it at once.
    void SetPaneText(int index, const std::string& text);
    std::string GetPaneText(int index) const;
    UINT GetPaneStyle(int index) const;
    void SetPaneStyle(int index, UINT style);
    // A pane's width is the room for its text; the field adds its borders and margins, and a
    // fixed pane grows while its text needs more room.
    int GetPaneWidth(int index) const;
    void SetPaneWidth(int index, int width);
    // What a field takes beyond its text's room.
    int FieldInset() const;
    // Width of the pane to its text, style as the auto-size rule says.
    void AutoSizePane(int index);
    // The idle update: auto-sized panes follow their texts and owner drawing is switched.
    void UpdatePanes();

protected:
    // A new text repaints its pane with the next paint; the toolkit's own repaint at once would
    // run while the window that set the text may be painting (a costbook page loads as its view
    // draws), a paint inside a paint that GTK does not survive. Callers that need the text shown
    // during long work update the bar themselves when no paint runs.
    void DoUpdateStatusText(int field) override;
    void OnPaneClick(UINT id) override;
    void OnPaneDoubleClick(UINT id) override;
    void Beep() override;

private:
    int GetPaneCount() const override { return static_cast<int>(m_ids.size()); }
    UINT GetPaneId(int index) const override;
    CRect GetPaneRect(int index) const override;
    void InvalidatePane(int index) override;
    void UpdateNow() override { Update(); }
    void CaptureMouse() override { wxWindow::CaptureMouse(); }
    void ReleaseMouse() override
    {
        if (wxWindow::HasCapture()) wxWindow::ReleaseMouse();
    }
    bool HasMouseCapture() const override { return wxWindow::HasCapture(); }

    void ApplyWidths();
    void OnPaint(wxPaintEvent& event);
    void DrawPane(wxDC& dc, int index);

    std::vector<UINT> m_ids;
    std::vector<UINT> m_styles;
    std::vector<int> m_widths; // the text's room; -1 stretches
    std::vector<int> m_applied; // the field widths last handed to the bar
};
