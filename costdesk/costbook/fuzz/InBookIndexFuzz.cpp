/*
 * Feeds raw bytes to CInBookIndexSource and builds sample inputs in the same layout. The driver
 * opens the source over a memory file, walks it with each record's m_position as the cursor for
 * the next step, then tries finds with pieces of the input. The seed builder writes the nine
 * control bytes the driver decodes, so a change to their layout has to be made in both functions.
 */
#include "InBookIndexFuzz.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/costbook/IndexDataSource.h"

#include <cstring>

namespace {

// The cast on the top byte keeps a value of 0x80 or more from being shifted into the sign bit of
// an int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Overwrites bytes in place and does not grow the vector, so out must already hold at + 4 bytes.
void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

int FuzzInBookIndex(const uint8_t* data, size_t size)
{
    // Byte 0 is the flag, 1 to 4 the position, 5 to 8 the count; a shorter input lacks part of
    // these.
    if (size < 9) return 0;
    CMemFile file(data, static_cast<UINT>(size));
    CInBookIndexSource source;
    source.Open((data[0] & 1) != 0, &file, Le32(data + 1), Le32(data + 5));
    source.SetHideUnavailable(true);
    int seen = 0;
    // The walk starts from -1. The cap ends it early when the count read from the input is huge.
    for (const CIndexRecord* r = source.GetNextEntry(-1); r && seen < 4096; r = source.GetNextEntry(r->m_position)) {
        ++seen;
        int32_t kind = 0;
        source.GetEntryText(r->m_position, kind);
        r->GetPageNumbers();
        CPageNumberSet pages;
        pages.AddFromText(r->m_pages);
        pages.ToText();
    }
    // Keys of the input as find texts, at a few places.
    for (size_t at = 9; at < size && at < 9 + 4 * 24; at += 24) {
        // The offsets are 9, 33, 57 and 81. An input of 40 bytes gives two keys, of 24 and 7
        // bytes.
        const size_t n = std::min<size_t>(size - at, 24);
        source.Find(std::string(reinterpret_cast<const char*>(data + at), n));
    }
    return seen;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeInBookIndexSeeds()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    for (bool encipher : {false, true}) {
        // The control bytes take the first nine of these 32; the rest stay zero, and the records
        // follow at offset 32.
        std::vector<uint8_t> bytes(32, 0);
        bytes[0] = encipher ? 1 : 0;
        const char* records[][3] = {{"APPLE", "Apple", "12, 14"}, {"APRON", "Apron", "3-7, 9"}, {"BRICK", "Brick", ""}};
        // Must run before the records are appended: the size is still 32 here, which is where the
        // block starts.
        PutLe32(bytes, 1, static_cast<uint32_t>(bytes.size()));
        PutLe32(bytes, 5, 3);
        const uint32_t widths[] = {CIndexRecord::kKeyWidth, CIndexRecord::kTextWidth, CIndexRecord::kPagesWidth};
        for (const auto& record : records)
            for (int f = 0; f < 3; ++f) {
                std::vector<uint8_t> field(widths[f], 0);
                std::memcpy(field.data(), record[f], std::strlen(record[f]));
                // Each field is enciphered by itself over its full width, zero padding included.
                if (encipher) DocumentCipher::EncryptBuffer(field.data(), widths[f]);
                bytes.insert(bytes.end(), field.begin(), field.end());
            }
        seeds.emplace_back(encipher ? "enciphered" : "plain", std::move(bytes));
    }
    return seeds;
}
