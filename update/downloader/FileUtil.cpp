/*
 * Builds and takes apart path texts, tests and creates folders, and reads version numbers from
 * files or text. Version numbers travel as two 32-bit halves with two 16-bit parts in each, so a
 * version read from a file and one parsed from text can be compared half by half. FileExistsByFind
 * falls back on DirectoryExists when the path holds no wildcard, and ModuleVersion(path) reads
 * through GetFileVersion. The functions keep no state between calls; a ModuleVersion fills its
 * halves in the constructor and afterwards formats or returns them.
 */
#include "update/downloader/FileUtil.h"

#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/ProcessUtil.h"
#include "platform/version/version.h"
#include "update/downloader/ServiceContext.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>

namespace {

std::string HostPath(const std::string& path) { return platform::ResolvePathNoCase(platform::NativePath(path)); }

// atoi without its overflow: leading blanks, a sign, then decimal digits, saturating.
int LeadingInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Pinning at 2147483648, one above INT_MAX, keeps the next multiplication far inside long
        // long and still lets "-2147483648" come out exactly as INT_MIN.
        if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

bool MergePath(std::string& path, const std::string& other, unsigned flags)
{
    BuildPathName(path, other.c_str(), static_cast<unsigned short>(flags & 0xFF));
    return true;
}

std::string FolderOf(const std::string& path)
{
    std::string drive, dir, name, ext;
    ExplodePath(path, drive, dir, name, ext);
    std::string folder = drive + dir;
    // The folder part ends in its separator: "C:\Data\a.txt" gives "C:\Data". Without the test, a
    // bare "C:" would lose its colon and an empty text would be popped, which is undefined.
    if (!dir.empty()) folder.pop_back();
    return folder;
}

std::string ParentFolder(const std::string& path) { return GetNextLevelDirectory(path); }

bool DirectoryExists(const std::string& path)
{
    if (path.size() == 2 && path[1] == ':') return true;
    struct stat st {};
    return ::stat(HostPath(path).c_str(), &st) == 0;
}

bool CreateDirectoryPath(const std::string& path)
{
    if (path.empty()) return false;
    if (!CreateDirectoryStructure(path))
        ServiceTrace().TRACE("CreateDirectoryPath, unable to create folder '%s'", path.c_str());
    return true;
}

bool FileExistsByFind(const std::string& path)
{
    std::string native = platform::NativePath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    size_t cut = native.find_last_of('/');
    std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : native.substr(0, cut));
    std::string pattern = cut == std::string::npos ? native : native.substr(cut + 1);
    // Without a wildcard a plain existence test answers, and no folder is read. The root "/"
    // leaves an empty pattern and so counts as not found.
    if (pattern.find_first_of("*?") == std::string::npos) return DirectoryExists(path) && !pattern.empty();
    DIR* dir = ::opendir(platform::ResolvePathNoCase(folder).c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // Skipping these two entries makes "*" fail on an empty folder.
        if (name == "." || name == "..") continue;
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool GetFileVersion(const std::string& path, uint32_t& high, uint32_t& low)
{
    platform::version::VersionRecord record;
    if (path.empty() || !platform::version::ReadVersionRecord(HostPath(path), record)) return false;
    high = record.fileVersionMS;
    low = record.fileVersionLS;
    return true;
}

bool ParseVersionText(const std::string& text, uint32_t& high, uint32_t& low)
{
    std::string parts[4];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) return false;
        parts[i] = text.substr(start, dot - start);
        start = dot + 1;
    }
    parts[3] = text.substr(start);
    uint32_t value[4];
    for (int i = 0; i < 4; ++i) {
        int n = LeadingInteger(parts[i]);
        // Zero is ambiguous, since text without a leading number also reads as 0: "0" and "" pass
        // here, "abc" fails, while "12b" is taken as 12.
        if (n == 0)
            for (char c : parts[i])
                if (c < '0' || c > '9') return false;
        value[i] = static_cast<uint32_t>(n);
    }
    high = (value[0] << 16) | value[1];
    low = (value[2] << 16) | value[3];
    return true;
}

ModuleVersion::ModuleVersion()
{
    Dl_info info{};
    // dladdr names the loaded object that contains the given address, so a function of this
    // library leads to the library's own file. If the lookup or the record fails, both halves keep
    // their initial 0.
    if (::dladdr(reinterpret_cast<void*>(&ParseVersionText), &info) != 0 && info.dli_fname != nullptr) {
        platform::version::VersionRecord record;
        if (platform::version::ReadVersionRecord(info.dli_fname, record)) {
            m_high = record.fileVersionMS;
            m_low = record.fileVersionLS;
        }
    }
}

ModuleVersion::ModuleVersion(const std::string& modulePath)
{
    if (!GetFileVersion(modulePath, m_high, m_low)) m_high = m_low = 0;
}

std::string ModuleVersion::FormatModuleVersion(bool padded) const
{
    std::string text;
    FormatString(text, padded ? "Version %02d.%02d.%02d.%02d" : "Version %d.%d.%d.%d", Major(), Minor(), Build(),
                 Revision());
    return text;
}
