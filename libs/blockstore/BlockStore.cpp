#include "libs/blockstore/BlockStore.h"

#include "platform/sync/sync.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace {

using platform::sync::Mutex;
using platform::sync::SharedMemory;

constexpr uint32_t kHeaderSize = 56;
constexpr size_t kNameField = 24; // both text fields: 23 characters and a terminator
constexpr size_t kMaxName = kNameField - 1;
constexpr size_t kBlockNameOffset = 8;
constexpr size_t kMutexNameOffset = 32;
constexpr DWORD kNoSize = 0xFFFFFFFFu;
constexpr DWORD kCreateWaitMs = 2000;
constexpr DWORD kBlockWaitMs = 500;
const char kCreateMutexName[] = "SHARED_BANK_CREATE";

// Holds a named mutex for a scope. Only a plain success counts as acquired; a mutex
// abandoned by a holder that died is given back at once and counts as a failure, so
// that the failure is not followed by everybody else waiting for ever.
class CMutexGuard {
public:
    CMutexGuard(const char* name, DWORD timeoutMs)
    {
        if (m_own.Create(name) == ERROR_SUCCESS) Wait(m_own, timeoutMs);
    }
    CMutexGuard(Mutex& mutex, DWORD timeoutMs) { Wait(mutex, timeoutMs); }
    ~CMutexGuard()
    {
        if (m_acquired) m_acquired->Release();
    }
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;
    bool Acquired() const { return m_acquired != nullptr; }

private:
    void Wait(Mutex& mutex, DWORD timeoutMs)
    {
        DWORD result = mutex.Wait(timeoutMs);
        if (result == platform::sync::WAIT_OBJECT_0)
            m_acquired = &mutex;
        else if (result == platform::sync::WAIT_ABANDONED)
            mutex.Release();
    }

    Mutex m_own;
    Mutex* m_acquired = nullptr;
};

struct CBlock {
    SharedMemory mapping;    // the mapping, with its view of header and data
    Mutex mutex;             // the block's own mutex
    uint8_t* view = nullptr; // the header
    DWORD dataSize = 0;      // as checked against the mapping when the block was opened
    int32_t lockCount = 0;   // LockBlock calls not yet matched by UnlockBlock

    bool IsOpen() const { return mapping.IsOpen() && mutex.IsOpen() && view != nullptr; }
    void Close()
    {
        view = nullptr;
        dataSize = 0;
        mutex.Close();
        mapping.Close();
    }
};

// This process's blocks by exact name; the library is used from one thread at a time.
std::map<std::string, std::unique_ptr<CBlock>> g_blocks;

CBlock* FindBlock(const char* name)
{
    if (name == nullptr) return nullptr;
    auto it = g_blocks.find(name);
    return it == g_blocks.end() ? nullptr : it->second.get();
}

// The text of a 24-byte header field, when it is terminated inside the field.
bool ReadNameField(const uint8_t* field, std::string& text)
{
    const void* end = std::memchr(field, 0, kNameField);
    if (end == nullptr) return false;
    text.assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(end) - field);
    return true;
}

// Takes an existing mapping into block when its header is sound: the header size, a data
// size that fits the mapping, the requested name and a mutex name that opens.
HRESULT AttachExisting(CBlock& block, SharedMemory&& mapping, const std::string& name)
{
    CMutexGuard creation(kCreateMutexName, kCreateWaitMs);
    if (!creation.Acquired()) return E_FAIL;

    const auto* header = static_cast<const uint8_t*>(mapping.Data());
    const uint64_t mappingSize = mapping.Size();
    if (mappingSize < kHeaderSize || platform::ReadLE32(header) != kHeaderSize) return E_FAIL;
    const DWORD dataSize = platform::ReadLE32(header + 4);
    if (kHeaderSize + static_cast<uint64_t>(dataSize) > mappingSize) return E_FAIL;
    std::string storedName, mutexName;
    if (!ReadNameField(header + kBlockNameOffset, storedName) || storedName != name) return E_FAIL;
    if (!ReadNameField(header + kMutexNameOffset, mutexName) || mutexName.empty()) return E_FAIL;

    Mutex mutex;
    if (mutex.Open(mutexName) != ERROR_SUCCESS) return E_FAIL;
    block.mapping = std::move(mapping);
    block.mutex = std::move(mutex);
    block.view = static_cast<uint8_t*>(block.mapping.Data());
    block.dataSize = dataSize;
    return S_OK;
}

HRESULT OpenOrCreate(CBlock& block, const std::string& name, bool create, DWORD dataSize)
{
    CMutexGuard creation(kCreateMutexName, kCreateWaitMs);
    if (!creation.Acquired()) return E_FAIL;
    block.Close();

    SharedMemory mapping;
    if (mapping.Open(name) == ERROR_SUCCESS) return AttachExisting(block, std::move(mapping), name);
    if (!create) return E_FAIL;

    const std::string cutName = name.substr(0, kMaxName);
    const std::string mutexName = ("MUTEX_" + cutName).substr(0, kMaxName);
    uint8_t header[kHeaderSize] = {};
    platform::WriteLE32(header, kHeaderSize);
    platform::WriteLE32(header + 4, dataSize);
    std::memcpy(header + kBlockNameOffset, cutName.data(), cutName.size());
    std::memcpy(header + kMutexNameOffset, mutexName.data(), mutexName.size());

    Mutex mutex;
    if (mutex.Create(mutexName) != ERROR_SUCCESS) return E_FAIL;
    uint8_t* view = nullptr;
    {
        CMutexGuard guard(mutex, kBlockWaitMs);
        if (!guard.Acquired()) return E_FAIL;
        bool existed = false;
        if (mapping.Create(cutName, kHeaderSize + static_cast<uint64_t>(dataSize), &existed) != ERROR_SUCCESS)
            return E_FAIL;
        // A block already there under the cut name is never cleared; it is opened (and
        // checked) as it stands, which a longer name does not pass.
        if (existed) return AttachExisting(block, std::move(mapping), name);
        // A new mapping is all zeros; the header goes at its start.
        view = static_cast<uint8_t*>(mapping.Data());
        std::memcpy(view, header, kHeaderSize);
    }
    block.mapping = std::move(mapping);
    block.mutex = std::move(mutex);
    block.view = view;
    block.dataSize = dataSize;
    return S_OK;
}

bool IsUsableName(const char* name) { return name != nullptr && name[0] != '\0'; }

HRESULT CopyBlock(const char* name, DWORD blockSize, void* out, const void* in, DWORD length)
{
    if (!IsUsableName(name)) return E_INVALIDARG;
    if (!IsBlockAllocated(name)) {
        HRESULT hr = AllocBlock(name, blockSize);
        if (FAILED(hr)) return hr;
    }
    const DWORD size = GetBlockSize(name);
    if (size == kNoSize) return E_FAIL;
    if (length > size) return E_INVALIDARG;
    auto* data = static_cast<uint8_t*>(LockBlock(name));
    if (data == nullptr) return E_FAIL;
    if (length != 0) {
        if (out)
            std::memcpy(out, data, length);
        else
            std::memcpy(data, in, length);
    }
    HRESULT hr = UnlockBlock(name);
    return FAILED(hr) ? hr : S_OK;
}

} // namespace

extern "C" {

HRESULT AllocBlock(const char* name, DWORD size)
{
    if (!IsUsableName(name)) return E_INVALIDARG;
    if (CBlock* block = FindBlock(name)) return block->dataSize >= size ? S_OK : E_INVALIDARG;
    std::unique_ptr<CBlock> block(new (std::nothrow) CBlock);
    if (!block) return E_OUTOFMEMORY;
    HRESULT hr = OpenOrCreate(*block, name, true, size);
    if (FAILED(hr)) return hr;
    try {
        g_blocks.emplace(name, std::move(block));
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

BOOL IsBlockAllocated(const char* name)
{
    if (!IsUsableName(name)) return FALSE;
    if (FindBlock(name)) return TRUE;
    std::unique_ptr<CBlock> block(new (std::nothrow) CBlock);
    if (!block || OpenOrCreate(*block, name, false, 0) != S_OK) return FALSE;
    try {
        g_blocks.emplace(name, std::move(block));
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

void* LockBlock(const char* name)
{
    CBlock* block = FindBlock(name);
    if (block == nullptr || !block->IsOpen()) return nullptr;
    DWORD result = block->mutex.Wait(kBlockWaitMs);
    if (result == platform::sync::WAIT_ABANDONED) {
        // The last locker died, perhaps half-way through a change: this lock fails, but
        // the mutex is not kept from everybody else.
        block->mutex.Release();
        return nullptr;
    }
    if (result != platform::sync::WAIT_OBJECT_0) return nullptr;
    ++block->lockCount;
    return block->view + kHeaderSize;
}

HRESULT UnlockBlock(const char* name)
{
    CBlock* block = FindBlock(name);
    if (block == nullptr) return E_INVALIDARG;
    // Only a lock this thread holds is given back, so the count stays true.
    if (block->lockCount <= 0 || !block->mutex.IsOpen() || block->mutex.Release() != ERROR_SUCCESS) return E_FAIL;
    --block->lockCount;
    return S_OK;
}

HRESULT FreeBlock(const char* name)
{
    CBlock* block = FindBlock(name);
    if (block == nullptr) return E_INVALIDARG;
    // Still locked: everything stays open, and in the table, until unlocked and freed.
    if (block->lockCount != 0) return S_FALSE;
    block->Close();
    g_blocks.erase(name);
    return S_OK;
}

DWORD GetBlockSize(const char* name)
{
    if (!IsBlockAllocated(name)) return kNoSize;
    CBlock* block = FindBlock(name);
    if (block == nullptr || !block->IsOpen()) return kNoSize;
    // The size never changes after creation; it is given even when the wait times out.
    CMutexGuard guard(block->mutex, kBlockWaitMs);
    return block->dataSize;
}

HRESULT ReadBlockStoreBlock(const char* name, DWORD blockSize, void* buffer, DWORD length)
{
    if (buffer == nullptr && length != 0) return E_POINTER;
    return CopyBlock(name, blockSize, buffer, nullptr, length);
}

HRESULT WriteBlockStoreBlock(const char* name, DWORD blockSize, const void* buffer, DWORD length)
{
    if (buffer == nullptr && length != 0) return E_POINTER;
    return CopyBlock(name, blockSize, nullptr, buffer, length);
}

HRESULT ReadWholeBlock(const char* name, void* buffer, DWORD size)
{
    return ReadBlockStoreBlock(name, size, buffer, size);
}

HRESULT WriteWholeBlock(const char* name, const void* buffer, DWORD size)
{
    return WriteBlockStoreBlock(name, size, buffer, size);
}

} // extern "C"
