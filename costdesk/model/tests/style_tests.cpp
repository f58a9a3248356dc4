/*
 * Checks paragraph styles: their tab stops and RTF prefix, the table of defaults and its colours,
 * the font cache, the list that assigns styles to stretches of text, and the measuring and drawing
 * of tabbed lines. The list tests use a style that counts its live instances, so that ownership
 * can be checked along with the resulting runs. The measuring tests draw on a device context with
 * fixed character widths, which makes every expected position plain arithmetic. The colour test
 * alters the shared style table and has to put it back before it ends.
 */
#include "TestDoc.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/Style.h"

#include <gtest/gtest.h>

namespace {

// Counts live styles so that tests can see which ones a list deleted.
struct CountedStyle : CStyle {
    explicit CountedStyle(char n) : name(n) { ++alive; }
    // Copies must be counted too, because the destructor takes one off for them as well; otherwise
    // the count would drift below the true number.
    CountedStyle(const CountedStyle& o) : CStyle(o), name(o.name) { ++alive; }
    ~CountedStyle() override { --alive; }
    char name;
    static int alive;
};
int CountedStyle::alive = 0;

// Writes the runs as text, such as "(0,T)(5,S)", so that one comparison covers starts, order and
// styles.
std::string Runs(const CKeyedStyleList& list)
{
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto& r = list.GetRun(i);
        // A style that the list copied for itself is a plain CStyle, so the cast gives null and
        // the run is shown with a question mark.
        auto* c = dynamic_cast<CountedStyle*>(r.style);
        out += "(" + std::to_string(r.start) + "," + (c ? std::string(1, c->name) : std::string("?")) + ")";
    }
    return out;
}

} // namespace

TEST(StyleTabs, StopsAndRtfPrefix)
{
    TestDoc doc;
    const CStyle* b = doc.GetTypeDefault(4, 0); // set B
    // The search is strict: from 4320, itself a stop, it goes on to 5472. Past the last stop, or
    // at an index beyond the eight stops, the answer is position 0, left-aligned.
    EXPECT_EQ(b->GetTabStopAfter(4320), (TabStop{5472, TAB_RIGHT}));
    EXPECT_EQ(b->GetTabStopAfter(9029), (TabStop{0, TAB_LEFT}));
    EXPECT_EQ(b->GetTabStopAfter(0), (TabStop{200, TAB_LEFT}));
    EXPECT_EQ(b->GetTabStop(8), (TabStop{0, TAB_LEFT}));

    std::string rtf;
    doc.GetTypeDefault(23, 0)->GetRtfParagraphPrefix(rtf); // set H
    // RTF gives font sizes in half-points, so a height of 200 twips, or 10 points, is \fs20. A
    // right-aligned stop has \tqr ahead of its \tx. The closing space comes with the tab stops; a
    // style without any has none.
    EXPECT_EQ(rtf, "\\pard\\fs20\\tx4320\\tqr\\tx9000 ");
    CStyle plain;
    plain.GetRtfParagraphPrefix(rtf);
    EXPECT_EQ(rtf, "\\pard\\fs20");

    CStyle copy;
    copy = *b; // tab stops copied into the copy's own arrays
    EXPECT_EQ(copy.GetTabCount(), 8);
    EXPECT_EQ(copy.GetTabStop(3), (TabStop{4320, TAB_RIGHT}));
}

TEST(StyleTable, DefaultsFontsAndColours)
{
    // Stops the test on a wrong count, since the loop below would otherwise index past the table.
    // Each entry's type code equals its index, which lets callers look a type up directly.
    ASSERT_EQ(GetDefaultStyleTableCount(), 44);
    const StyleTableEntry* t = GetDefaultStyleTable();
    for (int i = 0; i < 44; ++i) {
        EXPECT_EQ(t[i].typeCode, i);
        EXPECT_EQ(t[i].backColourIndex, 0);
        ASSERT_NE(t[i].descriptor.font, nullptr);
        EXPECT_EQ(*t[i].descriptor.font, (LogFont{"Arial", -200, 400, false, false, false, 0, 4, 2, 2, 34}));
        EXPECT_EQ(t[i].descriptor.boldFont->weight, 700);
    }
    // Samples of the table by type code: number of tab stops, position of the first one, and index
    // of the text colour.
    struct {
        int type, tabs, firstStop, colour;
    } spot[] = {{0, 8, 200, 1},  {2, 8, 150, 1},  {9, 8, 200, 3},   {14, 8, 200, 2}, {17, 9, 200, 3}, {20, 9, 200, 3},
                {22, 6, 2000, 1}, {26, 8, 600, 2}, {30, 5, 2000, 1}, {31, 1, 9000, 1}, {32, 8, 200, 4}, {43, 8, 200, 2}};
    for (const auto& s : spot) {
        EXPECT_EQ(t[s.type].descriptor.tabCount, s.tabs) << s.type;
        EXPECT_EQ(t[s.type].descriptor.tabPositions[0], s.firstStop) << s.type;
        EXPECT_EQ(t[s.type].textColourIndex, s.colour) << s.type;
    }
}

// The font cache gives one font per logical font: the same one for an equal record, another one
// when any field differs (multi-digit values included, where fields written side by side could
// run together).
TEST(FontCache, OneFontPerLogicalFont)
{
    CModelServices services;
    const LogFont base{"Arial", -200, 400, false, false, false, 0, 4, 2, 2, 34};
    const CFont* font = services.GetCachedFont(base);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetLogFont(), base);
    // A separate but equal record must give the same pointer, so the lookup goes by value and not
    // by address.
    EXPECT_EQ(services.GetCachedFont(LogFont(base)), font);
    std::vector<LogFont> variants;
    // Starts from a fresh copy of the base, so a variant differs from it just by the change passed
    // in. Face names differ by case too: "arial" is not "Arial".
    auto vary = [&](auto change) {
        LogFont lf = base;
        change(lf);
        variants.push_back(lf);
    };
    vary([](LogFont& lf) { lf.faceName = "Arial Narrow"; });
    vary([](LogFont& lf) { lf.faceName = "arial"; });
    vary([](LogFont& lf) { lf.height = 200; });
    vary([](LogFont& lf) { lf.height = -2000; });
    vary([](LogFont& lf) { lf.weight = 700; });
    vary([](LogFont& lf) { lf.italic = true; });
    vary([](LogFont& lf) { lf.underline = true; });
    vary([](LogFont& lf) { lf.strikeOut = true; });
    vary([](LogFont& lf) { lf.charSet = 255; });
    vary([](LogFont& lf) { lf.outPrecision = 40; });
    vary([](LogFont& lf) { lf.clipPrecision = 22; });
    vary([](LogFont& lf) { lf.quality = 0; });
    vary([](LogFont& lf) { lf.pitchAndFamily = 3; });
    vary([](LogFont& lf) { lf.height = -2; lf.weight = 200; }); // "-2|200" beside "-200|400"
    vary([](LogFont& lf) { lf.clipPrecision = 22; lf.quality = 2; lf.pitchAndFamily = 4; });
    std::vector<const CFont*> seen{font};
    for (const LogFont& lf : variants) {
        const CFont* other = services.GetCachedFont(lf);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetLogFont(), lf) << lf.faceName;
        // Compares with every font handed out so far, not just the base, so two variants cannot
        // share a font either.
        for (const CFont* earlier : seen) EXPECT_NE(other, earlier) << lf.faceName << ' ' << lf.height;
        seen.push_back(other);
        EXPECT_EQ(services.GetCachedFont(lf), other);
    }
    // Asking for the base again after all the insertions shows that a growing cache keeps the
    // fonts it handed out in place.
    EXPECT_EQ(services.GetCachedFont(base), font);
}

TEST(StyleTable, ResolvedColoursReachNewDocuments)
{
    ServicesScope scope;
    // Order matters: the colour is set first, resolving then copies it into the style table, and a
    // document made after that takes its styles from the table. Type 9 uses colour index 3 and
    // type 0 index 1.
    scope.services.SetColor(3, RGB(10, 20, 30));
    ResolveStyleTableColors();
    {
        TestDoc doc;
        EXPECT_EQ(doc.GetTypeDefault(9, 0)->GetTextColor(), RGB(10, 20, 30));
        EXPECT_EQ(doc.GetTypeDefault(0, 0)->GetTextColor(), scope.services.GetColor(1));
        // With ColorUBKLines 0 the user variant takes colour 5.
        EXPECT_EQ(doc.GetTypeDefault(9, 1)->GetTextColor(), scope.services.GetColor(5));
    }
    // With the setting at 1 the user variant follows the default's colour. The table needs no new
    // resolving for this, just a new document.
    scope.services.SetColorUBKLines(1);
    {
        TestDoc doc;
        EXPECT_EQ(doc.GetTypeDefault(9, 1)->GetTextColor(), RGB(10, 20, 30));
    }
    // The previous services must be back before the colours are resolved again. In the other order
    // the shared table would keep this test's colours for the tests that run later.
    SetModelServices(scope.previous);
    ResolveStyleTableColors();
}

TEST(StyleRuns, SetRangeCases)
{
    {
        CKeyedStyleList list;
        list.SetRun(0, new CountedStyle('T'));
        list.SetRange(new CountedStyle('S'), 20, 5, 9);
        // Both ends of the range are included, so the old style resumes at 10. Its run at 0 still
        // needs T, hence a copy for the rest.
        EXPECT_EQ(Runs(list), "(0,T)(5,S)(10,?)");
        // The list deletes the style of each run, so two runs sharing one pointer would have it
        // deleted twice.
        EXPECT_NE(list.GetRun(0).style, list.GetRun(2).style); // a copy
        list.DeleteAll();
    }
    {
        CKeyedStyleList list;
        list.SetRun(0, new CountedStyle('T'));
        list.SetRun(5, new CountedStyle('U'));
        list.SetRange(new CountedStyle('S'), 20, 0, 65535);
        // 65535 stands for the end of the text, so no run follows. T and U are replaced and
        // deleted, which leaves one live style.
        EXPECT_EQ(Runs(list), "(0,S)");
        EXPECT_EQ(CountedStyle::alive, 1);
        list.DeleteAll();
    }
    {
        CKeyedStyleList list;
        list.SetRun(0, new CountedStyle('T'));
        list.SetRun(5, new CountedStyle('U'));
        list.SetRun(9, new CountedStyle('V'));
        list.SetRange(new CountedStyle('S'), 20, 3, 9);
        // V began at 9, the last position of the range, and has text left from 10 on. It is no
        // longer needed at 9, so the same object moves to 10 and no copy is made.
        EXPECT_EQ(Runs(list), "(0,T)(3,S)(10,V)");
        EXPECT_EQ(CountedStyle::alive, 3); // U deleted
        list.DeleteAll();
    }
    {
        // A range up to the end replaces every run from `from` on.
        CKeyedStyleList list;
        list.SetRun(0, new CountedStyle('T'));
        list.SetRun(5, new CountedStyle('U'));
        list.SetRun(9, new CountedStyle('V'));
        list.SetRange(new CountedStyle('S'), 20, 4, 65535);
        EXPECT_EQ(Runs(list), "(0,T)(4,S)");
        EXPECT_EQ(CountedStyle::alive, 2);
        list.DeleteAll();
    }
    {
        // An empty list takes the fallback style for the text after the range.
        CKeyedStyleList list;
        CountedStyle fallback('D');
        list.SetRange(new CountedStyle('S'), 20, 5, 9, &fallback);
        // Nothing covers positions 0 to 4, as no run was there before. The list puts a copy of the
        // fallback at 10, so DeleteAll does not touch the caller's own object on the stack.
        EXPECT_EQ(Runs(list), "(5,S)(10,?)");
        list.DeleteAll();
    }
    EXPECT_EQ(CountedStyle::alive, 0);
}

TEST(StyleRuns, Queries)
{
    CKeyedStyleList list;
    auto* t = new CountedStyle('T');
    auto* s = new CountedStyle('S');
    // Added out of order on purpose: the list keeps its runs sorted by start, and the lookups
    // below rely on that.
    list.SetRun(3, t);
    list.SetRun(0, s);
    EXPECT_EQ(Runs(list), "(0,S)(3,T)");
    EXPECT_EQ(list.FindStyleAt(2), s);
    EXPECT_EQ(list.FindStyleAt(3), t);
    EXPECT_EQ(list.GetRunStartAt(7), 3);
    int next = -1;
    // Returns 1 and the next start if another run follows, and 0 after the last one.
    EXPECT_EQ(list.FindNextStart(0, &next), 1);
    EXPECT_EQ(next, 3);
    EXPECT_EQ(list.FindNextStart(3, &next), 0);
    // This index counts from 1, unlike the one GetRun takes, which leaves 0 to mean that no run
    // covers the position.
    EXPECT_EQ(list.GetRunIndexAt(1), 1);
    EXPECT_EQ(list.GetRunIndexAt(9), 2);
    // Setting a run at an existing start hands the old style back undeleted, so the caller has to
    // delete it.
    auto* replaced = list.SetRun(3, new CountedStyle('X'));
    EXPECT_EQ(replaced, t);
    delete replaced;
    // The position may lie anywhere in the run: 4 removes the one that starts at 3.
    CStyle* removed = list.RemoveRunAt(4);
    EXPECT_EQ(dynamic_cast<CountedStyle*>(removed)->name, 'X');
    EXPECT_EQ(Runs(list), "(0,S)");
    list.DeleteAll();
    EXPECT_EQ(CountedStyle::alive, 1); // the removed X is the caller's
    delete removed;
    CKeyedStyleList empty;
    EXPECT_EQ(empty.FindStyleAt(0), nullptr);
    EXPECT_EQ(empty.GetRunIndexAt(0), 0);
    EXPECT_EQ(empty.RemoveRunAt(0), nullptr);
}

TEST(StyleMeasure, TabbedExtentsOnFixedMetrics)
{
    CFixedMetricDC dc; // 100 units a character at height 200
    CStyle style;
    style.CreateFont(LogFont{"Arial", -200});
    // No stops: the tabbed measure advances to the next multiple of 720.
    CSize size;
    // Ten characters end at 1000, the next multiple of 720 is 1440, and the x adds 100. A length
    // of -1 measures the whole string.
    GetTabbedTextExtent(size, &dc, &style, "abcdefghij\tx", -1);
    EXPECT_EQ(size, (CSize{1540, 220}));
    // Plain measure ignores tabs when the style has no stops.
    EXPECT_EQ(style.GetTextExtent(&dc, "ab\tc", 4), (CSize{400, 220}));
    // A length of zero, one beyond the end of the text, or a null text gives an empty size.
    EXPECT_EQ(style.GetTextExtent(&dc, "ab", 0), (CSize{}));
    EXPECT_EQ(style.GetTextExtent(&dc, "ab", 3), (CSize{}));
    EXPECT_EQ(style.GetTextExtent(&dc, nullptr, 1), (CSize{}));

    TestDoc doc;
    CStyle b(*doc.GetTypeDefault(4, 0)); // 200 L 300 L 400 L 4320 R ...
    b.CreateFont(LogFont{"Arial", -200});
    // "ab" ends at 200; the next stop (300, left) starts "cd"; 4320 right-aligns "xyz".
    EXPECT_EQ(b.GetTextExtent(&dc, "ab\tcd\txyz", 9), (CSize{4320, 220}));
    // A right stop too close: the text simply follows.
    EXPECT_EQ(b.GetTextExtent(&dc, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq\tzz", 46), (CSize{4500, 220}));
    // Only tabs: the height comes from the metrics.
    GetTabbedTextExtent(size, &dc, &b, "\t", 1);
    // The tab moves to the first stop at 200. With no text to measure, the height is 240 and not
    // the 220 of a text extent.
    EXPECT_EQ(size, (CSize{200, 240}));

    b.SetTextColor(RGB(1, 2, 3));
    // Stops count from where the line starts, not from the left edge of the device: "cd" is drawn
    // at 100 + 300. The three characters of "xyz" take 300 units and must end at 100 + 4320.
    b.TextOut(&dc, 100, 50, "ab\tcd\txyz", -1);
    ASSERT_EQ(dc.outputs.size(), 3u);
    EXPECT_EQ(dc.outputs[0].x, 100);
    EXPECT_EQ(dc.outputs[1].x, 400);
    EXPECT_EQ(dc.outputs[2].x, 100 + 4320 - 300);
    EXPECT_EQ(dc.outputs[2].textColour, RGB(1, 2, 3));
    EXPECT_EQ(dc.GetSelectedFont(), nullptr); // restored
}

TEST(StyleMeasure, BufferedOutputFillsTheBoxAndDrawsAtTheLine)
{
    CFixedMetricDC dc;
    CStyle style;
    style.SetBackColor(RGB(9, 9, 9));
    // The text sits at y 110, inside a box that starts at 100 and is 260 high. The fill covers x
    // 10 to 310 and y 100 to 360, and the returned size has the height of the box, not of the
    // text.
    CSize size = style.TextOutBuffered(&dc, 10, 110, "abc", 3, 100, 260);
    EXPECT_EQ(size, (CSize{300, 260}));
    EXPECT_EQ(dc.bufferedDraws, 1);
    ASSERT_EQ(dc.fills.size(), 1u);
    EXPECT_EQ(dc.fills[0].rect, (CRect{10, 100, 310, 360}));
    EXPECT_EQ(dc.fills[0].colour, RGB(9, 9, 9));
    ASSERT_EQ(dc.outputs.size(), 1u);
    EXPECT_EQ(dc.outputs[0].x, 10);
    EXPECT_EQ(dc.outputs[0].y, 110);
    TextMetrics tm;
    EXPECT_EQ(style.GetTextMetrics(&dc, &tm), 1);
    EXPECT_EQ(tm.height, 220);
    EXPECT_EQ(style.GetTextMetrics(nullptr, &tm), 0);
}

TEST(StyleMeasure, TabbedBoxAndHitTesting)
{
    CFixedMetricDC dc(CRect{0, 0, 3000, 1000});
    TestDoc doc;
    CStyle b(*doc.GetTypeDefault(4, 0)); // 200 L 300 L 400 L 4320 R ...
    b.CreateFont(LogFont{"Arial", -200});
    b.SetBackColor(RGB(4, 5, 6));
    CSize size;
    DrawTabbedTextBox(size, &dc, 50, 60, &b, "ab\tcd\txyz", -1);
    EXPECT_EQ(size, (CSize{4320, 220}));
    ASSERT_EQ(dc.fills.size(), 1u);
    EXPECT_EQ(dc.fills[0].rect, (CRect{50, 60, 50 + 4320, 280})); // the line is wider than the clip box
    EXPECT_EQ(dc.fills[0].colour, RGB(4, 5, 6));
    ASSERT_EQ(dc.outputs.size(), 3u);
    EXPECT_EQ(dc.outputs[1].x, 350);
    // Forgets the first fill, so that the check below speaks for the empty text alone, which must
    // paint no background.
    dc.fills.clear();
    DrawTabbedTextBox(size, &dc, 0, 0, &b, "", -1);
    EXPECT_TRUE(dc.fills.empty());

    // Each prefix is measured as a line of its own, so inside a right-aligned field every prefix
    // ends at the stop.
    struct {
        int32_t x;
        int index;
    } cases[] = {{0, 0}, {99, 0}, {100, 0}, {101, 1}, {250, 3}, {310, 3}, {450, 4}, {4100, 6}, {4250, 6}, {5000, 9}};
    // An x on the edge of a character still belongs to it: 100 gives 0 and 101 gives 1. In the gap
    // of a tab the result is the index after the tab, so 250, between 200 and 300, gives 3 and
    // 4100 gives 6. Beyond the line it is the text length, 9.
    for (const auto& c : cases) EXPECT_EQ(TabbedCharFromX(&dc, &b, "ab\tcd\txyz", c.x, size), c.index) << c.x;
}
