// Fixtures of the paragraph view tests: a window that records what the view asks of it, a view
// that records the commands it sends itself, and an estimate built paragraph by paragraph.
#pragma once

#include "EstimateTestSupport.h"

#include "costdesk/paragraphs/ParagraphView.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Lets paragraph view tests run without a real window. RecordingWindow stores what the view asks
// of it, TestParagraphView logs commands and can intercept them, and ParagraphViewTest ties both
// to one estimate. A test adds paragraphs, calls Open to create and focus the view, acts on it,
// and then reads the recorded fields or the context returned by Paint.
struct RecordingWindow : CParagraphViewWindow {
    CSize client{400, 300};
    struct Invalidation {
        std::optional<CRect> rect; // none: the whole window
        bool erase;
    };
    std::vector<Invalidation> invalidations;
    std::vector<CSize> scrolls;
    int vRange = 0, vPosition = 0, hRange = 0, hPosition = 0;
    bool caretVisible = false;
    int caretHeight = 0;
    CViewPoint caretPosition;
    std::vector<unsigned> beeps;
    int framePage = 0, framePages = 0, frameOffset = 0, nextChild = 0;
    std::optional<std::string> tip;
    CRect printerRect;

    CSize GetClientPixels() const override { return client; }
    void Invalidate(const CRect* rect, bool erase) override
    {
        // The rectangle is copied, since the caller's may be gone when the test looks; a null
        // pointer is kept as "whole window".
        invalidations.push_back({rect ? std::optional<CRect>(*rect) : std::nullopt, erase});
    }
    void UpdateNow() override {}
    void ScrollContents(int dx, int dy) override { scrolls.push_back(CSize{dx, dy}); }
    void SetVerticalScroll(int range, int position) override
    {
        vRange = range;
        vPosition = position;
    }
    void SetHorizontalScroll(int range, int position) override
    {
        hRange = range;
        hPosition = position;
    }
    // Answers with the range the view last set, so the view reads back its own value.
    int GetHorizontalRange() const override { return hRange; }
    void CreateCaret(int height) override { caretHeight = height; }
    void SetCaretPos(int x, int y) override { caretPosition = CViewPoint{x, y}; }
    void ShowCaret() override { caretVisible = true; }
    void HideCaret() override { caretVisible = false; }
    // Height and position survive hiding and destroying; only the visible flag tells whether a
    // caret is showing.
    void DestroyCaret() override { caretVisible = false; }
    void Beep(unsigned type) override { beeps.push_back(type); }
    void SetFramePageInfo(int current, int count) override
    {
        framePage = current;
        framePages = count;
    }
    void SetFrameHorizontalOffset(int x) override { frameOffset = x; }
    void ActivateNextChild() override { ++nextChild; }
    void ShowPageTip(const std::string& text) override { tip = text; }
    void HidePageTip() override { tip.reset(); }
    CRect GetPrinterPageRect() override { return printerRect; }

    // True if at least one recorded request covered the whole window, whatever partial ones
    // surround it.
    bool InvalidatedWhole() const
    {
        for (const auto& i : invalidations)
            if (!i.rect) return true;
        return false;
    }
};

class TestParagraphView : public CParagraphView {
public:
    using CParagraphView::CParagraphView;
    bool OnViewCommand(unsigned id) override
    {
        // Logged before anything handles it, so commands that the test's handler swallows are
        // listed too.
        commands.push_back(id);
        // The handler goes first: returning true stops the command here, while false or no handler
        // passes it to the real view.
        if (onCommand && onCommand(id)) return true;
        return CParagraphView::OnViewCommand(id);
    }
    void ShowHeading(const std::string& text, int) override { heading = text; }

    std::vector<unsigned> commands;
    std::function<bool(unsigned)> onCommand;
    std::string heading;
};

// A paragraph of a type outside the table: neither text, cost nor generated.
class UnknownKindParagraph : public CTextParagraph {
public:
    explicit UnknownKindParagraph(CParagraphOwner* owner) : CTextParagraph(owner, 44) {}
};

class ParagraphViewTest : public EstimateTest {
protected:
    // 96 pixels per inch: 15 logical units a pixel, as the fixed-metric context measures.
    ParagraphViewTest() { InitDeviceMetrics(96, 96); }

    CParagraph* Add(int type, const std::string& text = {})
    {
        CParagraph* p = CreateParagraphObject(type);
        p->SetOwner(&doc);
        if (!text.empty()) p->SetText(text);
        // Appended only after owner and text are set, so the document receives a finished
        // paragraph.
        doc.AppendParagraph(p);
        return p;
    }
    CParagraph* AddCost(double material = 10, double labor = 20)
    {
        CParagraph* p = CParagraphPT_ESTCOST::CreateWithOwner(&doc);
        // Unlike in Add, the line joins the document first, and its costs and text are set while
        // it is already there.
        doc.AppendParagraph(p);
        ParaParseStruct r;
        r.Qty = 1;
        r.UnitMaterial = material;
        r.UnitLabor = labor;
        // The total is kept equal to its parts: the defaults 10 and 20 give 30.
        r.UnitTotalOnly = material + labor;
        p->SetCosts(&r, 1);
        p->SetText("Concrete footing");
        return p;
    }
    // Creates a fresh view, replacing an earlier one, and brings it to the focused state.
    // References from a previous call are invalid afterwards. Any nonzero argument shows the unit
    // costs.
    TestParagraphView& Open(uint32_t unitCosts = 0)
    {
        view = std::make_unique<TestParagraphView>(doc);
        // The window must be attached before the initial update, which may already ask it for
        // sizes and scroll ranges.
        view->SetWindow(&window);
        view->SetShowUnitCosts(unitCosts != 0);
        view->OnInitialUpdate();
        view->OnSetFocus();
        // Drops the painting and scrolling requests caused by opening, so a test sees only those
        // of its own actions. Other recorded fields, such as beeps and caret state, are kept.
        window.invalidations.clear();
        window.scrolls.clear();
        return *view;
    }
    // Paints the window on a recording context as big as the client area.
    CFixedMetricDC Paint()
    {
        // At 15 logical units a pixel, the default 400 by 300 client area becomes 6000 by 4500.
        // Open must have been called, as there is no view before it.
        CFixedMetricDC dc(CRect{0, 0, window.client.cx * 15, window.client.cy * 15});
        view->OnDraw(dc);
        return dc;
    }
    POSITION PositionOf(const CParagraph* p) const { return doc.FindParagraph(p); }
    int FirstLine(const CParagraph* p) const { return view->FirstLineOfParagraph(p); }

    // Declared before the window and the view because members are destroyed in reverse: the view
    // goes first, while the document and window it refers to still exist.
    CEstimateDoc doc;
    RecordingWindow window;
    std::unique_ptr<TestParagraphView> view;
};
