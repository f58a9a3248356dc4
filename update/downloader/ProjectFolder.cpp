#include "update/downloader/ProjectFolder.h"

#include "platform/base/base.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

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
    std::filesystem::path path(hostPath);
    std::filesystem::path tail;
    for (;;) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            char* resolved = ::realpath(path.c_str(), nullptr);
            if (resolved == nullptr) return false;
            std::filesystem::path result(resolved);
            std::free(resolved);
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
    if (::lstat(candidate.c_str(), &st) == 0) return candidate;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            if (platform::EqualNoCase(e->d_name, part)) {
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
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

bool IsInside(const std::string& folder, const std::string& path)
{
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

std::string ProjectFolderOf(const std::string& defaultPath)
{
    std::filesystem::path path(platform::NativePath(defaultPath.empty() ? "." : defaultPath));
    if (path.is_relative()) {
        std::error_code ec;
        path = std::filesystem::current_path(ec) / path;
    }
    std::string folder = path.lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool ConfineToProjectFolder(const std::string& projectFolder, const std::string& named, std::string* hostPath)
{
    if (projectFolder.empty() || projectFolder[0] != '/') return false;
    // A NUL or other control character: the system would not take the path as it was checked.
    for (char c : named)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    // A drive names the host's one drive (platform::NativePath drops it).
    auto parts = PartsOf(named.size() >= 2 && named[1] == ':' ? named.substr(2) : named);
    for (const auto& part : parts)
        if (part == "..") return false;
    std::string joined = IsAbsolute(named) ? "/" : projectFolder;
    for (const auto& part : parts)
        if (part != ".") joined = JoinNoCase(joined, part);
    std::string realFolder, realTarget;
    if (!RealPathOf(projectFolder, realFolder)) return false;
    if (!RealPathOf(joined, realTarget)) return false;
    if (!IsInside(realFolder, realTarget)) return false;
    if (hostPath) *hostPath = realTarget;
    return true;
}
