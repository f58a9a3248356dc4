// The Options sheet's Advanced page under a display: the Takeoff group hidden by the machine's
// switch, the controls' exchange with the record, and Reset Settings from its button.
#include "AppFixture.h"

#include "costdesk/app/AdvancedPageWx.h"
#include "costdesk/app/OptionPages.h"
#include "costdesk/ui/TakeoffDevice.h"
#include "costdesk/ui/tests/WxTestSupport.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using Page = CAdvancedPropPage;

// A sheet holding only the page, shown.
struct AdvancedSheet {
    // Held by raw pointer and destroyed through wxtest::Destroy in the destructor, so neither the
    // sheet nor its page may be used after that.
    CContextSensitiveHelpPropertySheet* window = new CContextSensitiveHelpPropertySheet(std::string("Options"), nullptr);
    Page* page;

    explicit AdvancedSheet(const CostbookOptions& record, bool takeoffOff = false, CEstimatorApp* app = nullptr)
        : page(new Page(record))
    {
        // The switch, the application and the port source are set before CreateSheet, so they are
        // in place when the controls are built.
        page->takeoffFeaturesOff = takeoffOff;
        page->app = app;
        // A fixed list keeps the port choice independent of the serial ports of the machine
        // running the test.
        page->listPorts = [] { return std::vector<std::string>{"COM2", "COM1", "/dev/ttyUSB0"}; };
        window->AddPage(page);
        EXPECT_TRUE(window->CreateSheet());
        window->Show();
        EXPECT_TRUE(wxtest::Flush());
    }
    ~AdvancedSheet()
    {
        EXPECT_TRUE(wxtest::Destroy(window));
    }
    template <class T>
    T* Control(int id) const
    {
        // Gives null when the id is missing or the control is of another type. Callers use the
        // pointer directly, so T must match the control's real class.
        return dynamic_cast<T*>(page->FindWindow(id));
    }
    wxWindow* Label(const char* text) const
    {
        // Finds a label by its text and looks only at the page's direct children. The first match
        // wins, and null means there is none.
        for (wxWindow* child : page->GetChildren())
            if (dynamic_cast<wxStaticText*>(child) && child->GetLabel() == text) return child;
        return nullptr;
    }
    void Toggle(int id, bool value) const
    {
        auto* box = Control<wxCheckBox>(id);
        box->SetValue(value);
        // SetValue changes the box without sending an event, so the click is sent by hand. The
        // event's integer carries the new state, as it does for a real click.
        wxCommandEvent event(wxEVT_CHECKBOX, id);
        event.SetEventObject(box);
        event.SetInt(value ? 1 : 0);
        box->ProcessWindowEvent(event);
    }
};

// COM2 is among the ports the sheet offers, so the page can select it and hand it back unchanged.
CostbookOptions TakeoffOn()
{
    CostbookOptions record;
    record.enableTakeoffDevices = 1;
    record.takeoffPort = "COM2";
    record.defaultTakeoffDevice = 2;
    return record;
}

} // namespace

class AdvancedPageWxTest : public AppTest {};

TEST_F(AdvancedPageWxTest, TakeoffGroupHiddenWhenTakeoffFeaturesIsZero)
{
    for (bool off : {true, false}) {
        AdvancedSheet sheet(TakeoffOn(), off);
        // IsShown reports a control's own flag, whatever its parents' state, so the check follows
        // the page's hiding of each control.
        for (int id : {Page::IDC_TAKEOFF_GROUP, Page::IDC_ENABLE_TAKEOFF, Page::IDC_TAKEOFF_PORT, Page::IDC_TAKEOFF_DEVICE})
            EXPECT_EQ(sheet.page->FindWindow(id)->IsShown(), !off) << id << " off " << off;
        for (const char* label : {"Port Name", "Device"})
            EXPECT_EQ(sheet.Label(label)->IsShown(), !off) << label;
        for (int id : {Page::IDC_PAGE_CACHE_SIZE, Page::IDC_COLOR_COST_LINES, Page::IDC_WEB_WARNINGS, Page::IDC_RESET_SETTINGS})
            EXPECT_TRUE(sheet.page->FindWindow(id)->IsShown()) << id;
        // Hidden in both rounds, so it does not depend on the takeoff switch.
        EXPECT_FALSE(sheet.page->FindWindow(Page::IDC_OLD_STYLE_INDEX)->IsShown());
        EXPECT_TRUE(sheet.window->FindWindow(kIdOk)->IsShown());

        // The hidden controls still exchange their values.
        ASSERT_TRUE(sheet.page->OnApply());
        EXPECT_EQ(sheet.page->rules.record.takeoffPort, "COM2");
        EXPECT_EQ(sheet.page->rules.record.defaultTakeoffDevice, 2);
    }
}

TEST_F(AdvancedPageWxTest, ControlsExchangeTheRecordAndRefuseABadCacheSize)
{
    CostbookOptions record = TakeoffOn();
    record.takeoffPort = "COM9"; // not offered on this machine
    record.colorCostLines = 1;
    AdvancedSheet sheet(record);
    auto* port = sheet.Control<wxChoice>(Page::IDC_TAKEOFF_PORT);
    auto* device = sheet.Control<wxChoice>(Page::IDC_TAKEOFF_DEVICE);
    EXPECT_EQ(port->GetCount(), 3u);
    EXPECT_EQ(port->GetSelection(), wxNOT_FOUND);
    // The record loses COM9 as soon as the page opens, before any OnApply, because the list has no
    // entry to select for it.
    EXPECT_EQ(sheet.page->rules.record.takeoffPort, "");
    EXPECT_TRUE(device->IsEnabled());
    EXPECT_EQ(device->GetStringSelection(), GetTakeoffDeviceEntry(2)->displayName);
    EXPECT_TRUE(sheet.Control<wxCheckBox>(Page::IDC_COLOR_COST_LINES)->GetValue());
    // The test sets no cache size, so the 5 comes from the defaults of CostbookOptions.
    EXPECT_EQ(sheet.Control<wxTextCtrl>(Page::IDC_PAGE_CACHE_SIZE)->GetValue(), "5");

    // Clearing the box disables both lists and selects None.
    port->SetStringSelection("COM1");
    sheet.Toggle(Page::IDC_ENABLE_TAKEOFF, false);
    EXPECT_FALSE(device->IsEnabled());
    EXPECT_FALSE(port->IsEnabled());

    auto* cache = sheet.Control<wxTextCtrl>(Page::IDC_PAGE_CACHE_SIZE);
    // Two numbers just outside the range, then text that is no number, a negative number and an
    // empty field. Each refusal shows one message, hence the five below.
    for (const char* refused : {"2", "21", "abc", "-4", ""}) {
        cache->ChangeValue(refused);
        EXPECT_FALSE(sheet.page->OnApply()) << refused;
    }
    EXPECT_EQ(AskedTexts().size(), 5u);
    EXPECT_EQ(AskedTexts().back(), "Please enter an integer between 3 and 20.");

    // Spaces around the number are accepted, and 20 is the top of the range.
    cache->ChangeValue(" 20 ");
    ASSERT_TRUE(sheet.page->OnApply());
    const CostbookOptions& taken = sheet.page->rules.record;
    EXPECT_EQ(taken.pageCacheSize, 20);
    EXPECT_EQ(taken.enableTakeoffDevices, 0);
    EXPECT_EQ(taken.defaultTakeoffDevice, 0);
    EXPECT_EQ(taken.takeoffPort, "COM1");
    // The page opened with a cache size of 5, so 20 counts as a change that needs a restart.
    EXPECT_EQ(AskedTexts().back(), "The changes you have made will take effect the next time the program is started.");
}

TEST_F(AdvancedPageWxTest, ResetButtonReloadsThePageFromTheMachineSettings)
{
    CEstimatorApp app;
    Connect(app);
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"PageCacheSize\"=dword:00000007\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"PageCacheSize\"=dword:0000000c\n");
    // Reads the imported values into the application. The user's 12 takes precedence over the
    // machine's 7.
    app.ReloadSettings();
    ASSERT_EQ(app.Settings().costbook.pageCacheSize, 12);
    // Returns the application's current settings by reference at each call, so a reload after the
    // reset sees the new values. The lambda refers to the local app, so the source is cleared
    // before the test ends.
    SetOptionSettingsSource([&app]() -> const SettingsRecord& { return app.Settings(); });

    {
        AdvancedSheet sheet(app.Settings().costbook, false, &app);
        // Queued before the click because the question is asked while the event is being
        // processed.
        m_prompt.Answer(platform::ui::IDYES);
        wxCommandEvent click(wxEVT_BUTTON, Page::IDC_RESET_SETTINGS);
        click.SetEventObject(sheet.page->FindWindow(Page::IDC_RESET_SETTINGS));
        sheet.page->FindWindow(Page::IDC_RESET_SETTINGS)->ProcessWindowEvent(click);
        EXPECT_EQ(sheet.Control<wxTextCtrl>(Page::IDC_PAGE_CACHE_SIZE)->GetValue(), "7");
        EXPECT_EQ(AskedTexts().back(), "Reset successful.");
        // The page opened with 12: the restart message still shows.
        ASSERT_TRUE(sheet.page->OnApply());
        EXPECT_EQ(AskedTexts().back(), "The changes you have made will take effect the next time the program is started.");
    }
    // Runs after the block has destroyed the sheet and before app goes out of scope, so no later
    // test can reach the destroyed application through the source.
    SetOptionSettingsSource({});
}
