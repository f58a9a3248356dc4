// The costbook menu's user-costbook commands (switch, new, migrate an earlier year's user
// costbook) and the Costbook Properties sheet of the book's area-factor plug-in. Every window
// they need (file prompt, frames, the migration dialog, the sheet) is the application's,
// reached through CDocumentServices.
#include "costdesk/costbook/CostBookDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "platform/base/base.h"
#include "platform/ui/ui.h"

#include <filesystem>

namespace ui = platform::ui;

namespace {

int Message(unsigned id, unsigned style = ui::MB_OK) { return ui::MessageBox(LoadDocumentString(id), {}, style); }

// Resets the program-wide migration state however the open ends.
class MigrationScope {
public:
    // OpenUserCostBook takes this path ahead of the remembered one, and OnOpenDocument posts no
    // jump to the start page while the flag is set.
    explicit MigrationScope(const std::string& path)
    {
        CCostBookDoc::s_pendingMigrationPath = path;
        CCostBookDoc::s_migrationInProgress = true;
    }
    ~MigrationScope()
    {
        CCostBookDoc::s_migrationInProgress = false;
        CCostBookDoc::s_pendingMigrationPath.clear();
    }
    MigrationScope(const MigrationScope&) = delete;
    MigrationScope& operator=(const MigrationScope&) = delete;
};

} // namespace

// ---- switching ----

void CCostBookDoc::OnSwitchUserCostBook()
{
    // Replaces the attached user costbook by a file the user picks. A file that matches this book
    // is opened at once, one from an earlier edition of the same family is offered for migration,
    // and anything else gets the wrong-book message.
    CDocumentServices& services = DocumentServices();
    std::string path;
    if (!services.PromptForFile(path, 10, IDS_COSTBOOK_OPEN_UBK_TITLE, 0x100C, true)) return;
    const uint16_t code = GetBookCode();
    if (CUserCostBook::FileMatchesBook(path, code)) {
        // SaveModified closes the current one (its file closed and unlocked even when a revert
        // fails) before another is attached.
        if (m_userBook && !SaveModified()) return;
        // Opened apart from m_userBook and attached only on success. After a failure the document
        // stays without a user costbook, since SaveModified has already detached the earlier one.
        auto book = std::make_unique<CUserCostBook>(this);
        if (book->Open(path, code)) {
            AttachUserBook(std::move(book));
        } else {
            book.reset();
            Message(IDS_COSTBOOK_CANNOT_OPEN_UBK);
        }
        {
            CWaitCursor wait;
            // Done after a failed open too: the loaded pages may still carry lines of the user
            // costbook that was just detached.
            RebuildPages(m_firstLoadedPage + 1, kJump, kForceReload);
        }
        if (!AreUpdatesSuspended()) UpdateAllViews(nullptr, 0, nullptr);
        return;
    }

    // An earlier edition of this book's series is offered for migration.
    if (const uint32_t fileCode = CUserCostBook::GetFileBookCode(path); fileCode != 0 && fileCode <= 0xFFFF) {
        const CostbookTitleRecord* mine = GetTitleRecord();
        const int32_t family = mine ? mine->familyCode : 0;
        const uint16_t year = mine ? mine->editionYear : 0;
        const CostbookTitleRecord* theirs = GetCostbookTitle(static_cast<uint16_t>(fileCode), GetPathName());
        // Only a strictly earlier year qualifies: for a 2020 book a 2019 file is offered, while a
        // 2020 or 2021 one falls through to the wrong-book message.
        if (mine && theirs && theirs->familyCode == family && theirs->editionYear < year) {
            if (Message(IDS_COSTBOOK_MIGRATE_OFFER, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
                MigrateUserCostBook(path);
            return;
        }
    }
    ui::MessageBox(LoadUserBookString(IDS_UBK_WRONG_BOOK));
}

// ---- a new user costbook ----

void CCostBookDoc::OnNewUserCostBook()
{
    if (!AllowsNewUserBook()) return;
    CDocumentServices& services = DocumentServices();
    std::string path;
    if (!services.PromptForFile(path, 10, IDS_COSTBOOK_CREATE_UBK_TITLE, 0x000E, false)) return;
    // Settled before the new file is made: when the user cancels or keeps the old book open,
    // nothing is created and that book stays attached.
    if (m_userBook && !SaveModified()) return;
    // The save dialog asked before it let the user choose an existing file: only then is it
    // replaced.
    std::error_code error;
    // The error_code overload does not throw on a file system error; it gives false, and Create is
    // then told not to replace.
    const bool replace = std::filesystem::exists(platform::NativePath(path), error);
    auto book = std::make_unique<CUserCostBook>(this);
    if (!book->Create(path, GetLongTitle(), GetBookCode(), m_header->GetRecordCount(), replace)) {
        book->Close();
        book.reset();
        Message(IDS_COSTBOOK_CANNOT_CREATE_UBK);
        return;
    }
    AttachUserBook(std::move(book));
    RebuildPages(m_firstLoadedPage + 1, kJump, kForceReload);
    if (!AreUpdatesSuspended()) UpdateAllViews(nullptr, 0, nullptr);
}

// ---- migration ----

CostBookCommandState CCostBookDoc::OnUpdateMigrateUserCostBook()
{
    CostBookCommandState state;
    if (!m_attached || !m_editable) return state;
    state.text = LoadDocumentString(IDS_COSTBOOK_MIGRATE_MENU_TEXT);
    // The migration compares family and edition year, which come from the title record, so without
    // one the command is not enabled.
    state.enabled = GetTitleRecord() != nullptr;
    return state;
}

void CCostBookDoc::OnMigrateUserCostBook()
{
    std::string path;
    if (DocumentServices().PromptForFile(path, 10, IDS_COSTBOOK_MIGRATE_SELECT_UBK, 0x500C, true))
        MigrateUserCostBook(path);
}

// Checks that the file belongs to an earlier edition of this series, finds that edition's
// costbook, opens it with the file as its pending user costbook and starts the migration between
// the two documents. A failed check shows a message and opens nothing.
void CCostBookDoc::MigrateUserCostBook(const std::string& path)
{
    CDocumentServices& services = DocumentServices();
    const unsigned stop = ui::MB_OK | ui::MB_ICONSTOP;
    const uint32_t fileCode = CUserCostBook::GetFileBookCode(path);
    const CostbookTitleRecord* mine = GetTitleRecord();
    const int32_t family = mine ? mine->familyCode : 0;
    const uint16_t year = mine ? mine->editionYear : 0;
    const CostbookTitleRecord* theirs =
        fileCode != 0 && fileCode <= 0xFFFF ? GetCostbookTitle(static_cast<uint16_t>(fileCode), GetPathName())
                                            : nullptr;
    if (!mine || !theirs) {
        Message(IDS_COSTBOOK_MIGRATE_INVALID_UBK, stop);
        return;
    }
    if (theirs->familyCode != family) {
        Message(IDS_COSTBOOK_MIGRATE_OTHER_SERIES, stop);
        return;
    }
    if (theirs->editionYear >= year) {
        Message(IDS_COSTBOOK_MIGRATE_NOT_OLDER, stop);
        return;
    }
    const uint32_t code = CUserCostBook::GetFileBookCode(path);
    if (code == 0) {
        ui::MessageBox(LoadUserBookString(IDS_UBK_CORRUPT), {}, stop);
        return;
    }

    std::string olderBook;
    if (!FindCostBookByCode(olderBook, static_cast<uint16_t>(code), GetPathName())) {
        Message(IDS_COSTBOOK_MIGRATE_NO_BOOK);
        if (!services.PromptForFile(olderBook, 9, IDS_COSTBOOK_MIGRATE_SELECT_BOOK, 0x500C, true)) return;
        std::unique_ptr<CCostbookHeader> header = ReadCostBookHeader(olderBook);
        // 0 stands for a header that could not be read as well as for a book whose code is 0; both
        // are refused.
        const uint16_t chosen = header ? header->Book().GetBookCode() : 0;
        if (chosen == 0) {
            Message(IDS_COSTBOOK_PAGE_CORRUPT, stop);
            return;
        }
        // The same series is not enough here: the picked costbook must have the very code found in
        // the user file.
        if (chosen != code) {
            Message(IDS_COSTBOOK_MIGRATE_WRONG_BOOK, stop);
            return;
        }
    }

    CDocument* opened = nullptr;
    {
        // The scope ends with the open, before StartMigration, so a costbook opened later goes
        // back to its own remembered user file.
        MigrationScope migrating(path);
        opened = services.OpenDocumentPath(olderBook);
    }
    // A null result or a document of another kind becomes null in the cast, and no migration is
    // started.
    if (auto* older = dynamic_cast<CCostBookDoc*>(opened)) StartMigration(older);
}

void CCostBookDoc::StartMigration(CCostBookDoc* older)
{
    if (!older) return;
    CDocumentServices& services = DocumentServices();
    services.SplitTopBottom(this, older);
    // The older edition comes first and this document second, for the titles and the views alike.
    services.ShowMigrateUserBookDialog(older->GetLongTitle(), GetLongTitle(), older->GetObserver(0), GetObserver(0));
}

// ---- costbook properties ----

CostBookCommandState CCostBookDoc::OnUpdateCostBookProperties()
{
    CostBookCommandState state;
    CDocumentServices& services = DocumentServices();
    if (!services.MatrixFeatures()) {
        state.removeWithSeparator = true;
        return state;
    }
    if (!HasMatrixId()) return state;
    CMatrixHost* host = services.GetMatrixHost(GetCostbookHeader().GetMatrixId(), true);
    state.enabled = host && host->IsMatrixAvailable();
    return state;
}

void CCostBookDoc::OnCostBookProperties()
{
    CDocumentServices& services = DocumentServices();
    // The conditions of the update handler are tested again, so a call that bypasses the menu
    // state does nothing.
    if (!services.MatrixFeatures() || !HasMatrixId()) return;
    const CLSID matrixId = GetCostbookHeader().GetMatrixId();
    CMatrixHost* host = services.GetMatrixHost(matrixId, true);
    if (!host) return;
    CDocumentServices::ObjectList objects;
    host->AddPropertyObject(objects);
    const std::string caption = GetLongTitle() + " Properties";
    // Only OK passes the edited objects on; with any other answer they are dropped on return.
    if (services.ShowCostBookPropertySheet(caption, objects, matrixId, host->GetDefaultZone()) == ui::IDOK)
        services.MatrixSettingsChanged(matrixId, objects);
}
