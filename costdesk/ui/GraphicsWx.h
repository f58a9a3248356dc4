// The measuring and drawing context over a wxDC, in logical units of 1440 per inch.
#pragma once

#include "costdesk/model/Graphics.h"

#include <functional>
#include <map>
#include <memory>

#include <string>
#include <string_view>

class wxDC;
class wxFont;
class wxPrintout;
class wxSize;
class wxString;

// The model's Windows-1252 text and the toolkit's text: every byte maps to one character and back,
// so a text shown and handed back unchanged keeps its bytes.
wxString AnsiToWx(std::string_view text);
std::string WxToAnsi(const wxString& text);

class CWxDC : public CDC {
public:
    // Sets the DC's user scale so that unitsPerInch logical units (1440, or 1250 on printed
    // pages) make an inch at its resolution.
    explicit CWxDC(wxDC& dc, bool printing = false, int unitsPerInch = 1440);
    // The same for a page drawn at devicePixelsPerInch device pixels to its inch, which differs
    // from the DC's own resolution on a preview's zoomed bitmap (see PrintoutPixelsPerInch).
    CWxDC(wxDC& dc, bool printing, int unitsPerInch, wxSize devicePixelsPerInch);
    ~CWxDC() override;

    const CFont* SelectFont(const CFont* font) override;
    CSize GetTextExtent(std::string_view text) override;
    bool GetTextMetrics(TextMetrics& metrics) override;
    COLORREF SetTextColor(COLORREF colour) override;
    COLORREF SetBkColor(COLORREF colour) override;
    void TextOut(int32_t x, int32_t y, std::string_view text) override;
    void FillSolidRect(const CRect& rect, COLORREF colour) override;
    void Rectangle(const CRect& rect, COLORREF pen, COLORREF brush) override;
    void DrawSolidLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour, int penWidth) override;
    CRect GetClipBox() override;
    bool IsPrinting() const override { return m_printing; }
    CSize LPtoDP(CSize size) override;
    bool DrawBuffered(int32_t x, int32_t y, CSize size, COLORREF back,
                      const std::function<void(CDC&)>& draw) override;

    // The toolkit's context, with the selected font set on it. Its caller may change its font.
    wxDC& GetDC()
    {
        ApplyFont();
        m_appliedFont = nullptr;
        return m_dc;
    }

    // Whether the selected font's text widths come from its width table (see GetTextExtent),
    // rather than from the toolkit's measurement of each text.
    bool MeasuresFromTable();

    // The wx font for a logical-font record (character height in twips, Windows weights) on a
    // DC whose user scale is scale device units per logical unit.
    static wxFont MakeFont(const LogFont& lf, double scale);

    class WidthTable;

private:
    const wxFont& Realise(const CFont* font);
    // Sets the selected font on the toolkit's context when it is not set yet.
    void ApplyFont();
    // The toolkit's extent of the text in the selected font.
    CSize MeasureWithToolkit(std::string_view text);
    // The width table of the selected font on this context, or null where widths must come from
    // the toolkit (printing, a scale that is not a whole number of logical units per pixel).
    WidthTable* SelectedWidths();
    // A logical pen width that comes out as pixels device pixels.
    int PenWidth(int pixels) const;

    wxDC& m_dc;
    bool m_printing;
    double m_units = 1440.0;
    double m_scaleX = 1.0, m_scaleY = 1.0;
    double m_fontPpi = 96.0; // the DC's own resolution, by which it sizes fonts
    const CFont* m_font = nullptr;
    const wxFont* m_appliedFont = nullptr; // the font last set on m_dc
    WidthTable* m_widths = nullptr;        // the selected font's table, when looked up
    bool m_widthsLookedUp = false;
    std::map<const CFont*, WidthTable*> m_widthTables;
    COLORREF m_textColour = 0;
    COLORREF m_backColour = 0xFFFFFF;
    std::map<const CFont*, std::unique_ptr<wxFont>> m_fonts;
};

// Device pixels to an inch of paper on a printout's current DC: the printer's resolution on
// paper, and the zoomed resolution of the page bitmap in a preview.
wxSize PrintoutPixelsPerInch(wxPrintout& printout);

// The display's measuring context: a memory context at the screen's resolution, for layout
// outside painting. Programs hand it out from CModelServices::CreateDisplayContext.
class CWxDisplayContext : public CWxDC {
public:
    CWxDisplayContext();
    ~CWxDisplayContext() override;

private:
    struct Holder;
    CWxDisplayContext(std::unique_ptr<Holder> holder);
    std::unique_ptr<Holder> m_holder;
};
