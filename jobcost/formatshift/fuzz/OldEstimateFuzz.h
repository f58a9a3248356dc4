// The old-estimate loader and text writer as the fuzz target (fuzz/old_estimate) drives them, and
// the seed estimates it starts from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Loads the bytes as an old estimate archive and, when they load, writes the plain and the
// adjusted job-cost text. True when the archive loaded.
bool FuzzOldEstimate(const uint8_t* data, size_t size);

// Named seed archives written by the test writer.
std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeOldEstimateSeeds();
