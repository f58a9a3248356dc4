// Text paragraphs on the fixed-metric context: a character of the default 10-point font is 100
// units wide, a run 220 high, an empty line 240 high; extents snap to steps of 15 units.
#include "TestDoc.h"
#include "costdesk/model/ParaViewHint.h"
#include "costdesk/model/ParagraphKinds.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace {

struct PageLayoutDoc : TestDoc {
    int32_t GetLayoutWidth() const override { return width; }
    int32_t GetLayoutHeight() const override { return 15840; }
    int32_t width = 1000;
};

std::vector<int> Counts(const CParagraph& p)
{
    return std::vector<int>(p.GetLineChars().begin(), p.GetLineChars().end());
}

int32_t Snap(int32_t v) { return (v + 14) / 15 * 15; }

template <class Kind> std::unique_ptr<Kind> Make(PageLayoutDoc& doc, const std::string& text)
{
    auto p = std::make_unique<Kind>();
    p->SetOwner(&doc);
    p->SetText(text);
    return p;
}

} // namespace

TEST(TextLayout, WrapAndFitCases)
{
    ServicesScope services;
    PageLayoutDoc doc;
    CFixedMetricDC dc;
    struct {
        const char* text;
        int32_t width;
        std::vector<int> counts;
        const char* what;
    } cases[] = {
        {"abcdefghij", 450, {4, 4, 2}, "a word wider than the line is cut at the last character that fits"},
        {"abc defgh", 300, {4, 3, 2}, "the blank that overflows stays at the end of the line"},
        {" abcdefgh", 300, {3, 3, 3}, "a blank at position 0 is no break point"},
        {"ab cd ef", 550, {6, 2}, "the line breaks after the last blank that fits"},
        {"abc", 50, {1, 1, 1}, "a character wider than the line still takes a line of its own"},
        {"abc", 0, {1, 1, 1}, "no width at all still ends"},
        {"ab cd", 5000, {5}, "everything fits"},
    };
    for (const auto& c : cases) {
        auto p = Make<CParagraphPT_TEXT>(doc, c.text);
        ASSERT_EQ(p->Layout(&dc, c.width, 0), 1);
        EXPECT_EQ(Counts(*p), c.counts) << c.what;
        EXPECT_EQ(p->GetLineExtents().size(), p->GetLineChars().size());
        EXPECT_FALSE(p->NeedsLayout());
    }

    // Widths are the measured lines, snapped to the pixel grid; the kept blank counts.
    auto p = Make<CParagraphPT_TEXT>(doc, "abc defgh");
    p->Layout(&dc, 300, 0);
    EXPECT_EQ(p->GetLineWidth(0, 0), Snap(400));
    EXPECT_EQ(p->GetLineWidth(1, 0), 300);
    EXPECT_EQ(p->GetLineHeight(0, 0), Snap(220));
    EXPECT_EQ(p->GetLineStart(2, 0), 7);
    EXPECT_EQ(p->GetLineText(1, 0, 0), "def");

    // A long text is laid out whole, without any line buffer limit.
    std::string longText;
    for (int i = 0; i < 3000; ++i) longText += "word ";
    auto longP = Make<CParagraphPT_TEXT>(doc, longText);
    longP->Layout(&dc, 1000, 0);
    std::vector<int> counts = Counts(*longP);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 15000);
    EXPECT_EQ(counts.front(), 10);
    EXPECT_EQ(longP->GetLineText(5, 0, 0), "word word ");
}

TEST(TextLayout, EmptyAndSingleLineKinds)
{
    ServicesScope services;
    PageLayoutDoc doc;
    CFixedMetricDC dc;
    auto empty = Make<CParagraphPT_TEXT>(doc, "");
    empty->Layout(&dc, 500, 0);
    EXPECT_EQ(Counts(*empty), std::vector<int>{0});
    EXPECT_EQ(empty->GetLineHeight(0, 0), 240);
    EXPECT_EQ(empty->GetLineWidth(0, 0), Snap(1000)); // the document's width, not the given one

    // Without metrics the empty line is 240 high too.
    struct NoMetricsDC : CFixedMetricDC {
        bool GetTextMetrics(TextMetrics&) override { return false; }
    } noMetrics;
    empty->Layout(&noMetrics, 500, 0);
    EXPECT_EQ(empty->GetLineHeight(0, 0), 240);

    // Kinds that do not wrap make one line of the whole text, however wide.
    for (int type : {25, 28, 40, 2, 1}) {
        std::unique_ptr<CParagraph> p(CreateParagraphObject(type));
        p->SetOwner(&doc);
        p->SetText("a long line that is much wider than the width");
        p->Layout(&dc, 300, 0);
        EXPECT_EQ(Counts(*p), std::vector<int>{45}) << type;
    }
    // The divider wraps.
    auto divider = Make<CParagraphPT_DIVIDER>(doc, "aaa bbb");
    divider->Layout(&dc, 400, 0);
    EXPECT_EQ(Counts(*divider), (std::vector<int>{4, 3}));

    // A line's count is 16 bits: a longer unwrapped text goes on in a further line.
    auto automatic = Make<CParagraphPT_AUTOMATIC_LINE>(doc, std::string(70000, 'x'));
    automatic->Layout(&dc, 300, 0);
    EXPECT_EQ(Counts(*automatic), (std::vector<int>{65535, 4465}));
}

TEST(TextLayout, HitTestsStayInsideTheLine)
{
    ServicesScope services;
    PageLayoutDoc doc;
    CFixedMetricDC dc;
    auto p = Make<CParagraphPT_TEXT>(doc, "abc def ghi");
    p->Layout(&dc, 800, 0); // "abc def " and "ghi"
    ASSERT_EQ(Counts(*p), (std::vector<int>{8, 3}));
    struct {
        int line;
        int32_t x;
        int index;
    } cases[] = {{0, 0, 0},  {0, 99, 0}, {0, 100, 1}, {0, 150, 1}, {0, 799, 7},
                 {0, 5000, 8}, {1, 0, 0}, {1, 250, 2}, {1, 99999, 3}};
    for (const auto& c : cases) EXPECT_EQ(p->CharFromX(&dc, c.line, 0, c.x), c.index) << c.line << "/" << c.x;
    EXPECT_EQ(p->XFromChar(&dc, 0, 0, 3), 300);
    EXPECT_EQ(p->XFromChar(&dc, 1, 0, 2), 200);
    EXPECT_EQ(p->XFromChar(&dc, 1, 0, 0), 0);
}

TEST(TextLayout, EditsRelayoutTheTouchedLines)
{
    ServicesScope services;
    PageLayoutDoc doc;
    doc.width = 400;
    CFixedMetricDC dc;
    struct {
        const char* text;
        std::vector<int> before;
        bool insert;
        int line, col;
        const char* after;
        std::vector<int> counts;
        int first, last;
        bool following;
    } cases[] = {
        // The edit lengthens a line: relayout runs until a line starts where an old one did,
        // shifted ("ccc" is not laid out again).
        {"aaa bbb ccc", {4, 4, 3}, true, 1, 0, "aaa xbbb ccc", {4, 5, 3}, 0, 1, false},
        // A new line appears at the end: the following lines changed.
        {"aaa bbbb", {4, 4}, true, 1, 4, "aaa bbbbx", {4, 4, 1}, 0, 2, true},
        // Deleting in the last line.
        {"aaa bbb ccc", {4, 4, 3}, false, 2, 2, "aaa bbb cc", {4, 4, 2}, 1, 2, false},
        // Deleting the only character leaves the one empty line.
        {"a", {1}, false, 0, 0, "", {0}, 0, 0, true},
        // Typing into an empty paragraph: the empty line (240) becomes a text line (225).
        {"", {0}, true, 0, 0, "x", {1}, 0, 0, true}, // the line height changes
    };
    for (const auto& c : cases) {
        auto p = Make<CParagraphPT_TEXT>(doc, c.text);
        p->Layout(&dc, doc.width, 0);
        ASSERT_EQ(Counts(*p), c.before) << c.text;
        doc.changed.clear();
        CParaViewHint hint;
        int r = c.insert ? p->InsertText(&dc, &hint, "x", 0, c.line, c.col) : p->DeleteChar(&dc, &hint, 0, c.line, c.col);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(p->GetText(), c.after);
        EXPECT_EQ(Counts(*p), c.counts) << c.text;
        EXPECT_EQ(hint.m_paragraphs.GetCount(), 1);
        ASSERT_EQ(hint.m_firstLines.size(), 1u);
        EXPECT_EQ(hint.m_firstLines[0], c.first) << c.text;
        EXPECT_EQ(hint.m_lastLines[0], c.last) << c.text;
        EXPECT_EQ(hint.m_rebuild != 0, c.following) << c.text;
        EXPECT_EQ(hint.m_rebuild, hint.m_repaint);
        EXPECT_EQ(hint.m_layout, 0);
        EXPECT_TRUE(p->IsModified());
        EXPECT_FALSE(doc.changed.empty());
    }

    // Without a context the hint asks for the whole paragraph.
    auto p = Make<CParagraphPT_TEXT>(doc, "abc");
    CParaViewHint hint;
    p->InsertText(nullptr, &hint, "zz", 0, 0, 1);
    EXPECT_EQ(p->GetText(), "azzbc");
    EXPECT_EQ(hint.m_layout, 1);
    EXPECT_TRUE(p->NeedsLayout());

    // Deleting at the end changes nothing but still reports the change.
    p->Layout(&dc, 400, 0);
    doc.changed.clear();
    EXPECT_EQ(p->DeleteChar(&dc, &hint, 0, 1, 1), 1);
    EXPECT_EQ(p->GetText(), "azzbc");
    EXPECT_EQ(doc.changed.size(), 1u);

    std::string out;
    EXPECT_EQ(p->DeleteRange(0, 1, 0, 3, 0, out), 1);
    EXPECT_EQ(out, "zz");
    EXPECT_EQ(p->GetText(), "abc");
    EXPECT_TRUE(p->NeedsLayout());
    EXPECT_EQ(p->SplitAt(0, 0, 3, out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(p->GetText(), "abc");
    EXPECT_EQ(p->SplitAt(0, 0, 1, out), 1);
    EXPECT_EQ(out, "bc");
    EXPECT_EQ(p->GetText(), "a");
}

TEST(TextLayout, OnlyPlainTextIsEditable)
{
    ServicesScope services;
    PageLayoutDoc doc;
    CFixedMetricDC dc;
    for (int type : {25, 28, 29, 40, 2, 1, 3, 32}) {
        std::unique_ptr<CParagraph> p(CreateParagraphObject(type));
        p->SetOwner(&doc);
        p->SetText("fixed");
        p->Layout(&dc, 1000, 0);
        int beeps = services.services.GetBeepCount();
        CParaViewHint hint;
        std::string out;
        EXPECT_EQ(p->InsertText(&dc, &hint, "x", 0, 0, 0), 0) << type;
        EXPECT_EQ(services.services.GetLastStatusText(), 116u);
        EXPECT_EQ(p->DeleteChar(&dc, &hint, 0, 0, 0), 0);
        EXPECT_EQ(p->DeleteRange(0, 0, 0, 2, 0, out), 0);
        EXPECT_EQ(p->SplitAt(0, 0, 2, out), 0);
        EXPECT_EQ(p->GetText(), "fixed");
        EXPECT_EQ(services.services.GetBeepCount(), beeps + 4);
    }
}

TEST(TextDraw, RunsShareABaselineAndEmptyLinesFill)
{
    ServicesScope services;
    PageLayoutDoc doc;
    CFixedMetricDC dc;
    auto p = Make<CParagraphPT_TEXT>(doc, "abcdef");
    auto* big = new CStyle(*p->GetStyleAt(0));
    big->CreateFont(LogFont{"Arial", -400});
    p->SetStyleRange(new CStyle(*p->GetStyleAt(0)), 0, 65535);
    p->SetStyleRange(big, 3, 65535);
    p->Layout(&dc, 5000, 0);
    ASSERT_EQ(p->GetLineCount(0), 1);
    EXPECT_EQ(p->GetLineHeight(0, 0), Snap(440));

    EXPECT_EQ(p->Draw(&dc, 100, 1000, 0), 1);
    ASSERT_EQ(dc.outputs.size(), 2u);
    EXPECT_EQ(dc.outputs[0].text, "abc");
    EXPECT_EQ(dc.outputs[1].text, "def");
    EXPECT_EQ(dc.outputs[0].x, 100);
    EXPECT_EQ(dc.outputs[1].x, 400);
    // Baselines: top + ascent (180 for the small font, 360 for the large one).
    EXPECT_EQ(dc.outputs[0].y + 180, dc.outputs[1].y + 360);
    EXPECT_EQ(dc.outputs[1].y, 1000);
    EXPECT_EQ(dc.bufferedDraws, 2);

    // Printing and devices without bit-block transfers draw directly.
    for (int mode = 0; mode < 2; ++mode) {
        CFixedMetricDC direct;
        if (mode == 0) direct.SetPrinting(true);
        else direct.SetCanBitBlt(false);
        p->Draw(&direct, 0, 0, 0);
        EXPECT_EQ(direct.bufferedDraws, 0);
        EXPECT_EQ(direct.outputs.size(), 2u);
    }

    // An empty line is a rectangle of the background colour on screen, nothing when printing.
    auto empty = Make<CParagraphPT_TEXT>(doc, "");
    empty->Layout(&dc, 1000, 0);
    CFixedMetricDC screen;
    empty->Draw(&screen, 10, 20, 0);
    ASSERT_EQ(screen.frames.size(), 1u);
    EXPECT_EQ(screen.frames[0].rect, (CRect{10, 20, 10 + Snap(1000), 260}));
    EXPECT_EQ(screen.frames[0].brush, doc.GetTypeDefault(0, 0)->GetBackColor());
    EXPECT_TRUE(screen.outputs.empty());
    CFixedMetricDC printer;
    printer.SetPrinting(true);
    empty->Draw(&printer, 10, 20, 0);
    EXPECT_TRUE(printer.frames.empty());
    EXPECT_TRUE(printer.outputs.empty());

    // Lines go down by their heights.
    auto lines = Make<CParagraphPT_TEXT>(doc, "aaa bbb");
    lines->Layout(&dc, 400, 0);
    CFixedMetricDC twoLines;
    twoLines.SetPrinting(true);
    lines->Draw(&twoLines, 0, 0, 0);
    ASSERT_EQ(twoLines.outputs.size(), 2u);
    EXPECT_EQ(twoLines.outputs[1].y, lines->GetLineHeight(0, 0));
}

TEST(TextLayout, RecalcLayoutUsesTheSharedDisplayContext)
{
    ServicesScope services;
    PageLayoutDoc doc;
    doc.width = 400;
    auto p = Make<CParagraphPT_TEXT>(doc, "aaa bbb");
    ASSERT_TRUE(p->NeedsLayout());
    EXPECT_EQ(p->RecalcLayout(1), 1); // skipped: no layout, but the flag stays
    EXPECT_TRUE(p->GetLineChars().empty());
    EXPECT_FALSE(p->IsModified());
    EXPECT_EQ(p->RecalcLayout(0), 1);
    EXPECT_EQ(Counts(*p), (std::vector<int>{4, 3}));
    EXPECT_EQ(p->RecalcLayout(0), 0);
}

TEST(TextLayout, RandomEditsLeaveTheLayoutOfAFreshLayout)
{
    ServicesScope services;
    PageLayoutDoc doc;
    CFixedMetricDC dc;
    std::mt19937 random(1234);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char alphabet[] = "ab  c\tdefgh";
    for (int round = 0; round < 300; ++round) {
        doc.width = 50 + pick(1500);
        std::string text;
        for (int i = pick(60); i > 0; --i) text += alphabet[pick(sizeof alphabet - 1)];
        auto p = Make<CParagraphPT_TEXT>(doc, text);
        // Edits do not move style runs, so the text keeps one style here.
        if (pick(2)) {
            auto* style = new CStyle(*p->GetStyleAt(0));
            style->CreateFont(LogFont{"Arial", -300});
            p->SetStyleRange(style, 0, 65535);
        }
        p->Layout(&dc, doc.width, 0);
        for (int edit = 0; edit < 8; ++edit) {
            int line = pick(p->GetLineCount(0));
            int col = pick(p->GetLineCharCount(line, 0) + 1);
            CParaViewHint hint;
            if (pick(2))
                p->InsertText(&dc, &hint, std::string(1, alphabet[pick(sizeof alphabet - 1)]), 0, line, col);
            else
                p->DeleteChar(&dc, &hint, 0, line, col);
            std::vector<int> edited = Counts(*p);
            std::vector<uint32_t> extents = p->GetLineExtents();
            p->Layout(&dc, doc.width, 0);
            ASSERT_EQ(edited, Counts(*p)) << "round " << round << " edit " << edit << " text \"" << p->GetText() << "\"";
            ASSERT_EQ(extents, p->GetLineExtents());
            ASSERT_LE(hint.m_firstLines[0], hint.m_lastLines[0]);
            // Hit tests stay inside their lines.
            for (int l = 0; l < p->GetLineCount(0); ++l)
                ASSERT_LE(p->CharFromX(&dc, l, 0, pick(3000)), p->GetLineCharCount(l, 0));
        }
    }
}

namespace {

// Proportional widths, as a real font measures: narrow blanks and i/l, wide m/w, and a kerned
// pair ("AV") a little narrower than its two letters, so a text's width is not the sum of its
// parts everywhere.
struct ProportionalDC : CFixedMetricDC {
    CSize GetTextExtent(std::string_view text) override
    {
        const CSize fixed = CFixedMetricDC::GetTextExtent(text.substr(0, std::min<size_t>(text.size(), 1)));
        const int32_t unit = std::max<int32_t>(1, fixed.cx / 10);
        int32_t width = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            width += unit * (c == ' ' || c == 'i' || c == 'l' ? 4 : c == 'm' || c == 'w' ? 15 : c == '\t' ? 6 : 10);
            if (c == 'V' && i > 0 && text[i - 1] == 'A') width -= unit;
        }
        return CSize{width, text.empty() ? 0 : fixed.cy};
    }
};

} // namespace

// Typing, deleting and pasting lay out only the lines an edit changes; whatever they leave must be
// the layout a full relayout of the edited text makes (line breaks and extents), the starts the
// paragraph answers must add up its counts, and every line outside the reported range must be an
// old line: those before it as they were, those after it the old lines after the replaced ones
// (as many lines fewer or more as the paragraph lost or gained). When the hint does not ask the
// view to rebuild its lines, the count and the heights are kept. Long paragraphs are edited at
// their start and middle too, where word wrap moves words down until the breaks meet old ones:
// there the lines laid out must stay a small part of the paragraph.
TEST(TextLayout, IncrementalRelayoutEqualsAFullRelayoutOverRandomEdits)
{
    ServicesScope services;
    PageLayoutDoc doc;
    ProportionalDC dc;
    std::mt19937 random(108);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(std::max(n, 1))); };
    static const char* const kWords[] = {"a", "in", "AVAV", "wall", "mmmmmm", "lill", "footing", "x", "12\"",
                                         "Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", "\t", "  "};
    auto words = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += kWords[pick(std::size(kWords))];
            if (pick(6)) text += ' ';
        }
        return text;
    };
    int rebuilt = 0, kept = 0, stoppedEarly = 0;
    long longLines = 0, longLaidOut = 0;
    for (int round = 0; round < 128; ++round) {
        // The last rounds: long paragraphs (thousands of lines), edited at their start and middle.
        const bool longRound = round >= 120;
        doc.width = longRound ? 1500 + pick(2000) : 300 + pick(3000);
        auto p = Make<CParagraphPT_TEXT>(doc, words(longRound ? 8000 + pick(8000)
                                                    : pick(3) == 0 ? pick(8) : 20 + pick(400)));
        p->Layout(&dc, doc.width, 0);
        for (int edit = 0; edit < 40; ++edit) {
            const std::string before = p->GetText();
            const std::vector<int> countsBefore = Counts(*p);
            const std::vector<uint32_t> extentsBefore = p->GetLineExtents();
            // Where: anywhere, the start or end of a line, the first line or the last; in a long
            // paragraph its first lines or its middle.
            const int lines = p->GetLineCount(0);
            int line = pick(4) == 0 ? (pick(2) ? 0 : lines - 1) : pick(lines);
            if (longRound) line = pick(2) ? pick(std::min(lines, 3)) : lines / 2 + pick(3);
            const int length = p->GetLineCharCount(line, 0);
            int col = pick(3) == 0 ? (pick(2) ? 0 : length) : pick(length + 1);
            const size_t at = std::min(before.size(), static_cast<size_t>(p->GetLineStart(line, 0) + col));
            std::string expected = before;
            CParaViewHint hint;
            const int kind = pick(5);
            if (kind <= 1) {
                const std::string typed(1, "abc mw\tAV"[pick(9)]);
                ASSERT_EQ(p->InsertText(&dc, &hint, typed, 0, line, col), 1);
                expected.insert(at, typed);
            } else if (kind <= 3) {
                ASSERT_EQ(p->DeleteChar(&dc, &hint, 0, line, col), 1);
                if (at < expected.size()) expected.erase(at, 1);
            } else {
                const std::string pasted = words(1 + pick(12));
                ASSERT_EQ(p->InsertText(&dc, &hint, pasted, 0, line, col), 1);
                expected.insert(at, pasted);
            }
            ASSERT_EQ(p->GetText(), expected);
            const std::vector<int> edited = Counts(*p);
            const std::vector<uint32_t> extents = p->GetLineExtents();
            if (longRound) {
                // The starts near the edit, and the last line's (the others are summed below).
                for (int l : {0, line, line + 1, static_cast<int>(edited.size())}) {
                    l = std::min(l, static_cast<int>(edited.size()));
                    ASSERT_EQ(p->GetLineStart(l, 0), std::accumulate(edited.begin(), edited.begin() + l, 0));
                }
            } else {
                for (int l = 0; l <= static_cast<int>(edited.size()); ++l) {
                    const int sum = std::accumulate(edited.begin(), edited.begin() + l, 0);
                    ASSERT_EQ(p->GetLineStart(l, 0), sum) << "line " << l;
                }
            }
            ASSERT_FALSE(p->NeedsLayout());
            ASSERT_EQ(hint.m_firstLines.size(), 1u);
            const int first = hint.m_firstLines[0], last = hint.m_lastLines[0];
            ASSERT_LE(first, last);
            ASSERT_LT(last, static_cast<int>(edited.size()));
            const int delta = static_cast<int>(edited.size()) - static_cast<int>(countsBefore.size());
            for (int l = 0; l < static_cast<int>(edited.size()); ++l) {
                if (l >= first && l <= last) continue;
                const int old = l < first ? l : l - delta;
                ASSERT_TRUE(old >= 0 && old < static_cast<int>(countsBefore.size()))
                    << "round " << round << " edit " << edit << " line " << l;
                ASSERT_EQ(edited[l], countsBefore[old]) << "round " << round << " edit " << edit << " line " << l;
                ASSERT_EQ(extents[l], extentsBefore[old]) << "round " << round << " edit " << edit << " line " << l;
            }
            if (hint.m_rebuild) {
                ++rebuilt;
            } else {
                ++kept;
                ASSERT_EQ(delta, 0) << "round " << round << " edit " << edit;
                for (int l = first; l <= last; ++l)
                    ASSERT_EQ(extents[l] >> 16, extentsBefore[l] >> 16) << "round " << round << " edit " << edit;
                if (last + 1 < static_cast<int>(edited.size())) ++stoppedEarly;
            }
            if (longRound) {
                longLines += static_cast<long>(edited.size());
                longLaidOut += last - first + 1;
            }
            p->Layout(&dc, doc.width, 0);
            ASSERT_EQ(edited, Counts(*p)) << "round " << round << " edit " << edit << " kind " << kind << " at line "
                                          << line << " col " << col << " width " << doc.width;
            ASSERT_EQ(extents, p->GetLineExtents()) << "round " << round << " edit " << edit;
        }
    }
    // The edits took every path: lines kept after the edited ones, and lines rebuilt.
    EXPECT_GT(stoppedEarly, 500);
    EXPECT_GT(rebuilt, 50);
    EXPECT_GT(kept, 1000);
    // An edit at the start or middle of a long paragraph lays out a few lines of it, not the rest.
    EXPECT_LT(longLaidOut * 20, longLines) << longLaidOut << " of " << longLines << " lines laid out";
}

// A line's start is the sum of the counts before it however the table was made or changed, and
// lines past the end start where the text ends.
TEST(TextLayout, LineStartsFollowTheLineTable)
{
    ServicesScope services;
    PageLayoutDoc doc;
    CFixedMetricDC dc;
    auto p = Make<CParagraphPT_TEXT>(doc, "aaa bbb ccc ddd");
    p->Layout(&dc, 400, 0);
    ASSERT_EQ(Counts(*p), (std::vector<int>{4, 4, 4, 3}));
    EXPECT_EQ(p->GetLineStart(3, 0), 12);
    EXPECT_EQ(p->GetLineStart(9, 0), 15);
    EXPECT_EQ(p->GetLineStart(-1, 0), 0);
    p->SetLineTable({2, 2}, {0, 0});
    EXPECT_EQ(p->GetLineStart(1, 0), 2);
    EXPECT_EQ(p->GetLineStart(3, 0), 4);
    auto copy = Make<CParagraphPT_TEXT>(doc, "x");
    copy->Layout(&dc, 400, 0);
    EXPECT_EQ(copy->GetLineStart(1, 0), 1);
    copy->CopyFrom(p.get(), 0);
    EXPECT_EQ(copy->GetLineStart(1, 0), 2);
    EXPECT_EQ(copy->GetLineStart(5, 0), 4);
}
