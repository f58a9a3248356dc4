/*
 * Shows the Advanced page's controls over a CAdvancedPageRules object and moves values between the
 * two. ControlsFromRecord and RecordFromControls are the only full transfers: the handlers read
 * the controls into the record, let the rules act on it, and write the result back where the rules
 * may have changed it. The port and device lists have to be filled before the record is read back
 * from them, an order OnInitDialog keeps. OnApply passes to the base page only after the rules
 * accept the values.
 */
#include "costdesk/app/AdvancedPageWx.h"

#include "costdesk/app/OptionPages.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/TakeoffDeviceComboWx.h"
#include "platform/digitizer/serial.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <charconv>

void HideChildrenInGroup(wxWindow* parent, wxWindow* group)
{
    const wxRect area = group->GetRect();
    for (wxWindow* child : parent->GetChildren()) {
        // Skipped by id, so the two buttons survive even where their rectangles meet the group.
        if (child->GetId() == kIdOk || child->GetId() == kIdCancel) continue;
        // The group's controls are its siblings, not its children, so overlap is the only sign
        // that they belong to it. A control that touches the group only partly is hidden too.
        if (child == group || child->GetRect().Intersects(area)) child->Hide();
    }
}

CAdvancedPropPage::CAdvancedPropPage(const CostbookOptions& record)
    : CPvkPropertyPage(IDD_ADVANCED, 0), rules(record), listPorts(platform::digitizer::EnumSerialPorts)
{
}

void CAdvancedPropPage::BuildLayout()
{
    SetLabel("Advanced");
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    // Both groups' controls stay direct children of the page: the help ids number them, and
    // hiding the Takeoff group goes by the rectangles of the page's children.
    auto* books = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, "Costbooks"), wxVERTICAL);
    auto* cache = new wxBoxSizer(wxHORIZONTAL);
    m_cacheSize = new wxTextCtrl(this, IDC_PAGE_CACHE_SIZE, wxString(), wxDefaultPosition, wxSize(60, -1));
    cache->Add(m_cacheSize, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    cache->Add(new wxStaticText(this, wxID_ANY, "&Costbook Page Cache Size"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    books->Add(cache);
    m_color = new wxCheckBox(this, IDC_COLOR_COST_LINES, "&Show Cost Lines in Color");
    books->Add(m_color, 0, wxALL, 4);
    // Kept for its value, never shown.
    m_oldStyleIndex = new wxCheckBox(this, IDC_OLD_STYLE_INDEX, "&Old-Style Costbook Index");
    m_oldStyleIndex->Hide();
    m_webWarnings = new wxCheckBox(this, IDC_WEB_WARNINGS, "Web &Connection Warnings");
    books->Add(m_webWarnings, 0, wxALL, 4);
    books->Add(new wxButton(this, IDC_RESET_SETTINGS, "&Reset Settings"), 0, wxALL, 4);
    sizer->Add(books, 0, wxEXPAND | wxALL, 6);

    auto* takeoff = new wxStaticBoxSizer(new wxStaticBox(this, IDC_TAKEOFF_GROUP, "Takeoff"), wxVERTICAL);
    m_enableTakeoff = new wxCheckBox(this, IDC_ENABLE_TAKEOFF, "Enable Takeoff Devices");
    takeoff->Add(m_enableTakeoff, 0, wxALL, 4);
    // Two columns filled row by row: the two captions make the first row, the two lists the
    // second, so the order of the Add calls matters.
    auto* lists = new wxFlexGridSizer(2, 4, 12);
    lists->Add(new wxStaticText(this, wxID_ANY, "Port Name"));
    lists->Add(new wxStaticText(this, wxID_ANY, "Device"));
    m_port = new wxChoice(this, IDC_TAKEOFF_PORT, wxDefaultPosition, wxSize(140, -1), 0, nullptr, wxCB_SORT);
    // The table's order, "None" first; a sorted list could not take "None" at the top.
    m_device = new wxChoice(this, IDC_TAKEOFF_DEVICE, wxDefaultPosition, wxSize(180, -1));
    m_device->Disable();
    lists->Add(m_port);
    lists->Add(m_device);
    takeoff->Add(lists, 0, wxALL, 4);
    sizer->Add(takeoff, 0, wxEXPAND | wxALL, 6);
    SetSizer(sizer);

    Bind(wxEVT_CHECKBOX, &CAdvancedPropPage::OnEnableTakeoff, this, IDC_ENABLE_TAKEOFF);
    Bind(wxEVT_BUTTON, &CAdvancedPropPage::OnResetSettings, this, IDC_RESET_SETTINGS);
}

bool CAdvancedPropPage::OnInitDialog()
{
    // The lists are still empty here, so this sets the text and the boxes; port and device are
    // selected by the later call.
    ControlsFromRecord();
    const bool result = CPvkPropertyPage::OnInitDialog();
    if (takeoffFeaturesOff) {
        // The rectangles are known once the page is laid out at its own size at least.
        wxSize size = GetSize();
        size.IncTo(GetBestSize());
        SetSize(size);
        // The layout is forced now because HideChildrenInGroup compares rectangles, which have no
        // useful values before the sizer has placed the controls.
        Layout();
        HideChildrenInGroup(this, FindWindow(IDC_TAKEOFF_GROUP));
    }

    m_port->Clear();
    // An empty listPorts counts as no ports instead of being called.
    for (const std::string& name : listPorts ? listPorts() : std::vector<std::string>{})
        m_port->Append(AnsiToWx(name));
    FillTakeoffDeviceCombo(m_device, true);

    // A stored port the list does not hold comes back empty.
    ControlsFromRecord();
    // Must follow the filling of both lists: read from empty ones, the stored port and device
    // would be lost. Afterwards the record holds just what the controls can show.
    RecordFromControls();
    // Clears the device when takeoff is off; the controls are then written once more to show that
    // and to enable or disable the lists.
    rules.OnEnableTakeoff(rules.record.enableTakeoffDevices != 0);
    ControlsFromRecord();
    return result;
}

void CAdvancedPropPage::ControlsFromRecord()
{
    const CostbookOptions& r = rules.record;
    // ChangeValue sets the text without sending a text event, as SetValue would.
    m_cacheSize->ChangeValue(wxString::Format("%d", r.pageCacheSize));
    m_color->SetValue(r.colorCostLines != 0);
    m_oldStyleIndex->SetValue(r.oldStyleIndex != 0);
    m_webWarnings->SetValue(r.showWebConnectWarnings != 0);
    m_enableTakeoff->SetValue(r.enableTakeoffDevices != 0);
    // A port that is empty or not in the list gives wxNOT_FOUND, which clears the selection.
    const int port = r.takeoffPort.empty() ? wxNOT_FOUND : m_port->FindString(AnsiToWx(r.takeoffPort));
    m_port->SetSelection(port);
    SelectTakeoffDevice(m_device, r.defaultTakeoffDevice);
    m_port->Enable(rules.TakeoffListsEnabled());
    m_device->Enable(rules.TakeoffListsEnabled());
}

void CAdvancedPropPage::RecordFromControls()
{
    CostbookOptions& r = rules.record;
    // Text that is no whole number is out of range, and the rules refuse it with the range message.
    const std::string text = WxToAnsi(m_cacheSize->GetValue().Strip(wxString::both));
    unsigned cache = 0;
    // The whole text must be used up: "12" gives 12, while "12x", "-5" and an empty box all end as
    // -1. The limit of 1000 keeps the cast to int in range; 25 passes here and is refused later by
    // OnOK.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cache);
    r.pageCacheSize = (error == std::errc() && end == text.data() + text.size() && cache <= 1000)
                          ? static_cast<int>(cache)
                          : -1;
    r.colorCostLines = m_color->GetValue() ? 1 : 0;
    r.oldStyleIndex = m_oldStyleIndex->GetValue() ? 1 : 0;
    r.showWebConnectWarnings = m_webWarnings->GetValue() ? 1 : 0;
    r.enableTakeoffDevices = m_enableTakeoff->GetValue() ? 1 : 0;
    r.takeoffPort = WxToAnsi(m_port->GetStringSelection());
    r.defaultTakeoffDevice = GetSelectedTakeoffDevice(m_device);
}

void CAdvancedPropPage::OnEnableTakeoff(wxCommandEvent&)
{
    // Kept from before the controls are read. If the record holds 8 and the box reads "1x", the
    // read yields -1, 8 is put back, and ControlsFromRecord then shows 8 again.
    const int cache = rules.record.pageCacheSize;
    RecordFromControls();
    // A half-typed cache size is not lost by a click on the box.
    if (rules.record.pageCacheSize < 0) rules.record.pageCacheSize = cache;
    rules.OnEnableTakeoff(m_enableTakeoff->GetValue());
    ControlsFromRecord();
}

bool CAdvancedPropPage::OnApply()
{
    RecordFromControls();
    // On refusal the focus goes to the cache size with its text selected, as that is the one value
    // OnOK can refuse.
    if (!rules.OnOK()) {
        m_cacheSize->SetFocus();
        m_cacheSize->SelectAll();
        return false;
    }
    return CPvkPropertyPage::OnApply();
}

void CAdvancedPropPage::ReloadFromSettings()
{
    const SettingsRecord* current = CurrentOptionSettings();
    if (!current) return;
    rules.ReloadFromSettings(current->costbook);
    // The controls do not exist until BuildLayout has run; before that only the record is updated,
    // and OnInitDialog shows it later.
    if (m_cacheSize) ControlsFromRecord();
}

void CAdvancedPropPage::OnResetSettings(wxCommandEvent&)
{
    if (!app) return;
    auto* sheet = dynamic_cast<CContextSensitiveHelpPropertySheet*>(wxGetTopLevelParent(this));
    // The callback runs only after a successful reset, once the application has reloaded. It
    // refreshes every CPvkPropertyPage of the sheet, because the reset replaces the settings
    // behind the other pages too; outside such a sheet it refreshes this page alone.
    CAdvancedPageRules::ResetSettings(*app, [sheet, this] {
        if (!sheet) {
            ReloadFromSettings();
            return;
        }
        for (size_t i = 0; i < sheet->GetPageCount(); ++i)
            if (auto* page = dynamic_cast<CPvkPropertyPage*>(sheet->GetPage(i))) page->ReloadFromSettings();
    });
}
