#include "libs/bookindex/IndexEngine.h"

#include "libs/bookindex/IndexError.h"
#include "libs/bookindex/QueryParser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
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
bool ContainsNoCase(std::string_view text, std::string_view needle)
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
    m_tables.clear();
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

void IndexLineTables::clear()
{
    *this = IndexLineTables();
}

// Walks every line of the line area once: each must be well formed, the keyword lines must
// be exactly the offset table's entries in order, and every word-line target must be a
// keyword line. Records the repeated lines and fills the search tables on the way.
bool CIndexEngine::CheckLines(uint32_t linesStart, uint32_t tableStart)
{
    m_repeated.clear();
    m_browseOffsets.clear();
    m_tables.clear();
    if (m_view[tableStart - 2] != 0x0D || m_view[tableStart - 1] != 0x0A) return false;

    IndexLineTables& t = m_tables;
    t.lineStart.reserve(m_lineCount);
    t.lineEnd.reserve(m_lineCount);
    t.sku.reserve(m_lineCount);
    t.idBegin.reserve(m_lineCount + 1);
    t.keywordBegin.reserve(m_lineCount + 1);
    // Upper bounds from the size of the line area (an id record holds at least one page
    // item), so that the two largest tables never move; pages that stay unused are never
    // touched.
    t.keywords.reserve(tableStart - linesStart);
    t.ids.reserve((tableStart - linesStart) / (kIdHeaderSize + kPageItemSize));
    std::vector<uint32_t> wordLines;
    std::string keyword;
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
            p = e + 1;
            continue;
        }
        if (index >= m_lineCount || platform::ReadBE32(m_view + tableStart + 4ull * index) != p) return false;
        IndexLineCodec::ReadStoredKeyword(m_view, p, e, keyword);
        // The previous keyword line's keyword is the last one in the arena.
        if (index > 0 && std::string_view(keyword) == std::string_view(t.keywords).substr(t.keywordBegin[index - 1])) {
            ++repeats;
            m_repeated[index] = repeats;
            m_browseOffsets[index - repeats + 1] = repeats;
        }
        t.lineStart.push_back(p);
        t.lineEnd.push_back(e);
        t.sku.push_back((m_view[p] & kSkuLineFlag) != 0);
        t.keywordBegin.push_back(static_cast<uint32_t>(t.keywords.size()));
        t.keywords += keyword;
        t.idBegin.push_back(static_cast<uint32_t>(t.ids.size()));
        uint32_t tailStart = 0, tailEnd = 0;
        IndexLineCodec::TailBounds(m_view, p, e, tailStart, tailEnd);
        for (uint32_t pos = tailStart; pos < tailEnd; pos += kIdHeaderSize + kPageItemSize * m_view[pos]) {
            t.ids.push_back({IndexLineCodec::IdOfRecord(m_view + pos), pos});
        }
        ++index;
        p = e + 1;
    }
    if (index != m_lineCount) return false;
    t.idBegin.push_back(static_cast<uint32_t>(t.ids.size()));
    t.keywordBegin.push_back(static_cast<uint32_t>(t.keywords.size()));
    // Dense numbers in the order of the ids, so that ranking can compare them instead.
    t.storedIds.reserve(t.ids.size());
    for (const auto& ref : t.ids) t.storedIds.push_back(ref.dense);
    std::sort(t.storedIds.begin(), t.storedIds.end());
    t.storedIds.erase(std::unique(t.storedIds.begin(), t.storedIds.end()), t.storedIds.end());
    {
        FlatMap32 denseOf;
        denseOf.Reserve(t.storedIds.size());
        for (uint32_t i = 0; i < t.storedIds.size(); ++i) {
            bool added = false;
            denseOf.Insert(t.storedIds[i], i, added);
        }
        for (auto& ref : t.ids) ref.dense = denseOf.Find(ref.dense);
    }

    // Targets are line offsets. The first keyword line of each bucket of offsets narrows the
    // search for a target's line to the few lines of its bucket.
    const uint32_t areaSize = tableStart - linesStart;
    uint32_t shift = 0;
    while ((static_cast<uint64_t>(areaSize) >> shift) > std::max<uint32_t>(m_lineCount / 4, 1)) ++shift;
    std::vector<uint32_t> bucketFirst((static_cast<size_t>(areaSize) >> shift) + 2, 0);
    for (size_t b = 0, line = 0; b < bucketFirst.size(); ++b) {
        while (line < t.lineStart.size() && ((t.lineStart[line] - linesStart) >> shift) < b) ++line;
        bucketFirst[b] = static_cast<uint32_t>(line);
    }
    auto lineOf = [&](uint32_t offset, uint32_t& line) {
        if (offset < linesStart || offset >= tableStart) return false;
        const size_t b = (offset - linesStart) >> shift;
        const auto first = t.lineStart.begin() + bucketFirst[b], last = t.lineStart.begin() + bucketFirst[b + 1];
        const auto it = std::lower_bound(first, last, offset);
        if (it == last || *it != offset) return false;
        line = static_cast<uint32_t>(it - t.lineStart.begin());
        return true;
    };

    t.targetBegin.reserve(wordLines.size() + 1);
    t.wordLineOf.Reserve(wordLines.size());
    for (uint32_t w : wordLines) {
        bool added = false;
        t.wordLineOf.Insert(w, static_cast<uint32_t>(t.targetBegin.size()), added);
        t.targetBegin.push_back(static_cast<uint32_t>(t.targets.size()));
        uint32_t tailStart = 0, tailEnd = 0;
        IndexLineCodec::TailBounds(m_view, w, LineEndOf(w), tailStart, tailEnd);
        for (uint32_t pos = tailStart; pos < tailEnd; pos += kTargetSize) {
            uint32_t target = 0;
            if (!lineOf(IndexLineCodec::GetPackedDecimal32(5, pos, m_view), target)) return false;
            t.targets.push_back(target);
        }
        // A word line's targets are merged in ascending order, each once.
        auto first = t.targets.begin() + t.targetBegin.back();
        std::sort(first, t.targets.end());
        t.targets.erase(std::unique(first, t.targets.end()), t.targets.end());
    }
    t.targetBegin.push_back(static_cast<uint32_t>(t.targets.size()));
    BuildPostings();

    m_hits.Resize(t.storedIds.size());
    m_excludedIds.Resize(t.storedIds.size());
    m_excludedLines.Resize(m_lineCount);
    m_mergedLines.Resize(m_lineCount);
    m_phraseFirst.Resize(m_lineCount);
    m_phraseBoth.Resize(m_lineCount);
    m_excludedWordLines.Resize(wordLines.size());
    m_mergedWordLines.Resize(wordLines.size());
    return true;
}

void IndexLineTables::SortById(Posting* first, Posting* last, std::vector<Posting>& scratch)
{
    const size_t n = static_cast<size_t>(last - first);
    auto byId = [](const Posting& a, const Posting& b) { return a.dense < b.dense; };
    if (n < 1024) {
        std::stable_sort(first, last, byId);
        return;
    }
    // Least significant digit first, 11 bits a pass, as many passes as the largest id needs.
    uint32_t largest = 0;
    for (const Posting* p = first; p != last; ++p) largest = std::max(largest, p->dense);
    scratch.resize(n);
    Posting* from = first;
    Posting* to = scratch.data();
    constexpr uint32_t kBits = 11, kDigits = 1u << kBits;
    uint32_t counts[kDigits];
    for (uint32_t shift = 0; shift < 32 && (largest >> shift) != 0; shift += kBits) {
        std::fill(counts, counts + kDigits, 0u);
        for (size_t i = 0; i < n; ++i) ++counts[(from[i].dense >> shift) & (kDigits - 1)];
        uint32_t sum = 0;
        for (uint32_t& c : counts) sum += std::exchange(c, sum);
        for (size_t i = 0; i < n; ++i) to[counts[(from[i].dense >> shift) & (kDigits - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

void CIndexEngine::BuildPostings()
{
    IndexLineTables& t = m_tables;
    const size_t wordLines = t.targetBegin.size() - 1;
    t.postingBegin.assign(wordLines + 1, 0);
    t.wordLineSku.assign(wordLines, 0);
    // Sized first, so that the list is allocated once. A file whose word lines repeat ids far
    // more than a costbook does gets postings only up to a bound; the rest are merged line by
    // line.
    const size_t bound = std::min<size_t>(kPostingsPerId * t.ids.size(), 0xFFFFFFFFu);
    size_t total = 0;
    for (size_t w = 0; w < wordLines; ++w) {
        t.postingBegin[w] = static_cast<uint32_t>(total);
        const uint32_t first = t.targetBegin[w], last = t.targetBegin[w + 1];
        size_t ids = 0;
        for (uint32_t i = first; i < last; ++i) {
            ids += t.idBegin[t.targets[i] + 1] - t.idBegin[t.targets[i]];
            t.wordLineSku[w] |= t.sku[t.targets[i]];
        }
        // One target's ids are in id order already.
        if (last - first >= 2 && ids >= m_postingListMinimum && total + ids <= bound) total += ids;
    }
    t.postingBegin[wordLines] = static_cast<uint32_t>(total);
    t.postings.resize(total);
    for (size_t w = 0; w < wordLines; ++w) {
        if (t.postingBegin[w] == t.postingBegin[w + 1]) continue;
        IndexLineTables::Posting* const start = t.postings.data() + t.postingBegin[w];
        IndexLineTables::Posting* out = start;
        for (uint32_t i = t.targetBegin[w]; i < t.targetBegin[w + 1]; ++i) {
            const uint32_t line = t.targets[i];
            for (uint32_t j = t.idBegin[line]; j < t.idBegin[line + 1]; ++j) *out++ = {t.ids[j].dense, line, t.ids[j].record};
        }
        // Each target's ids ascend and the targets ascend, so a stable sort on the id keeps
        // an id's lines in order.
        IndexLineTables::SortById(start, out, m_sortScratch);
    }
    m_sortScratch = {};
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

HRESULT CIndexEngine::ClearResults()
{
    m_ranking.clear();
    m_results.clear();
    m_stats.reset();
    ResetCursor();
    EndSearch();
    return S_OK;
}

// Empties the per-search sets; their memory stays for the next search.
void CIndexEngine::EndSearch()
{
    m_hits.clear();
    m_excludedIds.clear();
    m_excludedLines.clear();
    m_excludedWordLines.clear();
    m_mergedLines.clear();
    m_mergedWordLines.clear();
    m_mergedCount = 0;
    m_someIdsExcluded = false;
    m_acceptedRange.clear();
    m_acceptedRanges.clear();
    m_acceptedIds.clear();
    m_filter = nullptr;
    m_filterContext = 0;
}

HRESULT CIndexEngine::Search(const std::string& query, IndexFilterProc filter, long context, int mode)
{
    if (!IsOpen()) return E_HANDLE;
    ClearResults();
    m_filter = filter;
    m_filterContext = context;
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
        // Erasing clears the bit of an id already walked, so it happens during the walk.
        m_hits.ForEachLive([&](uint32_t dense, const SearchHit& hit) {
            if (hit.hitCount != static_cast<int32_t>(required.size())) m_hits.Erase(dense);
            return true;
        });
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
    stats->linesScanned = m_linesScanned + m_mergedCount;
    stats->resultCount = m_found;
    m_stats = std::move(stats);

    m_first = m_current = m_ranking.begin();
    m_end = m_ranking.end();
    EndSearch();
    return S_OK;
}

// Ranks by hit count (descending) and id (ascending) and makes records of the results kept
// only. Ids that no term counted (reached only on the way to a phrase) are not results. The
// hit count that the last kept result has is found from the counts per hit count; the live
// ids are then walked in id order, which stops early when no result has a higher count.
void CIndexEngine::RankAndKeep(uint32_t termCount)
{
    m_found = static_cast<uint32_t>(m_hits.LiveCount() - m_hits.LiveAt(0));
    const size_t keep = m_maxResultSize < 0 ? 0 : std::min<size_t>(static_cast<size_t>(m_maxResultSize), m_found);
    m_ranking.reserve(keep);
    if (keep == 0) return;
    size_t threshold = m_hits.Levels() - 1, above = 0;
    while (above + m_hits.LiveAt(threshold) < keep) above += m_hits.LiveAt(threshold--);
    const size_t atThreshold = keep - above;
    m_above.clear();
    m_atThreshold.clear();
    m_hits.ForEachLive([&](uint32_t dense, const SearchHit& hit) {
        const size_t level = static_cast<size_t>(hit.hitCount);
        if (level > threshold) m_above.push_back(dense);
        else if (level == threshold && m_atThreshold.size() < atThreshold) m_atThreshold.push_back(dense);
        return above != 0 || m_atThreshold.size() < atThreshold;
    });
    std::stable_sort(m_above.begin(), m_above.end(), [&](uint32_t a, uint32_t b) {
        return m_hits.State(a).hitCount > m_hits.State(b).hitCount;
    });
    for (uint32_t dense : m_above) MakeRecord(dense, termCount);
    for (uint32_t dense : m_atThreshold) MakeRecord(dense, termCount);
}

// Replays the id's events in order into a result record: pages as the merger would have
// merged them, keywords with the offset of the last line that matched each, counted terms.
void CIndexEngine::MakeRecord(uint32_t dense, uint32_t termCount)
{
    const SearchHit& hit = m_hits.State(dense);
    const uint32_t id = m_tables.storedIds[dense];
    ResultRecord& record = m_results[id];
    record.id = id;
    record.hitCount = hit.hitCount;
    record.score = termCount ? static_cast<int32_t>(static_cast<int64_t>(hit.hitCount) * 100 / termCount) : 0;
    record.sku = m_tables.sku[hit.line] != 0;
    record.wordLine = false;
    record.lineOffset = m_tables.lineStart[hit.line];
    const auto& events = m_hits.Events();
    m_eventChain.clear();
    for (uint32_t e = hit.lastEvent; e != FlatMap32::kNone; e = events[e].previous) m_eventChain.push_back(e);
    std::string& shown = m_shownScratch;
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
            shown.assign(m_tables.Keyword(event.line));
            std::replace(shown.begin(), shown.end(), kColonStandIn, ':');
            const uint32_t offset = m_tables.lineStart[event.line];
            auto& keywords = record.matchedKeywords;
            if (auto k = keywords.find(std::string_view(shown)); k != keywords.end()) k->second = offset;
            else keywords.emplace(std::pmr::string(shown, keywords.get_allocator()), offset);
        }
        if (event.kinds & SearchEvent::kTerm) {
            const std::string& word = m_termShown[event.Term()];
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
// are not scanned. Candidates are then checked in line order for the whole phrase.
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
    if (words.empty()) return S_OK;
    m_phraseFirst.clear();
    m_phraseBoth.clear();
    bool reached = false;
    PhraseWordScan(words.front(), [&](uint32_t line) {
        m_phraseFirst.Add(line);
        reached = true;
    });
    if (!reached) return S_OK;
    const BitSet* candidates = &m_phraseFirst;
    if (words.size() > 1) {
        PhraseWordScan(words.back(), [&](uint32_t line) {
            if (m_phraseFirst.Contains(line)) m_phraseBoth.Add(line);
        });
        candidates = &m_phraseBoth;
    }
    // The candidates' keywords lie anywhere in the file: each line's keyword is fetched a few
    // candidates ahead of its check.
    m_phraseLines.clear();
    candidates->ForEach([&](uint32_t line) {
        m_phraseLines.push_back(line);
        return true;
    });
    constexpr size_t kBeginAhead = 16, kTextAhead = 8;
    const IndexLineTables& t = m_tables;
    size_t kept = 0;
    for (size_t i = 0; i < m_phraseLines.size(); ++i) {
        if (i + kBeginAhead < m_phraseLines.size()) __builtin_prefetch(&t.keywordBegin[m_phraseLines[i + kBeginAhead]]);
        if (i + kTextAhead < m_phraseLines.size()) __builtin_prefetch(t.keywords.data() + t.keywordBegin[m_phraseLines[i + kTextAhead]]);
        const uint32_t line = m_phraseLines[i];
        if (ContainsNoCase(t.Keyword(line), phrase)) m_phraseLines[kept++] = line;
    }
    m_phraseLines.resize(kept);
    MergeLines(m_phraseLines, kind, restrict);
    return S_OK;
}

// Many lines with many ids are merged in id order through postings made for them, as a word
// line's are; a filter that may exclude ids of a SKU line on the way needs the line order.
void CIndexEngine::MergeLines(const std::vector<uint32_t>& lines, int kind, bool restrict)
{
    const IndexLineTables& t = m_tables;
    size_t ids = 0;
    bool sku = false;
    for (uint32_t line : lines) {
        ids += t.idBegin[line + 1] - t.idBegin[line];
        sku |= t.sku[line] != 0;
    }
    if (kind == -1 || lines.size() < 2 || ids < m_postingListMinimum || (sku && m_filter != nullptr)) {
        for (uint32_t line : lines) MergeKeywordLine(line, kind, restrict);
        return;
    }
    m_linePostings.clear();
    for (uint32_t line : lines)
        for (uint32_t j = t.idBegin[line]; j < t.idBegin[line + 1]; ++j)
            m_linePostings.push_back({t.ids[j].dense, line, t.ids[j].record});
    IndexLineTables::SortById(m_linePostings.data(), m_linePostings.data() + m_linePostings.size(), m_sortScratch);
    MergePostings(m_linePostings.data(), m_linePostings.data() + m_linePostings.size(), lines.data(),
                  lines.data() + lines.size(), restrict);
}

// Appends the keyword lines that the word reaches, directly or through a word line. Nothing
// is merged here: only lines that hold the whole phrase are merged afterwards, so an
// excluded phrase excludes no more than those lines.
template <typename Reached>
HRESULT CIndexEngine::PhraseWordScan(const std::string& word, Reached&& reached)
{
    if (word.empty()) return S_OK;
    const HRESULT hr = Locate(word);
    if (FAILED(hr)) return hr;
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
                const uint32_t w = m_tables.wordLineOf.Find(s);
                if (w != FlatMap32::kNone && !m_excludedWordLines.Contains(w))
                    for (uint32_t i = m_tables.targetBegin[w]; i < m_tables.targetBegin[w + 1]; ++i)
                        reached(m_tables.targets[i]);
            } else if (uint32_t line = 0; SUCCEEDED(LineIndexOf(s, line))) {
                reached(line);
            }
        }
        if (!matches || MoveToNextLine() == kNoLine) break;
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
        if ((events[e].kinds & SearchEvent::kTerm) && events[e].Term() == m_term) return true;
    return false;
}

inline uint32_t CIndexEngine::CountTerm(SearchHit& hit)
{
    if (hit.lastTerm == m_term || (m_termInTwoSets[m_term] && AlreadyCounted(hit))) return 0;
    m_hits.AddHit(hit);
    hit.lastTerm = m_term;
    return SearchEvent::kTerm | m_term << SearchEvent::kTermShift;
}

void CIndexEngine::MergeHit(int kind, bool restrict, uint32_t start, uint32_t /*end*/)
{
    if (m_view[start] & kWordLineFlag) {
        const uint32_t w = m_tables.wordLineOf.Find(start);
        if (w != FlatMap32::kNone) MergeWordLine(w, kind, restrict);
    } else if (uint32_t line = 0; SUCCEEDED(LineIndexOf(start, line))) {
        MergeKeywordLine(line, kind, restrict);
    }
}

// A word line is merged through its targets, in ascending order; an excluded term marks it
// so that no later term reaches anything through it.
void CIndexEngine::MergeWordLine(uint32_t w, int kind, bool restrict)
{
    if (m_excludedWordLines.Contains(w)) return;
    if (kind == -1) m_excludedWordLines.Add(w);
    const uint32_t first = m_tables.targetBegin[w], last = m_tables.targetBegin[w + 1];
    if (first == last) return;
    if (!m_mergedWordLines.Contains(w)) {
        m_mergedWordLines.Add(w);
        ++m_mergedCount;
    }
    const IndexLineTables& t = m_tables;
    // A filter may exclude ids of a SKU line while the word line is merged, which decides
    // for the lines after it: such word lines are merged line by line.
    if (kind != -1 && t.postingBegin[w] != t.postingBegin[w + 1] && (m_filter == nullptr || !t.wordLineSku[w])) {
        MergePostings(t.postings.data() + t.postingBegin[w], t.postings.data() + t.postingBegin[w + 1],
                      t.targets.data() + first, t.targets.data() + last, restrict);
        return;
    }
    // Targets lie anywhere in the file and their ids anywhere in the id range: the state of
    // ids a few lines ahead is fetched while the current line is merged.
    // Three steps ahead: the line's entry in idBegin, its first ids, the state of its ids.
    constexpr uint32_t kLineAhead = 32, kIdsAhead = 16, kStateAhead = 8;
    for (uint32_t i = first; i < last; ++i) {
        if (i + kLineAhead < last) __builtin_prefetch(&t.idBegin[t.targets[i + kLineAhead]]);
        if (i + kIdsAhead < last) __builtin_prefetch(&t.ids[t.idBegin[t.targets[i + kIdsAhead]]]);
        if (i + kStateAhead < last) {
            const uint32_t ahead = t.targets[i + kStateAhead];
            for (uint32_t j = t.idBegin[ahead]; j < t.idBegin[ahead + 1]; ++j) {
                const uint32_t dense = t.ids[j].dense;
                if (kind != -1 && (!restrict || m_hits.IsLive(dense))) m_hits.Prefetch(dense);
            }
        }
        MergeKeywordLine(t.targets[i], kind, restrict);
    }
}

// The hit merger on one keyword line. The first time a search reaches the line, its ids are
// merged: an excluded term excludes them, the filter is asked for SKU lines, and each id
// that is neither refused nor excluded has its pages merged into its record (created
// unless restrict is set). Every time the line is reached by a counted term, the records
// of its accepted ids take the line's keyword and count the term once. Without a filter
// both happen in one pass over the ids.
void CIndexEngine::MergeKeywordLine(uint32_t line, int kind, bool restrict)
{
    if (m_excludedLines.Contains(line)) return;
    const IndexLineTables& t = m_tables;
    const IndexLineTables::IdRef* ids = t.ids.data() + t.idBegin[line];
    const IndexLineTables::IdRef* idsEnd = t.ids.data() + t.idBegin[line + 1];
    if (kind == -1) {
        m_excludedLines.Add(line);
        if (m_mergedLines.Contains(line)) return;
        for (auto* id = ids; id != idsEnd; ++id) m_excludedIds.Add(id->dense);
        m_someIdsExcluded = true;
        return;
    }
    const bool sku = t.sku[line] != 0;
    const bool filtering = sku && m_filter != nullptr;
    if (!m_mergedLines.Contains(line) && !filtering) {
        m_mergedLines.Add(line);
        ++m_mergedCount;
        for (auto* id = ids; id != idsEnd; ++id) {
            const uint32_t dense = id->dense;
            if (m_someIdsExcluded && m_excludedIds.Contains(dense)) {
                if (SearchHit* hit = m_hits.Find(dense)) m_hits.AddEvent(*hit, SearchEvent::kKeyword | CountTerm(*hit), line, 0);
                continue;
            }
            SearchHit* hit = restrict ? m_hits.Find(dense) : m_hits.FindOrCreate(dense);
            if (hit == nullptr) continue;
            m_hits.AddEvent(*hit, SearchEvent::kPages | SearchEvent::kKeyword | CountTerm(*hit), line, id->record);
            hit->line = line;
        }
        return;
    }
    if (!m_mergedLines.Contains(line)) {
        // The filter decides which ids the line gives; refused ids are excluded.
        const uint32_t acceptedStart = static_cast<uint32_t>(m_acceptedIds.size());
        for (auto* id = ids; id != idsEnd; ++id) {
            const uint32_t dense = id->dense;
            if (!m_filter(t.storedIds[dense], m_filterContext)) {
                m_excludedIds.Add(dense);
                m_someIdsExcluded = true;
                continue;
            }
            m_acceptedIds.push_back(*id);
            if (m_excludedIds.Contains(dense)) continue;
            SearchHit* hit = restrict ? m_hits.Find(dense) : m_hits.FindOrCreate(dense);
            if (hit == nullptr) continue;
            m_hits.AddEvent(*hit, SearchEvent::kPages, line, id->record);
            hit->line = line;
        }
        if (m_acceptedIds.size() == acceptedStart) return;
        m_mergedLines.Add(line);
        ++m_mergedCount;
        bool added = false;
        m_acceptedRange.Insert(line, static_cast<uint32_t>(m_acceptedRanges.size()), added);
        m_acceptedRanges.emplace_back(acceptedStart, static_cast<uint32_t>(m_acceptedIds.size()));
    }
    if (const uint32_t range = m_acceptedRange.Find(line); range != FlatMap32::kNone) {
        ids = m_acceptedIds.data() + m_acceptedRanges[range].first;
        idsEnd = m_acceptedIds.data() + m_acceptedRanges[range].second;
    }
    for (auto* id = ids; id != idsEnd; ++id)
        if (SearchHit* hit = m_hits.Find(id->dense)) m_hits.AddEvent(*hit, SearchEvent::kKeyword | CountTerm(*hit), line, 0);
}

// MergeKeywordLine over several lines at once, in id order. What a line gives depends only
// on its state before these lines are merged (excluded, merged earlier, or new) and on the
// id, and an id meets its lines in line order, so every id gets the same events in the same
// order as when the lines are merged one after the other.
void CIndexEngine::MergePostings(const IndexLineTables::Posting* p, const IndexLineTables::Posting* end,
                                 const uint32_t* lines, const uint32_t* linesEnd, bool restrict)
{
    constexpr ptrdiff_t kAhead = 16;
    // The first lines a search merges need no line checks.
    const bool linesUntouched = m_excludedLines.Untouched() && m_mergedLines.Untouched();
    for (; p != end; ++p) {
        if (end - p > kAhead) m_hits.Prefetch(p[kAhead].dense);
        const uint32_t line = p->line, dense = p->dense;
        if (!linesUntouched && m_excludedLines.Contains(line)) continue;
        if ((!linesUntouched && m_mergedLines.Contains(line)) || (m_someIdsExcluded && m_excludedIds.Contains(dense))) {
            if (SearchHit* hit = m_hits.Find(dense)) m_hits.AddEvent(*hit, SearchEvent::kKeyword | CountTerm(*hit), line, 0);
            continue;
        }
        SearchHit* hit = restrict ? m_hits.Find(dense) : m_hits.FindOrCreate(dense);
        if (hit == nullptr) continue;
        m_hits.AddEvent(*hit, SearchEvent::kPages | SearchEvent::kKeyword | CountTerm(*hit), line, p->record);
        hit->line = line;
    }
    for (; lines != linesEnd; ++lines) {
        if (m_excludedLines.Contains(*lines) || m_mergedLines.Contains(*lines)) continue;
        m_mergedLines.Add(*lines);
        ++m_mergedCount;
    }
}
