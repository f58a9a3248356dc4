// "Enter Cost Information" under Xvfb: the takeoff panel opens and closes at the separator, the
// active grid cell is drawn in its colour, and OK takes what was typed.
#include "costdesk/estimate/CostInfoWx.h"

#include "platform/ui/ui.h"

#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/imagpng.h>
#include <wx/statline.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

namespace {

// The unit table is shared by the whole process, so it is filled only while empty. The text starts
// with the number of unit lines that follow.
void LoadLengthUnits()
{
    if (GetUnitTable().GetSize() == 0)
        LoadUnitConversions(GetUnitTable(), std::string("3\r\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\r\n"
                                                        "B,SF,Square Feet,2,1,1,LF,SF,CF,*\r\n"
                                                        "B,CF,Cubic Feet,3,1,1,LF,SF,CF,*\r\n"));
}

// Runs the real dialog modally with a script in place of the user. The hook is called once the
// dialog is shown, lets the layout settle, runs step, and then ends the dialog with 2 if the step
// has not closed it. A step that gives up early therefore can't leave the test hanging, and a
// result of 1 means that OK was really handled.
class CostInfoWindow : public ::testing::Test {
protected:
    CostInfoWindow()
    {
        LoadLengthUnits();
        InstallWxCostInfoDialog(
            nullptr,
            [] {
                CostInfoSettings s;
                s.costInfoDialogMode = 1; // the panel open at start, with no device
                return s;
            },
            [this](int mode) { storedMode = mode; });
        m_previous = SetCostInfoShownHook([this](wxDialog& dialog, CCostInfoWx& rules) {
            EXPECT_TRUE(wxtest::Flush()); // the shown dialog's first layout and paint
            if (step) step(dialog, rules);
            if (dialog.IsModal()) dialog.EndModal(2);
        });
    }
    ~CostInfoWindow() override
    {
        SetCostInfoShownHook(m_previous);
        SetCostInfoFactory(nullptr);
    }

    // Starts with 3 LF at 4 each for material. The dialog is kept in a member so that a test can
    // still read its data after DoModal has returned.
    int Run(int type = 26)
    {
        dialog = CreateCostInfo(type);
        ParaParseStruct r;
        r.Unit = "LF";
        r.Qty = 3;
        r.UnitMaterial = 4;
        r.RecalcTotals(true);
        dialog->SetCostData(r);
        return dialog->DoModal();
    }

    std::function<void(wxDialog&, CCostInfoWx&)> step;
    std::unique_ptr<CCostInfo> dialog;
    int storedMode = -1;
    // Must be declared before m_prompts, which is built on it and has to be destroyed first.
    platform::ui::ScriptedPrompt prompts;
    platform::ui::ScopedPromptService m_prompts{prompts};
    CostInfoShownHook m_previous;
};

// wxToggleButton::SetValue changes the button without sending an event, so the click event is made
// by hand and given the button's new state.
void Toggle(wxDialog& dialog, bool on)
{
    auto* button = dynamic_cast<wxToggleButton*>(dialog.FindWindow(CCostInfo::IDC_TAKEOFF_BUTTON));
    ASSERT_NE(button, nullptr);
    button->SetValue(on);
    wxCommandEvent event(wxEVT_TOGGLEBUTTON, CCostInfo::IDC_TAKEOFF_BUTTON);
    event.SetEventObject(button);
    event.SetInt(on ? 1 : 0);
    button->ProcessWindowEvent(event);
    EXPECT_TRUE(wxtest::Flush()); // the new size has come back from the X server
}

} // namespace

TEST_F(CostInfoWindow, TakeoffPanelOpensAndClosesAtTheSeparator)
{
    // Measured inside the modal loop and compared after it has ended.
    int fullWidth = 0, closedWidth = 0, separatorRight = 0, reopenedWidth = 0;
    bool openAtStart = false, closedAfter = true;
    step = [&](wxDialog& dialog, CCostInfoWx& rules) {
        openAtStart = rules.IsTakeoffOpen();
        fullWidth = dialog.GetClientSize().GetWidth();
        wxWindow* separator = dialog.FindWindow(CCostInfo::IDC_SEPARATOR_RIGHT);
        ASSERT_NE(separator, nullptr);
        // GetRight is the last pixel inside the rectangle, so one is added to get a width: a
        // separator at 400 and 2 wide ends at 401, and the closed dialog should be 402 wide.
        separatorRight = separator->GetRect().GetRight() + 1;
        Toggle(dialog, false);
        closedAfter = !rules.IsTakeoffOpen();
        closedWidth = dialog.GetClientSize().GetWidth();
        Toggle(dialog, true);
        reopenedWidth = dialog.GetClientSize().GetWidth();
        // Closed a second time, so that OK has to store 0 although the panel was open at the
        // start.
        Toggle(dialog, false);
        wxCommandEvent ok(wxEVT_BUTTON, 1);
        dialog.FindWindow(1)->ProcessWindowEvent(ok);
    };
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(openAtStart);
    EXPECT_TRUE(closedAfter);
    EXPECT_GT(fullWidth, separatorRight);
    EXPECT_EQ(closedWidth, separatorRight);
    EXPECT_EQ(reopenedWidth, fullWidth);
    EXPECT_EQ(storedMode, 0); // the panel was closed at OK
}

TEST_F(CostInfoWindow, ActiveGridCellIsDrawnInItsColour)
{
    bool active = false;
    step = [&](wxDialog& dialog, CCostInfoWx&) {
        auto* grid = dynamic_cast<wxGrid*>(dialog.FindWindow(CCostInfo::IDC_TAKEOFF_GRID));
        ASSERT_NE(grid, nullptr);
        // The cursor is first put on another column, so that moving it to the amount is a real
        // change of the active cell.
        grid->SetGridCursor(0, CTakeoffGrid::ColUnits);
        ASSERT_TRUE(wxtest::Flush());
        grid->SetGridCursor(0, CTakeoffGrid::ColAmount);
        // The check reads pixels from the screen, where a window on top would hide the cell.
        dialog.Raise();
        const wxRect cell = grid->CellToRect(0, CTakeoffGrid::ColAmount);
        const wxPoint origin = grid->GetGridWindow()->ClientToScreen(cell.GetPosition());
        // Inside the cell, clear of the cursor frame and the digits' right-hand end, once painted.
        active = wxtest::PumpUntil([&] {
            const wxImage shot = wxtest::Screenshot(wxRect(origin, cell.GetSize()));
            return wxtest::Near(shot, cell.width - 6, cell.height / 2, 255, 255, 200);
        });
        // The picture is for a person to look at; nothing is compared with it. wxImage can write
        // PNG only with its handler registered.
        const wxImage whole = wxtest::Screenshot(wxRect(dialog.GetScreenPosition(), dialog.GetSize()));
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        whole.SaveFile(wxFileName::GetTempDir() + "/cost_info_active_cell.png", wxBITMAP_TYPE_PNG);
    };
    Run();
    EXPECT_TRUE(active);
}

TEST_F(CostInfoWindow, OkTakesTheTypedQuantityAfterItsLeaveHandler)
{
    step = [&](wxDialog& dialog, CCostInfoWx&) {
        Toggle(dialog, false);
        auto* quantity = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(CCostInfo::IDC_QUANTITY));
        ASSERT_NE(quantity, nullptr);
        quantity->SetFocus();
        // Focus is granted by the X server later, so the test waits for it before typing.
        ASSERT_TRUE(wxtest::PumpUntil([&] { return quantity->HasFocus(); }));
        quantity->SetValue("5");
        ASSERT_TRUE(wxtest::Flush());
        // The event goes straight to the button, so the focus never leaves the quantity field by
        // itself. The new total, 5 × 4 = 20, shows that OK still took in the typed text and
        // recalculated.
        wxCommandEvent ok(wxEVT_BUTTON, 1);
        dialog.FindWindow(1)->ProcessWindowEvent(ok);
    };
    EXPECT_EQ(Run(), 1);
    ParaParseStruct out;
    dialog->GetCostData(out, true);
    EXPECT_DOUBLE_EQ(out.Qty.GetValue(), 5.0);
    EXPECT_DOUBLE_EQ(out.TotalMaterial.GetValue(), 20.0);
    EXPECT_TRUE(dialog->GetChangeBits() & CCostInfo::ChangedAnything);
}

TEST_F(CostInfoWindow, PasteIntoQuantityReplacesItWithTheFirstEightCharacters)
{
    wxString pasted;
    step = [&](wxDialog& dialog, CCostInfoWx&) {
        Toggle(dialog, false);
        auto* quantity = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(CCostInfo::IDC_QUANTITY));
        ASSERT_NE(quantity, nullptr);
        {
            // The locker closes the clipboard at the end of this block, before Paste needs to open
            // it. SetData takes ownership of the data object.
            wxClipboardLocker locker;
            ASSERT_FALSE(!locker);
            wxTheClipboard->SetData(new wxTextDataObject("123456789012"));
        }
        quantity->SetFocus();
        // With the insertion point at the start, an ordinary paste would keep the old text behind
        // the new; the expected result has just the first eight of the twelve characters.
        quantity->SetInsertionPoint(0);
        ASSERT_TRUE(wxtest::PumpUntil([&] { return quantity->HasFocus(); }));
        const wxString before = quantity->GetValue();
        quantity->Paste();
        // The toolkit fetches the clipboard's text before it reaches the field.
        EXPECT_TRUE(wxtest::PumpUntil([&] { return quantity->GetValue() != before; }));
        ASSERT_TRUE(wxtest::Flush());
        pasted = quantity->GetValue();
    };
    Run();
    EXPECT_EQ(pasted, "12345678");
}
