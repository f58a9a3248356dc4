// Writes the seeds of the request target: the hand-written requests of corpus/, and the largest
// request the bridge sends, the estimate of 1,000 lines added in one request.
#include "FuzzSupport.h"

#include "cmake/TestEnv.h"

#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    std::string estimate;
    for (const auto& entry : std::filesystem::directory_iterator(TestEnv("CORPUS"))) {
        const std::vector<uint8_t> bytes = fuzz::ReadFile(entry.path().string());
        seeds.Add(entry.path().filename().string(), bytes);
        if (entry.path().filename() == "estimate_add.xml") estimate.assign(bytes.begin(), bytes.end());
    }
    // The estimate's priced line, described, repeated until the request holds 1,000 lines.
    const std::string open = "<EstimateLineAdd><ItemRef>", close = "</EstimateLineAdd>";
    const size_t first = estimate.find(open);
    const size_t last = estimate.find(close, first);
    if (first == std::string::npos || last == std::string::npos) return 1;
    const std::string line = estimate.substr(first, last + close.size() - first);
    std::string lines;
    for (int i = 0; i < 1000; ++i) {
        std::string copy = line;
        copy.replace(copy.find("<Desc>Walls</Desc>"), 18,
                     "<Desc>Line " + std::to_string(i + 1) + ": 2x4 studs 16&quot; on center, per linear foot</Desc>");
        lines += copy;
    }
    std::string large = estimate;
    large.replace(first, line.size(), lines);
    seeds.Add("estimate_add_1000_lines.xml", large);
    return seeds.Done();
}
