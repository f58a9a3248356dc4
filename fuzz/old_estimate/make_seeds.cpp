// Writes the seed estimates of the old-estimate fuzz target, stored by the test writer, and one
// as large as a real estimate: 1,000 cost lines under 50 headings with their subtotals, and the
// markups, taxes and totals below them.
#include "FuzzSupport.h"
#include "OldEstimateFuzz.h"
#include "jobcost/formatshift/testsupport/OldEstimateWriter.h"

#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    for (const auto& [name, bytes] : MakeOldEstimateSeeds()) seeds.Add(name, bytes);

    using namespace oldestimate;
    Estimate large;
    large.overhead = 10;
    large.profit = 5;
    large.matTax = 8.25;
    for (int heading = 0; heading < 50; ++heading) {
        large.paragraphs.push_back(Text(2, "Division " + std::to_string(heading + 1), "CParagraphPT_HEADING1"));
        for (int line = 0; line < 20; ++line) {
            const int n = heading * 20 + line;
            large.paragraphs.push_back(Costed(26, "CParagraphPT_ESTCOST", LineCosts(1 + n % 37, 2.5 + n % 11, 4 + n % 7, n % 3),
                                              "Line " + std::to_string(n + 1) + ", 2x4 studs 16\" on center"));
        }
        large.paragraphs.push_back(Costed(22, "CParagraphPT_SUBTOTAL_MARKER", {}, "Division subtotal"));
    }
    for (auto [type, name] : {std::pair{30, "CParagraphPT_EST_TOTAL_MMLE"}, {31, "CParagraphPT_EST_TOTAL_SUBS"},
                              {33, "CParagraphPT_ESTIMATE_SUBTOTAL"}, {23, "CParagraphPT_MARKUP_OVERHEAD"},
                              {24, "CParagraphPT_MARKUP_PROFIT"}, {27, "CParagraphPT_ESTIMATE_TOTAL"},
                              {34, "CParagraphPT_TAX_MATERIALS"}, {39, "CParagraphPT_GRAND_TOTAL"}})
        large.paragraphs.push_back(Costed(static_cast<uint16_t>(type), name, {}));
    large.paragraphs.push_back(Text(28, "", "CParagraphPT_ESTIMATE_LAST"));
    seeds.Add("estimate_1000_lines.est", large.Build());
    return seeds.Done();
}
