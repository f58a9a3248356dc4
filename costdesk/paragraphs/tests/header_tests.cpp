/*
 * Checks the bytes a costbook header is written as, which changed bytes its reader refuses, and
 * how whole page files open. WriteHeader turns a header object into a byte vector through a memory
 * file and ReadHeader goes the other way, so a test can compare, patch or cut the bytes in
 * between. Forms that the header's own Write does not produce come from CTestCostbookWriter. The
 * cipher key is shared by the whole process, so the last test has to put it back for the tests
 * that run after it.
 */
#include "TestSupport.h"

#include "costdesk/paragraphs/HeaderSections.h"
#include "costdesk/paragraphs/VarLenRecPageDoc.h"
#include "platform/packlib/PackLibLoader.h"
#include "platform/ui/ui.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// A fixed id keeps the written bytes the same from run to run, since a header whose id is still
// null is given one when it is written.
const GUID kBookId{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

// The header is a non-const reference because writing changes it: both magics are set here, and
// Write fills in a null book id and the extension size, which tests below read back.
std::vector<uint8_t> WriteHeader(CCostbookHeader& header, bool encipher)
{
    header.Book().SetMagic();
    header.SetExtensionMagic();
    CMemFile file;
    EXPECT_TRUE(header.Write(file, encipher));
    return file.Detach();
}

bool ReadHeader(const std::vector<uint8_t>& bytes, CCostbookHeader& header, int& enciphered)
{
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    return header.Read(file, enciphered);
}

std::vector<uint8_t> ReadDataFile(const std::string& name)
{
    // Without the variable the file is looked for in the working directory. A file that cannot be
    // opened gives an empty vector, so it is the caller's comparison that fails.
    const char* folder = std::getenv("TOLVANE_TEST_DATA");
    std::ifstream in(std::string(folder ? folder : ".") + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string At(const std::vector<uint8_t>& bytes, size_t offset, size_t count)
{
    // Copies a range and not a C string, so NUL bytes count like others. The offset plus the count
    // must not pass the end of the vector.
    return std::string(bytes.begin() + static_cast<ptrdiff_t>(offset), bytes.begin() + static_cast<ptrdiff_t>(offset + count));
}

// Offsets of the extension's length fields with all three texts empty.
constexpr size_t kExtension = 286;
// An empty text takes 5 bytes, a 4-byte length of 1 and its NUL, so the next length field is at
// kLen3 + 5. Three of them and the 8-byte magic give 60 + 15 + 8 = 83 bytes.
constexpr size_t kLen3 = kExtension + 60;

} // namespace

// The header's bytes are the format: titles cut at 127 characters, the version, both magics,
// an extension of 71 (83 bytes) when every text is empty, and zeros wherever nothing is set.
TEST(CostbookHeader, GoldenBytes)
{
    CCostbookHeader header;
    header.SetLongTitle(std::string(128, 'T'));
    header.SetBookId(kBookId);
    header.Book().SetBookCode(4711);
    header.Book().SetIcon("TRACTOR");
    std::vector<uint8_t> bytes = WriteHeader(header, false);

    // The page-file section fills bytes 0 to 179, the costbook section 180 to 285, and the
    // extension starts at 286.
    ASSERT_EQ(bytes.size(), 180u + 106u + 83u);
    EXPECT_EQ(At(bytes, 0, 128), std::string(127, 'T') + '\0');
    EXPECT_EQ(platform::ReadLE16(&bytes[144]), 110);
    // The explicit length keeps the two trailing NULs, which a string built from the literal alone
    // would lose.
    EXPECT_EQ(At(bytes, 172, 8), std::string("PVKVAR\0\0", 8));
    EXPECT_EQ(At(bytes, 180, 8), std::string(8, '\0')); // BOOKSIG never set
    EXPECT_EQ(At(bytes, 278, 8), std::string("CBK1\0\0\0\0", 8));
    // The extension size is stored twice, here in the page-file section and again at the start of
    // the extension, and the two must agree.
    EXPECT_EQ(platform::ReadLE32(&bytes[148]), 71u);
    EXPECT_EQ(platform::ReadLE32(&bytes[kExtension]), 71u);
    EXPECT_EQ(At(bytes, bytes.size() - 8, 8), std::string("CBK3\0...", 8));
    EXPECT_EQ(bytes, ReadDataFile("costbook_header.bin"));
}

TEST(CostbookHeader, PlainAndEncipheredReadTheSameFields)
{
    CCostbookHeader written;
    written.SetLongTitle("Sample Book");
    written.SetBookId(kBookId);
    written.SetFamily(12);
    written.SetYear(2024);
    written.SetComments("a comment");
    written.SetAddInData("<data/>");
    written.SetExtraAttributes("x=1|y=2");
    written.Book().SetFirstPage(3);
    for (bool encipher : {false, true}) {
        SCOPED_TRACE(encipher);
        std::vector<uint8_t> bytes = WriteHeader(written, encipher);
        // The magic can be read in the file only when the header is plain.
        EXPECT_EQ(std::memcmp(&bytes[172], "PVKVAR", 6) == 0, !encipher);
        CCostbookHeader read;
        // Neither answer is -1, so a read that does not set the flag fails the check below.
        int enciphered = -1;
        ASSERT_TRUE(ReadHeader(bytes, read, enciphered));
        EXPECT_EQ(enciphered, encipher ? 1 : 0);
        EXPECT_EQ(read.GetLongTitle(), "Sample Book");
        EXPECT_EQ(read.GetBookId(), kBookId);
        EXPECT_EQ(read.GetYear(), 2024u);
        EXPECT_EQ(read.GetComments(), "a comment");
        EXPECT_EQ(read.GetAddInData(), "<data/>");
        EXPECT_EQ(read.Book().GetFirstPage(), 3);
        EXPECT_EQ(read.GetExtraAttribute("y"), "2");
        EXPECT_TRUE(read.IsHeaderValid());
    }
    // The writer keeps its plain fields after an enciphered write.
    EXPECT_EQ(written.GetLongTitle(), "Sample Book");
}

TEST(CostbookHeader, NewBooksGetAnIdThatLaterWritesKeep)
{
    CCostbookHeader header;
    EXPECT_TRUE(header.GetBookId().IsNull());
    // The first write stores the new id in the header object itself. The second finds it set and
    // must leave it, or saving a book again would change its identity.
    WriteHeader(header, false);
    GUID id = header.GetBookId();
    EXPECT_FALSE(id.IsNull());
    WriteHeader(header, false);
    EXPECT_EQ(header.GetBookId(), id);
}

// Damage and refusals of the header read, each case a change to good bytes.
TEST(CostbookHeader, RefusesDamagedHeaders)
{
    CCostbookHeader good;
    good.SetBookId(kBookId);
    const std::vector<uint8_t> plain = WriteHeader(good, false);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The two lengths lie on either side of the sign bit: 350 + 0xFFFFFFF0 wraps to 334 in 32 bits
    // and would look in range, while 0x7FFFFFF0 stays positive as a signed number. A size of 72 is
    // one more than three empty texts give. Cutting 3 bytes ends the file inside the closing
    // magic, and 200 bytes leave only 20 of the costbook section's 106.
    const Case cases[] = {
        {"len3 past the end", [](auto& b) { platform::WriteLE32(&b[kLen3], 0xFFFFFFF0u); }},
        {"len1 past the end", [](auto& b) { platform::WriteLE32(&b[kLen3 + 5], 0x7FFFFFF0u); }},
        {"size not matching the texts", [](auto& b) { platform::WriteLE32(&b[kExtension], 72); }},
        {"extension magic", [](auto& b) { b[b.size() - 8] = 'X'; }},
        {"costbook magic", [](auto& b) { b[278] = 'X'; }},
        {"page-file magic", [](auto& b) { b[172] = 'X'; }},
        {"truncated in the extension", [](auto& b) { b.resize(b.size() - 3); }},
        {"truncated in the costbook section", [](auto& b) { b.resize(200); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = plain;
        c.damage(bytes);
        CCostbookHeader read;
        int enciphered = 0;
        EXPECT_FALSE(ReadHeader(bytes, read, enciphered));
    }
}

TEST(CostbookHeader, MixedEnciphermentIsRefused)
{
    CTestCostbookWriter writer;
    writer.pages.push_back(MakeTestPage(1, 1));
    // Write takes one encipher flag for the whole header, so a file whose parts differ in it has
    // to come from the test writer.
    writer.mixedEncipherment = true;
    std::vector<uint8_t> bytes = writer.Build();
    CCostbookHeader read;
    int enciphered = 0;
    EXPECT_FALSE(ReadHeader(bytes, read, enciphered));
}

TEST(CostbookHeader, FourDotsMeanNoExtension)
{
    CTestCostbookWriter writer;
    writer.pages.push_back(MakeTestPage(1, 1));
    writer.extensionSizeDots = true;
    // The attribute is set so that its absence after the read shows the extension was passed over.
    // The book code, which this test does not set, shows that the costbook section was still read.
    writer.header.SetExtraAttributes("a=1");
    std::vector<uint8_t> bytes = writer.Build();
    CCostbookHeader read;
    int enciphered = 0;
    ASSERT_TRUE(ReadHeader(bytes, read, enciphered));
    EXPECT_FALSE(read.HasExtension());
    EXPECT_FALSE(read.GetExtraAttribute("a"));
    EXPECT_EQ(read.Book().GetBookCode(), 4711);
}

TEST(CostbookHeader, AddInDataUpToOneMillionBytes)
{
    // The limit applies to the stored count, which includes the closing NUL: 999999 letters count
    // as 1000000 and are read, 1000000 count as 1000001 and are refused. Both writes succeed, so
    // the bound is the reader's.
    for (size_t length : {size_t{999999}, size_t{1000000}}) {
        CCostbookHeader header;
        header.SetAddInData(std::string(length, 'd'));
        std::vector<uint8_t> bytes = WriteHeader(header, false);
        CCostbookHeader read;
        int enciphered = 0;
        EXPECT_EQ(ReadHeader(bytes, read, enciphered), length + 1 <= 1000000) << length;
    }
}

TEST(CostbookHeader, ExtraAttributes)
{
    ExtraAttributeMap bars, lines;
    ParseExtraAttributes("a=1|b=2", bars);
    ParseExtraAttributes("a=1\r\nb=2", lines);
    EXPECT_EQ(bars, lines);
    EXPECT_EQ(bars, (ExtraAttributeMap{{"a", "1"}, {"b", "2"}}));

    CCostbookHeader header;
    // The first of two equal names wins, a name with nothing after its equals sign has an empty
    // value, and case matters, so A is not found.
    header.SetExtraAttributes("a=1|a=2|b=");
    header.SetExtensionMagic();
    WriteHeader(header, false); // gives the header its extension size
    EXPECT_EQ(header.GetExtraAttribute("a"), "1");
    EXPECT_EQ(header.GetExtraAttribute("b"), "");
    EXPECT_FALSE(header.GetExtraAttribute("A"));

    // An empty line ends the text; a longer later line ends it after its own first pair.
    ExtraAttributeMap cut;
    ParseExtraAttributes("a=1||b=2", cut);
    EXPECT_EQ(cut, (ExtraAttributeMap{{"a", "1"}}));
    ExtraAttributeMap longer;
    ParseExtraAttributes("a=1|b=2=3|c=4", longer);
    EXPECT_EQ(longer, (ExtraAttributeMap{{"a", "1"}, {"b", "2"}}));

    ExtraAttributeMap bad;
    try {
        // The second equals sign is an error because it is in the first pair; in a later one, as
        // above, it only ends the text.
        ParseExtraAttributes("a=1=2", bad);
        FAIL() << "no error";
    } catch (const CExtraAttributeError& e) {
        EXPECT_STREQ(e.what(), "Can't Parse Extra Attributes (E-101)");
    }
    EXPECT_THROW(ParseExtraAttributes("lonely", bad), CExtraAttributeError);

    // A stored text that does not parse fails the read.
    CCostbookHeader stored;
    stored.SetAddInData("x");
    std::vector<uint8_t> bytes = WriteHeader(stored, false);
    // Swaps the empty attribute text for a=1=2: its 5 bytes give way to a length of 6, five
    // letters and a NUL, 10 bytes in all, so the extension grows by 5.
    std::vector<uint8_t> patched(bytes.begin(), bytes.begin() + kLen3);
    platform::AppendLE32(patched, 6);
    for (char c : std::string("a=1=2")) patched.push_back(static_cast<uint8_t>(c));
    patched.push_back(0);
    patched.insert(patched.end(), bytes.begin() + kLen3 + 5, bytes.end());
    platform::WriteLE32(&patched[kExtension], platform::ReadLE32(&patched[kExtension]) + 5);
    // Both copies of the size have to follow the longer text, or the read could fail on the size
    // before it came to the attributes.
    platform::WriteLE32(&patched[148], platform::ReadLE32(&patched[kExtension]));
    CCostbookHeader read;
    int enciphered = 0;
    EXPECT_FALSE(ReadHeader(patched, read, enciphered));
}

TEST(CostbookHeader, EstimateArchiveHeader)
{
    CEstimateArchiveHeader header;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        header.Serialize(ar);
        // Closing the archive flushes its buffer into the file, so it must come before Detach.
        ar.Close();
    }
    std::vector<uint8_t> bytes = file.Detach();
    EXPECT_EQ(At(bytes, 0, 32), std::string("PVKEST\0\0", 8) + std::string(24, '.'));
    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive load(&in, CArchive::load);
    CEstimateArchiveHeader read;
    // Zeroing the bytes makes sure that IsValid judges what was loaded and not what the
    // constructor put there.
    read.m_bytes.fill(0);
    read.Serialize(load);
    EXPECT_TRUE(read.IsValid());
}

// A plain page file (version 0) is its page-file section alone; without a key an enciphered
// book cannot be read and counts as damaged.
TEST(PageFile, VersionZeroAndMissingKey)
{
    CTestCostbookWriter writer;
    writer.pages.push_back(MakeTestPage(1, 2));
    writer.pageFileOnly = true;
    TempFile pageFile("version0.pvk");
    ASSERT_TRUE(writer.Save(pageFile.Path()));
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService answers(prompt);
    CVarLenRecPageDoc doc(nullptr, 0);
    ASSERT_TRUE(doc.OnOpenDocument(pageFile.Path(), TRUE));
    EXPECT_EQ(doc.GetHeader().GetVersion(), 0);
    EXPECT_EQ(doc.GetPageIndex().GetAt(1), 1u);
    EXPECT_TRUE(prompt.Asked().empty());

    CTestCostbookWriter enciphered;
    enciphered.pages.push_back(MakeTestPage(1, 2));
    enciphered.encipher = true;
    TempFile book("nokey.cbk");
    ASSERT_TRUE(enciphered.Save(book.Path()));
    ::unsetenv("TOLVANE_PACKLIB_KEY");
    // The library is initialised again after the variable is gone, so that the next open runs
    // without a key.
    platform::packlib::GetPackLib()->InitPackLib();
    CTestCostbookDoc closed;
    EXPECT_FALSE(closed.OnOpenDocument(book.Path(), TRUE));
    // Restored before the next ASSERT, which would leave the test on failure and let later tests
    // run without the key.
    UseTestCipherKey();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "This costbook file appears to be damaged.");
    CTestCostbookDoc open;
    EXPECT_TRUE(open.OnOpenDocument(book.Path(), TRUE));
}
