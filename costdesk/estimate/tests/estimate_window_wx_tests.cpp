// The estimate window under Xvfb: title bar, view and total bar in an MDI frame.
#include "EstimateTestSupport.h"
#include "WxTestSupport.h"

#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/estimate/EstimateTotalBarWx.h"
#include "costdesk/estimate/GoToPageDlgWx.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/GraphicsWx.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/aui/tabmdi.h>
#include <wx/menu.h>
#include <wx/dnd.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

namespace {

// Order source under the test's control. The fixture's instance goes to each window that
// OpenWindow creates, and a test that wants order targets sets the flag before opening one.
// Ordering itself does nothing.
struct ScriptedOrders : CEstimateOrders {
    bool targets = false;
    bool HasOrderTargets() const override { return targets; }
    void OrderNow() override {}
};

// Fixture with a shown parent frame and a document holding one cost line; a test adds estimate
// windows through OpenWindow. The windows work on doc and orders by reference, and those are
// members, so they are still alive while the destructor body takes the windows down.
class EstimateWindowTest : public EstimateTest {
protected:
    EstimateWindowTest()
    {
        // The display metrics, the reference DC and the page rectangle source are set before the
        // document and any window exist. The source returns an empty rectangle, so no printer's
        // page size enters the results.
        InitDeviceMetricsFromDisplay();
        InstallWxReferenceDC();
        CParagraphViewWx::SetPrinterPageRectSource([] { return CRect{}; });
        parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "CostDesk", wxPoint(0, 0), wxSize(1100, 600));
        parent->Show();
        doc = NewEstimate();
        // Quantity 2 at 1200 + 300 + 50 a unit gives 2 x 1550 = 3,100, the total the tests expect
        // at first.
        line = AddCostLine(*doc, 1200, 300, 50, 0, 2);
        doc->Recalculate(0);
    }
    ~EstimateWindowTest() override
    {
        // The children first: an MDI child outliving its parent's destructor body is not safe.
        std::vector<wxWeakRef<wxWindow>> closing(children.begin(), children.end());
        // Destruction of a child may be finished only by the event loop, so the code pumps events
        // until every weak reference has cleared. The raw pointers in children must not be used
        // after this loop.
        for (CEstimateMDIChild* child : children) child->Destroy();
        EXPECT_TRUE(wxtest::PumpUntil([&] {
            return std::none_of(closing.begin(), closing.end(), [](const wxWeakRef<wxWindow>& c) { return bool(c); });
        }));
        EXPECT_TRUE(wxtest::Destroy(parent));
    }
    // Registers the child before CreateClient runs, so the destructor takes it down even when
    // creation fails. The checks are EXPECT because gtest's ASSERT macros need a function
    // returning void; a caller that depends on a part of the window asserts it itself.
    CEstimateMDIChild* OpenWindow()
    {
        auto* child = new CEstimateMDIChild(parent, "Estimate");
        children.push_back(child);
        EXPECT_TRUE(child->CreateClient(*doc, &orders));
        child->Show();
        EXPECT_TRUE(wxtest::Flush());
        return child;
    }
    // The status bar reports a field in its own client coordinates, while a screenshot needs
    // screen ones. Only the corner is converted; the size stays the same.
    wxRect PaneOnScreen(CEstimateTotalBar* bar, int index)
    {
        wxRect r;
        bar->GetFieldRect(index, r);
        return wxRect(bar->ClientToScreen(r.GetTopLeft()), r.GetSize());
    }

    wxAuiMDIParentFrame* parent = nullptr;
    std::vector<CEstimateMDIChild*> children;
    std::unique_ptr<CEstimateDoc> doc;
    // The cost line that AddCostLine put into doc. Tests change it with SetCosts and then
    // recalculate the document.
    CParagraph* line = nullptr;
    ScriptedOrders orders;
};

// Looks for one dark pixel in the columns from fromX up to but not including toX, clipped to the
// image. All three channels must be below 90, so black text counts and an orange such as 243, 136,
// 24 does not. An empty image or range gives false, which makes a polling caller try again.
bool HasInk(const wxImage& image, int fromX, int toX)
{
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = std::max(fromX, 0); x < std::min(toX, image.GetWidth()); ++x)
            if (image.GetRed(x, y) < 90 && image.GetGreen(x, y) < 90 && image.GetBlue(x, y) < 90) return true;
    return false;
}

TEST_F(EstimateWindowTest, ShowsHeadingsTotalsAndOrderNowAndFollowsAnEdit)
{
    orders.targets = true;
    CEstimateMDIChild* child = OpenWindow();
    CEstimateTotalBar* bar = child->GetTotalBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(child->GetIdlePeriod(), 5000);

    // The column headings in the title bar.
    // Each is painted when the toolkit gets to it: a busy machine may take a while.
    wxWindow* title = child->GetTitleBar()->GetWindow();
    // A new screenshot is taken on each pass, since one taken before the paint would never gain
    // any ink.
    EXPECT_TRUE(wxtest::PumpUntil([&] {
        const wxImage heading = wxtest::Screenshot(wxRect(title->GetScreenPosition(), title->GetSize()));
        return HasInk(heading, 0, heading.GetWidth());
    }));

    // Order Now in its colour; the totals right-aligned.
    EXPECT_TRUE(wxtest::PumpUntil([&] {
        const wxImage order = wxtest::Screenshot(PaneOnScreen(bar, 0));
        return wxtest::Near(order, order.GetWidth() / 8, order.GetHeight() / 2, 243, 136, 24, 24);
    }));
    // Looked up by command id, so the test holds if the total pane moves. Order Now, by contrast,
    // is expected at index 0.
    const int total = bar->CommandToIndex(CEstimateView::ID_PANE_TOTAL);
    EXPECT_EQ(bar->GetPaneText(total), "3,100.00");
    wxImage totalPane;
    // The image lives outside the lambda so that the capture that passed here, with text in its
    // right half, is the same one examined for an empty left fifth. Together the two checks
    // establish the right alignment.
    EXPECT_TRUE(wxtest::PumpUntil([&] {
        totalPane = wxtest::Screenshot(PaneOnScreen(bar, total));
        return HasInk(totalPane, totalPane.GetWidth() / 2, totalPane.GetWidth());
    }));
    EXPECT_FALSE(HasInk(totalPane, 0, totalPane.GetWidth() / 5));

    // A cost edit, one tick of the idle timer: the panes show the new total.
    ParaParseStruct r = *line->GetCostRecord();
    // Works on a copy of the record, which SetCosts writes back. Quantity 4 gives 4 x 1550 = 6,200
    // in total and 4 x 1200 = 4,800 for material.
    r.Qty = 4;
    line->SetCosts(&r, 1);
    doc->Recalculate(0);
    // Called directly, so the test need not wait for the idle period checked above.
    child->IdleTick();
    EXPECT_TRUE(wxtest::PumpUntil([&] { return bar->GetPaneText(total) == "6,200.00"; }));
    EXPECT_EQ(bar->GetPaneText(total), "6,200.00");
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(CEstimateView::ID_PANE_MATERIAL)), "4,800.00");
}

TEST_F(EstimateWindowTest, PaneLayoutAndTotalBarToggle)
{
    CEstimateMDIChild* child = OpenWindow();
    CEstimateTotalBar* bar = child->GetTotalBar();
    ASSERT_NE(bar, nullptr);
    const int ppi = GetDevicePixelsPerInchX();
    const auto& panes = CEstimateTotalBarRules::Panes();
    // The last pane is left out of the width checks. Writing the bound as i + 1 < size also avoids
    // the unsigned wrap that size - 1 would give for an empty table.
    for (size_t i = 0; i + 1 < panes.size(); ++i) {
        // Each pane has at least its width of the table for its text, and room for the text
        // it shows.
        wxRect r;
        bar->GetFieldRect(static_cast<int>(i), r);
        // The width the bar keeps for a pane must equal the table's width at this display
        // resolution exactly; the field on screen may be wider.
        EXPECT_EQ(bar->GetPaneWidth(static_cast<int>(i)), CEstimateTotalBarRules::PaneWidth(panes[i], ppi)) << i;
        EXPECT_GE(r.GetWidth(), CEstimateTotalBarRules::PaneWidth(panes[i], ppi)) << i;
        const wxString text = bar->GetStatusText(static_cast<int>(i));
        EXPECT_GE(r.GetWidth(), bar->GetTextExtent(text).GetWidth()) << i;
        EXPECT_EQ(bar->GetPaneIdAt(static_cast<int>(i)), panes[i].id);
    }
    // Order Now is off without order targets.
    EXPECT_FALSE(bar->GetPaneState(30007).enabled);

    // The bar starts out shown, so the first toggle hides it and the second brings it back. The
    // update event after each toggle checks that the menu's check mark follows the same state.
    for (bool shown : {false, true}) {
        wxCommandEvent toggle(wxEVT_MENU, CEstimateMDIChild::ID_TOTAL_BAR_TOGGLE);
        child->ProcessWindowEvent(toggle);
        wxUpdateUIEvent update(CEstimateMDIChild::ID_TOTAL_BAR_TOGGLE);
        update.SetEventObject(child);
        child->ProcessWindowEvent(update);
        EXPECT_EQ(child->IsTotalBarShown(), shown);
        EXPECT_EQ(update.GetChecked(), shown);
    }
}

// Escape in the estimate opens the View menu of the menu bar, as Alt+V does: a key pressed in the
// view's window, the menu seen opening.
TEST_F(EstimateWindowTest, EscapeOpensTheViewMenuOfTheMenuBar)
{
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(wxID_NEW, "&New");
    auto* viewMenu = new wxMenu;
    viewMenu->Append(wxID_HIGHEST + 1, "&Unit Costs");
    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, "&About");
    // View sits between two other menus, so opening simply the first or the last one would fail
    // the test.
    bar->Append(file, "&File");
    bar->Append(viewMenu, "&View");
    bar->Append(help, "&Help");
    // The frame takes ownership of the menu bar, and the bar of its menus, so the test deletes
    // none of them.
    parent->SetMenuBar(bar);
    wxMenu* opened = nullptr;
    parent->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        // Popup menus are ignored, so a context menu cannot pass for the View menu. Skip lets the
        // frame's own handling of the event go on.
        if (!event.IsPopup()) opened = event.GetMenu();
        event.Skip();
    });
    CEstimateMDIChild* child = OpenWindow();
    wxWindow* view = child->GetViewWindow();
    ASSERT_NE(view, nullptr);
    view->SetFocus();
    // Focus may arrive only after some events have been processed, so the key is not sent before
    // the view really has it.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return view->HasFocus(); }));

    // The key as the toolkit delivers it to the focused view: down, then its character.
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = WXK_ESCAPE;
    down.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(down);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return opened != nullptr; })) << "no menu opened";
    EXPECT_EQ(opened, viewMenu);

    // Closed again as Escape in an open menu closes it.
    gtk_menu_shell_cancel(GTK_MENU_SHELL(gtk_widget_get_parent(viewMenu->m_owner)));
    EXPECT_TRUE(wxtest::PumpUntil([&] { return !gtk_widget_get_mapped(viewMenu->m_menu); }));
}

TEST_F(EstimateWindowTest, TitleBarIsRequiredAndTotalBarOptional)
{
    // Each setter returns the factory it replaces, and the test puts that back so that later tests
    // get the real bars.
    auto previousTitle = SetEstimateTitleBarFactory([](wxWindow*) { return nullptr; });
    auto* failing = new CEstimateMDIChild(parent, "Estimate");
    EXPECT_FALSE(failing->CreateClient(*doc));
    // This child never entered the fixture's list, so it has to be destroyed here.
    failing->Destroy();
    SetEstimateTitleBarFactory(previousTitle);

    auto previousTotal = SetEstimateTotalBarFactory([](wxWindow*, CEstimateOrders*) { return nullptr; });
    CEstimateMDIChild* child = OpenWindow();
    SetEstimateTotalBarFactory(previousTotal);
    EXPECT_EQ(child->GetTotalBar(), nullptr);
    EXPECT_NE(child->GetView(), nullptr);
    // With no total bar there is nothing to refresh; the call only has to return without using the
    // null pointer.
    child->RefreshTotalBar();
}

TEST_F(EstimateWindowTest, MouseSelectsShowsCraftTipsAndHasADropTarget)
{
    CEstimateMDIChild* child = OpenWindow();
    CParagraphViewWx* window = child->GetViewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->GetDropTarget(), nullptr);

    // A press, a drag and a release on the cost line select what lies between.
    CEstimateView* view = child->GetView();
    const int first = view->FirstLineOfParagraph(line);
    const CViewPoint top = view->GetLinePoint(first, 0);
    // Turns the line's top from view units, 1440 to the inch, into window pixels after taking off
    // the scroll origin. At 96 pixels per inch, 720 units become 48, and the extra 3 puts the
    // point inside the line instead of on its edge.
    const int y = (top.y - view->GetScrollOrigin().y) * GetDevicePixelsPerInchY() / 1440 + 3;
    // Hands the event straight to the window without moving the real pointer. The left button
    // counts as down for everything but the release, so a motion is seen as a drag.
    auto send = [&](wxEventType type, int x, bool shift = false) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetLeftDown(type != wxEVT_LEFT_UP);
        event.SetShiftDown(shift);
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
    };
    send(wxEVT_LEFT_DOWN, 10);
    EXPECT_TRUE(view->IsCaptured());
    send(wxEVT_MOTION, 400);
    send(wxEVT_LEFT_UP, 400);
    ASSERT_TRUE(wxtest::Flush());
    EXPECT_FALSE(view->IsCaptured());
    EXPECT_FALSE(window->HasCapture());
    EXPECT_FALSE(view->GetSelection().IsEmptyOrNone());
    // Kept for the Shift click below: the same x must lead to the same text position as the drag
    // did.
    const CTextPosition dragged = view->GetSelection().GetStop();

    // A plain click drops it; Shift and a click select from the caret to the point, and a
    // second Shift click moves the end and keeps the start.
    send(wxEVT_LEFT_DOWN, 10);
    send(wxEVT_LEFT_UP, 10);
    EXPECT_TRUE(view->GetSelection().IsEmptyOrNone());
    // The caret left by the plain click is the fixed end that both Shift clicks must keep.
    const CTextPosition caret = view->PositionAt(view->GetCaretLine(), view->GetCaretOffset());
    send(wxEVT_LEFT_DOWN, 400, true);
    send(wxEVT_LEFT_UP, 400, true);
    ASSERT_FALSE(view->GetSelection().IsEmptyOrNone());
    EXPECT_EQ(view->GetSelection().GetStart(), caret);
    EXPECT_EQ(view->GetSelection().GetStop(), dragged);
    // 200 lies between the caret's 10 and the earlier 400, so the selection shrinks from its far
    // end.
    send(wxEVT_LEFT_DOWN, 200, true);
    send(wxEVT_LEFT_UP, 200, true);
    ASSERT_FALSE(view->GetSelection().IsEmptyOrNone());
    EXPECT_EQ(view->GetSelection().GetStart(), caret);
    EXPECT_TRUE(view->GetSelection().GetStop() < dragged);
    EXPECT_FALSE(window->HasCapture());
}

// The crew tooltip shows while the pointer rests on the line's craft code, and goes when the
// pointer moves off the code or out of the window.
TEST_F(EstimateWindowTest, CraftTipGoesWhenThePointerLeaves)
{
    ParaParseStruct costs = line->GetCosts();
    costs.CraftCode = "CARP";
    line->SetCosts(&costs, 1);
    doc->Recalculate(0);
    CEstimateMDIChild* child = OpenWindow();
    CParagraphViewWx* window = child->GetViewWindow();
    CEstimateView* view = child->GetView();
    const CViewPoint top = view->GetLinePoint(view->FirstLineOfParagraph(line), 0);
    const int y = (top.y - view->GetScrollOrigin().y) * GetDevicePixelsPerInchY() / 1440 + 3;
    // Searches the line in steps of two pixels for a point that reports the code, so the test does
    // not depend on fonts or column widths. It stops at the first hit; -1 means none was found.
    int codeX = -1;
    for (int x = 0; x < window->GetClientSize().x && codeX < 0; x += 2)
        if (view->CraftCodeAtPoint(CViewPoint{x, y}, nullptr) == "CARP") codeX = x;
    ASSERT_GE(codeX, 0) << "the line shows its craft code";
    auto send = [&](wxEventType type, int x) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
    };
    send(wxEVT_MOTION, codeX);
    EXPECT_TRUE(child->IsCraftTipShown());
    // The position is still on the code, so it is the leave event and not the place that must hide
    // the tip.
    send(wxEVT_LEAVE_WINDOW, codeX);
    EXPECT_FALSE(child->IsCraftTipShown());
    send(wxEVT_MOTION, codeX);
    EXPECT_TRUE(child->IsCraftTipShown());
    send(wxEVT_MOTION, 2);
    EXPECT_FALSE(child->IsCraftTipShown());
}

TEST_F(EstimateWindowTest, GoToPageDialogRefusesPagesOutsideTheCount)
{
    // Carries the page and the page count. The loop drives the wx dialog directly and reads the
    // outcome back from this object.
    struct Rules : CGoToEstimatePageDlg {
        int DoModal() override { return 2; }
    } rules;
    rules.page = 2;
    rules.pageCount = 7;
    struct Case {
        const char* typed;
        bool accepted;
        const char* field;
        uint32_t page;
    };
    // The cases share one rules object, so their order matters. "0" and "8" are out of range and
    // put the page count, 7, in both field and page; "x1" leaves its text alone and page at the 7
    // from before; " 3 " is accepted as 3 with its blanks kept in the field.
    for (const Case& c : {Case{"0", false, "7", 7}, Case{"8", false, "7", 7}, Case{"x1", false, "x1", 7},
                          Case{" 3 ", true, " 3 ", 3}}) {
        SCOPED_TRACE(c.typed);
        CGoToEstimatePageDlgWx dialog(parent, rules);
        ASSERT_TRUE(dialog.CreateDialog());
        dialog.Show();
        ASSERT_TRUE(wxtest::Flush());
        // Cleared for each case, so the count below covers this attempt alone.
        prompts.Clear();
        dialog.GetEdit()->ChangeValue(c.typed);
        EXPECT_EQ(dialog.TryAccept(), c.accepted);
        EXPECT_EQ(dialog.GetEdit()->GetValue(), c.field);
        EXPECT_EQ(rules.page, c.page);
        if (std::string(c.typed) == "0" || std::string(c.typed) == "8") {
            ASSERT_EQ(prompts.Asked().size(), 1u);
            EXPECT_EQ(prompts.Asked()[0].text, "Page number must be between 1 and 7.");
            long from = 0, to = 0;
            // The selection from 0 to 1 covers the whole of the one-digit "7", ready to be typed
            // over.
            dialog.GetEdit()->GetSelection(&from, &to);
            EXPECT_EQ(from, 0);
            EXPECT_EQ(to, 1);
        }
        dialog.Destroy();
    }
}

} // namespace
