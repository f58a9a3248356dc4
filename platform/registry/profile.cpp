// INI profile files and the application's settings area.
#include "platform/file/save.h"
#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::registry {

namespace {

// A name without any slash or backslash means a file in RegistryFolder(), not in the working
// folder; anything else is taken as a path and converted. A null name is treated as an empty one.
std::string IniPath(const char* fileName)
{
    std::string name = fileName ? fileName : "";
    if (name.find('\\') == std::string::npos && name.find('/') == std::string::npos)
        name = RegistryFolder() + "/" + name;
    else
        name = NativePath(name);
    return ResolvePathNoCase(name);
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The most bytes of an INI profile read; a larger one reads as empty.
constexpr size_t kMaxProfileBytes = size_t{16} << 20;

// Holds a profile as its plain lines, comments and blank lines included, so that a write can
// change one line and leave the wording and order of the rest. Sections and keys are found by
// scanning the lines anew for each request.
struct IniFile {
    std::vector<std::string> lines;

    // False when a file stands there that could not be read (too large, not a regular file):
    // it is then never written over. A missing file loads as empty.
    bool Load(const std::string& path)
    {
        std::string text;
        lines.clear();
        if (!detail::ReadWholeFile(path, text, kMaxProfileBytes, "an INI file")) return errno == ENOENT;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // A last line without a line end still counts, while a line end at the very end of the
            // file adds no empty line.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            pos = end + 1;
        }
        return true;
    }

    // Each line gets CRLF, the last one too, so a file that used bare line feeds comes out with
    // CRLF throughout after a write.
    std::string Text() const
    {
        std::string out;
        for (const auto& l : lines) {
            out += l;
            out += "\r\n";
        }
        return out;
    }

    // "[ Main ] x" gives Main: blanks inside the brackets and text after them are ignored. Without
    // a closing bracket the rest of the line is the name. The result is a view into line and lives
    // no longer than it.
    static bool SectionName(std::string_view line, std::string_view& name)
    {
        line = Trim(line);
        if (line.empty() || line.front() != '[') return false;
        size_t close = line.find(']');
        name = Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return true;
    }

    // Splits at the first equals sign, so "url=a=b" has the value "a=b". Comments, headers and
    // lines without an equals sign are not keys. Both results are views into line.
    static bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value)
    {
        std::string_view t = Trim(line);
        if (t.empty() || t.front() == ';' || t.front() == '[') return false;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) return false;
        key = Trim(t.substr(0, eq));
        value = Trim(t.substr(eq + 1));
        return true;
    }

    // [begin, end) of the section's body lines, or false.
    bool FindSection(std::string_view section, size_t& header, size_t& end) const
    {
        // The first section of that name is used, and a later one with the same name isn't looked
        // at. The body runs to the next header or the end of the file; header and end are set only
        // when the result is true.
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view name;
            if (SectionName(lines[i], name) && EqualNoCase(name, section)) {
                header = i;
                end = i + 1;
                while (end < lines.size()) {
                    std::string_view other;
                    if (SectionName(lines[end], other)) break;
                    ++end;
                }
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> SectionNames() const
    {
        std::vector<std::string> names;
        for (const auto& l : lines) {
            std::string_view name;
            if (SectionName(l, name)) names.emplace_back(name);
        }
        return names;
    }
};

// Removes one matching pair of outer quotes. As KeyOf trims before this runs, quotes are the way
// for a value to keep blanks at its ends. A single quote character alone is left as it is.
std::string Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Needs size to be at least 1. With size 4, "abc" fits and "abcd" is cut to "abc"; both return 3,
// so a result of size - 1 doesn't tell whether text was lost.
DWORD CopyText(const std::string& text, char* buffer, DWORD size)
{
    if (text.size() < size) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    }
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    return size - 1;
}

// Puts the items one after another, each with its own zero, and closes the list with one more,
// which the result doesn't count. The items ab and cd need 7 bytes and return 6. With size 6, ab
// fits, one byte of cd is copied, and the result is 4.
DWORD CopyList(const std::vector<std::string>& items, char* buffer, DWORD size)
{
    if (size < 2) {
        if (size == 1) buffer[0] = '\0';
        return 0;
    }
    DWORD used = 0;
    for (const auto& item : items) {
        if (used + item.size() + 1 > size - 1) {
            // Cut: as much as fits, then the two zeros. When the items so far already fill size - 1
            // bytes, nothing of this one fits and the last zero of the previous item becomes the
            // second-to-last byte.
            if (used < size - 2) std::memcpy(buffer + used, item.data(), size - 2 - used);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + used, item.c_str(), item.size() + 1);
        used += static_cast<DWORD>(item.size() + 1);
    }
    buffer[used] = '\0';
    return used;
}

// Keeps threads of this process apart, while FileLock keeps writers in different processes apart.
// A writer takes this mutex first and holds it until the file is replaced; a reader holds it just
// for loading and then works on its own copy.
std::mutex g_iniLock;

} // namespace

// A null appName asks for the list of sections and a null keyName for the keys of one section;
// otherwise the first matching key gives the value.
DWORD GetPrivateProfileString(const char* appName, const char* keyName, const char* defaultValue,
                              char* buffer, DWORD size, const char* fileName)
{
    if (!buffer || size == 0) return 0;
    IniFile ini;
    {
        std::lock_guard guard(g_iniLock);
        // The result of Load is not needed: a file that can't be read leaves no lines, so the
        // search finds nothing and the default is returned.
        ini.Load(IniPath(fileName));
    }
    if (!appName) return CopyList(ini.SectionNames(), buffer, size);
    size_t header = 0, end = 0;
    bool found = ini.FindSection(appName, header, end);
    if (!keyName) {
        std::vector<std::string> keys;
        if (found) {
            for (size_t i = header + 1; i < end; ++i) {
                std::string_view k, v;
                if (IniFile::KeyOf(ini.lines[i], k, v)) keys.emplace_back(k);
            }
        }
        return CopyList(keys, buffer, size);
    }
    if (found) {
        for (size_t i = header + 1; i < end; ++i) {
            std::string_view k, v;
            if (IniFile::KeyOf(ini.lines[i], k, v) && EqualNoCase(k, keyName)) return CopyText(Unquote(v), buffer, size);
        }
    }
    // The default loses its trailing spaces but, unlike a value from the file, keeps its quotes.
    std::string def = defaultValue ? defaultValue : "";
    while (!def.empty() && def.back() == ' ') def.pop_back();
    return CopyText(def, buffer, size);
}

UINT GetPrivateProfileInt(const char* appName, const char* keyName, int defaultValue, const char* fileName)
{
    if (!appName || !keyName) return static_cast<UINT>(defaultValue);
    char buf[64];
    // Passed as the default so that a missing key can be told from an empty value, which goes on
    // to read as 0.
    const char marker[] = "\x01";
    GetPrivateProfileString(appName, keyName, marker, buf, sizeof buf, fileName);
    if (std::strcmp(buf, marker) == 0) return static_cast<UINT>(defaultValue);
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // A present value that is not a number reads as 0; the default is only for a missing key.
    if (*p < '0' || *p > '9') return 0;
    uint32_t v = 0;
    // Stops at the first character that isn't a digit, so "12abc" gives 12. The arithmetic is
    // unsigned and wraps at 32 bits: "4294967296" gives 0.
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
    // A negative number comes back as its two's complement: "-5" gives 4294967291, which is -5
    // again once cast to int.
    return negative ? 0u - v : v;
}

// Loads the file, changes the lines concerned and replaces the file. A null keyName deletes the
// section and a null value deletes the key; deleting what isn't there succeeds without writing the
// file.
BOOL WritePrivateProfileString(const char* appName, const char* keyName, const char* value, const char* fileName)
{
    if (!appName || !fileName || !*fileName) return FALSE;
    std::string path = IniPath(fileName);
    std::lock_guard guard(g_iniLock);
    // Asked before any folder is made, so a write refused here leaves nothing behind.
    if (!detail::PathWritable(path)) return FALSE;
    size_t slash = path.find_last_of('/');
    // The folder must exist before the lock is taken, as the lock file is created beside the
    // profile.
    if (slash != std::string::npos && slash > 0 && !detail::MakeFolders(path.substr(0, slash))) return FALSE;
    // Taken before loading and held until the replacement is done; otherwise two processes could
    // load the same text and the later write would drop the earlier one's change.
    detail::FileLock lock(path);
    if (!lock.Locked()) return FALSE;
    IniFile ini;
    if (!ini.Load(path)) return FALSE;
    size_t header = 0, end = 0;
    bool found = ini.FindSection(appName, header, end);
    if (!keyName) {
        if (!found) return TRUE;
        // Removes the header and everything up to the next one, including comments and blank
        // lines.
        ini.lines.erase(ini.lines.begin() + static_cast<ptrdiff_t>(header), ini.lines.begin() + static_cast<ptrdiff_t>(end));
    } else {
        // The value goes in as given, without added quotes, so a caller who wants to keep blanks
        // at its ends has to quote it.
        std::string line = std::string(keyName) + "=" + (value ? value : "");
        if (!found && !value) return TRUE;
        if (!found) {
            // Puts one blank line before the new header unless the file is empty or already ends
            // in a blank line.
            if (!ini.lines.empty() && !Trim(ini.lines.back()).empty()) ini.lines.emplace_back();
            ini.lines.push_back("[" + std::string(appName) + "]");
            ini.lines.push_back(line);
        } else {
            size_t at = end;
            bool replaced = false;
            for (size_t i = header + 1; i < end; ++i) {
                std::string_view k, v;
                if (IniFile::KeyOf(ini.lines[i], k, v) && EqualNoCase(k, keyName)) {
                    if (value)
                        ini.lines[i] = line;
                    else
                        ini.lines.erase(ini.lines.begin() + static_cast<ptrdiff_t>(i));
                    // Also set after a deletion, so that the step below neither adds the key again
                    // nor takes it for missing.
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                if (!value) return TRUE;
                while (at > header + 1 && Trim(ini.lines[at - 1]).empty()) --at;
                // The new key goes after the section's last line that isn't blank, leaving the gap
                // before the next header. With the header at 0, a=1 at 1, a blank at 2 and the
                // next header at 3, it is inserted at 2.
                ini.lines.insert(ini.lines.begin() + static_cast<ptrdiff_t>(at), line);
            }
        }
    }
    const std::string text = ini.Text();
    return platform::file::ReplaceFileContents(path, text.data(), text.size(), 0600) == 0 ? TRUE : FALSE;
}

// --- AppProfile ---------------------------------------------------------------------------

namespace {
// Points to the profile in use without owning it; the constructor and destructor of AppProfile
// keep it from outliving its object.
std::atomic<AppProfile*> g_current{nullptr};
}

// The first profile made becomes the current one. Those made later leave it alone unless the place
// is empty, and need SetCurrent to take over.
AppProfile::AppProfile(std::string profileName, std::string registryKey)
    : m_profileName(std::move(profileName)), m_registryKey(std::move(registryKey))
{
    AppProfile* expected = nullptr;
    g_current.compare_exchange_strong(expected, this);
}

// Clears the pointer only if it still names this object, so destroying another profile doesn't
// unset the current one.
AppProfile::~AppProfile()
{
    AppProfile* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

AppProfile* AppProfile::Current() { return g_current.load(); }
void AppProfile::SetCurrent(AppProfile* profile) { g_current.store(profile); }

// Opens HKCU\software, then the key named by m_registryKey, then the one named by m_profileName,
// creating what is missing. The caller must close the returned handle. Null means INI mode (an
// empty m_registryKey) or a failure.
HKEY AppProfile::GetAppRegistryKey() const
{
    if (m_registryKey.empty()) return nullptr;
    HKEY software = nullptr, maker = nullptr, app = nullptr;
    DWORD disposition = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "software", 0, KEY_WRITE | KEY_READ, &software) != ERROR_SUCCESS &&
        RegCreateKeyEx(HKEY_CURRENT_USER, "software", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                       nullptr, &software, &disposition) != ERROR_SUCCESS)
        return nullptr;
    if (RegCreateKeyEx(software, m_registryKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                       nullptr, &maker, &disposition) == ERROR_SUCCESS) {
        // The status isn't looked at because app stays null on failure, and null is what the
        // caller gets.
        RegCreateKeyEx(maker, m_profileName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                       nullptr, &app, &disposition);
    }
    if (maker) RegCloseKey(maker);
    RegCloseKey(software);
    return app;
}

// Creates the section if needed, so it serves the writing methods; reads go through
// OpenSectionForRead. The caller closes the handle, and null means failure.
HKEY AppProfile::GetSectionKey(const std::string& section) const
{
    HKEY app = GetAppRegistryKey();
    if (!app) return nullptr;
    HKEY key = nullptr;
    DWORD disposition = 0;
    RegCreateKeyEx(app, section.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr, &key,
                   &disposition);
    RegCloseKey(app);
    return key;
}

namespace {
// Opens HKCU\Software\<key>\<profile>\<section> for reading without creating anything.
HKEY OpenSectionForRead(const AppProfile& app, const std::string& section)
{
    std::string path = "Software\\" + app.RegistryKeyName() + "\\" + app.ProfileName() + "\\" + section;
    HKEY key = nullptr;
    return RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}
} // namespace

UINT AppProfile::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    if (m_registryKey.empty())
        return GetPrivateProfileInt(section.c_str(), entry.c_str(), defaultValue, m_profileName.c_str());
    HKEY key = OpenSectionForRead(*this, section);
    if (!key) return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof value;
    BYTE buf[4];
    LSTATUS status = RegQueryValueEx(key, entry.c_str(), nullptr, &type, buf, &size);
    RegCloseKey(key);
    // Only a four-byte REG_DWORD counts. A value of another type gives the default here, while a
    // text that isn't a number gives 0 in INI mode.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != 4) return static_cast<UINT>(defaultValue);
    value = ReadLE32(buf);
    return value;
}

std::string AppProfile::GetProfileString(const std::string& section, const std::string& entry,
                                         const char* defaultValue) const
{
    if (m_registryKey.empty()) {
        // In INI mode a string is cut at 4095 characters, the buffer less its zero; the registry
        // branch below sizes its buffer from the value.
        std::vector<char> buf(4096);
        GetPrivateProfileString(section.c_str(), entry.c_str(), defaultValue ? defaultValue : "", buf.data(),
                                static_cast<DWORD>(buf.size()), m_profileName.c_str());
        return buf.data();
    }
    std::string def = defaultValue ? defaultValue : "";
    HKEY key = OpenSectionForRead(*this, section);
    if (!key) return def;
    DWORD type = 0, size = 0;
    // The first query asks for type and size only, and the second fetches the data into a buffer
    // of that size.
    LSTATUS status = RegQueryValueEx(key, entry.c_str(), nullptr, &type, nullptr, &size);
    std::string data;
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        data.resize(size);
        status = RegQueryValueEx(key, entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        // The value can change between the two queries, so the size reported last may be smaller
        // or larger than the buffer; the smaller of the two is kept.
        data.resize(std::min<size_t>(size, data.size()));
    } else if (status == ERROR_SUCCESS) {
        status = ERROR_INVALID_DATA;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return def;
    // Going through c_str() ends the text at its first zero, which drops the stored terminator and
    // anything after it. REG_EXPAND_SZ text is returned without expanding its variables.
    return std::string(data.c_str());
}

BOOL AppProfile::WriteProfileInt(const std::string& section, const std::string& entry, int value) const
{
    if (m_registryKey.empty())
        return WritePrivateProfileString(section.c_str(), entry.c_str(), std::to_string(value).c_str(),
                                         m_profileName.c_str());
    HKEY key = GetSectionKey(section);
    if (!key) return FALSE;
    BYTE buf[4];
    // Stores the same bits GetProfileInt reads with ReadLE32, so -5 comes back as 4294967291, just
    // as in INI mode.
    WriteLE32(buf, static_cast<uint32_t>(value));
    LSTATUS status = RegSetValueEx(key, entry.c_str(), 0, REG_DWORD, buf, 4);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

BOOL AppProfile::WriteProfileString(const std::string& section, const char* entry, const char* value) const
{
    if (m_registryKey.empty())
        return WritePrivateProfileString(section.c_str(), entry, value, m_profileName.c_str());
    // A null entry deletes the whole section, as in INI mode. The result here is that of
    // RegDeleteKey, whereas the INI branch reports success for a section that isn't there.
    if (!entry) {
        HKEY app = GetAppRegistryKey();
        if (!app) return FALSE;
        LSTATUS status = RegDeleteKey(app, section.c_str());
        RegCloseKey(app);
        return status == ERROR_SUCCESS;
    }
    HKEY key = GetSectionKey(section);
    if (!key) return FALSE;
    // A null value deletes the entry. Otherwise the text is stored with its terminating zero
    // counted in the length, so "ab" takes three bytes, as ParseData stores it too.
    LSTATUS status;
    if (!value)
        status = RegDeleteValue(key, entry);
    else
        status = RegSetValueEx(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                               static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace platform::registry
