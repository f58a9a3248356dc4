// The area-factor object: zone and current record, saved defaults, the book title, the
// library's start.
#include "AreaFactorTestSupport.h"

#include <fstream>

#include "platform/registry/registry.h"

using namespace aftest;
namespace reg = platform::registry;

namespace {

const char* const kDefaults = "Software\\Tolvane\\CostDesk\\AddIns\\AreaFactors.dll\\ZNMatrix\\Default";

void WriteDefault(const char* name, const std::string& text)
{
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kDefaults, 0, nullptr, 0, reg::KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
              ERROR_SUCCESS);
    reg::RegSetValueEx(key, name, 0, reg::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    reg::RegCloseKey(key);
}

void WriteDefault(const char* name, DWORD value)
{
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kDefaults, 0, nullptr, 0, reg::KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
              ERROR_SUCCESS);
    reg::RegSetValueEx(key, name, 0, reg::REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    reg::RegCloseKey(key);
}

// A value under the defaults key as text ("<missing>" when absent).
std::string ReadDefault(const char* name)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, kDefaults, 0, reg::KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    DWORD type = 0, size = 0;
    char data[256] = {};
    size = sizeof data - 1;
    LONG status = reg::RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    reg::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return "<missing>";
    if (type == reg::REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(data));
    return data;
}

} // namespace

TEST_F(AreaFactorsTest, LookupSearchesOnlyWhenTheZoneKeyChanged)
{
    ComPtr<IMatrixLookup> lookup = Create<IMatrixLookup>();
    ComPtr<IMatrixSettings> settings;
    lookup.As(settings);
    ASSERT_EQ(lookup->LoadFromFile(AreaFile()), S_OK);
    std::string value;
    auto searches = [] { return Data().AreaSearches(); };

    EXPECT_EQ(settings->put_ZoneID(501), S_OK);
    unsigned long before = searches();
    ASSERT_EQ(lookup->FindLaborData("", &value), S_OK);
    EXPECT_EQ(value, "-2.0"); // the line of 00501
    EXPECT_EQ(searches(), before + 1);
    EXPECT_EQ(lookup->FindMaterialData("", &value), S_OK);
    EXPECT_EQ(searches(), before + 1);

    // Changed and changed back before the next lookup: the record still fits, no search.
    settings->put_ZoneID(2134);
    settings->put_ZoneID(501);
    EXPECT_EQ(lookup->FindEquipmentData("", &value), S_OK);
    EXPECT_EQ(searches(), before + 1);
    // A lookup right after a change searches.
    settings->put_ZoneID(2134);
    EXPECT_EQ(lookup->FindEquipmentData("", &value), S_OK);
    EXPECT_EQ(value, "1.0");
    EXPECT_EQ(searches(), before + 2);
    // A failed lookup leaves no record behind: the next one searches again.
    settings->put_ZoneID(99501);
    EXPECT_EQ(lookup->FindEquipmentData("", &value), E_AREA_NOT_FOUND);
    EXPECT_EQ(lookup->FindEquipmentData("", &value), E_AREA_NOT_FOUND);
    EXPECT_EQ(searches(), before + 4);
}

TEST_F(AreaFactorsTest, DefaultsAreReadAtCreationAndSavedPerUser)
{
    WriteDefault("ZipCode", "12345");
    WriteDefault("UseMaterial", 1);
    WriteDefault("UseLabor", 7);
    WriteDefault("UseSubContract", 1);
    ComPtr<IMatrixSettings> settings = Create<IMatrixSettings>();
    int32_t zone = 0, material = 0, labor = 0, equipment = 9, subContract = 0;
    settings->get_ZoneID(&zone);
    settings->get_MaterialEnabled(&material);
    settings->get_LaborEnabled(&labor);
    settings->get_EquipmentEnabled(&equipment);
    settings->get_SubContractEnabled(&subContract);
    EXPECT_EQ(zone, 12345);
    EXPECT_EQ(material, 1);
    EXPECT_EQ(labor, 7); // stored as given
    EXPECT_EQ(equipment, 0);
    EXPECT_EQ(subContract, 1);
    // Nothing changed since creation read the same values.
    EXPECT_EQ(settings->ResetToDefault(), S_FALSE);

    settings->put_ZoneID(0);
    settings->put_EquipmentEnabled(1);
    settings->put_LaborEnabled(0);
    EXPECT_EQ(settings->SaveAsDefault(), S_OK);
    EXPECT_EQ(ReadDefault("ZipCode"), "");
    EXPECT_EQ(ReadDefault("UseEquipment"), "1");
    EXPECT_EQ(ReadDefault("UseLabor"), "0");
    EXPECT_EQ(ReadDefault("UseMaterial"), "1");
    EXPECT_EQ(ReadDefault("UseSubContract"), "1");

    WriteDefault("ZipCode", "02134");
    EXPECT_EQ(settings->ResetToDefault(), S_OK);
    settings->get_ZoneID(&zone);
    EXPECT_EQ(zone, 2134);
    for (const char* stored : {"123456", "letters"}) {
        settings->put_ZoneID(501);
        WriteDefault("ZipCode", stored);
        EXPECT_EQ(settings->ResetToDefault(), S_OK) << stored;
        settings->get_ZoneID(&zone);
        EXPECT_EQ(zone, 0) << stored;
    }
}

TEST_F(AreaFactorsTest, SaveKeepsSuccessWhenTheRegistryRefusesButTracesIt)
{
    ComPtr<IMatrix> matrix = Create();
    matrix->put_ZoneID(60601);
    // A registry that cannot be written.
    ASSERT_FALSE(std::filesystem::exists(registry.Hive("HKEY_CURRENT_USER")));
    std::filesystem::permissions(registry.Folder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(matrix->SaveToRegistry("Default"), S_OK);
    std::filesystem::permissions(registry.Folder(), std::filesystem::perms::owner_all);
    EXPECT_NE(SupportLog().find("Unable to save the area-factor defaults under [ZNMatrix\\Default]."), std::string::npos);
    EXPECT_NE(ReadDefault("ZipCode"), "60601");
}

TEST_F(AreaFactorsTest, BookTitleNamesTheZipCodesPlace)
{
    ComPtr<IMatrix> matrix = Create();
    std::string title;
    const std::tuple<int32_t, HRESULT, const char*> cases[] = {
        {12345, S_OK, "Book (Zip Code 12345 - Sometown, ST)"},
        {501, S_OK, "Book (Zip Code 00501 - Holtsville, NY)"},
        {12346, S_FALSE, "Book"},
        {0, S_FALSE, "Book"},
    };
    for (const auto& [zone, hr, text] : cases) {
        matrix->put_ZoneID(zone);
        EXPECT_EQ(matrix->get_DisplayBookTitle("Book", &title), hr) << zone;
        EXPECT_EQ(title, text) << zone;
    }
}

// Every program that loads the library shares its support log: a start adds its session after
// what is there, and only a log past the limit is moved aside, whole, to ".bak".
TEST_F(AreaFactorsTest, SupportLogKeepsEarlierSessionsAndMovesAsideWhenLarge)
{
    EXPECT_EQ(SupportLog().find("Zip Codes Loaded from ["), std::string::npos) << "nothing loaded yet";
    Create();
    const std::string first = SupportLog();
    EXPECT_NE(first.find("Tolvane Matrix Module Log ("), std::string::npos);
    EXPECT_NE(first.find(" - " + std::string(49, '=') + "\r\n"), std::string::npos);
    EXPECT_NE(first.find("Current Working Directory: ["), std::string::npos);
    EXPECT_NE(first.find("Zip Codes Loaded from [" + (folder / "areafactors.cfg") + "] in "), std::string::npos);
    // The next start (another program loading the library) keeps the first session and adds its
    // own; the lists load once per process.
    StartModule(folder / "libAreaFactors.so");
    Create();
    const std::string second = SupportLog();
    ASSERT_TRUE(second.starts_with(first));
    const std::string added = second.substr(first.size());
    EXPECT_TRUE(added.find("Tolvane Matrix Module Log (") < 40) << added;
    EXPECT_EQ(added.find("Zip Codes Loaded"), std::string::npos);

    // At the limit the log stays; one byte past it, the next start moves it to ".bak" as it was.
    const std::filesystem::path log = folder / "log/areafactors_support.log", bak = folder / "log/areafactors_support.bak";
    for (const uint64_t size : {areafactors::Module::kSupportLogLimit, areafactors::Module::kSupportLogLimit + 1}) {
        SCOPED_TRACE(size);
        std::filesystem::remove(bak);
        const std::string earlier = first + std::string(size - first.size(), 'x');
        { std::ofstream(log, std::ios::binary | std::ios::trunc) << earlier; }
        StartModule(folder / "libAreaFactors.so");
        const std::string now = SupportLog();
        if (size == areafactors::Module::kSupportLogLimit) {
            EXPECT_TRUE(now.starts_with(earlier) && now.size() > earlier.size());
            EXPECT_FALSE(std::filesystem::exists(bak));
        } else {
            EXPECT_EQ(ReadText(bak), earlier);
            EXPECT_TRUE(now.find("Tolvane Matrix Module Log (") < 40) << now.substr(0, 80);
            EXPECT_LT(now.size(), 4096u);
        }
    }

    // The log a link to a file elsewhere: the file it names is moved aside beside itself and begun
    // anew, and the link stays. The link itself was moved aside before, and a new log took its place.
    const std::filesystem::path elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string earlier = first + std::string(areafactors::Module::kSupportLogLimit + 1 - first.size(), 'x');
    { std::ofstream(elsewhere / "areafactors_support.log", std::ios::binary | std::ios::trunc) << earlier; }
    std::filesystem::remove(log);
    std::filesystem::remove(bak);
    std::filesystem::create_symlink("../elsewhere/areafactors_support.log", log);
    StartModule(folder / "libAreaFactors.so");
    ASSERT_TRUE(std::filesystem::is_symlink(log)) << "the log's link was moved aside";
    EXPECT_EQ(std::filesystem::read_symlink(log), "../elsewhere/areafactors_support.log");
    EXPECT_EQ(ReadText(elsewhere / "areafactors_support.bak"), earlier);
    EXPECT_FALSE(std::filesystem::exists(bak));
    const std::string now = ReadText(elsewhere / "areafactors_support.log");
    EXPECT_TRUE(now.find("Tolvane Matrix Module Log (") < 40) << now.substr(0, 80);
}

TEST_F(AreaFactorsTest, MachineSettingNamesTheDataFile)
{
    const std::string elsewhere = folder / "elsewhere.cfg";
    ASSERT_TRUE(WritePlainContainer(elsewhere, {{"ZipList", "Zip,City,State\r\n77777,Elsewhere,EL\r\n"},
                                                {"StateList", kStateList}}));
    ASSERT_TRUE(TheModule().App().WriteMachineProfileString("ConfigData", "DataFile", elsewhere.c_str()));
    ComPtr<IMatrix> matrix = Create();
    matrix->put_ZoneID(77777);
    std::string title;
    EXPECT_EQ(matrix->get_DisplayBookTitle("B", &title), S_OK);
    EXPECT_EQ(title, "B (Zip Code 77777 - Elsewhere, EL)");
}
