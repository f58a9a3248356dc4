#include "libs/bookindex/IndexEngine.h"

#include "libs/bookindex/IndexError.h"
#include "libs/bookindex/QueryParser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

using namespace IndexFormat;

namespace {

inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Query text is compared with keywords in their stored form, where ':' is 0x02.
std::string StoredForm(std::string text)
{
    for (char& c : text)
        if (c == ':') c = kColonStandIn;
    return text;
}

std::string ShownForm(std::string text)
{
    for (char& c : text)
        if (c == kColonStandIn) c = ':';
    return text;
}

// True when needle occurs in text, ASCII case folded.
bool ContainsNoCase(const std::string& text, const std::string& needle)
{
    if (needle.size() > text.size()) return false;
    const size_t last = text.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        size_t j = 0;
        while (j < needle.size() && Fold(text[i + j]) == Fold(needle[j])) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

// True when keyword and term agree, ASCII case folded, over the shorter length.
bool AgreesOverShorter(const std::string& keyword, const std::string& term)
{
    const size_t n = keyword.size() < term.size() ? keyword.size() : term.size();
    for (size_t i = 0; i < n; ++i)
        if (Fold(keyword[i]) != Fold(term[i])) return false;
    return true;
}

} // namespace

CIndexEngine::CIndexEngine()
{
    static const unsigned char crlf[2] = {0x0D, 0x0A};
    SetDelimiter(crlf, 2);
    ResetCursor();
}

CIndexEngine::~CIndexEngine()
{
    ClearResults();
    m_repeated.clear();
    m_browseOffsets.clear();
    if (m_file.IsOpen()) Close();
}

void CIndexEngine::ResetCursor() { m_first = m_current = m_end = m_ranking.end(); }

void CIndexEngine::ExtractKey(const unsigned char* buffer, uint32_t start, uint32_t end, std::string& key) const
{
    IndexLineCodec::ReadStoredKeyword(buffer, start, end, key);
}

// ---- reader -------------------------------------------------------------------------------

HRESULT CIndexEngine::Open(const std::string& path)
{
    const HRESULT hr = m_file.Open(path);
    if (FAILED(hr)) return hr;
    m_view = m_file.Data();
    const HRESULT attached = Attach(m_view, 0, m_file.Size());
    if (FAILED(attached)) {
        Close();
        return attached;
    }
    return S_OK;
}

HRESULT CIndexEngine::Close()
{
    Detach();
    m_view = nullptr;
    m_lineCount = m_browseCount = m_tableStart = m_tableEnd = 0;
    return m_file.Close();
}

HRESULT CIndexEngine::FailHeader(HRESULT hr)
{
    m_repeated.clear();
    m_browseOffsets.clear();
    Close();
    return hr;
}

HRESULT CIndexEngine::ReadHeader(uint32_t& lineCount, uint32_t& tableStart, uint32_t& tableEnd, uint32_t& browseCount)
{
    if (!IsOpen()) return E_HANDLE;
    const uint64_t size = m_file.Size();
    const unsigned char* crlf = nullptr;
    for (const unsigned char* p = m_view; p + 1 < m_view + size; ++p) {
        p = static_cast<const unsigned char*>(std::memchr(p, 0x0D, static_cast<size_t>(m_view + size - 1 - p)));
        if (p == nullptr) break;
        if (p[1] == 0x0A) {
            crlf = p;
            break;
        }
    }
    if (crlf == nullptr) return FailHeader(E_ABORT);
    const uint64_t h = static_cast<uint64_t>(crlf - m_view) + 2;
    if (size < h + kHeaderSize) return FailHeader(E_ABORT);

    const unsigned char* header = m_view + h;
    const uint32_t headerSize = platform::ReadBE16(header);
    const uint32_t version = platform::ReadBE16(header + 2);
    const uint32_t count = platform::ReadBE32(header + 4);
    const uint32_t a = platform::ReadBE32(header + 8);
    const uint32_t b = platform::ReadBE32(header + 12);
    if (version != kVersion) return FailHeader(E_NOTIMPL);
    if (!(headerSize < a && headerSize < b && a < b && a <= size && b <= size)) return FailHeader(E_ABORT);
    // The file comes from outside: the table must hold exactly the keyword lines and the
    // line area must lie between the header and the table.
    const uint64_t linesStart = h + headerSize;
    if (headerSize < kHeaderSize || static_cast<uint64_t>(b) - a != 4ull * count || linesStart + 2 > a)
        return FailHeader(E_ABORT);

    m_lineCount = count;
    m_tableStart = a;
    m_tableEnd = b;
    if (FAILED(SetFileEndLocation(a - 1)) || FAILED(SetFileStartLocation(static_cast<uint32_t>(linesStart))))
        return FailHeader(E_ABORT);
    try {
        if (!CheckLines(static_cast<uint32_t>(linesStart), a)) return FailHeader(E_ABORT);
    } catch (const CIndexException&) {
        return FailHeader(E_ABORT);
    }
    m_browseCount = m_lineCount - static_cast<uint32_t>(m_repeated.size());
    lineCount = m_lineCount;
    tableStart = m_tableStart;
    tableEnd = m_tableEnd;
    browseCount = m_browseCount;
    return S_OK;
}

// Walks every line of the line area once: each must be well formed, the keyword lines must
// be exactly the offset table's entries in order, and every word-line target must be a
// keyword line. Records the repeated lines on the way.
bool CIndexEngine::CheckLines(uint32_t linesStart, uint32_t tableStart)
{
    m_repeated.clear();
    m_browseOffsets.clear();
    if (m_view[tableStart - 2] != 0x0D || m_view[tableStart - 1] != 0x0A) return false;

    std::vector<uint32_t> wordLines;
    std::string previous, keyword;
    uint32_t index = 0, repeats = 0;
    uint32_t p = linesStart;
    while (p < tableStart) {
        // The line ends at the first CR LF; the area ends with one, so there is always one.
        uint32_t e = p;
        for (;;) {
            const void* hit = std::memchr(m_view + e, 0x0A, tableStart - e);
            if (hit == nullptr) return false;
            e = static_cast<uint32_t>(static_cast<const unsigned char*>(hit) - m_view);
            if (e > p && m_view[e - 1] == 0x0D) break;
            ++e;
        }
        if (!IndexLineCodec::IsWellFormedLine(m_view, p, e)) return false;
        if (m_view[p] & kWordLineFlag) {
            wordLines.push_back(p);
        } else {
            if (index >= m_lineCount || platform::ReadBE32(m_view + tableStart + 4ull * index) != p) return false;
            IndexLineCodec::ReadStoredKeyword(m_view, p, e, keyword);
            if (index > 0 && keyword == previous) {
                ++repeats;
                m_repeated[index] = repeats;
                m_browseOffsets[index - repeats + 1] = repeats;
            }
            previous.swap(keyword);
            ++index;
        }
        p = e + 1;
    }
    if (index != m_lineCount) return false;

    uint32_t unused = 0;
    for (uint32_t w : wordLines) {
        uint32_t tailStart = 0, tailEnd = 0;
        IndexLineCodec::TailBounds(m_view, w, LineEndOf(w), tailStart, tailEnd);
        for (uint32_t pos = tailStart; pos < tailEnd; pos += kTargetSize)
            if (FAILED(LineIndexOf(IndexLineCodec::GetPackedDecimal32(5, pos, m_view), unused))) return false;
    }
    return true;
}

HRESULT CIndexEngine::LineAddress(uint32_t lineIndex, uint32_t& offset) const
{
    if (lineIndex >= m_lineCount) return E_INVALIDARG;
    if (m_tableStart == 0 || m_view == nullptr) return E_ABORT;
    offset = platform::ReadBE32(m_view + m_tableStart + 4ull * lineIndex);
    return S_OK;
}

HRESULT CIndexEngine::LineIndexOf(uint32_t offset, uint32_t& lineIndex) const
{
    if (m_view == nullptr || m_lineCount == 0) return E_FAIL;
    uint32_t lo = 0, hi = m_lineCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t value = platform::ReadBE32(m_view + m_tableStart + 4ull * mid);
        if (value == offset) {
            lineIndex = mid;
            return S_OK;
        }
        if (value < offset) lo = mid + 1;
        else hi = mid;
    }
    return E_FAIL;
}

bool CIndexEngine::IsWordLine(uint32_t offset) const
{
    if (m_view == nullptr || offset < RangeStart() || offset > RangeEnd()) return false;
    return (m_view[offset] & kWordLineFlag) != 0;
}

HRESULT CIndexEngine::NextKeywordLine(uint32_t offset, uint32_t& next) const
{
    if (m_view == nullptr) return E_HANDLE;
    uint32_t n = NextLineStartAfter(offset);
    while (n != kNoLine && IsWordLine(n)) n = NextLineStartAfter(n);
    if (n == kNoLine) return E_POINTER;
    next = n;
    return S_OK;
}

HRESULT CIndexEngine::PreviousKeywordLine(uint32_t offset, uint32_t& previous) const
{
    if (m_view == nullptr) return E_HANDLE;
    uint32_t n = PreviousLineStartBefore(LineStartOf(offset));
    while (n != kNoLine && IsWordLine(n)) n = PreviousLineStartBefore(n);
    if (n == kNoLine) return E_POINTER;
    previous = n;
    return S_OK;
}

uint32_t CIndexEngine::LineToBrowseIndex(uint32_t lineIndex) const
{
    if (m_repeated.empty()) return lineIndex;
    auto it = m_repeated.upper_bound(lineIndex);
    if (it != m_repeated.end()) return lineIndex - it->second + 1;
    return lineIndex - m_repeated.rbegin()->second;
}

uint32_t CIndexEngine::BrowseToLineIndex(uint32_t browseIndex) const
{
    if (m_browseOffsets.empty()) return browseIndex;
    auto it = m_browseOffsets.upper_bound(browseIndex);
    if (it != m_browseOffsets.end()) return it->second + browseIndex - 1;
    return m_browseOffsets.rbegin()->second + browseIndex;
}

HRESULT CIndexEngine::ReadLine(uint32_t offset, uint32_t /*end*/, BookIndex::CLineData& line) const
{
    if (m_view == nullptr || offset < RangeStart() || offset > RangeEnd()) return E_INVALIDARG;
    // The line is found from the offset itself; an end handed in by the caller is not trusted.
    const uint32_t start = LineStartOf(offset);
    const uint32_t e = LineEndOf(start);
    DecodedIndexLine decoded;
    IndexLineCodec::ReadLine(m_view, start, e, decoded);
    line.Assign(decoded);
    return S_OK;
}

// ---- search -------------------------------------------------------------------------------

SearchHit* SearchHits::FindOrCreate(uint32_t id)
{
    bool inserted = false;
    const uint32_t i = m_index.Insert(id, static_cast<uint32_t>(m_hits.size()), inserted);
    if (inserted) {
        m_hits.emplace_back();
        m_hits.back().id = id;
        ++m_live;
        return &m_hits.back();
    }
    SearchHit& hit = m_hits[i];
    if (!hit.live) {
        hit = SearchHit();
        hit.id = id;
        ++m_live;
    }
    return &hit;
}

void SearchHits::MergePages(SearchHit& hit, const uint8_t* /*bytes*/, uint32_t idRecord, uint32_t /*count*/,
                            uint32_t line, bool sku)
{
    // Page items were checked when the file was opened; they are read for kept results only.
    AddEvent(hit, SearchEvent::kPages, line, idRecord);
    hit.lineOffset = line;
    hit.sku = sku;
}

void SearchHits::AddEvent(SearchHit& hit, uint32_t kind, uint32_t line, uint32_t position)
{
    // A keyword matched on the line whose pages were just merged joins that event.
    if (kind == SearchEvent::kKeyword && hit.lastEvent != FlatMap32::kNone) {
        SearchEvent& last = m_events[hit.lastEvent];
        if (last.line == line && last.kinds == SearchEvent::kPages) {
            last.kinds |= SearchEvent::kKeyword;
            return;
        }
    }
    m_events.push_back(SearchEvent{line, position, hit.lastEvent, kind});
    hit.lastEvent = static_cast<uint32_t>(m_events.size() - 1);
}

HRESULT CIndexEngine::ClearResults()
{
    m_ranking.clear();
    m_results.clear();
    m_merged.clear();
    m_codec.ClearSearchSets();
    m_hits.clear();
    m_stats.reset();
    ResetCursor();
    return S_OK;
}

void CIndexEngine::EndSearch()
{
    m_merged.clear();
    m_codec.ClearSearchSets();
    m_codec.SetFilter(nullptr, 0);
    m_hits.clear();
}

HRESULT CIndexEngine::Search(const std::string& query, IndexFilterProc filter, long context, int mode)
{
    if (!IsOpen()) return E_HANDLE;
    ClearResults();
    m_codec.SetFilter(filter, context);
    m_linesScanned = 0;
    const uint32_t started = TickCount();

    CQueryParser parser;
    parser.Parse(query, mode);
    std::set<std::string> required, optional, excluded, phrases;
    for (const auto& t : parser.CopyRequired()) required.insert(StoredForm(t));
    for (const auto& t : parser.CopyOptional()) optional.insert(StoredForm(t));
    for (const auto& t : parser.CopyExcluded()) excluded.insert(StoredForm(t));
    for (const auto& t : parser.CopyPhrases()) phrases.insert(StoredForm(t));
    const uint32_t termCount = static_cast<uint32_t>(required.size() + optional.size());

    // Each distinct counted term gets an index; a result's hit count counts distinct terms.
    std::map<std::string, uint32_t> termIndex;
    m_termShown.assign(1, std::string());
    m_termInTwoSets.assign(1, 0);
    for (const auto* set : {&required, &optional}) {
        for (const auto& term : *set) {
            auto [it, added] = termIndex.emplace(term, static_cast<uint32_t>(m_termShown.size()));
            if (added) {
                m_termShown.push_back(ShownForm(term));
                m_termInTwoSets.push_back(0);
            } else {
                m_termInTwoSets[it->second] = 1;
            }
        }
    }

    auto run = [&](const std::string& term, int kind, bool restrict) {
        m_term = kind == -1 ? 0 : termIndex[term];
        return phrases.count(term) ? PhraseSearch(term, kind, restrict) : WordSearch(term, kind, restrict);
    };
    auto fail = [&](HRESULT hr) {
        EndSearch();
        return hr;
    };

    for (const auto& term : excluded) {
        const HRESULT hr = run(term, -1, true);
        if (FAILED(hr)) return fail(hr);
    }
    bool firstRequired = true;
    for (const auto& term : required) {
        const HRESULT hr = run(term, 1, !firstRequired);
        firstRequired = false;
        if (FAILED(hr)) return fail(hr);
    }
    if (required.size() >= 2) {
        for (SearchHit& hit : m_hits.Hits())
            if (hit.live && hit.hitCount != static_cast<int32_t>(required.size())) m_hits.Erase(hit);
    }
    if (!(m_hits.LiveCount() == 0 && !required.empty())) {
        for (const auto& term : optional) {
            const HRESULT hr = run(term, 0, !required.empty());
            if (FAILED(hr)) return fail(hr);
        }
    }
    RankAndKeep(termCount);

    auto stats = std::make_unique<CSearchStats>();
    stats->searchTime = TickCount() - started;
    stats->linesScanned = m_linesScanned + static_cast<uint32_t>(m_merged.size());
    stats->resultCount = static_cast<uint32_t>(m_rankKeys.size());
    m_stats = std::move(stats);

    m_first = m_current = m_ranking.begin();
    m_end = m_ranking.end();
    EndSearch();
    return S_OK;
}

// Ranks by hit count (descending) and id (ascending) and makes records of the results kept
// only. Ids that no term counted (reached only on the way to a phrase) are not results.
void CIndexEngine::RankAndKeep(uint32_t termCount)
{
    m_rankKeys.clear();
    const auto& hits = m_hits.Hits();
    for (uint32_t i = 0; i < hits.size(); ++i) {
        const SearchHit& hit = hits[i];
        if (!hit.live || hit.hitCount == 0) continue;
        const uint64_t order = static_cast<uint64_t>(0x7FFFFFFFu - static_cast<uint32_t>(hit.hitCount)) << 32 | hit.id;
        m_rankKeys.emplace_back(order, i);
    }
    const size_t keep = m_maxResultSize < 0 ? 0 : std::min(static_cast<size_t>(m_maxResultSize), m_rankKeys.size());
    auto less = [](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) {
        return a.first < b.first;
    };
    std::vector<std::pair<uint64_t, uint32_t>> kept;
    if (keep < m_rankKeys.size()) {
        std::nth_element(m_rankKeys.begin(), m_rankKeys.begin() + static_cast<std::ptrdiff_t>(keep), m_rankKeys.end(),
                         less);
    }
    std::sort(m_rankKeys.begin(), m_rankKeys.begin() + static_cast<std::ptrdiff_t>(keep), less);
    m_keywordCache.clear();
    m_keywords.clear();
    m_ranking.reserve(keep);
    for (size_t k = 0; k < keep; ++k) MakeRecord(hits[m_rankKeys[k].second], termCount);
}

const std::string& CIndexEngine::ShownKeywordOfLine(uint32_t line)
{
    bool inserted = false;
    const uint32_t i = m_keywordCache.Insert(line, static_cast<uint32_t>(m_keywords.size()), inserted);
    if (!inserted) return m_keywords[i];
    std::string keyword;
    KeyOfLine(line, LineEndOf(line), keyword);
    m_keywords.push_back(ShownForm(std::move(keyword)));
    return m_keywords.back();
}

// Replays the id's events in order into a result record: pages as the merger would have
// merged them, keywords with the offset of the last line that matched each, counted terms.
void CIndexEngine::MakeRecord(const SearchHit& hit, uint32_t termCount)
{
    ResultRecord& record = m_results[hit.id];
    record.id = hit.id;
    record.hitCount = hit.hitCount;
    record.score = termCount ? static_cast<int32_t>(static_cast<int64_t>(hit.hitCount) * 100 / termCount) : 0;
    record.sku = hit.sku;
    record.wordLine = false;
    record.lineOffset = hit.lineOffset;
    const auto& events = m_hits.Events();
    m_eventChain.clear();
    for (uint32_t e = hit.lastEvent; e != FlatMap32::kNone; e = events[e].previous) m_eventChain.push_back(e);
    for (auto it = m_eventChain.rbegin(); it != m_eventChain.rend(); ++it) {
        const SearchEvent& event = events[*it];
        if (event.kinds & SearchEvent::kPages) {
            const uint32_t count = m_view[event.position];
            uint32_t pos = event.position + kIdHeaderSize;
            for (uint32_t i = 0; i < count; ++i, pos += kPageItemSize) {
                const uint8_t mark = m_view[pos];
                record.pages.MergePage(IndexLineCodec::GetPackedDecimal32(3, pos + 1, m_view),
                                       mark == kRunStartMark ? 1 : mark == kRunEndMark ? -1 : 0);
            }
        }
        if (event.kinds & SearchEvent::kKeyword) {
            const std::string& shown = ShownKeywordOfLine(event.line);
            auto& keywords = record.matchedKeywords;
            if (auto k = keywords.find(std::string_view(shown)); k != keywords.end()) k->second = event.line;
            else keywords.emplace(std::pmr::string(shown, keywords.get_allocator()), event.line);
        }
        if (event.kinds & SearchEvent::kTerm) {
            const std::string& word = m_termShown[event.line];
            auto& words = record.matchedWords;
            if (words.find(std::string_view(word)) == words.end())
                words.emplace(std::pmr::string(word, words.get_allocator()));
        }
    }
    m_ranking.push_back(&record);
}

HRESULT CIndexEngine::WordSearch(const std::string& term, int kind, bool restrict)
{
    if (term.empty()) return S_OK;
    ++m_linesScanned;
    const size_t cap = m_hits.LiveCount() + 2500;
    const HRESULT hr = Locate(term);
    if (FAILED(hr)) return hr;
    std::string keyword;
    uint32_t length = 0;
    for (;;) {
        uint32_t s = 0, e = 0;
        CurrentLineBounds(s, e);
        if (s == kNoLine) break;
        // Only the term's length of the keyword decides.
        IndexLineCodec::ReadStoredKeywordPrefix(m_view, s, e, static_cast<uint32_t>(term.size()), keyword, length);
        const bool matches = AgreesOverShorter(keyword, term);
        if (matches && length >= term.size()) MergeHit(kind, restrict, s, e);
        if (kind != -1 && m_hits.LiveCount() > cap) break;
        if (!matches || MoveToNextLine() == kNoLine) break;
    }
    return S_OK;
}

// A later phrase word sets the position of every candidate line it reaches, whatever that
// position was, so a line ends with the last word's position exactly when the first word
// made it a candidate and the last word reaches it: the words between decide nothing, and
// are not scanned.
HRESULT CIndexEngine::PhraseSearch(const std::string& phrase, int kind, bool restrict)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < phrase.size()) {
        const size_t space = phrase.find(' ', i);
        const size_t end = space == std::string::npos ? phrase.size() : space;
        if (end > i) words.push_back(phrase.substr(i, end - i));
        i = end + 1;
    }
    PhraseCounts& counts = m_phraseCounts;
    counts.clear();
    if (words.empty()) return S_OK;
    const uint32_t n = static_cast<uint32_t>(words.size());
    PhraseWordScan(words.front(), kind, 1, counts);
    if (n > 1 && !counts.empty()) PhraseWordScan(words.back(), kind, n, counts);

    std::string keyword;
    for (const auto& [offset, count] : counts) {
        if (count != n) continue;
        // Offsets are keyword lines: lines the scan met, or word-line targets checked on open.
        const uint32_t e = LineEndOf(offset);
        KeyOfLine(offset, e, keyword);
        if (ContainsNoCase(keyword, phrase)) MergeHit(kind, restrict, offset, e);
    }
    return S_OK;
}

// Counts, for each keyword line reached by the word (directly or through a word line), the
// position of the phrase word. Nothing is merged here: only lines that hold the whole
// phrase are merged afterwards, so an excluded phrase excludes no more than those lines.
HRESULT CIndexEngine::PhraseWordScan(const std::string& word, int /*kind*/, uint32_t position, PhraseCounts& counts)
{
    if (word.empty()) return S_OK;
    const HRESULT hr = Locate(word);
    if (FAILED(hr)) return hr;
    // The first word makes the candidates; later words only renumber candidates they reach.
    std::vector<uint32_t>& reached = m_phraseReached;
    reached.clear();
    std::string keyword;
    uint32_t length = 0;
    for (;;) {
        uint32_t s = 0, e = 0;
        CurrentLineBounds(s, e);
        if (s == kNoLine) break;
        IndexLineCodec::ReadStoredKeywordPrefix(m_view, s, e, static_cast<uint32_t>(word.size()), keyword, length);
        const bool matches = AgreesOverShorter(keyword, word);
        if (matches && length >= word.size()) {
            if (m_view[s] & kWordLineFlag) {
                if (!m_codec.IsExcludedLine(s)) {
                    uint32_t tailStart = 0, tailEnd = 0;
                    IndexLineCodec::TailBounds(m_view, s, e, tailStart, tailEnd);
                    for (uint32_t pos = tailStart; pos + kTargetSize <= tailEnd; pos += kTargetSize)
                        reached.push_back(IndexLineCodec::GetPackedDecimal32(5, pos, m_view));
                }
            } else {
                reached.push_back(s);
            }
        }
        if (!matches || MoveToNextLine() == kNoLine) break;
    }
    if (position == 1) {
        std::sort(reached.begin(), reached.end());
        reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
        counts.clear();
        for (uint32_t a : reached) counts.emplace_back(a, 1);
        return S_OK;
    }
    for (uint32_t a : reached) {
        auto it = std::lower_bound(counts.begin(), counts.end(), a,
                                   [](const std::pair<uint32_t, uint32_t>& c, uint32_t v) { return c.first < v; });
        if (it != counts.end() && it->first == a) it->second = position;
    }
    return S_OK;
}

bool CIndexEngine::AlreadyCounted(const SearchHit& hit) const
{
    if (hit.lastTerm == m_term) return true;
    // Terms are searched one after the other, so only a term searched twice (required and
    // optional) can meet an id it counted before another term did.
    if (!m_termInTwoSets[m_term]) return false;
    const auto& events = m_hits.Events();
    for (uint32_t e = hit.lastEvent; e != FlatMap32::kNone; e = events[e].previous)
        if (events[e].kinds == SearchEvent::kTerm && events[e].line == m_term) return true;
    return false;
}

void CIndexEngine::MergeHit(int kind, bool restrict, uint32_t start, uint32_t end)
{
    bool wordLine = false, sku = false;
    if (m_codec.MergeHitLineInto(m_view, start, end, m_hits, m_merged, kind == -1, restrict, wordLine, sku)) return;
    uint32_t first = 0, last = 0;
    if (!m_merged.Range(start, first, last)) return;
    if (wordLine) {
        // Targets are keyword lines, checked when the file was opened; no word line is
        // followed from here. Values are read by position: the recursion adds lines.
        for (uint32_t i = first; i < last; ++i) {
            const uint32_t v = m_merged.Value(i);
            MergeHit(kind, restrict, v, LineEndOf(v));
        }
        return;
    }
    if (kind == -1) return;
    for (uint32_t i = first; i < last; ++i) {
        SearchHit* hit = m_hits.Find(m_merged.Value(i));
        if (hit == nullptr) continue;
        m_hits.AddEvent(*hit, SearchEvent::kKeyword, start, 0);
        if (!AlreadyCounted(*hit)) {
            ++hit->hitCount;
            hit->lastTerm = m_term;
            m_hits.AddEvent(*hit, SearchEvent::kTerm, m_term, 0);
        }
    }
}
