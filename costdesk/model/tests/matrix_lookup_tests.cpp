/*
 * Looks up adjustment factors for matrix ids in two ways, from tables loaded out of a storage file
 * and by asking a plug-in, and then tests the map that keeps a host for each plug-in class.
 * FakePlugin names the streams and gives scripted answers, ConfigFile writes the storage holding
 * those streams, and AppLookupTables sets up a table for each category. FakeHost counts the calls
 * the map makes and its own destruction. The map creates hosts only for classes registered under
 * the plug-in category, so its tests first set up a temporary registry.
 */
#include "costdesk/model/AreaFactorClasses.h"
#include "costdesk/model/MatrixHostMap.h"
#include "costdesk/model/MatrixLookup.h"
#include "platform/com/com.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/storage/storage.h"

#include "CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace platform::storage;
using platform::com::ComObject;
using platform::com::ComPtr;

namespace {

// A scripted area-factor plug-in.
class FakePlugin : public ComObject<IMatrix, IMatrixLookup> {
public:
    // The class id this object reports. The sync test registers the same id, so that the map can
    // match the object with its host.
    std::string guid = "{3A1B2C3D-0000-4000-8000-00000000AF01}";
    // Stream names in the order material, labor, equipment, the same order as categories 0 to 2.
    std::string streams[3] = {"MAT", "", ""};
    // Tests change these results to script failures: an error from GetStreams makes Load throw,
    // and a failing get_IsAbsolute ends the lookup with that code.
    HRESULT streamsResult = S_OK;
    HRESULT absoluteResult = S_OK;
    // Nonzero makes the plug-in's values absolute; with 0 they are percentages.
    int32_t absolute = 0;
    // Factors leave the plug-in as text, and the lookup turns them into numbers.
    std::string material = "12.5";
    int emptied = 0;
    std::string loaded;

    HRESULT get_DisplayBookTitle(const std::string&, std::string*) override { return E_NOTIMPL; }
    HRESULT get_MatrixGuid(std::string* v) override
    {
        *v = guid;
        return S_OK;
    }
    HRESULT get_MSIProductCode(std::string*) override { return E_NOTIMPL; }
    HRESULT get_MSIProductCodeFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    HRESULT get_ZoneID(int32_t* v) override
    {
        *v = 92101;
        return S_OK;
    }
    HRESULT put_ZoneID(int32_t) override { return S_OK; }
    HRESULT get_FileFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    HRESULT LoadFromRegistry(const std::string&) override { return S_FALSE; }
    HRESULT SaveToRegistry(const std::string&) override { return S_FALSE; }
    HRESULT get_ConfigFileName(std::string*) override { return E_NOTIMPL; }
    HRESULT GetStreams(int32_t, std::string* m, std::string* l, std::string* e) override
    {
        *m = streams[0];
        *l = streams[1];
        *e = streams[2];
        return streamsResult;
    }
    HRESULT get_UpdateProjectName(std::string*) override { return E_NOTIMPL; }
    HRESULT get_UpdateQueryPrompt(std::string*) override { return E_NOTIMPL; }

    HRESULT Empty() override
    {
        ++emptied;
        return S_OK;
    }
    HRESULT get_IsAbsolute(int32_t* v) override
    {
        *v = absolute;
        return absoluteResult;
    }
    HRESULT LoadFromFile(const std::string& file) override
    {
        loaded = file;
        return S_OK;
    }
    HRESULT FindMaterialData(const std::string&, std::string* r) override
    {
        *r = material;
        return S_OK;
    }
    HRESULT FindLaborData(const std::string&, std::string* r) override
    {
        *r = "3";
        return S_OK;
    }
    // An error code used nowhere else here, so a test can tell that the lookup passes it on
    // unchanged.
    HRESULT FindEquipmentData(const std::string&, std::string*) override { return static_cast<HRESULT>(0x80040621u); }
    HRESULT FindSubContractData(const std::string&, std::string*) override { return E_NOTIMPL; }
    HRESULT FindOtherData(const std::string&, std::string*) override { return E_NOTIMPL; }
};

// An object that is no area-factor plug-in.
struct IOther : platform::com::IUnknown {
    // An id that differs from those of the matrix interfaces, so asking Other for one of them
    // fails.
    static constexpr GUID kIID{0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
};
class Other : public ComObject<IOther> {};

template <class T>
ComPtr<T> Make()
{
    return ComPtr<T>(new T); // takes the first reference
}

ComPtr<FakePlugin> NewPlugin()
{
    auto* raw = new FakePlugin;
    ComPtr<FakePlugin> p(raw); // takes the first reference
    return p;
}

// The tables the application shell registers: keyword table for material, fixed for the rest.
class AppLookupTables : public CMatrixLookupTables {
public:
    using CMatrixLookupTables::CMatrixLookupTables;

protected:
    // Slots are the category numbers given to Lookup and LoadTable. Slot 3 is left without a
    // table, which is why category 3 gets E_INVALIDARG.
    void CreateTables() override
    {
        SetTable(0, new CKeywordFactorTable);
        SetTable(1, new CFixedFactorTable);
        SetTable(2, new CFixedFactorTable);
    }
};

class ConfigFile {
public:
    explicit ConfigFile(const std::string& material)
    {
        // The process id keeps test programs running side by side apart. Two ConfigFile objects
        // alive in one process would share the path, so a test makes one at a time.
        path = (std::filesystem::temp_directory_path() / ("af_" + std::to_string(::getpid()) + ".cfg")).string();
        // Released when the constructor ends. The file is opened for exclusive use, so the tables
        // could not open it while this reference was held.
        Ref<IStorage> root;
        EXPECT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
        // Lists the two data streams, one name to a line. The name NOPE used in a later test is
        // neither listed here nor written as a stream.
        Write(root.Get(), "TEMP", "MAT|0\r\nLAB|0\r\n");
        Write(root.Get(), "MAT", material);
        Write(root.Get(), "LAB", "anything");
        EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    ~ConfigFile() { std::filesystem::remove(path); }
    static void Write(IStorage* root, const char* name, const std::string& text)
    {
        // ASSERT needs a function returning void and ends only this one; the constructor goes on
        // after a failure.
        Ref<IStream> s;
        ASSERT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()), S_OK);
        ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), nullptr), S_OK);
    }
    std::string path;
};

CMatrixIdList List(const char* text)
{
    CMatrixIdList list;
    EXPECT_EQ(list.Parse(text), S_OK) << text;
    return list;
}

// A heading line, then a line for each id with its factor in the last field. The expected values
// in the tests are worked out from 2.50 and 4.00.
const char* kMaterial = "hdr\r\n1-1-100,A,2.50\r\n1-1-200,B,4.00\r\n";

} // namespace

TEST(LookupTables, KeywordTableFromTheConfigurationStream)
{
    ConfigFile config(kMaterial);
    auto plugin = NewPlugin();
    AppLookupTables tables(92101, plugin.Get());
    ASSERT_EQ(tables.Reload(config.path), S_OK);
    EXPECT_EQ(tables.GetPath(), config.path);

    // A single id gives its factor whole, whatever its weight, so 50%1-1-100 is 2.5. Several ids
    // are weighted: 0.5 x 2.5 + 0.5 x 4.0 = 3.25. An unknown id counts as 0, which makes 0.5 x 2.5
    // + 0 = 1.25, and is no error. 1-1-10 must not match 1-1-100, although it is the beginning of
    // it.
    struct Case {
        const char* list;
        double value;
    } cases[] = {
        {"1-1-200", 4.0}, {"50%1-1-100", 2.5}, {"2,50%1-1-100,50%1-1-200", 3.25},
        {"2,50%1-1-100,50%1-1-300", 1.25}, {"1-1-300", 0.0}, {"1-1-10", 0.0},
    };
    for (const auto& c : cases) {
        CAdjustment out;
        EXPECT_EQ(tables.Lookup(List(c.list), out, 0), S_OK) << c.list;
        EXPECT_EQ(out.GetKind(), CAdjustment::AbsoluteActive) << c.list;
        EXPECT_DOUBLE_EQ(out.GetValue(), c.value) << c.list;
    }
    CAdjustment out;
    EXPECT_EQ(tables.Lookup(CMatrixIdList(), out, 0), S_OK);
    EXPECT_EQ(out.GetKind(), CAdjustment::AbsoluteActive);

    // A plain number is no zone id: E_FAIL, out untouched.
    CAdjustment kept;
    kept.Set(7, false, true);
    EXPECT_EQ(tables.Lookup(List("100%100"), kept, 0), E_FAIL);
    EXPECT_DOUBLE_EQ(kept.GetValue(), 7);
    // One plain number fails the whole list, even though the id before it is in the table.
    EXPECT_EQ(tables.Lookup(List("2,50%1-1-100,100"), kept, 0), E_FAIL);
    EXPECT_DOUBLE_EQ(kept.GetValue(), 7);

    // Labor and equipment answer the empty adjustment; category 3 has no table.
    for (int category : {1, 2}) {
        CAdjustment a;
        // Set beforehand so that None shows the lookup really cleared the argument.
        a.Set(5, true, true);
        EXPECT_EQ(tables.Lookup(List("1-1-200"), a, category), S_OK);
        EXPECT_EQ(a.GetKind(), CAdjustment::None);
    }
    EXPECT_EQ(tables.Lookup(List("1-1-200"), out, 3), E_INVALIDARG);
    CMemFile empty;
    EXPECT_EQ(tables.LoadTable(3, empty), E_INVALIDARG);

    // After a reset nothing is found until the next load.
    tables.Reset();
    // A cleared table answers like one that lacks the id: S_OK and 0, not an error.
    EXPECT_EQ(tables.Lookup(List("1-1-200"), out, 0), S_OK);
    EXPECT_DOUBLE_EQ(out.GetValue(), 0.0);
    ASSERT_EQ(tables.Reload(config.path), S_OK);
    EXPECT_EQ(tables.Lookup(List("1-1-200"), out, 0), S_OK);
    EXPECT_DOUBLE_EQ(out.GetValue(), 4.0);
}

// Table values are read with "." as the point under any locale.
TEST(LookupTables, KeywordValuesReadTheSameUnderACommaDecimalLocale)
{
    CommaDecimalLocale locale;
    // Without a comma locale in force the values would come out right in any case, and the test
    // would prove nothing.
    ASSERT_TRUE(locale.Active());
    ConfigFile config(kMaterial);
    auto plugin = NewPlugin();
    AppLookupTables tables(92101, plugin.Get());
    ASSERT_EQ(tables.Reload(config.path), S_OK);
    CAdjustment out;
    EXPECT_EQ(tables.Lookup(List("2,50%1-1-100,50%1-1-200"), out, 0), S_OK);
    // A conversion that follows the locale would stop at the point and read 2.50 as 2, giving 0.5
    // x 2 + 0.5 x 4 = 3 here and 2 below.
    EXPECT_DOUBLE_EQ(out.GetValue(), 3.25);
    EXPECT_EQ(tables.Lookup(List("1-1-100"), out, 0), S_OK);
    EXPECT_DOUBLE_EQ(out.GetValue(), 2.5);
}

TEST(LookupTables, LoadFailures)
{
    ConfigFile config(kMaterial);
    AppLookupTables noPlugin(1, nullptr);
    // With no plug-in there is nobody to name the streams, so Load fails before the file matters.
    EXPECT_EQ(noPlugin.Load(config.path), E_FAIL);

    auto plugin = NewPlugin();
    plugin->streamsResult = E_ACCESSDENIED;
    AppLookupTables failing(1, plugin.Get());
    // An error code from the plug-in itself arrives as an exception, while a stream that cannot be
    // found, as below, is an ordinary E_FAIL.
    EXPECT_THROW(failing.Load(config.path), _com_error);

    auto missing = NewPlugin();
    missing->streams[0] = "NOPE"; // not in the catalog
    AppLookupTables tables(1, missing.Get());
    EXPECT_EQ(tables.Reload(config.path), E_FAIL);

    auto none = NewPlugin();
    none->streams[0] = "";
    // S_FALSE is a success code, so it does not throw but comes back from Load.
    none->streamsResult = S_FALSE;
    AppLookupTables nothing(1, none.Get());
    EXPECT_EQ(nothing.Load(config.path), S_FALSE); // the plug-in's own result

    // A table whose stream is empty fails to load; its state says so.
    CKeywordFactorTable table;
    CMemFile file;
    EXPECT_TRUE(FAILED(table.Load(file)));
    EXPECT_EQ(table.GetState(), CFactorTable::LoadFailed);
    table.Clear();
    EXPECT_EQ(table.GetState(), CFactorTable::Empty);
    CFixedFactorTable fixed;
    // The same empty file is no failure for the fixed table, which ends up as Loaded. S_FALSE
    // passes a FAILED check, so callers that care must compare it.
    EXPECT_EQ(fixed.Load(file), S_FALSE);
    EXPECT_EQ(fixed.GetState(), CFactorTable::Loaded);
}

TEST(PluginLookup, AsksThePlugin)
{
    auto plugin = NewPlugin();
    CPluginMatrixLookup lookup(plugin.Get());
    CAdjustment out;
    // Category 0 asks for material: the text "12.5" becomes 12.5, a percentage because the plug-in
    // says it is not absolute.
    EXPECT_EQ(lookup.Lookup(List("1-1-92101"), out, 0), S_OK);
    EXPECT_EQ(out.GetKind(), CAdjustment::PercentActive);
    EXPECT_DOUBLE_EQ(out.GetValue(), 12.5);

    plugin->absolute = 1;
    EXPECT_EQ(lookup.Lookup(List("1-1-92101"), out, 1), S_OK);
    EXPECT_EQ(out.GetKind(), CAdjustment::AbsoluteActive);
    EXPECT_DOUBLE_EQ(out.GetValue(), 3.0);

    CAdjustment kept;
    // The equipment error comes back as it is, and the adjustment stays empty.
    EXPECT_EQ(lookup.Lookup(List("1-1-92101"), kept, 2), static_cast<HRESULT>(0x80040621u));
    EXPECT_EQ(kept.GetKind(), CAdjustment::None);
    plugin->absolute = 0;
    // Category 3 succeeds with 0 although the plug-in answers E_NOTIMPL for subcontract and other
    // data, so those results do not decide the outcome.
    EXPECT_EQ(lookup.Lookup(List("1-1-92101"), out, 3), S_OK);
    EXPECT_EQ(out.GetKind(), CAdjustment::PercentActive);
    EXPECT_DOUBLE_EQ(out.GetValue(), 0.0);

    // The null plug-in's IsAbsolute fails with E_NOTIMPL.
    plugin->absoluteResult = E_NOTIMPL;
    EXPECT_EQ(lookup.Lookup(List("1-1-92101"), kept, 0), E_NOTIMPL);

    // Reload first empties the plug-in and then has it load the file, so old data does not mix
    // with new.
    EXPECT_EQ(lookup.Reload("zones.cbp"), S_OK);
    EXPECT_EQ(plugin->emptied, 1);
    EXPECT_EQ(plugin->loaded, "zones.cbp");

    // Without IMatrixLookup the object still exists and reports E_POINTER.
    CPluginMatrixLookup none(nullptr);
    EXPECT_EQ(none.Lookup(List("1-1-1"), out, 0), E_POINTER);
    EXPECT_EQ(none.Load("x"), E_POINTER);
    // Lookup and Load return the missing interface as a code, but Reset throws, so a caller has to
    // be ready for both.
    EXPECT_THROW(none.Reset(), _com_error);
}

namespace {

// Records what the map does to a host. The counter behind the pointer is raised in the destructor,
// so it must outlive the host and the map that owns it.
class FakeHost : public CMatrixHost {
public:
    explicit FakeHost(int* deleted) : m_deleted(deleted) {}
    ~FakeHost() override { ++*m_deleted; }
    HRESULT GetClient(std::shared_ptr<CMatrixClient>& client) override
    {
        client.reset();
        // Differs from the E_FAIL the map gives when it has no host, so a test can tell which of
        // the two answered.
        return E_INVALIDARG;
    }
    HRESULT GetDataInfo(int32_t, MatrixDataInfo&) override { return E_FAIL; }
    void DeleteClients() override { ++clientsDeleted; }
    int AddPropertyObject(std::vector<ComPtr<platform::com::IUnknown>>&) override { return result; }
    // Scripts whether a refresh finds changes; if it does, the map is expected to call
    // ReloadClients.
    bool RefreshClients() override { return refreshChanges; }
    void ReloadClients() override { ++reloads; }
    int32_t GetDefaultZone() override { return 0; }
    bool IsMatrixAvailable() override { return false; }
    int* m_deleted;
    int clientsDeleted = 0, result = 0, reloads = 0;
    bool refreshChanges = false;
};

} // namespace

TEST(HostMap, CreatesHostsOnlyForRegisteredPlugins)
{
    TempRegistry registry;
    CLSID plugin = *platform::ParseGuid("{3A1B2C3D-0000-4000-8000-00000000AF01}");
    CLSID stranger = *platform::ParseGuid("{3A1B2C3D-0000-4000-8000-00000000AF02}");
    // Only the first class is registered; the stranger stays out so that the map has one to turn
    // down.
    ASSERT_EQ(platform::com::RegisterClassImplCategories(plugin, &CATID_AreaFactorPlugins, 1), S_OK);

    int deleted = 0;
    CMatrixHostMap map([&](const CLSID&) { return std::make_unique<FakeHost>(&deleted); });
    // With false the map only looks and creates nothing, as the count of 0 confirms.
    EXPECT_EQ(map.GetHost(plugin, false), nullptr);
    EXPECT_EQ(map.GetCount(), 0u);
    CMatrixHost* host = map.GetHost(plugin, true);
    ASSERT_NE(host, nullptr);
    // Asking again, or calling CreateHost, returns the host already there and does not replace it.
    EXPECT_EQ(map.GetHost(plugin, true), host);
    EXPECT_EQ(map.CreateHost(plugin), host);
    EXPECT_EQ(map.GetHost(stranger, true), nullptr); // not registered as an area-factor plug-in
    EXPECT_EQ(map.GetHost(GUID_NULL, true), nullptr);
    std::shared_ptr<CMatrixClient> client;
    EXPECT_EQ(map.GetMatrix(GUID_NULL, client), E_FAIL);
    EXPECT_EQ(map.GetMatrix(stranger, client), E_FAIL);
    EXPECT_EQ(map.GetMatrix(plugin, client), E_INVALIDARG); // the host's own answer

    // Drops the hosts' clients but keeps the hosts, so the count is still 1 afterwards.
    map.ReleaseAll();
    EXPECT_EQ(static_cast<FakeHost*>(host)->clientsDeleted, 1);
    FakeHost notMine(&deleted);
    EXPECT_EQ(map.RemoveHost(&notMine), 0);
    EXPECT_EQ(map.GetCount(), 1u);
    // The result is 0 here as well as for the host that is not in the map, so only the count and
    // the destructor counter show that something was removed.
    EXPECT_EQ(map.RemoveHost(host), 0);
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(deleted, 1);

    // An exception from the factory does not leave GetHost; the caller gets a null host.
    CMatrixHostMap throwing([](const CLSID&) -> std::unique_ptr<CMatrixHost> { throw std::bad_alloc(); });
    EXPECT_EQ(throwing.GetHost(plugin, true), nullptr);
}

TEST(HostMap, SyncRefreshesHostsAndReportsStrangers)
{
    TempRegistry registry;
    auto plugin = NewPlugin();
    CLSID clsid = *platform::ParseGuid(plugin->guid);
    ASSERT_EQ(platform::com::RegisterClassImplCategories(clsid, &CATID_AreaFactorPlugins, 1), S_OK);
    int deleted = 0;
    CMatrixHostMap map([&](const CLSID&) { return std::make_unique<FakeHost>(&deleted); });
    // The cast holds because the factory above makes nothing but FakeHost objects.
    auto* host = static_cast<FakeHost*>(map.GetHost(clsid, true));
    ASSERT_NE(host, nullptr);

    CMatrixHostMap::ObjectList objects;
    // FakePlugin has two interfaces and so two IUnknown bases; going through IMatrix says which
    // one is meant.
    objects.emplace_back(static_cast<platform::com::IUnknown*>(static_cast<IMatrix*>(plugin.Get())));
    // True means that nothing changed. A refresh that finds changes reloads the host's clients and
    // turns the result to false.
    EXPECT_TRUE(map.SyncWithObjects(objects));
    host->refreshChanges = true;
    EXPECT_FALSE(map.SyncWithObjects(objects));
    EXPECT_EQ(host->reloads, 1);
    // Filtered to another class: this host is not asked.
    EXPECT_TRUE(map.SyncWithObjectsOfClass(*platform::ParseGuid("{3A1B2C3D-0000-4000-8000-00000000AF09}"), objects));
    EXPECT_EQ(host->reloads, 1);

    host->refreshChanges = false;
    auto other = Make<Other>();
    CMatrixHostMap::ObjectList mixed;
    mixed.emplace_back(static_cast<platform::com::IUnknown*>(other.Get()));
    mixed.emplace_back(static_cast<platform::com::IUnknown*>(static_cast<IMatrix*>(plugin.Get())));
    // The refresh alone would make the result false, so it is the reload count that shows the walk
    // went on past the first object.
    host->refreshChanges = true;
    EXPECT_FALSE(map.SyncWithObjects(mixed));
    EXPECT_EQ(host->reloads, 2); // the plug-in after the stranger was still refreshed
}

TEST(HostMap, KeyOrder)
{
    GuidLess less;
    GUID a = *platform::ParseGuid("{00000001-0000-0000-0000-000000000000}");
    GUID b = *platform::ParseGuid("{00000000-0001-0000-0000-000000000000}");
    // The first field decides before the second: b has 0 there against 1 in a, although its second
    // field is larger.
    EXPECT_TRUE(less(b, a));
    // Bytes 12-15 are compared as a signed number before bytes 8-11.
    GUID negative = *platform::ParseGuid("{00000000-0000-0000-0000-000000000080}");
    GUID positive = *platform::ParseGuid("{00000000-0000-0000-0000-000000000001}");
    GUID lowBytes = *platform::ParseGuid("{00000000-0000-0000-FF00-000000000000}");
    // Read low byte first, a last byte of 80 gives -2147483648 and 01 gives 16777216. The third id
    // has 0 in bytes 12-15, so it also comes before the positive one, whatever its FF in byte 8
    // says.
    EXPECT_TRUE(less(negative, positive));
    EXPECT_TRUE(less(lowBytes, positive));
    // A map key must not be less than itself, or lookups would no longer recognise equal ids.
    EXPECT_FALSE(less(positive, positive));
}
