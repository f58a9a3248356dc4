/*
 * Keeps the records of one keyword search by id and lets callers read them through opaque handles.
 * ResultMap builds records in an arena over one buffer and finds them through an index of
 * pointers. MergedLinesMap closes a list opened with Begin and filled with Add when End is called
 * for its line. The CIndexerData functions cast a handle back to its record and report failure by
 * return value; their keyword cursor lives in the record, so callers reading the same record share
 * it.
 */
#include "libs/bookindex/ResultRecord.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string_view>

// A copied pmr container takes the default memory resource, so the copy's words and keywords do
// not depend on the source's arena. The keyword cursor is not copied and starts at None.
ResultRecord::ResultRecord(const ResultRecord& other)
    : id(other.id), pages(other.pages), wordLine(other.wordLine), sku(other.sku), hitCount(other.hitCount),
      score(other.score), lineOffset(other.lineOffset), matchedWords(other.matchedWords),
      matchedKeywords(other.matchedKeywords)
{
}

ResultRecord& ResultRecord::operator=(const ResultRecord& other)
{
    if (this != &other) {
        id = other.id;
        pages = other.pages;
        wordLine = other.wordLine;
        sku = other.sku;
        hitCount = other.hitCount;
        score = other.score;
        lineOffset = other.lineOffset;
        matchedWords = other.matchedWords;
        matchedKeywords = other.matchedKeywords;
        // The cursor's key belonged to the replaced keywords, so iteration starts over.
        keywordCursor = Cursor::None;
        keywordCursorKey.clear();
    }
    return *this;
}

// The records of one search share an arena that starts in a buffer kept by the map, so that a
// search of the usual size allocates nothing.
struct ResultMap::Store {
    Store(std::byte* buffer, size_t size, std::pmr::memory_resource* upstream) : arena(buffer, size, upstream) {}
    // Must stay the first member: records and index draw on the arena, and members are destroyed
    // in reverse order, so it outlives them both.
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::deque<ResultRecord> records{&arena};
    std::pmr::unordered_map<uint32_t, ResultRecord*> index{&arena};
};

// The buffer is left unwritten: a search touches only the part its records use.
ResultMap::ResultMap(std::pmr::memory_resource* memory)
    : m_memory(memory), m_buffer(static_cast<std::byte*>(memory->allocate(kBufferSize, alignof(std::max_align_t))))
{
    // No destructor runs for an object whose constructor throws, so the buffer is returned here.
    try {
        m_store = std::make_unique<Store>(m_buffer, kBufferSize, m_memory);
    } catch (...) {
        m_memory->deallocate(m_buffer, kBufferSize, alignof(std::max_align_t));
        throw;
    }
}

ResultMap::~ResultMap()
{
    m_store.reset();
    m_memory->deallocate(m_buffer, kBufferSize, alignof(std::max_align_t));
}

ResultRecord* ResultMap::Find(uint32_t id)
{
    auto it = m_store->index.find(id);
    return it == m_store->index.end() ? nullptr : it->second;
}

ResultRecord& ResultMap::operator[](uint32_t id)
{
    // The slot is made first and filled afterwards. If creating the record throws, the slot is
    // removed again; otherwise Find would give null for an id that count reports as present.
    auto [it, inserted] = m_store->index.try_emplace(id, nullptr);
    if (inserted) {
        try {
            m_store->records.emplace_back(&m_store->arena);
        } catch (...) {
            m_store->index.erase(it);
            throw;
        }
        it->second = &m_store->records.back();
        it->second->id = id;
    }
    return *it->second;
}

ResultRecord& ResultMap::at(uint32_t id)
{
    ResultRecord* record = Find(id);
    if (record == nullptr) throw std::out_of_range("no result record");
    return *record;
}

size_t ResultMap::count(uint32_t id) const { return m_store->index.count(id); }
size_t ResultMap::size() const { return m_store->index.size(); }
// The record itself stays in the deque, so pointers to it still work and its memory is held until
// clear(). Using the id again through operator[] creates a new, empty record.
void ResultMap::erase(uint32_t id) { m_store->index.erase(id); }

void ResultMap::clear()
{
    // Tests records, not index: once its ids are erased the index is empty while the arena is
    // still in use.
    if (m_store->records.empty()) return;
    // The old store must be gone before the new one is built, as both start in the same buffer.
    m_store.reset();
    m_store = std::make_unique<Store>(m_buffer, kBufferSize, m_memory);
}

std::vector<ResultRecord*> ResultMap::ById() const
{
    std::vector<ResultRecord*> records;
    records.reserve(m_store->index.size());
    for (const auto& [id, record] : m_store->index) {
        (void)id;
        records.push_back(record);
    }
    std::sort(records.begin(), records.end(), [](const ResultRecord* a, const ResultRecord* b) { return a->id < b->id; });
    return records;
}

void MergedLinesMap::End(uint32_t line)
{
    auto first = m_values.begin() + m_building;
    // With less_equal, equal neighbours count as unsorted, so a strictly ascending list passes
    // untouched: 3, 5, 9 is left alone, while 3, 5, 5 is sorted and cut to 3, 5.
    if (!std::is_sorted(first, m_values.end(), std::less_equal<uint32_t>())) {
        std::sort(first, m_values.end());
        m_values.erase(std::unique(first, m_values.end()), m_values.end());
    }
    bool inserted = false;
    // A line ended before keeps its index and gets the new range; its old values stay in the array
    // unreferenced. With m_building 4 and 7 values in all, the range is 4 to 7, end excluded.
    uint32_t& range = m_lines.Insert(line, static_cast<uint32_t>(m_ranges.size()), inserted);
    if (inserted) m_ranges.emplace_back(m_building, static_cast<uint32_t>(m_values.size()));
    else m_ranges[range] = {m_building, static_cast<uint32_t>(m_values.size())};
}

std::vector<uint32_t> MergedLinesMap::at(uint32_t line) const
{
    uint32_t first = 0, end = 0;
    if (!Range(line, first, end)) throw std::out_of_range("line not merged");
    return std::vector<uint32_t>(m_values.begin() + first, m_values.begin() + end);
}

namespace BookIndex {

namespace {
ResultRecord* Record(void* handle) { return static_cast<ResultRecord*>(handle); }

template <typename Work>
long GuardedRecord(void* handle, Work&& work)
{
    // Answered before work runs, so the caller's output arguments stay untouched.
    if (handle == nullptr) return E_HANDLE;
    try {
        return work(*Record(handle));
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Moves the cursor to the keyword and copies it out. The cursor keeps the key's text instead of an
// iterator, so GetNextKeyword can go on even if that keyword has been removed from the map.
long Hand(ResultRecord& r, ResultRecord::Keywords::const_iterator it, std::string& keyword, unsigned long& lineOffset)
{
    r.keywordCursor = ResultRecord::Cursor::At;
    r.keywordCursorKey.assign(it->first.data(), it->first.size());
    keyword.assign(it->first.data(), it->first.size());
    lineOffset = it->second;
    return S_OK;
}
} // namespace

unsigned long CIndexerData::GetIdValue(void* handle) { return handle ? Record(handle)->id : 0; }
bool CIndexerData::IsSkuNumber(void* handle) { return handle ? Record(handle)->sku : false; }
int CIndexerData::GetHitCount(void* handle) { return handle ? Record(handle)->hitCount : -1; }
int CIndexerData::GetScore(void* handle) { return handle ? Record(handle)->score : -1; }

int CIndexerData::GetPageCount(void* handle)
{
    if (handle == nullptr) return -1;
    try {
        return Record(handle)->pages.Count();
    } catch (...) {
        return -1;
    }
}

long CIndexerData::GetFirstPage(void* handle, unsigned long& page, int& mark)
{
    return GuardedRecord(handle, [&](ResultRecord& r) { return r.pages.First(page, mark); });
}

long CIndexerData::GetNextPage(void* handle, unsigned long& page, int& mark)
{
    return GuardedRecord(handle, [&](ResultRecord& r) { return r.pages.Next(page, mark); });
}

long CIndexerData::GetPage(void* handle, int n, unsigned long& page, int& mark)
{
    return GuardedRecord(handle, [&](ResultRecord& r) { return r.pages.Nth(n, page, mark); });
}

long CIndexerData::ResetPagePostion(void* handle)
{
    return GuardedRecord(handle, [&](ResultRecord& r) { return r.pages.ResetPosition(); });
}

long CIndexerData::GetPageSetString(void* handle, std::string& text)
{
    return GuardedRecord(handle, [&](ResultRecord& r) { return FormatPageSet(r.pages, text); });
}

int CIndexerData::GetKeywordCount(void* handle)
{
    return handle ? static_cast<int>(Record(handle)->matchedKeywords.size()) : -1;
}

long CIndexerData::GetFirstKeyword(void* handle, std::string& keyword, unsigned long& lineOffset)
{
    return GuardedRecord(handle, [&](ResultRecord& r) -> long {
        if (r.matchedKeywords.empty()) return E_POINTER;
        return Hand(r, r.matchedKeywords.begin(), keyword, lineOffset);
    });
}

long CIndexerData::GetNextKeyword(void* handle, std::string& keyword, unsigned long& lineOffset)
{
    return GuardedRecord(handle, [&](ResultRecord& r) -> long {
        // Without a position this acts as GetFirstKeyword. With keywords a and b, four calls after
        // a reset give a, b, E_POINTER, E_POINTER.
        if (r.keywordCursor == ResultRecord::Cursor::None) {
            if (r.matchedKeywords.empty()) return E_POINTER;
            return Hand(r, r.matchedKeywords.begin(), keyword, lineOffset);
        }
        if (r.keywordCursor == ResultRecord::Cursor::End) return E_POINTER;
        auto it = r.matchedKeywords.upper_bound(std::string_view(r.keywordCursorKey));
        if (it == r.matchedKeywords.end()) {
            r.keywordCursor = ResultRecord::Cursor::End;
            return E_POINTER;
        }
        return Hand(r, it, keyword, lineOffset);
    });
}

long CIndexerData::GetKeyword(void* handle, int n, std::string& keyword, unsigned long& lineOffset)
{
    return GuardedRecord(handle, [&](ResultRecord& r) -> long {
        // With two keywords, n = 2 is refused and the cursor stays put. The sign is tested first
        // because a negative n would become a huge size_t.
        if (n < 0 || static_cast<size_t>(n) >= r.matchedKeywords.size()) return E_INVALIDARG;
        return Hand(r, std::next(r.matchedKeywords.begin(), n), keyword, lineOffset);
    });
}

long CIndexerData::ResetKeywordPostion(void* handle)
{
    return GuardedRecord(handle, [&](ResultRecord& r) -> long {
        r.keywordCursor = ResultRecord::Cursor::None;
        r.keywordCursorKey.clear();
        return S_OK;
    });
}

} // namespace BookIndex
