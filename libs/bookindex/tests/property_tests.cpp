// The writer and the search against the first implementation (reference_search.h) on random
// indexes and queries: the same file bytes, and the same results, order, counts and pages.
#include "libs/bookindex/IndexEngine.h"
#include "libs/bookindex/IndexWriter.h"
#include "libs/bookindex/tests/index_test_util.h"
#include "libs/bookindex/tests/reference_search.h"

#include <gtest/gtest.h>

#include <random>

using namespace bookindex_test;

namespace {

// The words overlap on purpose: "s", "st" and "steel" are prefixes of one another, "pipe" and
// "Pipe" differ by case, and others hold colons, hyphens, semicolons or brackets, so that folding,
// prefix matching and word splitting all come into play.
const char* const kWords[] = {"pipe",  "Pipe",   "PIPES", "steel", "black", "blk",   "copper", "valve", "gate",
                              "a:b",   "2x4",    "(stud", "stud)", "wall",  "board", "w-b",    "s",     "st",
                              "steel;", "fit",   "fitting", "x",   "elbow", "bl",    "Black",  "ab",    "abba"};

struct Entry {
    std::string keyword;
    bool sku;
    uint32_t id, page;
};

std::string RandomKeyword(std::mt19937& rng)
{
    // The distribution includes both its bounds, hence the size less one.
    std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> count(1, 4);
    std::string k;
    for (int n = count(rng); n > 0; --n) k += (k.empty() ? "" : " ") + std::string(kWords[word(rng)]);
    return k;
}

// Draws from a pool of 60 keywords, so that many entries land on the same line. The result can
// hold more than the requested number, because runs of following pages come on top.
std::vector<Entry> RandomEntries(std::mt19937& rng, uint32_t maxId, size_t entries)
{
    std::uniform_int_distribution<uint32_t> id(1, maxId), page(1, 40), coin(0, 9);
    std::vector<Entry> out;
    std::vector<std::string> keywords;
    for (int i = 0; i < 60; ++i) keywords.push_back(RandomKeyword(rng));
    std::uniform_int_distribution<size_t> pick(0, keywords.size() - 1);
    for (size_t i = 0; i < entries; ++i) {
        // Braced initialisers are evaluated left to right, so the random draws happen in a fixed
        // order. About one entry in five is a SKU.
        Entry e{keywords[pick(rng)], coin(rng) < 2, id(rng), page(rng)};
        // One entry in ten gets a newly drawn keyword, which leaves some lines with few ids.
        if (coin(rng) == 0) e.keyword = RandomKeyword(rng);
        out.push_back(e);
        // Runs of pages for the same keyword and id.
        if (coin(rng) < 3)
            for (uint32_t p = e.page + 1; p < e.page + 1 + coin(rng); ++p) out.push_back(Entry{e.keyword, e.sku, e.id, p});
    }
    return out;
}

// Builds one to four terms. About a fifth are required with '+', a fifth excluded with '-' and the
// rest bare; some three in ten are quoted phrases of two or three words.
std::string RandomQuery(std::mt19937& rng)
{
    std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> terms(1, 4), coin(0, 9);
    std::string q;
    for (int n = terms(rng); n > 0; --n) {
        if (!q.empty()) q += ' ';
        // A single draw decides the sign, so a term cannot get both.
        const int sign = coin(rng);
        if (sign < 2) q += '+';
        else if (sign < 4) q += '-';
        if (coin(rng) < 3) {
            q += '"' + std::string(kWords[word(rng)]) + ' ' + kWords[word(rng)];
            if (coin(rng) < 3) q += std::string(" ") + kWords[word(rng)];
            q += '"';
        } else {
            std::string w = kWords[word(rng)];
            // Cuts the word to a prefix of at least one character: for "steel" and a draw of 7 the
            // length is 1 + 7 % 5 = 3, giving "ste". The word is therefore never empty when w[0]
            // is read below.
            if (coin(rng) < 3) w = w.substr(0, 1 + static_cast<size_t>(coin(rng)) % w.size());
            if (coin(rng) < 2) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
            q += w;
        }
    }
    return q;
}

// Refuses ids divisible by three, but only with a non-zero context. The searches pass 1, so an
// engine that lost the context would let those ids through and differ from the reference.
bool RefuseThirds(unsigned long id, long context) { return context == 0 || id % 3 != 0; }

// Writes the stored pages and marks as they are, with a star while normalising is still due. A run
// 3-5 gives "3:1 5:-1 ", so two sets that would print alike but are stored differently do not pass
// as equal.
std::string Pages(const CPageSet& set)
{
    std::string out;
    for (const auto& [page, mark] : set.Pages()) out += std::to_string(page) + ":" + std::to_string(mark) + " ";
    return out + (set.NeedsNormalising() ? "*" : "");
}

void ExpectSameRecord(const ResultRecord& a, const ResultRecord& b, const std::string& where)
{
    EXPECT_EQ(a.id, b.id) << where;
    EXPECT_EQ(a.hitCount, b.hitCount) << where;
    EXPECT_EQ(a.score, b.score) << where;
    EXPECT_EQ(a.sku, b.sku) << where;
    EXPECT_EQ(a.wordLine, b.wordLine) << where;
    EXPECT_EQ(a.lineOffset, b.lineOffset) << where;
    EXPECT_EQ(Pages(a.pages), Pages(b.pages)) << where;
    // The records are const and formatting may normalise a set, so it works on copies, after the
    // stored form has been compared.
    CPageSet pa = a.pages, pb = b.pages;
    std::string ta, tb;
    EXPECT_EQ(FormatPageSet(pa, ta), FormatPageSet(pb, tb));
    EXPECT_EQ(ta, tb) << where;
    EXPECT_EQ(std::vector<std::string>(a.matchedWords.begin(), a.matchedWords.end()),
              std::vector<std::string>(b.matchedWords.begin(), b.matchedWords.end()))
        << where;
    // Copied out as plain strings in iteration order, so both the keywords and their sequence must
    // agree.
    std::vector<std::pair<std::string, uint32_t>> ka, kb;
    for (const auto& [k, v] : a.matchedKeywords) ka.emplace_back(std::string(k), v);
    for (const auto& [k, v] : b.matchedKeywords) kb.emplace_back(std::string(k), v);
    EXPECT_EQ(ka, kb) << where;
}

// Each round feeds the same entries to both writers, compares the files byte for byte, then runs
// 60 random queries on the engine and on the reference, comparing counts, ranking and records.
TEST(IndexProperties, WriterAndSearchMatchTheFirstImplementation)
{
    TempDir dir;
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 rng(20261213);
    // Limits from none to more than a small index can fill, so that both cut and uncut rankings
    // are compared.
    const int32_t sizes[] = {0, 1, 3, 10, 500, 5000};
    for (int round = 0; round < 40; ++round) {
        // Every tenth index has enough ids for a term to cross the 2500-result cap.
        const bool large = round % 10 == 9;
        // Small rounds put 200 to 599 drawn entries on 60 ids, so ids meet under several keywords.
        // Large ones spread 30000 over 9000 ids.
        const std::vector<Entry> entries =
            RandomEntries(rng, large ? 9000 : 60, large ? 30000 : 200 + static_cast<size_t>(rng() % 400));
        IndexWriter writer;
        ReferenceWriter reference;
        // The return codes are compared as well, so both writers must refuse the same entries.
        for (const Entry& e : entries)
            ASSERT_EQ(writer.AddEntry(e.keyword, e.sku, e.id, e.page), reference.AddEntry(e.keyword, e.sku, e.id, e.page))
                << e.keyword;
        for (int i = 0; i < 10; ++i) {
            const Entry& e = entries[rng() % entries.size()];
            // The id serves as the user value here; any number would do as long as both writers
            // get the same one.
            ASSERT_EQ(writer.SetUserData(e.keyword, e.sku, e.id), reference.SetUserData(e.keyword, e.sku, e.id));
        }
        // Every third round has header text, which shifts all the offsets behind it.
        const std::string header = round % 3 == 0 ? "hdr" : "";
        writer.SetHeader(reinterpret_cast<const uint8_t*>(header.data()), static_cast<uint32_t>(header.size()));
        const std::string path = dir.File("p" + std::to_string(round) + ".idx");
        ASSERT_EQ(writer.OpenFile(path, true), S_OK);
        ASSERT_EQ(writer.WriteFile(), S_OK);
        const std::string bytes = ReadAll(path);
        // Fatal on a mismatch, because the reference search below reads these same bytes and its
        // results would say nothing about a file that differs.
        ASSERT_EQ(bytes, reference.Write(header)) << "round " << round;

        CIndexEngine engine;
        // Odd rounds merge the matching lines of every phrase through a posting list.
        if (round % 2) engine.SetPostingListMinimum(0);
        uint32_t n = 0, a = 0, b = 0;
        ASSERT_EQ(engine.Open(path), S_OK);
        ASSERT_EQ(engine.ReadHeader(n, a, b), S_OK);
        // The lines start after the header text, its CR LF and the 16 fixed bytes: 21 for "hdr",
        // 18 for an empty header. They end at a, where the offset table begins.
        ReferenceSearch old(bytes, static_cast<uint32_t>(header.size() + 2 + 16), a);
        for (int q = 0; q < 60; ++q) {
            const std::string query = RandomQuery(rng);
            const int mode = static_cast<int>(rng() % 4);
            const bool filter = rng() % 4 == 0;
            const int32_t size = sizes[rng() % std::size(sizes)];
            // Set on both sides before each query, since one engine and one reference serve the
            // whole round and keep the limit of the query before.
            engine.SetMaxResultSize(size);
            old.maxResultSize = size;
            const std::string where = "round " + std::to_string(round) + " query [" + query + "] mode " +
                                      std::to_string(mode) + (filter ? " filtered" : "") + " size " +
                                      std::to_string(size);
            // A query that finds nothing must also return S_OK.
            ASSERT_EQ(engine.Search(query, filter ? RefuseThirds : nullptr, 1, mode), S_OK) << where;
            old.Search(query, filter ? RefuseThirds : nullptr, 1, mode);
            ASSERT_NE(engine.Stats(), nullptr);
            EXPECT_EQ(engine.Stats()->resultCount, old.resultCount) << where;
            // Beyond equal results, the engine must report the same number of scanned lines,
            // whichever way it gathers a phrase.
            EXPECT_EQ(engine.Stats()->linesScanned, old.linesScanned) << where;
            // Fatal, because the loop below indexes both rankings by the size of one.
            ASSERT_EQ(engine.Ranking().size(), old.ranking.size()) << where;
            for (size_t i = 0; i < old.ranking.size(); ++i)
                ExpectSameRecord(*engine.Ranking()[i], *old.ranking[i], where + " result " + std::to_string(i));
            // The record checks do not stop the test by themselves; leaving here keeps one wrong
            // query from burying its message under those of later ones.
            if (HasFailure()) return;
        }
    }
}

// Keywords of up to 14 words (many longer than 64 bytes) and enough of them that the common
// words' lines hold thousands of targets (tens of kilobytes, with word postings written beside
// the index), plus a keyword with hundreds of ids: phrases cut from the keywords themselves,
// at any word and in any case, and the random queries, searched in turn on one engine so that
// later searches start from what earlier ones read.
TEST(IndexProperties, LongKeywordsAndLargeLinesMatchTheFirstImplementation)
{
    TempDir dir;
    std::mt19937 rng(20261215);
    // Bytes at the edges of the letter ranges, which folding must leave alone or fold.
    std::vector<std::string> vocabulary(std::begin(kWords), std::end(kWords));
    // In ASCII '@' and '[' stand just outside A to Z, and '`' and '{' just outside a to z. A range
    // test off by one would fold '@' into '`' or '[' into '{' and so match the wrong words.
    vocabulary.insert(vocabulary.end(), {"zinc", "ZONE", "a@b", "[x]", "`q", "{y}", "Az"});
    std::uniform_int_distribution<size_t> word(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> words(1, 14), coin(0, 9);
    std::vector<std::string> keywords;
    for (int i = 0; i < 7000; ++i) {
        std::string k;
        for (int n = words(rng); n > 0; --n) k += (k.empty() ? "" : " ") + vocabulary[word(rng)];
        keywords.push_back(k);
    }
    IndexWriter writer;
    ReferenceWriter reference;
    std::uniform_int_distribution<uint32_t> id(1, 5000), page(1, 300);
    // Hands one set of values to both writers. The random numbers are drawn in the call's
    // arguments, whose order of evaluation is left to the compiler, so drawing them separately for
    // each writer could give different entries.
    auto add = [&](const std::string& keyword, bool sku, uint32_t entryId, uint32_t entryPage) {
        const HRESULT hr = writer.AddEntry(keyword, sku, entryId, entryPage);
        EXPECT_EQ(hr, reference.AddEntry(keyword, sku, entryId, entryPage)) << keyword;
    };
    for (const std::string& k : keywords) add(k, coin(rng) == 0, id(rng), page(rng));
    // Puts ids 7, 14 and so on up to 4900 on one keyword, making a single line with 700 ids.
    for (uint32_t i = 1; i <= 700; ++i) add("steel pipe black", false, i * 7, page(rng));
    const std::string path = dir.File("long.idx");
    ASSERT_EQ(writer.OpenFile(path, true), S_OK);
    ASSERT_EQ(writer.WriteFile(), S_OK);
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes, reference.Write(""));

    CIndexEngine engine;
    uint32_t n = 0, a = 0, b = 0;
    ASSERT_EQ(engine.Open(path), S_OK);
    ASSERT_EQ(engine.ReadHeader(n, a, b), S_OK);
    // Makes sure the index is large enough to have its word postings beside it; without them the
    // queries would not exercise that route.
    ASSERT_TRUE(engine.PostingsFileOpen());
    ReferenceSearch old(bytes, 2 + 16, a);
    std::uniform_int_distribution<size_t> pick(0, keywords.size() - 1);
    // Even turns take a random query, odd turns a phrase cut from a stored keyword. Random words
    // seldom meet in the right order in a keyword, so the cut phrases supply the matches.
    for (int q = 0; q < 240; ++q) {
        std::string query;
        if (q % 2 == 0) {
            query = RandomQuery(rng);
        } else {
            // Two to five words of a keyword, from any of its words.
            std::vector<std::string> parts;
            std::string k = keywords[pick(rng)];
            for (size_t at = 0; at <= k.size();) {
                // After the last word find gives npos, which min turns into the size, and the next
                // start then lies past the end. "ab cd" gives the parts at 0 and 3, then at is 6
                // and the loop stops.
                const size_t space = std::min(k.find(' ', at), k.size());
                parts.push_back(k.substr(at, space - at));
                at = space + 1;
            }
            const size_t from = rng() % parts.size();
            // Asks for two to five words but takes no more than remain: starting at the last word
            // leaves a quoted single word, which is a case worth having too.
            const size_t count = std::min(parts.size() - from, static_cast<size_t>(2 + rng() % 4));
            std::string phrase;
            for (size_t i = from; i < from + count; ++i) phrase += (phrase.empty() ? "" : " ") + parts[i];
            // One draw for the whole phrase: upper case below 3, lower case from 3 to 5, otherwise
            // as stored.
            const int folding = coin(rng);
            for (char& c : phrase) {
                const auto u = static_cast<unsigned char>(c);
                if (folding < 3) c = static_cast<char>(std::toupper(u));
                else if (folding < 6) c = static_cast<char>(std::tolower(u));
            }
            // The inner parentheses build a std::string first. Without them the quote character
            // would be added to a char pointer and move it instead of being appended.
            query = (coin(rng) < 2 ? "-" : "") + ('"' + phrase + '"') + (coin(rng) < 3 ? " pipe" : "");
        }
        const bool filter = rng() % 4 == 0;
        const std::string where = "query [" + query + "]" + (filter ? " filtered" : "");
        ASSERT_EQ(engine.Search(query, filter ? RefuseThirds : nullptr, 1, 0), S_OK) << where;
        old.Search(query, filter ? RefuseThirds : nullptr, 1, 0);
        EXPECT_EQ(engine.Stats()->resultCount, old.resultCount) << where;
        ASSERT_EQ(engine.Ranking().size(), old.ranking.size()) << where;
        for (size_t i = 0; i < old.ranking.size(); ++i)
            ExpectSameRecord(*engine.Ranking()[i], *old.ranking[i], where + " result " + std::to_string(i));
        if (HasFailure()) return;
    }
}

// A file of several megabytes whose phrase candidates lie in tight runs, alone with tens of
// kilobytes between them, and on a line longer than a read of one line goes, so that their
// keywords are read in several clusters and chunks: each phrase on a fresh engine, then again
// on one that has read them, against the first implementation.
TEST(IndexProperties, PhraseCandidatesAcrossTheFileMatchTheFirstImplementation)
{
    // Compares two engines with the reference for each query: one newly opened, which has to read
    // the candidate lines from the file, and one kept through the loop, which may already hold
    // them.
    TempDir dir;
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<uint32_t> id(1, 90000), page(1, 500);
    IndexWriter writer;
    ReferenceWriter reference;
    auto add = [&](const std::string& keyword, uint32_t entryId) {
        // Drawn once before the two calls, so both writers see the same page.
        const uint32_t entryPage = page(rng);
        const HRESULT hr = writer.AddEntry(keyword, false, entryId, entryPage);
        EXPECT_EQ(hr, reference.AddEntry(keyword, false, entryId, entryPage)) << keyword;
    };
    // The four differ in order, in the word between and in case. "black pipe steel" holds both
    // words of "black steel" but not side by side, so it is a candidate for the phrase that must
    // be turned down.
    const char* const kCandidates[] = {"black steel", "steel black", "black pipe steel", "Black Steel pipe"};
    for (uint32_t i = 0; i < 60000; ++i) {
        char number[16];
        // Six padded digits make the order of the text equal the order of the numbers, so
        // neighbouring values of i stay neighbours in a sorted file.
        std::snprintf(number, sizeof number, "k%06u", i);
        // Most keywords stay filler. Within each block of 3000, the multiples of three below 40
        // become 14 close candidates, while the multiples of 7919 stand mostly alone.
        std::string keyword = std::string(number) + " filler words";
        // Runs of neighbouring candidates, and lone ones far apart.
        if ((i % 3000 < 40 && i % 3 == 0) || i % 7919 == 0) keyword = std::string(number) + " " + kCandidates[i % 4];
        add(keyword, id(rng));
        // One keyword in five gets a second draw of an id, so line lengths vary.
        if (i % 5 == 0) add(keyword, id(rng));
    }
    // A candidate line of some 27 kilobytes.
    for (uint32_t i = 1; i <= 3000; ++i) add("k030001 black pipe steel", i * 11);
    const std::string path = dir.File("spread.idx");
    ASSERT_EQ(writer.OpenFile(path, true), S_OK);
    ASSERT_EQ(writer.WriteFile(), S_OK);
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes, reference.Write(""));
    // Guards the purpose of the test: in a small file the candidates would not lie far enough
    // apart to need separate reads.
    ASSERT_GT(bytes.size(), 3000000u);

    CIndexEngine reused;
    uint32_t n = 0, a = 0, b = 0;
    ASSERT_EQ(reused.Open(path), S_OK);
    ASSERT_EQ(reused.ReadHeader(n, a, b), S_OK);
    ReferenceSearch old(bytes, 2 + 16, a);
    // The first query comes again at the end, when the reused engine has been through the others
    // and must still give the same answer.
    for (const char* query : {"\"black steel\"", "\"steel black\"", "\"pipe steel\"", "\"black steel pipe\" k0",
                              "-\"black steel\" k03", "+\"steel\" +\"black\"", "\"black steel\""}) {
        CIndexEngine fresh;
        ASSERT_EQ(fresh.Open(path), S_OK);
        ASSERT_EQ(fresh.ReadHeader(n, a, b), S_OK);
        // One reference run serves as the expected result for both engines.
        old.Search(query, nullptr, 0, 0);
        for (CIndexEngine* engine : {&fresh, &reused}) {
            const std::string where = std::string("query [") + query + "]" + (engine == &fresh ? " fresh" : " reused");
            ASSERT_EQ(engine->Search(query, nullptr, 0, 0), S_OK) << where;
            EXPECT_EQ(engine->Stats()->resultCount, old.resultCount) << where;
            ASSERT_EQ(engine->Ranking().size(), old.ranking.size()) << where;
            for (size_t i = 0; i < old.ranking.size(); ++i)
                ExpectSameRecord(*engine->Ranking()[i], *old.ranking[i], where + " result " + std::to_string(i));
            if (HasFailure()) return;
        }
        // Two empty rankings would also compare equal, so each query must find something.
        EXPECT_GT(old.resultCount, 0u) << query;
    }
}

// Few keywords and ids over many pages, so that ids fill their lines and entries are
// refused; user data set part way through, between additions.
TEST(IndexProperties, CrowdedLinesMatchTheFirstImplementation)
{
    TempDir dir;
    std::mt19937 rng(20261214);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> keywords;
        // With two keywords and three ids, thousands of additions pile up on very few lines.
        for (int i = 0; i < 2; ++i) keywords.push_back(RandomKeyword(rng));
        std::uniform_int_distribution<size_t> pick(0, keywords.size() - 1);
        std::uniform_int_distribution<uint32_t> id(1, 3), page(1, 1500), coin(0, 99);
        IndexWriter writer;
        ReferenceWriter reference;
        size_t refused = 0;
        for (int i = 0; i < 4000; ++i) {
            const std::string& keyword = keywords[pick(rng)];
            const bool sku = coin(rng) < 20;
            const uint32_t entryId = id(rng), entryPage = page(rng);
            const HRESULT hr = writer.AddEntry(keyword, sku, entryId, entryPage);
            ASSERT_EQ(hr, reference.AddEntry(keyword, sku, entryId, entryPage)) << keyword << " " << entryId;
            // The comparison adds 1 for a refused entry and 0 otherwise.
            refused += hr == E_INVALIDARG;
            if (coin(rng) == 0) {
                // Comes between additions, about once in a hundred, so that entries added after
                // the user value was set are covered too.
                ASSERT_EQ(writer.SetUserData(keyword, sku, i), reference.SetUserData(keyword, sku, i));
            }
        }
        // Without a refusal the round would not have reached the limit it is meant to test.
        EXPECT_GT(refused, 0u);
        const std::string path = dir.File("c" + std::to_string(round) + ".idx");
        ASSERT_EQ(writer.OpenFile(path, true), S_OK);
        ASSERT_EQ(writer.WriteFile(), S_OK);
        ASSERT_EQ(ReadAll(path), reference.Write("")) << "round " << round;
    }
}

TEST(IndexProperties, PostingSortByIdIsStable)
{
    // A fixed seed keeps the sizes and ids the same from run to run.
    std::mt19937 rng(7);
    std::vector<IndexLineTables::Posting> scratch;
    // Sizes on both sides of the radix cut-off, ids needing one, two and three digits.
    for (size_t n : {size_t(0), size_t(5), size_t(900), size_t(3000), size_t(20000)}) {
        for (uint32_t largest : {1000u, 1u << 20, 1u << 30}) {
            std::vector<IndexLineTables::Posting> postings(n);
            std::uniform_int_distribution<uint32_t> id(0, largest);
            // The line number records the starting position, so entries with equal ids can still
            // be told apart after sorting.
            for (uint32_t i = 0; i < n; ++i) postings[i] = {id(rng), i, i * 7};
            auto expected = postings;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.dense < b.dense; });
            // The scratch vector is carried from one sort to the next, so what an earlier one left
            // in it must not affect the result.
            IndexLineTables::SortById(postings.data(), postings.data() + n, scratch);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(postings[i].dense, expected[i].dense) << n << " " << largest << " at " << i;
                // This is the check for stability. With 20000 postings and at most 1001 different
                // ids, repeats are certain, and their line numbers must stay in ascending order.
                ASSERT_EQ(postings[i].line, expected[i].line) << n << " " << largest << " at " << i;
            }
        }
    }
}

} // namespace
