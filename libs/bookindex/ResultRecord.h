// Result records of a keyword search and the exported accessors that read them through an
// opaque handle.
#pragma once

#include "libs/bookindex/FlatTables.h"
#include "libs/bookindex/PageSet.h"
#include "platform/base/base.h"

#include <cstdint>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// Filter asked for the ids of SKU lines; false refuses the id.
using IndexFilterProc = bool (*)(unsigned long id, long context);

struct ResultRecord {
    using Words = std::pmr::set<std::pmr::string, std::less<>>;
    using Keywords = std::pmr::map<std::pmr::string, uint32_t, std::less<>>;

    // The record's sets and maps take their memory from the given resource.
    explicit ResultRecord(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : pages(memory), matchedWords(memory), matchedKeywords(memory)
    {
    }
    ResultRecord(const ResultRecord& other);
    ResultRecord& operator=(const ResultRecord& other);
    virtual ~ResultRecord() = default;

    uint32_t id = 0;
    CPageSet pages;
    bool wordLine = false;
    bool sku = false;
    int32_t hitCount = 0;
    int32_t score = 0;
    uint32_t lineOffset = 0;
    Words matchedWords;
    Keywords matchedKeywords;

    // Keyword cursor: none, on a keyword, or past the last.
    enum class Cursor { None, At, End };
    Cursor keywordCursor = Cursor::None;
    std::string keywordCursorKey;
};

// The records of one search, by id. Records are kept in blocks and found through an index;
// a record's address stays fixed until the map is cleared.
class ResultMap {
public:
    // The records' memory comes from the given resource.
    explicit ResultMap(std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    ~ResultMap();
    ResultMap(const ResultMap&) = delete;
    ResultMap& operator=(const ResultMap&) = delete;

    ResultRecord* Find(uint32_t id);
    // The record of the id, created empty when there is none.
    ResultRecord& operator[](uint32_t id);
    ResultRecord& at(uint32_t id);
    size_t count(uint32_t id) const;
    size_t size() const;
    bool empty() const { return size() == 0; }
    void erase(uint32_t id);
    // Destroys every record at once (they share one arena).
    void clear();
    // The live records in ascending id order.
    std::vector<ResultRecord*> ById() const;

private:
    struct Store;
    static constexpr size_t kBufferSize = 512 * 1024;
    std::pmr::memory_resource* m_memory;
    std::byte* m_buffer;
    std::unique_ptr<Store> m_store;
};

// Lines merged by one search: for a keyword line the ids accepted from it, for a word line
// its targets; each list ascending and without repeats, written once per line. The lists
// lie end to end in one array.
class MergedLinesMap {
public:
    bool count(uint32_t line) const { return m_lines.Contains(line); }
    size_t size() const { return m_lines.size(); }
    void clear()
    {
        m_lines.clear();
        m_ranges.clear();
        m_values.clear();
    }
    // Building one line's list.
    void Begin() { m_building = static_cast<uint32_t>(m_values.size()); }
    void Add(uint32_t value) { m_values.push_back(value); }
    void End(uint32_t line);
    // The line's list as a range of positions; values are read with Value(i), which stays
    // valid while further lines are added.
    bool Range(uint32_t line, uint32_t& first, uint32_t& end) const
    {
        const uint32_t range = m_lines.Find(line);
        if (range == FlatMap32::kNone) return false;
        first = m_ranges[range].first;
        end = m_ranges[range].second;
        return true;
    }
    uint32_t Value(uint32_t i) const { return m_values[i]; }
    std::vector<uint32_t> at(uint32_t line) const;

private:
    FlatMap32 m_lines; // line -> index into m_ranges
    std::vector<std::pair<uint32_t, uint32_t>> m_ranges;
    std::vector<uint32_t> m_values;
    uint32_t m_building = 0;
};

namespace BookIndex {

class CIndexerData {
public:
    static unsigned long GetIdValue(void* handle);
    static bool IsSkuNumber(void* handle);
    static int GetHitCount(void* handle);
    static int GetScore(void* handle);
    static int GetPageCount(void* handle);
    static long GetFirstPage(void* handle, unsigned long& page, int& mark);
    static long GetNextPage(void* handle, unsigned long& page, int& mark);
    static long GetPage(void* handle, int n, unsigned long& page, int& mark);
    static long ResetPagePostion(void* handle);
    static long GetPageSetString(void* handle, std::string& text);
    static int GetKeywordCount(void* handle);
    static long GetFirstKeyword(void* handle, std::string& keyword, unsigned long& lineOffset);
    static long GetNextKeyword(void* handle, std::string& keyword, unsigned long& lineOffset);
    static long GetKeyword(void* handle, int n, std::string& keyword, unsigned long& lineOffset);
    static long ResetKeywordPostion(void* handle);
};

} // namespace BookIndex
