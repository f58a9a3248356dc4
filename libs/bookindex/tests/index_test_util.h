// Test helpers: temporary folders and a plain reader of written index files.
#pragma once

#include "libs/bookindex/IndexCreation.h"
#include "libs/bookindex/IndexLineCodec.h"
#include "platform/base/base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bookindex_test {

// The bytes a buffer holds.
inline std::string BufferBytes(const CGrowableBuffer& b)
{
    // An empty buffer yields an empty string without its data pointer being used.
    return b.GetSize() ? std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize()) : std::string();
}

inline std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the CR LF pairs that ParseIndex searches for. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Owns a fresh folder for one test and deletes it with its contents at scope end, so objects
// holding files open in it belong after it, to be destroyed first.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bookindex-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable,
        // null-terminated copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        // A throwing constructor runs no destructor, so remove_all is not reached with an unset
        // path.
        if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = buf.data();
    }
    ~TempDir()
    {
        // The error_code overload reports failure without throwing, as a destructor must not let
        // an exception out.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// An index file taken apart without the reader classes.
struct ParsedIndex {
    std::string headerText;
    uint16_t headerSize = 0, version = 0;
    uint32_t n = 0, a = 0, b = 0;
    std::vector<DecodedIndexLine> lines;
    std::vector<std::pair<uint32_t, uint32_t>> lineBounds; // start, LF offset
    std::vector<uint32_t> table;
};

inline ParsedIndex ParseIndex(const std::string& bytes)
{
    ParsedIndex out;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t crlf = bytes.find("\r\n");
    EXPECT_NE(crlf, std::string::npos);
    out.headerText = bytes.substr(0, crlf);
    // With empty header text crlf is 0, so h is 2 and the lines start at 18.
    const size_t h = crlf + 2;
    EXPECT_GE(bytes.size(), h + 16);
    out.headerSize = platform::ReadBE16(data + h);
    out.version = platform::ReadBE16(data + h + 2);
    out.n = platform::ReadBE32(data + h + 4);
    out.a = platform::ReadBE32(data + h + 8);
    out.b = platform::ReadBE32(data + h + 12);
    size_t p = h + 16;
    while (p < out.a) {
        size_t end = bytes.find("\r\n", p);
        // The terminator must lie wholly before the table. Going on after npos would wrap p round
        // to 1 and repeat the loop.
        if (end == std::string::npos || end + 2 > out.a) {
            ADD_FAILURE() << "line at " << p << " runs past the offset table";
            break;
        }
        DecodedIndexLine line;
        IndexLineCodec::ReadLine(data, static_cast<uint32_t>(p), static_cast<uint32_t>(end + 1), line);
        out.lines.push_back(line);
        // A ten-byte line at 20 has its CR at 30 and is recorded as {20, 31}.
        out.lineBounds.emplace_back(static_cast<uint32_t>(p), static_cast<uint32_t>(end + 1));
        p = end + 2;
    }
    for (size_t q = out.a; q + 4 <= bytes.size() && q < out.b; q += 4) out.table.push_back(platform::ReadBE32(data + q));
    return out;
}

inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // An unsigned byte keeps c >> 4 within 0 to 15, where a negative char would index before the
    // digits.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Writes an index through the creation exports; fill adds the entries.
inline std::string BuildIndex(const TempDir& dir, const std::string& name, const std::function<void(DWORD)>& fill)
{
    const std::string path = dir.File(name);
    // The expectations are non-fatal, so the handle is destroyed even when an earlier step fails.
    const DWORD h = CreateIndexer();
    EXPECT_EQ(CreateNewIndexFileA(h, path, true), S_OK);
    fill(h);
    EXPECT_EQ(FinalizeIndex(h), S_OK);
    EXPECT_EQ(DestroyIndexer(h), S_OK);
    return path;
}

} // namespace bookindex_test
