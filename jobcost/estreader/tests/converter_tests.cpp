// The converter's options, account names, change flags and job fields; reading an estimate
// through a converter registered under the estimate converter's ProgID; crew codes and group names.
#include "cmake/TestSkip.h"
#include "EstReaderTestSupport.h"

#include "cmake/TestEnv.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "platform/version/version.h"

#include <climits>
#include <clocale>
#include <cstdlib>

#include <limits>

using namespace estreader;
using namespace estreadertest;
using platform::com::ComPtr;

namespace {

// The four change flags of a converter, gathered so that one comparison covers them together. The
// tests fill them by position, and the members have the same type, so moving a member would
// compile and silently change the meaning of the expected rows.
struct Flags {
    bool preview, previewBody, iifBody, iifLists;
    friend bool operator==(const Flags&, const Flags&) = default;
};
// Reads the stored flags themselves. HasIifChanged and HasPreviewChanged also ask whether an
// estimate is loaded, so they could not show what a Let has marked on a new converter.
Flags FlagsOf(QLTConverter& c)
{
    return {c.PreviewChanged(), c.PreviewBodyChanged(), c.IifBodyChanged(), c.IifListsChanged()};
}
// Prints the flags as four digits in member order when a comparison fails: {true, false, false,
// true} appears as 1001.
std::ostream& operator<<(std::ostream& out, const Flags& f)
{
    return out << f.preview << f.previewBody << f.iifBody << f.iifLists;
}

} // namespace

// Reads the defaults before any Let has run. ChangeFlagsOfTheLets relies on many of them: its
// "unchanged" calls pass the default again, for example ShowAll or MarkupEveryItem, so a changed
// default has to be followed there too.
TEST(ConverterState, NewObjectDefaults)
{
    auto c = NewQLTConverter();
    EXPECT_TRUE(c->WriteTaxTrailer());
    EXPECT_EQ(c->Markup(), MarkupEveryItem);
    for (Detail d : {c->MaterialCosts(), c->LaborCosts(), c->EquipmentCosts(), c->SubcontractCosts(), c->TaxCosts()})
        EXPECT_EQ(d, ShowAll);
    EXPECT_EQ(c->ItemNameType(), typeBeginning);
    EXPECT_EQ(c->AccountNamesUnset(), 0);
    for (const std::string& name : {c->QBMaterialIncome(), c->QBLaborExpense(), c->QBOverhead(), c->QBContingency(),
                                    c->QBProfit(), c->TaxAccountMaterial(), c->TaxAccountContract()})
        EXPECT_EQ(name, "");
    EXPECT_FALSE(c->DebugMode());
    EXPECT_FALSE(c->IsEstimate());
    EXPECT_EQ(c->EstimateNumber(), 0);
    EXPECT_EQ(c->QuickBooksVersion(), 0);
    EXPECT_FALSE(c->ItemPricesAdd());
    EXPECT_FALSE(c->ItemPricesOverwrite());
    EXPECT_EQ(c->QbXmlHaveComms(), "False");
    EXPECT_EQ(c->TotalAmount(), "0");
    EXPECT_EQ(FlagsOf(*c.Get()), (Flags{false, false, false, false}));
    EXPECT_FALSE(c->IifRegenerated());
    // Fatal on failure because other tests here call through MyErr() without testing it first.
    ASSERT_TRUE(c->MyErr());

    c->WriteTaxTrailer(false);
    EXPECT_FALSE(c->WriteTaxTrailer());
    // Ending the combined item drops its running price and tax.
    c->Sections().ItemPriceSum = qbxmlkit::Currency{125000};
    // Currency counts ten-thousandths, so 125000 stands for 12.5 and 5000 for 0.5.
    c->Sections().ItemTaxSum = qbxmlkit::Currency{5000};
    // Turning the flag on leaves the running sums alone; the clearing belongs to the step back to
    // false. The price is therefore checked between the two calls as well as after them.
    c->WorkingWithItem(true);
    EXPECT_EQ(c->Sections().ItemPriceSum.tenThousandths, 125000);
    c->WorkingWithItem(false);
    EXPECT_EQ(c->Sections().ItemPriceSum.tenThousandths, 0);
    EXPECT_EQ(c->Sections().ItemTaxSum.tenThousandths, 0);
    c->DebugMode(true);
    EXPECT_TRUE(c->mbDebugMode());
    EXPECT_EQ(c->QbXmlHaveComms(), "False");
}

TEST(ConverterState, AccountNameLets)
{
    // One account name property. The Let and the Get share a name and differ only in their
    // signature, so lambdas pick the overload. The bit is the property's place in
    // AccountNamesUnset, and marksIif says whether the Let marks the IIF body and lists.
    struct Case {
        std::function<void(IQLTConverter&, const std::string&)> let;
        std::function<std::string(IQLTConverter&)> get;
        const char* defaultName;
        int32_t bit;
        bool marksIif;
    };
    // The bits double from row to row, from 2 (1 << 1) to 65536 (1 << 16), and no row uses 1.
    // Overhead, contingency and profit share the default name "Markup Income" but keep separate
    // bits. The five tax accounts, from 4096 up, raise no change flag.
    const Case cases[] = {
        {[](IQLTConverter& c, const std::string& v) { c.QBMaterialIncome(v); }, [](IQLTConverter& c) { return c.QBMaterialIncome(); }, "Site Material Income", 2, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBMaterialExpense(v); }, [](IQLTConverter& c) { return c.QBMaterialExpense(); }, "Site Material COGS", 4, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBLaborIncome(v); }, [](IQLTConverter& c) { return c.QBLaborIncome(); }, "Site Labor Income", 8, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBLaborExpense(v); }, [](IQLTConverter& c) { return c.QBLaborExpense(); }, "Site Labor COGS", 16, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBEquipmentIncome(v); }, [](IQLTConverter& c) { return c.QBEquipmentIncome(); }, "Site Equipment Income", 32, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBEquipmentExpense(v); }, [](IQLTConverter& c) { return c.QBEquipmentExpense(); }, "Site Equipment COGS", 64, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBSubcontractIncome(v); }, [](IQLTConverter& c) { return c.QBSubcontractIncome(); }, "Site Subcontract Income", 128, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBSubcontractExpense(v); }, [](IQLTConverter& c) { return c.QBSubcontractExpense(); }, "Site Subcontract COGS", 256, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBOverhead(v); }, [](IQLTConverter& c) { return c.QBOverhead(); }, "Markup Income", 512, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBContingency(v); }, [](IQLTConverter& c) { return c.QBContingency(); }, "Markup Income", 1024, true},
        {[](IQLTConverter& c, const std::string& v) { c.QBProfit(v); }, [](IQLTConverter& c) { return c.QBProfit(); }, "Markup Income", 2048, true},
        {[](IQLTConverter& c, const std::string& v) { c.TaxAccountMaterial(v); }, [](IQLTConverter& c) { return c.TaxAccountMaterial(); }, "Material Tax", 4096, false},
        {[](IQLTConverter& c, const std::string& v) { c.TaxAccountLabor(v); }, [](IQLTConverter& c) { return c.TaxAccountLabor(); }, "Labor Tax", 8192, false},
        {[](IQLTConverter& c, const std::string& v) { c.TaxAccountEquipment(v); }, [](IQLTConverter& c) { return c.TaxAccountEquipment(); }, "Equipment Tax", 16384, false},
        {[](IQLTConverter& c, const std::string& v) { c.TaxAccountSubcontract(v); }, [](IQLTConverter& c) { return c.TaxAccountSubcontract(); }, "Subcontract Tax", 32768, false},
        {[](IQLTConverter& c, const std::string& v) { c.TaxAccountContract(v); }, [](IQLTConverter& c) { return c.TaxAccountContract(); }, "Contract Tax", 65536, false},
    };
    // A new converter for each row makes the set start at 0, so comparing it with the row's bit
    // alone also shows that no other property's bit was touched.
    for (const Case& k : cases) {
        auto c = NewQLTConverter();
        k.let(*c.Get(), "");
        EXPECT_EQ(k.get(*c.Get()), k.defaultName);
        EXPECT_EQ(c->AccountNamesUnset(), k.bit) << k.defaultName;
        EXPECT_EQ(FlagsOf(*c.Get()), (Flags{false, false, k.marksIif, k.marksIif})) << k.defaultName;
        // This value asks for the default name just as the first Let did. The bit has to be
        // combined with OR: adding it again would turn the first row's 2 into 4.
        k.let(*c.Get(), "*_*");
        EXPECT_EQ(c->AccountNamesUnset(), k.bit) << "the bit is set once";
        // A real name clears the bit, and its surrounding spaces are kept rather than trimmed.
        k.let(*c.Get(), "  Sales ");
        EXPECT_EQ(k.get(*c.Get()), "  Sales ") << "stored as given";
        EXPECT_EQ(c->AccountNamesUnset(), 0);
        // A second real name finds the bit already clear. Toggling or subtracting it instead of
        // masking it off would bring it back or push the set below zero.
        k.let(*c.Get(), "Other");
        EXPECT_EQ(c->AccountNamesUnset(), 0) << "a clear bit stays clear";
    }
    auto c = NewQLTConverter();
    c->QBOverhead("");
    // The two ways of asking for a default are mixed across two properties, and their bits add up
    // in one set: 512 + 8192 = 8704.
    c->TaxAccountLabor("*_*");
    EXPECT_EQ(c->AccountNamesUnset(), 512 + 8192);
    c->AccountNamesUnset(7);
    EXPECT_EQ(c->AccountNamesUnset(), 7) << "the Let replaces the whole set";
}

TEST(ConverterState, ChangeFlagsOfTheLets)
{
    using Let = std::function<void(IQLTConverter&)>;
    // One Let, tried on two new converters: "changed" gives a value other than the default,
    // "unchanged" the default. A row whose onSame is not none belongs to a Let that marks its
    // flags without the value having to differ from the default.
    struct Case {
        const char* name;
        Let changed, unchanged;
        Flags onChange, onSame;
    };
    // The recurring patterns: "detail" marks the preview, its body and the IIF body; "job" marks
    // the preview and the IIF lists. Rows that fit neither spell their flags out.
    const Flags none{false, false, false, false};
    const Flags detail{true, true, true, false};
    const Flags job{true, false, false, true};
    // The exceptions deserve care. Company leaves the preview unmarked, unlike the other job
    // fields here, and marks the lists even for an equal value. ItemNamePrefix and ItemNameType
    // also mark the IIF body without a change. The last row runs several Lets on one converter, so
    // a flag raised by any of them would fail it; its second call does nothing.
    const Case cases[] = {
        {"ItemSubtotalsOnly", [](IQLTConverter& c) { c.ItemSubtotalsOnly(true); }, [](IQLTConverter& c) { c.ItemSubtotalsOnly(false); }, detail, none},
        {"MaterialCosts", [](IQLTConverter& c) { c.MaterialCosts(SubtotalsOnly); }, [](IQLTConverter& c) { c.MaterialCosts(ShowAll); }, detail, none},
        {"TaxCosts", [](IQLTConverter& c) { c.TaxCosts(OmitEntirely); }, [](IQLTConverter& c) { c.TaxCosts(ShowAll); }, detail, none},
        {"ShowRecommendedCrew", [](IQLTConverter& c) { c.ShowRecommendedCrew(true); }, [](IQLTConverter& c) { c.ShowRecommendedCrew(false); }, detail, none},
        {"OmitTextDescription", [](IQLTConverter& c) { c.OmitTextDescription(true); }, [](IQLTConverter& c) { c.OmitTextDescription(false); }, detail, none},
        {"Markup", [](IQLTConverter& c) { c.Markup(MarkupEndEstimate); }, [](IQLTConverter& c) { c.Markup(MarkupEveryItem); }, detail, none},
        {"FirstName", [](IQLTConverter& c) { c.FirstName("Ann"); }, [](IQLTConverter& c) { c.FirstName(""); }, job, none},
        {"Zip", [](IQLTConverter& c) { c.Zip("97301"); }, [](IQLTConverter& c) { c.Zip(""); }, job, none},
        {"JobName", [](IQLTConverter& c) { c.JobName("Kitchen"); }, [](IQLTConverter& c) { c.JobName(""); }, job, none},
        {"Company", [](IQLTConverter& c) { c.Company("Cole Remodel"); }, [](IQLTConverter& c) { c.Company(""); }, {false, false, false, true}, {false, false, false, true}},
        {"EstimateNumber", [](IQLTConverter& c) { c.EstimateNumber(41); }, [](IQLTConverter& c) { c.EstimateNumber(0); }, {true, false, true, false}, none},
        {"IsEstimate", [](IQLTConverter& c) { c.IsEstimate(true); }, [](IQLTConverter& c) { c.IsEstimate(false); }, {false, false, true, true}, none},
        {"Estimate", [](IQLTConverter& c) { c.Estimate(true); }, [](IQLTConverter& c) { c.Estimate(false); }, {false, false, true, true}, none},
        {"InclClassNames", [](IQLTConverter& c) { c.InclClassNames(true); }, [](IQLTConverter& c) { c.InclClassNames(false); }, {false, false, true, false}, none},
        {"QBSalesTax", [](IQLTConverter& c) { c.QBSalesTax("Tax"); }, [](IQLTConverter& c) { c.QBSalesTax(""); }, {false, false, true, false}, none},
        {"ItemNamePrefix", [](IQLTConverter& c) { c.ItemNamePrefix("K"); }, [](IQLTConverter& c) { c.ItemNamePrefix(""); }, {false, false, true, false}, {false, false, true, false}},
        {"ItemNameType", [](IQLTConverter& c) { c.ItemNameType(typeEnd); }, [](IQLTConverter& c) { c.ItemNameType(typeBeginning); }, {false, false, true, false}, {false, false, true, false}},
        {"UseQbXmlItemNames", [](IQLTConverter& c) { c.UseQbXmlItemNames(true); }, [](IQLTConverter& c) { c.UseQbXmlItemNames(false); }, {true, false, false, false}, none},
        {"QBProfit", [](IQLTConverter& c) { c.QBProfit("Fees"); }, [](IQLTConverter& c) { c.QBProfit(""); }, {false, false, true, true}, {false, false, true, true}},
        {"TaxAccountLabor", [](IQLTConverter& c) { c.TaxAccountLabor("Tax"); }, [](IQLTConverter& c) { c.TaxAccountLabor(""); }, none, none},
        {"options without flags", [](IQLTConverter& c) { c.DebugMode(true); c.QltPath("/opt/qlt"); c.CoFilePath("co.qbw"); c.QuickBooksVersion(6); c.WriteTaxTrailer(false); c.ItemPricesAdd(true); c.WorkingWithItem(true); c.Contingency(3); },
         [](IQLTConverter&) {}, none, none},
    };
    // The second converter is needed because flags stay set: on the first one, the flags raised by
    // "changed" would hide what "unchanged" does.
    for (const Case& k : cases) {
        auto c = NewQLTConverter();
        k.changed(*c.Get());
        EXPECT_EQ(FlagsOf(*c.Get()), k.onChange) << k.name << " changed";
        auto same = NewQLTConverter();
        k.unchanged(*same.Get());
        EXPECT_EQ(FlagsOf(*same.Get()), k.onSame) << k.name << " unchanged";
    }
    EXPECT_EQ(qbxmlkit::GlobalAppPath(), "/opt/qlt") << "QltPath is the kit's application folder too";
    // The folder is kept outside the converter and outlives the one that set it, so it is put back
    // for tests that run later in the same process.
    qbxmlkit::GlobalAppPath("");

    // Without an estimate the IIF and preview questions answer false whatever the flags hold.
    auto c = NewQLTConverter();
    // Markup raises the "detail" flags of the table above, which already covers both flags found
    // true below. The questions after them answer false only because no estimate has been read.
    c->Markup(MarkupOmit);
    c->QBOverhead("Fees");
    EXPECT_TRUE(c->PreviewChanged());
    EXPECT_TRUE(c->IifBodyChanged());
    EXPECT_FALSE(c->HasIifChanged());
    EXPECT_FALSE(c->HasPreviewChanged());
    EXPECT_TRUE(c->HasPreviewBodyChanged()) << "the body flag does not look at the estimate";
    // Only the preview flag is cleared; the preview body flag has to survive this call.
    c->ResetPreviewChanged();
    EXPECT_FALSE(c->PreviewChanged());
    EXPECT_TRUE(c->PreviewBodyChanged());
}

// The name is put together as first, middle, last whatever order the parts were set in, and a part
// not yet given leaves no extra space. Clearing the job empties the fields, while the estimate
// number is kept and, on request, raised by one.
TEST(ConverterState, CustomerNameAndClearJobInformation)
{
    auto c = NewQLTConverter();
    c->LastName("Cole");
    EXPECT_EQ(c->CustomerName(), "Cole");
    c->FirstName("Ann");
    EXPECT_EQ(c->CustomerName(), "Ann Cole");
    c->MiddleInitial("B.");
    EXPECT_EQ(c->CustomerName(), "Ann B. Cole");

    c->Company("Cole Remodel");
    c->StreetAddress("12 Elm St");
    c->SecondAddressLine("Suite 2");
    c->CityStateZip("Salem, OR 97301");
    c->City("Salem");
    c->State("OR");
    c->Zip("97301");
    c->JobName("Kitchen");
    c->EstimateNumber(41);
    // Taken after the Lets, which have raised flags of their own, so the later comparison shows
    // that clearing neither adds to them nor resets them.
    auto flags = FlagsOf(*c.Get());

    bool bump = true;
    c->ClearJobInformation(bump);
    EXPECT_EQ(c->EstimateNumber(), 42);
    for (const std::string& field : {c->Company(), c->FirstName(), c->MiddleInitial(), c->LastName(),
                                     c->StreetAddress(), c->SecondAddressLine(), c->CityStateZip(), c->City(),
                                     c->State(), c->Zip(), c->JobName()})
        EXPECT_EQ(field, "");
    EXPECT_EQ(FlagsOf(*c.Get()), flags) << "no flag is set";
    bump = false;
    c->ClearJobInformation(bump);
    EXPECT_EQ(c->EstimateNumber(), 42);

    // The overflow is found before anything is emptied.
    c->JobName("Deck");
    // One more than 2147483647 does not fit in int32_t. The bump has to be switched on again for
    // this case, since without it nothing is added and nothing can overflow.
    c->EstimateNumber(std::numeric_limits<int32_t>::max());
    bump = true;
    EXPECT_EQ(RaisedBy([&] { c->ClearJobInformation(bump); }).number, qbxmlkit::errOverflow);
    EXPECT_EQ(c->JobName(), "Deck");
    EXPECT_EQ(c->EstimateNumber(), std::numeric_limits<int32_t>::max());
}

// --- Reading an estimate -------------------------------------------------------------------------

namespace {

// Twelve lines, numbered from 1: key, adjustments, markups, taxes, a text, cost, contingency,
// cost, contingency, two group markers and the end. Tests depend on these positions and also
// replace fields by searching for their text, such as "|true|", so a new record must not put the
// same text earlier.
std::string SampleText()
{
    return JobCostText({kKeyLine, kAdjustments, "MARKUPS|OVERHEAD|10.0000|PROFIT|5.0000|",
                        "TAXES|CONTRACT|0.0000|MAT|7.7500|LAB|0.0000|EQP|8.2500|SUB|0.0000|",
                        "TXT|Kitchen remodel|",
                        CostRecord("ECST", "2.5000", "10.0000", "Copper pipe"),
                        "CTIN|0.0000|EA|Contingency|0.0000|EA|0.0000|0.0000|0.0000|0.0000|10.0000|CA|0.0000|true|0.0000|0.0000|0.0000|0.0000|Allowance|",
                        CostRecord("ECST", "4.0000", "3.0000", "Fittings"),
                        "CTIN|0.0000|EA|Second|0.0000|EA|0.0000|0.0000|0.0000|0.0000|99.0000|CA|0.0000|false|0|0|0|0|x|",
                        "SMKR|Plumbing|", "SMKR|Electrical|", "ELST|"});
}

// Adds nothing to the fixture and only gives these tests a suite name of their own; m_converter
// and m_folder are inherited.
class IntakeTest : public FakeConverterTest {};

} // namespace

TEST_F(IntakeTest, SettingsOfTheJobCostText)
{
    Read("kitchen.est", SampleText());
    const EstimateSettings& s = m_converter->Settings();
    // Lines are numbered from 1. Element 0 of the array is an empty filler that the count leaves
    // out, so the last line is EstLines()[EstLineCount()].
    EXPECT_EQ(m_converter->EstLineCount(), 12);
    EXPECT_EQ(m_converter->EstLines()[1], kKeyLine);
    EXPECT_EQ(m_converter->EstLines()[12], "ELST|");
    EXPECT_TRUE(m_converter->EstLines()[0].empty());
    EXPECT_DOUBLE_EQ(s.AdjustHours, 1);
    EXPECT_DOUBLE_EQ(s.AdjustMaterial, 1.25);
    EXPECT_DOUBLE_EQ(s.AdjustEquipment, 0.5);
    // The text gives percentages and the settings hold fractions: 10.0000 becomes 0.1 and 5.0000
    // becomes 0.05.
    EXPECT_DOUBLE_EQ(s.OverheadRate, 0.1);
    EXPECT_DOUBLE_EQ(s.ProfitRate, 0.05);

    // The taxes line CONTRACT 0, MAT 7.75, LAB 0, EQP 8.25, SUB 0.
    EXPECT_EQ(s.ContractTaxed + s.MaterialTaxed + s.LaborTaxed + s.EquipmentTaxed + s.SubcontractTaxed, "NYNYN");
    EXPECT_DOUBLE_EQ(s.ContractTaxRate, 0);
    EXPECT_DOUBLE_EQ(s.MaterialTaxRate, 0.0775);
    EXPECT_DOUBLE_EQ(s.EquipmentTaxRate, 0.0825);
    // The larger of the two rates in force, 7.75 and 8.25 percent.
    EXPECT_DOUBLE_EQ(s.MaxTaxRate, 0.0825);

    // The first contingency record: 10 as a percentage; two cost lines 2.5 x 10 + 4 x 3.
    EXPECT_DOUBLE_EQ(m_converter->Contingency(), 0.1);
    EXPECT_EQ(m_converter->ContingencyDescription(), "Contingency");
    EXPECT_TRUE(m_converter->ContingencyIsPercent());
    // Only the two ECST records count as items; the contingency and text records add neither to
    // the count nor to the cost.
    EXPECT_EQ(m_converter->EstItemCount(), 2);
    EXPECT_DOUBLE_EQ(m_converter->EstItemAggregateCost(), 37);

    EXPECT_EQ(FlagsOf(*m_converter.Get()), (Flags{true, true, true, true}));
    EXPECT_TRUE(m_converter->HasIifChanged());
    EXPECT_TRUE(m_converter->HasPreviewChanged());
    EXPECT_EQ(m_converter->FindGroupName(5), "Plumbing") << "the nearest of two markers";
    EXPECT_EQ(m_converter->FindGroupName(10), "Electrical");
    EXPECT_EQ(m_converter->FindGroupName(11), "Project");

    // A contingency given as an amount stays 10; an estimate without one keeps the description.
    std::string amount = SampleText();
    // The 6 is the length of "|true|", which occurs only in the first contingency record. The
    // value 10 is then no longer divided by 100.
    amount.replace(amount.find("|true|"), 6, "|0|");
    Read("amount.est", amount);
    EXPECT_DOUBLE_EQ(m_converter->Contingency(), 10);
    EXPECT_FALSE(m_converter->ContingencyIsPercent());
    Read("none.est", JobCostText({kKeyLine, kAdjustments, "MARKUPS|OVERHEAD|0|PROFIT|0|", "TAXES|CONTRACT|2|MAT|1|LAB|0|EQP|0|SUB|0|"}));
    // This is the third reading on the same converter, so the zeros show that the earlier
    // contingency and item count are not carried over.
    EXPECT_DOUBLE_EQ(m_converter->Contingency(), 0);
    EXPECT_EQ(m_converter->ContingencyDescription(), "Contingency");
    EXPECT_EQ(m_converter->EstItemCount(), 0);
    EXPECT_DOUBLE_EQ(m_converter->Settings().MaxTaxRate, 0.02) << "the contract rate, when taxed, comes first";
}

TEST_F(IntakeTest, LinesEndAtCarriageReturns)
{
    // A last line without CR LF is not a line; 600 lines grow the array past 512 in order.
    std::vector<std::string> lines = {kKeyLine, kAdjustments, "MARKUPS|OVERHEAD|0|PROFIT|0|", "TAXES|CONTRACT|0|MAT|0|LAB|0|EQP|0|SUB|0|"};
    // Counting starts at 5 because four lines are already there, which makes the number in each
    // text equal to its index in EstLines().
    for (int i = 5; i <= 600; ++i) lines.push_back("TXT|line " + std::to_string(i) + "|");
    Read("long.est", JobCostText(lines) + "TXT|dropped|");
    // Fatal on failure, since the next checks index up to 600.
    ASSERT_EQ(m_converter->EstLineCount(), 600);
    EXPECT_EQ(m_converter->EstLines()[600], "TXT|line 600|");
    EXPECT_EQ(m_converter->EstLines()[513], "TXT|line 513|");
    // Element 0 plus room for 1024 lines, twice 512. The size therefore says nothing about how
    // many lines were read; that is what EstLineCount is for.
    EXPECT_EQ(m_converter->EstLines().size(), 1025u);
}

TEST_F(IntakeTest, FailuresLeaveThePreviousEstimateWhole)
{
    const std::string first = m_folder / "first.est";
    Read("first.est", SampleText());
    // A successful reading leaves all four flags set, and then a failed one that set them again
    // would go unnoticed. With the preview flag cleared, it would show.
    m_converter->ResetPreviewChanged();
    auto flagsBefore = FlagsOf(*m_converter.Get());
    // A copy, since auto drops any reference; comparing the converter's array with itself would
    // prove nothing.
    auto linesBefore = m_converter->EstLines();

    // Run after several of the failures on the same converter. The context names the failure after
    // which something was found altered.
    auto expectUnchanged = [&](const char* context) {
        EXPECT_EQ(m_converter->EstFilename(), first) << context;
        EXPECT_EQ(m_converter->EstLines(), linesBefore) << context;
        EXPECT_EQ(m_converter->EstItemCount(), 2) << context;
        EXPECT_DOUBLE_EQ(m_converter->Settings().OverheadRate, 0.1) << context;
        EXPECT_DOUBLE_EQ(m_converter->Contingency(), 0.1) << context;
        EXPECT_EQ(FlagsOf(*m_converter.Get()), flagsBefore) << context;
    };

    // The conversion fails (no such file): 10000 with its text, recorded in MyErr.
    const std::string missing = m_folder / "missing.est";
    // The test converter answers E_FAIL for a file it cannot open, and the reader turns that
    // result into error 10000.
    Raised failed = RaisedBy([&] { m_converter->EstFilename(missing); });
    EXPECT_EQ(failed.number, 10000);
    EXPECT_EQ(failed.source, "FormatShift");
    EXPECT_EQ(failed.description, "Conversion of Est file '" + missing + "' failed.");
    EXPECT_EQ(m_converter->MyErr()->Number(), 10000);
    EXPECT_EQ(m_converter->MyErr()->Description(), failed.description);
    expectUnchanged("conversion failed");

    // A reading that fails half way (line 2 holds a value that is no number) replaces nothing.
    std::string bad = SampleText();
    // A decimal comma is refused rather than read as 1. The file's lines are split by then or soon
    // after, so they and the settings may replace the old ones only once the whole text has been
    // accepted.
    bad.replace(bad.find("|1.2500|"), 8, "|1,25|");
    Raised notNumber = RaisedBy([&] { Read("bad.est", bad); });
    EXPECT_EQ(notNumber.number, qbxmlkit::errTypeMismatch);
    expectUnchanged("bad line 2");
    // An empty text has no line-2 values and fails the same way.
    EXPECT_EQ(RaisedBy([&] { Read("empty.est", ""); }).number, qbxmlkit::errTypeMismatch);
    // A contingency flag that is no Boolean.
    std::string flag = SampleText();
    flag.replace(flag.find("|true|"), 6, "|maybe|");
    EXPECT_EQ(RaisedBy([&] { Read("flag.est", flag); }).number, qbxmlkit::errTypeMismatch);
    expectUnchanged("bad contingency flag");

    // With no converter registered at all.
    TempRegistry empty;
    // The file exists and was read before, so the failure can only come from creating the
    // converter. Number and source are the same as for a failed conversion; only the description
    // tells the two apart.
    Raised unregistered = RaisedBy([&] { m_converter->EstFilename(m_folder / "first.est"); });
    EXPECT_EQ(unregistered.number, 10000);
    EXPECT_EQ(unregistered.source, "FormatShift");
    EXPECT_EQ(unregistered.description,
              "Unable to reference FormatShift.dll server component. Please check that it is registered correctly.");
    expectUnchanged("no converter");
}

TEST_F(IntakeTest, DebugModeWritesTheLinesBesideTheEstimate)
{
    m_converter->DebugMode(true);
    Read("kitchen.est", SampleText() + "TXT|no line end");
    // The copy holds the lines as split, not the raw text, so the unfinished last line is missing
    // from it.
    EXPECT_EQ(ReadFile(m_folder / "kitchen.est.txt"), SampleText());

    // A copy that cannot be written fails the reading.
    std::filesystem::create_directory(m_folder / "locked.est.txt");
    // A directory already stands where the copy would go, and it cannot be opened for writing as a
    // file whatever rights the user has.
    EXPECT_EQ(RaisedBy([&] { Read("locked.est", SampleText()); }).number, qbxmlkit::errPathFileAccess);
    // The copy has to be written before the new estimate takes the place of the old one; otherwise
    // the name here would already be locked.est.
    EXPECT_EQ(m_converter->EstFilename(), m_folder / "kitchen.est");
}

TEST_F(IntakeTest, NumbersIgnoreTheProcessLocale)
{
    // A null locale only asks for the current setting. The answer may be overwritten by the next
    // setlocale call, hence the string copy.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    // Under a decimal comma, strtod and its relatives stop at the point and would read "1.2500" as
    // 1. A setlocale call that fails changes nothing, so the skip has no locale to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        SKIP_FOR_WANT_OF("no comma-decimal locale installed");
    Read("kitchen.est", SampleText());
    // The numbers are parsed during the reading, so the old locale can come back before the
    // results are compared.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_DOUBLE_EQ(m_converter->Settings().AdjustMaterial, 1.25);
    EXPECT_DOUBLE_EQ(m_converter->Settings().MaterialTaxRate, 0.0775);
}

// --- Crew codes ----------------------------------------------------------------------------------

TEST(CrewCodes, LinesKeysAndCollisions)
{
    TempFolder folder;
    auto c = NewQLTConverter();
    c->ApplicationPath(folder.path.string());
    // The file is found although its name is written in another case than the one asked for. A
    // line counts only with exactly four fields, and an empty piece after the last tab is not a
    // field: NOTAB ends up with three and is dropped, EMPTY4 has four and stays, FIVE has five and
    // is dropped.
    WriteFile(folder / "CREWCODE.TXT", "AB\tfoo\tTwo carpenters\tx\r\n"
                                      "ab\tfoo\tOne laborer\tx\r\n"
                                      "THREE\tfields\tonly\r\n"
                                      "FIVE\ta\tb\tc\td\r\n"
                                      "\r\n"
                                      "EMPTY4\ta\tEmpty fourth\t\t\r\n"
                                      "NOTAB\ta\tNo fourth\t\r\n"
                                      "AB\tbar\tSecond AB\tx\r\n");
    c->ReadCrewCodes("Crewcode.txt");
    EXPECT_TRUE(c->CrewCodesRead());
    EXPECT_EQ(c->CrewDescription("AB"), "Two carpenters") << "the first of two equal codes stays";
    EXPECT_EQ(c->CrewDescription("ab"), "One laborer");
    // Codes differing only in case are kept apart. "Ab" equals neither of them and gets the
    // description of "ab", not that of "AB", which comes first in the file.
    EXPECT_EQ(c->CrewDescription("Ab"), "One laborer");
    EXPECT_EQ(c->CrewDescription("THREE"), "");
    EXPECT_EQ(c->CrewDescription("FIVE"), "");
    EXPECT_EQ(c->CrewDescription("NOTAB"), "");
    EXPECT_EQ(c->CrewDescription("EMPTY4"), "Empty fourth") << "a tab after an empty fourth field keeps the line";
    EXPECT_EQ(c->CrewDescription("ZZ"), "");

    // An empty file gives an empty table and counts as read.
    auto empty = NewQLTConverter();
    TempFolder other;
    empty->ApplicationPath(other.path.string());
    WriteFile(other / "Crewcode.txt", "");
    empty->ReadCrewCodes("Crewcode.txt");
    EXPECT_TRUE(empty->CrewCodesRead());
    EXPECT_EQ(empty->CrewDescription("AB"), "");
}

TEST(CrewCodes, AMissingFileIsRaisedUnderTheReadersSource)
{
    TempFolder folder;
    auto c = NewQLTConverter();
    c->ApplicationPath(folder.path.string());
    Raised missing = RaisedBy([&] { c->ReadCrewCodes("Crewcode.txt"); });
    EXPECT_EQ(missing.number, 53);
    EXPECT_EQ(missing.source, "QLTConverter.ReadCrewCodes");
    EXPECT_EQ(c->MyErr()->Source(), "QLTConverter.ReadCrewCodes");
    // Staying false separates a failed reading from an empty file, which also gives no
    // descriptions but counts as read.
    EXPECT_FALSE(c->CrewCodesRead());

    // The next attempt starts afresh and succeeds.
    WriteFile(folder / "Crewcode.txt", "AB\tfoo\tTwo carpenters\tx\r\n");
    c->ReadCrewCodes("Crewcode.txt");
    EXPECT_EQ(c->CrewDescription("AB"), "Two carpenters");
}

// --- Creation through the component layer ------------------------------------------------------

TEST(EstReaderServer, RegisteredWithItsProgIdAndVersion)
{
    TempRegistry registry;
    ASSERT_EQ(Register(TestEnv("ESTREADER_LIBRARY")), 0);
    ComPtr<IQLTConverter> byProgId;
    ASSERT_EQ(platform::com::CoCreateInstance("EstReader.QLTConverter", byProgId), S_OK);
    // A call through the new pointer shows that the object behind it works; true is the default of
    // a new converter.
    EXPECT_TRUE(byProgId->WriteTaxTrailer());
    ComPtr<IQLTConverter> byClass;
    EXPECT_EQ(platform::com::CoCreateInstance(CLSID_QLTConverter, byClass), S_OK);

    // The estimating program hands an estimate over only to a reader of 1.0.0.3 or later.
    char real[PATH_MAX];
    // Resolves symbolic links and gives the absolute path of the library file itself; realpath
    // needs room for PATH_MAX bytes.
    ASSERT_TRUE(::realpath(TestEnv("ESTREADER_LIBRARY"), real));
    platform::version::VersionRecord version;
    ASSERT_TRUE(platform::version::ReadVersionRecord(real, version));
    EXPECT_GE((uint64_t{version.fileVersionMS} << 32) | version.fileVersionLS, (uint64_t{1} << 48) | 3u)
        << platform::version::FormatVersion(version.fileVersionMS, version.fileVersionLS);
}
