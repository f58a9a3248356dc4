/*
 * Fills a new estimate document with random cost lines, section texts and subtotal markers drawn
 * from one seeded generator. Each paragraph goes in just before the totals section, so the lines
 * stand in the order they are made. The draws follow the order of the statements in the loop, so
 * adding, removing or moving one changes what a given seed produces from there on. Null comes back
 * when the document cannot be started.
 */
#include "tools/esttool/EstimateGenerator.h"

#include "costdesk/model/CostParagraph.h"

#include <random>
#include <string>

namespace {

constexpr int kTextType = 0;
constexpr int kMarkerType = 22;
constexpr int kLastEstimateLineType = 28;

const char* const kCrafts[] = {"CA", "EL", "PL", "LB", "OE", "PA", "RO", "IW"};
const char* const kUnits[] = {"EA", "LF", "SF", "CY", "SY", "LS", "CF", "TON"};
const char* const kWork[] = {"Concrete footing, 24\" x 12\"", "Stud wall framing, 2x4 @ 16\" o.c.",
                             "Gypsum board, 1/2\", taped and finished", "Copper water pipe, 3/4\" type L",
                             "Duplex receptacle, 20 amp", "Asphalt shingles, 3-tab", "Interior paint, two coats",
                             "Excavation, trench, 4' deep"};

// Cents from a uniform draw, so every price is a whole amount of cents.
double Money(std::mt19937& rng, int lowCents, int highCents)
{
    return std::uniform_int_distribution<int>(lowCents, highCents)(rng) / 100.0;
}

} // namespace

std::unique_ptr<CEstimateDoc> GenerateEstimate(int costLines, uint32_t seed)
{
    auto doc = std::make_unique<CEstimateDoc>();
    if (!doc->OnNewDocument()) return nullptr;
    std::mt19937 rng(seed);
    const POSITION end = doc->GetFirstPositionOfType(kLastEstimateLineType);
    {
        CParagraphDoc::SuspendUpdatesScope suspend(*doc);
        // An estimate holds no more paragraphs than its file can count: a cost line brings at
        // most three, and the generation ends where the next would not fit.
        for (int i = 0; i < costLines && doc->HasRoomFor(3); ++i) {
            // The section text precedes its first line and the subtotal follows its last: i = 0
            // starts "Section 1", i = 8 starts "Section 2", and i = 49 is followed by "Subtotal
            // 1".
            if (i % 8 == 0) {
                CParagraph* text = CreateParagraphObject(kTextType);
                text->SetOwner(doc.get());
                text->SetText("Section " + std::to_string(i / 8 + 1) + ": " + kWork[rng() % 8]);
                doc->InsertParagraphBefore(end, text);
            }
            CParagraph* line = CParagraphPT_ESTCOST::CreateWithOwner(doc.get());
            ParaParseStruct r;
            r.Qty = Money(rng, 100, 50000);
            r.CraftCode = kCrafts[rng() % 8];
            r.Unit = kUnits[rng() % 8];
            r.LaborRate = Money(rng, 2500, 9500);
            // Money gives 0.01 to 4.00 here, so the division leaves 0.001 to 0.400 hours a unit.
            r.UnitHours = Money(rng, 1, 400) / 10.0;
            r.UnitMaterial = Money(rng, 0, 25000);
            r.UnitLabor = Money(rng, 0, 15000);
            // The price is drawn only when the first draw is a multiple of four, so the number of
            // draws varies from line to line.
            r.UnitEquipment = rng() % 4 == 0 ? Money(rng, 0, 5000) : 0.0;
            r.UnitTotalOnly = r.UnitMaterial + r.UnitLabor + r.UnitEquipment;
            line->SetText(kWork[rng() % 8]);
            line->SetCosts(&r, 1);
            doc->InsertParagraphBefore(end, line);
            if (i % 50 == 49) {
                CParagraph* marker = CreateParagraphObject(kMarkerType);
                marker->SetOwner(doc.get());
                marker->SetText("Subtotal " + std::to_string(i / 50 + 1));
                doc->InsertParagraphBefore(end, marker);
            }
        }
    }
    doc->Recalculate(0);
    doc->SetModifiedFlag(FALSE);
    return doc;
}
