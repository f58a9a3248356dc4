// Printing costbook pages on the model's recording context: sheets and parts, the header, what
// never prints, the run over all pages and the margins.
#include "CostBookViewTestSupport.h"

#include "costdesk/costbook/CostBookPrint.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class CostBookPrintTest : public CostBookViewTest {
protected:
    // Page 12 holds a heading, a subheading and twelve text lines; pages 11 and 13 one line each.
    void OpenBook()
    {
        std::vector<TestCostbookRecord> long_;
        long_.push_back(Heading("Roof framing"));
        long_.push_back(Subheading("Rafters"));
        for (int i = 1; i <= 12; ++i) long_.push_back(Text("Line " + std::to_string(i)));
        Open({Page(11, {Text("Eleven")}), Page(12, long_), Page(13, {Text("Thirteen")})}, 11);
        lineHeight = view->GetLine(0)->height;
        ASSERT_GT(lineHeight, 0);
    }
    // Body lines of each sheet, by the text drawn; the header's page text separately.
    struct Sheet {
        std::string pageText;
        std::vector<std::string> body;
        int32_t firstBodyY = -1;
    };
    Sheet PrintOne(CCostBookPrint& print, int32_t sheet, bool* printed = nullptr)
    {
        CFixedMetricDC dc;
        CostBookPrintInfo info;
        info.sheet = sheet;
        const bool ok = print.PrintSheet(dc, info);
        if (printed) *printed = ok;
        Sheet out;
        const int32_t headerTop = print.GetDrawingArea().top;
        for (const auto& o : dc.outputs) {
            if (o.y == headerTop) {
                if (o.text != doc->GetLongTitle()) out.pageText += o.text;
            } else {
                if (out.firstBodyY < 0) out.firstBodyY = o.y;
                out.body.push_back(o.text);
            }
        }
        return out;
    }
    int32_t lineHeight = 0;
};

TEST_F(CostBookPrintTest, APageThatNeedsThreeSheetsPrintsThreePartsWithNothingRepeatedOrLost)
{
    OpenBook();
    CCostBookPrint print(*doc, view->GetLayoutFlags());
    // Room for four and a half lines under the header: the fifth line crosses the bottom.
    print.SetDrawingArea(CRect{1000, 500, 10000, 500 + 720 + lineHeight * 9 / 2});
    print.SetRange(12, 12);
    print.Begin();
    ASSERT_EQ(print.PaginateAll(), 3);

    std::vector<std::string> texts, all;
    for (int32_t sheet = 1; sheet <= 3; ++sheet) {
        const Sheet printed = PrintOne(print, sheet);
        texts.push_back(printed.pageText);
        EXPECT_EQ(printed.firstBodyY, 500 + 720) << sheet;
        all.insert(all.end(), printed.body.begin(), printed.body.end());
        if (sheet == 1) {
            EXPECT_EQ(printed.body.size(), 5u); // the crossing line ends the sheet
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"12", "12 (part 2)", "12 (part 3)"}));
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) expected.push_back("Line " + std::to_string(i));
    EXPECT_EQ(all, expected); // no heading, subheading or page marker, each line once

    CostBookPrintInfo beyond;
    beyond.sheet = 4;
    CFixedMetricDC dc;
    EXPECT_FALSE(print.PrintSheet(dc, beyond));
    EXPECT_FALSE(beyond.continuePrinting);
    EXPECT_TRUE(dc.outputs.empty());
}

TEST_F(CostBookPrintTest, AllPagesRunFromTheFirstPageToTheLastAndAPageThatFitsHasOneSheet)
{
    OpenBook();
    CCostBookPrint print(*doc, view->GetLayoutFlags());
    print.SetDrawingArea(CRect{0, 0, 9000, 720 + lineHeight * 40});
    print.SetRange(1, 65535);
    EXPECT_EQ(print.GetLastPage(), doc->GetLastPage());
    print.Begin();
    std::vector<std::string> texts;
    for (int32_t sheet = 1;; ++sheet) {
        bool printed = false;
        const Sheet one = PrintOne(print, sheet, &printed);
        if (!printed) break;
        texts.push_back(one.pageText);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"11", "12", "13"}));
}

TEST_F(CostBookPrintTest, TheHeaderRuleSitsUnderTheTextAndTheBodyStarts720Below)
{
    OpenBook();
    CCostBookPrint print(*doc, view->GetLayoutFlags());
    print.SetDrawingArea(CRect{100, 200, 9100, 14000});
    print.Begin();
    CFixedMetricDC dc;
    EXPECT_EQ(print.PrintPageHeader(dc, 100, 200, 7, 0), 920);
    ASSERT_EQ(dc.lines.size(), 1u);
    ASSERT_FALSE(dc.outputs.empty());
    const int32_t h = dc.GetTextExtent(dc.outputs[0].text).cy;
    EXPECT_EQ(dc.lines[0].y1, 200 + 60 + h * 3 / 2);
    EXPECT_EQ(dc.lines[0].x1, 100);
    EXPECT_EQ(dc.lines[0].x2, 9100);
    EXPECT_EQ(CCostBookPrint::PageText(7, 2), "7 (part 3)");
}

// A print whose loaded pages hold hidden paragraphs (lines whose text starts with "Hidden").
class HidingPrint : public CCostBookPrint {
public:
    using CCostBookPrint::CCostBookPrint;

protected:
    bool LoadPage(uint32_t page) override
    {
        const bool loaded = CCostBookPrint::LoadPage(page);
        for (POSITION p = PageList().GetHeadPosition(); p;) {
            CParagraph* paragraph = PageList().GetNext(p);
            if (paragraph->GetText().rfind("Hidden", 0) == 0) paragraph->SetHidden(true);
        }
        return loaded;
    }
};

// Hidden paragraphs neither print nor take room: twelve lines, every other one hidden, fit two
// sheets of four and a half lines.
TEST_F(CostBookPrintTest, HiddenParagraphsNeverPrintNorTakeRoom)
{
    std::vector<TestCostbookRecord> lines{Heading("Roof framing")};
    std::vector<std::string> shown;
    for (int i = 1; i <= 12; ++i) {
        const std::string text = (i % 2 ? "Hidden " : "Line ") + std::to_string(i);
        lines.push_back(Text(text));
        if (i % 2 == 0) shown.push_back(text);
    }
    Open({Page(12, lines)}, 12);
    lineHeight = view->GetLine(0)->height;
    HidingPrint print(*doc, view->GetLayoutFlags());
    print.SetDrawingArea(CRect{1000, 500, 10000, 500 + 720 + lineHeight * 9 / 2});
    print.SetRange(12, 12);
    print.Begin();
    ASSERT_EQ(print.PaginateAll(), 2);
    std::vector<std::string> all;
    for (int32_t sheet = 1; sheet <= 2; ++sheet) {
        const Sheet printed = PrintOne(print, sheet);
        all.insert(all.end(), printed.body.begin(), printed.body.end());
    }
    EXPECT_EQ(all, shown);
}

TEST(CostBookPrintMarginsTest, MarginsFromThePapersEdgeLessTheUnprintableBorder)
{
    struct Case {
        CSize dpi;
        CRect unprintable;
        CRect margins;
    };
    const Case cases[] = {
        {{1250, 1250}, {0, 0, 0, 0}, {937, 625, 625, 937}},
        {{600, 600}, {0, 0, 0, 0}, {450, 300, 300, 450}},
        {{600, 300}, {100, 20, 30, 40}, {350, 130, 270, 185}},
        {{600, 600}, {500, 400, 301, 0}, {0, 0, 0, 450}}, // a border wider than the margin: 0
    };
    for (const Case& c : cases) {
        const CRect m = CostBookPrintMargins(c.dpi, c.unprintable);
        EXPECT_EQ(m.left, c.margins.left);
        EXPECT_EQ(m.top, c.margins.top);
        EXPECT_EQ(m.right, c.margins.right);
        EXPECT_EQ(m.bottom, c.margins.bottom);
    }
}

} // namespace
