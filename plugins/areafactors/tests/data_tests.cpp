// The area table and the lists: loading, line and key forms, lookups and load failures.
#include "AreaFactorTestSupport.h"
#include "libs/bookindex/IndexError.h"

#include <algorithm>
#include <cstring>
#include <random>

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

namespace {

int32_t ReferenceTabKey(const unsigned char* line, DWORD length, std::string& key)
{
    const void* found = std::memchr(line, '\t', length);
    key = found ? std::string(reinterpret_cast<const char*>(line), static_cast<const unsigned char*>(found) - line)
                : std::string();
    return 0;
}

// What the byte-level binary search over the table answers for a key: its code and found line.
std::pair<HRESULT, std::string> ByteSearch(const std::string& table, const std::string& key)
{
    static const unsigned char crLf[] = {'\r', '\n'};
    CBinaryBufferSearch search;
    if (FAILED(search.Init(reinterpret_cast<const unsigned char*>(table.data()), table.size(), crLf, 2, &ReferenceTabKey)) ||
        FAILED(search.SetFileStartLine(1)))
        return {E_FAIL, {}};
    try {
        HRESULT hr = search.LocateKeyword(key.c_str());
        if (hr != S_OK) return {hr, {}};
        CGrowableBuffer line(500, 500);
        search.GetCurrentLineBuf(line);
        return {hr, std::string(reinterpret_cast<const char*>(line.GetData()), line.GetSize())};
    } catch (const CIndexException& e) {
        return {e.Code(), {}};
    }
}

} // namespace

// The lines laid out at load answer every key as the byte search over the same bytes does: sorted
// tables with keys in mixed letter case, duplicates, empty keys, lines without a separator, a last
// line without its end, long keys sharing their first eight bytes; and tables out of order. The one
// difference: an empty first data line has the empty key and is found.
TEST(AreaFactorTables, LaidOutLinesAnswerAsTheByteSearch)
{
    std::mt19937 random(41);
    const std::string alphabet = "0aAbB9\x7f\xe9 ";
    auto randomKey = [&](size_t maxLength) {
        std::string key;
        for (size_t n = random() % (maxLength + 1); key.size() < n;) key += alphabet[random() % alphabet.size()];
        return key;
    };
    auto folded = [](std::string key) {
        for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        return key;
    };
    std::vector<std::string> tables = {"ZIP\tM\r\nX", "ZIP\r\n\r\n", "ZIP\r\nab", "ZIP\r\n00501\t1",
                                       "ZIP\r\n\t1\r\n\t2\r\nA\t3\r\na\t4\r\n", "ZIP\r\nzzzzz\t1\r\naaaaa\t2\r\n",
                                       "ZIP\r\nkey\r\r\n\rkey\t1\r\n"};
    for (int t = 0; t < 300; ++t) {
        std::vector<std::string> keys;
        const size_t rows = 1 + random() % 60;
        const size_t longest = t % 3 == 0 ? 14 : 5;
        for (size_t i = 0; i < rows; ++i) keys.push_back((t % 5 == 0 ? "prefix12" : "") + randomKey(longest));
        if (t % 7 != 0)
            std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
                return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
                    return static_cast<unsigned char>(folded(std::string(1, x))[0]) <
                           static_cast<unsigned char>(folded(std::string(1, y))[0]);
                });
            });
        std::string table = "KEY\tM\tL\tE\r\n";
        for (size_t i = 0; i < keys.size(); ++i) {
            table += keys[i];
            if (random() % 8 != 0) table += "\t " + std::to_string(i) + " \t" + std::to_string(random() % 100);
            if (i + 1 < keys.size() || random() % 2) table += "\r\n";
        }
        tables.push_back(table);
    }
    for (const std::string& table : tables) {
        LineTable indexed('\t', 100, 100);
        const HRESULT loaded = indexed.Load(reinterpret_cast<const unsigned char*>(table.data()),
                                            static_cast<unsigned long>(table.size()));
        if (FAILED(loaded)) {
            EXPECT_EQ(ByteSearch(table, "").first, E_FAIL);
            continue;
        }
        // Whether the data lines' keys are in order (else the byte search answers alone).
        bool sorted = true;
        std::string previous;
        for (size_t at = table.find("\r\n") + 2, first = true; at < table.size(); first = false) {
            const size_t end = std::min(table.find("\r\n", at), table.size());
            const std::string text = table.substr(at, end - at);
            const size_t tab = text.find('\t');
            const std::string key = tab == std::string::npos ? "" : text.substr(0, tab);
            if (!first && folded(previous) > folded(key)) sorted = false;
            previous = key;
            at = end + 2;
        }
        std::vector<std::string> sought = {"", "KEY", "zzzzzzzzzz", "\xff"};
        for (size_t at = table.find("\r\n"); at != std::string::npos; at = table.find("\r\n", at + 1)) {
            const std::string key = table.substr(at + 2, table.find_first_of("\t\r", at + 2) - (at + 2));
            for (const std::string& k : {key, folded(key), key + "0", key.substr(0, key.size() / 2), randomKey(6)})
                sought.push_back(k);
        }
        for (const std::string& key : sought) {
            std::string_view line;
            const HRESULT hr = indexed.FindLine(key, line);
            auto [wantHr, wantLine] = ByteSearch(table, key);
            // The byte search never probes the first byte of its range, so it misses a first data
            // line that is empty (the empty key) where the laid-out lines find it.
            if (std::strlen(key.c_str()) == 0 && sorted && table.compare(table.find("\r\n") + 2, 2, "\r\n") == 0)
                wantHr = S_OK, wantLine = "\r\n";
            ASSERT_EQ(hr, wantHr) << "key [" << key << "] in [" << table << "]";
            if (hr == S_OK) {
                ASSERT_EQ(SplitTrimmed(std::string(line), '\t'), SplitTrimmed(wantLine, '\t')) << key;
            }
        }
    }
}
