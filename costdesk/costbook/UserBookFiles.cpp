/*
 * Gives the user book code its file operations through one replaceable object, and builds copying
 * and the creation of temporary files on top of it. The free functions fetch that object through
 * UserBookFileSystem at each use, so a replacement takes effect at once. Opening and creating
 * report failure by a null result and an optional error, while Rename and the copy functions throw
 * CFileException.
 */
#include "costdesk/costbook/UserBookFiles.h"

#include "libs/commonutil/PathUtil.h"
#include "platform/file/save.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

// Null selects the built-in file system. The pointer is not owned, so a replacement must live
// until it is taken out again.
CUserBookFileSystem* g_files = nullptr;

} // namespace

std::unique_ptr<CFile> CUserBookFileSystem::OpenFile(const std::string& path, UINT flags, CFileException* error)
{
    auto file = std::make_unique<CFile>();
    if (!file->Open(path, flags, error)) return nullptr;
    return file;
}

std::unique_ptr<CFile> CUserBookFileSystem::CreateNewFile(const std::string& path, CFileException* error)
{
    // "x": the C library creates the file only when it does not exist, in one step.
    std::FILE* created = std::fopen(platform::NativePath(path).c_str(), "wbx");
    if (!created) {
        // Saved at once, before another call can overwrite errno.
        int err = errno;
        if (error) *error = CFileException(CFileException::CauseFromErrno(err), err, path);
        return nullptr;
    }
    std::fclose(created);
    auto file = OpenFile(path, CFile::modeReadWrite | CFile::shareExclusive, error);
    // The empty file was made by this call, so it is removed when it cannot be reopened.
    if (!file) Remove(path);
    return file;
}

// An existing file at the new name is replaced, as std::filesystem::rename does; the exception
// names the old path.
void CUserBookFileSystem::Rename(const std::string& from, const std::string& to)
{
    std::error_code ec;
    std::filesystem::rename(platform::NativePath(from), platform::NativePath(to), ec);
    if (ec) throw CFileException(CFileException::CauseFromErrno(ec.value()), ec.value(), from);
}

// False means that nothing was removed, whether the file was absent or the removal failed.
bool CUserBookFileSystem::Remove(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::remove(platform::NativePath(path), ec);
}

bool CUserBookFileSystem::Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(platform::NativePath(path), ec);
}

CUserBookFileSystem& UserBookFileSystem()
{
    static CUserBookFileSystem builtIn;
    return g_files ? *g_files : builtIn;
}

// Returns the earlier replacement so the caller can put it back; null restores the built-in one.
CUserBookFileSystem* SetUserBookFileSystem(CUserBookFileSystem* files)
{
    CUserBookFileSystem* previous = g_files;
    g_files = files;
    return previous;
}

std::unique_ptr<CFile> CreateFileBeside(const std::string& path, std::string& name)
{
    const std::string native = platform::NativePath(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = platform::file::TemporaryNameBeside(native);
        CFileException error;
        auto file = UserBookFileSystem().CreateNewFile(candidate, &error);
        if (file) {
            name = candidate;
            return file;
        }
        // Access denied with the candidate present means the name is taken, so another is tried,
        // up to 100 times. Other failures would hit the next name too and end the loop.
        if (error.m_cause != CFileException::accessDenied || !UserBookFileSystem().Exists(candidate)) break;
    }
    name.clear();
    return nullptr;
}

void CopyToPath(CFile& source, const std::string& target)
{
    CFileException error;
    auto out = UserBookFileSystem().OpenFile(target, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive,
                                             &error);
    if (!out) throw error;
    // The caller may have left the position anywhere; rewinding makes the copy cover the whole
    // source.
    source.SeekToBegin();
    CopyFile(source, *out, true);
    out->Close();
}

void CopyPathToPath(const std::string& source, const std::string& target)
{
    CFileException error;
    // The source is opened before the target is created, so a missing source leaves an existing
    // target alone.
    auto in = UserBookFileSystem().OpenFile(source, CFile::modeRead | CFile::shareDenyWrite, &error);
    if (!in) throw error;
    CopyToPath(*in, target);
    in->Close();
}
