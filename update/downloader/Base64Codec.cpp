/*
 * Turns bytes into base64 text and back, three bytes to four characters at a time. A group is
 * gathered into one 24-bit number whose six-bit slices index the alphabet; decoding finds the
 * slices again through ValueOf and cuts the number into bytes. Neither direction keeps state
 * between calls.
 */
#include "update/downloader/Base64Codec.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string Base64Codec::Encode(std::string_view data)
{
    std::string out;
    // Four characters for each started group of three: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                           static_cast<uint8_t>(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left gives two characters and two padding signs: 0x41 has the slices 16 and 16, so
    // "QQ==".
    if (const size_t rest = data.size() - i; rest > 0) {
        uint32_t v = static_cast<uint8_t>(data[i]) << 16;
        if (rest == 2) v |= static_cast<uint8_t>(data[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool Base64Codec::Decode(std::string_view text, std::string& data)
{
    data.clear();
    std::string significant;
    for (char c : text) {
        if ((c >= 7 && c <= 13) || c == ' ') continue;
        significant += c;
    }
    if (significant.size() % 4 != 0) return false;
    for (size_t i = 0; i < significant.size(); i += 4) {
        const bool last = i + 4 == significant.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = significant[i + k];
            // Padding counts only in the last two places of the last group; elsewhere "=" reaches
            // ValueOf, gets -1 and fails.
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            values[k] = padding ? -1 : ValueOf(c); // nothing may follow padding
            if (values[k] < 0) {
                data.clear();
                return false;
            }
        }
        const uint32_t v = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        // Padding tells how many bytes are real: "QQ==" gives 0x410000, of which only 0x41 is
        // kept.
        data += static_cast<char>((v >> 16) & 0xFF);
        if (padding < 2) data += static_cast<char>((v >> 8) & 0xFF);
        if (padding < 1) data += static_cast<char>(v & 0xFF);
    }
    return true;
}
