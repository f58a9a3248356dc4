// The Options sheet's rules without a display: gathering components' pages, the site a hosted
// page reports through, how far a sheet grows, and the option pages' blocks.
#include "OptionsTestSupport.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "costdesk/app/OlePropertyPageSheet.h"
#include "costdesk/app/OptionPages.h"
#include "costdesk/app/PageSite.h"

#include <string>

using namespace optionstest;
using namespace fakepages;
using platform::OleDateTime;

namespace {

// The variable exists only so that its initializer runs before main: googletest has to know an
// environment before the tests start, and it takes ownership of the object.
const auto* const s_registered = ::testing::AddGlobalTestEnvironment(new FakePagesRegistered);

// Stands for a component without property pages: a query for ISpecifyPropertyPages finds no such
// interface, which the gathering must treat as nothing to show and not as an error.
struct PlainObject : ComObject<IRunnableObject> {
    HRESULT Run(void*) override { return S_OK; }
    BOOL IsRunning() override { return TRUE; }
};

// Answers every query with E_FAIL, as a broken proxy would.
struct BrokenObject : ComObject<IRunnableObject> {
    HRESULT QueryInterface(const IID&, void** out) override
    {
        // COM expects a failed query to leave a null pointer behind. The code E_FAIL matters here,
        // since E_NOINTERFACE would be an ordinary answer and the object would merely be skipped.
        if (out) *out = nullptr;
        return E_FAIL;
    }
    HRESULT Run(void*) override { return S_OK; }
    BOOL IsRunning() override { return TRUE; }
};

// T must derive from IRunnableObject; the cast goes through that interface to reach IUnknown.
template <class T>
ComPtr<IUnknown> Make()
{
    return ComPtr<IUnknown>(static_cast<IRunnableObject*>(new T));
}

// The object pointers hold no references. A test that compares them must keep its own ComPtr to
// the objects, while tests that look only at titles or at an empty result can pass temporaries.
struct AddedPage {
    std::string title;
    std::vector<IUnknown*> objects;
};

// Gathers and records each added page by its title.
HRESULT Gather(const ComObjectList& objects, bool group, std::vector<AddedPage>& added)
{
    return GatherObjectPages(objects, group, [&](IPropertyPage* page, const std::vector<IUnknown*>& pageObjects) {
        PROPPAGEINFO info;
        // The size has to be set before the call, because a page checks it before it fills the
        // record.
        info.cb = kPropPageInfoSize;
        page->GetPageInfo(&info);
        added.push_back({info.pszTitle, pageObjects});
    });
}

// Release returns the count that is left, so the pair reports the current count and changes
// nothing. Tests compare two such readings and never rely on an absolute number.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

} // namespace

// S_FALSE tells "no pages" apart from both success and failure. The four lists run once grouped
// and once for common pages, so neither mode may turn an empty result into S_OK or call the
// callback.
TEST(GatherObjectPages, NothingToShowIsSFalseInBothModes)
{
    ComPtr<IUnknown> listsNothing = Listing({});
    const std::vector<std::pair<const char*, ComObjectList>> cases = {
        {"empty list", {}},
        {"no ISpecifyPropertyPages", {Make<PlainObject>(), Make<PlainObject>()}},
        {"null entries", {ComPtr<IUnknown>(), ComPtr<IUnknown>()}},
        {"lists no page", {listsNothing, Make<PlainObject>()}},
    };
    for (bool group : {true, false})
        for (const auto& [name, objects] : cases) {
            std::vector<AddedPage> added;
            EXPECT_EQ(Gather(objects, group, added), S_FALSE) << name << " group " << group;
            EXPECT_TRUE(added.empty()) << name;
        }
}

TEST(GatherObjectPages, GroupedGivesEveryClassWithTheObjectsThatListIt)
{
    ComPtr<IUnknown> first = Listing({CLSID_PageA}), plain = Make<PlainObject>(),
                     second = Listing({CLSID_PageB, CLSID_PageA});
    std::vector<AddedPage> added;
    // Classes come in the order in which they are first met. The first object brings A; the last
    // lists B before A, but A already exists and only gains a second object, so the result is A
    // with two objects and B with one. The plain object adds nothing.
    ASSERT_EQ(Gather({first, plain, second}, true, added), S_OK);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].title, "Page A");
    EXPECT_EQ(added[0].objects, (std::vector<IUnknown*>{first.Get(), second.Get()}));
    EXPECT_EQ(added[1].title, "Page B");
    EXPECT_EQ(added[1].objects, (std::vector<IUnknown*>{second.Get()}));
}

TEST(GatherObjectPages, CommonKeepsTheFirstObjectsOrderOfSharedClasses)
{
    ComPtr<IUnknown> first = Listing({CLSID_PageA, CLSID_PageB, CLSID_PageC}), second = Listing({CLSID_PageC, CLSID_PageA});
    std::vector<AddedPage> added;
    // The lists A, B, C and C, A share A and C. The first object's order decides, so A comes
    // before C although the second object names C first, and each page gets both objects.
    ASSERT_EQ(Gather({first, second}, false, added), S_OK);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].title, "Page A");
    EXPECT_EQ(added[1].title, "Page C");
    for (const AddedPage& page : added)
        EXPECT_EQ(page.objects, (std::vector<IUnknown*>{first.Get(), second.Get()})) << page.title;

    // A class one object lacks is not common, even when it comes first.
    added.clear();
    ASSERT_EQ(Gather({Listing({CLSID_PageB}), Listing({CLSID_PageA})}, false, added), S_FALSE);
    EXPECT_TRUE(added.empty());
}

TEST(GatherObjectPages, APageThatCannotBeMadeEndsTheGatheringKeepingEarlierPages)
{
    for (bool group : {true, false}) {
        std::vector<AddedPage> added;
        // The classes are made in list order: A is added, the missing class fails, and B is never
        // reached. The caller gets the class factory's error and keeps the page it already has.
        EXPECT_EQ(Gather({Listing({CLSID_PageA, CLSID_Missing, CLSID_PageB})}, group, added), REGDB_E_CLASSNOTREG);
        ASSERT_EQ(added.size(), 1u) << group;
        EXPECT_EQ(added[0].title, "Page A");
    }
}

// The broken object stands second, behind one that does list a page. No page may have been added
// when the exception arrives, so a caller never has to undo a half-gathered list after this kind
// of failure.
TEST(GatherObjectPages, AQueryFailureOtherThanNoInterfaceIsThrown)
{
    for (bool group : {true, false}) {
        std::vector<AddedPage> added;
        try {
            Gather({Listing({CLSID_PageA}), Make<BrokenObject>()}, group, added);
            ADD_FAILURE() << "no exception, group " << group;
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), E_FAIL);
        }
        EXPECT_TRUE(added.empty());
    }
}

TEST(HostedPropertyPage, NullPageOrObjectsThrowEPointer)
{
    ComPtr<IPropertyPage> page = MakePage(CLSID_PageA);
    IUnknown* objects[1] = {page.Get()};
    // Runs the callable and turns a thrown HRESULT into a return value. The catch is for long, the
    // type the constructor throws, and the cast gives both return statements the same type, as the
    // deduced return type of a lambda requires.
    auto thrown = [](auto make) {
        try {
            make();
        } catch (long hr) {
            return static_cast<HRESULT>(hr);
        }
        return S_OK;
    };
    // The two cases differ in what is null: first the page with a valid object array, then the
    // array with a valid page. The zero count does not excuse the null array.
    EXPECT_EQ(thrown([&] { HostedPropertyPage host(nullptr, objects, 1); }), E_POINTER);
    EXPECT_EQ(thrown([&] { HostedPropertyPage host(page.Get(), nullptr, 0); }), E_POINTER);
}

TEST(HostedPropertyPage, SiteAnswersAndTheHostHoldsPageAndObjectsUntilItGoes)
{
    ComPtr<IPropertyPage> page = MakePage(CLSID_PageB);
    ComPtr<IFakePage> fake = Fake(page.Get());
    ComPtr<IUnknown> object = Listing({CLSID_PageB});
    // Read after the fake interface was obtained, so that the reference it holds on the page is
    // part of the starting count and does not show up as one of the host's.
    ULONG objectRefs = RefCount(object.Get()), pageRefs = RefCount(page.Get());
    {
        IUnknown* objects[1] = {object.Get()};
        HostedPropertyPage host(page.Get(), objects, 1);
        // The page checks the record's size before filling it.
        EXPECT_EQ(host.GetPageTitle(), "Page B");
        EXPECT_EQ(host.GetPageSize().cx, kLargePage.cx);
        EXPECT_EQ(host.GetPageSize().cy, kLargePage.cy);
        EXPECT_EQ(host.GetPageInfo().cb, 28u);
        // Exactly one reference more on each: the host keeps page and object alive by itself, and
        // the counts at the end show that both references are given back.
        EXPECT_EQ(RefCount(object.Get()), objectRefs + 1);
        EXPECT_EQ(RefCount(page.Get()), pageRefs + 1);

        IPropertyPageSite* site = fake->Site();
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site, host.GetSite());
        DWORD locale = 0;
        EXPECT_EQ(site->GetLocaleID(nullptr), E_POINTER);
        EXPECT_EQ(site->GetLocaleID(&locale), S_OK);
        EXPECT_EQ(locale, 0x0800u);
        // Starts as a non-null dummy that is never dereferenced; only then does the check below
        // prove that the site clears the output even though it answers E_NOTIMPL.
        IUnknown* container = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(site->GetPageContainer(&container), E_NOTIMPL);
        EXPECT_EQ(container, nullptr);
        EXPECT_EQ(site->TranslateAccelerator(nullptr), E_NOTIMPL);
        ComPtr<IPropertyPageSite> asked;
        EXPECT_EQ(ComPtr<IUnknown>(site).As(asked), S_OK);
    }
    // The page outlives the host here through the test's own references, so it must no longer
    // point to the host's site.
    EXPECT_EQ(fake->Site(), nullptr);
    EXPECT_EQ(RefCount(object.Get()), objectRefs);
    EXPECT_EQ(RefCount(page.Get()), pageRefs);
}

TEST(HostedPropertyPage, StatusChangeMarksModifiedExactlyWhenTheDirtyBitComesAndThePageIsDirty)
{
    // One row per report from the page: whether it says it is dirty, and which flags it sends. A
    // report without the dirty bit says nothing about modification, so a dirty page that sends
    // only VALIDATE leaves the mark at -1, while a clean page that sends DIRTY sets it to 0.
    struct Case {
        bool dirty;
        DWORD flags;
        int expectedMark; // -1: not told
    };
    const Case cases[] = {
        {true, PROPPAGESTATUS_DIRTY, 1},
        {false, PROPPAGESTATUS_DIRTY, 0},
        {true, PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE, 1},
        {true, PROPPAGESTATUS_VALIDATE, -1},
        {false, PROPPAGESTATUS_CLEAN, -1},
    };
    ComPtr<IPropertyPage> page = MakePage(CLSID_PageA);
    ComPtr<IFakePage> fake = Fake(page.Get());
    IUnknown* objects[1] = {page.Get()};
    HostedPropertyPage host(page.Get(), objects, 1);
    int mark = -1;
    DWORD relayed = 0xFFFF;
    host.onModified = [&](bool modified) { mark = modified ? 1 : 0; };
    host.onStatusChange = [&](DWORD flags) { relayed = flags; };
    for (const Case& c : cases) {
        // Reset for each row, otherwise the mark of an earlier row could pass for a callback that
        // did not come.
        mark = -1;
        fake->ReportStatus(c.dirty, c.flags);
        EXPECT_EQ(mark, c.expectedMark) << c.dirty << " " << c.flags;
        // The raw flags are passed on in every row, also in those where the modified callback
        // stays silent.
        EXPECT_EQ(relayed, c.flags);
    }
}

TEST(SheetGrowth, GrowsToTheLargestPageAndNeverShrinks)
{
    struct Case {
        int width, height;
        std::vector<PageSize> pages;
        int dx, dy;
    };
    // Width and height are treated separately, each growing to the largest value among the pages.
    // For a 300 by 200 area, pages of 120 by 500 and 400 by 80 give 400 - 300 = 100 and 500 - 200
    // = 300, taken from different pages. A smaller page, such as 10 high, gives 0 and not a
    // negative growth.
    const Case cases[] = {
        {300, 200, {}, 0, 0},
        {300, 200, {{120, 80}}, 0, 0},
        {300, 200, {{640, 420}}, 340, 220},
        {300, 200, {{120, 500}, {400, 80}}, 100, 300},
        {300, 200, {{350, 10}}, 50, 0},
    };
    for (const Case& c : cases) {
        SheetGrowth growth = GrowthForPages(c.width, c.height, c.pages);
        EXPECT_EQ(growth.dx, c.dx);
        EXPECT_EQ(growth.dy, c.dy);
    }
}

namespace {
// Records what the option pages ask of the application.
struct RecordingServices : CTestDocumentServices {
    int kind = 0;
    uint32_t flags = 0;
    bool open = false;
    std::string shownPath;
    bool PromptForFile(std::string& path, int fileKind, unsigned titleId, uint32_t promptFlags, bool openMode) override
    {
        // Recorded before the base class is called, because path is passed by reference and
        // carries the answer back; afterwards the path the prompt started with could be lost.
        kind = fileKind, flags = promptFlags, open = openMode, shownPath = path;
        (void)titleId;
        return CTestDocumentServices::PromptForFile(path, fileKind, titleId, promptFlags, openMode);
    }
};
} // namespace

TEST(GeneralSettingsRules, WageCheckIsTheOppositeOfAllowingAdjustmentAndOtherMembersPassThrough)
{
    // The check box holds the negation of the stored option in both directions. With allow at 1
    // the box loads as 0, the user sets it to 1, and the block ends with 0. Members without a
    // field on the page must come through unchanged.
    for (int allow : {0, 1}) {
        GeneralSettingsRules page;
        page.block.allowWageAdjustment = allow;
        page.block.doubleSpacing = 1;
        page.block.autoSaveInterval = 45;
        page.block.showTipOfDay = 0;
        page.block.appTitle = "kept";
        page.FieldsFromBlock();
        EXPECT_EQ(page.fields.alwaysUseCostbookWages, allow ? 0 : 1);
        EXPECT_EQ(page.fields.doubleSpace, 1);
        EXPECT_EQ(page.fields.interval, 45u);

        page.fields.alwaysUseCostbookWages = allow; // the user flips it
        page.fields.showUnitCosts = 1;
        page.fields.splitEstimateToTop = 1;
        page.fields.autoSave = 0;
        page.fields.interval = 120;
        page.BlockFromFields();
        EXPECT_EQ(page.block.allowWageAdjustment, allow ? 0 : 1);
        EXPECT_EQ(page.block.showUnits, 1);
        EXPECT_EQ(page.block.splitEstimateToTop, 1);
        EXPECT_EQ(page.block.enableAutoSave, 0);
        EXPECT_EQ(page.block.autoSaveInterval, 120);
        EXPECT_EQ(page.block.showTipOfDay, 0);
        EXPECT_EQ(page.block.appTitle, "kept");
    }
}

TEST(GeneralSettingsRules, SpinPositionStaysWithinItsRange)
{
    // Intervals outside 1 to 120 are pulled to the nearest end, so 0 gives 1 and 65535 gives 120;
    // a stored value out of range still yields a valid spin position.
    const std::pair<unsigned, int> cases[] = {{0, 1}, {1, 1}, {10, 10}, {120, 120}, {121, 120}, {65535, 120}};
    for (auto [interval, position] : cases) EXPECT_EQ(GeneralSettingsRules::SpinPosition(interval), position) << interval;
}

TEST(GeneralSettingsRules, UseCurrentAndSelectChangeTheDefaultCostbookOnlyWithAnAnswer)
{
    RecordingServices services;
    GeneralSettingsRules page;
    page.fields.defaultCostBook = "/books/old.cbk";

    // The return value tells whether the field changed. Without an open costbook the old path has
    // to survive.
    EXPECT_FALSE(page.UseCurrentCostBook(services));
    EXPECT_EQ(page.fields.defaultCostBook, "/books/old.cbk");
    services.m_activeCostBookPath = "/books/open.cbk";
    EXPECT_TRUE(page.UseCurrentCostBook(services));
    EXPECT_EQ(page.fields.defaultCostBook, "/books/open.cbk");

    services.m_fileAnswers = {""}; // cancelled
    EXPECT_FALSE(page.SelectCostBook(services));
    EXPECT_EQ(page.fields.defaultCostBook, "/books/open.cbk");
    // The prompt starts from the path in the field, which by now is the one taken over from the
    // open costbook and not the original.
    EXPECT_EQ(services.shownPath, "/books/open.cbk");
    EXPECT_EQ(services.kind, 9);
    EXPECT_EQ(services.flags, 0x500Cu);
    EXPECT_TRUE(services.open);
    services.m_fileAnswers = {"/books/chosen.cbk"};
    EXPECT_TRUE(page.SelectCostBook(services));
    EXPECT_EQ(page.fields.defaultCostBook, "/books/chosen.cbk");
}

TEST(FileLocationRules, EachButtonBrowsesForItsOwnFolderAndACancelKeepsTheText)
{
    struct Case {
        int button;
        // A pointer to member lets one loop check the field and the block for each button.
        std::string FileLocationSettings::*field;
        const char* title;
    };
    const Case cases[] = {
        {option_ids::IDC_BROWSE_ESTIMATES, &FileLocationSettings::estimates, "Please select folder to store Estimates."},
        {option_ids::IDC_BROWSE_COSTBOOKS, &FileLocationSettings::costbooks, "Please select folder to store Costbooks."},
        {option_ids::IDC_BROWSE_USER_COSTBOOKS, &FileLocationSettings::userBooks,
         "Please select folder to store User Costbooks."},
    };
    for (const Case& c : cases) {
        FileLocationRules page;
        page.block = {"/e", "/c", "/u"};
        page.FieldsFromBlock();
        std::string askedTitle;
        EXPECT_FALSE(page.Browse(c.button, [&](const std::string& title) {
            askedTitle = title;
            return std::optional<std::string>();
        }));
        EXPECT_EQ(askedTitle, c.title);
        EXPECT_EQ(page.fields.estimates + page.fields.costbooks + page.fields.userBooks, "/e/c/u");

        EXPECT_TRUE(page.Browse(c.button, [](const std::string&) { return std::optional<std::string>("/picked"); }));
        EXPECT_EQ(page.fields.*c.field, "/picked");
        // Browsing changes only the field, so leaving the page without OK discards the choice;
        // BlockFromFields is the step that stores it.
        EXPECT_NE(page.block.*c.field, "/picked"); // the block changes only with OK
        page.BlockFromFields();
        EXPECT_EQ(page.block.*c.field, "/picked");
    }
    FileLocationRules page;
    // An unknown button yields false even though the browser would have supplied a folder.
    EXPECT_FALSE(page.Browse(999, [](const std::string&) { return std::optional<std::string>("/x"); }));
}

TEST(PriceUpdatesRules, LastDateShownOnlyAfter1980AndThePickerStartsTodayOtherwise)
{
    const OleDateTime now(2026, 12, 14, 15, 30, 12);
    const OleDateTime next(2027, 1, 20, 9, 15, 0);
    struct Case {
        OleDateTime last;
        const char* shown;
        bool pickerIsNext;
    };
    // The limit lies between the second and third rows: the last day of 1980 still counts as never
    // updated, the first of 1981 is a real date. The same test decides the picker, so a stored
    // next date is ignored when there is no usable last date.
    const Case cases[] = {
        {OleDateTime::Null(), "Never Updated", false},
        {OleDateTime(1980, 12, 31, 23, 0, 0), "Never Updated", false},
        {OleDateTime(1981, 1, 1, 0, 0, 0), "01/01/1981", true},
        {OleDateTime(2026, 3, 4, 10, 11, 12), "03/04/2026", true},
    };
    for (const Case& c : cases) {
        PriceUpdatesRules page;
        page.block.days = 7;
        page.block.lastUpdate = c.last;
        page.block.nextUpdate = next;
        page.FieldsFromBlock(now);
        EXPECT_EQ(page.LastDateText(), c.shown);
        EXPECT_EQ(page.days, 7);
        EXPECT_EQ(page.nextDate, c.pickerIsNext ? next : now) << c.shown;
    }
}

TEST(PriceUpdatesRules, OkStoresThePickersDayAtMidnightAndAClearedLastDateStaysNull)
{
    const OleDateTime now(2026, 12, 14, 15, 30, 12);
    PriceUpdatesRules page;
    page.block.lastUpdate = OleDateTime(2025, 6, 1, 8, 0, 0);
    page.block.nextUpdate = OleDateTime(2025, 6, 2, 8, 0, 0);
    page.FieldsFromBlock(now);
    page.ClearLastDate();
    EXPECT_EQ(page.LastDateText(), "Never Updated");
    // With the last date cleared, this reload moves the picker from 2 June 2025 to now. The days
    // are set afterwards, since the reload would overwrite them.
    page.FieldsFromBlock(now);
    page.days = 3;
    page.BlockFromFields();
    EXPECT_EQ(page.block.lastUpdate.GetStatus(), OleDateTime::null);
    // The picker held 15:30:12 of that day; only the date is stored.
    EXPECT_EQ(page.block.nextUpdate, OleDateTime(2026, 12, 14, 0, 0, 0));
    EXPECT_EQ(page.block.days, 3);
}
