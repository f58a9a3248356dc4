/*
 * Checks the user costbook file from its header bytes up to whole sessions of creating, opening,
 * editing, reverting and closing. Most tests build a file in memory, save it to the test's folder,
 * open it through CUserCostBook and compare the resulting bytes, chains or questions asked. The
 * record table ties these together: an entry gives the file position of a record's first user
 * record, which links to the next, and 0 means none. Changes are appended while a book is open and
 * closing compacts the file, so when a test reads the file matters. Later tests cover conversion
 * of older formats, damaged files and random bytes.
 */
#include "UserBookTestSupport.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "UserBookFuzz.h"

#include <random>

#include <cstring>

namespace ui = platform::ui;

namespace {

constexpr uint32_t kCode = 0x4321;

// Type and costs keep the defaults of TestUserRecord; a test that needs costs sets them itself.
TestUserRecord Text(uint16_t position, uint16_t sub, const std::string& text)
{
    TestUserRecord r;
    r.position = position;
    r.subPosition = sub;
    r.text = text;
    return r;
}

// The caller must make sure that four bytes exist from `at` on.
void Patch32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { platform::WriteLE32(&bytes[at], value); }

// The table follows the 266-byte header with four bytes per entry, so record 3 is found at 266 +
// 12 = 278. This works on plain files only, because an enciphered table has to be deciphered as a
// whole first.
uint32_t TableEntry(const std::vector<uint8_t>& bytes, uint32_t r) { return platform::ReadLE32(&bytes[266 + 4 * r]); }

// A user costbook file for kCode with one chain of three texts anchored to record 3.
std::vector<uint8_t> ThreeRecordBook(bool encipher = false)
{
    // Ten records need eleven table entries, as there is also an entry 0: 44 bytes, ending at
    // offset 310. The second chain, at record 7, shows whether work on record 3 leaves its
    // neighbours alone.
    return BuildTestUserBook("Book", kCode, 10,
                             {{3, {Text(1, 0, "before"), Text(2, 0, "instead"), Text(3, 0, "after")}},
                              {7, {Text(3, 0, "seven")}}},
                             encipher);
}

} // namespace

// ---- headers ----

TEST(UserBookHeader, NewVersion3HeaderBytes)
{
    CUserBookHeader header("Sample Book", 0x12345678, 10);
    const auto& b = header.Bytes();
    ASSERT_EQ(b.size(), 266u);
    // The length of 12 is given explicitly so that the comparison includes the terminator after
    // the 11 characters; without it the string would end at the zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 12), std::string("Sample Book\0", 12));
    for (size_t i = 12; i < 128; ++i) ASSERT_EQ(b[i], '.') << i;
    // Just the low 16 bits of the code are stored: 0x12345678 becomes 0x5678.
    EXPECT_EQ(platform::ReadLE32(&b[128]), 0x5678u);
    EXPECT_EQ(platform::ReadLE32(&b[132]), 10u);
    // The table offset is 0 in a fresh header; Create sets it to 266.
    EXPECT_EQ(platform::ReadLE32(&b[136]), 0u);
    EXPECT_FALSE(header.GetFileId().IsNull());
    for (size_t i = 156; i < 172; ++i) ASSERT_EQ(b[i], 0) << i;
    for (size_t i = 172; i < 236; ++i) ASSERT_EQ(b[i], '.') << i;
    EXPECT_TRUE(ParseCreationStamp(header.GetCreationStamp()).has_value()) << header.GetCreationStamp();
    // The stamp starts at 236, and a text such as "12/31/2026 23:59:58" has 19 characters, which
    // puts its terminator at 255.
    EXPECT_EQ(b[255], 0);
    EXPECT_EQ(b[256], '.');
    // These eight bytes run from 258 to 265 and so end the 266-byte header.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[258]), 8), std::string("UBK3\0...", 8));
    EXPECT_TRUE(header.IsValid());

    // An empty title is a terminator followed by filler, and without a code or file id the header
    // does not count as valid.
    CUserBookHeader empty;
    EXPECT_EQ(empty.Bytes()[0], 0);
    EXPECT_EQ(empty.Bytes()[1], '.');
    EXPECT_TRUE(empty.GetFileId().IsNull());
    EXPECT_FALSE(empty.IsValid());
}

// Fields must have their full width and the given separators, and the day must exist: 02/29 passes
// for 2024 but not for 2025, which is no leap year.
TEST(UserBookHeader, StampsParseWithoutLocale)
{
    struct Case {
        const char* stamp;
        bool valid;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };
    const Case cases[] = {
        {"12/31/2026 23:59:58", true, 2026, 12, 31, 23, 59, 58},
        {"02/29/2024 00:00:00", true, 2024, 2, 29, 0, 0, 0},
        {"01/02/1999 03:04:05", true, 1999, 1, 2, 3, 4, 5},
        {"02/29/2025 00:00:00", false},
        {"13/01/2026 10:00:00", false},
        {"04/31/2026 10:00:00", false},
        {"1/2/2026 1:02:03", false},
        {"12-31-2026 23:59:58", false},
        {"31.12.2026 23:59:58", false},
        {"12/31/2026 24:00:00", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto t = ParseCreationStamp(c.stamp);
        ASSERT_EQ(t.has_value(), c.valid) << c.stamp;
        // A refused stamp leaves `t` empty, so the fields below must not be read.
        if (!c.valid) continue;
        // tm counts years from 1900 and months from 0, hence the two corrections.
        EXPECT_EQ(t->tm_year + 1900, c.year) << c.stamp;
        EXPECT_EQ(t->tm_mon + 1, c.month) << c.stamp;
        EXPECT_EQ(t->tm_mday, c.day) << c.stamp;
        EXPECT_EQ(t->tm_hour, c.hour) << c.stamp;
        EXPECT_EQ(t->tm_min, c.minute) << c.stamp;
        EXPECT_EQ(t->tm_sec, c.second) << c.stamp;
        EXPECT_EQ(FormatCreationStamp(*t), c.stamp);
    }
    // The classic locale is passed in so that the short date does not depend on the machine's
    // settings.
    EXPECT_EQ(FormatCreationDate(*ParseCreationStamp("12/31/2026 23:59:58"), std::locale::classic()), "12/31/26");
}

TEST_F(UserBookTest, GenerationsAreToldApart)
{
    std::vector<uint8_t> v2Neither = BuildTestUserBookV2("Two", 0x2222, 4, {}, false);
    // Overwrites the version-2 mark with one that is neither the plain nor the enciphered form, so
    // the file must not be taken for version 2.
    std::memcpy(&v2Neither[138], "UBK2X\0\0\0", 8);
    std::array<uint8_t, 128> longTitle;
    // Fills all 128 title bytes, leaving no terminator to stop at.
    longTitle.fill('T');
    std::vector<uint8_t> v1 = BuildTestUserBookV1(longTitle, 0x1111, 4, {});
    // One byte less than the 146-byte version-1 header, so the file is too short even for the
    // oldest format.
    std::vector<uint8_t> short145(v1.begin(), v1.begin() + 145);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool v3;
        int v3Enciphered;
        bool v2;
        int v2Enciphered;
        bool v1;
        uint32_t code;
    };
    const Case cases[] = {
        {"v3 plain", BuildTestUserBook("Three", 0x3333, 4, {}, false), true, 0, false, 0, false, 0x3333},
        {"v3 enciphered", BuildTestUserBook("Three", 0x3333, 4, {}, true), true, 1, false, 0, false, 0x3333},
        {"v2 plain", BuildTestUserBookV2("Two", 0x2222, 4, {}, false), false, 0, true, 0, false, 0x2222},
        {"v2 enciphered", BuildTestUserBookV2("Two", 0x2222, 4, {}, true), false, 0, true, 1, false, 0x2222},
        {"v2 magic neither", v2Neither, false, 0, false, 0, false, 0},
        {"v1", v1, false, 0, false, 0, true, 0x1111},
        {"145 bytes", short145, false, 0, false, 0, false, 0},
    };
    // Each file goes through all three format checks, which shows that a format is accepted by its
    // own check and also refused by the other two.
    for (const Case& c : cases) {
        const std::string path = Path("probe.ubk");
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SaveBytes(path, c.bytes));
        CFile file(path, CFile::modeRead);
        CUserBookHeader current;
        int enciphered = -1;
        EXPECT_EQ(CUserCostBook::IsCurrentFormat(file, current, enciphered), c.v3);
        // The flag is compared only for a recognised file, as its value has no meaning for the
        // others.
        if (c.v3) {
            EXPECT_EQ(enciphered, c.v3Enciphered);
        }
        CUserBookHeaderV2 second;
        // The version-2 header is read from the current position, which the check before may have
        // moved.
        file.SeekToBegin();
        EXPECT_EQ(second.ReadEncrypted(file, enciphered), c.v2);
        if (c.v2) {
            EXPECT_EQ(enciphered, c.v2Enciphered);
            EXPECT_EQ(second.GetTitle(), "Two");
            EXPECT_TRUE(second.IsValid());
        }
        UserBookHeaderV1 first;
        EXPECT_EQ(CUserCostBook::IsVersion1File(file, first), c.v1);
        file.Close();
        // An unrecognised file reports code 0, the same answer as for a missing file further down.
        EXPECT_EQ(CUserCostBook::GetFileBookCode(path), c.code);
        EXPECT_EQ(CUserCostBook::FileMatchesBook(path, c.code), true);
    }
    // The version-1 title without a terminator is carried over as 127 characters.
    UserBookHeaderV1 first;
    std::copy(v1.begin(), v1.begin() + 146, first.bytes.begin());
    // The new title field is also 128 bytes, and one of them is needed for the terminator: 128
    // characters become 127.
    EXPECT_EQ(CUserBookHeader(first).GetTitle(), std::string(127, 'T'));
    EXPECT_EQ(CUserCostBook::GetFileBookCode(Path("missing.ubk")), 0u);
}

// ---- create, open, write back ----

TEST_F(UserBookTest, CreateWritesHeaderAndEmptyTable)
{
    const std::string path = Path("new.ubk");
    {
        // The inner block ends the book's life, so the file is closed before its bytes are read.
        CUserCostBook book;
        ASSERT_TRUE(book.Create(path, "Sample Book", 0x12345678, 10));
        EXPECT_EQ(book.GetHeader().GetRecordTableOffset(), 266u);
        EXPECT_FALSE(book.IsEnciphered());
        EXPECT_EQ(book.GetBackupPath(), Path("new.SAV"));
        EXPECT_FALSE(book.GetCreationDate().empty());
    }
    std::vector<uint8_t> bytes = LoadBytes(path);
    // Records 0 to 10 take eleven entries, making 266 + 44 = 310 bytes.
    ASSERT_EQ(bytes.size(), 266u + 4 * 11);
    for (uint32_t r = 0; r <= 10; ++r) EXPECT_EQ(TableEntry(bytes, r), 0u);
    EXPECT_EQ(platform::ReadLE32(&bytes[128]), 0x5678u);
    EXPECT_EQ(platform::ReadLE32(&bytes[136]), 266u);
    // The backup is already made at creation and is identical to the new file.
    EXPECT_EQ(LoadBytes(Path("new.SAV")), bytes);

    // Asked and answered Yes: enciphered, and opened again as such.
    services.encipher = true;
    CUserCostBook enciphered;
    ASSERT_TRUE(enciphered.Create(Path("secret.ubk"), "Secret", 7, 3));
    EXPECT_TRUE(enciphered.IsEnciphered());
    ASSERT_TRUE(enciphered.Close());
    CUserCostBook reopened;
    ASSERT_TRUE(reopened.Open(Path("secret.ubk"), 7));
    EXPECT_TRUE(reopened.IsEnciphered());
    EXPECT_EQ(reopened.GetHeader().GetTitle(), "Secret");
}

TEST_F(UserBookTest, CreateNeverTruncatesWithoutReplace)
{
    const std::string path = Path("mine.ubk");
    const std::vector<uint8_t> original = ThreeRecordBook();
    ASSERT_TRUE(SaveBytes(path, original));
    CUserCostBook refused;
    // Without the fifth argument an existing file is refused, stays byte for byte the same and
    // leaves the book unopened.
    EXPECT_FALSE(refused.Create(path, "Other", 9, 5));
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(LoadBytes(path), original);

    CUserCostBook replaced;
    ASSERT_TRUE(replaced.Create(path, "Other", 9, 5, true));
    // Five records give six entries, 266 + 24 = 290 bytes, so nothing of the old chains remains.
    EXPECT_EQ(LoadBytes(path).size(), 266u + 4 * 6);
    EXPECT_EQ(Files(), (std::set<std::string>{"mine.ubk", "mine.SAV"}));
}

TEST_F(UserBookTest, OpenChecksBookCodeAndMakesBackups)
{
    ASSERT_TRUE(SaveBytes(Path("a.ubk"), ThreeRecordBook()));
    CUserCostBook wrong;
    // The code is checked before anything is written: a refused file gets one message and no
    // backup.
    EXPECT_FALSE(wrong.Open(Path("a.ubk"), kCode + 1));
    EXPECT_EQ(Asked(IDS_UBK_WRONG_BOOK), 1);
    EXPECT_FALSE(wrong.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(Path("a.SAV")));

    CUserCostBook book;
    ASSERT_TRUE(book.Open(Path("a.ubk"), 0x10000 | kCode)); // only the low 16 bits count
    EXPECT_EQ(LoadBytes(Path("a.SAV")), LoadBytes(Path("a.ubk")));

    ASSERT_TRUE(SaveBytes(Path("b.SAV"), ThreeRecordBook()));
    CUserCostBook sav;
    ASSERT_TRUE(sav.Open(Path("b.SAV"), kCode));
    // The usual backup name would be the opened file itself here, so another extension is used.
    EXPECT_EQ(sav.GetBackupPath(), Path("b.SV$"));
    EXPECT_TRUE(std::filesystem::exists(Path("b.SV$")));
}

TEST_F(UserBookTest, ChangedMiddleRecordIsAppendedAndNeighboursRelinked)
{
    for (bool encipher : {false, true}) {
        SCOPED_TRACE(encipher ? "enciphered" : "plain");
        const std::string path = Path(encipher ? "e.ubk" : "p.ubk");
        ASSERT_TRUE(SaveBytes(path, ThreeRecordBook(encipher)));
        CParagraphDoc doc;
        CUserCostBook book;
        ASSERT_TRUE(book.Open(path, kCode));
        std::unique_ptr<CParagraph> p(MakeBookParagraph(3, "costbook", &doc));
        std::unique_ptr<CParagraphList> shown(book.LoadRecordChanges(p.get(), &doc));
        ASSERT_TRUE(shown);
        CUserBookRecList* list = book.FindRecordList(3);
        ASSERT_EQ(list->GetCount(), 3);
        // Positions are noted before the change, to prove later that the first and last records
        // did not move.
        const uint32_t first = list->GetAt(0)->m_filePosition, last = list->GetAt(2)->m_filePosition;
        const uint32_t entry = book.GetRecordTable().GetAt(3);
        // The old end of the file is where the changed record must land.
        const uint64_t end = std::filesystem::file_size(path);

        // The replacement is edited through the costbook paragraph that shows it.
        ASSERT_TRUE(p->IsContinuation());
        p->SetText("edited");
        ASSERT_TRUE(book.CommitParagraphEdit(p.get()));
        ASSERT_TRUE(book.WriteRecordList(*list));
        // The changed record moves to the end while its neighbours stay put. The table entry also
        // keeps its value, as it points to the first record, not the middle one.
        EXPECT_EQ(list->GetAt(1)->m_filePosition, end);
        EXPECT_EQ(list->GetAt(0)->m_filePosition, first);
        EXPECT_EQ(list->GetAt(2)->m_filePosition, last);
        EXPECT_EQ(book.GetRecordTable().GetAt(3), entry);

        // The book still has the file open, so the reader must not deny sharing.
        CFile reader(path, CFile::modeRead | CFile::shareDenyNone);
        CUserBookRec head, middle, tail;
        head.ReadAt(reader, first, encipher);
        middle.ReadAt(reader, static_cast<uint32_t>(end), encipher);
        tail.ReadAt(reader, last, encipher);
        // Both neighbours were rewritten in place to point to the new copy, which in turn links
        // back to them. Missing either side would leave the chain broken in one direction.
        EXPECT_EQ(head.m_next, end);
        EXPECT_EQ(middle.m_previous, first);
        EXPECT_EQ(middle.m_next, last);
        EXPECT_EQ(middle.m_text, "edited");
        EXPECT_EQ(tail.m_previous, end);
        reader.Close();

        for (POSITION pos = shown->GetHeadPosition(); pos;) {
            CParagraph* q = shown->GetNext(pos);
            // The merged list contains `p` itself, which the unique_ptr already owns; deleting it
            // here too would free it twice.
            if (q != p.get()) delete q;
        }
        ASSERT_TRUE(book.Close());
        // No dead space after closing: header, table and one copy of every record.
        auto chains = ReadAllChains(path);
        ASSERT_TRUE(chains);
        EXPECT_EQ(std::get<2>((*chains)[3][1]), "edited");
        CFile closed(path, CFile::modeRead);
        CUserBookHeader header;
        int enciphered = 0;
        ASSERT_TRUE(CUserCostBook::IsCurrentFormat(closed, header, enciphered));
        EXPECT_EQ(enciphered, encipher ? 1 : 0);
        CRecordIndex table;
        ASSERT_TRUE(table.Load(closed, 266, 10, encipher));
        // Adds up header, table and the stored size of the records in both chains. The old copy of
        // the edited record would make the file longer than this, so equality shows that
        // compaction removed it.
        uint64_t size = 266 + 4 * 11;
        for (uint32_t r : {3u, 7u}) {
            auto records = CUserCostBook::ReadRecordList(r, closed, table, false, encipher);
            ASSERT_TRUE(records);
            for (int i = 0; i < records->GetCount(); ++i) size += records->GetAt(i)->m_storedSize;
        }
        EXPECT_EQ(closed.GetLength(), size);
        // Temporary files are told by a leading dot in their name.
        for (const auto& name : Files()) EXPECT_NE(name[0], '.') << "a temporary was left: " << name;
    }
}

TEST_F(UserBookTest, RevertRestoresOpenTimeBytes)
{
    const std::string path = Path("r.ubk");
    const std::vector<uint8_t> original = ThreeRecordBook();
    ASSERT_TRUE(SaveBytes(path, original));
    CParagraphDoc doc;
    CUserCostBook book;
    ASSERT_TRUE(book.Open(path, kCode));
    std::unique_ptr<CParagraph> p(MakeBookParagraph(5, "costbook five", &doc));
    ASSERT_TRUE(book.ReplaceParagraph(p.get()));
    ASSERT_TRUE(book.WriteAllRecordLists()); // written into the file while attached
    // Confirms that the write did change the file; otherwise the comparison after Revert would
    // prove nothing.
    EXPECT_NE(LoadBytes(path), original);
    ASSERT_TRUE(book.Revert());
    EXPECT_EQ(LoadBytes(path), original);
    // Revert also detaches the paragraphs: the one that was a replacement is a plain costbook
    // paragraph again.
    EXPECT_FALSE(p->IsContinuation());
}

// Two records differ in type alone, 0 and 9. Both have a cost set in memory, but type 0 stores
// just a zero flag at offset 22 and drops the value, while type 9 stores a 1 and gets 5.0 back on
// reading.
TEST_F(UserBookTest, TypeWithoutCostsIsStoredWithoutCostRecord)
{
    CUserBookRec text(2, 0, 0, "abc", nullptr, nullptr, 4, 0, 0);
    text.m_costs.UnitMaterial = 5.0;
    std::vector<uint8_t> bytes = text.StoredBytes(false);
    ASSERT_EQ(bytes.size(), 18u + 4 + 1 + 1);
    EXPECT_EQ(bytes[22], 0); // has-costs
    CUserBookRec cost(2, 0, 9, "abc", nullptr, nullptr, 4, 0, 0);
    cost.m_costs.UnitMaterial = 5.0;
    std::vector<uint8_t> costBytes = cost.StoredBytes(false);
    EXPECT_EQ(costBytes[22], 1);
    CMemFile file(costBytes.data(), static_cast<UINT>(costBytes.size()));
    CUserBookRec back;
    back.ReadFrom(file, false);
    EXPECT_EQ(back.m_costs.UnitMaterial.GetValue(), 5.0);
    // Reading sets the stored size to the number of bytes taken, which the size check after
    // compaction relies on.
    EXPECT_EQ(back.m_storedSize, costBytes.size());
}

// ---- conversion ----

TEST_F(UserBookTest, Version1ConvertsToReplacements)
{
    // Keyed by record number, so a version-1 record has at most one user text and no position of
    // its own.
    std::map<uint32_t, TestUserRecord> records;
    TestUserRecord cost = Text(0, 0, "old cost line");
    cost.type = 9;
    cost.unitMaterial = 12.5;
    records[2] = cost;
    records[5] = Text(0, 0, "old text");
    const std::vector<uint8_t> old = BuildTestUserBookV1(TestTitleBytes("Old Book"), kCode, 8, records);
    ASSERT_TRUE(SaveBytes(Path("old.ubk"), old));
    // Answers must be queued before Open, which asks during the call.
    prompt.Answer(ui::IDYES);
    CUserCostBook book;
    ASSERT_TRUE(book.Open(Path("old.ubk"), kCode));
    EXPECT_EQ(Asked(IDS_UBK_OLD_FORMAT), 1);
    // The question must tell the user under which name the old file will be kept.
    EXPECT_NE(prompt.Asked()[0].text.find(Path("old.uv1")), std::string::npos);
    EXPECT_EQ(Asked(IDS_UBK_CONVERTED), 1);
    EXPECT_EQ(LoadBytes(Path("old.uv1")), old);
    EXPECT_EQ(book.GetHeader().GetTitle(), "Old Book");
    EXPECT_EQ(book.GetHeader().GetRecordTableOffset(), 266u);
    EXPECT_FALSE(book.IsEnciphered());
    book.Close();

    CFile file(Path("old.ubk"), CFile::modeRead);
    CRecordIndex table;
    ASSERT_TRUE(table.Load(file, 266, 8, false));
    auto list = CUserCostBook::ReadRecordList(2, file, table, false, false);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 1);
    const CUserBookRec* r = list->GetAt(0);
    // The single old text becomes a replacement, (2,0), because version 1 has no way to say before
    // or after.
    EXPECT_EQ(r->m_position, 2);
    EXPECT_EQ(r->m_subPosition, 0);
    EXPECT_EQ(r->m_text, "old cost line");
    EXPECT_EQ(r->m_costs.UnitMaterial.GetValue(), 12.5);
    EXPECT_EQ(r->GetAttributes(), nullptr);
    EXPECT_TRUE(CUserCostBook::ReadRecordList(5, file, table, false, false));
    // Record 3 had no user text, so there is no list for it.
    EXPECT_FALSE(CUserCostBook::ReadRecordList(3, file, table, false, false));

    // A ".uv1" name keeps the old file as ".uv2".
    ASSERT_TRUE(SaveBytes(Path("x.uv1"), old));
    // Drops the earlier questions and answers, so that the second conversion starts fresh.
    prompt.Clear();
    prompt.Answer(ui::IDYES);
    CUserCostBook other;
    ASSERT_TRUE(other.Open(Path("x.uv1"), kCode));
    EXPECT_EQ(LoadBytes(Path("x.uv2")), old);
}

TEST_F(UserBookTest, EncipheredVersion2StaysEnciphered)
{
    // The gap before (3,4) is deliberate: conversion and the compaction at close must carry
    // sub-positions over unchanged rather than number them again.
    TestUserChains chains = {{1, {Text(1, 0, "first"), Text(2, 0, "second"), Text(3, 4, "third")}},
                             {6, {Text(2, 0, "six")}}};
    const std::vector<uint8_t> old = BuildTestUserBookV2("Two", kCode, 8, chains, true);
    ASSERT_TRUE(SaveBytes(Path("two.ubk"), old));
    prompt.Answer(ui::IDYES);
    CUserCostBook book;
    ASSERT_TRUE(book.Open(Path("two.ubk"), kCode));
    EXPECT_TRUE(book.IsEnciphered());
    // Version 2 files are kept under the same ".uv1" extension as version 1 files.
    EXPECT_EQ(LoadBytes(Path("two.uv1")), old);
    book.Close();
    auto read = ReadAllChains(Path("two.ubk"));
    ASSERT_TRUE(read);
    ChainTexts expected = {{1, {{1, 0, "first"}, {2, 0, "second"}, {3, 4, "third"}}}, {6, {{2, 0, "six"}}}};
    EXPECT_EQ(*read, expected);
}

TEST_F(UserBookTest, ConversionRefusedOrFailedLeavesTheOldFile)
{
    const std::vector<uint8_t> old = BuildTestUserBookV2("Two", kCode, 8, {{1, {Text(2, 0, "x")}}}, false);
    const std::string path = Path("two.ubk");
    ASSERT_TRUE(SaveBytes(path, old));

    prompt.Answer(ui::IDNO);
    CUserCostBook refused;
    EXPECT_FALSE(refused.Open(path, kCode));
    EXPECT_EQ(LoadBytes(path), old);
    // Declining leaves neither a backup nor a temporary file behind.
    EXPECT_EQ(Files(), std::set<std::string>{"two.ubk"});

    // A write that fails part way through the conversion.
    prompt.Clear();
    prompt.Answer(ui::IDYES);
    // Lets the conversion begin and then fail, the case in which a half-written file could be left
    // over.
    files.budget = 2;
    CUserCostBook failed;
    EXPECT_FALSE(failed.Open(path, kCode));
    // Lifted again so that the third attempt below is stopped by the failing renames and not by
    // this limit.
    files.budget = -1;
    EXPECT_EQ(Asked(IDS_UBK_CONVERT_FAILED), 1);
    EXPECT_EQ(LoadBytes(path), old);
    EXPECT_EQ(Files(), std::set<std::string>{"two.ubk"});

    prompt.Clear();
    prompt.Answer(ui::IDYES);
    files.failRenames = true;
    CUserCostBook unrenamed;
    EXPECT_FALSE(unrenamed.Open(path, kCode));
    EXPECT_EQ(Asked(IDS_UBK_RENAME_FAILED), 1);
    EXPECT_EQ(LoadBytes(path), old);
}

// ---- damage ----

TEST_F(UserBookTest, DamagedChainsAreRefused)
{
    CParagraphDoc doc;
    // A damage function changes the bytes of an intact ThreeRecordBook before it is saved. It is a
    // plain function pointer, so the lambdas cannot capture anything and must find their offsets
    // in the bytes.
    struct Case {
        const char* name;
        bool encipher;
        void (*damage)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"loop", false,
         [](std::vector<uint8_t>& b) {
             // The last record of record 3's chain points back at the first.
             uint32_t first = TableEntry(b, 3);
             // The link to the next record is at offset 8 of a stored plain record, so following
             // it twice from the table entry leads to the third.
             uint32_t second = platform::ReadLE32(&b[first + 8]);
             uint32_t third = platform::ReadLE32(&b[second + 8]);
             Patch32(b, third + 8, first);
         }},
        {"self loop", false, [](std::vector<uint8_t>& b) { Patch32(b, TableEntry(b, 3) + 8, TableEntry(b, 3)); }},
        {"huge L", true,
         [](std::vector<uint8_t>& b) {
             uint8_t length[4];
             // A length so close to the 32-bit limit that adding 16 wraps round to 0, which a
             // simple check of position plus length would let through.
             platform::WriteLE32(length, 0xFFFFFFF0u);
             // The length is enciphered on its own as four bytes, so it can be replaced without
             // touching the rest of the record.
             DocumentCipher::EncryptBuffer(length, 4);
             // The table is enciphered as one buffer of (N + 1) x 4 bytes.
             std::vector<uint8_t> table(b.begin() + 266, b.begin() + 266 + 44);
             DocumentCipher::DecryptBuffer(table.data(), 44);
             // Byte 12 of the deciphered copy is the entry of record 3, four bytes for each of
             // entries 0 to 2 before it. The table in the file stays enciphered and unchanged.
             std::memcpy(&b[platform::ReadLE32(&table[12])], length, 4);
         }},
        {"other record number", false, [](std::vector<uint8_t>& b) { Patch32(b, TableEntry(b, 3), 7); }},
        {"record over the table", false, [](std::vector<uint8_t>& b) { Patch32(b, 266 + 4 * 3, 266); }},
        {"entry past the end", false, [](std::vector<uint8_t>& b) { Patch32(b, 266 + 4 * 3, 0x7FFFFFF0u); }},
        {"truncated record", false, [](std::vector<uint8_t>& b) { b.resize(TableEntry(b, 7) - 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = ThreeRecordBook(c.encipher);
        c.damage(bytes);
        const std::string path = Path("damaged.ubk");
        ASSERT_TRUE(SaveBytes(path, bytes));
        prompt.Clear();
        CUserCostBook book;
        // Opening succeeds with all of these files, since the damage comes to light only when the
        // chain of record 3 is read.
        ASSERT_TRUE(book.Open(path, kCode));
        std::unique_ptr<CParagraph> p(MakeBookParagraph(3, "costbook", &doc));
        // A damaged chain gives no paragraphs at all, not the part before the damage: one message,
        // an unchanged costbook paragraph and no loaded list.
        EXPECT_EQ(book.LoadRecordChanges(p.get(), &doc), nullptr);
        EXPECT_EQ(Asked(IDS_UBK_CORRUPT), 1);
        EXPECT_FALSE(p->IsContinuation());
        EXPECT_EQ(book.GetLoadedLists().GetCount(), 0);
        // Compaction keeps a file whose chain does not read as it is.
        const std::vector<uint8_t> before = LoadBytes(path);
        book.Close();
        EXPECT_EQ(LoadBytes(path), before);
        EXPECT_EQ(Asked(IDS_UBK_COMPACT_FAILED), 1);
    }

    // A record count beyond the file: the table does not fit and the open fails.
    std::vector<uint8_t> bytes = ThreeRecordBook();
    // Offset 132 holds the record count. With this value, adding one for entry 0 wraps to 0 in 32
    // bits, and a table of no entries would seem to fit.
    Patch32(bytes, 132, 0xFFFFFFFFu);
    ASSERT_TRUE(SaveBytes(Path("n.ubk"), bytes));
    CUserCostBook book;
    EXPECT_FALSE(book.Open(Path("n.ubk"), kCode));
    // The same check without the wrap: 0x1000000 entries of four bytes make 64 MiB, far more than
    // the file has.
    Patch32(bytes, 132, 0x00FFFFFFu);
    ASSERT_TRUE(SaveBytes(Path("n.ubk"), bytes));
    EXPECT_FALSE(book.Open(Path("n.ubk"), kCode));
    // A table inside the header would be written over it at close.
    bytes = ThreeRecordBook();
    // Offset 136 holds the table position, and 100 lies inside the 266-byte header.
    Patch32(bytes, 136, 100);
    ASSERT_TRUE(SaveBytes(Path("n.ubk"), bytes));
    EXPECT_FALSE(book.Open(Path("n.ubk"), kCode));
    // The refused open must not have written anything to the file.
    EXPECT_EQ(LoadBytes(Path("n.ubk")), bytes);
    EXPECT_FALSE(book.IsOpen());
}

// Feeds the reader whole files, shortened ones and altered ones. Results are compared for the
// intact seeds alone; for the rest it is enough that the call returns.
TEST(UserBookFuzzReplay, ReaderSurvivesDamagedBytes)
{
    const auto seeds = UserCostbookSeeds();
    ASSERT_EQ(seeds.size(), 5u);
    const int expected[] = {3, 3, 3, 3, 0}; // user paragraphs besides the costbook ones
    for (size_t s = 0; s < seeds.size(); ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint8_t>& bytes = seeds[s];
        EXPECT_EQ(FuzzUserCostbook(bytes.data(), bytes.size()), expected[s]);
        // Cuts the file at every third length from 0 up, so that it ends inside many different
        // fields.
        for (size_t n = 0; n < bytes.size(); n += 3) FuzzUserCostbook(bytes.data(), n);
        // A fixed seed, set anew for each file, makes a failing round repeatable.
        std::mt19937 random(11);
        for (int round = 0; round < 100; ++round) {
            std::vector<uint8_t> changed = bytes;
            // The three places may coincide, so a round changes at most three bytes.
            for (int k = 0; k < 3; ++k) changed[random() % changed.size()] = static_cast<uint8_t>(random());
            FuzzUserCostbook(changed.data(), changed.size());
        }
    }
}

TEST(UserBookServices, EncipherQuestionFollowsTheMachineSetting)
{
    class Machine : public CTestDocumentServices {
    public:
        int GetMachineProfileInt(const std::string& section, const std::string& entry, int def) const override
        {
            // Answers for this one entry and returns the caller's default for others, so the test
            // does not depend on the real machine's settings.
            return section == "Settings" && entry == "CreateUBKFormat" ? setting : def;
        }
        int setting = 0;
    } services;
    ui::ScriptedPrompt prompt;
    ui::ScopedPromptService scope(prompt);
    // With the setting at 0 the answer is no and the user is not asked.
    EXPECT_FALSE(services.AskCreateEncryptedUserBook());
    EXPECT_TRUE(prompt.Asked().empty());
    services.setting = 1;
    prompt.Answer(ui::IDNO);
    EXPECT_FALSE(services.AskCreateEncryptedUserBook());
    prompt.Answer(ui::IDYES);
    EXPECT_TRUE(services.AskCreateEncryptedUserBook());
    // Two questions in all, one for each call made with the setting at 1; the first call added
    // none.
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text, "Create Encrypted UBK?");
}
