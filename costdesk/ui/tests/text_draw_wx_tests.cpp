// Paragraphs drawn into a bitmap: ink must land where the layout puts the lines, and nowhere else.
#include "costdesk/model/tests/TestDoc.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ParagraphKinds.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

namespace {

struct LayoutDoc : TestDoc {
    int32_t GetLayoutWidth() const override { return width; }
    int32_t width = 2880;
};

// Ink counts of device-pixel boxes given in logical units.
class InkMap {
public:
    InkMap(const wxBitmap& bitmap, CDC& dc) : m_image(bitmap.ConvertToImage()), m_dc(dc) {}

    int Count(CRect r) const
    {
        CSize a = m_dc.LPtoDP(CSize{r.left, r.top});
        CSize b = m_dc.LPtoDP(CSize{r.right, r.bottom});
        int ink = 0;
        for (int y = std::max(0, a.cy); y < std::min(m_image.GetHeight(), b.cy); ++y)
            for (int x = std::max(0, a.cx); x < std::min(m_image.GetWidth(), b.cx); ++x)
                if (IsInk(x, y)) ++ink;
        return ink;
    }
    // Ink in the one device row at logical y, between the logical x positions.
    int Row(int32_t y, int32_t x1, int32_t x2) const
    {
        int row = m_dc.LPtoDP(CSize{0, y}).cy;
        if (row < 0 || row >= m_image.GetHeight()) return 0;
        int from = m_dc.LPtoDP(CSize{x1, 0}).cx, to = m_dc.LPtoDP(CSize{x2, 0}).cx;
        int ink = 0;
        for (int x = std::max(0, from); x < std::min(m_image.GetWidth(), to); ++x)
            if (IsInk(x, row)) ++ink;
        return ink;
    }

private:
    bool IsInk(int x, int y) const
    {
        return m_image.GetRed(x, y) < 200 || m_image.GetGreen(x, y) < 200 || m_image.GetBlue(x, y) < 200;
    }

    wxImage m_image;
    CDC& m_dc;
};

} // namespace

TEST(WxParagraphDrawing, InkLandsWhereTheLayoutSays)
{
    LayoutDoc doc;
    wxBitmap bitmap(900, 700);
    wxMemoryDC memory(bitmap);
    memory.SetBackground(*wxWHITE_BRUSH);
    memory.Clear();
    CWxDC dc(memory);

    const int32_t x0 = 300;
    CParagraphPT_TEXT text;
    text.SetOwner(&doc);
    text.SetText("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma");
    text.Layout(&dc, doc.width, 0);
    ASSERT_GE(text.GetLineCount(0), 3);

    CParagraphPT_GRAPHIC_LINE rule;
    rule.SetOwner(&doc);
    rule.Layout(&dc, doc.width, 0);

    CParagraphPT_HEADING1 heading;
    heading.SetOwner(&doc);
    heading.SetText("Qty\tUnit");
    heading.Layout(&dc, doc.width, 0);

    // Text, a gap, the rule, a gap, the heading.
    const int32_t textTop = 300;
    CSize textSize;
    text.GetExtent(textSize, 0);
    const int32_t ruleTop = textTop + textSize.cy + 300;
    const int32_t headingTop = ruleTop + rule.GetLineHeight(0, 0) + 300;
    EXPECT_EQ(text.Draw(&dc, x0, textTop, 0), 1);
    EXPECT_EQ(rule.Draw(&dc, x0, ruleTop, 0), 1);
    EXPECT_EQ(heading.Draw(&dc, x0, headingTop, 0), 1);
    CSize qty;
    heading.MeasureText(qty, &dc, 0, 3, 0);
    memory.SelectObject(wxNullBitmap);
    InkMap ink(bitmap, dc);

    // Every text line has ink inside its own box, and the text stays inside the layout width.
    int32_t y = textTop;
    int32_t widest = 0;
    for (int line = 0; line < text.GetLineCount(0); ++line) {
        int32_t h = text.GetLineHeight(line, 0), w = text.GetLineWidth(line, 0);
        EXPECT_LE(w, doc.width + 200) << line;
        EXPECT_GT(ink.Count(CRect{x0, y, x0 + w, y + h}), 20) << "line " << line;
        widest = std::max(widest, w);
        y += h;
    }
    EXPECT_EQ(y, textTop + textSize.cy);
    EXPECT_EQ(ink.Count(CRect{x0 + widest + 60, textTop, x0 + widest + 2000, textTop + textSize.cy}), 0);
    EXPECT_EQ(ink.Count(CRect{0, 0, 12000, textTop - 30}), 0);
    EXPECT_EQ(ink.Count(CRect{0, textTop + textSize.cy + 30, 12000, ruleTop - 15}), 0);

    // The rule: one line across the layout width in the middle of its box, nothing else in it.
    const int32_t middle = ruleTop + rule.GetLineHeight(0, 0) / 2;
    EXPECT_GT(ink.Row(middle, x0 + 15, x0 + doc.width - 15), 0);
    EXPECT_GE(ink.Row(middle, x0, x0 + doc.width), dc.LPtoDP(CSize{doc.width, 0}).cx - 2);
    EXPECT_EQ(ink.Count(CRect{x0, ruleTop, x0 + doc.width, middle - 20}), 0);
    EXPECT_EQ(ink.Count(CRect{x0, middle + 30, x0 + doc.width, ruleTop + rule.GetLineHeight(0, 0)}), 0);
    EXPECT_EQ(ink.Count(CRect{x0 + doc.width + 30, ruleTop, 12000, ruleTop + rule.GetLineHeight(0, 0)}), 0);

    // The heading: "Qty" at the start, "Unit" at the heading type's first stop right of it (900).
    ASSERT_LT(qty.cx, 800);
    const int32_t hTop = headingTop, hBottom = headingTop + heading.GetLineHeight(0, 0);
    EXPECT_GT(ink.Count(CRect{x0, hTop, x0 + qty.cx, hBottom}), 10);
    EXPECT_EQ(ink.Count(CRect{x0 + qty.cx + 45, hTop, x0 + 900 - 15, hBottom}), 0);
    EXPECT_GT(ink.Count(CRect{x0 + 900, hTop, x0 + 900 + heading.GetLineWidth(0, 0), hBottom}), 10);
    EXPECT_EQ(ink.Count(CRect{0, hBottom + 30, 12000, hBottom + 2000}), 0);
}

TEST(WxParagraphDrawing, RecalcLayoutMeasuresOnTheDisplayContext)
{
    struct DisplayServices : CModelServices {
        std::unique_ptr<CDC> CreateDisplayContext() override
        {
            ++made;
            return std::make_unique<CWxDisplayContext>();
        }
        int made = 0;
    } services;
    CModelServices* previous = SetModelServices(&services);
    {
        LayoutDoc doc;
        CParagraphPT_TEXT text;
        text.SetOwner(&doc);
        text.SetText("Wide WWWW words");
        EXPECT_EQ(text.RecalcLayout(0), 1);
        EXPECT_EQ(services.made, 1);
        CWxDisplayContext display;
        CSize size;
        text.MeasureText(size, &display, 0, 15, 0);
        EXPECT_GT(size.cx, 0);
        EXPECT_NE(size.cx, 1500); // real glyph widths, not fixed metrics
        EXPECT_EQ(text.GetLineWidth(0, 0), (size.cx + 14) / 15 * 15);
        // The context lives only while a layout uses it.
        text.SetText("again");
        text.RecalcLayout(0);
        EXPECT_EQ(services.made, 2);
    }
    SetModelServices(previous);
}
