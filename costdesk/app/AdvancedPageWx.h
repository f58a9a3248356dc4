// The window of the Options sheet's "Advanced" page over its rules (AdvancedPage.h). The page
// works on `rules.record`, which the Options command fills before the sheet shows and takes back
// when it ends with OK.
#pragma once

#include "costdesk/app/AdvancedPage.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <functional>
#include <string>
#include <vector>

class CEstimatorApp;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;

// Hides every direct child of parent whose rectangle meets the group's, the group included;
// OK (1) and Cancel (2) are never touched.
void HideChildrenInGroup(wxWindow* parent, wxWindow* group);

class CAdvancedPropPage : public CPvkPropertyPage {
public:
    enum : int {
        IDD_ADVANCED = 126,
        IDC_PAGE_CACHE_SIZE = 144,
        IDC_COLOR_COST_LINES = 210,
        IDC_OLD_STYLE_INDEX = 268,
        IDC_ENABLE_TAKEOFF = 238,
        IDC_TAKEOFF_PORT = 239,
        IDC_TAKEOFF_DEVICE = 236,
        IDC_WEB_WARNINGS = 269,
        IDC_RESET_SETTINGS = 1022,
        IDC_TAKEOFF_GROUP = 354,
    };

    explicit CAdvancedPropPage(const CostbookOptions& record = {});

    CAdvancedPageRules rules;
    // The machine's TakeoffFeatures switch was 0 at start-up: the Takeoff group is hidden.
    bool takeoffFeaturesOff = false;
    // The application "Reset Settings" resets; without one the button does nothing.
    CEstimatorApp* app = nullptr;
    // The port names offered; the serial ports of this machine unless a test replaces them.
    std::function<std::vector<std::string>()> listPorts;

    bool OnInitDialog() override;
    bool OnApply() override;
    void ReloadFromSettings() override;

protected:
    void BuildLayout() override;

private:
    void ControlsFromRecord();
    void RecordFromControls();
    void OnEnableTakeoff(wxCommandEvent& event);
    void OnResetSettings(wxCommandEvent& event);

    wxTextCtrl* m_cacheSize = nullptr;
    wxCheckBox* m_color = nullptr;
    wxCheckBox* m_oldStyleIndex = nullptr;
    wxCheckBox* m_webWarnings = nullptr;
    wxCheckBox* m_enableTakeoff = nullptr;
    wxChoice* m_port = nullptr;
    wxChoice* m_device = nullptr;
};
