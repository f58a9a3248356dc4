// Loads bytes as a paragraph list archive (version taken from the first byte) and stores the
// result again; any archive or file exception is an expected outcome. Returns the number of
// paragraphs loaded, or -1 when the bytes were refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int FuzzParagraphList(const uint8_t* data, size_t size);

// A stored list of every paragraph kind, one with attributes, as FuzzParagraphList takes it
// (the version byte first): the seed of the fuzz target and of the replay test.
std::vector<uint8_t> ParagraphListSeed(int version);
