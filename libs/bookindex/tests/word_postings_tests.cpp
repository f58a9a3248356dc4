#include "libs/bookindex/IndexEngine.h"
#include "libs/bookindex/WordPostings.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace bookindex_test;

namespace {

// Word lines "steel" and "pipe" reach many keyword lines (ids on several lines, repeated
// keywords with several ids, SKU lines among them); "copper" only a few.
// extra adds more entries.
std::string BuildBook(const TempDir& dir, const std::string& name, uint32_t items = 900,
                      const std::function<void(DWORD)>& extra = {})
{
    return BuildIndex(dir, name, [items, &extra](DWORD h) {
        if (extra) extra(h);
        for (uint32_t i = 1; i <= items; ++i) {
            const uint32_t id = (i * 7919) % 5000 + 1;
            AddBookmarkID(h, "item " + std::to_string(i % 600) + " steel pipe", id, 1 + i % 50);
            if (i % 3 == 0) AddBookmarkID(h, "black steel " + std::to_string(i % 7), id + 1, 2 + i % 40);
            if (i % 50 == 0) AddBookmarkID(h, "tube copper", id, 3);
            if (i % 4 == 0) AddSku(h, "part " + std::to_string(i) + " steel", 90000 + i, i % 60);
        }
    });
}

bool RefuseOddSkus(unsigned long id, long /*context*/) { return id < 90000 || id % 2 == 0; }

struct Answers {
    std::string text;
    bool fileOpen = false;
    uint32_t fromFile = 0;
};

// Every query's full results: count, ids, hit counts, scores, pages and matched keywords with
// their line offsets; with and without a filter on SKU numbers.
Answers Ask(const std::string& path)
{
    Answers a;
    CIndexEngine engine;
    uint32_t count = 0, start = 0, end = 0;
    EXPECT_EQ(engine.Open(path), S_OK);
    EXPECT_EQ(engine.ReadHeader(count, start, end), S_OK);
    a.fileOpen = engine.PostingsFileOpen();
    engine.SetMaxResultSize(5000);
    const char* queries[] = {"steel", "pipe", "+steel +pipe", "\"black steel\"", "steel -copper", "\"steel pipe\" tube",
                             "-pipe copper", "st", "+copper steel"};
    for (IndexFilterProc filter : {IndexFilterProc(nullptr), IndexFilterProc(&RefuseOddSkus)}) {
        for (const char* q : queries) {
            EXPECT_EQ(engine.Search(q, filter, 0, 0), S_OK) << q;
            a.text += std::string(q) + " " + std::to_string(engine.Stats() ? engine.Stats()->resultCount : 0) + ":";
            for (const ResultRecord* r : engine.Ranking()) {
                a.text += " " + std::to_string(r->id) + "/" + std::to_string(r->hitCount) + "/" + std::to_string(r->score);
                for (const auto& [page, mark] : r->pages.Pages()) a.text += "," + std::to_string(page) + "." + std::to_string(mark);
                for (const auto& [keyword, offset] : r->matchedKeywords)
                    a.text += ";" + std::string(keyword) + "@" + std::to_string(offset);
            }
            a.text += "\n";
        }
    }
    a.fromFile = engine.WordLinesFromPostingsFile();
    return a;
}

TEST(WordPostings, WrittenWithTheIndexAndAnswersAsTheIndexLinesDo)
{
    TempDir dir;
    const std::string path = BuildBook(dir, "book.idx");
    const std::string side = wordpostings::PathFor(path);
    ASSERT_TRUE(std::filesystem::exists(side));

    const Answers with = Ask(path);
    EXPECT_TRUE(with.fileOpen);
    EXPECT_GE(with.fromFile, 2u); // "steel" and "pipe"
    std::filesystem::remove(side);
    const Answers without = Ask(path);
    EXPECT_FALSE(without.fileOpen);
    EXPECT_EQ(without.fromFile, 0u);
    EXPECT_EQ(with.text, without.text);
    EXPECT_NE(with.text.find("\"black steel\" "), std::string::npos);
}

// A word of a few dozen keywords, as most words of a costbook are, is read from the file too:
// its targets found without a search of the offset table, its ids without reading each line.
TEST(WordPostings, WordsOfAFewDozenKeywordsAreReadFromTheFile)
{
    TempDir dir;
    const std::string path = BuildBook(dir, "dozens.idx", 900, [](DWORD h) {
        for (uint32_t i = 1; i <= 40; ++i) AddBookmarkID(h, "lot " + std::to_string(i * 13) + " valance", 7000 + i, i);
    });
    auto ask = [&](const char* query, uint32_t& fromFile) {
        CIndexEngine engine;
        uint32_t count = 0, start = 0, end = 0;
        EXPECT_EQ(engine.Open(path), S_OK);
        EXPECT_EQ(engine.ReadHeader(count, start, end), S_OK);
        EXPECT_EQ(engine.Search(query, nullptr, 0, 0), S_OK);
        std::string text = std::to_string(engine.Stats()->resultCount) + ":";
        for (const ResultRecord* r : engine.Ranking()) text += " " + std::to_string(r->id);
        fromFile = engine.WordLinesFromPostingsFile();
        return text;
    };
    uint32_t fromFile = 0;
    const std::string withFile = ask("valance", fromFile);
    EXPECT_EQ(fromFile, 1u);
    EXPECT_EQ(ask("val", fromFile), withFile);
    std::filesystem::remove(wordpostings::PathFor(path));
    EXPECT_EQ(ask("valance", fromFile), withFile);
    EXPECT_EQ(fromFile, 0u);
    EXPECT_EQ(withFile.substr(0, 3), "40:");
}

// The kept results' lines are read apart from the mapping when the postings file spares the
// search from reading them: lines longer than the first read of a line (1 KiB) and than any
// read of one (16 KiB) answer as they do without the file, and a damaged line reached only
// through the file fails the search as it does without it.
TEST(WordPostings, KeptResultsLinesLongOrDamagedAnswerAsWithoutTheFile)
{
    TempDir dir;
    const std::string path = BuildBook(dir, "long.idx", 900, [](DWORD h) {
        for (uint32_t id = 1; id <= 300; ++id) AddBookmarkID(h, "long steel run", id * 3, 1 + id % 90);
        for (uint32_t id = 1; id <= 2600; ++id) AddBookmarkID(h, "huge steel run", id * 2, 1 + id % 70);
    });
    const std::string side = wordpostings::PathFor(path);
    const std::string goodSide = ReadAll(side);
    const std::string index = ReadAll(path);
    const ParsedIndex parsed = ParseIndex(index);
    size_t longLines = 0, hugeLines = 0;
    for (const auto& [start, end] : parsed.lineBounds) {
        longLines += end - start > 1024;
        hugeLines += end - start > 16 * 1024;
    }
    ASSERT_GE(longLines, 2u);
    ASSERT_GE(hugeLines, 1u);

    const Answers with = Ask(path);
    ASSERT_TRUE(with.fileOpen);
    ASSERT_GE(with.fromFile, 1u);
    std::filesystem::remove(side);
    EXPECT_EQ(Ask(path).text, with.text);

    // A page mark of the first record of a "black steel" line made invalid.
    size_t line = parsed.lines.size();
    for (size_t i = 0; i < parsed.lines.size(); ++i)
        if (!parsed.lines[i].wordLine && parsed.lines[i].keyword.rfind("black steel", 0) == 0) line = i;
    ASSERT_LT(line, parsed.lines.size());
    const uint32_t start = parsed.lineBounds[line].first;
    const auto* bytes = reinterpret_cast<const uint8_t*>(index.data());
    const uint32_t tail = start + IndexFormat::kLinePrefixSize + platform::ReadBE16(bytes + start + 6);
    std::string bad = index;
    bad[tail + IndexFormat::kIdHeaderSize] = 0x11;
    struct stat written {};
    ASSERT_EQ(::stat(path.c_str(), &written), 0);
    WriteAll(path, bad);
    const struct timespec times[2] = {written.st_atim, written.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    for (bool file : {true, false}) {
        if (file) WriteAll(side, goodSide);
        else std::filesystem::remove(side);
        CIndexEngine engine;
        uint32_t n = 0, a = 0, b = 0;
        ASSERT_EQ(engine.Open(path), S_OK);
        ASSERT_EQ(engine.ReadHeader(n, a, b), S_OK);
        EXPECT_EQ(engine.PostingsFileOpen(), file);
        engine.SetMaxResultSize(5000);
        EXPECT_EQ(engine.Search("steel", nullptr, 0, 0), E_ABORT) << (file ? "with" : "without") << " the file";
        EXPECT_EQ(engine.Search("long", nullptr, 0, 0), S_OK);
    }
}

// Required words whose word lines the file holds are merged from its lists, the restricting
// word looking its ids up among those already reached: the answers are those of the index
// lines for restricting words with no id in common with the first, with ids never reached
// before (some above the directly numbered range), with more ids than a block of state, and
// with excluded words, phrases, optional words and filters around them; in a new engine for
// each query and one after another in the same engine, in both orders of use.
TEST(WordPostings, RequiredWordsFromTheFileAnswerAsTheIndexLinesDo)
{
    TempDir dir;
    const std::string path = BuildIndex(dir, "required.idx", [](DWORD h) {
        for (uint32_t i = 1; i <= 3000; ++i) {
            // Ids far apart, half of them far above the index's line count.
            const uint32_t id = i % 2 ? i * 3 : 40000000 + i * 7;
            const uint32_t page = 1 + i % 90;
            AddBookmarkID(h, "item " + std::to_string(i % 700) + " pipe", id, page);
            if (i % 3 == 0) AddBookmarkID(h, "rack " + std::to_string(i % 500) + " steel", id, page + 1);
            if (i % 6 == 0) AddBookmarkID(h, "steel pipe " + std::to_string(i % 40), id, page + 2);
            // Lines that both word lines reach.
            if (i % 4 == 0) AddBookmarkID(h, "frame " + std::to_string(i % 50) + " steel pipe", id, page + 4);
            if (i % 5 == 0) AddBookmarkID(h, "black steel " + std::to_string(i % 60), id, page + 3);
            // Words whose ids no pipe line holds, and one whose ids are partly new.
            AddBookmarkID(h, "coil " + std::to_string(i % 300) + " copper", 20000000 + i, page);
            if (i % 4 == 0) AddBookmarkID(h, "bar " + std::to_string(i % 250) + " brass", i % 8 == 0 ? id : 30000000 + i, page);
            if (i % 7 == 0) AddSku(h, "part " + std::to_string(i) + " steel", 90000000 + i, page);
            // "grey steel": a phrase whose grey lines are few enough for their postings to
            // be taken, with grey lines that do not hold it sharing ids with those that do.
            if (i % 3 == 0) AddBookmarkID(h, "rod grey steel " + std::to_string(i % 400), id, page + 5);
            if (i % 9 == 0) AddBookmarkID(h, "rod grey " + std::to_string(i % 20) + " steel", id, page + 6);
            if (i % 11 == 0) AddSku(h, "part grey steel " + std::to_string(i % 30), 90000000 + i, page);
        }
        // The phrase on the index's last keyword line.
        AddBookmarkID(h, "zz grey steel", 3, 7);
    });
    const std::string side = wordpostings::PathFor(path);
    ASSERT_TRUE(std::filesystem::exists(side));
    const std::string goodSide = ReadAll(side);

    const std::vector<std::string> queries = {
        "+steel +pipe", "+pipe +steel", "+pipe +copper", "+pipe +brass", "+brass +pipe", "+steel +pipe +brass",
        "+steel +pipe -black", "-copper +pipe +steel", "+pipe +\"black steel\"", "+\"steel pipe\" +steel",
        "+pipe steel brass", "+pipe +steel copper", "+pi +st", "pipe", "+steel +part",
        "\"grey steel\"", "+pipe +\"grey steel\"", "+\"grey steel\" +pipe", "\"grey steel\" copper",
        "+\"grey steel\" -brass", "-\"grey steel\" +pipe", "+brass +\"grey steel\"",
    };
    auto dump = [](CIndexEngine& engine, const std::string& q) {
        std::string text = q + " " + std::to_string(engine.Stats() ? engine.Stats()->resultCount : 0) + " " +
                           std::to_string(engine.Stats() ? engine.Stats()->linesScanned : 0) + ":";
        for (const ResultRecord* r : engine.Ranking()) {
            text += " " + std::to_string(r->id) + "/" + std::to_string(r->hitCount) + "/" + std::to_string(r->score) + "/" +
                    std::to_string(r->lineOffset) + (r->sku ? "s" : "");
            for (const auto& [page, mark] : r->pages.Pages()) text += "," + std::to_string(page) + "." + std::to_string(mark);
            for (const auto& [keyword, offset] : r->matchedKeywords) text += ";" + std::string(keyword) + "@" + std::to_string(offset);
            for (const auto& word : r->matchedWords) text += "|" + std::string(word);
        }
        return text + "\n";
    };
    struct Run {
        std::string text;
        uint32_t fromFile = 0;
        std::map<std::string, uint32_t> fromFileOf; // each query's, in a new engine
    };
    // Each query in a new engine, then all of them (forwards or backwards) in one.
    auto ask = [&](IndexFilterProc filter, bool backwards) {
        Run run;
        auto open = [&](CIndexEngine& engine) {
            uint32_t n = 0, a = 0, b = 0;
            EXPECT_EQ(engine.Open(path), S_OK);
            EXPECT_EQ(engine.ReadHeader(n, a, b), S_OK);
            engine.SetMaxResultSize(5000);
        };
        for (const std::string& q : queries) {
            CIndexEngine engine;
            open(engine);
            EXPECT_EQ(engine.Search(q, filter, 0, 0), S_OK) << q;
            run.text += dump(engine, q);
            run.fromFile += engine.WordLinesFromPostingsFile();
            run.fromFileOf[q] = engine.WordLinesFromPostingsFile();
        }
        CIndexEngine engine;
        open(engine);
        for (size_t i = 0; i < queries.size(); ++i) {
            const std::string& q = queries[backwards ? queries.size() - 1 - i : i];
            EXPECT_EQ(engine.Search(q, filter, 0, 0), S_OK) << q;
            run.text += dump(engine, q);
        }
        return run;
    };
    for (IndexFilterProc filter : {IndexFilterProc(nullptr), IndexFilterProc(&RefuseOddSkus)}) {
        for (bool backwards : {false, true}) {
            std::filesystem::remove_all(side);
            WriteAll(side, goodSide);
            const Run with = ask(filter, backwards);
            // Two word lines' lists a query, but a phrase takes one word's list at most.
            EXPECT_GE(with.fromFile, 2 * (queries.size() - 7) + 6) << "the file's lists were not used";
            EXPECT_EQ(with.fromFileOf.at("\"grey steel\""), 1u);
            // A folder in its place keeps the engines from writing the file again.
            std::filesystem::remove(side);
            std::filesystem::create_directory(side);
            const Run without = ask(filter, backwards);
            ASSERT_EQ(without.fromFile, 0u);
            EXPECT_EQ(with.text, without.text) << (filter ? "filtered" : "unfiltered") << (backwards ? ", backwards" : "");
            // Lists damaged here and there (the directory intact): a damaged one is not used.
            std::filesystem::remove_all(side);
            std::string damaged = goodSide;
            for (size_t at = damaged.size() / 2; at < damaged.size(); at += 211) damaged[at] ^= 0x21;
            WriteAll(side, damaged);
            const Run withDamaged = ask(filter, backwards);
            EXPECT_EQ(withDamaged.text, without.text) << "damaged lists, " << (filter ? "filtered" : "unfiltered");
        }
    }
    std::filesystem::remove_all(side);
    WriteAll(side, goodSide);
    // The restricting word keeps some ids and not others: the answers are not trivially empty or whole.
    CIndexEngine engine;
    uint32_t n = 0, a = 0, b = 0;
    ASSERT_EQ(engine.Open(path), S_OK);
    ASSERT_EQ(engine.ReadHeader(n, a, b), S_OK);
    ASSERT_EQ(engine.Search("+pipe +copper", nullptr, 0, 0), S_OK);
    EXPECT_EQ(engine.Stats()->resultCount, 0u);
    ASSERT_EQ(engine.Search("+pipe +brass", nullptr, 0, 0), S_OK);
    EXPECT_EQ(engine.Stats()->resultCount, 375u);
    bool large = false;
    for (const ResultRecord* r : engine.Ranking()) large |= r->id >= 40000000;
    EXPECT_TRUE(large);
}

// The file is a cache of one index file: a missing, stale or damaged one is not used for
// what it cannot vouch for, and the answers stay those of the index lines.
TEST(WordPostings, StaleDamagedOrMissingFilesAreNotUsed)
{
    TempDir dir;
    const std::string path = BuildBook(dir, "book.idx");
    const std::string side = wordpostings::PathFor(path);
    const std::string goodSide = ReadAll(side);
    const std::string index = ReadAll(path);
    std::filesystem::remove(side);
    const std::string expected = Ask(path).text;

    // Another index's postings file: same keywords, one item fewer.
    const std::string other = BuildBook(dir, "other.idx", 899);
    const std::string otherSide = ReadAll(wordpostings::PathFor(other));

    struct stat written {};
    ASSERT_EQ(::stat(path.c_str(), &written), 0);
    // The index as written, with the modification time the postings file was made for.
    auto restoreIndex = [&] {
        WriteAll(path, index);
        const struct timespec times[2] = {written.st_atim, written.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    auto damaged = [&](size_t from, size_t step) {
        std::string bad = goodSide;
        for (size_t at = from; at < bad.size(); at += step) bad[at] ^= 0x10;
        return bad;
    };
    const size_t directoryEnd = wordpostings::kHeaderSize + 2 * wordpostings::kEntrySize;
    // A file made for this index whose sections, intact in every other way, say that each word
    // line ends one byte past its LF (long word lines among them, which a search checks once).
    auto withLineEndsMoved = [&] {
        const ParsedIndex parsed = ParseIndex(index);
        const auto* bytes = reinterpret_cast<const unsigned char*>(index.data());
        const wordpostings::IndexIdentity identity = wordpostings::IdentityOf(written, bytes, index.size());
        wordpostings::Reader good;
        EXPECT_TRUE(good.Open(side, identity, parsed.n, parsed.a));
        wordpostings::Writer moved;
        size_t longLines = 0;
        for (size_t i = 0; i < parsed.lines.size(); ++i) {
            wordpostings::Section section;
            if (!parsed.lines[i].wordLine || !good.Find(parsed.lineBounds[i].first, section)) continue;
            longLines += section.lineEnd - section.wordLine >= 4096;
            moved.AddSection(section.wordLine, section.lineEnd + 1, section.sku, section.targets,
                             section.targetCount, section.ids, section.lines, section.postingCount);
        }
        EXPECT_GE(longLines, 1u);
        std::filesystem::remove(side);
        EXPECT_TRUE(moved.Write(side, identity, parsed.n, parsed.a));
        return ReadAll(side);
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        bool opens;     // taken as this index's file
        bool listsUsed; // its lists taken for the word lines
    };
    const std::vector<Case> cases = {
        {"intact", [&] {}, true, true},
        {"missing", [&] { std::filesystem::remove(side); }, false, false},
        {"empty", [&] { WriteAll(side, ""); }, false, false},
        {"from another index", [&] { WriteAll(side, otherSide); }, false, false},
        {"index written again since", [&] { WriteAll(path, index); }, false, false},
        {"cut short", [&] { WriteAll(side, goodSide.substr(0, goodSide.size() - 8)); }, false, false},
        {"header damaged", [&] { WriteAll(side, damaged(20, goodSide.size())); }, false, false},
        {"directory damaged", [&] { WriteAll(side, damaged(wordpostings::kHeaderSize + 9, goodSide.size())); }, false, false},
        {"lists damaged", [&] { WriteAll(side, damaged(directoryEnd + 3, 997)); }, true, false},
        {"word lines' ends misplaced", [&] { WriteAll(side, withLineEndsMoved()); }, true, false},
    };
    for (const Case& c : cases) {
        restoreIndex();
        WriteAll(side, goodSide);
        c.make();
        const Answers a = Ask(path);
        EXPECT_EQ(a.text, expected) << c.what;
        EXPECT_EQ(a.fileOpen, c.opens) << c.what;
        EXPECT_EQ(a.fromFile != 0, c.listsUsed) << c.what;
    }
}

// An index without its postings file gets one when a viewer that searched it closes it,
// holding the large word lines it decoded; a viewer that decoded none writes nothing.
TEST(WordPostings, MadeAgainFromWhatSearchesDecoded)
{
    TempDir dir;
    const std::string path = BuildBook(dir, "book.idx");
    const std::string side = wordpostings::PathFor(path);
    std::filesystem::remove(side);
    {
        CIndexEngine engine;
        uint32_t n = 0, a = 0, b = 0;
        ASSERT_EQ(engine.Open(path), S_OK);
        ASSERT_EQ(engine.ReadHeader(n, a, b), S_OK);
        ASSERT_EQ(engine.Search("copper", nullptr, 0, 0), S_OK);
    }
    EXPECT_FALSE(std::filesystem::exists(side));
    const Answers first = Ask(path); // searches "steel" and "pipe" among others
    EXPECT_FALSE(first.fileOpen);
    ASSERT_TRUE(std::filesystem::exists(side));
    const Answers second = Ask(path);
    EXPECT_TRUE(second.fileOpen);
    EXPECT_GE(second.fromFile, 2u);
    EXPECT_EQ(second.text, first.text);
}

// Where the postings file cannot be read or written (here a folder stands in its place), the
// index answers as ever and nothing is left behind.
TEST(WordPostings, AnUnwritablePlaceChangesNothing)
{
    TempDir dir;
    const std::string path = BuildBook(dir, "book.idx");
    const std::string side = wordpostings::PathFor(path);
    const Answers with = Ask(path);
    std::filesystem::remove(side);
    std::filesystem::create_directory(side);
    const Answers without = Ask(path);
    EXPECT_FALSE(without.fileOpen);
    EXPECT_EQ(without.text, with.text);
    EXPECT_TRUE(std::filesystem::is_directory(side));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

// The first word line a new engine takes from the file numbers its ids without entering them
// in the id maps, which are filled when another id is met. Searches after it reach the same
// ids through keyword lines and other word lines, and must find them as the ids they are:
// ids in the direct table and above it (the hash map), each on one line or on several.
TEST(WordPostings, IdsOfTheFirstWordLineAreFoundByLaterSearches)
{
    struct Layout {
        const char* name;
        std::function<uint32_t(uint32_t)> id; // of the i-th "valve" keyword
        uint32_t repeats;                      // lines that each id is on
    };
    const Layout layouts[] = {
        {"small ids", [](uint32_t i) { return i * 3 + 1; }, 1},
        {"large ids", [](uint32_t i) { return 90000000u + i * 7; }, 1},
        {"small and large ids", [](uint32_t i) { return i % 2 ? 90000000u + i : i + 5; }, 1},
        {"ids on several lines", [](uint32_t i) { return i % 2 ? 90000000u + i / 3 : i / 3 + 5; }, 3},
    };
    const char* const queries[] = {"valve", "gate", "brass", "+valve +brass", "valve -gate", "\"gate valve\"", "gate brass"};
    for (const Layout& layout : layouts) {
        TempDir dir;
        const std::string path = BuildIndex(dir, "ids.idx", [&](DWORD h) {
            for (uint32_t i = 0; i < 120; ++i) {
                const uint32_t id = layout.id(i);
                for (uint32_t r = 0; r < layout.repeats; ++r)
                    AddBookmarkID(h, "gate " + std::to_string(i + r * 1000) + " valve", id, 1 + i % 9);
                if (i % 3 == 0) AddBookmarkID(h, "plug " + std::to_string(i) + " brass", id, 20 + i % 5);
                AddBookmarkID(h, "cock " + std::to_string(i) + " brass", 50000 + i, 30);
            }
        });
        ASSERT_TRUE(std::filesystem::exists(wordpostings::PathFor(path))) << layout.name;
        // Each query on an engine that searched "valve" first, and on one for which it is the
        // query's own first search.
        CIndexEngine valveFirst;
        uint32_t n = 0, a = 0, b = 0;
        ASSERT_EQ(valveFirst.Open(path), S_OK);
        ASSERT_EQ(valveFirst.ReadHeader(n, a, b), S_OK);
        ASSERT_EQ(valveFirst.Search("valve", nullptr, 0, 0), S_OK);
        ASSERT_EQ(valveFirst.WordLinesFromPostingsFile(), 1u) << layout.name;
        std::set<uint32_t> ids;
        for (uint32_t i = 0; i < 120; ++i) ids.insert(layout.id(i));
        EXPECT_EQ(valveFirst.Stats()->resultCount, ids.size()) << layout.name;
        auto answer = [](CIndexEngine& engine, const char* query) {
            engine.SetMaxResultSize(5000);
            EXPECT_EQ(engine.Search(query, nullptr, 0, 0), S_OK) << query;
            std::string text = std::to_string(engine.Stats()->resultCount) + ":";
            for (const ResultRecord* r : engine.Ranking()) {
                text += " " + std::to_string(r->id) + "/" + std::to_string(r->hitCount);
                for (const auto& [page, mark] : r->pages.Pages()) text += "," + std::to_string(page);
                for (const auto& [keyword, offset] : r->matchedKeywords) text += ";" + std::string(keyword);
            }
            return text;
        };
        for (const char* query : queries) {
            CIndexEngine alone;
            ASSERT_EQ(alone.Open(path), S_OK);
            ASSERT_EQ(alone.ReadHeader(n, a, b), S_OK);
            const std::string expected = answer(alone, query);
            EXPECT_EQ(answer(valveFirst, query), expected) << layout.name << ", query " << query;
        }
    }
}

// A new index replaces the postings file of the one it overwrites: with no word line large
// enough for one, none is left beside it.
TEST(WordPostings, RewritingTheIndexDropsTheOldFile)
{
    TempDir dir;
    const std::string path = BuildBook(dir, "book.idx");
    ASSERT_TRUE(std::filesystem::exists(wordpostings::PathFor(path)));
    BuildBook(dir, "book.idx", 20);
    EXPECT_FALSE(std::filesystem::exists(wordpostings::PathFor(path)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    EXPECT_FALSE(Ask(path).fileOpen);
}

} // namespace
