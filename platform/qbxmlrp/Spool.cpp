/*
 * Keeps a growing text in a nameless file that vanishes with its descriptor. Writes go on at the
 * file's own position while reads give their offset, so reading back never moves the place of the
 * next write. The first write failure stays in m_error and stops later writes, so a caller can
 * write freely and ask once at the end; a failed read throws instead.
 */
#include "platform/qbxmlrp/Spool.h"

#include "platform/qbxmlrp/CompanyFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform::qbxmlrp {

Spool::Spool(const std::string& besideFile)
{
    const size_t slash = besideFile.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : besideFile.substr(0, slash);
    m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean that the file system or kernel has no unnamed files; a named file unlinked
    // at once serves the same. Other errors are kept as they are.
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string name = folder + "/.spool-XXXXXX";
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0) ::unlink(name.c_str());
    }
    if (m_fd < 0) m_error = errno;
}

Spool::~Spool()
{
    if (m_fd >= 0) ::close(m_fd);
}

void Spool::Write(const char* data, size_t size)
{
    while (size > 0 && m_error == 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is counted as a full disk.
            m_error = n < 0 ? errno : ENOSPC;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
        m_size += static_cast<size_t>(n);
    }
}

void Spool::Take(std::string& text)
{
    Write(text);
    text.clear();
}

void Spool::Append(Spool& from)
{
    if (from.m_error != 0 && m_error == 0) m_error = from.m_error;
    std::vector<char> buffer(CompanyFile::kPieceBytes);
    for (size_t at = 0; m_error == 0;) {
        const size_t n = from.ReadAt(buffer.data(), buffer.size(), at);
        if (n == 0) break;
        Write(buffer.data(), n);
        at += n;
    }
}

size_t Spool::ReadAt(char* data, size_t size, size_t at)
{
    for (;;) {
        const ssize_t n = ::pread(m_fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw StoreError(std::string("cannot read a kept text back: ") + std::strerror(errno));
        return static_cast<size_t>(n);
    }
}

std::function<size_t(char*, size_t)> Spool::Pieces()
{
    m_readAt = 0;
    // The pieces share m_readAt and point to this spool, which must outlive them; calling Pieces
    // again rewinds earlier ones too.
    return [this](char* data, size_t size) {
        const size_t n = ReadAt(data, size, m_readAt);
        m_readAt += n;
        return n;
    };
}

} // namespace platform::qbxmlrp
