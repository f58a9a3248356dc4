#include "libs/bookindex/ResultRecord.h"

#include <iterator>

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
