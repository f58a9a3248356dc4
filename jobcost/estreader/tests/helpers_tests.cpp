// The line and field helpers, the IIF row routines and the registry key test.
#include "cmake/TestSkip.h"
#include "EstReaderTestSupport.h"

#include "jobcost/estreader/IifSections.h"
#include "jobcost/estreader/LineHelpers.h"
#include "jobcost/estreader/RegistrySupport.h"
#include "platform/registry/registry.h"

#include <clocale>

using namespace estreader;
using namespace estreadertest;

namespace {

// Starts from an empty vector on each call, so the size checks see what ParseFields allocates by
// itself.
std::vector<std::string> Split(const std::string& line, const std::string& separator, int32_t& count)
{
    std::vector<std::string> fields;
    count = ParseFields(line, fields, separator);
    return fields;
}

} // namespace

TEST(ParseFields, SplitsAtOneCharacter)
{
    struct Case {
        std::string line, separator;
        std::vector<std::string> expected;
    };
    // A trailing separator ends the last field without opening another, so "a|b|" gives 2, while
    // "a||b" gives 3 with an empty middle one. A separator that is empty or longer than one
    // character splits nothing: "a||b" cut at "||" stays whole.
    const Case cases[] = {
        {"a|b|", "|", {"a", "b"}},        {"a|b", "|", {"a", "b"}},      {"|a", "|", {"", "a"}},
        {"a||b", "|", {"a", "", "b"}},    {"", "|", {}},                 {"abc", "||", {"abc"}},
        {"a||b", "||", {"a||b"}},         {"a|b", "", {"a|b"}},          {"x\ty\t", "\t", {"x", "y"}},
    };
    for (const Case& c : cases) {
        int32_t count = 0;
        std::vector<std::string> fields = Split(c.line, c.separator, count);
        ASSERT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.line;
        // Fields are counted from 1; entry 0 is allocated but stays empty.
        EXPECT_TRUE(fields[0].empty());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(fields[i + 1], c.expected[i]) << c.line << " " << i;
        EXPECT_EQ(fields.size(), 33u) << "fresh array 0..32";
        EXPECT_TRUE(fields[c.expected.size() + 1].empty());
    }
    // The default separator is a tab.
    std::vector<std::string> fields;
    EXPECT_EQ(ParseFields("1\t2|3", fields), 2);
    EXPECT_EQ(fields[2], "2|3");
}

TEST(ParseFields, GrowsPastThirtyTwoFieldsAndHasNoSixteenBitLimit)
{
    std::string line;
    // One field more than the 32 a fresh array holds, so the array must grow exactly once.
    for (int i = 1; i <= 33; ++i) line += "f" + std::to_string(i) + "|";
    int32_t count = 0;
    std::vector<std::string> fields = Split(line, "|", count);
    EXPECT_EQ(count, 33);
    EXPECT_EQ(fields.size(), 65u) << "capacity doubled once, to 64";
    EXPECT_EQ(fields[1], "f1");
    EXPECT_EQ(fields[33], "f33");
    EXPECT_TRUE(fields[0].empty());

    // Beyond what a 16-bit count held: 20000 fields on a line of more than 32767 bytes.
    std::string wide;
    for (int i = 0; i < 20000; ++i) wide += "ab|";
    fields = Split(wide, "|", count);
    EXPECT_EQ(count, 20000);
    EXPECT_EQ(fields[20000], "ab");
}

TEST(CleanIifText, TabsAndDoubleQuotes)
{
    // A double quote becomes " in." because IIF text may not carry it, and a tab becomes one blank
    // because it would open a new column. The foot mark and outer blanks stay.
    EXPECT_EQ(CleanIifText("3/4\" tube"), "3/4 in. tube");
    EXPECT_EQ(CleanIifText("2\" pipe"), "2 in. pipe");
    EXPECT_EQ(CleanIifText("6' board"), "6' board");
    EXPECT_EQ(CleanIifText("two\twords"), "two words");
    EXPECT_EQ(CleanIifText("  kept  "), "  kept  ");
}

TEST(WrapDescription, BreaksAtPeriodsThenBlanksThenHard)
{
    std::vector<std::string> lines;
    // With width 20 the first piece is "Install pipe. Test j", cut after its period, and the blank
    // that follows is dropped. The next piece, "Test joints and fitt", has no period, so it is cut
    // after its last blank, which stays on the line.
    ASSERT_EQ(WrapDescription("Install pipe. Test joints and fittings.", 20, lines), 3);
    EXPECT_EQ(lines[1], "Install pipe.");
    EXPECT_EQ(lines[2], "Test joints and ");
    EXPECT_EQ(lines[3], "fittings.");

    const std::string word(50, 'w');
    ASSERT_EQ(WrapDescription(word, 20, lines), 3);
    EXPECT_EQ(lines[1].size(), 20u);
    EXPECT_EQ(lines[2].size(), 20u);
    EXPECT_EQ(lines[3].size(), 10u);

    ASSERT_EQ(WrapDescription("twenty characters ok", 20, lines), 1);
    EXPECT_EQ(lines[1], "twenty characters ok");
    // Empty text still counts as one line, so a caller can read lines[1] without checking for it.
    ASSERT_EQ(WrapDescription("", 20, lines), 1);
    EXPECT_EQ(lines[1], "");

    // A width below 1 wraps nothing instead of running until the array overflows.
    for (int32_t width : {0, -3}) {
        ASSERT_EQ(WrapDescription("Install pipe. Test joints.", width, lines), 1) << width;
        EXPECT_EQ(lines[1], "Install pipe. Test joints.");
    }

    // More than 64 lines grow the array.
    ASSERT_EQ(WrapDescription(std::string(700, 'x'), 10, lines), 70);
    EXPECT_EQ(lines[70], std::string(10, 'x'));
}

TEST(ParseNumber, LeadingNumberRules)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Commas are skipped, and text after the number is ignored when a number stands before it. A
    // second point or a minus sign inside the digits makes the whole result 0, not the part before
    // it: "12-5" is 0, not 12.
    const Case cases[] = {
        {"-1250.00", -1250},   {"1,250.5", 1250.5}, {"12-5", 0}, {"1.2.3", 0},   {"+7", 7},
        {"", 0},               {"abc", 0},          {"0", 0},    {"  42.5\tx", 42.5}, {"3.5 ft", 3.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseNumber(c.text), c.expected) << c.text;
    // A sign or point without a digit raises a type mismatch, unlike "" and "abc", which quietly
    // give 0.
    for (const char* text : {"-", ".", "-x", ".,"})
        EXPECT_EQ(RaisedBy([&] { ParseNumber(text); }).number, qbxmlkit::errTypeMismatch) << text;
    EXPECT_EQ(LeadingNumberText("  -12,5.0abc "), "-12,5.0");
}

TEST(ParseNumber, IgnoresTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string the pointer
    // refers to.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        SKIP_FOR_WANT_OF("no comma-decimal locale installed");
    EXPECT_DOUBLE_EQ(ParseNumber("1250.75"), 1250.75);
    EXPECT_DOUBLE_EQ(GetAmount("SPL\t1\t2\t3\t4\t5\t6\t-99.5\t", 8).ToDouble(), -99.5);
    // The locale belongs to the whole process, so it must be put back or later tests would run
    // with decimal commas.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(GetAmount, FieldsOfIifRows)
{
    const std::string split = "SPL\t\tESTIMATE\t03/05/2024\tIncome\tAnn Cole\t\t-1250.00\t1021\tPipe\tN\t-2\t625";
    // Field numbers count from 1 with the row kind as field 1, so 8 is the amount and 12 the
    // quantity. A currency is held in ten-thousandths: -1250.00 is -12500000.
    EXPECT_EQ(GetAmount(split, 8).tenThousandths, -12500000);
    EXPECT_DOUBLE_EQ(GetFieldNumber(split, 12), -2);
    // A row opening with a TAB: the first search starts at the second character.
    EXPECT_DOUBLE_EQ(GetFieldNumber("\tA\t5\t7", 2), 5);

    const std::string seven = "SPL\t1\t2\t3\t4\t5\t6";
    Raised tooFew = RaisedBy([&] { GetAmount(seven, 8); });
    EXPECT_EQ(tooFew.number, kGetAmountError);
    EXPECT_EQ(tooFew.source, "QltConverter.GetAmount");
    EXPECT_EQ(tooFew.description, "line \"" + seven + "\" did not contain 8 fields");
    EXPECT_EQ(RaisedBy([&] { GetFieldNumber(seven, 8); }).number, kGetAmountError);

    const std::string huge = "SPL\t1\t2\t3\t4\t5\t6\t100000000000000000000";
    // Too few fields and an amount beyond the currency range share one error number; only the
    // description tells them apart.
    Raised notCurrency = RaisedBy([&] { GetAmount(huge, 8); });
    EXPECT_EQ(notCurrency.number, kGetAmountError);
    EXPECT_EQ(notCurrency.description, "field '8' of line \"" + huge + "\" did not contain a currency value.");
}

TEST(IifRows, SplitTotalCountsRowsWithAmountAndQuantity)
{
    IifSections sections;
    // Puts the amount in field 8 and the quantity in field 12, the two fields the sum depends on.
    auto split = [](const std::string& amount, const std::string& qty) {
        return "SPL\t\tESTIMATE\t\tIncome\t\t\t" + amount + "\t\tmemo\tN\t" + qty + "\t";
    };
    sections.TrnsRows[1] = "!TRNS\tTRNSID";
    sections.TrnsRows[4] = "TRNS\t\tESTIMATE\t\tAccounts Receivable\t\t\t175\t";
    sections.TrnsRows[5] = split("-100", "1");
    sections.TrnsRows[6] = split("-50", "0");
    sections.TrnsRows[7] = split("-25", "2");
    sections.TrnsRows[8] = split("-10", "");
    sections.TrnsRows[9] = "ENDTRNS";
    sections.TrnsRows[10] = split("-1000", "1"); // past the counter
    sections.TrnsCount = 9;
    // Only -100 and -25 count, giving -125. A quantity of 0 or none leaves a row out, as does
    // standing past TrnsCount, and the TRNS amount of 175 is not part of the sum.
    EXPECT_EQ(SumSplitAmounts(sections).tenThousandths, -1250000);
    EXPECT_TRUE(UpdateTransactionTotal(sections));
    EXPECT_EQ(sections.TransactionTotal.tenThousandths, -1250000);
}

TEST(IifRows, EnsureLineRoomGrowsEachArrayByItsRule)
{
    IifSections sections;
    sections.ResetReportTable(40);
    sections.ReportTable[40][1] = "kept";
    std::vector<int32_t> capacities;
    for (sections.TrnsCount = 40; sections.TrnsCount < 70; ++sections.TrnsCount) {
        EnsureLineRoom(sections);
        if (capacities.empty() || capacities.back() != sections.ReportCapacity)
            capacities.push_back(sections.ReportCapacity);
    }
    // Each step adds a quarter and rounds halves to the even number: 40 gives 50, 62.5 gives 62,
    // 77.5 gives 78. The table has one entry more than its capacity because rows count from 1.
    EXPECT_EQ(capacities, (std::vector<int32_t>{50, 62, 78}));
    EXPECT_EQ(sections.ReportTable.size(), 79u);
    EXPECT_EQ(sections.ReportTable[40][1], "kept");

    // A table of two rows would keep two by the quarter rule; it still gets the row.
    IifSections tiny;
    tiny.ResetReportTable(2);
    tiny.TrnsCount = 2;
    EnsureLineRoom(tiny);
    EXPECT_GE(tiny.ReportCapacity, 3);
    EXPECT_GE(tiny.ReportTable.size(), 4u);

    // Transaction rows double; item rows grow one at a time; counters stay.
    IifSections rows;
    rows.ResetReportTable(2000);
    rows.TrnsRows[512] = "last";
    rows.TrnsCount = 512;
    rows.InvItemCount = 512;
    EnsureLineRoom(rows);
    EXPECT_EQ(rows.TrnsCapacity, 1024);
    EXPECT_EQ(rows.TrnsRows.size(), 1025u);
    EXPECT_EQ(rows.TrnsRows[512], "last");
    EXPECT_EQ(rows.InvItemCapacity, 513);
    EXPECT_EQ(rows.InvItemRows.size(), 514u);
    EXPECT_EQ(rows.TrnsCount, 512);
    EXPECT_EQ(rows.InvItemCount, 512);
    // Far beyond a 16-bit capacity.
    rows.TrnsCount = 40000;
    // The counter jumps far past the capacity of 1024, so one doubling would not do; a single call
    // must still make enough room.
    EnsureLineRoom(rows);
    EXPECT_GT(rows.TrnsCapacity, 40000);
}

TEST(RegistryKeyExists, PathsBelowLocalMachine)
{
    TempRegistry registry;
    namespace reg = platform::registry;
    reg::HKEY key = nullptr;
    // RegCreateKeyEx also creates the missing parent keys, which is why the shorter paths below
    // are found too.
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Intuit\\QuickBooks\\8.0", 0, nullptr, 0,
                                  reg::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    reg::RegCloseKey(key);
    struct Case {
        const char* path;
        bool exists;
    };
    // Case is ignored, and doubled or trailing backslashes are passed over. A bare "SOFTWARE"
    // answers false although the key exists; it is found only with the root in front. A path under
    // another root is not found.
    const Case cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE", true},
        {"SOFTWARE\\Intuit", true},
        {"software\\intuit\\QUICKBOOKS\\8.0", true},
        {"SOFTWARE", false},
        {"SOFTWARE\\Intuit\\QuickBooks\\9.0", false},
        {"SOFTWARE\\Intuit\\QuickBooks\\8.0\\More", false},
        {"HKEY_CURRENT_USER\\SOFTWARE", false},
        {"SOFTWARE\\\\Intuit\\", true},
    };
    for (const Case& c : cases) EXPECT_EQ(RegistryKeyExists(c.path), c.exists) << c.path;
}
