#include "libs/bookindex/ResultRecord.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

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
        keywordCursor = Cursor::None;
        keywordCursorKey.clear();
    }
    return *this;
}

ResultRecord& ResultMap::operator[](uint32_t id)
{
    auto [it, inserted] = m_index.try_emplace(id, nullptr);
    if (inserted) {
        try {
            m_store.emplace_back();
        } catch (...) {
            m_index.erase(it);
            throw;
        }
        it->second = &m_store.back();
        it->second->id = id;
    }
    return *it->second;
}

ResultRecord& ResultMap::at(uint32_t id)
{
    auto it = m_index.find(id);
    if (it == m_index.end()) throw std::out_of_range("no result record");
    return *it->second;
}

void ResultMap::clear()
{
    m_index.clear();
    m_store.clear();
}

std::vector<ResultRecord*> ResultMap::ById() const
{
    std::vector<ResultRecord*> records;
    records.reserve(m_index.size());
    for (const auto& [id, record] : m_index) {
        (void)id;
        records.push_back(record);
    }
    std::sort(records.begin(), records.end(), [](const ResultRecord* a, const ResultRecord* b) { return a->id < b->id; });
    return records;
}

void MergedLinesMap::clear()
{
    m_lines.clear();
    m_values.clear();
}

void MergedLinesMap::End(uint32_t line)
{
    auto first = m_values.begin() + m_building;
    std::sort(first, m_values.end());
    m_values.erase(std::unique(first, m_values.end()), m_values.end());
    m_lines[line] = {m_building, static_cast<uint32_t>(m_values.size()) - m_building};
}

bool MergedLinesMap::Range(uint32_t line, uint32_t& first, uint32_t& end) const
{
    auto it = m_lines.find(line);
    if (it == m_lines.end()) return false;
    first = it->second.first;
    end = it->second.first + it->second.second;
    return true;
}

std::vector<uint32_t> MergedLinesMap::at(uint32_t line) const
{
    auto it = m_lines.find(line);
    if (it == m_lines.end()) throw std::out_of_range("line not merged");
    return std::vector<uint32_t>(m_values.begin() + it->second.first,
                                 m_values.begin() + it->second.first + it->second.second);
}

namespace BookIndex {

namespace {
ResultRecord* Record(void* handle) { return static_cast<ResultRecord*>(handle); }

template <typename Work>
long Guarded(void* handle, Work&& work)
{
    if (handle == nullptr) return E_HANDLE;
    try {
        return work(*Record(handle));
    } catch (...) {
        return E_UNEXPECTED;
    }
}

long Hand(ResultRecord& r, std::map<std::string, uint32_t>::const_iterator it, std::string& keyword,
          unsigned long& lineOffset)
{
    r.keywordCursor = ResultRecord::Cursor::At;
    r.keywordCursorKey = it->first;
    keyword = it->first;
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
    return Guarded(handle, [&](ResultRecord& r) { return r.pages.First(page, mark); });
}

long CIndexerData::GetNextPage(void* handle, unsigned long& page, int& mark)
{
    return Guarded(handle, [&](ResultRecord& r) { return r.pages.Next(page, mark); });
}

long CIndexerData::GetPage(void* handle, int n, unsigned long& page, int& mark)
{
    return Guarded(handle, [&](ResultRecord& r) { return r.pages.Nth(n, page, mark); });
}

long CIndexerData::ResetPagePostion(void* handle)
{
    return Guarded(handle, [&](ResultRecord& r) { return r.pages.ResetPosition(); });
}

long CIndexerData::GetPageSetString(void* handle, std::string& text)
{
    return Guarded(handle, [&](ResultRecord& r) { return FormatPageSet(r.pages, text); });
}

int CIndexerData::GetKeywordCount(void* handle)
{
    return handle ? static_cast<int>(Record(handle)->matchedKeywords.size()) : -1;
}

long CIndexerData::GetFirstKeyword(void* handle, std::string& keyword, unsigned long& lineOffset)
{
    return Guarded(handle, [&](ResultRecord& r) -> long {
        if (r.matchedKeywords.empty()) return E_POINTER;
        return Hand(r, r.matchedKeywords.begin(), keyword, lineOffset);
    });
}

long CIndexerData::GetNextKeyword(void* handle, std::string& keyword, unsigned long& lineOffset)
{
    return Guarded(handle, [&](ResultRecord& r) -> long {
        if (r.keywordCursor == ResultRecord::Cursor::None) {
            if (r.matchedKeywords.empty()) return E_POINTER;
            return Hand(r, r.matchedKeywords.begin(), keyword, lineOffset);
        }
        if (r.keywordCursor == ResultRecord::Cursor::End) return E_POINTER;
        auto it = r.matchedKeywords.upper_bound(r.keywordCursorKey);
        if (it == r.matchedKeywords.end()) {
            r.keywordCursor = ResultRecord::Cursor::End;
            return E_POINTER;
        }
        return Hand(r, it, keyword, lineOffset);
    });
}

long CIndexerData::GetKeyword(void* handle, int n, std::string& keyword, unsigned long& lineOffset)
{
    return Guarded(handle, [&](ResultRecord& r) -> long {
        if (n < 0 || static_cast<size_t>(n) >= r.matchedKeywords.size()) return E_INVALIDARG;
        return Hand(r, std::next(r.matchedKeywords.begin(), n), keyword, lineOffset);
    });
}

long CIndexerData::ResetKeywordPostion(void* handle)
{
    return Guarded(handle, [&](ResultRecord& r) -> long {
        r.keywordCursor = ResultRecord::Cursor::None;
        r.keywordCursorKey.clear();
        return S_OK;
    });
}

} // namespace BookIndex
