// The Options sheet under a display: a component's page inside the program's sheet with the
// three option pages, the sheet's growth, the sheet without Apply, and the option pages' controls.
#include "OptionsTestSupport.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/app/OlePropertyPageSheetWx.h"
#include "costdesk/app/OptionPagesWx.h"
#include "costdesk/app/PageSiteWx.h"
#include "costdesk/ui/tests/DialogKeys.h"
#include "costdesk/ui/tests/WxTestSupport.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <wx/settings.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace optionstest;
using namespace fakepages;
using namespace option_ids;
using platform::OleDateTime;

namespace {

const auto* const s_registered = ::testing::AddGlobalTestEnvironment(new FakePagesRegistered);

// The pages are passed to a sheet with AddPage, so a test may use these pointers only as long as
// that sheet's window exists.
struct OptionsPages {
    CGeneralSettingsPropPage* general = new CGeneralSettingsPropPage;
    CFileLocationPropPage* locations = new CFileLocationPropPage;
    CPriceUpdatesPropPage* prices = new CPriceUpdatesPropPage;
};

// A sheet as the Options command makes it: the objects' pages first, then the option pages.
struct Sheet {
    // Created on the heap because the destructor below hands it to the window-destroying helper
    // instead of letting it go out of scope.
    COlePropertyPageSheet* window = new COlePropertyPageSheet(std::string("Options"), nullptr);
    OptionsPages pages;

    explicit Sheet(const ComObjectList& objects, bool noApply = false)
    {
        window->SetNoApply(noApply);
        // An empty list has no pages to add and could not answer S_OK, so the call is left out for
        // a sheet with only the option pages.
        if (!objects.empty()) {
            EXPECT_EQ(window->AddObjectPages(objects, true), S_OK);
        }
        window->AddPage(pages.general);
        window->AddPage(pages.locations);
        window->AddPage(pages.prices);
    }
    // Kept apart from the constructor so that a test can fill the pages' blocks first: the
    // controls take their values when the sheet is created. Show and Flush then let the pending
    // window events run.
    bool Open()
    {
        if (!window->CreateSheet()) return false;
        window->Show();
        return wxtest::Flush();
    }
    ~Sheet()
    {
        EXPECT_TRUE(wxtest::Destroy(window));
    }
    wxWindow* Child(int id) const { return window->FindWindow(id); }
    wxPoint ButtonAt(int id) const { return Child(id)->GetPosition(); }
    // A page sits inside the book control, so its own position is relative to that. Going through
    // screen coordinates gives a rectangle in the sheet's client area, comparable with
    // GetPageRect.
    wxRect RectOf(wxWindow* page) const { return wxRect(window->ScreenToClient(page->GetScreenPosition()), page->GetSize()); }
};

// Returns null both when the id is missing and when the control has another type.
template <class T>
T* Control(wxWindow* page, int id)
{
    return dynamic_cast<T*>(page->FindWindow(id));
}

// Sends the event straight to the control, which handles it before this returns. Command events
// travel up to the parents, so the page's handler sees it without a mouse or the focus.
void Click(wxWindow* control)
{
    wxCommandEvent event(wxEVT_BUTTON, control->GetId());
    event.SetEventObject(control);
    control->ProcessWindowEvent(event);
}

void Toggle(wxCheckBox* box)
{
    // SetValue sends no event in wxWidgets, so the one a user's click would cause is built by
    // hand, with the new state in its integer as the handlers expect.
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(box->GetValue() ? 1 : 0);
    box->ProcessWindowEvent(event);
}

// What the date picker's text field shows.
std::string PickerText(wxWindow* picker)
{
    // The generic date picker keeps its text in a combo control child. Where there is none, the
    // marker text makes a comparison fail with a readable message.
    for (wxWindow* child : picker->GetChildren())
        if (auto* combo = dynamic_cast<wxComboCtrl*>(child)) return combo->GetValue().ToStdString();
    return "<no text field>";
}

} // namespace

TEST(OptionsSheet, ALargerComponentPageEnlargesTheSheetAndEveryPageFillsTheArea)
{
    // The sheet with only the option pages is the yardstick: the sizes and button positions of the
    // other sheets are compared with it.
    Sheet plain({});
    ASSERT_TRUE(plain.Open());
    const wxSize plainClient = plain.window->GetClientSize();
    const wxRect plainArea = plain.window->GetPageRect();
    ASSERT_FALSE(plainArea.IsEmpty());
    // A precondition of the whole test: if the large page already fitted, there would be no growth
    // to measure.
    ASSERT_LT(plainArea.GetWidth(), kLargePage.cx) << "the large page must outgrow the option pages";
    ASSERT_LT(plainArea.GetHeight(), kLargePage.cy);

    // A page smaller than the option pages changes nothing.
    {
        Sheet small({Listing({CLSID_PageA})});
        ASSERT_TRUE(small.Open());
        // Growth is also zero for a page smaller than the area, so the sheet is neither enlarged
        // nor shrunk to fit it.
        EXPECT_EQ(small.window->GetGrowth().dx, 0);
        EXPECT_EQ(small.window->GetGrowth().dy, 0);
        EXPECT_EQ(small.window->GetClientSize(), plainClient);
        EXPECT_EQ(small.window->GetPageRect().GetSize(), plainArea.GetSize());
    }

    ComPtr<IUnknown> object = Listing({CLSID_PageB});
    Sheet large({object});
    ASSERT_TRUE(large.Open());
    const SheetGrowth growth = large.window->GetGrowth();
    // The sheet grows by exactly what the component's page lacks in each direction, and the client
    // area, the page area and the buttons below must all reflect the same two numbers.
    EXPECT_EQ(growth.dx, kLargePage.cx - plainArea.GetWidth());
    EXPECT_EQ(growth.dy, kLargePage.cy - plainArea.GetHeight());
    const wxSize delta(growth.dx, growth.dy);
    EXPECT_EQ(large.window->GetClientSize(), plainClient + delta);
    // The buttons keep their distance from the lower right corner, so each one moves by the full
    // growth.
    for (int button : {kIdOk, kIdCancel, kIdSheetApply})
        EXPECT_EQ(large.ButtonAt(button) - plain.ButtonAt(button), wxPoint(growth.dx, growth.dy)) << button;
    const wxRect area = large.window->GetPageRect();
    EXPECT_EQ(area.GetSize(), plainArea.GetSize() + delta);

    wxBookCtrlBase* book = large.window->GetBookCtrl();
    // One page from the object and three option pages, in the order in which they were added.
    ASSERT_EQ(book->GetPageCount(), 4u);
    EXPECT_EQ(book->GetPageText(0), "Page B");
    EXPECT_EQ(book->GetPageText(1), "General Settings");
    EXPECT_EQ(book->GetPageText(2), "File Locations");
    EXPECT_EQ(book->GetPageText(3), "Price Updates");

    // The component's window is active, edits the object, and shows its painted area inside the
    // enlarged page area.
    ASSERT_EQ(large.window->GetPageSites().size(), 1u);
    // Only the component's page has a site; through it the test reaches the fake's own interface
    // to see what the page was told.
    ComPtr<IFakePage> fake = Fake(large.window->GetPageSites()[0]->Hosted().GetPage());
    ASSERT_TRUE(fake->IsActive());
    EXPECT_EQ(fake->Objects(), std::vector<IUnknown*>{object.Get()});
    // The screenshot helper works in screen coordinates, while the page area is relative to the
    // sheet.
    const wxRect onScreen(large.window->ClientToScreen(area.GetPosition()), area.GetSize());
    // Points near two opposite corners and in the middle: a page that kept a smaller size or was
    // placed off the area would miss at least one.
    const wxPoint painted[] = {wxPoint(5, 5), wxPoint(kLargePage.cx / 2, kLargePage.cy / 2),
                               wxPoint(kLargePage.cx - 5, kLargePage.cy - 5)};
    wxImage shot;
    // Painting happens some time after the sheet is shown, so shots are repeated until all three
    // points have the colour. The result is not checked here, because the last shot stays in the
    // variable and the checks below name the point that failed.
    wxtest::PumpUntil([&] {
        shot = wxtest::Screenshot(onScreen);
        for (wxPoint at : painted)
            if (!wxtest::Near(shot, at.x, at.y, kPaint[0], kPaint[1], kPaint[2])) return false;
        return true;
    });
    ASSERT_TRUE(shot.IsOk());
    shot.SaveFile("options_sheet_component_page.png", wxBITMAP_TYPE_PNG);
    for (wxPoint at : painted)
        EXPECT_TRUE(wxtest::Near(shot, at.x, at.y, kPaint[0], kPaint[1], kPaint[2])) << at.x << "," << at.y;

    // A native page chosen later fills the same area.
    book->SetSelection(2);
    // The layout of a newly chosen page may settle only after some events. The comparison that
    // follows repeats the check so that a failure prints both rectangles.
    EXPECT_TRUE(wxtest::PumpUntil([&] { return large.RectOf(large.pages.locations) == area; }));
    EXPECT_EQ(large.RectOf(large.pages.locations), area);
}

TEST(OptionsSheet, WithoutApplyOkWaitsForAComponentPageToReportAChange)
{
    ComPtr<IUnknown> object = Listing({CLSID_PageA, CLSID_PageC});
    // Declared outside the block so that its reference keeps the page alive after the sheet is
    // gone and its final state can be examined.
    ComPtr<IFakePage> fake;
    {
        auto* sheet = new COlePropertyPageSheet(std::string("Region"), nullptr);
        sheet->SetNoApply(true);
        ASSERT_EQ(sheet->AddObjectPages({object}, false), S_OK);
        ASSERT_TRUE(sheet->CreateSheet());
        sheet->Show();
        ASSERT_TRUE(wxtest::Flush());
        CPageSite* site = sheet->GetPageSites().at(0);
        fake = Fake(site->Hosted().GetPage());
        wxWindow* apply = sheet->FindWindow(kIdSheetApply);
        // The sheet may either leave the button out or hide it; both count as having no Apply.
        EXPECT_FALSE(apply && apply->IsShown());
        wxWindow* ok = sheet->FindWindow(kIdOk);
        // With only component pages and no Apply button, OK starts disabled because there is
        // nothing to confirm yet.
        EXPECT_FALSE(ok->IsEnabled());

        // A change needs both halves. Here the page is dirty but the dirty bit is missing, then
        // the bit comes while the page is clean; only the third report, with both, enables OK.
        fake->ReportStatus(true, PROPPAGESTATUS_VALIDATE);
        EXPECT_FALSE(ok->IsEnabled());
        EXPECT_FALSE(site->IsModified());
        fake->ReportStatus(false, PROPPAGESTATUS_DIRTY);
        EXPECT_FALSE(site->IsModified());
        fake->ReportStatus(true, PROPPAGESTATUS_DIRTY);
        EXPECT_TRUE(site->IsModified());
        EXPECT_TRUE(ok->IsEnabled());

        // Applying passes through to the component once and leaves its page active, as the sheet
        // may stay open after it.
        EXPECT_TRUE(site->OnApply());
        EXPECT_EQ(fake->ApplyCount(), 1);
        EXPECT_TRUE(fake->IsActive());
        EXPECT_TRUE(wxtest::Destroy(sheet));
    }
    // The sheet let go of the page: deactivated, no site.
    EXPECT_FALSE(fake->IsActive());
    EXPECT_EQ(fake->Site(), nullptr);

    // The program's own pages report no changes, so beside them OK stays enabled.
    Sheet options({object}, true);
    // The same object and the same missing Apply button as above, but now with the option pages.
    // They could not announce a change, so a disabled OK would lock the user out of saving them.
    ASSERT_TRUE(options.Open());
    EXPECT_TRUE(options.Child(kIdOk)->IsEnabled());
    EXPECT_FALSE(options.Child(kIdSheetApply)->IsShown());
}

// Real key presses with the focus in a control of the General page: Enter is OK, which applies
// every changed page, a component's among them; Escape cancels and applies none.
TEST(OptionsSheet, EnterAppliesTheChangedPagesAndEscapeNone)
{
    // Each row gives the key, the button it must press, the dialog's result and how often the
    // component's page is applied.
    const struct {
        int key;
        int button;
        int result;
        int applied;
    } rows[] = {{WXK_RETURN, kIdOk, kIdOk, 1}, {WXK_ESCAPE, kIdCancel, kIdCancel, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        ComPtr<IUnknown> object = Listing({CLSID_PageA});
        ComPtr<IFakePage> fake;
        // The object's page takes index 0, so the 1 given here matches General Settings, where the
        // focus check below expects the key press to happen.
        auto* sheet = new COlePropertyPageSheet(std::string("Options"), nullptr, 1);
        ASSERT_EQ(sheet->AddObjectPages({object}, true), S_OK);
        OptionsPages pages;
        sheet->AddPage(pages.general);
        sheet->AddPage(pages.locations);
        sheet->AddPage(pages.prices);
        int result = 0;
        // DoModal does not return until the sheet closes, so the preparation runs in a callback
        // while it is up: it reports a change, which gives OK something to apply, and returns the
        // control that gets the focus.
        const wxtest::KeyOutcome outcome = wxtest::PressKeyInModalDialog(
            [&] { result = sheet->DoModal(); }, row.key, [&](wxDialog&) {
                fake = Fake(sheet->GetPageSites().at(0)->Hosted().GetPage());
                fake->ReportStatus(true, PROPPAGESTATUS_DIRTY);
                return wxtest::TypicalFocus(pages.general);
            });
        EXPECT_NE(pages.general->FindWindow(outcome.focusId), nullptr) << "focus in a " << outcome.focus;
        ASSERT_FALSE(outcome.buttons.empty());
        EXPECT_EQ(outcome.buttons.front(), row.button);
        EXPECT_TRUE(outcome.closed);
        EXPECT_EQ(result, row.result);
        // Set only inside the callback, so this also proves that the dialog really came up before
        // the count is read.
        ASSERT_TRUE(fake);
        EXPECT_EQ(fake->ApplyCount(), row.applied);
        EXPECT_TRUE(wxtest::Destroy(sheet));
    }
}

TEST(OptionsSheet, ASheetNeverMadeStillReleasesItsComponentPages)
{
    ComPtr<IUnknown> object = Listing({CLSID_PageA, CLSID_PageC});
    ComPtr<IFakePage> fake;
    {
        // This sheet may live on the stack, since CreateSheet is never called and no window has to
        // be destroyed. The site is given to the page as early as AddObjectPages, so the
        // destructor alone must take it back.
        COlePropertyPageSheet sheet(std::string("Options"), nullptr);
        ASSERT_EQ(sheet.AddObjectPages({object}, false), S_OK);
        ASSERT_EQ(sheet.GetPageSites().size(), 2u);
        fake = Fake(sheet.GetPageSites()[1]->Hosted().GetPage());
        EXPECT_NE(fake->Site(), nullptr);
    }
    EXPECT_EQ(fake->Site(), nullptr);
}

TEST(OptionPages, GeneralSettingsAutoSaveWagesAndUseCurrent)
{
    Sheet sheet({});
    CGeneralSettingsPropPage* page = sheet.pages.general;
    // The starting values are chosen so that every later change is visible: auto-save off, wage
    // adjustment allowed and therefore the wages box unchecked.
    page->rules.block.enableAutoSave = 0;
    page->rules.block.autoSaveInterval = 30;
    page->rules.block.allowWageAdjustment = 1;
    page->rules.block.defaultCostBook = "/books/default.cbk";
    ASSERT_TRUE(sheet.Open());

    auto* autoSave = Control<wxCheckBox>(page, IDC_AUTO_SAVE);
    auto* interval = Control<wxTextCtrl>(page, IDC_AUTO_SAVE_INTERVAL);
    auto* spin = Control<wxSpinButton>(page, IDC_AUTO_SAVE_SPIN);
    auto* wages = Control<wxCheckBox>(page, IDC_ALWAYS_COSTBOOK_WAGES);
    auto* book = Control<wxTextCtrl>(page, IDC_DEFAULT_COSTBOOK);
    ASSERT_TRUE(autoSave && interval && spin && wages && book);

    EXPECT_FALSE(wages->GetValue());
    EXPECT_FALSE(spin->IsEnabled());
    EXPECT_FALSE(interval->IsEnabled());
    EXPECT_EQ(interval->GetValue(), "30");

    // The check box governs both interval controls. The text field becomes enabled but stays
    // read-only, with the normal window colour, so the interval is changed through the spin
    // button.
    Toggle(autoSave);
    EXPECT_TRUE(spin->IsEnabled());
    EXPECT_TRUE(interval->IsEnabled());
    EXPECT_FALSE(interval->IsEditable());
    EXPECT_EQ(interval->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    EXPECT_EQ(spin->GetMin(), 1);
    EXPECT_EQ(spin->GetMax(), 120);
    // A value beyond the range must not get past the upper end of 120.
    spin->SetValue(500);
    EXPECT_LE(spin->GetValue(), 120);

    // No costbook open: nothing changes, and what the user changed stays.
    Toggle(wages);
    // The button acts on the page's fields while the wages box has a change not yet stored.
    // Refreshing the controls from the block at this point would lose it.
    Click(page->FindWindow(IDC_USE_CURRENT_COSTBOOK));
    EXPECT_EQ(book->GetValue(), "/books/default.cbk");
    EXPECT_TRUE(wages->GetValue());
    EXPECT_TRUE(autoSave->GetValue());

    ASSERT_TRUE(page->OnApply());
    // The box was checked by the toggle, and checked means adjustment is not allowed, so the 1 set
    // at the start becomes 0.
    EXPECT_EQ(page->rules.block.allowWageAdjustment, 0);
    EXPECT_EQ(page->rules.block.enableAutoSave, 1);
    EXPECT_EQ(page->rules.block.defaultCostBook, "/books/default.cbk");

    Toggle(autoSave);
    EXPECT_FALSE(spin->IsEnabled());
    EXPECT_FALSE(interval->IsEnabled());
}

TEST(OptionPages, ACancelledFolderBrowseKeepsTheTypedFolder)
{
    Sheet sheet({});
    CFileLocationPropPage* page = sheet.pages.locations;
    page->rules.block = {"/est", "/cbk", "/ubk"};
    std::string asked;
    // Replaces the folder dialog, so that the test gives the answer itself; an empty optional
    // stands for Cancel.
    page->browseForFolder = [&](const std::string& title) {
        asked = title;
        return std::optional<std::string>();
    };
    ASSERT_TRUE(sheet.Open());
    auto* estimates = Control<wxTextCtrl>(page, IDC_ESTIMATES_FOLDER);
    ASSERT_NE(estimates, nullptr);
    EXPECT_EQ(estimates->GetValue(), "/est");
    // The text differs from the block on purpose: after a cancelled browse, putting back the
    // stored "/est" would destroy what the user typed.
    estimates->ChangeValue("/typed");
    Click(page->FindWindow(IDC_BROWSE_ESTIMATES));
    EXPECT_EQ(asked, "Please select folder to store Estimates.");
    EXPECT_EQ(estimates->GetValue(), "/typed");

    page->browseForFolder = [](const std::string&) { return std::optional<std::string>("/chosen"); };
    // Browsing for one folder must not disturb the unsaved text of another, so after OnApply the
    // block holds the typed estimates folder, the untouched costbooks folder and the chosen one.
    Click(page->FindWindow(IDC_BROWSE_USER_COSTBOOKS));
    EXPECT_EQ(Control<wxTextCtrl>(page, IDC_USER_COSTBOOKS_FOLDER)->GetValue(), "/chosen");
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(page->rules.block.estimates, "/typed");
    EXPECT_EQ(page->rules.block.costbooks, "/cbk");
    EXPECT_EQ(page->rules.block.userBooks, "/chosen");
}

TEST(OptionPages, PriceUpdatesNeverCheckedShowsTodayAndClearedDatesStayCleared)
{
    const OleDateTime today = OleDateTime::GetCurrentTime().DatePart();
    {
        Sheet sheet({});
        CPriceUpdatesPropPage* page = sheet.pages.prices;
        page->rules.block.lastUpdate = OleDateTime::Null();
        // A stored next date that must not appear: without a last update the picker shows today.
        page->rules.block.nextUpdate = OleDateTime(2001, 2, 3, 4, 5, 6);
        page->rules.block.days = 14;
        ASSERT_TRUE(sheet.Open());
        EXPECT_EQ(Control<wxStaticText>(page, IDC_LAST_DATE)->GetLabel(), "Never Updated");
        wxDateTime shown = Control<wxDatePickerCtrl>(page, IDC_NEXT_UPDATE_DATE)->GetValue();
        // wxDateTime counts months from 0 and OleDateTime from 1, hence the + 1.
        EXPECT_EQ(OleDateTime(shown.GetYear(), shown.GetMonth() + 1, shown.GetDay(), 0, 0, 0), today);
        EXPECT_EQ(PickerText(Control<wxDatePickerCtrl>(page, IDC_NEXT_UPDATE_DATE)), today.Format("%m/%d/%Y"));
        EXPECT_EQ(Control<wxTextCtrl>(page, IDC_CHECK_DAYS)->GetValue(), "14");
        ASSERT_TRUE(page->OnApply());
        EXPECT_EQ(page->rules.block.nextUpdate, today);
        EXPECT_EQ(page->rules.block.days, 14);
    }
    {
        Sheet sheet({});
        CPriceUpdatesPropPage* page = sheet.pages.prices;
        page->rules.block.lastUpdate = OleDateTime(2026, 3, 4, 10, 0, 0);
        page->rules.block.nextUpdate = OleDateTime(2026, 4, 5, 10, 0, 0);
        ASSERT_TRUE(sheet.Open());
        auto* last = Control<wxStaticText>(page, IDC_LAST_DATE);
        EXPECT_EQ(last->GetLabel(), "03/04/2026");
        // Clearing changes the last date but leaves the picker alone, so OK still stores 5 April,
        // with its 10:00 dropped to midnight. Only a fresh load with no last date would put today
        // there.
        Click(page->FindWindow(IDC_CLEAR_LAST_DATE));
        EXPECT_EQ(last->GetLabel(), "Never Updated");
        ASSERT_TRUE(page->OnApply());
        EXPECT_EQ(page->rules.block.lastUpdate.GetStatus(), OleDateTime::null);
        EXPECT_EQ(page->rules.block.nextUpdate, OleDateTime(2026, 4, 5, 0, 0, 0));
    }
}
