// The host over the real AreaFactors and NoAreaFactors plug-ins with the build's sample data.
#include "AreaFactorHostTestSupport.h"

#include "cmake/TestEnv.h"
#include "platform/registry/registry.h"

using namespace hosttest;

namespace {

namespace reg = platform::registry;

// Both overloads below write to this one key under HKEY_CURRENT_USER, so the zone the host reports
// later is the ZipCode value stored here.
constexpr const char* kDefaults = "Software\\Tolvane\\CostDesk\\AddIns\\AreaFactors.dll\\ZNMatrix\\Default";

// Opens or creates the key and stores one 32-bit value. The return type has to be void because
// ASSERT_EQ returns from the function it stands in; a failed create leaves this helper, not the
// calling test.
void WriteDefault(const char* name, DWORD value)
{
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kDefaults, 0, nullptr, 0, reg::KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
              ERROR_SUCCESS);
    reg::RegSetValueEx(key, name, 0, reg::REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    reg::RegCloseKey(key);
}

// Text goes here and numbers go to the DWORD overload. Even the literal 0 picks DWORD, since an
// integer conversion ranks above building a std::string from a null pointer.
void WriteDefault(const char* name, const std::string& text)
{
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kDefaults, 0, nullptr, 0, reg::KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null, as REG_SZ data does: "60601" is written as 6 bytes.
    reg::RegSetValueEx(key, name, 0, reg::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    reg::RegCloseKey(key);
}

} // namespace

TEST_F(HostTest, SampleAreaFactorsThroughTheRealPlugins)
{
    // Registration comes first because the hosts below are built from class ids alone.
    ASSERT_EQ(RegisterLibrary(TestEnv("AREAFACTORS_LIBRARY")), S_OK);
    ASSERT_EQ(RegisterLibrary(TestEnv("NOAREAFACTORS_LIBRARY")), S_OK);
    WriteDefault("ZipCode", "60601");
    WriteDefault("UseMaterial", 1);
    WriteDefault("UseLabor", 1);
    WriteDefault("UseEquipment", 0);
    services.folder = TestEnv("SAMPLE_MATRIX_FOLDER");
    services.now = OleDateTime(2026, 2, 1, 10, 0, 0); // the sample is 17 days old, its minimum age 30

    CAreaFactorHost host(CLSID_CAreaModsMatrix2007, services);
    EXPECT_EQ(host.GetDefaultZone(), 60601);
    EXPECT_TRUE(host.IsMatrixAvailable());
    std::shared_ptr<CMatrixClient> client;
    ASSERT_EQ(host.GetClient(client), S_OK);
    std::shared_ptr<CAreaFactorClient> areaClient = host.FindClient(60601);
    // The lookup by zone yields the very object GetClient returned, so the default zone has one
    // shared client.
    ASSERT_EQ(areaClient, client);
    EXPECT_EQ(areaClient->GetZoneFileName(), "AREAFACTORS.CBP");
    EXPECT_TRUE(areaClient->AreTablesLoaded());
    EXPECT_EQ(GetDataAgeClass(services, GetMatrixDataPath(services, "AREAFACTORS.CBP")), AgeYoungerThanMinimum);
    // At 17 days the data is under the 30-day minimum, so neither a reminder nor a prompt may have
    // been raised while the client was made.
    EXPECT_TRUE(remind.asked.empty());
    EXPECT_TRUE(prompt.Asked().empty());
    MatrixDataInfo info;
    ASSERT_EQ(host.GetDataInfo(60601, info), S_OK);
    EXPECT_EQ(info.publishDate, "1/15/2026");

    // The sample's percentages for 60601: material 2.6, labor 6.3, equipment 1.9 (switched off).
    CActiveMatrixMap map;
    ASSERT_TRUE(map.Add(CLSID_CAreaModsMatrix2007, client));
    // A single id without a weight, so the sample's percentages come through unscaled.
    CMatrixIdList ids;
    ASSERT_EQ(ids.Parse("1-1-100"), S_OK);
    const CAdjustment material = map.GetMaterialAdjustment(CLSID_CAreaModsMatrix2007, ids);
    const CAdjustment labor = map.GetLaborAdjustment(CLSID_CAreaModsMatrix2007, ids);
    const CAdjustment equipment = map.GetEquipmentAdjustment(CLSID_CAreaModsMatrix2007, ids);
    EXPECT_EQ(material.GetKind(), CAdjustment::PercentActive);
    EXPECT_DOUBLE_EQ(material.GetValue(), 2.6);
    EXPECT_EQ(labor.GetKind(), CAdjustment::PercentActive);
    EXPECT_DOUBLE_EQ(labor.GetValue(), 6.3);
    // Switching equipment off changes only the kind. The value is still looked up and kept, so 1.9
    // is there beside PercentInactive.
    EXPECT_EQ(equipment.GetKind(), CAdjustment::PercentInactive);
    EXPECT_DOUBLE_EQ(equipment.GetValue(), 1.9);

    // The null plug-in enables nothing: no entry, no adjustment.
    CAreaFactorHost none(CLSID_NoAreaModsMatrix2007, services);
    std::shared_ptr<CMatrixClient> noneClient;
    // The result is not asserted: the client may be null or set, and the checks that follow hold
    // either way.
    none.GetClient(noneClient);
    EXPECT_FALSE(map.Add(CLSID_NoAreaModsMatrix2007, noneClient));
    EXPECT_FALSE(map.GetMaterialAdjustment(CLSID_NoAreaModsMatrix2007, ids).IsSet());
    if (noneClient) {
        EXPECT_FALSE(noneClient->LookupMaterial(ids).IsSet());
    }
}
