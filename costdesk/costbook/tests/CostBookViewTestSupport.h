// The costbook view tests' pieces: a window that records what the view asks of it, posted
// messages delivered by the test, and books from the test writer opened under a view.
#pragma once

#include "costdesk/costbook/tests/CostBookTestSupport.h"

#include "costdesk/costbook/CostBookView.h"
#include "costdesk/paragraphs/FrameTextBars.h"
#include "costdesk/model/HtmlTokens.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>


// Calls that only tell the window something are recorded: counters and lists cover every call,
// while single values such as scrollPos hold the latest. Calls that need an answer take it from
// fields the test sets beforehand, such as client, focus, freeze, dragResult and crafts.
class RecordingWindow : public CCostBookViewWindow {
public:
    CSize GetClientPixels() const override { return client; }
    void Invalidate(bool erase) override
    {
        // Erasures are a subset of invalidations: one call with erase and one without give 2 and
        // 1. InvalidatePixels adds to the first count only and ignores its erase flag.
        ++invalidations;
        if (erase) ++erasures;
    }
    void InvalidatePixels(const CRect&, bool) override { ++invalidations; }
    void ScrollPixels(int32_t dy) override { scrolls.push_back(dy); }
    void SetScrollRange(int32_t minimum, int32_t maximum) override { range = {minimum, maximum}; }
    void SetScrollThumb(int32_t position) override { scrollPos = position; }
    // Only queued. The view sees the message when the test calls Pump, not in the middle of its
    // own call.
    void PostViewMessage(unsigned message, intptr_t wParam) override { posted.push_back({message, wParam}); }
    void Beep() override { ++beeps; }
    void PlaceCaretBar(int32_t x, int32_t y, int32_t height) override
    {
        caret = {x, y, height};
        caretShown = true;
    }
    // The last caret position stays in caret, so test caretShown before relying on it.
    void HideCaretBar() override { caretShown = false; }
    bool HasFocus() const override { return focus; }
    void ActivateFrame() override { ++activations; }
    bool FreezePicture() override
    {
        ++freezes;
        // Without a function set by the test the picture counts as taken. The attempt is counted
        // in freezes even when the function refuses.
        return freeze ? freeze() : true;
    }
    void ReleasePicture() override { ++releases; }
    void PostFrameCommand(unsigned command) override { frameCommands.push_back(command); }
    void SetCraftTip(const CRect&, const std::string& text) override { craftTip = text; }
    void RemoveCraftTip() override { craftTip.clear(); }
    void ShowPageTip(const std::string& text) override { pageTip = text; }
    void DestroyPageTip() override
    {
        pageTip.clear();
        ++pageTipsDestroyed;
    }
    DragResult DragSelection(const CSelectionRange&, uint32_t) override
    {
        ++drags;
        return dragResult;
    }
    bool OpenLink(const std::string& link) override
    {
        opened.push_back(link);
        return true;
    }
    void PopupEditMenu(int32_t x, int32_t y) override { menus.push_back({x, y}); }
    void OpenViewMenu() override { ++viewMenus; }
    void ShowStatusText(const std::string& text) override { status.push_back(text); }
    // Pane 2 goes to bar2 and any other pane number to bar1.
    void SetTitleBarText(const std::string& text, int pane) override { (pane == 2 ? bar2 : bar1) = text; }
    void SetTitleBarStyle(const CStyle*, int) override {}
    void SetBookPage(uint32_t page) override { bookPage = page; }
    void SetTitleOrigin(int32_t) override {}
    void SetPageInfo(uint32_t page, uint32_t count) override { pageInfo = {page, count}; }
    bool LookupCraft(const std::string& code, LaborRecord& out) override
    {
        // An unknown code returns false and leaves out as it was.
        auto it = crafts.find(code);
        if (it == crafts.end()) return false;
        out = it->second;
        return true;
    }

    // Delivers the posted messages (and what they post in turn) to the view.
    void Pump(CCostBookView& view)
    {
        // Loops by index because a delivered message may post another, which can move the vector's
        // storage. If the first of two messages posts one more, three are delivered in this call.
        // The limit of 1000 ends the loop for a view that keeps posting to itself, and whatever is
        // left is dropped.
        for (size_t i = 0; i < posted.size() && i < 1000; ++i) view.OnViewMessage(posted[i].first, posted[i].second);
        posted.clear();
    }

    CSize client{600, 200};
    bool focus = true;
    int activations = 0;
    // The picture the window freezes: drawn by the test (default: taken).
    std::function<bool()> freeze;
    int freezes = 0, releases = 0, erasures = 0;
    std::vector<unsigned> frameCommands;
    int invalidations = 0, beeps = 0, drags = 0, viewMenus = 0, pageTipsDestroyed = 0;
    std::vector<int32_t> scrolls;
    std::pair<int32_t, int32_t> range{0, 0};
    // Starts at -1 so that a thumb that was not set differs from one set to 0.
    int32_t scrollPos = -1;
    std::vector<std::pair<unsigned, intptr_t>> posted;
    std::array<int32_t, 3> caret{};
    bool caretShown = false;
    std::string craftTip, pageTip, bar1, bar2;
    DragResult dragResult = DragResult::notStarted;
    std::vector<std::string> opened, status;
    std::vector<std::pair<int32_t, int32_t>> menus;
    uint32_t bookPage = 0;
    std::pair<uint32_t, uint32_t> pageInfo{0, 0};
    std::map<std::string, LaborRecord> crafts;
};

inline TestCostbookRecord Text(const std::string& text) { return {0, "TEXT", text}; }
inline TestCostbookRecord Heading(const std::string& text) { return {2, "HDR1", text}; }
inline TestCostbookRecord Subheading(const std::string& text) { return {3, "SUBHEAD", text}; }
inline TestCostbookRecord Cost(const std::string& description)
{
    // Two tabs after the description leave an empty column before the craft. CA is the craft that
    // Open puts in the book's labor list, and the amounts agree: 1.10 + 2.50 = 3.60.
    return {14, "5HUT", description + "\t\tCA@.25\tLF\t1.10\t2.50\t3.60"};
}

inline TestCostbookPage Page(uint32_t number, std::vector<TestCostbookRecord> records)
{
    TestCostbookPage page;
    page.number = number;
    // Each page starts with its own page record, so page 7 begins with tag P7 and text 7, and the
    // caller's records follow from index 1.
    page.records.push_back({1, "P" + std::to_string(number), std::to_string(number)});
    for (auto& r : records) page.records.push_back(std::move(r));
    return page;
}

// The members are declared window, doc, view and so are destroyed in reverse: the view goes before
// the document and the window it was built on. The base fixture, with its services and prompt,
// goes last.
class CostBookViewTest : public CostBookTest {
protected:
    // Opens a book of the pages (numbered from first) with a view over it, initially updated.
    void Open(std::vector<TestCostbookPage> pages, uint32_t first = 1)
    {
        CTestCostbookWriter writer;
        writer.pages = std::move(pages);
        // This sets only the header. The numbers in the pages come from the caller and must start
        // at the same value.
        writer.header.Book().SetFirstPage(static_cast<uint16_t>(first));
        writer.labor = {{"CA", "Carpenter", 412500}};
        // Takes effect only for a book opened after the field is set, since it is written into the
        // file here.
        if (!extraAttributes.empty()) writer.header.SetExtraAttributes(extraAttributes);
        const std::string path = Save(writer, "view.cbk");
        // A view of an earlier book goes before its document.
        view.reset();
        doc = std::make_unique<CCostBookDoc>();
        view = std::make_unique<CCostBookView>(*doc, window);
        // The view is built before the document is opened, so it already exists while the open
        // runs. A failure returns from Open only, and the test carries on with a view that was not
        // updated.
        ASSERT_TRUE(doc->OnOpenDocument(path));
        // The document's own show-page request, as the application delivers it.
        for (const auto& m : services.m_viewMessages) window.posted.push_back({m.message, m.wParam});
        // Emptied once handed over, so that a second Open does not deliver the first book's
        // requests again.
        services.m_viewMessages.clear();
        // The initial update runs first; the queued requests then reach a view that has been set
        // up.
        view->OnInitialUpdate();
        window.Pump(*view);
    }

    std::vector<std::string> LineTexts() const
    {
        std::vector<std::string> out;
        // Gives one entry for each layout line, so a wrapped paragraph appears several times. A
        // line without a paragraph becomes "?", which keeps the indexes equal to line numbers.
        for (int32_t i = 0; i < view->GetLineCount(); ++i) {
            const CParagraph* p = view->GetLineParagraph(i);
            out.push_back(p ? p->GetLineText(view->GetLine(i)->lineInParagraph, 0, 0) : "?");
        }
        return out;
    }

    // The client pixel inside the character at (line, column).
    std::pair<int32_t, int32_t> PointOf(int32_t line, int32_t column)
    {
        // The line must have a paragraph, as the pointer is used without a test.
        CFixedMetricDC dc;
        CParagraph* p = view->GetLineParagraph(line);
        const int32_t x = p->XFromChar(&dc, view->GetLine(line)->lineInParagraph, view->GetLayoutFlags(), column) + 40;
        // Layout positions count from the top of the content, so the scroll offset is taken off. A
        // line scrolled out above the window gives a negative y.
        const int32_t y = view->GetLine(line)->top - view->GetScrollY() + 30;
        // Converts from 1440 units an inch to pixels: at 96 pixels an inch, 1440 units become 96.
        // The 40 and 30 added above move the point off the character's edge, so that rounding does
        // not land it on the neighbour.
        return {MulDiv(x, GetDevicePixelsPerInchX(), 1440), MulDiv(y, GetDevicePixelsPerInchY(), 1440)};
    }

    // A second book under a view of its own (another costbook window).
    struct OtherBook {
        // Same order as in the fixture, so that the view is destroyed first.
        RecordingWindow window;
        std::unique_ptr<CCostBookDoc> doc;
        std::unique_ptr<CCostBookView> view;
    };
    void OpenOther(OtherBook& other, std::vector<TestCostbookPage> pages, const std::string& name)
    {
        // The file goes into the same folder as the first book's, so name must differ from
        // view.cbk while that book is open. This book gets no labor list and no extra attributes.
        CTestCostbookWriter writer;
        writer.pages = std::move(pages);
        writer.header.Book().SetFirstPage(1);
        other.doc = std::make_unique<CCostBookDoc>();
        other.view = std::make_unique<CCostBookView>(*other.doc, other.window);
        ASSERT_TRUE(other.doc->OnOpenDocument(Save(writer, name)));
        // Unlike Open, this drops the requests the document made while opening. The pump below
        // delivers only what was posted to the other window itself.
        services.m_viewMessages.clear();
        other.view->OnInitialUpdate();
        other.window.Pump(*other.view);
    }
    static POSITION FindText(CCostBookDoc& book, const std::string& text)
    {
        // Keeps the position before GetNext moves on, as that is the one to return. The whole text
        // must be equal, and the first match wins; null means there was none.
        for (POSITION p = book.GetHeadPosition(); p;) {
            POSITION here = p;
            if (book.GetNext(p)->GetText() == text) return here;
        }
        return nullptr;
    }

    RecordingWindow window;
    // Header attributes of the next book opened ("AllowNewUBK=0": no user costbook).
    std::string extraAttributes;
    std::unique_ptr<CCostBookDoc> doc;
    std::unique_ptr<CCostBookView> view;
};

