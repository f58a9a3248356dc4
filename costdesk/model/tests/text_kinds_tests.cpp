// Tabbed, heading, page, read-only text and graphic-line paragraphs.
#include "TestDoc.h"
#include "costdesk/model/Anchors.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/TextHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Pins down how the special paragraph kinds parse their type strings, export, lay out and draw,
// and how anchors and field helpers read paragraph text. A paragraph gets its owner first, then
// its text directly or through SetFromString, which also reads a type string. Drawing tests lay it
// out and then read back the calls the fixed-metric context recorded, so those lists are cleared,
// or a new context is used, before a second drawing is checked. Where a services scope is used, it
// is declared before the document and paragraphs and so is destroyed after them.
struct LayoutDoc : TestDoc {
    int32_t GetLayoutWidth() const override { return width; }
    int32_t width = 9000;
};

// Headings and graphic lines both export this rule, so their expected strings are built from the
// one constant.
const std::string kRule(74, '_');

// The owner is set before the text, so the paragraph already has its document when the text
// arrives. The caller owns the result and declares it after the document, so the paragraph goes
// first.
template <class Kind> std::unique_ptr<Kind> Make(TestDoc* doc, const std::string& text)
{
    auto p = std::make_unique<Kind>();
    p->SetOwner(doc);
    p->SetText(text);
    return p;
}

} // namespace

TEST(HeadingExport, FirstFormOutputs)
{
    ServicesScope services;
    TestDoc doc;
    auto h = Make<CParagraphPT_HEADING1>(&doc, "Qty@Unit@Total");
    // GetTextAt gives nothing for a heading, even with an export flag; its text comes out through
    // GetExportText.
    EXPECT_EQ(h->GetTextAt(0, 0), "");
    EXPECT_EQ(h->GetTextAt(PO_COMMA_EXPORT, 0), "");
    EXPECT_EQ(h->GetExportText(0, 0), "Qty@Unit@Total");
    // Offset 4 skips "Qty@", three letters and the separator.
    EXPECT_EQ(h->GetExportText(0, 4), "Unit@Total");
    EXPECT_EQ(h->GetExportText(PO_COMMA_EXPORT, 0), "\"Qty\",\"Unit\",\"Total\"\r\n\"" + kRule + "\"\r\n");
    ASSERT_NE(h->GetDisplayText(), nullptr);
    EXPECT_EQ(*h->GetDisplayText(), "\"Qty\",\"Unit\",\"Total\"\r\n\"" + kRule + "\"\r\n");

    // Nine fields meet eight columns, so "i" reuses the width 13. The nine b's are cut to 7 and
    // run straight into the next field with no blank between.
    auto wide = Make<CParagraphPT_HEADING1>(&doc, "a@bbbbbbbbb@c@d@e@f@g@h@i");
    // Fixed columns 7, 7, 6 and 13 x 5; further fields keep the last width.
    auto pad = [](const char* field, size_t width) { return std::string(field) + std::string(width - std::strlen(field), ' '); };
    EXPECT_EQ(wide->GetExportText(PO_FIXED_TEXT, 0), pad("a", 7) + "bbbbbbb" + pad("c", 6) + pad("d", 13) + pad("e", 13) +
                                                         pad("f", 13) + pad("g", 13) + pad("h", 13) + pad("i", 13) +
                                                         "\r\n" + kRule + "\r\n");
    // Blanks and tabs at the ends of the whole export go.
    auto padded = Make<CParagraphPT_HEADING1>(&doc, " \t Title@ ");
    // The '@' becomes a tab before the ends are trimmed. The tab and blank after "Title" survive
    // because the rule follows them, so they are not at the end of the export.
    EXPECT_EQ(padded->GetExportText(PO_OUTPUT, 0), "Title\t \r\n" + kRule + "\r\n");
    EXPECT_EQ(h->GetExportText(PO_TAB_EXPORT, 0), "Qty\tUnit\tTotal\r\n" + kRule + "\r\n");
    EXPECT_EQ(h->GetExportText(PO_OUTPUT, 0), "Qty\tUnit\tTotal\r\n" + kRule + "\r\n");
    // The prefix comes from the heading type's tab set.
    EXPECT_EQ(h->GetExportText(PO_RICH_TEXT, 0),
              "\\pard\\fs20\\tx150\\tx900\\tx1550\\tx2360\\tx3400\\tx5200\\tx6375\\tx8565 Qty\\tab Unit\\tab Total\\par" +
                  kRule + "\\par ");
}

TEST(HeadingExport, SecondFormKeepsAtSignsAndHasNoFixedForm)
{
    ServicesScope services;
    TestDoc doc;
    // This form splits fields at tabs, so '@' is ordinary text. In fixed text the tab stays as it
    // is, with no padding to columns.
    auto h = Make<CParagraphPT_HEADING2>(&doc, "Roof@ing\tSlate ");
    EXPECT_EQ(h->GetTextAt(0, 0), "");
    EXPECT_EQ(h->GetExportText(PO_COMMA_EXPORT, 0), "\"Roof@ing\",\"Slate \"\r\n\"" + kRule + "\"\r\n");
    EXPECT_EQ(h->GetExportText(PO_FIXED_TEXT, 0), "Roof@ing\tSlate \r\n" + kRule + "\r\n");
    EXPECT_EQ(h->GetExportText(0, 0), "Roof@ing\tSlate ");
}

TEST(HeadingKinds, PageSubheadingAndStyleTypes)
{
    ServicesScope services;
    TestDoc doc;
    // A number no int holds is a bad page: refused, nothing changed.
    struct {
        // The number is read after the 'P' and stops at the first character that does not belong
        // to it: "P12abc" gives 12, and no digits at all gives page 0, still accepted. The rows at
        // 2147483647 and 2147483648 sit on either side of the int limit.
        const char* line;
        int result, page;
    } pages[] = {{"P145", 1, 145},         {"P", 1, 0},
                 {"P12abc", 1, 12},        {"Pxyz", 1, 0},
                 {"P2147483647", 1, INT32_MAX}, {"P-2147483648", 1, INT32_MIN},
                 {"P2147483648", 0, 0},    {"P99999999999", 0, 0},
                 {"P-99999999999", 0, 0},  {"P99999999999999999999999", 0, 0}};
    for (const auto& c : pages) {
        // A new paragraph for each row, so a refused line must show the initial page 0 and empty
        // text, not leftovers of the row before.
        CParagraphPT_PAGE page;
        page.SetOwner(&doc);
        EXPECT_EQ(page.SetFromString("Page", c.line, 0), c.result) << c.line;
        EXPECT_EQ(page.GetPageNumber(), c.page) << c.line;
        EXPECT_EQ(page.GetText(), c.result ? "Page" : "") << c.line;
    }
    // A quantity from a file that no int holds reads as no page.
    for (double qty : {1e12, -1e12, std::nan("")}) {
        CParagraphPT_PAGE page;
        ASSERT_NE(page.GetCostRecord(), nullptr);
        // The page number is kept as the cost record's Qty, a double. Converting a NaN or an
        // out-of-range double to int is undefined in C++, so such values have to be caught before
        // the conversion.
        page.GetCostRecord()->Qty = qty;
        EXPECT_EQ(page.GetPageNumber(), 0) << qty;
    }

    struct {
        const char* line;
        int result;
        // The prefix is matched without regard to case. An empty name after the dash is accepted
        // as type 0, while "SUBHEAD" alone is refused; "SUBHEADTNOEDIT" needs no dash.
        int styleType;
    } subheads[] = {{"SUBHEAD-HDR1", 1, 2}, {"subhead-PAGE", 1, 1}, {"SUBHEAD", 0, 0}, {"SUBHEAD-", 1, 0},
                    {"SUBHEADTNOEDIT", 1, 40}, {"HDR1", 0, 0}};
    for (const auto& c : subheads) {
        CParagraphPT_HEADING2 sub;
        sub.SetOwner(&doc);
        EXPECT_EQ(sub.SetFromString("Roofing", c.line, 0), c.result) << c.line;
        EXPECT_EQ(sub.GetStyleType(), c.styleType) << c.line;
        // This holds for refused lines too: their style type stays 0, so they show the default
        // style of type 0.
        EXPECT_EQ(sub.GetStyle(), doc.GetTypeDefault(c.styleType, 0)) << c.line;
    }
    // Without an owner there is no document to supply a type default, so the style is null and
    // callers must check for it.
    CParagraphPT_HEADING2 unowned;
    EXPECT_EQ(unowned.GetStyle(), nullptr);
}

TEST(TabbedParagraph, OneLineOnTheStopsAndHitsInsideFields)
{
    ServicesScope services;
    LayoutDoc doc;
    CFixedMetricDC dc;
    // Heading stops: 150 L, 900 L, 1550 L, ...; "ab" ends at 200, "cd" starts at 900, "xyz" at 1550.
    auto h = Make<CParagraphPT_HEADING1>(&doc, "ab\tcd\txyz");
    // The width of 500 is far less than the text needs, yet a tabbed paragraph stays on one line.
    h->Layout(&dc, 500, 0);
    ASSERT_EQ(h->GetLineCount(0), 1);
    EXPECT_EQ(h->GetLineCharCount(0, 0), 9);
    EXPECT_EQ(h->GetLineWidth(0, 0), 1860); // 1850 snapped
    CSize size;
    // 1100 is where "cd" ends: its stop at 900 plus two characters of 100.
    EXPECT_EQ(h->MeasureText(size, &dc, 0, 5, 3), (CSize{1100, 220}));
    struct {
        int32_t x;
        int index;
    } cases[] = {{0, 0}, {150, 1}, {500, 3}, {1000, 3}, {1050, 4}, {1600, 6}, {99999, 9}};
    // A point in the gap before a stop goes to the field after it: 500 lies between 200 and 900
    // and gives 3, the 'c'. 1000, the exact edge between 'c' and 'd', still gives 3. Past the end
    // the answer is the line's count, 9.
    for (const auto& c : cases) EXPECT_EQ(h->CharFromX(&dc, 0, 0, c.x), c.index) << c.x;

    // On screen through one buffer as wide as the clip box; printing directly.
    h->DrawLine(&dc, 100, 200, 0, 0);
    EXPECT_EQ(dc.bufferedDraws, 1);
    ASSERT_EQ(dc.outputs.size(), 3u);
    EXPECT_EQ(dc.outputs[0].x, 100);
    EXPECT_EQ(dc.outputs[1].x, 1000);
    EXPECT_EQ(dc.outputs[2].x, 1650);
    EXPECT_EQ(dc.outputs[2].y, 200);
    CFixedMetricDC printer;
    printer.SetPrinting(true);
    EXPECT_EQ(h->Draw(&printer, 0, 0, 0), 1);
    EXPECT_EQ(printer.bufferedDraws, 0);
    EXPECT_EQ(printer.outputs.size(), 3u);
    // DrawTabbed returns the number of characters, tabs included, whereas Draw above returns 1.
    EXPECT_EQ(h->DrawTabbed(&printer, 0, 0, 0, 0, 0, 0, 0), 9);
}

TEST(ReadOnlyText, StyleRunsFromBoldAndTabs)
{
    ServicesScope services;
    TestDoc doc;
    CParagraphPT_TEXT_NOEDIT p;
    p.SetOwner(&doc);
    // Bold counts characters from 1 and includes both ends, so (3,5) covers offsets 2 to 4. That
    // gives three runs: normal from 0, bold from 2, normal again from 5.
    ASSERT_EQ(p.SetFromString("abcdefghij", "TNOEDIT[Bold(3,5)]", 0), 1);
    const CKeyedStyleList& runs = p.GetStyleRuns();
    ASSERT_EQ(runs.GetCount(), 3);
    EXPECT_EQ(runs.GetRun(0).start, 0);
    EXPECT_EQ(runs.GetRun(1).start, 2);
    EXPECT_EQ(runs.GetRun(2).start, 5);
    EXPECT_EQ(runs.GetRun(1).style->GetFont()->GetLogFont().weight, 700);
    EXPECT_EQ(runs.GetRun(2).style->GetFont()->GetLogFont().weight, 400);

    CParagraphPT_TEXT_NOEDIT tabs;
    tabs.SetOwner(&doc);
    ASSERT_EQ(tabs.SetFromString("a\tb", "TNOEDIT[Tabs(SUBHEAD)]", 0), 1);
    ASSERT_EQ(tabs.GetStyleRuns().GetCount(), 1);
    // Tabs(SUBHEAD) takes its stops from the default style of type 3 and lays them over the text
    // as a single run.
    EXPECT_EQ(tabs.GetStyleAt(0)->GetTabStop(0), doc.GetTypeDefault(3, 0)->GetTabStop(0));

    CParagraphPT_TEXT_NOEDIT plain;
    plain.SetOwner(&doc);
    ASSERT_EQ(plain.SetFromString("plain", "TNOEDIT", 0), 1);
    // With no bracketed part no run is stored at all, not even one covering the whole text.
    EXPECT_TRUE(plain.GetStyleRuns().IsEmpty());
    // Bold needs both ends of its range. The refusal leaves the old text in place.
    EXPECT_EQ(plain.SetFromString("other", "TNOEDIT[Bold(1)]", 0), 0);
    EXPECT_EQ(plain.GetText(), "plain");
}

TEST(GraphicLine, LayoutDrawingAndOutput)
{
    ServicesScope services;
    LayoutDoc doc;
    CFixedMetricDC dc;
    CParagraphPT_GRAPHIC_LINE line;
    line.SetOwner(&doc);
    ASSERT_EQ(line.SetFromString("ignored text", "LINE", 0), 1);
    EXPECT_EQ(line.Layout(&dc, 9000, 0), 1);
    EXPECT_FALSE(line.NeedsLayout());
    EXPECT_EQ(line.GetLineHeight(0, 0), 105);
    EXPECT_EQ(line.GetLineWidth(0, 0), 9000);
    EXPECT_EQ(line.GetLineCount(0), 1);
    // The line counts no characters, so hit tests give 0, yet measuring one character or asking
    // for the position of character 3 gives the full width.
    EXPECT_EQ(line.GetLineCharCount(0, 0), 0);
    CSize size;
    EXPECT_EQ(line.MeasureText(size, &dc, 0, 1, 0), (CSize{9000, 105}));
    EXPECT_EQ(line.MeasureText(size, &dc, 0, 0, 0), (CSize{0, 105}));
    EXPECT_EQ(line.XFromChar(&dc, 0, 0, 3), 9000);
    EXPECT_EQ(line.CharFromX(&dc, 0, 0, 500), 0);
    CRect bounds;
    line.GetBounds(bounds, 0, 0, 0);
    EXPECT_EQ(bounds, (CRect{0, 0, 9000, 105}));

    // The stored text is returned whole, the offset 3 having no effect, while the exports below
    // write the rule in its place.
    EXPECT_EQ(line.GetTextAt(0, 3), "ignored text");
    EXPECT_EQ(line.GetExportText(PO_RICH_TEXT, 0), kRule + "\\par\r\n");
    EXPECT_EQ(line.GetExportText(PO_COMMA_EXPORT, 0), "\"" + kRule + "\"\r\n");
    EXPECT_EQ(line.GetLineText(0, PO_FIXED_TEXT, 0), kRule + "\r\n");

    EXPECT_EQ(line.Draw(&dc, 100, 200, 0), 1);
    ASSERT_EQ(dc.fills.size(), 1u);
    // The background covers the whole line box: 100 + 9000 across and 200 + 105 down.
    EXPECT_EQ(dc.fills[0].rect, (CRect{100, 200, 9100, 305}));
    EXPECT_EQ(dc.fills[0].colour, RGB(255, 255, 255));
    ASSERT_EQ(dc.lines.size(), 1u);
    // The rule runs through the middle of the box, rounded down: 200 + 105 / 2 = 252.
    EXPECT_EQ(dc.lines[0].y1, 252);
    EXPECT_EQ(dc.lines[0].y2, 252);
    EXPECT_EQ(dc.lines[0].x2, 9100);
    EXPECT_EQ(dc.lines[0].colour, services.services.GetColor(4));
    EXPECT_EQ(dc.lines[0].penWidth, 1);

    // A run at offset 0 gives the colour.
    auto* red = new CStyle(*doc.GetTypeDefault(32, 0));
    red->SetTextColor(RGB(200, 0, 0));
    line.SetStyleRange(red, 0, 65535);
    dc.lines.clear();
    line.DrawLine(&dc, 0, 0, 0, 0);
    ASSERT_EQ(dc.lines.size(), 1u);
    EXPECT_EQ(dc.lines[0].colour, RGB(200, 0, 0));

    dc.lines.clear();
    // DrawRule takes its position and width directly: it ends at 10 + 500 = 510 and stays at y 20,
    // not centred. Its colour is the type default's, not the red run set above.
    EXPECT_EQ(line.DrawRule(&dc, 0, 10, 20, 500, 0, 0), 1);
    ASSERT_EQ(dc.lines.size(), 1u);
    EXPECT_EQ(dc.lines[0].x1, 10);
    EXPECT_EQ(dc.lines[0].x2, 510);
    EXPECT_EQ(dc.lines[0].y1, 20);
    EXPECT_EQ(dc.lines[0].colour, doc.GetTypeDefault(32, 0)->GetTextColor());
}

TEST(GraphicLine, UserContentColourAndContinuation)
{
    ServicesScope services;
    LayoutDoc doc;
    CFixedMetricDC dc;
    CParagraphPT_GRAPHIC_LINE root, page;
    root.SetOwner(&doc);
    page.SetOwner(&doc);
    page.SetContinuationOf(&root); // the root now holds user content
    EXPECT_EQ(page.Layout(&dc, 4000, 0), 1);
    EXPECT_EQ(page.GetLineWidth(0, 0), 4000);
    // Laying out the continuation also gives the root its width, so the two answer with the same
    // line data.
    EXPECT_EQ(root.GetLineWidth(0, 0), 4000);
    page.Draw(&dc, 0, 0, 0);
    ASSERT_EQ(dc.lines.size(), 1u);
    EXPECT_EQ(dc.lines[0].colour, services.services.GetColor(5));
    // User content is drawn in colour 5 until this setting is on; then it gets colour 4 like other
    // lines.
    services.services.SetColorUBKLines(1);
    dc.lines.clear();
    root.Draw(&dc, 0, 0, 0);
    EXPECT_EQ(dc.lines[0].colour, services.services.GetColor(4));
}

TEST(ParagraphAnchor, MatchesByTypeAndLeadingText)
{
    TestDoc doc;
    // Despite its name, "heading" is a plain text paragraph, so it matches by type as well as
    // text; only otherType differs in type.
    CParagraphPT_TEXT roofing, lower, slate, heading;
    roofing.SetText("  Roofing  ");
    lower.SetText("roofing");
    slate.SetText("Roofing, slate");
    heading.SetText("Roofing");
    CParagraphPT_HEADING1 otherType;
    otherType.SetText("Roofing");

    CParagraphAnchor anchor;
    EXPECT_EQ(anchor.GetCompareLength(), 10);
    anchor.Set(roofing, 3);
    EXPECT_EQ(anchor.GetText(), "Roofing");
    EXPECT_EQ(anchor.GetTypeCode(), 0);
    EXPECT_EQ(anchor.GetOrdinal(), 3);
    EXPECT_TRUE(anchor.Matches(lower));
    EXPECT_TRUE(anchor.Matches(heading));
    // Ten characters are compared by default: "Roofing, s" is not "Roofing". With a length of 7,
    // as below, both begin with the same seven letters and match.
    EXPECT_FALSE(anchor.Matches(slate));
    EXPECT_FALSE(anchor.Matches(otherType));

    CParagraphAnchor seven(7);
    seven.Set(roofing, 0);
    EXPECT_TRUE(seven.Matches(lower));
    EXPECT_TRUE(seven.Matches(slate));
    EXPECT_FALSE(seven.Matches(otherType));

    // Only the first 255 characters of the paragraph take part.
    CParagraphPT_TEXT longText;
    longText.SetText(std::string(300, 'a'));
    CParagraphAnchor all(400);
    all.Set(longText, 0);
    // At a length of 400 the 300-character paragraph does not even match the anchor made from it;
    // at 255 it does.
    EXPECT_FALSE(all.Matches(longText));
    CParagraphAnchor most(255);
    most.Set(longText, 0);
    EXPECT_TRUE(most.Matches(longText));

    anchor.Clear();
    EXPECT_EQ(anchor.GetText(), "");
    // 0 is also the type code of plain text, so the code alone does not tell a cleared anchor from
    // a set one.
    EXPECT_EQ(anchor.GetTypeCode(), 0);
    EXPECT_EQ(anchor.GetOrdinal(), 0);
}

TEST(ParagraphFields, LeadingAndTrailingFields)
{
    struct {
        const char* text;
        const char* leading;
        // The leading field keeps all the tabs that follow it, which lets "12.50" start cleanly.
        // Doubled tabs make no empty trailing fields, and fields beyond the third are dropped.
        // Text of only blanks and tabs gives an empty leading field.
        std::vector<std::string> trailing;
    } cases[] = {
        {"Slate roofing\t\t12.50\t\tSF", "Slate roofing\t\t", {"12.50", "SF"}},
        {"  Slate\t1\t2\t3\t4", "  Slate\t", {"1", "2", "3"}},
        {"\t\t\t\tA12\tx", "\t\t\t\t", {"A12", "x"}},
        {"no tabs here", "no tabs here", {}},
        {" \t ", "", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        CParagraphPT_TEXT p;
        p.SetText(c.text);
        EXPECT_EQ(p.GetLeadingField(), c.leading) << c.text;
        // The old entry shows that the vector is replaced even when there are no trailing fields.
        std::vector<std::string> fields{"stale"};
        EXPECT_EQ(p.SplitTrailingFields(fields, 3), static_cast<int>(c.trailing.size())) << c.text;
        EXPECT_EQ(fields, c.trailing) << c.text;
    }
    CParagraphPT_TEXT longField;
    longField.SetText(std::string(400, 'x') + "\tend");
    // The leading field is cut at 255 characters, here before the tab is reached.
    EXPECT_EQ(longField.GetLeadingField(), std::string(255, 'x'));
}

TEST(ParagraphFields, DelimitedFieldAndNthCharTables)
{
    struct {
        const char* text;
        char delimiter;
        // Field 0 is the text before the first delimiter. An index past the last field, or a
        // negative one, gives an empty string, the same as a field that is really empty. A nonzero
        // end character cuts the field short.
        int n;
        char end;
        const char* field;
    } fields[] = {
        {"a|bb|c", '|', 0, 0, "a"},       {"a|bb|c", '|', 1, 0, "bb"}, {"a|bb|c", '|', 2, 0, "c"},
        {"a|bb|c", '|', 3, 0, ""},        {"a||c", '|', 1, 0, ""},     {"x [Bold(*)] y", '[', 1, ']', "Bold(*)"},
        {"x [a] [b]", '[', 2, ']', "b"},  {"", '|', 0, 0, ""},         {"a|b", '|', -1, 0, ""},
    };
    for (const auto& c : fields) {
        EXPECT_EQ(GetDelimitedField(std::string_view(c.text), c.delimiter, c.n, c.end), c.field) << c.text << c.n;
        char out[16];
        // The buffer form returns the field's length. The longest here, "Bold(*)", takes 7
        // characters plus the terminator, well within 16.
        EXPECT_EQ(GetDelimitedField(c.text, out, sizeof out, c.delimiter, c.n, c.end),
                  static_cast<int>(std::strlen(c.field)));
    }
    struct {
        const char* text;
        int n;
        char c;
        // Occurrences and positions both count from 1, so 0 can mean not found: the second comma
        // of "a,b,c" is at offset 3 and gives 4.
        int position;
    } nth[] = {{"a,b,c", 1, ',', 2}, {"a,b,c", 2, ',', 4}, {"a,b,c", 3, ',', 0}, {"a,b,c", 0, ',', 0},
               {",,", 2, ',', 2},   {"", 1, ',', 0},     {"abc", -1, 'a', 0}};
    for (const auto& c : nth) EXPECT_EQ(FindNthChar(c.text, c.n, c.c), c.position) << c.text << c.n;
}
