/*
 * Applies the Advanced page's rules to a working copy of the costbook options, without touching
 * any window. Edits go into record, while m_opened keeps the opening values for OnOK to compare
 * against. ResetSettings stands apart from both: it copies registry settings, has the application
 * reload them and then lets the caller refresh its pages.
 */
#include "costdesk/app/AdvancedPage.h"

#include "costdesk/app/EstimatorApp.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/ui/ui.h"

namespace ui = platform::ui;
namespace reg = platform::registry;

namespace {
void RegisterAdvancedStrings()
{
    ui::Strings().Add({
        {IDS_RESTART_NEEDED, "The changes you have made will take effect the next time the program is started."},
        {IDS_RESET_CONFIRM, "Do you want to reset to the installation defaults?  This action cannot be undone."},
        {IDS_RESET_DONE, "Reset successful."},
        {IDS_RESET_FAILED, "Reset failed."},
    });
}
} // namespace

CAdvancedPageRules::CAdvancedPageRules(const CostbookOptions& opened) : record(opened), m_opened(opened)
{
    RegisterAdvancedStrings();
    // Run once on the opening values, so a record with takeoff off but a device stored starts with
    // device 0.
    OnEnableTakeoff(record.enableTakeoffDevices != 0);
}

void CAdvancedPageRules::OnEnableTakeoff(bool enabled)
{
    record.enableTakeoffDevices = enabled ? 1 : 0;
    if (!enabled)
        record.defaultTakeoffDevice = 0;
}

bool CAdvancedPageRules::OnOK()
{
    // Both limits are allowed: 3 and 20 pass, while 2, 21 and the window's -1 for unreadable text
    // are refused.
    if (record.pageCacheSize < kMinPageCache || record.pageCacheSize > kMaxPageCache) {
        ui::MessageBox("Please enter an integer between " + std::to_string(kMinPageCache) + " and " +
                           std::to_string(kMaxPageCache) + ".",
                       {}, ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return false;
    }
    if (record.pageCacheSize != m_opened.pageCacheSize || record.colorCostLines != m_opened.colorCostLines)
        ui::MessageBoxId(IDS_RESTART_NEEDED, ui::MB_OK | ui::MB_ICONINFORMATION);
    return true;
}

void CAdvancedPageRules::ReloadFromSettings(const CostbookOptions& current)
{
    // m_opened is left alone, so a cache size or colour setting altered by the reset still brings
    // the restart message on OK.
    record = current;
}

bool CAdvancedPageRules::ResetSettings(CEstimatorApp& app, const std::function<void()>& reloadPages)
{
    RegisterAdvancedStrings();
    if (ui::MessageBoxId(IDS_RESET_CONFIRM, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return false;
    const std::string key = "software\\" + app.RegistryKeyName() + "\\" + app.ProfileName();
    if (CopyRegistrySettings(reg::HKEY_LOCAL_MACHINE, key, reg::HKEY_CURRENT_USER, key, TRUE, TRUE, TRUE) != 0) {
        ui::MessageBoxId(IDS_RESET_FAILED, ui::MB_OK);
        return false;
    }
    ui::MessageBoxId(IDS_RESET_DONE, ui::MB_OK);
    // The application must reload before the pages do, since they take their values from its
    // current settings.
    app.ReloadSettings();
    if (reloadPages)
        reloadPages();
    return true;
}
