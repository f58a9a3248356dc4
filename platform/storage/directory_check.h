// The directory check run on every compound file before libgsf opens it.
#pragma once

#include "platform/storage/storage.h"

#include <cstdint>

namespace platform::storage::detail {

// Longest chain of sibling and child links accepted from the root entry. libgsf recurses once
// per link and overflows an 8 MB stack somewhere past 30,000; its writer links the elements of
// a storage in one chain, so this is also about how many elements a storage of ours may hold.
constexpr uint32_t kMaxDirectoryLinkDepth = 10000;

// S_OK when the directory of the compound file open on fd can be walked safely: its sectors
// lie in the file, and its entries form a tree (each reached once) no deeper than the bound.
// STG_E_DOCFILECORRUPT otherwise. Reads with pread; the descriptor's position is unchanged.
HRESULT CheckDirectoryTree(int fd, uint64_t fileSize);

} // namespace platform::storage::detail
