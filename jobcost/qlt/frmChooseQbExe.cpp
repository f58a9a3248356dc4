/*
 * Finds the installed copies of the accounting package and settles which one to launch.
 * FindQbLaunchPath searches the user and machine registry roots, takes a single installation
 * without asking and otherwise shows the chooser through ShowModal. The buttons just set
 * ChoiceMade and the hidden flag; the chosen entry is worked out from cboText once ShowModal
 * returns. RememberChoice and GetPreferredQbExe use the same three value names under the launch
 * key.
 */
#include "jobcost/qlt/frmChooseQbExe.h"

#include "libs/commonutil/ProgramPaths.h"

#include "platform/ui/ui.h"

namespace qlt {

using namespace platform::registry;

frmChooseQbExe::frmChooseQbExe() : lblDisclaimer(kDisclaimer) {}

bool frmChooseQbExe::FindQbLaunchPath()
{
    std::string list;
    ListQbInstallations(HKEY_CURRENT_USER, kQbInstallRoot, list);
    ListQbInstallations(HKEY_LOCAL_MACHINE, kQbInstallRoot, list);
    const std::vector<QbInstallation> installations = ParseInstallList(list);
    bool result = false;
    if (installations.size() == 1) {
        m_choice = installations.front();
        ChoiceMade = true;
        result = true;
    } else if (installations.size() > 1) {
        m_choice = AskUserForInstallation(installations);
        result = ChoiceMade;
    }
    // No installation, or a cancelled question, leaves empty UserChoice texts beside the false
    // result.
    if (!result) m_choice = {};
    return result;
}

QbInstallation frmChooseQbExe::AskUserForInstallation(const std::vector<QbInstallation>& installations)
{
    FillInstallList(installations);
    // Cleared before showing, so a ShowModal that is unset or returns without OK counts as
    // cancelled.
    ChoiceMade = false;
    m_hidden = false;
    if (ShowModal) ShowModal(*this);
    QbInstallation choice;
    if (!ChoiceMade) return choice;
    // cboText may hold a product name or a path, as FillInstallList falls back to the path; the
    // first match is taken.
    for (const QbInstallation& installation : installations)
        if (installation.Path == cboText || installation.ProductName == cboText) {
            choice = installation;
            break;
        }
    if (chkRemember) RememberChoice(choice);
    return choice;
}

void frmChooseQbExe::FillInstallList(const std::vector<QbInstallation>& installations)
{
    cboQbInstallList.clear();
    for (const QbInstallation& installation : installations)
        cboQbInstallList.push_back(installation.ProductName.empty() ? installation.Path : installation.ProductName);
    cboText = cboQbInstallList.empty() ? std::string() : cboQbInstallList.front();
}

// An empty text passes the read-back below: the settings class then returns its default, no value,
// whose text is empty as well.
void frmChooseQbExe::RememberChoice(const QbInstallation& installation)
{
    const clsRegistry settings = LaunchSettings();
    const std::pair<const char*, const std::string*> values[] = {
        {"QbRegKey", &installation.RegKey}, {program_paths::kAccountingProgram.value, &installation.Path}, {"ProductName", &installation.ProductName}};
    for (const auto& [name, text] : values) {
        // Asking for REG_SZ keeps a product name such as "2002" a text; with type 0 the settings
        // class would choose REG_DWORD for it.
        int32_t type = REG_SZ;
        settings.SaveSetting(kLaunchAppName, kLaunchSection, name, *text, &type);
        // The settings class reports no failure: a value that does not read back was not written.
        if (SettingText(settings.GetSetting(kLaunchAppName, kLaunchSection, name)) != *text) {
            platform::ui::MessageBox(kRememberFailed, kRememberFailedTitle, platform::ui::MB_ICONINFORMATION);
            // The first failure ends the loop: there is one message, and values written before it
            // stay.
            return;
        }
    }
}

bool frmChooseQbExe::GetPreferredQbExe(std::string& path, std::string& productName, std::string* regKey)
{
    // The settings class gives its default for anything it cannot read, so reading cannot fail
    // here; callers test the path.
    const clsRegistry settings = LaunchSettings();
    const std::string key = SettingText(settings.GetSetting(kLaunchAppName, kLaunchSection, "QbRegKey", std::string()));
    if (regKey) *regKey = key;
    path = SettingText(settings.GetSetting(kLaunchAppName, kLaunchSection, program_paths::kAccountingProgram.value, std::string()));
    productName = SettingText(settings.GetSetting(kLaunchAppName, kLaunchSection, "ProductName", std::string()));
    return true;
}

void frmChooseQbExe::ClickOk()
{
    ChoiceMade = true;
    m_hidden = true;
}

void frmChooseQbExe::ClickCancel()
{
    ChoiceMade = false;
    m_hidden = true;
}

} // namespace qlt
