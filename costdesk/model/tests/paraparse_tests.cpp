/*
 * Checks ParaParseStruct, a cost record of quantity, wage, hours, unit prices and totals, as it is
 * copied, calculated, compared, adjusted, archived and written as XML. The arithmetic tests set a
 * few fields, run one calculation and compare the fields it should change, and often one it should
 * leave alone. The archive tests turn a record into bytes with Store, look at single values with
 * DoubleAt, and load the bytes back. Plain assignment to a field keeps the value as given, while
 * copying a whole record rounds it, so the tests set fields directly when they need unrounded
 * input.
 */
#include "costdesk/model/ParaParseStruct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Gives the archived bytes of one record, with nothing before or after them, so that offsets in
// the result are offsets in the record.
std::vector<uint8_t> Store(ParaParseStruct& r)
{
    CMemFile file;
    {
        // The archive buffers what it is given, so it lives in an inner scope: its destructor
        // writes the rest to the file before Detach takes the bytes. Without that scope the result
        // could be short.
        CArchive ar(&file, CArchive::store);
        r.Serialize(ar);
    }
    return file.Detach();
}

// Reads the eight little-endian bytes at the offset and copies their bits into a double, which
// avoids an unaligned or wrongly typed access. There is no bounds check: at + 8 must not exceed
// the size of the vector.
double DoubleAt(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t bits = platform::ReadLE64(b.data() + at);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

} // namespace

// Copying rounds by field: quantity to four places, hours to three, wage and money to two. Halves
// go up, so 2.12345 becomes 2.1235 and 0.0125 becomes 0.013. 3.005 has no exact binary form and
// must still round as the decimal does, to 3.01.
TEST(CostRecord, AssignmentRoundsEachFieldToItsPlaces)
{
    ParaParseStruct src;
    src.Qty = 2.12345;
    src.UnitMaterial = 3.005;
    src.TotalHours = 1.2345;
    src.UnitHours = 0.0125;
    src.LaborRate = 45.675;
    src.TotalMaterial = 999.999;
    src.CraftCode = "CA";
    src.Unit = "LF";
    ParaParseStruct dst;
    dst = src;
    EXPECT_EQ(dst.Qty, 2.1235);
    EXPECT_EQ(dst.UnitMaterial, 3.01);
    EXPECT_EQ(dst.TotalHours, 1.235);
    EXPECT_EQ(dst.UnitHours, 0.013);
    EXPECT_EQ(dst.LaborRate, 45.68);
    EXPECT_EQ(dst.TotalMaterial, 1000.0);
    EXPECT_EQ(dst.CraftCode, "CA");
    EXPECT_EQ(dst.Unit, "LF");
    // The copy constructor has to round just as assignment does. Clear then empties the texts as
    // well as the numbers.
    ParaParseStruct copy(src);
    EXPECT_EQ(copy.Qty, 2.1235);
    copy.Clear();
    EXPECT_EQ(copy.Qty, 0.0);
    EXPECT_EQ(copy.CraftCode, "");
}

// A total-only record carries one lump price and no split into material, labor and equipment.
// ComputeTotals must keep that price and extend it by the quantity, 3 x 50 = 150.
TEST(CostRecord, TotalsAndTotalOnly)
{
    ParaParseStruct r;
    r.Qty = 3;
    r.UnitTotalOnly = 50;
    EXPECT_TRUE(r.IsTotalOnly());
    r.ComputeTotals();
    EXPECT_EQ(r.UnitTotalOnly, 50.0);
    EXPECT_EQ(r.TotalTotalOnly, 150.0);
    EXPECT_EQ(r.TotalMaterial, 0.0);
    // With true the lump price is not kept. The record has no split prices to put in its place, so
    // both total-only fields end at 0.
    r.RecalcTotals(true);
    EXPECT_EQ(r.UnitTotalOnly, 0.0);
    EXPECT_EQ(r.TotalTotalOnly, 0.0);

    // With split prices, UnitTotalOnly is their sum, 1.1 + 2.2 + 0.3 = 3.6, and the quantity of 2
    // makes it 7.2. The field is then nonzero, yet the record does not count as total-only,
    // because the split prices are there.
    ParaParseStruct m;
    m.Qty = 2;
    m.UnitMaterial = 1.1;
    m.UnitLabor = 2.2;
    m.UnitEquipment = 0.3;
    m.UnitHours = 0.125;
    m.ComputeTotals();
    EXPECT_DOUBLE_EQ(m.UnitTotalOnly, 3.6);
    EXPECT_DOUBLE_EQ(m.TotalTotalOnly, 7.2);
    EXPECT_EQ(m.TotalHours, 0.25);
    EXPECT_FALSE(m.IsTotalOnly());
}

// Wage, unit hours and unit labor are tied by labor = wage x hours. Each method here works out one
// of the three from the other two, and the flags decide whether totals follow and whether a
// missing wage may wipe the labor price.
TEST(CostRecord, UnitLaborFromWageAndHours)
{
    ParaParseStruct r;
    r.LaborRate = 45.67;
    r.UnitHours = 2.5;
    r.RecalcUnitLabor(false, false);
    EXPECT_EQ(r.UnitLabor, 114.20);

    r.LaborRate = 30;
    r.UnitHours = 0.3333;
    // The true as first argument brings the totals up to date too: 30 x 0.3333 = 9.999, rounded to
    // 10.00, also shows up in UnitTotalOnly.
    r.RecalcUnitLabor(true, false);
    EXPECT_EQ(r.UnitLabor, 10.00);
    EXPECT_EQ(r.UnitTotalOnly, 10.00);

    // A record may have a labor price but no wage. With false as the second argument that price
    // survives; with true the zero wage is multiplied through and the 7.5 is lost.
    ParaParseStruct noWage;
    noWage.UnitLabor = 7.5;
    noWage.UnitHours = 2;
    noWage.RecalcUnitLabor(false, false);
    EXPECT_EQ(noWage.UnitLabor, 7.5);
    noWage.RecalcUnitLabor(false, true);
    EXPECT_EQ(noWage.UnitLabor, 0.0);

    // Working backwards, hours are 10 / 40 = 0.25 and the labor price they came from stays at 10.
    // SetLaborRate goes forwards again: it rounds the wage to 45.68 and reprices labor as 45.68 x
    // 0.25 = 11.42.
    ParaParseStruct d;
    d.UnitLabor = 10;
    d.UnitHours = 0.3;
    d.DeriveLaborRate(false);
    EXPECT_DOUBLE_EQ(d.LaborRate, 10 / 0.3); // unrounded
    d.LaborRate = 40;
    d.DeriveUnitHours(true);
    EXPECT_EQ(d.UnitHours, 0.25);
    EXPECT_EQ(d.UnitLabor, 10.0);
    d.SetLaborRate(45.678);
    EXPECT_EQ(d.LaborRate, 45.68);
    EXPECT_EQ(d.UnitLabor, 11.42);

    ParaParseStruct zero; // divisions by zero are skipped
    zero.TotalHours = 5;
    zero.UnitHours = 1;
    // The quantity is still 0, so the unit hours keep their 1. The next call divides a labor price
    // of 0 by those hours and leaves a wage of 0, which in turn makes DeriveUnitHours skip its
    // division.
    zero.UnitHoursFromTotal();
    zero.DeriveLaborRate(true);
    zero.DeriveUnitHours(true);
    EXPECT_EQ(zero.UnitHours, 1.0);
    EXPECT_EQ(zero.LaborRate, 0.0);
    // With a quantity there is something to divide by: 5 / 4 = 1.25.
    zero.Qty = 4;
    zero.TotalHours = 5;
    zero.UnitHoursFromTotal();
    EXPECT_EQ(zero.UnitHours, 1.25);
}

// The two comparisons differ in strictness. IsSameUnitCosts takes 10.001 and 10.002 as the same
// price, while IsEquivalent tells them apart, though it lets quantities of 1.001 and 1.002 pass.
// The unit text counts for IsEquivalent as well.
TEST(CostRecord, ComparisonsAndColumns)
{
    ParaParseStruct a, b;
    a.UnitMaterial = 10.001;
    b.UnitMaterial = 10.002;
    EXPECT_TRUE(a.IsSameUnitCosts(b));
    EXPECT_FALSE(a.IsEquivalent(b));
    ParaParseStruct c, d;
    c.Qty = 1.001;
    d.Qty = 1.002;
    EXPECT_TRUE(c.IsEquivalent(d));
    d.Unit = "lf";
    EXPECT_FALSE(c.IsEquivalent(d));
    ParaParseStruct t1, t2;
    // While both records are total-only, their lump prices are compared and 5 differs from 6. Once
    // labor is set they are no longer total-only, and the same lump prices stop counting.
    t1.UnitTotalOnly = 5;
    t2.UnitTotalOnly = 6;
    EXPECT_FALSE(t1.IsSameUnitCosts(t2));
    t1.UnitLabor = 1;
    t2.UnitLabor = 2; // labor is not compared
    EXPECT_TRUE(t1.IsSameUnitCosts(t2));

    ParaParseStruct r;
    r.UnitMaterial = 1;
    r.UnitEquipment = 2;
    r.UnitLabor = 3;
    r.UnitTotalOnly = 4;
    r.TotalMaterial = 5;
    r.TotalEquipment = 6;
    // Column numbers run from 0 to 5, with equipment before labor, followed by the total-only
    // price and two totals. A number outside that range gives 0 rather than an error.
    double want[] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.GetColumnValue(i), want[i]);
    EXPECT_EQ(r.GetColumnValue(6), 0.0);
    EXPECT_EQ(r.GetColumnValue(-1), 0.0);
}

// Adding the same line twice shows which fields sum and which do not: the quantity goes 2 + 2 = 4,
// the wage of 20 stays, and the craft code is taken over as "EL", not joined to "ELEL".
TEST(CostRecord, AccumulateAddsAllButTheWage)
{
    ParaParseStruct sum, line;
    sum.LaborRate = 20;
    line.Qty = 2;
    line.LaborRate = 30;
    line.UnitMaterial = 1.5;
    line.TotalMaterial = 3;
    line.TotalHours = 0.5;
    line.CraftCode = "EL";
    sum.Accumulate(line);
    sum.Accumulate(line);
    EXPECT_EQ(sum.Qty, 4.0);
    EXPECT_EQ(sum.LaborRate, 20.0);
    EXPECT_EQ(sum.TotalMaterial, 6.0);
    EXPECT_EQ(sum.TotalHours, 1.0);
    EXPECT_EQ(sum.CraftCode, "EL");
}

TEST(CostRecord, AdjustmentsApplyAndRemove)
{
    CAdjustmentSet set;
    // The first argument is a percentage: 10 turns a price of 100 into 110.
    set.Material.Set(10, false, true);
    set.Labor.Set(5, false, true);
    set.Equipment.Set(20, false, true);

    ParaParseStruct r;
    r.Qty = 2;
    r.UnitMaterial = 100;
    r.UnitEquipment = 10;
    r.LaborRate = 40;
    r.UnitHours = 0.5;
    r.RecalcUnitLabor(true, false);
    // The labor percentage goes on the wage, and unit labor follows from the hours: 40 x 1.05 =
    // 42, then 42 x 0.5 = 21. The new unit total is 110 + 21 + 12 = 143, and the quantity of 2
    // makes 286.
    r.ApplyAdjustments(set);
    EXPECT_DOUBLE_EQ(r.UnitMaterial, 110);
    EXPECT_DOUBLE_EQ(r.UnitEquipment, 12);
    EXPECT_DOUBLE_EQ(r.LaborRate, 42);
    EXPECT_DOUBLE_EQ(r.UnitLabor, 21);
    EXPECT_DOUBLE_EQ(r.UnitTotalOnly, 143);
    EXPECT_DOUBLE_EQ(r.TotalTotalOnly, 286);
    r.RemoveAdjustments(set);
    // Removing the percentages brings back the starting prices to within a small tolerance, so
    // these checks do not ask for exact equality.
    EXPECT_NEAR(r.UnitMaterial, 100, 0.0001);
    EXPECT_NEAR(r.UnitEquipment, 10, 0.0001);
    EXPECT_NEAR(r.LaborRate, 40, 0.0001);

    // Excluded labor is left alone; material still applies.
    ParaParseStruct e;
    e.LaborRate = 40;
    e.UnitHours = 1;
    e.UnitMaterial = 10;
    e.RecalcUnitLabor(true, false);
    // A copy, so that excluding labor here does not reach the set that the total-only case below
    // uses again.
    CAdjustmentSet ex = set;
    ex.Labor.SetExcludeFlag(true);
    e.ApplyAdjustments(ex);
    EXPECT_EQ(e.LaborRate, 40.0);
    EXPECT_EQ(e.UnitLabor, 40.0);
    EXPECT_DOUBLE_EQ(e.UnitMaterial, 11);

    // A total-only record takes the blended factor on its one price.
    ParaParseStruct t;
    t.Qty = 1;
    t.UnitTotalOnly = 1000;
    t.ApplyAdjustments(set);
    // The one price cannot be split, so a single factor of 1.0832 stands for the three
    // percentages. It lies between the smallest, 5%, and the largest, 20%.
    EXPECT_DOUBLE_EQ(t.UnitTotalOnly, 1083.2);
    EXPECT_DOUBLE_EQ(t.TotalTotalOnly, 1083.2);
    t.RemoveAdjustments(set);
    EXPECT_DOUBLE_EQ(t.UnitTotalOnly, 1000);
}

// A ColumnSpec holds masks that say which fields an adjustment touches. The first mask belongs to
// the material percentage and the second to the labor percentage.
TEST(CostRecord, ColumnSpecMasks)
{
    CAdjustmentSet set;
    set.Material.Set(10, false, true);
    set.Labor.Set(50, false, true);

    // Four-mask form: nothing recomputed unless the labor step runs.
    ParaParseStruct r;
    r.Qty = 2;
    r.UnitMaterial = 10;
    r.UnitLabor = 5;
    r.UnitEquipment = 3;
    r.TotalMaterial = 99;
    // All three unit prices are named in the material mask, so they all rise by 10%, and the 50%
    // for labor does not come in: 5 becomes 5.5. The 99 is no product of the other fields and
    // would change if totals were recomputed.
    r.ApplyFactors(ColumnSpec(CF_UnitMaterial | CF_UnitLabor | CF_UnitEquipment, 0, 0, 0), set);
    EXPECT_DOUBLE_EQ(r.UnitMaterial, 11);
    EXPECT_DOUBLE_EQ(r.UnitLabor, 5.5);
    EXPECT_DOUBLE_EQ(r.UnitEquipment, 3.3);
    EXPECT_EQ(r.TotalMaterial, 99.0);

    // With totals recalculated (hourly records) a labor mask of 0xF acts as 0x2; without hours the
    // unit labor itself is adjusted. (Price rows, without recalculation, adjust field-wise.)
    ParaParseStruct a, b;
    for (ParaParseStruct* p : {&a, &b}) {
        p->Qty = 1;
        p->UnitLabor = 10;
        p->UnitMaterial = 7;
    }
    a.ApplyFactors(ColumnSpec(0, 0xF, 0, 0, false), set);
    b.ApplyFactors(ColumnSpec(0, 0x2, 0, 0, false), set);
    EXPECT_DOUBLE_EQ(a.UnitLabor, 15);
    EXPECT_DOUBLE_EQ(a.UnitLabor, b.UnitLabor);
    EXPECT_DOUBLE_EQ(a.UnitMaterial, 7);
    // Labor of 10 x 1.5 = 15 plus the untouched material of 7 gives 22, which shows that the
    // totals were recalculated after the labor step.
    EXPECT_DOUBLE_EQ(a.TotalTotalOnly, 22);

    // Starts with every mask filled, so that unchanged prices afterwards prove that Clear emptied
    // them.
    ColumnSpec cleared(0x1FF, 0x1FF, 0x1FF, 0x1FF, true);
    cleared.Clear();
    ParaParseStruct c;
    c.UnitMaterial = 3;
    c.TotalMaterial = 1;
    c.ApplyFactors(cleared, set);
    EXPECT_EQ(c.UnitMaterial, 3.0);
    EXPECT_EQ(c.TotalMaterial, 1.0);
}

TEST(CostRecord, ArchiveOrderSwapsTotalTotalOnlyAndTotalEquipment)
{
    // Every number differs from the others, so two fields written in the wrong order cannot pass
    // unnoticed.
    ParaParseStruct r;
    r.Qty = 1;
    r.CraftCode = "CA";
    r.LaborRate = 2;
    r.Unit = "SF";
    r.UnitHours = 3;
    r.UnitMaterial = 4;
    r.UnitLabor = 5;
    r.UnitEquipment = 6;
    r.UnitTotalOnly = 7;
    r.TotalMaterial = 8;
    r.TotalLabor = 9;
    r.TotalEquipment = 10;
    r.TotalTotalOnly = 11;
    r.TotalHours = 12;
    auto bytes = Store(r);
    // Twelve doubles of eight bytes and two texts, each a length byte and two characters, make 102
    // bytes. The quantity is at 0, the craft code at 8, the wage at 11, the unit at 19 and the
    // other ten amounts from 22 on.
    ASSERT_EQ(bytes.size(), 12u * 8 + 3 + 3);
    EXPECT_EQ(DoubleAt(bytes, 0), 1);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(std::string(bytes.begin() + 9, bytes.begin() + 11), "CA");
    EXPECT_EQ(DoubleAt(bytes, 11), 2);
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 22), "SF");
    // The 11 before the 10 is the total-only total ahead of the equipment total. Loading relies on
    // the same order, so changing it would swap the two amounts in records already stored.
    double order[] = {3, 4, 5, 6, 7, 8, 9, 11, 10, 12};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(DoubleAt(bytes, 22 + 8 * static_cast<size_t>(i)), order[i]) << i;

    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&in, CArchive::load);
    ParaParseStruct back;
    back.Serialize(ar);
    EXPECT_EQ(back.TotalEquipment, 10.0);
    EXPECT_EQ(back.TotalTotalOnly, 11.0);
    EXPECT_EQ(back.TotalHours, 12.0);
    EXPECT_EQ(back.Unit, "SF");

    // Truncated: fields already read keep their new values.
    CMemFile cut(bytes.data(), 30);
    CArchive ar2(&cut, CArchive::load);
    ParaParseStruct partial;
    // Thirty bytes end just after the unit hours, at 22 + 8. The unit material is the first value
    // that cannot be read, so its 99 must still be there after the exception.
    partial.UnitMaterial = 99;
    EXPECT_THROW(partial.Serialize(ar2), CArchiveException);
    EXPECT_EQ(partial.Qty, 1.0);
    EXPECT_EQ(partial.UnitMaterial, 99.0);
}

namespace {

// A memory file that lends nothing in place: the archive reads it through its buffer.
class CCopiedMemFile : public CMemFile {
public:
    using CMemFile::CMemFile;
    bool ReadInPlace(const uint8_t*&, size_t&) override { return false; }
};

} // namespace

// A record read in place from the bytes at hand and one read value by value through the buffer
// (wherever its end falls) are the same, bit for bit, with texts of every length form.
TEST(CostRecord, ArchiveLoadInPlaceMatchesLoadThroughTheBuffer)
{
    const double values[12] = {0.1, -3.75, 1e10, 2.0 / 3.0, -0.0, 5e-324, 12.345678, 1e-7, 99999.99, -1, 7, 0.3};
    // Compares bit patterns, since == would take -0.0 and 0.0 as equal and hide a lost sign.
    auto bits = [](double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    };
    // Texts shorter than 255 characters have a one-byte length in the archive and longer ones an
    // extended form, so 254 and 255 sit on either side of that limit.
    for (size_t craftLength : {0, 2, 15, 16, 254, 255, 300}) {
        for (size_t unitLength : {0, 3, 254, 300}) {
            ParaParseStruct r;
            CCurrency* fields[12] = {&r.Qty,           &r.LaborRate,     &r.UnitHours,      &r.UnitMaterial,
                                     &r.UnitLabor,     &r.UnitEquipment, &r.UnitTotalOnly,  &r.TotalMaterial,
                                     &r.TotalLabor,    &r.TotalEquipment, &r.TotalTotalOnly, &r.TotalHours};
            for (int i = 0; i < 12; ++i) fields[i]->SetValue(values[i]);
            r.CraftCode = std::string(craftLength, 'c');
            r.Unit = std::string(unitLength, 'u');
            const auto record = Store(r);
            // The skipped bytes move the record against the 128-byte buffer: 127 and 128 start it
            // at the buffer's very end and just past it.
            for (size_t skip : {size_t{0}, size_t{1}, size_t{60}, size_t{100}, size_t{127}, size_t{128}, size_t{140}}) {
                std::vector<uint8_t> data(skip, 0x5A);
                data.insert(data.end(), record.begin(), record.end());
                // A byte right behind the record. Reading it back correctly shows that the load
                // took exactly the record's own bytes.
                data.push_back(0x77);
                for (int lent = 0; lent < 2; ++lent) {
                    std::unique_ptr<CMemFile> file(lent ? new CMemFile(data.data(), static_cast<UINT>(data.size()))
                                                        : new CCopiedMemFile(data.data(), static_cast<UINT>(data.size())));
                    CArchive ar(file.get(), CArchive::load, 128);
                    std::vector<uint8_t> skipped(skip);
                    ar.ReadExact(skipped.data(), static_cast<UINT>(skip));
                    ParaParseStruct back;
                    // Leaves an old value in the target, so an empty craft code must really clear
                    // it, and a shorter one must not keep its tail.
                    back.CraftCode = "old text longer than the string's own room";
                    back.Serialize(ar);
                    uint8_t marker = 0;
                    ar >> marker;
                    const CCurrency* got[12] = {&back.Qty,           &back.LaborRate,      &back.UnitHours,
                                                &back.UnitMaterial,  &back.UnitLabor,      &back.UnitEquipment,
                                                &back.UnitTotalOnly, &back.TotalMaterial,  &back.TotalLabor,
                                                &back.TotalEquipment, &back.TotalTotalOnly, &back.TotalHours};
                    for (int i = 0; i < 12; ++i)
                        ASSERT_EQ(bits(got[i]->GetValue()), bits(values[i])) << i << " " << craftLength << " " << skip;
                    ASSERT_EQ(back.CraftCode, r.CraftCode);
                    ASSERT_EQ(back.Unit, r.Unit);
                    ASSERT_EQ(marker, 0x77) << craftLength << " " << unitLength << " " << skip << " " << lent;
                }
            }
        }
    }
}

// A record stored is the bytes its values give written one by one (quantity, craft, labor rate,
// unit, the ten amounts), with texts of every length form and wherever the archive's buffer stands.
TEST(CostRecord, ArchiveStoreIsTheValuesOneByOne)
{
    ParaParseStruct r;
    CCurrency* fields[12] = {&r.Qty,        &r.LaborRate,     &r.UnitHours,     &r.UnitMaterial,
                             &r.UnitLabor,  &r.UnitEquipment, &r.UnitTotalOnly, &r.TotalMaterial,
                             &r.TotalLabor, &r.TotalEquipment, &r.TotalTotalOnly, &r.TotalHours};
    const double values[12] = {0.1, -3.75, 1e10, 2.0 / 3.0, -0.0, 5e-324, 12.345678, 1e-7, 99999.99, -1, 7, 0.3};
    for (int i = 0; i < 12; ++i) fields[i]->SetValue(values[i]);
    constexpr int kBuffer = 128;
    for (size_t craftLength : {0, 2, 15, 16, 254, 255, 300}) {
        for (size_t unitLength : {0, 3, 254, 300}) {
            r.CraftCode = std::string(craftLength, 'c');
            r.Unit = std::string(unitLength, 'u');
            // Tries each start from 0 to 129, so the record also begins with the buffer exactly
            // full and one byte beyond that.
            for (size_t lead = 0; lead <= kBuffer + 1; ++lead) {
                const auto store = [&](bool whole) {
                    CMemFile file;
                    CArchive ar(&file, CArchive::store, kBuffer);
                    for (size_t i = 0; i < lead; ++i) ar << static_cast<uint8_t>(i);
                    if (whole) {
                        r.Serialize(ar);
                    } else {
                        ar << r.Qty.GetValue() << r.CraftCode << r.LaborRate.GetValue() << r.Unit;
                        // Lists the amounts in archive order, with the total-only total ahead of
                        // the equipment total, unlike the array above, which just hands out
                        // values.
                        for (const CCurrency* v : {&r.UnitHours, &r.UnitMaterial, &r.UnitLabor, &r.UnitEquipment,
                                                   &r.UnitTotalOnly, &r.TotalMaterial, &r.TotalLabor,
                                                   &r.TotalTotalOnly, &r.TotalEquipment, &r.TotalHours})
                            ar << v->GetValue();
                    }
                    ar << static_cast<uint8_t>(0x77);
                    // The archive is still in scope when the bytes are detached, so it has to be
                    // closed by hand first to flush its buffer.
                    ar.Close();
                    return file.Detach();
                };
                ASSERT_EQ(store(true), store(false)) << craftLength << " " << unitLength << " " << lead;
            }
        }
    }
}

TEST(CostRecord, XmlElement)
{
    ParaParseStruct empty;
    std::string xml;
    empty.WriteXml(xml);
    EXPECT_EQ(xml, "<CostAndQuantity Qty=\"0.00\" CraftCode=\"\" LaborRate=\"0.00\" Unit=\"\" UnitHours=\"0.00\" "
                   "UnitMaterial=\"0.00\" UnitLabor=\"0.00\" UnitEquipment=\"0.00\" UnitTotalOnly=\"0.00\" "
                   "TotalMaterial=\"0.00\" TotalLabor=\"0.00\" TotalEquipment=\"0.00\" TotalTotalOnly=\"0.00\" "
                   "TotalHours=\"0.00\" />");

    ParaParseStruct r;
    r.Qty = 1250;
    r.CraftCode = "C&\"";
    r.Unit = "<SF>";
    r.UnitHours = 0.125;
    r.UnitMaterial = 2.5;
    r.TotalEquipment = 1e12;
    r.TotalTotalOnly = -3;
    // The string still holds the first element, and WriteXml has to replace it, not append.
    // Amounts get two places and thousands separators, 0.125 becomes 0.13, and 1e12 is shown as a
    // capped value whose > sign is escaped like the special characters in the texts.
    r.WriteXml(xml);
    EXPECT_EQ(xml, "<CostAndQuantity Qty=\"1,250.00\" CraftCode=\"C&amp;&quot;\" LaborRate=\"0.00\" "
                   "Unit=\"&lt;SF&gt;\" UnitHours=\"0.13\" UnitMaterial=\"2.50\" UnitLabor=\"0.00\" "
                   "UnitEquipment=\"0.00\" UnitTotalOnly=\"0.00\" TotalMaterial=\"0.00\" TotalLabor=\"0.00\" "
                   "TotalEquipment=\"&gt;999,999,999.99\" TotalTotalOnly=\"-3.00\" TotalHours=\"0.00\" />");
    // The text is made from a copy: the record's tiny value is not set to 0 by it.
    r.Qty = 0.00004;
    r.WriteXml(xml);
    EXPECT_EQ(r.Qty.GetValue(), 0.00004);
}

// MFC archives identify a stored object's class by this name and schema number, so a change to
// either affects which stored objects can be read. CreateObject hands over ownership, hence the
// unique_ptr.
TEST(CostRecord, RuntimeClass)
{
    std::unique_ptr<CObject> ob(RUNTIME_CLASS(ParaParseStruct)->CreateObject());
    ASSERT_TRUE(ob);
    EXPECT_STREQ(ob->GetRuntimeClass()->m_lpszClassName, "ParaParseStruct");
    EXPECT_EQ(ob->GetRuntimeClass()->m_wSchema, 3u);
}
