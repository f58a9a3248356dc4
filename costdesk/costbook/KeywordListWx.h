// The keyword list: a small list window of our own over CKeywordListModel. It holds only the lines
// it shows, asked of its provider as it draws, scrolls and finds, and draws each line's fields on
// its tab stops. It tells its owner of a chosen line (double click) and of getting the focus.
#pragma once

#include "costdesk/costbook/KeywordList.h"

#include <wx/window.h>

#include <functional>
#include <vector>

class CKeywordList : public wxWindow, public CKeywordListControl {
public:
    CKeywordList(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);

    void SetProvider(CVlistProvider* provider) { m_model.SetProvider(provider); }
    // The owner's notifications: kListLineChosen, kListGotFocus.
    void SetNotify(std::function<void(int code)> notify) { m_notify = std::move(notify); }
    // Tab stops in dialog units of the list's font; false (nothing changed) for none.
    bool SetTabStops(const std::vector<int>& stops);
    const std::vector<int>& GetTabStopPixels() const { return m_stopPixels; }
    // The list's font changed: lines are measured again.
    void ListFontChanged();

    CKeywordListModel& GetModel() { return m_model; }
    int GetLineHeight() const { return m_lineHeight; }

    // ---- CKeywordListControl ----
    void ResetList() override;
    void SelectLine(int code, int index) override;
    int GetSelectedLine() const override { return m_model.GetSelection(); }
    int FindLine(const std::string& text) override { return m_model.Find(text); }
    int GetTopLine() const override { return m_model.GetTopLine(); }
    void SetTopLine(int index) override;
    int GetVisibleLineCount() const override { return m_model.GetRows(); }

    // The x of each field of a line's text (split at TABs), in client pixels.
    std::vector<int> FieldPositions(const wxString& text, wxDC& dc) const;

private:
    void Changed();
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnFocus(wxFocusEvent& event);

    CKeywordListModel m_model;
    std::function<void(int)> m_notify;
    std::vector<int> m_stops;
    std::vector<int> m_stopPixels;
    int m_lineHeight = 16;
};
