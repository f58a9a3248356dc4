// The document frames' title bars: one line of text in the bar's style, drawn in twips with the
// horizontal origin of the view below so that the text scrolls along with it.
#pragma once

#include "costdesk/paragraphs/FrameTextBars.h"
#include "costdesk/ui/SmallWindowsWx.h"

#include <memory>
#include <string>

class wxDC;

class CFrameTextBar : public CTextBar {
public:
    static constexpr long kBarStyle = 0x50002800;

    // Runs the set-up, then makes the window.
    bool CreateBar(wxWindow* parent, long style, wxWindowID id);

    virtual void SetStyleFrom(const CStyle* style);
    virtual void SetText(const std::string& text);
    // The origins the view's horizontal scrolling gives (twips).
    void SetViewportOrigin(int32_t x) { m_viewportX = x; }
    void SetWindowOrigin(int32_t x) { m_windowX = x; }
    // Builds the bar's style anew (creation and system colour changes).
    virtual void SetUp() = 0;

    const std::string& GetDisplayText() const { return m_text; }
    const CStyle* GetStyle() const { return m_style.get(); }
    // Height: the font height plus external leading in pixels, plus 2 (1 x 1 without a style).
    wxSize CalcFixedLayout() const;
    // Paints the bar onto a context (its own painting, and pictures of it).
    void Render(wxDC& dc);

protected:
    wxSize DoGetBestSize() const override { return CalcFixedLayout(); }
    void OnPaint(wxPaintEvent& event) override;
    // Draws the display text at (x, y) twips.
    virtual void DrawText(CDC& dc, int32_t x, int32_t y);

    std::string m_text;
    std::unique_ptr<CStyle> m_style;
    int32_t m_viewportX = 0;
    int32_t m_windowX = 0;

private:
    void OnSysColourChanged(wxSysColourChangedEvent& event);
};

class CEstimateTextBar : public CFrameTextBar {
public:
    void SetUp() override { m_style = MakeFrameTextBarStyle(FrameTextBarKind::estimate); }
};

class CCostBookTextBar : public CFrameTextBar {
public:
    void SetUp() override { m_style = MakeFrameTextBarStyle(FrameTextBarKind::costBook); }
    // The text is the book title; the display text adds the page.
    void SetText(const std::string& text) override;
    void UpdateText() { m_text = CostBookBarText(m_page, m_title); }
    // Takes the style's font and text colour, keeps the bar's background.
    void SetStyles(const CStyle* style);
    void SetPage(int32_t page) { m_page = page; }
    int32_t GetPage() const { return m_page; }
    const std::string& GetBookTitle() const { return m_title; }

protected:
    void DrawText(CDC& dc, int32_t x, int32_t y) override;

private:
    std::string m_title;
    int32_t m_page = 0;
};
