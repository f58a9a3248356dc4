#include "libs/filecheck/FileCheck.h"

#include "platform/base/base.h"
#include "platform/file/share.h"

#include <string>

#include <fcntl.h>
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
    // Reading beside every holder: refused while somebody holds the file denying readers.
    if (readable) {
        platform::file::ShareLock probe;
        platform::file::ShareMode reader;
        reader.read = true;
        readable = probe.Acquire(fd, reader) == 0;
    }
    ::close(fd);
    return readable;
}
