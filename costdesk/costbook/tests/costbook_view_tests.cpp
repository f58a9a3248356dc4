// The costbook page view without a window: books from the test writer, a window that records
// what the view asks of it, and posted messages delivered by the test.
#include "CostBookViewTestSupport.h"

#include "costdesk/paragraphs/FrameTextBars.h"
#include "costdesk/model/HtmlTokens.h"

#include <gtest/gtest.h>

// Page markers and headings never become table lines, so the view has to map between line numbers
// and page numbers itself, even for a page that owns no line.
TEST_F(CostBookViewTest, TitleKindsGetNoLinesAndPagesWithoutTextTakeTheNextStart)
{
    // Page 2 holds only a heading, so the document keeps it empty.
    Open({Page(1, {Heading("Framing"), Subheading("Walls"), Text("Studs"), Text("Plates")}),
          Page(2, {Heading("Roofs")}),
          Page(3, {Subheading("Trusses"), Text("Rafters")})});
    ASSERT_EQ(doc->GetFirstLoadedPageNumber(), 1u);
    ASSERT_EQ(doc->GetLastLoadedPageNumber(), 3u);
    EXPECT_EQ(LineTexts(), (std::vector<std::string>{"Studs", "Plates", "Rafters"}));
    for (int32_t i = 0; i < view->GetLineCount(); ++i) {
        const int type = view->GetLineParagraph(i)->GetType();
        // Types 1 to 3 are the page marker and the two heading kinds; one of them in the line
        // table would throw off every line number checked below.
        EXPECT_FALSE(type >= 1 && type <= 3);
    }
    EXPECT_EQ(view->GetFirstCachedPage(), 1u);
    EXPECT_EQ(view->GetPageStarts(), (std::vector<int32_t>{0, 2, 2}));
    EXPECT_EQ(view->PageOfLine(1), 1u);
    EXPECT_EQ(view->PageOfLine(2), 3u);
    // An index equal to the line count and a negative index both give null, so callers have to
    // test the pointer before using it.
    EXPECT_EQ(view->GetLine(3), nullptr);
    EXPECT_EQ(view->GetLineParagraph(-1), nullptr);
    // The title bars follow the top line.
    EXPECT_EQ(window.bar1, "Framing");
    EXPECT_EQ(window.bar2, "Walls");
    EXPECT_EQ(window.bookPage, 1u);
    view->OnVScroll(SB_LINEDOWN, 0);
    view->OnVScroll(SB_LINEDOWN, 0);
    EXPECT_EQ(window.bar2, "Trusses");
    EXPECT_EQ(window.bookPage, 3u);
    // The scroll position counts pages, not lines: the top line is 2 here while the position is 3.
    EXPECT_EQ(window.scrollPos, 3);
}

TEST_F(CostBookViewTest, HeadingsOnlyShowNoLinesAndDrawOnlyTheBackground)
{
    // A colour set by the test itself shows that the background fill really reads colour 0 rather
    // than some fixed default.
    ModelServices().SetColor(0, RGB(1, 2, 3));
    Open({Page(1, {Heading("A")}), Page(2, {Subheading("B")})});
    EXPECT_EQ(view->GetLineCount(), 0);
    // With no lines there is no current paragraph, and its type is reported as -1, which cannot be
    // mistaken for plain text, type 0.
    EXPECT_EQ(view->GetCurrentParagraph(), nullptr);
    EXPECT_EQ(view->GetCurrentParagraphType(), -1);
    CFixedMetricDC dc;
    std::vector<CRect> highlights;
    view->Draw(dc, CRect{0, 0, 9000, 3000}, &highlights);
    EXPECT_TRUE(dc.outputs.empty());
    ASSERT_EQ(dc.fills.size(), 1u);
    EXPECT_EQ(dc.fills[0].colour, RGB(1, 2, 3));
    // Keys and clicks on an empty table neither move nor crash.
    view->OnKeyDown(VK_DOWN, false, false);
    view->OnLButtonDown(10, 10);
    view->OnLButtonUp(10, 10);
    EXPECT_EQ(view->GetCaret(), (CostBookCell{0, 0}));
}

// A cache shift renumbers the lines. The view must carry caret and selection along with their
// text, and must drop a selection whose lines are gone.
TEST_F(CostBookViewTest, CacheShiftMovesCaretAndSelectionOrClearsASelectionThatLeaves)
{
    std::vector<TestCostbookPage> pages;
    for (uint32_t p = 1; p <= 12; ++p)
        pages.push_back(Page(p, {Text("P" + std::to_string(p) + "a"), Text("P" + std::to_string(p) + "b")}));
    Open(std::move(pages));
    ASSERT_EQ(view->GetFirstCachedPage(), 1u);
    ASSERT_EQ(view->GetPageStarts()[2], 4);
    // Caret and selection on page 3 (lines 4 and 5).
    view->SetCaret(4, 1, false);
    view->OnKeyDown(VK_DOWN, true, false);
    ASSERT_TRUE(view->HasSelection());
    ASSERT_EQ(view->GetCaret(), (CostBookCell{5, 1}));

    // The cache moves on page by page; while page 3 stays the caret and selection stay on it.
    bool shifted = false;
    // The step limit ends the loop even if the document stops moving on; the assertions after the
    // loop then report it.
    for (int step = 0; step < 12 && doc->GetFirstLoadedPageNumber() <= 3; ++step) {
        // Asks for the page just after the last loaded one. The test does not tell the view
        // anything itself, so a corrected caret can only come from what the document passes on.
        ASSERT_TRUE(doc->RebuildPages(doc->GetLastLoadedPageNumber() + 1, CCostBookDoc::kForward,
                                      CCostBookDoc::kSendHint));
        // Once page 3 has left, its texts are no longer in the table and the checks below would
        // have nothing to find.
        if (doc->GetFirstLoadedPageNumber() > 3) break;
        // Records that page 1 dropped out while page 3 was still loaded. Without such a step the
        // line numbers would never have changed and the checks below would prove nothing.
        shifted = shifted || doc->GetFirstLoadedPageNumber() > 1;
        const auto texts = LineTexts();
        EXPECT_EQ(texts[static_cast<size_t>(view->GetCaret().line)], "P3b");
        EXPECT_EQ(view->GetCaret().column, 1);
        ASSERT_TRUE(view->HasSelection());
        EXPECT_EQ(texts[static_cast<size_t>(view->GetSelection().GetStart().m_line)], "P3a");
        EXPECT_EQ(texts[static_cast<size_t>(view->GetSelection().GetStop().m_line)], "P3b");
    }
    EXPECT_TRUE(shifted);
    ASSERT_GT(doc->GetFirstLoadedPageNumber(), 3u);
    EXPECT_FALSE(view->HasSelection());
    EXPECT_EQ(view->GetTopLine(), 0);
}

// GoToPage checks the range at once but does not turn the page itself. It posts a message, and the
// view moves when that message is delivered.
TEST_F(CostBookViewTest, GoToPageRefusesPagesOutsideTheBookAndTurnsOnce)
{
    Open({Page(1, {Text("one")}), Page(2, {Text("two")}), Page(3, {Text("three")})});
    EXPECT_FALSE(view->GoToPage(0, nullptr, 0));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Page number must be between 1 and 3.");
    // A refused page must leave nothing in the queue, or the view would still turn after the
    // warning.
    EXPECT_TRUE(window.posted.empty());
    EXPECT_FALSE(view->GoToPage(4, nullptr, 0));

    EXPECT_TRUE(view->GoToPage(3, nullptr, 0));
    EXPECT_EQ(window.status.back(), "Turning to the top of Page 3");
    ASSERT_EQ(window.posted.size(), 1u);
    // The page number travels as the message parameter, and one request posts exactly one message.
    EXPECT_EQ(window.posted[0], (std::pair<unsigned, intptr_t>{WM_COSTBOOK_SHOW_PAGE, 3}));
    window.Pump(*view);
    EXPECT_EQ(view->GetCurrentPage(), 3u);
    EXPECT_EQ(LineTexts()[static_cast<size_t>(view->GetTopLine())], "three");
    // The turn moves the caret along with the top line, so the next arrow key starts from what the
    // reader sees.
    EXPECT_EQ(view->GetCaret().line, view->GetTopLine());
}

// A page request that arrives before the view is ready is kept, carried out by the first initial
// update and then forgotten.
TEST_F(CostBookViewTest, AShowPageBeforeTheInitialUpdateRunsOnceAfterIt)
{
    CTestCostbookWriter writer;
    for (uint32_t p = 1; p <= 3; ++p) writer.pages.push_back(Page(p, {Text("t" + std::to_string(p))}));
    writer.header.Book().SetFirstPage(1);
    const std::string path = Save(writer, "early.cbk");
    // Document and view are built by hand here so that the test decides when OnInitialUpdate runs.
    doc = std::make_unique<CCostBookDoc>();
    view = std::make_unique<CCostBookView>(*doc, window);
    ASSERT_TRUE(doc->OnOpenDocument(path));
    view->OnViewMessage(WM_COSTBOOK_SHOW_PAGE, 3);
    // Page 0 means no page is shown yet; book pages start at 1.
    EXPECT_EQ(view->GetCurrentPage(), 0u);
    EXPECT_FALSE(view->IsReady());
    view->OnInitialUpdate();
    EXPECT_EQ(view->GetCurrentPage(), 3u);
    const int32_t top = view->GetTopLine();
    // Moves away from page 3 first. If the kept request ran a second time, the view would jump
    // back there and the change would show.
    view->OnVScroll(SB_LINEUP, 0);
    ASSERT_NE(view->GetTopLine(), top);
    // A second initial update finds nothing left to replay.
    view->OnInitialUpdate();
    // Without a request to replay, an initial update begins at the first line of the table.
    EXPECT_EQ(view->GetTopLine(), 0);
    EXPECT_EQ(view->GetCurrentPage(), 1u);
}

TEST_F(CostBookViewTest, WheelLineScrollAndThePageTip)
{
    Open({Page(1, {Text("a"), Text("b"), Text("c"), Text("d")}), Page(2, {Text("e")})});
    view->OnMouseWheel(120);
    // One wheel notch is 120 and posts three line scrolls, so -240 below posts six in the other
    // direction.
    EXPECT_EQ(window.posted, (std::vector<std::pair<unsigned, intptr_t>>(3, {WM_COSTBOOK_VSCROLL, SB_LINEUP})));
    // The upward messages are dropped undelivered, so the pump below runs the six downward ones
    // alone.
    window.posted.clear();
    view->OnMouseWheel(-240);
    EXPECT_EQ(window.posted, (std::vector<std::pair<unsigned, intptr_t>>(6, {WM_COSTBOOK_VSCROLL, SB_LINEDOWN})));
    window.Pump(*view);
    // Four lines down and clamped at the last.
    EXPECT_EQ(view->GetTopLine(), 4);
    EXPECT_EQ(view->GetScrollY(), view->GetLine(4)->top);
    const size_t scrolls = window.scrolls.size();
    view->OnVScroll(SB_LINEDOWN, 0);
    EXPECT_EQ(view->GetTopLine(), 4);
    // When the top line cannot move, the window must not be scrolled either, or the picture would
    // drift away from the line table.
    EXPECT_EQ(window.scrolls.size(), scrolls);
    view->OnVScroll(SB_LINEUP, 0);
    EXPECT_EQ(view->GetTopLine(), 3);
    // The window moves by the height of the line that comes into view, converted from twips to
    // pixels. At 96 dpi a line of 240 twips gives 240 * 96 / 1440 = 16 pixels.
    EXPECT_EQ(window.scrolls.back(), MulDiv(view->GetLine(3)->height, GetDevicePixelsPerInchY(), 1440));

    view->OnVScroll(SB_THUMBTRACK, 2);
    EXPECT_EQ(window.pageTip, "2 - P. 2");
    view->OnVScroll(SB_ENDSCROLL, 0);
    EXPECT_EQ(window.pageTip, "");
    EXPECT_EQ(window.pageTipsDestroyed, 1);
}

TEST_F(CostBookViewTest, ThePageTipWithoutATitleShowsTheNumber)
{
    TestCostbookPage untitled = Page(2, {Text("x")});
    // The first record is the page marker and its data is the title. Clearing it leaves the tip
    // nothing but the number to show.
    untitled.records[0].data.clear();
    untitled.records[0].tag = "P2";
    Open({Page(1, {Text("a")}), untitled});
    view->OnVScroll(SB_THUMBTRACK, 2);
    EXPECT_EQ(window.pageTip, "Page: 2");
}

// A page turn can carry a search text. The caret then goes to the item found and the top line to
// the start of the block around it.
TEST_F(CostBookViewTest, SearchOnAPageTurn)
{
    // Attributes belong to the record's tag, in brackets behind it, so the visible text stays
    // unchanged.
    auto tagged = [](TestCostbookRecord r, const std::string& attributes) {
        r.tag += "[" + attributes + "]";
        return r;
    };
    Open({Page(1, {Text("first")}),
          Page(2, {tagged(Text("Block intro"), "BLOCKSTART(1)"), tagged(Text("Long lead-in"), "Long"),
                   tagged(Cost("Framing stud"), "SKUKEY(1-1-000123);KEYWORDS(studs, framing)"), tagged(Text("Between"), "BLOCKEND(1)"),
                   tagged(Cost("Framing plate"), "SKUKEY(1-1-000124);KEYWORDS(plates, framing)")})});
    // "124" finds key 1-1-000124 despite the leading zeros, while "12" matches neither key because
    // the exact flag allows no partial number. Without the flag, "STU" finds the keyword "studs"
    // by its beginning, in either case. The caret then stops on the "Long" line before the item
    // and the top on the block's first line. "plat" lies behind BLOCKEND, so caret and top are
    // both on the item.
    struct {
        std::string text;
        int flags;
        std::string caretText, topText;
    } cases[] = {
        {"124", kSearchExactSku, "Framing plate", "Framing plate"},
        {"12", kSearchExactSku, "", ""},
        {"STU", 0, "Long lead-in", "Block intro"},
        {"plat", 0, "Framing plate", "Framing plate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A selection left from the previous case would otherwise pass for one made by this
        // search.
        view->ClearSelection();
        ASSERT_TRUE(view->GoToPage(2, &c.text, c.flags));
        window.Pump(*view);
        const auto texts = LineTexts();
        const CParagraph* caret = view->GetLineParagraph(view->GetCaret().line);
        const CParagraph* top = view->GetLineParagraph(view->GetTopLine());
        if (c.caretText.empty()) {
            EXPECT_EQ(caret->GetText(), "Block intro"); // no match: the page's top
            EXPECT_FALSE(view->HasSelection());
        } else {
            // Just the beginning is compared, so anything a line shows after the expected words
            // does not matter.
            EXPECT_EQ(caret->GetText().substr(0, c.caretText.size()), c.caretText);
            EXPECT_EQ(top->GetText().substr(0, c.topText.size()), c.topText);
            EXPECT_TRUE(view->HasSelection()); // 0x608 selected the item at the caret
        }
    }
}

// A cost line of several lines acts as one stop for Up and Down, and a key that cannot move the
// caret beeps and leaves it in place.
TEST_F(CostBookViewTest, CaretMovesAtTheEndsAndOverCostLines)
{
    // With unit costs and double spacing an estimate cost line takes three lines.
    services.WriteProfileInt("Estimate Options", "ShowUnits", 1);
    // The options have to be stored before Open lays out the book; the flags value 5, two bits
    // set, shows that they arrived.
    services.WriteProfileInt("Estimate Options", "DblSpace", 1);
    Open({Page(1, {Text("ab"), {26, "ECST", "2\tCA\t.5\tEA\t1.00\t2.00\t3.00"}, Text("cd")})});
    EXPECT_EQ(view->GetLayoutFlags(), 5u);
    // The cost line's lines.
    int32_t costFirst = -1, costLines = 0;
    for (int32_t i = 0; i < view->GetLineCount(); ++i)
        if (view->GetLineParagraph(i)->GetType() == 26) {
            if (costFirst < 0) costFirst = i;
            ++costLines;
        }
    ASSERT_EQ(costLines, 3);
    const int32_t last = view->GetLineCount() - 1;

    view->SetCaret(0, 0, false);
    view->OnKeyDown(VK_LEFT, false, false);
    EXPECT_EQ(window.beeps, 1);
    EXPECT_EQ(view->GetCaret(), (CostBookCell{0, 0}));
    view->OnKeyDown(VK_END, false, false);
    // Caret columns run from 0 to the text length, so End on "ab" gives 2, behind the last letter.
    EXPECT_EQ(view->GetCaret(), (CostBookCell{0, 2}));
    view->OnKeyDown(VK_RIGHT, false, false);
    // Right at the end of a line wraps to column 0 of the next one and does not beep.
    EXPECT_EQ(view->GetCaret(), (CostBookCell{1, 0}));

    view->SetCaret(costFirst, 0, false);
    view->OnKeyDown(VK_DOWN, false, false);
    // Down skips the rest of the cost line: 1 + 3 = 4, the line of "cd".
    EXPECT_EQ(view->GetCaret().line, costFirst + costLines);
    // Up from the text below lands on the cost line's last line, and from there leaves it whole.
    view->OnKeyDown(VK_UP, false, false);
    EXPECT_EQ(view->GetCaret().line, costFirst + 2);
    view->OnKeyDown(VK_UP, false, false);
    EXPECT_EQ(view->GetCaret().line, costFirst - 1);

    view->SetCaret(last, 2, false);
    view->OnKeyDown(VK_RIGHT, false, false);
    // The beep count runs on through the test: one from Left at the very start, this one, and one
    // more from Down on the last line.
    EXPECT_EQ(window.beeps, 2);
    EXPECT_EQ(view->GetCaret(), (CostBookCell{last, 2}));
    view->OnKeyDown(VK_DOWN, false, false);
    EXPECT_EQ(window.beeps, 3);

    // Shift+Down selects from the old caret cell to the new one; Down alone clears it.
    view->SetCaret(0, 1, false);
    view->OnKeyDown(VK_DOWN, true, false);
    ASSERT_TRUE(view->HasSelection());
    EXPECT_EQ(view->GetSelection().GetStart().m_line, 0);
    EXPECT_EQ(view->GetSelection().GetStart().m_offset, 1);
    EXPECT_EQ(view->GetSelection().GetStop().m_line, 1);
    view->OnKeyDown(VK_DOWN, false, false);
    EXPECT_FALSE(view->HasSelection());

    view->OnKeyDown(VK_ESCAPE, false, false);
    EXPECT_EQ(window.viewMenus, 1);
}

TEST_F(CostBookViewTest, ClicksSelectionsDragsAndTheContextMenu)
{
    Open({Page(1, {Text("alpha beta"), Text("gamma delta")})});
    // The points lie in "alpha beta" before column 1 and in "gamma delta" before column 3, so the
    // drag covers parts of two lines.
    auto [x0, y0] = PointOf(0, 1);
    auto [x1, y1] = PointOf(1, 3);
    view->OnLButtonDown(x0, y0);
    view->OnMouseMove(x1, y1);
    view->OnLButtonUp(x1, y1);
    ASSERT_TRUE(view->HasSelection());
    EXPECT_EQ(view->GetCaret(), (CostBookCell{0, 1})); // the lower end

    // A key press of the context menu keeps the selection and opens at the caret.
    view->OnContextMenu(-1, -1);
    EXPECT_TRUE(view->HasSelection());
    ASSERT_EQ(window.menus.size(), 1u);
    CFixedMetricDC dc;
    const int32_t caretX = view->GetLineParagraph(0)->XFromChar(&dc, 0, view->GetLayoutFlags(), 1);
    // The caret's x comes from the paragraph in twips and is turned into pixels; y is 0 because
    // the caret is on the top line.
    EXPECT_EQ(window.menus[0], (std::pair<int32_t, int32_t>{MulDiv(caretX, GetDevicePixelsPerInchX(), 1440), 0}));

    // Pressing inside the selection offers it for a drag; a plain click clears it.
    auto [xm, ym] = PointOf(0, 5);
    view->OnLButtonDown(xm, ym);
    // The window offers the drag but reports no drop, so the press counts as a plain click: it
    // clears the selection and puts the caret at column 5.
    EXPECT_EQ(window.drags, 1);
    EXPECT_FALSE(view->HasSelection());
    EXPECT_EQ(view->GetCaret(), (CostBookCell{0, 5}));

    // A drop keeps the selection.
    view->OnLButtonDown(x0, y0);
    view->OnMouseMove(x1, y1);
    view->OnLButtonUp(x1, y1);
    window.dragResult = CCostBookViewWindow::DragResult::dropped;
    view->OnLButtonDown(xm, ym);
    EXPECT_EQ(window.drags, 2);
    EXPECT_TRUE(view->HasSelection());

    // A double click selects the word.
    auto [xw, yw] = PointOf(1, 8);
    view->OnLButtonDblClk(xw, yw);
    ASSERT_TRUE(view->HasSelection());
    // In "gamma delta" the word under column 8 runs from 6 up to, but not including, 11.
    EXPECT_EQ(view->GetSelection().GetStart().m_offset, 6);
    EXPECT_EQ(view->GetSelection().GetStop().m_offset, 11);
}

TEST_F(CostBookViewTest, LinksOpenOnlyWhenPressedAndReleasedOnTheSameOne)
{
    // With the markup gone the line reads "Intro and Up Mail". "Intro" covers columns 0 to 4, "Up"
    // 10 and 11, and "Mail" 13 to 16, which gives the points at 1, 11 and 14.
    Open({Page(1, {Text("<a href=\"x-bookfile://Intro.htm\">Intro</a> and <a href=\"x-bookfile://../x.sh\">Up</a> "
                        "<a href=\"mailto:bob@example.com\">Mail</a>")})});
    ASSERT_EQ(LineTexts()[0].substr(0, 12), "Intro and Up");
    auto [xi, yi] = PointOf(0, 1);
    auto [xu, yu] = PointOf(0, 11);
    view->OnLButtonDown(xi, yi);
    view->OnLButtonUp(xu, yu);
    EXPECT_TRUE(window.opened.empty());
    // The drag from one link to the other left a selection. The next press would fall inside it
    // and be offered as a drag instead of following the link.
    view->ClearSelection();

    view->OnMouseMove(xi, yi);
    EXPECT_EQ(view->GetCursor(), CostBookCursor::link);
    view->OnLButtonDown(xi, yi);
    view->OnLButtonUp(xi, yi);
    // Removes the four characters of the book's extension; the remaining path names the folder
    // that holds the HTML pages.
    const std::string noExtension = doc->GetPathName().substr(0, doc->GetPathName().size() - 4);
    ASSERT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(window.opened[0], "file://" + noExtension + "/HTML/Intro.htm");

    // A ".." remainder is refused with a beep.
    const int beeps = window.beeps;
    view->OnLButtonDown(xu, yu);
    view->OnLButtonUp(xu, yu);
    EXPECT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(window.beeps, beeps + 1);

    // Mail addresses are this machine's business: no web-connection question.
    services.m_confirmWebConnect = false;
    auto [xw, yw] = PointOf(0, 14);
    view->OnLButtonDown(xw, yw);
    view->OnLButtonUp(xw, yw);
    ASSERT_EQ(window.opened.size(), 2u);
    EXPECT_EQ(window.opened[1], "mailto:bob@example.com");
}

TEST(CostBookLinks, BookFileLinksStayInTheBooksHtmlFolder)
{
    // The folder is the book's path without its extension, plus HTML, joined with the separator
    // the book path uses. A remainder is refused if it has ".." as a whole path part, starts with
    // a slash or names a drive; "a..b.htm" passes because its dots are part of a name. The scheme
    // is matched with its case, and a web link comes back unchanged.
    struct {
        const char* link;
        const char* book;
        std::optional<std::string> result;
    } cases[] = {
        {"x-bookfile://Intro.htm", "C:\\Books\\Nat.cbk", "file://C:\\Books\\Nat\\HTML\\Intro.htm"},
        {"x-bookfile:Intro.htm", "/data/books/Nat.cbk", "file:///data/books/Nat/HTML/Intro.htm"},
        {"x-bookfile://sub/page.htm", "/b/N.cbk", "file:///b/N/HTML/sub/page.htm"},
        {"x-bookfile://../secret.txt", "/b/N.cbk", std::nullopt},
        {"x-bookfile://sub/../../x", "/b/N.cbk", std::nullopt},
        {"x-bookfile:///etc/passwd", "/b/N.cbk", std::nullopt},
        {"x-bookfile://C:\\Windows\\x.exe", "C:\\B\\N.cbk", std::nullopt},
        {"X-BookFile://Intro.htm", "/b/N.cbk", std::nullopt},
        {"x-bookfile://a..b.htm", "/b/N.cbk", "file:///b/N/HTML/a..b.htm"},
        {"http://example.com/", "/b/N.cbk", "http://example.com/"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveCostBookLink(c.link, c.book), c.result) << c.link;
}

TEST_F(CostBookViewTest, CraftTipAndCursor)
{
    Open({Page(1, {Cost("Stud")})});
    window.crafts["CA"] = LaborRecord{"CA", "Carpenter", 41.25, 0};
    EXPECT_EQ(view->CraftTipText("CA"), "Carpenter ($41.25/hr)");
    // An unknown craft code still gives a tip, with the code in place of the name and a zero rate.
    EXPECT_EQ(view->CraftTipText("ZZ"), "ZZ ($0.00/hr)");

    const std::string line = view->GetLineParagraph(0)->GetOutputLineText(0, view->GetLayoutFlags(), 0);
    const size_t at = line.find("CA@");
    ASSERT_NE(at, std::string::npos) << line;
    // A point whose cell lies on the code.
    auto [x0, y] = PointOf(0, 0);
    int32_t x = -1;
    // Tries pixel after pixel until the view's own hit test lands on one of the two letters of the
    // code, so the test needs no fixed position.
    for (int32_t px = 0; px < 600 && x < 0; ++px) {
        const int32_t column = view->CellFromClient(px, y).column;
        if (column >= static_cast<int32_t>(at) && column < static_cast<int32_t>(at) + 2) x = px;
    }
    ASSERT_GE(x, 0);
    (void)x0;
    view->OnMouseMove(x, y);
    EXPECT_EQ(window.craftTip, "Carpenter ($41.25/hr)");
    EXPECT_EQ(view->GetCursor(), CostBookCursor::arrow);
    auto [x2, y2] = PointOf(0, 1);
    view->OnMouseMove(x2, y2);
    // Leaving the code must take the tip away and bring back the text cursor.
    EXPECT_EQ(window.craftTip, "");
    EXPECT_EQ(view->GetCursor(), CostBookCursor::ibeam);
}

TEST(CostBookFrame, IconsBarTextsAndHeights)
{
    // Case does not matter in icon names, and an empty name gets the same icon as "BOOKS".
    struct {
        const char* icon;
        int id;
    } icons[] = {{"tractor", 5}, {"TRACTOR", 5}, {"Heavy3", 5}, {"BOOKS", 2}, {"", 2}, {"insurance", 5}};
    for (const auto& c : icons) EXPECT_EQ(CostBookIconId(c.icon), c.id) << c.icon;

    EXPECT_EQ(CostBookBarText(12, "Framing"), "Page 12\tFraming");
    // Zero and negative numbers mean no page, so the prefix and its tab are left out.
    EXPECT_EQ(CostBookBarText(0, "Framing"), "Framing");
    EXPECT_EQ(CostBookBarText(-1, "Framing"), "Framing");

    // Fixed metrics: a 200-twip font is 220 high with 20 external leading; 240 twips at 96 dpi.
    CFixedMetricDC dc;
    auto style = MakeFrameTextBarStyle(FrameTextBarKind::costBook);
    // 220 + 20 = 240 twips, which is 240 * 96 / 1440 = 16 pixels, plus 2 extra. Without a style
    // the bar is 1 pixel high.
    EXPECT_EQ(FrameTextBarHeight(style.get(), dc, 96), 16 + 2);
    EXPECT_EQ(FrameTextBarHeight(nullptr, dc, 96), 1);
    EXPECT_EQ(style->GetTabCount(), 1);
    EXPECT_EQ(style->GetTabStop(0).position, 900);
    EXPECT_EQ(MakeFrameTextBarStyle(FrameTextBarKind::estimate)->GetTabCount(), 8);
    EXPECT_EQ(MakeFrameTextBarStyle(FrameTextBarKind::estimate)->GetBackColor(), ModelServices().GetColor(7));
}

// OnOK returns false to keep the dialog open. Too high a number also replaces the page with the
// highest one allowed.
TEST_F(CostBookViewTest, EnterPageAboveTheRangeGivesTheHighestAndStaysOpen)
{
    CEnterPageDlg dialog;
    dialog.m_page = 3;
    dialog.m_lowest = 2;
    dialog.m_highest = 40;
    EXPECT_FALSE(dialog.OnOK("41"));
    EXPECT_EQ(dialog.m_page, 40u);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Page number must be between 2 and 40.");
    EXPECT_FALSE(dialog.OnOK("1"));
    EXPECT_FALSE(dialog.OnOK("x"));
    EXPECT_TRUE(dialog.OnOK("40"));
    // A leading blank is skipped, and the lowest page itself is still in range.
    EXPECT_TRUE(dialog.OnOK(" 2"));
    EXPECT_EQ(dialog.m_page, 2u);
}
