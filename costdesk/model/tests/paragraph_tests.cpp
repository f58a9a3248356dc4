/*
 * Checks the paragraph classes through their public calls: creation from type codes and class
 * names, linked text, styles, copying, cost sums, attributes, line geometry, refused edits and
 * block memory. Most tests make paragraphs with CreateParagraphObject and hold them in a Ptr.
 * Where an owner matters, a TestDoc is declared first, so it outlives the paragraphs, and its
 * changed list shows which paragraph reported a change. The cost tests set GetCosts, which returns
 * a reference into a shared cache, against CopyCosts, which fills a record of the caller's. Type
 * codes appear as bare numbers, so renumbering the kinds breaks many of these tests.
 */
#include "SampleScale.h"
#include "TestDoc.h"
#include "costdesk/model/ParagraphBlocks.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ptr = std::unique_ptr<CParagraph>;

// A factor map that answers fixed adjustments.
struct FixedMap : CMatrixAdjustments {
    // A member that a test does not set stays a default adjustment. The class id and matrix ids
    // passed in are ignored, so a test can use whatever id it likes and still get these values.
    CAdjustment material, labor, equipment;
    CAdjustment GetMaterialAdjustment(const CLSID&, const CMatrixIdList&) const override { return material; }
    CAdjustment GetLaborAdjustment(const CLSID&, const CMatrixIdList&) const override { return labor; }
    CAdjustment GetEquipmentAdjustment(const CLSID&, const CMatrixIdList&) const override { return equipment; }
};

} // namespace

// Walks the whole range of type codes, gaps included. A code without a class name must be refused
// by the factory and by the runtime class lookup alike; a code with one must give the same kind
// whichever way the object is made.
TEST(ParagraphCreation, AllClassedTypesByCodeAndByName)
{
    int classed = 0;
    for (int code = 0; code < GetParagraphTypeCount(); ++code) {
        SCOPED_TRACE(code);
        const char* name = ParagraphTypeClassName(code);
        Ptr byCode(CreateParagraphObject(code));
        if (!name) {
            EXPECT_EQ(byCode, nullptr);
            EXPECT_EQ(ParagraphTypeRuntimeClass(code), nullptr);
            continue;
        }
        ++classed;
        ASSERT_NE(byCode, nullptr);
        EXPECT_EQ(byCode->GetType(), code);
        EXPECT_STREQ(byCode->GetRuntimeClass()->m_lpszClassName, name);
        // The schema number is pinned here for each class, so raising it for one kind alone fails
        // the test.
        EXPECT_EQ(byCode->GetRuntimeClass()->m_wSchema, 2u);
        EXPECT_EQ(byCode->GetCostRecord() != nullptr, ParagraphTypeHasCosts(code));
        // Carrying costs implies having display text; the second predicate adds the kinds that
        // have display text without costs.
        EXPECT_EQ(byCode->GetDisplayText() != nullptr, ParagraphTypeHasCosts(code) || ParagraphTypeHasDisplayText(code));
        EXPECT_TRUE(byCode->NeedsLayout());
        // A new estimate cost line (quantity 1.0) is created changed.
        EXPECT_EQ(byCode->IsModified(), code == CParagraphPT_ESTCOST::TypeCode);
        EXPECT_FALSE(byCode->IsHidden());

        // The second way to the same object: by class name, as a reader that knows just the name
        // would do it. It must end at the very runtime class that the type code gives.
        const CRuntimeClass* cls = CRuntimeClass::FromName(name);
        ASSERT_EQ(cls, ParagraphTypeRuntimeClass(code));
        std::unique_ptr<CObject> byName(cls->CreateObject());
        // The kind is checked before the static_cast below, which would not notice an object of
        // another class.
        ASSERT_TRUE(byName && byName->IsKindOf(RUNTIME_CLASS(CParagraph)));
        EXPECT_EQ(static_cast<CParagraph*>(byName.get())->GetType(), code);
        EXPECT_NE(ParagraphClassRegistry().Find(name), nullptr);
    }
    // Both counts have to change when a kind is added or removed. The loop has found each named
    // code in the registry, so an equal count also shows that the registry holds no extra names.
    EXPECT_EQ(classed, 39);
    EXPECT_EQ(ParagraphClassRegistry().GetCount(), 39u);
    EXPECT_EQ(ParagraphClassRegistry().Find("CTextParagraph"), nullptr);
}

// Pins the inheritance that IsKindOf reports, including the places where a kind does not derive
// from the base its name suggests, such as 35 and 42. Moving a class in the tree changes these
// answers even if its behaviour stays the same.
TEST(ParagraphCreation, ClassTreeAsTheFileFormatNamesIt)
{
    Ptr tax(CreateParagraphObject(35));
    EXPECT_TRUE(tax->IsKindOf(RUNTIME_CLASS(CCostEstParagraph)));
    EXPECT_FALSE(tax->IsKindOf(RUNTIME_CLASS(CParagraphTaxBase)));
    Ptr markup(CreateParagraphObject(42));
    EXPECT_FALSE(markup->IsKindOf(RUNTIME_CLASS(CMarkupBaseParagraph)));
    Ptr multi(CreateParagraphObject(9));
    EXPECT_TRUE(multi->IsKindOf(RUNTIME_CLASS(CCostBookParagraph)));
    Ptr humlts(CreateParagraphObject(43));
    EXPECT_TRUE(humlts->IsKindOf(RUNTIME_CLASS(CParagraphPT_COST_HUMLT)));
    Ptr page(CreateParagraphObject(1));
    EXPECT_TRUE(page->IsKindOf(RUNTIME_CLASS(CTabbedParagraph)));
    std::unique_ptr<CObject> tabbed(CRuntimeClass::FromName("CTabbedParagraph")->CreateObject());
    // This base class can be created by name but stands for no type code, hence -1. The next one
    // cannot be created at all and gives null, so callers of CreateObject must check the result.
    EXPECT_EQ(static_cast<CParagraph*>(tabbed.get())->GetType(), -1);
    EXPECT_EQ(CRuntimeClass::FromName("CCostEstParagraph")->CreateObject(), nullptr);
}

// While linked, the continuation reads and writes the root's text, and its own text lies untouched
// underneath until the link is cut.
TEST(ParagraphText, ContinuationWritesTheRootAndNotifiesWithItself)
{
    TestDoc doc;
    Ptr root(CreateParagraphObject(0));
    Ptr page(CreateParagraphObject(0));
    page->SetOwner(&doc);
    root->SetText("user text");
    page->SetText("book text");
    page->SetContinuationOf(root.get());
    // Having a continuation is what makes the root count as user content here; nothing else was
    // set on it.
    EXPECT_TRUE(root->IsUserContent());
    EXPECT_TRUE(page->IsContinuation());
    EXPECT_EQ(page->GetText(), "user text");
    // Drops whatever the set-up reported, so that the count below covers the one SetText call.
    doc.changed.clear();
    // The second argument is the offset from which the text is replaced: "user text" keeps its
    // first 4 characters, "user", and gets " more" after them.
    page->SetText(" more", 4);
    EXPECT_EQ(root->GetText(), "user more");
    ASSERT_EQ(doc.changed.size(), 1u);
    // The document hears of the paragraph that was edited, not of the root whose text changed. The
    // root has no owner in this test.
    EXPECT_EQ(doc.changed[0], page.get());
    EXPECT_TRUE(page->IsModified());

    // Cutting the link has to clear both ends: the page shows its own text again and the root
    // forgets the page.
    page->SetContinuationOf(nullptr);
    EXPECT_EQ(page->GetText(), "book text");
    EXPECT_EQ(root->GetContinuation(), nullptr);
}

// The links are plain references between objects with separate lifetimes, so whichever side is
// deleted first must clear the other side's link.
TEST(ParagraphText, LinksSurviveEitherSideGoingFirst)
{
    Ptr root(CreateParagraphObject(3));
    {
        Ptr cont(CreateParagraphObject(3));
        cont->SetContinuationOf(root.get());
    } // the continuation goes first: the root must not reach it later
    EXPECT_EQ(root->GetContinuation(), nullptr);
    Ptr cont(CreateParagraphObject(3));
    {
        Ptr root2(CreateParagraphObject(3));
        root2->SetText("x");
        cont->SetContinuationOf(root2.get());
        EXPECT_EQ(cont->GetText(), "x");
    } // the root goes first
    EXPECT_FALSE(cont->IsContinuation());
    // No text was ever set on this paragraph itself, so once the root is gone it reads as empty.
    EXPECT_EQ(cont->GetText(), "");

    // Two paragraphs showing one root: both keep showing it, and both are released with it.
    auto shared = std::make_unique<CParagraphPT_TEXT>();
    shared->SetText("root");
    Ptr first(CreateParagraphObject(0)), second(CreateParagraphObject(0));
    first->SetContinuationOf(shared.get());
    second->SetContinuationOf(shared.get());
    EXPECT_EQ(first->GetText(), "root");
    // The root names the continuation linked last. When that one is deleted it falls back to the
    // other one still linked, so it has to know of both.
    EXPECT_EQ(shared->GetContinuation(), second.get());
    second.reset();
    EXPECT_EQ(shared->GetContinuation(), first.get());
    shared.reset();
    EXPECT_FALSE(first->IsContinuation());
    EXPECT_EQ(first->GetText(), "");
}

TEST(ParagraphStyles, DefaultsVariantsAndColour)
{
    ServicesScope scope;
    TestDoc doc;
    Ptr p(CreateParagraphObject(9));
    p->SetOwner(&doc);
    // With no style runs the style comes from the owner's default for the type, here variant 0.
    EXPECT_EQ(p->GetStyleAt(3), doc.GetTypeDefault(9, 0));
    // Simulate user content without a continuation link.
    Ptr root(CreateParagraphObject(9));
    Ptr cont(CreateParagraphObject(9));
    root->SetOwner(&doc);
    cont->SetContinuationOf(root.get());
    // The continuation makes the root user content, which selects variant 1. The service setting
    // switched on next takes it back to variant 0, and as the same paragraph is asked again, the
    // choice cannot be stored in it.
    EXPECT_EQ(root->GetStyleAt(0), doc.GetTypeDefault(9, 1));
    scope.services.SetColorUBKLines(1);
    EXPECT_EQ(root->GetStyleAt(0), doc.GetTypeDefault(9, 0));
    // No owner and no runs: a fallback style, never null.
    Ptr lone(CreateParagraphObject(0));
    EXPECT_NE(lone->GetStyleAt(0), nullptr);

    // Recolouring touches only the run at offset 0.
    Ptr text(CreateParagraphObject(0));
    text->SetOwner(&doc);
    text->SetText("0123456789");
    text->SetStyleRange(new CStyle(*doc.GetTypeDefault(0, 0)), 0, 65535);
    // Both ranges ask for far more characters than the text has, which means up to its end. The
    // second one cuts the first at 5, leaving runs over 0 to 4 and 5 to 9.
    text->SetStyleRange(new CStyle(*doc.GetTypeDefault(0, 0)), 5, 65535);
    text->SetTextColor(RGB(200, 0, 0));
    EXPECT_EQ(text->GetStyleAt(0)->GetTextColor(), RGB(200, 0, 0));
    EXPECT_NE(text->GetStyleAt(6)->GetTextColor(), RGB(200, 0, 0));
    // The length is counted from the offset asked for to the end of its run, not from the run's
    // start: 5 - 2 = 3 here and 10 - 7 = 3 below.
    EXPECT_EQ(text->GetRunLength(2), 3);
    EXPECT_EQ(text->GetRunLength(7), 3);
    EXPECT_EQ(text->GetRunIndexAt(7), 2);
    // Without runs a run over the whole text is made.
    lone->SetText("abc");
    lone->SetTextColor(RGB(0, 0, 7));
    EXPECT_EQ(lone->GetStyleAt(2)->GetTextColor(), RGB(0, 0, 7));
}

TEST(ParagraphCopy, CostRecordAndDisplayTextFollowTheSource)
{
    TestDoc doc;
    Ptr text(CreateParagraphObject(0));
    text->SetText("words");
    Ptr cost(CreateParagraphObject(26));
    cost->SetOwner(&doc);
    ASSERT_NE(cost->GetCostRecord(), nullptr);
    // The copy takes over the source's type as well as its text. The source has no costs, so the
    // record and display text of the target go away, and a record pointer fetched before the call
    // must not be used after it.
    cost->CopyFrom(text.get(), 0);
    EXPECT_EQ(cost->GetCostRecord(), nullptr);
    EXPECT_EQ(cost->GetDisplayText(), nullptr);
    EXPECT_TRUE(cost->IsModified());
    EXPECT_EQ(cost->GetText(), "words");
    // The type now reads 0 although the object was created as 26, so after a copy the type does
    // not tell which C++ class the object has.
    EXPECT_EQ(cost->GetType(), 0);

    Ptr line(CreateParagraphObject(26));
    ParaParseStruct r;
    r.Qty = 2.00004;
    r.UnitMaterial = 3;
    line->SetCosts(&r, 1);
    CParagraphAttributes a;
    a.Parse("NOMTX;UID(7)");
    line->SetAttributes(a);
    Ptr clone(line->Clone());
    ASSERT_NE(clone, nullptr);
    // A clone belongs to no document until the caller gives it an owner.
    EXPECT_EQ(clone->GetOwner(), nullptr);
    // The quantity arrives rounded, 2.00004 to 2.0. The total was not set in r; it is worked out
    // as 2 * 3 = 6.
    EXPECT_EQ(clone->GetCostRecord()->Qty, 2.0);
    EXPECT_EQ(clone->GetCostRecord()->TotalMaterial, 6.0);
    EXPECT_EQ(clone->GetAttributes()->GetUid(), "7");
    // The clone has a record of its own, so changing one line's costs leaves the other's alone.
    EXPECT_NE(clone->GetCostRecord(), line->GetCostRecord());
}

// CopyCosts is the copy of GetCosts that the recalculation and the job-cost texts used to make:
// the same values, bit for bit, over stored values that need rounding, tiny negatives that round
// to -0, amounts past the rounding's fast range and the adjustments that rebuild the totals.
TEST(ParagraphCosts, CopyCostsIsACopyOfGetCosts)
{
    // Rows with adjustments take the path that rebuilds the totals, the others the path that does
    // not. The last row has three adjustments of zero percent, so it goes through the adjusting
    // code with amounts that should not move.
    struct Case {
        double qty, rate, hours, material, labor, equipment, totalOnly;
        const char* adjustments; // "" none; else material, labor, equipment percents
    } cases[] = {
        {2.00004, 31.255, 1.2345, 3.005, 0, 0, 0, ""},
        {1, 0, 0, 0, 0, 0, 1234.565, ""},
        {3, 45.5, 0.3333, 12.345, 15.165, 2.675, 0, "10 -5 2.5"},
        {-0.00004, 12, 0.001, -0.004, -0.0049, 0, 0, "0 12.5 0"},
        {7, 8589934.5915, 1000.0005, 8589934591.995, 9.007e9, 1e12, 0, "3 3 3"},
        {0, 0, 0, 0, 0, 0, -0.004, ""},
        {0.5, 20, 0.0625, 0, 0, 0, 99.995, "0 0 0"},
    };
    for (const Case& c : cases) {
        Ptr line(CreateParagraphObject(26));
        // The fields are written straight into the record, not through SetCosts, so unrounded
        // values stay in place and the rounding is left to the two calls under test.
        ParaParseStruct& stored = *line->GetCostRecord();
        stored.Qty = c.qty;
        stored.LaborRate = c.rate;
        stored.UnitHours = c.hours;
        stored.UnitMaterial = c.material;
        stored.UnitLabor = c.labor;
        stored.UnitEquipment = c.equipment;
        stored.UnitTotalOnly = c.totalOnly;
        // Makes the stored total differ slightly from quantity times unit price. In the row with
        // quantity 7 it is about 60 billion and some 6,000 off, so taking the stored total where
        // the other call rebuilds it would show.
        stored.TotalMaterial = c.qty * c.material * 1.0000001;
        stored.TotalHours = c.qty * c.hours;
        stored.CraftCode = "CARP";
        stored.Unit = "EA";
        if (*c.adjustments) {
            double m = 0, l = 0, e = 0;
            std::sscanf(c.adjustments, "%lf %lf %lf", &m, &l, &e);
            CAdjustment material, labor, equipment;
            material.Set(m, false, true);
            labor.Set(l, false, true);
            equipment.Set(e, false, true);
            CAdjustmentSet set;
            set.Set(material, labor, equipment);
            line->SetAttributeAdjustments(set);
        }
        // Kept by value: GetCosts returns a reference to a cache entry that a later call may fill
        // with other figures.
        const ParaParseStruct expected = line->GetCosts();
        ParaParseStruct got;
        // A text left from earlier use must be overwritten by the copy, not kept.
        got.CraftCode = "stale";
        line->CopyCosts(got);
        double a[ParaParseStruct::kRoundedValues], b[ParaParseStruct::kRoundedValues];
        expected.GetRoundedValues(a);
        got.GetRoundedValues(b);
        // The bytes are compared because == takes -0.0 and 0.0 as equal, and the sign of a zero is
        // part of what must match.
        for (int i = 0; i < ParaParseStruct::kRoundedValues; ++i)
            EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0) << c.qty << " value " << i << ": " << a[i] << " " << b[i];
        EXPECT_EQ(got.CraftCode, "CARP");
        EXPECT_EQ(got.Unit, "EA");
    }
    // No record: all zero, as GetCosts gives.
    Ptr text(CreateParagraphObject(0));
    ParaParseStruct got;
    // A target already in use must come back cleared when the paragraph has no record, and its
    // zeros must be positive ones.
    got.Qty = 5;
    text->CopyCosts(got);
    EXPECT_EQ(got.Qty, 0.0);
    EXPECT_FALSE(std::signbit(got.TotalTotalOnly));
    ParaParseStruct amounts;
    amounts.Qty = 5;
    amounts.Unit = "EA";
    // This variant clears the amounts in the same way but does not touch the texts, so the unit
    // set above is still there.
    text->CopyCostAmounts(amounts);
    EXPECT_EQ(amounts.Qty, 0.0);
    EXPECT_FALSE(std::signbit(amounts.TotalTotalOnly));
    EXPECT_EQ(amounts.Unit, "EA");
}

// The same over every kind that carries costs (each with its own column spec), random stored
// values of every size and sign, and random adjustments of each kind, active or not, excluded or not.
TEST(ParagraphCosts, CopyCostsIsACopyOfGetCostsForEveryKind)
{
    // The fixed seed makes a given build draw the same values on each run, so the kind and case
    // numbers in a failure message can be found again.
    std::mt19937_64 random(26);
    // Mixes ranges that stress rounding in different ways: zeros of both signs, values down to a
    // few times 2^-69, three decimals that can fall on half a cent, plain cents, large whole
    // numbers, and powers of ten from 10^-6 to 10^11 of either sign.
    auto value = [&]() -> double {
        switch (random() % 8) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return std::ldexp(static_cast<double>(random() % 2000) - 1000, -static_cast<int>(random() % 70)); // tiny
        case 3: return (static_cast<double>(random() % 2000000) - 1000000) / 1000.0; // three decimals
        case 4: return static_cast<double>(random() % 100000) / 100.0; // cents
        case 5: return std::ldexp(static_cast<double>(random() % (1u << 20)), static_cast<int>(random() % 30)); // to 2^50
        default: {
            const double e = std::uniform_real_distribution<double>(-6, 11)(random);
            return std::pow(10.0, e) * (random() % 2 ? 1 : -1);
        }
        }
    };
    // One draw in four leaves the adjustment at its default. The next two cases pick one kind each
    // and are inactive a quarter of the time; the last gives an active one between -20 and 19.99.
    // One in five is then marked excluded, whatever its kind.
    auto adjustment = [&]() {
        CAdjustment a;
        switch (random() % 4) {
        case 0: break;
        case 1: a.Set(std::round(value()) / 8, false, random() % 4 != 0); break;
        case 2: a.Set(value(), true, random() % 4 != 0); break;
        default: a.Set(static_cast<double>(random() % 4000) / 100 - 20, false, true); break;
        }
        if (random() % 5 == 0) a.SetExcludeFlag(true);
        return a;
    };
    int compared = 0;
    for (int code = 0; code < GetParagraphTypeCount(); ++code) {
        if (!ParagraphTypeClassName(code)) continue;
        for (int i = 0; i < 3000 / kSampleDivisor; ++i) {
            Ptr line(CreateParagraphObject(code));
            ParaParseStruct* stored = line->GetCostRecord();
            // Whether there is a record depends on the kind, not on the sample, so the first miss
            // ends this kind.
            if (!stored) break;
            for (CCurrency* c : {&stored->Qty, &stored->LaborRate, &stored->UnitHours, &stored->UnitMaterial,
                                 &stored->UnitLabor, &stored->UnitEquipment, &stored->UnitTotalOnly, &stored->TotalMaterial,
                                 &stored->TotalLabor, &stored->TotalEquipment, &stored->TotalTotalOnly, &stored->TotalHours})
                *c = value();
            // Total-only lines: no split amounts.
            if (i % 4 == 0) stored->UnitMaterial = stored->UnitLabor = stored->UnitEquipment = 0.0;
            stored->CraftCode = "C" + std::to_string(i % 7);
            // About a third of the lines keep no adjustments, so the stored totals are also
            // compared without them.
            if (random() % 3 != 0) {
                CAdjustmentSet set;
                set.Set(adjustment(), adjustment(), adjustment());
                line->SetAttributeAdjustments(set);
            }
            // A rebuild leaves totals that computing them again keeps, bit for bit.
            ColumnSpec spec;
            line->GetColumnSpec(spec);
            // Kinds that rebuild their totals get one more check: the rounded result goes into a
            // fresh record and is totalled again, which must change nothing. Otherwise a total
            // could drift a little each time a line is recalculated.
            if (spec.RecalcTotals) {
                double built[ParaParseStruct::kRoundedValues], again[ParaParseStruct::kRoundedValues];
                line->GetCosts().GetRoundedValues(built);
                ParaParseStruct r;
                // The order must be that of GetRoundedValues, since built[k] is written to
                // slots[k]. It is not the order of the list above that fills the record.
                CCurrency* const slots[] = {&r.Qty,          &r.LaborRate, &r.UnitHours,     &r.TotalHours,
                                            &r.UnitMaterial, &r.UnitLabor, &r.UnitEquipment, &r.UnitTotalOnly,
                                            &r.TotalMaterial, &r.TotalLabor, &r.TotalEquipment, &r.TotalTotalOnly};
                for (int k = 0; k < ParaParseStruct::kRoundedValues; ++k) *slots[k] = built[k];
                r.ComputeTotals();
                r.GetRoundedValues(again);
                for (int k = 0; k < ParaParseStruct::kRoundedValues; ++k)
                    ASSERT_EQ(std::memcmp(&built[k], &again[k], sizeof built[k]), 0) << "kind " << code << " case " << i << " value " << k;
            }
            const ParaParseStruct expected = line->GetCosts();
            ParaParseStruct got;
            line->CopyCosts(got);
            double a[ParaParseStruct::kRoundedValues], b[ParaParseStruct::kRoundedValues];
            expected.GetRoundedValues(a);
            got.GetRoundedValues(b);
            for (int k = 0; k < ParaParseStruct::kRoundedValues; ++k)
                ASSERT_EQ(std::memcmp(&a[k], &b[k], sizeof a[k]), 0)
                    << "kind " << code << " case " << i << " value " << k << ": " << a[k] << " " << b[k];
            // The code differs between neighbouring samples (C0 to C6), so a text left over from
            // the sample before would be noticed.
            ASSERT_EQ(got.CraftCode, stored->CraftCode);
            // The amounts alone: the same values, the texts left as they were.
            ParaParseStruct amounts;
            amounts.CraftCode = "stale";
            line->CopyCostAmounts(amounts);
            amounts.GetRoundedValues(b);
            for (int k = 0; k < ParaParseStruct::kRoundedValues; ++k)
                ASSERT_EQ(std::memcmp(&a[k], &b[k], sizeof a[k]), 0) << "amounts, kind " << code << " case " << i << " value " << k;
            ASSERT_EQ(amounts.CraftCode, "stale");
            ++compared;
        }
    }
    // Guards against a loop that passes because it compared nothing. A kind with a record adds
    // 3000 / kSampleDivisor comparisons, so more than ten kinds must have had one.
    EXPECT_GT(compared, 3000 / kSampleDivisor * 10);
}

TEST(ParagraphCosts, CacheEntriesRotateAndNest)
{
    Ptr a(CreateParagraphObject(26)), b(CreateParagraphObject(26));
    ParaParseStruct r;
    r.Qty = 1;
    r.UnitMaterial = 5;
    a->SetCosts(&r, 1);
    r.UnitMaterial = 7;
    b->SetCosts(&r, 1);
    // Two calls one after the other share an entry, so the first reference now shows the second
    // paragraph's figures: 7, where it was filled with 5. A caller must finish with the reference,
    // or copy it, before costs are asked for again.
    const ParaParseStruct& first = a->GetCosts();
    const ParaParseStruct& second = b->GetCosts();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.UnitMaterial, 7.0);

    // A kind whose column specification asks for costs again while its own are being built.
    struct Nesting : CParagraphPT_ESTCOST {
        // The depth does not go down again, so the recursion stops after 11 inner calls. Together
        // with the outer call, 12 builds are then under way at once, each needing an entry of its
        // own. These members are mutable because GetColumnSpec is const.
        mutable int depth = 0;
        mutable std::vector<const ParaParseStruct*> seen;
        void GetColumnSpec(ColumnSpec& out) const override
        {
            if (depth < 11) {
                ++depth;
                const ParaParseStruct& inner = GetCosts();
                // Reached as the calls return, so the innermost result is stored first.
                seen.push_back(&inner);
            }
            out = ColumnSpec(CF_UnitMaterial, 0, 0, 0, true);
        }
    };
    Nesting n;
    n.SetCosts(&r, 1);
    const ParaParseStruct& outer = n.GetCosts();
    // The cache has to grow when more builds are nested than it has entries; reusing one would
    // overwrite an outer build that is not finished.
    EXPECT_GE(GetCostCacheSize(), 12u);
    ASSERT_EQ(n.seen.size(), 11u);
    for (size_t i = 0; i + 1 < n.seen.size(); ++i) EXPECT_NE(n.seen[i], n.seen[i + 1]);
    EXPECT_EQ(&outer, &first); // the outermost call used the first entry
    EXPECT_EQ(outer.UnitMaterial, 7.0);
    // Once the nested calls have returned, an ordinary call starts at the first entry again. That
    // reference was taken before the twelve nested builds, so growth must not move the entry.
    EXPECT_EQ(&a->GetCosts(), &first);
}

TEST(ParagraphCosts, ExplicitAdjustmentsBeatAreaFactorsAndNoMatrixSwitchesPercentsOff)
{
    TestDoc doc;
    FixedMap map;
    // 50 percent on material; labor and equipment stay at their defaults.
    map.material.Set(50, false, true);
    doc.map = &map;
    Ptr line(CreateParagraphObject(26));
    line->SetOwner(&doc);
    ParaParseStruct r;
    r.Qty = 1;
    r.UnitMaterial = 100;
    line->SetCosts(&r, 1);
    EXPECT_EQ(line->GetCosts().UnitMaterial, 100.0); // no MATRIXID: no area factors

    CLSID plugin = *platform::ParseGuid("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    CParagraphAttributes a;
    a.SetMatrixId(plugin);
    a.Parse("MATKEY(1-1-5)");
    // Set again after Parse, so the id is in place whatever Parse leaves of the earlier one.
    a.SetMatrixId(plugin);
    line->SetAttributes(a);
    // ESTCOST's own column specification comes with its branch; the standard one applies here.
    CAdjustmentSet set = line->GetAdjustments();
    // With a matrix id and no factor of its own, the line gets the map's 50. MATFACT(AR10) below
    // puts 10 in its place; the two are not combined.
    EXPECT_EQ(set.Material.GetValue(), 50.0);
    a.Parse("MATKEY(1-1-5);MATFACT(AR10)");
    a.SetMatrixId(plugin);
    line->SetAttributes(a);
    EXPECT_EQ(line->GetAdjustments().Material.GetValue(), 10.0);
    a.Parse("MATKEY(1-1-5);MATFACT(AR10);NOMTX");
    line->SetAttributes(a);
    // NOMTX keeps the percentage but marks it inactive, and it is the effective adjustments that
    // show this.
    EXPECT_EQ(line->GetEffectiveAdjustments().Material.GetKind(), CAdjustment::PercentInactive);

    // UpdateFactors stores fresh factors with the exclude flags of the current ones.
    Ptr other(CreateParagraphObject(26));
    other->SetOwner(&doc);
    CParagraphAttributes b;
    b.SetMatrixId(plugin);
    b.Parse("LABFACT(YR0)");
    b.SetMatrixId(plugin);
    other->SetAttributes(b);
    // The map's material factor is written into the paragraph's own attributes, where it can be
    // read without the map. The labor exclude flag checked below stems from LABFACT(YR0), as the
    // map's labor adjustment was never set.
    EXPECT_EQ(other->UpdateFactors(&map), 0);
    EXPECT_EQ(other->GetAttributes()->GetAdjustments().Material.GetValue(), 50.0);
    EXPECT_TRUE(other->GetAttributes()->GetAdjustments().Labor.GetExcludeFlag());
}

TEST(ParagraphAttributesOnRoot, SetAndClearNotifyTheRoot)
{
    TestDoc doc;
    Ptr p(CreateParagraphObject(0));
    p->SetOwner(&doc);
    CParagraphAttributes a;
    a.Parse("UID(1)");
    p->SetAttributes(a);
    ASSERT_EQ(doc.changed.size(), 1u);
    p->SetAttributes(a); // equal: nothing to tell
    EXPECT_EQ(doc.changed.size(), 1u);
    // Setting an empty set of attributes removes the stored one, so GetAttributes gives null, and
    // counts as one change. Clearing when there are none left reports nothing, so the count stays
    // at 2.
    p->SetAttributes(CParagraphAttributes());
    EXPECT_EQ(p->GetAttributes(), nullptr);
    EXPECT_EQ(doc.changed.size(), 2u);
    p->ClearAttributes();
    EXPECT_EQ(doc.changed.size(), 2u);
}

TEST(ParagraphGeometry, BoundsAndSnapping)
{
    Ptr p(CreateParagraphObject(0));
    // An extent packs the line's height in the upper 16 bits and its width in the lower 16. The
    // first list holds the characters per line.
    p->SetLineTable({3, 4}, {(240u << 16) | 100u, (240u << 16) | 300u});
    CRect rect;
    EXPECT_EQ(p->GetBounds(rect, 10, 20, 0), 1);
    // The widest line sets the width and the heights add up: 10 + 300 = 310 and 20 + 240 + 240 =
    // 500.
    EXPECT_EQ(rect, (CRect{10, 20, 310, 500}));
    p->SetText("abcdefg");
    EXPECT_EQ(p->GetLineText(1, 0, 0), "defg");
    std::string range;
    p->GetRangeText(0, 1, 1, 2, 0, range);
    EXPECT_EQ(range, "bcde");

    InitDeviceMetrics(96, 96);
    p->SetLineTable({1}, {(241u << 16) | 101u});
    p->SnapLineExtents();
    EXPECT_FALSE(p->NeedsLayout());
    // Extents are in 1440ths of an inch, so a pixel at 96 per inch is 15 units. Snapping goes up
    // to whole pixels: 101 becomes 7 * 15 = 105, and 241 becomes 17 * 15 = 255.
    EXPECT_EQ(p->GetLineWidth(0, 0), 105);
    EXPECT_EQ(p->GetLineHeight(0, 0), 255);
}

TEST(ParagraphEditing, GeneratedLinesRefuseEdits)
{
    ServicesScope scope;
    Ptr total(CreateParagraphObject(27));
    // The device context and hint are null, so the refusal has to come before either is used. Each
    // of the three refused edits returns 0 and beeps once, which gives the count of 3 at the end.
    EXPECT_EQ(total->InsertText(nullptr, nullptr, "x", 0, 0, 0), 0);
    EXPECT_EQ(scope.services.GetLastStatusText(), 116u);
    std::string out;
    EXPECT_EQ(total->DeleteChar(nullptr, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(total->SplitAt(0, 0, 0, out), 0);
    EXPECT_EQ(scope.services.GetBeepCount(), 3);
}

TEST(ParagraphQuantity, SetQuantityAndUserBookRecords)
{
    TestDoc doc;
    Ptr line(CreateParagraphObject(26));
    line->SetOwner(&doc);
    line->SetQuantity(1.0);
    EXPECT_EQ(line->GetCostRecord()->Qty, 1.0);
    EXPECT_EQ(doc.changed.size(), 1u);

    UserBookRecordData rec;
    rec.typeCode = 14;
    rec.text = "Framing";
    rec.costs.Qty = 3;
    rec.costs.UnitLabor = 1.234;
    rec.referenceValue = 77;
    CParagraphAttributes attrs;
    attrs.Parse("UPC(123)");
    // The record just points at the attributes, so they must live until the paragraph has been
    // created.
    rec.attributes = &attrs;
    // The caller owns the returned paragraph. The document becomes its owner in the sense of
    // GetOwner, not of lifetime.
    Ptr p(CParagraph::CreateFromUserBookRec(rec, &doc));
    EXPECT_EQ(p->GetType(), 14);
    EXPECT_EQ(p->GetText(), "Framing");
    // Prices from the record are rounded to cents on the way in: 1.234 becomes 1.23.
    EXPECT_EQ(p->GetCostRecord()->UnitLabor, 1.23);
    EXPECT_EQ(p->GetRecordRef(), 77u);
    EXPECT_TRUE(p->IsUserContent());
    EXPECT_EQ(p->GetOwner(), &doc);
    EXPECT_EQ(p->GetAttributes()->GetUpc(), "123");
    rec.typeCode = 18;
    // A record whose type cannot be made ends in an exception, not in a null pointer.
    EXPECT_THROW(CParagraph::CreateFromUserBookRec(rec, &doc), std::bad_alloc);
}

namespace {

// A paragraph too large for a block.
struct HugeParagraph : CParagraph {
    // The whole payload is written, so reading its last byte later shows that the full size was
    // really there.
    HugeParagraph() : CParagraph(nullptr, 0) { std::memset(payload, 0x5A, sizeof payload); }
    unsigned char payload[100000];
};

} // namespace

// Paragraphs carved from blocks: each keeps its own contents while others around it are deleted
// and made anew (of kinds of different sizes, in a shuffled order), and the blocks go back once
// every paragraph in them is gone and the thread that carved them has ended, also when the
// paragraphs are deleted on another thread.
TEST(ParagraphBlocks, ParagraphsKeepTheirContentsAndBlocksGoBack)
{
    // The final check compares with this count, so it holds only if nothing else creates or keeps
    // paragraphs while the test runs.
    const size_t before = paragraph_blocks::BlockCount();
    std::vector<Ptr> kept;
    std::thread maker([&] {
        std::mt19937 random(3);
        const int kinds[] = {0, 2, 26, 33, 25};
        std::vector<std::pair<Ptr, std::string>> live;
        for (int round = 0; round < 6000; ++round) {
            if (!live.empty() && random() % 3 == 0) {
                const size_t at = random() % live.size();
                // A failed ASSERT inside the lambda leaves the lambda, not the test, so the thread
                // is still joined below.
                ASSERT_EQ(live[at].first->GetText(), live[at].second);
                // Moving the last entry into the slot deletes the paragraph that was there. If the
                // slot is the last one itself, pop_back deletes it.
                live[at] = std::move(live.back());
                live.pop_back();
                continue;
            }
            const int kind = kinds[random() % std::size(kinds)];
            Ptr p(CreateParagraphObject(kind));
            ASSERT_NE(p, nullptr);
            // The round number makes each text unique and the run of x varies its length: round 41
            // gives "paragraph 41x".
            const std::string text = "paragraph " + std::to_string(round) + std::string(round % 40, 'x');
            p->SetText(text);
            if (ParaParseStruct* r = p->GetCostRecord()) r->Qty = round;
            live.emplace_back(std::move(p), text);
        }
        // Where blocks are not in use the count has no reason to rise, and just the contents are
        // checked.
        if (paragraph_blocks::UsesBlocks()) {
            ASSERT_GT(paragraph_blocks::BlockCount(), before);
        }
        for (auto& [p, text] : live) {
            ASSERT_EQ(p->GetText(), text);
            if (const ParaParseStruct* r = p->GetCostRecord()) {
                // The first 10 characters are "paragraph ", and stod stops at the first x, so
                // "paragraph 41x" gives back the 41 stored as the quantity.
                ASSERT_EQ(r->Qty, std::stod(text.substr(10)));
            }
        }
        // Every other one outlives this thread.
        for (size_t i = 0; i < live.size(); ++i)
            if (i % 2) kept.push_back(std::move(live[i].first));
        // Deletes the other half on the thread that made them; the entries moved to kept are null
        // by now.
        live.clear();
        std::unique_ptr<HugeParagraph> huge(new HugeParagraph);
        EXPECT_EQ(huge->payload[99999], 0x5A);
    });
    // Must come before kept is read, since the thread fills it, and the blocks can go back only
    // once that thread has ended.
    maker.join();
    for (const Ptr& p : kept) EXPECT_EQ(p->GetText().rfind("paragraph ", 0), 0u);
    // These deletions run on a thread that did not carve the blocks, and the last of them must
    // bring the count back to where it began.
    kept.clear();
    EXPECT_EQ(paragraph_blocks::BlockCount(), before);
}
