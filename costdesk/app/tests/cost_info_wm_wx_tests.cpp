// Enter Cost Information under a window manager, as the first dialog the program shows: the
// manager's frame goes around the client area, and the Total row and the buttons stay inside it,
// with the takeoff panel closed and open.
#include "costdesk/app/tests/WindowManager.h"
#include "costdesk/estimate/CostInfoWx.h"
#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/model/Units.h"
#include "costdesk/ui/tests/WxTestSupport.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <chrono>

TEST(CostInfoUnderWindowManager, TotalRowAndButtonsStayInside)
{
    TestWindowManager manager;
    ASSERT_TRUE(manager.Start()) << "no window manager came up on the display";
    if (GetUnitTable().GetSize() == 0)
        LoadUnitConversions(GetUnitTable(), std::string("1\r\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\r\n"));
    for (const int panelOpen : {0, 1}) {
        SCOPED_TRACE(panelOpen ? "takeoff panel open" : "takeoff panel closed");
        InstallWxCostInfoDialog(nullptr, [panelOpen] {
            CostInfoSettings settings;
            settings.costInfoDialogMode = panelOpen;
            return settings;
        });
        bool checked = false;
        const CostInfoShownHook previous = SetCostInfoShownHook([&](wxDialog& dialog, CCostInfoWx&) {
            // The manager has framed the window once its size exceeds its client size.
            wxtest::PumpUntil([&] {
                return dialog.IsShownOnScreen() && dialog.GetSize().GetHeight() > dialog.GetClientSize().GetHeight();
            });
            EXPECT_TRUE(wxtest::Flush()); // the layout the framing asked for
            EXPECT_GT(dialog.GetSize().GetHeight(), dialog.GetClientSize().GetHeight()) << "never framed";
            const wxRect client(dialog.GetClientSize());
            for (int id : std::initializer_list<int>{CCostInfo::IDC_TOTAL, CCostInfo::IDC_TAKEOFF_BUTTON, 1, 2}) {
                wxWindow* control = dialog.FindWindow(id);
                ASSERT_NE(control, nullptr) << id;
                EXPECT_TRUE(client.Contains(control->GetRect()))
                    << "control " << id << " reaches " << control->GetRect().GetBottom() << ", the client area "
                    << client.GetHeight();
            }
            checked = true;
            dialog.EndModal(2);
        });
        std::unique_ptr<CCostInfo> dialog = CreateCostInfo(26);
        ParaParseStruct record;
        record.Unit = "LF";
        record.Qty = 3;
        record.UnitMaterial = 4;
        record.RecalcTotals(true);
        dialog->SetCostData(record);
        dialog->DoModal();
        SetCostInfoShownHook(previous);
        SetCostInfoFactory(nullptr);
        EXPECT_TRUE(checked);
    }
}
