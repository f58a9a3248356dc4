/*
 * Drives PackLib through the table of function pointers that GetPackLib hands out: LZSS
 * compression, the UBK cipher calls, the key setting and the loader. Inputs are built in memory,
 * go through CMemFile or plain buffers, and come back to be compared byte for byte or by return
 * code. The key is state inside the library that outlives a single test: it is put in the
 * environment and taken up by InitPackLib, so a cipher test has to choose its key first. The LZSS
 * tests need none.
 */
#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using platform::packlib::GetPackLib;
using platform::packlib::PackLibExports;

namespace {

// Both keys are 64 hex digits (32 bytes) and differ in the first byte only, so a refusal under the
// second shows that a single changed byte is enough.
const char* kKeyA = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const char* kKeyB = "ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Throws instead of asserting because gtest's ASSERT macros work only in functions returning void,
// and there is no table to return a reference to.
const PackLibExports& Pack()
{
    std::string error;
    const PackLibExports* p = GetPackLib(&error);
    if (!p) throw std::runtime_error("PackLib does not load: " + error);
    return *p;
}

// Returns void so that ASSERT_TRUE compiles; a failure there leaves this function only, and the
// calling test goes on unless it checks for it.
void UseKey(const char* hex)
{
    ::setenv("TOLVANE_PACKLIB_KEY", hex, 1);
    // Has to follow setenv: the key is taken up here, not when a cipher call is made.
    ASSERT_TRUE(Pack().InitPackLib());
}

// Copies the content from its first byte, wherever the file's position stands.
std::vector<uint8_t> Bytes(CMemFile& f)
{
    return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetLength());
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on each platform
// and a failure can be repeated.
std::vector<uint8_t> Random(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The line is 62 bytes long, so Repetitive(74) holds it once and then its first 12 bytes again.
std::vector<uint8_t> Repetitive(size_t n)
{
    std::vector<uint8_t> v(n);
    const char* line = "Concrete footing, 12\" x 24\", 3000 psi, incl. forms and rebar\r\n";
    size_t len = std::strlen(line);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(line[i % len]);
    return v;
}

// Also checks that the returned count is the number of coded bytes written.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& plain)
{
    CMemFile src(plain.data(), static_cast<UINT>(plain.size())), dst;
    int32_t n = Pack().LZSS_CompressFile(src, dst, nullptr, 0);
    EXPECT_EQ(n, static_cast<int32_t>(dst.GetLength()));
    return Bytes(dst);
}

// Returns the library's result unchanged, the expanded size or a negative code. plain is
// overwritten on failure too, with whatever had reached dst by then.
int32_t Expand(const std::vector<uint8_t>& coded, std::vector<uint8_t>& plain, LzssProgressProc progress = nullptr)
{
    CMemFile src(coded.data(), static_cast<UINT>(coded.size())), dst;
    int32_t n = Pack().LZSS_ExpandFile(src, dst, progress, 0);
    plain = Bytes(dst);
    return n;
}

} // namespace

TEST(Lzss, RoundTripsEveryKindAndSize)
{
    // Size 0 is a real case: its compressed form must expand to 0 bytes, while
    // RefusesInputThatDoesNotExpand wants an empty input refused. Compressing nothing therefore
    // still has to write something.
    for (size_t size : {0, 1, 2, 3, 17, 18, 19, 4077, 4095, 4096, 4097, 70000, 300000}) {
        std::vector<std::vector<uint8_t>> inputs = {Random(size, static_cast<unsigned>(size)), Repetitive(size),
                                                    std::vector<uint8_t>(size, ' '), std::vector<uint8_t>(size, 0)};
        for (size_t k = 0; k < inputs.size(); ++k) {
            auto coded = Compress(inputs[k]);
            std::vector<uint8_t> back;
            EXPECT_EQ(Expand(coded, back), static_cast<int32_t>(size)) << "size " << size << " kind " << k;
            EXPECT_EQ(back, inputs[k]) << "size " << size << " kind " << k;
            // Kind 0 is random and does not shrink, so only the other three have a size bound:
            // 4096 bytes must code to fewer than 1024.
            if (k > 0 && size >= 4096) {
                EXPECT_LT(coded.size(), size / 4) << "size " << size << " kind " << k;
            }
        }
    }
}

TEST(Lzss, RefusesInputThatDoesNotExpand)
{
    auto coded = Compress(Repetitive(5000));
    std::vector<uint8_t> out;
    // Shows that the untouched data expands, so each refusal of an altered copy below comes from
    // the alteration.
    ASSERT_EQ(Expand(coded, out), 5000);

    EXPECT_LT(Expand({}, out), 0);
    EXPECT_LT(Expand(Random(5000, 7), out), 0);
    // The cuts run from a few leading bytes to a single byte missing at the end.
    for (size_t cut : {size_t{3}, size_t{12}, size_t{13}, coded.size() / 2, coded.size() - 1})
        EXPECT_LT(Expand(std::vector<uint8_t>(coded.begin(), coded.begin() + cut), out), 0) << "cut at " << cut;
    auto surplus = coded;
    surplus.push_back(0);
    EXPECT_LT(Expand(surplus, out), 0);
    for (size_t at : {size_t{4}, size_t{9}, size_t{20}, coded.size() / 2, coded.size() - 1}) {
        auto damaged = coded;
        // XOR with a nonzero value always changes the byte, so no damaged copy can equal the
        // original by chance.
        damaged[at] ^= 0x5A;
        EXPECT_LT(Expand(damaged, out), 0) << "damage at " << at;
    }
    EXPECT_STRNE(Pack().PackLibLastError(), "");
}

namespace {
// The callback receives nothing but the record, with no pointer of the caller's, so the records
// are gathered in a global that the test clears before its run.
std::vector<std::vector<uint8_t>> g_records;
void Record(SCompressPerformance& p)
{
    // Kept as raw bytes because the test reads fields at fixed offsets; reading by member name
    // would not notice a changed layout.
    const auto* raw = reinterpret_cast<const uint8_t*>(&p);
    g_records.emplace_back(raw, raw + sizeof p);
}
} // namespace

TEST(Lzss, ProgressStartsAndEndsWithFlagsAtTheirOffsets)
{
    auto plain = Random(50000, 3);
    auto coded = Compress(plain);
    g_records.clear();
    std::vector<uint8_t> out;
    ASSERT_EQ(Expand(coded, out, &Record), 50000);
    // Three is the least that shows a start record, one in between with neither flag, and an end
    // record.
    ASSERT_GE(g_records.size(), 3u);
    uint32_t previous = 0;
    for (size_t i = 0; i < g_records.size(); ++i) {
        const uint8_t* r = g_records[i].data();
        EXPECT_EQ(r[6] != 0, i == 0) << i;                              // start flag
        EXPECT_EQ(platform::ReadLE32(r + 20) != 0, i + 1 == g_records.size()) << i; // end flag
        EXPECT_EQ(platform::ReadLE32(r + 24), coded.size()) << i;       // total
        // Counts coded input, not expanded output: it may stand still but not fall, and must reach
        // coded.size() in the last record.
        uint32_t processed = platform::ReadLE32(r + 8);
        EXPECT_GE(processed, previous);
        EXPECT_LE(processed, coded.size());
        previous = processed;
    }
    EXPECT_EQ(previous, coded.size());
}

// Sets the first key again before each test, since some tests here switch to the other one and the
// library would keep it for the next.
class Cipher : public ::testing::Test {
protected:
    void SetUp() override { UseKey(kKeyA); }
};

TEST_F(Cipher, BuffersKeepLengthInvertAndDependOnNothingElse)
{
    auto plain = Repetitive(74);
    auto whole = plain;
    ASSERT_GE(Pack().UBKEncryptBuffer(whole.data(), static_cast<uint32_t>(whole.size())), 0);
    EXPECT_NE(whole, plain);

    // Three fields enciphered one by one, then deciphered in another order, field by field.
    auto fields = plain;
    uint32_t widths[] = {4, 66, 4};
    uint32_t offsets[] = {0, 4, 70};
    for (int i = 0; i < 3; ++i) Pack().UBKEncryptBuffer(fields.data() + offsets[i], widths[i]);
    // The last four bytes, enciphered on their own, must match the same field done third in a row.
    // A cipher that carried state from call to call would fail here.
    auto lone = std::vector<uint8_t>(plain.begin() + 70, plain.end());
    Pack().UBKEncryptBuffer(lone.data(), 4);
    EXPECT_TRUE(std::equal(lone.begin(), lone.end(), fields.begin() + 70)); // same bytes whatever came before
    for (int i : {2, 0, 1}) Pack().UBKDecryptBuffer(fields.data() + offsets[i], widths[i]);
    EXPECT_EQ(fields, plain);

    Pack().UBKDecryptBuffer(whole.data(), static_cast<uint32_t>(whole.size()));
    EXPECT_EQ(whole, plain);

    // The memory-file forms give the same bytes, whole content from the start, same length.
    CMemFile src(plain.data(), static_cast<UINT>(plain.size())), enc, dec;
    // With the position at the end, a call that read from the current position would find nothing;
    // the 74 expected below needs the whole content.
    src.SeekToEnd();
    ASSERT_EQ(Pack().UBKEncryptFileBuffer(src, enc), 74);
    auto viaBuffer = plain;
    Pack().UBKEncryptBuffer(viaBuffer.data(), 74);
    EXPECT_EQ(Bytes(enc), viaBuffer);
    ASSERT_EQ(Pack().UBKDecryptFileBuffer(enc, dec), 74);
    EXPECT_EQ(Bytes(dec), plain);
}

TEST_F(Cipher, VariableBlocksReadBackAndRefuseDamage)
{
    CMemFile archive;
    // io works on archive itself, so blocks are written at the archive's position, and rewinding
    // the archive also rewinds what io reads next.
    auto io = platform::packlib::MakeIo(archive);
    auto first = Random(1000, 1), second = Repetitive(10);
    ASSERT_GE(Pack().UBKEncryptAndWriteGlobalBlock(first.data(), 1000, &io), 0);
    ASSERT_GE(Pack().UBKEncryptAndWriteGlobalBlock(second.data(), 10, &io), 0);
    // A null pointer is accepted with length 0. Such a block reads back as a non-null block of
    // size 0, distinct from the null that means failure or end.
    ASSERT_GE(Pack().UBKEncryptAndWriteGlobalBlock(nullptr, 0, &io), 0);
    auto stored = Bytes(archive);

    archive.SeekToBegin();
    for (const auto& expected : {first, second, std::vector<uint8_t>{}}) {
        PackLibBlock* block = Pack().ReadUBKEncryptedVarLengthBlock(&io);
        ASSERT_NE(block, nullptr) << Pack().PackLibLastError();
        EXPECT_EQ(std::vector<uint8_t>(block->data, block->data + block->size), expected);
        // The block belongs to the library, so it goes back through PackLibFreeBlock and not
        // through delete or free.
        Pack().PackLibFreeBlock(block);
    }
    EXPECT_EQ(archive.GetPosition(), archive.GetLength()); // left after the last block
    EXPECT_EQ(Pack().ReadUBKEncryptedVarLengthBlock(&io), nullptr);

    // Tries the first block of a separate copy, so the shared archive and its position stay as
    // they are. On a refusal the null block goes to PackLibFreeBlock too, which has to accept it.
    auto readFirst = [&](std::vector<uint8_t> bytes) {
        CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
        auto fio = platform::packlib::MakeIo(f);
        PackLibBlock* block = Pack().ReadUBKEncryptedVarLengthBlock(&fio);
        bool ok = block != nullptr;
        Pack().PackLibFreeBlock(block);
        return ok;
    };
    EXPECT_TRUE(readFirst(stored));
    auto damaged = stored;
    damaged[500] ^= 1;
    EXPECT_FALSE(readFirst(damaged));
    // The first block alone carries 1000 random bytes, so 900 stored bytes cannot hold it.
    EXPECT_FALSE(readFirst(std::vector<uint8_t>(stored.begin(), stored.begin() + 900)));
    auto huge = stored;
    huge[3] = 0x7F; // claims ~2 GB that is not there
    EXPECT_FALSE(readFirst(huge));
    UseKey(kKeyB);
    // The same bytes were read under the first key above; only the key has changed.
    EXPECT_FALSE(readFirst(stored));
}

TEST_F(Cipher, WholeFileFormRoundTripsAndRefusesAnotherKey)
{
    auto plain = Repetitive(3000);
    CMemFile src(plain.data(), 3000), enc;
    // Unlike the buffer calls, this form comes out longer than its input.
    ASSERT_GT(Pack().UBKEncryptFile(src, enc), 3000);
    CMemFile dec;
    ASSERT_EQ(Pack().UBKDecryptFile(enc, dec), 3000);
    EXPECT_EQ(Bytes(dec), plain);

    auto sealed = Bytes(enc);
    sealed[100] ^= 0x80;
    CMemFile bad(sealed.data(), static_cast<UINT>(sealed.size())), out;
    // Damage and a wrong key give the same code, so a caller cannot tell them apart by it.
    EXPECT_EQ(Pack().UBKDecryptFile(bad, out), PACKLIB_E_CHECK);

    UseKey(kKeyB);
    CMemFile out2;
    EXPECT_EQ(Pack().UBKDecryptFile(enc, out2), PACKLIB_E_CHECK);
}

TEST(CipherKey, MissingOrMalformedKeyFailsEveryCipherCall)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/packkeyXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    std::string config = tmpl;
    ::unsetenv("TOLVANE_PACKLIB_KEY");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    // With the variable unset and the configuration folder empty there is no key to find. A key
    // loaded by an earlier test must be dropped as well, or the calls below would still encipher.
    EXPECT_FALSE(Pack().InitPackLib());
    EXPECT_NE(std::string(Pack().PackLibLastError()).find("TOLVANE_PACKLIB_KEY"), std::string::npos);
    auto plain = Repetitive(40), buf = plain;
    EXPECT_EQ(Pack().UBKEncryptBuffer(buf.data(), 40), PACKLIB_E_NOKEY);
    EXPECT_EQ(buf, plain);
    CMemFile src(plain.data(), 40), dst;
    EXPECT_EQ(Pack().UBKEncryptFile(src, dst), PACKLIB_E_NOKEY);
    EXPECT_EQ(Pack().UBKDecryptFileBuffer(src, dst), PACKLIB_E_NOKEY);
    EXPECT_EQ(dst.GetLength(), 0u);
    // LZSS needs no key.
    EXPECT_EQ(Expand(Compress(plain), buf), 40);

    ::setenv("TOLVANE_PACKLIB_KEY", "0011", 1);
    // Four hex digits instead of 64: a key of the wrong length is refused like a missing one.
    EXPECT_FALSE(Pack().InitPackLib());
    ::unsetenv("TOLVANE_PACKLIB_KEY");

    // The key file is the other place the setting lives.
    fs::create_directories(config + "/tolvane");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // InitPackLib reads it. The newline after the key must be tolerated.
    std::ofstream(config + "/tolvane/packlib.key") << kKeyA << "\n";
    EXPECT_TRUE(Pack().InitPackLib());
    EXPECT_EQ(Pack().UBKEncryptBuffer(buf.data(), 40), 40);
    // XDG_CONFIG_HOME still names this folder afterwards, so a test that needs a key has to set
    // one itself.
    fs::remove_all(config);
}

// Uses a module of its own, so closing it does not touch the table the other tests get from
// Pack().
TEST(Loader, OpensByPathAndReportsWhatDoesNotLoad)
{
    platform::packlib::PackLibModule module;
    EXPECT_FALSE(module.Open("/nonexistent/libPackLib.so"));
    EXPECT_FALSE(module.Error().empty());
    EXPECT_EQ(module.LZSS_ExpandFile, nullptr);
    // Opens the same object again after a failure. Folder and name are joined without a separator,
    // so one of them has to carry it.
    ASSERT_TRUE(module.Open(platform::packlib::ExecutableFolder() + platform::packlib::kPackLibName));
    EXPECT_NE(module.LZSS_ExpandFile, nullptr);
    EXPECT_NE(module.ReadUBKEncryptedVarLengthBlock, nullptr);
    module.Close();
    // Close must clear the pointers, since an address in an unloaded library could no longer be
    // called.
    EXPECT_EQ(module.LZSS_ExpandFile, nullptr);
}
