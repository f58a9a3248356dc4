// Storage of paragraph objects: carved in order from blocks of 64 KiB, so that a document's
// paragraphs lie together and cost no allocation each. A block goes back to the heap once every
// paragraph in it is deleted and no thread carves from it any more; paragraphs may be deleted on
// any thread. Objects too large for a block, and builds with the address sanitizer, use the heap.
#pragma once

#include <cstddef>

namespace paragraph_blocks {

void* Allocate(std::size_t size);
void Release(void* object) noexcept;
// Blocks not yet given back.
std::size_t BlockCount();
// Whether paragraphs are carved from blocks in this build (not with the address sanitizer).
bool UsesBlocks();

} // namespace paragraph_blocks
