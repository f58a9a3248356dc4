// The amount-of-detail dialog's rules: what each click leaves selected, enabled and shown.
#include "jobcost/qlt/frmDetail.h"

#include <gtest/gtest.h>

#include <functional>

namespace qlt::testing {
namespace {

using D = frmDetail;

// Checks how the rows and check boxes of the detail dialog limit one another. The table test sets
// members, calls Load, replays clicks, compares the visible state through Check, and then presses
// OK to see the selections stored back in the members. The second test looks at what Load does
// with stored values, including combinations that clicks could not produce. Load has to come
// between setting members and clicking, because it turns the members into selections.
struct Expect {
    // One column number per row, in the order material, labor, equipment, subcontract, markup,
    // tax. Column 2 omits the row; column 1 means subtotals for an item and end of estimate for
    // markup.
    int selected[D::kRows];
    // One flag serves both rows, because their first column is disabled for both when all four
    // items are omitted and enabled again as soon as one item returns.
    bool markTaxColumn0Enabled;
    // False while item totals are ticked, since the subtotals column is then closed to the four
    // item rows.
    bool itemColumn1Enabled;
    // The descriptions box is enabled while all four items stand at subtotals. The warning shows
    // as soon as one row, markup and tax included, is at column 2.
    bool descriptionsEnabled, descriptionsTicked, warning;
};

void Check(const D& d, const Expect& e)
{
    for (int row = 0; row < D::kRows; ++row) EXPECT_EQ(d.selected[row], e.selected[row]) << "row " << row;
    EXPECT_EQ(d.enabled[D::RowMarkup][0], e.markTaxColumn0Enabled);
    EXPECT_EQ(d.enabled[D::RowTax][0], e.markTaxColumn0Enabled);
    for (int row = D::RowMaterial; row <= D::RowSubcontract; ++row)
        EXPECT_EQ(d.enabled[row][1], e.itemColumn1Enabled) << "row " << row;
    EXPECT_EQ(d.omitDescriptionEnabled, e.descriptionsEnabled);
    EXPECT_EQ(d.chkOmitDescription, e.descriptionsTicked);
    EXPECT_EQ(d.warningVisible, e.warning);
}

TEST(DetailDialog, RulesAfterEachClick)
{
    struct Case {
        const char* what;
        // Members before loading, then the clicks.
        std::function<void(D&)> before, clicks;
        // In the first case {2, 2, 2, 2, 1, 1} means that four omitted items push markup and tax
        // from column 0 to column 1, since no item is left to carry them.
        Expect want;
    } cases[] = {
        {"all four items omitted moves markup and tax off every item",
         [](D&) {},
         [](D& d) { d.ClickItemColumn(OmitEntirely); },
         {{2, 2, 2, 2, 1, 1}, false, true, false, false, true}},
        {"one item moved back enables every item again, the rows stay",
         [](D& d) { d.MaterialCosts = d.LaborCosts = d.EquipmentCosts = d.SubcontractCosts = OmitEntirely; },
         [](D& d) { d.ClickOption(D::RowLabor, ShowAll); },
         {{2, 0, 2, 2, 1, 1}, true, true, false, false, true}},
        {"item totals ticked moves subtotals rows to show all and clears descriptions",
         [](D& d) {
             // Starts from the state that permits the descriptions tick. Moving the items from 1
             // to 0 ends that state, so the same click also clears and disables the descriptions
             // box.
             d.MaterialCosts = d.LaborCosts = d.EquipmentCosts = d.SubcontractCosts = SubtotalsOnly;
             d.OmitTextDescription = true;
         },
         [](D& d) { d.ClickItemSubtotalsOnly(true); },
         {{0, 0, 0, 0, 0, 0}, true, false, false, false, false}},
        {"item totals unticked enables subtotals again without moving",
         [](D& d) { d.ItemSubtotalsOnly = true; },
         [](D& d) { d.ClickItemSubtotalsOnly(false); },
         {{0, 0, 0, 0, 0, 0}, true, true, false, false, false}},
        {"subtotals column button while item totals ticked ends at show all",
         [](D& d) { d.ItemSubtotalsOnly = true; d.LaborCosts = OmitEntirely; },
         [](D& d) { d.ClickItemColumn(SubtotalsOnly); },
         {{0, 0, 0, 0, 0, 0}, true, false, false, false, false}},
        {"descriptions only while all four items are subtotals",
         [](D&) {},
         [](D& d) {
             // The column click has to come first: the descriptions box is disabled until all four
             // items are at subtotals.
             d.ClickItemColumn(SubtotalsOnly);
             d.ClickOmitDescription(true);
         },
         {{1, 1, 1, 1, 0, 0}, true, true, true, true, false}},
        {"moving one item away unticks descriptions",
         [](D& d) {
             d.MaterialCosts = d.LaborCosts = d.EquipmentCosts = d.SubcontractCosts = SubtotalsOnly;
             d.OmitTextDescription = true;
         },
         [](D& d) { d.ClickOption(D::RowEquipment, OmitEntirely); },
         {{1, 1, 2, 1, 0, 0}, true, true, false, false, true}},
        {"only markup omitted shows the warning",
         [](D&) {},
         [](D& d) { d.ClickMarkTaxColumn(1); d.ClickOption(D::RowMarkup, OmitEntirely); },
         {{0, 0, 0, 0, 2, 1}, true, true, false, false, true}},
        {"only tax omitted shows the warning",
         [](D&) {},
         [](D& d) { d.ClickOption(D::RowTax, OmitEntirely); },
         {{0, 0, 0, 0, 0, 2}, true, true, false, false, true}},
        {"every-item column for markup and tax while all omitted falls back",
         [](D& d) { d.MaterialCosts = d.LaborCosts = d.EquipmentCosts = d.SubcontractCosts = OmitEntirely;
                    // Tax starts at 2 and the click asks for 0, but with all items omitted column
                    // 0 is closed, so both rows end at 1.
                    d.Markup = MarkupEndEstimate; d.TaxCosts = 2; },
         [](D& d) { d.ClickMarkTaxColumn(0); },
         {{2, 2, 2, 2, 1, 1}, false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D dialog;
        c.before(dialog);
        dialog.Load();
        c.clicks(dialog);
        Check(dialog, c.want);
        // Each case ends in a state that differs from the loaded one, so Ok() must be true. In the
        // unticked item totals case the rows are all 0 before and after, and the check box alone
        // makes the change.
        dialog.ClickOk();
        EXPECT_TRUE(dialog.Ok());
        EXPECT_EQ(dialog.MaterialCosts, c.want.selected[0]);
        EXPECT_EQ(dialog.SubcontractCosts, c.want.selected[3]);
        EXPECT_EQ(dialog.Markup, c.want.selected[4]);
        EXPECT_EQ(dialog.TaxCosts, c.want.selected[5]);
        EXPECT_EQ(dialog.OmitTextDescription, c.want.descriptionsTicked);
    }
}

TEST(DetailDialog, LoadAppliesStoredValuesWithoutCountingAsChange)
{
    D opened;
    opened.MaterialCosts = SubtotalsOnly;
    // One item at subtotals is not enough to enable the descriptions box, yet Load shows the
    // stored tick as it is and leaves correcting it to the next click.
    opened.OmitTextDescription = true;
    opened.Load();
    Check(opened, {{1, 0, 0, 0, 0, 0}, true, true, false, true, false});
    EXPECT_EQ(opened.lblOmitCostsMessage, D::kOmitCostsMessage);
    opened.ClickOk();
    EXPECT_FALSE(opened.Ok()) << "OK straight after opening";
    EXPECT_TRUE(opened.Hidden());

    D disabledTick;
    disabledTick.OmitTextDescription = true;
    disabledTick.Load();
    EXPECT_TRUE(disabledTick.chkOmitDescription) << "shown ticked while disabled";
    // The tax row has no part in the descriptions rule, but a click on it runs the rules for the
    // whole dialog.
    disabledTick.ClickOption(D::RowTax, 1);
    EXPECT_FALSE(disabledTick.chkOmitDescription) << "the next row click unticks it";

    D totals;
    totals.ItemSubtotalsOnly = true;
    totals.LaborCosts = SubtotalsOnly;
    totals.Load();
    EXPECT_EQ(totals.selected[D::RowLabor], ShowAll) << "stored subtotals fall back at load";
    EXPECT_TRUE(totals.chkItemSubtotalsOnly);
    // Item totals disable column 1, so this click is ignored and the row stays where Load moved
    // it.
    totals.ClickOption(D::RowLabor, SubtotalsOnly);
    EXPECT_EQ(totals.selected[D::RowLabor], ShowAll) << "a disabled option cannot be clicked";
    totals.ClickOk();
    // Load moved labor from 1 to 0 by itself; that correction must not be reported as the user's
    // change.
    EXPECT_FALSE(totals.Ok());

    D cancelled;
    cancelled.Load();
    cancelled.ClickItemColumn(OmitEntirely);
    cancelled.ClickCancel();
    EXPECT_FALSE(cancelled.Ok());
    // The click changed the selection alone; members are written by OK, so Cancel has nothing to
    // undo.
    EXPECT_EQ(cancelled.MaterialCosts, ShowAll);

    D outOfRange;
    // The columns run from 0 to 2, so 5 matches none and the row gets the selection -1.
    outOfRange.TaxCosts = 5;
    outOfRange.Load();
    EXPECT_EQ(outOfRange.selected[D::RowTax], -1);
    // A real change in another row shows that OK stores the rows with a selection and passes over
    // the tax row instead of writing -1.
    outOfRange.ClickOption(D::RowMaterial, OmitEntirely);
    outOfRange.ClickOk();
    EXPECT_EQ(outOfRange.TaxCosts, 5) << "a row without a selection keeps its member";
    EXPECT_EQ(outOfRange.MaterialCosts, OmitEntirely);
}

} // namespace
} // namespace qlt::testing
