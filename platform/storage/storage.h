// Structured storage: compound files (OLE2 / CFB) with named streams, sub-storages and class
// ids, read and written through libgsf, and a CFile-shaped object over an open stream.
//
// Model: a root storage opened for reading reads streams from the file on demand and never
// writes to it. A root storage created (or opened read/write) keeps its tree in memory and
// writes the whole compound file on Commit, or on the last Release in direct (non-transacted)
// mode, to a temporary file that then replaces the target, so the last good copy survives a
// failed save. Share modes follow platform/file/share.h and are held while the root is open.
#pragma once

#include "platform/base/base.h"
#include "platform/file/file.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Access and share modes (values as Windows defines them).
constexpr DWORD STGM_DIRECT = 0x00000000;
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr DWORD STGM_PRIORITY = 0x00040000;
constexpr DWORD STGM_CREATE = 0x00001000;
constexpr DWORD STGM_CONVERT = 0x00020000;
constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
constexpr DWORD STGM_TRANSACTED = 0x00010000;

constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

constexpr DWORD STGC_DEFAULT = 0;

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// Structured-storage errors (values as Windows defines them).
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);
constexpr HRESULT STG_E_TOOMANYOPENFILES = static_cast<HRESULT>(0x80030004u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT STG_E_INVALIDHANDLE = static_cast<HRESULT>(0x80030006u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = static_cast<HRESULT>(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_SHAREVIOLATION = static_cast<HRESULT>(0x80030020u);
constexpr HRESULT STG_E_LOCKVIOLATION = static_cast<HRESULT>(0x80030021u);
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);
constexpr HRESULT STG_E_UNKNOWN = static_cast<HRESULT>(0x800300FDu);
constexpr HRESULT STG_E_INVALIDFLAG = static_cast<HRESULT>(0x800300FFu);
constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102u);
constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103u);
constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);

// What Stat reports about a stream or storage.
struct STATSTG {
    std::string name; // Windows-1252; empty with STATFLAG_NONAME
    DWORD type = 0;   // STGTY_STORAGE or STGTY_STREAM
    ULONGLONG cbSize = 0;
    DWORD grfMode = 0;
    CLSID clsid{};
};

// Reference-counted like COM objects: a new object holds one reference for its creator;
// the last Release destroys it.
class IStream {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // bytesRead / bytesWritten may be null.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* bytesRead) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* bytesWritten) = 0;
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
    virtual HRESULT SetSize(ULONGLONG size) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;

protected:
    virtual ~IStream() = default;
};

class IStorage {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT CreateStream(const std::string& name, DWORD mode, IStream** stream) = 0;
    // Names are matched as compound files match them: without regard to case.
    virtual HRESULT OpenStream(const std::string& name, DWORD mode, IStream** stream) = 0;
    virtual HRESULT CreateStorage(const std::string& name, DWORD mode, IStorage** storage) = 0;
    virtual HRESULT OpenStorage(const std::string& name, DWORD mode, IStorage** storage) = 0;
    // The direct children in stored order.
    virtual HRESULT EnumElements(std::vector<STATSTG>& elements) = 0;
    virtual HRESULT DestroyElement(const std::string& name) = 0;
    virtual HRESULT SetClass(const CLSID& clsid) = 0;
    // Writes the compound file (root storage); S_OK without effect on a sub-storage.
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;

protected:
    virtual ~IStorage() = default;
};

// Opens an existing compound file. STG_E_FILENOTFOUND / STG_E_PATHNOTFOUND when it does not
// exist, STG_E_ACCESSDENIED without the requested access, STG_E_SHAREVIOLATION when another
// holder's share mode refuses it, STG_E_FILEALREADYEXISTS when the file is not a compound file,
// STG_E_DOCFILECORRUPT when it is a damaged one.
HRESULT StgOpenStorage(const std::string& path, DWORD mode, IStorage** storage);
// Creates a new, empty compound file (written on Commit / last Release). Without STGM_CREATE an
// existing file gives STG_E_FILEALREADYEXISTS.
HRESULT StgCreateDocfile(const std::string& path, DWORD mode, IStorage** storage);
// S_OK for a compound file, S_FALSE for another file, STG_E_FILENOTFOUND when there is none.
HRESULT StgIsStorageFile(const std::string& path);
// StgIsStorageFile and StgOpenStorage in one look at the file: isStorageFile tells whether
// StgIsStorageFile gives S_OK; when it does, the result is StgOpenStorage's, else
// StgIsStorageFile's and no storage is opened.
HRESULT StgOpenIfStorageFile(const std::string& path, DWORD mode, IStorage** storage, bool& isStorageFile);
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);
HRESULT WriteClassStg(IStorage* storage, const CLSID& clsid);

namespace platform::storage {

// A readable and writable stream held in memory, starting with a copy of data.
IStream* CreateMemoryStream(const void* data = nullptr, size_t size = 0);

// Makes bytes the content of a new stream open for writing, with its position at the end. A
// stream of this layer takes the bytes over without copying them (whatever it held goes); another
// one has them written at its position.
HRESULT SetStreamBytes(IStream* stream, std::string&& bytes);
// SetStreamBytes of head followed by shared's bytes from `from` on. A stream of this layer keeps a
// reference to shared and writes those bytes from it, so streams whose bytes are mostly the same
// hold them once (shared must not change while the stream holds it); another one has them written.
HRESULT SetStreamShared(IStream* stream, std::string&& head, std::shared_ptr<const std::string> shared, size_t from);
// Room for size bytes in a stream of this layer, so that writing up to that many copies none of
// them again; room not written takes no memory pages. Another stream is left as it is.
void ReserveStreamBytes(IStream* stream, ULONGLONG size);

// For a stream of this layer: its bytes from the position to the end, lent without a copy (valid
// until the stream is next written or released), the position moved to the end (S_OK). S_FALSE,
// with nothing changed, for another stream; the stream's error when its bytes cannot be read.
HRESULT ReadStreamInPlace(IStream* stream, const uint8_t*& data, size_t& size);

// Holds one reference and releases it when destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    void Reset()
    {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    // For out-parameters: releases what is held and gives the slot.
    T** Put()
    {
        Reset();
        return &m_p;
    }
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Commit of a root storage that keeps the file standing at its path under backupPath: the new
// file is written whole beside it, the old one takes the backup name, then the new one replaces
// it by rename (platform/file/save.h), so the path always holds a whole file.
HRESULT CommitKeepingBackup(IStorage* root, const std::string& backupPath);

// The file exception cause for a structured-storage error.
int FileExceptionCause(HRESULT hr);

} // namespace platform::storage

// A file object over a stream. Failures throw CFileException with the cause mapped from the
// storage error and m_lOsError holding the HRESULT.
class COleStreamFile : public CFile {
public:
    // Takes over the caller's reference when stream is given.
    explicit COleStreamFile(IStream* stream = nullptr);
    ~COleStreamFile() override;

    // Open flags are the CFile ones (modeRead, modeReadWrite, shareExclusive, modeCreate ...),
    // which have the values of the storage modes.
    BOOL OpenStream(IStorage* storage, const std::string& name, UINT openFlags = modeReadWrite | shareExclusive,
                    CFileException* error = nullptr);
    BOOL CreateStream(IStorage* storage, const std::string& name,
                      UINT openFlags = modeReadWrite | shareExclusive | modeCreate, CFileException* error = nullptr);
    // A new stream in memory.
    BOOL CreateMemoryStream(CFileException* error = nullptr);

    // Takes over the reference (no AddRef); the stream is released by Close.
    void Attach(IStream* stream);
    // Gives the stream back without releasing it.
    IStream* Detach();
    IStream* GetStream() const { return m_stream; }

    BOOL Open(const std::string& path, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    bool ReadInPlace(const uint8_t*& data, size_t& size) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG length) override;
    void Flush() override;
    void Close() override;
    void Abort() override;
    bool IsOpen() const override { return m_stream != nullptr; }

private:
    [[noreturn]] void ThrowStorage(HRESULT hr) const;

    IStream* m_stream = nullptr;
};
