// Seeds of fuzz_job_cost_text: the hand-written texts of the corpus folder, and the text of a
// 1,000-line estimate (text lines, cost lines of every craft and unit, a subtotal marker after
// every twenty), the size of a large real one.
#include "FuzzSupport.h"

#include "cmake/TestEnv.h"

#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    std::string header;
    for (const auto& entry : std::filesystem::directory_iterator(TestEnv("CORPUS"))) {
        const std::vector<uint8_t> bytes = fuzz::ReadFile(entry.path().string());
        seeds.Add(entry.path().filename().string(), bytes);
        if (entry.path().filename() == "job_cost_text.txt") {
            // Its lines up to the first text line: the key line, adjustments, markups and taxes.
            const std::string text(bytes.begin(), bytes.end());
            header = text.substr(0, text.find("TXT|"));
        }
    }
    if (header.empty()) return 1;
    static const char* const kCrafts[] = {"CA", "EL", "PL", "LB", "OP"};
    static const char* const kUnits[] = {"EA", "LF", "SF", "CY", "HR"};
    std::string text = header;
    for (int i = 1; i <= 1000; ++i) {
        if (i % 50 == 1) text += "TXT|Section " + std::to_string(i / 50 + 1) + ", materials and labor|\n";
        const std::string craft = kCrafts[i % 5], unit = kUnits[(i / 5) % 5];
        const std::string qty = std::to_string(i % 97 + 1) + ".0000", hours = std::to_string(i % 4) + ".2500";
        text += "ECST|" + qty + "|" + unit + "|" + craft + "|" + hours + "|" + unit + "|1" + std::to_string(i % 90) +
                ".5000|2" + std::to_string(i % 40) + ".0000|0.0000|3" + std::to_string(i % 70) + ".5000|27.5000|" +
                craft + "|" + hours + "|" + unit + "|1" + std::to_string(i) + ".0000|2" + std::to_string(i) +
                ".0000|0.0000|3" + std::to_string(i) + ".0000|Cost line " + std::to_string(i) + ", 2x" +
                std::to_string(4 + i % 8) + " stud wall|\n";
        if (i % 20 == 0) text += "SMKR|Subtotal " + std::to_string(i / 20) + "|\n";
    }
    text += "ELST|\n";
    seeds.Add("estimate_1000.txt", text);
    return seeds.Done();
}
