// Writes the sample costbook's picture book: an old-style resource library (NE file) beside the
// book, holding the two pictures its pages name. Picture 1 is a placeable metafile drawn here,
// the framing elevation of a stud wall with a window opening; picture 2 is a JPEG drawn here, a
// brick wall in running bond. The pictures are drawn from fixed numbers, so every build writes
// the same file.
//
//   make_picture_book OUT.ibk
#include "plugins/extract/tests/NeWriter.h"

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// ---- picture 1: a placeable metafile ----

// Records of a Windows metafile, in the order they are written; objects (pens, brushes, fonts)
// take the lowest free slot of the object table, as the players number them.
class Metafile {
public:
    void Record(uint16_t function, const std::vector<uint16_t>& params)
    {
        const auto words = static_cast<uint32_t>(3 + params.size());
        platform::AppendLE32(m_records, words);
        platform::AppendLE16(m_records, function);
        for (uint16_t p : params) platform::AppendLE16(m_records, p);
        if (words > m_largest) m_largest = words;
    }
    static uint16_t Word(int value) { return static_cast<uint16_t>(static_cast<int16_t>(value)); }

    void WindowExtent(int width, int height)
    {
        Record(0x020B, {0, 0});                       // SetWindowOrg
        Record(0x020C, {Word(height), Word(width)}); // SetWindowExt
        Record(0x0102, {1});                          // SetBkMode: transparent
    }
    int Pen(uint32_t colour, int width)
    {
        Record(0x02FA, {0, Word(width), 0, static_cast<uint16_t>(colour), static_cast<uint16_t>(colour >> 16)});
        return Take();
    }
    int Brush(uint32_t colour)
    {
        Record(0x02FC, {0, static_cast<uint16_t>(colour), static_cast<uint16_t>(colour >> 16), 0});
        return Take();
    }
    int Font(int height, int weight, const std::string& face)
    {
        std::vector<uint16_t> params = {Word(-height), 0, 0, 0, Word(weight), 0, 0, 0, 0};
        std::string name = face;
        name.resize(32, '\0');
        for (size_t i = 0; i < name.size(); i += 2)
            params.push_back(static_cast<uint16_t>(static_cast<uint8_t>(name[i]) | static_cast<uint8_t>(name[i + 1]) << 8));
        Record(0x02FB, params);
        return Take();
    }
    void Select(int object) { Record(0x012D, {Word(object)}); }
    void Delete(int object)
    {
        Record(0x01F0, {Word(object)});
        m_used[static_cast<size_t>(object)] = false;
    }
    void Rectangle(int left, int top, int right, int bottom)
    {
        Record(0x041B, {Word(bottom), Word(right), Word(top), Word(left)});
    }
    void Line(int x1, int y1, int x2, int y2)
    {
        Record(0x0214, {Word(y1), Word(x1)}); // MoveTo
        Record(0x0213, {Word(y2), Word(x2)}); // LineTo
    }
    void Text(int x, int y, uint32_t colour, const std::string& text)
    {
        Record(0x0209, {static_cast<uint16_t>(colour), static_cast<uint16_t>(colour >> 16)}); // SetTextColor
        std::vector<uint16_t> params = {static_cast<uint16_t>(text.size())};
        std::string padded = text;
        if (padded.size() % 2) padded.push_back('\0');
        for (size_t i = 0; i < padded.size(); i += 2)
            params.push_back(static_cast<uint16_t>(static_cast<uint8_t>(padded[i]) | static_cast<uint8_t>(padded[i + 1]) << 8));
        params.push_back(Word(y));
        params.push_back(Word(x));
        Record(0x0521, params); // TextOut
    }

    // The placeable header, the standard header and the records, ended by the EOF record.
    std::vector<uint8_t> Build(int width, int height, int unitsPerInch)
    {
        Record(0x0000, {});
        std::vector<uint8_t> out;
        platform::AppendLE32(out, 0x9AC6CDD7);
        platform::AppendLE16(out, 0);
        for (int v : {0, 0, width, height}) platform::AppendLE16(out, Word(v));
        platform::AppendLE16(out, Word(unitsPerInch));
        platform::AppendLE32(out, 0);
        uint16_t checksum = 0;
        for (size_t i = 0; i < 20; i += 2) checksum ^= platform::ReadLE16(out.data() + i);
        platform::AppendLE16(out, checksum);
        platform::AppendLE16(out, 1);      // in memory
        platform::AppendLE16(out, 9);      // header words
        platform::AppendLE16(out, 0x0300); // version
        platform::AppendLE32(out, static_cast<uint32_t>((18 + m_records.size()) / 2));
        platform::AppendLE16(out, static_cast<uint16_t>(m_used.size()));
        platform::AppendLE32(out, m_largest);
        platform::AppendLE16(out, 0);
        out.insert(out.end(), m_records.begin(), m_records.end());
        return out;
    }

private:
    int Take()
    {
        for (size_t i = 0; i < m_used.size(); ++i) {
            if (!m_used[i]) {
                m_used[i] = true;
                return static_cast<int>(i);
            }
        }
        m_used.push_back(true);
        return static_cast<int>(m_used.size() - 1);
    }

    std::vector<uint8_t> m_records;
    std::vector<bool> m_used;
    uint32_t m_largest = 3;
};

constexpr uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r | g << 8 | b << 16); }

// A 12' stud wall, 8' high, studs at 16" on centre, with a 3'-0" x 4'-0" window opening under a
// doubled 2x10 header. One drawing unit is a tenth of an inch of wall; the drawing starts 12" in
// from the left and has room for its labels.
std::vector<uint8_t> FramingElevation()
{
    constexpr int kScale = 10;                  // units per inch of wall
    constexpr int kLeft = 120, kTop = 180;      // margins, in units
    constexpr int kWall = 144 * kScale, kHeight = 97 * kScale;
    constexpr int kWidth = kLeft + kWall + 120, kTotalHeight = kTop + kHeight + 260;
    auto x = [](double inches) { return kLeft + static_cast<int>(inches * kScale + 0.5); };
    auto y = [](double inchesFromFloor) { return kTop + kHeight - static_cast<int>(inchesFromFloor * kScale + 0.5); };

    Metafile m;
    m.WindowExtent(kWidth, kTotalHeight);
    const int outline = m.Pen(Rgb(92, 58, 28), 3);
    const int lumber = m.Brush(Rgb(226, 190, 140));
    const int header = m.Brush(Rgb(205, 160, 100));
    m.Select(outline);
    m.Select(lumber);

    auto member = [&](double left, double bottom, double width, double height) {
        m.Rectangle(x(left), y(bottom + height), x(left + width), y(bottom));
    };
    // Plates: one bottom plate, two top plates (1-1/2" each).
    member(0, 0, 144, 1.5);
    member(0, 94.5, 144, 1.5);
    member(0, 96, 144, 1.5);
    // The opening: rough opening 36" wide from 40" to 76", sill at 36", header 2x10 (9-1/4").
    const double openLeft = 40.0, openRight = 76.0, sill = 36.0, headBottom = 82.0;
    // Studs at 16" on centre, except where the opening is; end studs at both ends.
    for (double centre = 0.75; centre <= 144.0; centre += 16.0) {
        const double left = centre > 143.0 ? 142.5 : centre - 0.75 < 0 ? 0 : centre - 0.75;
        if (left + 1.5 > openLeft - 3.0 && left < openRight + 3.0) {
            // Cripples above the header and below the sill keep the layout.
            member(left, headBottom + 9.25, 1.5, 94.5 - headBottom - 9.25);
            member(left, 1.5, 1.5, sill - 3.0 - 1.5);
            continue;
        }
        member(left, 1.5, 1.5, 93.0);
    }
    // King and jack studs each side, sill (doubled) and header.
    member(openLeft - 3.0, 1.5, 1.5, 93.0);
    member(openLeft - 1.5, 1.5, 1.5, headBottom - 1.5);
    member(openRight + 1.5, 1.5, 1.5, 93.0);
    member(openRight, 1.5, 1.5, headBottom - 1.5);
    member(openLeft, sill - 3.0, openRight - openLeft, 1.5);
    member(openLeft, sill - 1.5, openRight - openLeft, 1.5);
    m.Select(header);
    member(openLeft - 1.5, headBottom, openRight - openLeft + 3.0, 9.25);

    // Labels and the stud spacing dimension.
    const int font = m.Font(44, 400, "Arial");
    const int bold = m.Font(56, 700, "Arial");
    const uint32_t ink = Rgb(30, 30, 30);
    m.Select(bold);
    m.Text(kLeft, 40, ink, "Wall framing, 2x4 @ 16\" o.c., 8' high");
    m.Select(font);
    m.Text(kLeft, 120, ink, "Double top plate");
    m.Text(x(openLeft) + 20, y(headBottom + 9.25) + 22, ink, "Header, 2-2x10");
    m.Text(x(openLeft) + 20, y(sill + 24.0), ink, "Rough opening");
    m.Text(x(openLeft) + 20, y(sill + 18.0), ink, "3'-0\" x 4'-0\"");
    m.Text(x(openLeft) + 20, y(sill + 8.0), ink, "Sill, 2x4 doubled");
    m.Text(kLeft, y(0) + 30, ink, "Bottom plate, 2x4 (2x6 treated sill on concrete)");
    const int dimension = m.Pen(Rgb(30, 30, 30), 2);
    m.Select(dimension);
    const int dimY = y(0) + 170;
    m.Line(x(0.75), dimY, x(16.75), dimY);
    m.Line(x(0.75), dimY - 25, x(0.75), dimY + 25);
    m.Line(x(16.75), dimY - 25, x(16.75), dimY + 25);
    m.Text(x(4.0), dimY - 70, ink, "16\" o.c.");
    m.Line(x(0), dimY + 60, x(144), dimY + 60);
    m.Line(x(0), dimY + 35, x(0), dimY + 85);
    m.Line(x(144), dimY + 35, x(144), dimY + 85);
    m.Text(x(66.0), dimY + 75, ink, "12'-0\"");
    m.Select(outline);
    m.Delete(dimension);
    m.Delete(bold);
    m.Delete(font);
    m.Delete(header);
    return m.Build(kWidth, kTotalHeight, 400);
}

// ---- picture 2: a JPEG ----

// A small deterministic generator, so the picture is the same on every build.
struct Noise {
    uint32_t state = 0x2545F491u;
    int Next(int range)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(range));
    }
};

// Modular brick (7-5/8" x 2-1/4" with 3/8" joints) in running bond, eight pixels an inch: each
// brick a red of its own with a little texture, in grey mortar.
std::vector<uint8_t> BrickWall()
{
    constexpr int kWidth = 512, kHeight = 336;
    constexpr int kBrick = 61, kCourse = 18, kJoint = 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    Noise noise;
    std::vector<int> tone((kWidth / (kBrick + kJoint) + 3) * (kHeight / (kCourse + kJoint) + 2));
    for (int& t : tone) t = noise.Next(60);
    for (int py = 0; py < kHeight; ++py) {
        const int course = py / (kCourse + kJoint);
        const int inCourse = py % (kCourse + kJoint);
        const int offset = course % 2 ? (kBrick + kJoint) / 2 : 0;
        for (int px = 0; px < kWidth; ++px) {
            const int shifted = px + offset;
            const int index = shifted / (kBrick + kJoint);
            const int inBrick = shifted % (kBrick + kJoint);
            uint8_t* rgb = &pixels[(static_cast<size_t>(py) * kWidth + px) * 3];
            const int grain = noise.Next(18);
            if (inCourse >= kCourse || inBrick >= kBrick) {
                rgb[0] = static_cast<uint8_t>(178 + grain);
                rgb[1] = static_cast<uint8_t>(172 + grain);
                rgb[2] = static_cast<uint8_t>(160 + grain);
                continue;
            }
            const int t = tone[static_cast<size_t>(course * (kWidth / (kBrick + kJoint) + 3) + index)];
            // Lighter along the top edge, darker along the bottom, as laid brick catches light.
            const int shade = inCourse < 2 ? 18 : inCourse > kCourse - 3 ? -22 : 0;
            rgb[0] = static_cast<uint8_t>(std::clamp(140 + t + shade + grain, 0, 255));
            rgb[1] = static_cast<uint8_t>(std::clamp(52 + t / 3 + shade + grain / 2, 0, 255));
            rgb[2] = static_cast<uint8_t>(std::clamp(38 + t / 4 + shade + grain / 2, 0, 255));
        }
    }

    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[static_cast<size_t>(info.next_scanline) * kWidth * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_book OUT.ibk\n");
        return 2;
    }
    netest::NeWriter book;
    book.moduleName = "SAMPLEPICTURES";
    book.types = {
        {0, "ALDUSWMF", {{netest::kIntegerId | 1, "", FramingElevation()}}},
        {0, "JPEG", {{netest::kIntegerId | 2, "", BrickWall()}}},
    };
    const std::vector<uint8_t> bytes = book.Build();
    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_picture_book: %s could not be written\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "make_picture_book: %s could not be written\n", path.c_str());
        return 1;
    }
    return 0;
}
