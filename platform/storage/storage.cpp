/*
 * Holds a compound file in memory as a tree of nodes and serves it through storage and stream
 * objects that share one Document. Opening checks the signature, takes the share lock, checks the
 * directory and builds the tree through libgsf, leaving stream bytes unread until needed. Changes
 * touch the nodes and mark the Document dirty. The whole tree is written to a temporary and
 * renamed over the file on a root commit or when a changed direct-mode root is released. Once the
 * root is released, open objects answer STG_E_REVERTED. COleStreamFile wraps one stream and turns
 * failures into CFileException.
 */
#include "platform/storage/storage.h"

#include "platform/file/read.h"
#include "platform/file/save.h"
#include "platform/file/share.h"
#include "platform/storage/directory_check.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kMaxNameLength = 31;
// Bounds BuildTree's recursion over nested storages: the root is depth 0, so storages down to
// depth 64 are read and one at 65 fails the open.
constexpr int kMaxDepth = 64;

// libgsf must be set up before its first object is made; call_once keeps two threads that open
// files at the same time from doing it twice.
void InitGsf()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// The low two bits are one number, not two flags: STGM_READ is 0, STGM_WRITE 1 and STGM_READWRITE
// 2. Mode 0x12, read-write with exclusive sharing, leaves 2 after the mask and counts as writing.
bool IsWriteMode(DWORD mode) { return (mode & 3) == STGM_WRITE || (mode & 3) == STGM_READWRITE; }

// Turns errno values into storage codes. STG_E_UNKNOWN means that no case fits, and WriteFailure
// takes it as the sign to look at the next cause. EWOULDBLOCK is what a refused share lock
// reports.
HRESULT FromErrno(int err)
{
    switch (err) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return STG_E_ACCESSDENIED;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return STG_E_MEDIUMFULL;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case EWOULDBLOCK: return STG_E_SHAREVIOLATION;
    default: return STG_E_UNKNOWN;
    }
}

HRESULT CheckName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameLength) return STG_E_INVALIDNAME;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '!' || c == '\0') return STG_E_INVALIDNAME;
    return S_OK;
}

// One element of the tree: a storage with children or a stream with bytes.
struct Node {
    std::string name; // Windows-1252
    bool isStorage = false;
    CLSID clsid{};
    std::vector<std::shared_ptr<Node>> children;
    // Stream bytes; an unloaded stream of a file still reads from source. A stream read from the
    // file and not changed since keeps the bytes read in `read` (no zero fill ahead of the read),
    // data staying empty; Bytes() makes them data for a change.
    bool loaded = true;
    std::string data;
    std::unique_ptr<char[]> read;
    size_t readSize = 0;
    // The libgsf stream behind a node that is not loaded yet; the node owns one reference, dropped
    // by Load, by SetBytes or by the destructor.
    GsfInput* source = nullptr;
    ULONGLONG sourceSize = 0;

    ~Node()
    {
        if (source) g_object_unref(source);
    }

    // A stream given bytes that another holds too (platform::storage::SetStreamShared) is data
    // followed by shared's bytes from sharedFrom on, written from there without a copy.
    std::shared_ptr<const std::string> shared;
    // Has a meaning only together with shared, and then read is empty: SetShared goes through
    // SetBytes, which clears read, and Bytes joins the pieces and clears both.
    size_t sharedFrom = 0;

    size_t SharedSize() const { return shared ? shared->size() - sharedFrom : 0; }
    // Answers without reading the file. With 4 bytes in data and 10 shared from offset 3 the size
    // is 4 + 7 = 11.
    ULONGLONG Size() const { return !loaded ? sourceSize : read ? readSize : data.size() + SharedSize(); }
    // The bytes of a loaded stream held by this stream alone: all of them but a shared tail.
    std::string_view Own() const { return read ? std::string_view(read.get(), readSize) : std::string_view(data); }
    // The bytes of a loaded stream, in one piece.
    std::string_view View()
    {
        // Two pieces cannot be shown as one view, so the shared tail is copied into data first. A
        // stream still in its read buffer is viewed where it lies.
        if (shared) Bytes();
        return Own();
    }
    // The bytes of a loaded stream, to be changed.
    std::string& Bytes()
    {
        // The read buffer has a fixed size, so its bytes are copied into data, which can grow; the
        // copy is made only when a change is coming.
        if (read) {
            data.assign(read.get(), readSize);
            read.reset();
            readSize = 0;
        }
        if (shared) {
            data.append(*shared, sharedFrom);
            shared.reset();
            sharedFrom = 0;
        }
        return data;
    }

    // An exact match anywhere in the list wins over one that differs in case, so a file holding
    // both "Data" and "DATA" still gives the one asked for. nullptr when neither pass finds a
    // name.
    std::shared_ptr<Node> Find(const std::string& childName) const
    {
        for (const auto& c : children)
            if (c->name == childName) return c;
        for (const auto& c : children)
            if (platform::EqualNoCase(c->name, childName)) return c;
        return nullptr;
    }

    // Reads the stream bytes from the file once.
    HRESULT Load()
    {
        if (loaded) return S_OK;
        // gsf_input_seek answers TRUE on failure, the reverse of gsf_input_read below, which
        // answers null.
        if (gsf_input_seek(source, 0, G_SEEK_SET)) return STG_E_READFAULT;
        // The size was checked against the file's on open; the bytes are read straight into place.
        if (sourceSize > 0) {
            auto bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(sourceSize));
            if (!gsf_input_read(source, static_cast<size_t>(sourceSize), reinterpret_cast<guint8*>(bytes.get())))
                return STG_E_DOCFILECORRUPT;
            read = std::move(bytes);
            readSize = static_cast<size_t>(sourceSize);
        }
        // Reached only after a full read: a failure above leaves the node unloaded with its
        // source, so a later call tries again. An empty stream gets no buffer and is served by the
        // empty data.
        loaded = true;
        g_object_unref(source);
        source = nullptr;
        return S_OK;
    }

    // Every stream's bytes read from the file (for writing the tree over it).
    HRESULT LoadAll()
    {
        // WriteTree takes bytes through Own, which shows nothing for an unloaded stream, so all of
        // them must be read before writing. Storages count as loaded and just pass the call on;
        // after the first failure no further child is read.
        HRESULT hr = Load();
        for (auto& c : children)
            if (SUCCEEDED(hr)) hr = c->LoadAll();
        return hr;
    }
};

// One open compound file: the tree, the mode it was opened with and the share lock.
struct Document {
    std::string path; // native path; empty for none
    DWORD mode = 0;
    bool writable = false;
    bool transacted = false;
    // Decides only whether releasing a direct-mode root writes the file; a commit of the root
    // writes without looking at it.
    bool dirty = false;
    bool reverted = false;
    int lockFd = -1;
    platform::file::ShareLock share;
    GsfInfile* infile = nullptr;
    std::shared_ptr<Node> root;

    ~Document()
    {
        // Nodes hold libgsf child streams of infile, so they go first; the descriptor is closed
        // after the lock on it is released.
        root.reset();
        if (infile) g_object_unref(infile);
        share.Release();
        if (lockFd >= 0) ::close(lockFd);
    }

    // Registers this root as a holder of the file under its share mode (platform/file/share.h).
    // A compatibility-mode writer denies everybody; a compatibility-mode reader takes part in no
    // check. With readFd (open for reading), the file of that descriptor is the one registered
    // (the lock keeps a descriptor of its own); else the path is opened for it.
    HRESULT Lock(int readFd = -1)
    {
        // Any earlier lock goes first, because Save calls this again once a new file stands at the
        // path.
        share.Release();
        if (lockFd >= 0) {
            ::close(lockFd);
            lockFd = -1;
        }
        if ((mode & 0x70) == 0 && !writable) return S_OK;
        DWORD access = writable ? STGM_READWRITE : STGM_READ;
        const platform::file::ShareMode shareMode = platform::file::ShareModeOf((mode & 0x70) | access, true);
        if (readFd >= 0) {
            int err = share.Acquire(readFd, shareMode);
            return !err ? S_OK : err == EWOULDBLOCK ? STG_E_SHAREVIOLATION : FromErrno(err);
        }
        int fd = platform::file::OpenForReading(path);
        // No file yet is no failure: StgCreateDocfile locks before the first save, and Save locks
        // again when the file exists.
        if (fd < 0) return errno == ENOENT ? S_OK : FromErrno(errno);
        if (int err = share.Acquire(fd, shareMode)) {
            ::close(fd);
            return err == EWOULDBLOCK ? STG_E_SHAREVIOLATION : FromErrno(err);
        }
        lockFd = fd;
        return S_OK;
    }

    HRESULT Save(const std::string& backupPath = {});
};

// The cause of a failed write, kept: the error the file's output recorded (libgsf's stdio output
// keeps the failing call's errno as its code), else the errno the failing call left, else a
// write fault. A full disk stays a full disk, a read-only medium access denied.
HRESULT WriteFailure(GsfOutput* file, int callErrno)
{
    // The output's own error is tried first, the call's errno second, and a code FromErrno cannot
    // place is passed over. ENOSPC in the output gives STG_E_MEDIUMFULL, while EIO there with 0 in
    // callErrno ends in STG_E_WRITEFAULT.
    for (int err : {file && gsf_output_error(file) ? gsf_output_error(file)->code : 0, callErrno}) {
        if (err <= 0) continue;
        const HRESULT hr = FromErrno(err);
        if (hr != STG_E_UNKNOWN) return hr;
    }
    return STG_E_WRITEFAULT;
}

// Runs one output call with errno cleared; its failure becomes its cause.
template <typename Call>
HRESULT OutputCall(GsfOutput* file, Call call)
{
    // An errno left by an earlier call would otherwise be reported as this call's cause.
    errno = 0;
    if (call()) return S_OK;
    return WriteFailure(file, errno);
}

// Writes the children of node in order, finishing a nested storage before it is closed. The
// streams must be loaded already. Stops at the first child that fails, after closing it and
// dropping its reference.
HRESULT WriteTree(GsfOutput* file, GsfOutfile* parent, const Node& node)
{
    for (const auto& child : node.children) {
        std::string utf8 = platform::Cp1252ToUtf8(child->name);
        GsfOutput* out = gsf_outfile_new_child(parent, utf8.c_str(), child->isStorage);
        if (!out) return WriteFailure(file, 0);
        HRESULT hr = S_OK;
        if (child->isStorage) {
            if (!child->clsid.IsNull()) {
                auto bytes = platform::GuidToBytes(child->clsid);
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out), bytes.data());
            }
            hr = WriteTree(file, GSF_OUTFILE(out), *child);
        } else {
            // The stream's own bytes, then a shared tail: the output puts them one after the other.
            for (const std::string_view piece :
                 {child->Own(), child->shared ? std::string_view(*child->shared).substr(child->sharedFrom)
                                              : std::string_view()}) {
                if (piece.empty() || FAILED(hr)) continue;
                hr = OutputCall(file, [&] {
                    return gsf_output_write(out, piece.size(), reinterpret_cast<const guint8*>(piece.data()));
                });
            }
        }
        // Closed even after a failed write, but the earlier failure is the one kept: the close's
        // result counts only when all went well before.
        const HRESULT closed = OutputCall(file, [&] { return gsf_output_close(out); });
        if (SUCCEEDED(hr)) hr = closed;
        g_object_unref(out);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Writes the compound file of the tree to a temporary beside path (straight to the file: a
// memory buffer would grow in fixed steps and copy the whole file again at each), then renames
// it over path, keeping the file that stood there under backupPath when one is given.
HRESULT WriteFileReplacing(const std::string& path, const Node& root, const std::string& backupPath)
{
    platform::file::SaveTemporary temporary(path);
    if (temporary.Error()) return FromErrno(temporary.Error());
    // The output closes its stream, and with it the descriptor, so it gets a duplicate; the
    // temporary keeps its own for Commit.
    int fd = ::dup(temporary.Descriptor());
    FILE* fp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!fp) {
        if (fd >= 0) ::close(fd);
        return STG_E_INSUFFICIENTMEMORY;
    }
    // The output closes the stream; every write error shows in the closes' results.
    GsfOutput* file = gsf_output_stdio_new_FILE(path.c_str(), fp, FALSE);
    if (!file) {
        std::fclose(fp);
        return STG_E_INSUFFICIENTMEMORY;
    }
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    HRESULT hr = ole ? S_OK : STG_E_INSUFFICIENTMEMORY;
    if (ole) {
        if (!root.clsid.IsNull()) {
            auto id = platform::GuidToBytes(root.clsid);
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), id.data());
        }
        hr = WriteTree(file, ole, root);
        const HRESULT closed = OutputCall(file, [&] { return gsf_output_close(GSF_OUTPUT(ole)); });
        if (SUCCEEDED(hr)) hr = closed;
        g_object_unref(ole);
    }
    // Needed when closing the container has not closed the file output too; its buffered bytes
    // must be out before Commit.
    if (!gsf_output_is_closed(file)) {
        const HRESULT closed = OutputCall(file, [&] { return gsf_output_close(file); });
        if (SUCCEEDED(hr)) hr = closed;
    }
    g_object_unref(file);
    // Nothing has touched path up to here, so a failure leaves the old file as it was.
    if (FAILED(hr)) return hr;
    int err = temporary.Commit(backupPath);
    if (err == 0) return S_OK;
    // FromErrno has no case for EIO and would answer STG_E_UNKNOWN.
    return err == EIO ? STG_E_WRITEFAULT : FromErrno(err);
}

HRESULT Document::Save(const std::string& backupPath)
{
    if (reverted) return STG_E_REVERTED;
    if (!writable) return STG_E_ACCESSDENIED;
    HRESULT hr = root->LoadAll();
    if (FAILED(hr)) return hr;
    hr = WriteFileReplacing(path, *root, backupPath);
    if (FAILED(hr)) return hr;
    dirty = false;
    // The share lock follows the file that now stands at the path.
    Lock();
    return S_OK;
}

// A position and a mode over a shared node. Two streams opened on one element see each other's
// writes but move separately. The object starts with one reference, which belongs to whoever asked
// for it, and deletes itself when the count reaches zero.
class StreamImpl final : public IStream {
public:
    StreamImpl(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode)
        : m_doc(std::move(doc)), m_node(std::move(node)), m_mode(mode)
    {
    }

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT Read(void* buffer, ULONG count, ULONG* bytesRead) override
    {
        if (bytesRead) *bytesRead = 0;
        if (HRESULT hr = Check(); FAILED(hr)) return hr;
        if (!buffer && count) return STG_E_INVALIDPOINTER;
        if (HRESULT hr = m_node->Load(); FAILED(hr)) return hr;
        const std::string_view data = m_node->View();
        ULONG n = 0;
        // At or past the end the read succeeds with 0 bytes. Otherwise it stops at the end: with
        // 10 bytes, position 7 and a count of 5, n is 3.
        if (m_position < data.size()) {
            ULONGLONG left = data.size() - m_position;
            n = left < count ? static_cast<ULONG>(left) : count;
            std::memcpy(buffer, data.data() + m_position, n);
            m_position += n;
        }
        if (bytesRead) *bytesRead = n;
        return S_OK;
    }

    // platform::storage::ReadStreamInPlace.
    HRESULT ReadInPlace(const uint8_t*& out, size_t& size)
    {
        if (HRESULT hr = Check(); FAILED(hr)) return hr;
        if (HRESULT hr = m_node->Load(); FAILED(hr)) return hr;
        // The pointer handed out leads into the node's own buffer, so it holds only until the
        // stream is changed or its node goes. The position moves to the end as if all had been
        // read.
        const std::string_view data = m_node->View();
        const size_t at = m_position < data.size() ? static_cast<size_t>(m_position) : data.size();
        out = reinterpret_cast<const uint8_t*>(data.data()) + at;
        size = data.size() - at;
        if (m_position < data.size()) m_position = data.size();
        return S_OK;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* bytesWritten) override
    {
        if (bytesWritten) *bytesWritten = 0;
        if (HRESULT hr = Check(); FAILED(hr)) return hr;
        if (!IsWriteMode(m_mode)) return STG_E_ACCESSDENIED;
        if (!buffer && count) return STG_E_INVALIDPOINTER;
        if (count == 0) return S_OK;
        if (HRESULT hr = m_node->Load(); FAILED(hr)) return hr;
        auto& data = m_node->Bytes();
        // Streams stop at 4 GiB less one byte, the largest 32-bit size. The check comes before any
        // byte is changed, so a refused write leaves content and position alone.
        ULONGLONG end = m_position + count;
        if (end > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        try {
            if (m_position == data.size()) {
                // Appending, the common case: no zeroes written first.
                data.append(reinterpret_cast<const char*>(bytes), count);
            } else {
                // A gap between the old end and the position fills with zeros: with 4 bytes,
                // position 10 and count 2 the stream grows to 12 and bytes 4 to 9 are 0. A write
                // that ends inside the stream changes no size.
                if (end > data.size()) data.resize(static_cast<size_t>(end));
                std::memcpy(data.data() + m_position, bytes, count);
            }
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        m_position = end;
        MarkDirty();
        if (bytesWritten) *bytesWritten = count;
        return S_OK;
    }

    void Reserve(ULONGLONG size)
    {
        // A hint without a result: when something stands against it, nothing is done and the later
        // writes report their own errors.
        if (FAILED(Check()) || !IsWriteMode(m_mode) || size > 0xFFFFFFFFull || FAILED(m_node->Load())) return;
        try {
            m_node->Bytes().reserve(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            // Only room: the writes grow the stream as they go.
        }
    }

    // The whole content taken over, the position at its end (platform::storage::SetStreamBytes).
    HRESULT SetBytes(std::string&& bytes)
    {
        if (HRESULT hr = Check(); FAILED(hr)) return hr;
        if (!IsWriteMode(m_mode)) return STG_E_ACCESSDENIED;
        if (bytes.size() > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
        // The old content is about to be replaced, so an unread source is dropped without reading
        // it, and the other forms of the bytes are cleared before data takes the new ones.
        if (m_node->source) {
            g_object_unref(m_node->source);
            m_node->source = nullptr;
        }
        m_node->loaded = true;
        m_node->read.reset();
        m_node->readSize = 0;
        m_node->shared.reset();
        m_node->sharedFrom = 0;
        m_node->data = std::move(bytes);
        m_position = m_node->data.size();
        MarkDirty();
        return S_OK;
    }

    // head, then shared's bytes from `from` on, the latter not copied (platform::storage::SetStreamShared).
    HRESULT SetShared(std::string&& head, std::shared_ptr<const std::string> shared, size_t from)
    {
        if (HRESULT hr = SetBytes(std::move(head)); FAILED(hr)) return hr;
        if (!shared || from >= shared->size()) return S_OK;
        if (m_node->data.size() + (shared->size() - from) > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
        // The string is held, not copied, until View or Bytes needs one piece; WriteTree writes it
        // from where it lies.
        m_node->shared = std::move(shared);
        m_node->sharedFrom = from;
        m_position = m_node->Size();
        return S_OK;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override
    {
        if (HRESULT hr = Check(); FAILED(hr)) return hr;
        LONGLONG base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<LONGLONG>(m_position);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<LONGLONG>(m_node->Size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // From the end of a 100-byte stream a move of -4 gives 96. A target before the start is
        // refused with the position unchanged; one past the end is allowed and matters only to the
        // next read or write.
        LONGLONG pos = base + move;
        if (pos < 0) return STG_E_INVALIDFUNCTION;
        m_position = static_cast<ULONGLONG>(pos);
        if (newPosition) *newPosition = m_position;
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG size) override
    {
        if (HRESULT hr = Check(); FAILED(hr)) return hr;
        if (!IsWriteMode(m_mode)) return STG_E_ACCESSDENIED;
        if (size > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
        if (HRESULT hr = m_node->Load(); FAILED(hr)) return hr;
        try {
            // Growing adds zeros, shrinking cuts the tail. The position stays, so after a cut it
            // may lie past the end, where Read gives 0 bytes and Write fills the gap.
            m_node->Bytes().resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        MarkDirty();
        return S_OK;
    }

    // Writes nothing: a stream's changes are in the shared tree already, and reach the file when
    // the root is saved.
    HRESULT Commit(DWORD) override { return Check(); }

    HRESULT Stat(STATSTG* stat, DWORD statFlag) override
    {
        if (!stat) return STG_E_INVALIDPOINTER;
        if (HRESULT hr = Check(); FAILED(hr)) return hr;
        *stat = STATSTG{};
        if (statFlag != STATFLAG_NONAME) stat->name = m_node->name;
        stat->type = STGTY_STREAM;
        stat->cbSize = m_node->Size();
        stat->grfMode = m_mode;
        return S_OK;
    }

private:
    // A memory stream has no document and so is never reverted.
    HRESULT Check() const { return m_doc && m_doc->reverted ? STG_E_REVERTED : S_OK; }
    void MarkDirty()
    {
        if (m_doc) m_doc->dirty = true;
    }

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<Document> m_doc; // null for a memory stream
    std::shared_ptr<Node> m_node;
    DWORD m_mode;
    ULONGLONG m_position = 0;
};

// One storage of the tree, the root or a nested one. Changes through either go into the shared
// tree at once, but only the root object writes the file. Open children hold the Document too, so
// it lives on after the root is released, marked reverted.
class StorageImpl final : public IStorage {
public:
    StorageImpl(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode, bool isRoot)
        : m_doc(std::move(doc)), m_node(std::move(node)), m_mode(mode), m_isRoot(isRoot)
    {
    }

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0) {
            if (m_isRoot) {
                // A direct-mode root writes what changed; a transacted one drops it.
                if (!m_doc->transacted && m_doc->writable && m_doc->dirty) m_doc->Save();
                // Comes after the save, which Document::Save would otherwise refuse, and makes
                // calls on objects still open answer STG_E_REVERTED.
                m_doc->reverted = true;
            }
            delete this;
        }
        return left;
    }

    HRESULT CreateStream(const std::string& name, DWORD mode, IStream** stream) override
    {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        std::shared_ptr<Node> node;
        if (HRESULT hr = CreateChild(name, mode, false, node); FAILED(hr)) return hr;
        *stream = new StreamImpl(m_doc, node, mode | STGM_READWRITE);
        return S_OK;
    }

    HRESULT OpenStream(const std::string& name, DWORD mode, IStream** stream) override
    {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        if (m_doc->reverted) return STG_E_REVERTED;
        if (IsWriteMode(mode) && !m_doc->writable) return STG_E_ACCESSDENIED;
        // Opening reads no stream bytes: they are loaded at the first read or change. An element
        // of the other kind counts as not found.
        auto node = m_node->Find(name);
        if (!node || node->isStorage) return STG_E_FILENOTFOUND;
        *stream = new StreamImpl(m_doc, node, mode);
        return S_OK;
    }

    HRESULT CreateStorage(const std::string& name, DWORD mode, IStorage** storage) override
    {
        if (!storage) return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        std::shared_ptr<Node> node;
        if (HRESULT hr = CreateChild(name, mode, true, node); FAILED(hr)) return hr;
        *storage = new StorageImpl(m_doc, node, mode, false);
        return S_OK;
    }

    HRESULT OpenStorage(const std::string& name, DWORD mode, IStorage** storage) override
    {
        if (!storage) return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        if (m_doc->reverted) return STG_E_REVERTED;
        if (IsWriteMode(mode) && !m_doc->writable) return STG_E_ACCESSDENIED;
        auto node = m_node->Find(name);
        if (!node || !node->isStorage) return STG_E_FILENOTFOUND;
        *storage = new StorageImpl(m_doc, node, mode, false);
        return S_OK;
    }

    HRESULT EnumElements(std::vector<STATSTG>& elements) override
    {
        elements.clear();
        if (m_doc->reverted) return STG_E_REVERTED;
        for (const auto& c : m_node->children) {
            STATSTG s;
            s.name = c->name;
            s.type = c->isStorage ? STGTY_STORAGE : STGTY_STREAM;
            s.cbSize = c->isStorage ? 0 : c->Size();
            s.clsid = c->clsid;
            elements.push_back(std::move(s));
        }
        return S_OK;
    }

    HRESULT DestroyElement(const std::string& name) override
    {
        if (HRESULT hr = CheckWrite(name); FAILED(hr)) return hr;
        auto node = m_node->Find(name);
        if (!node) return STG_E_FILENOTFOUND;
        auto& list = m_node->children;
        // A stream still open on the removed node keeps it alive, but it is out of the tree and
        // will not be saved.
        list.erase(std::remove(list.begin(), list.end(), node), list.end());
        m_doc->dirty = true;
        return S_OK;
    }

    HRESULT SetClass(const CLSID& clsid) override
    {
        if (m_doc->reverted) return STG_E_REVERTED;
        if (!m_doc->writable) return STG_E_ACCESSDENIED;
        m_node->clsid = clsid;
        m_doc->dirty = true;
        return S_OK;
    }

    HRESULT Commit(DWORD) override { return CommitKeepingBackup({}); }

    HRESULT CommitKeepingBackup(const std::string& backupPath)
    {
        if (m_doc->reverted) return STG_E_REVERTED;
        // Committing a nested storage or a read-only file succeeds without writing. The root is
        // saved even when nothing is marked dirty.
        if (!m_isRoot || !m_doc->writable) return S_OK;
        return m_doc->Save(backupPath);
    }

    HRESULT Stat(STATSTG* stat, DWORD statFlag) override
    {
        if (!stat) return STG_E_INVALIDPOINTER;
        if (m_doc->reverted) return STG_E_REVERTED;
        *stat = STATSTG{};
        // The root answers the file's path, a nested storage its element name.
        if (statFlag != STATFLAG_NONAME) stat->name = m_isRoot ? m_doc->path : m_node->name;
        stat->type = STGTY_STORAGE;
        stat->grfMode = m_mode;
        stat->clsid = m_node->clsid;
        return S_OK;
    }

private:
    // A new child (stream or storage) under name, replacing an existing one only with STGM_CREATE.
    HRESULT CreateChild(const std::string& name, DWORD mode, bool isStorage, std::shared_ptr<Node>& node)
    {
        if (HRESULT hr = CheckWrite(name); FAILED(hr)) return hr;
        auto existing = m_node->Find(name);
        if (existing && !(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        node = std::make_shared<Node>();
        node->isStorage = isStorage;
        // Replacing keeps the spelling of the name that stood there: creating "data" over "Data"
        // leaves "Data". The new node is empty and takes the old one's place in the order.
        node->name = existing ? existing->name : name;
        if (existing)
            Replace(existing, node);
        else
            m_node->children.push_back(node);
        m_doc->dirty = true;
        return S_OK;
    }

    HRESULT CheckWrite(const std::string& name) const
    {
        if (m_doc->reverted) return STG_E_REVERTED;
        if (!m_doc->writable || !IsWriteMode(m_mode)) return STG_E_ACCESSDENIED;
        return CheckName(name);
    }

    void Replace(const std::shared_ptr<Node>& old, const std::shared_ptr<Node>& now)
    {
        for (auto& c : m_node->children)
            if (c == old) c = now;
    }

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<Document> m_doc;
    std::shared_ptr<Node> m_node;
    DWORD m_mode;
    bool m_isRoot;
};

// Mirrors libgsf's tree as nodes, storages by recursion, streams as sources to be read later. On
// failure the nodes made so far release their sources when the tree is destroyed.
HRESULT BuildTree(GsfInfile* infile, Node& node, ULONGLONG fileSize, int depth)
{
    if (depth > kMaxDepth) return STG_E_DOCFILECORRUPT;
    int count = gsf_infile_num_children(infile);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(infile, i);
        GsfInput* input = gsf_infile_child_by_index(infile, i);
        if (!input || !name) {
            if (input) g_object_unref(input);
            return STG_E_DOCFILECORRUPT;
        }
        auto child = std::make_shared<Node>();
        child->name = platform::Utf8ToCp1252(name);
        // libgsf answers -1 children for a stream, so an empty storage, with 0, still counts as a
        // storage.
        if (GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0) {
            child->isStorage = true;
            guint8 id[16];
            if (GSF_IS_INFILE_MSOLE(input) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(input), id))
                child->clsid = platform::GuidFromBytes(id);
            HRESULT hr = BuildTree(GSF_INFILE(input), *child, fileSize, depth + 1);
            g_object_unref(input);
            if (FAILED(hr)) return hr;
        } else {
            gsf_off_t size = gsf_input_size(input);
            // A stream cannot be longer than its file. The check keeps a false size from making
            // Load ask for a huge buffer.
            if (size < 0 || static_cast<ULONGLONG>(size) > fileSize) {
                g_object_unref(input);
                return STG_E_DOCFILECORRUPT;
            }
            child->loaded = false;
            // The node takes over the reference; the storage branch gives its own back after the
            // recursion.
            child->source = input;
            child->sourceSize = static_cast<ULONGLONG>(size);
        }
        node.children.push_back(std::move(child));
    }
    return S_OK;
}

// Whether the file begins with the compound-file signature; errno-based error otherwise.
std::string ParentFolder(const std::string& path);

// The error of a file that did not open: a missing folder on the way is a path not found.
HRESULT OpenFailure(int err, const std::string& path)
{
    struct stat dst {};
    // Only ENOENT is looked into: for "/a/b.doc" it becomes path not found when "/a" is missing or
    // is no folder, and stays file not found otherwise.
    if (err == ENOENT && (::stat(ParentFolder(path).c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)))
        return STG_E_PATHNOTFOUND;
    return FromErrno(err);
}

// A file that is not a regular file (a pipe, a device, a broken link) is refused before it is
// read, so nothing waits on it.
HRESULT RefusalResult(const platform::file::ReadRefusal& refusal, const std::string& path)
{
    if (refusal.error == EISDIR) return STG_E_ACCESSDENIED;
    if (!refusal.standing.empty()) return STG_E_INVALIDNAME;
    return OpenFailure(refusal.error, path);
}

HRESULT HasSignature(const std::string& path)
{
    platform::file::ReadRefusal refusal;
    int fd = platform::file::OpenForReading(path, &refusal);
    if (fd < 0) return RefusalResult(refusal, path);
    uint8_t head[8] = {};
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // Fewer than 8 bytes are no signature. S_FALSE is a success code, so FAILED does not catch it.
    return n == 8 && std::memcmp(head, kSignature, 8) == 0 ? S_OK : S_FALSE;
}

// ResolvePathNoCase and HasSignature, the file left open for reading: the path as given when it
// opens (it exists then, and the lookup would keep it), else the one the lookup finds. S_OK or
// S_FALSE with fd set, or HasSignature's error with none.
HRESULT OpenWithSignatureCheck(const std::string& nativePath, std::string& path, int& fd)
{
    path = nativePath;
    platform::file::ReadRefusal refusal;
    fd = path.empty() ? -1 : platform::file::OpenForReading(path, &refusal);
    // The lookup is tried only when nothing stands at the path as given, and the second open
    // happens only if the lookup changed the path.
    if (fd < 0 && !path.empty() && refusal.standing.empty()) {
        const std::string found = platform::ResolvePathNoCase(nativePath);
        if (found != path) {
            path = found;
            fd = platform::file::OpenForReading(path, &refusal);
        }
    }
    if (fd < 0) return path.empty() ? OpenFailure(ENOENT, path) : RefusalResult(refusal, path);
    uint8_t head[8] = {};
    // pread leaves the descriptor's offset at 0, where the stdio stream made from it later starts.
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    return n == 8 && std::memcmp(head, kSignature, 8) == 0 ? S_OK : S_FALSE;
}

std::string ParentFolder(const std::string& path)
{
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

} // namespace

HRESULT StgIsStorageFile(const std::string& pathIn)
{
    std::string path = platform::ResolvePathNoCase(platform::NativePath(pathIn));
    return HasSignature(path);
}

namespace {

// StgOpenStorage once the file's signature was looked at (sig: its success code), fd the file
// open for reading (closed here).
HRESULT OpenWithSignature(const std::string& path, HRESULT sig, int fd, DWORD mode, IStorage** storage)
{
    // Asked here because the file is opened for reading only, even in write mode. A save writes
    // beside it and renames, so a read-only file would not stop it by itself.
    if (IsWriteMode(mode) && ::access(path.c_str(), W_OK) != 0) {
        const int err = errno;
        ::close(fd);
        return FromErrno(err);
    }
    if (sig == S_FALSE) {
        ::close(fd);
        return STG_E_FILEALREADYEXISTS;
    }

    auto doc = std::make_shared<Document>();
    doc->path = path;
    doc->mode = mode;
    doc->writable = IsWriteMode(mode);
    doc->transacted = (mode & STGM_TRANSACTED) != 0;
    // The file read is the very file that is locked: the lock is taken on the reading descriptor's file.
    if (HRESULT hr = doc->Lock(fd); FAILED(hr)) {
        ::close(fd);
        return hr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return FromErrno(err);
    }
    if (HRESULT hr = platform::storage::detail::CheckDirectoryTree(fd, static_cast<uint64_t>(st.st_size)); FAILED(hr)) {
        ::close(fd);
        return hr;
    }
    // From here the stdio stream owns fd, and after the next call the libgsf input owns the
    // stream, so later failures must not close fd themselves.
    FILE* fp = ::fdopen(fd, "rb");
    if (!fp) {
        ::close(fd);
        return STG_E_INSUFFICIENTMEMORY;
    }
    GsfInput* input = gsf_input_stdio_new_FILE(path.c_str(), fp, FALSE);
    if (!input) {
        std::fclose(fp);
        return STG_E_READFAULT;
    }
    GError* err = nullptr;
    GsfInfile* infile = gsf_infile_msole_new(input, &err);
    g_object_unref(input);
    if (err) g_error_free(err);
    if (!infile) return STG_E_DOCFILECORRUPT;
    doc->infile = infile;
    doc->root = std::make_shared<Node>();
    doc->root->isStorage = true;
    guint8 id[16];
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(infile), id)) doc->root->clsid = platform::GuidFromBytes(id);
    // A failure needs no cleanup of its own: doc goes out of scope and its destructor frees tree,
    // container and lock.
    if (HRESULT hr = BuildTree(infile, *doc->root, static_cast<ULONGLONG>(st.st_size), 0); FAILED(hr)) return hr;
    *storage = new StorageImpl(doc, doc->root, mode, true);
    return S_OK;
}

} // namespace

HRESULT StgOpenStorage(const std::string& pathIn, DWORD mode, IStorage** storage)
{
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    InitGsf();
    std::string path;
    int fd = -1;
    HRESULT sig = OpenWithSignatureCheck(platform::NativePath(pathIn), path, fd);
    // S_FALSE passes this test with fd open; OpenWithSignature then closes it and refuses the
    // file.
    if (FAILED(sig)) return sig;
    return OpenWithSignature(path, sig, fd, mode, storage);
}

HRESULT StgOpenIfStorageFile(const std::string& pathIn, DWORD mode, IStorage** storage, bool& isStorageFile)
{
    isStorageFile = false;
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    InitGsf();
    std::string path;
    int fd = -1;
    HRESULT sig = OpenWithSignatureCheck(platform::NativePath(pathIn), path, fd);
    // Unlike StgOpenStorage, a file without the signature ends here with S_FALSE and no storage,
    // so the caller can treat it as another kind of file.
    if (sig != S_OK) {
        if (fd >= 0) ::close(fd);
        return sig;
    }
    // Stays true even if the open below fails, which tells a damaged or locked compound file from
    // a file of another kind.
    isStorageFile = true;
    return OpenWithSignature(path, sig, fd, mode, storage);
}

HRESULT StgCreateDocfile(const std::string& pathIn, DWORD mode, IStorage** storage)
{
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    InitGsf();
    if (pathIn.empty()) return STG_E_INVALIDNAME;
    std::string path = platform::NativePath(pathIn);
    struct stat st {};
    // An existing file is accepted only with STGM_CREATE and write permission; the folder is
    // checked below because the save creates its temporary there.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return STG_E_ACCESSDENIED;
        if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        if (::access(path.c_str(), W_OK) != 0) return FromErrno(errno);
    }
    std::string dir = ParentFolder(path);
    struct stat dst {};
    if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return STG_E_PATHNOTFOUND;
    if (::access(dir.c_str(), W_OK) != 0) return STG_E_ACCESSDENIED;

    auto doc = std::make_shared<Document>();
    doc->path = path;
    doc->mode = mode | STGM_READWRITE;
    doc->writable = true;
    doc->transacted = (mode & STGM_TRANSACTED) != 0;
    // Makes a direct-mode root write the file on release even when nothing was added; until a save
    // no file is created or changed.
    doc->dirty = true;
    if (HRESULT hr = doc->Lock(); FAILED(hr)) return hr;
    doc->root = std::make_shared<Node>();
    doc->root->isStorage = true;
    *storage = new StorageImpl(doc, doc->root, doc->mode, true);
    return S_OK;
}

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid)
{
    if (!storage || !clsid) return E_INVALIDARG;
    STATSTG s;
    HRESULT hr = storage->Stat(&s, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    *clsid = s.clsid;
    return S_OK;
}

HRESULT WriteClassStg(IStorage* storage, const CLSID& clsid)
{
    if (!storage) return E_INVALIDARG;
    return storage->SetClass(clsid);
}

namespace platform::storage {

// The bytes are copied, so data may go after the call. Without a document there is nothing to save
// or revert; the caller owns the one reference.
IStream* CreateMemoryStream(const void* data, size_t size)
{
    auto node = std::make_shared<Node>();
    if (data && size) {
        const auto* p = static_cast<const uint8_t*>(data);
        node->data.assign(reinterpret_cast<const char*>(p), size);
    }
    return new StreamImpl(nullptr, node, STGM_READWRITE);
}

HRESULT SetStreamBytes(IStream* stream, std::string&& bytes)
{
    if (!stream) return STG_E_INVALIDPOINTER;
    // Our own stream takes the string over whole and replaces its content; another implementation
    // can only be written to at its position.
    if (auto* impl = dynamic_cast<StreamImpl*>(stream)) return impl->SetBytes(std::move(bytes));
    // Another implementation: a write at its position.
    if (bytes.size() > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    ULONG written = 0;
    if (HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written); FAILED(hr)) return hr;
    return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT SetStreamShared(IStream* stream, std::string&& head, std::shared_ptr<const std::string> shared, size_t from)
{
    if (!stream) return STG_E_INVALIDPOINTER;
    if (auto* impl = dynamic_cast<StreamImpl*>(stream)) return impl->SetShared(std::move(head), std::move(shared), from);
    // Another implementation: the bytes written at its position in one write.
    if (shared && from < shared->size()) head.append(*shared, from);
    return SetStreamBytes(stream, std::move(head));
}

HRESULT ReadStreamInPlace(IStream* stream, const uint8_t*& data, size_t& size)
{
    if (!stream) return STG_E_INVALIDPOINTER;
    auto* impl = dynamic_cast<StreamImpl*>(stream);
    // S_FALSE is no failure: it tells the caller to use Read instead.
    return impl ? impl->ReadInPlace(data, size) : S_FALSE;
}

void ReserveStreamBytes(IStream* stream, ULONGLONG size)
{
    if (auto* impl = dynamic_cast<StreamImpl*>(stream)) impl->Reserve(size);
}

HRESULT CommitKeepingBackup(IStorage* root, const std::string& backupPath)
{
    // Also catches a null root: dynamic_cast of nullptr gives nullptr.
    auto* impl = dynamic_cast<StorageImpl*>(root);
    if (!impl) return STG_E_INVALIDPOINTER;
    return impl->CommitKeepingBackup(platform::NativePath(backupPath));
}

// Several storage codes share a cause, so a handler that needs the exact one must take the HRESULT
// passed along in the exception. A code without a case becomes genericException.
int FileExceptionCause(HRESULT hr)
{
    switch (hr) {
    case STG_E_FILENOTFOUND: return CFileException::fileNotFound;
    case STG_E_PATHNOTFOUND:
    case STG_E_INVALIDNAME: return CFileException::badPath;
    case STG_E_TOOMANYOPENFILES: return CFileException::tooManyOpenFiles;
    case STG_E_ACCESSDENIED:
    case STG_E_FILEALREADYEXISTS: return CFileException::accessDenied;
    case STG_E_INVALIDHANDLE:
    case STG_E_REVERTED: return CFileException::invalidFile;
    case STG_E_INVALIDFUNCTION: return CFileException::badSeek;
    case STG_E_READFAULT:
    case STG_E_WRITEFAULT:
    case STG_E_DOCFILECORRUPT: return CFileException::hardIO;
    case STG_E_SHAREVIOLATION: return CFileException::sharingViolation;
    case STG_E_LOCKVIOLATION: return CFileException::lockViolation;
    case STG_E_MEDIUMFULL: return CFileException::diskFull;
    default: return CFileException::genericException;
    }
}

} // namespace platform::storage

// ---- COleStreamFile ----

COleStreamFile::COleStreamFile(IStream* stream) : m_stream(stream) {}

// Releases the stream it holds; a stream to be kept must be taken back with Detach first.
COleStreamFile::~COleStreamFile() { Abort(); }

void COleStreamFile::ThrowStorage(HRESULT hr) const
{
    throw CFileException(platform::storage::FileExceptionCause(hr), hr, m_path);
}

BOOL COleStreamFile::OpenStream(IStorage* storage, const std::string& name, UINT openFlags, CFileException* error)
{
    // The old stream is released before the new one is looked up, so after a failed open the
    // object holds none.
    Abort();
    IStream* stream = nullptr;
    HRESULT hr = storage ? storage->OpenStream(name, openFlags & ~static_cast<UINT>(modeCreate), &stream)
                         : STG_E_INVALIDPOINTER;
    if (FAILED(hr)) {
        if (error) *error = CFileException(platform::storage::FileExceptionCause(hr), hr, name);
        return FALSE;
    }
    m_stream = stream;
    m_path = name;
    return TRUE;
}

BOOL COleStreamFile::CreateStream(IStorage* storage, const std::string& name, UINT openFlags, CFileException* error)
{
    Abort();
    IStream* stream = nullptr;
    // The flags go through whole here: CreateChild looks for STGM_CREATE in them, and without it
    // an existing name is refused.
    HRESULT hr = storage ? storage->CreateStream(name, openFlags, &stream) : STG_E_INVALIDPOINTER;
    if (FAILED(hr)) {
        if (error) *error = CFileException(platform::storage::FileExceptionCause(hr), hr, name);
        return FALSE;
    }
    m_stream = stream;
    m_path = name;
    return TRUE;
}

BOOL COleStreamFile::CreateMemoryStream(CFileException*)
{
    Abort();
    m_stream = platform::storage::CreateMemoryStream();
    m_path.clear();
    return TRUE;
}

void COleStreamFile::Attach(IStream* stream)
{
    Abort();
    // Takes over the caller's reference: no AddRef here, and Close releases it.
    m_stream = stream;
}

IStream* COleStreamFile::Detach()
{
    // The reference goes to the caller with the pointer; the object is left as if closed.
    IStream* s = m_stream;
    m_stream = nullptr;
    return s;
}

// A stream inside a storage has no path to be opened by, so this override always fails;
// OpenStream, CreateStream, CreateMemoryStream or Attach supply the stream.
BOOL COleStreamFile::Open(const std::string& path, UINT, CFileException* error)
{
    if (error) *error = CFileException(CFileException::genericException, -1, path);
    return FALSE;
}

UINT COleStreamFile::Read(void* buffer, UINT count)
{
    if (!m_stream) throw CFileException(CFileException::invalidFile, -1, m_path);
    ULONG n = 0;
    HRESULT hr = m_stream->Read(buffer, count, &n);
    if (FAILED(hr)) ThrowStorage(hr);
    return n;
}

bool COleStreamFile::ReadInPlace(const uint8_t*& data, size_t& size)
{
    if (!m_stream) throw CFileException(CFileException::invalidFile, -1, m_path);
    const HRESULT hr = platform::storage::ReadStreamInPlace(m_stream, data, size);
    if (FAILED(hr)) ThrowStorage(hr);
    // False means the stream cannot show its bytes in place and nothing was read; the caller goes
    // on with Read.
    return hr == S_OK;
}

void COleStreamFile::Write(const void* buffer, UINT count)
{
    if (!m_stream) throw CFileException(CFileException::invalidFile, -1, m_path);
    ULONG n = 0;
    HRESULT hr = m_stream->Write(buffer, count, &n);
    if (FAILED(hr)) ThrowStorage(hr);
    // A short write becomes an exception too, reported as diskFull.
    if (n != count) ThrowStorage(STG_E_MEDIUMFULL);
}

ULONGLONG COleStreamFile::Seek(LONGLONG offset, UINT from)
{
    if (!m_stream) throw CFileException(CFileException::invalidFile, -1, m_path);
    ULONGLONG pos = 0;
    // An origin other than current or end counts as the beginning.
    DWORD origin = from == current ? STREAM_SEEK_CUR : from == end ? STREAM_SEEK_END : STREAM_SEEK_SET;
    HRESULT hr = m_stream->Seek(offset, origin, &pos);
    if (FAILED(hr)) ThrowStorage(hr);
    return pos;
}

ULONGLONG COleStreamFile::GetPosition() const
{
    if (!m_stream) throw CFileException(CFileException::invalidFile, -1, m_path);
    ULONGLONG pos = 0;
    // A seek by 0 from the current position moves nothing and answers where the stream stands.
    HRESULT hr = m_stream->Seek(0, STREAM_SEEK_CUR, &pos);
    if (FAILED(hr)) ThrowStorage(hr);
    return pos;
}

ULONGLONG COleStreamFile::GetLength() const
{
    if (!m_stream) throw CFileException(CFileException::invalidFile, -1, m_path);
    STATSTG s;
    HRESULT hr = m_stream->Stat(&s, STATFLAG_NONAME);
    if (FAILED(hr)) ThrowStorage(hr);
    return s.cbSize;
}

void COleStreamFile::SetLength(ULONGLONG length)
{
    if (!m_stream) throw CFileException(CFileException::invalidFile, -1, m_path);
    HRESULT hr = m_stream->SetSize(length);
    if (FAILED(hr)) ThrowStorage(hr);
}

void COleStreamFile::Flush()
{
    // Does nothing without a stream, where Read and Write throw. For a StreamImpl the commit
    // writes no file; that waits for the root.
    if (!m_stream) return;
    HRESULT hr = m_stream->Commit(STGC_DEFAULT);
    if (FAILED(hr)) ThrowStorage(hr);
}

void COleStreamFile::Close()
{
    if (m_stream) m_stream->Release();
    // Cleared so that a second Close, or the destructor after it, does not release again.
    m_stream = nullptr;
}

// Undoes nothing: a write to a StreamImpl is in the tree as soon as it is made, and dropping the
// stream leaves it there.
void COleStreamFile::Abort() { Close(); }
