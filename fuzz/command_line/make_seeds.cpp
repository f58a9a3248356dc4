// Writes command lines made by quoting awkward arguments.
#include "FuzzSupport.h"
#include "platform/process/process.h"

using namespace platform::process;

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    const std::vector<std::vector<std::string>> lines = {
        {"C:\\Program Files\\Tolvane\\CostDesk.exe", "/open", "C:\\Estimates\\job one.est"},
        {"qlt.exe", "a\\\\\"b c", "\"quoted\"", "trailing\\", ""},
        {"launcher", "tab\there", "x\"\"y", "\\\\server\\share\\"},
    };
    int n = 0;
    for (const auto& args : lines) {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : " ") + QuoteArgument(a);
        seeds.Add("line_" + std::to_string(n++), line);
    }
    return seeds.Done();
}
