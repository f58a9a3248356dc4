// The Migrate User Costbook window under a display: opened through the application's seam
// between two costbook views, its buttons, and its end.
#include "AppFixture.h"
#include "MigrationTestSupport.h"

#include "costdesk/app/MigrateUserBookDlgWx.h"
#include "costdesk/paragraphs/Document.h"
#include "costdesk/ui/tests/DialogKeys.h"
#include "costdesk/ui/tests/WxTestSupport.h"

#include <wx/toplevel.h>

namespace {

using Dlg = CMigrateUserBookDlg;

// A costbook view as the documents layer knows it, which can also migrate.
struct MigratingView : CDocumentObserver, ScriptedView {
    using ScriptedView::ScriptedView;
    void OnDocumentUpdate(CDocumentObserver*, intptr_t, CObject*) override {}
};
struct PlainView : CDocumentObserver {
    void OnDocumentUpdate(CDocumentObserver*, intptr_t, CObject*) override {}
};

Dlg* OpenDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<Dlg*>(window); dialog && !dialog->IsBeingDeleted()) return dialog;
    return nullptr;
}

void ClickButton(wxWindow* dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->FindWindow(id)->ProcessWindowEvent(click);
}

struct MigrationWindow : AppTest {
    MigrationWindow()
    {
        Connect(app);
        InstallMigrateUserBookDialog(nullptr, app);
        source.changes = {{3, 0}, {5, 4}};
        source.canEdit = false;
        target.type = source.type;
    }
    ~MigrationWindow() override
    {
        EXPECT_TRUE(wxtest::Destroy(OpenDialog()));
        SetMigrateUserBookDialogFactory({});
    }
    bool Open() { return OpenMigrateUserBookDialog("Older.cbk", "Newer.cbk", &source, &target); }

    CEstimatorApp app;
    std::vector<std::string> log;
    MigratingView source{"source", log}, target{"target", log};
};

} // namespace

TEST_F(MigrationWindow, OnlyViewsThatCanMigrateOpenTheWindow)
{
    PlainView plain;
    EXPECT_FALSE(OpenMigrateUserBookDialog("a", "b", &plain, &target));
    EXPECT_FALSE(OpenMigrateUserBookDialog("a", "b", &source, nullptr));
    SetMigrateUserBookDialogFactory({});
    EXPECT_FALSE(Open());
    ASSERT_TRUE(wxtest::Flush()); // a window the call queued would be up
    EXPECT_EQ(OpenDialog(), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(MigrationWindow, ButtonsCarryTheChangesAndTheLastOneFinishes)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(wxtest::Flush());
    Dlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), "Migrate User Costbook");
    EXPECT_EQ(dialog->FindWindow(Dlg::IDC_SOURCE_NAME)->GetLabel(), "Older.cbk");
    EXPECT_EQ(dialog->FindWindow(Dlg::IDC_TARGET_NAME)->GetLabel(), "Newer.cbk");
    EXPECT_FALSE(dialog->FindWindow(Dlg::IDC_MODIFY)->IsEnabled());
    EXPECT_TRUE(dialog->FindWindow(Dlg::IDC_REPLACE)->IsEnabled());
    EXPECT_EQ(app.GetStatusText(), "Click in the costbook where you want the change.");

    // The source view asks the rules (its task dialog) again: the buttons follow at idle time.
    source.canEdit = true;
    dialog->rules.EnableButtons();
    EXPECT_TRUE(wxtest::PumpUntil([&] { return dialog->FindWindow(Dlg::IDC_MODIFY)->IsEnabled(); }));

    // The second change has another type in the target: Replace is no longer offered.
    target.type = source.type + 1;
    ClickButton(dialog, Dlg::IDC_INSERT);
    EXPECT_FALSE(dialog->FindWindow(Dlg::IDC_REPLACE)->IsEnabled());

    m_prompt.Answer(platform::ui::IDNO);
    ClickButton(dialog, kIdCancel);
    EXPECT_EQ(OpenDialog(), dialog); // not done yet
    ClickButton(dialog, Dlg::IDC_SKIP);
    EXPECT_EQ(AskedTexts(), (std::vector<std::string>{"Done Migrating this Costbook?", "User costbook successfully migrated."}));
    EXPECT_TRUE(wxtest::PumpUntil([&] { return OpenDialog() == nullptr; }));
    EXPECT_EQ(app.GetStatusText(), "For Help, press F1");
    EXPECT_EQ(log, (std::vector<std::string>{"target: page 3", "source: task", "target: task", "target: insert",
                                             "target: page 5+", "source: no task", "target: no task",
                                             "source: frame 57602"}));
    EXPECT_TRUE(source.hidden);
}

// Escape on the keyboard presses Quit: the question whether migrating is done, and Yes ends it.
TEST_F(MigrationWindow, EscapeQuits)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(wxtest::Flush());
    Dlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    m_prompt.Answer(platform::ui::IDYES);
    const wxtest::KeyOutcome escape = wxtest::PressKeyInWindow(*dialog, WXK_ESCAPE);
    EXPECT_EQ(escape.buttons, std::vector<int>{kIdCancel}) << "focus in a " << escape.focus;
    EXPECT_TRUE(wxtest::PumpUntil([&] { return OpenDialog() == nullptr; }));
    ASSERT_FALSE(AskedTexts().empty());
    EXPECT_EQ(AskedTexts().front(), "Done Migrating this Costbook?");
}

TEST_F(MigrationWindow, NothingToMigrateReportsAndCloses)
{
    source.changes.clear();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(wxtest::Flush());
    EXPECT_EQ(AskedTexts(), (std::vector<std::string>{"There are no changes in the selected User Costbook to migrate."}));
    EXPECT_EQ(OpenDialog(), nullptr);
}
