// The estimate archive loader as the fuzz target and the replay test drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Loads the bytes as a version 2 and as a version 1 archive into fresh estimates and
// recalculates what loaded. Refusals are the archive's exceptions; anything else escapes.
void FuzzEstimateArchive(const uint8_t* data, size_t size);
// Small estimates stored by our own writer, named for the corpus.
std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeEstimateArchiveSeeds();
