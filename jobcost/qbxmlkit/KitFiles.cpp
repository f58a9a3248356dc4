/*
 * Turns a folder and a kit-style name into a native path, creates folder chains and writes bytes
 * with POSIX calls. CreateFolders and WritePrivateFile answer false on failure. The folder must
 * exist before a write, because opening a file creates no parents.
 */
#include "jobcost/qbxmlkit/KitFiles.h"

#include "platform/base/base.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbxmlkit {

std::string JoinKitPath(std::string_view folder, std::string_view relative)
{
    std::string joined(folder);
    joined += relative;
    return platform::NativePath(joined);
}

bool CreateFolders(const std::string& path)
{
    if (path.empty()) return false;
    // The search starts at 1 to skip a leading slash: "/a/b" makes "/a", then "/a/b" when no slash
    // is left.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    // EEXIST also comes back for a plain file of that name, so only this check proves a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WritePrivateFile(const std::string& path, std::string_view bytes, bool truncate)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    // The close comes first so that the descriptor is released even after a failed write.
    return ::close(fd) == 0 && ok;
}

} // namespace qbxmlkit
