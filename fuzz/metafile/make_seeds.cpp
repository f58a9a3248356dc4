// Seeds of fuzz_metafile: two size bytes, then a placeable metafile written here, record by
// record: shapes, pens and brushes, text, clipping and regions, saved states, palettes, escapes,
// and bitmaps of every bit count and header kind in each record that carries one; plus the two
// damaged pictures of the picture window's test. The largest carries a bitmap as large as a real
// costbook picture's: a page-wide photograph, 8 by 6 inches at 150 dots an inch (1200 x 900), in
// true colour; it sets the target's max_len (scripts/run-fuzzers).
#include "FuzzSupport.h"

#include "cmake/TestEnv.h"
#include "platform/base/base.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends each value as two little-endian bytes. The list holds int so that signed and unsigned
// values can be mixed, and the cast keeps the low 16 bits: -240 becomes 0xFF10 and -1 becomes
// 0xFFFF. A 32-bit field is passed as two values, the low word first.
void Words(Bytes& out, std::initializer_list<int> words)
{
    for (int w : words) platform::AppendLE16(out, static_cast<uint16_t>(w));
}

Bytes Record(uint16_t function, std::initializer_list<int> words, const Bytes& tail = {})
{
    Bytes params;
    Words(params, words);
    params.insert(params.end(), tail.begin(), tail.end());
    // An odd tail gets a zero byte because the size below counts whole words: five bytes would
    // count as two words and leave one byte to be read as part of the next record.
    if (params.size() % 2) params.push_back(0);
    Bytes r;
    // The 3 covers the size field itself (two words) and the function number. Selecting an object
    // has one parameter word, so its record says 4.
    platform::AppendLE32(r, static_cast<uint32_t>(3 + params.size() / 2));
    platform::AppendLE16(r, function);
    r.insert(r.end(), params.begin(), params.end());
    return r;
}

// Two size bytes, the placeable header of a 2880 x 1440 box at 1440 units per inch, the metafile
// header, window origin and extent, the records and the end record.
Bytes Picture(const std::vector<Bytes>& records, int objects = 8)
{
    Bytes body;
    // Both records take 3 + 2 = 5 words, which is why the largest size starts at 5. The extent is
    // stored height first.
    for (const Bytes& r : std::vector<Bytes>{Record(0x020B, {0, 0}), Record(0x020C, {1440, 2880})})
        body.insert(body.end(), r.begin(), r.end());
    uint32_t largest = 5;
    for (const Bytes& r : records) {
        body.insert(body.end(), r.begin(), r.end());
        largest = std::max(largest, static_cast<uint32_t>(r.size() / 2));
    }
    // The end record: a size of 3 words, split into low and high word, and function 0.
    Words(body, {3, 0, 0});
    // Two elements, not forty. The fuzz target turns them into a window of 1 + 40 % 64 = 41 by 1 +
    // 20 % 64 = 21 pixels.
    Bytes out{40, 20};
    platform::AppendLE32(out, 0x9AC6CDD7);
    Words(out, {0, 0, 0, 2880, 1440, 1440});
    platform::AppendLE32(out, 0);
    uint16_t checksum = 0;
    // The checksum is the XOR of the ten words of the placeable header before it. The two size
    // bytes are no part of the picture, so it starts at offset 2, and it must run after the
    // reserved field is written and before anything else is appended. With this box and scale it
    // gives 0x5C51.
    for (size_t i = 2; i < 22; i += 2) checksum ^= static_cast<uint16_t>(out[i] | out[i + 1] << 8);
    Words(out, {checksum, 1, 9, 0x0300});
    // The size in words of the metafile proper: its 18-byte header and the body, without the size
    // bytes and the 22-byte placeable header. With no records the body is 10 + 10 + 6 bytes, so
    // the field says 22.
    platform::AppendLE32(out, static_cast<uint32_t>((18 + body.size()) / 2));
    Words(out, {objects});
    platform::AppendLE32(out, largest);
    Words(out, {0});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Builds a packed bitmap: header, masks if any, colour table, then pixels. The core form has
// 16-bit dimensions and three-byte colours; the other has 32-bit dimensions and four-byte colours.
Bytes Dib(int width, int height, int bitCount, int compression = 0, bool core = false)
{
    Bytes b;
    // Up to 8 bits a pixel the table is full: 2, 16 or 256 colours. Deeper bitmaps have none.
    const int colors = bitCount <= 8 ? 1 << bitCount : 0;
    if (core) {
        platform::AppendLE32(b, 12);
        Words(b, {width, height, 1, bitCount});
    } else {
        platform::AppendLE32(b, 40);
        platform::AppendLE32(b, static_cast<uint32_t>(width));
        platform::AppendLE32(b, static_cast<uint32_t>(height));
        Words(b, {1, bitCount});
        for (uint32_t v : {static_cast<uint32_t>(compression), 0u, 0u, 0u, 0u, 0u}) platform::AppendLE32(b, v);
        // Compression 3 says that channel masks follow the header; these are 5 bits of red, 6 of
        // green and 5 of blue, so they fit a 16-bit bitmap.
        if (compression == 3) for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) platform::AppendLE32(b, mask);
    }
    for (int i = 0; i < colors; ++i) {
        b.push_back(static_cast<uint8_t>(i * 37));
        b.push_back(static_cast<uint8_t>(i * 91));
        b.push_back(static_cast<uint8_t>(255 - i));
        if (!core) b.push_back(0);
    }
    if (compression == 1) { // 8-bit runs: a run and a literal pair per row, then the end
        for (int y = 0; y < height; ++y) {
            // At width 6 the row is 6 3 0 0: six pixels of colour 3, then the end-of-line code.
            // The run length is one byte, so the width must stay below 256.
            for (int v : {width, 3, 0, 0}) b.push_back(static_cast<uint8_t>(v));
        }
        // The pair 0 1 is the end-of-bitmap code.
        b.push_back(0);
        b.push_back(1);
        return b;
    }
    // Rows are padded to four bytes: 5 pixels take 4 bytes at 1 bit and 16 bytes at 24 bits.
    const int rowBytes = (width * bitCount + 31) / 32 * 4;
    for (int i = 0; i < rowBytes * height; ++i) b.push_back(static_cast<uint8_t>(i * 13 + 7));
    return b;
}

// Puts the same two size bytes before a stored picture and leaves its own bytes as they are, so
// that its damage reaches the target instead of being recomputed by Picture.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    Bytes size{40, 20};
    Bytes file = fuzz::ReadFile(path);
    size.insert(size.end(), file.begin(), file.end());
    return size;
}

} // namespace

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();

    // A colour is two words, low first, with red in the lowest byte: 0x00FF, 0x0000 is pure red.
    const Bytes pen = Record(0x02FA, {0, 30, 0, 0x00FF, 0x0000});        // CreatePenIndirect
    const Bytes brush = Record(0x02FC, {0, 0x8000, 0x0020, 0});          // CreateBrushIndirect
    const Bytes hatch = Record(0x02FC, {2, 0x00FF, 0, 3});
    // Created objects take the lowest free slot, so the pen is object 0 and the brush object 1
    // when they are selected. Most parameters run backwards: the rectangle is bottom 1000, right
    // 2000, top 100, left 100.
    seeds.Add("shapes", Picture({pen, Record(0x012D, {0}), brush, Record(0x012D, {1}), Record(0x0106, {2}),
                                 Record(0x041B, {1000, 2000, 100, 100}), Record(0x0418, {1400, 2800, 800, 1600}),
                                 Record(0x061C, {200, 200, 1300, 1200, 900, 300}),
                                 Record(0x0817, {100, 100, 700, 700, 1000, 1000, 0, 0}),
                                 Record(0x081A, {200, 2000, 800, 2600, 1200, 2400, 400, 1800}),
                                 Record(0x0830, {300, 300, 900, 900, 1300, 1300, 100, 100}),
                                 Record(0x0214, {10, 10}), Record(0x0213, {1400, 2800}),
                                 Record(0x041F, {0x00FF, 0, 700, 1400})}));
    // Point lists, unlike the other coordinates, are x before y. The last record holds 2 polygons
    // of 3 and 4 points, so 14 coordinates must follow the three counts.
    seeds.Add("polygons", Picture({pen, Record(0x012D, {0}), hatch, Record(0x012D, {1}),
                                   Record(0x0324, {4, 0, 0, 2880, 0, 2880, 1440, 0, 1440}),
                                   Record(0x0325, {3, 10, 10, 1000, 1400, 2000, 10}),
                                   Record(0x0538, {2, 3, 4, 0, 0, 500, 0, 250, 500, 600, 600, 900, 600, 900, 900,
                                                   600, 900})}));
    // The face name field is 32 bytes here, and the zeros after the name end it.
    Bytes face(32, 0);
    const std::string arial = "Arial";
    std::copy(arial.begin(), arial.end(), face.begin());
    // Height -240 at 1440 units an inch is a 12-point font. The longer text record says 6
    // characters, so it carries six bytes of text and then six spacings of 100, each a
    // little-endian pair.
    seeds.Add("text", Picture({Record(0x02FB, {-240, 0, 0, 0, 700, 0x0100, 0, 0, 0}, face), Record(0x012D, {0}),
                               Record(0x0209, {0x00FF, 0}), Record(0x0201, {0xFFFF, 0x00FF}), Record(0x0102, {2}),
                               Record(0x012E, {24}), Record(0x0521, {5}, {'P', 'r', 'i', 'c', 'e', 0}),
                               Record(0x0214, {0, 0}),
                               Record(0x0A32, {700, 100, 6, 4, 0, 0, 2880, 1440}, {'C', 'o', 's', 't', 's', ' ',
                                                                                     100, 0, 100, 0, 100, 0, 100, 0,
                                                                                     100, 0, 100, 0})}));
    // The restore of -1 takes back the most recent save, so the mapping and clipping set in
    // between no longer apply to the records after it.
    seeds.Add("states", Picture({Record(0x001E, {}), Record(0x0103, {8}), Record(0x020E, {100, 200}),
                                 Record(0x020D, {10, 10}), Record(0x0410, {2, 1, 3, 1}), Record(0x020F, {5, 5}),
                                 Record(0x0416, {1000, 2000, 100, 100}), Record(0x0415, {600, 600, 300, 300}),
                                 Record(0x041B, {1400, 2800, 0, 0}), Record(0x0127, {-1}), Record(0x0104, {7}),
                                 Record(0x061D, {0x0062, 0x00F0, 500, 500, 0, 0}),
                                 Record(0x0626, {15, 4}, {'t', 'e', 's', 't'})}));
    // Each palette entry is two words holding red, green, blue and flag bytes: the three are red,
    // green and blue.
    seeds.Add("palette", Picture({Record(0x00F7, {0x0300, 3, 0x00FF, 0, 0xFF00, 0, 0, 0x00FF}),
                                  Record(0x0234, {0}), Record(0x0035, {}), Record(0x01F0, {0})}));
    seeds.Add("region", Picture({brush, Record(0x06FF, {0, 6, 0, 0, 0, 1, 34, 1, 0, 0, 1000, 1000, 2, 0, 1000, 0,
                                                       500}),
                                 Record(0x012C, {1}), Record(0x0228, {1, 0}), Record(0x012A, {1}),
                                 Record(0x0429, {1, 0, 2, 2})}));
    // One picture for each bit count, so that every colour table size and row layout is covered.
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        Bytes dib = Dib(5, 3, bits);
        Bytes params;
        Words(params, {0x0020, 0x00CC, 0, 3, 5, 0, 0, 1440, 2880, 0, 0});
        params.insert(params.end(), dib.begin(), dib.end());
        Bytes r;
        // No padding is needed here: headers, four-byte colours and padded rows are all even in
        // length. At 1 bit the bitmap is 40 + 8 + 12 bytes, the parameters 82, and the size 3 + 41
        // = 44 words.
        platform::AppendLE32(r, static_cast<uint32_t>(3 + params.size() / 2));
        platform::AppendLE16(r, 0x0F43);
        r.insert(r.end(), params.begin(), params.end());
        seeds.Add("stretchdib_" + std::to_string(bits), Picture({r}));
    }
    for (const auto& [width, height] : {std::pair{100, 100}, {1200, 900}}) {
        // Pictures with one true-colour bitmap: over 30 KB, as small real pictures are, and the
        // page-wide photograph.
        Bytes dib = Dib(width, height, 24);
        Bytes params;
        // The source height comes before the width. The large picture's record is 1,620,034 words,
        // so its size needs both halves of the 32-bit field.
        Words(params, {0x0020, 0x00CC, 0, height, width, 0, 0, 1440, 2880, 0, 0});
        params.insert(params.end(), dib.begin(), dib.end());
        Bytes r;
        platform::AppendLE32(r, static_cast<uint32_t>(3 + params.size() / 2));
        platform::AppendLE16(r, 0x0F43);
        r.insert(r.end(), params.begin(), params.end());
        seeds.Add("stretchdib_" + std::to_string(width) + "x" + std::to_string(height), Picture({r}));
    }
    // This record has no colour-usage word between the raster operation and the source size,
    // unlike the stretchdib ones.
    seeds.Add("dibstretchblt_rle8", Picture({Record(0x0B41, {0x0020, 0x00CC, 4, 6, 0, 0, 1440, 2880, 0, 0},
                                                    Dib(6, 4, 8, 1))}));
    // The second record has no bitmap. Its 3 + 9 = 12 words equal the high byte of the function
    // number plus 3, which is how the format marks that form.
    seeds.Add("dibbitblt_core", Picture({Record(0x0940, {0x0020, 0x00CC, 0, 0, 4, 4, 100, 100}, Dib(4, 4, 4, 0, true)),
                                         Record(0x0940, {0x0042, 0, 0, 0, 0, 0, 20, 20, 0})}));
    seeds.Add("setdibits_masks", Picture({Record(0x0D33, {0, 2, 0, 0, 0, 2, 3, 0, 0}, Dib(3, 2, 16, 3))}));
    // The bitmap brush is the only object, so it is slot 0, and the rectangle that it fills covers
    // the whole box.
    seeds.Add("pattern_brush", Picture({Record(0x0142, {5, 0}, Dib(8, 8, 1)), Record(0x012D, {0}),
                                        Record(0x041B, {1440, 2880, 0, 0})}));
    seeds.Add("stretchdib_top_down", Picture({Record(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 700, 700, 0, 0},
                                                     Dib(2, -2, 24))}));
    seeds.Add("damaged_header_size_2", FileBytes(TestEnv("PICTURE_FIXTURES", "/stretchdib_header_size_2.wmf")));
    seeds.Add("slow_width_minus_1", FileBytes(TestEnv("PICTURE_FIXTURES", "/dibstretchblt_width_minus_1.wmf")));
    return seeds.Done();
}
