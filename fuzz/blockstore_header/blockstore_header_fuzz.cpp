// libFuzzer target: any bytes as the mapping of a block another process made (its header
// first), opened, read, written and freed through the block calls. Reading never changes the
// header; every access stays inside the mapping.
#include "BlockName.h"
#include "FuzzSupport.h"
#include "libs/blockstore/BlockStore.h"
#include "platform/sync/sync.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16)) return 0;
    platform::sync::SharedMemory holder;
    if (holder.Create(kFuzzBlockName, size) != 0) return 0;
    auto* bytes = static_cast<uint8_t*>(holder.Data());
    std::memcpy(bytes, data, size);
    platform::sync::Mutex mutex;
    mutex.Create(kFuzzBlockMutex);

    if (IsBlockAllocated(kFuzzBlockName)) {
        const DWORD dataSize = GetBlockSize(kFuzzBlockName);
        FUZZ_CHECK(dataSize != 0xFFFFFFFFu && 56 + static_cast<uint64_t>(dataSize) <= size);
        std::vector<uint8_t> buffer(dataSize + 1);
        ReadWholeBlock(kFuzzBlockName, buffer.data(), dataSize);
        ReadWholeBlock(kFuzzBlockName, buffer.data(), dataSize + 1);
        FUZZ_CHECK(std::memcmp(bytes, data, size) == 0);
        WriteWholeBlock(kFuzzBlockName, buffer.data(), dataSize);
        if (void* locked = LockBlock(kFuzzBlockName)) {
            std::memset(locked, 0x5A, dataSize);
            UnlockBlock(kFuzzBlockName);
        }
        FreeBlock(kFuzzBlockName);
    } else {
        FUZZ_CHECK(GetBlockSize(kFuzzBlockName) == 0xFFFFFFFFu);
        FUZZ_CHECK(std::memcmp(bytes, data, size) == 0);
    }
    return 0;
}
