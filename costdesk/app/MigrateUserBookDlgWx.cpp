/*
 * Builds the modeless window around the migration rules and installs it as the factory that opens
 * migrations. Buttons, the close box and activation are forwarded to the rules, and the flags the
 * rules compute come back to the Modify and Replace buttons after a command and on idle updates.
 * The rules reach the application through callbacks connected before the window is created. The
 * search for the first change is queued to the event loop, so whoever opened the dialog has the
 * rules pointer before it runs.
 */
#include "costdesk/app/MigrateUserBookDlgWx.h"

#include "costdesk/app/EstimatorApp.h"
#include "costdesk/ui/GraphicsWx.h"
#include "platform/ui/ui.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CMigrateUserBookDlg::CMigrateUserBookDlg(const std::string& sourceName, const std::string& targetName,
                                         CMigrationView& source, CMigrationView& target, wxWindow* mainWindow,
                                         const std::function<void(CMigrateUserBookRules&)>& connect,
                                         std::shared_ptr<void> owned)
    : CContextHelpDialog(IDD_MIGRATE_USER_BOOK, mainWindow), rules(&source, &target), m_sourceName(sourceName),
      m_targetName(targetName), m_mainWindow(mainWindow), m_source(source), m_target(target), m_owned(std::move(owned))
{
    // Connected before anything is created, so the status and main-window callbacks are in place
    // for the first event.
    if (connect) connect(rules);
    rules.destroyWindow = [this] {
        rules.destroyWindow = nullptr;
        Destroy();
    };
    if (!CreateDialog()) return;
    Show();
    Update();
    // Started from the event loop: a migration with nothing to do reports and ends the window,
    // which must not happen while it is still being made.
    CallAfter([this] {
        rules.Start();
        if (!rules.finished) ShowButtonStates();
    });
}

// Once finished is set, the views were already detached by Finish or by the closing handler, and
// one of them may be gone, so they are touched only before that.
CMigrateUserBookDlg::~CMigrateUserBookDlg()
{
    // A window closed before the migration finished leaves no view calling back into it.
    if (!rules.finished) {
        m_source.ClearTaskDialog();
        m_target.ClearTaskDialog();
    }
}

void CMigrateUserBookDlg::BuildLayout()
{
    SetTitle("Migrate User Costbook");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* names = new wxFlexGridSizer(2, 4, 8);
    names->Add(new wxStaticText(this, wxID_ANY, "From:"));
    // Created empty but 260 pixels wide, so the fitted layout has room for the name that
    // OnInitDialog fills in.
    names->Add(new wxStaticText(this, IDC_SOURCE_NAME, wxString(), wxDefaultPosition, wxSize(260, -1)));
    names->Add(new wxStaticText(this, wxID_ANY, "To:"));
    names->Add(new wxStaticText(this, IDC_TARGET_NAME, wxString(), wxDefaultPosition, wxSize(260, -1)));
    top->Add(names, 0, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The table gives the left-to-right order of the buttons. An id added here also needs a case
    // in OnCommand, or its click is merely passed on.
    const std::pair<int, const char*> commands[] = {
        {IDC_INSERT, "&Insert"}, {IDC_REPLACE, "&Replace"}, {IDC_MODIFY, "&Modify"}, {IDC_SKIP, "&Skip"},
        {kIdCancel, "&Quit"}};
    for (const auto& [id, label] : commands) buttons->Add(new wxButton(this, id, label), 0, wxALL, 3);
    top->Add(buttons, 0, wxALL, 5);
    SetSizerAndFit(top);
    // Button events travel up from the child to the dialog, so one handler serves the whole row.
    Bind(wxEVT_BUTTON, &CMigrateUserBookDlg::OnCommand, this);
    Bind(wxEVT_ACTIVATE, &CMigrateUserBookDlg::OnActivated, this);
    // The source view re-evaluates the states through the rules (its task dialog) whenever its
    // Change a Cost Line state changes; idle updates carry them to the buttons.
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(rules.modifyEnabled); }, IDC_MODIFY);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(rules.replaceEnabled); }, IDC_REPLACE);
    // The window's close box quits as the Quit button does.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { rules.OnQuit(); });
}

bool CMigrateUserBookDlg::OnInitDialog()
{
    if (!CContextHelpDialog::OnInitDialog()) return false;
    FindWindow(IDC_SOURCE_NAME)->SetLabel(AnsiToWx(m_sourceName));
    FindWindow(IDC_TARGET_NAME)->SetLabel(AnsiToWx(m_targetName));
    if (m_mainWindow) {
        const wxRect main = m_mainWindow->GetScreenRect();
        // GetRight is the last pixel inside the rectangle, hence the + 1. For a main window from x
        // 0 to 999 and a dialog 300 wide, x is 999 - 300 + 1 = 700, and both right edges meet.
        Move(main.GetRight() - GetSize().x + 1, main.GetTop());
    }
    // Start has not run yet, so both flags are still false and the two buttons begin disabled.
    ShowButtonStates();
    return true;
}

void CMigrateUserBookDlg::ShowButtonStates()
{
    // Insert, Skip and Quit have no flag and stay enabled.
    FindWindow(IDC_MODIFY)->Enable(rules.modifyEnabled);
    FindWindow(IDC_REPLACE)->Enable(rules.replaceEnabled);
}

void CMigrateUserBookDlg::OnCommand(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case IDC_INSERT: rules.OnInsert(); break;
    case IDC_REPLACE: rules.OnReplace(); break;
    case IDC_MODIFY: rules.OnModify(); break;
    case IDC_SKIP: rules.OnSkip(); break;
    case kIdCancel: rules.OnQuit(); break;
    default: event.Skip(); return;
    }
    // A finished migration has already asked for the window's destruction, so its buttons are left
    // alone. Answering No to the quit question arrives here with the flag still false.
    if (!rules.finished) ShowButtonStates();
}

void CMigrateUserBookDlg::OnActivated(wxActivateEvent& event)
{
    // Lets the default activation handling run too.
    event.Skip();
    // The event is sent on losing activation as well, which is ignored. After the end the views
    // may no longer exist.
    if (event.GetActive() && !rules.finished) rules.OnActivate();
}

void InstallMigrateUserBookDialog(wxWindow* mainWindow, CEstimatorApp& app)
{
    // The stored factory keeps the window pointer and a reference to the application, so both must
    // outlive its last use.
    SetMigrateUserBookDialogFactory([mainWindow, &app](const std::string& sourceName, const std::string& targetName,
                                                       CMigrationView& source, CMigrationView& target,
                                                       std::shared_ptr<void> owned) {
        auto* dialog = new CMigrateUserBookDlg(
            sourceName, targetName, source, target, mainWindow,
            [&app](CMigrateUserBookRules& r) {
                r.postStatusText = [&app](UINT id) { app.SetStatusText(platform::ui::Strings().Load(id)); };
                r.postMainFrameCommand = [&app](UINT command) { app.PostMainFrameCommand(command); };
                r.hasEstimateWindow = [&app] { return app.HasEstimateFrame(); };
            },
            std::move(owned));
        // Points into the dialog, so it is valid only as long as the window lives.
        return &dialog->rules;
    });
}
