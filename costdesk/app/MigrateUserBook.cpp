/*
 * Walks the user-costbook changes of a source view and lets the user copy each into a target view,
 * store and copy it, edit it or pass it. Opening goes through an installed factory that builds the
 * window and returns its rules; plain costbook views are first wrapped in adapters that the window
 * owns. Start finds the first change and registers the dialog with both views, the button handlers
 * share one position that Advance moves, and Finish detaches the views and ends the window.
 */
#include "costdesk/app/MigrateUserBook.h"

#include "costdesk/app/EstimatorApp.h"
#include "costdesk/app/CostBookViewMigration.h"
#include "platform/ui/ui.h"

namespace ui = platform::ui;
using namespace migration_commands;

namespace {
// A function-local static is built on first use, so the factory can be installed at any point of
// start-up. It is empty until then, which OpenMigrateUserBookDialog tests.
MigrateUserBookDialogFactory& DialogFactory()
{
    static MigrateUserBookDialogFactory factory;
    return factory;
}

void RegisterMigrationStrings()
{
    ui::Strings().Add({
        {IDS_MIGRATE_CLICK_TARGET, "Click in the costbook where you want the change."},
        {IDS_MIGRATE_DONE, "User costbook successfully migrated."},
        {IDS_MIGRATE_QUIT, "Done Migrating this Costbook?"},
        {IDS_MIGRATE_NOTHING, "There are no changes in the selected User Costbook to migrate."},
        {IDS_IDLE_PROMPT, "For Help, press F1"},
    });
}
} // namespace

void CMigrateUserBookRules::Status(UINT id) const
{
    if (postStatusText)
        postStatusText(id);
}

void CMigrateUserBookRules::Start()
{
    RegisterMigrationStrings();
    // The null tests come before the search, so a missing view ends in the same way as a source
    // without changes. The search fills m_position.
    if (m_source && m_target && m_source->ShowFirstUserChange(m_position)) {
        m_target->ShowPageAt(m_position, false);
        // Compares the current paragraphs, so it comes after both views were moved to the change.
        EnableButtons();
        m_source->SetTaskDialog(this);
        m_target->SetTaskDialog(this);
        Status(IDS_MIGRATE_CLICK_TARGET);
        return;
    }
    ui::MessageBoxId(IDS_MIGRATE_NOTHING, ui::MB_OK);
    Finish();
}

void CMigrateUserBookRules::EnableButtons()
{
    modifyEnabled = m_source && m_source->CanEditCurrentCostLine();
    replaceEnabled =
        m_source && m_target && m_source->GetCurrentParagraphType() == m_target->GetCurrentParagraphType();
}

void CMigrateUserBookRules::OnModify()
{
    // The position does not advance, so the edited change is still the one the next Insert,
    // Replace or Skip acts on.
    if (m_source)
        m_source->SendCommand(ID_CHANGE_COST_LINE);
}

void CMigrateUserBookRules::Advance(bool afterInsert)
{
    if (finished)
        return;
    // Copied by value before the search, which overwrites the same anchor in place.
    const int32_t record = CMigrationView::RecordIndex(m_position);
    if (m_source->ShowUserChange(m_position)) {
        // After an insert, a change of the same or the following record is where the target is.
        const int32_t next = CMigrationView::RecordIndex(m_position);
        // With record 4 just inserted, a next change in record 4 or 5 leaves the target where it
        // is, while record 7 shows its page. After a skip the page is shown for whatever record
        // comes next.
        if (!afterInsert || (next != record && next != record + 1))
            m_target->ShowPageAt(m_position, true);
        EnableButtons();
        return;
    }
    ui::MessageBoxId(IDS_MIGRATE_DONE, ui::MB_OK);
    Finish();
}

void CMigrateUserBookRules::OnSkip()
{
    Advance(false);
}

void CMigrateUserBookRules::OnInsert()
{
    if (finished)
        return;
    const int page = m_target->DuplicateCurrentParagraph(*m_source);
    // The offset is the copy's page minus the change's page: a change on page 120 whose copy lands
    // on page 123 stores 3. It is set before Advance, which hands this anchor to the search and
    // then to the target.
    CMigrationView::PageOffset(m_position) = page - CMigrationView::ChangePage(m_position);
    Advance(true);
}

void CMigrateUserBookRules::OnReplace()
{
    if (finished)
        return;
    // Must precede OnInsert, which moves the source on to the next change; afterwards its current
    // paragraph would be a different one.
    m_target->StoreCurrentParagraphInUserBook(*m_source);
    OnInsert();
}

void CMigrateUserBookRules::OnQuit()
{
    RegisterMigrationStrings();
    if (ui::MessageBoxId(IDS_MIGRATE_QUIT, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
        Finish();
}

void CMigrateUserBookRules::OnActivate()
{
    for (CMigrationView* view : {m_source, m_target}) {
        if (!view)
            continue;
        view->SetHideSelection(false);
        view->RedrawCaretIfNoSelection();
    }
    Status(IDS_MIGRATE_CLICK_TARGET);
}

void CMigrateUserBookRules::Finish()
{
    if (finished)
        return;
    // Set before the calls below, so a handler reached again from them returns at once.
    finished = true;
    for (CMigrationView* view : {m_source, m_target}) {
        if (!view)
            continue;
        view->ClearTaskDialog();
        view->SetHideSelection(true);
    }
    Status(IDS_IDLE_PROMPT);
    if (m_source)
        m_source->PostFrameCommand(ID_FILE_CLOSE);
    // Without a hasEstimateWindow callback the choice falls to the costbook window, as when no
    // estimate is open.
    if (postMainFrameCommand)
        postMainFrameCommand(hasEstimateWindow && hasEstimateWindow() ? ID_WINDOW_SPLIT : ID_WINDOW_COSTBOOK);
    // Comes last because it ends the window that holds these rules.
    if (destroyWindow)
        destroyWindow();
}

void SetMigrateUserBookDialogFactory(MigrateUserBookDialogFactory factory)
{
    DialogFactory() = std::move(factory);
}

namespace {
struct CostBookMigrationViews {
    CostBookMigrationViews(CCostBookView& source, CCostBookView& target)
        : source(source), target(target), sourceBook(source), targetBook(target)
    {
        // The frame of a view is the window layer's: the view posts the command to it.
        this->source.postFrameCommand = [&source](UINT command) { source.PostFrameCommand(command); };
        // The member reached through this-> is the adapter; the captured name is the constructor's
        // parameter, the costbook view itself.
        this->target.postFrameCommand = [&target](UINT command) { target.PostFrameCommand(command); };
    }
    // Runs when the last owner lets go, and removes the closing handlers, which hold a raw pointer
    // to this object.
    ~CostBookMigrationViews() { Release(); }
    // Stops both views calling back; after a view went away neither is touched again.
    void Release()
    {
        if (released) return;
        released = true;
        sourceBook.SetClosingHandler(nullptr);
        targetBook.SetClosingHandler(nullptr);
    }
    CCostBookMigrationView source, target;
    CCostBookView& sourceBook;
    CCostBookView& targetBook;
    bool released = false;
};
} // namespace

bool OpenMigrateUserBookDialog(const std::string& sourceName, const std::string& targetName,
                               CDocumentObserver* sourceView, CDocumentObserver* targetView)
{
    if (!DialogFactory()) return false;
    auto* source = dynamic_cast<CMigrationView*>(sourceView);
    auto* target = dynamic_cast<CMigrationView*>(targetView);
    // Views that migrate themselves need no adapters, so the dialog gets nothing to own.
    if (source && target) return DialogFactory()(sourceName, targetName, *source, *target, nullptr) != nullptr;

    auto* sourceBook = dynamic_cast<CCostBookView*>(sourceView);
    auto* targetBook = dynamic_cast<CCostBookView*>(targetView);
    // A mixed pair, one migration view and one costbook view, is refused here as well.
    if (!sourceBook || !targetBook) return false;
    auto views = std::make_shared<CostBookMigrationViews>(*sourceBook, *targetBook);
    CMigrateUserBookRules* rules = DialogFactory()(sourceName, targetName, views->source, views->target, views);
    if (!rules) return false;
    // Set before the dialog starts (from its event loop) and attaches itself to the views.
    views->source.enableDialogButtons = [rules] { rules->EnableButtons(); };
    views->target.enableDialogButtons = [rules] { rules->EnableButtons(); };
    // A costbook window closed during the migration ends it: the dialog would otherwise keep
    // working on a view that is gone.
    auto onClosing = [v = views.get(), rules] {
        v->sourceBook.ClearTaskDialog();
        v->targetBook.ClearTaskDialog();
        v->Release();
        // Finish is bypassed, so no closing or window command is posted, and the flag keeps the
        // dialog's destructor away from the views.
        rules->finished = true;
        if (rules->destroyWindow) rules->destroyWindow();
    };
    sourceBook->SetClosingHandler(onClosing);
    targetBook->SetClosingHandler(onClosing);
    return true;
}

void CEstimatorApp::ShowMigrateUserBookDialog(const std::string& olderTitle, const std::string& newerTitle,
                                              CDocumentObserver* olderView, CDocumentObserver* newerView)
{
    OpenMigrateUserBookDialog(olderTitle, newerTitle, olderView, newerView);
}
