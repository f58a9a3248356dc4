/*
 * Tests the menu code against real wx menus and a real toolbar. SetXPMenu marks a frame, and
 * UpdateMenuBar then walks the menus of a marked frame, giving items their toolbar images and
 * storing the texts and packed data that ItemOf, ItemData and MenuBarItemData read back. The mark
 * has to come first, since an update of an unmarked frame changes nothing.
 */
#include "costdesk/ui/MenuXPWx.h"

#include <gtest/gtest.h>
#include <wx/artprov.h>
#include <wx/toolbar.h>

namespace {

// Distinct ids matter because wxMenu::FindItem searches by id through nested menus as well.
enum { kOpen = 7100, kClose, kRecent1, kPrint };

// File holds Open, Close, a separator and the submenu at positions 0 to 3; Print sits at position
// 1 of the submenu. The frame owns the bar, menus and toolbar, so the caller just destroys the
// frame.
wxFrame* MakeFrame()
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "menus", wxDefaultPosition, wxSize(500, 300));
    auto* file = new wxMenu;
    file->Append(kOpen, "&Open...\tCtrl+O");
    file->Append(kClose, "&Close");
    file->AppendSeparator();
    auto* recent = new wxMenu;
    recent->Append(kRecent1, "&1 a.est");
    recent->Append(kPrint, "&Print\tCtrl+P");
    file->AppendSubMenu(recent, "Recent &Files");
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    frame->SetMenuBar(bar);
    wxToolBar* toolbar = frame->CreateToolBar();
    toolbar->AddTool(kOpen, "Open", wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR, wxSize(16, 16)));
    toolbar->AddTool(kPrint, "Print", wxArtProvider::GetBitmap(wxART_PRINT, wxART_TOOLBAR, wxSize(16, 16)));
    // Tools added with AddTool take effect once Realize has run.
    toolbar->Realize();
    return frame;
}

} // namespace

TEST(MenuXPWindow, MenuItemsTakeTheirToolbarImages)
{
    wxFrame* frame = MakeFrame();
    wxMenu* file = frame->GetMenuBar()->GetMenu(0);

    // An unmarked frame's menus are left alone.
    MenuXP::UpdateMenuBar(frame);
    EXPECT_FALSE(file->FindItem(kOpen)->GetBitmap().IsOk());

    MenuXP::SetXPMenu(frame, true);
    EXPECT_TRUE(MenuXP::IsXPMenuWindow(frame));
    frame->Show();
    MenuXP::UpdateMenuBar(frame);

    // Commands with a toolbar button carry its image, nested menus included; the order stays.
    EXPECT_TRUE(file->FindItem(kOpen)->GetBitmap().IsOk());
    EXPECT_FALSE(file->FindItem(kClose)->GetBitmap().IsOk());
    EXPECT_TRUE(file->FindItem(kPrint)->GetBitmap().IsOk());
    EXPECT_FALSE(file->FindItem(kRecent1)->GetBitmap().IsOk());
    // Attaching an image must not move an item, even if it is taken out and put back to do so.
    EXPECT_EQ(file->FindItemByPosition(0)->GetId(), kOpen);
    EXPECT_EQ(file->FindItemByPosition(0)->GetItemLabel(), "&Open...\tCtrl+O");
    EXPECT_EQ(file->FindItemByPosition(3)->GetSubMenu()->FindItemByPosition(1)->GetId(), kPrint);

    // Cached texts and images, and the packed data of the popup's items.
    MenuXP::Item open = MenuXP::ItemOf(*file->FindItem(kOpen));
    EXPECT_EQ(open.Label(), "&Open...");
    EXPECT_EQ(open.Accelerator(), "Ctrl+O");
    EXPECT_NE(open.image.list, 0u);
    // The index is the button's place on the toolbar: Open 0, Print 1.
    EXPECT_EQ(open.image.index, 0);
    EXPECT_EQ(MenuXP::ItemOf(*file->FindItem(kPrint)).image.index, 1);
    // Close has no accelerator of its own; the width checked below comes from "Ctrl+O", because
    // the data holds the popup's maxima.
    uint32_t data = MenuXP::ItemData(*file->FindItem(kClose));
    EXPECT_GT(data >> 16, 0u);        // widest label
    EXPECT_GT((data >> 8) & 0xFF, 0u); // widest accelerator
    EXPECT_GE(data & 0xFF, 20u);       // item height
    EXPECT_EQ(MenuXP::ItemData(*file->FindItem(kOpen)), data);
    // Comparing the whole value also shows that the separator's width fields are empty.
    EXPECT_LT(MenuXP::ItemData(*file->FindItemByPosition(2)), data & 0xFF); // separator height
    uint32_t barData = MenuXP::MenuBarItemData(file);
    EXPECT_GT(barData >> 16, 0u);
    EXPECT_EQ(barData & 0xFFFF, 0u);

    EXPECT_EQ(MenuXP::OnMenuChar(*file, 'c', 0x10), 2 << 16 | 1);
    // Position 3 for "Recent &Files": the separator counts as a position.
    EXPECT_EQ(MenuXP::OnMenuChar(*file, 'F', 0x10), 2 << 16 | 3);

    // Preparing again keeps one image per item and the same data.
    MenuXP::UpdateMenuBar(frame);
    EXPECT_EQ(file->GetMenuItemCount(), 4u);
    EXPECT_EQ(MenuXP::ItemData(*file->FindItem(kClose)), data);

    MenuXP::SetXPMenu(frame, false);
    EXPECT_FALSE(MenuXP::IsXPMenuWindow(frame));
    frame->Destroy();
}
