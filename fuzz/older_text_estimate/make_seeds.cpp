// Writes the seeds of the older text estimate target: the hand-written files of seeds/, and one
// as long as a real estimate, 1,000 lines in 40 sections: the many-line seed continued with its
// first 400 lines, renumbered, their sections named on.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    if (!seeds.AddFilesOf("SEEDS")) return 1;
    const char* folder = std::getenv("SEEDS");
    const std::vector<uint8_t> many = fuzz::ReadFile(std::string(folder) + "/many_lines.txt");
    std::vector<std::string> lines;
    std::istringstream in(std::string(many.begin(), many.end()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() < 600) return 1;
    std::string out;
    for (size_t n = 0; n < 1000; ++n) {
        std::string line = lines[n % 600];
        char number[16];
        std::snprintf(number, sizeof number, "%07zu", n + 1);
        line.replace(0, 7, number);
        if (n >= 600) {
            const size_t at = line.find("Section ");
            if (at != std::string::npos)
                line = line.substr(0, at + 8) + std::to_string(std::stoi(line.substr(at + 8)) + 24);
        }
        out += line + "\n";
    }
    seeds.Add("lines_1000.txt", out);
    return seeds.Done();
}
