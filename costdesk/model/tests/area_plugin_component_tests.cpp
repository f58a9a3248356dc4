// The area-factor lookups against a plug-in server registered in a temporary registry and
// created through the component runtime, as the program creates its plug-ins.
#include "cmake/TestEnv.h"
#include "costdesk/model/MatrixHostMap.h"
#include "costdesk/model/MatrixLookup.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/storage/storage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

using namespace platform::storage;
using platform::com::ComPtr;

namespace {

// The slot numbers given to SetTable are what Lookup takes as its last argument. Slot 0, the
// keyword table, is the one this test reads; slots 1 and 2 hold fixed-factor tables that it does
// not look up.
class MaterialTables : public CMatrixLookupTables {
public:
    using CMatrixLookupTables::CMatrixLookupTables;

protected:
    void CreateTables() override
    {
        SetTable(0, new CKeywordFactorTable);
        SetTable(1, new CFixedFactorTable);
        SetTable(2, new CFixedFactorTable);
    }
};

// Loads the library and runs its own registration entry point. A library that does not load and
// one without DllRegisterServer both give E_FAIL.
HRESULT RegisterServer(const char* path)
{
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
    // The result is held in a variable because the entry point's code may be unmapped once the
    // library is closed.
    HRESULT hr = entry ? entry() : E_FAIL;
    ::dlclose(handle);
    return hr;
}

} // namespace

TEST(AreaPluginComponent, LookupsThroughARegisteredPlugin)
{
    // Must exist before RegisterServer so that the registration lands in the temporary registry.
    // Being declared first it is also destroyed last, after the matrix and the map that depend on
    // it.
    TempRegistry registry;
    ASSERT_EQ(RegisterServer(TestEnv("FAKE_AREA_PLUGIN")), S_OK);

    ComPtr<IMatrix> matrix;
    ASSERT_EQ(platform::com::CoCreateInstance("test.fakeareafactors.1", matrix), S_OK);
    std::string guidText;
    ASSERT_EQ(matrix->get_MatrixGuid(&guidText), S_OK);
    CLSID clsid = *platform::ParseGuid(guidText);

    // The configuration file with the plug-in's material stream.
    std::string path = (std::filesystem::temp_directory_path() / ("afc_" + std::to_string(::getpid()) + ".cfg")).string();
    {
        // The root is opened for exclusive use, so this block has to end, releasing it, before
        // Reload opens the same path. Each stream is likewise released at the end of its pass,
        // ahead of the Commit.
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
        for (auto [name, text] : {std::pair<const char*, std::string>{"TEMP", "MAT|0\r\n"},
                                  {"MAT", "hdr\r\n1-1-100,A,2.50\r\n1-1-200,B,4.00\r\n"}}) {
            Ref<IStream> s;
            ASSERT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()), S_OK);
            ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), nullptr), S_OK);
        }
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }

    MaterialTables tables(92101, matrix.Get());
    ASSERT_EQ(tables.Reload(path), S_OK);
    CMatrixIdList list;
    // A leading count of 2, then two ids that each carry half the weight.
    ASSERT_EQ(list.Parse("2,50%1-1-100,50%1-1-200"), S_OK);
    CAdjustment out;
    EXPECT_EQ(tables.Lookup(list, out, 0), S_OK);
    EXPECT_EQ(out.GetKind(), CAdjustment::AbsoluteActive);
    // The weighted sum of the two rows in the MAT stream: 0.5 * 2.50 + 0.5 * 4.00 = 3.25.
    EXPECT_DOUBLE_EQ(out.GetValue(), 3.25);
    std::filesystem::remove(path);

    CPluginMatrixLookup plugin(matrix.Get());
    // The same list now goes straight to the plug-in. Since out still holds the absolute 3.25, the
    // changed kind shows that Lookup replaces the earlier result.
    EXPECT_EQ(plugin.Lookup(list, out, 0), S_OK);
    EXPECT_EQ(out.GetKind(), CAdjustment::PercentActive);
    EXPECT_DOUBLE_EQ(out.GetValue(), 12.5);
    EXPECT_EQ(plugin.Lookup(list, out, 1), S_OK);
    // Slot 1 answers with a factor of its own, and a negative value keeps its sign.
    EXPECT_DOUBLE_EQ(out.GetValue(), -4.25);

    // The host map accepts the registered plug-in class and nothing else.
    struct Host : CMatrixHost {
        // The overrides exist only to make the class concrete; the map test looks at whether a
        // host comes back, not at what it does.
        HRESULT GetClient(std::shared_ptr<CMatrixClient>&) override { return E_INVALIDARG; }
        HRESULT GetDataInfo(int32_t, MatrixDataInfo&) override { return E_FAIL; }
        void DeleteClients() override {}
        int AddPropertyObject(std::vector<ComPtr<platform::com::IUnknown>>&) override { return 0; }
        bool RefreshClients() override { return false; }
        void ReloadClients() override {}
        int32_t GetDefaultZone() override { return 0; }
        bool IsMatrixAvailable() override { return false; }
    };
    // The factory builds a host for whatever class it is given, so the null for the second class
    // id can only come from the map's own check of the registration.
    CMatrixHostMap map([](const CLSID&) { return std::make_unique<Host>(); });
    EXPECT_NE(map.GetHost(clsid, true), nullptr);
    EXPECT_EQ(map.GetHost(*platform::ParseGuid("{3A1B2C3D-0000-4000-8000-00000000AF12}"), true), nullptr);
}
