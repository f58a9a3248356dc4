// The window of a paragraph view: paints it through a wxDC in twips, owns the scroll bars, the
// caret and the page tip, and turns keys, focus and scroll events into the view's operations.
// Printing runs the view's pages through a wxPrintout at 1250 logical units to the inch; the
// print dialog is a seam that the estimate's print dialog fills.
#pragma once

#include "costdesk/paragraphs/ParagraphView.h"

#include <wx/timer.h>
#include <wx/window.h>

#include <functional>

class wxPopupWindow;
class wxPrintData;
class wxPrintDialogData;
class wxPrintout;
class wxStaticText;

class CParagraphViewWx : public wxWindow, public CParagraphViewWindow {
public:
    // The view becomes this window's; it stays the caller's to delete after the window.
    CParagraphViewWx(wxWindow* parent, CParagraphView& view, wxWindowID id = wxID_ANY);
    ~CParagraphViewWx() override;

    CParagraphView& GetView() const { return m_view; }
    // Paints the whole client area on a context (the paint handler, and tests on a bitmap).
    void PaintTo(wxDC& dc);
    // Where the caret stands (client pixels), empty without a caret, and whether it is shown
    // (blinking aside).
    wxRect GetCaretRect() const { return m_hasCaret ? m_caretRect : wxRect(); }
    bool IsCaretVisible() const { return m_hasCaret && m_caretHideCount == 0; }

    // ---- CParagraphViewWindow ----
    CSize GetClientPixels() const override;
    void Invalidate(const CRect* rect, bool erase) override;
    void UpdateNow() override;
    void ScrollContents(int dx, int dy) override;
    void SetVerticalScroll(int range, int position) override;
    void SetHorizontalScroll(int range, int position) override;
    int GetHorizontalRange() const override { return m_horizontalRange; }
    void CreateCaret(int height) override;
    void SetCaretPos(int x, int y) override;
    void ShowCaret() override;
    void HideCaret() override;
    void DestroyCaret() override;
    void Beep(unsigned type) override;
    void SetFramePageInfo(int currentPage, int pageCount) override;
    void SetFrameHorizontalOffset(int x) override;
    void ActivateNextChild() override;
    void ShowPageTip(const std::string& text) override;
    void HidePageTip() override;
    void SetCursorShape(int shape) override;
    COLORREF GetSelectionBackColor() const override;
    COLORREF GetSelectionTextColor() const override;
    CRect GetPrinterPageRect() override;

    // Where the printer rectangle of pagination comes from; by default the default printer's
    // page. Returns the previous source.
    using PrinterPageRectSource = std::function<CRect()>;
    static PrinterPageRectSource SetPrinterPageRectSource(PrinterPageRectSource source);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void SetScrollbarIfChanged(int orientation, int position, int thumb, int range);
    void RefreshCaret();
    void RestartCaretBlink();

    CParagraphView& m_view;
    int m_horizontalRange = 0;
    int m_wheelDelta = 0;
    wxPopupWindow* m_tip = nullptr;
    wxStaticText* m_tipText = nullptr;
    // The caret is painted with the lines, never drawn over the window's pixels, so that a
    // moved caret leaves no mark behind. Shown and hidden by count, as the view expects.
    bool m_hasCaret = false;
    wxRect m_caretRect;
    int m_caretHideCount = 0;
    bool m_caretBlinkOn = true;
    wxTimer m_caretTimer;
};

// The print setup the views print with (the printer chosen last).
wxPrintData& ViewPrintData();
// The lines' rectangle on a printed page of the printout, in logical units of 1250 per inch.
CRect PageRectOfPrintout(wxPrintout& printout);
// The same for the paper of a print setup, as the printer and the preview will print it; what
// pagination counts pages with before a print job exists.
CRect PrintSetupPageRect(const wxPrintData& data);
// Dots per inch the toolkit prints a print setup at (from its print quality).
int PrintSetupResolution(const wxPrintData& data);

