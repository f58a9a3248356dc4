#include "costdesk/model/Metafile.h"

#include "platform/base/base.h"

#include <algorithm>
#include <cstdlib>

using platform::ReadLE16;
using platform::ReadLE32;

namespace {

// The standard metafile header: type, header size in words (9), version, total size in words
// (32-bit), object count, largest record in words (32-bit), parameter count.
constexpr size_t kMetaHeaderSize = 18;
// A record: its size in words (32-bit) and function, then its parameters.
constexpr size_t kRecordHeaderSize = 6;

constexpr uint16_t kMetaEof = 0x0000;
constexpr uint16_t kMetaDibCreatePatternBrush = 0x0142;
constexpr uint16_t kMetaDibBitBlt = 0x0940;
constexpr uint16_t kMetaDibStretchBlt = 0x0B41;
constexpr uint16_t kMetaSetDibToDev = 0x0D33;
constexpr uint16_t kMetaStretchDib = 0x0F43;

// A player keeps bitmap sides in 16 bits; a run-length bitmap may not decode to more than this.
constexpr int64_t kMaxDibSide = 0xFFFF;
constexpr uint64_t kMaxDecodedDibBytes = 64ull << 20;

// Whether the bitmap at dib (length bytes to the record's end) is whole. width and height, when
// not 0, are the extent the record makes the player use for the pixel rows instead of the
// header's.
bool DibFitsRecord(const uint8_t* dib, size_t length, uint32_t width, uint32_t height)
{
    if (length < 4) return false;
    const uint32_t headerSize = ReadLE32(dib);
    int64_t dibWidth = 0, dibHeight = 0;
    uint32_t bitCount = 0, compression = 0, colorsUsed = 0, entrySize = 4;
    if (headerSize == 12) { // the old core header: 16-bit sides, 3-byte colours
        if (length < 12) return false;
        dibWidth = ReadLE16(dib + 4);
        dibHeight = ReadLE16(dib + 6);
        bitCount = ReadLE16(dib + 10);
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize <= length) {
        dibWidth = static_cast<int32_t>(ReadLE32(dib + 4));
        dibHeight = static_cast<int32_t>(ReadLE32(dib + 8));
        bitCount = ReadLE16(dib + 14);
        compression = ReadLE32(dib + 16);
        colorsUsed = ReadLE32(dib + 32);
    } else {
        return false;
    }
    dibHeight = std::abs(dibHeight); // negative: rows from the top
    if (dibWidth <= 0 || dibHeight == 0 || dibWidth > kMaxDibSide || dibHeight > kMaxDibSide) return false;
    switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    // Plain, 8-bit runs, 4-bit runs, or colour masks.
    const bool runs = compression == 1 || compression == 2;
    if (!(compression == 0 || (compression == 1 && bitCount == 8) || (compression == 2 && bitCount == 4) ||
          (compression == 3 && (bitCount == 16 || bitCount == 32))))
        return false;
    uint64_t colors = colorsUsed;
    if (bitCount <= 8) {
        if (colors > (1u << bitCount)) return false;
        if (colors == 0) colors = 1u << bitCount;
    }
    const uint64_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
    const uint64_t prefix = headerSize + masks + colors * entrySize;
    if (prefix > length) return false;
    const uint64_t rowWidth = width != 0 ? width : static_cast<uint64_t>(dibWidth);
    const uint64_t rows = height != 0 ? height : static_cast<uint64_t>(dibHeight);
    // 4-bit runs are decoded a byte per pixel.
    const uint64_t rowBytes = (rowWidth * bitCount * (compression == 2 ? 2 : 1) + 31) / 32 * 4;
    const uint64_t pixelBytes = rowBytes * rows;
    return runs ? pixelBytes <= kMaxDecodedDibBytes : pixelBytes <= length - prefix;
}

} // namespace

bool IsPlaceableMetafile(const uint8_t* block, size_t size)
{
    return block != nullptr && size >= kPlaceableHeaderSize && ReadLE32(block) == kPlaceableMetafileKey;
}

HMETAFILE MetafileFromPlaceable(const uint8_t* block, size_t size, PlaceableMetafileHeader* header)
{
    if (!IsPlaceableMetafile(block, size) || size < kPlaceableHeaderSize + kMetaHeaderSize) return nullptr;

    const uint8_t* meta = block + kPlaceableHeaderSize;
    uint16_t type = ReadLE16(meta);
    uint16_t headerWords = ReadLE16(meta + 2);
    uint16_t version = ReadLE16(meta + 4);
    uint64_t bytes = 2ull * ReadLE32(meta + 6);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) return nullptr;
    if (bytes < kMetaHeaderSize || bytes > size - kPlaceableHeaderSize) return nullptr;
    if (!CheckMetafileRecords(meta, static_cast<size_t>(bytes))) return nullptr;

    auto metafile = std::make_unique<CMetafile>(std::vector<uint8_t>(meta, meta + bytes));
    if (header != nullptr) {
        header->key = ReadLE32(block);
        header->hmf = ReadLE16(block + 4);
        header->left = static_cast<int16_t>(ReadLE16(block + 6));
        header->top = static_cast<int16_t>(ReadLE16(block + 8));
        header->right = static_cast<int16_t>(ReadLE16(block + 10));
        header->bottom = static_cast<int16_t>(ReadLE16(block + 12));
        header->inch = ReadLE16(block + 14);
        header->reserved = ReadLE32(block + 16);
        header->checksum = ReadLE16(block + 20);
    }
    return metafile;
}

bool CheckMetafileRecords(const uint8_t* bits, size_t size, uint32_t* maxRecordWords)
{
    if (bits == nullptr || size < kMetaHeaderSize) return false;
    uint32_t largest = 0;
    for (size_t at = kMetaHeaderSize; size - at >= kRecordHeaderSize;) {
        const uint32_t words = ReadLE32(bits + at);
        const uint16_t function = ReadLE16(bits + at + 4);
        if (words < kRecordHeaderSize / 2 || words > (size - at) / 2) return false;
        largest = std::max(largest, words);
        if (function == kMetaEof) break;
        const uint8_t* parameters = bits + at + kRecordHeaderSize;
        const size_t parameterWords = words - kRecordHeaderSize / 2;
        // The word at which the record's bitmap starts, as players read it.
        size_t dibWord = 0;
        uint32_t width = 0, height = 0;
        switch (function) {
        case kMetaDibBitBlt: dibWord = parameterWords == 9 ? 0 : 8; break; // 9 words: a blit without bitmap
        case kMetaDibStretchBlt: dibWord = 10; break;
        case kMetaStretchDib: dibWord = 11; break;
        case kMetaDibCreatePatternBrush: dibWord = 2; break;
        case kMetaSetDibToDev:
            dibWord = 9;
            // Players size the rows by the start scan and scan count words when they are set.
            if (parameterWords >= dibWord) {
                width = ReadLE16(parameters + 4);
                height = ReadLE16(parameters + 2);
            }
            break;
        default: break;
        }
        if (dibWord != 0 && (parameterWords < dibWord || !DibFitsRecord(parameters + dibWord * 2,
                                                                        (parameterWords - dibWord) * 2, width, height)))
            return false;
        at += static_cast<size_t>(words) * 2;
    }
    if (maxRecordWords != nullptr) *maxRecordWords = largest;
    return true;
}
