/*
 * Checks how column adjustments turn percents into factors and apply them to cost records, and how
 * a costbook link follows documents that open and close. A percent p is held as the factor 1 + p /
 * 100, and the tests reach the factors both directly and through the percent calls.
 */
#include "costdesk/estimate/EstimateRecords.h"

#include "EstimateTestSupport.h"

TEST(ColumnAdjustments, PercentsRoundToWholeSteps)
{
    CColumnAdjustments a;
    // The order is equipment, labor, hours, material, total-only. 2.5 rounds to 3, which gives the
    // factor 1.03.
    a.SetPercents(2.5, 0, -10, 0, 0);
    EXPECT_DOUBLE_EQ(a.m_factors[CColumnAdjustments::Equipment], 1.03);
    EXPECT_DOUBLE_EQ(a.m_factors[CColumnAdjustments::Hours], 0.9);
    double e, l, h, m, t;
    a.GetPercents(e, l, h, m, t);
    EXPECT_NEAR(e, 3, 1e-9);
    EXPECT_NEAR(h, -10, 1e-9);

    // The const read gives the same percents without touching the factors.
    a.m_factors[CColumnAdjustments::Labor] = 1.0449;
    double e2, l2, h2, m2, t2;
    static_cast<const CColumnAdjustments&>(a).GetRoundedPercents(e2, l2, h2, m2, t2);
    EXPECT_NEAR(l2, 4, 1e-9);
    EXPECT_DOUBLE_EQ(a.m_factors[CColumnAdjustments::Labor], 1.0449);
    // Unlike the const read, this writes the rounded value back: 1.0449 is 4.49 percent, read as 4
    // and stored as 1.04.
    a.GetPercents(e, l, h, m, t);
    EXPECT_NEAR(l, l2, 1e-9);
    EXPECT_DOUBLE_EQ(a.m_factors[CColumnAdjustments::Labor], 1.04);
}

TEST(ColumnAdjustments, IsActiveAtFourDecimals)
{
    CColumnAdjustments a;
    EXPECT_FALSE(a.IsActive(4));
    a.m_factors[4] = 1.0001;
    EXPECT_TRUE(a.IsActive(4));
    a.m_factors[4] = 1.00001;
    EXPECT_FALSE(a.IsActive(4));
}

TEST(ColumnAdjustments, ApplyAndApplyToLine)
{
    CColumnAdjustments a;
    a.SetPercents(100, 50, 0, 10, 20); // equipment 2.0, labor 1.5, material 1.1, total-only 1.2

    ParaParseStruct totalOnly;
    totalOnly.UnitTotalOnly = 100;
    totalOnly.TotalTotalOnly = 100;
    totalOnly.TotalHours = 2;
    // With no components to add up, Apply returns 0 although 1 was passed, and scales the total:
    // 100 x 1.2 = 120.
    EXPECT_EQ(a.Apply(totalOnly, 1), 0);
    EXPECT_DOUBLE_EQ(totalOnly.TotalTotalOnly, 120);

    ParaParseStruct line;
    line.UnitMaterial = 50;
    line.UnitLabor = 30;
    line.UnitEquipment = 20;
    line.UnitTotalOnly = 110;
    line.TotalMaterial = 50;
    line.TotalLabor = 30;
    line.TotalEquipment = 20;
    line.TotalTotalOnly = 110;
    // Apply changes the record it is given, hence the copies. With 1 the total is rebuilt from the
    // adjusted components, 55 + 45 + 40 = 140, and the 10 they do not explain is dropped; with 0
    // the old total is scaled, 110 x 1.2 = 132.
    ParaParseStruct rebuilt = line;
    EXPECT_EQ(a.Apply(rebuilt, 1), 1);
    EXPECT_DOUBLE_EQ(rebuilt.TotalTotalOnly, 55 + 45 + 40);
    ParaParseStruct scaled = line;
    a.Apply(scaled, 0);
    EXPECT_DOUBLE_EQ(scaled.TotalTotalOnly, 132);

    // The 10 the components do not explain is kept, scaled by the total-only factor.
    a.ApplyToLine(line);
    EXPECT_DOUBLE_EQ(line.UnitTotalOnly, 55 + (40 + 45) + 12);
    EXPECT_DOUBLE_EQ(line.TotalTotalOnly, 55 + (45 + 40) + 12);

    ParaParseStruct exact;
    exact.UnitMaterial = 10;
    exact.UnitTotalOnly = 10;
    exact.TotalMaterial = 10;
    exact.TotalTotalOnly = 10;
    a.ApplyToLine(exact);
    EXPECT_DOUBLE_EQ(exact.TotalTotalOnly, 11);
}

TEST_F(EstimateTest, CostBookLinkFollowsTheDefaultExactly)
{
    services.m_defaultCostBookPath = "/books/Main.cbk";
    CDocument exact, otherCase;
    exact.SetPathName("/books/Main.cbk");
    otherCase.SetPathName("/books/main.cbk");

    CCostBookLink link;
    link.OnCostBookOpened(&otherCase);
    EXPECT_EQ(link.m_document, nullptr);
    link.OnCostBookOpened(&exact);
    EXPECT_EQ(link.m_document, &exact);
    // The result is the document linked before the call, whether or not the link is then dropped;
    // only m_document tells the two cases apart.
    EXPECT_EQ(link.OnCostBookClosed(&otherCase), &exact);
    EXPECT_EQ(link.m_document, &exact);
    EXPECT_EQ(link.OnCostBookClosed(&exact), &exact);
    EXPECT_EQ(link.m_document, nullptr);

    // Attach opens the path, or the default for an empty path.
    services.m_openCostBook = &exact;
    EXPECT_TRUE(link.Attach());
    link.m_path = "/books/Other.cbk";
    EXPECT_FALSE(link.Attach());
}
