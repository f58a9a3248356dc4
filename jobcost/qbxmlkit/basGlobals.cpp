#include "jobcost/qbxmlkit/basGlobals.h"

#include "jobcost/qbxmlkit/KitFiles.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qbxmlkit {

namespace {

thread_local ComPtr<IUnknown> t_itemsCol;
thread_local std::string t_appPath;
thread_local ComPtr<IclsMyErr> t_myErr;
thread_local bool t_keepUnassigned = false;

struct Entity {
    const char* entity;
    char character;
};
// Compared in this order when escaping.
constexpr Entity kEscapeTable[] = {{"&apos;", '\''}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};

// Unicode of the Windows-1252 bytes 0x80 to 0x9F; 0 for the five the code page leaves unassigned.
// A reference names a Unicode code point, so these bytes are never written as their own codes, which
// are control characters in XML's character set.
constexpr uint16_t kHighControls[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code a character is written with; -1 for a byte that stands for no character.
int CharCode(char c)
{
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80] ? kHighControls[byte - 0x80] : -1;
    return byte;
}

// The Windows-1252 byte of a code, or -1 when the code has none. The codes 0x80 to 0x9F, which older
// requests and stored texts used for these bytes, read back as the bytes themselves.
int CharOfCode(long code)
{
    if (code < 0) return -1;
    if (code <= 0xFF) return static_cast<int>(code);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == code) return 0x80 + i;
    return -1;
}

// A byte that no character stands for is left out of the text; the trace says so.
void TraceDroppedByte(unsigned char byte)
{
    std::string folder = JoinKitPath(AppFolderPath(), "\\Logs");
    if (!CreateFolders(folder)) return;
    char line[128];
    std::snprintf(line, sizeof line,
                  "Byte 0x%02X stands for no Windows-1252 character and was left out of a qbXML value.\r\n", byte);
    WritePrivateFile(JoinKitPath(folder, "\\qbXML-Trace.txt"), line);
}

} // namespace

ComPtr<IUnknown> GlobalItemsCol(IUnknown* value)
{
    if (value) {
        ComPtr<IUnknown> items;
        if (SUCCEEDED(value->QueryInterface(IID__QltItemsCol, items.OutPtr()))) t_itemsCol = ComPtr<IUnknown>(value);
    }
    return t_itemsCol;
}

std::string GlobalAppPath(std::optional<std::string> value)
{
    if (value) t_appPath = std::move(*value);
    return t_appPath;
}

ComPtr<IclsMyErr> GlobalMyErr()
{
    if (!t_myErr) t_myErr = NewMyErr();
    return t_myErr;
}

void SetGlobalMyErr(IclsMyErr* value) { t_myErr = ComPtr<IclsMyErr>(value); }

std::string DefaultAppFolder()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "") + "/.local/share";
    }
    return base + "/tolvane/Quillet";
}

std::string AppFolderPath()
{
    if (t_appPath.empty()) return DefaultAppFolder();
    return JoinKitPath(t_appPath, "");
}

KeepUnassignedBytes::KeepUnassignedBytes() : m_before(std::exchange(t_keepUnassigned, true)) {}

KeepUnassignedBytes::~KeepUnassignedBytes() { t_keepUnassigned = m_before; }

namespace {

// The escaped form of each byte, worked out once: a value of a large request escapes hundreds of
// millions of characters. Empty for the bytes that stand for no character.
const std::array<std::string, 256>& EscapedBytes()
{
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> escaped;
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            const int code = CharCode(c);
            if (code < 0) continue;
            if (code >= 32 && code <= 126) {
                escaped[byte] = std::string(1, c);
                for (const Entity& row : kEscapeTable)
                    if (row.character == c) escaped[byte] = row.entity;
            } else {
                escaped[byte] = "&#" + std::to_string(code) + ";";
            }
        }
        return escaped;
    }();
    return table;
}

void AppendEscaped(std::string& out, char c)
{
    const auto byte = static_cast<unsigned char>(c);
    const std::string& escaped = EscapedBytes()[byte];
    if (!escaped.empty()) out += escaped;
    else if (t_keepUnassigned) out += "&#" + std::to_string(byte) + ";";
    else TraceDroppedByte(byte);
}

} // namespace

std::string XMLEscapeChar(char c, bool)
{
    std::string out;
    AppendEscaped(out, c);
    return out;
}

std::string XMLEscapeString(std::string_view text, bool)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendEscaped(out, c);
    return out;
}

std::string XMLEscape(std::string_view text, std::optional<int32_t> maxLength, bool useUnicode)
{
    if (!maxLength) return XMLEscapeString(text, useUnicode);
    if (*maxLength <= 0) return {};
    auto max = static_cast<size_t>(*maxLength);
    std::string escaped = XMLEscapeString(text.substr(0, max), useUnicode);
    if (escaped.size() > max) {
        escaped.resize(max);
        if (EndsWithCutEntity(escaped)) escaped = DropCutEntity(escaped);
    }
    return escaped;
}

bool EndsWithCutEntity(std::string_view text)
{
    size_t amp = text.rfind('&');
    return amp != std::string_view::npos && text.find(';', amp + 1) == std::string_view::npos;
}

std::string DropCutEntity(std::string_view text)
{
    if (!EndsWithCutEntity(text)) return std::string(text);
    return std::string(text.substr(0, text.rfind('&')));
}

namespace {

// Unescapes size bytes from in to out, which may be in itself: each byte written takes at least
// one read, so the writing never passes the reading. The bytes written.
size_t UnEscapeInto(const char* in, size_t size, char* out)
{
    const std::string_view text(in, size);
    size_t written = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out[written++] = text[i++];
            continue;
        }
        bool named = false;
        for (const Entity& row : kEscapeTable) {
            std::string_view entity(row.entity);
            if (text.substr(i, entity.size()) == entity) {
                out[written++] = row.character;
                i += entity.size();
                named = true;
                break;
            }
        }
        if (named) continue;
        if (text.substr(i, 2) == "&#") {
            size_t j = i + 2;
            long code = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
                if (code <= 0xFFFFFF) code = code * 10 + (text[j] - '0');
                ++j;
            }
            if (j < text.size() && text[j] == ';') {
                if (j == i + 2) RaiseRuntimeError(errTypeMismatch);
                int byte = CharOfCode(code);
                if (byte < 0) RaiseRuntimeError(errInvalidProcedureCall);
                out[written++] = static_cast<char>(byte);
                i = j + 1;
                continue;
            }
        }
        out[written++] = text[i++];
    }
    return written;
}

} // namespace

std::string XMLUnEscape(std::string_view text, bool)
{
    std::string out(text.size(), '\0');
    out.resize(UnEscapeInto(text.data(), text.size(), out.data()));
    return out;
}

void XMLUnEscapeInPlace(std::string& text)
{
    text.resize(UnEscapeInto(text.data(), text.size(), text.data()));
}

} // namespace qbxmlkit
