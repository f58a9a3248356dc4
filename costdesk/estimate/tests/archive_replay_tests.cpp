// The fuzz entry over every truncation and seeded byte changes of small stored estimates:
// refusals are archive exceptions, nothing else escapes (the sanitizer build checks the reads).
#include "EstimateArchiveFuzz.h"

#include <gtest/gtest.h>

#include <random>

TEST(EstimateArchiveReplay, TruncationsAndByteChanges)
{
    std::mt19937 random(7);
    for (const auto& [name, bytes] : MakeEstimateArchiveSeeds()) {
        SCOPED_TRACE(name);
        for (size_t size = 0; size <= bytes.size(); ++size) EXPECT_NO_THROW(FuzzEstimateArchive(bytes.data(), size));
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> changed = bytes;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c) {
                const size_t at = random() % changed.size();
                changed[at] = static_cast<uint8_t>(round % 3 == 0 ? 0xFF : random());
            }
            EXPECT_NO_THROW(FuzzEstimateArchive(changed.data(), changed.size()));
        }
    }
}
