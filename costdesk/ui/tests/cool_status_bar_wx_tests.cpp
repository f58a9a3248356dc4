#include "costdesk/ui/CoolStatusBarWx.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

// The bar on screen: panes by id, an auto-sized pane following its text down to nothing, and the
// owner-drawing switch of the idle update.
TEST(CoolStatusBarWindow, AutoSizesPanesAndSwitchesOwnerDrawing)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bar", wxDefaultPosition, wxSize(600, 200));
    auto* bar = new CCoolStatusBar(frame);
    frame->SetStatusBar(bar);
    bar->SetIndicators({0, 30003, 30001}, {"", "M:-8.888", "ZZZZZZZZZZZZ"});
    bar->SetPaneRightAligned(30003);
    bar->SetPaneAutoSize(30001);
    frame->Show();
    EXPECT_EQ(bar->CommandToIndex(30001), 2);
    EXPECT_EQ(bar->CommandToIndex(4242), -1);
    EXPECT_GT(bar->GetPaneWidth(1), 0);

    bar->SetPaneText(2, "MYBOOK");
    EXPECT_GT(bar->GetPaneWidth(2), 0);
    EXPECT_EQ(bar->GetPaneStyle(2) & (SBPS_NOBORDERS | SBPS_POPOUT), 0u);
    bar->SetPaneText(2, "");
    EXPECT_EQ(bar->GetPaneWidth(2), 0);
    EXPECT_EQ(bar->GetPaneStyle(2) & (SBPS_NOBORDERS | SBPS_POPOUT), SBPS_NOBORDERS | SBPS_POPOUT);

    bar->UpdatePanes();
    EXPECT_NE(bar->GetPaneStyle(1) & SBT_OWNERDRAW, 0u); // right-aligned: drawn by the bar
    EXPECT_EQ(bar->GetPaneStyle(0) & SBT_OWNERDRAW, 0u);
    bar->Update();
    frame->Destroy();
}
