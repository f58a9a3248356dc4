#include "libs/cfgtables/LineIO.h"

#include "libs/commonutil/GrowableBuffer.h"

#include <cstring>

namespace cfgtables {

bool ReadTextLine(CFile& file, std::string& line)
{
    constexpr UINT kPiece = 128;
    line.clear();
    ULONGLONG start = file.GetPosition();
    CGrowableBuffer buffer(500, 500);
    unsigned char piece[kPiece];
    for (;;) {
        UINT n = file.Read(piece, kPiece);
        unsigned long scanFrom = buffer.GetSize();
        buffer.AddData(piece, n);
        unsigned long size = 0;
        const unsigned char* data = buffer.GetData(size);
        for (unsigned long i = scanFrom; i < size; ++i) {
            if (data[i] != '\r' && data[i] != '\n') continue;
            unsigned long after = i + 1;
            if (data[i] == '\r') {
                if (i + 1 < size) {
                    if (data[i + 1] == '\n') after = i + 2;
                } else if (n == kPiece) {
                    // The CR ends this piece; the LF of a CR LF may open the next one.
                    unsigned char next = 0;
                    if (file.Read(&next, 1) == 1 && next == '\n') after = i + 2;
                }
            }
            line.assign(reinterpret_cast<const char*>(data), i);
            file.Seek(static_cast<LONGLONG>(start + after), CFile::begin);
            return !line.empty();
        }
        if (n < kPiece) {
            line.assign(reinterpret_cast<const char*>(data), size);
            return !line.empty();
        }
    }
}

void WriteText(CFile& file, const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    if (!out.empty()) file.Write(out.data(), static_cast<UINT>(out.size()));
}

} // namespace cfgtables
