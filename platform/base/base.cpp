/*
 * Turns GUIDs, text, numbers and paths from their Windows forms into ones a POSIX host can use,
 * and in part back again. GUIDs move between text, struct and a 16-byte form, and both hashing and
 * random creation go through that byte form. The Windows-1252 converters share one 32-entry table,
 * read by index one way and searched the other. Path lookup builds on the ASCII-only case
 * comparison, so it does not depend on the locale. No mutable state is shared, and unusable input
 * shows up in the result as nullopt, '?', 0 or the unchanged path.
 */
#include "platform/base/base.h"

#include <dirent.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <random>

namespace platform {

namespace {

// Returns -1 for a non-hex character, so callers must test the sign before shifting the digit in.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unicode code points of Windows-1252 bytes 0x80..0x9F; the five undefined bytes keep
// their own value (C1 controls) so that every byte round-trips.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Picks the shortest form for cp and puts six bits in each trailing byte: U+20AC takes the
// three-byte branch and becomes E2 82 AC. Surrogates are not rejected here, so callers must pass
// real code points.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// stat follows symbolic links, so a dangling link counts as missing, as does a path that stat
// fails on for any other reason.
bool PathExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::optional<GUID> ParseGuid(std::string_view text)
{
    // Braces count only as a pair; a single one leaves a length other than 36 and fails the next
    // check.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    for (size_t i : {8u, 13u, 18u, 23u})
        if (text[i] != '-') return std::nullopt;
    auto hex = [&](size_t pos, size_t count, uint64_t& value) {
        value = 0;
        for (size_t i = 0; i < count; ++i) {
            int v = HexValue(text[pos + i]);
            if (v < 0) return false;
            value = (value << 4) | static_cast<uint64_t>(v);
        }
        return true;
    };
    GUID g;
    uint64_t v = 0;
    if (!hex(0, 8, v)) return std::nullopt;
    g.Data1 = static_cast<uint32_t>(v);
    if (!hex(9, 4, v)) return std::nullopt;
    g.Data2 = static_cast<uint16_t>(v);
    if (!hex(14, 4, v)) return std::nullopt;
    g.Data3 = static_cast<uint16_t>(v);
    // The last two groups are read as eight byte pairs in text order, not as numbers. The step
    // from 21 to 24 jumps the dash at 23.
    const size_t pos4[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!hex(pos4[i], 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

std::string GuidToString(const GUID& g)
{
    // The text is 38 characters long, so 40 leaves room for the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

// Data1 to Data3 go low byte first while Data4 is copied as it stands, so a Data1 of 0x00020906
// starts the array with 06 09 02 00. GuidFromBytes must mirror this layout.
std::array<uint8_t, 16> GuidToBytes(const GUID& g)
{
    std::array<uint8_t, 16> b{};
    WriteLE32(b.data(), g.Data1);
    WriteLE16(b.data() + 4, g.Data2);
    WriteLE16(b.data() + 6, g.Data3);
    for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
    return b;
}

// Reads exactly 16 bytes, which the caller must guarantee are there.
GUID GuidFromBytes(const uint8_t* bytes)
{
    GUID g;
    g.Data1 = ReadLE32(bytes);
    g.Data2 = ReadLE16(bytes + 4);
    g.Data3 = ReadLE16(bytes + 6);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}

GUID NewGuid()
{
    std::random_device rd;
    uint8_t b[16];
    for (auto& x : b) x = static_cast<uint8_t>(rd());
    // GuidFromBytes reads Data3 little-endian, which is why its high byte is b[7] and not b[6].
    b[7] = static_cast<uint8_t>((b[7] & 0x0F) | 0x40); // version 4 (high nibble of Data3)
    // Fixes the top two bits to 10 and keeps six random ones, so the fourth text group starts with
    // 8, 9, A or B.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // variant
    return GuidFromBytes(b);
}

size_t GuidHash::operator()(const GUID& g) const noexcept
{
    // The bytes cover every field that operator== compares, so equal GUIDs hash alike.
    auto b = GuidToBytes(g);
    uint64_t h = 1469598103934665603ull;
    for (uint8_t x : b) h = (h ^ x) * 1099511628211ull;
    return static_cast<size_t>(h);
}

void AppendLE16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void AppendLE32(std::vector<uint8_t>& out, uint32_t v)
{
    // The shift runs 0, 8, 16, 24, so 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AppendLE64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AppendBE16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void AppendBE32(std::vector<uint8_t>& out, uint32_t v)
{
    // Here the shift runs from 24 down to 0, so 0x01020304 is appended as 01 02 03 04.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}

std::string Cp1252ToUtf8(std::string_view ansi)
{
    std::string out;
    // A lower bound only, since bytes from 0x80 up grow to two or three bytes.
    out.reserve(ansi.size());
    for (char ch : ansi) {
        auto c = static_cast<uint8_t>(ch);
        if (c < 0x80)
            out.push_back(ch);
        else if (c < 0xA0)
            AppendUtf8(out, kCp1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        auto c = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = 0;
        size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        }
        // len is still 0 for a stray continuation byte or a lead of 0xF8 and up. The length test
        // must come before the loop, which would otherwise read past a sequence cut off by the end
        // of the text.
        bool ok = len > 0 && i + len <= utf8.size();
        for (size_t k = 1; ok && k < len; ++k) {
            auto cc = static_cast<uint8_t>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8: an overlong
        // C0 AE would otherwise turn into a '.' that no check on the text saw.
        static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
        if (!ok) {
            // Only one byte is skipped, so a text ending in E2 82 gives two '?', and a good
            // character right after a broken lead byte is kept.
            out.push_back('?');
            ++i;
            continue;
        }
        i += len;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // What is left is searched for in the table. U+20AC sits at index 0 and gives 0x80, U+0081
        // finds itself at index 1, and U+0080 has no entry and stays '?'.
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == cp) mapped = static_cast<char>(0x80 + k);
        out.push_back(mapped);
    }
    return out;
}

std::u16string Cp1252ToUtf16(std::string_view ansi)
{
    std::u16string out;
    // Each byte yields one UTF-16 unit, so this size is exact.
    out.reserve(ansi.size());
    for (char ch : ansi) {
        auto c = static_cast<uint8_t>(ch);
        out.push_back(c >= 0x80 && c < 0xA0 ? static_cast<char16_t>(kCp1252High[c - 0x80]) : static_cast<char16_t>(c));
    }
    return out;
}

std::string Utf16ToCp1252(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char16_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A pair is one character Windows-1252 cannot hold; a lone half is no character.
            if (c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) ++i;
            // A pair gives a single '?', because i has already moved on to its low half.
            out.push_back('?');
            continue;
        }
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == c) mapped = static_cast<char>(0x80 + k);
        out.push_back(mapped);
    }
    return out;
}

char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int CompareNoCaseAscii(std::string_view a, std::string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // The unsigned cast sorts bytes from 0x80 up after ASCII whether or not char is signed.
        // Folding to lower case also decides where punctuation goes: '_' sorts before the letters.
        int x = static_cast<unsigned char>(AsciiToLower(a[i]));
        int y = static_cast<unsigned char>(AsciiToLower(b[i]));
        if (x != y) return x - y;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareNoCaseAscii(a, b) == 0;
}

std::string NativePath(std::string_view path)
{
    // "C:\Data\a.txt" ends up as "/Data/a.txt", while "C:a.txt" becomes the relative "a.txt".
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string ResolvePathNoCase(std::string_view pathIn)
{
    std::string path(pathIn);
    if (path.empty() || PathExists(path)) return path;

    std::string resolved;
    size_t pos = 0;
    if (path[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    // resolved holds the part already found and ends in '/' while more text follows, so the next
    // name can be appended directly. Empty parts from doubled slashes are dropped.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string part = path.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;
        std::string candidate = resolved + part;
        if (!PathExists(candidate)) {
            // A relative path starts with nothing resolved, so the current folder is listed while
            // candidate itself stays relative.
            std::string folder = resolved.empty() ? "." : resolved;
            DIR* dir = ::opendir(folder.c_str());
            bool found = false;
            if (dir != nullptr) {
                while (dirent* e = ::readdir(dir)) {
                    // The first match readdir returns wins; among names that differ only in case,
                    // the folder's listing order decides.
                    if (EqualNoCase(e->d_name, part)) {
                        candidate = resolved + e->d_name;
                        found = true;
                        break;
                    }
                }
                ::closedir(dir);
            }
            // One missing component ends the whole lookup, so the caller gets its own spelling
            // back and not a half-corrected path.
            if (!found) return std::string(pathIn);
        }
        resolved = candidate;
        if (next < path.size()) resolved += '/';
    }
    return resolved;
}

namespace {

// value becomes 0 first and changes only on success. The count runs from the start of text, blanks
// and sign included: " +2.5x" gives 2.5 and returns 5.
template <typename Number>
size_t ParseDecimal(std::string_view text, Number& value)
{
    value = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool plus = i < text.size() && text[i] == '+';
    if (plus) ++i;
    // from_chars takes no "+" and, after one, must not find a second sign.
    if (i >= text.size() || (plus && text[i] == '-')) return 0;
    Number parsed{};
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), parsed);
    if (ec != std::errc()) return 0;
    value = parsed;
    return static_cast<size_t>(end - text.data());
}

} // namespace

size_t ParseDecimalNumber(std::string_view text, double& value) { return ParseDecimal(text, value); }
// Parsed directly as a float, so the narrower range applies: "1e39" returns 0 here but is read by
// the double overload.
size_t ParseDecimalNumber(std::string_view text, float& value) { return ParseDecimal(text, value); }

} // namespace platform
