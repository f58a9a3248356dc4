// Runs the paragraph-list loader over truncations and seeded mutations of real archives.
#include "ParagraphListFuzz.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

TEST(ParagraphListFuzzReplay, SeedsTruncationsAndMutations)
{
    for (int version : {1, 2}) {
        std::vector<uint8_t> seed = ParagraphListSeed(version);
        // Version 1 leaves out the two version-2 types.
        EXPECT_EQ(FuzzParagraphList(seed.data(), seed.size()), version == 2 ? 12 : 10);
        for (size_t n = 0; n < seed.size(); ++n) EXPECT_EQ(FuzzParagraphList(seed.data(), n), -1) << n; // every truncation is refused
        int accepted = 0, refused = 0;

        std::mt19937 rng(20261213u + static_cast<unsigned>(version));
        for (int round = 0; round < 4000; ++round) {
            std::vector<uint8_t> input = seed;
            int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits && !input.empty(); ++e) {
                size_t at = rng() % input.size();
                switch (rng() % 4) {
                case 0: input[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                case 1: input[at] = static_cast<uint8_t>(rng()); break;
                case 2: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
                default: input.erase(input.begin() + static_cast<long>(at)); break;
                }
            }
            (FuzzParagraphList(input.data(), input.size()) < 0 ? refused : accepted)++;
        }
        // Both outcomes occur: the mutations reach past the list header.
        EXPECT_GT(accepted, 100);
        EXPECT_GT(refused, 100);
    }
}
