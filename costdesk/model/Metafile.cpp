#include "costdesk/model/Metafile.h"

#include "platform/base/base.h"

using platform::ReadLE16;
using platform::ReadLE32;

bool IsPlaceableMetafile(const uint8_t* block, size_t size)
{
    return block != nullptr && size >= kPlaceableHeaderSize && ReadLE32(block) == kPlaceableMetafileKey;
}

HMETAFILE MetafileFromPlaceable(const uint8_t* block, size_t size, PlaceableMetafileHeader* header)
{
    // The standard metafile header is 18 bytes: type, header size in words (9), version,
    // total size in words (32-bit), object count, largest record, parameter count.
    constexpr size_t kMetaHeaderSize = 18;
    if (!IsPlaceableMetafile(block, size) || size < kPlaceableHeaderSize + kMetaHeaderSize) return nullptr;

    const uint8_t* meta = block + kPlaceableHeaderSize;
    uint16_t type = ReadLE16(meta);
    uint16_t headerWords = ReadLE16(meta + 2);
    uint16_t version = ReadLE16(meta + 4);
    uint64_t bytes = 2ull * ReadLE32(meta + 6);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) return nullptr;
    if (bytes < kMetaHeaderSize || bytes > size - kPlaceableHeaderSize) return nullptr;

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
