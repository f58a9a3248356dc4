// The property page's rules, driven without a display through a recording view.
#include "AreaFactorTestSupport.h"

#include "platform/registry/registry.h"
#include "platform/ui/help.h"
#include "plugins/areafactors/MatrixPropPage.h"

using namespace aftest;

namespace {

// Holds in plain strings what the presenter would put in the window, so a test can read it back.
// The zip field works both ways: the presenter reads and sets it, and a test assigns it to stand
// for typed text. The assignment alone tells the presenter nothing; OnZipChanged and OnZipLeft
// must be called too.
struct FakeView : MatrixPageView {
    std::string zip, place, material, labor, equipment;
    bool checks[3] = {false, false, false};
    std::string ZipText() const override { return zip; }
    void SetZipText(const std::string& text) override { zip = text; }
    void SetPlace(const std::string& text) override { place = text; }
    void SetCheckLabels(const std::string& m, const std::string& l, const std::string& e) override
    {
        material = m, labor = l, equipment = e;
    }
    // Index 0 is material, 1 labor, 2 equipment, the same order as the labels.
    void SetChecks(bool m, bool l, bool e) override { checks[0] = m, checks[1] = l, checks[2] = e; }
};

// Notes each help file asked for. The answer field is what ShowHtmlHelp reports, so setting it to
// false plays a help file that could not be shown.
struct RecordingHelp : platform::ui::HelpService {
    std::vector<std::string> shown;
    bool answer = true;
    bool ShowHtmlHelp(const std::string& file) override
    {
        shown.push_back(file);
        return answer;
    }
};

struct CountingSite : ComObject<IPropertyPageSite> {
    std::vector<DWORD> changes;
    HRESULT OnStatusChange(DWORD flags) override
    {
        changes.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(DWORD* id) override { return *id = 0x409, S_OK; }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(void*) override { return E_NOTIMPL; }
};

} // namespace

class MatrixPageTest : public AreaFactorsTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls just the most derived SetUp, so the base fixture's has to be run from
        // here, before anything is created.
        AreaFactorsTest::SetUp();
        object = Create<IMatrixSettings>();
        ComPtr<IMatrixLookup> lookup;
        object.As(lookup);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the area file.
        ASSERT_EQ(lookup->LoadFromFile(AreaFile()), S_OK);
    }
    // The page over the given objects, its window started.
    void Open(std::vector<IUnknown*> objects)
    {
        // The array lives only until Open returns, so the presenter has to keep the object
        // pointers itself for a later Apply. Objects come before InitDialog because the window's
        // first values are taken from them.
        ASSERT_EQ(presenter.SetObjects(static_cast<ULONG>(objects.size()), objects.data()), S_OK);
        presenter.InitDialog(&view);
    }
    // Plays a whole edit: the new text is in the box before the change is announced, and leaving
    // the box then triggers the lookup.
    void Type(const std::string& zip)
    {
        view.zip = zip;
        presenter.OnZipChanged();
        presenter.OnZipLeft();
    }

    // Declared before the presenter and therefore destroyed after it.
    ComPtr<IMatrixSettings> object;
    CMatrixPropPagePresenter presenter;
    FakeView view;
};

TEST_F(MatrixPageTest, StartsFromTheFirstObjectAndShowsWhatTheZipCodeMeans)
{
    // Set before Open, since the page takes its starting values from the object at that point.
    object->put_ZoneID(12345);
    object->put_LaborEnabled(1);
    Open({object.Get()});
    EXPECT_EQ(view.zip, "12345");
    EXPECT_FALSE(view.checks[0]);
    EXPECT_TRUE(view.checks[1]);
    EXPECT_EQ(view.place, "Sometown, ST");
    EXPECT_EQ(view.material, "Material ( 1.5% )");
    EXPECT_EQ(view.labor, "Labor ( 2.5% )");
    EXPECT_EQ(view.equipment, "Equipment ( 3.5% )");
    // Filling the window at the start must not count as an edit by the user.
    EXPECT_FALSE(presenter.IsDirty());

    struct Case {
        const char* typed;
        const char* place;
        const char* material;
        const char* confirmed;
    };
    // The rows run in order on one presenter, and the confirmed ZIP code carries over. After 60601
    // is found, 99999 fails and leaves 60601 confirmed; 99501 has a place but no factors, so it is
    // confirmed with a bare label; 023 then leaves 99501. From 021345 the first five characters
    // give 02134, leading zero kept.
    const Case cases[] = {
        {"60601", "Chicago, IL", "Material ( -1.0% )", "60601"},
        {"99999", "Zip code not found...Please retry.", "Material", "60601"}, // kept from before
        {"99501", "Anchorage, AK", "Material", "99501"},                      // no factors for it
        {"023", "Zip code not found...Please retry.", "Material", "99501"},
        {"021345", "Allston, MA", "Material ( 3.0% )", "02134"}, // five characters count
    };
    for (const Case& c : cases) {
        view.zip = c.typed;
        presenter.OnZipChanged();
        // A change clears the old place at once, before any lookup, so it never stands beside a
        // ZIP code it does not belong to.
        EXPECT_EQ(view.place, "") << c.typed;
        EXPECT_TRUE(presenter.IsDirty());
        presenter.OnZipLeft();
        EXPECT_EQ(view.place, c.place) << c.typed;
        EXPECT_EQ(view.material, c.material) << c.typed;
        EXPECT_EQ(presenter.ConfirmedZip(), c.confirmed) << c.typed;
    }
}

TEST_F(MatrixPageTest, ApplyWritesEveryObjectAndSavesEachDefault)
{
    ComPtr<IMatrixSettings> second = Create<IMatrixSettings>();
    // The two objects differ in this flag, so the checks further down would notice if Apply copied
    // it from one to the other.
    object->put_SubContractEnabled(1);
    second->put_SubContractEnabled(0);
    // The null entry in the middle must neither fail SetObjects nor stop Apply from reaching the
    // object after it.
    Open({object.Get(), nullptr, second.Get()});
    Type("60601");
    presenter.OnCheck(CMatrixPropPagePresenter::Material, true);
    presenter.OnCheck(CMatrixPropPagePresenter::Equipment, true);
    Type("99999"); // not in the ZIP list: Apply writes the ZIP code confirmed before
    EXPECT_EQ(presenter.Apply(), S_OK);
    EXPECT_FALSE(presenter.IsDirty());
    for (auto& target : {object, second}) {
        // Each start value differs from the expected one, labor's 9 included, so a getter that
        // wrote nothing would be noticed.
        int32_t zone = 0, material = 0, labor = 9, equipment = 0;
        target->get_ZoneID(&zone);
        target->get_MaterialEnabled(&material);
        target->get_LaborEnabled(&labor);
        target->get_EquipmentEnabled(&equipment);
        EXPECT_EQ(zone, 60601);
        EXPECT_EQ(material, 1);
        EXPECT_EQ(labor, 0);
        EXPECT_EQ(equipment, 1);
    }
    int32_t subContract = 0;
    object->get_SubContractEnabled(&subContract);
    EXPECT_EQ(subContract, 1);
    // The variable still holds 1 from the first object, so reading 0 shows the getter wrote it.
    second->get_SubContractEnabled(&subContract);
    EXPECT_EQ(subContract, 0);
    // Saved as the user's default (the last object's save wins the subcontract flag).
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_CURRENT_USER,
                                "Software\\Tolvane\\CostDesk\\AddIns\\AreaFactors.dll\\ZNMatrix\\Default", "ZipCode"),
              "60601");
    // A new object reads the saved defaults when created, which checks the save from end to end.
    ComPtr<IMatrixSettings> fresh = Create<IMatrixSettings>();
    int32_t zone = 0;
    fresh->get_ZoneID(&zone);
    EXPECT_EQ(zone, 60601);
}

namespace {

// An object that counts the saves of its defaults.
class CountingMatrix : public ComObject<IMatrixSettings, IMatrix> {
public:
    int saves = 0;
    // The flags are material, labor, equipment and subcontract, in that order.
    int32_t zone = 0, flags[4] = {0, 0, 0, 0};
    // The comma expression stores the value first and then yields S_OK as the result; the other
    // accessors work the same way.
    HRESULT get_ZoneID(int32_t* v) override { return *v = zone, S_OK; }
    HRESULT put_ZoneID(int32_t v) override { return zone = v, S_OK; }
    HRESULT get_MaterialEnabled(int32_t* v) override { return *v = flags[0], S_OK; }
    HRESULT put_MaterialEnabled(int32_t v) override { return flags[0] = v, S_OK; }
    HRESULT get_LaborEnabled(int32_t* v) override { return *v = flags[1], S_OK; }
    HRESULT put_LaborEnabled(int32_t v) override { return flags[1] = v, S_OK; }
    HRESULT get_EquipmentEnabled(int32_t* v) override { return *v = flags[2], S_OK; }
    HRESULT put_EquipmentEnabled(int32_t v) override { return flags[2] = v, S_OK; }
    HRESULT get_SubContractEnabled(int32_t* v) override { return *v = flags[3], S_OK; }
    HRESULT put_SubContractEnabled(int32_t v) override { return flags[3] = v, S_OK; }
    HRESULT ResetToDefault() override { return S_FALSE; }
    // Not counted: saves goes up only in SaveToRegistry, so a page that saved through this method
    // would leave it at 0.
    HRESULT SaveAsDefault() override { return S_OK; }
    HRESULT get_DisplayBookTitle(const std::string&, std::string*) override { return E_NOTIMPL; }
    HRESULT get_MatrixGuid(std::string*) override { return E_NOTIMPL; }
    HRESULT get_MSIProductCode(std::string*) override { return E_NOTIMPL; }
    HRESULT get_MSIProductCodeFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    HRESULT get_FileFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    HRESULT LoadFromRegistry(const std::string&) override { return S_FALSE; }
    HRESULT SaveToRegistry(const std::string& tag) override
    {
        // A wrong tag fails whichever test is running, though the call comes from inside the
        // presenter.
        EXPECT_EQ(tag, "Default");
        ++saves;
        return S_OK;
    }
    HRESULT get_ConfigFileName(std::string*) override { return E_NOTIMPL; }
    HRESULT GetStreams(int32_t, std::string*, std::string*, std::string*) override { return E_NOTIMPL; }
    HRESULT get_UpdateProjectName(std::string*) override { return E_NOTIMPL; }
    HRESULT get_UpdateQueryPrompt(std::string*) override { return E_NOTIMPL; }
};

} // namespace

// The page starts from the first object, with zone 501 and labor on. Labor is unchecked, and Apply
// must bring both objects to zone 501 with labor off, saving once for each. The second object's
// zone starts at 0, so its 501 can only come from the page.
TEST_F(MatrixPageTest, ApplyOverTwoObjectsSavesTwiceAndLeavesSubcontractAlone)
{
    ComPtr<IMatrix> a, b;
    ASSERT_EQ(CreateComObject<CountingMatrix>(IMatrix::kIID, a.OutPtr()), S_OK);
    ASSERT_EQ(CreateComObject<CountingMatrix>(IMatrix::kIID, b.OutPtr()), S_OK);
    // Borrowed pointers to reach the counters and flags directly; a and b keep the objects alive.
    auto* first = static_cast<CountingMatrix*>(a.Get());
    auto* second = static_cast<CountingMatrix*>(b.Get());
    first->flags[1] = 1;
    first->flags[3] = 1;
    first->zone = 501;
    // The class has two interfaces, so the cast names the one that supplies the IUnknown pointer.
    Open({static_cast<IMatrixSettings*>(first), static_cast<IMatrixSettings*>(second)});
    presenter.OnCheck(CMatrixPropPagePresenter::Labor, false);
    EXPECT_EQ(presenter.Apply(), S_OK);
    for (CountingMatrix* m : {first, second}) {
        EXPECT_EQ(m->saves, 1);
        EXPECT_EQ(m->zone, 501);
        EXPECT_EQ(m->flags[1], 0);
    }
    EXPECT_EQ(first->flags[3], 1);
    EXPECT_EQ(second->flags[3], 0);
}

TEST_F(MatrixPageTest, PageObjectInfoSiteAndHelp)
{
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CreateComObject<TolvaneMatrixPropPage2007>(IID_IPropertyPage, page.OutPtr()), S_OK);
    PROPPAGEINFO info;
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.pszTitle, "Area Modification Factors");
    EXPECT_EQ(info.pszDocString, "PropertyPageDocString");
    EXPECT_EQ(info.pszHelpFile, "ZNMatrix.hlp");
    EXPECT_EQ(info.dwHelpContext, 0u);
    EXPECT_EQ(info.size.cx, kMatrixPageSize.cx);
    EXPECT_EQ(info.size.cy, kMatrixPageSize.cy);

    ComPtr<IPropertyPageSite> site, other;
    ASSERT_EQ(CreateComObject<CountingSite>(IID_IPropertyPageSite, site.OutPtr()), S_OK);
    ASSERT_EQ(CreateComObject<CountingSite>(IID_IPropertyPageSite, other.OutPtr()), S_OK);
    EXPECT_EQ(page->SetPageSite(site.Get()), S_OK);
    // A second site is refused while one is set; passing null, as at the end of this test, is
    // accepted.
    EXPECT_EQ(page->SetPageSite(other.Get()), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    object->put_ZoneID(12345);
    IUnknown* objects[] = {object.Get()};
    EXPECT_EQ(page->SetObjects(1, objects), S_OK);
    // S_FALSE means not dirty: handing over objects is no edit.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Show(1), E_UNEXPECTED); // no window before Activate

    // Help: the estimating program's help path, ".hlp" made ".chm".
    RecordingHelp help;
    // Both scoped objects are declared after the service they refer to, so they are destroyed
    // before it.
    platform::ui::ScopedHelpService scoped(help);
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService prompts(prompt);
    // The second pair shows that a path already ending in ".chm" passes through unchanged.
    const std::pair<const char*, const char*> paths[] = {{"C:\\Help\\CostDesk.hlp", "C:\\Help\\CostDesk.chm"},
                                                         {"C:\\Help\\CostDesk.chm", "C:\\Help\\CostDesk.chm"}};
    for (const auto& [stored, shown] : paths) {
        TheModule().App();
        platform::registry::HKEY key = nullptr;
        platform::registry::RegCreateKeyEx(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk\\Settings",
                                           0, nullptr, 0, platform::registry::KEY_ALL_ACCESS, nullptr, &key, nullptr);
        // The size counts the terminating zero: the 20 characters of the first path are stored as
        // 21 bytes.
        platform::registry::RegSetValueEx(key, "HelpPath", 0, platform::registry::REG_SZ,
                                          reinterpret_cast<const BYTE*>(stored), static_cast<DWORD>(strlen(stored) + 1));
        platform::registry::RegCloseKey(key);
        // The file shown comes from the stored HelpPath, not from the argument.
        EXPECT_EQ(page->Help("/anywhere"), S_OK);
        // Must be fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(help.shown.empty());
        EXPECT_EQ(help.shown.back(), shown);
    }
    EXPECT_TRUE(prompt.Asked().empty());
    help.answer = false;
    // When help cannot be shown, the user gets one prompt and the call still returns S_OK.
    EXPECT_EQ(page->Help(""), S_OK);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, ".chm help file is missing");
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
}
