// Encoding and decoding of keyword index lines, shared by the index writer and the reader.
//
// A line: flags (0x80 word line, 0x40 SKU line, 0x00 bookmark line), a 5-byte packed-decimal
// user value, the keyword length (2 bytes, big-endian), the scrambled keyword, the tail
// (id records or word-line target offsets) and CR LF.
#pragma once

#include "libs/bookindex/FlatTables.h"
#include "libs/bookindex/PageSet.h"
#include "libs/bookindex/ResultRecord.h"
#include "libs/commonutil/GrowableBuffer.h"
#include "platform/base/base.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// id -> pages of that id (for a word key: id 0 -> ordinals of keyword lines).
using IdPageTable = std::map<uint32_t, std::set<uint32_t>>;

namespace IndexFormat {
constexpr uint8_t kWordLineFlag = 0x80;
constexpr uint8_t kSkuLineFlag = 0x40;
constexpr uint8_t kRunStartMark = 0x80;
constexpr uint8_t kRunEndMark = 0x40;
constexpr uint16_t kHeaderSize = 16;
constexpr uint16_t kVersion = 1011;
constexpr uint32_t kMaxKeywordLength = 497;
constexpr uint32_t kMaxId = 99999999;
constexpr uint32_t kMaxPage = 999999;
constexpr uint32_t kMaxPageItems = 255;
constexpr uint32_t kLinePrefixSize = 8;  // flags, user value, keyword length
constexpr uint32_t kIdHeaderSize = 5;    // count byte and 4-byte id
constexpr uint32_t kPageItemSize = 4;    // mark byte and 3-byte page
constexpr uint32_t kTargetSize = 5;      // word-line target offset
constexpr char kKeySeparator = '\x01';
constexpr char kSkuKind = '0';
constexpr char kBookmarkKind = '1';
constexpr char kWordKind = '2';
constexpr char kColonStandIn = '\x02';
} // namespace IndexFormat

// One id of a decoded keyword line.
struct IndexLineId {
    uint32_t id = 0;
    bool sku = false;
    PageMap pages;
};

// One decoded index line.
struct DecodedIndexLine {
    uint32_t offset = 0;
    uint8_t flags = 0;
    bool wordLine = false;
    bool skuLine = false;
    uint32_t userValue = 0;
    std::string keyword; // 0x02 shown as ':'
    std::vector<IndexLineId> ids;  // keyword lines, ascending as stored
    std::set<uint32_t> targets;    // word lines
};

class IndexLineCodec {
public:
    IndexLineCodec() = default;
    virtual ~IndexLineCodec() = default;

    // Number encodings.
    static void PutBigEndian(uint32_t value, int width, CGrowableBuffer& out);
    static void GetBigEndian(const uint8_t* bytes, uint32_t offset, int width, uint32_t& value);
    static bool PutPackedDecimal(uint64_t value, int width, CGrowableBuffer& out);
    static void GetPackedDecimal(uint64_t& value, int width, uint32_t offset, const uint8_t* bytes);
    static uint32_t GetPackedDecimal32(int width, uint32_t offset, const uint8_t* bytes);

    // Writing (in this order for each line: tail, keyword, prefix).
    static void EncodeLinePrefix(uint32_t userValue, bool sku, bool word, CGrowableBuffer& out);
    // Id records of a keyword line, or the target offsets of a word line (ordinal ->
    // offset). Throws E_INVALIDARG when an id has more than 255 page items.
    static void EncodeIdRecords(const IdPageTable& ids, bool word,
                                const std::map<uint32_t, uint32_t>& ordinalOffsets, CGrowableBuffer& out);
    static uint32_t EncodePageItems(const std::set<uint32_t>& pages, CGrowableBuffer& out);
    static uint32_t CountPageItems(const std::set<uint32_t>& pages);
    // The same over ascending, distinct pages in an array.
    static uint32_t EncodePageItems(const uint32_t* pages, size_t count, CGrowableBuffer& out);
    static uint32_t CountPageItems(const uint32_t* pages, size_t count);
    // key = keyword + 0x01 + kind. Appends the length field and the scrambled keyword;
    // false and nothing appended when the keyword is empty, longer than 497 bytes or holds
    // CR or LF.
    static bool ScrambleKeyword(std::string_view key, CGrowableBuffer& out, const uint8_t* tail,
                                uint32_t tailLength);
    // The same three writes into bytes the caller has made room for; each returns the end of
    // what it wrote. PutPackedDecimalAt takes a value that fits width; ScrambleKeywordAt
    // writes 2 + key.size() - 2 bytes and returns nullptr (nothing checked written) where
    // ScrambleKeyword returns false.
    static uint8_t* PutPackedDecimalAt(uint64_t value, int width, uint8_t* out);
    static uint8_t* EncodePageItemsAt(const uint32_t* pages, size_t count, uint8_t* out);
    static uint8_t* ScrambleKeywordAt(std::string_view key, uint8_t* out, const uint8_t* tail, uint32_t tailLength);

    // Reading. Every read stays inside the line [p, e] (e = offset of the line's LF) and
    // throws E_ABORT when the line's own lengths and counts do not fit it.
    static void ReadLine(const uint8_t* bytes, uint32_t p, uint32_t e, DecodedIndexLine& line);
    // The stored keyword (0x02 kept), as the binary search compares it.
    static void ReadStoredKeyword(const uint8_t* bytes, uint32_t p, uint32_t e, std::string& keyword);
    // The first n bytes of the stored keyword (fewer when it is shorter) and its full length.
    static void ReadStoredKeywordPrefix(const uint8_t* bytes, uint32_t p, uint32_t e, uint32_t n, std::string& prefix,
                                        uint32_t& length);
    // Reads the count byte and the id at offset; returns offset + 5.
    static uint32_t ReadIdHeader(const uint8_t* bytes, uint32_t offset, uint32_t end, uint32_t& count,
                                 uint32_t& id);
    // Reads count page items into the map; returns the offset after them.
    static uint32_t ReadPageItems(const uint8_t* bytes, uint32_t offset, uint32_t end, uint32_t count,
                                  PageMap& pages);
    // Checks the structure of the line without decoding it (flags, lengths, counts, marks).
    static bool IsWellFormedLine(const uint8_t* bytes, uint32_t p, uint32_t e);
    // Checks a keyword line [p, e] as IsWellFormedLine does while calling record(offset) for
    // each of its id records, in order; false when the line is not a well-formed keyword line
    // (the records before the fault have been passed on).
    template <typename Record>
    static bool WalkKeywordLine(const uint8_t* bytes, uint32_t p, uint32_t e, Record&& record)
    {
        using namespace IndexFormat;
        if (e < p + kLinePrefixSize + 1 || bytes[e] != 0x0A || bytes[e - 1] != 0x0D) return false;
        if (bytes[p] != 0x00 && bytes[p] != kSkuLineFlag) return false;
        const uint64_t tailStart = static_cast<uint64_t>(p) + kLinePrefixSize + (uint32_t{bytes[p + 6]} << 8 | bytes[p + 7]);
        const uint32_t tailEnd = e - 1;
        if (tailStart >= tailEnd) return false; // a keyword line holds at least one id
        for (uint32_t pos = static_cast<uint32_t>(tailStart); pos < tailEnd;) {
            if (tailEnd - pos < kIdHeaderSize) return false;
            const uint32_t count = bytes[pos];
            if (count == 0 || (tailEnd - pos - kIdHeaderSize) / kPageItemSize < count) return false;
            for (uint32_t i = 0, mark = pos + kIdHeaderSize; i < count; ++i, mark += kPageItemSize)
                if (bytes[mark] != 0x00 && bytes[mark] != kRunStartMark && bytes[mark] != kRunEndMark) return false;
            record(pos);
            pos += kIdHeaderSize + kPageItemSize * count;
        }
        return true;
    }

    // The keyword unscrambled from its stored bytes with the line's tail.
    static void Unscramble(const uint8_t* scrambled, uint32_t length, const uint8_t* tail,
                           uint32_t tailLength, std::string& out);
    // Start and end (exclusive) of the tail of the line [p, e]; throws E_ABORT when the
    // keyword length runs past the line.
    static void TailBounds(const uint8_t* bytes, uint32_t p, uint32_t e, uint32_t& tailStart,
                           uint32_t& tailEnd);

    // ---- search time ----
    void SetFilter(IndexFilterProc filter, long context);
    void ClearSearchSets();
    // Merges the line [p, e] into the results; true when the caller is to skip the line.
    bool MergeHitLine(const uint8_t* bytes, uint32_t p, uint32_t e, ResultMap& results, MergedLinesMap& merged,
                      bool excluded, bool restrict, bool& wordLine, bool& sku);
    bool IsExcludedLine(uint32_t p) const { return m_excludedLines.Contains(p); }
    bool IsExcludedId(uint32_t id) const { return m_excludedIds.Contains(id); }

    // The 4-byte packed-decimal id of an id record.
    static uint32_t IdOfRecord(const uint8_t* record)
    {
        uint32_t value = 0;
        for (int i = 1; i <= 4; ++i) value = value * 100 + (record[i] >> 4) + (record[i] & 0x0F) * 10u;
        return value;
    }
    // The 5-byte packed-decimal target offset of a word line, as GetPackedDecimal32(5, ...) reads it.
    static uint32_t TargetOffsetAt(const uint8_t* target)
    {
        uint64_t value = 0;
        for (int i = 0; i < 5; ++i) value = value * 100 + (target[i] >> 4) + (target[i] & 0x0F) * 10u;
        return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    }

private:
    FlatMap32 m_excludedLines;
    FlatMap32 m_excludedIds;
    IndexFilterProc m_filter = nullptr;
    long m_filterContext = 0;
};
