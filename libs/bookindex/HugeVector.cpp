#include "libs/bookindex/HugeVector.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace hugepages {
namespace {

// At most this much is kept, in mappings of at most kKeptLargest each.
constexpr size_t kKeptBytes = size_t(32) << 20;
constexpr size_t kKeptLargest = size_t(8) << 20;

struct KeptMappings {
    std::mutex lock;
    std::vector<std::pair<void*, size_t>> mappings;
    size_t bytes = 0;
};

// Never destroyed: arrays of static objects may be given back during exit.
KeptMappings& Kept()
{
    static KeptMappings* const kept = new KeptMappings;
    return *kept;
}

} // namespace

void* TakeKept(size_t bytes)
{
    KeptMappings& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    for (auto it = kept.mappings.rbegin(); it != kept.mappings.rend(); ++it) {
        if (it->second != bytes) continue;
        void* p = it->first;
        kept.bytes -= bytes;
        kept.mappings.erase(std::next(it).base());
        return p;
    }
    return nullptr;
}

bool Keep(void* p, size_t bytes)
{
    if (bytes > kKeptLargest) return false;
    KeptMappings& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.bytes + bytes > kKeptBytes) return false;
    try {
        kept.mappings.emplace_back(p, bytes);
    } catch (const std::bad_alloc&) {
        return false; // arrays are given back from destructors
    }
    kept.bytes += bytes;
    return true;
}

void ReleaseKept()
{
    KeptMappings& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    for (const auto& [p, bytes] : kept.mappings) ::munmap(p, bytes);
    kept.mappings.clear();
    kept.bytes = 0;
}

} // namespace hugepages
