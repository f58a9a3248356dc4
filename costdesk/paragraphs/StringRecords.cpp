/*
 * Packs a text into one buffer and writes it with a single call, and reads it back only after the
 * stored count has been checked against the bytes left in the file. Both functions work from the
 * file's current position and move it past the record, so records are read back in the order they
 * were written.
 */
#include "costdesk/paragraphs/StringRecords.h"

#include "platform/base/base.h"

#include <bit>
#include <vector>

namespace {

[[noreturn]] void EndOfFile() { throw CFileException(CFileException::endOfFile, -1, std::string()); }

} // namespace

void WriteBstrToFile(CFile& file, const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(4 + (text.size() + 1) * 2);
    // The stored count includes the terminator: "AB" gives count 3 and 4 + 3 * 2 = 10 bytes.
    platform::AppendLE32(bytes, static_cast<uint32_t>(text.size() + 1));
    for (char16_t c : text) platform::AppendLE16(bytes, c);
    platform::AppendLE16(bytes, 0);
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

void ReadBstrFromFile(CFile& file, std::u16string& text)
{
    uint8_t countBytes[4];
    if (file.Read(countBytes, 4) != 4) EndOfFile();
    const uint32_t count = platform::ReadLE32(countBytes);
    if (count == 0) {
        text.clear();
        return;
    }
    // Widened first, because a count of 0x80000000 doubled in 32 bits would wrap to 0 and pass the
    // check below.
    const uint64_t size = static_cast<uint64_t>(count) * 2;
    const uint64_t length = file.GetLength(), position = file.GetPosition();
    // The position is compared first, since length - position is unsigned and would wrap if the
    // position lay past the end.
    if (size > 0xFFFFFFFFu || position > length || size > length - position) EndOfFile();
    // Read straight into the text, the terminator with it; the units are little-endian.
    std::u16string read(count, u'\0');
    if (file.Read(read.data(), static_cast<UINT>(size)) != size) EndOfFile();
    read.pop_back();
    if constexpr (std::endian::native != std::endian::little)
        for (char16_t& c : read) c = static_cast<char16_t>(platform::ReadLE16(reinterpret_cast<const uint8_t*>(&c)));
    text = std::move(read);
}
