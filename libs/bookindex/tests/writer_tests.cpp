/*
 * Builds keyword indexes through IndexWriter and the handle-based creation calls, writes them to a
 * temporary directory and checks the resulting bytes. Entries go into a writer's tables, an output
 * is opened, and WriteFile or FinalizeIndex turns the tables into a file, which ParseIndex splits
 * into lines, bounds and an offset table for the comparisons. Other tests make the output fail,
 * through a failing IndexOutput or a file size limit in a child process, and cover HugeVector and
 * the two postings writers.
 */
#include "libs/bookindex/IndexCreation.h"
#include "libs/bookindex/IndexViewer.h"
#include "libs/bookindex/IndexWriter.h"
#include "libs/bookindex/WordPostings.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>

using namespace bookindex_test;

namespace {

// Joins the lines in file order as keyword plus kind, so one string comparison checks order,
// spelling and kind together: "a:b/b b/w" is a bookmark line followed by a word line. The word
// flag is tested before the SKU flag, and /b stands for a line with neither.
std::string Kinds(const ParsedIndex& index)
{
    std::string out;
    for (const auto& line : index.lines) {
        if (!out.empty()) out += ' ';
        out += line.keyword + (line.wordLine ? "/w" : line.skuLine ? "/s" : "/b");
    }
    return out;
}

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. The same
// writer can be passed again, since writing closes the file and keeps the tables.
ParsedIndex Finalized(IndexWriter& writer, const TempDir& dir, const std::string& name = "book.idx")
{
    EXPECT_EQ(writer.OpenFile(dir.File(name), true), S_OK);
    EXPECT_EQ(writer.WriteFile(), S_OK);
    return ParseIndex(ReadAll(dir.File(name)));
}

TEST(IndexWriter, RegistersLaterWords)
{
    struct Case {
        std::string keyword;
        std::vector<std::string> words;
    };
    // A keyword's first word is left out, so "concrete block wall" gives block and wall. Repeated
    // or trailing blanks add no empty words. A parenthesis in front matters: "(stud" gives stud,
    // while "(stud) grade" gives grade alone.
    const Case cases[] = {
        {"wall", {}},
        {"wall board", {"board"}},
        {"concrete block wall", {"block", "wall"}},
        {"2x4 (stud)", {"stud"}},
        {"(stud) grade", {"grade"}},
        {"(stud", {"stud"}},
        {"a;b-c", {"b", "c"}},
        {"pipe\x02" "steel", {"steel"}},
        {"x  y ", {"y"}},
        {"solo ", {}},
        {"one two  three", {"two", "three"}},
    };
    for (const auto& c : cases) EXPECT_EQ(IndexWriter::SplitRegisteredWords(c.keyword), c.words) << c.keyword;
}

TEST(HugeVector, KeepsValuesAsItGrowsAndMoves)
{
    HugeVector<uint64_t> v;
    for (uint64_t i = 0; i < 600000; ++i) v.push_back(i * 7);
    v.resize(600010, 5);
    HugeVector<uint64_t> moved(std::move(v));
    EXPECT_TRUE(v.empty());
    ASSERT_EQ(moved.size(), 600010u);
    for (uint64_t i = 0; i < 600000; ++i) ASSERT_EQ(moved[i], i * 7);
    EXPECT_EQ(moved[600009], 5u);
    const uint64_t tail[] = {1, 2, 3};
    moved.append(tail, 3);
    EXPECT_EQ(moved.back(), 3u);
    moved.assign(2, 9);
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1], 9u);
    moved.Release();
    EXPECT_TRUE(moved.empty());
}

// Mappings given back are handed out again: each to one array at a time, its values those the
// array wrote.
TEST(HugeVector, ReusedMappingsHoldTheirNewArraysValues)
{
    {
        // The inner scope ends before the next arrays are made, so this array's memory has been
        // given back by the time a and b ask for theirs.
        HugeVector<uint32_t> first;
        for (uint32_t i = 0; i < 300000; ++i) first.push_back(i);
    }
    // Pushing to both in turn makes them grow side by side. Were one mapping handed to both, the
    // later write would win: element 1 would read 5 in both, where a expects 3.
    HugeVector<uint32_t> a, b;
    for (uint32_t i = 0; i < 300000; ++i) {
        a.push_back(i * 3);
        b.push_back(i * 5);
    }
    for (uint32_t i = 0; i < 300000; ++i) {
        ASSERT_EQ(a[i], i * 3);
        ASSERT_EQ(b[i], i * 5);
    }
}

TEST(IndexWriter, LineOrderKindsAndMerging)
{
    TempDir dir;
    IndexWriter w;
    ASSERT_EQ(w.AddEntry("PIPE", false, 1, 10), S_OK);
    ASSERT_EQ(w.AddEntry("Pipe", false, 2, 11), S_OK);  // merges into the spelling added first
    ASSERT_EQ(w.AddEntry("pipe", true, 500, 11), S_OK); // SKU line of the same keyword
    ASSERT_EQ(w.AddEntry("steel pipe", false, 3, 12), S_OK);
    ASSERT_EQ(w.AddEntry("steel pipe", false, 3, 12), S_OK); // the same page twice
    ASSERT_EQ(w.AddEntry("a:b", false, 4, 1), S_OK);
    const ParsedIndex index = Finalized(w, dir);

    // "a:b" registers "b" (0x02 separates words); the SKU line keeps its own first spelling.
    EXPECT_EQ(Kinds(index), "a:b/b b/w pipe/s PIPE/b pipe/w steel pipe/b");
    EXPECT_EQ(index.version, 1011);
    EXPECT_EQ(index.headerSize, 16);
    // n counts the four bookmark and SKU lines, not the two word lines. The offset table starts at
    // a with four bytes for each, so b = a + 16 is also the end of the file.
    EXPECT_EQ(index.n, 4u);
    EXPECT_EQ(index.b, index.a + 4 * index.n);
    EXPECT_EQ(index.b, ReadAll(dir.File("book.idx")).size());

    ASSERT_EQ(index.lines[3].ids.size(), 2u);
    EXPECT_EQ(index.lines[3].ids[0].id, 1u);
    EXPECT_EQ(index.lines[3].ids[1].id, 2u);
    // Adding the same id and page twice leaves one id with one page. A page standing alone has the
    // value 0; the first and last page of a run have 1 and -1.
    EXPECT_EQ(index.lines[5].ids.size(), 1u);
    EXPECT_EQ(index.lines[5].ids[0].pages, (PageMap{{12, 0}}));

    // The offset table lists the keyword lines; the word line points at "steel pipe".
    std::vector<uint32_t> keywordLines;
    for (size_t i = 0; i < index.lines.size(); ++i)
        if (!index.lines[i].wordLine) keywordLines.push_back(index.lineBounds[i].first);
    EXPECT_EQ(index.table, keywordLines);
    EXPECT_EQ(index.lines[4].targets, (std::set<uint32_t>{index.lineBounds[5].first}));
    EXPECT_EQ(index.lines[1].targets, (std::set<uint32_t>{index.lineBounds[0].first}));

    // The colon is stored as 0x02.
    std::string stored;
    // ParseIndex gives the colon back, as Kinds shows, so the stored byte has to be read from the
    // file itself.
    const std::string bytes = ReadAll(dir.File("book.idx"));
    IndexLineCodec::ReadStoredKeyword(reinterpret_cast<const uint8_t*>(bytes.data()), index.lineBounds[0].first,
                                      index.lineBounds[0].second, stored);
    // The literal is in two parts because "\x02b" would be read as one hex escape, b being a hex
    // digit.
    EXPECT_EQ(stored, "a\x02" "b");
}

TEST(IndexWriter, WordLineTargetsInRegistrationOrder)
{
    TempDir dir;
    IndexWriter w;
    ASSERT_EQ(w.AddEntry("zinc board", false, 1, 1), S_OK);
    ASSERT_EQ(w.AddEntry("alder board", false, 2, 1), S_OK);
    const ParsedIndex index = Finalized(w, dir);
    ASSERT_EQ(Kinds(index), "alder board/b board/w zinc board/b");
    // Targets come in ordinal order: "zinc board" was registered first.
    const std::string bytes = ReadAll(dir.File("book.idx"));
    const uint32_t lf = index.lineBounds[1].second;
    // The parsed targets are a set, which loses their order, so the raw bytes are read. The ten
    // bytes from lf - 11 to lf - 2 hold two packed numbers of five bytes each; the byte at lf - 1
    // is not part of them.
    std::string tail = bytes.substr(lf - 11, 10);
    uint64_t first = 0, second = 0;
    IndexLineCodec::GetPackedDecimal(first, 5, 0, reinterpret_cast<const uint8_t*>(tail.data()));
    IndexLineCodec::GetPackedDecimal(second, 5, 5, reinterpret_cast<const uint8_t*>(tail.data()));
    EXPECT_EQ(first, index.lineBounds[2].first);
    EXPECT_EQ(second, index.lineBounds[0].first);
}

TEST(IndexWriter, HeaderTextShiftsEveryOffset)
{
    TempDir dir;
    // Each call uses a new writer with the same entries, so the header text is the sole difference
    // between the two files.
    auto build = [&](const std::string& header, const std::string& name) {
        IndexWriter w;
        if (!header.empty()) {
            EXPECT_EQ(w.SetHeader(reinterpret_cast<const uint8_t*>(header.data()), static_cast<uint32_t>(header.size())), S_OK);
        }
        w.AddEntry("copper pipe", false, 1, 3);
        w.AddEntry("pipe", true, 77, 4);
        w.AddEntry("steel pipe", false, 2, 5);
        return Finalized(w, dir, name);
    };
    const ParsedIndex plain = build("", "plain.idx");
    const ParsedIndex headed = build("Book", "headed.idx");
    EXPECT_EQ(headed.headerText, "Book");
    // Lines start at 18 without header text; the four bytes of "Book" move the first one to 22.
    // The bounds a and b, the offset table and the word lines' targets are all file positions, so
    // each must move by the same 4 or lookups would land four bytes early.
    EXPECT_EQ(plain.lineBounds.front().first, 18u);
    EXPECT_EQ(headed.a, plain.a + 4);
    EXPECT_EQ(headed.b, plain.b + 4);
    ASSERT_EQ(headed.table.size(), plain.table.size());
    for (size_t i = 0; i < plain.table.size(); ++i) EXPECT_EQ(headed.table[i], plain.table[i] + 4);
    ASSERT_EQ(headed.lines.size(), plain.lines.size());
    for (size_t i = 0; i < plain.lines.size(); ++i) {
        EXPECT_EQ(headed.lineBounds[i].first, plain.lineBounds[i].first + 4);
        std::set<uint32_t> shifted;
        for (uint32_t t : plain.lines[i].targets) shifted.insert(t + 4);
        EXPECT_EQ(headed.lines[i].targets, shifted);
        EXPECT_EQ(headed.lines[i].keyword, plain.lines[i].keyword);
    }

    IndexWriter w;
    const std::string bad = "a\r\nb";
    EXPECT_EQ(w.SetHeader(reinterpret_cast<const uint8_t*>(bad.data()), 4), E_INVALIDARG);
}

TEST(IndexWriter, EmptyIndex)
{
    TempDir dir;
    IndexWriter w;
    const ParsedIndex index = Finalized(w, dir);
    // With no keyword lines the table has no entries, so a and b meet at 18 and the file ends
    // there.
    EXPECT_EQ(index.n, 0u);
    EXPECT_EQ(index.a, 18u);
    EXPECT_EQ(index.b, 18u);
    EXPECT_EQ(ReadAll(dir.File("book.idx")).size(), 18u);
}

TEST(IndexWriter, RefusesEntriesTheFileCannotHold)
{
    IndexWriter w;
    // Pages 0, 2, 4 and so on up to 508 have gaps between them, so none join into runs and each
    // takes an item of its own: 1 + 254 = 255, the most one id can have.
    ASSERT_EQ(w.AddEntry("busy", false, 9, 0), S_OK);
    for (uint32_t p = 2; p < 510; p += 2) ASSERT_EQ(w.AddEntry("busy", false, 9, p), S_OK); // 255 items

    struct Case {
        const char* what;
        std::string keyword;
        uint32_t id, page;
    };
    const Case cases[] = {
        {"empty keyword", "", 1, 1},
        {"leading space", " pipe", 1, 1},
        {"id 0", "pipe", 0, 1},
        {"keyword over 497 bytes", std::string(498, 'k'), 1, 1},
        {"id over 99999999", "pipe", 100000000, 1},
        {"page over 999999", "pipe", 1, 1000000},
        {"carriage return", "pi\rpe", 1, 1},
        {"line feed", "pi\npe", 1, 1},
        {"256th page item", "busy", 9, 600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(w.AddEntry(c.keyword, false, c.id, c.page), E_INVALIDARG) << c.what;
        // The SKU line of "busy" is a separate entry without those 255 items, so page 600 would be
        // accepted there; the other cases must fail for both kinds.
        if (c.keyword != "busy") {
            EXPECT_EQ(w.AddEntry(c.keyword, true, c.id, c.page), E_INVALIDARG) << c.what;
        }
    }
    // A refused call must leave no trace: "pipe" appeared in refused calls alone.
    EXPECT_FALSE(w.KeywordExists("pipe", 0));
    EXPECT_EQ(w.AddEntry(std::string(497, 'k'), false, 99999999, 999999), S_OK);
    // Page 3 closes the gap between 2 and 4. A run takes an item for each end, here 2 and 4, so
    // the count stays at 255 where a page of its own would need a 256th.
    EXPECT_EQ(w.AddEntry("busy", false, 9, 3), S_OK); // joins a run: still 255 items

    TempDir dir;
    const ParsedIndex index = Finalized(w, dir);
    ASSERT_EQ(index.lines.size(), 2u);
    EXPECT_EQ(index.lines[0].ids[0].pages.size(), 255u);
    EXPECT_EQ(index.lines[0].ids[0].pages.count(600), 0u);
}

TEST(IndexWriter, TablesSurviveFinalize)
{
    TempDir dir;
    IndexWriter w;
    w.AddEntry("gate valve", false, 1, 2);
    w.AddEntry("valve", true, 3, 4);
    ASSERT_EQ(w.OpenFile(dir.File("one.idx"), false), S_OK);
    ASSERT_EQ(w.WriteFile(), S_OK);
    EXPECT_EQ(w.WriteFile(), E_HANDLE); // the file was closed
    ASSERT_EQ(w.OpenFile(dir.File("two.idx"), false), S_OK);
    ASSERT_EQ(w.WriteFile(), S_OK);
    EXPECT_EQ(ReadAll(dir.File("one.idx")), ReadAll(dir.File("two.idx")));

    // After finalizing, lookups and new entries still find every key added before: the
    // index then is the one a writer given all the calls without finalizing writes.
    EXPECT_TRUE(w.KeywordExists("GATE VALVE", 1));
    // Mode 1 asks for bookmarks and 2 for SKUs. "valve" was added as a SKU and is also registered
    // as a word of "gate valve", but a word does not count as a bookmark.
    EXPECT_TRUE(w.KeywordExists("valve", 2));
    EXPECT_FALSE(w.KeywordExists("valve", 1));
    EXPECT_EQ(w.SetUserData("Gate Valve", false, 7), S_OK);
    uint32_t value = 0;
    EXPECT_EQ(w.GetUserData("gate valve", false, value), S_OK);
    EXPECT_EQ(value, 7u);
    IndexWriter straight;
    for (IndexWriter* writer : {&w, &straight}) {
        if (writer == &straight) {
            writer->AddEntry("gate valve", false, 1, 2);
            writer->AddEntry("valve", true, 3, 4);
            writer->SetUserData("gate valve", false, 7);
        }
        for (uint32_t i = 1; i <= 3000; ++i) writer->AddEntry("part " + std::to_string(i) + " gate", false, i, 1);
        // This key was added before the writes, so id 5 has to join "gate valve" under its first
        // spelling.
        writer->AddEntry("GATE VALVE", false, 5, 6);
    }
    Finalized(w, dir, "later.idx");
    Finalized(straight, dir, "straight.idx");
    EXPECT_EQ(ReadAll(dir.File("later.idx")), ReadAll(dir.File("straight.idx")));

    EXPECT_EQ(w.OpenFile(dir.File("one.idx"), false), E_FAIL); // exists, no overwrite
    EXPECT_EQ(w.ClearKeywords(), S_OK);
    const ParsedIndex empty = Finalized(w, dir, "three.idx");
    EXPECT_EQ(empty.n, 0u);
}

// An output that fails after a number of bytes, writing through to a real file.
class FailingOutput : public IndexOutput {
public:
    // The file is created here because OpenOutput is handed an output that is ready to write.
    // failAt is the number of bytes accepted in all; failClose makes Close report failure.
    FailingOutput(const std::string& path, size_t failAt, bool failClose)
        : m_failAt(failAt), m_failClose(failClose)
    {
        m_file.Create(path, true);
    }
    bool Write(const void* bytes, uint32_t length) override
    {
        // A block that would cross the limit is refused whole, and one that ends right at it
        // passes. With a limit of 30 and 20 bytes written, a block of 10 goes through and one of
        // 11 does not.
        if (m_written + length > m_failAt) return false;
        m_written += length;
        return m_file.Write(bytes, length);
    }
    // The real file is closed first and the failure reported after, so the simulated error does
    // not leave it open.
    bool Close() override { return m_file.Close() && !m_failClose; }

private:
    IndexOutputFile m_file;
    size_t m_failAt;
    size_t m_written = 0;
    bool m_failClose;
};

TEST(IndexWriter, WriteFailureRemovesTheFile)
{
    TempDir dir;
    IndexWriter w;
    for (uint32_t i = 1; i <= 200; ++i) w.AddEntry("keyword number " + std::to_string(i), false, i, i);
    const ParsedIndex good = Finalized(w, dir, "good.idx");
    const size_t size = ReadAll(dir.File("good.idx")).size();

    // The limits fall at the first write, within the 16-byte header, soon after it, halfway,
    // inside the first four-byte table entry, and one byte short of the end.
    const size_t failPoints[] = {0, 10, 30, size / 2, good.a + 3, size - 1};
    for (size_t at : failPoints) {
        const std::string path = dir.File("bad.idx");
        ASSERT_EQ(w.OpenOutput(std::make_unique<FailingOutput>(path, at, false), path), S_OK);
        EXPECT_EQ(w.WriteFile(), E_FAIL) << at;
        EXPECT_FALSE(std::filesystem::exists(path)) << at;
        EXPECT_FALSE(w.IsFileOpen());
    }
    const std::string path = dir.File("bad.idx");
    // All the bytes are accepted here, so closing is the one step that fails; it must count as a
    // failed write and remove the file too.
    ASSERT_EQ(w.OpenOutput(std::make_unique<FailingOutput>(path, size, true), path), S_OK);
    EXPECT_EQ(w.WriteFile(), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IndexWriter, UserDataMapsColons)
{
    IndexWriter w;
    ASSERT_EQ(w.AddEntry("a:b", true, 5, 1), S_OK);
    uint32_t value = 9;
    // The entry exists but has no value yet, which gives S_FALSE and sets the output to 0 instead
    // of leaving the 9.
    EXPECT_EQ(w.GetUserData("a:b", true, value), S_FALSE);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(w.SetUserData("a:b", false, 2), E_INVALIDARG); // no bookmark entry
    ASSERT_EQ(w.SetUserData("a:b", true, 2), S_OK);
    EXPECT_EQ(w.GetUserData("a:b", true, value), S_OK);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(w.GetUserData("A\x02" "B", true, value), S_OK); // the stored form is found too
    EXPECT_TRUE(w.KeywordExists("a:b", 0));
    EXPECT_FALSE(w.KeywordExists("a:b", 1));

    TempDir dir;
    const ParsedIndex index = Finalized(w, dir);
    ASSERT_EQ(Kinds(index), "a:b/s b/w");
    EXPECT_EQ(index.lines[0].userValue, 2u);
}

// ---- creation exports -----------------------------------------------------------------

TEST(IndexCreation, HandleErrors)
{
    DWORD id = 0, value = 0;
    const unsigned char header[] = {'x'};
    // The path for CreateNewIndexFileA lies in a missing directory, which would bring E_FAIL if
    // the handle were not checked first.
    const std::vector<std::pair<const char*, std::function<HRESULT(DWORD)>>> calls = {
        {"DestroyIndexer", [](DWORD h) { return DestroyIndexer(h); }},
        {"CreateNewIndexFileA", [](DWORD h) { return CreateNewIndexFileA(h, "/nonexistent/x.idx", true); }},
        {"SetIndexHeader", [&](DWORD h) { return SetIndexHeader(h, header, 1); }},
        {"NewBookmark", [&](DWORD h) { return NewBookmark(h, "k", 1, id); }},
        {"AddBookmark", [](DWORD h) { return AddBookmark(h, "k", 1); }},
        {"AddBookmarkID", [](DWORD h) { return AddBookmarkID(h, "k", 1, 1); }},
        {"AddSku", [](DWORD h) { return AddSku(h, "k", 1, 1); }},
        {"SetUserData", [](DWORD h) { return SetUserData(h, "k", true, 1); }},
        {"GetUserData", [&](DWORD h) { return GetUserData(h, "k", true, value); }},
        {"DoesKeywordExist", [](DWORD h) { return DoesKeywordExist(h, "k", 0); }},
        {"AbortIndexCreation", [](DWORD h) { return AbortIndexCreation(h); }},
        {"FinalizeIndex", [](DWORD h) { return FinalizeIndex(h); }},
        {"ClearKeywords", [](DWORD h) { return ClearKeywords(h); }},
    };
    // This number did belong to an indexer. No other is created before the loop, so it cannot have
    // been given out anew.
    const DWORD destroyed = CreateIndexer();
    ASSERT_NE(destroyed, 0u);
    ASSERT_EQ(DestroyIndexer(destroyed), S_OK);
    for (DWORD h : {0u, 0xFFFFFFFFu, destroyed})
        for (const auto& [name, call] : calls) EXPECT_EQ(call(h), E_HANDLE) << name << " " << h;
}

TEST(IndexCreation, CallOrderErrors)
{
    TempDir dir;
    const DWORD h = CreateIndexer();
    ASSERT_NE(h, 0u);
    ASSERT_NE(h, 0xFFFFFFFFu);
    const DWORD other = CreateIndexer();
    EXPECT_NE(other, h);
    EXPECT_EQ(DestroyIndexer(other), S_OK);

    DWORD id = 0;
    // AddBookmark works with the id of the latest NewBookmark, and there is none yet.
    EXPECT_EQ(AddBookmark(h, "pipe", 1), E_ABORT);
    // E_HANDLE here means that no output is open; the indexer's handle itself is good.
    EXPECT_EQ(FinalizeIndex(h), E_HANDLE);
    EXPECT_EQ(AbortIndexCreation(h), S_OK);
    EXPECT_EQ(NewBookmark(h, "", 1, id), E_INVALIDARG);
    EXPECT_EQ(id, 1u); // the id is taken all the same
    EXPECT_EQ(NewBookmark(h, "pipe", 1, id), S_OK);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(AddBookmark(h, "tube", 2), S_OK);
    // An id of 0 gives E_ABORT from these calls, where IndexWriter::AddEntry gives E_INVALIDARG.
    EXPECT_EQ(AddSku(h, "pipe", 0, 1), E_ABORT);
    EXPECT_EQ(AddBookmarkID(h, "pipe", 0, 1), E_ABORT);
    EXPECT_EQ(AddSku(h, "fitting", 1234, 3), S_OK);
    EXPECT_EQ(AddBookmarkID(h, "elbow", 40, 3), S_OK);
    EXPECT_EQ(NewBookmark(h, "valve", 1, id), S_OK);
    EXPECT_EQ(id, 3u); // AddBookmarkID leaves the counter alone

    struct Exists {
        const char* keyword;
        int mode;
        HRESULT hr;
    };
    // Mode 0 accepts either kind, 1 bookmarks and 2 SKUs, while 3 does not find even an existing
    // keyword. "fitting" is a SKU alone, so it answers S_FALSE for 1 and S_OK for 0 and 2.
    const Exists exists[] = {
        {"fitting", 1, S_FALSE}, {"fitting", 0, S_OK}, {"fitting", 2, S_OK}, {"fitting", 3, S_FALSE},
        {"pipe", 1, S_OK},       {"PIPE", 0, S_OK},    {"nothing", 0, S_FALSE},
    };
    for (const auto& e : exists) EXPECT_EQ(DoesKeywordExist(h, e.keyword, e.mode), e.hr) << e.keyword << e.mode;

    const std::string path = dir.File("book.idx");
    EXPECT_EQ(CreateNewIndexFileA(h, path, true), S_OK);
    // A second output is refused while the first is open, even with overwriting allowed. The abort
    // below closes the first, so the next refusal comes from the existing file instead.
    EXPECT_EQ(CreateNewIndexFileA(h, path, true), E_FAIL);
    EXPECT_EQ(AbortIndexCreation(h), S_OK);
    EXPECT_EQ(CreateNewIndexFileA(h, path, false), E_FAIL); // left on disk by the abort
    EXPECT_EQ(CreateNewIndexFileA(h, dir.File("missing/book.idx"), true), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    EXPECT_EQ(DestroyIndexer(h), S_OK);
    EXPECT_EQ(DestroyIndexer(h), E_HANDLE);
}

TEST(IndexCreation, CompilerSequenceWritesAReadableIndex)
{
    TempDir dir;
    const std::string path = dir.File("book.idx");
    const DWORD h = CreateIndexer();
    ASSERT_EQ(CreateNewIndexFileA(h, path, true), S_OK);
    DWORD id = 0;
    ASSERT_EQ(NewBookmark(h, "Copper pipe", 12, id), S_OK);
    ASSERT_EQ(AddBookmark(h, "tubing, copper", 12), S_OK);
    ASSERT_EQ(NewBookmark(h, "Steel pipe", 13, id), S_OK);
    // Uses id 2 from the NewBookmark before it, so pages 13 and 14 end up under one id and form a
    // run.
    ASSERT_EQ(AddBookmark(h, "Steel pipe", 14), S_OK);
    ASSERT_EQ(AddSku(h, "12345", 12345, 13), S_OK);
    DWORD word = 7;
    // S_FALSE comes with a 0, so word | 2 below gives 2; had the 7 stayed in place, it would give
    // 7.
    ASSERT_EQ(GetUserData(h, "12345", true, word), S_FALSE);
    EXPECT_EQ(word, 0u);
    ASSERT_EQ(SetUserData(h, "12345", true, word | 2), S_OK);
    ASSERT_EQ(SetUserData(h, "nothing", true, 2), E_INVALIDARG);
    ASSERT_EQ(FinalizeIndex(h), S_OK);
    EXPECT_EQ(DestroyIndexer(h), S_OK);

    const ParsedIndex index = ParseIndex(ReadAll(path));
    // 0x01 sorts below the space: "copper" (word) comes before "Copper pipe".
    EXPECT_EQ(Kinds(index), "12345/s copper/w Copper pipe/b pipe/w Steel pipe/b tubing, copper/b");
    EXPECT_EQ(index.lines[0].userValue, 2u);
    EXPECT_EQ(index.lines[0].ids[0].id, 12345u);
    ASSERT_EQ(index.lines[4].ids.size(), 1u);
    EXPECT_EQ(index.lines[4].ids[0].id, 2u);
    EXPECT_EQ(index.lines[4].ids[0].pages, (PageMap{{13, 1}, {14, -1}}));
    EXPECT_EQ(index.lines[3].targets, (std::set<uint32_t>{index.lineBounds[2].first, index.lineBounds[4].first}));
    // The word "copper" leads to "tubing, copper" but not to "Copper pipe", where it comes first
    // and so is not registered.
    EXPECT_EQ(index.lines[1].targets, (std::set<uint32_t>{index.lineBounds[5].first}));
}

} // namespace

namespace {

// Finalizes in a child process whose files may not grow past `limit` bytes, as on a full
// disk; the exit code is the result's low byte.
int FinalizeWithFileLimit(const std::string& path, rlim_t limit)
{
    // The limit holds for a whole process, so a child takes it and the later tests are spared.
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the child,
    // and _exit skips the exit handlers inherited from the test program. E_FAIL, 0x80004005, comes
    // back as 5 and S_OK as 0; 99 marks an output that did not open.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        IndexWriter w;
        // The offset table of 2000 entries takes 8000 bytes and each keyword has at least 16, so
        // the index is well past the 20000 used as a limit.
        for (uint32_t i = 1; i <= 2000; ++i) w.AddEntry("keyword number " + std::to_string(i), false, i, i % 900);
        if (w.OpenFile(path, true) != S_OK) ::_exit(99);
        ::_exit(static_cast<int>(w.WriteFile() & 0xFF));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(IndexWriter, FullDiskLeavesThePreviousIndex)
{
    TempDir dir;
    const std::string path = dir.File("book.idx");
    BuildIndex(dir, "book.idx", [](DWORD h) { AddBookmarkID(h, "previous", 1, 1); });
    const std::string previous = ReadAll(path);

    EXPECT_EQ(FinalizeWithFileLimit(path, 20000), static_cast<int>(E_FAIL & 0xFF));
    EXPECT_EQ(ReadAll(path), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // no temporary left

    // A new index that cannot be written leaves no file at all.
    const std::string fresh = dir.File("fresh.idx");
    EXPECT_EQ(FinalizeWithFileLimit(fresh, 20000), static_cast<int>(E_FAIL & 0xFF));
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // With room enough the same index is written and replaces the previous one.
    EXPECT_EQ(FinalizeWithFileLimit(path, RLIM_INFINITY), 0);
    BookIndex::CIndexViewer v;
    ASSERT_EQ(v.OpenIndex(path), S_OK);
    // Finding this keyword proves the replacement, as the previous index held a single other one.
    EXPECT_EQ(v.Search("keyword number 1999", nullptr, 0, 2), S_OK);
    EXPECT_EQ(v.GetResultCount(), 1);
    // The index and the postings file of its word line "number"; no temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
    EXPECT_TRUE(std::filesystem::exists(wordpostings::PathFor(path)));
}

// The postings file written as its sections come holds the bytes of the one written whole,
// sections of any size (past the write buffer too); a file whose sections are not the number
// announced, or that is never finished, is not left behind.
TEST(WordPostings, StreamedFileHoldsTheWholeFilesBytes)
{
    TempDir dir;
    struct Section {
        uint32_t targets, postings;
    };
    const std::vector<std::vector<Section>> files = {
        {},
        {{32, 40}},
        {{32, 32}, {70000, 140001}, {33, 90}, {200000, 200000}, {40, 41}},
    };
    const wordpostings::IndexIdentity identity{123456789, 1700000000, 42, 0xABCDEF0123456789ull};
    for (size_t f = 0; f < files.size(); ++f) {
        wordpostings::Writer whole;
        wordpostings::StreamWriter streamed;
        const std::string wholePath = dir.File("whole.wp"), streamedPath = dir.File("streamed.wp");
        // The number of sections has to be known when the stream opens, while the identity is
        // given at Finish, after the sections were added.
        ASSERT_TRUE(streamed.Open(streamedPath, static_cast<uint32_t>(files[f].size())));
        uint32_t wordLine = 100;
        for (const Section& s : files[f]) {
            std::vector<uint32_t> targets(s.targets), ids(s.postings), lines(s.postings);
            // Targets rise in steps of 3 from the word line's number. Each id covers two postings
            // (1, 1, 2, 2), and lines go round the targets: with 32 targets and 40 postings,
            // posting 32 is back at targets[0].
            for (uint32_t i = 0; i < s.targets; ++i) targets[i] = i * 3 + wordLine;
            for (uint32_t i = 0; i < s.postings; ++i) ids[i] = i / 2 + 1, lines[i] = targets[i % s.targets];
            whole.AddSection(wordLine, wordLine + 50, f == 2, targets.data(), s.targets, ids.data(), lines.data(), s.postings);
            streamed.AddSection(wordLine, wordLine + 50, f == 2, targets.data(), s.targets, ids.data(), lines.data(),
                                s.postings);
            wordLine += 1000;
        }
        ASSERT_TRUE(whole.Write(wholePath, identity, 77, 5000));
        ASSERT_TRUE(streamed.Finish(identity, 77, 5000));
        EXPECT_EQ(ReadAll(streamedPath), ReadAll(wholePath)) << f;
    }

    const uint32_t targets[32] = {}, ids[1] = {1}, lines[1] = {0};
    {
        // The scope makes both writers' destructors run before the directory is listed. The first
        // announced two sections and got one, so Finish refuses; the second is dropped without
        // Finish.
        wordpostings::StreamWriter fewer;
        ASSERT_TRUE(fewer.Open(dir.File("fewer.wp"), 2));
        fewer.AddSection(10, 20, false, targets, 32, ids, lines, 1);
        EXPECT_FALSE(fewer.Finish(identity, 1, 100));
        wordpostings::StreamWriter unfinished;
        ASSERT_TRUE(unfinished.Open(dir.File("unfinished.wp"), 1));
        unfinished.AddSection(10, 20, false, targets, 32, ids, lines, 1);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) left.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"streamed.wp", "whole.wp"}));
}

} // namespace
