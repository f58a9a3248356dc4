// Placeable metafile pictures: the 22-byte placeable header in front of a standard
// Windows metafile, as costbook picture blocks store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t kPlaceableMetafileKey = 0x9AC6CDD7u;
constexpr size_t kPlaceableHeaderSize = 22;

struct PlaceableMetafileHeader {
    uint32_t key = 0;
    uint16_t hmf = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0; // bounding box in metafile units
    uint16_t inch = 0;                                // metafile units per inch
    uint32_t reserved = 0;
    uint16_t checksum = 0;
};

// A standard metafile held in memory: the bits that follow the placeable header.
class CMetafile {
public:
    explicit CMetafile(std::vector<uint8_t> bits) : m_bits(std::move(bits)) {}
    const std::vector<uint8_t>& GetBits() const { return m_bits; }

private:
    std::vector<uint8_t> m_bits;
};
using HMETAFILE = std::unique_ptr<CMetafile>;

// True when the block holds at least a placeable header and starts with its key.
bool IsPlaceableMetafile(const uint8_t* block, size_t size);

// The metafile of a placeable block, or null when the block is not one, is shorter than the
// metafile size its header states, the metafile header is not valid, or its records fail
// CheckMetafileRecords. The placeable header is copied to header (when given) only on success.
HMETAFILE MetafileFromPlaceable(const uint8_t* block, size_t size, PlaceableMetafileHeader* header);

// Whether the records of a standard metafile (bits: its 18-byte header and its records, as many
// bytes as the header states) can be handed to a player. Every record up to the end record holds
// at least its own 6 bytes and lies inside the bits; every bitmap a record carries (the DIB
// records and the DIB pattern brush) has a header of a known size, dimensions a player can hold,
// no more colours than its bit count allows, a known compression, and its header, colour table
// and pixels inside the record. Players read these headers without checks: a header size of 2
// makes one skip 2^32 bytes of a 60-byte record. maxRecordWords, when given, receives the size of
// the largest record in 16-bit words (the value the header's own field should hold).
bool CheckMetafileRecords(const uint8_t* bits, size_t size, uint32_t* maxRecordWords = nullptr);
