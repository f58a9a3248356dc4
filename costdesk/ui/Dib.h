// Device-independent bitmaps: the BMP layout (info header, colour table, bits) held in memory,
// loaded from BMP file images, packed DIBs, files, streams and the bitmaps the build embeds into
// the program, and handed to the clipboard as a packed DIB. Drawing is in DibWx.h.
//
// Every load is of outside data and is checked before anything is copied: header size 40 or 12,
// bit count 1, 4, 8, 16, 24 or 32, width above 0, height not 0, at most 256 colours, the bits
// inside the data and at least stride x |height| of them, sizes in 64 bits. A load that fails
// leaves the DIB empty; nothing is read past the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IStream;

constexpr size_t kBitmapFileHeaderSize = 14;
constexpr size_t kBitmapInfoHeaderSize = 40;
constexpr size_t kBitmapCoreHeaderSize = 12;
// The header block the DIB allocates: an info header and room for 256 colour entries.
constexpr size_t kDibHeaderBlockSize = kBitmapInfoHeaderSize + 256 * 4;

struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // negative: rows stored top-down
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

struct RGBQUAD {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

// A logical palette: one entry per colour of a DIB's table. GTK shows true colour only, so a
// palette is kept for the callers that ask, and realizing it changes nothing.
struct CPalette {
    uint16_t version = 0;
    std::vector<RGBQUAD> entries; // red, green, blue; flags 0
    bool IsEmpty() const { return entries.empty(); }
};

// Bytes per row of bits: rows are padded to 32 bits. 0 when the product does not fit.
uint64_t DibStride(uint32_t bitCount, int64_t width);

// The colour count a header implies: 2, 16 or 256 by bit count (0 for deeper images), replaced
// by a non-zero biClrUsed.
uint32_t DibColorCount(const BITMAPINFOHEADER& header);

// Bitmaps built into the program, found by name (without regard to case) or by number. The
// bytes are packed DIBs that live as long as the program; RegisterBitmapResource keeps a pointer.
void RegisterBitmapResource(const std::string& name, const uint8_t* packedDib, size_t size);
void RegisterBitmapResource(uint16_t id, const uint8_t* packedDib, size_t size);

class CDIB {
public:
    CDIB() = default;
    CDIB(const CDIB& other);
    CDIB& operator=(const CDIB& other);
    CDIB(CDIB&&) noexcept = default;
    CDIB& operator=(CDIB&&) noexcept = default;
    virtual ~CDIB() = default;

    // An 8-bit DIB with a grey colour table (entry i = i, i, i) and zeroed bits of
    // ((width + 3) & ~3) x height bytes.
    virtual bool Create(int32_t width, int32_t height);
    // The whole file as a BMP file image.
    virtual bool LoadFromFile(const std::string& path);
    // A packed DIB: 40-byte info header, colour table, bits.
    virtual bool LoadPackedDib(const uint8_t* data, size_t size);
    // A packed DIB read where it lies, checked as LoadPackedDib checks it: the DIB points at the
    // caller's bytes, which must outlive it, and never frees them.
    bool AttachPackedDib(const uint8_t* data, size_t size);
    // The whole stream as a BMP file image; false on a read error, a short read or a stream
    // larger than 32 bits.
    virtual bool LoadFromStream(IStream* stream);
    // A bitmap the build embedded, by number or by name. The DIB points at the program's bytes
    // and never frees them.
    virtual bool LoadResource(uint16_t id);
    virtual bool LoadResource(const std::string& name);
    // A BMP file image: 14-byte file header ("BM", file size, bits offset), then an info or core
    // header, the colour table and the bits.
    virtual bool LoadBmpImage(const uint8_t* data, size_t size);

    int32_t GetWidth() const { return IsEmpty() ? 0 : m_info.biWidth; }
    int32_t GetHeight() const { return IsEmpty() ? 0 : m_info.biHeight; }
    uint32_t GetColorCount() const { return IsEmpty() ? 0 : DibColorCount(m_info); }
    bool IsEmpty() const { return m_bits == nullptr; }
    bool IsResource() const { return m_resource; }
    void Free();

    const BITMAPINFOHEADER& GetInfoHeader() const { return m_info; }
    // The colour table (GetColorCount() entries) and the bits (GetBitsSize() bytes).
    const RGBQUAD* GetColorTable() const { return m_colors.empty() ? nullptr : m_colors.data(); }
    const uint8_t* GetBits() const { return m_bits; }
    uint64_t GetBitsSize() const { return m_bitsSize; }

    // The packed DIB for the clipboard: info header, colour table and stride x |height| bytes of
    // bits. Empty when the DIB is.
    std::vector<uint8_t> CopyToGlobal() const;

    // The picture as top-down rows of red, green, blue bytes (width x |height| x 3). Colours
    // beyond the table read as black; 16-bit images are 5-5-5, 32-bit ones blue, green, red, unused.
    // With a step above 1, every step-th pixel of every step-th row: a picture reduced to
    // ceil(width / step) x ceil(|height| / step).
    std::vector<uint8_t> ToRgb(uint32_t step = 1) const;

private:
    // Takes a checked header, its colour table (4-byte entries, or 3-byte ones from a core
    // header) and its bits; copies the bits unless the DIB is to point at a resource.
    void Adopt(const BITMAPINFOHEADER& info, const uint8_t* colors, bool coreColors, const uint8_t* bits,
               uint64_t bitsSize, bool resource);

    BITMAPINFOHEADER m_info{};
    std::vector<RGBQUAD> m_colors;
    std::vector<uint8_t> m_bitsBlock; // the bits when the DIB owns them
    const uint8_t* m_bits = nullptr;
    uint64_t m_bitsSize = 0;
    bool m_resource = false;
};

// The checked header of a packed DIB, as LoadPackedDib checks it (bits present included), without
// copying anything; false when the DIB would not load.
bool ReadPackedDibHeader(const uint8_t* data, size_t size, BITMAPINFOHEADER& header);

// A palette with one entry per colour of the DIB's table; false (palette unchanged) when the DIB
// has no colour table.
bool CreateDibPalette(CPalette& palette, const CDIB& dib);
