#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/WxColourText.h"

#include "platform/base/base.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/dcprint.h>
#include <wx/gdicmn.h>
#include <wx/print.h>
#include <wx/string.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <vector>

wxString AnsiToWx(std::string_view text) { return wxString::FromUTF8(platform::Cp1252ToUtf8(text)); }

std::string WxToAnsi(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return platform::Utf8ToCp1252(std::string_view(utf8.data(), utf8.length()));
}

wxString Cp1252ToWx(const std::string& text) { return wxString(text.c_str(), wxCSConv(wxFONTENCODING_CP1252)); }

wxColour ColorRefToWx(COLORREF c)
{
    return wxColour(static_cast<unsigned char>(GetRValue(c)), static_cast<unsigned char>(GetGValue(c)),
                    static_cast<unsigned char>(GetBValue(c)));
}

namespace {

wxString ToWx(std::string_view text) { return AnsiToWx(text); }

wxColour ToWx(COLORREF c) { return ColorRefToWx(c); }

wxFontFamily FamilyOf(uint8_t pitchAndFamily)
{
    switch (pitchAndFamily & 0xF0) {
    case 0x10: return wxFONTFAMILY_ROMAN;
    case 0x20: return wxFONTFAMILY_SWISS;
    case 0x30: return wxFONTFAMILY_MODERN;
    case 0x40: return wxFONTFAMILY_SCRIPT;
    case 0x50: return wxFONTFAMILY_DECORATIVE;
    default: return wxFONTFAMILY_DEFAULT;
    }
}

} // namespace

CWxDC::CWxDC(wxDC& dc, bool printing, int unitsPerInch) : CWxDC(dc, printing, unitsPerInch, dc.GetPPI()) {}

CWxDC::CWxDC(wxDC& dc, bool printing, int unitsPerInch, wxSize devicePixelsPerInch)
    : m_dc(dc), m_printing(printing)
{
    // A printer context of the toolkit sizes fonts as the display would, whatever its resolution.
    const wxSize own = dc.IsKindOf(wxCLASSINFO(wxPrinterDC)) ? wxGetDisplayPPI() : dc.GetPPI();
    m_fontPpi = own.y > 0 ? own.y : 96;
    m_units = unitsPerInch > 0 ? unitsPerInch : 1440.0;
    m_scaleX = (devicePixelsPerInch.x > 0 ? devicePixelsPerInch.x : 96) / m_units;
    m_scaleY = (devicePixelsPerInch.y > 0 ? devicePixelsPerInch.y : 96) / m_units;
    m_dc.SetUserScale(m_scaleX, m_scaleY);
    // Printed text goes on the paper without a box behind it; the toolkit's printer context would
    // also lose the text's position when it fills one.
    m_dc.SetBackgroundMode(printing ? wxBRUSHSTYLE_TRANSPARENT : wxBRUSHSTYLE_SOLID);
}

wxSize PrintoutPixelsPerInch(wxPrintout& printout)
{
    int ppiX = 0, ppiY = 0, pageW = 0, pageH = 0;
    printout.GetPPIPrinter(&ppiX, &ppiY);
    printout.GetPageSizePixels(&pageW, &pageH);
    wxDC* dc = printout.GetDC();
    if (!dc || pageW <= 0 || pageH <= 0) return wxSize(ppiX, ppiY);
    // The DC shows the printable area of pageW x pageH printer pixels at its own size.
    const wxSize shown = dc->GetSize();
    return wxSize(std::max(1, static_cast<int>(std::lround(static_cast<double>(ppiX) * shown.x / pageW))),
                  std::max(1, static_cast<int>(std::lround(static_cast<double>(ppiY) * shown.y / pageH))));
}

// ---- text widths from a table ----
//
// Measuring a text through the toolkit shapes it anew each time, which costs microseconds per
// call; a window lays out every line of a document. The toolkit places each glyph on whole device
// pixels, so on a context whose logical unit is a whole fraction of a pixel a text's width is the
// sum of its characters' advances plus the adjustment (kerning) of each adjacent pair, and its
// height is the font's. The table holds the advance of each character and, filled as pairs occur,
// each pair's adjustment, all measured by the toolkit itself. Where two adjusted pairs meet (a
// ligature of three characters would show there) the three characters are measured once, and a
// text whose triple is not the sum of its parts is measured by the toolkit. So is a text with a
// character the table does not cover: controls, the bytes Windows-1252 leaves undefined, and
// characters drawn from another font whose line height differs.
class CWxDC::WidthTable {
public:
    using Measure = std::function<CSize(std::string_view)>;

    explicit WidthTable(const Measure& measure) : m_pairs(256 * 256, kUnknown)
    {
        std::fill(std::begin(m_advance), std::end(m_advance), 0);
        std::fill(std::begin(m_covered), std::end(m_covered), false);
        std::map<int32_t, int> heights;
        int32_t charHeight[256] = {};
        for (int c = 0x20; c <= 0xFF; ++c) {
            if (c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) continue;
            const char ch = static_cast<char>(c);
            CSize size = measure(std::string_view(&ch, 1));
            m_advance[c] = size.cx;
            charHeight[c] = size.cy;
            m_covered[c] = size.cx >= 0;
            ++heights[size.cy];
        }
        // The font's own line height is the one most characters have.
        m_height = std::max_element(heights.begin(), heights.end(), [](const auto& a, const auto& b) {
                       return a.second < b.second;
                   })->first;
        for (int c = 0; c < 256; ++c)
            if (m_covered[c] && charHeight[c] != m_height) m_covered[c] = false;
        // The premise checked on a text with spaces, capitals, digits and punctuation.
        static constexpr std::string_view kSample = "Concrete Footing, 12\" x 24\" (3,000 PSI) $1,234.56 / C.Y. AVA";
        CSize expected;
        usable = m_height > 0 && Extent(kSample, measure, expected) && expected == measure(kSample);
    }

    // The width and height of a non-empty text; false when the toolkit must measure it.
    bool Extent(std::string_view text, const Measure& measure, CSize& out)
    {
        int64_t width = 0;
        bool previousAdjusted = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (!m_covered[c]) return false;
            width += m_advance[c];
            if (i == 0) continue;
            const auto before = static_cast<unsigned char>(text[i - 1]);
            const int32_t adjust = Pair(before, c, measure);
            if (adjust == kUnsafe) return false;
            width += adjust;
            if (adjust != 0 && previousAdjusted &&
                !TripleHolds(static_cast<unsigned char>(text[i - 2]), before, c, measure))
                return false;
            previousAdjusted = adjust != 0;
        }
        if (width > INT32_MAX) return false;
        out = CSize{static_cast<int32_t>(width), m_height};
        return true;
    }

    bool usable = false;

private:
    static constexpr int32_t kUnknown = INT32_MIN;
    static constexpr int32_t kUnsafe = INT32_MIN + 1;

    int32_t Pair(unsigned char a, unsigned char b, const Measure& measure)
    {
        int32_t& slot = m_pairs[a * 256u + b];
        if (slot == kUnknown) {
            const char pair[2] = {static_cast<char>(a), static_cast<char>(b)};
            CSize size = measure(std::string_view(pair, 2));
            slot = size.cy == m_height ? size.cx - m_advance[a] - m_advance[b] : kUnsafe;
        }
        return slot;
    }

    bool TripleHolds(unsigned char a, unsigned char b, unsigned char c, const Measure& measure)
    {
        const uint32_t key = (static_cast<uint32_t>(a) << 16) | (static_cast<uint32_t>(b) << 8) | c;
        auto it = m_triples.find(key);
        if (it != m_triples.end()) return it->second;
        const char triple[3] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        const CSize size = measure(std::string_view(triple, 3));
        const int64_t sum = int64_t{m_advance[a]} + m_advance[b] + m_advance[c] + m_pairs[a * 256u + b] +
                            m_pairs[b * 256u + c];
        const bool holds = size.cy == m_height && size.cx == sum;
        m_triples.emplace(key, holds);
        return holds;
    }

    int32_t m_advance[256];
    bool m_covered[256];
    int32_t m_height = 0;
    std::vector<int32_t> m_pairs;
    std::unordered_map<uint32_t, bool> m_triples;
};

namespace {

// Tables live for the process: one per font, context kind and scale.
std::map<std::string, std::unique_ptr<CWxDC::WidthTable>>& WidthTables()
{
    static std::map<std::string, std::unique_ptr<CWxDC::WidthTable>> tables;
    return tables;
}

bool WholeUnitsPerPixel(double scale)
{
    if (scale <= 0) return false;
    const double units = 1.0 / scale;
    return std::fabs(units - std::round(units)) < 1e-9;
}

} // namespace

void CWxDC::ApplyFont()
{
    const wxFont& font = Realise(m_font);
    if (m_appliedFont == &font) return;
    m_dc.SetFont(font);
    m_appliedFont = &font;
}

CSize CWxDC::MeasureWithToolkit(std::string_view text)
{
    ApplyFont();
    wxCoord w = 0, h = 0;
    m_dc.GetTextExtent(ToWx(text), &w, &h);
    return CSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

CWxDC::WidthTable* CWxDC::SelectedWidths()
{
    if (m_widthsLookedUp) return m_widths;
    m_widthsLookedUp = true;
    m_widths = nullptr;
    auto known = m_widthTables.find(m_font);
    if (known != m_widthTables.end()) return m_widths = known->second;
    WidthTable* table = nullptr;
    if (!m_printing && WholeUnitsPerPixel(m_scaleX) && WholeUnitsPerPixel(m_scaleY)) {
        const wxFont& font = Realise(m_font);
        std::string key = wxString(m_dc.GetClassInfo()->GetClassName()).utf8_string() + '|' +
                          std::to_string(m_scaleX) + '|' + std::to_string(m_scaleY) + '|' +
                          std::string(font.GetNativeFontInfoDesc().utf8_str()) + '|' +
                          (font.GetUnderlined() ? 'u' : '-') + (font.GetStrikethrough() ? 's' : '-');
        auto& slot = WidthTables()[key];
        if (!slot) slot = std::make_unique<WidthTable>([this](std::string_view text) { return MeasureWithToolkit(text); });
        if (slot->usable) table = slot.get();
    }
    m_widthTables[m_font] = table;
    return m_widths = table;
}

bool CWxDC::MeasuresFromTable()
{
    return SelectedWidths() != nullptr;
}

wxFont CWxDC::MakeFont(const LogFont& lf, double scale)
{
    int32_t h = lf.height < 0 ? -lf.height : lf.height;
    // wx scales fonts with the DC's user scale: a font meant for twips is given in logical points.
    double points = (h > 0 ? h / 20.0 : 10.0) / (scale > 0 ? scale : 1.0);
    wxFontInfo info(points);
    info.Family(FamilyOf(lf.pitchAndFamily));
    if (!lf.faceName.empty()) info.FaceName(wxString::FromUTF8(lf.faceName.c_str()));
    info.Weight(lf.weight > 0 ? lf.weight : wxFONTWEIGHT_NORMAL);
    info.Italic(lf.italic).Underlined(lf.underline).Strikethrough(lf.strikeOut);
    return wxFont(info);
}

const wxFont& CWxDC::Realise(const CFont* font)
{
    auto& slot = m_fonts[font];
    // MakeFont reads heights as twips; a font on another mapping keeps its logical height.
    if (!slot)
        slot = std::make_unique<wxFont>(
            MakeFont(font ? font->GetLogFont() : CFont::StockVariableFont(), m_fontPpi / 1440.0));
    return *slot;
}

const CFont* CWxDC::SelectFont(const CFont* font)
{
    // The toolkit's context gets the font when it draws or measures with it.
    const CFont* previous = m_font;
    if (font != m_font) m_widthsLookedUp = false;
    m_font = font;
    return previous;
}

CSize CWxDC::GetTextExtent(std::string_view text)
{
    if (!text.empty()) {
        if (WidthTable* widths = SelectedWidths()) {
            CSize size;
            if (widths->Extent(text, [this](std::string_view t) { return MeasureWithToolkit(t); }, size)) return size;
        }
    }
    return MeasureWithToolkit(text);
}

bool CWxDC::GetTextMetrics(TextMetrics& metrics)
{
    ApplyFont();
    wxFontMetrics fm = m_dc.GetFontMetrics();
    metrics.height = fm.height;
    metrics.ascent = fm.ascent;
    metrics.descent = fm.descent;
    metrics.externalLeading = fm.externalLeading;
    metrics.aveCharWidth = fm.averageWidth;
    return fm.height > 0;
}

COLORREF CWxDC::SetTextColor(COLORREF colour)
{
    COLORREF previous = m_textColour;
    m_textColour = colour;
    m_dc.SetTextForeground(ToWx(colour));
    return previous;
}

COLORREF CWxDC::SetBkColor(COLORREF colour)
{
    COLORREF previous = m_backColour;
    m_backColour = colour;
    m_dc.SetTextBackground(ToWx(colour));
    return previous;
}

void CWxDC::TextOut(int32_t x, int32_t y, std::string_view text)
{
    ApplyFont();
    m_dc.DrawText(ToWx(text), x, y);
}

void CWxDC::FillSolidRect(const CRect& rect, COLORREF colour)
{
    wxDCBrushChanger brush(m_dc, wxBrush(ToWx(colour)));
    wxDCPenChanger pen(m_dc, *wxTRANSPARENT_PEN);
    m_dc.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

int CWxDC::PenWidth(int pixels) const
{
    double scale = std::min(m_scaleX, m_scaleY);
    long width = std::lround((pixels > 0 ? pixels : 1) / (scale > 0 ? scale : 1.0));
    return static_cast<int>(std::max(1L, width));
}

void CWxDC::Rectangle(const CRect& rect, COLORREF pen, COLORREF brush)
{
    wxDCBrushChanger brushChanger(m_dc, wxBrush(ToWx(brush)));
    wxDCPenChanger penChanger(m_dc, wxPen(ToWx(pen), PenWidth(1)));
    m_dc.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

void CWxDC::DrawSolidLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour, int penWidth)
{
    wxDCPenChanger penChanger(m_dc, wxPen(ToWx(colour), PenWidth(penWidth)));
    m_dc.DrawLine(x1, y1, x2, y2);
}

CRect CWxDC::GetClipBox()
{
    wxCoord x = 0, y = 0, w = 0, h = 0;
    m_dc.GetClippingBox(&x, &y, &w, &h);
    if (w == 0 || h == 0) {
        wxSize size = m_dc.GetSize();
        return CRect{0, 0, static_cast<int32_t>(size.x / m_scaleX), static_cast<int32_t>(size.y / m_scaleY)};
    }
    return CRect{x, y, x + w, y + h};
}

CSize CWxDC::LPtoDP(CSize size)
{
    return CSize{static_cast<int32_t>(size.cx * m_scaleX + 0.5), static_cast<int32_t>(size.cy * m_scaleY + 0.5)};
}

CWxDC::~CWxDC() = default;

// The toolkit double-buffers what a window paints (and a memory context is off the screen), so
// the box is filled and drawn in place, which shows what a bitmap blitted there would, without a
// bitmap and a copy of it for every line.
bool CWxDC::DrawBuffered(int32_t x, int32_t y, CSize size, COLORREF back, const std::function<void(CDC&)>& draw)
{
    CSize device = LPtoDP(size);
    if (device.cx <= 0 || device.cy <= 0) return false;
    const wxPoint origin = m_dc.GetLogicalOrigin();
    const CFont* font = m_font;
    const COLORREF text = m_textColour, background = m_backColour;
    m_dc.SetLogicalOrigin(origin.x - x, origin.y - y);
    FillSolidRect(CRect{0, 0, size.cx, size.cy}, back);
    SetBkColor(back);
    draw(*this);
    m_dc.SetLogicalOrigin(origin.x, origin.y);
    SelectFont(font);
    SetTextColor(text);
    SetBkColor(background);
    return true;
}

// ---- the display's measuring context ----

struct CWxDisplayContext::Holder {
    wxBitmap bitmap{1, 1};
    wxMemoryDC memory{bitmap};
};

CWxDisplayContext::CWxDisplayContext() : CWxDisplayContext(std::make_unique<Holder>()) {}

CWxDisplayContext::CWxDisplayContext(std::unique_ptr<Holder> holder)
    : CWxDC(holder->memory, false), m_holder(std::move(holder))
{
}

CWxDisplayContext::~CWxDisplayContext()
{
    if (m_holder) m_holder->memory.SelectObject(wxNullBitmap);
}
