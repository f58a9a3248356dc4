/*
 * Exercises the unit table and what is built on it: reading the comma-separated text, finding
 * units by name, converting values, adding and multiplying quantities, and listing units in a
 * drop-down and a combo. Tests on the Units fixture start from a table freshly loaded from kUnits,
 * while the UnitStream tests load their own short texts, including malformed ones. A row gives a
 * base mark, name, description, dimension, factors A and B, and the names of the related units for
 * dimensions 1 to 4. A value times A divided by B is the amount in the base unit.
 */
#include "costdesk/model/Units.h"

#include "CommaDecimalLocale.h"

#include <gtest/gtest.h>

namespace {

// Lengths (dimension 1) in feet, areas (2) in square feet, volumes (3) in cubic feet.
const char* kUnits =
    "7\r\n"
    "B,LF,Lineal Feet,1,1,1,LF,SF,CF,*\r\n"
    ",IN,Inches,1,1,12,IN,SI,*,*\r\n"
    ",YD,yd,1,3,1,YD,SY,CY,*\r\n"
    "B,SF,Square Feet,2,1,1,LF,SF,CF,*\r\n"
    ",SY,Square Yards,2,9,1,YD,SY,CY,*\r\n"
    "B,CF,Cubic Feet,3,1,1,LF,SF,CF,*\r\n"
    ",CY,Cubic Yards,3,27,1,YD,SY,CY,*\r\n";

class Units : public ::testing::Test {
protected:
    void SetUp() override { LoadUnitConversions(table, std::string(kUnits)); }
    // The tests compare units by pointer, so looking a name up twice has to give the same object.
    const CUnitOfMeasure* U(const char* name) { return table.Find(name); }
    CUnitTable table;
};

} // namespace

TEST_F(Units, LoadsSortsAndFindsWithoutRegardToCase)
{
    ASSERT_EQ(table.GetSize(), 7u);
    // The rows of kUnits are not in name order, so this holds through the loader's sorting; the
    // strict comparison also rules out equal names.
    for (size_t i = 1; i < table.GetSize(); ++i) EXPECT_LT(table[i - 1].GetName(), table[i].GetName());
    const CUnitOfMeasure* yd = U("yd");
    ASSERT_NE(yd, nullptr);
    EXPECT_EQ(yd->GetName(), "YD");
    EXPECT_EQ(yd->GetDimension(), 1);
    EXPECT_FALSE(yd->IsBase());
    EXPECT_EQ(yd->GetDerivedUnitName(2), "SY");
    EXPECT_EQ(U(""), nullptr);
    EXPECT_EQ(U("mile"), nullptr);
    // A base unit is its own base; a derived one leads to the base of its dimension, so CY gives
    // CF and not LF.
    EXPECT_EQ(U("SF")->GetBaseUnit(), U("SF"));
    EXPECT_EQ(U("CY")->GetBaseUnit(), U("CF"));
}

TEST_F(Units, ConvertsThroughFactors)
{
    // 12 inches to the foot: factor A 1, B 12.
    EXPECT_DOUBLE_EQ(U("IN")->ConvertValue(24, U("LF")), 2.0);
    EXPECT_DOUBLE_EQ(U("LF")->ConvertValue(1, U("IN")), 12.0);
    // 1/12 is 0.08333..., so the exact 0.0833 expected here shows that ConvertValue rounds to four
    // decimals.
    EXPECT_DOUBLE_EQ(U("IN")->ConvertValue(1, U("LF")), 0.0833);
    EXPECT_DOUBLE_EQ(U("YD")->ToBase(2), 6.0);
    EXPECT_THROW(U("YD")->ConvertValue(1, nullptr), CUnitCalcException);

    CUnitQuantity q(2, U("YD"));
    q.ConvertToUnitNamed("lf");
    EXPECT_DOUBLE_EQ(q.GetValue(), 6.0);
    EXPECT_EQ(q.GetUnit(), U("LF"));
    EXPECT_THROW(q.ConvertToUnitNamed("furlong"), CUnitCalcException);
    // A quantity without a unit has no factors to convert by, so ConvertTo throws instead of
    // simply taking on the target unit.
    CUnitQuantity plain(3);
    EXPECT_THROW(plain.ConvertTo(U("LF")), CUnitCalcException);
}

TEST_F(Units, QuantityArithmetic)
{
    CUnitQuantity feet(10, U("LF"));
    // The right side is converted to the left unit first: 2 yd is 6 ft, and 10 + 6 gives 16 ft.
    CUnitQuantity sum = feet.Add(CUnitQuantity(2, U("YD")));
    EXPECT_DOUBLE_EQ(sum.GetValue(), 16.0);
    EXPECT_EQ(sum.GetUnit(), U("LF"));
    // A number without a unit counts as being in the other operand's unit, whichever side it
    // stands on.
    CUnitQuantity plus = feet.Add(CUnitQuantity(2.5));
    EXPECT_DOUBLE_EQ(plus.GetValue(), 12.5);
    EXPECT_EQ(plus.GetUnit(), U("LF"));
    EXPECT_EQ(CUnitQuantity(1).Add(feet).GetUnit(), U("LF"));

    // Length x length: the area unit that goes with the left unit.
    CUnitQuantity area = CUnitQuantity(3, U("YD")).Multiply(CUnitQuantity(6, U("LF")));
    EXPECT_EQ(area.GetUnit(), U("SY"));
    EXPECT_DOUBLE_EQ(area.GetValue(), 6.0); // 9 ft x 6 ft = 54 sq ft = 6 sq yd
    // 6 sq yd is 54 sq ft; times 3 ft is 162 cu ft, and 162 / 27 gives 6 cu yd.
    CUnitQuantity volume = area.Multiply(CUnitQuantity(3, U("LF")));
    EXPECT_EQ(volume.GetUnit(), U("CY"));
    EXPECT_DOUBLE_EQ(volume.GetValue(), 6.0);
    // Inches have no volume unit: "*" for dimension 3.
    EXPECT_THROW(CUnitQuantity(1, U("IN")).Multiply(CUnitQuantity(1, U("SF"))), CUnitCalcException);
    CUnitQuantity scaled = feet.MultiplyValue(1.5);
    EXPECT_DOUBLE_EQ(scaled.GetValue(), 15.0);
    EXPECT_EQ(scaled.GetUnit(), U("LF"));
    EXPECT_DOUBLE_EQ(CUnitQuantity(2).Multiply(CUnitQuantity(4, U("SF"))).GetValue(), 8.0);
}

TEST(UnitStream, ShortAndMalformedStreams)
{
    {
        CUnitTable t;
        LoadUnitConversions(t, std::string("3\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\n,IN,Inches,1,1,12,IN,SI,*,*\n"));
        EXPECT_EQ(t.GetSize(), 2u); // count says 3: the end of the stream stops without error
    }
    struct Case {
        const char* text;
        size_t keptBeforeFailure;
    } bad[] = {
        {"2\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\n,IN,,1,1,12,IN,SI,*,*\n", 1}, // empty description
        {"1\n,IN,Inches,1,1,0,IN,SI,*,*\n", 0},                                // factor B 0
        {"1\n,IN,Inches,1,1,x,IN,SI,*,*\n", 0},                                // factor B not a number
        {"1\n,IN,Inches,one,1,12,IN,SI,*,*\n", 0},                             // dimension not a number
        {"1\nB,LF,Lineal Feet,1,1,1,LF,SF,CF\n", 0},                           // a field short
        {"lots\n", 0},
    };
    for (const auto& c : bad) {
        CUnitTable t;
        EXPECT_THROW(LoadUnitConversions(t, std::string(c.text)), CUnitCalcException) << c.text;
        // Loading is not all or nothing: rows read before the bad one stay in the table after the
        // exception.
        EXPECT_EQ(t.GetSize(), c.keptBeforeFailure) << c.text;
    }
    // Long fields are cut, never overrun.
    CUnitTable t;
    // An overlong name is no error, unlike an empty description: the row loads with the name's
    // first 49 characters.
    std::string longName(300, 'N');
    LoadUnitConversions(t, "1\nB," + longName + ",d,1,1,1,a,b,c,d\n");
    ASSERT_EQ(t.GetSize(), 1u);
    EXPECT_EQ(t[0].GetName().size(), 49u);
}

TEST(UnitStream, LargeTablesEndSorted)
{
    std::string text = "20\n";
    // Writes the names from "ut" down to "ua", the reverse of the order expected after loading.
    for (int i = 19; i >= 0; --i) text += ",u" + std::string(1, static_cast<char>('a' + i)) + ",d,1,1,1,*,*,*,*\n";
    CUnitTable t;
    LoadUnitConversions(t, text);
    ASSERT_EQ(t.GetSize(), 20u);
    for (size_t i = 1; i < t.GetSize(); ++i) EXPECT_LT(t[i - 1].GetName(), t[i].GetName());
}

#include "costdesk/model/UnitLists.h"

TEST_F(Units, DropDownAndComboRows)
{
    CUnitDropDown drop(table);
    // -1 lists units of every dimension; another value keeps the units of that dimension and
    // replaces the rows of the previous Fill.
    drop.Fill(-1);
    EXPECT_EQ(drop.GetRowCount(), table.GetSize());
    ASSERT_EQ(drop.GetCols(), 2);
    EXPECT_EQ(drop.GetColumn(0).caption, "Units");
    EXPECT_EQ(drop.GetColumn(1).width, 150);
    EXPECT_EQ(drop.GetDataFieldList(), "Column 0");

    drop.Fill(7); // no unit has dimension 7
    EXPECT_EQ(drop.GetRowCount(), 0u);
    EXPECT_EQ(drop.GetDimension(), 7);

    CUnitCombo combo(table);
    combo.Fill(1);
    ASSERT_EQ(combo.GetRowCount(), 3u); // IN, LF, YD in table order
    ASSERT_EQ(combo.GetCols(), 3);
    // The hidden third column carries the row data from which UnitFromRowData finds the unit
    // again.
    EXPECT_FALSE(combo.GetColumn(2).visible);
    const auto& yd = combo.GetRow(2);
    ASSERT_EQ(yd.size(), 3u);
    EXPECT_EQ(yd[0], "YD");
    EXPECT_EQ(yd[1], ""); // the description "yd" repeats the name
    EXPECT_EQ(UnitFromRowData(table, yd[2]), U("YD"));
    EXPECT_EQ(combo.GetRow(0)[1], "Inches");
    // The 13 characters compared end at the first character of the third field; the rest of that
    // field is left unchecked.
    EXPECT_EQ(UnitRowText(*U("IN")).substr(0, 13), "IN\t\"Inches\"\t0");
    // Row data that matches no unit of the table gives null, not a pointer made from the text.
    EXPECT_EQ(UnitFromRowData(table, "0x10"), nullptr);
}

TEST_F(Units, ComboSelection)
{
    CUnitCombo combo(table);
    combo.Fill(-1);
    EXPECT_EQ(combo.GetNoSelection(), -1);
    EXPECT_EQ(combo.SelectUnit("sf"), U("SF"));
    std::string name;
    combo.GetUnitName(name);
    EXPECT_EQ(name, "SF");
    EXPECT_EQ(combo.SelectUnit("bundle"), nullptr);
    combo.GetUnitName(name);
    EXPECT_EQ(name, "bundle"); // editable combo: as typed
    // A drop-down list has no typed text to fall back on, so the failed selection now reads as an
    // empty name.
    combo.SetStyle(CSSDBCombo::DropDownList);
    combo.GetUnitName(name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(combo.SelectUnit(""), nullptr);
}

// Factors are read with "." as the point under any locale.
TEST(UnitStream, FactorsReadTheSameUnderACommaDecimalLocale)
{
    CommaDecimalLocale locale;
    // Without the comma locale in force the test would pass without proving anything, so it stops
    // here.
    ASSERT_TRUE(locale.Active());
    CUnitTable t;
    LoadUnitConversions(t, std::string("2\r\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\r\n,RD,Rods,1,16.5,1,LF,SF,CF,*\r\n"));
    ASSERT_NE(t.Find("RD"), nullptr);
    // 2 x 16.5 is 33; a reader that stopped at the point would take 16 and give 32.
    EXPECT_DOUBLE_EQ(t.Find("RD")->ToBase(2), 33.0);
}
