/*
 * Decides whether a path named by an update stays in the project's folder, and whether that folder
 * may be used at all. ConfineToProjectFolder splits the name, joins its parts in the spelling
 * found on disk, resolves links and then compares the real path with the folder, the lock file and
 * the guarded paths. The guarded paths are a shared read-only snapshot behind g_guardLock, read at
 * first use and replaced as a whole by RefreshGuardedPaths. The containment test is textual, so
 * both sides have to be in the resolved form that RealPathOf gives.
 */
#include "update/downloader/ProjectFolder.h"

#include "libs/commonutil/ProgramPaths.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Splits at both separators and drops empty parts, so "\Data\\x/" gives Data and x. "." and ".."
// come through as parts; ConfineToProjectFolder deals with them.
std::vector<std::string> PartsOf(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The real path of hostPath: its deepest existing part with symbolic links resolved, then the
// parts that do not exist yet. False when an existing part cannot be resolved (a dangling link).
bool RealPathOf(const std::string& hostPath, std::string& real)
{
    // Climbs from the full path towards the root, moving each missing name into tail. If /srv/p is
    // a link to /mnt/d and holds no "new", /srv/p/new/a.txt climbs twice, resolves to /mnt/d and
    // ends as /mnt/d/new/a.txt.
    std::filesystem::path path(hostPath);
    std::filesystem::path tail;
    for (;;) {
        struct stat st {};
        // lstat sees a dangling link as existing, so realpath then fails and the path is refused.
        // With stat the link would pass for a missing part and its target would go unchecked.
        if (::lstat(path.c_str(), &st) == 0) {
            char resolved[PATH_MAX];
            if (::realpath(path.c_str(), resolved) == nullptr) return false;
            std::filesystem::path result(resolved);
            if (!tail.empty()) result /= tail;
            real = result.lexically_normal().string();
            while (real.size() > 1 && real.back() == '/') real.pop_back();
            return true;
        }
        if (!path.has_relative_path()) return false;
        tail = tail.empty() ? path.filename() : path.filename() / tail;
        path = path.parent_path();
    }
}

// base + '/' + part, where part takes the spelling of an existing entry that differs only in case.
std::string JoinNoCase(const std::string& base, const std::string& part)
{
    std::string candidate;
    candidate.reserve(base.size() + 1 + part.size());
    candidate.append(base);
    if (base != "/") candidate.append(1, '/');
    candidate.append(part);
    struct stat st {};
    // An exact match wins over one that differs in case, and lstat lets a link count as an entry.
    if (::lstat(candidate.c_str(), &st) == 0) return candidate;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            if (platform::EqualNoCase(e->d_name, part)) {
                // Keeps the base and its slash and swaps the last name: base /srv/p with part DATA
                // and an entry Data gives /srv/p/Data. Without a match the part stays as written,
                // as for a file yet to be made.
                candidate.resize(base == "/" ? 1 : base.size() + 1);
                candidate.append(e->d_name);
                break;
            }
        }
        ::closedir(dir);
    }
    return candidate;
}

bool IsAbsolute(const std::string& path)
{
    // A drive counts as absolute even without a slash after it, so "C:Data" is taken from the root
    // and not from the project's folder.
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

bool IsInside(const std::string& folder, const std::string& path)
{
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path[0] == '/';
    // The character after the folder's name must be a slash; otherwise /srv/database would count
    // as inside /srv/data, whose nine characters it begins with.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The real form of an absolute host path; empty for a relative or unresolvable one.
std::string RealAbsolute(const std::string& path)
{
    if (path.empty() || path[0] != '/') return {};
    std::string real;
    return RealPathOf(std::filesystem::path(path).lexically_normal().string(), real) ? real : std::string();
}

std::string FolderOfFile(const std::string& path)
{
    // /a/b gives /a, /a gives /, and a bare name gives an empty string, which ReadGuardedPaths
    // then drops.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_dir ? entry->pw_dir : "";
    return {};
}

std::string CurrentFolder()
{
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

// Estimates and their backups, user costbooks and their backups.
bool NamesUserDocument(const std::string& path)
{
    static const char* const kExtensions[] = {".est", ".bak", ".bk$", ".~bk$", ".ubk", ".sav", ".sv$"};
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* extension : kExtensions) {
        const std::string ext(extension);
        // The name must be longer than the extension: "job.EST" is a user document, a file called
        // just ".est" is not.
        if (name.size() > ext.size() &&
            platform::EqualNoCase(std::string_view(name).substr(name.size() - ext.size()), ext))
            return true;
    }
    return false;
}

// The library files of the registered components (HKEY_CLASSES_ROOT\CLSID\*\InprocServer32).
std::vector<std::string> RegisteredComponentFiles()
{
    using namespace platform::registry;
    std::vector<std::string> files;
    HKEY classes = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS) return files;
    // The count bounds the walk should the enumeration never report its end.
    for (DWORD index = 0; index < 100000; ++index) {
        char name[256] = {};
        // Set anew on each round, since RegEnumKeyEx overwrites it with the length of the name.
        DWORD size = sizeof name - 1;
        if (RegEnumKeyEx(classes, index, name, &size) != ERROR_SUCCESS) break;
        const std::string path =
            GetRegistryString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + name + "\\InprocServer32", "");
        if (!path.empty()) files.push_back(platform::NativePath(path));
    }
    RegCloseKey(classes);
    return files;
}

GuardedPaths ReadGuardedPaths()
{
    using platform::registry::HKEY_CURRENT_USER;
    using platform::registry::HKEY_LOCAL_MACHINE;
    GuardedPaths guarded;
    // Both helpers store the resolved path, because IsGuardedPath is given resolved ones, and drop
    // an empty, relative or unresolvable path. A link given in a setting therefore guards its
    // target.
    auto folder = [&guarded](const std::string& path) {
        const std::string real = RealAbsolute(path);
        if (!real.empty()) guarded.folders.push_back(real);
    };
    auto file = [&guarded](const std::string& path) {
        const std::string real = RealAbsolute(path);
        if (!real.empty()) guarded.files.push_back(real);
    };
    // The settings store, with its journals.
    folder(platform::registry::RegistryFolder());
    // The certificate file the service trusts.
    file(platform::NativePath(GetRegistryString(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", "TrustedCertificates")));
    // The user's estimates and user costbooks, as the installation and the user set them.
    for (auto root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const char* value : {"EST", "UBK"})
            folder(platform::NativePath(GetRegistryString(root, "Software\\Tolvane\\CostDesk\\FileLocations", value)));
    // The programs' folder, the running program's and this module's, and every registered plug-in's.
    folder(platform::NativePath(GetRegistryString(HKEY_LOCAL_MACHINE, program_paths::kCostDeskFolder.Key(),
                                                  program_paths::kCostDeskFolder.value)));
    {
        // readlink does not terminate its result, so the length n marks the end.
        char exe[PATH_MAX] = {};
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) folder(FolderOfFile(std::string(exe, static_cast<size_t>(n))));
    }
    Dl_info self {};
    // dladdr finds the library or program that holds this very function, which may lie in another
    // folder than the executable.
    if (::dladdr(reinterpret_cast<void*>(&ReadGuardedPaths), &self) != 0 && self.dli_fname)
        folder(FolderOfFile(self.dli_fname));
    for (const std::string& library : RegisteredComponentFiles()) folder(FolderOfFile(library));
    return guarded;
}

std::mutex g_guardLock;
std::shared_ptr<const GuardedPaths> g_guarded;

// The lock is held during the first read, so callers arriving together cause one read. The
// returned pointer keeps its snapshot alive after RefreshGuardedPaths has put another in place.
std::shared_ptr<const GuardedPaths> Guarded()
{
    std::lock_guard<std::mutex> lock(g_guardLock);
    if (!g_guarded) g_guarded = std::make_shared<const GuardedPaths>(ReadGuardedPaths());
    return g_guarded;
}

} // namespace

void RefreshGuardedPaths()
{
    // Read before taking the lock, so that other threads can go on with the old snapshot while the
    // settings are read.
    auto fresh = std::make_shared<const GuardedPaths>(ReadGuardedPaths());
    std::lock_guard<std::mutex> lock(g_guardLock);
    g_guarded = std::move(fresh);
}

GuardedPaths CurrentGuardedPaths() { return *Guarded(); }

bool IsGuardedPath(const std::string& realPath)
{
    if (NamesUserDocument(realPath)) return true;
    const auto guarded = Guarded();
    for (const std::string& folder : guarded->folders)
        if (IsInside(folder, realPath)) return true;
    for (const std::string& file : guarded->files)
        if (realPath == file) return true;
    return false;
}

std::string ProjectFolderRefusal(const std::string& projectFolder, const std::string& project)
{
    const std::string setting = "(machine setting DefaultPath of the update project " + project + ")";
    if (projectFolder.empty())
        return "The update has no folder to install into: the machine setting DefaultPath of the update project " +
               project + " is not set. Nothing was changed; tell your support desk.";
    std::string real;
    if (projectFolder[0] != '/' || !RealPathOf(projectFolder, real))
        return "The update's folder " + projectFolder + " " + setting +
               " cannot be used. Nothing was changed; tell your support desk.";
    const struct {
        std::string path;
        const char* what;
    } held[] = {
        {"/", "the root folder"},
        {HomeFolder(), "your home folder"},
        {platform::registry::RegistryFolder(), "the settings folder"},
        {CurrentFolder(), "the current folder"},
    };
    for (const auto& h : held) {
        const std::string other = RealAbsolute(h.path);
        // Only this direction is refused: with the home folder /home/u, the folder /home holds it
        // and is refused, while /home/u/kwd passes. The root entry matches only a project folder
        // that is itself the root.
        if (other.empty() || !IsInside(real, other)) continue;
        return "The update's folder " + projectFolder + " " + setting + " is or holds " + h.what +
               (other == "/" ? std::string() : " " + other) +
               "; an update installs only into a folder of its own. Nothing was changed; tell your support desk.";
    }
    return {};
}

std::string ProjectFolderOf(const std::string& defaultPath)
{
    if (defaultPath.empty()) return {};
    std::filesystem::path path(platform::NativePath(defaultPath));
    if (path.is_relative()) {
        std::error_code ec;
        path = std::filesystem::current_path(ec) / path;
    }
    // "/srv/./x/../p/" becomes "/srv/p/", and the loop below drops the last slash because
    // JoinNoCase adds one of its own.
    std::string folder = path.lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool ConfineToProjectFolder(const std::string& projectFolder, const std::string& named, std::string* hostPath)
{
    // A relative folder is refused too, since the checks below would then depend on the current
    // folder.
    if (projectFolder.empty() || projectFolder[0] != '/') return false;
    // A NUL or other control character: the system would not take the path as it was checked.
    for (char c : named)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    // A drive names the host's one drive (platform::NativePath drops it).
    auto parts = PartsOf(named.size() >= 2 && named[1] == ':' ? named.substr(2) : named);
    // Refused before joining, even where the path would come back inside: after a link, ".." leads
    // to the parent of the link's target, which the text does not show.
    for (const auto& part : parts)
        if (part == "..") return false;
    // An absolute name is built up from the root: with the folder /srv/p, "C:\srv\p\Data" grows to
    // /srv/p/Data and lies inside, while "\etc\x" ends outside. An empty name joins nothing and
    // stays the folder itself.
    std::string joined = IsAbsolute(named) ? "/" : projectFolder;
    for (const auto& part : parts)
        if (part != ".") joined = JoinNoCase(joined, part);
    std::string realFolder, realTarget;
    // The folder is resolved too, since it may itself be reached through a link; a real target
    // compared with an unresolved folder would then seem to lie outside.
    if (!RealPathOf(projectFolder, realFolder)) return false;
    if (!RealPathOf(joined, realTarget)) return false;
    if (!IsInside(realFolder, realTarget)) return false;
    // JoinNoCase has already given an existing lock file its own spelling, so a name in other case
    // is caught here as well.
    if (realTarget == realFolder + "/" + kUpdateLockName || IsGuardedPath(realTarget)) return false;
    // Written only once the tests are passed; on a refusal the caller's string keeps its old
    // value.
    if (hostPath) *hostPath = realTarget;
    return true;
}
