// The reading side of a keyword index: a mapped, checked index file, its keyword lines and
// browse records, and the keyword search with its ranked results.
#pragma once

#include "libs/bookindex/BinarySearch.h"
#include "libs/bookindex/FlatTables.h"
#include "libs/bookindex/IndexLineCodec.h"
#include "libs/bookindex/LineData.h"
#include "libs/bookindex/ResultRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct CSearchStats {
    uint32_t searchTime = 0;   // milliseconds
    uint32_t linesScanned = 0;
    uint32_t resultCount = 0;  // before the cut to the maximum result size
};

// Records by hit count, descending; equal counts in ascending id order.
using ResultRanking = std::vector<ResultRecord*>;
// Keyword line offset -> number of the last phrase word that reached it, ascending offsets.
using PhraseCounts = std::vector<std::pair<uint32_t, uint32_t>>;

// One id reached by the running search. Its pages, matched keywords and counted terms are
// kept as a chain of events (where to find them), and made into a ResultRecord only when
// the id is among the results kept, so the work per id reached is a few array writes.
struct SearchHit {
    uint32_t id = 0;
    int32_t hitCount = 0;
    uint32_t lastTerm = 0;   // the term that last counted the id (terms from 1)
    uint32_t lineOffset = 0; // the last line whose pages were merged
    uint32_t lastEvent = FlatMap32::kNone;
    bool sku = false;
    bool live = true;
};

struct SearchEvent {
    enum : uint32_t { kPages = 1, kKeyword = 2, kTerm = 4 };
    uint32_t line;     // the line (pages, keyword) or the term index (term)
    uint32_t position; // pages: offset of the id record on the line
    uint32_t previous; // the hit's event before this one
    uint32_t kinds;
};

// The ids of the running search, found through a flat table; the record store of the hit
// merger. Memory is kept from one search to the next.
class SearchHits {
public:
    SearchHit* Find(uint32_t id)
    {
        const uint32_t i = m_index.Find(id);
        return i != FlatMap32::kNone && m_hits[i].live ? &m_hits[i] : nullptr;
    }
    SearchHit* FindOrCreate(uint32_t id);
    void MergePages(SearchHit& hit, const uint8_t* bytes, uint32_t idRecord, uint32_t count, uint32_t line, bool sku);
    void AddEvent(SearchHit& hit, uint32_t kind, uint32_t line, uint32_t position);
    void Erase(SearchHit& hit)
    {
        hit.live = false;
        --m_live;
    }
    size_t LiveCount() const { return m_live; }
    std::vector<SearchHit>& Hits() { return m_hits; }
    const std::vector<SearchEvent>& Events() const { return m_events; }
    void clear()
    {
        m_index.clear();
        m_hits.clear();
        m_events.clear();
        m_live = 0;
    }

private:
    FlatMap32 m_index; // id -> position in m_hits
    std::vector<SearchHit> m_hits;
    std::vector<SearchEvent> m_events;
    size_t m_live = 0;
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
    HRESULT PhraseWordScan(const std::string& word, int kind, uint32_t position, PhraseCounts& counts);
    void MergeHit(int kind, bool restrict, uint32_t start, uint32_t end);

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
    void RankAndKeep(uint32_t termCount);
    void MakeRecord(const SearchHit& hit, uint32_t termCount);
    const std::string& ShownKeywordOfLine(uint32_t line);
    void EndSearch();

    int32_t m_maxResultSize = kDefaultMaxResultSize;
    MappedIndexFile m_file;
    const unsigned char* m_view = nullptr;
    uint32_t m_lineCount = 0;
    uint32_t m_browseCount = 0;
    uint32_t m_tableStart = 0;
    uint32_t m_tableEnd = 0;
    std::map<uint32_t, uint32_t> m_repeated;
    std::map<uint32_t, uint32_t> m_browseOffsets;
    IndexLineCodec m_codec;
    ResultMap m_results;
    ResultRanking m_ranking;
    MergedLinesMap m_merged;
    std::unique_ptr<CSearchStats> m_stats;
    uint32_t m_linesScanned = 0;
    // State of the running search, its memory kept between searches.
    SearchHits m_hits;
    uint32_t m_term = 0;                 // index of the term being searched, 0 for excluded terms
    std::vector<std::string> m_termShown; // by term index: the term as shown (':' for 0x02)
    std::vector<char> m_termInTwoSets;    // by term index: both required and optional
    std::vector<std::pair<uint64_t, uint32_t>> m_rankKeys;
    std::vector<uint32_t> m_eventChain;
    FlatMap32 m_keywordCache;
    std::vector<std::string> m_keywords;
    std::vector<uint32_t> m_phraseReached;
    PhraseCounts m_phraseCounts;
};
