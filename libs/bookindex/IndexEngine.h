// The reading side of a keyword index: a mapped, checked index file, its keyword lines and
// browse records, and the keyword search with its ranked results.
#pragma once

#include "libs/bookindex/BinarySearch.h"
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
    HRESULT WordSearch(const std::string& term, int kind, bool restrict);
    HRESULT PhraseSearch(const std::string& phrase, int kind, bool restrict);
    HRESULT PhraseWordScan(const std::string& word, int kind, uint32_t position, PhraseCounts& counts);
    void MergeHit(const std::string& term, const std::string& keyword, int kind, bool restrict, uint32_t start,
                  uint32_t end);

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
    // Work lists of the phrase search, kept between searches.
    std::vector<uint32_t> m_phraseReached;
    PhraseCounts m_phraseCounts;
};
