// The credits screen on screen: frames arrive from the animator and are shown, the close area
// closes, and closing stops the thread.
#include "costdesk/app/CreditsDlgWx.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>

#include <chrono>
#include <thread>

TEST(CreditsWindow, ScrollsFramesAndCloses)
{
    auto* dlg = new CCreditsDialog(nullptr);
    EXPECT_EQ(dlg->GetClientSize(), wxSize(343, 300));
    dlg->Show();
    dlg->Update();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dlg->FramesShown() < 3 && std::chrono::steady_clock::now() < deadline) {
        if (!dlg->IsStarted()) dlg->Refresh();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(dlg->IsStarted());
    EXPECT_GE(dlg->FramesShown(), 3);
    EXPECT_GT(dlg->GetAnimator()->ScrollPosition(), 0);

    // The fonts give distinct line heights, largest for headings.
    std::vector<wxFont> fonts = CCreditsDialog::CreditFonts();
    wxBitmap probe(1, 1);
    wxMemoryDC dc(probe);
    std::vector<int> heights;
    for (const wxFont& f : fonts) {
        dc.SetFont(f);
        heights.push_back(dc.GetTextExtent("Wy").y);
    }
    EXPECT_GT(heights[2], heights[1]);
    EXPECT_GT(heights[0], heights[3]);

    // A click outside the close area leaves the screen open; inside it closes the screen.
    wxMouseEvent outside(wxEVT_LEFT_DOWN);
    outside.SetPosition(wxPoint(100, 100));
    dlg->ProcessWindowEvent(outside);
    wxMouseEvent up(wxEVT_LEFT_UP);
    dlg->ProcessWindowEvent(up);
    EXPECT_TRUE(dlg->IsShown());
    wxMouseEvent close(wxEVT_LEFT_DOWN);
    close.SetPosition(wxPoint(300, 280));
    dlg->ProcessWindowEvent(close);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);

    // Destroying stops the animator at once, even in a long delay.
    dlg->GetAnimator()->SetDelay(600000);
    auto before = std::chrono::steady_clock::now();
    delete dlg;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
}
