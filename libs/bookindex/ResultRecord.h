// Result records of a keyword search and the exported accessors that read them through an
// opaque handle.
#pragma once

#include "libs/bookindex/PageSet.h"
#include "platform/base/base.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

// Filter asked for the ids of SKU lines; false refuses the id.
using IndexFilterProc = bool (*)(unsigned long id, long context);

struct ResultRecord {
    ResultRecord() = default;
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
    std::set<std::string> matchedWords;
    std::map<std::string, uint32_t> matchedKeywords;

    // Keyword cursor: none, on a keyword, or past the last.
    enum class Cursor { None, At, End };
    Cursor keywordCursor = Cursor::None;
    std::string keywordCursorKey;
};

using ResultMap = std::map<uint32_t, ResultRecord>;
// Line offset -> ids accepted from a keyword line, or the targets of a word line.
using MergedLinesMap = std::map<uint32_t, std::set<uint32_t>>;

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
