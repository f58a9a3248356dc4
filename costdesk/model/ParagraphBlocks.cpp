#include "costdesk/model/ParagraphBlocks.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PARAGRAPH_BLOCKS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARAGRAPH_BLOCKS_ON_HEAP 1
#endif
#endif

namespace paragraph_blocks {

#ifdef PARAGRAPH_BLOCKS_ON_HEAP

void* Allocate(std::size_t size) { return ::operator new(size); }
void Release(void* object) noexcept { ::operator delete(object); }
std::size_t BlockCount() { return 0; }
bool UsesBlocks() { return false; }

#else

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
constexpr std::size_t kBlockBytes = 64 * 1024;

// Before each object: its block, or null for an object on the heap.
struct Block;
struct alignas(kAlign) Header {
    Block* block;
};

// More than the objects a block can hold (each takes at least its header).
constexpr std::size_t kCredit = kBlockBytes / sizeof(Header);

// The block's count: its objects not yet released, and, while a thread carves from it, one plus
// the credit of the objects still to be carved (so that carving one changes no shared count).
struct alignas(kAlign) Block {
    std::atomic<std::size_t> live{1 + kCredit};
};

constexpr std::size_t kLargest = kBlockBytes - sizeof(Block);

std::atomic<std::size_t> g_blocks{0};

void Unref(Block* block, std::size_t count) noexcept
{
    if (block->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        block->~Block();
        std::free(block);
        g_blocks.fetch_sub(1, std::memory_order_relaxed);
    }
}

// The block a thread carves from. After the thread's storage is gone (objects made while its
// other thread-local objects are destroyed), objects go on the heap.
struct Carver {
    Block* block = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    std::size_t carved = 0; // objects carved from block
    // Gives back the carver's hold on its block and the credit not used.
    void Retire() noexcept
    {
        if (block) Unref(block, 1 + kCredit - carved);
        block = nullptr;
        carved = 0;
    }
    ~Carver();
};
thread_local bool t_carverGone = false;
thread_local Carver t_carver;

Carver::~Carver()
{
    t_carverGone = true;
    Retire();
}

void* OnHeap(std::size_t bytes)
{
    auto* header = static_cast<Header*>(std::aligned_alloc(kAlign, bytes));
    if (!header) throw std::bad_alloc();
    header->block = nullptr;
    return header + 1;
}

} // namespace

void* Allocate(std::size_t size)
{
    const std::size_t bytes = sizeof(Header) + (size + kAlign - 1) / kAlign * kAlign;
    if (bytes > kLargest || t_carverGone) return OnHeap(bytes);
    Carver& carver = t_carver;
    if (static_cast<std::size_t>(carver.end - carver.next) < bytes || !carver.block) {
        void* memory = std::aligned_alloc(kAlign, kBlockBytes);
        if (!memory) throw std::bad_alloc();
        g_blocks.fetch_add(1, std::memory_order_relaxed);
        carver.Retire();
        carver.block = new (memory) Block;
        carver.next = static_cast<char*>(memory) + sizeof(Block);
        carver.end = static_cast<char*>(memory) + kBlockBytes;
    }
    auto* header = reinterpret_cast<Header*>(carver.next);
    carver.next += bytes;
    header->block = carver.block;
    ++carver.carved;
    return header + 1;
}

void Release(void* object) noexcept
{
    if (!object) return;
    Header* header = static_cast<Header*>(object) - 1;
    if (header->block)
        Unref(header->block, 1);
    else
        std::free(header);
}

std::size_t BlockCount() { return g_blocks.load(std::memory_order_relaxed); }
bool UsesBlocks() { return true; }

#endif

} // namespace paragraph_blocks
