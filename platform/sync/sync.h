// Named synchronisation objects shared between processes: mutexes owned by threads,
// events, and shared-memory mappings, with the Windows behaviour callers rely on.
//
// Objects live in POSIX shared memory, in a namespace of the current user (mode 0600;
// an object of another owner or with a wider mode is treated as absent). An object lives
// while some process holds it open: when the last holder closes it, or dies, it is gone,
// so nothing a crashed process left behind is ever opened as current. Names are
// case-sensitive byte strings; an empty name makes a private, unnamed object.
//
// Handles belong to the process that opened them; a forked child opens its own.
#pragma once

#include "platform/base/base.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::sync {

constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Wait results, numbered as Windows numbers them (WAIT_TIMEOUT comes from base.h).
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Releasing a mutex that the calling thread does not own.
constexpr LONG ERROR_NOT_OWNER = 288;

// A mutex owned by a thread, with a recursion count: the owning thread may wait again
// and must release as often as it acquired. When the owning thread or its process ends
// without releasing, the next waiter gets WAIT_ABANDONED and owns the mutex.
class Mutex {
public:
    Mutex() = default;
    ~Mutex();
    Mutex(Mutex&& other) noexcept;
    Mutex& operator=(Mutex&& other) noexcept;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Creates the mutex, or opens it when it exists (then initialOwner is ignored and
    // *alreadyExisted is set). Returns ERROR_SUCCESS or a Win32 error code.
    LONG Create(std::string_view name, bool initialOwner = false, bool* alreadyExisted = nullptr);
    // Opens an existing mutex; ERROR_FILE_NOT_FOUND when there is none.
    LONG Open(std::string_view name);

    // WAIT_OBJECT_0, WAIT_ABANDONED (acquired, the previous owner died), WAIT_TIMEOUT or
    // WAIT_FAILED. The time-out is in milliseconds; INFINITE waits for ever.
    DWORD Wait(DWORD timeoutMs);
    // ERROR_SUCCESS, or ERROR_NOT_OWNER when the calling thread does not own the mutex.
    LONG Release();
    // Closing does not give up ownership: a mutex closed while owned stays owned by the
    // thread until it releases it through another handle or ends.
    void Close();
    bool IsOpen() const { return m_object != nullptr; }

private:
    struct Object;
    Object* m_object = nullptr;
};

// A manual-reset or auto-reset event. Setting an auto-reset event lets one waiter
// through and clears it again; a manual-reset event stays set until Reset.
class Event {
public:
    Event() = default;
    ~Event();
    Event(Event&& other) noexcept;
    Event& operator=(Event&& other) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Creates the event, or opens it when it exists (then manualReset and initialState
    // are ignored and *alreadyExisted is set).
    LONG Create(std::string_view name, bool manualReset, bool initialState, bool* alreadyExisted = nullptr);
    LONG Open(std::string_view name);

    bool Set();
    bool Reset();
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD timeoutMs);
    void Close();
    bool IsOpen() const { return m_object != nullptr; }

private:
    struct Object;
    Object* m_object = nullptr;
};

// A shared-memory mapping of a fixed size, created zeroed and mapped read-write whole.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates a mapping of size bytes, or opens the existing one of that name as it is:
    // its contents and its own size are kept, and *alreadyExisted is set.
    LONG Create(std::string_view name, uint64_t size, bool* alreadyExisted = nullptr);
    LONG Open(std::string_view name);

    void* Data() const;
    // The real size of the mapping, which for an opened mapping is what its creator
    // made, whatever the contents say.
    uint64_t Size() const;
    void Close();
    bool IsOpen() const { return m_object != nullptr; }

private:
    struct Object;
    Object* m_object = nullptr;
};

} // namespace platform::sync
