/*
 * Wraps the index engine in calls that mostly report through HRESULTs or empty entries, with many
 * of them run under a guard that stops exceptions. Opening an index reads its header into the
 * viewer's fields, and searches go to the engine, whose ranking is then walked through the
 * engine's own iterators. Browsing uses a separate position kept here as a line index, a start
 * offset and an end offset. The SetBrowserAddress and Move calls set that position, and
 * GetCurrentBrowseEntry reads the line there. Two adjacent lines, the second marked as repeated,
 * are treated as one browse record, so moves skip the second line and reads merge it.
 */
#include "libs/bookindex/IndexViewer.h"

#include "libs/bookindex/IndexEngine.h"
#include "libs/bookindex/IndexError.h"

#include <chrono>
#include <memory>

namespace BookIndex {

namespace {

// Returned in place of a line offset when the engine has no current line.
constexpr uint32_t kNoLine = CBinarySearch::kNoLine;

// Milliseconds from a clock that never goes backwards, cut to 32 bits, so the value wraps after
// about 49.7 days and only differences between two readings mean anything.
uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Runs work and turns any exception, running out of memory included, into onError. The callers
// here leave that at E_UNEXPECTED, so a thrown error stays distinct from an HRESULT that the
// engine returned.
template <typename Work>
HRESULT Guarded(Work&& work, HRESULT onError = E_UNEXPECTED)
{
    try {
        return work();
    } catch (...) {
        return onError;
    }
}

} // namespace

CIndexViewer::CIndexViewer() : m_engine(new CIndexEngine()) {}

CIndexViewer::~CIndexViewer()
{
    // An exception leaving a destructor would end the program, so one from Close is dropped here.
    // The delete stands after the handler so that the engine is freed either way.
    try {
        if (m_engine->IsOpen()) m_engine->Close();
    } catch (...) {
    }
    delete m_engine;
}

HRESULT CIndexViewer::OpenIndex(const std::string& path)
{
    return Guarded([&]() -> HRESULT {
        HRESULT hr = m_engine->Open(path);
        if (FAILED(hr)) return hr;
        uint32_t count = 0, start = 0, end = 0;
        hr = m_engine->ReadHeader(count, start, end);
        if (FAILED(hr)) return hr;
        m_lineCount = count;
        m_tableStart = start;
        m_tableEnd = end;
        m_browseCount = 0;
        m_currentLineOffset = m_currentLineEnd = 0;
        m_currentLineIndex = 0;
        return S_OK;
    });
}

// A null path is passed on as an empty string, because building a std::string from null is
// undefined.
HRESULT CIndexViewer::OpenIndex(const char* path) { return OpenIndex(std::string(path ? path : "")); }

HRESULT CIndexViewer::CloseIndex()
{
    return Guarded([&]() { return m_engine->Close(); });
}

HRESULT CIndexViewer::Search(const std::string& query, IndexFilterProc filter, long context, int mode)
{
    return Guarded([&]() { return m_engine->Search(query, filter, context, mode); });
}

HRESULT CIndexViewer::Search(const char* query, IndexFilterProc filter, long context, int mode)
{
    return Search(std::string(query ? query : ""), filter, context, mode);
}

HRESULT CIndexViewer::ClearSearchResults()
{
    return Guarded([&]() { return m_engine->ClearResults(); });
}

HRESULT CIndexViewer::SetMaxResultSize(int n)
{
    // Both limits are accepted, 0 as well as kMaxMaxResultSize itself.
    if (n < 0 || n > CIndexEngine::kMaxMaxResultSize) return E_INVALIDARG;
    m_engine->SetMaxResultSize(n);
    return S_OK;
}

int CIndexViewer::GetFinalResultSize() { return static_cast<int>(m_engine->Ranking().size()); }

int CIndexViewer::GetResultCount()
{
    const CSearchStats* s = m_engine->Stats();
    // Without statistics the answer is -1, which a caller can tell from a search that found 0. The
    // two getters below do the same.
    return s ? static_cast<int>(s->resultCount) : -1;
}

int CIndexViewer::GetSearchTime()
{
    const CSearchStats* s = m_engine->Stats();
    return s ? static_cast<int>(s->searchTime) : -1;
}

int CIndexViewer::GetLinesScanned()
{
    const CSearchStats* s = m_engine->Stats();
    return s ? static_cast<int>(s->linesScanned) : -1;
}

// ---- result cursor ------------------------------------------------------------------------

CIndexEntry CIndexViewer::GetCurrentIndexEntry()
{
    // At the end there is nothing to dereference, so the caller gets an entry built on null.
    if (m_engine->m_current == m_engine->m_end) return CIndexEntry(nullptr);
    return CIndexEntry(*m_engine->m_current);
}

HRESULT CIndexViewer::MoveNextIndexEntry()
{
    auto& e = *m_engine;
    if (e.m_current == e.m_end) return E_POINTER;
    ++e.m_current;
    // Stepping off the last entry does move the cursor to the end, yet returns E_POINTER, so a
    // loop can stop on the first failure without asking for one more entry.
    return e.m_current == e.m_end ? E_POINTER : S_OK;
}

HRESULT CIndexViewer::MovePreviousIndexEntry()
{
    auto& e = *m_engine;
    if (e.m_current == e.m_first) return E_POINTER;
    --e.m_current;
    return e.m_current == e.m_first ? E_POINTER : S_OK;
}

HRESULT CIndexViewer::ResetIndexPosition()
{
    m_engine->m_current = m_engine->m_first;
    return S_OK;
}

HRESULT CIndexViewer::MoveToIndexEntry(int n)
{
    auto& e = *m_engine;
    // The sign is tested before the cast, which would turn -1 into a huge size. An n equal to the
    // ranking's size is allowed and puts the cursor one past the last entry.
    if (n < 0 || static_cast<size_t>(n) > e.Ranking().size()) return E_INVALIDARG;
    e.m_current = std::next(e.m_first, n);
    return S_OK;
}

// ---- browse cursor ------------------------------------------------------------------------

// Counted when first asked for: the count reads every keyword line's flags.
unsigned long CIndexViewer::GetBrowseRecordCount()
{
    try {
        // While no index is open, the count from the last call is returned again.
        if (m_engine->IsOpen()) m_browseCount = m_engine->BrowseRecordCount();
    } catch (...) {
        m_browseCount = 0;
    }
    return m_browseCount;
}

HRESULT CIndexViewer::GoToLine(uint32_t lineIndex)
{
    uint32_t offset = 0;
    const HRESULT hr = m_engine->LineAddress(lineIndex, offset);
    if (FAILED(hr)) {
        // No line starts at offset 0, since the header comes first, so 0 serves as the unset mark.
        // m_currentLineIndex keeps its old value on failure.
        m_currentLineOffset = m_currentLineEnd = 0;
        return hr;
    }
    m_currentLineIndex = lineIndex;
    // Equal start and end mean that the end is not known yet. GetCurrentBrowseEntry looks it up
    // when the line is read, so plain moves don't pay for it.
    m_currentLineOffset = m_currentLineEnd = offset;
    return S_OK;
}

// The first line of a repeated pair stands for the browse record.
HRESULT CIndexViewer::GoToLineOrPairStart(uint32_t lineIndex)
{
    if (m_engine->IsRepeatedLine(lineIndex)) --lineIndex;
    uint32_t offset = 0;
    const HRESULT hr = m_engine->LineAddress(lineIndex, offset);
    if (FAILED(hr)) return hr;
    m_currentLineIndex = lineIndex;
    m_currentLineOffset = offset;
    m_currentLineEnd = m_engine->LineEndOf(offset);
    return S_OK;
}

HRESULT CIndexViewer::SetBrowserAddressStart()
{
    return Guarded([&]() { return GoToLine(0); });
}

HRESULT CIndexViewer::SetBrowserAddressEnd()
{
    return Guarded([&]() -> HRESULT {
        if (m_lineCount == 0) return GoToLine(0);
        uint32_t i = m_lineCount - 1;
        if (m_engine->IsRepeatedLine(i)) --i;
        return GoToLine(i);
    });
}

HRESULT CIndexViewer::SetBrowserAddressIndex(int browseIndex)
{
    return Guarded([&]() -> HRESULT {
        // The zero count has to be refused here: m_lineCount - 1ull below would wrap to the
        // largest 64-bit value and let every index through.
        if (browseIndex < 0 || m_lineCount == 0) return E_INVALIDARG;
        const uint64_t i = m_engine->BrowseToLineIndex(static_cast<uint32_t>(browseIndex));
        if (i > m_lineCount - 1ull) return E_INVALIDARG;
        return GoToLine(static_cast<uint32_t>(i));
    });
}

HRESULT CIndexViewer::SetBrowserAddress(unsigned long offset)
{
    return Guarded([&]() -> HRESULT {
        // The range is checked before the offset is narrowed, as unsigned long may have 64 bits
        // and a large value would otherwise be cut to a wrong but plausible offset.
        if (!m_engine->IsOpen() || offset > m_engine->RangeEndOffset()) return E_INVALIDARG;
        uint32_t i = 0;
        const HRESULT hr = m_engine->LineIndexOf(static_cast<uint32_t>(offset), i);
        if (FAILED(hr)) return hr;
        // The cursor must rest on a pair's first line, because GetCurrentBrowseEntry decides
        // whether to merge by testing the line after it.
        if (m_engine->IsRepeatedLine(i)) return GoToLineOrPairStart(i);
        m_currentLineIndex = i;
        m_currentLineOffset = m_currentLineEnd = static_cast<uint32_t>(offset);
        return S_OK;
    });
}

HRESULT CIndexViewer::SetBrowserAddress_Find(const std::string& text)
{
    return Guarded([&]() -> HRESULT {
        std::string stored = text;
        for (char& c : stored)
            if (c == ':') c = '\x02';
        HRESULT hr = m_engine->Locate(stored);
        if (FAILED(hr)) return hr;
        uint32_t s = 0, e = 0;
        m_engine->CurrentLineBounds(s, e);
        if (s == kNoLine) return E_FAIL;
        // Word lines are not browse records. The nearest keyword line after the hit is taken, or
        // the one before it when none follows.
        if (m_engine->IsWordLine(s)) {
            uint32_t line = 0;
            hr = m_engine->NextKeywordLine(s, line);
            if (FAILED(hr)) hr = m_engine->PreviousKeywordLine(s, line);
            if (FAILED(hr)) return hr;
            s = line;
        }
        uint32_t i = 0;
        hr = m_engine->LineIndexOf(s, i);
        if (FAILED(hr)) return hr;
        hr = GoToLineOrPairStart(i);
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT CIndexViewer::SetBrowserAddress_Find(const char* text) { return SetBrowserAddress_Find(std::string(text ? text : "")); }

HRESULT CIndexViewer::MoveNextBrowseEntry()
{
    return Guarded([&]() -> HRESULT {
        // The zero test comes first because m_lineCount - 1 would wrap for an empty index.
        if (m_lineCount == 0 || m_currentLineIndex >= m_lineCount - 1) return E_FAIL;
        const uint32_t old = m_currentLineIndex;
        uint32_t i = old + 1;
        if (m_engine->IsRepeatedLine(i)) {
            if (i == m_lineCount - 1) return E_FAIL;
            ++i;
        }
        const HRESULT hr = GoToLine(i);
        if (FAILED(hr)) m_currentLineIndex = old;
        return hr;
    });
}

HRESULT CIndexViewer::MovePreviousBrowseEntry()
{
    return Guarded([&]() -> HRESULT {
        if (m_currentLineIndex == 0) return E_FAIL;
        const uint32_t old = m_currentLineIndex;
        uint32_t i = old - 1;
        if (m_engine->IsRepeatedLine(i) && i > 0) --i;
        const HRESULT hr = GoToLine(i);
        if (FAILED(hr)) m_currentLineIndex = old;
        return hr;
    });
}

CBrowseEntry CIndexViewer::GetCurrentBrowseEntry()
{
    std::unique_ptr<CLineData> data;
    try {
        if (m_currentLineOffset == 0 && FAILED(SetBrowserAddressStart())) return CBrowseEntry();
        if (m_currentLineEnd == m_currentLineOffset) m_currentLineEnd = m_engine->LineEndOf(m_currentLineOffset);
        data = std::make_unique<CLineData>();
        if (FAILED(m_engine->ReadLine(m_currentLineOffset, m_currentLineEnd, *data))) return CBrowseEntry();
        // The merge result is not checked, so a failed merge does not make the whole call fail.
        if (m_engine->IsRepeatedLine(m_currentLineIndex + 1)) MergeLines(m_currentLineOffset, m_currentLineEnd, *data);
    } catch (...) {
        return CBrowseEntry();
    }
    // The unique_ptr frees the line data on each early return; from here the entry takes the
    // pointer.
    return CBrowseEntry(data.release());
}

unsigned long CIndexViewer::GetCurrentBrowseEntryIndex() const
{
    return m_engine->LineToBrowseIndex(m_currentLineIndex);
}

HRESULT CIndexViewer::MergeLines(unsigned long /*lineStart*/, unsigned long lineEnd, CLineData& target)
{
    // A few bytes past this line's end lies inside the next line, and LineStartOf then finds where
    // that line begins. The sum is made in 64 bits so that an end near 4 GiB cannot wrap past the
    // range check.
    const uint64_t probe = static_cast<uint64_t>(lineEnd) + 3;
    if (probe > m_engine->RangeEndOffset()) return E_FAIL;
    const uint32_t start = m_engine->LineStartOf(static_cast<uint32_t>(probe));
    uint32_t index = 0;
    if (FAILED(m_engine->LineIndexOf(start, index))) return E_FAIL;
    CLineData next;
    const HRESULT hr = m_engine->ReadLine(start, m_engine->LineEndOf(start), next);
    if (FAILED(hr)) return hr;
    return CLineData::AddLineData(target, next);
}

// Reads the line at the offset stored with the result's nth keyword. The browse fields are not
// touched, and a repeated line after it is not merged in.
CBrowseEntry CIndexViewer::GetBrowseEntryFromIndexKeyword(CIndexEntry& result, int n)
{
    try {
        std::string keyword;
        unsigned long offset = 0;
        if (FAILED(CIndexerData::GetKeyword(result.GetHandle(), n, keyword, offset))) return CBrowseEntry();
        if (!m_engine->IsOpen() || offset > m_engine->RangeEndOffset()) return CBrowseEntry();
        auto data = std::make_unique<CLineData>();
        const uint32_t start = static_cast<uint32_t>(offset);
        if (FAILED(m_engine->ReadLine(start, m_engine->LineEndOf(start), *data))) return CBrowseEntry();
        return CBrowseEntry(data.release());
    } catch (...) {
        return CBrowseEntry();
    }
}

unsigned long CIndexViewer::TimeTest(unsigned long n)
{
    try {
        if (!m_engine->IsOpen()) return 0;
        m_engine->Locate("abba");
        // The clock starts after Locate, so only the line steps are timed.
        const uint32_t started = TickCount();
        for (unsigned long i = 0; i < n; ++i)
            if (m_engine->MoveToNextLine() == kNoLine) break;
        // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
        return TickCount() - started;
    } catch (...) {
        return 0;
    }
}

} // namespace BookIndex
