// The reading side of a keyword index: a mapped, checked index file, its keyword lines and
// browse records, and the keyword search with its ranked results.
#pragma once

#include "libs/bookindex/BinarySearch.h"
#include "libs/bookindex/FilePages.h"
#include "libs/bookindex/FlatTables.h"
#include "libs/bookindex/HugeVector.h"
#include "libs/bookindex/IndexLineCodec.h"
#include "libs/bookindex/LineData.h"
#include "libs/bookindex/RadixSort.h"
#include "libs/bookindex/ResultRecord.h"
#include "libs/bookindex/SearchMemory.h"
#include "libs/bookindex/WordPostings.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct CSearchStats {
    uint32_t searchTime = 0;   // milliseconds
    uint32_t linesScanned = 0;
    uint32_t resultCount = 0;  // before the cut to the maximum result size
};

// Keyword line indexes and other lists of a search, in the search's memory.
using LineList = std::pmr::vector<uint32_t>;

// Records by hit count, descending; equal counts in ascending id order.
using ResultRanking = std::vector<ResultRecord*>;

// What the search knows of the index lines. Nothing is read when the file is opened: each
// keyword line is checked and decoded the first time a search or the browse cursor needs it,
// and each word line the first time a search reaches it, so the work of a search is that of
// the lines it reaches, however large the index. A line found damaged then raises E_ABORT.
struct IndexLineTables {
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    explicit IndexLineTables(SearchArena* arena)
        : slotOf(arena), lines(arena), ids(arena), storedIds(arena), denseOfSmall(arena), denseOfLarge(arena),
          keywordOf(arena), keywordByLine(arena), keywordSpans(arena), keywords(arena), wordLineOf(arena),
          wordLines(arena), targets(arena), targetOffsets(arena), postings(arena)
    {
    }
    struct IdRef {
        uint32_t dense;  // dense id number, given in the order ids are first met
        uint32_t record; // offset of the id's record (count byte) in the file
    };
    struct Line {
        uint32_t start, end; // offset of the line and of its LF
        uint32_t idFirst, idEnd; // its ids in `ids`
        uint8_t sku = 0;
    };
    ArenaVector<uint32_t> slotOf; // keyword line index -> 1 + its entry in `lines`; 0 until decoded
    ArenaVector<Line> lines;
    ArenaVector<IdRef> ids;
    ArenaVector<uint32_t> storedIds; // dense number -> id as stored
    // id as stored -> 1 + dense number: directly for ids below smallIds (bookmark ids count
    // up from 1), through a hash map for the others.
    ArenaVector<uint32_t> denseOfSmall;
    uint32_t smallIds = 0;
    FlatMap32 denseOfLarge;
    // While every id was numbered after all smaller ones, dense numbers ascend with the ids.
    bool denseAscending = true;
    // The ids that the first list numbered, ascending, are entered in the maps above only
    // when another id is numbered: a search of one word writes no map entry. Whatever reads
    // the maps other than through Dense calls MapNumberedIds first while unmappedIds != 0.
    uint32_t unmappedIds = 0; // storedIds[0, unmappedIds) are not in the maps yet
    void MapNumberedIds();
    // Numbers the ids of a list in ascending order (repeats allowed) as Dense would, the
    // first time ids are numbered; false, with nothing numbered, otherwise.
    template <typename Ids, typename Out>
    bool NumberFirstAscending(size_t count, Ids&& idAt, Out&& numbered)
    {
        if (!storedIds.empty()) return false;
        storedIds.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t id = idAt(i);
            if (storedIds.empty() || id != storedIds.back()) storedIds.push_back(id);
            numbered(i, static_cast<uint32_t>(storedIds.size() - 1));
        }
        unmappedIds = static_cast<uint32_t>(storedIds.size());
        return true;
    }
    // The dense number of the id, given it if it has none.
    uint32_t Dense(uint32_t id)
    {
        if (unmappedIds != 0) MapNumberedIds();
        if (id < smallIds) {
            uint32_t& slot = denseOfSmall[id];
            if (slot == 0) {
                Numbered(id);
                slot = static_cast<uint32_t>(storedIds.size());
            }
            return slot - 1;
        }
        bool added = false;
        const uint32_t dense = denseOfLarge.Insert(id, static_cast<uint32_t>(storedIds.size()), added);
        if (added) Numbered(id);
        return dense;
    }
    // The dense number of the id, or kNone when it has none; the maps hold every numbered id
    // (no unmappedIds).
    uint32_t DenseIfNumbered(uint32_t id) const { return id < smallIds ? denseOfSmall[id] - 1 : denseOfLarge.Find(id); }
    void Numbered(uint32_t id)
    {
        if (!storedIds.empty() && id < storedIds.back() && denseAscending) denseAscending = false;
        storedIds.push_back(id);
    }
    // Stored keywords of the lines whose keywords were read: line index -> its span; those read
    // for phrases as (line index, span) ascending by line, as phrases walk their lines.
    FlatMap32 keywordOf;
    std::pmr::vector<std::pair<uint32_t, uint32_t>> keywordByLine;
    std::pmr::vector<std::pair<uint32_t, uint32_t>> keywordSpans; // first byte in `keywords`, length
    ArenaVector<char> keywords;

    // A word line's targets as ascending keyword line indexes, each once; and, made the first
    // time it is merged, its postings: the targets' ids in id order (line order within an id),
    // so that merging it walks the per-id state forwards. postingEnd 0: none.
    struct Posting {
        uint32_t dense;
        uint32_t line;   // keyword line index
        uint32_t record; // offset of the id's record in the file
    };
    struct WordLine {
        uint32_t targetFirst, targetEnd;
        uint32_t offset = 0;      // of the word line
        uint32_t offsetFirst = 0; // its targets' offsets in targetOffsets (none when from the postings file)
        bool fromFile = false;    // targets taken from the word postings file
        uint32_t postingFirst = 0, postingEnd = 0;
        bool targetsDecoded = false;
        bool postingsMade = false;
        bool sectionChecked = false; // its postings file section was found sound
        bool sku = false; // some target is a SKU line (known once the targets are decoded)
    };
    FlatMap32 wordLineOf; // word line offset -> word line number
    ArenaVector<WordLine> wordLines;
    ArenaVector<uint32_t> targets;
    ArenaVector<uint32_t> targetOffsets; // targets' offsets checked against the table, by word line
    ArenaVector<Posting> postings;

    void clear();
    // Sorts postings on their dense id, keeping the order of equal ids.
    static void SortById(Posting* first, Posting* last, std::vector<Posting>& scratch);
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
    explicit SearchHits(SearchArena* arena) : m_state(arena), m_live(arena), m_levels(arena), m_events(arena) {}
    void Reset()
    {
        m_state.clear();
        m_live.Resize(0);
        clear();
    }
    // Room for dense ids below ids, keeping the live hits.
    void Grow(size_t ids)
    {
        if (ids <= m_state.size()) return;
        // A hit's state is written when it becomes live.
        m_state.GrowUninitialized(std::max(ids, m_state.size() * 2));
        m_live.Grow(m_state.size());
        // About an event an id for each of two terms, so that a second word's events seldom
        // move the first's to a new block (pages never written cost nothing).
        m_events.reserve(2 * m_state.size());
    }
    // Room for this many more events at once, so that a long merge does not grow the list
    // (and copy it) step by step; an empty list is given exactly that room.
    void ReserveEvents(size_t more)
    {
        if (m_events.size() + more <= m_events.capacity()) return;
        if (m_events.empty()) m_events.Release();
        m_events.reserve(m_events.size() + more);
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
    // Calls work(dense) for the live hits in ascending dense order until it returns false.
    template <typename Work>
    void ForEachLiveId(Work&& work) const
    {
        m_live.ForEach(work);
    }
    SearchHit& State(uint32_t dense) { return m_state[dense]; }
    const SearchHit& State(uint32_t dense) const { return m_state[dense]; }
    const ArenaVector<SearchEvent>& Events() const { return m_events; }
    void clear()
    {
        m_live.clear();
        m_levels.assign(1, 0);
        m_events.clear();
        m_liveCount = 0;
    }

private:
    ArenaVector<SearchHit> m_state; // valid for the ids in m_live
    BitSet m_live;
    std::pmr::vector<size_t> m_levels;
    ArenaVector<SearchEvent> m_events;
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
    // Checks the header; the lines are checked as they are first used.
    HRESULT ReadHeader(uint32_t& lineCount, uint32_t& tableStart, uint32_t& tableEnd);
    HRESULT Close();
    bool IsOpen() const { return m_file.IsOpen() && Buffer() != nullptr; }
    uint32_t RangeEndOffset() const { return RangeEnd(); }
    // Offset of a keyword line; E_ABORT when the line is damaged.
    HRESULT LineAddress(uint32_t lineIndex, uint32_t& offset);
    HRESULT LineIndexOf(uint32_t offset, uint32_t& lineIndex) const;
    HRESULT NextKeywordLine(uint32_t offset, uint32_t& next) const;
    HRESULT PreviousKeywordLine(uint32_t offset, uint32_t& previous) const;
    bool IsWordLine(uint32_t offset) const;
    // Keyword line count less the repeated lines; the first call reads every line's flags.
    uint32_t BrowseRecordCount();
    bool IsRepeatedLine(uint32_t lineIndex);
    uint32_t LineToBrowseIndex(uint32_t lineIndex);
    uint32_t BrowseToLineIndex(uint32_t browseIndex);
    HRESULT ReadLine(uint32_t offset, uint32_t end, BookIndex::CLineData& line) const;
    uint32_t KeywordLineCount() const { return m_lineCount; }

    // ---- search ----
    HRESULT Search(const std::string& query, IndexFilterProc filter, long context, int mode);
    HRESULT ClearResults();
    // Terms are in their stored form (':' as 0x02); the term being searched is counted by
    // MergeHit.
    HRESULT WordSearch(const std::string& term, int kind, bool restrict);
    HRESULT PhraseSearch(const std::string& phrase, int kind, bool restrict);
    // Calls reached(first, last, fromWordLine) with the keyword lines that the word reaches,
    // a word line's targets at once.
    template <typename Reached>
    HRESULT PhraseWordScan(const std::string& word, Reached&& reached);
    // Merges the index line starting at start (a keyword line or a word line).
    void MergeHit(int kind, bool restrict, uint32_t start, uint32_t end);

    // A phrase's matching lines are merged through a posting list when they hold at least
    // this many ids (a word line's targets always are, within the bound below).
    static constexpr uint32_t kDefaultPostingListMinimum = 64;
    // Word-line postings in all: at most this many per keyword line (plus a margin).
    static constexpr size_t kPostingsPerId = 8;
    void SetPostingListMinimum(uint32_t ids) { m_postingListMinimum = ids; }
    // Whether the word postings file of the open index is in use, and how many word lines'
    // postings were taken from it.
    bool PostingsFileOpen() const { return m_postingsFile.IsOpen(); }
    uint32_t WordLinesFromPostingsFile() const { return m_wordLinesFromFile; }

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
    using Line = IndexLineTables::Line;
    using Posting = IndexLineTables::Posting;

    HRESULT FailHeader(HRESULT hr);
    void ResetCursor();
    // The keyword line with the given index, checked and decoded on first use; E_ABORT (as an
    // exception) when it is damaged. The reference holds until the next line is decoded.
    const Line& KeywordLine(uint32_t line)
    {
        const uint32_t slot = m_tables.slotOf[line];
        return slot ? m_tables.lines[slot - 1] : DecodeKeywordLine(line);
    }
    const Line& DecodeKeywordLine(uint32_t line);
    uint32_t CheckKeywordLine(uint32_t line, uint32_t& end) const;
    // The checks of a keyword line's entry in the offset table.
    void CheckTableEntry(uint32_t line, uint32_t p, uint32_t previous, uint32_t next) const;
    uint32_t CheckLineAt(uint32_t offset, uint32_t& end) const;
    uint32_t LineEndAt(uint32_t offset) const;
    void GrowIdState();
    // The stored keyword of a keyword line, checked and decoded on first use; valid until the
    // next keyword is decoded.
    // When the line's checked bytes from p to its LF at e are at hand, they are used.
    std::string_view Keyword(uint32_t line, const unsigned char* lineBytes = nullptr, uint32_t p = 0, uint32_t e = 0);
    std::string_view KeywordSpan(uint32_t at) const
    {
        const auto [first, length] = m_tables.keywordSpans[at];
        return std::string_view(m_tables.keywords.data() + first, length);
    }
    // Decodes the keyword of a checked keyword line (bytes from its start to its LF at e - p)
    // into the arena; its span.
    uint32_t AddKeyword(const unsigned char* bytes, uint32_t p, uint32_t e);
    // Index of the keyword line that starts at the offset that a line walk reached; E_ABORT
    // when the offset table does not list it.
    uint32_t ListedLine(uint32_t offset) const;
    // The number of the word line starting at offset, its targets resolved on first use.
    uint32_t WordLineNumber(uint32_t offset);
    uint32_t AddWordLine(uint32_t offset, const IndexLineTables::WordLine& word);
    // Takes the word line's targets from the postings file when it has a sound section for
    // it; false when it has none.
    bool TargetsFromFile(uint32_t offset, IndexLineTables::WordLine& word);
    void DecodeTargets(uint32_t wordLine);
    bool PostingsFromFile(uint32_t wordLine);
    // The section of the word line when its postings are sound; false when there is none.
    bool SoundSection(uint32_t wordLine, wordpostings::Section& section);
    // Merges a word line straight from its postings file section, without copying its
    // postings; false, with nothing merged, when the section cannot be used.
    template <bool Restrict>
    bool MergeSection(uint32_t wordLine);
    // A phrase's merge from a sound section: only the postings of its matching lines, only
    // their ids numbered.
    void MergeMatchingPostings(const uint32_t* ids, const uint32_t* lines, uint32_t count, bool restrict);
    // The offset of the id's record on the keyword line; E_ABORT when the line has none.
    uint32_t RecordOf(uint32_t line, uint32_t id) const;
    // The same on the line's checked bytes from p to its LF at e.
    static uint32_t RecordIn(const unsigned char* bytes, uint32_t p, uint32_t e, uint32_t id);
    void MakeBrowseMaps();
    uint32_t LineFlags(uint32_t line) const;
    bool AlreadyCounted(const SearchHit& hit) const;
    // Counts the running term for the hit unless it did already; the event bits to record.
    uint32_t CountTerm(SearchHit& hit);
    void MergeKeywordLine(uint32_t line, int kind, bool restrict);
    void MergeWordLine(uint32_t wordLine, int kind, bool restrict);
    // Merges the keyword lines (distinct, ascending, decoded) whose ids are the postings,
    // which are in id order, or in line order with a line's ids together.
    void MergePostings(const Posting* postings, const Posting* end, const uint32_t* lines, const uint32_t* linesEnd,
                       bool restrict);
    template <typename Unread>
    void ReadLinesAhead(const uint32_t* lines, const uint32_t* linesEnd, Unread&& unread);
    void ExcludePostings(const Posting* postings, const Posting* end, const uint32_t* lines, const uint32_t* linesEnd);
    static constexpr uint32_t kNoWordLine = 0xFFFFFFFFu;
    // A phrase word's lines: size lines in `lines`, or from `first` in the targets.
    struct PhraseLines {
        bool inTargets = false;
        size_t first = 0, size = 0;
    };
    PhraseLines PhraseWordLines(const std::string& word, LineList& lines, uint32_t& source);
    // marks: an empty set over the line indexes, left empty.
    static void IntersectSorted(const uint32_t* a, size_t na, const uint32_t* b, size_t nb, LineList& out,
                                BitSet& marks);
    // Merges the keyword lines (distinct, ascending) as MergeKeywordLine would one by one.
    static constexpr size_t kSortedMergeShare = 8;
    void MergeLines(const LineList& lines, int kind, bool restrict);
    void RankAndKeep(uint32_t termCount);
    void ReadRecordPages();
    static bool ReadsLine(const SearchEvent& event);
    const unsigned char* RecordLine(uint32_t line, uint32_t& p, uint32_t& e) const;
    static constexpr uint32_t kMaxLineRead = 16 * 1024;
    uint32_t LineReadLimit(uint32_t line, uint32_t p) const;
    const unsigned char* ReadLineChecked(uint32_t p, uint32_t limit, uint32_t& end) const;
    // The same check on bytes that hold the file from `from` (p, or p - 2 for the CR LF before
    // it) up to limit.
    const unsigned char* CheckedLineIn(const unsigned char* bytes, uint32_t from, uint32_t p, uint32_t limit,
                                       uint32_t& end) const;
    // The keywords' spans of a phrase's candidate lines (ascending, distinct) into spans, those
    // not known yet read in file order, neighbours close together in one read.
    void CandidateKeywords(const LineList& lines, LineList& spans);
    // Calls visit(i, bytes) for spans 0 .. count - 1 of the file, span(i) giving [from, to),
    // with the bytes read for it, or null when they could not be read in one piece. Spans near
    // one another are read together, a chunk at a time into one reused buffer.
    template <typename Span, typename Visit>
    void ReadInClusters(size_t count, Span&& span, Visit&& visit);
    // The bytes at offset as read by ReadRecordPages, or through the mapping.
    const unsigned char* RecordBytes(uint64_t offset, uint32_t length) const;
    uint32_t LineStartRead(uint32_t line) const { return platform::ReadBE32(RecordBytes(m_tableStart + 4ull * line, 4)); }
    void MakeRecord(uint32_t dense, uint32_t termCount);
    void EndSearch();

    // The memory of the line tables, the search state and the results: declared first, so that
    // it outlives them.
    SearchArena m_arena;
    int32_t m_maxResultSize = kDefaultMaxResultSize;
    uint32_t m_postingListMinimum = kDefaultPostingListMinimum;
    MappedIndexFile m_file;
    wordpostings::Reader m_postingsFile;
    uint32_t m_wordLinesFromFile = 0;
    // No usable postings file was found at open: the word lines decoded from the index make
    // one when the file is closed.
    bool m_postingsFileMissing = false;
    void WriteLearnedPostings();
    const unsigned char* m_view = nullptr;
    uint32_t m_lineCount = 0;
    // The keyword line ListedLine found last: a walk meets lines in file order, so the next one
    // is mostly the entry after it.
    mutable uint32_t m_lastListed = 0;
    uint32_t m_linesStart = 0;
    uint32_t m_tableStart = 0;
    uint32_t m_tableEnd = 0;
    bool m_browseMapsMade = false;
    uint32_t m_repeatedCount = 0;
    std::map<uint32_t, uint32_t> m_repeated;
    std::map<uint32_t, uint32_t> m_browseOffsets;
    ResultMap m_results{&m_arena};
    ResultRanking m_ranking;
    std::unique_ptr<CSearchStats> m_stats;
    uint32_t m_linesScanned = 0;
    IndexLineTables m_tables{&m_arena};
    // State of the running search, its memory kept between searches.
    SearchHits m_hits{&m_arena};
    BitSet m_excludedIds{&m_arena};       // dense ids
    bool m_someIdsExcluded = false;
    BitSet m_excludedLines{&m_arena};     // keyword line indexes
    BitSet m_excludedWordLines{&m_arena}; // word line numbers
    BitSet m_mergedLines{&m_arena};       // keyword line indexes
    BitSet m_mergedWordLines{&m_arena};   // word line numbers
    uint32_t m_mergedCount = 0;
    // Keyword lines whose filter refused ids: line -> its accepted ids in m_acceptedIds.
    FlatMap32 m_acceptedRange{&m_arena};
    std::pmr::vector<std::pair<uint32_t, uint32_t>> m_acceptedRanges{&m_arena};
    std::pmr::vector<IndexLineTables::IdRef> m_acceptedIds{&m_arena};
    IndexFilterProc m_filter = nullptr;
    long m_filterContext = 0;
    uint32_t m_term = 0;                 // index of the term being searched, 0 for excluded terms
    std::vector<std::string> m_termShown; // by term index: the term as shown (':' for 0x02)
    std::vector<char> m_termInTwoSets;    // by term index: both required and optional
    std::pmr::vector<uint64_t> m_above{&m_arena}, m_atThreshold{&m_arena}; // id << 32 | dense number
    uint32_t m_found = 0;
    LineList m_eventChain{&m_arena};
    FilePages m_recordPages{&m_arena}; // pages of the index file read for kept results, while it is open
    bool m_makingRecords = false; // their keywords are read from m_recordPages
    std::string m_shownScratch;
    LineList m_phraseLines{&m_arena};
    std::pmr::vector<Posting> m_linePostings{&m_arena};
    std::vector<Posting> m_sortScratch;
    LineList m_targetScratch{&m_arena}, m_targetSpare{&m_arena};

    std::string m_keywordScratch;
    // Long lines that a search's key reading found well formed: start -> LF, so that the
    // probes that later searches make into them do not walk all their ids again.
    static constexpr uint32_t kLongCheckedLine = 4096;
    mutable FlatMap32 m_checkedLongLines{&m_arena};
    // Raises E_ABORT unless the line is well formed; a long line is checked once.
    void CheckLineBounds(const unsigned char* buffer, uint32_t start, uint32_t end) const;
    LineList m_phraseOther{&m_arena}, m_phraseBoth{&m_arena}; // keyword line indexes
    LineList m_unknownLines{&m_arena}, m_unknownStarts{&m_arena}, m_unknownLimits{&m_arena}; // candidates to read
    LineList m_candidateSpans{&m_arena};
    std::pmr::vector<std::pair<uint32_t, uint32_t>> m_newKeywords{&m_arena}, m_mergedKeywords{&m_arena};
    ArenaVector<unsigned char> m_clusterBytes{&m_arena};
    BitSet m_phraseMatch{&m_arena};                     // keyword line indexes
    uint32_t m_scanSource = kNoWordLine;                // of the running phrase word scan
    bool m_scanMixed = false;
    // What each phrase word's scan reached, in scan order, so that a later scan of the word
    // replays it instead of walking and decoding its keyword lines again (the file does not
    // change while it is open): keyword line indexes, and word line numbers marked with
    // kScannedWordLine, whose exclusion is decided by the running search.
    static constexpr uint32_t kScannedWordLine = 0x80000000u;
    static constexpr size_t kMaxScannedEntries = size_t(4) << 20;
    std::pmr::unordered_map<std::string, LineList> m_scannedWords{&m_arena};
    size_t m_scannedEntries = 0;
    void ForgetScannedWords();
    template <typename Reached>
    void ReachScanned(uint32_t entry, Reached& reached);
};
