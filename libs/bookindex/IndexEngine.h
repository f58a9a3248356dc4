// The reading side of a keyword index: a mapped, checked index file, its keyword lines and
// browse records, and the keyword search with its ranked results.
#pragma once

#include "libs/bookindex/BinarySearch.h"
#include "libs/bookindex/FlatTables.h"
#include "libs/bookindex/HugeVector.h"
#include "libs/bookindex/IndexLineCodec.h"
#include "libs/bookindex/LineData.h"
#include "libs/bookindex/ResultRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CSearchStats {
    uint32_t searchTime = 0;   // milliseconds
    uint32_t linesScanned = 0;
    uint32_t resultCount = 0;  // before the cut to the maximum result size
};

// Records by hit count, descending; equal counts in ascending id order.
using ResultRanking = std::vector<ResultRecord*>;

// What the search needs of the index lines, decoded once when the file is opened and checked:
// the keyword lines by line index (bounds, SKU flag, stored keyword, ids with the offsets of
// their id records), every id given a dense number, and each word line's targets as
// ascending keyword line indexes.
struct IndexLineTables {
    HugeArray<uint32_t> lineStart;    // by keyword line index
    HugeArray<uint32_t> lineEnd;      // offset of the line's LF
    std::vector<uint8_t> sku;
    struct IdRef {
        uint32_t dense;  // dense id number; dense numbers ascend with the ids
        uint32_t record; // offset of the id's record (count byte) in the file
    };
    HugeArray<uint32_t> idBegin;      // keyword line index -> first of its ids; one more entry at the end
    HugeArray<IdRef> ids;             // in line order
    HugeArray<uint32_t> storedIds;    // dense number -> id as stored
    HugeArray<uint32_t> keywordBegin; // keyword line index -> its stored keyword in `keywords`
    std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>> keywords;
    FlatMap32 wordLineOf;               // word line offset -> word line number
    HugeArray<uint32_t> targetBegin;  // word line number -> first of its targets; one more at the end
    HugeArray<uint32_t> targets;
    // A word line's ids over all its targets in ascending id order (line order within an id),
    // so that merging it walks the per-id state forwards instead of jumping around it. Only
    // word lines with several targets and many ids have them; the others are merged line by
    // line.
    struct Posting {
        uint32_t dense;
        uint32_t line;   // keyword line index
        uint32_t record; // offset of the id's record in the file
    };
    HugeArray<uint32_t> postingBegin; // word line number -> first of its postings; one more at the end
    HugeArray<Posting> postings;
    std::vector<uint8_t> wordLineSku;   // word line number -> some target is a SKU line

    void clear();
    // Sorts postings on their dense id, keeping the order of equal ids.
    static void SortById(IndexLineTables::Posting* first, IndexLineTables::Posting* last,
                         std::vector<IndexLineTables::Posting>& scratch);
    std::string_view Keyword(uint32_t line) const
    {
        return std::string_view(keywords).substr(keywordBegin[line], keywordBegin[line + 1] - keywordBegin[line]);
    }
};

// One id reached by the running search. Its pages, matched keywords and counted terms are
// kept as a chain of events (where to find them), and made into a ResultRecord only when
// the id is among the results kept, so the work per id reached is a few array writes.
struct SearchHit {
    int32_t hitCount = 0;
    uint32_t lastTerm = 0;  // the term that last counted the id (terms from 1)
    uint32_t line = 0;      // keyword line index of the last line whose pages were merged; its
                            // SKU flag is the hit's
    uint32_t lastEvent = FlatMap32::kNone;
};

struct SearchEvent {
    // Low bits: what the event holds; above them, the term it counted.
    enum : uint32_t { kPages = 1, kKeyword = 2, kTerm = 4, kTermShift = 3 };
    uint32_t line;     // keyword line index
    uint32_t position; // pages: offset of the id record in the file
    uint32_t previous; // the hit's event before this one
    uint32_t kinds;
    uint32_t Term() const { return kinds >> kTermShift; }
};

// The ids reached by the running search: their state by dense id number, so that an id is
// found with one array access, a bit per live id and the number of live ids at each hit
// count, so that the results kept are picked without sorting all of them. Memory is kept
// from one search to the next.
class SearchHits {
public:
    void Resize(size_t ids)
    {
        m_state.assign(ids, SearchHit());
        m_live.Resize(ids);
        clear();
    }
    // The live hit of the id, or null; the bit set answers most misses without the state.
    SearchHit* Find(uint32_t dense) { return m_live.Contains(dense) ? &m_state[dense] : nullptr; }
    SearchHit* FindOrCreate(uint32_t dense)
    {
        SearchHit& hit = m_state[dense];
        if (m_live.Contains(dense)) return &hit;
        hit = SearchHit();
        m_live.Add(dense);
        ++m_levels[0];
        ++m_liveCount;
        return &hit;
    }
    void Prefetch(uint32_t dense) const { __builtin_prefetch(&m_state[dense]); }
    bool IsLive(uint32_t dense) const { return m_live.Contains(dense); }
    [[gnu::always_inline]] void AddEvent(SearchHit& hit, uint32_t kinds, uint32_t line, uint32_t position)
    {
        m_events.push_back(SearchEvent{line, position, hit.lastEvent, kinds});
        hit.lastEvent = static_cast<uint32_t>(m_events.size() - 1);
    }
    void AddHit(SearchHit& hit)
    {
        --m_levels[static_cast<size_t>(hit.hitCount)];
        ++hit.hitCount;
        if (m_levels.size() <= static_cast<size_t>(hit.hitCount)) m_levels.resize(static_cast<size_t>(hit.hitCount) + 1, 0);
        ++m_levels[static_cast<size_t>(hit.hitCount)];
    }
    void Erase(uint32_t dense)
    {
        m_live.Remove(dense);
        --m_levels[static_cast<size_t>(m_state[dense].hitCount)];
        --m_liveCount;
    }
    size_t LiveCount() const { return m_liveCount; }
    // Live hits by hit count: LiveAt(h) hits have hit count h.
    size_t Levels() const { return m_levels.size(); }
    size_t LiveAt(size_t level) const { return m_levels[level]; }
    // Calls work(dense, hit) for the live hits in ascending dense order until it returns false.
    template <typename Work>
    void ForEachLive(Work&& work)
    {
        m_live.ForEach([&](uint32_t dense) { return work(dense, m_state[dense]); });
    }
    SearchHit& State(uint32_t dense) { return m_state[dense]; }
    const std::vector<SearchEvent>& Events() const { return m_events; }
    void clear()
    {
        m_live.clear();
        m_levels.assign(1, 0);
        m_events.clear();
        m_liveCount = 0;
    }

private:
    HugeVector<SearchHit> m_state; // valid for the ids in m_live
    BitSet m_live;
    std::vector<size_t> m_levels;
    std::vector<SearchEvent> m_events;
    size_t m_liveCount = 0;
};

class CIndexEngine : public BookIndex::CBinarySearch {
public:
    static constexpr int32_t kDefaultMaxResultSize = 500;
    static constexpr int32_t kMaxMaxResultSize = 5000;

    CIndexEngine();
    ~CIndexEngine() override;

    // ---- reader ----
    HRESULT Open(const std::string& path);
    HRESULT ReadHeader(uint32_t& lineCount, uint32_t& tableStart, uint32_t& tableEnd, uint32_t& browseCount);
    HRESULT Close();
    bool IsOpen() const { return m_file.IsOpen() && Buffer() != nullptr; }
    uint32_t RangeEndOffset() const { return RangeEnd(); }
    HRESULT LineAddress(uint32_t lineIndex, uint32_t& offset) const;
    HRESULT LineIndexOf(uint32_t offset, uint32_t& lineIndex) const;
    HRESULT NextKeywordLine(uint32_t offset, uint32_t& next) const;
    HRESULT PreviousKeywordLine(uint32_t offset, uint32_t& previous) const;
    bool IsWordLine(uint32_t offset) const;
    bool IsRepeatedLine(uint32_t lineIndex) const { return m_repeated.count(lineIndex) != 0; }
    uint32_t LineToBrowseIndex(uint32_t lineIndex) const;
    uint32_t BrowseToLineIndex(uint32_t browseIndex) const;
    HRESULT ReadLine(uint32_t offset, uint32_t end, BookIndex::CLineData& line) const;
    uint32_t KeywordLineCount() const { return m_lineCount; }

    // ---- search ----
    HRESULT Search(const std::string& query, IndexFilterProc filter, long context, int mode);
    HRESULT ClearResults();
    // Terms are in their stored form (':' as 0x02); the term being searched is counted by
    // MergeHit.
    HRESULT WordSearch(const std::string& term, int kind, bool restrict);
    HRESULT PhraseSearch(const std::string& phrase, int kind, bool restrict);
    // Calls reached(line) for each keyword line that the word reaches.
    template <typename Reached>
    HRESULT PhraseWordScan(const std::string& word, Reached&& reached);
    // Merges the index line starting at start (a keyword line or a word line).
    void MergeHit(int kind, bool restrict, uint32_t start, uint32_t end);

    // Word lines whose targets hold at least this many ids get a posting list when an index
    // is opened; takes effect at the next Open.
    static constexpr uint32_t kDefaultPostingListMinimum = 64;
    // At most this many postings per id in the index.
    static constexpr size_t kPostingsPerId = 8;
    void SetPostingListMinimum(uint32_t ids) { m_postingListMinimum = ids; }

    int32_t MaxResultSize() const { return m_maxResultSize; }
    void SetMaxResultSize(int32_t n) { m_maxResultSize = n; }
    const ResultRanking& Ranking() const { return m_ranking; }
    const ResultMap& Results() const { return m_results; }
    const CSearchStats* Stats() const { return m_stats.get(); }

    // Result cursor.
    ResultRanking::iterator m_first, m_current, m_end;

protected:
    void ExtractKey(const unsigned char* buffer, uint32_t start, uint32_t end, std::string& key) const override;

private:
    HRESULT FailHeader(HRESULT hr);
    bool CheckLines(uint32_t linesStart, uint32_t tableStart);
    void ResetCursor();
    bool AlreadyCounted(const SearchHit& hit) const;
    // Counts the running term for the hit unless it did already; the event bits to record.
    uint32_t CountTerm(SearchHit& hit);
    void MergeKeywordLine(uint32_t line, int kind, bool restrict);
    void MergeWordLine(uint32_t wordLine, int kind, bool restrict);
    // Merges the keyword lines (distinct, ascending) whose ids are the postings, which are in
    // id order.
    void MergePostings(const IndexLineTables::Posting* postings, const IndexLineTables::Posting* end,
                       const uint32_t* lines, const uint32_t* linesEnd, bool restrict);
    // Merges the keyword lines (distinct, ascending) as MergeKeywordLine would one by one.
    void MergeLines(const std::vector<uint32_t>& lines, int kind, bool restrict);
    void BuildPostings();
    void RankAndKeep(uint32_t termCount);
    void MakeRecord(uint32_t dense, uint32_t termCount);
    void EndSearch();

    int32_t m_maxResultSize = kDefaultMaxResultSize;
    uint32_t m_postingListMinimum = kDefaultPostingListMinimum;
    MappedIndexFile m_file;
    const unsigned char* m_view = nullptr;
    uint32_t m_lineCount = 0;
    uint32_t m_browseCount = 0;
    uint32_t m_tableStart = 0;
    uint32_t m_tableEnd = 0;
    std::map<uint32_t, uint32_t> m_repeated;
    std::map<uint32_t, uint32_t> m_browseOffsets;
    ResultMap m_results;
    ResultRanking m_ranking;
    std::unique_ptr<CSearchStats> m_stats;
    uint32_t m_linesScanned = 0;
    IndexLineTables m_tables;
    // State of the running search, its memory kept between searches.
    SearchHits m_hits;
    BitSet m_excludedIds;         // dense ids
    bool m_someIdsExcluded = false;
    BitSet m_excludedLines;       // keyword line indexes
    BitSet m_excludedWordLines;   // word line numbers
    BitSet m_mergedLines;         // keyword line indexes
    BitSet m_mergedWordLines;     // word line numbers
    uint32_t m_mergedCount = 0;
    // Keyword lines whose filter refused ids: line -> its accepted ids in m_acceptedIds.
    FlatMap32 m_acceptedRange;
    std::vector<std::pair<uint32_t, uint32_t>> m_acceptedRanges;
    std::vector<IndexLineTables::IdRef> m_acceptedIds;
    IndexFilterProc m_filter = nullptr;
    long m_filterContext = 0;
    uint32_t m_term = 0;                 // index of the term being searched, 0 for excluded terms
    std::vector<std::string> m_termShown; // by term index: the term as shown (':' for 0x02)
    std::vector<char> m_termInTwoSets;    // by term index: both required and optional
    std::vector<uint32_t> m_above, m_atThreshold;
    uint32_t m_found = 0;
    std::vector<uint32_t> m_eventChain;
    std::string m_shownScratch;
    std::vector<uint32_t> m_phraseLines;
    std::vector<IndexLineTables::Posting> m_linePostings, m_sortScratch;
    BitSet m_phraseFirst, m_phraseBoth; // keyword line indexes
};
