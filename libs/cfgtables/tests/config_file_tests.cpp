/*
 * Tests reading named streams from a structured-storage configuration file through CConfigFileMgr,
 * and line-wise reading and writing through CStreamStringFile. The fixture packs and enciphers one
 * known text with PackLib, stores the variants beside a catalog of name and flag-word rows, and
 * the tests compare what the manager returns with that text. Because the stored bytes come from
 * PackLib itself, the key must be in the environment and InitPackLib must have run before a file
 * is built. The line tests need no fixture and work on memory streams.
 */
#include "libs/cfgtables/ConfigFile.h"
#include "platform/packlib/PackLibLoader.h"

#include "libs/cfgtables/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using cfgtables_test::ReadAll;
using platform::storage::Ref;

namespace {

const char* kKey = "8f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Throws instead of using ASSERT, which needs a function returning void; GoogleTest by default
// reports the exception as a failure of the running test.
const platform::packlib::PackLibExports& Pack()
{
    auto* p = platform::packlib::GetPackLib();
    if (!p) throw std::runtime_error("PackLib does not load");
    return *p;
}

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Lzss(const std::vector<uint8_t>& plain)
{
    CMemFile src(plain.data(), static_cast<UINT>(plain.size())), dst;
    Pack().LZSS_CompressFile(src, dst, nullptr, 0);
    // The bytes are copied out because dst ends with this function.
    return {dst.GetData(), dst.GetData() + dst.GetLength()};
}

std::vector<uint8_t> Cipher(const std::vector<uint8_t>& plain)
{
    CMemFile src(plain.data(), static_cast<UINT>(plain.size())), dst;
    // A negative result means failure; throwing here keeps a half-made ciphertext out of the test
    // data.
    if (Pack().UBKEncryptFile(src, dst) < 0) throw std::runtime_error(Pack().PackLibLastError());
    return {dst.GetData(), dst.GetData() + dst.GetLength()};
}

// A configuration file with the given catalog text and stored stream bytes.
void WriteConfig(const std::string& path, const std::string& catalog,
                 const std::map<std::string, std::vector<uint8_t>>& streams)
{
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
    // The ASSERT macros return from the function they stand in, so this lambda and WriteConfig
    // itself return nothing.
    auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        Ref<IStream> s;
        ASSERT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()), S_OK);
        ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    };
    // The catalog is itself a stream, stored as plain text under the name TEMP.
    put("TEMP", Text(catalog));
    for (const auto& [name, bytes] : streams) put(name, bytes);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

// Takes the whole buffer by its length, so the file's position does not matter and zero bytes are
// kept.
std::string Contents(CMemFile& f) { return std::string(reinterpret_cast<const char*>(f.GetData()), f.GetLength()); }

class ConfigFile : public ::testing::Test {
protected:
    // Sets the key again for every test, since one of them removes it from the process
    // environment. The key comes before InitPackLib, and both before the Cipher calls below.
    void SetUp() override
    {
        ::setenv("TOLVANE_PACKLIB_KEY", kKey, 1);
        ASSERT_TRUE(Pack().InitPackLib());
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/cfgmgrXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/PVKCFG.DAT";
        m_units = "Feet|Inches|12\r\nYards|Feet|3\r\n" + std::string(3000, 'u');
        // As 32-bit words, Packed is 0x80001000, Secret 0x40000800 and Both their union,
        // 0xC0001800. BadPack and BadCipher carry only the top bit of the matching word. Missing
        // has a row but no stream, Unlisted a stream but no row.
        WriteConfig(m_path,
                    "Plain|0\r\nPacked|-2147479552\r\nSecret|1073743872\r\nBoth|-1073735680\r\nNAMEONLY\r\n"
                    "BadCipher|1073741824\r\nBadPack|-2147483648\r\nMissing|0\r\n",
                    {{"Plain", Text(m_units)},
                     {"Packed", Lzss(Text(m_units))},
                     {"Secret", Cipher(Text(m_units))},
                     {"Both", Cipher(Lzss(Text(m_units)))},
                     {"NameOnly", Text("plain text")},
                     {"BadCipher", Text(m_units)},
                     {"BadPack", Text(m_units)},
                     {"Unlisted", Text(m_units)}});
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string m_dir, m_path, m_units;
};

} // namespace

TEST_F(ConfigFile, EveryFlagWordDecodesToThePlainBytes)
{
    std::string before = ReadAll(m_path);
    CConfigFileMgr mgr(m_path.c_str());
    for (const char* name : {"Plain", "Packed", "Secret", "Both", "packed", "BOTH"}) {
        CMemFile target;
        // Longer than the expected 3030 bytes (16 + 14 + 3000), so a target that was overwritten
        // but not cut to length would show a tail of j.
        std::string junk(5000, 'j');
        target.Write(junk.data(), static_cast<UINT>(junk.size()));
        ASSERT_EQ(mgr.ReadDataStream(name, target), S_OK) << name;
        EXPECT_EQ(target.GetPosition(), 0u) << name;
        EXPECT_EQ(Contents(target), m_units) << name;
    }
    // Three spellings meet here: the row says NAMEONLY, the stream is NameOnly and the request is
    // in lower case.
    CMemFile target;
    ASSERT_EQ(mgr.ReadDataStream("nameonly", target), S_OK); // a row with only a name is plain
    EXPECT_EQ(Contents(target), "plain text");
    EXPECT_EQ(ReadAll(m_path), before); // reading never changes the file
}

TEST_F(ConfigFile, FailuresLeaveTheTargetAsTheyShould)
{
    CConfigFileMgr mgr(m_path.c_str());
    // These flag words are refused before the target is touched: both its content and its position
    // stay. Data that fails while being decoded empties the target instead, as a later test
    // checks.
    for (const char* name : {"BadCipher", "BadPack"}) {
        CMemFile target;
        target.Write("keep", 4);
        EXPECT_EQ(mgr.ReadDataStream(name, target), E_UNEXPECTED) << name;
        EXPECT_EQ(Contents(target), "keep") << name;
        EXPECT_EQ(target.GetPosition(), 4u) << name;
    }
    CMemFile target;
    EXPECT_EQ(mgr.ReadDataStream("Unlisted", target), E_FAIL); // the stream exists, the catalog does not list it
    EXPECT_EQ(mgr.ReadDataStream("Missing", target), STG_E_FILENOTFOUND);

    CConfigFileMgr none((m_dir + "/none.dat").c_str());
    EXPECT_EQ(none.ReadDataStream("Plain", target), STG_E_FILENOTFOUND);

    // No catalog: the error is returned and the next call tries again.
    std::string bare = m_dir + "/bare.dat";
    {
        // The inner block releases the exclusively opened root before the manager opens the same
        // file.
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(bare, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
    }
    CConfigFileMgr later(bare.c_str());
    EXPECT_EQ(later.ReadDataStream("Plain", target), STG_E_FILENOTFOUND);
    WriteConfig(bare, "Plain|0\r\n", {{"Plain", Text("now")}});
    // The same manager object succeeds now, so a failed catalog read must not be remembered.
    ASSERT_EQ(later.ReadDataStream("Plain", target), S_OK);
    EXPECT_EQ(Contents(target), "now");
}

TEST_F(ConfigFile, CatalogIsReadOncePerManager)
{
    CConfigFileMgr mgr(m_path.c_str());
    CMemFile target;
    ASSERT_EQ(mgr.ReadDataStream("Plain", target), S_OK);
    // The file is replaced by one whose catalog no longer lists "Plain" and lists "Extra".
    WriteConfig(m_path, "Extra|0\r\n", {{"Plain", Text("second")}, {"Extra", Text("extra")}});
    // Only the catalog is kept: the row for Plain comes from the first file, while the stream's
    // bytes are read anew from the second.
    ASSERT_EQ(mgr.ReadDataStream("Plain", target), S_OK);
    EXPECT_EQ(Contents(target), "second");
    // The stream and its row are in the file by now, but the manager still answers from the
    // catalog it read first.
    EXPECT_EQ(mgr.ReadDataStream("Extra", target), E_FAIL);
    CConfigFileMgr fresh(m_path.c_str());
    EXPECT_EQ(fresh.ReadDataStream("Plain", target), E_FAIL);
    ASSERT_EQ(fresh.ReadDataStream("Extra", target), S_OK);
    EXPECT_EQ(Contents(target), "extra");
}

TEST_F(ConfigFile, DamagedOrUndecipherableDataIsAFailureNotGarbage)
{
    auto packed = Lzss(Text(m_units));
    auto sealed = Cipher(Text(m_units));
    // Compressed first, then enciphered, so a reader has to undo the two in the opposite order.
    auto both = Cipher(packed);
    // Takes the vector by value, so packed, sealed and both stay intact for the other streams and
    // for the key test below.
    auto flip = [](std::vector<uint8_t> v, size_t at) {
        v[at] ^= 0x21;
        return v;
    };
    // P1, S1 and B1 each have one changed byte, P2 lacks its last five, and B2 is compressed but
    // was never enciphered although its flag word says both.
    WriteConfig(m_path, "P1|-2147479552\r\nP2|-2147479552\r\nS1|1073743872\r\nB1|-1073735680\r\nB2|-1073735680\r\n",
                {{"P1", flip(packed, 13)},
                 {"P2", std::vector<uint8_t>(packed.begin(), packed.end() - 5)},
                 {"S1", flip(sealed, 40)},
                 {"B1", flip(both, both.size() - 1)},
                 {"B2", packed}});
    CConfigFileMgr mgr(m_path.c_str());
    for (const char* name : {"P1", "P2", "S1", "B1", "B2"}) {
        CMemFile target;
        target.Write("old", 3);
        EXPECT_EQ(mgr.ReadDataStream(name, target), E_FAIL) << name;
        // The three old bytes are gone too: after a failed decode the caller finds an empty
        // target, neither stale nor partial data.
        EXPECT_EQ(target.GetLength(), 0u) << name;
    }

    // Without the key the enciphered streams fail; plain and compressed ones still read.
    WriteConfig(m_path, "S|1073743872\r\nP|-2147479552\r\n", {{"S", sealed}, {"P", packed}});
    ::unsetenv("TOLVANE_PACKLIB_KEY");
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    // Run again so that the library takes up the environment without the key.
    Pack().InitPackLib();
    CConfigFileMgr nokey(m_path.c_str());
    CMemFile target;
    EXPECT_EQ(nokey.ReadDataStream("S", target), E_FAIL);
    ASSERT_EQ(nokey.ReadDataStream("P", target), S_OK);
    EXPECT_EQ(Contents(target), m_units);
}

TEST(StreamStringFile, LinesAcrossPiecesAndWriting)
{
    auto reader = [](const std::string& text) {
        auto file = std::make_unique<CStreamStringFile>();
        file->Attach(platform::storage::CreateMemoryStream(text.data(), text.size()));
        return file;
    };
    std::string line;

    // CR LF straddling two 128-byte pieces: the LF is not read as an empty line.
    std::string first(127, 'a');
    // The CR is byte 128, the last of the first piece, and the LF opens the next. The reader must
    // go on from byte 129; from 128 it would return an empty line before "second".
    auto f = reader(first + "\r\nsecond\r\n");
    ASSERT_TRUE(f->ReadString(line));
    EXPECT_EQ(line, first);
    ASSERT_TRUE(f->ReadString(line));
    EXPECT_EQ(line, "second");
    EXPECT_FALSE(f->ReadString(line));

    // A lone CR ending a piece, then the next line.
    f = reader(first + "\rnext");
    // Here the byte after the CR is the n of "next", so looking ahead for an LF must not consume
    // it.
    ASSERT_TRUE(f->ReadString(line));
    EXPECT_EQ(line, first);
    EXPECT_EQ(f->ReadString(), "next");
    EXPECT_EQ(f->ReadString(), "");

    // Spans three pieces, 128 + 128 + 44 characters, with the LF inside the third.
    std::string longLine(300, 'L');
    f = reader(longLine + "\nx");
    EXPECT_EQ(f->ReadString(), longLine);
    EXPECT_EQ(f->ReadString(), "x");
    f = reader("\r\n\r\nafter");
    // False means an empty line here, not the end: "after" is still unread. A caller looping on
    // the result stops at the first blank line.
    EXPECT_FALSE(f->ReadString(line));

    CStreamStringFile out;
    ASSERT_TRUE(out.CreateMemoryStream());
    EXPECT_FALSE(out.WriteString(""));
    EXPECT_TRUE(out.WriteString("a\nb\r\nc"));
    EXPECT_TRUE(out.WriteString("\n"));
    // The first text grows from 6 to 7 bytes, as only its lone LF gains a CR, and the single LF
    // adds 2. WriteString appends no line end of its own.
    EXPECT_EQ(out.GetLength(), 9u);
    out.SeekToBegin();
    // Zero-filled and larger than the 9 bytes read, so the text is terminated for the string
    // comparison.
    char buf[16] = {};
    out.Read(buf, sizeof buf);
    EXPECT_STREQ(buf, "a\r\nb\r\nc\r\n");
}
