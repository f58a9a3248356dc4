// The IIF text and the report rows: sections and their rows column by column, item-line pricing,
// the closing rows, lazy regeneration and the kept column counts.
#include "EstReaderTestSupport.h"

#include "jobcost/qbxmlkit/Runtime.h"
#include "platform/registry/registry.h"

using namespace estreader;
using namespace estreadertest;
using namespace qbxmlkit;

namespace {

// A cost record: material, labor and equipment unit costs, unit total, quantity, unit, craft.
std::string Ecst(const std::string& mat, const std::string& lab, const std::string& eqp, const std::string& total,
                 const std::string& qty, const std::string& unit = "EA", const std::string& craft = "CA")
{
    // The unit stands in three fields and the craft in two, and they are filled alike. The total
    // is taken as given and not added up here, so a case can pass zero for the three costs and a
    // total of 7.5, which the converter treats as a subcontract line.
    return "ECST|0|" + unit + "|" + craft + "|0|" + unit + "|" + mat + "|" + lab + "|" + eqp + "|" + total + "|" +
           qty + "|" + craft + "|0|" + unit + "|0|0|0|0|line text|";
}

// A subtotal marker with its text in field 19.
std::string Smkr(const std::string& text) { return "SMKR" + std::string(18, '|') + text + "|"; }

// Only the material factor differs from 1, so a material cost of 10 sells at 11 while labor and
// equipment keep their cost. Tests that want plain prices pass their own adjustments with MAT at
// 1.
const std::string kAdjust = "ADJUSTMENTS|HRS|1|MAT|1.1|LAB|1|EQP|1|TOT|1|";
// With these two records nothing is added to the prices, so the transaction total is the sum of
// the item lines.
const std::string kNoMarkups = "MARKUPS|OVERHEAD|0|PROFIT|0|";
const std::string kNoTaxes = "TAXES|CONTRACT|0|MAT|0|LAB|0|EQP|0|SUB|0|";

// Cuts the text at CR LF and leaves the line ends out. Text after the last CR LF is not returned
// as a row; the check at the end fails instead, so an unterminated last row cannot go unnoticed.
// Empty text gives no rows.
std::vector<std::string> Rows(const std::string& text)
{
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        rows.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every row ends with CR LF";
    return rows;
}

// Counts from 0, unlike ParseFields and GetAmount: index 7 here is field 8 there. Empty fields are
// kept, also at the end, so the size is the number of tabs plus one, which the column checks rely
// on.
std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = row.find('\t', start)) != std::string::npos; start = end + 1)
        fields.push_back(row.substr(start, end - start));
    // What follows the last tab is added even when it is empty, so the result has at least one
    // entry and index 0 can be read for any row.
    fields.push_back(row.substr(start));
    return fields;
}

// The column count each row kind has.
size_t ColumnsOf(const std::string& row)
{
    // A row without a tab gives its whole text as the kind, so ENDTRNS reaches the last return and
    // must have one column.
    std::string kind = row.substr(0, row.find('\t'));
    if (kind == "!ACCNT" || kind == "ACCNT") return 12;
    if (kind == "!INVITEM" || kind == "INVITEM") return 29;
    if (kind == "!CUST" || kind == "CUST") return 53;
    if (kind == "!TRNS" || kind == "TRNS") return 39;
    if (kind == "!SPL") return 25;
    // The tax trailer is an SPL row with one column more than the other SPL rows; the word
    // AUTOSTAX in it tells them apart.
    if (kind == "SPL") return row.find("AUTOSTAX") != std::string::npos ? 25 : 24;
    return 1;
}

// Every account name at its default, as the job-cost program leaves them.
void DefaultAccountNames(QLTConverter& c)
{
    // An empty name makes the converter fall back to its own, such as "Markup Income" or
    // "Taxes:Material Tax" in the rows checked below. Converters made outside the fixture need
    // this call too.
    c.QBMaterialIncome(""), c.QBLaborIncome(""), c.QBEquipmentIncome(""), c.QBSubcontractIncome("");
    c.QBMaterialExpense(""), c.QBLaborExpense(""), c.QBEquipmentExpense(""), c.QBSubcontractExpense("");
    c.QBOverhead(""), c.QBContingency(""), c.QBProfit("");
    c.TaxAccountMaterial(""), c.TaxAccountLabor(""), c.TaxAccountEquipment(""), c.TaxAccountSubcontract("");
    c.TaxAccountContract("");
}

// Gives the tests a converter with a fixed date, customer, job and estimate number, so that whole
// rows can be compared. A test sets its options, passes records to ReadLines, reads
// IifFileContents and picks out rows by their memo.
class IifTest : public FakeConverterTest {
protected:
    // Besides the call made for each test, several tests call this by hand after putting a new
    // converter in m_converter. Whatever is added here must therefore bear being run more than
    // once in a test.
    void SetUp() override
    {
        FakeConverterTest::SetUp();
        // The transaction date comes from this clock: 3/5/2024 in the IIF text and 2024-03-05 in
        // the qbXML estimate.
        SetClock([] { return DateTime{2024, 3, 5, 9, 0, 0}; });
        DefaultAccountNames(*m_converter.Get());
        m_converter->FirstName("Ann");
        m_converter->LastName("Cole");
        m_converter->Company("Cole Remodel");
        m_converter->JobName("Kitchen");
        m_converter->EstimateNumber(1021);
        m_converter->IsEstimate(true);
        m_converter->QuickBooksVersion(6);
    }
    // Takes the fixed clock away again, so the date does not stay set after the test.
    void TearDown() override { SetClock({}); }
    void ReadLines(std::vector<std::string> body, const std::string& adjust = kAdjust,
                   const std::string& markups = kNoMarkups, const std::string& taxes = kNoTaxes)
    {
        // The key line and the three settings records come first, in this order, with the body
        // after them. They count as estimate lines: a body of two records makes six lines.
        std::vector<std::string> lines = {kKeyLine, adjust, markups, taxes};
        lines.insert(lines.end(), body.begin(), body.end());
        Read("t.est", JobCostText(lines));
    }
    // The SPL rows of the text whose MEMO is memo.
    std::vector<std::string> SplWithMemo(const std::string& text, const std::string& memo)
    {
        // Returns the first row that matches exactly, leading blanks included, so "*Project
        // subtotal" and "    *Project subtotal" are different memos. No match gives an empty
        // vector, which is why callers check the size before they index. The size test here keeps
        // short rows from being read past their end.
        for (const std::string& row : Rows(text)) {
            auto f = Fields(row);
            if (f[0] == "SPL" && f.size() > 9 && f[9] == memo) return f;
        }
        return {};
    }
};

TEST_F(IifTest, SectionsRowsAndColumnCounts)
{
    ReadLines({"TXT|Kitchen remodel|", Ecst("10", "5", "2", "17", "3", "SF"), Smkr("Plumbing"), "ELST|",
               "TXT|after the end|"});
    std::string text = m_converter->IifFileContents();
    std::vector<std::string> rows = Rows(text);
    // Stops the test before the fixed row numbers below are used on too short a text.
    ASSERT_GT(rows.size(), 30u);
    // Section order and the header rows as they stand.
    EXPECT_EQ(rows[0], "!ACCNT\tNAME\tACCNTTYPE\tOBAMOUNT\tDESC\tACCNUM\tSCD\tBANKNUM\tEXTRA\tHIDDEN\tDELCOUNT\tUSEID");
    // Row 0 is the account header and rows 1 to 15 are the fifteen accounts, so the item header is
    // row 16.
    EXPECT_EQ(rows[16].substr(0, 9), "!INVITEM\t");
    std::vector<std::string> kinds;
    for (const std::string& row : rows) {
        EXPECT_EQ(Fields(row).size(), ColumnsOf(row)) << row;
        std::string kind = row.substr(0, row.find('\t'));
        // Neighboring rows of one kind make a single entry, so the list shows the order of the
        // sections and not their length.
        if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    }
    EXPECT_EQ(kinds.front(), "!ACCNT");
    // A kind that is missing gets the position past the end, so it fails a comparison in which it
    // should come first.
    auto pos = [&](const std::string& k) { return std::find(kinds.begin(), kinds.end(), k) - kinds.begin(); };
    EXPECT_LT(pos("ACCNT"), pos("!INVITEM"));
    EXPECT_LT(pos("INVITEM"), pos("!CUST"));
    EXPECT_LT(pos("CUST"), pos("!TRNS"));
    EXPECT_EQ(rows.back(), "ENDTRNS");
    EXPECT_EQ(text.find("after the end"), std::string::npos) << "ELST ends the records";

    // The transaction row.
    auto trns = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("TRNS\t", 0) == 0; });
    ASSERT_NE(trns, rows.end());
    auto t = Fields(*trns);
    EXPECT_EQ(t[2], "ESTIMATE");
    EXPECT_EQ(t[3], "3/5/2024");
    EXPECT_EQ(t[4], "Estimates");
    EXPECT_EQ(t[5], "Ann Cole:Kitchen");
    EXPECT_EQ(t[8], "1021");
    EXPECT_EQ(t[13], "Ann Cole");
    EXPECT_EQ(t[27], "Est. #1021");
    EXPECT_EQ(t[23], "0/0/0");
    // The two minus signs cancel: the TRNS row carries the total as a positive amount, against the
    // negative amounts of the SPL rows that make it up.
    EXPECT_EQ(t[7], Format(-CDbl(m_converter->TotalAmount()) * -1, "0.00"));

    // The material line: 10 x 1.1, quantity 3; the text before the line is its description.
    auto mat = SplWithMemo(text, "    Material, per SF");
    ASSERT_EQ(mat.size(), 24u);
    // 10 x 1.1 is a price of 11, and 3 of them make 33. Sales stand in SPL rows with both amount
    // and quantity negative, while the price stays positive.
    EXPECT_EQ(mat[7], "-33.00");
    EXPECT_EQ(mat[11], "-3");
    EXPECT_EQ(mat[12], "11");
    EXPECT_EQ(mat[13], "MatKitchen re") << "13 characters without an accounting package registered";
    EXPECT_EQ(SplWithMemo(text, "    Labor, per SF")[7], "-15.00");
    EXPECT_EQ(SplWithMemo(text, "    Equipment, per SF")[7], "-6.00");
    auto subtotal = SplWithMemo(text, "    *Plumbing subtotal");
    ASSERT_EQ(subtotal.size(), 24u);
    // The sum of 33, 15 and 6. The empty quantity in the next check is what keeps the subtotal out
    // of the transaction: SumSplitAmounts passes over rows without a quantity, so the total is 54
    // and not 108.
    EXPECT_EQ(subtotal[7], "-54.00");
    EXPECT_EQ(subtotal[11], "");
    EXPECT_EQ(m_converter->TotalAmount(), "54");

    // The customer section of version 6 has the job row only; version 5 adds the customer.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.rfind("CUST\t", 0) == 0; }), 1);
    // Both settings change after the text was made, and the next read must take them in without
    // the estimate being read again.
    m_converter->QuickBooksVersion(5);
    m_converter->JobName("Bath");
    rows = Rows(m_converter->IifFileContents());
    std::vector<std::string> cust;
    for (auto& r : rows)
        if (r.rfind("CUST\t", 0) == 0) cust.push_back(r);
    ASSERT_EQ(cust.size(), 2u);
    EXPECT_EQ(Fields(cust[0])[1], "Ann Cole");
    EXPECT_EQ(Fields(cust[1])[1], "Ann Cole:Bath");
    EXPECT_EQ(Fields(cust[0])[3], "Ann  Cole") << "an empty middle initial leaves two blanks";
}

TEST_F(IifTest, ItemLineCases)
{
    struct Case {
        const char* what;
        std::function<void(QLTConverter&)> options;
        std::string record;
        std::string memo, amount, price, quantity;
    };
    // A subcontract line is one whose material, labor and equipment are zero while its total is
    // not. An empty unit reads "per unit" there, but leaves "per " with its blank for equipment.
    // In the last case 1.5917 x 1.1 is 1.75087, rounded to 1.7509 before it is multiplied: 700,000
    // of them are 1,225,630.00, where the unrounded price would give 1,225,609.00.
    const Case cases[] = {
        {"material at factor 1.1", [](QLTConverter& c) { c.Markup(MarkupEndEstimate); }, Ecst("10", "0", "0", "10", "3"),
         "    Material, per EA", "-33.00", "11", "-3"},
        {"subcontract with an empty unit", [](QLTConverter&) {}, Ecst("0", "0", "0", "7.5", "2", ""),
         "    Subcontract, per unit", "-15.00", "7.5", "-2"},
        {"equipment with an empty unit", [](QLTConverter&) {}, Ecst("0", "0", "4", "4", "2", ""),
         "    Equipment, per ", "-8.00", "4", "-2"},
        {"labor, unknown crew", [](QLTConverter& c) { c.ShowRecommendedCrew(false); }, Ecst("0", "2.5", "0", "2.5", "1"),
         "    Labor, per EA", "-2.50", "2.5", "-1"},
        // PRICE has every place AMOUNT was figured from: QNTY x PRICE is AMOUNT.
        {"a four-place price on 700,000 units", [](QLTConverter& c) { c.Markup(MarkupEndEstimate); },
         Ecst("1.5917", "0", "0", "1.5917", "700000"), "    Material, per EA", "-1225630.00", "1.7509", "-700000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new converter for each case, so an option set by one case does not reach the next.
        // SetUp then has to be repeated, since the new converter has no names or version yet.
        m_converter = NewQLTConverter();
        SetUp();
        c.options(*m_converter.Get());
        ReadLines({c.record});
        auto row = SplWithMemo(m_converter->IifFileContents(), c.memo);
        ASSERT_EQ(row.size(), 24u);
        EXPECT_EQ(row[7], c.amount);
        EXPECT_EQ(row[12], c.price);
        EXPECT_EQ(row[11], c.quantity);
    }

    // The report of the material line: positive quantity, price and amount.
    m_converter = NewQLTConverter();
    SetUp();
    m_converter->Markup(MarkupEndEstimate);
    ReadLines({Ecst("10", "0", "0", "10", "3")});
    // A width of 0 wraps nothing, so text, quantity, price and amount all stand in the first
    // report row.
    auto report = m_converter->GetReportData(0);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0].text, "    Material, per EA");
    EXPECT_EQ(report[0].quantity, 3);
    EXPECT_EQ(CStr(report[0].price), "11");
    EXPECT_EQ(CStr(report[0].amount), "33");
}

TEST_F(IifTest, SubtotalsOnlyCollectsAndWritesAtTheMarker)
{
    m_converter->MaterialCosts(SubtotalsOnly);
    // The line adds 3 x 10 to the material collected so far; the marker then writes the collected
    // sum as one row and closes the group.
    ReadLines({Ecst("10", "0", "0", "10", "3"), Smkr("Walls")});
    std::string text = m_converter->IifFileContents();
    EXPECT_TRUE(SplWithMemo(text, "    Material, per EA").empty()) << "the line itself is not written";
    auto collected = SplWithMemo(text, "    Material, per job");
    ASSERT_EQ(collected.size(), 24u);
    EXPECT_EQ(collected[7], "-33.00") << "30 collected, the factor applied when it is written";
    EXPECT_FALSE(SplWithMemo(text, "Walls material").empty());
}

TEST_F(IifTest, CreditCategoryAndUserProjectMarker)
{
    // A credit collected under SubtotalsOnly is written too; a user's "Project" marker writes its line.
    m_converter->LaborCosts(SubtotalsOnly);
    // The marker stands between the two lines, so its subtotal covers the credit alone and not the
    // material of 5 after it.
    ReadLines({Ecst("0", "-20", "0", "-20", "1"), Smkr("Project"), Ecst("5", "0", "0", "5", "1")});
    std::string text = m_converter->IifFileContents();
    auto credit = SplWithMemo(text, "    Labor, per job");
    ASSERT_EQ(credit.size(), 24u);
    // A cost of -20 changes sign like any other SPL amount and comes out as 20.00. A check for
    // sums above zero would lose such a credit.
    EXPECT_EQ(credit[7], "20.00");
    // The small "s" matters: the converter's own closing row is "*Project Subtotal", and this one
    // comes from the marker in the estimate.
    auto project = SplWithMemo(text, "*Project subtotal");
    ASSERT_EQ(project.size(), 24u);
    EXPECT_EQ(project[7], "20.00");
}

TEST_F(IifTest, ClosingRowsWithMarkupsAtTheEnd)
{
    m_converter->Markup(MarkupEndEstimate);
    // Ten units at 100 make 1000, and 10 percent overhead adds 100 as a charge of its own, sold
    // once. The project subtotal is therefore 1000 and the project total 1100.
    ReadLines({Ecst("100", "0", "0", "100", "10")}, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|",
              "MARKUPS|OVERHEAD|10|PROFIT|0|");
    std::string text = m_converter->IifFileContents();
    auto overhead = SplWithMemo(text, "10.00% Overhead");
    ASSERT_EQ(overhead.size(), 24u);
    EXPECT_EQ(overhead[4], "Markup Income");
    EXPECT_EQ(overhead[7], "-100.00");
    EXPECT_EQ(overhead[11], "-1");
    // A charge has its price written with two places, while an item line drops trailing zeros, as
    // in "11".
    EXPECT_EQ(overhead[12], "100.00");
    EXPECT_EQ(overhead[13], "Markup Income");
    EXPECT_EQ(SplWithMemo(text, "*Markup Charges")[7], "-100.00");
    EXPECT_EQ(SplWithMemo(text, "*Project Total")[7], "-1100.00");
    EXPECT_EQ(SplWithMemo(text, "*Project Subtotal")[7], "-1000.00");
    EXPECT_EQ(m_converter->TotalAmount(), "1100");
    auto rows = Rows(text);
    // ENDTRNS is the last row, so the tax trailer is the one before it.
    EXPECT_EQ(Fields(rows[rows.size() - 2]).back(), "AUTOSTAX");

    m_converter->WriteTaxTrailer(false);
    m_converter->Markup(MarkupEveryItem);
    rows = Rows(m_converter->IifFileContents());
    EXPECT_EQ(Fields(rows[rows.size() - 2])[9], std::string(15, ' ')) << "the trailer is gone";
    // Each unit now sells at 110, and ten of them reach the same total without an overhead row.
    EXPECT_EQ(m_converter->TotalAmount(), "1100") << "overhead inside the price";
}

TEST_F(IifTest, DuplicateAccountNamesAndDefaults)
{
    ReadLines({Ecst("1", "0", "0", "1", "1")});
    auto rows = Rows(m_converter->IifFileContents());
    int accounts = 0;
    // The comparison adds 1 for each account row and 0 for any other; the header does not match
    // because it starts with "!".
    for (auto& r : rows) accounts += r.rfind("ACCNT\t", 0) == 0;
    EXPECT_EQ(accounts, 15);
    EXPECT_EQ(Fields(rows[15])[4], "Overhead, Contingency and Profit Income");

    // Gives a material expense account the name of a tax account. The setter accepts it; the clash
    // is raised only when the account section is generated.
    m_converter->QBMaterialExpense(m_converter->TaxAccountLabor());
    Raised failure = RaisedBy([&] { m_converter->IifFileContents(); });
    EXPECT_EQ(failure.number, 200001);
    EXPECT_EQ(failure.description, "Account names may not have duplicate names.");
    EXPECT_EQ(failure.source, "QLTConverter.GenerateIifAccountSection.IsDuplicateNames()");
}

TEST_F(IifTest, LazyRegenerationAndReportFlags)
{
    m_converter->WriteTaxTrailer(false);
    ReadLines({"TXT|Wall one|", Ecst("10", "0", "0", "10", "1")});
    std::string first = m_converter->IifFileContents();
    EXPECT_FALSE(m_converter->HasIifChanged());
    EXPECT_EQ(m_converter->IifFileContents(), first) << "a second read regenerates nothing";

    m_converter->JobName("Bath");
    std::string second = m_converter->IifFileContents();
    EXPECT_NE(second.find("Ann Cole:Bath"), std::string::npos);
    EXPECT_EQ(second.find("Ann Cole:Kitchen"), std::string::npos);

    // Reading the IIF text does not clear the preview flags. They are cleared by GetReportData, so
    // the two outputs keep track of changes separately.
    ASSERT_TRUE(m_converter->HasPreviewChanged());
    auto report = m_converter->GetReportData(0);
    EXPECT_FALSE(m_converter->HasPreviewChanged());
    EXPECT_FALSE(m_converter->HasPreviewBodyChanged());
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0].text, "Wall one");
    // The blank row after the project total has no amount and is not reported.
    EXPECT_EQ(report.back().text, "*Project Total");
    // The cost of 10 at the material factor 1.1.
    EXPECT_EQ(CStr(report.back().amount), "11");

    // Wrapped: the numbers stand on a text's last line.
    auto wrapped = m_converter->GetReportData(6);
    // At width 6 the longer texts take several rows. The total must still be found in the very
    // last one, since the amounts stand on the last row of a wrapped text.
    ASSERT_GT(wrapped.size(), report.size());
    EXPECT_EQ(wrapped.back().amount, report.back().amount);
}

TEST_F(IifTest, ControlCharactersNeverSplitAField)
{
    // Empty job fields too: a row that starts with an empty field keeps its columns.
    m_converter->Company("");
    m_converter->LastName("Co\tle");
    // Version 5 writes the customer row as well as the job row, so the tab in the last name is
    // tested in both.
    m_converter->QuickBooksVersion(5);
    // Tabs stand in the description and in the unit too. One that got through would add a column
    // to its row, and the count against ColumnsOf would show it.
    ReadLines({"TXT|a\ttab|", Ecst("10", "0", "0", "10", "1", "S\tF")});
    for (const std::string& row : Rows(m_converter->IifFileContents())) EXPECT_EQ(Fields(row).size(), ColumnsOf(row)) << row;
}

TEST_F(IifTest, NoEstimateReadAndSendingQbXml)
{
    // This converter has not read an estimate; the text and the report must still come out, with
    // no job data in them.
    auto fresh = NewQLTConverter();
    DefaultAccountNames(*fresh.Get());
    std::string text = fresh->IifFileContents();
    EXPECT_NE(text.find("ENDTRNS\r\n"), std::string::npos) << "a body is generated before the first read";
    EXPECT_NO_THROW(fresh->GetReportData(0));

    ReadLines({Ecst("10", "0", "0", "10", "1")});
    // With this switch on, the text comes back empty and the same estimate is found in the qbXML
    // object, with its number, its date in year-month-day form and its lines.
    m_converter->SendingQbXml = true;
    EXPECT_EQ(m_converter->IifFileContents(), "");
    EXPECT_EQ(m_converter->QbXmlEstimate()->RefNumber(), "1021");
    EXPECT_EQ(m_converter->QbXmlEstimate()->TxnDate(), "2024-03-05");
    EXPECT_GT(m_converter->QbXmlEstimate()->EstimateLines()->Count(), 1);
}

} // namespace

namespace {

TEST_F(IifTest, ItemNames)
{
    m_converter->ItemNameNumber(true);
    m_converter->EstimateNumber(12345);
    ReadLines({"TXT|A: B|", Ecst("10", "0", "0", "10", "1"), "TXT|A: B|", Ecst("10", "0", "0", "10", "2")});
    std::string text = m_converter->IifFileContents();
    auto line = SplWithMemo(text, "    Material, per EA");
    ASSERT_EQ(line.size(), 24u);
    EXPECT_EQ(line[13], "345MatA- B") << "the last three digits of the number; a colon becomes a dash";
    EXPECT_EQ(m_converter->ItemNameMaxLength(), 13);

    // Two lines of one material item: one !INVITEM row.
    int items = 0;
    // Counts the rows that are both item rows and of type PART. The two cost lines differ in
    // quantity only, so they produce the same item name and share one row.
    for (const std::string& row : Rows(text)) items += row.rfind("INVITEM\t", 0) == 0 && Fields(row)[2] == "PART";
    EXPECT_EQ(items, 1);

    // An installed version raises the limit to 31.
    namespace reg = platform::registry;
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Intuit\\QuickBooks\\9.0", 0, nullptr, 0,
                                  reg::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    reg::RegCloseKey(key);
    EXPECT_EQ(m_converter->MakeItemName("Mat", std::string(40, 'x')).size(), 13u) << "probed once per generation";
    // The limit is looked up again only when the text is regenerated. Changing an option forces
    // that on the next read; without a change the kept text would be returned and the limit would
    // stay at 13.
    m_converter->ItemNameNumber(false);
    m_converter->IifFileContents();
    EXPECT_EQ(m_converter->ItemNameMaxLength(), 31);
    EXPECT_EQ(m_converter->MakeItemName("Mat", std::string(40, 'x')).size(), 31u);
}

TEST_F(IifTest, TextRecordsAndLinesWithoutRows)
{
    m_converter->MaterialCosts(OmitEntirely);
    // Text records in a row become one description. "First part" gets a period and a blank before
    // the next part, but "Done," already ends in a comma and gets only the blank. The rule of 20
    // dashes comes out as 15. The cost line has nothing but omitted material, so just its quantity
    // and unit are written.
    ReadLines({"TXT|First part|", "TXT|second part|", Ecst("10", "0", "0", "10", "3", "SF"), "TXT|Done,|",
               "TXT|really|", "TXT|" + std::string(20, '-') + "|"});
    std::string text = m_converter->IifFileContents();
    EXPECT_FALSE(SplWithMemo(text, "First part. second part").empty()) << "joined by a period and a blank";
    EXPECT_FALSE(SplWithMemo(text, "    3 SF").empty()) << "a cost line of which nothing is written";
    EXPECT_FALSE(SplWithMemo(text, "Done, really").empty());
    EXPECT_FALSE(SplWithMemo(text, std::string(15, '-')).empty());
}

TEST_F(IifTest, TaxChargesAndTheInvoiceRow)
{
    m_converter->TaxCosts(SubtotalsOnly);
    m_converter->IsEstimate(false);
    // Ten units at 100 make 1000 of material. The material tax is 7.75 percent of it, 77.50, and
    // the contract tax 5 percent of the same 1000, 50.00, not of the sum with the material tax.
    // Together they make 127.50, and the total is 1127.50.
    ReadLines({Ecst("100", "0", "0", "100", "10")}, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|", kNoMarkups,
              "TAXES|CONTRACT|5|MAT|7.75|LAB|0|EQP|0|SUB|0|");
    std::string text = m_converter->IifFileContents();
    auto material = SplWithMemo(text, "7.75% Tax on Materials");
    ASSERT_EQ(material.size(), 24u);
    EXPECT_EQ(material[2], "INVOICE");
    EXPECT_EQ(material[4], "Taxes:Material Tax");
    EXPECT_EQ(material[7], "-77.50");
    EXPECT_EQ(material[13], "Tax on Materials");
    auto contract = SplWithMemo(text, "5.00% Tax on the Contract Price");
    ASSERT_EQ(contract.size(), 24u);
    EXPECT_EQ(contract[7], "-50.00") << "5 % of the total under markups in the prices";
    EXPECT_EQ(SplWithMemo(text, "*Tax Charges")[7], "-127.50");
    // The total as text drops trailing zeros, while the TRNS amount and the qbXML balance keep two
    // places.
    EXPECT_EQ(m_converter->TotalAmount(), "1127.5");
    bool purchaseDesc = false;
    for (const std::string& row : Rows(text))
        purchaseDesc = purchaseDesc || (Fields(row)[1] == "Tax on Materials" && Fields(row)[4] == "Tax on materials");
    EXPECT_TRUE(purchaseDesc);
    auto rows = Rows(text);
    auto trns = *std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.rfind("TRNS\t", 0) == 0; });
    EXPECT_EQ(Fields(trns)[2], "INVOICE");
    EXPECT_EQ(Fields(trns)[4], "Accounts Receivable");
    EXPECT_EQ(Fields(trns)[7], "1127.50");
    EXPECT_EQ(m_converter->QbXmlInvoice()->BalanceRemaining(), "1127.50");
    EXPECT_GT(m_converter->QbXmlInvoice()->InvoiceLines()->Count(), 3);

    // Taxes omitted: no charge, not even the contract tax.
    m_converter->TaxCosts(OmitEntirely);
    text = m_converter->IifFileContents();
    EXPECT_TRUE(SplWithMemo(text, "5.00% Tax on the Contract Price").empty());
    EXPECT_TRUE(SplWithMemo(text, "*Tax Charges").empty());
}

TEST_F(IifTest, ManyLines)
{
    std::vector<std::string> body;
    // More lines than a signed 16-bit counter can hold, each sold at 1.1, so a total of 44000
    // shows that none was lost on the way.
    for (int i = 0; i < 40000; ++i) body.push_back(Ecst("1", "0", "0", "1", "1"));
    ReadLines(body);
    std::string text = m_converter->IifFileContents();
    EXPECT_EQ(m_converter->TotalAmount(), "44000");
    EXPECT_GT(Rows(text).size(), 40000u);
}

} // namespace

namespace {

TEST_F(IifTest, AnAlreadyConvertedTextReadsAsTheFileDoes)
{
    std::vector<std::string> lines = {kKeyLine, kAdjust, kNoMarkups, kNoTaxes, "TXT|Wall|", Ecst("10", "0", "0", "10", "3")};
    // Passes the two body records only, because ReadLines puts the same four settings lines in
    // front. Both converters thus get the same text, one through a file and one directly.
    ReadLines({lines.begin() + 4, lines.end()});
    auto other = NewQLTConverter();
    DefaultAccountNames(*other.Get());
    other->FirstName("Ann"), other->LastName("Cole"), other->Company("Cole Remodel"), other->JobName("Kitchen");
    other->EstimateNumber(1021), other->IsEstimate(true), other->QuickBooksVersion(6);
    // The job settings were given first, since they are not part of the text and the two outputs
    // are compared whole.
    other->LoadJobCostText(JobCostText(lines));
    EXPECT_EQ(other->IifFileContents(), m_converter->IifFileContents());

    // A text whose settings fail leaves the estimate as it was.
    EXPECT_EQ(RaisedBy([&] { other->LoadJobCostText(JobCostText({kKeyLine, "ADJUSTMENTS|HRS|x|"})); }).number,
              errTypeMismatch);
    // Still the four settings lines and two body records of the first load; the failed one had
    // only two lines.
    EXPECT_EQ(other->EstLineCount(), 6);
}

} // namespace

namespace {

TEST_F(IifTest, PricingAtTheEndAndSpread)
{
    // Markups at the end: overhead -150.5 at 10 % becomes a charge sold once.
    m_converter->Markup(MarkupEndEstimate);
    ReadLines({Ecst("1505", "0", "0", "1505", "1")}, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|",
              "MARKUPS|OVERHEAD|10|PROFIT|0|");
    // 10 percent of 1505 is 150.50. It becomes a charge with quantity -1 and a positive price,
    // like the other sales.
    std::string text = m_converter->IifFileContents();
    auto overhead = SplWithMemo(text, "10.00% Overhead");
    ASSERT_EQ(overhead.size(), 24u);
    EXPECT_EQ(overhead[7], "-150.50");
    EXPECT_EQ(overhead[11], "-1");
    EXPECT_EQ(overhead[12], "150.50");
    bool reported = false;
    // Looks through the whole report because the row's place depends on the closing rows. The
    // report shows the charge with positive quantity and amount, and without the trailing zero of
    // the IIF text.
    for (const ReportRow& row : m_converter->GetReportData(0))
        reported = reported || (row.text == "10.00% Overhead" && row.quantity == 1 && CStr(row.price) == "150.5" &&
                                CStr(row.amount) == "150.5");
    EXPECT_TRUE(reported);

    // Spread: the tax per unit is taken on the price before the markups and added after them.
    m_converter = NewQLTConverter();
    SetUp();
    ReadLines({Ecst("10", "0", "0", "10", "1")}, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|",
              "MARKUPS|OVERHEAD|10|PROFIT|0|", "TAXES|CONTRACT|0|MAT|5|LAB|0|EQP|0|SUB|0|");
    auto line = SplWithMemo(m_converter->IifFileContents(), "    Material, per EA");
    ASSERT_EQ(line.size(), 24u);
    // Taxing the price after the markup, 5 percent of 11, would give 0.55 and a price of 11.55.
    EXPECT_EQ(line[12], "11.5") << "10 + 10 % overhead, then the 0.50 tax of the unmarked price";
    EXPECT_EQ(line[7], "-11.50");
}

} // namespace

namespace {

// A totals record as the estimating program writes it: the amount in the total field (18); a
// contingency's field 14 says it is a percent.
std::string Totals(const std::string& tag, const std::string& amount)
{
    // The amount is passed as text and placed unchanged, so a test can also write a figure that is
    // no number. Field 14 is set to 1 in all these records.
    return tag + "|0|||0||0|0|0|0|0||0|1|0|0|0|" + amount + "|";
}

// The transaction closes at the estimate's own figures (its totals records) whatever the lines add
// up to: here the records are deliberately not what the lines give, so that a rounding line must
// carry the difference. Options that leave something out are told apart.
TEST_F(IifTest, TheEstimatesTotalsCloseTheTransaction)
{
    // The figures agree with each other, 30.50 + 3.10 = 33.60 and + 1.60 = 35.20, but not with the
    // lines, which come to 30.02 before overhead and tax. With both written as charges, 0.48 is
    // left for the rounding line. With markups left out the target is 30.50 + 1.60 = 32.10.
    const std::vector<std::string> totals = {Totals("SUBT", "30.5000"), Totals("OVHD", "3.1000"),
                                             Totals("CTIN", "0.0000"),   Totals("PROF", "0.0000"),
                                             Totals("ETTL", "33.6000"),  Totals("TAXM", "1.6000"),
                                             Totals("TAXC", "0.0000"),   Totals("EGT", "35.2000")};
    struct Case {
        const char* what;
        Markup markup;
        Detail taxes, material;
        bool records;
        const char* total;      // the TRNS amount
        bool rounding;          // a rounding line is written
        const char* overhead;   // the overhead charge's amount, empty for none
        const char* materialTax;
    } cases[] = {
        {"markups and taxes in the prices", MarkupEveryItem, ShowAll, ShowAll, true, "35.20", true, "", ""},
        {"markups and taxes as charges", MarkupEndEstimate, SubtotalsOnly, ShowAll, true, "35.20", true, "-3.10",
         "-1.60"},
        {"markups left out: the lines end at the subtotal and its tax", MarkupOmit, ShowAll, ShowAll, true, "32.10",
         true, "", ""},
        {"a category left out: nothing brought to the figures", MarkupEveryItem, ShowAll, OmitEntirely, true, "0.00",
         false, "", ""},
        // 10.005 x 3 = 30.015: the line 30.02, overhead 3.0015 and tax 1.50075 to the cent.
        {"no totals records: the lines as they are", MarkupEndEstimate, SubtotalsOnly, ShowAll, false, "34.52", false,
         "-3.00", "-1.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_converter = NewQLTConverter();
        SetUp();
        m_converter->Markup(c.markup);
        m_converter->TaxCosts(c.taxes);
        m_converter->MaterialCosts(c.material);
        std::vector<std::string> body = {Ecst("10.005", "0", "0", "10.005", "3"), Smkr("Walls"), "ELST|"};
        // The totals records stand after ELST. It ends the cost and text records, but the totals
        // behind it are still read.
        if (c.records) body.insert(body.end(), totals.begin(), totals.end());
        ReadLines(body, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|", "MARKUPS|OVERHEAD|10|PROFIT|0|",
                  "TAXES|CONTRACT|0|MAT|5|LAB|0|EQP|0|SUB|0|");
        const std::string text = m_converter->IifFileContents();
        std::string trns;
        for (const std::string& row : Rows(text))
            if (row.rfind("TRNS\t", 0) == 0) trns = Fields(row)[7];
        EXPECT_EQ(trns, c.total);
        const auto rounding = SplWithMemo(text, "Rounding to the estimate's figures");
        EXPECT_EQ(!rounding.empty(), c.rounding);
        if (!rounding.empty()) {
            // The rounding is sold once, and its quantity makes it count in the transaction total;
            // without one it would be passed over like a subtotal.
            EXPECT_EQ(rounding[11], "-1");
            EXPECT_EQ(rounding[13], "Rounding");
        }
        // A missing charge row is turned into an empty text, so one comparison serves both the
        // cases that expect a charge and those that expect none.
        EXPECT_EQ(SplWithMemo(text, "10.00% Overhead").empty() ? "" : SplWithMemo(text, "10.00% Overhead")[7],
                  std::string(c.overhead));
        EXPECT_EQ(SplWithMemo(text, "5.00% Tax on Materials").empty() ? ""
                                                                      : SplWithMemo(text, "5.00% Tax on Materials")[7],
                  std::string(c.materialTax));
    }
}

// With the taxes in the prices, what the lines leave of each of the estimate's taxes is booked with
// that tax, on its account. The lines hold 1.50 of materials tax and 0.90 of labor tax; the records
// ask other figures, so that the rounding lines must carry the difference of each.
TEST_F(IifTest, TheTaxesPartOfTheRoundingIsBookedWithEachTax)
{
    struct Case {
        const char* what;
        const char* materialTax;
        const char* laborTax;
        const char* materialRounding; // the rows' AMOUNT, empty for none
        const char* laborRounding;
        const char* total;
    } cases[] = {
        {"each tax its own", "1.6000", "1.0000", "-0.10", "-0.10", "62.60"},
        {"only the tax that differs", "1.6000", "0.9000", "-0.10", "", "62.50"},
        {"one short, one over", "1.5300", "0.8800", "-0.03", "0.02", "62.41"},
        {"none", "1.5000", "0.9000", "", "", "62.40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_converter = NewQLTConverter();
        SetUp();
        m_converter->Markup(MarkupEveryItem);
        m_converter->TaxCosts(ShowAll);
        m_converter->TaxAccountMaterial("Materials");
        m_converter->TaxAccountLabor("Labor");
        // The grand total is worked out from the case's own taxes, so the records agree with each
        // other and the difference lies in the taxes alone.
        const double taxes = std::stod(c.materialTax) + std::stod(c.laborTax);
        // Three units of 10 material and 10 labor make 60, the subtotal in the records. Tax is 5
        // percent of 30, or 1.50, and 3 percent of 30, or 0.90. When the records ask 1.53 and
        // 0.88, material still owes 0.03, written as -0.03, and labor has 0.02 too much, written
        // as 0.02; the total is 62.41.
        ReadLines({Ecst("10", "10", "0", "20", "3"), Smkr("Walls"), "ELST|", Totals("SUBT", "60.0000"),
                   Totals("ETTL", "60.0000"), Totals("TAXM", c.materialTax), Totals("TAXL", c.laborTax),
                   Totals("EGT", Format(60 + taxes, "0.0000"))},
                  "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|", "MARKUPS|OVERHEAD|0|PROFIT|0|",
                  "TAXES|CONTRACT|0|MAT|5|LAB|3|EQP|0|SUB|0|");
        const std::string text = m_converter->IifFileContents();
        std::string trns;
        for (const std::string& row : Rows(text))
            if (row.rfind("TRNS\t", 0) == 0) trns = Fields(row)[7];
        EXPECT_EQ(trns, c.total);
        // The subtotal already matches the lines, so nothing is left for the general rounding row
        // once each tax carries its own share.
        EXPECT_TRUE(SplWithMemo(text, "Rounding to the estimate's figures").empty());
        for (const auto& [memo, account, amount] :
             {std::tuple{"Rounding of the Tax on Materials to the estimate's figures", "Taxes:Materials",
                         c.materialRounding},
              std::tuple{"Rounding of the Tax on Labor to the estimate's figures", "Taxes:Labor", c.laborRounding}}) {
            const auto row = SplWithMemo(text, memo);
            // No row counts as an empty amount, which is how a tax that already agrees is expected
            // to look.
            EXPECT_EQ(row.empty() ? "" : row[7], std::string(amount)) << memo;
            if (!row.empty()) {
                EXPECT_EQ(row[4], account) << memo;
            }
        }
    }
}

// The estimate's figures are read exactly whatever their size; a figure that is no number (the
// screen's clamp texts of an older writer, a cut text) refuses the output, naming the figure,
// rather than close the transaction at 0.
TEST_F(IifTest, TheEstimatesFiguresAreReadExactlyOrRefused)
{
    struct Case {
        const char* what;
        std::string tag, amount;
        std::string trns;    // the TRNS amount when read
        std::string refusal; // else the start of the message
    } cases[] = {
        {"ten digits", "ETTL", "1339257558.1200", "1339257558.12", ""},
        {"eleven digits", "ETTL", "15710530219.2849", "15710530219.28", ""},
        {"a credit past -100,000,000", "ETTL", "-110000000.0050", "-110000000.01", ""},
        {"the screen's upper clamp", "ETTL", ">999,999,999.99", "",
         "The estimate's Estimate Total could not be read from its job-cost text ('>999,999,999.99')"},
        {"the screen's lower clamp", "EGT", "<-99,999,999.99", "",
         "The estimate's Grand Total could not be read from its job-cost text ('<-99,999,999.99')"},
        {"a material tax cut short", "TAXM", "", "", "The estimate's Tax on Materials could not be read"},
        {"two points", "OVHD", "3.1.0", "", "The estimate's Overhead could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_converter = NewQLTConverter();
        SetUp();
        m_converter->Markup(MarkupEveryItem);
        m_converter->TaxCosts(ShowAll);
        std::vector<std::string> body = {Ecst("10", "0", "0", "10", "3"), Smkr("Walls"), "ELST|"};
        // The tags starting with S or E get 30, the sum of the line, and the others 0, so the
        // figure under test is the only one out of step. EGT stays at 30 in the first three cases,
        // yet the TRNS amount follows ETTL.
        for (const char* tag : {"SUBT", "OVHD", "ETTL", "TAXM", "EGT"})
            body.push_back(Totals(tag, tag == c.tag ? c.amount : std::string(tag[0] == 'S' || tag[0] == 'E' ? "30" : "0")));
        std::string text;
        // Reading and generating run inside one guard, so a refusal is caught whichever of them
        // raises it. A number of 0 means nothing was raised.
        const Raised raised = RaisedBy([&] {
            ReadLines(body, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|", "MARKUPS|OVERHEAD|0|PROFIT|0|",
                      "TAXES|CONTRACT|0|MAT|0|LAB|0|EQP|0|SUB|0|");
            text = m_converter->IifFileContents();
        });
        if (!c.refusal.empty()) {
            EXPECT_NE(raised.number, 0);
            // Only the start is compared, since the message goes on after the part that names the
            // figure.
            EXPECT_TRUE(raised.description.starts_with(c.refusal)) << raised.description;
            continue;
        }
        // The text was filled inside the guard and is only complete if nothing was raised, so the
        // test stops here otherwise and shows the message.
        ASSERT_EQ(raised.number, 0) << raised.description;
        std::string trns;
        for (const std::string& row : Rows(text))
            if (row.rfind("TRNS\t", 0) == 0) trns = Fields(row)[7];
        // Amounts are rounded to the cent with halves going away from zero: -110000000.0050
        // becomes -110000000.01.
        EXPECT_EQ(trns, c.trns);
    }
}

} // namespace
