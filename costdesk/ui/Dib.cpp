/*
 * Parses bitmaps into a checked header, a colour table and rows of bits, and writes them back out
 * as a packed DIB or as RGB rows. File and stream loads read their bytes and go through
 * LoadBmpImage; packed and registered bitmaps are checked by ReadPackedDibHeader; both ways end in
 * Adopt, which fills the members together. The bits lie either in the DIB's own block or in
 * outside bytes, and m_resource tells which. Registered bitmaps sit in one table shared by the
 * program under a lock, and must be registered before LoadResource asks for them.
 */
#include "costdesk/ui/Dib.h"

#include "platform/base/base.h"
#include "platform/file/read.h"
#include "platform/storage/storage.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

using platform::ReadLE16;
using platform::ReadLE32;
using platform::WriteLE16;
using platform::WriteLE32;

namespace {

// Does not own the bytes, and nothing about them is checked until LoadResource parses them.
struct Resource {
    const uint8_t* bytes;
    size_t size;
};

// The lock guards both maps; hold it for each lookup or insertion, but not while a bitmap is
// parsed.
struct ResourceTable {
    std::mutex lock;
    std::map<std::string, Resource> byName; // lower-case names
    std::map<uint16_t, Resource> byId;
};

ResourceTable& Resources()
{
    // Built on first use, so a registration made while other units initialise their statics still
    // finds a constructed table.
    static ResourceTable table;
    return table;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char matters: tolower is undefined for the negative values that a
    // signed char gives for codes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads field by field in little-endian order, so neither alignment nor struct padding matters; p
// must have 40 readable bytes.
BITMAPINFOHEADER ReadInfoHeader(const uint8_t* p)
{
    BITMAPINFOHEADER h;
    h.biSize = ReadLE32(p);
    h.biWidth = static_cast<int32_t>(ReadLE32(p + 4));
    h.biHeight = static_cast<int32_t>(ReadLE32(p + 8));
    h.biPlanes = ReadLE16(p + 12);
    h.biBitCount = ReadLE16(p + 14);
    h.biCompression = ReadLE32(p + 16);
    h.biSizeImage = ReadLE32(p + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(ReadLE32(p + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(ReadLE32(p + 28));
    h.biClrUsed = ReadLE32(p + 32);
    h.biClrImportant = ReadLE32(p + 36);
    return h;
}

void WriteInfoHeader(uint8_t* p, const BITMAPINFOHEADER& h)
{
    WriteLE32(p, h.biSize);
    WriteLE32(p + 4, static_cast<uint32_t>(h.biWidth));
    WriteLE32(p + 8, static_cast<uint32_t>(h.biHeight));
    WriteLE16(p + 12, h.biPlanes);
    WriteLE16(p + 14, h.biBitCount);
    WriteLE32(p + 16, h.biCompression);
    WriteLE32(p + 20, h.biSizeImage);
    WriteLE32(p + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
    WriteLE32(p + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
    WriteLE32(p + 32, h.biClrUsed);
    WriteLE32(p + 36, h.biClrImportant);
}

// The checks every load makes of a header before it uses it.
bool HeaderIsSound(const BITMAPINFOHEADER& h)
{
    switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    // A negative height is allowed and means top-down rows. The limit of 256 holds for deeper
    // images too, as their headers may also announce a colour table.
    return h.biWidth > 0 && h.biHeight != 0 && h.biClrUsed <= 256 && DibStride(h.biBitCount, h.biWidth) != 0;
}

// Expects a header that passed HeaderIsSound. The height is widened before abs because -2^31 has
// no positive 32-bit counterpart. The largest product, (2^33 - 4) x 2^31, still fits in 64 bits.
uint64_t NeededBits(const BITMAPINFOHEADER& h)
{
    return DibStride(h.biBitCount, h.biWidth) * static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.biHeight)));
}

} // namespace

uint64_t DibStride(uint32_t bitCount, int64_t width)
{
    if (width <= 0 || bitCount == 0 || bitCount > 32) return 0;
    // Rounds the row's bits up to whole 32-bit words: 24 bits x 3 pixels is 72, (72 + 31) / 32 = 3
    // words, so 12 bytes.
    return ((static_cast<uint64_t>(bitCount) * static_cast<uint64_t>(width) + 31) / 32) * 4;
}

uint32_t DibColorCount(const BITMAPINFOHEADER& header)
{
    // An 8-bit header with biClrUsed 16 has a table of 16 entries, not 256, and the bits of a
    // packed DIB then start 960 bytes earlier.
    if (header.biClrUsed != 0) return header.biClrUsed;
    switch (header.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// Registering a name again replaces its entry; DIBs loaded before that keep pointing at the
// earlier bytes.
void RegisterBitmapResource(const std::string& name, const uint8_t* packedDib, size_t size)
{
    ResourceTable& table = Resources();
    std::lock_guard<std::mutex> guard(table.lock);
    table.byName[Lower(name)] = Resource{packedDib, size};
}

void RegisterBitmapResource(uint16_t id, const uint8_t* packedDib, size_t size)
{
    ResourceTable& table = Resources();
    std::lock_guard<std::mutex> guard(table.lock);
    table.byId[id] = Resource{packedDib, size};
}

// The default member initialisers have already made an empty DIB when the assignment runs.
CDIB::CDIB(const CDIB& other) { *this = other; }

// Copying m_bits as it stands would leave the copy pointing into the other DIB's block, so it is
// set again after the block is copied.
CDIB& CDIB::operator=(const CDIB& other)
{
    if (this == &other) return *this;
    m_info = other.m_info;
    m_colors = other.m_colors;
    m_bitsBlock = other.m_bitsBlock;
    m_bitsSize = other.m_bitsSize;
    m_resource = other.m_resource;
    // A resource stays shared with the program; owned bits are the copy's own.
    m_bits = other.m_resource ? other.m_bits : (other.m_bits ? m_bitsBlock.data() : nullptr);
    return *this;
}

// Create and every load call this first, which is why a failure leaves the DIB empty. It also
// means that the data given to a load must not lie in this DIB's own block.
void CDIB::Free()
{
    m_info = BITMAPINFOHEADER{};
    m_colors.clear();
    m_bitsBlock.clear();
    m_bitsBlock.shrink_to_fit();
    m_bits = nullptr;
    m_bitsSize = 0;
    m_resource = false;
}

// Checks nothing itself: the callers must have proved that the colour table and bitsSize bytes of
// bits are readable. Colours are copied even for a resource, and their number equals
// DibColorCount(info), on which GetColorCount relies.
void CDIB::Adopt(const BITMAPINFOHEADER& info, const uint8_t* colors, bool coreColors, const uint8_t* bits,
                 uint64_t bitsSize, bool resource)
{
    m_info = info;
    const uint32_t count = DibColorCount(info);
    m_colors.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Core entries have no fourth byte, so entry 2 starts at byte 6 there and at byte 8 in an
        // info table.
        const uint8_t* entry = colors + i * (coreColors ? 3 : 4);
        m_colors[i] = RGBQUAD{entry[0], entry[1], entry[2], coreColors ? uint8_t(0) : entry[3]};
    }
    m_resource = resource;
    m_bitsSize = bitsSize;
    if (resource) {
        m_bits = bits;
    } else {
        m_bitsBlock.assign(bits, bits + bitsSize);
        m_bits = m_bitsBlock.data();
    }
}

bool CDIB::Create(int32_t width, int32_t height)
{
    Free();
    if (width <= 0 || height <= 0) return false;
    BITMAPINFOHEADER info;
    info.biSize = kBitmapInfoHeaderSize;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 8;
    m_info = info;
    m_colors.resize(256);
    for (int i = 0; i < 256; ++i) m_colors[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    // Equals DibStride for 8 bits: width 5 gives (5 + 3) & ~3 = 8, so a 5 x 3 DIB has 24 bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~uint64_t(3);
    m_bitsSize = stride * static_cast<uint64_t>(height);
    m_bitsBlock.assign(m_bitsSize, 0);
    m_bits = m_bitsBlock.data();
    return true;
}

bool CDIB::LoadBmpImage(const uint8_t* data, size_t size)
{
    Free();
    // The 4 bytes beyond the file header make the header size field readable; the rest of the
    // header is checked against available below.
    if (data == nullptr || size < kBitmapFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') return false;
    const uint64_t fileSize = ReadLE32(data + 2);
    const uint64_t bitsOffset = ReadLE32(data + 10);
    const uint8_t* header = data + kBitmapFileHeaderSize;
    const uint64_t available = size - kBitmapFileHeaderSize;

    BITMAPINFOHEADER info;
    const uint32_t headerSize = ReadLE32(header);
    bool core = false;
    if (headerSize == kBitmapInfoHeaderSize && available >= kBitmapInfoHeaderSize) {
        info = ReadInfoHeader(header);
    } else if (headerSize == kBitmapCoreHeaderSize && available >= kBitmapCoreHeaderSize) {
        // The core header is converted to an info header, so the other methods know one form only.
        // Its sizes are read as unsigned 16-bit values, so the rows are always bottom-up, and
        // biClrUsed stays 0, so the bit count alone sets the colour count.
        core = true;
        info.biSize = kBitmapInfoHeaderSize;
        info.biWidth = ReadLE16(header + 4);
        info.biHeight = ReadLE16(header + 6);
        info.biPlanes = ReadLE16(header + 8);
        info.biBitCount = ReadLE16(header + 10);
    } else {
        return false;
    }
    if (!HeaderIsSound(info)) return false;

    // Uses the header size from the file, since info.biSize is 40 even for a core header. For 8
    // bits with a full table the colours end at 14 + 12 + 768 = 794 (core) or 14 + 40 + 1024 =
    // 1078 (info).
    const uint64_t colorsAt = kBitmapFileHeaderSize + headerSize;
    const uint64_t colorBytes = uint64_t(DibColorCount(info)) * (core ? 3 : 4);
    // The stated file must be within the data, and the bits within the file.
    if (colorsAt + colorBytes > size || fileSize > size || bitsOffset > fileSize) return false;
    // The bits run to the stated end of the file, so bytes after it are ignored. A stated size of
    // 0 fails either the check above or the next one.
    const uint64_t bitsSize = fileSize - bitsOffset;
    if (bitsSize < NeededBits(info)) return false;
    Adopt(info, data + colorsAt, core, data + bitsOffset, bitsSize, false);
    return true;
}

// Accepts the 40-byte header only, unlike LoadBmpImage. The output header is written on success
// alone.
bool ReadPackedDibHeader(const uint8_t* data, size_t size, BITMAPINFOHEADER& header)
{
    if (data == nullptr || size < kBitmapInfoHeaderSize || ReadLE32(data) != kBitmapInfoHeaderSize) return false;
    BITMAPINFOHEADER info = ReadInfoHeader(data);
    if (!HeaderIsSound(info)) return false;
    const uint64_t colorBytes = uint64_t(DibColorCount(info)) * 4;
    if (kBitmapInfoHeaderSize + colorBytes > size) return false;
    // The check before this one keeps the subtraction from wrapping below zero.
    if (size - kBitmapInfoHeaderSize - colorBytes < NeededBits(info)) return false;
    header = info;
    return true;
}

bool CDIB::LoadPackedDib(const uint8_t* data, size_t size)
{
    Free();
    BITMAPINFOHEADER info;
    if (!ReadPackedDibHeader(data, size, info)) return false;
    const uint64_t colorBytes = uint64_t(DibColorCount(info)) * 4;
    const uint64_t bitsSize = size - kBitmapInfoHeaderSize - colorBytes;
    Adopt(info, data + kBitmapInfoHeaderSize, false, data + kBitmapInfoHeaderSize + colorBytes, bitsSize, false);
    return true;
}

// Copies of an attached DIB share the caller's bytes as well, so those must outlive the copies
// too.
bool CDIB::AttachPackedDib(const uint8_t* data, size_t size)
{
    Free();
    BITMAPINFOHEADER info;
    if (!ReadPackedDibHeader(data, size, info)) return false;
    const uint64_t colorBytes = uint64_t(DibColorCount(info)) * 4;
    const uint64_t bitsSize = size - kBitmapInfoHeaderSize - colorBytes;
    Adopt(info, data + kBitmapInfoHeaderSize, false, data + kBitmapInfoHeaderSize + colorBytes, bitsSize, true);
    return true;
}

// The largest bitmap file read: the most pixels a picture may have (2^26) at four bytes each,
// with room for its headers and colour table.
constexpr size_t kMaxFileBytes = (size_t{256} << 20) + 65536;

bool CDIB::LoadFromFile(const std::string& path)
{
    Free();
    std::string bytes;
    // A true result from ReadWholeFile is treated as failure.
    if (platform::file::ReadWholeFile(platform::ResolvePathNoCase(platform::NativePath(path)), kMaxFileBytes,
                                      "a bitmap", bytes))
        return false;
    return LoadBmpImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool CDIB::LoadFromStream(IStream* stream)
{
    Free();
    if (stream == nullptr) return false;
    STATSTG stat;
    // The limit keeps the size within the 32-bit count passed to Read.
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize > 0xFFFFFFFFull) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize));
    ULONG read = 0;
    if (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) || read != bytes.size())
        return false;
    return LoadBmpImage(bytes.data(), bytes.size());
}

bool CDIB::LoadResource(uint16_t id)
{
    Free();
    ResourceTable& table = Resources();
    Resource found{};
    {
        // The entry is copied out under the lock, which is released before the parsing.
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.byId.find(id);
        if (it == table.byId.end()) return false;
        found = it->second;
    }
    // Loads an owned copy first to get the checks and the colour table, then drops the copied bits
    // and points at the registered ones. With 256 colours they start at 40 + 1024 = 1064.
    // m_bitsSize stays as loaded.
    if (!LoadPackedDib(found.bytes, found.size)) return false;
    m_bitsBlock.clear();
    m_bitsBlock.shrink_to_fit();
    m_bits = found.bytes + kBitmapInfoHeaderSize + m_colors.size() * 4;
    m_resource = true;
    return true;
}

bool CDIB::LoadResource(const std::string& name)
{
    Free();
    ResourceTable& table = Resources();
    Resource found{};
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.byName.find(Lower(name));
        if (it == table.byName.end()) return false;
        found = it->second;
    }
    if (!LoadPackedDib(found.bytes, found.size)) return false;
    m_bitsBlock.clear();
    m_bitsBlock.shrink_to_fit();
    m_bits = found.bytes + kBitmapInfoHeaderSize + m_colors.size() * 4;
    m_resource = true;
    return true;
}

std::vector<uint8_t> CDIB::CopyToGlobal() const
{
    if (IsEmpty()) return {};
    // Only the bytes the rows need are written; surplus bytes that a load kept after them are left
    // out.
    const uint64_t bits = NeededBits(m_info);
    std::vector<uint8_t> packed(kBitmapInfoHeaderSize + m_colors.size() * 4 + bits);
    WriteInfoHeader(packed.data(), m_info);
    uint8_t* p = packed.data() + kBitmapInfoHeaderSize;
    for (const RGBQUAD& c : m_colors) {
        *p++ = c.rgbBlue;
        *p++ = c.rgbGreen;
        *p++ = c.rgbRed;
        *p++ = c.rgbReserved;
    }
    std::copy(m_bits, m_bits + bits, p);
    return packed;
}

std::vector<uint8_t> CDIB::ToRgb(uint32_t step) const
{
    if (IsEmpty() || step == 0) return {};
    const uint64_t fullWidth = static_cast<uint64_t>(m_info.biWidth);
    const uint64_t fullHeight = static_cast<uint64_t>(std::abs(static_cast<int64_t>(m_info.biHeight)));
    // Rounds up so that a last partial step still gives a pixel: width 10 with step 4 gives 3
    // columns, taken from x = 0, 4 and 8, so x never passes the row's end.
    const uint64_t width = (fullWidth + step - 1) / step;
    const uint64_t height = (fullHeight + step - 1) / step;
    const uint64_t stride = DibStride(m_info.biBitCount, m_info.biWidth);
    const bool bottomUp = m_info.biHeight > 0;
    // Starts zeroed, and the lambda leaves a pixel untouched when its index is beyond the table,
    // which makes it black.
    std::vector<uint8_t> rgb(width * height * 3);
    auto colour = [&](uint32_t index, uint8_t* out) {
        if (index < m_colors.size()) {
            out[0] = m_colors[index].rgbRed;
            out[1] = m_colors[index].rgbGreen;
            out[2] = m_colors[index].rgbBlue;
        }
    };
    for (uint64_t outY = 0; outY < height; ++outY) {
        const uint64_t y = outY * step;
        // For a bottom-up image of height 3, output row 0 comes from stored row 2.
        const uint8_t* row = m_bits + (bottomUp ? fullHeight - 1 - y : y) * stride;
        uint8_t* out = rgb.data() + outY * width * 3;
        for (uint64_t outX = 0; outX < width; ++outX, out += 3) {
            const uint64_t x = outX * step;
            switch (m_info.biBitCount) {
            // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. With 4 bits, even
            // x takes the high half of the byte.
            case 1: colour((row[x / 8] >> (7 - x % 8)) & 1, out); break;
            case 4: colour((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F, out); break;
            case 8: colour(row[x], out); break;
            case 16: {
                uint16_t v = ReadLE16(row + x * 2);
                // Each 5-bit part is scaled to the full byte range: 31 becomes 255 and 16 becomes
                // 131.
                out[0] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
                out[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
                out[2] = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
                break;
            }
            default: { // 24 and 32 bits: blue, green, red
                const uint8_t* px = row + x * (m_info.biBitCount / 8);
                out[0] = px[2];
                out[1] = px[1];
                out[2] = px[0];
                break;
            }
            }
        }
    }
    return rgb;
}

bool CreateDibPalette(CPalette& palette, const CDIB& dib)
{
    if (dib.GetColorCount() == 0 || dib.GetColorTable() == nullptr) return false;
    palette.version = 0x300;
    // The entries are copied, so the palette stays valid after the DIB is freed.
    palette.entries.assign(dib.GetColorTable(), dib.GetColorTable() + dib.GetColorCount());
    return true;
}
