// The chooser of the accounting package's installation, as rules: the search, the choice (asking
// only when there are several installations) and the remembered choice under the launch key.
// One instance serves one launch; the wx window (frmQbCommsWx.h) only shows it.
#pragma once

#include "jobcost/qlt/QbInstall.h"

#include <functional>
#include <string>
#include <vector>

namespace qlt {

class frmChooseQbExe {
public:
    static constexpr char kCaption[] = "Choose QuickBooks\xAE Executable";
    static constexpr char kLabel1[] =
        "Choose which of the installed versions of QuickBooks\xAE you would like QLT to work with.";
    static constexpr char kDisclaimer[] =
        "NOTE: \r\n"
        "     Having more than one version of QuickBooks\xAE installed is not supported for qbXML communications.\r\n"
        "     Using qbXML with more than one version of QuickBooks\xAE installed can cause your applications or "
        "computer to crash and may corrupt your data files.";
    static constexpr char kRememberFailed[] = "Unable to save preferred QuickBooks\xAE Installation.\t";
    static constexpr char kRememberFailedTitle[] = "Save Preferred QuickBooks\xAE Intallation";

    // Shows the dialog modally without an owner and returns once it is hidden. Unset, the user
    // cannot be asked and the choice counts as cancelled.
    std::function<void(frmChooseQbExe&)> ShowModal;

    // The controls' state.
    std::string lblDisclaimer;
    std::vector<std::string> cboQbInstallList;
    std::string cboText;
    bool chkRemember = false;
    bool ChoiceMade = false;

    frmChooseQbExe();
    // Searches both roots, chooses and leaves the choice in the UserChoice texts.
    bool FindQbLaunchPath();
    // Reads the remembered installation; the texts read so far stay set when a read fails.
    bool GetPreferredQbExe(std::string& path, std::string& productName, std::string* regKey = nullptr);
    const std::string& UserChoiceRegKey() const { return m_choice.RegKey; }
    const std::string& UserChoicePath() const { return m_choice.Path; }
    const std::string& UserChoiceProductName() const { return m_choice.ProductName; }

    // The buttons and the close box hide the dialog.
    void ClickOk();
    void ClickCancel();
    bool Hidden() const { return m_hidden; }

private:
    QbInstallation AskUserForInstallation(const std::vector<QbInstallation>& installations);
    void FillInstallList(const std::vector<QbInstallation>& installations);
    void RememberChoice(const QbInstallation& installation);
    QbInstallation m_choice;
    bool m_hidden = false;
};

} // namespace qlt
