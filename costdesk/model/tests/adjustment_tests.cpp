/*
 * Checks how a cost adjustment is stored, written as text and applied to amounts. A CAdjustment
 * holds a value, an exclude flag and a kind: 0 none, 1 inactive replacement, 2 inactive
 * percentage, 3 active replacement, 4 active percentage. The tests first take single adjustments
 * through text and back, then run amounts through Apply, and end with CAdjustmentSet, which blends
 * material, labor and equipment. Set clears the exclude flag, so SetExcludeFlag has to come after
 * it.
 */
#include "costdesk/model/Adjustment.h"

#include <gtest/gtest.h>

// The first letter joins two flags: A active, V inactive, or Z active and Y inactive when
// excluded. The second is A for a replacement, R for a percentage. The 0.00005 row loses its value
// in the text and sits exactly on the tolerance of the value check.
TEST(AdjustmentText, RoundTrips)
{
    struct {
        double value;
        bool absolute, active, exclude;
        const char* text;
    } cases[] = {
        {10, false, true, false, "AR10"},    {12.5, true, false, false, "VA12.5"}, {-7.25, false, true, false, "AR-7.25"},
        {3, true, true, false, "AA3"},       {4, false, false, false, "VR4"},      {1.5, true, false, true, "YA1.5"},
        {2, false, false, true, "YR2"},      {8, true, true, true, "ZA8"},         {9.1234, false, true, true, "ZR9.1234"},
        {0.00005, false, true, false, "AR0"}, {123456.7891, true, true, false, "AA123456.7891"},
    };
    for (const auto& c : cases) {
        CAdjustment a;
        a.Set(c.value, c.absolute, c.active);
        a.SetExcludeFlag(c.exclude);
        EXPECT_EQ(a.ToString(), c.text);
        CAdjustment b = CAdjustment::FromString(c.text);
        EXPECT_EQ(b.GetKind(), a.GetKind()) << c.text;
        EXPECT_EQ(b.GetExcludeFlag(), c.exclude) << c.text;
        EXPECT_NEAR(b.GetValue(), c.value, 0.00005) << c.text;
    }
    EXPECT_EQ(CAdjustment().ToString(), "NULL");
}

// Case, blanks and thousands commas do not matter, and the unknown first letter in Xa12 reads as
// inactive. AR1-2 gives no adjustment at all, but AR$5 keeps kind 4 with value 0.
TEST(AdjustmentText, Reading)
{
    struct {
        const char* text;
        int kind;
        double value;
        bool exclude;
    } cases[] = {
        {"ar5", 4, 5, false}, {"Xa12", 1, 12, false}, {"AR", 0, 0, false},  {"NULL", 0, 0, false},
        {"null", 0, 0, false}, {"AR1-2", 0, 0, false}, {"AR$5", 4, 0, false}, {"zr3", 4, 3, true},
        {"yA2", 1, 2, true},  {"", 0, 0, false},      {"AR 1,000", 4, 1000, false},
    };
    for (const auto& c : cases) {
        CAdjustment a = CAdjustment::FromString(c.text);
        EXPECT_EQ(a.GetKind(), c.kind) << c.text;
        EXPECT_EQ(a.GetValue(), c.value) << c.text;
        EXPECT_EQ(a.GetExcludeFlag(), c.exclude) << c.text;
    }
    EXPECT_EQ(CAdjustment::FromString(static_cast<const char*>(nullptr)).GetKind(), 0);
}

TEST(AdjustmentState, FlagsAndEmptiness)
{
    CAdjustment a;
    EXPECT_TRUE(a.IsEmpty());
    a.SetExcludeFlag(true);
    EXPECT_EQ(a.ToString(), "YR0");
    EXPECT_FALSE(a.IsEmpty());

    CAdjustment p;
    p.Set(0.0, false, true);
    EXPECT_TRUE(p.IsEmpty());
    p.Set(5, false, true);
    EXPECT_TRUE(p.IsApplied());
    p.SetExcludeFlag(true);
    EXPECT_FALSE(p.IsApplied());
    // A percentage whose four-place text is 0 is no adjustment: its text would read back as none.
    const struct {
        double value;
        bool empty;
    } percentages[] = {{1.7e-7, true}, {0.00004, true}, {-0.00005, true}, {0.00009, true}, {-0.0001, true},
                       {0.0001, false}, {-0.00011, false}, {0.5, false}};
    // The places are cut, not rounded: 0.00009 would round up to 0.0001 but counts as empty. The
    // limit is not symmetric, as 0.0001 is kept and -0.0001 is not.
    for (const auto& c : percentages) {
        p.Set(c.value, false, true);
        EXPECT_EQ(p.IsEmpty(), c.empty) << c.value;
        if (c.empty) {
            EXPECT_EQ(p.ToString(), "AR0") << c.value;
        }
    }
    CAdjustment r;
    // Replacing a price by 0 is a real change, unlike a 0 percent adjustment.
    r.Set(0.0, true, false);
    EXPECT_FALSE(r.IsEmpty());
    r.SetActive(true);
    EXPECT_EQ(r.GetKind(), 3);
    CAdjustment none;
    none.SetActive(true);
    EXPECT_EQ(none.GetKind(), 0);
}

TEST(AdjustmentApply, PercentReplacementAndReverse)
{
    CAdjustment pct;
    pct.Set(10, false, true);
    EXPECT_DOUBLE_EQ(pct.Apply(1000, false), 1100);
    EXPECT_DOUBLE_EQ(pct.Apply(1100, true), 1000);
    EXPECT_DOUBLE_EQ(pct.Apply(10, true), 9.0909); // rounded to 4 places

    CAdjustment tiny;
    tiny.Set(0.000005, false, true);
    EXPECT_EQ(tiny.Apply(1000, false), 1000);
    // Apply has a finer limit than IsEmpty: 1000 * 1.0000002 gives 1000.0002, although even
    // 0.00004 counts as empty.
    tiny.Set(0.00002, false, true);
    EXPECT_DOUBLE_EQ(tiny.Apply(1000, false), 1000.0002);

    CAdjustment minus100;
    minus100.Set(-100, false, true);
    // Undoing -100 percent would divide by zero, so the amount comes back unchanged.
    EXPECT_EQ(minus100.Apply(55, true), 55);
    EXPECT_EQ(minus100.Apply(55, false), 0);

    CAdjustment replace;
    replace.Set(42, true, true);
    EXPECT_EQ(replace.Apply(7, false), 42);
    EXPECT_EQ(replace.Apply(7, true), 7);

    CAdjustment inactive;
    inactive.Set(10, false, false);
    EXPECT_EQ(inactive.Apply(7, false), 7);
    // The exclude flag is the caller's business.
    pct.SetExcludeFlag(true);
    EXPECT_DOUBLE_EQ(pct.Apply(1000, false), 1100);
}

TEST(AdjustmentSetTest, BlendSetActiveAndExcludes)
{
    CAdjustmentSet set;
    set.Material.Set(10, false, true);
    set.Labor.Set(5, false, true);
    set.Equipment.Set(20, false, true);
    // The blend adds 8.32 percent. Without labor it adds 6.42, so labor's 5 percent carries a
    // weight of 0.38.
    EXPECT_DOUBLE_EQ(set.ApplyBlended(1000, false), 1083.2);
    EXPECT_DOUBLE_EQ(set.ApplyBlended(1083.2, true), 1000);

    set.Labor.SetExcludeFlag(true); // excluded labor takes no part
    EXPECT_DOUBLE_EQ(set.ApplyBlended(1000, false), 1064.2);

    CAdjustmentSet onlyReplacement;
    onlyReplacement.Material.Set(50, true, true);
    // A replacement adds nothing to the blend, but its presence still gets the amount rounded to
    // four places.
    EXPECT_DOUBLE_EQ(onlyReplacement.ApplyBlended(12.345678, false), 12.3457);
    CAdjustmentSet nothing;
    EXPECT_EQ(nothing.ApplyBlended(12.345678, false), 12.345678);

    CAdjustmentSet mixed;
    mixed.Material.Set(3, true, true);
    mixed.Labor.Set(4, false, true);
    // On a set this switches percentages only; the replacement stays active.
    mixed.SetActive(false);
    EXPECT_EQ(mixed.Material.GetKind(), 3);
    EXPECT_EQ(mixed.Labor.GetKind(), 2);
    EXPECT_EQ(mixed.Equipment.GetKind(), 0);

    CAdjustmentSet a, b;
    a.Material.Set(1, false, true);
    b.Material.Set(1, false, true);
    b.Material.SetExcludeFlag(true);
    EXPECT_TRUE(a == b);
    CAdjustmentSet flags;
    flags.Labor.SetExcludeFlag(true);
    // Copying turns an empty part into kind 2, even where the copied flag is false, as for
    // equipment.
    a.CopyExcludeFlags(flags);
    EXPECT_TRUE(a.Labor.GetExcludeFlag());
    EXPECT_EQ(a.Labor.GetKind(), 2);
    EXPECT_EQ(a.Equipment.GetKind(), 2);
    EXPECT_FALSE(a.Equipment.GetExcludeFlag());
}
