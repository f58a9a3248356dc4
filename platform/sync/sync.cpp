#include "platform/sync/sync.h"
#include "platform/sync/sync_internal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// How the objects are kept.
//
// Every named object is one shared-memory object. Each open handle holds its own file
// descriptor with a shared flock() on it; the kernel drops that lock when the holder
// closes it or dies. Whoever can take the lock exclusively therefore knows that nobody
// else holds the object: a closing holder then removes the name, and an opener that finds
// an object nobody holds knows it is a leftover of processes that ended, removes it and
// carries on as if it were absent. Opening, creating and the last close run under one
// per-user namespace lock (a flock() as well), so a new object is complete before anyone
// else can open it, and no object is removed while somebody is opening it.

namespace platform::sync {

namespace detail {

namespace {
std::string UserPrefix() { return "/tolvane-" + std::to_string(static_cast<unsigned long>(::geteuid())) + "-"; }
std::string NamespaceLockName() { return UserPrefix() + "namespace"; }

bool IsPlainNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}
} // namespace

std::string SystemName(Kind kind, std::string_view name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = UserPrefix();
    out += kind == Kind::Mutex ? "mutex-" : kind == Kind::Event ? "event-" : "map-";
    for (unsigned char c : name) {
        if (IsPlainNameChar(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() - 1 > NAME_MAX) return {};
    return out;
}

} // namespace detail

namespace {

using detail::Kind;

LONG ErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EEXIST: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
    case ENOSPC:
    case EFBIG: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_NAME;
    default: return ERROR_INVALID_HANDLE;
    }
}

// Only our own objects, readable and writable by us alone, are taken as ours.
bool IsOurs(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600;
}

int FlockRetry(int fd, int op)
{
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The per-user lock under which objects are opened, created and removed.
class NamespaceLock {
public:
    NamespaceLock()
    {
        m_fd = ::shm_open(detail::NamespaceLockName().c_str(), O_RDWR | O_CREAT, 0600);
        if (m_fd < 0) {
            m_error = ErrorFromErrno(errno);
            return;
        }
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            m_error = ERROR_ACCESS_DENIED;
            return;
        }
        if ((st.st_mode & 07777) != 0600 && ::fchmod(m_fd, 0600) != 0) {
            m_error = ERROR_ACCESS_DENIED;
            return;
        }
        if (FlockRetry(m_fd, LOCK_EX) != 0) m_error = ErrorFromErrno(errno);
    }
    ~NamespaceLock()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;
    LONG Error() const { return m_error; }

private:
    int m_fd = -1;
    LONG m_error = ERROR_SUCCESS;
};

// One open handle's hold on a shared object.
struct Mapping {
    int fd = -1; // -1 for an unnamed object
    void* addr = nullptr;
    size_t size = 0;
    std::string systemName;
};

LONG MapWhole(int fd, uint64_t size, Mapping& out)
{
    if (size == 0 || size > SIZE_MAX) return ERROR_NOT_ENOUGH_MEMORY;
    void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return ErrorFromErrno(errno);
    out.addr = p;
    out.size = static_cast<size_t>(size);
    return ERROR_SUCCESS;
}

// Removes this user's objects that nobody holds. The caller holds the namespace lock, so
// none of them is being created or closed at the time.
void SweepUnlocked()
{
    DIR* dir = ::opendir("/dev/shm");
    if (dir == nullptr) return;
    const std::string prefix = detail::UserPrefix().substr(1);
    const std::string lockName = detail::NamespaceLockName().substr(1);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        if (!file.starts_with(prefix) || file == lockName) continue;
        const std::string name = "/" + std::string(file);
        int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::shm_unlink(name.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// Removes, now and then, the objects that processes which ended without closing them
// left behind (they are never opened, but they hold memory). Runs under the namespace lock.
void SweepNow()
{
    static std::atomic<int64_t> lastSweep{-1};
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t last = lastSweep.load();
    if (last >= 0 && now - last < 10) return;
    if (!lastSweep.compare_exchange_strong(last, now)) return;
    SweepUnlocked();
}

// Opens the object of that kind and name, or creates it (createSize bytes, zeroed, then
// init) when create is set and nobody holds one. An existing object smaller than minSize
// or refused by check is not opened (ERROR_INVALID_HANDLE).
template <class Init, class Check>
LONG AcquireObject(Kind kind, std::string_view name, bool create, uint64_t createSize, uint64_t minSize, Init init,
                   Check check, Mapping& out, bool* alreadyExisted)
{
    if (alreadyExisted) *alreadyExisted = false;
    if (name.empty()) {
        if (!create) return ERROR_INVALID_NAME;
        if (createSize == 0 || createSize > SIZE_MAX) return ERROR_NOT_ENOUGH_MEMORY;
        void* p = ::mmap(nullptr, static_cast<size_t>(createSize), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                         -1, 0);
        if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
        out.addr = p;
        out.size = static_cast<size_t>(createSize);
        init(p);
        return ERROR_SUCCESS;
    }

    std::string systemName = detail::SystemName(kind, name);
    if (systemName.empty()) return ERROR_INVALID_NAME;
    NamespaceLock lock;
    if (lock.Error() != ERROR_SUCCESS) return lock.Error();

    bool foreign = false;
    int fd = ::shm_open(systemName.c_str(), O_RDWR, 0);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !IsOurs(st)) {
            ::close(fd);
            foreign = true;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: a leftover of processes that have ended.
            ::shm_unlink(systemName.c_str());
            ::close(fd);
        } else if (errno == EWOULDBLOCK && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            if (static_cast<uint64_t>(st.st_size) < minSize) {
                ::close(fd);
                return ERROR_INVALID_HANDLE;
            }
            LONG err = MapWhole(fd, static_cast<uint64_t>(st.st_size), out);
            if (err != ERROR_SUCCESS) {
                ::close(fd);
                return err;
            }
            if (!check(out.addr)) {
                ::munmap(out.addr, out.size);
                ::close(fd);
                out = Mapping{};
                return ERROR_INVALID_HANDLE;
            }
            out.fd = fd;
            out.systemName = std::move(systemName);
            if (alreadyExisted) *alreadyExisted = true;
            return ERROR_SUCCESS;
        } else {
            int err = errno;
            ::close(fd);
            return ErrorFromErrno(err);
        }
    } else if (errno == EACCES) {
        foreign = true;
    } else if (errno != ENOENT) {
        return ErrorFromErrno(errno);
    }

    if (!create) return ERROR_FILE_NOT_FOUND;
    SweepNow();
    // Somebody else's object holds the name: we can neither use nor replace it.
    if (foreign) return ERROR_ACCESS_DENIED;
    if (createSize == 0) return ERROR_INVALID_PARAMETER;
    if (createSize > static_cast<uint64_t>(INT64_MAX)) return ERROR_NOT_ENOUGH_MEMORY;

    fd = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return ErrorFromErrno(errno);
    auto fail = [&](LONG err) {
        ::shm_unlink(systemName.c_str());
        ::close(fd);
        return err;
    };
    if (::fchmod(fd, 0600) != 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) return fail(ErrorFromErrno(errno));
    // Reserve the memory now, so that using the mapping can never fault for want of it.
    if (int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(createSize)); rc != 0) return fail(ErrorFromErrno(rc));
    if (LONG err = MapWhole(fd, createSize, out); err != ERROR_SUCCESS) return fail(err);
    init(out.addr);
    out.fd = fd;
    out.systemName = std::move(systemName);
    return ERROR_SUCCESS;
}

// Gives up a handle's hold; the last holder removes the object. keepMapped leaves the
// memory mapped (for a mutex the calling thread still owns).
void ReleaseObject(Mapping& m, bool keepMapped)
{
    if (m.fd < 0) {
        if (m.addr && !keepMapped) ::munmap(m.addr, m.size);
        m = Mapping{};
        return;
    }
    {
        NamespaceLock lock;
        if (lock.Error() == ERROR_SUCCESS && ::flock(m.fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody else holds it. Remove the name, unless it has come to name another object.
            int current = ::shm_open(m.systemName.c_str(), O_RDONLY, 0);
            if (current >= 0) {
                struct stat a {}, b {};
                if (::fstat(current, &a) == 0 && ::fstat(m.fd, &b) == 0 && a.st_dev == b.st_dev &&
                    a.st_ino == b.st_ino)
                    ::shm_unlink(m.systemName.c_str());
                ::close(current);
            }
        }
        // Without the namespace lock the object is merely closed; the next opener finds
        // nobody holding it and removes it then.
        ::close(m.fd);
    }
    if (!keepMapped) ::munmap(m.addr, m.size);
    m = Mapping{};
}

constexpr uint32_t kMutexMagic = 0x584D5654;  // "TVMX"
constexpr uint32_t kEventMagic = 0x56455654;  // "TVEV"

struct MutexShared {
    uint32_t magic;
    uint32_t reserved;
    pthread_mutex_t mutex;
    std::atomic<int32_t> ownerTid; // the owning thread, 0 when free; written by the owner
    int32_t depth;                 // acquisitions of the owner not yet released
    // The owner's view through which it first locked: the one its thread's robust list names.
    // Meaningful to the owning thread only.
    const void* lockedThrough;
};

struct EventShared {
    uint32_t magic;
    uint32_t manualReset;
    std::atomic<uint32_t> signaled;
    std::atomic<uint32_t> sequence; // bumped by every Set; waiters sleep on it
};

static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

struct timespec DeadlineAfter(DWORD ms)
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

long FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const struct timespec* relative)
{
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected, relative, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>* word)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// A new handle object whose mapping open() fills, into slot (null beforehand); on failure
// nothing is kept and slot stays null.
template <class Object, class Open> LONG NewObject(Object*& slot, Open open)
{
    std::unique_ptr<Object> object(new (std::nothrow) Object);
    if (!object) return ERROR_NOT_ENOUGH_MEMORY;
    LONG err = open(object->mapping);
    if (err != ERROR_SUCCESS) return err;
    slot = object.release();
    return ERROR_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Mutex

struct Mutex::Object {
    Mapping mapping;
    MutexShared* shared = nullptr;
};

Mutex::~Mutex() { Close(); }

Mutex::Mutex(Mutex&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

Mutex& Mutex::operator=(Mutex&& other) noexcept
{
    if (this != &other) {
        Close();
        m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
}

namespace {
LONG OpenMutexObject(std::string_view name, bool create, bool initialOwner, bool* alreadyExisted, Mapping& out)
{
    auto init = [initialOwner](void* p) {
        auto* s = new (p) MutexShared{};
        pthread_mutexattr_t attr;
        ::pthread_mutexattr_init(&attr);
        ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        ::pthread_mutex_init(&s->mutex, &attr);
        ::pthread_mutexattr_destroy(&attr);
        if (initialOwner && ::pthread_mutex_lock(&s->mutex) == 0) {
            s->ownerTid.store(::gettid());
            s->depth = 1;
            s->lockedThrough = s;
        }
        s->magic = kMutexMagic;
    };
    auto check = [](void* p) { return static_cast<MutexShared*>(p)->magic == kMutexMagic; };
    return AcquireObject(Kind::Mutex, name, create, sizeof(MutexShared), sizeof(MutexShared), init, check, out,
                         alreadyExisted);
}
} // namespace

LONG Mutex::Create(std::string_view name, bool initialOwner, bool* alreadyExisted)
{
    Close();
    LONG err = NewObject(m_object, [&](Mapping& m) {
        return OpenMutexObject(name, true, initialOwner, alreadyExisted, m);
    });
    if (err == ERROR_SUCCESS) m_object->shared = static_cast<MutexShared*>(m_object->mapping.addr);
    return err;
}

LONG Mutex::Open(std::string_view name)
{
    Close();
    LONG err = NewObject(m_object, [&](Mapping& m) { return OpenMutexObject(name, false, false, nullptr, m); });
    if (err == ERROR_SUCCESS) m_object->shared = static_cast<MutexShared*>(m_object->mapping.addr);
    return err;
}

DWORD Mutex::Wait(DWORD timeoutMs)
{
    if (!m_object) return WAIT_FAILED;
    MutexShared* s = m_object->shared;
    int rc;
    if (timeoutMs == 0) {
        rc = ::pthread_mutex_trylock(&s->mutex);
    } else if (timeoutMs == INFINITE) {
        rc = ::pthread_mutex_lock(&s->mutex);
    } else {
        struct timespec deadline = DeadlineAfter(timeoutMs);
        rc = ::pthread_mutex_clocklock(&s->mutex, CLOCK_MONOTONIC, &deadline);
    }
    const pid_t self = ::gettid();
    switch (rc) {
    case 0:
        if (s->ownerTid.load() == self) {
            ++s->depth;
        } else {
            s->ownerTid.store(self);
            s->depth = 1;
            s->lockedThrough = s;
        }
        return WAIT_OBJECT_0;
    case EOWNERDEAD:
        // The owner ended while holding it: we own it now, once.
        ::pthread_mutex_consistent(&s->mutex);
        s->ownerTid.store(self);
        s->depth = 1;
        s->lockedThrough = s;
        return WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT: return WAIT_TIMEOUT;
    default: return WAIT_FAILED;
    }
}

LONG Mutex::Release()
{
    if (!m_object) return ERROR_INVALID_HANDLE;
    MutexShared* s = m_object->shared;
    if (s->ownerTid.load() != ::gettid() || s->depth <= 0) return ERROR_NOT_OWNER;
    if (--s->depth == 0) s->ownerTid.store(0);
    return ::pthread_mutex_unlock(&s->mutex) == 0 ? ERROR_SUCCESS : ERROR_NOT_OWNER;
}

void Mutex::Close()
{
    if (!m_object) return;
    // A mutex the calling thread owns stays mapped through the view it was locked through, so
    // that it is still released, or marked abandoned when the thread ends, wherever else it is
    // open. Another handle of the same thread, opened while it owned the mutex, unmaps as usual:
    // keeping those would leak one mapping per nested open until the process can map no more.
    const MutexShared* s = m_object->shared;
    bool owned = s->ownerTid.load() == ::gettid() && s->lockedThrough == s;
    ReleaseObject(m_object->mapping, owned);
    delete m_object;
    m_object = nullptr;
}

// ---------------------------------------------------------------------------------------
// Event

struct Event::Object {
    Mapping mapping;
    EventShared* shared = nullptr;
};

Event::~Event() { Close(); }

Event::Event(Event&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

Event& Event::operator=(Event&& other) noexcept
{
    if (this != &other) {
        Close();
        m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
}

namespace {
LONG OpenEventObject(std::string_view name, bool create, bool manualReset, bool initialState, bool* alreadyExisted,
                     Mapping& out)
{
    auto init = [manualReset, initialState](void* p) {
        auto* s = new (p) EventShared{};
        s->manualReset = manualReset ? 1 : 0;
        s->signaled.store(initialState ? 1 : 0);
        s->magic = kEventMagic;
    };
    auto check = [](void* p) { return static_cast<EventShared*>(p)->magic == kEventMagic; };
    return AcquireObject(Kind::Event, name, create, sizeof(EventShared), sizeof(EventShared), init, check, out,
                         alreadyExisted);
}
} // namespace

LONG Event::Create(std::string_view name, bool manualReset, bool initialState, bool* alreadyExisted)
{
    Close();
    LONG err = NewObject(m_object, [&](Mapping& m) {
        return OpenEventObject(name, true, manualReset, initialState, alreadyExisted, m);
    });
    if (err == ERROR_SUCCESS) m_object->shared = static_cast<EventShared*>(m_object->mapping.addr);
    return err;
}

LONG Event::Open(std::string_view name)
{
    Close();
    LONG err = NewObject(m_object, [&](Mapping& m) { return OpenEventObject(name, false, false, false, nullptr, m); });
    if (err == ERROR_SUCCESS) m_object->shared = static_cast<EventShared*>(m_object->mapping.addr);
    return err;
}

bool Event::Set()
{
    if (!m_object) return false;
    EventShared* s = m_object->shared;
    s->signaled.store(1);
    s->sequence.fetch_add(1);
    FutexWakeAll(&s->sequence);
    return true;
}

bool Event::Reset()
{
    if (!m_object) return false;
    m_object->shared->signaled.store(0);
    return true;
}

DWORD Event::Wait(DWORD timeoutMs)
{
    if (!m_object) return WAIT_FAILED;
    EventShared* s = m_object->shared;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const uint32_t seen = s->sequence.load();
        if (s->manualReset) {
            if (s->signaled.load() != 0) return WAIT_OBJECT_0;
        } else {
            uint32_t expected = 1;
            if (s->signaled.compare_exchange_strong(expected, 0)) return WAIT_OBJECT_0;
        }
        struct timespec relative {};
        const struct timespec* limit = nullptr;
        if (timeoutMs != INFINITE) {
            auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return WAIT_TIMEOUT;
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            relative.tv_sec = static_cast<time_t>(ns / 1000000000);
            relative.tv_nsec = static_cast<long>(ns % 1000000000);
            limit = &relative;
        }
        if (FutexWait(&s->sequence, seen, limit) != 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT)
            return WAIT_FAILED;
    }
}

void Event::Close()
{
    if (!m_object) return;
    ReleaseObject(m_object->mapping, false);
    delete m_object;
    m_object = nullptr;
}

// ---------------------------------------------------------------------------------------
// SharedMemory

struct SharedMemory::Object {
    Mapping mapping;
};

SharedMemory::~SharedMemory() { Close(); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept
{
    if (this != &other) {
        Close();
        m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
}

LONG SharedMemory::Create(std::string_view name, uint64_t size, bool* alreadyExisted)
{
    Close();
    if (alreadyExisted) *alreadyExisted = false;
    if (size == 0) return ERROR_INVALID_PARAMETER;
    return NewObject(m_object, [&](Mapping& m) {
        return AcquireObject(
            Kind::Memory, name, true, size, 1, [](void*) {}, [](void*) { return true; }, m, alreadyExisted);
    });
}

LONG SharedMemory::Open(std::string_view name)
{
    Close();
    return NewObject(m_object, [&](Mapping& m) {
        return AcquireObject(Kind::Memory, name, false, 0, 1, [](void*) {}, [](void*) { return true; }, m, nullptr);
    });
}

void* SharedMemory::Data() const { return m_object ? m_object->mapping.addr : nullptr; }

uint64_t SharedMemory::Size() const { return m_object ? m_object->mapping.size : 0; }

void SharedMemory::Close()
{
    if (!m_object) return;
    ReleaseObject(m_object->mapping, false);
    delete m_object;
    m_object = nullptr;
}

void detail::SweepLeftovers()
{
    NamespaceLock lock;
    if (lock.Error() == ERROR_SUCCESS) SweepUnlocked();
}

} // namespace platform::sync
