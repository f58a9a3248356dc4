// Growing the room of a large text without holding it twice. A string that outgrows its room
// copies itself into a larger one and only then frees the old: for a moment it is resident twice.
// GrowRoom moves the bytes a MiB at a time and gives the old room's moved pages back to the
// system as it goes, so a growing text never holds much more than itself. The new room's pages
// past the text are not touched, so they take no memory until written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::qbxmlrp {

// Texts below this grow the usual way.
inline constexpr size_t kGrowRoomStep = size_t{1} << 20;

// Gives text room for at least capacity bytes.
inline void GrowRoom(std::string& text, size_t capacity)
{
    if (capacity <= text.capacity()) return;
    if (text.size() < 4 * kGrowRoomStep) {
        text.reserve(capacity);
        return;
    }
    std::string bigger;
    bigger.reserve(capacity);
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const char* old = text.data();
    // Only whole pages that lie inside the text's bytes are given back (never the allocator's
    // own words before or after them); they read as zeros afterwards, and the old room is freed
    // right after.
    uintptr_t given = (reinterpret_cast<uintptr_t>(old) + page - 1) / page * page;
    for (size_t at = 0; at < text.size();) {
        const size_t step = std::min(kGrowRoomStep, text.size() - at);
        bigger.append(old + at, step);
        at += step;
        const uintptr_t done = (reinterpret_cast<uintptr_t>(old) + at) / page * page;
        if (done > given) {
            ::madvise(reinterpret_cast<void*>(given), done - given, MADV_DONTNEED);
            given = done;
        }
    }
    text.swap(bigger);
}

// Room for more bytes after text's end: twice the room when it runs out, as a string grows.
inline void RoomFor(std::string& text, size_t more)
{
    if (text.capacity() - text.size() >= more) return;
    GrowRoom(text, std::max(2 * text.capacity(), text.size() + more));
}

} // namespace platform::qbxmlrp
