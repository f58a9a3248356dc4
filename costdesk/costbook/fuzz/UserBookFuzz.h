// Reads bytes as a user costbook the way the program does: the book code probe, the open (an
// old generation converted, every question answered Yes), a merge of every table entry into a
// small document, an edit, and the close with its compaction. Refusals are expected outcomes;
// returns the number of user paragraphs merged, or -1 when the file did not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int FuzzUserCostbook(const uint8_t* data, size_t size);

// The seed files of the corpus: plain and enciphered version-3 books with chains, a plain and
// an enciphered version-2 book and a version-1 book, all for book code kFuzzBookCode.
constexpr uint32_t kFuzzBookCode = 0x2468;
std::vector<std::vector<uint8_t>> UserCostbookSeeds();
