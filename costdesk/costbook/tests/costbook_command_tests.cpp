// The user-costbook commands of a costbook (switch, new, migrate) and Costbook Properties, with
// scripted prompts, file answers and books of one series in a folder of the test's own.
#include "CostBookTestSupport.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"

#include "platform/file/file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One series (family 3100) in three years, and a book of another series.
constexpr uint16_t kThisBook = 31120, kEarlierBook = 31110, kLaterBook = 31130, kOtherSeries = 31200;

// Services that open an older costbook the way the application would, noting the migration
// state the open saw.
class MigrationServices : public CostBookServices {
public:
    // The opened document stays owned by `opened`, and the caller gets a bare pointer to it. A
    // failed open returns null and leaves `opened` as it was, while a second successful one
    // destroys the document before it.
    CDocument* OpenDocumentPath(const std::string& path) override
    {
        m_openedPaths.push_back(path);
        // Both statics are copied before OnOpenDocument runs, because the migration test expects
        // them cleared again once the command returns. Only a copy taken here can show what the
        // open had to work with.
        pendingSeen = CCostBookDoc::s_pendingMigrationPath;
        migrationSeen = CCostBookDoc::s_migrationInProgress;
        auto doc = std::make_unique<CCostBookDoc>();
        if (!doc->OnOpenDocument(path)) return nullptr;
        opened = std::move(doc);
        return opened.get();
    }
    // The arguments are kept for the test, then the base class gets the call too. A nonzero result
    // from the base gives 0; otherwise the sheet ends with the button in sheetAnswer.
    int ShowCostBookPropertySheet(const std::string& caption, const ObjectList& objects, const CLSID& clsid,
                                  int32_t zone) override
    {
        sheetObjects = objects.size();
        sheetZone = zone;
        sheetClass = clsid;
        return CTestDocumentServices::ShowCostBookPropertySheet(caption, objects, clsid, zone) ? 0 : sheetAnswer;
    }
    std::unique_ptr<CCostBookDoc> opened;
    std::string pendingSeen;
    bool migrationSeen = false;
    size_t sheetObjects = 0;
    // Starts at a value the properties test does not expect, so a sheet that was never shown
    // cannot pass for one shown with zone 1.
    int32_t sheetZone = -1;
    CLSID sheetClass{};
    // Cancel is the default, so a test must ask for OK before a sheet counts as accepted.
    int sheetAnswer = ui::IDCANCEL;
};

class CostBookCommandTest : public CostBookTest {
protected:
    // Puts this fixture's services in place of those of the base fixture but keeps the same user
    // book and program folders, so both work on the same files. The earlier locator is kept for
    // the destructor to put back.
    CostBookCommandTest()
    {
        SetDocumentServices(&migration);
        migration.userBookFolder = services.userBookFolder;
        migration.programFolder = services.programFolder;
        migration.m_extractReported = true;
        previousLocator = SetCostbookLocator(&CostBookLocator());
    }
    // The documents are closed here, while the locator and the services are still in place. A test
    // may end with no user costbook attached or without a migration, hence the two conditions.
    ~CostBookCommandTest() override
    {
        if (doc.IsUserBookAttached()) doc.OnCloseDocument();
        if (migration.opened) migration.opened->OnCloseDocument();
        SetCostbookLocator(previousLocator);
    }

    // Code, family and year are set separately, so a caller must pass values that fit together.
    // The title carries the year, as in "Series 2025", which lets the migration test tell two
    // books apart by title.
    std::string WriteBook(const std::string& name, uint16_t code, uint32_t family, uint32_t year)
    {
        auto writer = Book(1, 3);
        writer.header.Book().SetBookCode(code);
        writer.header.SetFamily(family);
        writer.header.SetYear(year);
        writer.header.SetLongTitle("Series " + std::to_string(year));
        return Save(writer, name);
    }
    // Writes this book, its neighbours of 2025 and 2027, and one of family 3200. That last one is
    // dated 2020, so it is older than this book and yet no earlier edition of it. A failed ASSERT
    // here ends only this helper, not the test that called it.
    void Open()
    {
        bookPath = WriteBook("This.cbk", kThisBook, 3100, 2026);
        WriteBook("Earlier.cbk", kEarlierBook, 3100, 2025);
        WriteBook("Later.cbk", kLaterBook, 3100, 2027);
        WriteBook("Other.cbk", kOtherSeries, 3200, 2020);
        ASSERT_TRUE(doc.OnOpenDocument(bookPath));
        ASSERT_TRUE(doc.IsUserBookAttached());
    }
    // A closed user costbook of a book.
    std::string UserBook(const std::string& name, uint16_t code)
    {
        // Call this after Open, since the record count comes from the header of the open book. The
        // file is closed before its path is returned, so the command under test opens it afresh.
        const std::string path = Path(name);
        CUserCostBook book;
        EXPECT_TRUE(book.Create(path, "title", code, doc.GetCostbookHeader().GetRecordCount()));
        EXPECT_TRUE(book.Close());
        return path;
    }
    // Gives an empty string when no user costbook is attached, so a comparison with a real path
    // fails instead of reading through a null pointer.
    std::string AttachedPath() const { return doc.GetUserCostBook() ? doc.GetUserCostBook()->GetPath() : ""; }

    MigrationServices migration;
    ICostbookLocator* previousLocator = nullptr;
    CCostBookDoc doc;
    std::string bookPath;
};

TEST_F(CostBookCommandTest, SwitchingAttachesOnlyAUserCostBookOfThisBook)
{
    Open();
    const std::string mine = UserBook("mine.ubk", kThisBook);
    // This is the file the scripted file prompt will return to the command.
    migration.m_fileAnswers = {mine};
    doc.OnSwitchUserCostBook();
    EXPECT_EQ(AttachedPath(), mine);
    EXPECT_TRUE(prompt.Asked().empty());

    struct Case {
        const char* name;
        uint16_t code;
        unsigned message;
    };
    // With this book at 31120, codes 31200 and 31130 are both refused as the wrong book, although
    // 31130 belongs to the same series. Only 31110, the earlier edition, leads to the offer to
    // migrate.
    for (const Case& c : {Case{"other.ubk", kOtherSeries, IDS_UBK_WRONG_BOOK},
                          Case{"later.ubk", kLaterBook, IDS_UBK_WRONG_BOOK},
                          Case{"earlier.ubk", kEarlierBook, IDS_COSTBOOK_MIGRATE_OFFER}}) {
        SCOPED_TRACE(c.name);
        prompt.Clear();
        // Declines the offer in the last case, so that case too must end without a migration.
        prompt.Answer(ui::IDNO);
        migration.m_fileAnswers = {UserBook(c.name, c.code)};
        doc.OnSwitchUserCostBook();
        ASSERT_EQ(prompt.Asked().size(), 1u);
        // The two messages come from different string tables, so the loader has to be chosen along
        // with the message.
        const std::string expected =
            c.message == IDS_UBK_WRONG_BOOK ? LoadUserBookString(c.message) : LoadDocumentString(c.message);
        EXPECT_EQ(prompt.Asked()[0].text, expected);
        // The user costbook attached before the loop must survive each refusal, so the code is
        // checked before the current file is let go.
        EXPECT_EQ(AttachedPath(), mine);
        EXPECT_TRUE(migration.m_openedPaths.empty());
    }
}

TEST_F(CostBookCommandTest, AUserCostBookOfThisBookThatDoesNotOpenLeavesTheBookWithoutOne)
{
    Open();
    const std::string damaged = UserBook("damaged.ubk", kThisBook);
    std::filesystem::resize_file(damaged, 266); // the header stays, the record table goes
    migration.m_fileAnswers = {damaged};
    doc.OnSwitchUserCostBook();
    EXPECT_EQ(Asked(IDS_COSTBOOK_CANNOT_OPEN_UBK), 1);
    // Unlike a file with the wrong code, this one passes the check and fails only when it is
    // opened. By then the previous user costbook is gone, so none is attached.
    EXPECT_FALSE(doc.IsUserBookAttached());
}

TEST_F(CostBookCommandTest, CancelInTheSavePromptKeepsTheCurrentUserCostBook)
{
    Open();
    const std::string before = AttachedPath();
    // The modified flag is what brings up the save prompt that the scripted Cancel answers.
    doc.SetModifiedFlag(TRUE);
    migration.m_fileAnswers = {UserBook("mine.ubk", kThisBook)};
    prompt.Answer(ui::IDCANCEL);
    doc.OnSwitchUserCostBook();
    EXPECT_EQ(AttachedPath(), before);
    // Cancel must leave the unsaved state alone as well as the path, or a later close would not
    // ask about the changes.
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(CostBookCommandTest, AFailedRevertStillReleasesTheOldFileBeforeTheSwitch)
{
    Open();
    const std::string old = AttachedPath();
    // Without its backup copy the revert cannot put the file back.
    std::filesystem::remove(doc.GetUserCostBook()->GetBackupPath());
    doc.SetModifiedFlag(TRUE);
    migration.m_fileAnswers = {UserBook("mine.ubk", kThisBook)};
    prompt.Answer(ui::IDNO); // no: revert
    doc.OnSwitchUserCostBook();
    EXPECT_EQ(AttachedPath(), Path("mine.ubk"));
    // The first prompt is the question about saving, the second the report that the revert failed.
    // The switch goes ahead in spite of it.
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[1].text, "Unable to Revert User Costbook Changes");

    // A separate process tries to open the old file for exclusive use, so the answer does not
    // depend on what the test's own process may do with a file it holds itself.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        CFile file;
        // _exit ends the child at once, without running exit handlers or flushing buffers copied
        // from the parent. The exit code carries the result: 0 if the open worked, 1 if not.
        _exit(file.Open(old, CFile::modeReadWrite | CFile::shareExclusive) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CostBookCommandTest, NewUserCostBookIsAttachedOrReports167)
{
    Open();
    migration.m_fileAnswers = {Path("fresh.ubk")};
    doc.OnNewUserCostBook();
    EXPECT_EQ(AttachedPath(), Path("fresh.ubk"));

    // The folder does not exist, so the file cannot be created. The user costbook from the first
    // half is already released by then, and the book ends with none.
    migration.m_fileAnswers = {Path("missing/folder/x.ubk")};
    doc.OnNewUserCostBook();
    EXPECT_EQ(Asked(IDS_COSTBOOK_CANNOT_CREATE_UBK), 1);
    EXPECT_FALSE(doc.IsUserBookAttached());
}

TEST_F(CostBookCommandTest, MigrationChecksComeInTheirOrder)
{
    Open();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first case reads it.
    std::ofstream(Path("junk.ubk")) << "not a user costbook";
    struct Case {
        std::string file;
        unsigned message;
    };
    // Each file is meant to stop at a different point: junk is no user costbook, 31200 is of
    // another series, and 31130 is newer. The book's own 31120 counts as not older too, so an
    // equal code is refused.
    const std::vector<Case> cases = {
        {Path("junk.ubk"), IDS_COSTBOOK_MIGRATE_INVALID_UBK},
        {UserBook("other.ubk", kOtherSeries), IDS_COSTBOOK_MIGRATE_OTHER_SERIES},
        {UserBook("later.ubk", kLaterBook), IDS_COSTBOOK_MIGRATE_NOT_OLDER},
        {UserBook("this.ubk", kThisBook), IDS_COSTBOOK_MIGRATE_NOT_OLDER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        prompt.Clear();
        doc.MigrateUserCostBook(c.file);
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, LoadDocumentString(c.message));
        // The mask 0xF0 keeps just the icon bits of the message box type, so the buttons do not
        // affect the comparison.
        EXPECT_EQ(prompt.Asked()[0].type & 0xF0u, static_cast<unsigned>(ui::MB_ICONSTOP));
    }
    EXPECT_TRUE(migration.m_openedPaths.empty());
}

TEST_F(CostBookCommandTest, WithoutTheOlderBookTheUserChoosesItAndItIsChecked)
{
    Open();
    const std::string earlierUbk = UserBook("earlier.ubk", kEarlierBook);
    const std::string earlierBook = Path("Earlier.cbk");
    // Under its new name the earlier book is no longer found, which forces the command to ask for
    // it. The file itself stays whole for the last part of the test.
    std::filesystem::rename(earlierBook, Path("elsewhere.bin"));
    std::ofstream(Path("broken.cbk")) << "nothing";

    // The messages are listed in the order they appear: first that the book was not found, then,
    // if a file was chosen, what is wrong with it.
    struct Case {
        std::string answer;
        std::vector<unsigned> messages;
    };
    // An empty answer ends after the first message. The broken file adds the report of a corrupt
    // page, and Other.cbk can be read but has code 31200 where 31110 is needed.
    const std::vector<Case> cases = {
        {"", {IDS_COSTBOOK_MIGRATE_NO_BOOK}},
        {Path("broken.cbk"), {IDS_COSTBOOK_MIGRATE_NO_BOOK, IDS_COSTBOOK_PAGE_CORRUPT}},
        {Path("Other.cbk"), {IDS_COSTBOOK_MIGRATE_NO_BOOK, IDS_COSTBOOK_MIGRATE_WRONG_BOOK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        prompt.Clear();
        migration.m_fileAnswers = {c.answer};
        doc.MigrateUserCostBook(earlierUbk);
        // The count is asserted before the loop, which would otherwise index past the prompts if
        // one were missing.
        ASSERT_EQ(prompt.Asked().size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(prompt.Asked()[i].text, LoadDocumentString(c.messages[i]));
        EXPECT_TRUE(migration.m_openedPaths.empty());
    }

    // The chosen book of the right code is opened for the migration.
    std::filesystem::rename(Path("elsewhere.bin"), Path("moved.cbk"));
    prompt.Clear();
    migration.m_fileAnswers = {Path("moved.cbk")};
    doc.MigrateUserCostBook(earlierUbk);
    // The list must match exactly: one open, of the chosen file. The name moved.cbk plays no part,
    // since the code inside the book decides.
    EXPECT_EQ(migration.m_openedPaths, std::vector<std::string>{Path("moved.cbk")});
}

TEST_F(CostBookCommandTest, AMigrationOpensTheOlderBookWithTheUserCostBookAndSplitsTheFrames)
{
    Open();
    HintView view;
    // The view is a local object and the document belongs to the fixture, so it has to be removed
    // again before the test ends.
    doc.AddObserver(&view);
    const std::string earlierUbk = UserBook("earlier.ubk", kEarlierBook);
    migration.m_fileAnswers = {earlierUbk};
    prompt.Answer(ui::IDYES);
    doc.OnSwitchUserCostBook(); // offers the migration (190)
    EXPECT_EQ(Asked(IDS_COSTBOOK_MIGRATE_OFFER), 1);

    ASSERT_EQ(migration.m_openedPaths.size(), 1u);
    EXPECT_EQ(std::filesystem::path(migration.m_openedPaths[0]).filename(), "Earlier.cbk");
    // The path and the flag were set while the older book opened, and the two checks after these
    // find them cleared. A leftover path could otherwise reach the next book to be opened.
    EXPECT_EQ(migration.pendingSeen, earlierUbk);
    EXPECT_TRUE(migration.migrationSeen);
    EXPECT_TRUE(CCostBookDoc::s_pendingMigrationPath.empty());
    EXPECT_FALSE(CCostBookDoc::s_migrationInProgress);

    ASSERT_NE(migration.opened, nullptr);
    EXPECT_EQ(migration.opened->GetUserCostBook()->GetPath(), earlierUbk);
    ASSERT_EQ(migration.m_splits.size(), 1u);
    // The order within the pair counts: the current document comes first and the older one second.
    // The titles passed to the dialog run the other way, older before current.
    EXPECT_EQ(migration.m_splits[0].first, &doc);
    EXPECT_EQ(migration.m_splits[0].second, migration.opened.get());
    ASSERT_EQ(migration.m_migrationDialogs.size(), 1u);
    EXPECT_EQ(migration.m_migrationDialogs[0].first, "Series 2025");
    EXPECT_EQ(migration.m_migrationDialogs[0].second, "Series 2026");
    doc.RemoveObserver(&view);
}

TEST_F(CostBookCommandTest, TheMigrateItemNeedsAnEditableUserCostBook)
{
    Open();
    CostBookCommandState state = doc.OnUpdateMigrateUserCostBook();
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.text, "Migrate Old User Costbook");

    // SaveModified, answered with No, leaves the document without a user costbook, which is the
    // state the second half needs.
    prompt.Answer(ui::IDNO);
    doc.SaveModified();
    ASSERT_FALSE(doc.IsUserBookAttached());
    state = doc.OnUpdateMigrateUserCostBook();
    EXPECT_FALSE(state.enabled);
    EXPECT_TRUE(state.text.empty());
}

TEST_F(CostBookCommandTest, CostBookPropertiesShowThePlugInsPages)
{
    FakeHost host;
    host.zone = 12;
    host.objects.push_back(platform::com::ComPtr<platform::com::IUnknown>(new FakeMatrixObject));
    auto writer = Book(1, 3);
    // The id in the header and the key in m_matrixHosts must agree, or the document would not find
    // the host.
    writer.header.SetMatrixId(kOtherPlugin);
    writer.header.SetLongTitle("Plumbing");
    host.zone = 1; // chosen: no zone prompt at open
    migration.m_matrixHosts[kOtherPlugin] = &host;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "m.cbk")));

    EXPECT_TRUE(doc.OnUpdateCostBookProperties().enabled);
    migration.sheetAnswer = ui::IDOK;
    doc.OnCostBookProperties();
    EXPECT_EQ(migration.m_propertyCaptions, std::vector<std::string>{"Plumbing Properties"});
    EXPECT_EQ(migration.sheetObjects, 1u);
    EXPECT_EQ(migration.sheetZone, 1);
    // OK reports one change of settings. The Cancel further down must leave this count at 1, since
    // the list grows over the whole test.
    EXPECT_EQ(migration.m_matrixSettingsChanged.size(), 1u);

    migration.sheetAnswer = ui::IDCANCEL;
    doc.OnCostBookProperties();
    EXPECT_EQ(migration.m_matrixSettingsChanged.size(), 1u);

    host.available = false;
    EXPECT_FALSE(doc.OnUpdateCostBookProperties().enabled);
    // A host that is registered but unavailable and a host that is not registered at all must both
    // disable the item.
    migration.m_matrixHosts.clear();
    EXPECT_FALSE(doc.OnUpdateCostBookProperties().enabled);

    SetMachine("Settings", "MatrixFeatures", 0);
    const CostBookCommandState off = doc.OnUpdateCostBookProperties();
    EXPECT_FALSE(off.enabled);
    EXPECT_TRUE(off.removeWithSeparator);
    migration.m_matrixHosts[kOtherPlugin] = &host;
    doc.OnCostBookProperties();
    // The two captions are from the OK run and the Cancel run, so this third call showed no sheet.
    EXPECT_EQ(migration.m_propertyCaptions.size(), 2u);
    ClearMachine("Settings", "MatrixFeatures");
}

} // namespace
