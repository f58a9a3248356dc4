#include "libs/bookindex/IndexEngine.h"

#include "libs/bookindex/IndexError.h"
#include "libs/bookindex/QueryParser.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
inline __m128i FoldBlock(__m128i v)
{
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    return _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8('a' - 'A')));
}

inline __m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// A phrase looked for in keywords, ASCII case folded. Sixteen places are tried at a time on
// their first two bytes, and a phrase of up to 16 bytes is compared whole at a place that
// passes. Blocks are read from the keyword where the bytes after it may be read (slack), else
// from a padded copy of a short keyword.
class PhraseMatcher {
public:
    explicit PhraseMatcher(const std::string& phrase) : m_needle(phrase)
    {
        for (char& c : m_needle) c = Fold(c);
#if defined(__SSE2__)
        alignas(16) char block[16] = {};
        std::memcpy(block, m_needle.data(), std::min<size_t>(m_needle.size(), 16));
        m_block = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        m_blockMask = m_needle.size() >= 16 ? 0xFFFFu : (1u << m_needle.size()) - 1;
        if (!m_needle.empty()) {
            m_first = _mm_set1_epi8(m_needle[0]);
            m_second = _mm_set1_epi8(m_needle.size() > 1 ? m_needle[1] : 0);
        }
#endif
    }

    // slack: how many bytes after the text may be read (they belong to something else).
    bool In(std::string_view text, size_t slack) const
    {
        const std::string_view needle = m_needle;
        if (needle.size() > text.size()) return false;
        if (needle.empty()) return true;
        const size_t last = text.size() - needle.size(); // the last place the needle can start
        const char* p = text.data();
        size_t place = 0;
#if defined(__SSE2__)
        constexpr size_t kShort = 64, kPad = 32;
        alignas(16) char padded[kShort + kPad];
        size_t readable = text.size() + slack; // bytes from p that may be read
        if (slack < kPad && text.size() < kShort) {
            for (size_t k = 0; k < sizeof padded; k += 16)
                _mm_store_si128(reinterpret_cast<__m128i*>(padded + k), _mm_setzero_si128());
            std::memcpy(padded, text.data(), text.size());
            p = padded;
            readable = sizeof padded;
        }
        // A block reads 17 bytes from its place; a whole-phrase compare, 16 from a place.
        for (; place <= last && place + 17 <= readable; place += 16) {
            __m128i hits = _mm_cmpeq_epi8(FoldBlock(Load16(p + place)), m_first);
            if (needle.size() > 1) hits = _mm_and_si128(hits, _mm_cmpeq_epi8(FoldBlock(Load16(p + place + 1)), m_second));
            uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
            if (last - place < 15) mask &= (2u << (last - place)) - 1;
            for (; mask != 0; mask &= mask - 1)
                if (MatchesAt(p, place + static_cast<size_t>(__builtin_ctz(mask)), readable)) return true;
        }
#endif
        for (; place <= last; ++place)
            if (Fold(p[place]) == needle[0] && RestMatches(p, place)) return true;
        return false;
    }

private:
    bool RestMatches(const char* p, size_t at) const
    {
        for (size_t j = 1; j < m_needle.size(); ++j)
            if (Fold(p[at + j]) != m_needle[j]) return false;
        return true;
    }
#if defined(__SSE2__)
    bool MatchesAt(const char* p, size_t at, size_t readable) const
    {
        if (m_needle.size() > 16 || at + 16 > readable) return RestMatches(p, at);
        const __m128i same = _mm_cmpeq_epi8(FoldBlock(Load16(p + at)), m_block);
        return (static_cast<uint32_t>(_mm_movemask_epi8(same)) & m_blockMask) == m_blockMask;
    }
    __m128i m_first{}, m_second{}, m_block{};
    uint32_t m_blockMask = 0;
#endif
    std::string m_needle;
};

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

// Every line whose keyword a search or a browse reads is checked first: the keyword is
// unscrambled with the line's tail, so a damaged tail would give another keyword.
void CIndexEngine::ExtractKey(const unsigned char* buffer, uint32_t start, uint32_t end, std::string& key) const
{
    CheckLineBounds(buffer, start, end);
    IndexLineCodec::ReadStoredKeyword(buffer, start, end, key);
}

// A long line is walked once: its bounds are kept once it is found well formed.
void CIndexEngine::CheckLineBounds(const unsigned char* buffer, uint32_t start, uint32_t end) const
{
    if (end - start < kLongCheckedLine || m_checkedLongLines.Find(start) != end) {
        if (!IndexLineCodec::IsWellFormedLine(buffer, start, end)) ThrowIndexError(E_ABORT);
        if (end - start >= kLongCheckedLine) {
            bool added = false;
            m_checkedLongLines.Insert(start, end, added);
        }
    }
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
    if (m_postingsFileMissing && m_view != nullptr) WriteLearnedPostings();
    m_postingsFileMissing = false;
    Detach();
    m_view = nullptr;
    m_postingsFile.Close();
    m_wordLinesFromFile = 0;
    m_lineCount = m_linesStart = m_tableStart = m_tableEnd = 0;
    m_tables.clear();
    ForgetScannedWords();
    m_recordPages.Clear();
    m_checkedLongLines.Release();
    m_repeated.clear();
    m_browseOffsets.clear();
    m_browseMapsMade = false;
    m_repeatedCount = 0;
    return m_file.Close();
}

// An index without a usable postings file (written before they were, or copied without it)
// gets one made of the large word lines its searches decoded, so that the next open finds
// them; a folder that cannot take it leaves things as they were.
void CIndexEngine::WriteLearnedPostings()
{
    try {
        const IndexLineTables& t = m_tables;
        wordpostings::Writer writer;
        std::vector<uint32_t> ids, lines;
        for (const IndexLineTables::WordLine& word : t.wordLines) {
            if (word.fromFile || word.postingEnd == 0 || word.targetEnd - word.targetFirst < wordpostings::kMinTargets)
                continue;
            ids.clear();
            lines.clear();
            for (uint32_t p = word.postingFirst; p < word.postingEnd; ++p) {
                ids.push_back(t.storedIds[t.postings[p].dense]);
                lines.push_back(t.postings[p].line);
            }
            writer.AddSection(word.offset, LineEndOf(word.offset), word.sku, t.targets.data() + word.targetFirst,
                              word.targetEnd - word.targetFirst, ids.data(), lines.data(),
                              static_cast<uint32_t>(ids.size()));
        }
        struct stat st {};
        if (writer.SectionCount() == 0 || ::fstat(m_file.Descriptor(), &st) != 0) return;
        writer.Write(wordpostings::PathFor(m_file.OpenedPath()), wordpostings::IdentityOf(st, m_view, m_file.Size(), m_file.Descriptor()),
                     m_lineCount, m_tableStart);
    } catch (...) {
        // A cache that cannot be written is not written.
    }
}

HRESULT CIndexEngine::FailHeader(HRESULT hr)
{
    Close();
    return hr;
}

HRESULT CIndexEngine::ReadHeader(uint32_t& lineCount, uint32_t& tableStart, uint32_t& tableEnd)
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
    // The file comes from outside: the table must hold exactly the keyword lines, the line
    // area must lie between the header and the table and end with a CR LF, and the first
    // table entry must be at the area's start (a line has at least 11 bytes).
    const uint64_t linesStart = h + headerSize;
    if (headerSize < kHeaderSize || static_cast<uint64_t>(b) - a != 4ull * count || linesStart + 2 > a ||
        static_cast<uint64_t>(count) > (a - linesStart) / (kLinePrefixSize + 3))
        return FailHeader(E_ABORT);
    if (m_view[a - 2] != 0x0D || m_view[a - 1] != 0x0A) return FailHeader(E_ABORT);

    m_lineCount = count;
    m_lastListed = 0;
    m_linesStart = static_cast<uint32_t>(linesStart);
    m_tableStart = a;
    m_tableEnd = b;
    if (FAILED(SetFileEndLocation(a - 1)) || FAILED(SetFileStartLocation(m_linesStart))) return FailHeader(E_ABORT);

    m_tables.clear();
    ForgetScannedWords();
    m_checkedLongLines.Release();
    m_tables.slotOf.AssignZeroed(m_lineCount);
    // Bookmark ids count up from 1, about one a keyword line.
    m_tables.smallIds = static_cast<uint32_t>(std::min<uint64_t>(4ull * m_lineCount + 65536, kMaxId + 1ull));
    m_tables.denseOfSmall.AssignZeroed(m_tables.smallIds);
    m_repeated.clear();
    m_browseOffsets.clear();
    m_browseMapsMade = false;
    m_repeatedCount = 0;
    m_hits.Reset();
    m_excludedIds.Resize(0);
    m_excludedLines.Resize(m_lineCount);
    m_mergedLines.Resize(m_lineCount);
    m_phraseMatch.Resize(m_lineCount);
    m_excludedWordLines.Resize(0);
    m_mergedWordLines.Resize(0);
    // The postings file is used only when it was made for this very file.
    struct stat st {};
    if (::fstat(m_file.Descriptor(), &st) == 0)
        m_postingsFile.Open(wordpostings::PathFor(m_file.OpenedPath()), wordpostings::IdentityOf(st, m_view, size, m_file.Descriptor()),
                            m_lineCount, m_tableStart);
    m_postingsFileMissing = !m_postingsFile.IsOpen();
    lineCount = m_lineCount;
    tableStart = m_tableStart;
    tableEnd = m_tableEnd;
    return S_OK;
}

void IndexLineTables::MapNumberedIds()
{
    const uint32_t count = unmappedIds;
    unmappedIds = 0;
    for (uint32_t dense = 0; dense < count; ++dense) {
        const uint32_t id = storedIds[dense];
        if (id < smallIds) {
            denseOfSmall[id] = dense + 1;
        } else {
            bool added = false;
            denseOfLarge.Insert(id, dense, added);
        }
    }
}

void IndexLineTables::clear()
{
    slotOf.Release();
    lines.Release();
    ids.Release();
    storedIds.Release();
    denseOfSmall.Release();
    smallIds = 0;
    denseOfLarge.Release();
    denseAscending = true;
    unmappedIds = 0;
    keywords.Release();
    keywordOf.Release();
    LineList::allocator_type memory = keywordByLine.get_allocator();
    decltype(keywordByLine)(memory).swap(keywordByLine);
    decltype(keywordSpans)(memory).swap(keywordSpans);
    wordLineOf.Release();
    wordLines.Release();
    targets.Release();
    targetOffsets.Release();
    postings.Release();
}

// A keyword line is sound when its table entry lies between its neighbours' and starts a line
// of the line area, and the line is well formed and not a word line. Returns its start; end
// is its LF.
uint32_t CIndexEngine::CheckKeywordLine(uint32_t line, uint32_t& end) const
{
    if (line >= m_lineCount) ThrowIndexError(E_INVALIDARG);
    const unsigned char* table = m_view + m_tableStart;
    const uint32_t p = platform::ReadBE32(table + 4ull * line);
    CheckTableEntry(line, p, line > 0 ? platform::ReadBE32(table + 4ull * (line - 1)) : 0,
                    line + 1 < m_lineCount ? platform::ReadBE32(table + 4ull * (line + 1)) : 0);
    return CheckLineAt(p, end);
}

// previous and next: the entries of the lines before and after it (0 where there is none).
void CIndexEngine::CheckTableEntry(uint32_t line, uint32_t p, uint32_t previous, uint32_t next) const
{
    if (p < m_linesStart || p >= m_tableStart - 2) ThrowIndexError(E_ABORT);
    if (line > 0 && previous >= p) ThrowIndexError(E_ABORT);
    if (line + 1 < m_lineCount && next <= p) ThrowIndexError(E_ABORT);
}

// The part of the check that needs only the line's offset.
uint32_t CIndexEngine::CheckLineAt(uint32_t p, uint32_t& end) const
{
    end = LineEndAt(p);
    if (!IndexLineCodec::IsWellFormedLine(m_view, p, end) || (m_view[p] & kWordLineFlag)) ThrowIndexError(E_ABORT);
    return p;
}

// The LF of the line at p, which must start a line of the line area.
uint32_t CIndexEngine::LineEndAt(uint32_t p) const
{
    if (p < m_linesStart || p >= m_tableStart - 2) ThrowIndexError(E_ABORT);
    if (p != m_linesStart && (p < m_linesStart + 2 || m_view[p - 2] != 0x0D || m_view[p - 1] != 0x0A))
        ThrowIndexError(E_ABORT);
    // The line ends at the first CR LF; the area ends with one.
    uint32_t e = p;
    for (;;) {
        const void* hit = std::memchr(m_view + e, 0x0A, m_tableStart - e);
        if (hit == nullptr) ThrowIndexError(E_ABORT);
        e = static_cast<uint32_t>(static_cast<const unsigned char*>(hit) - m_view);
        if (e > p && m_view[e - 1] == 0x0D) break;
        ++e;
    }
    return e;
}

// Decodes a checked keyword line into the line tables; its ids get dense numbers as they are
// first met.
const IndexLineTables::Line& CIndexEngine::DecodeKeywordLine(uint32_t line)
{
    uint32_t p = 0, e = 0;
    const unsigned char* bytes = RecordLine(line, p, e);
    IndexLineTables& t = m_tables;
    Line decoded;
    decoded.start = p;
    decoded.end = e;
    decoded.sku = (bytes[0] & kSkuLineFlag) != 0;
    decoded.idFirst = static_cast<uint32_t>(t.ids.size());
    uint32_t tailStart = 0, tailEnd = 0;
    IndexLineCodec::TailBounds(bytes, 0, e - p, tailStart, tailEnd);
    for (uint32_t pos = tailStart; pos < tailEnd; pos += kIdHeaderSize + kPageItemSize * bytes[pos])
        t.ids.push_back({t.Dense(IndexLineCodec::IdOfRecord(bytes + pos)), p + pos});
    decoded.idEnd = static_cast<uint32_t>(t.ids.size());
    GrowIdState();
    t.lines.push_back(decoded);
    t.slotOf[line] = static_cast<uint32_t>(t.lines.size());
    return t.lines.back();
}

// Keywords are decoded once, into an arena. A result's keywords are found through a small
// hash map, or among those that phrases read.
std::string_view CIndexEngine::Keyword(uint32_t line, const unsigned char* lineBytes, uint32_t p, uint32_t e)
{
    IndexLineTables& t = m_tables;
    const auto& byLine = t.keywordByLine;
    const auto known = std::lower_bound(byLine.begin(), byLine.end(), std::pair<uint32_t, uint32_t>(line, 0));
    if (known != byLine.end() && known->first == line) return KeywordSpan(known->second);
    uint32_t at = t.keywordOf.Find(line);
    if (at == FlatMap32::kNone) {
        const unsigned char* bytes = lineBytes ? lineBytes : RecordLine(line, p, e);
        at = AddKeyword(bytes, p, e);
        bool added = false;
        t.keywordOf.Insert(line, at, added);
    }
    return KeywordSpan(at);
}

uint32_t CIndexEngine::AddKeyword(const unsigned char* bytes, uint32_t p, uint32_t e)
{
    IndexLineTables& t = m_tables;
    IndexLineCodec::ReadStoredKeyword(bytes, 0, e - p, m_keywordScratch);
    const uint32_t at = static_cast<uint32_t>(t.keywordSpans.size());
    t.keywordSpans.push_back({static_cast<uint32_t>(t.keywords.size()), static_cast<uint32_t>(m_keywordScratch.size())});
    t.keywords.append(m_keywordScratch.data(), m_keywordScratch.size());
    return at;
}

uint32_t CIndexEngine::ListedLine(uint32_t offset) const
{
    const uint32_t next = m_lastListed + 1;
    if (next < m_lineCount && platform::ReadBE32(m_view + m_tableStart + 4ull * next) == offset) return m_lastListed = next;
    uint32_t line = 0;
    if (FAILED(LineIndexOf(offset, line))) ThrowIndexError(E_ABORT);
    return m_lastListed = line;
}

namespace {

// Sorts 32-bit values, least significant digit first, 11 bits a pass.
void RadixSort(LineList& values, LineList& scratch)
{
    // Values already in order (a word line with few targets often is) need no pass.
    if (std::is_sorted(values.begin(), values.end())) return;
    if (values.size() < 256) {
        std::sort(values.begin(), values.end());
        return;
    }
    uint32_t largest = 0;
    for (uint32_t v : values) largest = std::max(largest, v);
    scratch.resize(values.size());
    constexpr uint32_t kBits = 11, kDigits = 1u << kBits;
    uint32_t counts[kDigits];
    for (uint32_t shift = 0; shift < 32 && (largest >> shift) != 0; shift += kBits) {
        std::fill(counts, counts + kDigits, 0u);
        for (uint32_t v : values) ++counts[(v >> shift) & (kDigits - 1)];
        uint32_t sum = 0;
        for (uint32_t& c : counts) sum += std::exchange(c, sum);
        for (uint32_t v : values) scratch[counts[(v >> shift) & (kDigits - 1)]++] = v;
        values.swap(scratch);
    }
}

} // namespace

// Numbers a word line's entry and makes room for it in the per-word-line sets.
uint32_t CIndexEngine::AddWordLine(uint32_t offset, const IndexLineTables::WordLine& word)
{
    IndexLineTables& t = m_tables;
    bool added = false;
    const uint32_t number = static_cast<uint32_t>(t.wordLines.size());
    t.wordLines.push_back(word);
    t.wordLineOf.Insert(offset, number, added);
    m_excludedWordLines.Grow(t.wordLines.size());
    m_mergedWordLines.Grow(t.wordLines.size());
    return number;
}

// A word line is checked when a search first reaches it: well formed, and every target the
// start of a keyword line that the offset table lists. Its targets are kept as line indexes,
// found by walking the table forwards from one target to the next in offset order.
uint32_t CIndexEngine::WordLineNumber(uint32_t offset)
{
    IndexLineTables& t = m_tables;
    if (const uint32_t known = t.wordLineOf.Find(offset); known != FlatMap32::kNone) return known;
    IndexLineTables::WordLine word;
    if (TargetsFromFile(offset, word)) {
        return AddWordLine(offset, word);
    }
    const uint32_t e = LineEndOf(offset);
    if (e >= m_tableStart || !IndexLineCodec::IsWellFormedLine(m_view, offset, e) || m_view[offset] != kWordLineFlag)
        ThrowIndexError(E_ABORT);
    uint32_t tailStart = 0, tailEnd = 0;
    IndexLineCodec::TailBounds(m_view, offset, e, tailStart, tailEnd);
    LineList& offsets = m_targetScratch;
    offsets.clear();
    for (uint32_t pos = tailStart; pos < tailEnd; pos += kTargetSize)
        offsets.push_back(IndexLineCodec::TargetOffsetAt(m_view + pos));
    RadixSort(offsets, m_targetSpare);
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

    word.offset = offset;
    word.targetFirst = static_cast<uint32_t>(t.targets.size());
    word.offsetFirst = static_cast<uint32_t>(t.targetOffsets.size());
    const unsigned char* table = m_view + m_tableStart;
    auto entry = [&](uint32_t i) { return platform::ReadBE32(table + 4ull * i); };
    uint32_t lo = 0; // the entries before lo are below the target
    for (uint32_t target : offsets) {
        // Gallop to an entry not below the target, then search the last step.
        uint64_t bound = lo, step = 1;
        while (bound < m_lineCount && entry(static_cast<uint32_t>(bound)) < target) {
            lo = static_cast<uint32_t>(bound) + 1;
            bound = lo + step;
            step *= 2;
        }
        uint32_t hi = static_cast<uint32_t>(std::min<uint64_t>(bound, m_lineCount));
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (entry(mid) < target) lo = mid + 1;
            else hi = mid;
        }
        // The entry and its neighbours, as a keyword line's check reads them.
        if (lo >= m_lineCount || entry(lo) != target || (lo > 0 && entry(lo - 1) >= target) ||
            (lo + 1 < m_lineCount && entry(lo + 1) <= target) || target < m_linesStart || target >= m_tableStart - 2)
            ThrowIndexError(E_ABORT);
        t.targets.push_back(lo);
        t.targetOffsets.push_back(target);
        ++lo;
    }
    word.targetEnd = static_cast<uint32_t>(t.targets.size());
    return AddWordLine(offset, word);
}

// A section is taken when the word line it names is where it says, of the length its targets
// need, and its targets are intact, ascending and within the table; the targets' lines are
// checked when they are decoded.
bool CIndexEngine::TargetsFromFile(uint32_t offset, IndexLineTables::WordLine& word)
{
    wordpostings::Section section;
    if (!m_postingsFile.Find(offset, section)) return false;
    const uint32_t e = section.lineEnd;
    // A long word line that the search's scan found well formed ends where the section says
    // is not walked again.
    const bool checked = e > offset && e - offset >= kLongCheckedLine && m_checkedLongLines.Find(offset) == e;
    if (offset < m_linesStart || e >= m_tableStart || e < offset + kLinePrefixSize + 1 ||
        (offset != m_linesStart && (m_view[offset - 2] != 0x0D || m_view[offset - 1] != 0x0A)) ||
        !(checked || IndexLineCodec::IsWellFormedLine(m_view, offset, e)) || m_view[offset] != kWordLineFlag)
        return false;
    uint32_t tailStart = 0, tailEnd = 0;
    IndexLineCodec::TailBounds(m_view, offset, e, tailStart, tailEnd);
    const uint32_t n = section.targetCount;
    if (n == 0 || (tailEnd - tailStart) / kTargetSize < n || !section.TargetsIntact()) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (section.targets[i] >= m_lineCount || (i > 0 && section.targets[i] <= section.targets[i - 1])) return false;
    IndexLineTables& t = m_tables;
    word.targetFirst = static_cast<uint32_t>(t.targets.size());
    t.targets.append(section.targets, n);
    word.targetEnd = static_cast<uint32_t>(t.targets.size());
    word.offset = offset;
    word.fromFile = true;
    return true;
}

// The postings of a section, checked for order and bounds while the ids get their dense
// numbers; false, with nothing kept, when they are not sound. Their records are found on
// their lines when a result needs them.
bool CIndexEngine::PostingsFromFile(uint32_t w)
{
    IndexLineTables& t = m_tables;
    wordpostings::Section section;
    if (!m_postingsFile.Find(t.wordLines[w].offset, section)) return false;
    const uint32_t n = section.postingCount;
    const size_t bound = kPostingsPerId * (static_cast<size_t>(m_lineCount) + 65536);
    const size_t postingFirst = t.postings.size();
    if (n == 0 || postingFirst + n > bound || (!t.wordLines[w].sectionChecked && !section.PostingsIntact())) return false;
    t.postings.GrowUninitialized(postingFirst + n);
    Posting* const out = t.postings.data() + postingFirst;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t id = section.ids[i], line = section.lines[i];
        if (id < previous || id == 0 || id > kMaxId || line >= m_lineCount) {
            t.postings.resize(postingFirst);
            return false;
        }
        previous = id;
        out[i] = Posting{id, line, 0};
    }
    if (!t.NumberFirstAscending(
            n, [&](size_t i) { return out[i].dense; }, [&](size_t i, uint32_t dense) { out[i].dense = dense; }))
        for (uint32_t i = 0; i < n; ++i) out[i].dense = t.Dense(out[i].dense);
    IndexLineTables::WordLine& word = t.wordLines[w];
    word.sku = section.sku;
    word.targetsDecoded = true;
    word.postingFirst = static_cast<uint32_t>(postingFirst);
    word.postingEnd = static_cast<uint32_t>(t.postings.size());
    GrowIdState();
    if (!word.sectionChecked) ++m_wordLinesFromFile;
    word.sectionChecked = true;
    return true;
}

// A kept result's keyword line, checked as CheckKeywordLine checks it: its bytes from p to its
// LF at e, from those that ReadRecordPages read when they hold it.
const unsigned char* CIndexEngine::RecordLine(uint32_t line, uint32_t& p, uint32_t& e) const
{
    if (line >= m_lineCount) ThrowIndexError(E_INVALIDARG);
    p = LineStartRead(line);
    CheckTableEntry(line, p, line > 0 ? LineStartRead(line - 1) : 0,
                    line + 1 < m_lineCount ? LineStartRead(line + 1) : 0);
    if (const unsigned char* bytes = ReadLineChecked(p, LineReadLimit(line, p), e)) return bytes;
    CheckLineAt(p, e);
    return m_view + p;
}

uint32_t CIndexEngine::RecordOf(uint32_t line, uint32_t id) const
{
    uint32_t p = 0, e = 0;
    const unsigned char* bytes = RecordLine(line, p, e);
    return RecordIn(bytes, p, e, id);
}

uint32_t CIndexEngine::RecordIn(const unsigned char* bytes, uint32_t p, uint32_t e, uint32_t id)
{
    uint32_t tailStart = 0, tailEnd = 0;
    IndexLineCodec::TailBounds(bytes, 0, e - p, tailStart, tailEnd);
    for (uint32_t pos = tailStart; pos < tailEnd; pos += kIdHeaderSize + kPageItemSize * bytes[pos])
        if (IndexLineCodec::IdOfRecord(bytes + pos) == id) return p + pos;
    ThrowIndexError(E_ABORT);
}

void IndexLineTables::SortById(Posting* first, Posting* last, std::vector<Posting>& scratch)
{
    RadixSortBy(first, last, scratch, [](const Posting& p) { return p.dense; });
}

void CIndexEngine::GrowIdState()
{
    m_hits.Grow(m_tables.storedIds.size());
    m_excludedIds.Grow(m_tables.storedIds.size());
}

// The first time a word line is merged its target lines are checked, in offset order with
// the lines a few targets ahead fetched, and their ids listed as the word line's postings:
// in id order (line order within an id), each id met for the first time given its dense
// number in that order, so that neither the numbering nor the merge jumps around memory. The
// lines themselves are not decoded into the line tables. A file whose word lines repeat ids
// far more than a costbook does gets postings only up to a bound; its other word lines are
// merged line by line.
void CIndexEngine::DecodeTargets(uint32_t w)
{
    IndexLineTables& t = m_tables;
    if (t.wordLines[w].targetsDecoded) return;
    if (t.wordLines[w].fromFile) {
        // Without sound postings from the file, its lines are merged one by one.
        if (!PostingsFromFile(w)) t.wordLines[w].targetsDecoded = true;
        return;
    }
    const uint32_t first = t.wordLines[w].targetFirst, last = t.wordLines[w].targetEnd;
    const uint32_t* const offsets = t.targetOffsets.data() + t.wordLines[w].offsetFirst - first;
    ReadLinesAhead(t.targets.data() + first, t.targets.data() + last, [&](uint32_t line) { return t.slotOf[line] == 0; });
    constexpr uint32_t kAhead = 12;
    bool sku = false;
    const size_t bound = kPostingsPerId * (static_cast<size_t>(m_lineCount) + 65536);
    // The postings are listed in place, with the ids as stored where the dense numbers go
    // until they are sorted.
    const size_t postingFirst = t.postings.size();
    // Room for a few ids a target up front: growing a large list moves it.
    t.postings.reserve(std::min<size_t>(postingFirst + 4ull * (last - first) + 1024, bound + 1));
    try {
        for (uint32_t i = first; i < last && t.postings.size() <= bound; ++i) {
            if (i + kAhead < last) __builtin_prefetch(RecordBytes(offsets[i + kAhead], 1));
            const uint32_t p = offsets[i], line = t.targets[i];
            uint32_t e = 0;
            const unsigned char* bytes = ReadLineChecked(p, LineReadLimit(line, p), e);
            const bool read = bytes != nullptr;
            if (!read) {
                bytes = m_view + p;
                e = LineEndAt(p);
            }
            sku |= (bytes[0] & kSkuLineFlag) != 0;
            if (!IndexLineCodec::WalkKeywordLine(bytes, 0, e - p, [&](uint32_t record) {
                    t.postings.push_back({IndexLineCodec::IdOfRecord(bytes + record), line, p + record});
                }))
                ThrowIndexError(E_ABORT);
        }
    } catch (...) {
        t.postings.resize(postingFirst);
        throw;
    }
    IndexLineTables::WordLine& word = t.wordLines[w];
    word.sku = sku;
    word.targetsDecoded = true;
    if (t.postings.size() > bound) {
        t.postings.resize(postingFirst);
        return;
    }
    Posting* const begin = t.postings.data() + postingFirst;
    Posting* const end = t.postings.data() + t.postings.size();
    IndexLineTables::SortById(begin, end, m_sortScratch); // on the ids as stored
    for (Posting* p = begin; p != end; ++p) p->dense = t.Dense(p->dense);
    word.postingFirst = static_cast<uint32_t>(postingFirst);
    word.postingEnd = static_cast<uint32_t>(t.postings.size());
    GrowIdState();
}

HRESULT CIndexEngine::LineAddress(uint32_t lineIndex, uint32_t& offset)
{
    if (lineIndex >= m_lineCount) return E_INVALIDARG;
    if (m_tableStart == 0 || m_view == nullptr) return E_ABORT;
    try {
        uint32_t end = 0;
        offset = CheckKeywordLine(lineIndex, end);
    } catch (const CIndexException& e) {
        return e.Code();
    }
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

// The flags byte of a keyword line read through its table entry; 0xFF when the entry lies
// outside the line area.
uint32_t CIndexEngine::LineFlags(uint32_t line) const
{
    const uint32_t p = platform::ReadBE32(m_view + m_tableStart + 4ull * line);
    return p >= m_linesStart && p < m_tableStart ? m_view[p] : 0xFF;
}

// Keys that compare equal are one line, so in a file as the writer makes it a keyword can
// repeat only as a SKU line followed by a bookmark line of the same text: only such pairs
// have their keywords compared. A damaged line repeats nothing.
bool CIndexEngine::IsRepeatedLine(uint32_t lineIndex)
{
    if (lineIndex == 0 || lineIndex >= m_lineCount || m_view == nullptr) return false;
    if (LineFlags(lineIndex - 1) != kSkuLineFlag || LineFlags(lineIndex) != 0) return false;
    try {
        const std::string previous(Keyword(lineIndex - 1));
        return Keyword(lineIndex) == previous;
    } catch (const CIndexException&) {
        return false;
    }
}

// The repeated-line maps, made when the browse cursor first needs them.
void CIndexEngine::MakeBrowseMaps()
{
    if (m_browseMapsMade || m_view == nullptr) return;
    m_repeated.clear();
    m_browseOffsets.clear();
    uint32_t repeats = 0;
    for (uint32_t i = 1; i < m_lineCount; ++i) {
        if (!IsRepeatedLine(i)) continue;
        ++repeats;
        m_repeated[i] = repeats;
        m_browseOffsets[i - repeats + 1] = repeats;
    }
    m_repeatedCount = repeats;
    m_browseMapsMade = true;
}

uint32_t CIndexEngine::BrowseRecordCount()
{
    MakeBrowseMaps();
    return m_lineCount - m_repeatedCount;
}

uint32_t CIndexEngine::LineToBrowseIndex(uint32_t lineIndex)
{
    MakeBrowseMaps();
    if (m_repeated.empty()) return lineIndex;
    auto it = m_repeated.upper_bound(lineIndex);
    if (it != m_repeated.end()) return lineIndex - it->second + 1;
    return lineIndex - m_repeated.rbegin()->second;
}

uint32_t CIndexEngine::BrowseToLineIndex(uint32_t browseIndex)
{
    MakeBrowseMaps();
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

    // A damaged line met on the way fails the search with E_ABORT.
    auto run = [&](const std::string& term, int kind, bool restrict) -> HRESULT {
        m_term = kind == -1 ? 0 : termIndex[term];
        try {
            return phrases.count(term) ? PhraseSearch(term, kind, restrict) : WordSearch(term, kind, restrict);
        } catch (const CIndexException& e) {
            return e.Code();
        }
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
    try {
        RankAndKeep(termCount);
    } catch (const CIndexException& e) {
        m_ranking.clear();
        m_results.clear();
        return fail(e.Code());
    }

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
// hit count that the last kept result has is found from the counts per hit count; of the ids
// with that count, the smallest are kept.
void CIndexEngine::RankAndKeep(uint32_t termCount)
{
    m_found = static_cast<uint32_t>(m_hits.LiveCount() - m_hits.LiveAt(0));
    const size_t keep = m_maxResultSize < 0 ? 0 : std::min<size_t>(static_cast<size_t>(m_maxResultSize), m_found);
    m_ranking.reserve(keep);
    if (keep == 0) return;
    size_t threshold = m_hits.Levels() - 1, above = 0;
    while (above + m_hits.LiveAt(threshold) < keep) above += m_hits.LiveAt(threshold--);
    const size_t atThreshold = keep - above;
    // Dense numbers follow the order in which ids were first met, so ids are compared as
    // stored: each entry is the id above its dense number. While dense numbers ascend with
    // the ids, the walk meets the ids in order and stops once it has what it keeps.
    const bool inOrder = m_tables.denseAscending;
    m_above.clear();
    m_atThreshold.clear();
    m_atThreshold.reserve(inOrder ? atThreshold : m_hits.LiveAt(threshold));
    if (m_hits.LiveAt(threshold) == m_hits.LiveCount()) {
        // Every live hit has the threshold count (a search of one term): the counts need not be read.
        const uint32_t* const stored = m_tables.storedIds.data();
        m_hits.ForEachLiveId([&](uint32_t dense) {
            m_atThreshold.push_back(static_cast<uint64_t>(stored[dense]) << 32 | dense);
            return !inOrder || m_atThreshold.size() < atThreshold;
        });
    } else {
        m_hits.ForEachLive([&](uint32_t dense, const SearchHit& hit) {
            const size_t level = static_cast<size_t>(hit.hitCount);
            const uint64_t entry = static_cast<uint64_t>(m_tables.storedIds[dense]) << 32 | dense;
            if (level > threshold) m_above.push_back(entry);
            else if (level == threshold && (!inOrder || m_atThreshold.size() < atThreshold)) m_atThreshold.push_back(entry);
            return !inOrder || above != 0 || m_atThreshold.size() < atThreshold;
        });
    }
    if (m_atThreshold.size() > atThreshold) {
        std::nth_element(m_atThreshold.begin(), m_atThreshold.begin() + static_cast<ptrdiff_t>(atThreshold),
                         m_atThreshold.end());
        m_atThreshold.resize(atThreshold);
    }
    std::sort(m_atThreshold.begin(), m_atThreshold.end());
    auto hits = [&](uint64_t entry) { return m_hits.State(static_cast<uint32_t>(entry)).hitCount; };
    std::sort(m_above.begin(), m_above.end(), [&](uint64_t a, uint64_t b) {
        const int32_t ha = hits(a), hb = hits(b);
        return ha != hb ? ha > hb : a < b;
    });
    ReadRecordPages();
    m_makingRecords = true;
    try {
        for (uint64_t entry : m_above) MakeRecord(static_cast<uint32_t>(entry), termCount);
        for (uint64_t entry : m_atThreshold) MakeRecord(static_cast<uint32_t>(entry), termCount);
    } catch (...) {
        m_makingRecords = false;
        throw;
    }
    m_makingRecords = false;
}

// The kept hits' records are read from all over the index file. Their pages are read at once
// (FilePages), in rounds: the offset table's entries of their lines and the records that their
// events name; then the lines' first bytes and the lines that are read whole (the first KiB of
// each, then the rest of those longer), where those entries say they are. Pages read stay
// while the index is open, as the mapping's would, up to kMaxPages; bytes left out are read
// through the mapping.
void CIndexEngine::ReadRecordPages()
{
    // A record's count byte, id and a few pages: most records are read whole with it.
    constexpr uint32_t kRecordBytes = kIdHeaderSize + 14 * kPageItemSize;
    constexpr size_t kMaxPages = 4096;
    constexpr uint32_t kShortLine = 1024;
    const auto& events = m_hits.Events();
    const int fd = m_file.Descriptor();
    auto wantEntry = [&](uint32_t line) {
        if (line < m_lineCount) m_recordPages.Want(m_tableStart + 4ull * line, 4);
    };
    auto eachHit = [&](auto&& work) {
        for (const auto* entries : {&m_above, &m_atThreshold})
            for (uint64_t entry : *entries) work(m_hits.State(static_cast<uint32_t>(entry)));
    };
    eachHit([&](const SearchHit& hit) {
        wantEntry(hit.line);
        for (uint32_t e = hit.lastEvent; e != FlatMap32::kNone; e = events[e].previous) {
            const SearchEvent& event = events[e];
            if ((event.kinds & SearchEvent::kPages) && event.position != 0) m_recordPages.Want(event.position, kRecordBytes);
            if (ReadsLine(event)) {
                // The line's entry is checked against its neighbours'.
                if (event.line > 0) wantEntry(event.line - 1);
                wantEntry(event.line);
                wantEntry(event.line + 1);
            }
        }
    });
    m_recordPages.Read(fd, m_file.Size(), kMaxPages);
    // The lines: the first bytes of each (most lines are short), then the rest of those longer.
    auto eachLine = [&](auto&& work) {
        eachHit([&](const SearchHit& hit) {
            for (uint32_t e = hit.lastEvent; e != FlatMap32::kNone; e = events[e].previous) {
                const SearchEvent& event = events[e];
                if (!ReadsLine(event) || event.line >= m_lineCount) continue;
                const uint32_t p = LineStartRead(event.line);
                const uint32_t limit = LineReadLimit(event.line, p);
                if (limit > p) work(p, p - (p == m_linesStart ? 0 : 2), limit);
            }
        });
    };
    eachHit([&](const SearchHit& hit) {
        if (hit.line < m_lineCount) m_recordPages.Want(LineStartRead(hit.line), 1);
    });
    eachLine([&](uint32_t, uint32_t from, uint32_t limit) { m_recordPages.Want(from, std::min(limit - from, kShortLine)); });
    m_recordPages.Read(fd, m_file.Size(), kMaxPages);
    eachLine([&](uint32_t p, uint32_t from, uint32_t limit) {
        if (limit - from <= kShortLine) return;
        const unsigned char* bytes = m_recordPages.Find(from, kShortLine);
        if (bytes == nullptr || !std::memchr(bytes + (p - from), 0x0A, kShortLine - (p - from)))
            m_recordPages.Want(from, limit - from);
    });
    m_recordPages.Read(fd, m_file.Size(), kMaxPages);
}

// The lines that a search is about to read for the first time, scattered over the file, are
// read with pread in a few calls instead of a fault per page of the mapping: their table
// entries and those of their neighbours, then the first bytes of each line. Longer lines are
// read from the mapping.
template <typename Unread>
void CIndexEngine::ReadLinesAhead(const uint32_t* lines, const uint32_t* linesEnd, Unread&& unread)
{
    constexpr size_t kMaxPages = 4096;
    constexpr uint32_t kShortLine = 1024;
    const int fd = m_file.Descriptor();
    size_t wanted = 0;
    for (const uint32_t* l = lines; l != linesEnd; ++l) {
        const uint32_t line = *l;
        if (line >= m_lineCount || !unread(line)) continue;
        const uint32_t first = line > 0 ? line - 1 : line, last = std::min(line + 1, m_lineCount - 1);
        m_recordPages.Want(m_tableStart + 4ull * first, 4 * (last - first + 1));
        ++wanted;
    }
    if (wanted == 0) return;
    m_recordPages.Read(fd, m_file.Size(), kMaxPages);
    for (const uint32_t* l = lines; l != linesEnd; ++l) {
        const uint32_t line = *l;
        if (line >= m_lineCount || !unread(line)) continue;
        const uint32_t p = LineStartRead(line);
        const uint32_t limit = LineReadLimit(line, p);
        if (limit <= p) continue;
        const uint32_t from = p == m_linesStart ? p : p - 2;
        m_recordPages.Want(from, std::min(limit - from, kShortLine));
    }
    m_recordPages.Read(fd, m_file.Size(), kMaxPages);
}

template <typename Span, typename Visit>
void CIndexEngine::ReadInClusters(size_t count, Span&& span, Visit&& visit)
{
    // A gap this small costs less to read through than a read of its own; a chunk bounds the
    // buffer.
    constexpr uint64_t kGap = 32 * 1024, kChunk = 1024 * 1024;
    const int fd = m_file.Descriptor();
    const uint64_t fileSize = m_file.Size();
    for (size_t i = 0; i < count;) {
        const auto [from, to] = span(i);
        if (to <= from || to > fileSize || to - from > kChunk) {
            visit(i++, nullptr);
            continue;
        }
        uint64_t chunkTo = to;
        size_t j = i + 1;
        for (; j < count; ++j) {
            const auto [nextFrom, nextTo] = span(j);
            if (nextFrom < from || nextTo <= nextFrom || nextTo > fileSize || nextFrom > chunkTo + kGap ||
                std::max(nextTo, chunkTo) - from > kChunk)
                break;
            chunkTo = std::max(chunkTo, nextTo);
        }
        const uint64_t want = chunkTo - from;
        // Sized once: growing would copy what the last chunk left.
        if (m_clusterBytes.size() < kChunk) m_clusterBytes.GrowUninitialized(kChunk);
        uint64_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(fd, m_clusterBytes.data() + done, want - done, static_cast<off_t>(from + done));
            if (n > 0) done += static_cast<uint64_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        for (; i < j; ++i) {
            const auto [spanFrom, spanTo] = span(i);
            visit(i, spanTo - from <= done ? m_clusterBytes.data() + (spanFrom - from) : nullptr);
        }
    }
}

// A phrase's candidates lie scattered over the file, a few to a page at most: read in file
// order, a read a cluster of them, they cost far less than a fault a page of the mapping, and
// no more memory is held than a chunk. Their table entries are read first, with their
// neighbours' that their check needs; a line that cannot be read so is read from the mapping.
void CIndexEngine::CandidateKeywords(const LineList& lines, LineList& spans)
{
    IndexLineTables& t = m_tables;
    const auto& byLine = t.keywordByLine;
    LineList& unknown = m_unknownLines; // places in lines
    unknown.clear();
    spans.resize(lines.size());
    size_t k = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] >= m_lineCount) ThrowIndexError(E_INVALIDARG);
        while (k < byLine.size() && byLine[k].first < lines[i]) ++k;
        if (k < byLine.size() && byLine[k].first == lines[i]) spans[i] = byLine[k].second;
        else unknown.push_back(static_cast<uint32_t>(i));
    }
    if (unknown.empty()) return;
    const size_t n = unknown.size();
    m_unknownStarts.assign(n, 0);
    m_unknownLimits.assign(n, 0);
    auto entrySpan = [&](size_t i) {
        const uint32_t line = lines[unknown[i]];
        const uint32_t first = line > 0 ? line - 1 : line, end = std::min(line + 2, m_lineCount);
        return std::pair<uint64_t, uint64_t>(m_tableStart + 4ull * first, m_tableStart + 4ull * end);
    };
    ReadInClusters(n, entrySpan, [&](size_t i, const unsigned char* bytes) {
        const uint32_t line = lines[unknown[i]];
        if (bytes == nullptr) return;
        const unsigned char* own = line > 0 ? bytes + 4 : bytes;
        const uint32_t p = platform::ReadBE32(own);
        const uint32_t next = line + 1 < m_lineCount ? platform::ReadBE32(own + 4) : 0;
        CheckTableEntry(line, p, line > 0 ? platform::ReadBE32(bytes) : 0, next);
        const uint32_t limit = line + 1 < m_lineCount ? next : m_tableStart;
        if (limit > m_tableStart) return;
        m_unknownStarts[i] = p;
        m_unknownLimits[i] = static_cast<uint32_t>(std::min<uint64_t>(limit, static_cast<uint64_t>(p) + kMaxLineRead));
    });
    // Room for the new keywords (48 bytes each is ample for a costbook's) up front.
    const size_t keywordBytes = t.keywords.size() + 48 * n;
    t.keywords.reserve(keywordBytes);
    t.keywordSpans.reserve(t.keywordSpans.size() + n);
    auto lineSpan = [&](size_t i) {
        const uint32_t p = m_unknownStarts[i];
        if (m_unknownLimits[i] <= p) return std::pair<uint64_t, uint64_t>(0, 0);
        if (p != m_linesStart && p < m_linesStart + 2) ThrowIndexError(E_ABORT);
        return std::pair<uint64_t, uint64_t>(p == m_linesStart ? p : p - 2, m_unknownLimits[i]);
    };
    m_newKeywords.clear();
    m_newKeywords.reserve(n);
    ReadInClusters(n, lineSpan, [&](size_t i, const unsigned char* bytes) {
        const uint32_t line = lines[unknown[i]];
        uint32_t p = m_unknownStarts[i], e = 0;
        const unsigned char* text = nullptr;
        if (bytes != nullptr) text = CheckedLineIn(bytes, p == m_linesStart ? p : p - 2, p, m_unknownLimits[i], e);
        if (text == nullptr) text = RecordLine(line, p, e);
        const uint32_t at = AddKeyword(text, p, e);
        spans[unknown[i]] = at;
        m_newKeywords.emplace_back(line, at);
    });
    if (byLine.empty()) {
        t.keywordByLine.swap(m_newKeywords);
        return;
    }
    m_mergedKeywords.resize(byLine.size() + m_newKeywords.size());
    std::merge(byLine.begin(), byLine.end(), m_newKeywords.begin(), m_newKeywords.end(), m_mergedKeywords.begin());
    t.keywordByLine.swap(m_mergedKeywords);
}

// The line itself is read for its keyword, and for a record whose place the event does not give.
bool CIndexEngine::ReadsLine(const SearchEvent& event)
{
    return (event.kinds & SearchEvent::kKeyword) || ((event.kinds & SearchEvent::kPages) && event.position == 0);
}

// Where a read of the keyword line at p (the line's table entry) stops: the next listed line's
// start or the end of the line area, at most kMaxLineRead bytes on. 0 when the entries are
// not in order (the line's check refuses it).
uint32_t CIndexEngine::LineReadLimit(uint32_t line, uint32_t p) const
{
    const uint32_t next = line + 1 < m_lineCount ? LineStartRead(line + 1) : m_tableStart;
    if (next <= p || next > m_tableStart || p < m_linesStart) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(next, static_cast<uint64_t>(p) + kMaxLineRead));
}

// The keyword line at p checked as CheckLineAt checks it, from the bytes ReadRecordPages read up
// to limit (with the CR LF before the line); null, with nothing decided, when they do not hold
// all of it. end is set to its LF.
const unsigned char* CIndexEngine::ReadLineChecked(uint32_t p, uint32_t limit, uint32_t& end) const
{
    if (limit <= p || p < m_linesStart) return nullptr;
    if (p != m_linesStart && p < m_linesStart + 2) ThrowIndexError(E_ABORT);
    const uint32_t from = p == m_linesStart ? p : p - 2;
    const unsigned char* bytes = m_recordPages.Find(from, limit - from);
    if (!bytes) return nullptr;
    return CheckedLineIn(bytes, from, p, limit, end);
}

const unsigned char* CIndexEngine::CheckedLineIn(const unsigned char* bytes, uint32_t from, uint32_t p, uint32_t limit,
                                                 uint32_t& end) const
{
    if (from != p && (bytes[0] != 0x0D || bytes[1] != 0x0A)) ThrowIndexError(E_ABORT);
    const unsigned char* line = bytes + (p - from);
    const uint32_t span = limit - p;
    // The line ends at its first CR LF.
    for (uint32_t e = 0;;) {
        const void* hit = std::memchr(line + e, 0x0A, span - e);
        if (hit == nullptr) return nullptr;
        e = static_cast<uint32_t>(static_cast<const unsigned char*>(hit) - line);
        if (e > 0 && line[e - 1] == 0x0D) {
            end = p + e;
            break;
        }
        if (++e >= span) return nullptr;
    }
    if (!IndexLineCodec::IsWellFormedLine(line, 0, end - p) || (line[0] & kWordLineFlag)) ThrowIndexError(E_ABORT);
    return line;
}

const unsigned char* CIndexEngine::RecordBytes(uint64_t offset, uint32_t length) const
{
    const unsigned char* bytes = m_recordPages.Find(offset, length);
    return bytes ? bytes : m_view + offset;
}

// Replays the id's events in order into a result record: pages as the merger would have
// merged them, keywords with the offset of the last line that matched each, counted terms.
void CIndexEngine::MakeRecord(uint32_t dense, uint32_t termCount)
{
    const SearchHit& hit = m_hits.State(dense);
    const uint32_t id = m_tables.storedIds[dense];
    // Every line an event names was checked when it was merged, or is checked when read here.
    const uint32_t lastStart = LineStartRead(hit.line);
    ResultRecord& record = m_results[id];
    record.id = id;
    record.hitCount = hit.hitCount;
    record.score = termCount ? static_cast<int32_t>(static_cast<int64_t>(hit.hitCount) * 100 / termCount) : 0;
    record.sku = (*RecordBytes(lastStart, 1) & kSkuLineFlag) != 0;
    record.wordLine = false;
    record.lineOffset = lastStart;
    const auto& events = m_hits.Events();
    m_eventChain.clear();
    for (uint32_t e = hit.lastEvent; e != FlatMap32::kNone; e = events[e].previous) m_eventChain.push_back(e);
    std::string& shown = m_shownScratch;
    for (auto it = m_eventChain.rbegin(); it != m_eventChain.rend(); ++it) {
        const SearchEvent& event = events[*it];
        // Postings from the postings file leave the record to be found on its line, which is
        // then read once for the record and the keyword.
        const unsigned char* lineBytes = nullptr;
        uint32_t lineStart = 0, lineEnd = 0;
        if ((event.kinds & SearchEvent::kPages) && event.position == 0)
            lineBytes = RecordLine(event.line, lineStart, lineEnd);
        if (event.kinds & SearchEvent::kPages) {
            const uint32_t at = event.position ? event.position : RecordIn(lineBytes, lineStart, lineEnd, id);
            const uint32_t count = *RecordBytes(at, 1);
            const unsigned char* bytes = RecordBytes(at, kIdHeaderSize + kPageItemSize * count);
            uint32_t pos = kIdHeaderSize;
            for (uint32_t i = 0; i < count; ++i, pos += kPageItemSize) {
                const uint8_t mark = bytes[pos];
                record.pages.MergePage(IndexLineCodec::GetPackedDecimal32(3, pos + 1, bytes),
                                       mark == kRunStartMark ? 1 : mark == kRunEndMark ? -1 : 0);
            }
        }
        if (event.kinds & SearchEvent::kKeyword) {
            shown.assign(Keyword(event.line, lineBytes, lineStart, lineEnd));
            std::replace(shown.begin(), shown.end(), kColonStandIn, ':');
            const uint32_t offset = LineStartRead(event.line);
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
        CheckLineBounds(m_view, s, e);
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
    uint32_t firstSource = kNoWordLine, lastSource = kNoWordLine;
    IndexLineTables& t = m_tables;
    const PhraseLines first = PhraseWordLines(words.front(), m_phraseLines, firstSource);
    if (first.size == 0) return S_OK;
    // The lists are placed once both scans are done: a scan can move the word lines' targets.
    if (words.size() > 1) {
        const PhraseLines last = PhraseWordLines(words.back(), m_phraseOther, lastSource);
        const uint32_t* a = first.inTargets ? t.targets.data() + first.first : m_phraseLines.data();
        const uint32_t* b = last.inTargets ? t.targets.data() + last.first : m_phraseOther.data();
        IntersectSorted(a, first.size, b, last.size, m_phraseBoth, m_phraseMatch);
        m_phraseLines.swap(m_phraseBoth);
    } else if (first.inTargets) {
        m_phraseLines.assign(t.targets.data() + first.first, t.targets.data() + first.first + first.size);
    }
    CandidateKeywords(m_phraseLines, m_candidateSpans);
    // Each candidate's keyword text is fetched a few candidates ahead of its check.
    constexpr size_t kSpanAhead = 12, kTextAhead = 4;
    const size_t n = m_phraseLines.size();
    const PhraseMatcher matcher(phrase);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + kSpanAhead < n) __builtin_prefetch(&t.keywordSpans[m_candidateSpans[i + kSpanAhead]]);
        if (i + kTextAhead < n) __builtin_prefetch(t.keywords.data() + t.keywordSpans[m_candidateSpans[i + kTextAhead]].first);
        const std::string_view keyword = KeywordSpan(m_candidateSpans[i]);
        const size_t slack = static_cast<size_t>(t.keywords.data() + t.keywords.size() - (keyword.data() + keyword.size()));
        if (matcher.In(keyword, slack)) m_phraseLines[kept++] = m_phraseLines[i];
    }
    m_phraseLines.resize(kept);
    // When a word reached its lines through one word line whose postings are made and are
    // not many more than the matching lines hold, the matching lines' ids are taken from
    // those postings, already in id order.
    // A word line's postings that the postings file holds are taken from it for this, when
    // they are few enough to be used.
    // Filtering a word line's postings read in one piece costs far less per posting than
    // reading and decoding the matching lines, which lie scattered over the file.
    constexpr size_t kSourceShare = 8;
    if (kind == -1 || m_phraseLines.size() < 2) {
        MergeLines(m_phraseLines, kind, restrict);
        return S_OK;
    }
    // The smaller of the words' postings: made ones, or a section of the postings file that has
    // not been made into postings yet.
    const size_t most = kSourceShare * m_phraseLines.size();
    uint32_t source = kNoWordLine;
    size_t sourceSize = 0;
    bool inSection = false;
    for (uint32_t w : {firstSource, lastSource}) {
        if (w == kNoWordLine) continue;
        const IndexLineTables::WordLine& word = t.wordLines[w];
        size_t size = 0;
        bool section = false;
        wordpostings::Section found;
        if (word.postingEnd != 0) {
            size = word.postingEnd - word.postingFirst;
        } else if (word.fromFile && !word.targetsDecoded && m_postingsFile.Find(word.offset, found)) {
            size = found.postingCount;
            section = true;
        } else {
            continue;
        }
        if (size > most || (source != kNoWordLine && size >= sourceSize)) continue;
        source = w;
        sourceSize = size;
        inSection = section;
    }
    if (source != kNoWordLine && inSection) {
        // The first time, the matching lines' postings are taken straight from the section:
        // only their ids are numbered. A later phrase makes the word line's postings.
        if (!t.wordLines[source].sectionChecked) {
            wordpostings::Section section;
            if (SoundSection(source, section)) {
                if (m_filter != nullptr && section.sku) {
                    MergeLines(m_phraseLines, kind, restrict);
                    return S_OK;
                }
                MergeMatchingPostings(section.ids, section.lines, section.postingCount, restrict);
                return S_OK;
            }
        }
        DecodeTargets(source);
        if (t.wordLines[source].postingEnd == 0) source = kNoWordLine;
    }
    if (source != kNoWordLine && (m_filter == nullptr || !t.wordLines[source].sku)) {
        const IndexLineTables::WordLine& word = t.wordLines[source];
        for (uint32_t line : m_phraseLines) m_phraseMatch.Add(line);
        m_linePostings.clear();
        // Room for all of them at once: growing would write the list again at each step.
        m_linePostings.reserve(word.postingEnd - word.postingFirst);
        for (const Posting* p = t.postings.data() + word.postingFirst; p != t.postings.data() + word.postingEnd; ++p)
            if (m_phraseMatch.Contains(p->line)) m_linePostings.push_back(*p);
        m_phraseMatch.clear();
        if (!restrict) m_hits.ReserveEvents(m_linePostings.size());
        MergePostings(m_linePostings.data(), m_linePostings.data() + m_linePostings.size(), m_phraseLines.data(),
                      m_phraseLines.data() + m_phraseLines.size(), restrict);
        return S_OK;
    }
    MergeLines(m_phraseLines, kind, restrict);
    return S_OK;
}

// MergePostings over the postings of a sound section (ids ascending) whose lines hold the
// phrase (m_phraseLines): only those postings are listed, and only their ids numbered.
void CIndexEngine::MergeMatchingPostings(const uint32_t* ids, const uint32_t* lines, uint32_t count, bool restrict)
{
    IndexLineTables& t = m_tables;
    for (uint32_t line : m_phraseLines) m_phraseMatch.Add(line);
    m_linePostings.clear();
    m_linePostings.reserve(m_phraseLines.size());
    for (uint32_t i = 0; i < count; ++i)
        if (m_phraseMatch.Contains(lines[i])) m_linePostings.push_back(Posting{ids[i], lines[i], 0});
    m_phraseMatch.clear();
    Posting* const out = m_linePostings.data();
    const size_t n = m_linePostings.size();
    if (!t.NumberFirstAscending(
            n, [&](size_t i) { return out[i].dense; }, [&](size_t i, uint32_t dense) { out[i].dense = dense; }))
        for (size_t i = 0; i < n; ++i) out[i].dense = t.Dense(out[i].dense);
    GrowIdState();
    if (!restrict) m_hits.ReserveEvents(n);
    MergePostings(out, out + n, m_phraseLines.data(), m_phraseLines.data() + m_phraseLines.size(), restrict);
}

// The keyword lines that a phrase word reaches, ascending, each once; source: the word line
// through which it reached all of them, if there is one. When that word line's targets are
// all the lines, they are not copied: the answer names them in the targets.
CIndexEngine::PhraseLines CIndexEngine::PhraseWordLines(const std::string& word, LineList& lines,
                                                       uint32_t& source)
{
    lines.clear();
    m_scanSource = kNoWordLine;
    m_scanMixed = false;
    PhraseLines span;
    const IndexLineTables& t = m_tables;
    PhraseWordScan(word, [&](const uint32_t* first, const uint32_t* last, bool targets) {
        if (targets && lines.empty() && !span.inTargets) {
            span = {true, static_cast<size_t>(first - t.targets.data()), static_cast<size_t>(last - first)};
            return;
        }
        if (span.inTargets) {
            lines.insert(lines.end(), t.targets.data() + span.first, t.targets.data() + span.first + span.size);
            span = PhraseLines();
        }
        lines.insert(lines.end(), first, last);
    });
    source = m_scanMixed ? kNoWordLine : m_scanSource;
    if (span.inTargets) return span;
    // A word line's targets ascend; lines from several sources are sorted together.
    if (!std::is_sorted(lines.begin(), lines.end())) {
        RadixSort(lines, m_targetSpare);
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    return {false, 0, lines.size()};
}

// The lines that both ascending lists hold, into out. Lists of like length meet in a set of
// the shorter one's lines, which the longer one's lines are looked up in, in order, with no
// step waiting on the one before; a much shorter one looks each of its lines up by galloping
// through the longer.
void CIndexEngine::IntersectSorted(const uint32_t* a, size_t na, const uint32_t* b, size_t nb,
                                   LineList& out, BitSet& marks)
{
    const uint32_t* small = na <= nb ? a : b;
    const uint32_t* large = na <= nb ? b : a;
    const size_t smallSize = std::min(na, nb), largeSize = std::max(na, nb);
    out.resize(smallSize + 1); // a kept line is written one place past the last match
    uint32_t* const kept = out.data();
    size_t count = 0;
    if (largeSize < 16 * smallSize) {
        for (size_t i = 0; i < smallSize; ++i) marks.Add(small[i]);
        for (size_t i = 0; i < largeSize; ++i) {
            const uint32_t line = large[i];
            kept[count] = line;
            count += marks.Contains(line);
        }
        marks.clear();
    } else {
        size_t lo = 0;
        for (size_t i = 0; i < smallSize; ++i) {
            const uint32_t line = small[i];
            size_t step = 1, hi = lo;
            while (hi < largeSize && large[hi] < line) {
                lo = hi + 1;
                hi = lo + step;
                step *= 2;
            }
            hi = std::min(hi, largeSize);
            lo = static_cast<size_t>(std::lower_bound(large + lo, large + hi, line) - large);
            if (lo == largeSize) break;
            if (large[lo] == line) kept[count++] = line;
        }
    }
    out.resize(count);
}

// Many lines with many ids are merged at once through postings made for them, as a word
// line's are; a filter that may exclude ids of a SKU line on the way needs the line order.
void CIndexEngine::MergeLines(const LineList& lines, int kind, bool restrict)
{
    const IndexLineTables& t = m_tables;
    size_t ids = 0;
    bool sku = false;
    // The lines ascend; each one's slot, entry and ids are fetched a few lines ahead, and its
    // ids listed as postings on the way (they go unused when the lines are merged one by one).
    constexpr size_t kSlotAhead = 24, kLineAhead = 12, kIdsAhead = 4;
    const bool list = kind != -1;
    ReadLinesAhead(lines.data(), lines.data() + lines.size(), [&](uint32_t line) { return t.slotOf[line] == 0; });
    m_linePostings.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i + kSlotAhead < lines.size()) __builtin_prefetch(&t.slotOf[lines[i + kSlotAhead]]);
        if (i + kLineAhead < lines.size()) {
            if (const uint32_t slot = t.slotOf[lines[i + kLineAhead]]) __builtin_prefetch(&t.lines[slot - 1]);
        }
        if (i + kIdsAhead < lines.size()) {
            if (const uint32_t slot = t.slotOf[lines[i + kIdsAhead]]) __builtin_prefetch(&t.ids[t.lines[slot - 1].idFirst]);
        }
        const Line& decoded = KeywordLine(lines[i]);
        ids += decoded.idEnd - decoded.idFirst;
        sku |= decoded.sku != 0;
        if (list)
            for (uint32_t j = decoded.idFirst; j < decoded.idEnd; ++j)
                m_linePostings.push_back({t.ids[j].dense, lines[i], t.ids[j].record});
    }
    if (kind == -1 || lines.size() < 2 || ids < m_postingListMinimum || (sku && m_filter != nullptr)) {
        for (uint32_t line : lines) MergeKeywordLine(line, kind, restrict);
        return;
    }
    // The ids' states are reached in id order when the postings are many for the ids there
    // are, so that neighbours share cache lines; sparse postings are merged in line order, which
    // gives every id the same events (an id meets its lines in line order either way) without
    // the sort.
    if (m_linePostings.size() * kSortedMergeShare >= t.storedIds.size())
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
    if (const auto known = m_scannedWords.find(word); known != m_scannedWords.end()) {
        for (const uint32_t entry : known->second) ReachScanned(entry, reached);
        return S_OK;
    }
    const HRESULT hr = Locate(word);
    if (FAILED(hr)) return hr;
    std::string keyword;
    uint32_t length = 0;
    LineList found(&m_arena);
    for (;;) {
        uint32_t s = 0, e = 0;
        CurrentLineBounds(s, e);
        if (s == kNoLine) break;
        CheckLineBounds(m_view, s, e);
        IndexLineCodec::ReadStoredKeywordPrefix(m_view, s, e, static_cast<uint32_t>(word.size()), keyword, length);
        const bool matches = AgreesOverShorter(keyword, word);
        if (matches && length >= word.size()) {
            found.push_back(m_view[s] & kWordLineFlag ? kScannedWordLine | WordLineNumber(s) : ListedLine(s));
            ReachScanned(found.back(), reached);
        }
        if (!matches || MoveToNextLine() == kNoLine) break;
    }
    // A scan that raised on a damaged line is not kept: the next one raises again.
    if (found.size() > kMaxScannedEntries) return S_OK;
    if (m_scannedEntries + found.size() > kMaxScannedEntries) ForgetScannedWords();
    m_scannedEntries += found.size();
    m_scannedWords.emplace(word, std::move(found));
    return S_OK;
}

template <typename Reached>
void CIndexEngine::ReachScanned(uint32_t entry, Reached& reached)
{
    if (entry & kScannedWordLine) {
        const uint32_t w = entry & ~kScannedWordLine;
        if (m_excludedWordLines.Contains(w)) return;
        m_scanMixed |= m_scanSource != kNoWordLine;
        m_scanSource = w;
        const uint32_t* targets = m_tables.targets.data();
        reached(targets + m_tables.wordLines[w].targetFirst, targets + m_tables.wordLines[w].targetEnd, true);
    } else {
        m_scanMixed = true;
        reached(&entry, &entry + 1, false);
    }
}

void CIndexEngine::ForgetScannedWords()
{
    m_scannedWords.clear();
    m_scannedEntries = 0;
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
    if (m_view[start] & kWordLineFlag) MergeWordLine(WordLineNumber(start), kind, restrict);
    else MergeKeywordLine(ListedLine(start), kind, restrict);
}

// A word line is merged through its targets, in ascending order; an excluded term marks it
// so that no later term reaches anything through it.
void CIndexEngine::MergeWordLine(uint32_t w, int kind, bool restrict)
{
    if (m_excludedWordLines.Contains(w)) return;
    if (kind == -1) m_excludedWordLines.Add(w);
    const uint32_t first = m_tables.wordLines[w].targetFirst, last = m_tables.wordLines[w].targetEnd;
    if (first == last) return;
    if (!m_mergedWordLines.Contains(w)) {
        m_mergedWordLines.Add(w);
        ++m_mergedCount;
    }
    // The first merge of a word line reads its postings where they lie in the file; a later
    // one makes them, numbered, for every merge after it.
    if (kind != -1 && m_tables.wordLines[w].fromFile && !m_tables.wordLines[w].targetsDecoded &&
        !m_tables.wordLines[w].sectionChecked && (restrict ? MergeSection<true>(w) : MergeSection<false>(w)))
        return;
    DecodeTargets(w);
    const IndexLineTables& t = m_tables;
    const IndexLineTables::WordLine& word = t.wordLines[w];
    // A filter may exclude ids of a SKU line while the word line is merged, which decides
    // for the lines after it: such word lines are merged line by line.
    if (word.postingEnd != 0 && kind == -1) {
        ExcludePostings(t.postings.data() + word.postingFirst, t.postings.data() + word.postingEnd,
                        t.targets.data() + first, t.targets.data() + last);
        return;
    }
    if (word.postingEnd != 0 && (m_filter == nullptr || !word.sku)) {
        if (!restrict) m_hits.ReserveEvents(word.postingEnd - word.postingFirst);
        MergePostings(t.postings.data() + word.postingFirst, t.postings.data() + word.postingEnd,
                      t.targets.data() + first, t.targets.data() + last, restrict);
        return;
    }
    for (uint32_t i = first; i < last; ++i) MergeKeywordLine(t.targets[i], kind, restrict);
}

// Its postings are checked as PostingsFromFile checks them.
bool CIndexEngine::SoundSection(uint32_t w, wordpostings::Section& section)
{
    IndexLineTables::WordLine& word = m_tables.wordLines[w];
    if (!m_postingsFile.Find(word.offset, section)) return false;
    const uint32_t n = section.postingCount;
    const size_t bound = kPostingsPerId * (static_cast<size_t>(m_lineCount) + 65536);
    if (n == 0 || m_tables.postings.size() + n > bound || !section.PostingsIntact()) return false;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t id = section.ids[i];
        if (id < previous || id == 0 || id > kMaxId || section.lines[i] >= m_lineCount) return false;
        previous = id;
    }
    word.sectionChecked = true;
    ++m_wordLinesFromFile;
    return true;
}

// MergePostings over the section's postings (record places unknown) as they stand in the file,
// ids numbered as they are met. A restricting term only keeps ids already live: an id
// without a dense number was never live, so it gives nothing, whatever its line, and is
// not numbered.
template <bool Restrict>
bool CIndexEngine::MergeSection(uint32_t w)
{
    wordpostings::Section section;
    if (!SoundSection(w, section) || (m_filter != nullptr && section.sku)) return false;
    IndexLineTables& t = m_tables;
    // DenseIfNumbered reads the id maps, which hold the first list's ids only once asked.
    if (t.unmappedIds != 0) t.MapNumberedIds();
    const uint32_t* const ids = section.ids;
    const uint32_t* const lines = section.lines;
    const uint32_t n = section.postingCount;
    if (!Restrict) {
        t.storedIds.reserve(t.storedIds.size() + n);
        m_hits.Grow(t.storedIds.size() + n);
        m_excludedIds.Grow(t.storedIds.size() + n);
    }
    constexpr uint32_t kAhead = 16;
    const bool noLinesExcluded = m_excludedLines.Untouched(), noLinesMerged = m_mergedLines.Untouched();
    for (uint32_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            if (ids[i + kAhead] < t.smallIds) __builtin_prefetch(&t.denseOfSmall[ids[i + kAhead]]);
            if (!noLinesMerged) m_mergedLines.Prefetch(lines[i + kAhead]);
        }
        uint32_t dense;
        SearchHit* hit = nullptr;
        if (Restrict) {
            dense = t.DenseIfNumbered(ids[i]);
            if (dense == IndexLineTables::kNone) continue;
            hit = m_hits.Find(dense);
            if (hit == nullptr) continue;
        } else {
            dense = t.Dense(ids[i]);
        }
        const uint32_t line = lines[i];
        if (!noLinesExcluded && m_excludedLines.Contains(line)) continue;
        if ((!noLinesMerged && m_mergedLines.Contains(line)) || (m_someIdsExcluded && m_excludedIds.Contains(dense))) {
            if (!Restrict) hit = m_hits.Find(dense);
            if (hit) m_hits.AddEvent(*hit, SearchEvent::kKeyword | CountTerm(*hit), line, 0);
            continue;
        }
        if (!Restrict) hit = m_hits.FindOrCreate(dense);
        m_hits.AddEvent(*hit, SearchEvent::kPages | SearchEvent::kKeyword | CountTerm(*hit), line, 0);
        hit->line = line;
    }
    const IndexLineTables::WordLine& word = t.wordLines[w];
    for (uint32_t i = word.targetFirst; i < word.targetEnd; ++i) {
        const uint32_t line = t.targets[i];
        if ((!noLinesExcluded && m_excludedLines.Contains(line)) || (!noLinesMerged && m_mergedLines.Contains(line)))
            continue;
        m_mergedLines.Add(line);
        ++m_mergedCount;
    }
    return true;
}

// MergeKeywordLine of an excluded term over the lines of a word line, from its postings: the ids
// of each line neither excluded nor merged before are excluded, and every line is excluded.
void CIndexEngine::ExcludePostings(const Posting* p, const Posting* end, const uint32_t* lines,
                                   const uint32_t* linesEnd)
{
    const bool linesUntouched = m_excludedLines.Untouched() && m_mergedLines.Untouched();
    for (; p != end; ++p)
        if (linesUntouched || (!m_excludedLines.Contains(p->line) && !m_mergedLines.Contains(p->line)))
            m_excludedIds.Add(p->dense);
    for (; lines != linesEnd; ++lines) {
        if (m_excludedLines.Contains(*lines)) continue;
        m_excludedLines.Add(*lines);
        if (!m_mergedLines.Contains(*lines)) m_someIdsExcluded = true;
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
    const Line& decoded = KeywordLine(line);
    const IndexLineTables::IdRef* ids = t.ids.data() + decoded.idFirst;
    const IndexLineTables::IdRef* idsEnd = t.ids.data() + decoded.idEnd;
    if (kind == -1) {
        m_excludedLines.Add(line);
        if (m_mergedLines.Contains(line)) return;
        for (auto* id = ids; id != idsEnd; ++id) m_excludedIds.Add(id->dense);
        m_someIdsExcluded = true;
        return;
    }
    const bool sku = decoded.sku != 0;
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

// MergeKeywordLine over several lines at once, in id order or in line order. What a line
// gives depends only on its state before these lines are merged (excluded, merged earlier, or
// new) and on the id, and an id meets its lines in line order, so every id gets the same
// events in the same order as when the lines are merged one after the other.
void CIndexEngine::MergePostings(const Posting* p, const Posting* end,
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
