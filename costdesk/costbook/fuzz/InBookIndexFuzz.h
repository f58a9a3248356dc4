// Reads bytes as a costbook's in-book index: the first nine bytes give the enciphered flag, the
// block position and the record count, the whole input is the file. Walks and finds entries and
// parses their page texts. Shared by the fuzz target (fuzz/inbook_index) and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

int FuzzInBookIndex(const uint8_t* data, size_t size);
// Named inputs: a plain and an enciphered block (the cipher key must be set).
std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeInBookIndexSeeds();
