// Measuring and drawing contexts of the paragraph model. All geometry is in logical units of
// 1440 per inch. CDC is implemented over a wxDC for the programs (GraphicsWx.h) and by
// CFixedMetricDC, a deterministic context for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using COLORREF = uint32_t;
constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

struct CSize {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const CSize&, const CSize&) = default;
};

struct CRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    friend bool operator==(const CRect&, const CRect&) = default;
};

// A logical-font record.
struct LogFont {
    std::string faceName;
    int32_t height = 0; // negative: character height in logical units
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

// A font: its logical-font record, realised by each context that selects it.
class CFont {
public:
    CFont() = default;
    explicit CFont(const LogFont& lf) : m_lf(lf) {}
    const LogFont& GetLogFont() const { return m_lf; }

    // The system's standard variable-pitch font.
    static LogFont StockVariableFont();

private:
    LogFont m_lf;
};

struct TextMetrics {
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
};

class CDC {
public:
    virtual ~CDC() = default;

    // Returns the previously selected font (null when none).
    virtual const CFont* SelectFont(const CFont* font) = 0;
    // Extent of the text in the selected font, one line, tabs not expanded.
    virtual CSize GetTextExtent(std::string_view text) = 0;
    virtual bool GetTextMetrics(TextMetrics& metrics) = 0;
    virtual void SetTextJustification(int /*extra*/, int /*breaks*/) {}
    virtual COLORREF SetTextColor(COLORREF colour) = 0;
    virtual COLORREF SetBkColor(COLORREF colour) = 0;
    virtual void TextOut(int32_t x, int32_t y, std::string_view text) = 0;
    virtual void FillSolidRect(const CRect& rect, COLORREF colour) = 0;
    // A rectangle outlined with a solid one-pixel pen and filled with a solid brush.
    virtual void Rectangle(const CRect& rect, COLORREF pen, COLORREF brush) = 0;
    // A straight line drawn with a solid pen penWidth device pixels wide.
    virtual void DrawSolidLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour, int penWidth) = 0;
    virtual CRect GetClipBox() = 0;
    virtual bool IsPrinting() const { return false; }
    // Whether the device copies bit blocks (off-screen drawing is possible).
    virtual bool CanBitBlt() const { return true; }
    // The width of a window border in device pixels.
    virtual int GetBorderWidth() const { return 1; }
    // Logical size to device pixels.
    virtual CSize LPtoDP(CSize size) = 0;
    // Draws through an off-screen buffer whose top-left corner lies at (x, y): the buffer is
    // size large (logical units), filled with back, draw() paints into it with (0, 0) at its
    // corner, and it is copied onto this context in one transfer. False when no buffer can be
    // made (nothing is drawn).
    virtual bool DrawBuffered(int32_t x, int32_t y, CSize size, COLORREF back,
                              const std::function<void(CDC&)>& draw) = 0;
};

// A context with fixed metrics: every character of a font of height h (|height| of its record,
// 200 when 0) is h/2 wide (bold: h/2 + h/20), lines are h + h/10 high with an external leading
// of h/10, and 15 logical units make a device pixel. Output is recorded, not drawn.
class CFixedMetricDC : public CDC {
public:
    struct Output {
        int32_t x, y;
        std::string text;
        COLORREF textColour, backColour;
        LogFont font;
    };
    struct Fill {
        CRect rect;
        COLORREF colour;
    };
    struct Frame {
        CRect rect;
        COLORREF pen, brush;
    };
    struct Line {
        int32_t x1, y1, x2, y2;
        COLORREF colour;
        int penWidth;
    };

    explicit CFixedMetricDC(CRect clip = CRect{0, 0, 12240, 15840}) : m_clip(clip) {}

    const CFont* SelectFont(const CFont* font) override;
    CSize GetTextExtent(std::string_view text) override;
    bool GetTextMetrics(TextMetrics& metrics) override;
    COLORREF SetTextColor(COLORREF colour) override;
    COLORREF SetBkColor(COLORREF colour) override;
    void TextOut(int32_t x, int32_t y, std::string_view text) override;
    void FillSolidRect(const CRect& rect, COLORREF colour) override;
    void Rectangle(const CRect& rect, COLORREF pen, COLORREF brush) override;
    void DrawSolidLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour, int penWidth) override;
    CRect GetClipBox() override { return m_clip; }
    bool IsPrinting() const override { return m_printing; }
    bool CanBitBlt() const override { return m_canBitBlt; }
    CSize LPtoDP(CSize size) override { return CSize{size.cx / 15, size.cy / 15}; }
    bool DrawBuffered(int32_t x, int32_t y, CSize size, COLORREF back,
                      const std::function<void(CDC&)>& draw) override;

    void SetPrinting(bool printing) { m_printing = printing; }
    void SetCanBitBlt(bool can) { m_canBitBlt = can; }
    const CFont* GetSelectedFont() const { return m_font; }
    COLORREF GetTextColor() const { return m_textColour; }
    COLORREF GetBkColor() const { return m_backColour; }

    std::vector<Output> outputs;
    std::vector<Fill> fills;
    std::vector<Frame> frames;
    std::vector<Line> lines;
    int bufferedDraws = 0;

private:
    int32_t FontHeight() const;

    const CFont* m_font = nullptr;
    COLORREF m_textColour = 0;
    COLORREF m_backColour = RGB(255, 255, 255);
    CRect m_clip;
    bool m_printing = false;
    bool m_canBitBlt = true;
    int32_t m_offsetX = 0, m_offsetY = 0;
};
