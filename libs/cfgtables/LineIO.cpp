#include "libs/cfgtables/LineIO.h"

#include <cstring>

namespace cfgtables {

bool ReadTextLine(CFile& file, std::string& line)
{
    constexpr UINT kPiece = 128;
    line.clear();
    // The line collects in a string whose capacity doubles from 500 bytes, so a line of any
    // length costs time in proportion to it.
    line.reserve(500);
    ULONGLONG start = file.GetPosition();
    unsigned char piece[kPiece];
    for (;;) {
        UINT n = file.Read(piece, kPiece);
        for (UINT i = 0; i < n; ++i) {
            if (piece[i] != '\r' && piece[i] != '\n') continue;
            ULONGLONG after = line.size() + i + 1;
            if (piece[i] == '\r') {
                if (i + 1 < n) {
                    if (piece[i + 1] == '\n') ++after;
                } else if (n == kPiece) {
                    // The CR ends this piece; the LF of a CR LF may open the next one.
                    unsigned char next = 0;
                    if (file.Read(&next, 1) == 1 && next == '\n') ++after;
                }
            }
            line.append(reinterpret_cast<const char*>(piece), i);
            file.Seek(static_cast<LONGLONG>(start + after), CFile::begin);
            return !line.empty();
        }
        line.append(reinterpret_cast<const char*>(piece), n);
        if (n < kPiece) return !line.empty();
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
