// Writes stored paragraph lists of both versions as seeds.
#include "FuzzSupport.h"
#include "ParagraphListFuzz.h"

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    for (int version : {1, 2}) seeds.Add("list_v" + std::to_string(version), ParagraphListSeed(version));
    return seeds.Done();
}
