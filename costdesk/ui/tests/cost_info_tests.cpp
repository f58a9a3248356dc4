// The cost-information dialog's rules, driven field by field as the window drives them.
#include "costdesk/ui/CostInfo.h"

#include "costdesk/ui/testsupport/ScriptedCostDialogs.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

// What the fake costbook knows of a craft: its wage before and after the book's adjustment, kept
// apart so tests can tell which one the dialog used.
struct CraftRecord {
    double unadjusted;
    double adjusted;
    std::string description;
};

// The dialog without a window: costbook crafts from a table, focus on OK.
class TestCostInfo : public CCostInfo {
public:
    explicit TestCostInfo(int type) : CCostInfo(type) { settings.takeoffFeatures = false; }
    int DoModal() override { return 2; }
    std::map<std::string, CraftRecord> costBookCrafts;
    std::vector<std::string> activeCrafts;

    // The user types into a field and leaves it.
    void Type(int id, const std::string& text)
    {
        // The order is that of a real edit. The update call sees the text as typed and can refuse
        // it at once; leaving the field takes the value and recomputes what depends on it.
        OnFieldSetFocus(id);
        SetFieldText(id, text);
        OnFieldUpdate(id);
        OnFieldKillFocus(id);
    }

protected:
    // The apply flag picks the adjusted or the plain wage. For an unknown craft it returns false
    // and leaves rate and text untouched.
    bool OfferToCostBooks(const std::string& craft, bool apply, double& rate, std::string& text) override
    {
        auto it = costBookCrafts.find(craft);
        if (it == costBookCrafts.end()) return false;
        rate = apply ? it->second.adjusted : it->second.unadjusted;
        text = it->second.description;
        return true;
    }
    std::vector<std::string> GetActiveCostBookCrafts() const override { return activeCrafts; }
};

// An estimate whose lines already use some crafts.
class CraftEstimate : public EstimateDoc {
public:
    std::map<std::string, double> wages;
    // Answers for crafts the estimate already uses. FALSE leaves the rate as it was, so the caller
    // must not read it then.
    BOOL GetCraftLaborRate(const std::string& craft, double& rate) const override
    {
        auto it = wages.find(craft);
        if (it == wages.end()) return FALSE;
        rate = it->second;
        return TRUE;
    }
};

// Builds a line priced per "EA". A zero rate beside non-zero hours and labor leaves the wage for
// the dialog to derive.
ParaParseStruct Line(const char* craft, double qty, double rate, double hours, double material, double labor)
{
    ParaParseStruct r;
    r.CraftCode = craft;
    r.Unit = "EA";
    r.Qty = qty;
    r.LaborRate = rate;
    r.UnitHours = hours;
    r.UnitMaterial = material;
    r.UnitLabor = labor;
    // Must come last, since the totals are computed from the quantity and unit costs set above.
    r.RecalcTotals(true);
    return r;
}

} // namespace

TEST(CostInfo, WageTimesHoursRoundsTwiceToTheCent)
{
    TestCostInfo dlg(26);
    dlg.SetCostData(Line("", 1, 0, 0, 0, 0));
    dlg.OnInitDialog();
    dlg.Type(CCostInfo::IDC_HOURS, "0.05");
    dlg.Type(CCostInfo::IDC_WAGE, "24.69");
    // A single rounding of 1.2345 to the cent would give 1.23, so this value proves that the step
    // through three decimals is kept.
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitLabor.GetValue(), 1.24); // 1.2345 -> 1.235 -> 1.24
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_LABOR), "1.24");
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_TOTAL_LABOR), "1.24");
}

TEST(CostInfo, CostbookWageStaysOnlyWhenItReproducesTheUnitLabor)
{
    struct Case {
        double unitLabor;
        double expectedWage;
    } cases[] = {{90.00, 45.00}, {95.00, 47.50}};
    // The line comes without a wage and with 2 hours. For 90.00, the plain costbook wage fits, as
    // 45 x 2 = 90, and is kept. For 95.00 it does not, so the wage is derived as 95 / 2 = 47.50.
    // The unit labor is never changed to suit the wage.
    for (const auto& c : cases) {
        TestCostInfo dlg(26);
        dlg.costBookCrafts["CA"] = {45.00, 49.50, "Carpenter"};
        dlg.SetCostData(Line("CA", 1, 0, 2, 0, c.unitLabor));
        dlg.OnInitDialog();
        EXPECT_DOUBLE_EQ(dlg.GetCurrent().LaborRate.GetValue(), c.expectedWage) << c.unitLabor;
        EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitLabor.GetValue(), c.unitLabor);
        // The shown wage is the adjusted one, although the comparison with the unit labor uses the
        // unadjusted 45.00.
        EXPECT_DOUBLE_EQ(dlg.GetCostBookWage(), 49.50); // the adjusted rate is shown
        EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_CRAFT_DESCRIPTION), "Carpenter");
    }
}

TEST(CostInfo, EstimateCraftWageWinsAndDeactivatesTheLaborAdjustment)
{
    // Declared before the dialog, which holds a pointer to it, so that it is destroyed after the
    // dialog.
    CraftEstimate estimate;
    estimate.wages["CA"] = 30.00;
    TestCostInfo dlg(26);
    dlg.estimate = &estimate;
    dlg.costBookCrafts["CA"] = {45.00, 45.00, "Carpenter"};
    CAdjustmentSet set;
    // The arguments are the amount, whether it is absolute and whether it is applied: here an
    // applied 10 percent.
    set.Labor.Set(10, false, true);
    dlg.SetAdjustments(set);
    dlg.SetCostData(Line("CA", 1, 45, 2, 0, 90));
    dlg.OnInitDialog();
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().LaborRate.GetValue(), 30.00);
    // The estimate's wage gives 30 x 2 = 60. With the adjustment still active it would be 66, so
    // taking that wage switches the labor adjustment off.
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitLabor.GetValue(), 60.00); // no 10% on top
    EXPECT_FALSE(dlg.GetAdjustments().Labor.IsApplied());

    // A costbook line never asks the estimate.
    TestCostInfo book(14);
    book.estimate = &estimate;
    book.costBookCrafts["CA"] = {45.00, 45.00, "Carpenter"};
    book.SetCostData(Line("CA", 1, 45, 2, 0, 90));
    book.OnInitDialog();
    EXPECT_DOUBLE_EQ(book.GetCurrent().LaborRate.GetValue(), 45.00);
}

// Labor is wage times hours, so a typed labor of 100 must move one of them. Type 26 keeps the wage
// and gets 100 / 40 = 2.5 hours; type 14 keeps the hours and gets a wage of 100 / 2 = 50.
TEST(CostInfo, LeavingLaborMovesHoursOnEstimateLinesAndTheWageOnCostbookLines)
{
    struct Case {
        int type;
        double wage, hours;
    } cases[] = {{26, 40.00, 2.5}, {14, 50.00, 2.0}};
    for (const auto& c : cases) {
        TestCostInfo dlg(c.type);
        dlg.SetCostData(Line("", 1, 40, 2, 0, 80));
        dlg.OnInitDialog();
        dlg.Type(CCostInfo::IDC_LABOR, "100");
        EXPECT_DOUBLE_EQ(dlg.GetCurrent().LaborRate.GetValue(), c.wage) << c.type;
        EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitHours.GetValue(), c.hours) << c.type;
        // Material is 0, so the unit total is the labor alone in both cases.
        EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitTotalOnly.GetValue(), 100.0) << c.type;
    }
}

TEST(CostInfo, QuantityRecomputesExtendedCostsAndRefusedTextKeepsTheLastValue)
{
    // Installed before the dialog is driven, so the message about refused text is recorded here
    // and not shown.
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    TestCostInfo dlg(26);
    dlg.SetCostData(Line("", 2, 0, 0, 10, 5));
    dlg.OnInitDialog();
    dlg.Type(CCostInfo::IDC_QUANTITY, "1,000.5");
    // The quantity loses its thousands separator, while money fields gain one. The totals are
    // 1000.5 x 10 = 10,005 and 1000.5 x (10 + 5) = 15,007.50.
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_QUANTITY), "1000.5");
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_TOTAL_MATERIAL), "10,005.00");
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_TOTAL_TOTAL), "15,007.50");

    dlg.Type(CCostInfo::IDC_MATERIAL, "12a");
    EXPECT_FALSE(prompt.Asked().empty()); // shown as soon as it was typed
    // Leaving the field puts back the last accepted value, both on screen and in the record.
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_MATERIAL), "10.00");
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitMaterial.GetValue(), 10.0);
}

TEST(CostInfo, TotalEditFollowsTheRecord)
{
    // Built by hand because this record has a unit total and no components. That is the state in
    // which Total may be typed.
    ParaParseStruct totalOnly;
    totalOnly.Unit = "EA";
    totalOnly.Qty = 1;
    totalOnly.UnitTotalOnly = 250;
    TestCostInfo dlg(26);
    dlg.SetCostData(totalOnly);
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.IsEnabled(CCostInfo::IDC_TOTAL));
    dlg.Type(CCostInfo::IDC_TOTAL, "300");
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitTotalOnly.GetValue(), 300.0);
    // Any component makes the unit total their sum again, and Total is then computed.
    dlg.Type(CCostInfo::IDC_MATERIAL, "20");
    // The sum of the components replaces the typed 300, leaving the 20 of material. From then on
    // Total is locked, as an edit there would contradict the sum.
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitTotalOnly.GetValue(), 20.0);
    EXPECT_FALSE(dlg.IsEnabled(CCostInfo::IDC_TOTAL));
}

TEST(CostInfo, CostbookWageRowHidesOnceTheWageEqualsItToTheCent)
{
    TestCostInfo dlg(26);
    dlg.costBookCrafts["EL"] = {52.00, 52.00, "Electrician"};
    dlg.SetCostData(Line("EL", 1, 0, 1, 0, 60)); // derived 60.00 does not match 52.00
    dlg.OnInitDialog();
    // The row is there to show a difference, here between 60.00 on the line and 52.00 in the book.
    EXPECT_TRUE(dlg.IsShown(CCostInfo::IDC_COSTBOOK_WAGE));
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_COSTBOOK_WAGE), "52.00");
    // 52.001 is not equal to 52.00 but agrees with it to the cent, which is enough to hide the row
    // and its label.
    dlg.Type(CCostInfo::IDC_WAGE, "52.001");
    EXPECT_FALSE(dlg.IsShown(CCostInfo::IDC_COSTBOOK_WAGE));
    EXPECT_FALSE(dlg.IsShown(CCostInfo::IDC_COSTBOOK_WAGE_LABEL));
}

TEST(CostInfo, CraftChangesTakeTheirWage)
{
    TestCostInfo dlg(26);
    dlg.costBookCrafts["PL"] = {60.00, 66.00, "Plumber"};
    dlg.activeCrafts = {"PL", "CA", "EL"};
    dlg.SetCostData(Line("", 1, 40, 1, 0, 40));
    dlg.OnInitDialog();
    // The list is sorted, whatever order the crafts arrive in. CA and EL are listed although the
    // costbook table has no record of them.
    EXPECT_EQ(dlg.GetCraftList(), (std::vector<std::string>{"CA", "EL", "PL"}));
    dlg.OnCraftSetFocus();
    dlg.OnCraftSelChange("PL");
    // The wage taken is the unadjusted 60.00, not 66.00. At 1 hour it is also the new unit labor.
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().LaborRate.GetValue(), 60.00);
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().UnitLabor.GetValue(), 60.00);
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_CRAFT_DESCRIPTION), "Plumber");
    EXPECT_TRUE(dlg.IsEnabled(CCostInfo::IDC_WAGE)); // estimate lines keep the wage editable

    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    dlg.OnCraftSetFocus();
    // Typed text that names no known craft is refused on leaving: one message, then the previous
    // craft returns.
    dlg.SetFieldText(CCostInfo::IDC_CRAFT, "PLX");
    dlg.OnCraftKillFocus();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_CRAFT), "PL");
}

TEST(CostInfo, CostbookLinesArrangeTheirFields)
{
    struct Case {
        int type;
        // CA is in the costbook table, so its wage belongs to the book and is locked. ZZ is not,
        // so the wage stays open to typing.
        const char* craft;
        bool wageEnabled, equipmentShown;
    } cases[] = {{14, "CA", false, false}, {19, "ZZ", true, true}};
    for (const auto& c : cases) {
        TestCostInfo dlg(c.type);
        dlg.costBookCrafts["CA"] = {45, 45, "Carpenter"};
        dlg.description = "Framing";
        dlg.SetCostData(Line(c.craft, 1, 45, 1, 0, 45));
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.IsEnabled(CCostInfo::IDC_WAGE), c.wageEnabled) << c.type;
        EXPECT_EQ(dlg.IsShown(CCostInfo::IDC_EQUIPMENT), c.equipmentShown) << c.type;
        // Both types price a single unit, so the quantity and the extended labor are hidden.
        EXPECT_FALSE(dlg.IsShown(CCostInfo::IDC_QUANTITY)) << c.type;
        EXPECT_FALSE(dlg.IsShown(CCostInfo::IDC_TOTAL_LABOR)) << c.type;
        EXPECT_FALSE(dlg.IsShown(CCostInfo::IDC_PASTE_TITLE)) << c.type;
        EXPECT_TRUE(dlg.IsShown(CCostInfo::IDC_DESCRIPTION)) << c.type;
    }
}

TEST(CostInfo, AbsoluteAppliedAdjustmentsLockTheirEdits)
{
    TestCostInfo dlg(26);
    CAdjustmentSet set;
    // Absolute and applied: the amount replaces the material cost, so typing one is barred. The
    // equipment entry is absolute but not applied and leaves its edit open.
    set.Material.Set(5, true, true);
    set.Equipment.Set(5, true, false);
    dlg.SetAdjustments(set);
    dlg.SetCostData(Line("", 1, 0, 0, 10, 0));
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.IsEnabled(CCostInfo::IDC_MATERIAL));
    EXPECT_TRUE(dlg.IsEnabled(CCostInfo::IDC_LABOR));
    EXPECT_TRUE(dlg.IsEnabled(CCostInfo::IDC_EQUIPMENT));
}

TEST(CostInfo, OkResultsAndFlags)
{
    struct Case {
        int type;
        int field; // 0: nothing edited
        const char* text;
        int result;
        uint32_t flags;
    } cases[] = {
        {14, 0, "", 2, 0},
        {26, 0, "", 1, 0},
        {26, CCostInfo::IDC_QUANTITY, "3", 1, CCostInfo::ChangedAnything},
        {26, CCostInfo::IDC_MATERIAL, "11", 1, CCostInfo::ChangedAnything | CCostInfo::ChangedUnitCosts},
        // Labor is compared through the wage, not among the unit costs.
        {26, CCostInfo::IDC_WAGE, "50", 1, CCostInfo::ChangedAnything | CCostInfo::ChangedLaborRate},
        {14, CCostInfo::IDC_DESCRIPTION, "Other", 1, CCostInfo::ChangedAnything},
    };
    // A new dialog per row, so change bits from one case cannot reach the next.
    for (const auto& c : cases) {
        TestCostInfo dlg(c.type);
        dlg.description = "Framing";
        dlg.SetCostData(Line("", 1, 40, 1, 10, 40));
        dlg.OnInitDialog();
        // A field of 0 skips the typing, and OK is pressed on untouched data.
        if (c.field) dlg.Type(c.field, c.text);
        EXPECT_EQ(dlg.OnOK(), c.result) << c.type << " " << c.field;
        EXPECT_EQ(dlg.GetChangeBits(), c.flags) << c.type << " " << c.field;
        EXPECT_FALSE(dlg.IsActive());
    }
}

TEST(CostInfo, OkTakesTheFieldLeftPendingAndResultKeepsBaseValues)
{
    // Reports the material field as focused, as when OK is chosen by keyboard and the field has
    // had no leave event of its own.
    class FocusOnMaterial : public TestCostInfo {
    public:
        using TestCostInfo::TestCostInfo;
        int focus = IDC_MATERIAL;

    protected:
        int GetFocusedControl() const override { return focus; }
        // Remembers the target, so the test can see that OnOK moved the focus away.
        void MoveFocusTo(int id) override { focus = id; }
    };
    FocusOnMaterial dlg(26);
    CAdjustmentSet set;
    set.Material.Set(10, false, true); // +10%
    dlg.SetAdjustments(set);
    dlg.SetCostData(Line("", 2, 0, 0, 10, 0));
    dlg.OnInitDialog();
    // The screen shows adjusted values: 10 plus 10 percent is 11.00.
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_MATERIAL), "11.00");
    // Sets the text alone, without the update and leave calls that Type makes, so the record still
    // holds the old value when OK is pressed.
    dlg.SetFieldText(CCostInfo::IDC_MATERIAL, "22");
    EXPECT_EQ(dlg.OnOK(), 1);
    EXPECT_EQ(dlg.focus, 1);
    ParaParseStruct raw, base;
    // True returns the adjusted figures, false the base ones. The typed 22 is an adjusted cost, so
    // the base is 22 / 1.1 = 20, and the adjusted total for a quantity of 2 is 44. Storing 22 as
    // the base would add the 10 percent again.
    dlg.GetCostData(raw, true);
    dlg.GetCostData(base, false);
    EXPECT_DOUBLE_EQ(raw.TotalMaterial.GetValue(), 44.0); // the leave handler ran before OK
    EXPECT_DOUBLE_EQ(base.UnitMaterial.GetValue(), 20.0); // never adjusted twice
}

TEST(CostInfo, PasteReplacesTheWholeFieldCutToItsLimit)
{
    // The limit is 8 characters: a longer paste keeps its first 8, a shorter one is unchanged.
    EXPECT_EQ(TextAfterTruncatingPaste("123456789012", CCostInfo::EntryLimit), "12345678");
    EXPECT_EQ(TextAfterTruncatingPaste("12", CCostInfo::EntryLimit), "12");
}
