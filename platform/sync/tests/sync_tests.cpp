/*
 * Exercises the named mutexes, events and mappings from several handles, threads and real
 * processes, checking results as well as what is left in shared memory. Tests that need a second
 * process fork one through Child and step it with single bytes over two pipes, so each check runs
 * at a known point of the other side. OnOtherThread gives mutex checks a second owner, because the
 * owning thread itself could always wait again. Names are made before a fork so that both sides
 * share them, while handles are opened anew in the child. Some tests bypass the library and look
 * at, or plant, the underlying objects directly.
 */
#include "platform/sync/sync.h"
#include "platform/sync/sync_internal.h"

#include "cmake/TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::sync;
using platform::sync::detail::Kind;
using platform::sync::detail::SystemName;

namespace {

// The bound of a wait that should succeed: it only proves that the wait ends.
constexpr DWORD kBound = static_cast<DWORD>(testwait::kBound.count());

// A name no other test run uses.
std::string UniqueName(const std::string& tag)
{
    // The process id keeps concurrent runs apart and the counter keeps names within one run apart,
    // so a tag may be repeated.
    static std::atomic<int> counter{0};
    return "synctest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + tag;
}

// Looks at the file Linux shows for the object, so the check itself opens no handle and cannot
// keep the object alive. The name must be short enough for SystemName: an empty result would leave
// the path /dev/shm, which exists.
bool SystemObjectExists(Kind kind, const std::string& name)
{
    struct stat st {};
    return ::stat(("/dev/shm" + SystemName(kind, name)).c_str(), &st) == 0;
}

// A child process running fn, with a pipe on which it reports progress to the parent and
// one on which the parent tells it to go on.
class Child {
public:
    // fn runs in the child on the child's own copy of this object, and its return value becomes
    // the exit code. Locals of fn are destroyed when it returns, so handles are closed then, but
    // _exit skips static destructors and keeps the child from running on into the rest of the
    // test.
    explicit Child(const std::function<int(Child&)>& fn)
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
        m_pid = ::fork();
        // The child writes to up and reads from down, the parent the reverse. Each side closes the
        // ends it does not use: a write end left open in the reader would keep Next blocked after
        // the other side has ended.
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            m_writeFd = up[1];
            m_readFd = down[0];
            ::_exit(fn(*this));
        }
        ::close(up[1]);
        ::close(down[0]);
        m_readFd = up[0];
        m_writeFd = down[1];
    }
    // A failed ASSERT returns from the test early, so a child still running is killed and reaped
    // here.
    ~Child()
    {
        // After a failed fork m_pid is -1, and kill with -1 would signal every process the user
        // may signal, hence the test for a positive id.
        if (m_pid > 0 && !m_joined) {
            ::kill(m_pid, SIGKILL);
            Join();
        }
        ::close(m_readFd);
        ::close(m_writeFd);
    }
    // Sends one byte to the other side.
    void Post(char c) { (void)!::write(m_writeFd, &c, 1); }
    // The next byte from the other side, or 0 when it has closed its end (or ended).
    char Next()
    {
        // Stays 0 on end of file or error; the tests post letters, so 0 cannot be mistaken for a
        // message.
        char c = 0;
        return ::read(m_readFd, &c, 1) == 1 ? c : 0;
    }
    // Only sends the signal. Call Join afterwards, before checking what the death left behind.
    void Kill() { ::kill(m_pid, SIGKILL); }
    // The child's exit code, or 128 + the signal that ended it.
    int Join()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Once reaped, the process id may be used again, so the destructor must no longer signal
        // it.
        m_joined = true;
        // A child that returned 2 gives 2; one ended by SIGKILL, signal 9, gives 128 + 9 = 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_joined = false;
};

// Runs fn on another thread and returns its result.
template <class F>
auto OnOtherThread(F fn)
{
    // The result type must be default-constructible and assignable, since the thread fills it in
    // through a reference. The join below makes the write visible before it is returned.
    decltype(fn()) result{};
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

} // namespace

TEST(SyncMutex, CreateOpenOwnershipAndRecursion)
{
    const std::string name = UniqueName("mutex");
    Mutex missing;
    EXPECT_EQ(missing.Open(name), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.IsOpen());

    Mutex a, b, c;
    // Starts as the opposite of what is expected, so the check also proves that Create writes the
    // flag when it makes a new object.
    bool existed = true;
    ASSERT_EQ(a.Create(name, false, &existed), ERROR_SUCCESS);
    EXPECT_FALSE(existed);
    ASSERT_EQ(b.Create(name, true, &existed), ERROR_SUCCESS); // exists: initial owner ignored
    EXPECT_TRUE(existed);
    ASSERT_EQ(c.Open(name), ERROR_SUCCESS);

    // Had b's request for initial ownership been honoured, this thread would own the mutex and the
    // other thread would time out.
    EXPECT_EQ(OnOtherThread([&] {
                  DWORD r = c.Wait(0);
                  // The same thread must release before it ends, or the mutex would be abandoned
                  // and later waits would return WAIT_ABANDONED.
                  if (r == WAIT_OBJECT_0) c.Release();
                  return r;
              }),
              WAIT_OBJECT_0);

    // Ownership belongs to the thread, across handles, and counts acquisitions.
    ASSERT_EQ(a.Wait(0), WAIT_OBJECT_0);
    // The count goes to 2 through two handles. The release through c brings it to 1, the first
    // through a to 0, and the second through a finds no owner.
    ASSERT_EQ(b.Wait(kBound), WAIT_OBJECT_0);
    EXPECT_EQ(OnOtherThread([&] { return c.Wait(0); }), WAIT_TIMEOUT);
    EXPECT_EQ(OnOtherThread([&] { return c.Release(); }), ERROR_NOT_OWNER);
    EXPECT_EQ(c.Release(), ERROR_SUCCESS);
    EXPECT_EQ(OnOtherThread([&] { return c.Wait(0); }), WAIT_TIMEOUT); // still held once
    EXPECT_EQ(a.Release(), ERROR_SUCCESS);
    EXPECT_EQ(a.Release(), ERROR_NOT_OWNER);
    EXPECT_EQ(OnOtherThread([&] {
                  DWORD r = c.Wait(0);
                  if (r == WAIT_OBJECT_0) c.Release();
                  return r;
              }),
              WAIT_OBJECT_0);
}

TEST(SyncMutex, InitialOwnerAndTimedWait)
{
    const std::string name = UniqueName("owned");
    Mutex owner;
    ASSERT_EQ(owner.Create(name, true), ERROR_SUCCESS);
    Mutex other;
    ASSERT_EQ(other.Open(name), ERROR_SUCCESS);
    auto start = std::chrono::steady_clock::now();
    // Waits on another thread because this one owns the mutex and would get it again at once.
    EXPECT_EQ(OnOtherThread([&] { return other.Wait(150); }), WAIT_TIMEOUT);
    // Only the lower bound is checked: a time-out must not come early, but a loaded machine may
    // deliver it late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(owner.Release(), ERROR_SUCCESS);
    EXPECT_EQ(OnOtherThread([&] {
                  DWORD r = other.Wait(kBound);
                  other.Release();
                  return r;
              }),
              WAIT_OBJECT_0);
}

TEST(SyncMutex, ExcludesOtherProcesses)
{
    const std::string name = UniqueName("xproc");
    Mutex mine;
    ASSERT_EQ(mine.Create(name), ERROR_SUCCESS);
    // The child opens its own Mutex, as handles do not carry over a fork. Exit code 1 means it
    // could not acquire, 2 that it could not release.
    Child child([&](Child& self) {
        Mutex m;
        if (m.Open(name) != ERROR_SUCCESS || m.Wait(INFINITE) != WAIT_OBJECT_0) return 1;
        // Posted only once the mutex is held, so the parent's time-out below cannot be the result
        // of arriving first.
        self.Post('L');
        self.Next(); // hold until told
        return m.Release() == ERROR_SUCCESS ? 0 : 2;
    });
    ASSERT_EQ(child.Next(), 'L');
    EXPECT_EQ(mine.Wait(50), WAIT_TIMEOUT);
    child.Post('g');
    // Plain WAIT_OBJECT_0, not WAIT_ABANDONED, since the child releases before it ends.
    EXPECT_EQ(mine.Wait(kBound), WAIT_OBJECT_0);
    EXPECT_EQ(mine.Release(), ERROR_SUCCESS);
    EXPECT_EQ(child.Join(), 0);
}

// An owner that ends without releasing leaves the mutex abandoned: the next waiter gets it
// (reported as abandoned) instead of waiting for ever.
TEST(SyncMutex, OwnerThatEndsAbandonsIt)
{
    struct Case {
        const char* how;
        // Returns only after the owner has ended and been joined, so the caller's next wait cannot
        // overtake the death. It returns void because the ASSERT macros need that; a failed one
        // leaves this function, not the test.
        std::function<void(const std::string&)> holdAndEnd;
    };
    const Case cases[] = {
        {"process killed",
         [](const std::string& name) {
             Child child([&](Child& self) {
                 Mutex m;
                 if (m.Open(name) != ERROR_SUCCESS || m.Wait(INFINITE) != WAIT_OBJECT_0) return 1;
                 self.Post('L');
                 // Loops because pause returns after a handled signal; the child leaves here only
                 // by being killed.
                 for (;;) ::pause();
             });
             ASSERT_EQ(child.Next(), 'L');
             child.Kill();
             EXPECT_EQ(child.Join(), 128 + SIGKILL);
         }},
        {"process exits",
         [](const std::string& name) {
             // Returning destroys m before the process exits, so this case also shows that closing
             // a handle does not give up ownership.
             Child child([&](Child&) {
                 Mutex m;
                 if (m.Open(name) != ERROR_SUCCESS || m.Wait(INFINITE) != WAIT_OBJECT_0) return 1;
                 return 0;
             });
             EXPECT_EQ(child.Join(), 0);
         }},
        {"thread ends",
         [](const std::string& name) {
             // The handle is closed at the end of the lambda and the process lives on; what
             // abandons the mutex is the end of the thread.
             std::thread t([&] {
                 Mutex m;
                 ASSERT_EQ(m.Open(name), ERROR_SUCCESS);
                 ASSERT_EQ(m.Wait(0), WAIT_OBJECT_0);
             });
             t.join();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string name = UniqueName("abandon");
        // Opened before the owner comes and goes. Without this second holder the object would
        // vanish with the owner, and there would be no abandoned mutex to find.
        Mutex mine;
        ASSERT_EQ(mine.Create(name), ERROR_SUCCESS);
        c.holdAndEnd(name);
        EXPECT_EQ(mine.Wait(kBound), WAIT_ABANDONED);
        EXPECT_EQ(mine.Release(), ERROR_SUCCESS);
        // Abandonment is reported once: after the new owner releases, the mutex behaves as usual.
        EXPECT_EQ(mine.Wait(0), WAIT_OBJECT_0);
        EXPECT_EQ(mine.Release(), ERROR_SUCCESS);
    }
}

TEST(SyncEvent, ManualAndAutoReset)
{
    const std::string manualName = UniqueName("manual");
    Event manual;
    ASSERT_EQ(manual.Create(manualName, true, false), ERROR_SUCCESS);
    EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    // A second success shows that a wait does not clear a manual-reset event.
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    manual.Reset();
    EXPECT_EQ(manual.Wait(20), WAIT_TIMEOUT);

    const std::string autoName = UniqueName("auto");
    Event autoReset;
    ASSERT_EQ(autoReset.Create(autoName, false, true), ERROR_SUCCESS);
    // A second create opens the same event and ignores its arguments.
    Event again;
    bool existed = false;
    // Asks for manual reset and unset, the opposite of what exists. The first wait below succeeds,
    // so the initial state was kept; the second times out, so the event is still auto-reset.
    ASSERT_EQ(again.Create(autoName, true, false, &existed), ERROR_SUCCESS);
    EXPECT_TRUE(existed);
    EXPECT_EQ(again.Wait(0), WAIT_OBJECT_0); // the initial state, taken once
    EXPECT_EQ(autoReset.Wait(0), WAIT_TIMEOUT);
    // Two sets before a wait let only one waiter through: the event is a flag, not a counter.
    autoReset.Set();
    autoReset.Set();
    EXPECT_EQ(again.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(autoReset.Wait(0), WAIT_TIMEOUT);

    Event missing;
    EXPECT_EQ(missing.Open(UniqueName("none")), ERROR_FILE_NOT_FOUND);
}

TEST(SyncEvent, WakesWaiterOnOtherThread)
{
    Event e;
    ASSERT_EQ(e.Create(UniqueName("thread"), false, false), ERROR_SUCCESS);
    // Starts as a failure so that a waiter that never stores its result cannot pass.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
        // The kernel's thread id, not the std::thread id, names the directory under
        // /proc/self/task.
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        result = e.Wait(kBound);
    });
    // Set once the waiter sleeps in its wait (its task's state is S), so the wake is what is tested.
    auto sleeping = [&] {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // last one is sought. In "123 (a b) S" it is at index 8 and the state at index 10.
        const size_t close = line.rfind(')');
        // Until the waiter has stored its id, or if the file cannot be read, this is false and the
        // poll goes on.
        return tid != 0 && close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
    };
    // EXPECT rather than ASSERT: returning here would destroy a joinable std::thread, which
    // terminates the program.
    EXPECT_TRUE(testwait::Until(sleeping));
    e.Set();
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

// A waiting process holds the event; another opens it, sets it and closes it at once.
TEST(SyncEvent, SetAndClosedByOneProcessWakesTheWaiterOfAnother)
{
    const std::string name = UniqueName("launcher");
    Child waiter([&](Child& self) {
        Event e;
        if (e.Create(name, false, false) != ERROR_SUCCESS) return 1;
        // Posted before the wait begins, which does no harm: an event set in between stays set
        // until the wait takes it.
        self.Post('W');
        return e.Wait(kBound) == WAIT_OBJECT_0 ? 0 : 2;
    });
    ASSERT_EQ(waiter.Next(), 'W');
    {
        // The inner scope closes this handle straight after Set, possibly before the waiter has
        // run; the wake must not depend on the setter staying.
        Event e;
        bool existed = false;
        ASSERT_EQ(e.Create(name, false, false, &existed), ERROR_SUCCESS);
        EXPECT_TRUE(existed);
        EXPECT_TRUE(e.Set());
    }
    EXPECT_EQ(waiter.Join(), 0);
    // The child's handle was closed when its function returned and this side's at the end of the
    // scope, so no holder is left.
    EXPECT_FALSE(SystemObjectExists(Kind::Event, name));
}

TEST(SyncSharedMemory, SeenByAnotherProcessAndNeverClearedByCreate)
{
    const std::string name = UniqueName("map");
    SharedMemory mine;
    bool existed = true;
    ASSERT_EQ(mine.Create(name, 4096, &existed), ERROR_SUCCESS);
    EXPECT_FALSE(existed);
    ASSERT_EQ(mine.Size(), 4096u);
    auto* bytes = static_cast<unsigned char*>(mine.Data());
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // Six bytes: the five letters and the terminating zero, which strcmp in the child relies on.
    std::memcpy(bytes, "hello", 6);

    Child child([&](Child&) {
        SharedMemory m;
        if (m.Open(name) != ERROR_SUCCESS || m.Size() != 4096) return 1;
        auto* p = static_cast<char*>(m.Data());
        if (std::strcmp(p, "hello") != 0) return 2;
        std::memcpy(p + 100, "world", 6);
        return 0;
    });
    // Joining first ensures the child has finished writing before its bytes are read, and the exit
    // code tells which of its checks failed.
    EXPECT_EQ(child.Join(), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 100), "world");

    SharedMemory again;
    // Asks for 16 bytes but gets the existing 4096 with their contents.
    ASSERT_EQ(again.Create(name, 16, &existed), ERROR_SUCCESS);
    EXPECT_TRUE(existed);
    EXPECT_EQ(again.Size(), 4096u);
    EXPECT_STREQ(static_cast<char*>(again.Data()), "hello");

    SharedMemory empty;
    EXPECT_EQ(empty.Create(UniqueName("zero"), 0), ERROR_INVALID_PARAMETER);
}

// Whether the last holder closes an object or dies, the object is gone; a new one of the
// same name starts afresh.
TEST(SyncObjects, GoneWhenTheLastHolderClosesOrDies)
{
    {
        const std::string name = UniqueName("closed");
        SharedMemory first, second;
        ASSERT_EQ(first.Create(name, 64), ERROR_SUCCESS);
        ASSERT_EQ(second.Open(name), ERROR_SUCCESS);
        // One of two holders closes; the object must outlast it until the second does.
        first.Close();
        EXPECT_TRUE(SystemObjectExists(Kind::Memory, name));
        second.Close();
        EXPECT_FALSE(SystemObjectExists(Kind::Memory, name));
        SharedMemory probe;
        EXPECT_EQ(probe.Open(name), ERROR_FILE_NOT_FOUND);
    }
    for (bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "killed" : "exited");
        const std::string name = UniqueName("died");
        Child child([&](Child& self) {
            SharedMemory m;
            Mutex mx;
            // The same name serves both a mapping and a mutex, as each kind has its own names. The
            // mutex is owned when the process ends, so a surviving one would show up as abandoned.
            if (m.Create(name, 64) != ERROR_SUCCESS || mx.Create(name, true) != ERROR_SUCCESS) return 1;
            std::memcpy(m.Data(), "stale", 6);
            self.Post('C');
            if (kill)
                for (;;) ::pause();
            ::_exit(0); // without closing anything
        });
        ASSERT_EQ(child.Next(), 'C');
        if (kill) child.Kill();
        // Waits for the end in both cases; before that the child might still hold its objects and
        // the opens below could succeed.
        child.Join();
        // Whatever the dead process left on file is not opened.
        SharedMemory m;
        EXPECT_EQ(m.Open(name), ERROR_FILE_NOT_FOUND);
        Mutex mx;
        EXPECT_EQ(mx.Open(name), ERROR_FILE_NOT_FOUND);
        // The leftover is not merely refused: after the failed open its file is gone too.
        EXPECT_FALSE(SystemObjectExists(Kind::Memory, name));
        bool existed = true;
        ASSERT_EQ(m.Create(name, 64, &existed), ERROR_SUCCESS);
        EXPECT_FALSE(existed);
        // Would be 's' from "stale" if the old contents had come back.
        EXPECT_EQ(static_cast<char*>(m.Data())[0], 0);
        ASSERT_EQ(mx.Create(name, false, &existed), ERROR_SUCCESS);
        EXPECT_FALSE(existed);
        EXPECT_EQ(mx.Wait(0), WAIT_OBJECT_0); // a fresh mutex, not an abandoned one
        mx.Release();
    }
}

// What a killed process leaves on file is swept away; objects somebody holds are kept.
TEST(SyncObjects, LeftoversOfEndedProcessesAreSwept)
{
    const std::string held = UniqueName("held");
    const std::string left = UniqueName("left");
    SharedMemory mine;
    ASSERT_EQ(mine.Create(held, 64), ERROR_SUCCESS);
    Child child([&](Child& self) {
        SharedMemory m;
        Mutex mx;
        Event e;
        // All three kinds are left behind under one name, so the sweep has to deal with each.
        if (m.Create(left, 1 << 20) != ERROR_SUCCESS || mx.Create(left, true) != ERROR_SUCCESS ||
            e.Create(left, true, false) != ERROR_SUCCESS)
            return 1;
        self.Post('C');
        for (;;) ::pause();
    });
    ASSERT_EQ(child.Next(), 'C');
    child.Kill();
    child.Join();
    // None of the left names is opened before the checks, so their disappearance is due to the
    // sweep and not to a failed open.
    detail::SweepLeftovers();
    EXPECT_FALSE(SystemObjectExists(Kind::Memory, left));
    EXPECT_FALSE(SystemObjectExists(Kind::Mutex, left));
    EXPECT_FALSE(SystemObjectExists(Kind::Event, left));
    EXPECT_TRUE(SystemObjectExists(Kind::Memory, held));
}

TEST(SyncObjects, PrivateToTheUserAndForeignObjectsTreatedAsAbsent)
{
    const std::string name = UniqueName("mode");
    SharedMemory mine;
    ASSERT_EQ(mine.Create(name, 64), ERROR_SUCCESS);
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + SystemName(Kind::Memory, name)).c_str(), &st), 0);
    // The mask drops the file-type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    struct Plant {
        const char* what;
        mode_t mode;
        bool otherOwner;
    };
    const Plant plants[] = {{"readable by others", 0644, false},
                            {"writable by the group", 0660, false},
                            {"owned by another user", 0600, true}};
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        if (plant.otherOwner && ::geteuid() != 0) continue; // only root can make one
        for (Kind kind : {Kind::Memory, Kind::Mutex, Kind::Event}) {
            const std::string planted = UniqueName("planted");
            const std::string sys = SystemName(kind, planted);
            // Made directly, not through the library, which creates its objects with mode 0600;
            // O_EXCL ensures that the plant is a new object.
            int fd = ::shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 4096), 0);
            // The mode is set separately because the umask would cut bits from the one given to
            // shm_open: with umask 022, 0660 would become 0640.
            ASSERT_EQ(::fchmod(fd, plant.mode), 0);
            if (plant.otherOwner) {
                ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
            }
            // The lock lasts until fd is closed, so it covers all the checks on this plant.
            ASSERT_EQ(::flock(fd, LOCK_SH), 0);

            SharedMemory m;
            Mutex mx;
            Event e;
            switch (kind) {
            case Kind::Memory:
                EXPECT_EQ(m.Open(planted), ERROR_FILE_NOT_FOUND);
                // Open reports a foreign object as absent, but Create cannot take the name while
                // it is occupied and says so with a different error.
                EXPECT_EQ(m.Create(planted, 64), ERROR_ACCESS_DENIED);
                break;
            case Kind::Mutex:
                EXPECT_EQ(mx.Open(planted), ERROR_FILE_NOT_FOUND);
                EXPECT_EQ(mx.Create(planted), ERROR_ACCESS_DENIED);
                break;
            case Kind::Event:
                EXPECT_EQ(e.Open(planted), ERROR_FILE_NOT_FOUND);
                EXPECT_EQ(e.Create(planted, true, false), ERROR_ACCESS_DENIED);
                break;
            }
            EXPECT_TRUE(SystemObjectExists(kind, planted)); // left alone
            ::close(fd);
            ::shm_unlink(sys.c_str());
        }
    }
}

// An object of ours whose contents are not what the kind needs is refused.
TEST(SyncObjects, MalformedObjectsRefused)
{
    struct Plant {
        const char* what;
        Kind kind;
        off_t size;
    };
    // ftruncate fills the object with zero bytes, so the uninitialised cases are large enough but
    // blank. The owner and mode are right, which leaves the contents as the reason for refusal.
    const Plant plants[] = {{"mutex too small", Kind::Mutex, 8},
                            {"mutex never initialised", Kind::Mutex, 4096},
                            {"event never initialised", Kind::Event, 4096}};
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        const std::string name = UniqueName("bad");
        const std::string sys = SystemName(plant.kind, name);
        int fd = ::shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, plant.size), 0);
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        // The table holds only mutexes and events, so the other branch stands for events.
        if (plant.kind == Kind::Mutex) {
            Mutex m;
            EXPECT_EQ(m.Open(name), ERROR_INVALID_HANDLE);
            // Create does not repair or replace the malformed object; it fails just as Open does.
            EXPECT_EQ(m.Create(name), ERROR_INVALID_HANDLE);
        } else {
            Event e;
            EXPECT_EQ(e.Open(name), ERROR_INVALID_HANDLE);
            EXPECT_EQ(e.Create(name, false, false), ERROR_INVALID_HANDLE);
        }
        ::close(fd);
        ::shm_unlink(sys.c_str());
    }
}

TEST(SyncObjects, NamesAreExactByteStrings)
{
    const std::string base = UniqueName("Case");
    SharedMemory upper, other;
    ASSERT_EQ(upper.Create(base, 8), ERROR_SUCCESS);
    std::string lower = base;
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF. Only the "C" of the tag changes here.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(other.Open(lower), ERROR_FILE_NOT_FOUND);

    // Separators and escapes are kept apart, not folded into one another.
    const std::string slash = base + "a/b\\c";
    // The percent-encoded spelling of the name above. An encoding that escaped the separators but
    // not the percent sign would give both the same system name, and the second Create would
    // report an existing object.
    const std::string escaped = base + "a%2Fb%5Cc";
    SharedMemory s1, s2;
    bool existed = true;
    ASSERT_EQ(s1.Create(slash, 8, &existed), ERROR_SUCCESS);
    EXPECT_FALSE(existed);
    ASSERT_EQ(s2.Create(escaped, 8, &existed), ERROR_SUCCESS);
    EXPECT_FALSE(existed);

    SharedMemory tooLong;
    // Too long for a system name, so the call must fail rather than cut the name short and risk
    // meeting another.
    EXPECT_EQ(tooLong.Create(std::string(300, 'x'), 8), ERROR_INVALID_NAME);

    // No name: a private object.
    Mutex unnamed;
    ASSERT_EQ(unnamed.Create(""), ERROR_SUCCESS);
    EXPECT_EQ(unnamed.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(unnamed.Release(), ERROR_SUCCESS);
    Mutex none;
    // An unnamed object cannot be found by name, so Open refuses the empty name that Create
    // accepts.
    EXPECT_EQ(none.Open(""), ERROR_INVALID_NAME);
}
