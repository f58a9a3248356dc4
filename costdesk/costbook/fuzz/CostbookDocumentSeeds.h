// Store-edition books for the costbook document target's corpus and its replay test.
#pragma once

#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

#include <cstdint>
#include <vector>

// Each book's bytes with one settings byte appended (the fuzz entry reads its last byte).
std::vector<std::vector<uint8_t>> CostbookDocumentSeeds();
