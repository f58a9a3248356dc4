/*
 * Builds small costbooks with a test writer, opens them as documents and compares what the page
 * index, record loader and labor table return with what the writer recorded. Damaged books come
 * from the same writer, with a count, an offset or the length changed before it saves. A scripted
 * prompt stands in for the message boxes, so a test can check which messages an open raised. The
 * table, memory file and fuzz tests work on byte buffers and need no file on disk.
 */
#include "TestSupport.h"

#include "CostbookFuzz.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/CostDocuments.h"
#include "platform/ui/ui.h"

#include <fstream>
#include <functional>
#include <random>

namespace {

// Pages 1, 2 and 4 (page 3 missing), and two labor records of crew "AA".
CTestCostbookWriter SampleBook(bool encipher)
{
    CTestCostbookWriter writer;
    writer.encipher = encipher;
    writer.pages = {MakeTestPage(1, 2), MakeTestPage(2, 3), MakeTestPage(4, 1)};
    // Rates are whole ten-thousandths, so 123456 means 12.3456. The repeated "AA" has different
    // values in each record, which lets a test tell which of the two a search returned.
    writer.labor = {{"AA", "Carpenter", 123456}, {"BB", "Laborer", 200000}, {"AA", "Carpenter foreman", 234567}};
    return writer;
}

// Keeps the writer beside the document so that tests can compare against its record numbers after
// Open. Members are destroyed in reverse order, so the document goes before the TempFile it was
// opened from.
struct OpenedBook {
    CTestCostbookWriter writer;
    TempFile file;
    CTestCostbookDoc doc;
    platform::ui::ScriptedPrompt prompt;

    OpenedBook(CTestCostbookWriter w, const std::string& name) : writer(std::move(w)), file(name) {}
    BOOL Open()
    {
        // The scripted prompt is installed only while Open runs, but it is a member, so the
        // messages it collected can still be read afterwards.
        platform::ui::ScopedPromptService answers(prompt);
        writer.Save(file.Path());
        return doc.OnOpenDocument(file.Path(), TRUE);
    }
};

} // namespace

TEST(CostbookContainer, OpensAPlainAndAnEncipheredBook)
{
    for (bool encipher : {false, true}) {
        SCOPED_TRACE(encipher);
        OpenedBook book(SampleBook(encipher), encipher ? "sample_enc.cbk" : "sample.cbk");
        ASSERT_TRUE(book.Open());
        EXPECT_TRUE(book.prompt.Asked().empty());
        EXPECT_EQ(book.doc.IsEnciphered(), encipher);
        EXPECT_EQ(book.doc.GetCostbookHeader().GetLongTitle(), "Test Costbook");
        EXPECT_EQ(book.doc.GetCostbookHeader().Book().GetBookCode(), 4711);

        // The tables are plain in memory whatever the file holds.
        const auto& first = book.writer.firstRecordOfPage;
        const CPageRecordIndex& index = book.doc.GetPageIndex();
        // The table is indexed by page number, so pages up to 4 need five slots, counting slot 0.
        // The missing page 3 keeps its slot with the value 0.
        ASSERT_EQ(index.GetCount(), 5u);
        EXPECT_EQ(index.GetAt(1), first.at(1));
        EXPECT_EQ(index.GetAt(2), first.at(2));
        EXPECT_EQ(index.GetAt(3), 0u);
        EXPECT_EQ(index.GetAt(4), first.at(4));
        // Record numbers start at 1, which makes the table one entry longer than the number of
        // records.
        EXPECT_EQ(index.Records().GetCount(), book.writer.recordTotal + 1);

        // Records come back through the block cipher of an enciphered book.
        CCostBookRec rec;
        ASSERT_TRUE(book.doc.LoadRecord(first.at(2) + 1, rec));
        EXPECT_EQ(rec.m_type, 0);
        EXPECT_EQ(rec.m_tag, "TEXT");
        EXPECT_EQ(rec.m_data, "Page 2 line 1");
        // The caller owns the paragraph that CreateParagraph returns, even though its owner is set
        // to the document.
        std::unique_ptr<CParagraph> paragraph(rec.CreateParagraph(&book.doc));
        EXPECT_EQ(paragraph->GetText(), "Page 2 line 1");
        EXPECT_EQ(paragraph->GetOwner(), &book.doc);

        LaborTable labor;
        ASSERT_TRUE(book.doc.LoadLabor(labor));
        ASSERT_NE(labor.Find("AA"), nullptr);
        // With two "AA" records, Find returns the first and Lookup the second. The code is
        // compared with case, so "aa" finds nothing.
        EXPECT_EQ(labor.Find("AA")->GetDescription(), "Carpenter");
        EXPECT_EQ(labor.Find("aa"), nullptr);
        LaborRecord record;
        ASSERT_TRUE(labor.Lookup("AA", record));
        EXPECT_EQ(record.description, "Carpenter foreman");
        // Lookup returns the scaled rate, 234567 * 0.0001 = 23.4567, while the record from Find
        // still holds the stored whole number and has to be scaled by the caller.
        EXPECT_DOUBLE_EQ(record.rate, 23.4567);
        ASSERT_TRUE(labor.Lookup("BB", record));
        EXPECT_DOUBLE_EQ(record.rate, 20.0);
        EXPECT_FALSE(labor.Lookup("CC", record));
        EXPECT_DOUBLE_EQ(labor.Find("AA")->rate * 0.0001, 12.3456);
    }
}

TEST(CostbookContainer, SpansAndPagesOfRecords)
{
    OpenedBook book(SampleBook(false), "spans.cbk");
    ASSERT_TRUE(book.Open());
    const auto& first = book.writer.firstRecordOfPage;
    const CPageRecordIndex& index = book.doc.GetPageIndex();
    const uint32_t total = book.writer.recordTotal;

    // A page reads up to and including the next existing page's first record; the last page
    // to the last record; a missing page has none.
    EXPECT_EQ(index.GetRecordSpan(1), first.at(2) - first.at(1));
    // Page 3 is skipped when looking for the end, so page 2 runs up to page 4. If page 2 began at
    // record 4 and page 4 at record 8, the span would be 4.
    EXPECT_EQ(index.GetRecordSpan(2), first.at(4) - first.at(2));
    EXPECT_EQ(index.GetRecordSpan(3), -1);
    EXPECT_EQ(index.GetRecordSpan(4), total - first.at(4));
    EXPECT_EQ(index.GetRecordSpan(99), -1);

    struct Case {
        uint32_t record;
        uint32_t page;
    };
    // The cases sit on both sides of each page boundary: a page's first record belongs to that
    // page and the record before it to the previous used page. A number beyond the last record
    // still gives the last page.
    const Case cases[] = {
        {first.at(2), 2},      {first.at(2) - 1, 1}, {first.at(1), 1}, {first.at(4) - 1, 2},
        {first.at(4), 4},      {total, 4},           {total + 50, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(book.doc.PageOfRecord(c.record), c.page) << c.record;
    // Spans include the next page's first record, so that record fits two pages. FindPageOfRecord
    // returns the earlier one, here 1, where PageOfRecord returns 2 for the same record.
    EXPECT_EQ(index.FindPageOfRecord(first.at(2)), 1u);
    EXPECT_EQ(index.FindPageOfRecord(first.at(4)), 2u); // page 3 never appeared
    EXPECT_EQ(index.FindPageOfRecord(total + 50), 4u);

    // Records outside the table, and record 0, are never read (the header is no record).
    CCostBookRec rec;
    EXPECT_FALSE(book.doc.LoadRecord(0, rec));
    EXPECT_FALSE(book.doc.LoadRecord(total + 1, rec));
    // SeekRecord throws for the same record number that LoadRecord refuses by returning false, so
    // callers must handle the two differently.
    EXPECT_THROW(book.doc.SeekRecord(total + 1), CFileException);
    EXPECT_TRUE(book.doc.LoadRecord(total, rec));
}

TEST(CostbookContainer, OutOfOrderPagesNeverWrap)
{
    CTestCostbookWriter writer = SampleBook(false);
    std::swap(writer.pages[0], writer.pages[2]); // page 4 first in the file, then 2, then 1
    OpenedBook book(std::move(writer), "order.cbk");
    ASSERT_TRUE(book.Open());
    const CPageRecordIndex& index = book.doc.GetPageIndex();
    for (uint32_t page = 0; page < index.GetCount(); ++page) {
        // Here page 1 starts after page 2 in the file. An unsigned 32-bit difference such as 2 - 5
        // would wrap to 4294967293, which the bound below would catch.
        int64_t span = index.GetRecordSpan(page);
        EXPECT_LE(span, static_cast<int64_t>(book.writer.recordTotal)) << page;
        // A negative span means that the page has no records to read, so there is no end to check.
        if (span >= 0) {
            EXPECT_LE(index.GetAt(page) + span, book.writer.recordTotal) << page;
        }
    }
    // Page 4 has the highest number but is not last in the file. Its span ends at page 2, whose
    // records follow it, and not at the last record.
    EXPECT_EQ(index.GetRecordSpan(4), book.writer.firstRecordOfPage.at(2) - book.writer.firstRecordOfPage.at(4));
}

TEST(CostbookContainer, AllZeroPageTableRaisesTheUserException)
{
    CTestCostbookWriter writer = SampleBook(false);
    writer.zeroPageTable = true;
    OpenedBook book(std::move(writer), "zero.cbk");
    // A table of zeros does not stop the book from opening. The exception comes only when a lookup
    // needs a first used page and finds none.
    ASSERT_TRUE(book.Open());
    EXPECT_THROW(book.doc.GetPageIndex().GetFirstUsed(), CUserException);
    EXPECT_THROW(book.doc.PageOfRecord(1), CUserException);
}

// Lies about counts and offsets, truncation and mixed encipherment: the open fails with
// message 126 and reads nothing outside the file.
TEST(CostbookContainer, DamagedTablesShowMessage126)
{
    struct Case {
        const char* name;
        // A function instead of a fixed value, because one case must first build the book to know
        // its size before cutting two bytes off.
        std::function<void(CTestCostbookWriter&)> damage;
    };
    // The counts sit at 32-bit limits. With n + 1 entries of four bytes, as in CPageIndex, a count
    // of 0x3FFFFFFF needs 2^32 bytes, which is 0 in 32 bits, and 0xFFFFFFFF + 1 entries is already
    // 0. A size check done in 32 bits would let both pass.
    const Case cases[] = {
        {"page count past the end", [](auto& w) { w.pageCount = 0x40000000u; }},
        {"page count wraps", [](auto& w) { w.pageCount = 0xFFFFFFFFu; }},
        {"record count past the end", [](auto& w) { w.recordCount = 0x3FFFFFFFu; }},
        {"page table offset", [](auto& w) { w.pageTableOffset = 0xFFFFFFF0u; }},
        {"record table offset", [](auto& w) { w.recordTableOffset = 0x7FFFFFFFu; }},
        {"truncated in the record table", [](auto& w) { w.truncateAt = w.Build().size() - 2; }},
        {"truncated in the header", [](auto& w) { w.truncateAt = 250; }},
        {"mixed encipherment", [](auto& w) { w.mixedEncipherment = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestCostbookWriter writer = SampleBook(false);
        c.damage(writer);
        OpenedBook book(std::move(writer), "damaged.cbk");
        EXPECT_FALSE(book.Open());
        // Exactly one message is expected. The assertion also stops the test before Asked()[0] is
        // read from an empty list.
        ASSERT_EQ(book.prompt.Asked().size(), 1u);
        EXPECT_EQ(book.prompt.Asked()[0].text, LoadDocumentString(IDS_COSTBOOK_DAMAGED));
        // The type combines button and icon flags, so the mask isolates the icon before comparing.
        EXPECT_EQ(book.prompt.Asked()[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONSTOP);
    }
}

TEST(CostbookContainer, LaborCountsAreBoundedByTheFile)
{
    CTestCostbookWriter writer = SampleBook(false);
    writer.laborCount = 0x10000000u;
    OpenedBook book(std::move(writer), "labor.cbk");
    // The labor count is not checked on opening. LoadLabor refuses it later and leaves the table
    // empty, with no partly read records.
    ASSERT_TRUE(book.Open());
    LaborTable labor;
    EXPECT_FALSE(book.doc.LoadLabor(labor));
    EXPECT_EQ(labor.GetCount(), 0u);
}

TEST(CostbookContainer, EmptyOrMissingFileFailsQuietly)
{
    TempFile empty("empty.cbk");
    { std::ofstream touch(empty.Path()); }
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService answers(prompt);
    CTestCostbookDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(empty.Path(), TRUE));
    // Neither an empty nor a missing file counts as a damaged book: the open returns FALSE and no
    // message appears.
    EXPECT_FALSE(doc.OnOpenDocument(empty.Path() + ".missing", TRUE));
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST(CostbookTables, EncipheredWritesKeepTheTablePlain)
{
    CPageIndex table;
    // SetSize takes the highest index, so 3 gives the four entries 0 to 3, which are 16 bytes when
    // stored.
    ASSERT_TRUE(table.SetSize(3));
    for (uint32_t i = 0; i < 4; ++i) table.SetAt(i, 100 + i);
    CMemFile plain, sealed;
    SerializeTable(table, plain, false);
    SerializeTable(table, sealed, true);
    // Enciphering must not touch the table in memory; otherwise every later lookup would use
    // enciphered record numbers.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(table.GetAt(i), 100 + i);
    std::vector<uint8_t> plainBytes = plain.Detach(), sealedBytes = sealed.Detach();
    ASSERT_EQ(plainBytes.size(), 16u);
    ASSERT_EQ(sealedBytes.size(), 16u);
    EXPECT_NE(plainBytes, sealedBytes);

    CMemFile in(sealedBytes.data(), 16);
    CPageIndex read;
    ASSERT_TRUE(read.Load(in, 0, 3, true));
    EXPECT_EQ(read.Entries(), table.Entries());

    // A second, smaller load holds exactly its own entries.
    CMemFile small(plainBytes.data(), 8);
    ASSERT_TRUE(read.Load(small, 0, 1, false));
    EXPECT_EQ(read.Entries(), (std::vector<uint32_t>{100, 101}));
    // Two entries from offset 4 would need bytes 4 to 11 of an 8-byte file. The load is refused
    // and the table is emptied, so the entries of the earlier load cannot be mistaken for new
    // ones.
    EXPECT_FALSE(read.Load(small, 4, 1, false));
    EXPECT_EQ(read.GetCount(), 0u);
}

TEST(CostbookTables, MemoryFileBlocksAndIndexRecords)
{
    CMemFileHuge file;
    EXPECT_FALSE(file.AttachGlobal(nullptr));
    EXPECT_TRUE(file.DetachToGlobal().empty());
    std::vector<uint8_t> block{1, 2, 3};
    ASSERT_TRUE(file.AttachGlobal(&block));
    // Attaching leaves the position at the start, so the block can be read at once without a seek.
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.DetachToGlobal(), block);
    EXPECT_EQ(file.GetLength(), 3u);

    for (bool encipher : {false, true}) {
        // The key and the page list are longer than their fields on purpose, to show that Store
        // cuts them; the 19-character text fits.
        CIndexRecord record(5, std::string(20, 'k'), "Concrete, ready mix", std::string(40, '9'));
        CMemFile out;
        {
            CArchive ar(&out, CArchive::store);
            record.Store(ar, encipher);
            // Closing the archive flushes its buffer into the memory file, so it must happen
            // before Detach takes the bytes.
            ar.Close();
        }
        std::vector<uint8_t> bytes = out.Detach();
        ASSERT_EQ(bytes.size(), CIndexRecord::kStoredSize);
        if (!encipher) {
            EXPECT_EQ(bytes[11], 0);
            // The key takes 12 bytes and the text 36, so byte 12 + 36 + 29 = 77 is the last of the
            // 30-byte page field. Both cut fields must still end in a zero. This is checked only
            // in the plain form, where the stored bytes can be read directly.
            EXPECT_EQ(bytes[12 + 36 + 29], 0);
        }
        CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&in, CArchive::load);
        CIndexRecord read;
        read.Load(ar, encipher);
        // Each field gives up one byte for its closing zero, so 20 characters come back as 11 and
        // 40 as 29.
        EXPECT_EQ(read.m_key, std::string(11, 'k'));
        EXPECT_EQ(read.m_text, "Concrete, ready mix");
        EXPECT_EQ(read.m_pages, std::string(29, '9'));
    }
}

// The fuzz entry over every truncation and seeded byte changes of small books: refusals only,
// never a read outside the data (make asan runs this with the sanitizers).
TEST(CostbookContainer, ReaderSurvivesDamagedBytes)
{
    for (bool encipher : {false, true}) {
        CTestCostbookWriter writer = SampleBook(encipher);
        std::vector<uint8_t> bytes = writer.Build();
        // The intact book is read first, to show that the fuzz entry really gets through all its
        // records; otherwise the damaged runs could pass by refusing everything. Build has already
        // run, so recordTotal is set.
        EXPECT_EQ(FuzzCostbook(bytes.data(), bytes.size()), static_cast<int>(writer.recordTotal + 2));
        for (size_t n = 0; n < bytes.size(); ++n) FuzzCostbook(bytes.data(), n);
        // A fixed seed gives the same changes on each run, so a failure can be repeated.
        std::mt19937 random(7);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> changed = bytes;
            // Up to four bytes change per round, since the same place can be drawn twice. Results
            // are not compared, because a change may leave the book readable; the round only has
            // to finish without a crash or a sanitizer report.
            for (int k = 0; k < 4; ++k) changed[random() % changed.size()] = static_cast<uint8_t>(random());
            FuzzCostbook(changed.data(), changed.size());
        }
    }
}
