// The costbook page view's window: it paints the view's lines in twips, turns toolkit events
// into the view's input, and carries out what the view asks of its window (scroll bar, caret,
// cursors, tips, drag, menus, links). The frame it lives in supplies the title bars.
#pragma once

#include "costdesk/costbook/CostBookView.h"
#include "costdesk/ui/SmallWindowsWx.h"

#include <wx/bitmap.h>
#include <wx/window.h>

#include <functional>
#include <memory>

class CCostBookMDIChild;
class wxPopupWindow;
class wxDC;

class CCostBookViewWx : public wxWindow, public CCostBookViewWindow {
public:
    CCostBookViewWx(wxWindow* parent, CCostBookDoc& document, CCostBookMDIChild* frame);
    ~CCostBookViewWx() override;

    CCostBookView& View() { return *m_view; }
    // Paints the view onto a context (the window's own painting, and pictures of it).
    void Render(wxDC& dc, const wxRect& update);
    // What painting shows over the whole client area: the frozen picture while the view holds a
    // snapshot, else the view drawn afresh.
    void PaintClient(wxDC& dc);
    // Looks craft codes up in every open costbook; the application installs it (null: this
    // view's own book only).
    static void SetCraftLookup(std::function<bool(const std::string&, LaborRecord&)> lookup);

    // The main frame's PasteAtEstimateEnd: the clipboard's lines at the end of the current
    // estimate. A seam the main frame installs; without it Paste does nothing.
    static void SetPasteAtEstimateEnd(std::function<void()> paste);
    // The estimate's "Edit TNOEDIT text line" dialog (the text in and out, true for OK) and its
    // "Select Type of Cost Line" dialog (the kind, none for Cancel), over the given parent. Seams
    // the application installs; without them the commands that ask are cancelled.
    static void SetTextLineDialog(std::function<bool(wxWindow* parent, std::string& text)> dialog);
    static void SetCostKindDialog(std::function<std::optional<int>(wxWindow* parent)> dialog);

    // ---- CCostBookViewWindow ----
    CSize GetClientPixels() const override;
    void Invalidate(bool erase) override;
    void InvalidatePixels(const CRect& rect, bool erase) override;
    void UpdateWindow() override;
    void ScrollPixels(int32_t dy) override;
    void SetScrollRange(int32_t minimum, int32_t maximum) override;
    void SetScrollThumb(int32_t position) override;
    void PostViewMessage(unsigned message, intptr_t wParam) override;
    void Beep() override;
    void PlaceCaretBar(int32_t x, int32_t y, int32_t height) override;
    void HideCaretBar() override;
    bool HasFocus() const override;
    void SetCursorKind(CostBookCursor cursor) override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void SetCraftTip(const CRect& rect, const std::string& text) override;
    void RemoveCraftTip() override;
    void ShowPageTip(const std::string& text) override;
    void DestroyPageTip() override;
    DragResult DragSelection(const CSelectionRange& selection, uint32_t layoutFlags) override;
    bool OpenLink(const std::string& link) override;
    void PopupEditMenu(int32_t x, int32_t y) override;
    void OpenViewMenu() override;
    void ActivateNextChild() override;
    void ActivateFrame() override;
    bool FreezePicture() override;
    void ReleasePicture() override;
    void PostFrameCommand(unsigned command) override;
    void ShowStatusText(const std::string& text) override;
    void SetTitleBarText(const std::string& text, int pane) override;
    void SetTitleBarStyle(const CStyle* style, int pane) override;
    void SetBookPage(uint32_t page) override;
    void SetTitleOrigin(int32_t x) override;
    void SetPageInfo(uint32_t page, uint32_t count) override;
    bool LookupCraft(const std::string& code, LaborRecord& out) override;

    // The link opener (the program's link helper by default); tests replace it.
    std::function<bool(const std::string&)> m_openLink;

private:
    void OnPaint(wxPaintEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeftDouble(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnMenuCommand(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    // The dialogs, clipboard, estimate seam and picture popup of the view's commands.
    void InstallServices();
    // A copy of the main frame's menu under the label's mnemonic, popped up at the point.
    void PopupFrameMenu(bool edit, const wxPoint& point);

    CCostBookMDIChild* m_frame;
    std::unique_ptr<CCostBookView> m_view;
    CTipList m_tips;
    wxPopupWindow* m_pageTip = nullptr;
    wxBitmap m_buffer;
    wxBitmap m_snapshot;
    int32_t m_scrollMin = 0, m_scrollMax = 0, m_scrollPos = 0;
};
