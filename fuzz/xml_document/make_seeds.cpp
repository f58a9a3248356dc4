// Writes the seeds of the XML target: the hand-written documents of seeds/, and the largest real
// document the estimate reads, an add-in's order for an estimate of 1,000 lines, one order line
// each.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    if (!seeds.AddFilesOf("SEEDS")) return 1;
    std::string order = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Order id=\"1000\">";
    for (int n = 1; n <= 1000; ++n) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "<Line sku=\"%d-%05d\" qty=\"%d\">Studs &lt;2x4&gt; 16&quot; on center, line %d &amp; trim</Line>\r\n",
                      n % 9 + 1, 10000 + n, n % 37 + 1, n);
        order += line;
    }
    order += "<UserEnvironmentData PriceFileEffectiveDate=\"3/5/2024\"/></Order>";
    seeds.Add("order_1000_lines.xml", order);
    return seeds.Done();
}
