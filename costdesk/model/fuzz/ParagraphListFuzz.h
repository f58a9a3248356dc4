// Loads bytes as a paragraph list archive (version taken from the first byte) and stores the
// result again; any archive or file exception is an expected outcome. Returns the number of
// paragraphs loaded, or -1 when the bytes were refused.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzParagraphList(const uint8_t* data, size_t size);
