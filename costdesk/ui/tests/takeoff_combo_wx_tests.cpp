/*
 * Runs the same device-list functions over a wxChoice and a read-only wxComboBox through their
 * shared wxItemContainer base. Each control is filled without and then with the "None" row, and
 * selections go in and come out as device ids, not row positions.
 */
#include "costdesk/ui/TakeoffDeviceComboWx.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>

TEST(TakeoffDeviceCombo, FillSelectAndRead)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "devices");
    auto* choice = new wxChoice(frame, wxID_ANY);
    auto* combo = new wxComboBox(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY);

    for (wxItemContainer* list : {static_cast<wxItemContainer*>(choice), static_cast<wxItemContainer*>(combo)}) {
        // Filling must replace old content: with this row kept, the count would be four, not
        // three.
        list->Append("stale");
        EXPECT_EQ(FillTakeoffDeviceCombo(list, false), 0);
        ASSERT_EQ(list->GetCount(), 3u);
        EXPECT_EQ(list->GetString(0), "Scalex");
        EXPECT_EQ(list->GetString(2), "GTCO Rollup II");
        EXPECT_EQ(GetSelectedTakeoffDevice(list), 0);
        EXPECT_EQ(SelectTakeoffDevice(list, 0), nullptr); // no "None" row without includeNone

        EXPECT_EQ(FillTakeoffDeviceCombo(list, true), 0);
        ASSERT_EQ(list->GetCount(), 4u);
        EXPECT_EQ(list->GetString(0), "None");
        EXPECT_EQ(list->GetString(2), "Scale Master II");
        const TakeoffDeviceEntry* row = SelectTakeoffDevice(list, 2);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->shortName, "SM2");
        EXPECT_EQ(list->GetSelection(), 2);
        EXPECT_EQ(GetSelectedTakeoffDevice(list), 2);
        // An id without a row clears the earlier selection, and no selection reads back as 0, the
        // id of "None".
        EXPECT_EQ(SelectTakeoffDevice(list, 9), nullptr);
        EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);
        EXPECT_EQ(GetSelectedTakeoffDevice(list), 0);
    }
    frame->Destroy();
}
