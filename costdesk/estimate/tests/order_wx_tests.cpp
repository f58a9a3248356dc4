// The order and print windows under Xvfb: the print dialog with its Format list, Order From
// choosing on a double click, and the Order popup leaving and returning in a frame's menu bar.
#include "AddInTestSupport.h"
#include "MemoryOrderMenu.h"
#include "costdesk/estimate/EstimatePrintDialogWx.h"
#include "costdesk/estimate/OrderFromDlgWx.h"
#include "costdesk/estimate/OrderTargetsWx.h"

#include "WxTestSupport.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/menu.h>

namespace {

// One check covers both a missing id and a control of another class, because dynamic_cast of a
// null pointer yields null. Throwing ends the test there, so callers use the reference without
// testing it.
template <class T>
T& Control(wxWindow& window, int id)
{
    T* control = dynamic_cast<T*>(window.FindWindow(id));
    if (!control) throw std::runtime_error("no control " + std::to_string(id));
    return *control;
}

// Flattens one menu level into strings, so that a single vector comparison checks order, kind and
// text together: a separator becomes "-" and a popup its label in brackets. Labels keep their
// mnemonic ampersands, as in "E&xit".
std::vector<std::string> Labels(wxMenu& menu)
{
    std::vector<std::string> labels;
    for (size_t i = 0; i < menu.GetMenuItemCount(); ++i) {
        const wxMenuItem* item = menu.FindItemByPosition(i);
        labels.push_back(item->IsSeparator() ? "-" : item->IsSubMenu() ? "[" + item->GetItemLabel().ToStdString() + "]"
                                                                          : item->GetItemLabel().ToStdString());
    }
    return labels;
}

} // namespace

using OrderWindows = AddInTest;

TEST_F(OrderWindows, ThePrintDialogOpensWithItsFormatList)
{
    auto doc = NewEstimate();
    // Fake add-in 0 gets its one report before the window is created. It makes the first of the
    // two rows expected below; "Estimate Only" is the other.
    Start(0).reports = {{u"Annual Report", u"The year"}};
    CEstimatePrintDialogWx rules(nullptr, false, CEstimatePrintDialog::PD_NOSELECTION);
    rules.SetDocument(doc.get());
    rules.maxPage = 4;
    rules.toPage = 4;
    auto* window = new CEstimatePrintWindow(nullptr, rules);
    wxtest::WindowsGuard closeWindow{window}; // goes before the rules it uses
    ASSERT_TRUE(window->CreateDialog());
    window->Show();
    ASSERT_TRUE(wxtest::Flush());

    auto& formats = Control<wxComboBox>(*window, CEstimatePrintDialog::IDC_FORMAT);
    ASSERT_EQ(formats.GetCount(), 2u);
    EXPECT_EQ(formats.GetString(0), "Annual Report");
    EXPECT_EQ(formats.GetString(1), "Estimate Only");
    EXPECT_EQ(formats.GetSelection(), 1) << "Estimate Only is the default";
    auto& settings = Control<wxButton>(*window, CEstimatePrintDialog::IDC_SETTINGS);
    EXPECT_FALSE(settings.IsEnabled());
    EXPECT_FALSE(Control<wxWindow>(*window, CEstimatePrintDialog::IDC_DOUBLE_SPACE).IsShown());

    // SetSelection sends no event in wxWidgets, so the test makes the combo box event itself.
    // Without it the dialog would not hear of the change and Settings would stay disabled.
    formats.SetSelection(0);
    wxCommandEvent chosen(wxEVT_COMBOBOX, CEstimatePrintDialog::IDC_FORMAT);
    chosen.SetEventObject(&formats);
    chosen.SetInt(0);
    formats.GetEventHandler()->ProcessEvent(chosen);
    EXPECT_TRUE(settings.IsEnabled());

    wxCommandEvent ok(wxEVT_BUTTON, kIdOk);
    ok.SetEventObject(window->FindWindow(kIdOk));
    window->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(window->GetReturnCode(), 0) << "the add-in printed";
    EXPECT_EQ(FakeState(cache, FakeAddInClsid(0))->printCalls, 1);
    EXPECT_TRUE(wxtest::Destroy(window));
}

TEST_F(OrderWindows, OrderFromChoosesOnADoubleClick)
{
    COrderTargetList targets;
    for (const char* name : {"From Vendor B", "from Vendor A"}) {
        COrderTarget target;
        // The count is read before Add, so "From Vendor B" gets class id 0 and "from Vendor A"
        // class id 1.
        target.clsid = FakeAddInClsid(static_cast<int>(targets.GetCount()));
        target.menuName = name;
        targets.Add(target);
    }
    COrderFromDlgWx rules(nullptr);
    rules.SetOrderTargets(targets);
    auto* window = new COrderFromWindow(nullptr, rules);
    wxtest::WindowsGuard closeWindow{window}; // goes before the rules it uses
    ASSERT_TRUE(window->CreateDialog());
    // Before anything is chosen. (Once shown, GTK may select the focused list's first row.)
    EXPECT_FALSE(window->FindWindow(kIdOk)->IsEnabled());
    window->Show();
    ASSERT_TRUE(wxtest::Flush());

    auto& vendors = Control<wxListBox>(*window, COrderFromDlg::IDC_VENDORS);
    ASSERT_EQ(vendors.GetCount(), 2u);
    // The rows are in alphabetical order and not in the order added, and the leading "From " is
    // dropped whatever its case.
    EXPECT_EQ(vendors.GetString(0), "Vendor A");
    EXPECT_EQ(vendors.GetString(1), "Vendor B");

    vendors.SetSelection(0);
    wxCommandEvent doubleClick(wxEVT_LISTBOX_DCLICK, COrderFromDlg::IDC_VENDORS);
    doubleClick.SetEventObject(&vendors);
    doubleClick.SetInt(0);
    vendors.GetEventHandler()->ProcessEvent(doubleClick);
    EXPECT_EQ(window->GetReturnCode(), kIdOk);
    // Row 0 shows Vendor A, which was added second. The choice must therefore lead from the row
    // back to its target, class id 1; taking the row number as the index into the targets would
    // give class id 0.
    EXPECT_EQ(rules.GetChosenTarget().clsid, FakeAddInClsid(1));
    window->Destroy();

    // No vendors: OK stays disabled.
    COrderFromDlgWx none(nullptr);
    auto* empty = new COrderFromWindow(nullptr, none);
    wxtest::WindowsGuard closeEmpty{empty};
    ASSERT_TRUE(empty->CreateDialog());
    EXPECT_FALSE(empty->FindWindow(kIdOk)->IsEnabled());
    EXPECT_TRUE(wxtest::Destroy(empty));
}

TEST_F(OrderWindows, TheOrderPopupLeavesAndReturnsInAMenuBar)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    FakeAddInState& vendor = Start(0);
    vendor.menuName = u"From Lumber Yard";
    // The document holds a line of kMatrixA and the vendor takes another matrix, so no target is
    // left for this estimate and the popup has to go.
    vendor.takesMatrix = u"{none}";
    // A fresh memory keeps a popup removed by an earlier test from influencing this one.
    GetOrderMenuMemory() = OrderMenuMemory();

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Estimate");
    wxtest::WindowsGuard closeFrame{frame};
    auto* file = new wxMenu;
    // Command ids such as 57600 do not fit the signed 16-bit range of wx ids, so each one goes
    // through OrderMenuWxId.
    file->Append(OrderMenuWxId(57600), "&New");
    file->Append(OrderMenuWxId(57601), "&Open...");
    file->AppendSeparator();
    auto* order = new wxMenu;
    order->Append(OrderMenuWxId(ID_PLACE_ORDER_FIRST), "(None)");
    file->AppendSubMenu(order, "Ord&er");
    file->AppendSeparator();
    file->Append(OrderMenuWxId(57665), "E&xit");
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    frame->SetMenuBar(bar);
    frame->Show();
    ASSERT_TRUE(wxtest::Flush());
    const std::vector<std::string> original = Labels(*file);

    COrderMenuWx fileMenu(file);
    COrderMenuWx popup(order);
    // Position 3 is the popup's place in the File menu: New 0, Open 1, separator 2, Order 3.
    // Passing the popup as well marks this as the update of the popup itself.
    COrderCommandUpdate popupUpdate(&fileMenu, &popup, 3, ID_PLACE_ORDER_FIRST);
    UpdateOrderMenu(*doc, popupUpdate);
    ASSERT_TRUE(wxtest::Flush());
    // One of the two separators leaves with the popup, otherwise two would stand next to each
    // other.
    EXPECT_EQ(Labels(*bar->GetMenu(0)), (std::vector<std::string>{"&New", "&Open...", "-", "E&xit"}));

    vendor.takesMatrix.clear();
    RestoreOrderMenu(*doc, fileMenu, 0, false);
    ASSERT_TRUE(wxtest::Flush());
    // The popup and its separator are back in their old places, but the label is "&Order" and not
    // the "Ord&er" that the copy taken before the removal still shows.
    EXPECT_EQ(Labels(*bar->GetMenu(0)), (std::vector<std::string>{"&New", "&Open...", "-", "[&Order]", "-", "E&xit"}));
    EXPECT_EQ(original[3], "[Ord&er]");

    // The first item takes the target's name.
    wxMenu* restored = file->FindItemByPosition(3)->GetSubMenu();
    ASSERT_NE(restored, nullptr);
    COrderMenuWx restoredMenu(restored);
    // With no popup passed, position 0 means an item inside the restored menu.
    COrderCommandUpdate itemUpdate(&restoredMenu, nullptr, 0, ID_PLACE_ORDER_FIRST);
    UpdateOrderMenu(*doc, itemUpdate);
    EXPECT_EQ(Labels(*restored), (std::vector<std::string>{"From Lumber Yard"}));
    // The wrapper answers with the command id while the wx item itself carries a mapped id below
    // 0x7FFF.
    EXPECT_EQ(restoredMenu.GetMenuItemID(0), ID_PLACE_ORDER_FIRST);
    EXPECT_LT(restored->FindItemByPosition(0)->GetId(), 0x7FFF);
    EXPECT_TRUE(wxtest::Destroy(frame));
}
