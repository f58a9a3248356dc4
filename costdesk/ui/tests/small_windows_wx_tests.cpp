// The small windows under a display: the splitter frame's rows and factories, the text bar, the
// white window and the tooltip list's copies.
#include "costdesk/ui/SmallWindowsWx.h"

#include "WxTestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <cstring>

// The wx runtime of this test program is set up by graphics_wx_tests.cpp.

TEST(SmallWindowsWx, SplitterFrameMakesBothRowsThroughItsFactories)
{
    auto* parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "parent", wxDefaultPosition, wxSize(600, 400));
    parent->Show();
    auto* frame = new CSplitterFrame(parent, wxID_ANY, "child");
    wxWindow* made = nullptr;
    // The first factory records its panel in made, so pane 0 can be checked by pointer; the second
    // names its panel, so pane 1 can be checked by name.
    ASSERT_TRUE(frame->OnCreateClient([&](wxWindow* p) { return made = new wxPanel(p); },
                                      [](wxWindow* p) { return new wxPanel(p, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                                           wxTAB_TRAVERSAL, "row 1"); },
                                      frame->GetClientSize()));
    frame->Show();
    ASSERT_TRUE(wxtest::Flush());
    EXPECT_EQ(frame->GetPane(0), made);
    EXPECT_EQ(frame->GetActivePane(), made);
    EXPECT_EQ(frame->GetPane(1)->GetName(), "row 1");
    // Row 1 starts practically closed, at no more than 2 pixels, and row 0 is the active pane.
    EXPECT_LE(frame->GetRowHeight(1), 2);
    frame->SetRowHeight(0);
    frame->RecalcLayout();
    // Giving row 0 no height hands the space to row 1. The heights are polled while events run,
    // then checked again singly so that a failure prints the actual number.
    EXPECT_TRUE(wxtest::PumpUntil([&] { return frame->GetRowHeight(0) == 0 && frame->GetRowHeight(1) > 100; }));
    EXPECT_EQ(frame->GetRowHeight(0), 0);
    EXPECT_GT(frame->GetRowHeight(1), 100);

    // A row that cannot be made fails the client area.
    auto* failing = new CSplitterFrame(parent, wxID_ANY, "failing");
    EXPECT_FALSE(failing->OnCreateClient([](wxWindow* p) { return new wxPanel(p); },
                                         [](wxWindow*) -> wxWindow* { return nullptr; }, wxSize(100, 100)));
    // No splitter stays reachable after the failure, even though the first factory can make its
    // panel.
    EXPECT_EQ(failing->GetSplitter(), nullptr);
    // Children close before their parent frame, as the program's main frame closes them.
    wxWeakRef<wxWindow> closed[] = {frame, failing};
    // Closing a frame only queues its deletion, so the weak references are watched until both
    // frames have gone.
    frame->Close(true);
    failing->Close(true);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return !closed[0] && !closed[1]; }));
    EXPECT_TRUE(wxtest::Destroy(parent));
}

TEST(SmallWindowsWx, TextBarWhiteWindowAndTipList)
{
    auto* top = new wxFrame(nullptr, wxID_ANY, "top", wxDefaultPosition, wxSize(300, 200));
    auto* bar = new CTextBar;
    ASSERT_TRUE(bar->Create(top, 0, wxID_ANY));
    EXPECT_EQ(bar->GetLabel(), "HelloWorld!");

    auto* white = new CWhiteWnd;
    // The four numbers are edges, not a size: 110 - 10 gives width 100 and 70 - 20 gives height
    // 50.
    ASSERT_TRUE(white->Create(top, 0, 0, 10, 20, 110, 70, 1234));
    EXPECT_EQ(white->GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(white->GetRect(), wxRect(10, 20, 100, 50));
    EXPECT_EQ(white->GetId(), 1234);

    {
    // The inner block ends the list before top, and white with it, is destroyed.
    CTipList tips(white);
    char text[] = "Carpenter ($41.25/hr)";
    TipTool tool;
    tool.id = 1;
    tool.rect = CRect{0, 0, 50, 20};
    tool.text = text;
    tips.AddTool(tool);
    // Overwriting the caller's buffer shows that the list answers from its own copy.
    std::strcpy(text, "changed");
    EXPECT_EQ(tips.TextAt(wxPoint(5, 5)), "Carpenter ($41.25/hr)");
    EXPECT_EQ(tips.TextAt(wxPoint(60, 5)), "");
    tool.id = 2;
    tool.rect = CRect{60, 0, 90, 20};
    tool.text = LPSTR_TEXTCALLBACK;
    tips.AddTool(tool);
    // A callback tool adds no copy, so the count stays at 1, and a point inside its rectangle
    // gives empty text.
    EXPECT_EQ(tips.Tools().GetCopyCount(), 1u);
    EXPECT_EQ(tips.TextAt(wxPoint(70, 5)), "");
    }
    EXPECT_TRUE(wxtest::Destroy(top));
}
