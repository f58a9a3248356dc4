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

HRESULT CIndexEngine::ClearResults()
{
    m_ranking.clear();
    m_results.clear();
    m_merged.clear();
    m_codec.ClearSearchSets();
    m_stats.reset();
    ResetCursor();
    return S_OK;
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

    auto run = [&](const std::string& term, int kind, bool restrict) {
        return phrases.count(term) ? PhraseSearch(term, kind, restrict) : WordSearch(term, kind, restrict);
    };
    auto fail = [&](HRESULT hr) {
        m_merged.clear();
        m_codec.ClearSearchSets();
        m_codec.SetFilter(nullptr, 0);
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
        for (ResultRecord* r : m_results.ById())
            if (r->hitCount != static_cast<int32_t>(required.size())) m_results.erase(r->id);
    }
    if (!(m_results.empty() && !required.empty())) {
        for (const auto& term : optional) {
            const HRESULT hr = run(term, 0, !required.empty());
            if (FAILED(hr)) return fail(hr);
        }
    }
    // Records that no term counted (reached only on the way to a phrase) are not results.
    for (ResultRecord* record : m_results.ById()) {
        if (record->hitCount == 0) {
            m_results.erase(record->id);
            continue;
        }
        record->score = termCount ? static_cast<int32_t>(static_cast<int64_t>(record->hitCount) * 100 / termCount) : 0;
        m_ranking.push_back(record);
    }
    std::stable_sort(m_ranking.begin(), m_ranking.end(),
                     [](const ResultRecord* a, const ResultRecord* b) { return a->hitCount > b->hitCount; });
    const uint32_t found = static_cast<uint32_t>(m_ranking.size());
    const size_t keep = m_maxResultSize < 0 ? 0 : static_cast<size_t>(m_maxResultSize);
    if (m_ranking.size() > keep) {
        for (size_t i = keep; i < m_ranking.size(); ++i) m_results.erase(m_ranking[i]->id);
        m_ranking.resize(keep);
    }

    auto stats = std::make_unique<CSearchStats>();
    stats->searchTime = TickCount() - started;
    stats->linesScanned = m_linesScanned + static_cast<uint32_t>(m_merged.size());
    stats->resultCount = found;
    m_stats = std::move(stats);

    m_first = m_current = m_ranking.begin();
    m_end = m_ranking.end();
    m_merged.clear();
    m_codec.ClearSearchSets();
    m_codec.SetFilter(nullptr, 0);
    return S_OK;
}

HRESULT CIndexEngine::WordSearch(const std::string& term, int kind, bool restrict)
{
    if (term.empty()) return S_OK;
    ++m_linesScanned;
    const size_t cap = m_results.size() + 2500;
    const HRESULT hr = Locate(term);
    if (FAILED(hr)) return hr;
    std::string keyword;
    uint32_t length = 0;
    for (;;) {
        uint32_t s = 0, e = 0;
        CurrentLineBounds(s, e);
        if (s == kNoLine) break;
        // Only the term's length of the keyword decides; the whole keyword is read for a hit.
        IndexLineCodec::ReadStoredKeywordPrefix(m_view, s, e, static_cast<uint32_t>(term.size()), keyword, length);
        const bool matches = AgreesOverShorter(keyword, term);
        if (matches && length >= term.size()) {
            KeyOfLine(s, e, keyword);
            MergeHit(term, keyword, kind, restrict, s, e);
        }
        if (kind != -1 && m_results.size() > cap) break;
        if (!matches || MoveToNextLine() == kNoLine) break;
    }
    return S_OK;
}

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
    for (uint32_t k = 0; k < words.size(); ++k) PhraseWordScan(words[k], kind, k + 1, counts);

    std::string keyword;
    for (const auto& [offset, count] : counts) {
        if (count != words.size()) continue;
        // Offsets are keyword lines: lines the scan met, or word-line targets checked on open.
        const uint32_t e = LineEndOf(offset);
        KeyOfLine(offset, e, keyword);
        if (ContainsNoCase(keyword, phrase)) MergeHit(phrase, keyword, kind, restrict, offset, e);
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

void CIndexEngine::MergeHit(const std::string& term, const std::string& keyword, int kind, bool restrict,
                            uint32_t start, uint32_t end)
{
    bool wordLine = false, sku = false;
    if (m_codec.MergeHitLine(m_view, start, end, m_results, m_merged, kind == -1, restrict, wordLine, sku)) return;
    uint32_t first = 0, last = 0;
    if (!m_merged.Range(start, first, last)) return;
    if (wordLine) {
        // Targets are keyword lines, checked when the file was opened; no word line is
        // followed from here. Values are read by position: the recursion adds lines.
        std::string target;
        for (uint32_t i = first; i < last; ++i) {
            const uint32_t v = m_merged.Value(i);
            const uint32_t e = LineEndOf(v);
            if (kind != -1) KeyOfLine(v, e, target);
            MergeHit(term, target, kind, restrict, v, e);
        }
        return;
    }
    if (kind == -1) return;
    const bool plainKeyword = keyword.find(kColonStandIn) == std::string::npos;
    const std::string shownKeyword = plainKeyword ? std::string() : ShownForm(keyword);
    const std::string& shown = plainKeyword ? keyword : shownKeyword;
    const bool plainTerm = term.find(kColonStandIn) == std::string::npos;
    const std::string shownTerm = plainTerm ? std::string() : ShownForm(term);
    const std::string& word = plainTerm ? term : shownTerm;
    for (uint32_t i = first; i < last; ++i) {
        ResultRecord* record = m_results.Find(m_merged.Value(i));
        if (record == nullptr) continue;
        record->matchedKeywords[shown] = start;
        if (record->matchedWords.insert(word).second) ++record->hitCount;
    }
}
