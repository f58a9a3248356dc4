/*
 * Exercises structured storage against real files in a throwaway directory: it writes compound
 * files, opens them again and compares bytes, class ids, sizes and error codes. Small helpers
 * write and read whole streams and build the shared sample, while two others step outside the
 * storage layer, one assembling a compound file byte by byte, one passing files to a Python script
 * built on olefile. The storage layer is thus checked against itself and against foreign readers
 * and writers. Order matters throughout: an exclusive holder must be released before the next open
 * of the same path, and a direct-mode root writes its file on its last release.
 */
#include "cmake/TestSkip.h"
#include "platform/storage/storage.h"
#include "cmake/TestEnv.h"
#include "cmake/TestSmallDisk.h"
#include "platform/file/save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;
using platform::storage::Ref;

namespace {

// Both literals have to parse, since the result is dereferenced during static initialisation. The
// olefile test repeats the same two ids as plain text without braces, so a change here has to be
// made there too.
const CLSID kRootId = *platform::ParseGuid("{137F3780-03D8-11D3-AF03-00E098061844}");
const CLSID kSubId = *platform::ParseGuid("{48778DC0-EE98-11D2-AF03-00104BF0C1C3}");

// Gives each test a directory of its own, so share modes and leftover files of one test cannot
// reach another. References held as locals of a test body are released before TearDown runs, so a
// direct-mode root still finds its directory when it writes on release.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be a writable array, because mkdtemp replaces the X characters in place with the
        // name it chose.
        char tmpl[] = "/tmp/stgtestXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return (fs::path(m_dir) / name).string(); }

    std::string m_dir;
};

// Test content that can be computed again instead of kept: byte i is i * 7 + seed, cut to 8 bits.
// With seed 1 the bytes run 1, 8, 15, and at i = 37 the sum 260 wraps to 4. Two seeds that differ
// modulo 256 give different bytes at each position, so streams cannot be mistaken for one another.
std::vector<uint8_t> Pattern(size_t n, unsigned seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

// Two lower-case digits a byte, high half first, so 0x1F gives "1f". The Python script prints
// stream contents in this form and takes them in it as an argument.
std::string Hex(const std::vector<uint8_t>& v)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Reads the raw file, going round the storage layer. A file that cannot be opened gives an empty
// vector.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An ASSERT inside this helper ends the helper and not the calling test; the test is marked as
// failed but runs on. An empty vector is valid input: the stream is created and a write of zero
// bytes must succeed. The stream is released on return, before the caller commits.
void WriteStream(IStorage* stg, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Ref<IStream> s;
    ASSERT_EQ(stg->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()), S_OK) << name;
    ULONG written = 0;
    ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
}

// Takes the size from Stat and asks for all of it in one Read, so a short read fails the count
// check. It returns a value, which rules out ASSERT; when the open fails it records the failure
// and returns an empty vector, so callers should not take emptiness alone for an empty stream.
std::vector<uint8_t> ReadStream(IStorage* stg, const std::string& name)
{
    Ref<IStream> s;
    EXPECT_EQ(stg->OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, s.Put()), S_OK) << name;
    if (!s) return {};
    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.cbSize));
    ULONG got = 0;
    EXPECT_EQ(s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got), S_OK);
    EXPECT_EQ(got, bytes.size());
    return bytes;
}

// The sample file: a large stream (regular sectors), a small one (mini stream), an empty
// one, and a sub-storage with a class id and a stream of its own.
void WriteSample(const std::string& path)
{
    // Compound files keep streams below 4096 bytes in the mini stream, so AUTHORINFO with 100
    // bytes goes there, while CONTENTS with 70000 and Splash with 5000 fill sectors of their own.
    // Other tests rely on these names, sizes and seeds.
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
    ASSERT_EQ(WriteClassStg(root.Get(), kRootId), S_OK);
    WriteStream(root.Get(), "CONTENTS", Pattern(70000, 1));
    WriteStream(root.Get(), "AUTHORINFO", Pattern(100, 2));
    WriteStream(root.Get(), "Empty", {});
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage("Pictures", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, sub.Put()), S_OK);
    ASSERT_EQ(sub->SetClass(kSubId), S_OK);
    WriteStream(sub.Get(), "Splash", Pattern(5000, 3));
    // Releasing the sub-storage does not drop what was put into it; the root holds the tree, and
    // its Commit writes the child along with everything else.
    sub.Reset();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

// Runs the olefile helper script with python3 and returns its standard output.
std::string RunPython(const std::vector<std::string>& args, int& status)
{
    std::vector<std::string> argv = {"python3", TestEnv("OLEFILE_TOOL")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    // The pointers reach into the strings of argv, so argv must not grow or change from here until
    // the process has been started. The null pointer pushed afterwards ends the argument list.
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the write end becomes standard output and the read end is closed. Standard
    // error is not redirected, so a Python traceback shows up in the test's own output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    // Debian's interpreter carries python3-olefile; fall back to the one on the path.
    int rc = ::access("/usr/bin/python3", X_OK) == 0
                 ? posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, cargs.data(), environ)
                 : posix_spawnp(&pid, "python3", &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's copy of the write end has to be closed before reading starts. While it stayed
    // open, read would never report the end of the data and the loop would hang after the script
    // had finished.
    std::string out;
    if (rc == 0) {
        // The pipe is drained before the wait. The hex dump of CONTENTS alone is 140000
        // characters, more than a Linux pipe holds by default, so a parent that waited first would
        // block the script in its write and itself for good.
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        ::waitpid(pid, &status, 0);
    } else {
        // With every bit set the value does not read as a normal exit, so the callers' WIFEXITED
        // check fails when the interpreter could not be started.
        status = -1;
    }
    ::close(fds[0]);
    return out;
}

} // namespace

TEST_F(StorageTest, WrittenFileReadsBackWithNamesBytesAndClassIds)
{
    std::string path = Path("sample.est");
    WriteSample(path);
    ASSERT_EQ(StgIsStorageFile(path), S_OK);

    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE | STGM_TRANSACTED, root.Put()), S_OK);
    CLSID id{};
    ASSERT_EQ(ReadClassStg(root.Get(), &id), S_OK);
    EXPECT_EQ(id, kRootId);

    std::vector<STATSTG> elements;
    ASSERT_EQ(root->EnumElements(elements), S_OK);
    std::map<std::string, STATSTG> byName;
    for (auto& e : elements) byName[e.name] = e;
    // Counts the direct children only, so Splash inside Pictures is not among the four. The count
    // comes before the lookups because operator[] adds a default element for a missing name, and
    // its size of 0 would pass for the Empty stream.
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName["CONTENTS"].type, STGTY_STREAM);
    EXPECT_EQ(byName["CONTENTS"].cbSize, 70000u);
    EXPECT_EQ(byName["Empty"].cbSize, 0u);
    EXPECT_EQ(byName["Pictures"].type, STGTY_STORAGE);
    EXPECT_EQ(byName["Pictures"].clsid, kSubId);

    EXPECT_EQ(ReadStream(root.Get(), "CONTENTS"), Pattern(70000, 1));
    EXPECT_EQ(ReadStream(root.Get(), "authorinfo"), Pattern(100, 2)); // names match without regard to case
    EXPECT_TRUE(ReadStream(root.Get(), "Empty").empty());
    Ref<IStorage> sub;
    ASSERT_EQ(root->OpenStorage("Pictures", STGM_READ | STGM_SHARE_EXCLUSIVE, sub.Put()), S_OK);
    EXPECT_EQ(ReadStream(sub.Get(), "Splash"), Pattern(5000, 3));

    Ref<IStream> none;
    EXPECT_EQ(root->OpenStream("Missing", STGM_READ | STGM_SHARE_EXCLUSIVE, none.Put()), STG_E_FILENOTFOUND);
    // A name that exists as the other kind counts as not found: Pictures is no stream, and in the
    // next check CONTENTS is no storage. That next call also releases the open Pictures storage
    // first, since Put empties the reference before lending its slot.
    EXPECT_EQ(root->OpenStream("Pictures", STGM_READ | STGM_SHARE_EXCLUSIVE, none.Put()), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->OpenStorage("CONTENTS", STGM_READ | STGM_SHARE_EXCLUSIVE, sub.Put()), STG_E_FILENOTFOUND);
}

// Bytes handed to a stream whole, and room reserved before writing, read back as written; a
// stream open for reading takes neither; another stream implementation has the bytes written.
TEST_F(StorageTest, StreamBytesHandedOverAndRoomReserved)
{
    std::string path = Path("handed.est");
    // Well above the 4096 byte limit for small streams. The string is needed again for the
    // comparison at the end, so the call that takes bytes over is given a copy.
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                                   root.Put()),
                  S_OK);
        Ref<IStream> handed, reserved;
        ASSERT_EQ(root->CreateStream("HANDED", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, handed.Put()),
                  S_OK);
        // These three bytes have to disappear: the handover replaces the content and does not
        // append to it. HANDED ends up as the 300000 bytes plus the one written after them.
        ASSERT_EQ(handed->Write("old", 3, nullptr), S_OK);
        EXPECT_EQ(platform::storage::SetStreamBytes(handed.Get(), std::string(big)), S_OK);
        // The position is at the end: a write appends.
        ASSERT_EQ(handed->Write("!", 1, nullptr), S_OK);
        ASSERT_EQ(root->CreateStream("RESERVED", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, reserved.Put()),
                  S_OK);
        // Reserves 1048576 bytes for 300000. The reservation must not show in the stream's size,
        // which the later comparison proves, since ReadStream reads as many bytes as Stat reports.
        platform::storage::ReserveStreamBytes(reserved.Get(), 1 << 20);
        // 73 full blocks of 4096 bytes and a last one of 992, hence the minimum in the length.
        for (size_t at = 0; at < big.size(); at += 4096)
            ASSERT_EQ(reserved->Write(big.data() + at, static_cast<ULONG>(std::min<size_t>(4096, big.size() - at)),
                                      nullptr),
                      S_OK);
        EXPECT_EQ(platform::storage::SetStreamBytes(nullptr, std::string("x")), STG_E_INVALIDPOINTER);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_NONE, root.Put()), S_OK);
    std::vector<uint8_t> expected(big.begin(), big.end());
    EXPECT_EQ(ReadStream(root.Get(), "RESERVED"), expected);
    expected.push_back('!');
    EXPECT_EQ(ReadStream(root.Get(), "HANDED"), expected);
    Ref<IStream> readOnly;
    ASSERT_EQ(root->OpenStream("HANDED", STGM_READ | STGM_SHARE_EXCLUSIVE, readOnly.Put()), S_OK);
    // Reserving room returns nothing, so its refusal on a read-only stream can be seen only by its
    // lack of effect: the size read afterwards is still 300001.
    EXPECT_EQ(platform::storage::SetStreamBytes(readOnly.Get(), std::string("x")), STG_E_ACCESSDENIED);
    platform::storage::ReserveStreamBytes(readOnly.Get(), 100);
    EXPECT_EQ(ReadStream(root.Get(), "HANDED").size(), big.size() + 1);

    // Another implementation: written at its position.
    struct Recording : IStream {
        std::string written;
        // The object lives on the stack, so the counting functions do nothing; a Release that
        // deleted at zero would be wrong here.
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
        HRESULT Write(const void* buffer, ULONG count, ULONG* done) override
        {
            written.append(static_cast<const char*>(buffer), count);
            if (done) *done = count;
            return S_OK;
        }
        // Seek, SetSize and Stat fail on purpose. The handover to a foreign stream is expected to
        // return S_OK, so it has to manage with Write, at whatever position the stream has.
        HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
        HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
        HRESULT Commit(DWORD) override { return S_OK; }
        HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    } recording;
    platform::storage::ReserveStreamBytes(&recording, 100);
    EXPECT_EQ(platform::storage::SetStreamBytes(&recording, std::string("abc")), S_OK);
    EXPECT_EQ(recording.written, "abc");
}

// A stream given a head and another's bytes from an offset on holds what one write of the two
// together would: the same size and bytes before the commit, the same file after it, byte for
// byte, whether the stream ends up among the small streams, crosses into the large ones at the
// head or the tail, or is the shared bytes whole; a write after it appends to the whole.
TEST_F(StorageTest, StreamBytesSharedWriteTheFileOneWriteWould)
{
    std::string big(300000, '\0');
    // The term i / 251 breaks the repeat that i * 7 alone would have after 256 bytes. Byte 0 is 0
    // and byte 256 is 1793 cut to 1, so a tail taken from an offset wrong by 256 is noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    const auto shared = std::make_shared<const std::string>(big);
    struct Case {
        const char* name;
        std::string head;
        size_t from;
        bool thenWrite;
    };
    // Total sizes fall on both sides of the 4096 byte limit: "small in all" is 3 + 100 = 103
    // bytes, the 17 character head with the tail from 21 makes 299996, and the 5000 byte head
    // passes the limit before its 50000 byte tail begins. An offset equal to the length of the
    // shared bytes is valid and stands for an empty tail.
    const Case cases[] = {
        {"whole", "", 0, false},
        {"a head, then a long tail", "KEYLINE|ADJUSTED|", 21, false},
        {"small in all", "abc", big.size() - 100, false},
        {"a head past the small bound, then a tail", std::string(5000, 'h'), 250000, false},
        {"a head, then nothing of the tail", "only", big.size(), false},
        {"written to after", "head", 17, true},
    };
    const DWORD create = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED;
    const DWORD streamMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For an offset equal to the size, substr returns an empty string; it throws only beyond
        // that. The expected text of that case is therefore the head alone.
        std::string expected = c.head + big.substr(c.from);
        if (c.thenWrite) expected += "!";
        // The same two paths serve each case. STGM_CREATE replaces the files of the previous
        // round, which works because all roots are scoped to the loop body and have let go of them
        // by then.
        const std::string viaShare = Path("shared.est"), viaWrite = Path("written.est");
        {
            Ref<IStorage> root;
            ASSERT_EQ(StgCreateDocfile(viaShare, create, root.Put()), S_OK);
            Ref<IStream> before, stream, after;
            // BEFORE and AFTER surround the stream under test, so a wrong length or placement of
            // its bytes also disturbs the neighbours and shows up in the comparison of the two
            // files.
            ASSERT_EQ(root->CreateStream("BEFORE", streamMode, before.Put()), S_OK);
            ASSERT_EQ(before->Write("12345", 5, nullptr), S_OK);
            ASSERT_EQ(root->CreateStream("TEXT", streamMode, stream.Put()), S_OK);
            ASSERT_EQ(stream->Write("gone", 4, nullptr), S_OK);
            ASSERT_EQ(platform::storage::SetStreamShared(stream.Get(), std::string(c.head), shared, c.from), S_OK);
            if (c.thenWrite) {
                ASSERT_EQ(stream->Write("!", 1, nullptr), S_OK);
            }
            // Asked before the commit, while the stream may still hold its content as two parts.
            // The size has to cover head, tail and the byte written afterwards.
            STATSTG stat;
            ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
            EXPECT_EQ(stat.cbSize, expected.size());
            ASSERT_EQ(root->CreateStream("AFTER", streamMode, after.Put()), S_OK);
            ASSERT_EQ(after->Write("6789", 4, nullptr), S_OK);
            ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        }
        {
            Ref<IStorage> root;
            ASSERT_EQ(StgCreateDocfile(viaWrite, create, root.Put()), S_OK);
            Ref<IStream> before, stream, after;
            ASSERT_EQ(root->CreateStream("BEFORE", streamMode, before.Put()), S_OK);
            ASSERT_EQ(before->Write("12345", 5, nullptr), S_OK);
            ASSERT_EQ(root->CreateStream("TEXT", streamMode, stream.Put()), S_OK);
            ASSERT_EQ(stream->Write(expected.data(), static_cast<ULONG>(expected.size()), nullptr), S_OK);
            ASSERT_EQ(root->CreateStream("AFTER", streamMode, after.Put()), S_OK);
            ASSERT_EQ(after->Write("6789", 4, nullptr), S_OK);
            ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        }
        // Compares whole files, headers and directory included. This asks more than equal streams:
        // nothing in the output may depend on how the bytes came in or on when the file was saved.
        EXPECT_TRUE(ReadFileBytes(viaShare) == ReadFileBytes(viaWrite));
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenStorage(viaShare, STGM_READ | STGM_SHARE_DENY_NONE, root.Put()), S_OK);
        EXPECT_TRUE(ReadStream(root.Get(), "TEXT") == std::vector<uint8_t>(expected.begin(), expected.end()));
    }
    // Read before the commit, the stream gives the bytes in one piece.
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(Path("read.est"), create, root.Put()), S_OK);
        Ref<IStream> stream;
        ASSERT_EQ(root->CreateStream("TEXT", streamMode, stream.Put()), S_OK);
        ASSERT_EQ(platform::storage::SetStreamShared(stream.Get(), "ab", shared, 10), S_OK);
        // Setting the bytes leaves the position at the end, so a read without this seek would get
        // nothing.
        ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
        // 2 bytes of head and 299990 of tail. One Read has to cross the seam between them and
        // return all 299992.
        std::string back(2 + big.size() - 10, '\0');
        ULONG n = 0;
        ASSERT_EQ(stream->Read(back.data(), static_cast<ULONG>(back.size()), &n), S_OK);
        EXPECT_EQ(n, back.size());
        EXPECT_TRUE(back == "ab" + big.substr(10));
    }
    EXPECT_EQ(platform::storage::SetStreamShared(nullptr, "x", shared, 0), STG_E_INVALIDPOINTER);
}

TEST_F(StorageTest, ReadingNeverChangesTheFileAndReadOnlyRefusesWrites)
{
    std::string path = Path("sample.est");
    WriteSample(path);
    auto before = ReadFileBytes(path);
    // Inode and modification time are kept beside the bytes. A commit puts a new file in place by
    // rename, so a needless save of equal content would leave the bytes alike but change the
    // inode.
    struct stat st0 {};
    ::stat(path.c_str(), &st0);

    for (DWORD mode : {STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED, STGM_READ | STGM_SHARE_EXCLUSIVE,
                       STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED}) {
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path, mode, root.Put()), S_OK);
        EXPECT_EQ(ReadStream(root.Get(), "CONTENTS").size(), 70000u);
        // The access mode sits in the two lowest bits: 0 for read, 1 for write, 2 for read and
        // write. STGM_READ is 0 and cannot be tested as a flag, hence the mask.
        if ((mode & 3) == STGM_READ) {
            Ref<IStream> s;
            EXPECT_EQ(root->OpenStream("CONTENTS", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()), STG_E_ACCESSDENIED);
            EXPECT_EQ(root->CreateStream("New", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()),
                      STG_E_ACCESSDENIED);
            ASSERT_EQ(root->OpenStream("CONTENTS", STGM_READ | STGM_SHARE_EXCLUSIVE, s.Put()), S_OK);
            // The refusal comes from Write itself, on a stream that opened without trouble, and
            // not just from the earlier attempts to open or create one for writing.
            EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
            EXPECT_EQ(root->SetClass(kSubId), STG_E_ACCESSDENIED);
        } else {
            // A transacted change that is never committed leaves the file alone.
            WriteStream(root.Get(), "CONTENTS", {1, 2, 3});
        }
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    struct stat st1 {};
    ::stat(path.c_str(), &st1);
    EXPECT_EQ(st0.st_ino, st1.st_ino);
    EXPECT_EQ(st0.st_mtim.tv_nsec, st1.st_mtim.tv_nsec);
}

TEST_F(StorageTest, OpenAndCreateReportStorageErrors)
{
    std::string text = Path("plain.txt");
    // The temporary closes at the end of the statement, so the text is on disk before anything
    // opens the file.
    std::ofstream(text) << "not a compound file";
    std::string broken = Path("broken.est");
    {
        std::ofstream out(broken, std::ios::binary);
        // A correct signature followed by 600 filler bytes. The file is longer than a 512 byte
        // header, so the failure comes from what the fields say and not from a short file.
        // Recognition goes by the signature, which is why the table expects S_OK from the check
        // but a corrupt file from the open.
        const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        out.write(reinterpret_cast<const char*>(sig), 8);
        out << std::string(600, '\x7f');
    }
    struct Case {
        std::string path;
        HRESULT open;
        HRESULT isStorage;
    } cases[] = {
        {Path("missing.est"), STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
        {Path("nofolder/x.est"), STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
        {text, STG_E_FILEALREADYEXISTS, S_FALSE},
        {broken, STG_E_DOCFILECORRUPT, S_OK},
        {m_dir, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        Ref<IStorage> root;
        EXPECT_EQ(StgOpenStorage(c.path, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), c.open) << c.path;
        EXPECT_FALSE(root);
        EXPECT_EQ(StgIsStorageFile(c.path), c.isStorage) << c.path;
        // Both answers in one look: the open's for a compound file, the check's for any other.
        bool isStorageFile = true;
        // The expected value follows from the table. The plain text gives S_FALSE here although a
        // plain open gives STG_E_FILEALREADYEXISTS, while the damaged file gives the error of the
        // open. The flag starts as true, so a call that forgot to set it would fail for the files
        // that are no compound files.
        EXPECT_EQ(StgOpenIfStorageFile(c.path, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put(), isStorageFile),
                  c.isStorage == S_OK ? c.open : c.isStorage)
            << c.path;
        EXPECT_EQ(isStorageFile, c.isStorage == S_OK) << c.path;
        EXPECT_FALSE(root);
    }

    Ref<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(text, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgCreateDocfile(Path("nofolder/x.est"), STGM_CREATE | STGM_READWRITE, root.Put()), STG_E_PATHNOTFOUND);
    // Root is not bound by permission bits, so the check would mean nothing there. The file is no
    // compound file either; the refused access has to be reported ahead of that.
    if (::geteuid() != 0) {
        ::chmod(text.c_str(), 0444);
        EXPECT_EQ(StgOpenStorage(text, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), STG_E_ACCESSDENIED);
    }

    ASSERT_EQ(StgCreateDocfile(Path("names.est"), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()),
              S_OK);
    Ref<IStream> s;
    // The empty name, the separators slash, backslash and colon, an exclamation mark, and a name
    // of 34 characters. A directory entry has 64 bytes for a UTF-16 name with its terminator,
    // which leaves room for 31 characters.
    for (const char* bad : {"", "a/b", "a\\b", "a:b", "!x", "0123456789012345678901234567890123"})
        EXPECT_EQ(root->CreateStream(bad, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()),
                  STG_E_INVALIDNAME)
            << bad;
    ASSERT_EQ(root->CreateStream("Once", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()), S_OK);
    // Without STGM_CREATE an existing name is refused, and names that differ only in case count as
    // the same.
    EXPECT_EQ(root->CreateStream("ONCE", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()), STG_E_FILEALREADYEXISTS);
}

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu; // no directory entry

// A compound file made by hand, with sectors of 1 << shift bytes: a root and count-1 empty
// streams whose directory links are given by link(entry) as {left, right}. FAT sectors first,
// then the directory's chain.
std::vector<uint8_t> HandMadeFile(uint32_t count, const std::function<std::pair<uint32_t, uint32_t>(uint32_t)>& link,
                                  unsigned shift = 9)
{
    constexpr uint32_t kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu, kFatSector = 0xFFFFFFFDu;
    // A directory entry takes 128 bytes and a FAT entry 4. Sectors of 512 bytes hold 4 and 128 of
    // them, sectors of 4096 bytes 32 and 1024. The directory's sector count is rounded up.
    const size_t sector = size_t{1} << shift;
    const uint32_t entriesPerSector = static_cast<uint32_t>(sector / 128), fatPerSector = static_cast<uint32_t>(sector / 4);
    const uint32_t dirSectors = (count + entriesPerSector - 1) / entriesPerSector;
    // The FAT has to describe its own sectors as well as the directory's, so its size depends on
    // itself and is found by counting up. For 1000 entries in 512 byte sectors the directory takes
    // 250 sectors: one FAT sector covers 128, too few for 251, and two cover 256, enough for 252.
    uint32_t fatSectors = 1;
    while (fatSectors * fatPerSector < fatSectors + dirSectors) ++fatSectors;
    // The header has room for 109 FAT sector numbers, and the further lists that a larger file
    // needs are not built here. The largest case, 40000 entries in 512 byte sectors, takes 79.
    EXPECT_LE(fatSectors, 109u);
    // The extra sector is the header's. Sector numbers start after it, so sector n begins at (n +
    // 1) times the sector size, which the offsets of fat and dir below rely on. The zero fill
    // stands for all fields not written.
    std::vector<uint8_t> file(sector * (1 + static_cast<size_t>(fatSectors + dirSectors)), 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), sig, 8);
    uint8_t* h = file.data();
    platform::WriteLE16(h + 0x18, 0x3E);
    platform::WriteLE16(h + 0x1A, shift == 12 ? 4 : 3);
    platform::WriteLE16(h + 0x1C, 0xFFFE);
    platform::WriteLE16(h + 0x1E, static_cast<uint16_t>(shift));
    platform::WriteLE16(h + 0x20, 6);
    if (shift == 12) platform::WriteLE32(h + 0x28, dirSectors);
    platform::WriteLE32(h + 0x2C, fatSectors);
    // The same number as in the line above, in another role: the FAT occupies sectors 0 to
    // fatSectors - 1, so the directory's first sector has the number fatSectors.
    platform::WriteLE32(h + 0x30, fatSectors);
    platform::WriteLE32(h + 0x38, 0x1000);
    platform::WriteLE32(h + 0x3C, kEnd);
    platform::WriteLE32(h + 0x44, kEnd);
    for (uint32_t i = 0; i < 109; ++i) platform::WriteLE32(h + 0x4C + 4 * i, i < fatSectors ? i : kFree);
    uint8_t* fat = file.data() + sector;
    // With 2 FAT and 250 directory sectors, entries 0 and 1 are marked as FAT, entries 2 to 250
    // each point to the next, 251 ends the chain and 252 to 255 are free.
    for (uint32_t i = 0; i < fatSectors * fatPerSector; ++i) {
        uint32_t v = kFree;
        if (i < fatSectors) v = kFatSector;
        else if (i < fatSectors + dirSectors) v = i + 1 == fatSectors + dirSectors ? kEnd : i + 1;
        platform::WriteLE32(fat + 4 * i, v);
    }
    uint8_t* dir = file.data() + sector * (1 + static_cast<size_t>(fatSectors));
    // Runs over whole sectors, past count, because the unused slots of the last one need empty
    // links too; zero would point at the root entry. With 1000 entries and 32 to a sector, 24
    // slots stay unused.
    for (uint32_t i = 0; i < dirSectors * entriesPerSector; ++i) {
        uint8_t* e = dir + 128 * static_cast<size_t>(i);
        platform::WriteLE32(e + 0x44, kFree);
        platform::WriteLE32(e + 0x48, kFree);
        platform::WriteLE32(e + 0x4C, kFree);
        platform::WriteLE32(e + 0x74, kEnd);
        if (i >= count) continue;
        std::string name = i == 0 ? "Root Entry" : "s" + std::to_string(i);
        for (size_t k = 0; k < name.size(); ++k) e[2 * k] = static_cast<uint8_t>(name[k]);
        // The length is in bytes of UTF-16 with the terminator included, so "s12" gives 8. The
        // loop above writes the low byte of each unit only, which is enough for these ASCII names.
        platform::WriteLE16(e + 0x40, static_cast<uint16_t>(2 * name.size() + 2));
        e[0x42] = i == 0 ? 5 : 2;
        e[0x43] = 1;
        if (i == 0) {
            // The root points at entry 1, which is therefore the top of the sibling tree. The link
            // function is asked for entries from 1 up and must make the others reachable from
            // there.
            platform::WriteLE32(e + 0x4C, count > 1 ? 1 : kFree);
        } else {
            auto [left, right] = link(i);
            platform::WriteLE32(e + 0x44, left);
            platform::WriteLE32(e + 0x48, right);
        }
    }
    return file;
}

} // namespace

// A failed write keeps its cause: a full disk is a full medium, a read-only one access denied,
// and what stood at the path stays.
TEST_F(StorageTest, AFullOrReadOnlyDiskKeepsItsCause)
{
    TestSmallDisk full(64);
    if (!full.Made()) SKIP_FOR_WANT_OF("mounting a small disk needs root");
    const std::string path = full.Path("x.est");
    {
        std::ofstream(path) << "the last good copy";
    }
    auto bytesAt = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The order of the sizes matters. The first save fits and replaces the text, so in the second
    // round the content that has to survive is a real compound file, read anew at the top of the
    // loop.
    for (size_t size : {size_t(16 * 1024), size_t(200 * 1024)}) {
        SCOPED_TRACE(size);
        const std::string before = bytesAt();
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                                   root.Put()),
                  S_OK);
        Ref<IStream> stream;
        ASSERT_EQ(root->CreateStream("CONTENTS", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.Put()),
                  S_OK);
        const std::string bytes(size, 'x');
        // Succeeds even for the size that does not fit, since the tree is held in memory until the
        // commit. The full disk can show itself only there.
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
        stream.Reset();
        const HRESULT hr = root->Commit(STGC_DEFAULT);
        if (size < 32 * 1024) {
            EXPECT_EQ(hr, S_OK); // room for it: the disk itself works
            continue;
        }
        EXPECT_EQ(hr, STG_E_MEDIUMFULL);
        // The root is released before the comparison so that the check covers the release as well:
        // in transacted mode it must not try to write again or touch the file.
        root.Reset();
        EXPECT_EQ(bytesAt(), before);
    }

    TestSmallDisk readOnly(64, true);
    ASSERT_TRUE(readOnly.Made());
    Ref<IStorage> root;
    const HRESULT hr = StgCreateDocfile(readOnly.Path("y.est"),
                                        STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, root.Put());
    // The refusal may come when the root is created or when it is committed. The test accepts
    // either place but insists on the same error.
    if (SUCCEEDED(hr))
        EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_ACCESSDENIED);
    else
        EXPECT_EQ(hr, STG_E_ACCESSDENIED);
}

TEST_F(StorageTest, DirectoryTreesAreCheckedBeforeTheyAreWalked)
{
    // Each call overwrites the same file, which is possible because the root is released on
    // return. The child count is written only after a successful open, so a caller that reads it
    // should expect the old value after a failure.
    auto open = [&](const std::vector<uint8_t>& bytes, size_t* children) {
        std::string path = Path("hand.est");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        Ref<IStorage> root;
        HRESULT hr = StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put());
        std::vector<STATSTG> elements;
        if (root && root->EnumElements(elements) == S_OK) *children = elements.size();
        return hr;
    };
    // Each entry has the next one as its left sibling and nothing on the right, so the tree is as
    // deep as it has streams: a count of 1000 gives 999 streams, one below the other.
    auto chain = [&](uint32_t count, unsigned shift) {
        return HandMadeFile(
            count, [count](uint32_t i) { return std::make_pair(i + 1 < count ? i + 1 : kNone, kNone); }, shift);
    };
    size_t children = 0;
    for (unsigned shift : {9u, 12u}) {
        SCOPED_TRACE(shift);
        // A chain of a thousand siblings is a sound tree.
        children = 0;
        ASSERT_EQ(open(chain(1000, shift), &children), S_OK);
        EXPECT_EQ(children, 999u);
        // One of 40,000 would take libgsf's recursion past the stack.
        EXPECT_EQ(open(chain(40000, shift), &children), STG_E_DOCFILECORRUPT);
    }
    // Links that reach an entry twice.
    EXPECT_EQ(open(HandMadeFile(4, [](uint32_t i) { return std::make_pair(i == 3 ? 1u : i + 1, kNone); }), &children),
              STG_E_DOCFILECORRUPT);
    // Entry 1 names entry 2 on both sides. There is no loop here, unlike in the case before, where
    // entry 3 leads back to entry 1, but an entry reached by two ways is refused all the same.
    EXPECT_EQ(open(HandMadeFile(4, [](uint32_t i) { return std::make_pair(i == 1 ? 2u : kNone, i == 1 ? 2u : kNone); }),
                   &children),
              STG_E_DOCFILECORRUPT);
    // A balanced tree is shallow however wide.
    auto balanced = HandMadeFile(3000, [](uint32_t i) {
        // Numbered like a binary heap: the children of i are 2i and 2i + 1 as long as they exist.
        // Entry 1499 has 2998 and 2999, entry 1500 has none. All 2999 streams are reached within
        // 12 levels.
        return std::make_pair(2 * i < 3000 ? 2 * i : kNone, 2 * i + 1 < 3000 ? 2 * i + 1 : kNone);
    });
    ASSERT_EQ(open(balanced, &children), S_OK);
    EXPECT_EQ(children, 2999u);
}

TEST_F(StorageTest, WideStorageWrittenHereOpensAgain)
{
    std::string path = Path("wide.est");
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
        // The directory written for 6000 siblings has to pass the same check on opening that turns
        // down a chain of 40000. Each stream holds the low byte of its number, so s5999 holds 111.
        for (int i = 0; i < 6000; ++i) WriteStream(root.Get(), "s" + std::to_string(i), {static_cast<uint8_t>(i)});
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
    std::vector<STATSTG> elements;
    ASSERT_EQ(root->EnumElements(elements), S_OK);
    EXPECT_EQ(elements.size(), 6000u);
    EXPECT_EQ(ReadStream(root.Get(), "s5999"), std::vector<uint8_t>{static_cast<uint8_t>(5999)});
}

TEST_F(StorageTest, SavingRemovesWhatAKilledSaveLeft)
{
    const std::string path = Path("sample.est");
    WriteSample(path);
    pid_t child = ::fork();
    if (child == 0) {
        // The child leaves through _exit, which runs no destructors, so the temporary file cannot
        // be cleaned up on the way out. It also keeps the child from running the rest of the test
        // program.
        platform::file::SaveTemporary save(path);
        save.Write("\xD0\xCF", 2);
        ::_exit(0); // dies before the rename, as a killed save does
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    auto entries = [&] { return std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()); };
    // The sample and the abandoned temporary file. This confirms that there is something to
    // remove; without it the final count of one would prove nothing.
    ASSERT_EQ(entries(), 2);
    WriteSample(path);
    EXPECT_EQ(entries(), 1);
}

TEST_F(StorageTest, DenyWriteReaderMakesAWriterFailUntilItIsReleased)
{
    std::string path = Path("shared.dat");
    WriteSample(path);
    Ref<IStorage> reader;
    ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE | STGM_TRANSACTED, reader.Put()), S_OK);
    Ref<IStorage> second;
    EXPECT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE, second.Put()), S_OK);
    // The second reader denies writing as well, so it has to go first. Otherwise the last create
    // would still be refused after the first reader is released.
    second.Reset();
    Ref<IStorage> writer;
    EXPECT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, writer.Put()),
              STG_E_SHAREVIOLATION);
    EXPECT_EQ(StgOpenStorage(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, writer.Put()), STG_E_SHAREVIOLATION);
    reader.Reset();
    EXPECT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, writer.Put()), S_OK);
}

TEST_F(StorageTest, DirectModeWritesOnReleaseTransactedOnlyOnCommit)
{
    std::string direct = Path("direct.est");
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(direct, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
        // No Commit follows: the end of this block releases the root, and that release has to
        // write the file.
        WriteStream(root.Get(), "A", {1, 2, 3});
    }
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(direct, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), "A"), (std::vector<uint8_t>{1, 2, 3}));
    root.Reset();

    std::string transacted = Path("transacted.est");
    ASSERT_EQ(StgCreateDocfile(transacted, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                               root.Put()),
              S_OK);
    WriteStream(root.Get(), "A", {1});
    root.Reset();
    // The path must not exist at all, so creating a transacted root may not leave even an empty
    // file there before the commit.
    EXPECT_FALSE(fs::exists(transacted));

    // An edit of an existing file replaces one stream and keeps the others.
    ASSERT_EQ(StgOpenStorage(direct, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, root.Put()), S_OK);
    WriteStream(root.Get(), "B", Pattern(9000, 5));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();
    ASSERT_EQ(StgOpenStorage(direct, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), "A"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadStream(root.Get(), "B"), Pattern(9000, 5));
}

TEST_F(StorageTest, StreamFileActsAsAFile)
{
    std::string path = Path("file.est");
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
    {
        COleStreamFile file;
        ASSERT_TRUE(file.CreateStream(root.Get(), "CONTENTS"));
        file.Write("hello world", 11);
        EXPECT_EQ(file.GetLength(), 11u);
        // Overwrites from offset 6, turning "hello world" into "hello there" with the length still
        // 11. The growth to 20 and the cut back to 11 that follow must leave those bytes alone.
        file.Seek(6, CFile::begin);
        file.Write("there", 5);
        file.SetLength(20);
        EXPECT_EQ(file.GetLength(), 20u);
        EXPECT_EQ(file.SeekToEnd(), 20u);
        file.SetLength(11);
        file.SeekToBegin();
        char buf[32] = {};
        // Asks for 32 bytes and gets the 11 there are, without an exception. The zero-filled
        // buffer supplies the terminator for the string comparison.
        EXPECT_EQ(file.Read(buf, sizeof buf), 11u);
        EXPECT_STREQ(buf, "hello there");
        EXPECT_THROW(file.Seek(-1, CFile::begin), CFileException);
    }
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();

    ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
    COleStreamFile file;
    CFileException error;
    // With an error object given, a failed open returns FALSE and fills that object in. Read,
    // write and length calls have no such parameter and throw instead.
    EXPECT_FALSE(file.OpenStream(root.Get(), "Nope", CFile::modeRead | CFile::shareExclusive, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, STG_E_FILENOTFOUND);
    ASSERT_TRUE(file.OpenStream(root.Get(), "contents", CFile::modeRead | CFile::shareExclusive));
    try {
        file.Write("x", 1);
        ADD_FAILURE() << "write on a read-only stream";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
    // Closing the root storage leaves streams still open unusable.
    root.Reset();
    // The file object still holds its reference, so the stream itself exists, but its root has
    // gone; the call has to throw and not answer from stale data.
    EXPECT_THROW(file.GetLength(), CFileException);
}

// A stream read from the file lends its bytes from the position on and stands at its end after;
// read again, sought back, written and saved, it holds what a copy would.
TEST_F(StorageTest, StreamBytesLentInPlaceThenChanged)
{
    const std::string path = Path("lent.est");
    WriteSample(path);
    const std::vector<uint8_t> contents = Pattern(70000, 1);
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
        COleStreamFile file;
        ASSERT_TRUE(file.OpenStream(root.Get(), "CONTENTS", CFile::modeRead | CFile::shareExclusive));
        char first[10];
        // Moves the position to 10, so the loan must begin in the middle of the stream: 69990
        // bytes starting with the eleventh.
        ASSERT_EQ(file.Read(first, sizeof first), 10u);
        const uint8_t* data = nullptr;
        size_t size = 0;
        ASSERT_TRUE(file.ReadInPlace(data, size));
        ASSERT_EQ(size, contents.size() - 10);
        EXPECT_EQ(std::vector<uint8_t>(data, data + size), std::vector<uint8_t>(contents.begin() + 10, contents.end()));
        EXPECT_EQ(file.GetPosition(), contents.size());
        // At the end of the stream a loan still succeeds, with a size of 0. A false result would
        // mean that the stream cannot lend at all.
        ASSERT_TRUE(file.ReadInPlace(data, size));
        EXPECT_EQ(size, 0u);
        // Goes back to offset 69995, where 5 bytes are left for a buffer of 8. Ordinary seeking
        // and reading have to go on working after a loan.
        file.Seek(-5, CFile::end);
        char last[8];
        EXPECT_EQ(file.Read(last, sizeof last), 5u);
        EXPECT_EQ(static_cast<uint8_t>(last[4]), contents.back());

        // A memory stream lends its bytes too.
        Ref<IStream> memory(platform::storage::CreateMemoryStream("abc", 3));
        EXPECT_EQ(platform::storage::ReadStreamInPlace(memory.Get(), data, size), S_OK);
        EXPECT_EQ(size, 3u);
    }
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, root.Put()), S_OK);
        // Reads the whole stream through this root before changing it, so the write that follows
        // meets content that has already been loaded once.
        EXPECT_EQ(ReadStream(root.Get(), "CONTENTS"), contents);
        Ref<IStream> stream;
        ASSERT_EQ(root->OpenStream("CONTENTS", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.Put()), S_OK);
        ASSERT_EQ(stream->Seek(100, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(stream->Write("XY", 2, nullptr), S_OK);
        stream.Reset();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    // Only bytes 100 and 101 differ. The length stays at 70000, and AUTHORINFO, which this root
    // never opened, has to come through the save unchanged.
    std::vector<uint8_t> changed = contents;
    changed[100] = 'X';
    changed[101] = 'Y';
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), "CONTENTS"), changed);
    EXPECT_EQ(ReadStream(root.Get(), "AUTHORINFO"), Pattern(100, 2));
}

TEST_F(StorageTest, OlefileReadsOurFileAndWeReadOlefileWork)
{
    std::string path = Path("ours.est");
    WriteSample(path);
    int status = 0;
    std::string out = RunPython({"dump", path}, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::map<std::string, std::string> seen;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Each line has a kind, a path and a value separated by tabs, and the key keeps the first
        // two. The root's own path is empty, so its class id is found under "clsid" followed by a
        // tab.
        auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        seen[line.substr(0, t2)] = line.substr(t2 + 1);
    }
    EXPECT_EQ(seen["clsid\t"], "137F3780-03D8-11D3-AF03-00E098061844");
    EXPECT_EQ(seen["clsid\tPictures"], "48778DC0-EE98-11D2-AF03-00104BF0C1C3");
    EXPECT_EQ(seen["stream\tCONTENTS"], Hex(Pattern(70000, 1)));
    EXPECT_EQ(seen["stream\tAUTHORINFO"], Hex(Pattern(100, 2)));
    EXPECT_EQ(seen["stream\tEmpty"], "");
    EXPECT_EQ(seen["stream\tPictures/Splash"], Hex(Pattern(5000, 3)));
    // Two class ids and four streams; a line for any other entry would raise the count.
    EXPECT_EQ(seen.size(), 6u);

    // olefile rewrites a stream in place; we read its bytes.
    auto changed = Pattern(100, 9);
    RunPython({"modify", path, "AUTHORINFO", Hex(changed)}, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), "AUTHORINFO"), changed);
    EXPECT_EQ(ReadStream(root.Get(), "CONTENTS"), Pattern(70000, 1));
    root.Reset();

    // A file from a writer that has nothing to do with libgsf.
    std::string theirs = Path("theirs.cfb");
    // The script has to fill its streams by the same formula as Pattern, with the sizes and seeds
    // checked below: 5000 bytes with seed 1, 100 with seed 2 and 10 with seed 3. Its class id
    // argument is the text of kSubId.
    RunPython({"write", theirs, "48778DC0-EE98-11D2-AF03-00104BF0C1C3"}, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(StgOpenStorage(theirs, STGM_READ | STGM_SHARE_DENY_WRITE, root.Put()), S_OK);
    CLSID id{};
    ASSERT_EQ(ReadClassStg(root.Get(), &id), S_OK);
    EXPECT_EQ(id, kSubId);
    EXPECT_EQ(ReadStream(root.Get(), "Big"), Pattern(5000, 1));
    EXPECT_EQ(ReadStream(root.Get(), "Small"), Pattern(100, 2));
    Ref<IStorage> sub;
    ASSERT_EQ(root->OpenStorage("Sub", STGM_READ | STGM_SHARE_EXCLUSIVE, sub.Put()), S_OK);
    EXPECT_EQ(ReadStream(sub.Get(), "Inner"), Pattern(10, 3));
}
