/*
 * Runs the document's markup, tax-rate and column-percent edits without opening a window. The
 * tests install a factory whose dialog subclass changes its fields in DoModal and returns 1 for OK
 * or 2 for Cancel, then check what reached the document. Two of the subclasses also copy out the
 * values the document had loaded. The factory setting outlasts the document, so the tests put the
 * previous one back at the end.
 */
#include "costdesk/estimate/EstimateDialogs.h"

#include "EstimateTestSupport.h"

namespace {

// False both when there is no line of the type and when the first one is hidden.
bool FirstOfTypeVisible(CEstimateDoc& doc, int type)
{
    POSITION pos = doc.GetFirstPositionOfType(type);
    return pos && !doc.GetAt(pos)->IsHidden();
}

} // namespace

TEST_F(EstimateTest, MarkupDialogTakesAnUndoSnapshot)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 1000, 0, 0);
    EXPECT_FALSE(doc->EditMarkup()); // no window installed

    struct Dlg : CMarkupDialog {
        CEstimateMarkups* seen;
        bool ok;
        int DoModal() override
        {
            *seen = markups;
            markups.m_overhead = 10;
            markups.m_contingencyDescription = "Risk";
            return ok ? 1 : 2;
        }
    };
    CEstimateMarkups seen;
    bool ok = false;
    // Captures `ok` by reference, so the same factory serves the cancelled and the accepted run.
    auto previous = SetMarkupDialogFactory([&] {
        auto d = std::make_unique<Dlg>();
        d->seen = &seen;
        d->ok = ok;
        return d;
    });
    doc->m_markups.m_profit = 4;
    EXPECT_FALSE(doc->EditMarkup()); // cancelled
    EXPECT_DOUBLE_EQ(seen.m_profit, 4);
    EXPECT_DOUBLE_EQ(doc->m_markups.m_overhead, 0);

    ok = true;
    EXPECT_TRUE(doc->EditMarkup());
    EXPECT_DOUBLE_EQ(doc->m_markups.m_overhead, 10);
    EXPECT_TRUE(FirstOfTypeVisible(*doc, 23));
    ParaParseStruct r;
    // 10 percent of the 1000 cost line gives 100.
    EXPECT_DOUBLE_EQ(doc->ComputeOverhead(0, r).TotalTotalOnly, 100);
    EXPECT_TRUE(doc->Undo());
    EXPECT_DOUBLE_EQ(doc->m_markups.m_overhead, 0);
    SetMarkupDialogFactory(previous);
}

TEST_F(EstimateTest, TaxAndPercentDialogs)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 1000, 0, 0);

    struct Rates : CRatesDialog {
        int DoModal() override
        {
            rates[CTaxRates::Materials] = 6;
            return 1;
        }
    };
    auto previousRates = SetRatesDialogFactory([] { return std::make_unique<Rates>(); });
    EXPECT_TRUE(doc->EditTaxRates());
    // Tax rates leave no undo step, unlike markups, yet the document counts as modified.
    EXPECT_EQ(doc->GetUndoCount(), 0u);
    EXPECT_DOUBLE_EQ(doc->ComputeTax(0, 34), 60);
    EXPECT_TRUE(doc->IsModified());
    SetRatesDialogFactory(previousRates);

    struct Shown {
        double labor = 0;
        bool adjusted = false, totalsOnly = true;
    } shown;
    struct Percent : CPercentDialog {
        Shown* shown = nullptr;
        int DoModal() override
        {
            shown->labor = percents[1];
            shown->adjusted = showAdjusted;
            shown->totalsOnly = showTotalsOnly;
            percents[3] = 2.5;
            showAdjusted = false;
            showTotalsOnly = true;
            return 1;
        }
    };
    auto previousPercent = SetPercentDialogFactory([&shown] {
        auto d = std::make_unique<Percent>();
        d->shown = &shown;
        return d;
    });
    doc->m_columnAdjustments.m_factors[CColumnAdjustments::Labor] = 1.104;
    uint32_t flags = 1 | CEstimateDoc::DISPLAY_SHOW_ADJUSTED;
    EXPECT_TRUE(doc->EditColumnPercents(flags));
    // The factor 1.104 is 10.4 percent but arrives as 10, and OK writes it back as 1.1.
    EXPECT_NEAR(shown.labor, 10, 1e-9);
    EXPECT_TRUE(shown.adjusted);
    EXPECT_FALSE(shown.totalsOnly);
    EXPECT_EQ(flags, 1u | CEstimateDoc::DISPLAY_TOTALS_ONLY);
    // The typed 2.5 is rounded to 3 percent, hence 1.03.
    EXPECT_DOUBLE_EQ(doc->m_columnAdjustments.m_factors[CColumnAdjustments::Material], 1.03);
    EXPECT_DOUBLE_EQ(doc->m_columnAdjustments.m_factors[CColumnAdjustments::Labor], 1.1);
    SetPercentDialogFactory(previousPercent);
}
