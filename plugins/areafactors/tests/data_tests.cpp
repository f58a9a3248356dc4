// The area table and the lists: loading, line and key forms, lookups and load failures.
#include "AreaFactorTestSupport.h"

using namespace aftest;

TEST_F(AreaFactorsTest, LoadFromFileReloadsOnlyForAnotherPath)
{
    ComPtr<IMatrixLookup> lookup = Create<IMatrixLookup>();
    EXPECT_EQ(lookup->LoadFromFile(AreaFile()), S_OK);
    EXPECT_EQ(lookup->LoadFromFile(AreaFile()), S_FALSE);
    // Another letter case is another path to the plug-in (the file itself is found without case).
    std::string otherCase = AreaFile();
    otherCase.replace(otherCase.size() - 15, 15, "areafactors.cbp");
    EXPECT_EQ(lookup->LoadFromFile(otherCase), S_OK);
    EXPECT_EQ(lookup->Empty(), S_OK);
    EXPECT_EQ(lookup->LoadFromFile(otherCase), S_OK);
    // One table for the process: a second object sees the first one's load.
    ComPtr<IMatrixLookup> second = Create<IMatrixLookup>();
    EXPECT_EQ(second->LoadFromFile(otherCase), S_FALSE);
    // The load goes to the support log.
    EXPECT_NE(SupportLog().find("Area Mods Loaded from [" + AreaFile() + "] in "), std::string::npos);
    EXPECT_NE(SupportLog().find(" ms: Result = 0."), std::string::npos);
}

TEST_F(AreaFactorsTest, LinesSplitTrimmedAndKeysFoundInAnyCase)
{
    AreaFactorData& data = Data();
    ASSERT_EQ(data.LoadAreaModsTable(AreaFile(), false), S_OK);
    AreaRecord record = data.FindAreaRecord("00501");
    EXPECT_EQ(record.key, "00501");
    EXPECT_EQ(record.material, "1.5");
    EXPECT_EQ(record.labor, "-2.0");
    EXPECT_EQ(record.equipment, "0.0");
    EXPECT_TRUE(record.valid);

    const std::string table = "KEY\tM\tL\tE\r\n\tempty\tkey\tline\r\nAB12\t1\r\nab13\t2\t3\t4\r\n";
    ASSERT_TRUE(WritePlainContainer(folder / "keys.cbp", {{"AreaMods", table}}));
    ASSERT_EQ(data.LoadAreaModsTable(folder / "keys.cbp", false), S_OK);
    const std::tuple<const char*, const char*, const char*> found[] = {
        {"ab12", "1", ""}, {"AB13", "2", "4"}, {"", "empty", "line"}};
    for (const auto& [key, material, equipment] : found) {
        AreaRecord r = data.FindAreaRecord(key);
        EXPECT_EQ(r.material, material) << key;
        EXPECT_EQ(r.equipment, equipment) << key; // missing fields of a short line are empty
    }
    // The header line is never found, even when its key is the one sought.
    try {
        data.FindAreaRecord("KEY");
        ADD_FAILURE() << "header found";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_AREA_NOT_FOUND);
    }
}

TEST_F(AreaFactorsTest, KeyFormsAndZonesWithoutAKey)
{
    const std::pair<long, const char*> keys[] = {{501, "00501"}, {99999, "99999"}, {1, "00001"},
                                                 {0, ""},        {100000, ""},      {-5, ""}};
    for (const auto& [zone, key] : keys) EXPECT_EQ(ZipKeyText(zone), key) << zone;
    const std::pair<const char*, long> parsed[] = {{"00501", 501}, {"123456", 0}, {"abc", 0}, {" 42x", 42},
                                                   {"-7", 0},      {"", 0},       {"99999", 99999},
                                                   {"99999999999999999999", 0}};
    for (const auto& [text, zone] : parsed) EXPECT_EQ(ParseZipText(text), zone) << text;

    ComPtr<IMatrixLookup> lookup = Create<IMatrixLookup>();
    ComPtr<IMatrixSettings> settings;
    lookup.As(settings);
    ASSERT_EQ(lookup->LoadFromFile(AreaFile()), S_OK);
    for (int32_t zone : {0, 100000}) {
        settings->put_ZoneID(zone);
        std::string value = "untouched";
        EXPECT_EQ(lookup->FindMaterialData("", &value), E_AREA_NOT_FOUND) << zone;
        EXPECT_EQ(value, "untouched");
    }
}

TEST_F(AreaFactorsTest, LookupsNeedALoadedTable)
{
    ComPtr<IMatrixLookup> lookup = Create<IMatrixLookup>();
    ComPtr<IMatrixSettings> settings;
    lookup.As(settings);
    settings->put_ZoneID(12345);
    std::string value;
    EXPECT_EQ(lookup->FindLaborData("", &value), E_AREA_NOT_FOUND);
    ASSERT_EQ(lookup->LoadFromFile(AreaFile()), S_OK);
    EXPECT_EQ(lookup->FindLaborData("", &value), S_OK);
    EXPECT_EQ(value, "2.5");
    // Only the zone counts, never the key argument.
    EXPECT_EQ(lookup->FindMaterialData("60601", &value), S_OK);
    EXPECT_EQ(value, "1.5");
    EXPECT_EQ(lookup->Empty(), S_OK);
    EXPECT_EQ(lookup->FindEquipmentData("", &value), E_AREA_NOT_FOUND);
}

TEST_F(AreaFactorsTest, AreaTableThatCannotBeLoadedFailsWithItsText)
{
    ComPtr<IMatrixLookup> lookup = Create<IMatrixLookup>();
    const std::string text2049 =
        "Unable to load Geographic Price Lists.  Please reinstall the software, or contact technical support at "
        "1-800-555-0142.";
    // A missing file, a container without the stream, a file that is no container, and a table
    // with a header only (nothing to search).
    ASSERT_TRUE(WritePlainContainer(folder / "nostream.cbp", {{"Other", "x"}}));
    ASSERT_TRUE(WritePlainContainer(folder / "header.cbp", {{"AreaMods", "ZIP\tM\tL\tE\r\n"}}));
    { std::ofstream(folder / "plain.cbp") << "not a container"; }
    for (const std::string name : {"missing.cbp", "nostream.cbp", "plain.cbp", "header.cbp"}) {
        ASSERT_EQ(lookup->LoadFromFile(AreaFile()), S_OK);
        EXPECT_EQ(lookup->LoadFromFile(folder / name), E_FAIL) << name;
        ErrorRecord error = TakeError();
        EXPECT_TRUE(error.present) << name;
        EXPECT_EQ(error.description, text2049) << name;
        // The earlier table is released with it.
        EXPECT_FALSE(Data().IsAreaModsLoaded()) << name;
    }
}

TEST_F(AreaFactorsTest, ListsThatCannotBeReadRefuseCreation)
{
    const std::string tail = "\r\n\r\nThis is probably due to an improper installation.\r\n\r\n"
                             "Please resinstall the software or contact technical support at 1-800-555-0142.";
    Start({{"StateList", kStateList}, {"CountryList", kCountryList}});
    Create(E_FAIL);
    EXPECT_EQ(TakeError().description, "Error Loading Zip Code List." + tail);
    Start({{"ZipList", kZipList}, {"CountryList", kCountryList}});
    Create(E_FAIL);
    EXPECT_EQ(TakeError().description, "Error Loading State List." + tail);
    EXPECT_EQ(ModuleRefCount(), 1); // only the factory: the half-made objects are gone
}

TEST_F(AreaFactorsTest, CountryListFallsBackToUsAndCanada)
{
    Create();
    EXPECT_EQ(Data().CountryList().GetSize(), 3u);
    Start({{"ZipList", kZipList}, {"StateList", kStateList}});
    ASSERT_TRUE(Create());
    const CDelimitedArray& countries = Data().CountryList();
    ASSERT_EQ(countries.GetSize(), 2u);
    EXPECT_EQ(countries.RowCol(0, "CountryCode"), "US");
    EXPECT_EQ(countries.RowCol(0, "CountryName"), "United States");
    EXPECT_EQ(countries.RowCol(1, "CountryCode"), "CA");
    EXPECT_EQ(countries.RowCol(1, "CountryName"), "Canada");
    // Comment lines of the state list are skipped.
    EXPECT_EQ(Data().StateList().GetSize(), 3u);
}

TEST_F(AreaFactorsTest, BuiltSampleDataLoadsAndEveryRowIsFound)
{
    const std::string bin = std::getenv("TOLVANE_BIN") ? std::getenv("TOLVANE_BIN") : "";
    ASSERT_FALSE(bin.empty());
    ASSERT_TRUE(TheModule().App().WriteMachineProfileString("ConfigData", "DataFile", (bin + "/areafactors.cfg").c_str()));
    Data().Reset();
    ComPtr<IMatrixLookup> lookup = Create<IMatrixLookup>();
    ASSERT_TRUE(lookup);
    ASSERT_EQ(lookup->LoadFromFile(bin + "/Matrix/AREAFACTORS.CBP"), S_OK);
    std::vector<unsigned char> bytes;
    ASSERT_EQ(ReadContainerStream(bin + "/Matrix/AREAFACTORS.CBP", "AreaMods", bytes), S_OK);
    const std::string table(bytes.begin(), bytes.end());
    int rows = 0;
    for (size_t at = table.find("\r\n") + 2; at < table.size(); at = table.find("\r\n", at) + 2, ++rows) {
        const std::string zip = table.substr(at, 5);
        AreaRecord record = Data().FindAreaRecord(zip); // a table out of order would miss here
        EXPECT_EQ(record.key, zip);
        EXPECT_EQ(Data().FindZipRecord(zip).zip, zip);
    }
    EXPECT_GE(rows, 30);
    // The host's data-information table.
    ASSERT_EQ(ReadContainerStream(bin + "/Matrix/AREAFACTORS.CBP", "MatrixConfig", bytes), S_OK);
    CDelimitedArray info;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    ASSERT_EQ(info.LoadFromFileA(file, 1, ',', 1, false), S_OK);
    for (const char* column : {"Description", "CopyrightInfo", "PublishDate", "EditionDate", "MinimumAge"})
        EXPECT_FALSE(info.RowCol(0, column).empty()) << column;
}

#include "AreaFactorFuzz.h"

TEST(AreaFactorTables, HostileTablesAreSearchedWithinTheirBytes)
{
    const std::string hostile[] = {
        "",
        "\r\n",
        "\n\n\n",
        "ZIP\tM\tL\tE",                        // a header and no line end
        "ZIP\tM\r\n\t\t\t\t\t\t\r\n",           // empty fields only
        "ZIP\r\n00501",                         // last line without its end
        "ZIP\r\n\r\r\r\n\n\n\r",                // stray ends
        std::string("ZIP\r\n0\0" "0501\t1\r\n", 14), // a zero byte inside a key
        "H|I\r\n// only a comment\r\n|\r\n||||\r\n",
        "ZIP\r\n" + std::string(70000, 'x') + "\t1\r\n", // a line longer than a copy chunk
        "ZIP\r\nzzzzz\t1\r\naaaaa\t2\r\n",      // out of order: lookups may miss, never fail
    };
    for (const std::string& bytes : hostile)
        EXPECT_GE(FuzzAreaFactorTables(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    // The walk does find what a sound table holds.
    EXPECT_GE(FuzzAreaFactorTables(reinterpret_cast<const uint8_t*>(aftest::kAreaMods.data()), aftest::kAreaMods.size()), 4);
}
