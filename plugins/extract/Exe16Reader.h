// Reading an old picture book: the MZ and NE headers, the entry and segment tables and the
// resource table with its names, from any CFile (a disk file, or a memory file in tests and the
// fuzz target).
//
// The bytes are outside input. Every offset and length is computed in 64 bits and checked
// against the file's length before anything is allocated or read for it, so a hostile file costs
// at most memory in proportion to its own size. A shift count above 15 is refused, which keeps
// every shifted offset and length inside the signed 32-bit properties.
#pragma once

#include "plugins/extract/ExtractInterfaces.h"
#include "platform/file/file.h"

#include <array>
#include <cstdint>
#include <vector>

namespace extract {

constexpr size_t kHeaderSize = 64;
constexpr uint16_t kMzSignature = 0x5A4D; // "MZ"
constexpr uint16_t kNeSignature = 0x454E; // "NE"
constexpr uint16_t kMaxShiftCount = 15;
// Below this the file is a plain DOS program without an NE header.
constexpr uint16_t kMinNewExeRelocationItem = 64;

// Field offsets the reader needs (the header objects know them all).
namespace mz {
constexpr size_t wFileSignature = 0, wFirstRelocationItem = 24, lNewExeOffset = 60;
}
namespace ne {
constexpr size_t wNewSignature = 0, wEntryOffset = 4, wEntrySize = 6, wSegEntries = 28, wSegOffset = 34,
                 wResourceOffset = 36, wResOffset = 38;
}

// Everything ReadFile keeps of a file.
struct Exe16Image {
    std::array<uint8_t, kHeaderSize> oldHeader{};
    std::array<uint8_t, kHeaderSize> newHeader{};
    std::vector<uint8_t> entryTable;   // wEntrySize bytes
    std::vector<uint8_t> segmentTable; // wSegEntries records of 8 bytes
    bool hasResourceTable = false;     // false when wResourceOffset equals wResOffset
    uint16_t shiftCount = 0;
    std::vector<tgRESTYPE> resourceTypes;
};

// Reads the whole structure from the start of file. Returns 0, or the error number of the step
// that failed (601, 700 to 718; 600 for a short MZ header). Never throws.
int ReadExe16(CFile& file, Exe16Image& image);

} // namespace extract
