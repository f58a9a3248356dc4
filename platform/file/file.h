// CFile-shaped file objects: disk files with share modes (share.h; the compatibility mode takes
// part in no sharing check) and memory files.
#pragma once

#include "platform/base/base.h"
#include "platform/file/share.h"

#include <exception>
#include <string>
#include <vector>

// A file failure with the cause numbers the framework gives them.
class CFileException : public std::exception {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException(int cause = none, LONG osError = -1, std::string fileName = {});
    const char* what() const noexcept override { return m_what.c_str(); }

    // The cause for an errno value from the C library.
    static int CauseFromErrno(int err);

    int m_cause;
    LONG m_lOsError;
    std::string m_strFileName;

private:
    std::string m_what;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile();
    // Opens at once; throws CFileException on failure.
    CFile(const std::string& path, UINT openFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Returns FALSE and fills error (when given) on failure.
    virtual BOOL Open(const std::string& path, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    // Writes all bytes or throws.
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG length);
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();
    virtual bool IsOpen() const { return m_fd >= 0; }

    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    const std::string& GetFilePath() const { return m_path; }
    std::string GetFileName() const;

    // Reads exactly count bytes or throws CFileException::endOfFile.
    void ReadExact(void* buffer, UINT count);
    // For a file that holds its bytes in memory: those from the position to the end, lent without
    // a copy (valid until the file is next written, resized or closed), the position moved to the
    // end. False, with nothing changed, for a file that does not hold them.
    virtual bool ReadInPlace(const uint8_t*& data, size_t& size)
    {
        (void)data;
        (void)size;
        return false;
    }

protected:
    [[noreturn]] void ThrowErrno(int err) const;

    int m_fd = -1;
    std::string m_path;
    platform::file::ShareLock m_share;
};

// A file held in memory; its capacity grows in whole steps and at least doubles each time.
class CMemFile : public CFile {
public:
    explicit CMemFile(UINT growBytes = 1024);
    CMemFile(const uint8_t* data, UINT size);

    BOOL Open(const std::string& path, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_position; }
    ULONGLONG GetLength() const override { return m_size; }
    void SetLength(ULONGLONG length) override;
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }
    bool IsOpen() const override { return true; }
    bool ReadInPlace(const uint8_t*& data, size_t& size) override;

    // Replaces the contents with a copy of data and rewinds.
    void Attach(const uint8_t* data, UINT size);
    // The contents; the file becomes empty.
    std::vector<uint8_t> Detach();
    const uint8_t* GetData() const { return m_data.data(); }
    size_t GetCapacity() const { return m_data.capacity(); }
    // Makes room for a file of this many bytes at once (room not written to costs no memory).
    void Reserve(ULONGLONG bytes) { Grow(bytes); }

private:
    void Grow(ULONGLONG needed);

    UINT m_growBytes;
    // The contents (its size is the file's length); room beyond it is reserved, never filled,
    // so growing writes no bytes twice and Detach hands the bytes over without a copy.
    std::vector<uint8_t> m_data;
    ULONGLONG m_size = 0;
    ULONGLONG m_position = 0;
};
