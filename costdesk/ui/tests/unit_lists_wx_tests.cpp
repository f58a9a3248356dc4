#include "costdesk/ui/UnitListsWx.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

// The unit combo on screen shows the model's visible columns and rows, and typing or picking a
// row sets the model's text.
TEST(UnitComboWindow, ShowsRowsAndFeedsTheModel)
{
    CUnitTable table;
    LoadUnitConversions(table, std::string("3\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\n,IN,Inches,1,1,12,IN,SI,*,*\n"
                                           "B,SF,sf,2,1,1,LF,SF,CF,*\n"));
    CUnitCombo model(table);
    model.Fill(-1);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "units");
    auto* combo = new CSSDBComboWx(frame, wxID_ANY, model);
    combo->LoadFromModel();
    frame->Show();

    CSSDBComboPopup* list = combo->GetListPopup();
    ASSERT_NE(list, nullptr);
    list->Reload();
    EXPECT_EQ(list->GetColumnCount(), 2); // the hidden data column is not shown
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0), "IN");
    EXPECT_EQ(list->GetItemText(0, 1), "Inches");
    EXPECT_EQ(list->GetItemText(2, 1), ""); // description repeats the name

    combo->SetValue("lf");
    EXPECT_EQ(model.GetSelectedUnit(), table.Find("LF"));
    list->PickRow(2);
    EXPECT_EQ(model.GetSelectedUnit(), table.Find("SF"));
    list->PickRow(7); // out of range: nothing changes
    EXPECT_EQ(model.GetSelectedUnit(), table.Find("SF"));
    frame->Destroy();
}
