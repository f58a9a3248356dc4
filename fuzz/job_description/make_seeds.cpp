// Seeds of fuzz_job_description: the sample job, descriptions that stop at each kind of refusal,
// and a whole job of some 4,000 items (about 256 KiB), as large as the target's length limit.
#include "FuzzSupport.h"

#include "cmake/TestEnv.h"

#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    const std::vector<uint8_t> sample = fuzz::ReadFile(TestEnv("SAMPLES", "/Garage.job"));
    if (sample.empty()) return 1;
    seeds.Add("garage.job", sample);
    seeds.Add("no_value.job", std::string("job\n"));
    seeds.Add("bad_item.job", std::string("item Stud | \n"));
    seeds.Add("two_columns.job", std::string("item Stud | 4 | A | B\n"));
    seeds.Add("bad_field.job", std::string("item Stud | 4 | colour=red\n"));
    seeds.Add("bad_tax.job", std::string("tax paint 5\r\ntax labor\r\n"));
    seeds.Add("bad_percent.job", std::string("percent labor 2\npercent wages 3\n"));
    seeds.Add("unknown.job", std::string("# a comment\n\n  \t\nwhatever 1\n"));

    // A large job: sections of items with typed fields, subtotals, markups and taxes.
    constexpr size_t kSize = 262144;
    std::string large = "job        Warehouse, 4 bays\ncustomer   Test Customer\nestimator  J. Ortiz\n";
    const std::string tail = "overhead 8\nprofit 12\ncontingency $1500\npercent labor 3\ntax materials 6.25\n";
    for (int section = 1; large.size() + tail.size() < kSize - 200; ++section) {
        std::string block = "heading    SECTION " + std::to_string(section) + "\n";
        for (int i = 1; i <= 20; ++i)
            block += "item       Item " + std::to_string(section) + "-" + std::to_string(i) + ", 2x" +
                     std::to_string(4 + i % 8) + " | " + std::to_string(i * 12) +
                     (i % 3 == 0 ? " | material=12.50 | hours=0.25" : "") + (i % 7 == 0 ? " | 4000 psi" : "") + "\n";
        block += "subtotal   Section " + std::to_string(section) + "\n";
        if (large.size() + block.size() + tail.size() > kSize) break;
        large += block;
    }
    large += tail;
    seeds.Add("large.job", large);
    return seeds.Done();
}
