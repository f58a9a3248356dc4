// The costbook document's open and close: per-book profile, start page, default costbook,
// failures, the user costbook at open and at close, the zone prompt, the title, craft rates and
// the small rules other windows ask of it.
#include "CostBookTestSupport.h"

#include "costdesk/costbook/UserBookFiles.h"

namespace {

// The long title of the books these tests write, which is also the name of their profile section.
const std::string kSection = "Test Costbook";

// A user value as text: numbers in decimal, "<none>" when absent.
std::string UserProfile(const std::string& section, const std::string& key)
{
    const reg::AppProfile& profile = *reg::AppProfile::Current();
    // -999 marks "no number here", and the text is read next. A test must therefore not store -999
    // itself, as it would not come back as a number.
    const int number = static_cast<int>(profile.GetProfileInt(section, key, -999));
    if (number != -999) return std::to_string(number);
    return profile.GetProfileString(section, key, "<none>");
}

// A title of 128 dots gives the book no profile section. The section is filled by hand beforehand
// to show that the open does not read it and the close does not change it.
TEST_F(CostBookTest, PlaceholderTitleReadsDefaultsAndWritesNothing)
{
    auto writer = Book(1, 6);
    writer.header.SetLongTitle(std::string(128, '.'));
    writer.header.SetHelpPage(4);
    const std::string path = Save(writer, "dots.cbk");
    const std::string section(128, '.');
    // Each stored value differs from what the document is expected to use, so a read of this
    // section would change a result below: ShowPictures is stored as 0 but must come out as 1.
    profile.WriteProfileInt(section, "ShowPictures", 0);
    profile.WriteProfileInt(section, "LastSeenPage", 5);
    profile.WriteProfileInt(section, "StartAtHelpPage", 0);

    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_FALSE(doc.HasProfileSection());
    EXPECT_EQ(doc.GetShowPictures(), 1);
    // StartAtHelpPage read as its default 1: the help page wins over the stored LastSeenPage.
    ASSERT_EQ(services.m_postedCommands, std::vector<unsigned>{ID_COSTBOOK_WINDOW});
    // Page 3 differs from the stored 5, so a write at close would be noticed.
    doc.SetLastSeenPage(3);
    doc.OnCloseDocument();
    EXPECT_EQ(UserProfile(section, "LastSeenPage"), "5");
    EXPECT_EQ(UserProfile(section, "StartAtHelpPage"), "0");
    // An ordinary close writes these two keys, so their absence shows that the whole write was
    // skipped, not just the page.
    EXPECT_EQ(UserProfile(section, "ScalePictX"), "<none>");
    EXPECT_EQ(UserProfile(section, "LastUserBook"), "<none>");
}

// Characters that could split a section name are replaced by a percent sign and their hex code:
// "/" becomes %2F and "\" becomes %5C. The percent sign itself becomes %25, so a title that
// already contains "%2F" cannot collide with one that contains a slash.
TEST_F(CostBookTest, ProfileSectionOfATitleNamesNoOtherKey)
{
    auto writer = Book(1, 3);
    writer.header.SetLongTitle("Walls/Floors\\Roofs 100%");
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "t.cbk")));
    EXPECT_EQ(doc.GetProfileSection(), "Walls%2FFloors%5CRoofs 100%25");
    doc.OnCloseDocument();
    EXPECT_EQ(UserProfile("Walls%2FFloors%5CRoofs 100%25", "ScalePictY"), "100");
}

// The start page is chosen in steps: the help page if it may still be offered and lies within the
// used pages, else the stored last page, else the book's first page.
TEST_F(CostBookTest, StartPageFollowsHelpPageOnlyInsideTheUsedRange)
{
    struct Case {
        uint16_t helpPage;
        int startAtHelp; // -1: not stored
        int lastSeen;    // -1: not stored
        uint32_t start;
        bool posted;
    } cases[] = {
        {5, -1, -1, 5, true},  // inside
        {2, -1, 7, 2, true},   // the first used page is inside
        {9, -1, 7, 9, true},   // page count - 1 is inside
        {10, -1, 7, 7, false}, // past the end: LastSeenPage
        {1, -1, -1, 3, false}, // before the first used page: FIRSTPAGE
        {5, 0, 6, 6, false},   // offered once only
        {0, -1, -1, 3, false}, // none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helpPage);
        auto writer = Book(2, 9);
        // The used pages begin at 2 but the first page is set to 3, so a fallback to the first
        // page cannot be mistaken for the start of the range. With help page 1 and nothing stored
        // the start is 3, not 2.
        writer.header.Book().SetFirstPage(3);
        writer.header.SetHelpPage(c.helpPage);
        const std::string path = Save(writer, "help.cbk");
        // A null key removes the whole section. Without this, the StartAtHelpPage of 0 written by
        // the previous case's close would suppress the help page in the next one.
        profile.WriteProfileString(kSection, nullptr, nullptr);
        if (c.startAtHelp >= 0) profile.WriteProfileInt(kSection, "StartAtHelpPage", c.startAtHelp);
        if (c.lastSeen >= 0) profile.WriteProfileInt(kSection, "LastSeenPage", c.lastSeen);
        services.m_postedCommands.clear();
        services.m_viewMessages.clear();

        CCostBookDoc doc;
        HintView view;
        // The view is attached before the open because the message to turn the page is sent during
        // it.
        doc.AddObserver(&view);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(services.m_postedCommands.size(), c.posted ? 1u : 0u);
        // The loaded pages form a window that need not begin at the start page, so the test only
        // asks that the start page lies inside it.
        EXPECT_LE(doc.GetFirstLoadedPageNumber(), c.start);
        EXPECT_GE(doc.GetLastLoadedPageNumber(), c.start);
        // The view is told to turn to the start page unless the window begins with it.
        if (doc.GetFirstLoadedPageNumber() != c.start) {
            ASSERT_EQ(services.m_viewMessages.size(), 1u);
            EXPECT_EQ(services.m_viewMessages[0].view, &view);
            EXPECT_EQ(services.m_viewMessages[0].message, WM_COSTBOOK_SHOW_PAGE);
            EXPECT_EQ(services.m_viewMessages[0].wParam, static_cast<intptr_t>(c.start));
        } else {
            EXPECT_TRUE(services.m_viewMessages.empty());
        }
        doc.OnCloseDocument();
    }
}

// Two opens of the same file with a close between them. The first close stores 0 for
// StartAtHelpPage, so the second open passes over help page 6 and goes to the stored page 4.
TEST_F(CostBookTest, HelpPageIsOfferedUntilTheFirstCloseAndCloseWritesTheViewState)
{
    auto writer = Book(1, 8);
    writer.header.SetHelpPage(6);
    const std::string path = Save(writer, "b.cbk");
    {
        CCostBookDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(services.m_postedCommands.size(), 1u);
        doc.SetShowPictures(0);
        doc.SetLastSeenPage(4);
        doc.OnCloseDocument();
    }
    EXPECT_EQ(UserProfile(kSection, "StartAtHelpPage"), "0");
    EXPECT_EQ(UserProfile(kSection, "LastSeenPage"), "4");
    EXPECT_EQ(UserProfile(kSection, "ShowPictures"), "0");
    EXPECT_EQ(UserProfile(kSection, "ScalePictX"), "100");
    // The user costbook takes the costbook's file name with the extension UBK, in the user
    // costbook folder.
    EXPECT_EQ(UserProfile(kSection, "LastUserBook"), services.userBookFolder + "b.UBK");

    // Cleared so that the check below sees only what the second open posts.
    services.m_postedCommands.clear();
    CCostBookDoc again;
    ASSERT_TRUE(again.OnOpenDocument(path));
    EXPECT_TRUE(services.m_postedCommands.empty());
    EXPECT_LE(again.GetFirstLoadedPageNumber(), 4u);
    EXPECT_GE(again.GetLastLoadedPageNumber(), 4u);
    EXPECT_EQ(again.GetShowPictures(), 0);
    EXPECT_EQ(services.m_openedCostBooks.back(), &again);
    again.OnCloseDocument();
    EXPECT_EQ(services.m_closingCostBooks.back(), &again);
}

// While start-up is running the document reports pictures as off, though nothing is stored and the
// default is on. ReloadShowPictures then reads the setting and updates the views once.
TEST_F(CostBookTest, PicturesWaitForTheEndOfStartUp)
{
    auto writer = Book(1, 4);
    services.m_startupComplete = false;
    CCostBookDoc doc;
    HintView view;
    doc.AddObserver(&view);
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "p.cbk")));
    EXPECT_EQ(doc.GetShowPictures(), 0);
    const int before = view.updates;
    doc.ReloadShowPictures();
    EXPECT_EQ(doc.GetShowPictures(), 1);
    EXPECT_EQ(view.updates, before + 1);
    doc.OnCloseDocument();
}

TEST_F(CostBookTest, OnlyABookThatOpensBecomesTheDefault)
{
    auto damaged = Book(1, 3);
    // This offset lies far beyond the end of so small a file, so the record table cannot be read.
    damaged.recordTableOffset = 0x7FFFFFF0;
    const std::string bad = Save(damaged, "bad.cbk");
    CCostBookDoc failing;
    EXPECT_FALSE(failing.OnOpenDocument(bad));
    EXPECT_EQ(Asked(IDS_COSTBOOK_DAMAGED), 1);
    EXPECT_EQ(services.GetDefaultCostBookPath(), "");

    auto good = Book(1, 3);
    const std::string first = Save(good, "first.cbk");
    const std::string second = Save(good, "second.cbk");
    // Both books are open at the same time. The second must not replace the default that the first
    // has set.
    CCostBookDoc a, b;
    ASSERT_TRUE(a.OnOpenDocument(first));
    ASSERT_TRUE(b.OnOpenDocument(second));
    EXPECT_EQ(services.GetDefaultCostBookPath(), first);
    // The depth is back to 0 after the failed open as well as the two good ones, so each path out
    // of the open ends its own wait state.
    EXPECT_EQ(services.GetWaitDepth(), 0);
}

// Each case breaks the open at a different place and expects one message. The exceptions are
// thrown from the plug-in host when it is asked for the zone, which is why the header must name
// that plug-in.
TEST_F(CostBookTest, OpenFailuresShowTheirMessageWithTheStopIcon)
{
    FakeHost host;
    const CLSID plugin = kOtherPlugin;
    services.m_matrixHosts[plugin] = &host;
    struct Case {
        const char* name;
        std::function<void()> fault;
        bool zeroPages;
        unsigned message;
    } cases[] = {
        {"no used page", nullptr, true, IDS_COSTBOOK_BAD_PAGE_TABLE},
        {"page exception", [] { throw CPageException(); }, false, IDS_COSTBOOK_LOAD_FAILED},
        {"other exception", [] { throw std::runtime_error("x"); }, false, IDS_COSTBOOK_UNABLE_TO_LOAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = Book(1, 3);
        writer.header.SetMatrixId(plugin);
        // The first case damages the file and leaves the host's fault empty; the others do the
        // opposite. Each case thus has a single cause of failure.
        writer.zeroPageTable = c.zeroPages;
        host.onZone = c.fault;
        prompt.Clear();
        CCostBookDoc doc;
        EXPECT_FALSE(doc.OnOpenDocument(Save(writer, "f.cbk")));
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, LoadDocumentString(c.message));
        // The type also carries the button bits, so the mask takes out the icon part before
        // comparing.
        EXPECT_EQ(prompt.Asked()[0].type & ui::MB_ICONMASK, static_cast<unsigned>(ui::MB_ICONSTOP));
        EXPECT_EQ(services.GetWaitDepth(), 0);
        EXPECT_TRUE(services.GetDefaultCostBookPath().empty());
    }
}

TEST_F(CostBookTest, ABookOpenedDuringAMigrationShowsNoPageOfItsOwn)
{
    auto writer = Book(1, 8);
    // Without the migration flag this stored page would be the start page, as in the tests above.
    // That makes its absence below meaningful.
    profile.WriteProfileInt(kSection, "LastSeenPage", 4);
    const std::string path = Save(writer, "m.cbk");
    // The flag is static and applies to every document, so it is raised just for this open and
    // lowered again for the tests that follow.
    CCostBookDoc::s_migrationInProgress = true;
    CCostBookDoc doc;
    HintView view;
    doc.AddObserver(&view);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    CCostBookDoc::s_migrationInProgress = false;
    EXPECT_NE(doc.GetFirstLoadedPageNumber(), 4u);
    EXPECT_TRUE(services.m_viewMessages.empty());
}

// ---- user costbook at open ----

TEST_F(CostBookTest, TheDefaultUserCostBookIsMadeInTheUserCostBookFolder)
{
    auto writer = Book(1, 3);
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "Walls.cbk")));
    ASSERT_TRUE(doc.IsUserBookAttached());
    EXPECT_TRUE(doc.CanEditPages());
    EXPECT_EQ(doc.GetUserCostBook()->GetPath(), services.userBookFolder + "Walls.UBK");
    EXPECT_EQ(doc.GetUserBookTitle(), "Walls");
    EXPECT_TRUE(std::filesystem::exists(services.userBookFolder + "Walls.UBK"));
    EXPECT_TRUE(prompt.Asked().empty());
}

// Three opens against the same unreadable file, one for each path the user can take. The bytes are
// compared after every step, because none of the answers may touch the file.
TEST_F(CostBookTest, AnUnreadableDefaultUserCostBookIsNeverOverwrittenUnasked)
{
    auto writer = Book(1, 3);
    const std::string path = Save(writer, "Walls.cbk");
    const std::string ubk = services.userBookFolder + "Walls.UBK";
    { std::ofstream(ubk, std::ios::binary) << "not a user costbook, but the user's file"; }
    const std::vector<uint8_t> original = FileBytes(ubk);

    {   // No: read-only.
        // Answering No does not fail the open: the costbook still opens, but with no user costbook
        // attached its pages cannot be edited.
        prompt.Answer(ui::IDNO);
        CCostBookDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(Asked(IDS_COSTBOOK_CANNOT_OPEN_DEFAULT_UBK), 1);
        EXPECT_FALSE(doc.IsUserBookAttached());
        EXPECT_FALSE(doc.CanEditPages());
    }
    EXPECT_EQ(FileBytes(ubk), original);

    {   // Yes, then the file dialog cancelled: 168.
        // Forgets the questions of the block before, so that the count below starts from zero.
        prompt.Clear();
        prompt.Answer(ui::IDYES);
        CCostBookDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(Asked(IDS_COSTBOOK_NO_DEFAULT_UBK), 1);
        EXPECT_FALSE(doc.IsUserBookAttached());
    }
    EXPECT_EQ(FileBytes(ubk), original);

    {   // Yes, and a new file chosen: made there.
        prompt.Clear();
        prompt.Answer(ui::IDYES);
        services.m_fileAnswers = {Path("chosen.ubk")};
        CCostBookDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_TRUE(doc.IsUserBookAttached());
        EXPECT_EQ(doc.GetUserCostBook()->GetPath(), Path("chosen.ubk"));
    }
    EXPECT_EQ(FileBytes(ubk), original);
}

// When the user costbook folder does not exist, the file goes into the process's current folder.
TEST_F(CostBookTest, WithoutAFolderTheUserCostBookIsMadeInTheCurrentFolder)
{
    auto writer = Book(1, 3);
    const std::string path = Save(writer, "Roofs.cbk");
    services.userBookFolder = Path("missing/deeper/");
    const auto saved = std::filesystem::current_path();
    std::filesystem::create_directories(folder / "cwd");
    std::filesystem::current_path(folder / "cwd");
    CCostBookDoc doc;
    const bool opened = doc.OnOpenDocument(path);
    // Put back before the first ASSERT, since a failing ASSERT leaves the test at once and later
    // tests would then run in the wrong folder.
    std::filesystem::current_path(saved);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(doc.IsUserBookAttached());
    EXPECT_TRUE(std::filesystem::exists(folder / "cwd" / "Roofs.UBK"));
}

TEST_F(CostBookTest, NoNewUserCostBookWhereTheBookForbidsIt)
{
    auto writer = Book(1, 3);
    // The open must neither attach a user costbook nor leave a file behind. NewUserCostBookRule
    // below covers the other values of this attribute.
    writer.header.SetExtraAttributes("AllowNewUBK=0");
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "n.cbk")));
    EXPECT_FALSE(doc.IsUserBookAttached());
    EXPECT_FALSE(std::filesystem::exists(services.userBookFolder + "n.UBK"));
}

TEST_F(CostBookTest, AnEncipheredUserCostBookIsEditableOnlyWhenTheMachineAllowsIt)
{
    auto writer = Book(1, 3);
    const std::string path = Save(writer, "E.cbk");
    services.encipher = true;
    {
        CUserCostBook book;
        // Made under the default name before the costbook is opened, so the open finds this file
        // and does not make its own. It is closed first so that the document can open it.
        ASSERT_TRUE(book.Create(services.userBookFolder + "E.UBK", "Test Costbook", 4711, writer.recordTotal));
        ASSERT_TRUE(book.IsEnciphered());
        ASSERT_TRUE(book.Close());
    }
    // Just the value 1 allows editing. The 2 is there to show that a non-zero value is not enough.
    // The book is attached in all three cases.
    for (DWORD allow : {0u, 2u, 1u}) {
        SCOPED_TRACE(allow);
        SetMachine("Settings", "AllowEditUBKs", allow);
        CCostBookDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_TRUE(doc.IsUserBookAttached());
        EXPECT_EQ(doc.CanEditPages(), allow == 1);
        doc.OnCloseDocument();
    }
}

// A costbook open with its user costbook, one line replaced by the user.
class SaveModifiedTest : public CostBookTest {
protected:
    // Opens the book and replaces its first line of type 0 in the user costbook. It returns void
    // because the ASSERT macros need that.
    void OpenAndChange()
    {
        writer = Book(1, 4);
        ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "S.cbk")));
        ASSERT_TRUE(doc.IsUserBookAttached());
        ubk = doc.GetUserCostBook()->GetPath();
        // Read after the open, which has made the user costbook, and before the change. This is
        // the state that answering No must bring back.
        atOpen = FileBytes(ubk);
        CParagraph* line = nullptr;
        for (POSITION p = doc.GetHeadPosition(); p && !line;) {
            CParagraph* candidate = doc.GetNext(p);
            if (candidate->GetType() == 0) line = candidate;
        }
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(doc.GetUserCostBook()->ReplaceParagraph(line));
        // The replaced line is in the user costbook by now. The flag is what makes SaveModified
        // ask, as an unmodified book is closed without a question.
        doc.SetModifiedFlag(TRUE);
    }

    CTestCostbookWriter writer;
    CCostBookDoc doc;
    std::string ubk;
    std::vector<uint8_t> atOpen;
};

// Cancel makes SaveModified return false, which stops the close, and leaves both the attached user
// costbook and the modified flag as they were.
TEST_F(SaveModifiedTest, CancelKeepsTheBookOpen)
{
    OpenAndChange();
    prompt.Answer(ui::IDCANCEL);
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_EQ(Asked(IDS_SAVE_CHANGES), 1);
    EXPECT_NE(prompt.Asked()[0].text.find(ubk), std::string::npos);
    EXPECT_TRUE(doc.IsUserBookAttached());
    EXPECT_TRUE(doc.IsModified());
}

// No lets the close go on but undoes the edit: the file must match, byte for byte, the copy taken
// at open. The path is still stored as LastUserBook, so the file stays the book's user costbook.
TEST_F(SaveModifiedTest, NoPutsTheFileBackAsItWasOpened)
{
    OpenAndChange();
    prompt.Answer(ui::IDNO);
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_FALSE(doc.IsUserBookAttached());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(FileBytes(ubk), atOpen);
    EXPECT_EQ(UserProfile(kSection, "LastUserBook"), ubk);
}

TEST_F(SaveModifiedTest, YesClosesKeepingTheChangesAndReloads)
{
    OpenAndChange();
    HintView view;
    doc.AddObserver(&view);
    prompt.Answer(ui::IDYES);
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_FALSE(doc.IsUserBookAttached());
    auto chains = ReadAllChains(ubk);
    ASSERT_TRUE(chains.has_value());
    // One chain for the one line that OpenAndChange replaced, read from the file itself after the
    // book has let go of it.
    EXPECT_EQ(chains->size(), 1u);
    ASSERT_FALSE(view.hints.empty() && view.updates == 0);
    EXPECT_GT(view.updates, 0);
    // The pages were read again, without the user's line.
    for (POSITION p = doc.GetHeadPosition(); p;) EXPECT_FALSE(doc.GetNext(p)->IsContinuation());
}

// With nothing changed, SaveModified still detaches the user costbook, just without a question. A
// caller must not count on it being attached afterwards.
TEST_F(CostBookTest, AnUnmodifiedBookRevertsItsUserCostBookWithoutAsking)
{
    auto writer = Book(1, 3);
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "U.cbk")));
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_FALSE(doc.IsUserBookAttached());
}

// ---- area factors ----

class ZonePromptTest : public CostBookTest {
protected:
    // The host and its object are registered before any open, because the open looks the host up
    // by the plug-in id in the header.
    ZonePromptTest()
    {
        services.m_matrixHosts[kOtherPlugin] = &host;
        object = platform::com::ComPtr<FakeMatrixObject>(new FakeMatrixObject);
        host.objects.push_back(platform::com::ComPtr<platform::com::IUnknown>(object.Get()));
    }
    // Kept apart from the constructor so that a test can first set the answers, the caption or the
    // machine settings that the open will use.
    bool Open()
    {
        auto writer = Book(1, 3);
        writer.header.SetMatrixId(kOtherPlugin);
        return doc.OnOpenDocument(Save(writer, "z.cbk"));
    }
    FakeHost host;
    platform::com::ComPtr<FakeMatrixObject> object;
    CCostBookDoc doc;
};

TEST_F(ZonePromptTest, CancelAsksAgainAndOkTellsTheApplication)
{
    // The open shows the sheet, which is cancelled, then asks whether to go on without a region.
    // The answer Yes shows the sheet a second time, and OK there reports the changed settings
    // once.
    services.sheetAnswers = {ui::IDCANCEL, ui::IDOK};
    prompt.Answer(ui::IDYES);
    ASSERT_TRUE(Open());
    ASSERT_EQ(services.sheetCaptions.size(), 2u);
    EXPECT_EQ(services.sheetCaptions[0], "Please select the store you prefer.");
    EXPECT_TRUE(services.sheetNoApply);
    EXPECT_EQ(Asked(IDS_COSTBOOK_NO_REGION), 1);
    EXPECT_EQ(prompt.Asked()[0].type, static_cast<unsigned>(ui::MB_YESNO | ui::MB_ICONQUESTION));
    ASSERT_EQ(services.m_matrixSettingsChanged.size(), 1u);
    EXPECT_EQ(services.m_matrixSettingsChanged[0], kOtherPlugin);
    EXPECT_GE(host.zoneReads, 1);
}

// Cancel followed by No ends the loop after one sheet. The open still succeeds, and no change of
// settings is reported.
TEST_F(ZonePromptTest, CancelThenNoStops)
{
    object->zoneCaption = "Area Modifications";
    services.sheetAnswers = {ui::IDCANCEL};
    prompt.Answer(ui::IDNO);
    ASSERT_TRUE(Open());
    EXPECT_EQ(services.sheetCaptions, std::vector<std::string>{"Area Modifications"});
    EXPECT_TRUE(services.m_matrixSettingsChanged.empty());
}

TEST_F(ZonePromptTest, NoPromptWithoutAreaFactorsOrWithAZoneChosen)
{
    SetMachine("Settings", "MatrixFeatures", 0);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(services.sheetCaptions.empty());

    // The feature is switched on again, so the second part can pass only because the client
    // already has a zone, here 3.
    SetMachine("Settings", "MatrixFeatures", 1);
    auto client = std::make_shared<FakeClient>();
    client->zone = 3;
    services.m_matrixClients[kOtherPlugin] = client;
    CCostBookDoc second;
    auto writer = Book(1, 3);
    writer.header.SetMatrixId(kOtherPlugin);
    ASSERT_TRUE(second.OnOpenDocument(Save(writer, "z2.cbk")));
    EXPECT_TRUE(services.sheetCaptions.empty());
}

// OnMatrixChanged compares the host's zone with the one the pages were loaded for. The same zone
// does nothing; zone 7 makes the document load again and remember 7.
TEST_F(ZonePromptTest, AZoneChangeForgetsEmptyPagesAndReloads)
{
    ASSERT_TRUE(Open());
    EXPECT_FALSE(doc.GetEmptyPageMap().empty());
    HintView view;
    doc.AddObserver(&view);
    doc.OnMatrixChanged(); // same zone: nothing reloaded
    EXPECT_TRUE(view.hints.empty());
    host.zone = 7;
    doc.OnMatrixChanged();
    EXPECT_EQ(doc.GetLoadedZone(), 7);
    EXPECT_EQ(view.updates, 2);
}

TEST_F(CostBookTest, TheTitleComesFromThePlugInTheUserCostBookDateOrTheHeader)
{
    auto writer = Book(1, 3);
    const std::string plain = Save(writer, "plain.cbk");
    {
        CCostBookDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(plain));
        EXPECT_EQ(doc.GetTitle(), "Test Costbook");
        // The title is always worked out from the book, so a title set from outside has no effect.
        doc.SetTitle("ignored");
        EXPECT_EQ(doc.GetTitle(), "Test Costbook");
        doc.OnCloseDocument();
    }
    // This option stays on for the rest of the test, including the part with the plug-in.
    profile.WriteProfileInt("Costbook Options", "ShowLastUpdateDate", 1);
    {
        CCostBookDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(plain));
        // The date is the creation date of the attached user costbook, so it is read from there
        // and not written into the test.
        const std::string date = doc.GetUserCostBook()->GetCreationDate();
        ASSERT_FALSE(date.empty());
        EXPECT_EQ(doc.GetTitle(), "Test Costbook (last update: " + date + ")");
        doc.OnCloseDocument();
    }
    auto client = std::make_shared<FakeClient>();
    client->object = platform::com::ComPtr<FakeMatrixObject>(new FakeMatrixObject);
    client->object->displayTitle = " (Zip Code 12345)";
    services.m_matrixClients[kOtherPlugin] = client;
    writer.header.SetMatrixId(kOtherPlugin);
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "plugin.cbk")));
    EXPECT_EQ(doc.GetTitle(), "Test Costbook (Zip Code 12345)");
    // The document asks the client again on each matrix change, so emptying the text here is
    // enough. No date is added, even though the option is still on.
    client->object->displayTitle.clear(); // the plug-in declines: the header's title
    doc.OnMatrixChanged();
    EXPECT_EQ(doc.GetTitle(), "Test Costbook");
}

TEST_F(CostBookTest, CraftRatesWithAndWithoutTheLaborFactor)
{
    auto writer = Book(1, 3);
    // Rates are stored in ten-thousandths: 452500 is 45.25 and 510000 is 51.00.
    writer.labor = {{"CA", "Carpenter", 452500}, {"EL", "Electrician", 510000}};
    writer.header.SetMatrixId(kOtherPlugin);
    auto client = std::make_shared<FakeClient>();
    client->labor.Set(10.0, false, true); // +10 %
    services.m_matrixClients[kOtherPlugin] = client;
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "c.cbk")));

    LaborRecord record;
    ASSERT_TRUE(doc.LookupCraft("CA", false, record));
    EXPECT_DOUBLE_EQ(record.rate, 45.25);
    ASSERT_TRUE(doc.LookupCraft("CA", true, record));
    // The flag asks for the labor factor: 45.25 raised by 10 % is 49.775. The product is not exact
    // in binary, hence the tolerance.
    EXPECT_NEAR(record.rate, 49.775, 1e-9);
    // With labor switched off in the client the factor is skipped even when the caller asks for
    // it, so the rate is 45.25 again.
    client->laborEnabled = false;
    EXPECT_DOUBLE_EQ(doc.GetCraftRate("CA", 1), 45.25);
    EXPECT_DOUBLE_EQ(doc.GetCraftRate("EL", 0), 51.0);
    // An unknown craft is no error here: the rate is 0. A caller that must tell it from a real
    // rate of zero has to use LookupCraft, which returns false.
    EXPECT_DOUBLE_EQ(doc.GetCraftRate("XX", 1), 0.0);
    EXPECT_FALSE(doc.LookupCraft("XX", true, record));
}

// A missing attribute allows a new user costbook, and so do 1 and -2. The values 0, "yes" and
// 70000 forbid it, unless CreateUBKFormat is 1 on the machine, as the third case shows for 0.
TEST_F(CostBookTest, NewUserCostBookRule)
{
    struct Case {
        const char* attributes;
        DWORD createFormat;
        bool allowed;
    } cases[] = {
        {"", 0, true},          {"AllowNewUBK=0", 0, false}, {"AllowNewUBK=0", 1, true},
        {"AllowNewUBK=1", 0, true}, {"AllowNewUBK=-2", 0, true}, {"AllowNewUBK=yes", 0, false},
        {"AllowNewUBK=70000", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        SetMachine("Settings", "CreateUBKFormat", c.createFormat);
        CCostBookDoc doc;
        CCostbookHeader& header = doc.GetCostbookHeader();
        header.SetExtraAttributes(c.attributes);
        // This header is filled in memory and not read from a file, so its extension size must be
        // set by hand to cover the new attributes.
        header.SetExtensionSize(header.Extension().ComputeSize());
        EXPECT_EQ(doc.AllowsNewUserBook(), c.allowed);
    }
}

TEST_F(SaveModifiedTest, DeletePromptNamesARestoreForAReplacedLine)
{
    OpenAndChange();
    POSITION replaced = nullptr, plain = nullptr;
    for (POSITION p = doc.GetHeadPosition(); p;) {
        // GetNext moves p on to the following paragraph, so the position is kept first; the prompt
        // needs the position of this one.
        POSITION here = p;
        CParagraph* paragraph = doc.GetNext(p);
        if (paragraph->GetType() != 0) continue;
        (paragraph->IsContinuation() ? replaced : plain) = here;
    }
    ASSERT_NE(replaced, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(doc.GetDeletePromptId(replaced), IDS_COSTBOOK_RESTORE_ORIGINAL);
    EXPECT_EQ(doc.GetDeletePromptId(plain), IDS_COSTBOOK_DELETE_LINE);
}

TEST_F(CostBookTest, EstimateCommandsAreForwardedToTheEstimateFrame)
{
    // A forwarded command is enabled just when both flags are true. Command 32845 is also removed
    // from the menu with its separator when its first flag is false, and 32801 stays disabled even
    // with both.
    EXPECT_FALSE(GetForwardedCommandState(57603, true, false).enabled);
    EXPECT_TRUE(GetForwardedCommandState(57603, true, true).enabled);
    CostBookCommandState properties = GetForwardedCommandState(32845, false, true);
    EXPECT_FALSE(properties.enabled);
    EXPECT_TRUE(properties.removeWithSeparator);
    EXPECT_TRUE(GetForwardedCommandState(32845, true, true).enabled);
    EXPECT_FALSE(GetForwardedCommandState(32801, true, true).enabled);

    EXPECT_FALSE(ForwardEstimateCommand(57607, 57607, 0)); // no estimate frame
    services.m_hasEstimateFrame = true;
    EXPECT_TRUE(ForwardEstimateCommand(57607, 57607, 9));
    // This command reaches the estimate frame as a message of its own, while 57607 above goes out
    // as 0x0111 with its last argument, 9, passed along as lParam.
    EXPECT_TRUE(ForwardEstimateCommand(32773, 32773, 0));
    ASSERT_EQ(services.m_estimateMessages.size(), 2u);
    EXPECT_EQ(services.m_estimateMessages[0].message, 0x0111u);
    EXPECT_EQ(services.m_estimateMessages[0].lParam, 9);
    EXPECT_EQ(services.m_estimateMessages[1].message, WM_ESTIMATE_INSERT_SUBTOTAL);
}

TEST_F(CostBookTest, CopiedLinesCarryTheirOrigin)
{
    auto writer = Book(3, 5);
    writer.header.Book().SetBookCode(9123);
    writer.header.SetFamily(77);
    writer.header.SetYear(2031);
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "o.cbk")));
    const CostbookTitleRecord* title = doc.GetTitleRecord();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->familyCode, 77);
    CParagraph* line = nullptr;
    for (POSITION p = doc.GetHeadPosition(); p && !line;) {
        CParagraph* candidate = doc.GetNext(p);
        // Lines that already have attributes are passed over, so the origin checked below can only
        // have been put there by PrepareRecordParagraph.
        if (candidate->GetType() == 0 && !candidate->GetAttributes()) line = candidate;
    }
    ASSERT_NE(line, nullptr);
    doc.PrepareRecordParagraph(line);
    ASSERT_NE(line->GetAttributes(), nullptr);
    uint16_t book = 0, page = 0;
    uint32_t record = 0;
    line->GetAttributes()->GetOrigin(book, page, record);
    EXPECT_EQ(book, 9123);
    EXPECT_EQ(record, line->GetRecordRef());
    // The page in the origin is the one the document finds for that record, so both numbers lead
    // back to the same place in the book.
    EXPECT_EQ(page, doc.PageOfRecord(record));
}

} // namespace
