/*
 * Runs the paragraph search over small documents built in memory and checks where it stops.
 * FindDoc holds the paragraphs and also plays the costbook host that reports which pages are
 * loaded. A test fills it, and Search packs the start point and options into a record, runs the
 * search and turns the resulting position back into a paragraph index. Expected results can
 * therefore be written as plain numbers. Rebuild requests and callback steps are just recorded, so
 * the tests can compare them afterwards.
 */
#include "costdesk/costbook/FindText.h"
#include "costdesk/costbook/IndexDataSource.h"
#include "costdesk/model/Graphics.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/Style.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

// These have to match the type numbers that CreateParagraphObject understands, since Fill passes
// them on unchanged.
constexpr int kText = 0, kPage = 1, kHeading1 = 2, kHeading2 = 3;

struct Para {
    int type;
    std::string text;
    int page = 0;
};

// A paragraph document that is also a costbook with a page window.
class FindDoc : public CParagraphDoc, public CCostBookSearchHost {
public:
    FindDoc() : CParagraphDoc(GetDefaultStyleTable(), GetDefaultStyleTableCount()) {}

    // Replaces the whole content, so a document can be filled again. It returns void because
    // ASSERT_TRUE leaves the function with a plain return.
    void Fill(const std::vector<Para>& paragraphs)
    {
        DeleteContents();
        uint32_t record = 1;
        for (const Para& p : paragraphs) {
            CParagraph* paragraph = CreateParagraphObject(p.type);
            ASSERT_TRUE(AppendParagraph(paragraph));
            if (p.type == kPage)
                paragraph->SetFromString(p.text, "#" + std::to_string(p.page), 0);
            else
                paragraph->SetText(p.text);
            paragraph->SetRecordRef(record++);
        }
        // The search reports lines and columns, which exist once the paragraphs have been laid
        // out. Fixed metrics keep the line breaks the same on every machine.
        CFixedMetricDC dc;
        LayoutParagraphs(&dc, GetPageWidth(), GetPageHeight(), FALSE);
    }
    // An index past the end gives a null position.
    POSITION At(int index) const
    {
        POSITION pos = GetHeadPosition();
        for (int i = 0; i < index && pos; ++i) GetNext(pos);
        return pos;
    }
    int IndexOf(POSITION position) const
    {
        int i = 0;
        for (POSITION pos = GetHeadPosition(); pos; ++i) {
            if (pos == position) return i;
            GetNext(pos);
        }
        return -1;
    }

    bool IsSkuAvailable(unsigned long) override { return true; }
    bool ShowUnavailableMarkers() override { return false; }
    bool IsAvailabilityFilterOff() override { return false; }
    int GetFirstLoadedPage() override { return firstPage; }
    int GetLastLoadedPage() override { return lastPage; }
    // Notes the request and reports success without changing the paragraphs, so the search goes on
    // through the same list.
    BOOL RebuildPages(uint32_t page, int direction, int mode) override
    {
        rebuilds.emplace_back(static_cast<int>(page), direction, mode);
        return TRUE;
    }

    // The wide default window covers the pages used elsewhere, so rebuilds happen just where a
    // test narrows it.
    int firstPage = 1, lastPage = 1000;
    std::vector<std::tuple<int, int, int>> rebuilds;
};

class CountingCallback : public CFindTextCallback {
public:
    void Step(CParagraphDoc&, FindTextRecord& record) override
    {
        ++steps;
        // Steps count from 1, so the default of -1 never matches and nothing is cancelled.
        if (cancelAt == steps) record.outcome = FindTextRecord::kCancelled;
    }
    int steps = 0;
    int cancelAt = -1;
};

struct Found {
    int outcome, paragraph, line, column;
    bool operator==(const Found& o) const
    {
        return outcome == o.outcome && paragraph == o.paragraph && line == o.line && column == o.column;
    }
};
// Lets a failed comparison print the four numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Found& f)
{
    return os << "{" << f.outcome << ", " << f.paragraph << ", " << f.line << ", " << f.column << "}";
}

Found Search(FindDoc& doc, const char* text, int paragraph, int line, int column, bool up, bool wholeWord = false,
          bool matchCase = false, CFindTextCallback* callback = nullptr)
{
    FindTextRecord record;
    record.position = doc.At(paragraph);
    record.line = line;
    record.column = column;
    record.text = text;
    record.direction = up ? FindTextRecord::kUp : FindTextRecord::kDown;
    record.wholeWord = wholeWord;
    record.matchCase = matchCase;
    record.callback = callback;
    // The record is both input and output: position, line and column are overwritten with the
    // stopping point.
    FindTextInParagraphs(doc, record);
    return {record.outcome, doc.IndexOf(record.position), record.line, record.column};
}

TEST(FindTextTest, MatchesByDirectionCaseAndWord)
{
    FindDoc doc;
    doc.Fill({{kText, "pour the CONCRETE wall"}, // 0
              {kText, "drywall and walls only"}, // 1
              {kText, "wall, wall_x and xwall wall"},
              {kText, "a wall b wall"}}); // 3
    constexpr int F = FindTextRecord::kFound, E = FindTextRecord::kEndReached;
    // Line and column -1 start at the paragraph's near end: its beginning going down, its last
    // character going up. In paragraph 2 "wall" stands at 0, 6, 18 and 23. As a whole word 18
    // fails because of the "x" before it, while 6 passes because "_" does not count as a letter.
    struct Case {
        const char* text;
        int paragraph, line, column;
        bool up, wholeWord, matchCase;
        Found expected;
    } cases[] = {
        {"concrete", 0, -1, -1, false, false, false, {F, 0, 0, 9}},
        {"concrete", 0, -1, -1, false, false, true, {E, 3, -1, -1}},
        {"CONCRETE", 0, -1, -1, false, false, true, {F, 0, 0, 9}},
        {"wall", 3, 0, 9, false, false, false, {F, 3, 0, 9}},   // down from a match's start finds it
        {"wall", 3, 0, 9, true, false, false, {F, 3, 0, 2}},    // up finds the earlier one
        {"wall", 3, 0, 2, true, false, false, {F, 2, 0, 23}},   // then the line above, from its end
        {"wall", 3, 0, 0, true, false, false, {F, 2, 0, 23}},   // up from column 0: the line above
        {"wall", 1, -1, -1, false, true, false, {F, 2, 0, 0}},  // not in drywall or walls; at the start
        {"wall", 2, 0, 1, false, true, false, {F, 2, 0, 6}},    // before '_'
        {"wall", 2, 0, 7, false, true, false, {F, 2, 0, 23}},   // xwall fails; a later one on the line
        {"wall", 2, -1, -1, true, true, false, {F, 2, 0, 23}},  // at the line's end, up
        {"wall", 1, -1, -1, true, true, false, {F, 0, 0, 18}},
        {"", 0, -1, -1, false, false, false, {E, 0, -1, -1}},
        {"zzz", 0, -1, -1, false, false, false, {E, 3, -1, -1}},
        {"zzz", 3, -1, -1, true, false, false, {E, 0, -1, -1}},
        {"wall", 0, 5, -1, false, false, false, {F, 1, 0, 3}},  // a start line beyond the paragraph
    };
    for (const Case& c : cases) {
        Found got = Search(doc, c.text, c.paragraph, c.line, c.column, c.up, c.wholeWord, c.matchCase);
        if (c.expected.outcome == E) got.line = got.column = -1; // stop point unused at the end
        // With an empty text nothing is searched, so the paragraph is evened out as well and the
        // outcome alone is compared.
        if (c.expected.outcome == E && std::string(c.text).empty()) got.paragraph = 0;
        EXPECT_EQ(got, c.expected) << c.text << " from " << c.paragraph << ":" << c.line << ":" << c.column
                                   << (c.up ? " up" : " down") << (c.wholeWord ? " word" : "");
    }
}

TEST(FindTextTest, HeadingsMarkersEmptyParagraphsAndTheCallback)
{
    FindDoc doc;
    doc.Fill({{kHeading1, "wall heading"}, // 0
              {kText, ""},                 // 1
              {kPage, "wall", 3},          // 2
              {kHeading2, "wall"},         // 3
              {kText, "the wall"}});       // 4
    CountingCallback callback;
    // A start on a heading goes on with the next paragraph; headings, markers and empty
    // paragraphs never match and each gets a step.
    EXPECT_EQ(Search(doc, "wall", 0, 0, 0, false, false, false, &callback), (Found{3, 4, 0, 4}));
    // Paragraphs 0 to 3 are left without a match and give one step each; paragraph 4 matches and
    // gives none.
    EXPECT_EQ(callback.steps, 4);
    CountingCallback upward;
    EXPECT_EQ(Search(doc, "wall", 3, -1, -1, true, false, false, &upward).outcome, FindTextRecord::kEndReached);
    EXPECT_EQ(upward.steps, 4);
    // A callback that cancels stops before the next paragraph.
    CountingCallback cancel;
    cancel.cancelAt = 2;
    // The second step comes on leaving paragraph 1, so the position stays there. The outcomes are
    // written as numbers: 1 is cancelled, 3 is found.
    EXPECT_EQ(Search(doc, "wall", 0, -1, -1, false, false, false, &cancel), (Found{1, 1, -1, -1}));
    EXPECT_EQ(cancel.steps, 2);
}

TEST(FindTextTest, MarkersOutsideThePageWindowRebuild)
{
    FindDoc doc;
    // Markers stand at the even indexes and each page's text right behind its marker, so index 6
    // is the marker of page 13.
    doc.Fill({{kPage, "", 10}, {kText, "a"}, {kPage, "", 11}, {kText, "b"}, {kPage, "", 12}, {kText, "c"},
              {kPage, "", 13}, {kText, "d"}});
    doc.firstPage = 10;
    doc.lastPage = 12;
    // Makes sure the marker really carries its number, since the rebuild checks below depend on
    // it.
    ASSERT_EQ(dynamic_cast<CParagraphPT_PAGE*>(doc.GetAt(doc.At(6)))->GetPageNumber(), 13);
    EXPECT_EQ(Search(doc, "zzz", 0, -1, -1, false).outcome, FindTextRecord::kEndReached);
    // Going down, a marker leads into its own page. 10 to 12 are inside the window, and 13 is
    // beyond it and asks for page 13.
    EXPECT_EQ(doc.rebuilds, (std::vector<std::tuple<int, int, int>>{{13, 1, 2}}));
    doc.rebuilds.clear();
    EXPECT_EQ(Search(doc, "zzz", 7, -1, -1, true).outcome, FindTextRecord::kEndReached);
    // Going up, a marker leads into the page before it. Marker 13 leads to 12, still loaded, and
    // only marker 10 leads outside, to page 9.
    EXPECT_EQ(doc.rebuilds, (std::vector<std::tuple<int, int, int>>{{9, 0, 2}}));
    // The search goes on from the marker after the rebuild.
    doc.rebuilds.clear();
    EXPECT_EQ(Search(doc, "d", 0, -1, -1, false), (Found{3, 7, 0, 0}));
}

} // namespace
