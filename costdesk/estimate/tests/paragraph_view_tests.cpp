/*
 * Tests the estimate's paragraph view from its line table through caret movement, typing, painting
 * and printing. Most tests add paragraphs to the fixture's document, call Open to lay them out,
 * then drive the view with caret calls, keys, scroll codes or a device context. They read the
 * result back from the view, the document and the fake window, which records beeps, scrolls,
 * invalidations and frame updates. Layout works in view units and the window in pixels of 15
 * units, hence the many factors of 15. The line table and the geometry helpers are also tested
 * without a document.
 */
#include "ParagraphViewTestSupport.h"

#include "costdesk/model/CostDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace {

// The view's line table answers as a plain list of records after random replacements (records put
// in and taken out, tops moved after them) and re-pointings (another paragraph, line numbers
// moved), over blocks of a few records: every record, the first record of each paragraph, and the
// records found by top.
TEST(ViewLineTable, AnswersAsAPlainListAfterRandomEdits)
{
    // Blocks of 4 and 7 records make an edit of up to 11 or 20 records run across several blocks;
    // 512 tries a large block with edits of up to 1535. The answers must not depend on the block
    // size.
    for (const size_t blockLines : {4u, 7u, 512u}) {
        SCOPED_TRACE(blockLines);
        // A fixed seed and a plain modulo give the same edits on every platform, which the
        // standard distributions do not promise, so a failing step can be repeated.
        std::mt19937 random(static_cast<unsigned>(blockLines));
        auto pick = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
        // Made-up handles that serve as keys: 16, 32 and so on up to 96 for the six paragraphs
        // used here. Adding 1 keeps the first from being null.
        auto paragraph = [](size_t n) { return reinterpret_cast<POSITION>(static_cast<uintptr_t>(16 * (n + 1))); };
        CViewLineTable table(blockLines);
        std::vector<CViewLineRecord> plain;
        for (int step = 0; step < 400; ++step) {
            // About one step in five replaces records and the others re-point them. An empty list
            // forces a replacement, because re-pointing needs a record to start from.
            if (pick(5) == 0 || plain.empty()) {
                // Replacing: records of ascending tops, a few paragraphs.
                const size_t at = pick(plain.size() + 1);
                // The count is cut to the records left after the start, so the range stays inside
                // the list; 0 is allowed and makes a pure insertion.
                const size_t count = std::min(pick(3 * blockLines), plain.size() - at);
                // The first new record takes the top of the one it replaces. At the end of the
                // list it goes 10 below the last record, and in an empty list it starts at 0.
                int32_t top = at < plain.size() ? plain[at].top : (plain.empty() ? 0 : plain.back().top + 10);
                // Taking out the whole list puts in at least one record. The list is thus never
                // empty after a step, which plain.back() below relies on.
                std::vector<CViewLineRecord> records(pick(3 * blockLines) + (plain.size() == count ? 1 : 0));
                for (auto& record : records) {
                    record = CViewLineRecord{top, static_cast<int32_t>(pick(50)), paragraph(pick(6))};
                    // Steps of 0, 10 or 20 produce records with equal tops, the case in which the
                    // lower and the upper bound differ.
                    top += static_cast<int32_t>(pick(3)) * 10;
                }
                // After the loop, top is where the next record must begin. If the record behind
                // the range was at 40 and the new ones end at 60, all later tops move by 20. With
                // nothing behind the range the shift is 0.
                const int32_t oldNext = at + count < plain.size() ? plain[at + count].top : top;
                const int32_t shift = top - oldNext;
                for (size_t i = at + count; i < plain.size(); ++i) plain[i].top += shift;
                plain.erase(plain.begin() + static_cast<ptrdiff_t>(at), plain.begin() + static_cast<ptrdiff_t>(at + count));
                plain.insert(plain.begin() + static_cast<ptrdiff_t>(at), records.begin(), records.end());
                table.Replace(at, count, records, shift);
            } else {
                const size_t from = pick(plain.size());
                // The range is half-open and may be empty, since pick(n + 1) gives 0 to n. It
                // reaches at most four blocks and stops at the end of the list.
                const size_t to = from + pick(std::min(plain.size() - from, 4 * blockLines) + 1);
                const POSITION target = paragraph(pick(6));
                // Gives -4 to 4, so line numbers move both ways and may become negative; the table
                // has to carry them unchanged.
                const auto delta = static_cast<int32_t>(pick(9)) - 4;
                for (size_t i = from; i < to; ++i) {
                    plain[i].paragraph = target;
                    plain[i].lineInParagraph += delta;
                }
                table.Repoint(from, to, target, delta);
            }
            // The whole table is compared after each step and the first difference stops the test,
            // so the reported step is the one that broke it.
            ASSERT_EQ(table.size(), plain.size()) << "step " << step;
            for (size_t i = 0; i < plain.size(); ++i) {
                const CViewLineRecord record = table[i];
                ASSERT_TRUE(record.top == plain[i].top && record.lineInParagraph == plain[i].lineInParagraph &&
                            record.paragraph == plain[i].paragraph)
                    << "step " << step << ", record " << i;
            }
            // The same paragraph can occur in several separate runs, so FirstOf must give the
            // lowest index of them all, and npos once the last record of a paragraph is gone.
            for (size_t n = 0; n < 6; ++n) {
                auto it = std::find_if(plain.begin(), plain.end(), [&](const auto& r) { return r.paragraph == paragraph(n); });
                EXPECT_EQ(table.FirstOf(paragraph(n)),
                          it == plain.end() ? CViewLineTable::npos : static_cast<size_t>(it - plain.begin()));
            }
            // Reaches up to 19 units past the last top, so that searches which end behind the last
            // record, with the size as their answer, are tried too.
            const auto y = static_cast<int32_t>(pick(static_cast<size_t>(plain.back().top) + 20));
            const auto lower = std::lower_bound(plain.begin(), plain.end(), y,
                                                [](const CViewLineRecord& r, int32_t v) { return r.top < v; });
            const auto upper = std::upper_bound(plain.begin(), plain.end(), y,
                                                [](int32_t v, const CViewLineRecord& r) { return v < r.top; });
            EXPECT_EQ(table.LowerBoundTop(y), static_cast<size_t>(lower - plain.begin())) << "step " << step;
            EXPECT_EQ(table.UpperBoundTop(y), static_cast<size_t>(upper - plain.begin())) << "step " << step;
        }
    }
}

// A text of words that the 9000-unit layout width wraps onto several lines (fixed metrics:
// 100 units a character, 90 to a line).
std::string Words(int count)
{
    std::string text;
    // The remainder keeps each word at six characters with its blank, so 15 fit on a line of 90.
    // Words(30) fills two lines, and Words(40) leaves ten words on its third.
    for (int i = 0; i < count; ++i) text += "word" + std::to_string(i % 10) + " ";
    return text;
}

// ---- line table ----

TEST_F(ParagraphViewTest, LineTableSkipsMarkersHeadingsAndHiddenParagraphs)
{
    Add(1, "PAGE");
    Add(2, "HEADING");
    Add(3, "SUBHEADING");
    CParagraph* a = Add(0, "first");
    Add(0, "hidden")->SetHidden(true);
    CParagraph* b = Add(0, Words(30)); // wraps
    Open();

    const int bLines = b->GetLineCount(0);
    ASSERT_GT(bLines, 1);
    // One line for "first" and the wrapped lines of b: the three heading kinds and the hidden
    // paragraph add none.
    ASSERT_EQ(view->GetLineCount(), 1 + bLines);
    EXPECT_EQ(view->GetLine(0).paragraph, PositionOf(a));
    // The expected top is a running sum of line heights that starts with a alone, so it also fails
    // if a skipped paragraph still takes up height.
    int32_t top = a->GetLineHeight(0, 0);
    for (int i = 0; i < bLines; ++i) {
        EXPECT_EQ(view->GetLine(1 + i).paragraph, PositionOf(b));
        EXPECT_EQ(view->GetLine(1 + i).lineInParagraph, i);
        EXPECT_EQ(view->GetLine(1 + i).top, top);
        top += b->GetLineHeight(i, 0);
    }
}

TEST_F(ParagraphViewTest, DocumentWithoutLinesGetsAnEmptyTextParagraphAfterTheHeadings)
{
    // In the first case the last subheading is at index 4 with a heading behind it at index 5; the
    // new text goes between them, because a subheading wins over a later heading.
    struct Case {
        std::vector<int> types;
        int after; // index of the paragraph the new one follows
    } cases[] = {
        {{1, 2, 3, 2, 3, 2}, 4}, // the last subheading
        {{1, 2, 2}, 2},          // else the last heading
        {{1}, 0},                // else the head
    };
    for (const Case& c : cases) {
        CEstimateDoc document;
        std::vector<CParagraph*> added;
        for (int type : c.types) {
            CParagraph* p = CreateParagraphObject(type);
            p->SetOwner(&document);
            document.AppendParagraph(p);
            added.push_back(p);
        }
        TestParagraphView v(document);
        v.SetWindow(&window);
        v.OnInitialUpdate();
        ASSERT_EQ(v.GetLineCount(), 1);
        POSITION pos = document.FindParagraph(added[static_cast<size_t>(c.after)]);
        // GetNext moves the position on, so pos now names the paragraph after the expected one,
        // which must be the one that was inserted.
        document.GetNext(pos);
        ASSERT_NE(pos, nullptr);
        EXPECT_EQ(v.GetLine(0).paragraph, pos);
        EXPECT_EQ(document.GetAt(pos)->GetType(), 0);
        // Exactly one paragraph is added, however many headings there are.
        EXPECT_EQ(document.GetParagraphs().GetCount(), static_cast<int>(c.types.size()) + 1);
    }
}

TEST_F(ParagraphViewTest, EditKeepingLineCountsInvalidatesOnlyTheChangedLines)
{
    Add(0, "above");
    CParagraph* p = Add(0, Words(40)); // several lines, the last one short
    Add(0, "below");
    Open();
    const int lines = p->GetLineCount(0);
    const int first = FirstLine(p);
    const int count = view->GetLineCount();

    CReferenceDCUse dc;
    // The character goes in at the start of the short last line, where there is room, so no break
    // moves and the line count stays.
    ASSERT_TRUE(doc.InsertTextAt(dc.Get(), PositionOf(p), 'x', 0, lines - 1, 0));
    EXPECT_EQ(p->GetLineCount(0), lines);
    EXPECT_EQ(view->GetLineCount(), count);
    ASSERT_FALSE(window.invalidations.empty());
    EXPECT_FALSE(window.InvalidatedWhole());
    // Every rectangle lies on the edited paragraph's last two lines (layout starts a line early).
    const int32_t top = (view->GetLine(first + lines - 2).top) / 15;
    const int32_t bottom = (view->GetLine(first + lines - 1).top + p->GetLineHeight(lines - 1, 0)) / 15;
    for (const auto& i : window.invalidations) {
        EXPECT_GE(i.rect->top, top);
        EXPECT_LE(i.rect->bottom, bottom);
        EXPECT_FALSE(i.erase);
    }

    // One that adds a line rebuilds the table and repaints the window.
    window.invalidations.clear();
    // The column is read once and used for each insertion: the line only grows, so the column
    // stays valid. The limit of 100 is more than a line of 90 can take, so the loop ends even if
    // no line is ever added.
    const int lastLength = p->GetLineCharCount(lines - 1, 0);
    for (int i = 0; i < 100 && p->GetLineCount(0) == lines; ++i)
        ASSERT_TRUE(doc.InsertTextAt(dc.Get(), PositionOf(p), 'y', 0, lines - 1, lastLength));
    EXPECT_EQ(view->GetLineCount(), count + 1);
    EXPECT_EQ(view->GetLine(first + lines).paragraph, PositionOf(p));
    EXPECT_TRUE(window.InvalidatedWhole());
}

TEST_F(ParagraphViewTest, CaretSurvivesTheLossOfItsParagraph)
{
    Add(0, "one");
    CParagraph* two = Add(0, "two");
    CParagraph* three = Add(0, "three three");
    Open();

    // Deleted: the old line and offset, clamped to the new table.
    view->UpdateCaretPosition(2, 8);
    ASSERT_TRUE(doc.DeleteParagraphAt(PositionOf(three)));
    EXPECT_EQ(view->GetCaretLine(), 1);
    EXPECT_EQ(view->GetCaretOffset(), 3);

    // Still held but without lines: the line within the paragraph counted from the top.
    Add(0, Words(30));
    view->OnUpdate(nullptr, 0, nullptr);
    CParagraph* wrapped = view->GetLineParagraph(view->GetLineCount() - 1);
    // The caret stands on the second line of the wrapped paragraph, so its line within the
    // paragraph is 1.
    view->UpdateCaretPosition(FirstLine(wrapped) + 1, 2);
    wrapped->SetHidden(true);
    view->OnUpdate(nullptr, 0, nullptr);
    // That 1 is now taken as a line of the whole table, which is "two". Offset 2 fits into its
    // three characters and is kept.
    EXPECT_EQ(view->GetCaretLine(), 1);
    EXPECT_EQ(view->GetCaretOffset(), 2);
    EXPECT_EQ(view->GetCurrentParagraph(), two);

    // Negative places are clamped from below.
    view->UpdateCaretPosition(-3, -2);
    EXPECT_EQ(view->GetCaretLine(), 0);
    EXPECT_EQ(view->GetCaretOffset(), 0);
}

// ---- pages ----

class ParagraphViewPagesTest : public ParagraphViewTest {
protected:
    // lines one-line text paragraphs, paginated perPage to a page. They go straight into the
    // list: the view meets as many lines from fewer, wrapping paragraphs, and an estimate holds
    // no more paragraphs than its file can count.
    void Build(int lines, int perPage)
    {
        for (int i = 0; i < lines; ++i) {
            CParagraph* p = CreateParagraphObject(0);
            // AppendParagraph is bypassed here, so the owner is set by hand.
            p->SetOwner(&doc);
            p->SetText("line " + std::to_string(i));
            doc.GetParagraphs().AddTail(p);
        }
        Open();
        // The height is known only after Open has laid the lines out, and the page rectangle
        // depends on it. Adding the header block leaves room for exactly perPage lines under the
        // header.
        height = view->GetLineHeight(0);
        view->PreparePrintPages(CRect{0, 0, 9000, perPage * height + CParagraphView::kHeaderBlock});
    }
    // Set by Build; a test must call that before it uses the height.
    int32_t height = 0;
};

TEST_F(ParagraphViewPagesTest, CurrentPageFollowsTheTopLine)
{
    Build(150, 50);
    EXPECT_EQ(view->GetPageStarts(), (std::vector<int32_t>{0, 50, 100}));
    EXPECT_EQ(view->GetPageCount(), 3);
    view->UpdateCurrentPage(60);
    EXPECT_EQ(view->GetCurrentPage(), 2);
    EXPECT_EQ(window.framePage, 2);
    EXPECT_EQ(window.framePages, 3);
    view->UpdateCurrentPage(100);
    EXPECT_EQ(view->GetCurrentPage(), 3);

    // Without a printer there is one page, and every top line is on it.
    view->PreparePrintPages(CRect{});
    for (int top : {0, 60, 149}) {
        view->UpdateCurrentPage(top);
        EXPECT_EQ(view->GetCurrentPage(), 1);
    }
}

TEST_F(ParagraphViewPagesTest, GoToPageBeyondTheLastOnlyChangesThePageShown)
{
    Build(150, 50);
    view->GoToPage(2);
    // Going to a page moves the top line, the caret and the scroll origin together to the first
    // line of that page.
    EXPECT_EQ(view->GetTopLine(), 50);
    EXPECT_EQ(view->GetCaretLine(), 50);
    EXPECT_EQ(view->GetScrollOrigin().y, view->GetLine(50).top);

    // Cleared so that the check below sees only what the call for page 7 does. With three pages
    // the number is taken and shown, but nothing moves.
    window.scrolls.clear();
    view->GoToPage(7);
    EXPECT_EQ(view->GetCurrentPage(), 7);
    EXPECT_EQ(window.framePage, 7);
    EXPECT_EQ(view->GetTopLine(), 50);
    EXPECT_EQ(view->GetCaretLine(), 50);
    EXPECT_TRUE(window.scrolls.empty());
}

TEST_F(ParagraphViewPagesTest, LineTallerThanThePageGetsAPageOfItsOwn)
{
    Build(3, 1);
    // Half a line of room under the header holds no line at all, yet each page has to take one, or
    // pagination would make no progress.
    view->PreparePrintPages(CRect{0, 0, 9000, CParagraphView::kHeaderBlock + height / 2});
    EXPECT_EQ(view->GetPageStarts(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ParagraphViewPagesTest, SeventyThousandLinesPaginateAndScroll)
{
    Build(70000, 50);
    ASSERT_EQ(view->GetLineCount(), 70000);
    EXPECT_EQ(view->GetLine(69999).top, 69999 * height);
    ASSERT_EQ(view->GetPageCount(), 1400);
    EXPECT_EQ(view->GetPageStarts()[1320], 66000);
    EXPECT_EQ(view->GetPageStarts().back(), 69950);

    view->GoToPage(1400);
    EXPECT_EQ(view->GetTopLine(), 69950);
    EXPECT_EQ(view->GetScrollOrigin().y, view->GetLine(69950).top);
    // The vertical bar counts lines and not view units.
    EXPECT_EQ(window.vPosition, 69950);

    view->OnVScroll(CParagraphView::SB_THUMBPOSITION, 66010);
    EXPECT_EQ(view->GetTopLine(), 66010);
    EXPECT_EQ(view->GetCurrentPage(), 1321);
    EXPECT_EQ(view->GetCaretLine(), 66010);
    // Dragging shows the page of the line under the thumb in a tip, and the end of the scroll
    // takes the tip away.
    view->OnVScroll(CParagraphView::SB_THUMBTRACK, 69999);
    EXPECT_EQ(window.tip, "Page: 1400");
    view->OnVScroll(CParagraphView::SB_ENDSCROLL, 0);
    EXPECT_FALSE(window.tip);
}

// ---- navigation ----

TEST_F(ParagraphViewTest, RefusedMovesBeepOnlyWithTheBeepFlag)
{
    Add(0, "abc");
    Add(0, "defg");
    Open();
    for (bool beep : {true, false}) {
        view->SetBeep(beep);
        window.beeps.clear();
        // Left from the very first place and right from the very last are both refused with 0, so
        // each round gives two beeps with the flag and none without it.
        view->UpdateCaretPosition(0, 0);
        EXPECT_EQ(view->MoveLeft(), 0);
        view->UpdateCaretPosition(1, 4);
        EXPECT_EQ(view->MoveRight(), 0);
        EXPECT_EQ(window.beeps, beep ? (std::vector<unsigned>{0, 0}) : std::vector<unsigned>{});
    }

    // Down on the last line goes to its end, then refuses.
    view->SetBeep(true);
    window.beeps.clear();
    view->UpdateCaretPosition(1, 1);
    // The first Down has no line to go to but still moves the caret from 1 to 4 and counts as a
    // move. The second finds it at the end and gives the single beep.
    EXPECT_EQ(view->MoveDown(), 1);
    EXPECT_EQ(view->GetCaretOffset(), 4);
    EXPECT_EQ(view->MoveDown(), 0);
    EXPECT_EQ(window.beeps.size(), 1u);

    // Across line ends both ways.
    view->UpdateCaretPosition(0, 3);
    view->MoveRight();
    EXPECT_EQ(std::make_pair(view->GetCaretLine(), view->GetCaretOffset()), std::make_pair(1, 0));
    view->MoveLeft();
    EXPECT_EQ(std::make_pair(view->GetCaretLine(), view->GetCaretOffset()), std::make_pair(0, 3));
}

TEST_F(ParagraphViewTest, UpFromACostLineLeavesItsParagraphAndItsCaretSpansIt)
{
    Add(0, "above");
    CParagraph* cost = AddCost();
    // With unit costs shown the cost paragraph has two lines, which the test needs to place the
    // caret on the second one.
    Open(CParagraphView::SHOW_UNIT_COSTS);
    const int first = FirstLine(cost);
    ASSERT_EQ(cost->GetLineCount(view->GetDisplayOptions()), 2);

    view->UpdateCaretAndScroll(first + 1, 0, false);
    CSize extent;
    // The caret is as high as the whole paragraph and starts at its first line, although the caret
    // line is the second.
    EXPECT_EQ(window.caretHeight, cost->GetExtent(extent, view->GetDisplayOptions()).cy / 15);
    EXPECT_EQ(window.caretPosition.y, (view->GetLine(first).top - view->GetScrollOrigin().y) / 15);
    view->MoveUp();
    // Up must skip the first cost line too, because the caret treats both lines as one place.
    EXPECT_EQ(view->GetCaretLine(), first - 1);
    EXPECT_EQ(window.caretHeight, view->GetLineHeight(first - 1) / 15);
}

TEST_F(ParagraphViewTest, PageUpTargetAndFirstAndLastLine)
{
    for (int i = 0; i < 100; ++i) Add(0, "line " + std::to_string(i));
    Open();
    const int32_t h = view->GetLineHeight(0);
    view->ScrollToLine(60);
    const int32_t client = window.client.cy * 15;
    // The old top line should stay visible as the last line of the new page, so the target lies
    // one client height less one line higher.
    const int32_t t = view->GetLine(60).top - (client - h);
    const int expected = (t + h - 1) / h; // first line whose top is at or below t
    EXPECT_EQ(view->PageUpTarget(), expected);
    view->ScrollToLine(2);
    EXPECT_EQ(view->PageUpTarget(), 0);

    view->UpdateCaretPosition(40, 3);
    EXPECT_TRUE(view->OnViewCommand(CParagraphView::ID_GO_LAST_LINE));
    // Both commands go to column 0, so the last line is entered at its start and the old column 3
    // is dropped.
    EXPECT_EQ(std::make_pair(view->GetCaretLine(), view->GetCaretOffset()), std::make_pair(99, 0));
    EXPECT_TRUE(view->OnViewCommand(CParagraphView::ID_GO_FIRST_LINE));
    EXPECT_EQ(std::make_pair(view->GetCaretLine(), view->GetCaretOffset()), std::make_pair(0, 0));
    EXPECT_EQ(view->GetTopLine(), 0);
}

TEST_F(ParagraphViewTest, ShiftExtendsAndAPlainMoveClears)
{
    Add(0, "abcdef");
    Add(0, "ghij");
    Open();
    view->UpdateCaretPosition(0, 2);
    // The caret goes from (0,2) to (0,3) and then down to (1,3), while the start of the selection
    // stays at (0,2). The caret is hidden as long as text is selected.
    view->OnKeyDown(CParagraphView::VK_RIGHT, true, false);
    view->OnKeyDown(CParagraphView::VK_DOWN, true, false);
    const CSelectionRange& s = view->GetSelection();
    ASSERT_FALSE(s.IsEmptyOrNone());
    EXPECT_EQ(s.GetStart().m_line, 0);
    EXPECT_EQ(s.GetStart().m_offset, 2);
    EXPECT_EQ(s.GetStop().m_line, 1);
    EXPECT_EQ(s.GetStop().m_offset, 3);
    EXPECT_FALSE(window.caretVisible);
    EXPECT_TRUE(view->GetHighlight());

    view->OnKeyDown(CParagraphView::VK_LEFT, false, false);
    EXPECT_TRUE(view->GetSelection().IsEmptyOrNone());
    EXPECT_TRUE(window.caretVisible);

    // Shift+Down on the last line's end extends nothing.
    view->UpdateCaretPosition(1, 4);
    window.beeps.clear();
    view->OnKeyDown(CParagraphView::VK_DOWN, true, false);
    EXPECT_TRUE(view->GetSelection().IsEmptyOrNone());
    EXPECT_EQ(window.beeps.size(), 1u);
}

TEST_F(ParagraphViewTest, SelectAllLeavesTheCaret)
{
    Add(0, "abcdef");
    Add(0, "ghij");
    Open();
    view->UpdateCaretPosition(1, 2);
    EXPECT_TRUE(view->OnViewCommand(CParagraphView::ID_EDIT_SELECT_ALL));
    EXPECT_EQ(view->GetSelection().GetStart().m_line, 0);
    EXPECT_EQ(view->GetSelection().GetStart().m_offset, 0);
    EXPECT_EQ(view->GetSelection().GetStop().m_line, 1);
    EXPECT_EQ(view->GetSelection().GetStop().m_offset, 4);
    // The selection reaches the end of the last line at (1,4), but the caret remains at (1,2), so
    // the view does not jump.
    EXPECT_EQ(std::make_pair(view->GetCaretLine(), view->GetCaretOffset()), std::make_pair(1, 2));
    EXPECT_FALSE(window.caretVisible);
    // A caret the program moves stays hidden while the selection is there.
    view->UpdateCaretAndScroll(0, 1, true);
    EXPECT_FALSE(window.caretVisible);
    view->ClearSelection();
    view->UpdateCaretAndScroll(0, 1, true);
    EXPECT_TRUE(window.caretVisible);
}

TEST_F(ParagraphViewTest, PointsBecomeLinesAndColumns)
{
    Add(0, "abcdef");
    Add(0, "ghij");
    Open();
    view->ScrollToLine(1);
    const int32_t h = view->GetLineHeight(0);
    // Fixed metrics: 100 units a character; the content starts at the margin.
    const CTextPosition p = view->PositionFromPoint(CViewPoint{(75 + 250) / 15, 1});
    EXPECT_EQ(p.m_line, 1);
    EXPECT_EQ(p.m_offset, 2);
    EXPECT_EQ(p.m_position, view->GetLine(1).paragraph);
    int line = -1, column = -1;
    view->PointToLineColumn(CViewPoint{420, h - 1}, line, column);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 4);
}

TEST(ParagraphViewGeometry, Helpers)
{
    CRect out;
    EXPECT_TRUE(IntersectRects(CRect{0, 0, 10, 10}, CRect{5, 5, 20, 20}, out));
    EXPECT_EQ(out, (CRect{5, 5, 10, 10}));
    EXPECT_FALSE(IntersectRects(CRect{0, 0, 10, 10}, CRect{10, 0, 20, 10}, out)); // touching only
    // A failed intersection must also empty the result, which still held the rectangle from the
    // first call.
    EXPECT_EQ(out, CRect{});
    EXPECT_FALSE(IntersectRects(CRect{0, 0, 0, 10}, CRect{0, 0, 20, 10}, out));
    EXPECT_EQ(OffsetRectByMinus(CRect{10, 20, 30, 40}, CViewPoint{5, -5}), (CRect{5, 25, 25, 45}));
    EXPECT_EQ(PointDifference(CViewPoint{3, 4}, CViewPoint{5, 1}), (CViewPoint{-2, 3}));

    // Here a point on the edge, such as (0,10), counts as inside, while rectangles that only touch
    // do not intersect. The distance is signed from the nearest edge: x = 15 is 5 past the right
    // edge at 10, and x = -3 gives -3.
    struct Case {
        CViewPoint point;
        bool outside;
        CViewPoint distance;
    } cases[] = {
        {{5, 5}, false, {0, 0}},   {{0, 10}, false, {0, 0}},   {{-3, 5}, true, {-3, 0}},
        {{15, 5}, true, {5, 0}},   {{5, 14}, true, {0, 4}},    {{-1, -2}, true, {-1, -2}},
    };
    for (const Case& c : cases) {
        // Starts at 99 so that the inside cases show that zeros are really written.
        CViewPoint d{99, 99};
        EXPECT_EQ(PointOutsideRect(c.point, CRect{0, 0, 10, 10}, d), c.outside) << c.point.x << "," << c.point.y;
        EXPECT_EQ(d, c.distance);
    }
}

// ---- keys and typing ----

TEST_F(ParagraphViewTest, EnterOnLinesThatAreNotTextSendsTheirCommand)
{
    CParagraph* marker = Add(22);
    CParagraph* overhead = Add(23);
    CParagraph* profit = Add(24);
    CParagraph* tax = Add(36);
    CParagraph* cost = AddCost();
    CParagraph* total = Add(27);
    auto* unknown = new UnknownKindParagraph(&doc);
    unknown->SetText("unknown");
    doc.AppendParagraph(unknown);
    // The totals shown whatever the recalculation decided.
    for (CParagraph* p : {overhead, profit, tax, total}) p->SetHidden(false);
    Open();
    // Each kind of line sends its own command, with overhead and profit sharing one. The unknown
    // kind must beep and send nothing.
    struct Case {
        CParagraph* paragraph;
        unsigned command; // 0: beep
    } cases[] = {
        {marker, 32773}, {overhead, 32774}, {profit, 32774}, {tax, 32806},
        {cost, 32770},   {total, 32771},    {unknown, 0},
    };
    for (const Case& c : cases) {
        const int line = FirstLine(c.paragraph);
        // A paragraph without lines has no first line, and the caret would then be clamped to
        // another paragraph and test the wrong kind.
        ASSERT_GE(line, 0) << c.paragraph->GetType();
        view->UpdateCaretPosition(line, 0);
        view->commands.clear();
        window.beeps.clear();
        view->OnChar(13, false);
        if (c.command) {
            EXPECT_EQ(view->commands, std::vector<unsigned>{c.command}) << c.paragraph->GetType();
            EXPECT_TRUE(window.beeps.empty());
        } else {
            EXPECT_TRUE(view->commands.empty());
            EXPECT_EQ(window.beeps, std::vector<unsigned>{CParagraphView::MB_ICONHAND});
        }
    }
}

TEST_F(ParagraphViewTest, EnterOnTextSplitsAndTheCaretGoesIntoTheNewParagraph)
{
    CParagraph* p = Add(0, "hello world");
    Add(0, "after");
    Open();
    view->UpdateCaretPosition(0, 5);
    view->OnChar(13, false);
    // Two lines become three. The blank after "hello" goes with the second half, and the caret
    // stands before it.
    ASSERT_EQ(view->GetLineCount(), 3);
    EXPECT_EQ(p->GetText(), "hello");
    EXPECT_EQ(view->GetCaretLine(), 1);
    EXPECT_EQ(view->GetCaretOffset(), 0);
    EXPECT_EQ(view->GetCurrentParagraph()->GetText(), " world");
}

TEST_F(ParagraphViewTest, BackspaceAtAParagraphStart)
{
    // After a text paragraph: joined, the caret at the join.
    CParagraph* first = Add(0, "abc");
    Add(0, "def");
    CParagraph* cost = AddCost();
    CParagraph* last = Add(0, "ghi");
    Open();
    view->UpdateCaretPosition(1, 0);
    view->OnChar(8, false);
    EXPECT_EQ(first->GetText(), "abcdef");
    EXPECT_EQ(view->GetCurrentParagraph(), first);
    // Offset 3 is the old length of "abc", the place where the two texts meet.
    EXPECT_EQ(view->GetCaretOffset(), 3);

    // After a cost line: the caret stays.
    const int line = FirstLine(last);
    // The cost line cannot be joined with text, so neither paragraph may change.
    view->UpdateCaretPosition(line, 0);
    view->OnChar(8, false);
    EXPECT_EQ(last->GetText(), "ghi");
    EXPECT_EQ(view->GetCaretLine(), line);
    EXPECT_EQ(view->GetCaretOffset(), 0);
    EXPECT_TRUE(doc.FindParagraph(cost));

    // Inside the text: the character before the caret.
    view->UpdateCaretPosition(line, 2);
    view->OnChar(8, false);
    EXPECT_EQ(last->GetText(), "gi");
    EXPECT_EQ(view->GetCaretOffset(), 1);
}

TEST_F(ParagraphViewTest, BackspaceOnOtherLines)
{
    CParagraph* total = Add(27);
    CParagraph* cost = AddCost();
    total->SetHidden(false);
    Open();
    view->UpdateCaretPosition(FirstLine(total), 0);
    view->OnChar(8, false);
    EXPECT_EQ(services.GetStatusText(), "Automatically generated lines cannot be edited.");
    EXPECT_EQ(window.beeps, std::vector<unsigned>{CParagraphView::MB_ICONHAND});

    // The answer is set before the key, because the question is asked and answered inside OnChar.
    // No keeps the line and leaves the caret on it, so the second Backspace asks about the same
    // line.
    prompts.Answer(platform::ui::IDNO);
    view->UpdateCaretPosition(FirstLine(cost), 0);
    view->OnChar(8, false);
    EXPECT_TRUE(doc.FindParagraph(cost));
    prompts.Answer(platform::ui::IDYES);
    view->OnChar(8, false);
    ASSERT_EQ(prompts.Asked().size(), 2u);
    EXPECT_EQ(prompts.Asked()[1].text, "The current line will be deleted.  Continue?");
    // Looked up by type, because the paragraph that cost points to has been deleted by now.
    EXPECT_EQ(doc.GetFirstPositionOfType(26), nullptr);
}

TEST_F(ParagraphViewTest, OverwriteAtATextEnd)
{
    CParagraph* a = Add(0, "abc");
    Add(0, "def");
    CParagraph* c = Add(0, "xyz");
    AddCost();
    Open();
    // The mode belongs to the class and not to this view, so it would carry over into later tests.
    // The Insert key at the end turns it back on.
    CParagraphView::SetInsertMode(false);

    // Inside: the character under the caret is replaced.
    view->UpdateCaretPosition(0, 1);
    view->OnChar('B', false);
    EXPECT_EQ(a->GetText(), "aBc");
    // At the end before a text paragraph: the break is overwritten.
    view->UpdateCaretPosition(0, 3);
    view->OnChar('X', false);
    EXPECT_EQ(a->GetText(), "aBcXdef");
    EXPECT_EQ(view->GetCaretOffset(), 4);
    // Before a cost line: only inserted.
    const int line = FirstLine(c);
    view->UpdateCaretPosition(line, 3);
    view->OnChar('!', false);
    EXPECT_EQ(c->GetText(), "xyz!");
    // The joined text, "xyz!" and the cost line: nothing was merged into the cost line.
    EXPECT_EQ(doc.GetParagraphs().GetCount(), 3);

    view->OnKeyDown(CParagraphView::VK_INSERT, false, false);
    EXPECT_TRUE(CParagraphView::GetInsertMode());
}

TEST_F(ParagraphViewTest, TypingInsertsAndRefusesWhereItMust)
{
    CParagraph* text = Add(0, "ac");
    CParagraph* cost = AddCost();
    Open();
    // Set here because the mode is shared by all views and an earlier test may have changed it.
    CParagraphView::SetInsertMode(true);
    view->UpdateCaretPosition(0, 1);
    view->OnChar('b', false);
    EXPECT_EQ(text->GetText(), "abc");
    EXPECT_EQ(view->GetCaretOffset(), 2);

    window.beeps.clear();
    // The same key with Ctrl held is refused with a beep and inserts nothing.
    view->OnChar('q', true); // Ctrl+Q
    EXPECT_EQ(text->GetText(), "abc");
    EXPECT_EQ(window.beeps, std::vector<unsigned>{0});

    window.beeps.clear();
    view->UpdateCaretPosition(FirstLine(cost), 0);
    view->OnChar('q', false);
    EXPECT_EQ(services.GetStatusText(), "Typing is only valid on text lines.");
    EXPECT_EQ(window.beeps, std::vector<unsigned>{0});

    // A selection is replaced by the character.
    view->UpdateCaretPosition(0, 0);
    // Two steps to the right select "ab" of "abc", so the result is "Zc" and the selection is
    // gone.
    view->OnKeyDown(CParagraphView::VK_RIGHT, true, false);
    view->OnKeyDown(CParagraphView::VK_RIGHT, true, false);
    view->OnChar('Z', false);
    EXPECT_EQ(text->GetText(), "Zc");
    EXPECT_TRUE(view->GetSelection().IsEmptyOrNone());
}

TEST_F(ParagraphViewTest, TypingOnTheEndLineGoesIntoANewTextLine)
{
    Add(0, "text");
    CParagraph* end = Add(28);
    Open();
    // The estimate view's Insert a Text Line: a text paragraph before the caret line.
    view->onCommand = [&](unsigned id) {
        if (id != CParagraphView::ID_INSERT_TEXT_LINE) return false;
        CParagraph* line = CreateParagraphObject(0);
        doc.InsertParagraphBefore(doc.FindParagraph(end), line);
        // The caret must be on the new line when the command returns, because the view then puts
        // the typed character in at the caret.
        view->UpdateCaretPosition(FirstLine(line), 0);
        return true;
    };
    view->UpdateCaretPosition(FirstLine(end), 0);
    view->OnChar('K', false);
    EXPECT_EQ(view->commands, std::vector<unsigned>{CParagraphView::ID_INSERT_TEXT_LINE});
    EXPECT_EQ(view->GetCurrentParagraph()->GetText(), "K");
    EXPECT_EQ(view->GetCaretOffset(), 1);

    // A document that refuses the line: one command, then the refusal.
    view->onCommand = [](unsigned) { return true; };
    view->commands.clear();
    window.beeps.clear();
    view->UpdateCaretPosition(FirstLine(end), 0);
    view->OnChar('L', false);
    EXPECT_EQ(view->commands, std::vector<unsigned>{CParagraphView::ID_INSERT_TEXT_LINE});
    EXPECT_EQ(services.GetStatusText(), "Typing is only valid on text lines.");
    EXPECT_EQ(window.beeps, std::vector<unsigned>{0});
}

// ---- painting and scrolling ----

TEST_F(ParagraphViewTest, PaintingFillsBelowTheLastLineAndDropsTheHorizontalBar)
{
    Add(2, "Heading");
    Add(0, "short");
    Add(0, "lines");
    Open();
    window.hRange = 500; // left from an earlier, wider layout
    CFixedMetricDC dc = Paint();
    const int32_t bottom = view->GetLine(1).top + view->GetLineHeight(1);
    ASSERT_FALSE(dc.fills.empty());
    // The last fill is the empty area, from the end of the text down to the bottom of the client
    // area.
    const auto& fill = dc.fills.back();
    EXPECT_EQ(fill.colour, ModelServices().GetColor(0));
    EXPECT_EQ(fill.rect.top, bottom - view->GetScrollOrigin().y);
    EXPECT_EQ(fill.rect.bottom, window.client.cy * 15);
    // The text fits the window, so the old range is dropped and the origin goes back to the left
    // margin. The origin is negative there, which puts column 0 at +kLeftMargin on the device.
    EXPECT_EQ(window.hRange, 0);
    EXPECT_EQ(view->GetScrollOrigin().x, -CParagraphView::kLeftMargin);
    EXPECT_EQ(view->heading, "Heading");
    // The text starts at the margin.
    ASSERT_FALSE(dc.outputs.empty());
    EXPECT_EQ(dc.outputs.front().x, CParagraphView::kLeftMargin);
}

TEST_F(ParagraphViewTest, PageDownMakesTheLastFullyVisibleLineTheTop)
{
    for (int i = 0; i < 60; ++i) Add(0, "line " + std::to_string(i));
    Open();
    Paint();
    const int last = view->GetLastVisibleLine();
    const int32_t client = window.client.cy * 15;
    // The two checks fix the line from both sides: it ends inside the client area and the next one
    // does not.
    EXPECT_LE(view->GetLine(last).top + view->GetLineHeight(last), client);
    EXPECT_GT(view->GetLine(last + 1).top + view->GetLineHeight(last + 1), client);
    view->OnKeyDown(CParagraphView::VK_NEXT, false, false);
    // The last full line of the old page becomes the first of the new one, so a line of context
    // stays on screen.
    EXPECT_EQ(view->GetTopLine(), last);
    EXPECT_EQ(view->GetScrollOrigin().y, view->GetLine(last).top);
    EXPECT_EQ(window.vPosition, last);
}

TEST_F(ParagraphViewTest, HorizontalScrollStepsStayInRange)
{
    Add(0, Words(30));
    Open();
    // Narrowed after the layout, and the following Paint works out the scroll range from the new
    // width.
    window.client = CSize{200, 300}; // narrower than the lines
    Paint();
    const int range = window.hRange;
    ASSERT_GT(range, 0);
    const int32_t start = view->GetScrollOrigin().x;
    // A line step is 15 units, one pixel, and a page step is 150: 15, then 165, back to 150, then
    // 0. A further page up and the top code stay at 0.
    struct Step {
        int code;
        int32_t origin; // after the step, relative to the start
    } steps[] = {
        {CParagraphView::SB_LINEDOWN, 15},  {CParagraphView::SB_PAGEDOWN, 165}, {CParagraphView::SB_LINEUP, 150},
        {CParagraphView::SB_PAGEUP, 0},     {CParagraphView::SB_PAGEUP, 0},     {CParagraphView::SB_TOP, 0},
    };
    for (const Step& s : steps) {
        view->OnHScroll(s.code, 0);
        EXPECT_EQ(view->GetScrollOrigin().x - start, s.origin) << s.code;
        EXPECT_EQ(window.frameOffset, view->GetScrollOrigin().x);
    }
    // A position 1000 past the range is cut to the range. The origin starts at minus the margin,
    // so the margin is added back to compare them.
    view->OnHScroll(CParagraphView::SB_THUMBPOSITION, range + 1000);
    EXPECT_EQ(view->GetScrollOrigin().x + CParagraphView::kLeftMargin, range);
}

TEST_F(ParagraphViewTest, SelectionIsFilledOnItsRectangles)
{
    Add(0, "abcdef");
    Add(0, "ghijkl");
    Open();
    view->UpdateCaretPosition(0, 2);
    view->OnKeyDown(CParagraphView::VK_DOWN, true, false);
    CFixedMetricDC dc = Paint();
    std::vector<CRect> highlights;
    // Only the fills in the selection colour count; the paint also fills backgrounds.
    for (const auto& f : dc.fills)
        if (f.colour == window.GetSelectionBackColor()) highlights.push_back(f.rect);
    const int32_t x0 = -view->GetScrollOrigin().x;
    const int32_t h = view->GetLineHeight(0);
    ASSERT_EQ(highlights.size(), 2u);
    EXPECT_EQ(highlights[0], (CRect{x0 + 200, 0, x0 + view->GetDocument().GetAt(view->GetLine(0).paragraph)->GetLineWidth(0, 0), h}));
    EXPECT_EQ(highlights[1], (CRect{x0, h, x0 + 200, h + view->GetLineHeight(1)}));
    // The selected characters are drawn again over the fill.
    bool cdef = false, gh = false;
    for (const auto& o : dc.outputs) {
        if (o.text == "cdef" && o.textColour == window.GetSelectionTextColor()) cdef = true;
        if (o.text == "gh" && o.textColour == window.GetSelectionTextColor()) gh = true;
    }
    EXPECT_TRUE(cdef);
    EXPECT_TRUE(gh);
}

// ---- printing ----

TEST_F(ParagraphViewTest, PrintedHeaderNamesTheEstimateAndPage)
{
    doc.SetPathName("/tmp/House.est");
    Add(2, "DIVISION 3 CONCRETE");
    Add(0, "line");
    // The title depends on the display options, so the header is printed once with unit costs and
    // once without. Each round has its own device context, which keeps the recorded texts and
    // lines apart.
    for (uint32_t units : {1u, 0u}) {
        Open(units);
        CFixedMetricDC dc(CRect{0, 0, 10000, 13000});
        dc.SetPrinting(true);
        CParagraphView::PrintInfo info{2, false, CRect{0, 0, 10000, 13000}};
        view->PrintHeaderFooter(dc, info);
        ASSERT_GE(dc.outputs.size(), 4u);
        EXPECT_EQ(dc.outputs[0].text, units ? "Construction Estimate With Unit Costs " : "Construction Estimate ");
        EXPECT_EQ(dc.outputs[1].text, "Page 2");
        EXPECT_EQ(dc.outputs[0].font.faceName, "Arial");
        EXPECT_EQ(dc.outputs[2].text, "File Name: /tmp/House.est");
        EXPECT_EQ(dc.outputs[3].text, "DIVISION 3 CONCRETE");
        // The rule lies 60 units below the heading and is as long as it.
        ASSERT_EQ(dc.lines.size(), 1u);
        CSize extent;
        doc.GetAt(doc.GetFirstPositionOfType(2))->GetExtent(extent, view->GetDisplayOptions());
        EXPECT_EQ(dc.lines[0].y1, dc.outputs[3].y + extent.cy + 60);
        EXPECT_EQ(dc.lines[0].y1, dc.lines[0].y2);
        EXPECT_EQ(dc.lines[0].x2 - dc.lines[0].x1, extent.cx);
        // Printing the header moves the top of the drawing rectangle below it, and the page body
        // starts there.
        EXPECT_EQ(info.drawRect.top, CParagraphView::kHeaderBlock);
    }
}

TEST_F(ParagraphViewTest, PrintedPagesHoldTheirLines)
{
    for (int i = 0; i < 12; ++i) Add(0, "line " + std::to_string(i));
    Open();
    EXPECT_EQ(view->GetPageCount(), 1); // no printer
    const int32_t h = view->GetLineHeight(0);
    const CRect page{0, 0, 9000, 5 * h + CParagraphView::kHeaderBlock};
    view->PreparePrintPages(page);
    // The page has room for five lines under its header, so twelve lines give pages of 5, 5 and 2.
    ASSERT_EQ(view->GetPageStarts(), (std::vector<int32_t>{0, 5, 10}));
    CFixedMetricDC dc;
    dc.SetPrinting(true);
    CParagraphView::PrintInfo info{3, false, page};
    view->PrintPage(dc, info);
    std::vector<std::string> body;
    // The header is drawn into the same device context, so only texts that begin with "line " are
    // collected as the body.
    for (const auto& o : dc.outputs)
        if (o.text.rfind("line ", 0) == 0) body.push_back(o.text);
    EXPECT_EQ(body, (std::vector<std::string>{"line 10", "line 11"}));
}

TEST(ParagraphViewGeometry, PrintPageRectKeepsTheMargins)
{
    // A 600 dpi letter page printable to 0.25 inch from every edge.
    const CSize paper{5100, 6600};
    const CRect printable{150, 150, 4950, 6450};
    const CRect r = CParagraphView::PrintPageRect(paper, printable, CSize{600, 600});
    // Left 0.75 - 0.25 inch, top 0.5 - 0.25, in units of 1/1250 inch.
    EXPECT_EQ(r.left, 625);
    EXPECT_EQ(r.top, 313);
    EXPECT_EQ(r.right, MulDiv(4800 - 150, 1250, 600));
    EXPECT_EQ(r.bottom, MulDiv(6300 - 300, 1250, 600));
}

} // namespace

namespace {

// A text of words of many lengths, so that an edit moves the breaks of the lines after it.
std::string MixedWords(int count)
{
    static const char* const kWords[] = {"a", "footing", "12\"", "reinforcing", "#4", "o.c.", "placed", "by",
                                         "formwork", "x", "3,000", "PSI"};
    // A fixed seed makes the same text in every run, so the line breaks and the edits below can be
    // repeated.
    std::mt19937 random(5);
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(kWords[random() % std::size(kWords)]) + " ";
    return text;
}

} // namespace

// Typing, Backspace and a pasted line in the first lines and the middle of a long paragraph with
// lines after it: the view's line table is what a rebuild from the laid-out paragraphs makes
// (records, their line numbers and tops), also when the edit adds or removes lines.
TEST_F(ParagraphViewTest, EditsInALongParagraphLeaveTheLineTableOfARebuild)
{
    Add(0, "above");
    CParagraph* p = Add(0, MixedWords(8000));
    Add(0, "below");
    AddCost();
    Open();
    CReferenceDCUse dc;
    const std::string pasted = "Rebar #5 @ 12\" o.c. each way, tied and placed";
    const std::vector<uint8_t> block(pasted.begin(), pasted.end());
    // Copies the whole table into tuples, which can be compared with == and are not changed by the
    // rebuild that follows.
    auto table = [&] {
        std::vector<std::tuple<int32_t, POSITION, int32_t>> records;
        for (int i = 0; i < view->GetLineCount(); ++i)
            records.emplace_back(view->GetLine(i).top, view->GetLine(i).paragraph, view->GetLine(i).lineInParagraph);
        return records;
    };
    int countChanges = 0;
    for (int round = 0; round < 60; ++round) {
        const int lines = p->GetLineCount(0);
        const int line = round % 2 ? lines / 2 + round % 5 : round % 3;
        // Columns 3 to 9, cut to the length of the line so that the place exists.
        const int col = std::min(3 + round % 7, p->GetLineCharCount(line, 0));
        switch (round % 3) {
        case 0: ASSERT_TRUE(doc.InsertTextAt(dc.Get(), PositionOf(p), 'x', 0, line, col)); break;
        case 1: ASSERT_TRUE(doc.DeleteCharAt(dc.Get(), PositionOf(p), 0, line, col)); break;
        default: ASSERT_TRUE(doc.PasteAt(CF_TEXT, &block, PositionOf(p), 0, line, col)); break;
        }
        // Counts the edits that added or removed lines, for the check after the loop.
        if (p->GetLineCount(0) != lines) ++countChanges;
        const auto edited = table();
        // The rebuild makes the table to compare with and is also the start of the next round, so
        // a difference comes from this round's edit alone.
        view->RebuildLayout(1);
        ASSERT_EQ(edited, table()) << "round " << round;
    }
    // Guards the test itself: if few edits changed the line count, the case of moved records would
    // hardly be tried.
    EXPECT_GT(countChanges, 5);
}
