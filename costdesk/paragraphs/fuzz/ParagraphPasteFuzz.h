// Pastes bytes into a small paragraph document in each paste form (the version 2 and 1 private
// forms and CF_TEXT), at a text caret, at a line that cannot be split and after a paragraph.
// Refusals are expected outcomes; returns how many pastes went in. Shared by the fuzz target
// (fuzz/paragraph_paste) and the replay test, with seeds our own renderers make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

int FuzzParagraphPaste(const uint8_t* data, size_t size);
// Named blocks rendered from a small document in every paste form, and a text from elsewhere.
std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeParagraphPasteSeeds();
// The whole of a document of some 1,000 lines copied in the version 2 form, the size of a real
// estimate's copy (empty when it does not render).
std::pair<std::string, std::vector<uint8_t>> MakeLargeParagraphPasteSeed();
