#include "libs/blockstore/BlockStore.h"

#include "platform/sync/sync.h"
#include "platform/sync/sync_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using platform::sync::SharedMemory;
using platform::sync::detail::Kind;
using platform::sync::detail::SystemName;

namespace {

constexpr DWORD kNoSize = 0xFFFFFFFFu;

// A block name no other test run uses: "B", the pid in 8 hex digits, a counter and tag.
std::string UniqueName(const std::string& tag)
{
    static std::atomic<int> counter{0};
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "B%08x%02d", static_cast<unsigned>(::getpid()), counter++ % 100);
    return prefix + tag;
}

bool MappingExists(const std::string& name)
{
    struct stat st {};
    return ::stat(("/dev/shm" + SystemName(Kind::Memory, name)).c_str(), &st) == 0;
}

std::string Hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        unsigned char b = static_cast<const unsigned char*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string Result(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
    return text;
}

std::string PeerPath()
{
    if (const char* bin = std::getenv("TOLVANE_BIN")) return std::string(bin) + "/blockstore_peer";
    char self[4096] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "blockstore_peer";
}

// Another process that makes BlockStore calls on request.
class Peer {
public:
    Peer()
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string path = PeerPath();
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_to = in[1];
        m_from = ::fdopen(out[0], "r");
    }
    ~Peer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_to >= 0) ::close(m_to);
        if (m_from) std::fclose(m_from);
    }
    bool Running() const { return m_pid > 0; }

    // Sends one request and returns the answer line.
    std::string Ask(const std::string& request)
    {
        std::string line = request + "\n";
        if (::write(m_to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "(gone)";
        char answer[8192];
        if (!std::fgets(answer, sizeof answer, m_from)) return "(gone)";
        std::string text(answer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // Ends the peer without letting it close anything.
    void Kill()
    {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
    // Lets the peer finish normally (end of its input) and waits for it.
    int Finish()
    {
        ::close(m_to);
        m_to = -1;
        return Wait();
    }

private:
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t m_pid = -1;
    int m_to = -1;
    FILE* m_from = nullptr;
};

// Lays out a block header as another process might leave it.
std::vector<uint8_t> Header(uint32_t headerSize, uint32_t dataSize, const std::string& name,
                            const std::string& mutexName)
{
    std::vector<uint8_t> h(56, 0);
    platform::WriteLE32(h.data(), headerSize);
    platform::WriteLE32(h.data() + 4, dataSize);
    std::memcpy(h.data() + 8, name.data(), std::min<size_t>(name.size(), 24));
    std::memcpy(h.data() + 32, mutexName.data(), std::min<size_t>(mutexName.size(), 24));
    return h;
}

} // namespace

// A 30-character name: the header and the mapping carry its first 23 characters, the
// mutex "MUTEX_" and its first 17.
TEST(BlockStoreLayout, HeaderOfACreatedBlock)
{
    const std::string tag = UniqueName("").substr(0, 11); // "B" + pid + counter
    const std::string name = tag + "-ABCDEFGHIJKLMNOPQR";
    ASSERT_EQ(name.size(), 30u);
    ASSERT_EQ(AllocBlock(name.c_str(), 16), S_OK);

    std::string golden("\x38\0\0\0" "\x10\0\0\0"
                       "TTTTTTTTTTT-ABCDEFGHIJK" "\0"
                       "MUTEX_TTTTTTTTTTT-ABCDE" "\0",
                       56);
    for (size_t at = golden.find("TTTTTTTTTTT"); at != std::string::npos; at = golden.find("TTTTTTTTTTT"))
        golden.replace(at, tag.size(), tag);

    SharedMemory raw;
    ASSERT_EQ(raw.Open(name.substr(0, 23)), ERROR_SUCCESS);
    ASSERT_EQ(raw.Size(), 56u + 16u);
    EXPECT_EQ(Hex(raw.Data(), 56), Hex(golden.data(), 56));
    EXPECT_EQ(Hex(static_cast<uint8_t*>(raw.Data()) + 56, 16), std::string(32, '0'));

    platform::sync::Mutex mutex;
    EXPECT_EQ(mutex.Open(("MUTEX_" + name).substr(0, 23)), ERROR_SUCCESS);

    // Created objects are private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + SystemName(Kind::Memory, name.substr(0, 23))).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(FreeBlock(name.c_str()), S_OK);
}

// The full name of a long-named block does not open it elsewhere, and creating it again
// never clears what is there under the cut name.
TEST(BlockStoreLayout, LongNameNeverClearsTheBlockUnderItsCutName)
{
    const std::string cut = UniqueName("-LongName012");
    ASSERT_EQ(cut.size(), 23u);
    const std::string full = cut + "-tail";
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(WriteBlockStoreBlock(full.c_str(), 8, data, 4), S_OK); // created, in this process's table

    Peer peer;
    ASSERT_TRUE(peer.Running());
    EXPECT_EQ(peer.Ask("isalloc " + full), "0");
    EXPECT_EQ(peer.Ask("alloc " + full + " 8"), Result(E_FAIL));
    EXPECT_EQ(peer.Ask("read " + cut + " 8"), "00000000 0102030400000000");

    // Here too, once the full name has left the table.
    ASSERT_EQ(FreeBlock(full.c_str()), S_OK);
    EXPECT_EQ(AllocBlock(full.c_str(), 8), E_FAIL);
    EXPECT_EQ(peer.Ask("read " + cut + " 4"), "00000000 01020304");
}

TEST(BlockStoreCalls, ResultsTable)
{
    const std::string name = UniqueName("calls");
    const char* n = name.c_str();
    const std::string never = UniqueName("never");
    const char* nv = never.c_str();

    struct Step {
        const char* what;
        HRESULT got;
        HRESULT want;
    };
    auto Check = [](std::initializer_list<Step> steps) {
        for (const Step& s : steps) EXPECT_EQ(Result(s.got), Result(s.want)) << s.what;
    };

    Check({
        {"alloc new, 32 bytes", AllocBlock(n, 32), S_OK},
        {"alloc again, larger", AllocBlock(n, 33), E_INVALIDARG},
        {"alloc again, equal", AllocBlock(n, 32), S_OK},
        {"alloc again, smaller", AllocBlock(n, 1), S_OK},
        {"unlock never opened", UnlockBlock(nv), E_INVALIDARG},
        {"free never opened", FreeBlock(nv), E_INVALIDARG},
        {"unlock not locked", UnlockBlock(n), E_FAIL},
        {"null name", AllocBlock(nullptr, 4), E_INVALIDARG},
        {"empty name", AllocBlock("", 4), E_INVALIDARG},
    });
    EXPECT_EQ(LockBlock(nv), nullptr);
    EXPECT_EQ(GetBlockSize(nv), kNoSize);
    EXPECT_FALSE(IsBlockAllocated(nv));
    EXPECT_EQ(GetBlockSize(n), 32u);

    // Names are exact: another case is another block.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(IsBlockAllocated(upper.c_str()));

    // Locked twice, freed in between, unlocked twice, then freed.
    auto* data = static_cast<uint8_t*>(LockBlock(n));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(LockBlock(n), data);
    Check({
        {"free while locked", FreeBlock(n), S_FALSE},
        {"unlock 1", UnlockBlock(n), S_OK},
        {"free while still locked", FreeBlock(n), S_FALSE},
        {"unlock 2", UnlockBlock(n), S_OK},
        {"unlock once more", UnlockBlock(n), E_FAIL},
        {"free", FreeBlock(n), S_OK},
        {"free again", FreeBlock(n), E_INVALIDARG},
    });
    EXPECT_FALSE(MappingExists(name)); // no other holder: gone
}

TEST(BlockStoreCalls, ReadAndWriteBounds)
{
    const std::string name = UniqueName("rw");
    const char* n = name.c_str();

    // Reading a block nobody has creates it, zeroed, with the size asked for.
    uint8_t buffer[9];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(ReadWholeBlock(n, buffer, 8), S_OK);
    EXPECT_EQ(Hex(buffer, 9), "0000000000000000aa");
    EXPECT_EQ(GetBlockSize(n), 8u);

    const uint8_t text[8] = {'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    EXPECT_EQ(WriteWholeBlock(n, text, 8), S_OK);

    struct Case {
        const char* what;
        DWORD blockSize;
        DWORD length;
        HRESULT want;
        const char* bytes; // buffer afterwards (9 bytes, from 0xAA)
    };
    const Case cases[] = {
        {"whole", 8, 8, S_OK, "50524f46494c4500aa"},
        {"part", 8, 3, S_OK, "50524faaaaaaaaaaaa"},
        {"one byte too long", 8, 9, E_INVALIDARG, "aaaaaaaaaaaaaaaaaa"},
        {"larger block size ignored for an open block", 100, 8, S_OK, "50524f46494c4500aa"},
        {"nothing", 8, 0, S_OK, "aaaaaaaaaaaaaaaaaa"},
    };
    for (const Case& c : cases) {
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(Result(ReadBlockStoreBlock(n, c.blockSize, buffer, c.length)), Result(c.want)) << c.what;
        EXPECT_EQ(Hex(buffer, 9), c.bytes) << c.what;
    }
    uint8_t nine[9] = {};
    EXPECT_EQ(WriteBlockStoreBlock(n, 8, nine, 9), E_INVALIDARG);
    EXPECT_EQ(ReadBlockStoreBlock(n, 8, nullptr, 4), E_POINTER);
    EXPECT_EQ(FreeBlock(n), S_OK);
}

TEST(BlockStoreProcesses, BlockMadeByOneProcessIsSeenByAnother)
{
    const std::string name = UniqueName("PVKCONFIG");
    const char* n = name.c_str();
    Peer launcher;
    ASSERT_TRUE(launcher.Running());
    ASSERT_EQ(launcher.Ask("alloc " + name + " 6"), Result(S_OK));
    ASSERT_EQ(launcher.Ask("write " + name + " 41636d650000"), Result(S_OK)); // "Acme"

    ASSERT_TRUE(IsBlockAllocated(n));
    ASSERT_EQ(GetBlockSize(n), 6u);
    char text[7] = {};
    ASSERT_EQ(ReadWholeBlock(n, text, 6), S_OK);
    EXPECT_STREQ(text, "Acme");
    EXPECT_EQ(WriteWholeBlock(n, "Bolt", 5), S_OK);
    EXPECT_EQ(launcher.Ask("read " + name + " 6"), "00000000 426f6c740000");

    // The block outlives its creator while this process holds it, and goes with the last.
    EXPECT_EQ(launcher.Finish(), 0);
    EXPECT_TRUE(MappingExists(name));
    ASSERT_EQ(ReadWholeBlock(n, text, 6), S_OK);
    EXPECT_STREQ(text, "Bolt");
    EXPECT_EQ(FreeBlock(n), S_OK);
    EXPECT_FALSE(MappingExists(name));
    EXPECT_FALSE(IsBlockAllocated(n));
}

TEST(BlockStoreProcesses, LockHeldElsewhereAndHolderKilled)
{
    const std::string name = UniqueName("locked");
    const char* n = name.c_str();
    ASSERT_EQ(WriteWholeBlock(n, "data", 4), S_OK);
    Peer peer;
    ASSERT_TRUE(peer.Running());
    ASSERT_EQ(peer.Ask("isalloc " + name), "1");
    ASSERT_EQ(peer.Ask("lock " + name), "ok");

    // While the peer holds the lock: locking times out, the size is still given.
    EXPECT_EQ(LockBlock(n), nullptr);
    EXPECT_EQ(GetBlockSize(n), 4u);
    char buffer[4];
    EXPECT_EQ(ReadWholeBlock(n, buffer, 4), E_FAIL);

    // Killed while locked: the next lock fails once (the data may be half-changed), and
    // the block is free again for everybody, here and elsewhere.
    peer.Kill();
    EXPECT_EQ(LockBlock(n), nullptr);
    Peer other;
    ASSERT_TRUE(other.Running());
    ASSERT_EQ(other.Ask("isalloc " + name), "1");
    EXPECT_EQ(other.Ask("lock " + name), "ok");
    EXPECT_EQ(other.Ask("unlock " + name), Result(S_OK));
    void* data = LockBlock(n);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, "data", 4), 0);
    EXPECT_EQ(UnlockBlock(n), S_OK);
    EXPECT_EQ(ReadWholeBlock(n, buffer, 4), S_OK);
    EXPECT_EQ(FreeBlock(n), S_OK);
}

TEST(BlockStoreProcesses, BlockOfACrashedProcessIsNotCurrent)
{
    const std::string name = UniqueName("crashed");
    const char* n = name.c_str();
    Peer peer;
    ASSERT_TRUE(peer.Running());
    ASSERT_EQ(peer.Ask("alloc " + name + " 4"), Result(S_OK));
    ASSERT_EQ(peer.Ask("write " + name + " 6f6c6421"), Result(S_OK));
    ASSERT_EQ(peer.Ask("lock " + name), "ok");
    peer.Kill();

    EXPECT_FALSE(IsBlockAllocated(n));
    EXPECT_EQ(GetBlockSize(n), kNoSize);
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(ReadWholeBlock(n, buffer, 4), S_OK); // a new block
    EXPECT_EQ(Hex(buffer, 4), "00000000");
    void* data = LockBlock(n);
    EXPECT_NE(data, nullptr); // its mutex is new too, not abandoned
    EXPECT_EQ(UnlockBlock(n), S_OK);
    EXPECT_EQ(FreeBlock(n), S_OK);
}

// Mappings planted under a block's name with a header that does not hold are refused,
// and left as they are.
TEST(BlockStoreProcesses, PlantedHeadersAreChecked)
{
    struct Case {
        const char* what;
        uint64_t mappingSize;
        uint32_t headerSize;
        uint32_t dataSize;
        bool sameName;
        bool terminatedName;
        std::string mutexName; // "" = empty; "*" = the usual one
        bool mutexExists;
        bool accepted;
    };
    const Case cases[] = {
        {"sound", 64, 56, 8, true, true, "*", true, true},
        {"data size past the mapping", 64, 56, 9, true, true, "*", true, false},
        {"data size huge", 64, 56, 0xFFFFFFFFu, true, true, "*", true, false},
        {"header size 55", 64, 55, 8, true, true, "*", true, false},
        {"header size 57", 64, 57, 8, true, true, "*", true, false},
        {"mapping shorter than a header", 40, 56, 0, true, true, "*", true, false},
        {"another name", 64, 56, 8, false, true, "*", true, false},
        {"name not terminated", 64, 56, 8, true, false, "*", true, false},
        {"mutex name empty", 64, 56, 8, true, true, "", true, false},
        {"mutex missing", 64, 56, 8, true, true, "*", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = UniqueName("plant");
        const std::string mutexName = c.mutexName == "*" ? "MUTEX_" + name : c.mutexName;
        std::string storedName = c.sameName ? name : name + "x";
        if (!c.terminatedName) storedName = std::string(24, 'N');
        std::vector<uint8_t> header = Header(c.headerSize, c.dataSize, storedName, mutexName);

        SharedMemory planted;
        ASSERT_EQ(planted.Create(name, c.mappingSize), ERROR_SUCCESS);
        auto* bytes = static_cast<uint8_t*>(planted.Data());
        std::memcpy(bytes, header.data(), std::min<size_t>(header.size(), c.mappingSize));
        std::memset(bytes + std::min<uint64_t>(56, c.mappingSize), 0x5A,
                    c.mappingSize - std::min<uint64_t>(56, c.mappingSize));
        platform::sync::Mutex mutex;
        if (c.mutexExists) {
            ASSERT_EQ(mutex.Create("MUTEX_" + name), ERROR_SUCCESS);
        }

        const char* n = name.c_str();
        uint8_t buffer[8] = {};
        if (c.accepted) {
            EXPECT_TRUE(IsBlockAllocated(n));
            EXPECT_EQ(GetBlockSize(n), 8u);
            EXPECT_EQ(ReadWholeBlock(n, buffer, 8), S_OK);
            EXPECT_EQ(Hex(buffer, 8), "5a5a5a5a5a5a5a5a");
            EXPECT_EQ(FreeBlock(n), S_OK);
        } else {
            EXPECT_FALSE(IsBlockAllocated(n));
            EXPECT_EQ(GetBlockSize(n), kNoSize);
            EXPECT_EQ(AllocBlock(n, 8), E_FAIL);
            EXPECT_EQ(ReadWholeBlock(n, buffer, 8), E_FAIL);
            EXPECT_EQ(WriteWholeBlock(n, "zzzzzzzz", 8), E_FAIL);
            EXPECT_EQ(UnlockBlock(n), E_INVALIDARG);
        }
        // Nothing was cleared or written.
        EXPECT_EQ(Hex(bytes, std::min<uint64_t>(56, c.mappingSize)),
                  Hex(header.data(), std::min<uint64_t>(56, c.mappingSize)));
        if (c.mappingSize > 56) {
            EXPECT_EQ(bytes[c.mappingSize - 1], 0x5A);
        }
    }
}

namespace {

size_t MappingCount()
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    size_t lines = 0;
    for (int c; maps && (c = std::fgetc(maps)) != EOF;)
        if (c == '\n') ++lines;
    if (maps) std::fclose(maps);
    return lines;
}

} // namespace

// Opening an existing block, soundly or not, takes the creation mutex twice; every open must
// leave the process's mappings as they were, or a poller runs out of them.
TEST(BlockStoreProcesses, OpeningAgainAndAgainKeepsMappingsFlat)
{
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "sound header" : "refused header");
        const std::string name = UniqueName("maps");
        const char* n = name.c_str();
        SharedMemory holder;
        ASSERT_EQ(holder.Create(name, 64), ERROR_SUCCESS);
        std::vector<uint8_t> header = Header(56, 8, name, sound ? "MUTEX_" + name : "MUTEX_none");
        std::memcpy(holder.Data(), header.data(), header.size());
        platform::sync::Mutex mutex;
        ASSERT_EQ(mutex.Create("MUTEX_" + name), ERROR_SUCCESS);

        // Other processes of this user may hold the creation mutex for a while (the names are
        // the user's, shared by every program); an open that times out is counted, not failed.
        int opened = 0;
        auto cycle = [&] {
            if (IsBlockAllocated(n) == (sound ? TRUE : FALSE)) ++opened;
            if (sound) FreeBlock(n);
        };
        for (int i = 0; i < 100; ++i) cycle();
        const size_t before = MappingCount();
        const int cycles = sound ? 10000 : 1000;
        opened = 0;
        for (int i = 0; i < cycles; ++i) cycle();
        EXPECT_GT(opened, cycles * 9 / 10);
        EXPECT_LE(MappingCount(), before + 8);
    }
}
