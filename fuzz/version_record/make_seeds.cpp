// Writes records as the build stamps them, alone and inside other bytes: among them a program
// as large as the largest the suite delivers (CostDesk, some 17 MB in a release build), its
// record near the end where the resources are, after more than four windows of the reader.
#include "FuzzSupport.h"
#include "platform/version/version.h"

#include <algorithm>

using namespace platform::version;

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    VersionRecord r;
    r.fileVersionMS = 0x00010002;
    r.fileVersionLS = 0x9C400004;
    r.productVersionMS = 0x00030000;
    r.productVersionLS = 1;
    r.strings = {{"040904E4", "Comments", "Built here"}, {"040904E4", "CompanyName", "Tolvane"},
                 {"040904B0", "FileVersion", "1.2.40000.4"}};
    std::vector<uint8_t> record = EncodeVersionRecord(r);
    seeds.Add("record", record);
    std::vector<uint8_t> file(300, 0x90);
    file.insert(file.end(), record.begin(), record.end());
    file.insert(file.end(), 100, 0xCC);
    seeds.Add("embedded", file);
    std::vector<uint8_t> program(17u << 20);
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    std::copy(record.begin(), record.end(), program.end() - (64 << 10));
    seeds.Add("program_17mb", program);
    r.strings.clear();
    seeds.Add("bare", EncodeVersionRecord(r));
    return seeds.Done();
}
