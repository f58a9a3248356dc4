// Seeds of fuzz_qbxml_response: the hand-written answers of the corpus folder, and the estimate
// answer grown to 800 lines.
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
        if (entry.path().filename() == "estimate_ret") estimate.assign(bytes.begin(), bytes.end());
    }
    // The estimate answer with its first line, described, repeated until it holds 800 lines.
    const std::string open = "<EstimateLineRet><TxnLineID>L1</TxnLineID>";
    const size_t first = estimate.find(open);
    const size_t last = estimate.find("</EstimateLineRet>", first);
    if (first == std::string::npos || last == std::string::npos) return 1;
    const std::string line = estimate.substr(first, last + 18 - first);
    std::string lines;
    for (int i = 0; i < 800; ++i) {
        std::string copy = line;
        copy.replace(copy.find("L1"), 2, "L" + std::to_string(1000 + i));
        copy.insert(copy.find("<Quantity>"), "<Desc>Line " + std::to_string(i + 1) +
                                                 ": ready-mix concrete, 3000 psi, placed and finished</Desc>");
        lines += copy;
    }
    std::string large = estimate;
    large.replace(first, line.size(), lines);
    seeds.Add("estimate_ret_800_lines", large);
    return seeds.Done();
}
