#include "libs/filecheck/FileCheck.h"

#include "platform/base/base.h"

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" bool VerifyReadableFileA(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    const std::string native = platform::ResolvePathNoCase(platform::NativePath(path));
    // Non-blocking, so that a pipe without a writer answers at once instead of hanging.
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool readable = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    // Sharing reading only: refused while somebody holds the file exclusively.
    if (readable && ::flock(fd, LOCK_SH | LOCK_NB) != 0) readable = false;
    ::close(fd);
    return readable;
}
