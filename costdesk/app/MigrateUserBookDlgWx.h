// The modeless "Migrate User Costbook" window over its rules (MigrateUserBook.h). It lives
// beside the two costbook windows until the migration finishes, then destroys itself.
#pragma once

#include "costdesk/app/MigrateUserBook.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <memory>

class CEstimatorApp;

class CMigrateUserBookDlg : public CContextHelpDialog {
public:
    enum : int {
        IDD_MIGRATE_USER_BOOK = 159,
        IDC_INSERT = 195,
        IDC_SKIP = 196,
        IDC_MODIFY = 197,
        IDC_REPLACE = 199,
        IDC_TARGET_NAME = 193,
        IDC_SOURCE_NAME = 194,
    };

    // Makes the window at once, shown at the main window's top-right corner, and starts the
    // migration once events run. The rules' application callbacks are set by the caller.
    CMigrateUserBookDlg(const std::string& sourceName, const std::string& targetName, CMigrationView& source,
                        CMigrationView& target, wxWindow* mainWindow,
                        const std::function<void(CMigrateUserBookRules&)>& connect,
                        std::shared_ptr<void> owned = nullptr);
    ~CMigrateUserBookDlg() override;

    CMigrateUserBookRules rules;

    bool OnInitDialog() override;
    // The buttons' states from the rules (the source view asks through the rules).
    void ShowButtonStates();

protected:
    void BuildLayout() override;

private:
    void OnCommand(wxCommandEvent& event);
    void OnActivated(wxActivateEvent& event);

    std::string m_sourceName, m_targetName;
    wxWindow* m_mainWindow;
    CMigrationView& m_source;
    CMigrationView& m_target;
    // What the two views stand on (their adapters), kept while the window lives.
    std::shared_ptr<void> m_owned;
};

// Installs the dialog as the application's migration window, parented to the main window.
void InstallMigrateUserBookDialog(wxWindow* mainWindow, CEstimatorApp& app);
