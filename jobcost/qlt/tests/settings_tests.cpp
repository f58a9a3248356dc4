// The settings class's value forms and the settings table: first start, fallbacks, what is and is
// not written back, and values that do not convert.
#include "jobcost/qlt/clsRegistry.h"
#include "jobcost/qlt/tests/QltTestSupport.h"

namespace qlt::testing {
namespace {

using platform::registry::REG_BINARY;
using platform::registry::REG_DWORD;
using platform::registry::REG_SZ;

// The int32_t behind the last argument works both ways: 0 on entry lets SaveSetting choose the
// type and report it there, while a type given on entry is kept. Most checks read the raw value
// back, so a mistake shared by SaveSetting and GetSetting can't hide a wrong stored form.
TEST(clsRegistry, WritesTextsWithNulAndNumbersAsSignedDwords)
{
    TempRegistry registry;
    clsRegistry settings;
    int32_t type = 0;
    settings.SaveSetting("Tolvane\\Quillet", "Settings", "Title", std::string("Estimate"), &type);
    EXPECT_EQ(type, 1);
    type = 0;
    settings.SaveSetting("Tolvane\\Quillet", "Settings", "Flag", int32_t{-1}, &type);
    EXPECT_EQ(type, 4) << "the chosen type is reported back";
    type = 0;
    settings.SaveSetting("Tolvane\\Quillet", "Settings", "Looks", std::string("41"), &type);
    EXPECT_EQ(type, 4) << "a text that reads as a number is stored as a number";
    // With 0 here the digits would be stored as a number, as "41" was just above; REG_SZ on entry
    // keeps them as text.
    int32_t text = REG_SZ;
    settings.SaveSetting("Tolvane\\Quillet", "Settings", "Phone", std::string("5551234"), &text);

    RawValue title = ReadRaw(kSettingsKey, "Title");
    EXPECT_EQ(title.type, REG_SZ);
    EXPECT_EQ(title.bytes, Bytes("Estimate"));
    RawValue flag = ReadRaw(kSettingsKey, "Flag");
    EXPECT_EQ(flag.type, REG_DWORD);
    // Minus one in two's complement has every bit set, so all four stored bytes are FF.
    EXPECT_EQ(flag.bytes, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ReadRaw(kSettingsKey, "Looks").bytes, Dword(41));
    EXPECT_EQ(ReadRaw(kSettingsKey, "Phone").bytes, Bytes("5551234")) << "an explicit REG_SZ keeps a number text";

    // The fallback 7 differs from the stored value, so getting 7 back would mean the read had
    // failed. The result must also be signed: -1, not 4294967295.
    EXPECT_EQ(settings.GetSetting("Tolvane\\Quillet", "Settings", "Flag", int32_t{7}), SettingValue(int32_t{-1}));
    EXPECT_EQ(settings.GetSetting("Tolvane\\Quillet", "Settings", "Title", std::string("x")),
              SettingValue(std::string("Estimate")));
}

// The values are written raw, past SaveSetting, to cover forms that SaveSetting itself need not
// produce.
TEST(clsRegistry, ReadsWhatOtherToolsStored)
{
    TempRegistry registry;
    clsRegistry settings;
    // The fallback is a text even for the number and binary rows: the type of the result follows
    // what is stored, not the type of the fallback.
    const SettingValue fallback = std::string("default");
    // A row expecting the fallback holds something GetSetting can't use: a text with no
    // characters, a REG_DWORD of two bytes instead of four, or a type it doesn't read (2). A whole
    // REG_DWORD of 0 is a real value and comes back as 0.
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> bytes;
        SettingValue expected;
    } cases[] = {
        {"NoNul", REG_SZ, Bytes("Smith", false), std::string("Smith")},
        {"Empty", REG_SZ, {}, fallback},
        {"OnlyNul", REG_SZ, {0}, fallback},
        {"Zero", REG_DWORD, Dword(0), int32_t{0}},
        {"Short", REG_DWORD, {1, 2}, fallback},
        {"Binary", REG_BINARY, {1, 2, 3}, std::vector<uint8_t>{1, 2, 3}},
        {"Expand", 2, Bytes("x"), fallback},
    };
    for (const Case& c : cases) WriteRaw(kSettingsKey, c.name, c.type, c.bytes);
    for (const Case& c : cases)
        EXPECT_EQ(settings.GetSetting("Tolvane\\Quillet", "Settings", c.name, fallback), c.expected) << c.name;
    // Two ways of being absent, with the same result: a value missing from an existing key, and a
    // key that was never created.
    EXPECT_EQ(settings.GetSetting("Tolvane\\Quillet", "Settings", "Missing", fallback), fallback);
    EXPECT_EQ(settings.GetSetting("Tolvane\\Nothing", "Settings", "Missing", fallback), fallback);

    // With a value name only that value goes; without one the section's remaining values go too.
    // NoNul shows the second, as it was not deleted by name.
    settings.DeleteSetting("Tolvane\\Quillet", "Settings", "Zero");
    EXPECT_FALSE(ReadRaw(kSettingsKey, "Zero").present);
    settings.DeleteSetting("Tolvane\\Quillet", "Settings");
    EXPECT_FALSE(ReadRaw(kSettingsKey, "NoNul").present);
}

using SettingsTable = MainWindowFixture;

TEST_F(SettingsTable, FirstStartGivesTheTableDefaults)
{
    Start();
    // Positions and sizes are held in twips and divided by 15 for the screen: 500 / 15 is 33.3,
    // cut to 33 pixels, and 7500 / 15 is 500.
    EXPECT_EQ(main->MainLeft, 500);
    EXPECT_EQ(main->MainTop, 500);
    EXPECT_EQ(main->MainWidth, 7500);
    EXPECT_EQ(main->MainHeight, 6000);
    EXPECT_EQ(main->SettingsWindowState, 2);
    EXPECT_EQ(view.placement.left, 33) << "twips become pixels at the screen's resolution (15 twips a pixel)";
    EXPECT_EQ(view.placement.width, 500);
    EXPECT_TRUE(main->Globals.AlwaysCheckQbComm);
    EXPECT_TRUE(main->Globals.AlwaysUseSameCoFile);
    EXPECT_TRUE(main->Globals.ItemPricesAdd);
    EXPECT_FALSE(main->Globals.ItemPricesOverwrite);
    EXPECT_EQ(main->Globals.CompanyFilePath, "*_*");
    EXPECT_EQ(main->Globals.CompanyFileTitle, "*_*");
    EXPECT_EQ(converter->CoFilePath(), "*_*");
    EXPECT_EQ(main->OpenBrowsePath, "*_*");
    EXPECT_EQ(main->SaveBrowsePath, "");
    EXPECT_FALSE(main->AutomaticMode());
    EXPECT_EQ(report->title, "Estimate");
    EXPECT_TRUE(report->isEstimate);
    EXPECT_EQ(report->zoom, 100);
    EXPECT_TRUE(converter->Estimate());
    EXPECT_TRUE(converter->InclClassNames());
    // The number in use is one past the stored one (a stored 41 gives 42), so with nothing stored
    // counting starts at 1.
    EXPECT_EQ(converter->EstimateNumber(), 1);
    EXPECT_EQ(converter->ItemNamePrefix(), "E");
    EXPECT_EQ(converter->ItemNameType(), estreader::typeEnd);
    EXPECT_EQ(converter->MaterialCosts(), estreader::SubtotalsOnly);
    EXPECT_EQ(converter->Markup(), estreader::MarkupEndEstimate);
    // 131070 is 2^17 - 2: bits 1 to 16 set and bit 0 clear. A set bit marks an account name that
    // still has its default, so the name checked next has its default text and yet counts as
    // unset.
    EXPECT_EQ(converter->AccountNamesUnset(), 131070);
    EXPECT_EQ(converter->QBMaterialIncome(), "Site Material Income");
    EXPECT_TRUE(converter->WriteTaxTrailer());
}

// The two widths sit on either side of the limit: 640 pixels still gives 75, 641 gives 100.
TEST_F(SettingsTable, ZoomDefaultFollowsTheScreenWidth)
{
    view.screen.widthPixels = 640;
    Start();
    EXPECT_EQ(report->zoom, 75);
    // The first window must go before the second start. The 100 that follows also shows that no
    // zoom of 75 was left in the settings.
    main.reset();
    view.screen.widthPixels = 641;
    Start();
    EXPECT_EQ(report->zoom, 100);
}

// Start takes the stored number plus one, but a save stores it only once IifWrittenSinceStart is
// set. A run that writes no IIF file so uses up no number: 41 stays stored and the next start gets
// 42 again.
TEST_F(SettingsTable, EstimateNumberIsStoredOnlyAfterAnIifWrite)
{
    WriteRaw(kSettingsKey, "EstimateNumber", REG_DWORD, Dword(41));
    Start();
    EXPECT_EQ(converter->EstimateNumber(), 42);
    main->SaveSettings();
    EXPECT_EQ(ReadRaw(kSettingsKey, "EstimateNumber").bytes, Dword(41));
    main->IifWrittenSinceStart = true;
    main->SaveSettings();
    EXPECT_EQ(ReadRaw(kSettingsKey, "EstimateNumber").bytes, Dword(42));
}

// The raw values must be in place before Start, which is when the table is read.
TEST_F(SettingsTable, StoredValuesConvertOrGiveTheDefault)
{
    WriteRaw(kSettingsKey, "ItemNameType", REG_DWORD, Dword(5));
    WriteRaw(kSettingsKey, "MainLeft", REG_SZ, Bytes("abc"));
    // The text is converted to a number with its fraction kept, so MainTop is not a whole-number
    // field.
    WriteRaw(kSettingsKey, "MainTop", REG_SZ, Bytes("1234.5"));
    WriteRaw(kSettingsKey, "PreviewZoomFactor", REG_SZ, Bytes("big"));
    WriteRaw(kSettingsKey, "MaterialCosts", REG_DWORD, Dword(9));
    // Zero is a valid detail level, ShowAll, and must not be taken for a missing value, unlike the
    // 9 above, which gives the default.
    WriteRaw(kSettingsKey, "LaborCosts", REG_DWORD, Dword(0));
    WriteRaw(kSettingsKey, "AlwaysCheckQbComm", REG_DWORD, Dword(0));
    WriteRaw(kSettingsKey, "IsEstimate", REG_SZ, Bytes("False"));
    WriteRaw(kSettingsKey, "DocumentTitle", REG_SZ, Bytes(""));
    Start();
    EXPECT_EQ(converter->ItemNameType(), estreader::typeEnd) << "any stored value but 0 is the end";
    EXPECT_EQ(main->MainLeft, 500) << "a text that is no number gives the default";
    EXPECT_EQ(main->MainTop, 1234.5);
    EXPECT_EQ(report->zoom, 100);
    EXPECT_EQ(converter->MaterialCosts(), estreader::SubtotalsOnly) << "no detail level 9";
    EXPECT_EQ(converter->LaborCosts(), estreader::ShowAll);
    EXPECT_FALSE(main->Globals.AlwaysCheckQbComm) << "a stored 0 is a value, not the default";
    EXPECT_FALSE(report->isEstimate);
    EXPECT_EQ(report->title, "Estimate") << "an empty text reads as the default";

    main.reset();
    WriteRaw(kSettingsKey, "ItemNameType", REG_DWORD, Dword(0));
    Start();
    EXPECT_EQ(converter->ItemNameType(), estreader::typeBeginning);
}

// The order of the three saves matters: the maximised (2) and minimised (1) states come first,
// while no placement is stored yet. After a save from a normal window (0) the checks for absent
// values could no longer hold.
TEST_F(SettingsTable, WindowPlacementIsStoredOnlyFromANormalWindow)
{
    Start();
    view.state = 2;
    main->SaveSettings();
    EXPECT_EQ(ReadRaw(kSettingsKey, "WindowState").bytes, Dword(2));
    EXPECT_FALSE(ReadRaw(kSettingsKey, "MainLeft").present);
    view.state = 1;
    main->SaveSettings();
    EXPECT_EQ(ReadRaw(kSettingsKey, "WindowState").bytes, Dword(0)) << "a minimised window is stored as normal";
    EXPECT_FALSE(ReadRaw(kSettingsKey, "MainWidth").present);
    view.state = 0;
    // Pixels go back to twips on saving, times 15: 40 gives 600, 30 gives 450, 600 gives 9000 and
    // 500 gives 7500.
    view.placement = {40, 30, 600, 500};
    main->SaveSettings();
    EXPECT_EQ(ReadRaw(kSettingsKey, "MainLeft").bytes, Dword(600));
    EXPECT_EQ(ReadRaw(kSettingsKey, "MainTop").bytes, Dword(450));
    EXPECT_EQ(ReadRaw(kSettingsKey, "MainWidth").bytes, Dword(9000));
    EXPECT_EQ(ReadRaw(kSettingsKey, "MainHeight").bytes, Dword(7500));
    EXPECT_EQ(ReadRaw(kSettingsKey, "WindowState").bytes, Dword(0));
}

TEST_F(SettingsTable, CompanyFileAndAccountNamesAreWrittenOnlyWhenTheyHold)
{
    WriteRaw(kSettingsKey, "CompanyFilePath", REG_SZ, Bytes("/books/co.qbw"));
    WriteRaw(kSettingsKey, "QBLaborIncome", REG_SZ, Bytes("Labor Sales"));
    Start();
    EXPECT_EQ(converter->CoFilePath(), "/books/co.qbw");
    // A stored QBLaborIncome clears its bit, 8, and leaves 131062; the other names still count as
    // unset.
    EXPECT_EQ(converter->AccountNamesUnset(), 131070 & ~8);
    // Setting the name through the converter is what gets it written by the save below.
    converter->QBProfit("Profit Earned");
    // A name the user never set keeps what another run stored, even when that run set one.
    WriteRaw(kSettingsKey, "QBOverhead", REG_SZ, Bytes("Overhead of another run"));
    // The converter's path now differs from Globals.CompanyFilePath, so the save stores the "*_*"
    // default instead of either path.
    converter->CoFilePath("/books/other.qbw");
    main->SaveSettings();
    EXPECT_EQ(ReadRaw(kSettingsKey, "CompanyFilePath").bytes, Bytes("*_*"));
    EXPECT_EQ(ReadRaw(kSettingsKey, "QBLaborIncome").bytes, Bytes("Labor Sales"));
    EXPECT_EQ(ReadRaw(kSettingsKey, "QBProfit").bytes, Bytes("Profit Earned"));
    EXPECT_EQ(ReadRaw(kSettingsKey, "QBOverhead").bytes, Bytes("Overhead of another run"));
    // A name left at its default is not written, so its value stays absent.
    EXPECT_FALSE(ReadRaw(kSettingsKey, "QBMaterialIncome").present);
    // True is stored as -1 and false as 0, both as REG_DWORD.
    EXPECT_EQ(ReadRaw(kSettingsKey, "QBWriteTaxTrailer").bytes, Dword(-1));
    EXPECT_EQ(ReadRaw(kSettingsKey, "SaveAsEstimate").bytes, Dword(-1));
    EXPECT_EQ(ReadRaw(kSettingsKey, "ItemPricesOverwrite").bytes, Dword(0));
    EXPECT_EQ(ReadRaw(kSettingsKey, "ItemNamePrefix").type, REG_SZ);

    // Once both paths agree again, the save stores the real path.
    converter->CoFilePath(main->Globals.CompanyFilePath);
    main->SaveSettings();
    EXPECT_EQ(ReadRaw(kSettingsKey, "CompanyFilePath").bytes, Bytes("/books/co.qbw"));
}

TEST_F(SettingsTable, ToolkitAreaValuesServeAsFallbackAndMoveOverAtExit)
{
    WriteRaw(kToolkitKey, "CompanyName", REG_SZ, Bytes("Acme Builders"));
    WriteRaw(kToolkitKey, "AutomaticMode", REG_SZ, Bytes("True"));
    WriteRaw(kToolkitKey, "EstimateNumber", REG_SZ, Bytes("17"));
    // The two numbers differ so that the source shows: 20 gives 21, while the toolkit's 17 would
    // give 18.
    WriteRaw(kSettingsKey, "EstimateNumber", REG_DWORD, Dword(20));
    Start();
    EXPECT_EQ(report->company, "Acme Builders");
    EXPECT_TRUE(main->AutomaticMode());
    EXPECT_TRUE(view.IsMenuItemChecked(MenuItem::mnuOptionsAutomatic));
    EXPECT_EQ(converter->EstimateNumber(), 21) << "the program's own key wins over the fallback";
    // Start only reads the fallback; the value reaches the program's own key at SaveSettings.
    EXPECT_FALSE(ReadRaw(kSettingsKey, "CompanyName").present);
    main->SaveSettings();
    EXPECT_EQ(ReadRaw(kSettingsKey, "CompanyName").bytes, Bytes("Acme Builders"));
    // The text "True" was converted when read, so it is written back in the number form, -1.
    EXPECT_EQ(ReadRaw(kSettingsKey, "AutomaticMode").bytes, Dword(-1));
    EXPECT_EQ(ReadRaw(kToolkitKey, "CompanyName").bytes, Bytes("Acme Builders")) << "the toolkit area is only read";
}

} // namespace
} // namespace qlt::testing
