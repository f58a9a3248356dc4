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
    // Numbers the seed names from line_0 in the order of the table above.
    int n = 0;
    for (const auto& args : lines) {
        std::string line;
        // The space goes only between arguments; the first one finds the line still empty.
        for (const auto& a : args) line += (line.empty() ? "" : " ") + QuoteArgument(a);
        seeds.Add("line_" + std::to_string(n++), line);
    }
    // As long as a command line can be: 32,767 characters, arguments of every awkward kind.
    std::string longest = QuoteArgument("C:\\Program Files\\Tolvane\\CostDesk.exe");
    for (int i = 0; longest.size() < 32767; ++i) {
        // In turn: a path with a space, a backslash before a quote, and a backslash at the very
        // end, such as "tail\2\" for i = 2.
        const std::string arg = i % 3 == 0 ? "C:\\Estimates\\job " + std::to_string(i) + ".est"
                              : i % 3 == 1 ? "a\\\"b" + std::to_string(i) : "tail\\" + std::to_string(i) + "\\";
        longest += " " + QuoteArgument(arg);
    }
    // The loop ends only at 32,767 characters or more, so this cuts and never pads with NULs. The
    // cut may fall inside the last argument.
    longest.resize(32767);
    seeds.Add("line_longest", longest);
    return seeds.Done();
}
