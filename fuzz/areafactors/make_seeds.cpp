// Writes the seeds of the area-factor target: the sample tables, and tables as large as the real
// ones: the ZIP list and the area modifiers of some 42,000 ZIP codes.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    if (!seeds.AddFilesOf("SAMPLES", {".txt", ".list"})) return 1;
    std::string zips = "Zip,City,State\r\n", mods = "ZIP\tMaterial\tLabor\tEquipment\r\n";
    for (int zip = 501; zip < 501 + 42000; ++zip) {
        char row[96];
        std::snprintf(row, sizeof row, "%05d,Town %d,%c%c\r\n", zip, zip, 'A' + zip % 26, 'A' + zip / 26 % 26);
        zips += row;
        std::snprintf(row, sizeof row, "%05d\t%d.%d\t%d.%d\t%d.%d\r\n", zip, zip % 7 - 3, zip % 10, zip % 5 - 2, zip % 9,
                      zip % 3, zip % 8);
        mods += row;
    }
    seeds.Add("ZipList_42000.txt", zips);
    seeds.Add("AreaMods_42000.txt", mods);
    return seeds.Done();
}
