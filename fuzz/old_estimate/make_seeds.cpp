// Writes the seed estimates of the old-estimate fuzz target, stored by the test writer.
#include "FuzzSupport.h"
#include "OldEstimateFuzz.h"

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    for (const auto& [name, bytes] : MakeOldEstimateSeeds()) seeds.Add(name, bytes);
    return seeds.Done();
}
