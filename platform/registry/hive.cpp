/*
 * Converts between REGEDIT4 text and a tree of Key objects, and does the file work around saving.
 * Parsing joins continued lines, finds or makes the key each bracketed line names, and has
 * ParseData turn what follows an equals sign into a type number and raw bytes. WriteKey walks the
 * tree the other way and picks for each value a form that ParseData reads back to the same bytes.
 * The file helpers report failure through their result, with errno telling why where a caller
 * needs it. FileLock has no result, so its holder must ask Locked() before relying on it.
 */
#include "platform/registry/hive.h"

#include "platform/registry/store.h"

#include "platform/file/read.h"
#include "platform/file/save.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry::detail {

// Compares names without regard to case and returns the first match. The pointer leads into the
// values vector, so adding or removing a value can leave it dangling; use it at once, as
// ParseRegText does.
Value* Key::FindValue(std::string_view valueName)
{
    for (auto& v : values)
        if (EqualNoCase(v.name, valueName)) return &v;
    return nullptr;
}

// The map's NoCaseLess order makes this lookup ignore ASCII case. Each Key sits in its own
// allocation, so the pointer stays good while sibling keys are added.
Key* Key::FindSubkey(const std::string& subName)
{
    auto it = subkeys.find(subName);
    return it == subkeys.end() ? nullptr : it->second.get();
}

namespace {

// Dropping the carriage return lets CRLF and LF texts parse alike, and dropping blanks lets a
// continuation backslash be seen even when spaces follow it.
std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Reads a quoted text at the start of s (s[0] == '"'); the rest after the closing quote in rest.
bool ReadQuoted(std::string_view s, std::string& out, std::string_view& rest)
{
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        // A backslash makes the next character literal, whatever it is: \" gives a quote and \n
        // gives the letter n, not a line break. AppendEscaped is the counterpart.
        if (c == '\\' && i + 1 < s.size()) {
            out.push_back(s[++i]);
        } else if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        } else {
            out.push_back(c);
        }
    }
    // No closing quote was found; out then holds the text gathered so far and rest is unchanged,
    // so neither may be used.
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads two-digit bytes separated by commas or blanks: "01,ff" gives two bytes, while "1,2" and
// "0102" are refused. Empty text is valid and gives no bytes, which is how an empty binary value
// is read back.
bool ParseHexBytes(std::string_view s, std::string& out)
{
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
        if (i >= s.size()) break;
        if (i + 1 >= s.size()) return false;
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Checked after each byte, so an overlong list stops here instead of growing in memory to
        // its full length.
        if (out.size() > kMaxValueBytes) return false;
        i += 2;
        if (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t') return false;
    }
    return true;
}

// The prefix picks the form, and its letters must be lower case. On false, type and data may
// already be partly set, so the caller has to drop both.
bool ParseData(std::string_view s, DWORD& type, std::string& data)
{
    s = TrimLeft(s);
    if (!s.empty() && s[0] == '"') {
        std::string_view rest;
        if (!ReadQuoted(s, data, rest) || !TrimLeft(rest).empty()) return false;
        // The terminating zero is part of the stored data: "ab" becomes three bytes. PlainText
        // looks for this zero, and WriteKey leaves it out of the quoted text.
        data.push_back('\0');
        type = 1; // REG_SZ
        return true;
    }
    if (s.substr(0, 6) == "dword:") {
        std::string_view digits = s.substr(6);
        uint32_t v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
        // The whole rest must be one to eight hexadecimal digits. "dword:1f" gives 31, while
        // "dword:0x10" fails because the number ends at the x.
        if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty() || digits.size() > 8)
            return false;
        data.assign(4, '\0');
        WriteLE32(reinterpret_cast<uint8_t*>(data.data()), v);
        type = 4; // REG_DWORD
        return true;
    }
    if (s.substr(0, 4) == "hex:") {
        type = 3; // REG_BINARY
        return ParseHexBytes(s.substr(4), data);
    }
    // The type number in the brackets is hexadecimal too, so "hex(b):" means type 11. It is not
    // checked against known types, which lets a value of an unfamiliar type keep its number
    // through reading and writing.
    if (s.substr(0, 4) == "hex(") {
        size_t close = s.find(')');
        if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
        std::string_view num = s.substr(4, close - 4);
        uint32_t t = 0;
        auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), t, 16);
        if (ec != std::errc() || p != num.data() + num.size() || num.empty()) return false;
        type = t;
        return ParseHexBytes(s.substr(close + 2), data);
    }
    return false;
}

void AppendEscaped(std::string& out, std::string_view s)
{
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
}

void AppendHex(std::string& out, std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Going through an unsigned byte keeps values above 127 from becoming negative indexes
        // into digits. The bytes 0a ff come out as "0a,ff".
        auto b = static_cast<uint8_t>(bytes[i]);
        if (i) out.push_back(',');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
}

// True only if the quoted form can restore the exact bytes: one zero at the end, none before it,
// and no line ends, since the parser splits its input at them. "a" with one zero passes; with two
// zeros it has to be written as hex(1).
bool PlainText(std::string_view data)
{
    if (data.empty() || data.back() != '\0') return false;
    data.remove_suffix(1);
    for (char c : data)
        if (c == '\0' || c == '\r' || c == '\n') return false;
    return true;
}

// Writes a key before its subkeys, depth first. A key without values still gets its bracketed
// line, otherwise it would be missing after the text is read back; only a root with neither path
// nor values is skipped.
void WriteKey(const Key& key, const std::string& path, std::string& out)
{
    if (!path.empty() || !key.values.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& v : key.values) {
            if (v.name.empty()) {
                out += '@';
            } else {
                out += '"';
                AppendEscaped(out, v.name);
                out += '"';
            }
            out += '=';
            if (v.type == 1 && PlainText(v.data)) {
                out += '"';
                AppendEscaped(out, std::string_view(v.data).substr(0, v.data.size() - 1));
                out += '"';
            } else if (v.type == 4 && v.data.size() == 4) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x",
                              ReadLE32(reinterpret_cast<const uint8_t*>(v.data.data())));
                out += buf;
            } else if (v.type == 3) {
                out += "hex:";
                AppendHex(out, v.data);
            } else {
                // Takes whatever the shorter forms can't hold, including strings PlainText refuses
                // and a REG_DWORD that isn't four bytes long: type 4 with the two bytes 01 00
                // becomes "hex(4):01,00".
                char buf[24];
                std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
                out += buf;
                AppendHex(out, v.data);
            }
            out += '\n';
        }
        out += '\n';
    }
    for (const auto& [name, sub] : key.subkeys) {
        std::string subPath;
        subPath.reserve(path.size() + 1 + sub->name.size());
        subPath.append(path).append(1, '\\').append(sub->name);
        WriteKey(*sub, subPath, out);
    }
}

} // namespace

// Empties root first, so the result holds just what the text says. Keys under another root get
// null from the callback and are skipped silently, as no problem list is passed.
void ParseRegText(std::string_view text, const std::string& rootName, Key& root)
{
    root.values.clear();
    root.subkeys.clear();
    ParseRegText(
        text, [&](std::string_view name) { return EqualNoCase(name, rootName) ? &root : nullptr; }, nullptr);
}

void ParseRegText(std::string_view text, const std::function<Key*(std::string_view rootName)>& rootFor,
                  std::vector<std::string>* problems)
{
    Key* current = nullptr;
    bool keyLeftOut = false; // its values go with it, without a word each
    size_t pos = 0;
    size_t lineNumber = 0, logicalStart = 0;
    // Collects a value spread over several lines; while it isn't empty, the next line is taken as
    // a continuation. Each way out of a finished line therefore clears it, and a problem inside it
    // is reported at logicalStart, where the value began.
    std::string logical;
    auto problem = [&](const char* why) {
        if (problems) problems->push_back("line " + std::to_string(logical.empty() ? lineNumber : logicalStart) + ": " + why);
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = TrimRight(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        // A hex list may continue on the next line after a trailing backslash.
        if (!logical.empty() || (!line.empty() && line.back() == '\\' && line.find('=') != std::string_view::npos)) {
            if (logical.empty()) logicalStart = lineNumber;
            if (!line.empty() && line.back() == '\\') {
                logical.append(TrimLeft(line.substr(0, line.size() - 1)));
                // A byte takes up to three characters with its comma, so four times the data limit
                // doesn't refuse a compactly written list of allowed size, yet still bounds the
                // memory used.
                if (logical.size() > 4 * kMaxValueBytes) {
                    problem("a value longer than the registry takes");
                    logical.clear();
                }
                continue;
            }
            logical.append(TrimLeft(line));
            // From here line is a view into logical, which must not be cleared until the line has
            // been dealt with.
            line = logical;
        }
        std::string_view l = TrimLeft(line);
        if (l.empty() || l[0] == ';' || (lineNumber == 1 && l == "REGEDIT4")) {
            logical.clear();
            continue;
        }
        if (l[0] == '[') {
            // The key counts as refused until its whole path has passed. Were current kept, the
            // values below a bad key line would land in the key before it.
            current = nullptr;
            keyLeftOut = true;
            // Searching from the right lets a key name contain a closing bracket itself.
            size_t close = l.rfind(']');
            if (close == std::string_view::npos || close < 1) {
                problem("a key name without its closing bracket");
                logical.clear();
                continue;
            }
            std::string_view path = l.substr(1, close - 1);
            size_t sep = path.find('\\');
            Key* k = rootFor(path.substr(0, sep));
            if (!k) {
                problem("a key outside the registry's roots");
                logical.clear();
                continue;
            }
            // The whole path is checked before any of it is made, so a refused key leaves no trace.
            std::vector<std::string_view> parts;
            bool ok = true;
            // Cuts the path after the root at each backslash: HKEY_CURRENT_USER\Software\Maker
            // gives Software and Maker. A trailing or doubled backslash gives an empty part and
            // refuses the key.
            while (ok && sep != std::string_view::npos) {
                size_t next = path.find('\\', sep + 1);
                std::string_view part = path.substr(sep + 1, next == std::string_view::npos ? std::string_view::npos : next - sep - 1);
                sep = next;
                if (part.empty() || part.size() > kMaxKeyName) {
                    problem("an empty key name or one longer than 255 characters");
                    ok = false;
                } else if (parts.size() == static_cast<size_t>(kMaxKeyDepth)) {
                    problem("a key deeper than 512 levels");
                    ok = false;
                } else {
                    parts.push_back(part);
                }
            }
            for (size_t i = 0; ok && i < parts.size(); ++i) {
                std::string name(parts[i]);
                // The lookup ignores case, so a key met again under another spelling is reused and
                // keeps the name it was first given.
                Key* sub = k->FindSubkey(name);
                if (!sub) {
                    auto created = std::make_unique<Key>();
                    created->name = name;
                    sub = created.get();
                    k->subkeys.emplace(name, std::move(created));
                }
                k = sub;
            }
            if (ok) current = k;
            keyLeftOut = !ok;
            logical.clear();
            continue;
        }
        if (current) {
            std::string name;
            std::string_view rest;
            bool ok = false;
            if (l[0] == '@') {
                rest = l.substr(1);
                ok = true;
            } else if (l[0] == '"') {
                ok = ReadQuoted(l, name, rest);
            }
            rest = TrimLeft(rest);
            Value v;
            if (!ok || rest.empty() || rest[0] != '=' || !ParseData(rest.substr(1), v.type, v.data)) {
                problem("a line that is not a value");
            } else if (name.size() > kMaxValueName) {
                problem("a value name longer than 16383 characters");
            } else if (v.data.size() > kMaxValueBytes) {
                problem("a value longer than the registry takes");
            } else {
                v.name = std::move(name);
                // A repeated name replaces the earlier value in its old position, so the last one
                // in the text wins and names stay unique within a key.
                if (Value* existing = current->FindValue(v.name))
                    *existing = std::move(v);
                else
                    current->values.push_back(std::move(v));
            }
        } else if (!keyLeftOut) {
            problem("a line outside any key");
        }
        logical.clear();
    }
}

std::string WriteRegText(const Key& root, const std::string& path)
{
    std::string out = "REGEDIT4\n\n";
    WriteKey(root, path, out);
    return out;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit, const std::string& format,
                   std::string* message)
{
    const int err = platform::file::ReadWholeFile(path, limit, format, bytes, message);
    // The error comes back as a result and is put into errno here, because callers such as
    // IniFile::Load tell a missing file from an unreadable one by it.
    errno = err;
    return err == 0;
}

// Makes the parents first by calling itself on the path up to the last slash, and stops at the
// first folder that exists. Something other than a folder at that place makes the whole call fail.
bool MakeFolders(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    // EEXIST is accepted because another process may have made the folder since the stat above.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool PathWritable(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // The permission bits are looked at as well as access(), since access() lets the superuser
        // write even to a file marked read-only.
        if (!(st.st_mode & S_IWUSR) || ::access(path.c_str(), W_OK) != 0) return false;
    }
    std::string_view rest = path;
    for (;;) {
        size_t slash = rest.find_last_of('/');
        std::string folder;
        if (slash == std::string_view::npos)
            folder.assign(1, '.');
        else if (slash == 0)
            folder.assign(1, '/');
        else
            folder.assign(rest.data(), slash);
        // The nearest existing folder decides. For /a/b/c.ini with only /a present, /a/b is tried
        // first, then /a, where the missing folder would have to be made.
        if (::stat(folder.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) && ::access(folder.c_str(), W_OK | X_OK) == 0;
        if (slash == std::string_view::npos || slash == 0) return false;
        rest = rest.substr(0, slash);
    }
}

bool ReplaceFileAtomically(const std::string& given, const std::string& bytes, unsigned defaultMode)
{
    // Through a link, the file it names is replaced and the link stays.
    const std::string path = platform::file::FileALinkNames(given);
    // The temporary file must be in the target's own folder, because rename can't move a file to
    // another file system.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    mode_t mode = defaultMode;
    struct stat st {};
    // mkstemp creates the file readable by its owner only, so the old file's bits, or defaultMode
    // for a new file, are set explicitly before the rename.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    bool ok = ::fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The bytes must reach the disk before the rename; otherwise a crash could leave the new name
    // on a file without its content.
    ok = ok && ::fsync(fd) == 0;
    int saved = errno;
    // close comes first in the expression so that the descriptor is released even after an earlier
    // step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    // Keeps the reason for the failure, as the unlink that follows may change errno.
    saved = errno ? errno : saved;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

// The lock sits on a file of its own because a rename puts a new file in place of the data file,
// and a lock on the old one would no longer keep others out. The folder must already exist. Taking
// the same lock twice in one thread waits forever, since flock treats each open separately.
FileLock::FileLock(const std::string& path)
{
    std::string lockPath = path + ".lock";
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return;
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

} // namespace platform::registry::detail
