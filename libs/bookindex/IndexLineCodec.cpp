/*
 * Turns keyword index lines into bytes and back, and merges the lines a search hits into its
 * results. A line is built from its end: the tail (id records or target offsets) is encoded first,
 * because it seeds the key stream that scrambles the keyword, and the prefix comes last. Reading
 * mirrors this: TailBounds locates the tail from the stored keyword length, then the keyword is
 * unscrambled with it and the tail is parsed. Encoding and decoding are static and keep no state,
 * while MergeHitLine relies on exclusion sets that last from call to call until ClearSearchSets.
 */
#include "libs/bookindex/IndexLineCodec.h"

#include "libs/bookindex/IndexError.h"

#include <algorithm>
#include <array>

namespace {

using namespace IndexFormat;

// The scrambler works on the 254 byte values other than CR and LF, so that no stored
// keyword byte can take part in a CR LF pair. It shifts each byte along that alphabet by a
// key stream seeded from the line's tail. This hides keywords from a casual look at the
// file; it is not meant to protect them.
constexpr uint32_t kAlphabetSize = 254;

// Two inverse maps between byte values and positions in the 254-value alphabet. Bytes below 0x0A
// keep their value, 0x0B and 0x0C move down by one, and everything above 0x0D moves down by two,
// so 'A' (65) has index 63.
struct ScrambleTables {
    std::array<uint8_t, 256> indexOf{};
    std::array<uint8_t, kAlphabetSize> byteAt{};
    ScrambleTables()
    {
        uint32_t n = 0;
        for (uint32_t b = 0; b < 256; ++b) {
            if (b == 0x0D || b == 0x0A) {
                // Real indexes end at 253, so 0xFF can mark the two bytes that have no place in
                // the alphabet.
                indexOf[b] = 0xFF;
                continue;
            }
            indexOf[b] = static_cast<uint8_t>(n);
            byteAt[n] = static_cast<uint8_t>(b);
            ++n;
        }
    }
};

// Built once on first use, which C++ makes thread-safe for a local static, and only read
// afterwards.
const ScrambleTables& Tables()
{
    static const ScrambleTables tables;
    return tables;
}

constexpr uint32_t kSeedBytes = 32;

// Yields one shift from 0 to 253 per keyword byte, determined entirely by the tail. Writer and
// reader must pass the same tail bytes and length: changing a byte among the first 32 of a
// finished line's tail, or its length, makes the keyword unreadable.
class KeyStream {
public:
    KeyStream(const uint8_t* tail, uint32_t tailLength)
    {
        // The length goes into the seed, so tails that agree in their first 32 bytes but differ in
        // length still start differently. An empty tail is valid and reads no bytes.
        uint64_t h = 0xCBF29CE484222325ull ^ tailLength;
        const uint32_t n = tailLength < kSeedBytes ? tailLength : kSeedBytes;
        for (uint32_t i = 0; i < n; ++i) {
            h ^= tail[i];
            h *= 0x100000001B3ull;
        }
        m_state = h;
    }
    uint32_t Next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the upper bits because the low bits of a multiply-and-add generator modulo a power
        // of two repeat after short periods.
        return static_cast<uint32_t>((m_state >> 33) % kAlphabetSize);
    }

private:
    uint64_t m_state;
};

bool ValidMark(uint8_t mark) { return mark == 0x00 || mark == kRunStartMark || mark == kRunEndMark; }

// Gives +1 for a run start, -1 for a run end and 0 for a single page, so a running sum over one
// id's ascending items is 1 inside a run and 0 outside.
int32_t MarkValue(uint8_t mark)
{
    if (mark == kRunStartMark) return 1;
    if (mark == kRunEndMark) return -1;
    return 0;
}

// Writes a single page as one 4-byte item and a longer run as two, start and end. Pages must be at
// most 999999 to fit 3 packed bytes; EncodeIdRecords checks this beforehand.
void EmitRun(uint32_t first, uint32_t last, uint32_t& count, CGrowableBuffer& out)
{
    if (first == last) {
        out.AddByte(0x00);
        IndexLineCodec::PutPackedDecimal(first, 3, out);
        ++count;
    } else {
        out.AddByte(kRunStartMark);
        IndexLineCodec::PutPackedDecimal(first, 3, out);
        out.AddByte(kRunEndMark);
        IndexLineCodec::PutPackedDecimal(last, 3, out);
        count += 2;
    }
}

} // namespace

// High byte first: 497 in width 2 gives 01 F1. Bits above the width are dropped, and a width over
// 4 writes just 4 bytes.
void IndexLineCodec::PutBigEndian(uint32_t value, int width, CGrowableBuffer& out)
{
    if (width > 4) width = 4;
    for (int i = width - 1; i >= 0; --i) out.AddByte(static_cast<unsigned char>(value >> (8 * i)));
}

void IndexLineCodec::GetBigEndian(const uint8_t* bytes, uint32_t offset, int width, uint32_t& value)
{
    value = 0;
    if (width > 4) width = 4;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[offset + static_cast<uint32_t>(i)];
}

// Writes two decimal digits per byte, most significant pair first. Returns false before touching
// the buffer when the value needs more than width bytes.
bool IndexLineCodec::PutPackedDecimal(uint64_t value, int width, CGrowableBuffer& out)
{
    // Nine bytes is the widest case whose limit, 100 to the 9th or 10 to the 18th, still fits in
    // 64 bits.
    if (width < 1 || width > 9) return false;
    uint64_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 100;
    if (value > limit - 1) return false;
    unsigned char* block = out.GetBlockAtEnd(width, true);
    for (int i = width - 1; i >= 0; --i) {
        const uint32_t pair = static_cast<uint32_t>(value % 100);
        value /= 100;
        // The units digit sits in the high nibble and the tens digit in the low one, the reverse
        // of usual packed decimal: 1234 in width 2 is stored as 21 43.
        block[i] = static_cast<unsigned char>(((pair % 10) << 4) | (pair / 10));
    }
    return true;
}

// Reads pairs from the last byte backwards, undoing the nibble swap: 0x43 gives 4 + 3 * 10 = 34.
// Nibbles above 9 are not rejected, and a width below 1 gives 0.
void IndexLineCodec::GetPackedDecimal(uint64_t& value, int width, uint32_t offset, const uint8_t* bytes)
{
    value = 0;
    if (width < 1) return;
    uint64_t factor = 1;
    for (int i = width - 1; i >= 0; --i) {
        const uint8_t b = bytes[offset + static_cast<uint32_t>(i)];
        value += static_cast<uint64_t>((b >> 4) + (b & 0x0F) * 10) * factor;
        factor *= 100;
    }
}

// Five bytes can hold up to 9999999999, more than 32 bits, so larger values are capped at
// 0xFFFFFFFF instead of wrapping round to a plausible small offset.
uint32_t IndexLineCodec::GetPackedDecimal32(int width, uint32_t offset, const uint8_t* bytes)
{
    uint64_t value = 0;
    GetPackedDecimal(value, width, offset, bytes);
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Writes the first 6 of the 8 prefix bytes; the other two are the length field that
// ScrambleKeyword puts out. The word flag wins over sku, and a word line stores 0 as its user
// value.
void IndexLineCodec::EncodeLinePrefix(uint32_t userValue, bool sku, bool word, CGrowableBuffer& out)
{
    uint8_t flags = 0;
    if (word) flags = kWordLineFlag;
    else if (sku) flags = kSkuLineFlag;
    out.AddByte(flags);
    PutPackedDecimal(word ? 0 : userValue, 5, out);
}

namespace {

// Walks ascending pages as runs of consecutive numbers; emit(first, last) per run.
template <typename It, typename Emit>
void ForEachRun(It first, It last, Emit&& emit)
{
    bool inRun = false;
    uint32_t runFirst = 0, runLast = 0;
    for (; first != last; ++first) {
        const uint32_t page = *first;
        // Pages 3, 4, 5, 9 give emit(3, 5) and emit(9, 9). Input must be ascending and distinct,
        // since a repeated page would close the run and open a new one. The test against
        // 0xFFFFFFFF keeps runLast + 1 from wrapping to 0.
        if (inRun && runLast != 0xFFFFFFFFu && page == runLast + 1) {
            runLast = page;
            continue;
        }
        if (inRun) emit(runFirst, runLast);
        runFirst = runLast = page;
        inRun = true;
    }
    if (inRun) emit(runFirst, runLast);
}

// Must count as EmitRun writes, one item for a single page and two for a run, because the result
// becomes the count byte in front of the items.
template <typename It>
uint32_t CountItems(It first, It last)
{
    uint32_t count = 0;
    ForEachRun(first, last, [&](uint32_t a, uint32_t b) { count += a == b ? 1 : 2; });
    return count;
}

template <typename It>
uint32_t EncodeItems(It first, It last, CGrowableBuffer& out)
{
    uint32_t count = 0;
    ForEachRun(first, last, [&](uint32_t a, uint32_t b) { EmitRun(a, b, count, out); });
    return count;
}

} // namespace

uint32_t IndexLineCodec::CountPageItems(const std::set<uint32_t>& pages)
{
    return CountItems(pages.begin(), pages.end());
}

uint32_t IndexLineCodec::EncodePageItems(const std::set<uint32_t>& pages, CGrowableBuffer& out)
{
    return EncodeItems(pages.begin(), pages.end(), out);
}

uint32_t IndexLineCodec::CountPageItems(const uint32_t* pages, size_t count)
{
    return CountItems(pages, pages + count);
}

uint32_t IndexLineCodec::EncodePageItems(const uint32_t* pages, size_t count, CGrowableBuffer& out)
{
    return EncodeItems(pages, pages + count, out);
}

// For a word key the sets hold ordinals of keyword lines, which become file offsets here;
// otherwise each id becomes a count byte, the id and its page items. Records follow the map's
// ascending id order. A throw leaves the records already appended in out.
void IndexLineCodec::EncodeIdRecords(const IdPageTable& ids, bool word,
                                     const std::map<uint32_t, uint32_t>& ordinalOffsets, CGrowableBuffer& out)
{
    if (word) {
        for (const auto& [id, ordinals] : ids) {
            (void)id;
            for (uint32_t ordinal : ordinals) {
                auto it = ordinalOffsets.find(ordinal);
                // Each keyword line a word refers to needs its offset known by now, so keyword
                // lines have to be placed before the word lines that point at them.
                if (it == ordinalOffsets.end()) ThrowIndexError(E_UNEXPECTED);
                PutPackedDecimal(it->second, 5, out);
            }
        }
        return;
    }
    for (const auto& [id, pages] : ids) {
        // An id without pages would produce a count of 0, which IsWellFormedLine rejects.
        if (pages.empty()) continue;
        const uint32_t items = CountPageItems(pages);
        // The count is a single byte. The limit applies to items, not pages: 1 to 1000 is one run
        // and takes 2 items, while the odd pages 1 to 511 take 256 and fail.
        if (items > kMaxPageItems) ThrowIndexError(E_INVALIDARG);
        if (id > kMaxId) ThrowIndexError(E_INVALIDARG);
        for (uint32_t page : pages)
            if (page > kMaxPage) ThrowIndexError(E_INVALIDARG);
        out.AddByte(static_cast<unsigned char>(items));
        PutPackedDecimal(id, 4, out);
        EncodePageItems(pages, out);
    }
}

// Drops the separator and kind from the end of key and scrambles the rest. All bytes are checked
// before the first write, which is what lets a false return leave out unchanged.
bool IndexLineCodec::ScrambleKeyword(std::string_view key, CGrowableBuffer& out, const uint8_t* tail,
                                     uint32_t tailLength)
{
    if (key.size() < 3) return false;
    const uint32_t length = static_cast<uint32_t>(key.size() - 2);
    if (length > kMaxKeywordLength) return false;
    const auto& tables = Tables();
    for (uint32_t i = 0; i < length; ++i)
        if (tables.indexOf[static_cast<uint8_t>(key[i])] == 0xFF) return false;
    PutBigEndian(length, 2, out);
    unsigned char* block = out.GetBlockAtEnd(static_cast<int>(length), true);
    KeyStream stream(tail, tailLength);
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t index = tables.indexOf[static_cast<uint8_t>(key[i])];
        // With index 63 ('A') and shift 200, 263 % 254 = 9, so byte 0x09 is stored.
        block[i] = tables.byteAt[(index + stream.Next()) % kAlphabetSize];
    }
    return true;
}

// Has no range check, unlike PutPackedDecimal: digits beyond width are silently lost.
uint8_t* IndexLineCodec::PutPackedDecimalAt(uint64_t value, int width, uint8_t* out)
{
    for (int i = width - 1; i >= 0; --i) {
        const uint32_t pair = static_cast<uint32_t>(value % 100);
        value /= 100;
        out[i] = static_cast<uint8_t>(((pair % 10) << 4) | (pair / 10));
    }
    return out + width;
}

// Must produce the same bytes as EmitRun. The caller needs 4 bytes of room for each item that
// CountPageItems reports.
uint8_t* IndexLineCodec::EncodePageItemsAt(const uint32_t* pages, size_t count, uint8_t* out)
{
    ForEachRun(pages, pages + count, [&](uint32_t first, uint32_t last) {
        if (first == last) {
            *out++ = 0x00;
            out = PutPackedDecimalAt(first, 3, out);
        } else {
            *out++ = kRunStartMark;
            out = PutPackedDecimalAt(first, 3, out);
            *out++ = kRunEndMark;
            out = PutPackedDecimalAt(last, 3, out);
        }
    });
    return out;
}

// Has to stay byte for byte equal to ScrambleKeyword, including the big-endian length field, since
// Unscramble reads the output of both.
uint8_t* IndexLineCodec::ScrambleKeywordAt(std::string_view key, uint8_t* out, const uint8_t* tail, uint32_t tailLength)
{
    if (key.size() < 3) return nullptr;
    const uint32_t length = static_cast<uint32_t>(key.size() - 2);
    if (length > kMaxKeywordLength) return nullptr;
    const auto& tables = Tables();
    for (uint32_t i = 0; i < length; ++i)
        if (tables.indexOf[static_cast<uint8_t>(key[i])] == 0xFF) return nullptr;
    out[0] = static_cast<uint8_t>(length >> 8);
    out[1] = static_cast<uint8_t>(length);
    out += 2;
    KeyStream stream(tail, tailLength);
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t index = tables.indexOf[static_cast<uint8_t>(key[i])];
        out[i] = tables.byteAt[(index + stream.Next()) % kAlphabetSize];
    }
    return out + length;
}

// Subtracts the shifts that scrambling added; kAlphabetSize is added first so the unsigned
// difference cannot go below zero. Index 9 with shift 200 gives (9 + 254 - 200) % 254 = 63, which
// is 'A' again.
void IndexLineCodec::Unscramble(const uint8_t* scrambled, uint32_t length, const uint8_t* tail,
                                uint32_t tailLength, std::string& out)
{
    const auto& tables = Tables();
    out.resize(length);
    KeyStream stream(tail, tailLength);
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = scrambled[i];
        const uint32_t shift = stream.Next();
        const uint32_t index = tables.indexOf[b];
        // CR and LF never come out of the scrambler; a damaged file keeps them as they are.
        out[i] = static_cast<char>(index == 0xFF ? b : tables.byteAt[(index + kAlphabetSize - shift) % kAlphabetSize]);
    }
}

// With p = 100, a 5-byte keyword and one id with one page item, the tail is 113 to 121, CR is at
// 122 and LF at 123, so tailStart is 113 and tailEnd 122. An empty tail passes, with both values
// equal.
void IndexLineCodec::TailBounds(const uint8_t* bytes, uint32_t p, uint32_t e, uint32_t& tailStart,
                                uint32_t& tailEnd)
{
    // The line is p .. e with CR at e - 1 and LF at e.
    if (e < p + kLinePrefixSize + 1) ThrowIndexError(E_ABORT);
    uint32_t length = 0;
    GetBigEndian(bytes, p + 6, 2, length);
    // Added in 64 bits so that a damaged length near the top of the 32-bit range cannot wrap and
    // pass the check below.
    const uint64_t start = static_cast<uint64_t>(p) + kLinePrefixSize + length;
    if (start > e - 1) ThrowIndexError(E_ABORT);
    tailStart = static_cast<uint32_t>(start);
    tailEnd = e - 1;
}

void IndexLineCodec::ReadStoredKeyword(const uint8_t* bytes, uint32_t p, uint32_t e, std::string& keyword)
{
    uint32_t tailStart = 0, tailEnd = 0;
    TailBounds(bytes, p, e, tailStart, tailEnd);
    Unscramble(bytes + p + kLinePrefixSize, tailStart - p - kLinePrefixSize, bytes + tailStart,
               tailEnd - tailStart, keyword);
}

void IndexLineCodec::ReadStoredKeywordPrefix(const uint8_t* bytes, uint32_t p, uint32_t e, uint32_t n,
                                             std::string& prefix, uint32_t& length)
{
    uint32_t tailStart = 0, tailEnd = 0;
    TailBounds(bytes, p, e, tailStart, tailEnd);
    length = tailStart - p - kLinePrefixSize;
    // The key stream runs from the first byte, so a prefix decodes on its own.
    Unscramble(bytes + p + kLinePrefixSize, length < n ? length : n, bytes + tailStart, tailEnd - tailStart, prefix);
}

// Tests offset > end first, because end - offset is unsigned and would otherwise wrap to a huge
// size.
uint32_t IndexLineCodec::ReadIdHeader(const uint8_t* bytes, uint32_t offset, uint32_t end, uint32_t& count,
                                      uint32_t& id)
{
    if (offset > end || end - offset < kIdHeaderSize) ThrowIndexError(E_ABORT);
    count = bytes[offset];
    id = GetPackedDecimal32(4, offset + 1, bytes);
    return offset + kIdHeaderSize;
}

// Each page maps to its MarkValue; if a page occurs twice, the later mark replaces the earlier
// one.
uint32_t IndexLineCodec::ReadPageItems(const uint8_t* bytes, uint32_t offset, uint32_t end, uint32_t count,
                                       PageMap& pages)
{
    // Dividing the space left avoids the overflow that multiplying a large count by the item size
    // could cause.
    if (offset > end || (end - offset) / kPageItemSize < count) ThrowIndexError(E_ABORT);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t mark = bytes[offset];
        if (!ValidMark(mark)) ThrowIndexError(E_ABORT);
        pages[GetPackedDecimal32(3, offset + 1, bytes)] = MarkValue(mark);
        offset += kPageItemSize;
    }
    return offset;
}

// Fills every field of line, so one object can be reused for many lines. The order matters: the
// flags decide whether the tail is parsed as targets or as id records.
void IndexLineCodec::ReadLine(const uint8_t* bytes, uint32_t p, uint32_t e, DecodedIndexLine& line)
{
    uint32_t tailStart = 0, tailEnd = 0;
    TailBounds(bytes, p, e, tailStart, tailEnd);
    line.offset = p;
    line.flags = bytes[p];
    line.wordLine = (line.flags & kWordLineFlag) != 0;
    line.skuLine = !line.wordLine && (line.flags & kSkuLineFlag) != 0;
    line.userValue = GetPackedDecimal32(5, p + 1, bytes);
    Unscramble(bytes + p + kLinePrefixSize, tailStart - p - kLinePrefixSize, bytes + tailStart,
               tailEnd - tailStart, line.keyword);
    // Only this decoded form shows ':'; ReadStoredKeyword keeps 0x02, because searches compare the
    // bytes as stored.
    for (char& c : line.keyword)
        if (c == kColonStandIn) c = ':';
    line.ids.clear();
    line.targets.clear();

    uint32_t pos = tailStart;
    if (line.wordLine) {
        if ((tailEnd - tailStart) % kTargetSize != 0) ThrowIndexError(E_ABORT);
        for (; pos < tailEnd; pos += kTargetSize) line.targets.insert(GetPackedDecimal32(5, pos, bytes));
        return;
    }
    while (pos < tailEnd) {
        uint32_t count = 0, id = 0;
        pos = ReadIdHeader(bytes, pos, tailEnd, count, id);
        IndexLineId entry;
        entry.id = id;
        entry.sku = line.skuLine;
        pos = ReadPageItems(bytes, pos, tailEnd, count, entry.pages);
        line.ids.push_back(std::move(entry));
    }
}

// Returns false where the readers throw, and is stricter: flags must be exactly one of the three
// values, CR and LF must be in place, and an id needs at least one page item. Decimal digits and
// the keyword's content are not looked at. A word line may have no targets.
bool IndexLineCodec::IsWellFormedLine(const uint8_t* bytes, uint32_t p, uint32_t e)
{
    if (e < p + kLinePrefixSize + 1 || bytes[e] != 0x0A || bytes[e - 1] != 0x0D) return false;
    const uint8_t flags = bytes[p];
    if (flags != 0x00 && flags != kSkuLineFlag && flags != kWordLineFlag) return false;
    uint32_t length = 0;
    GetBigEndian(bytes, p + 6, 2, length);
    const uint64_t tailStart64 = static_cast<uint64_t>(p) + kLinePrefixSize + length;
    if (tailStart64 > e - 1) return false;
    const uint32_t tailEnd = e - 1;
    uint32_t pos = static_cast<uint32_t>(tailStart64);
    if (flags == kWordLineFlag) return (tailEnd - pos) % kTargetSize == 0;
    if (pos == tailEnd) return false; // a keyword line holds at least one id
    while (pos < tailEnd) {
        if (tailEnd - pos < kIdHeaderSize) return false;
        const uint32_t count = bytes[pos];
        if (count == 0) return false;
        pos += kIdHeaderSize;
        if ((tailEnd - pos) / kPageItemSize < count) return false;
        for (uint32_t i = 0; i < count; ++i, pos += kPageItemSize)
            if (!ValidMark(bytes[pos])) return false;
    }
    return true;
}

// ---- search time ------------------------------------------------------------------------

void IndexLineCodec::SetFilter(IndexFilterProc filter, long context)
{
    m_filter = filter;
    m_filterContext = context;
}

// Call between searches, or ids and lines excluded by one search stay hidden in the next. The
// filter is kept.
void IndexLineCodec::ClearSearchSets()
{
    m_excludedLines.clear();
    m_excludedIds.clear();
}

// Ids of an excluded line go into m_excludedIds and are then skipped on later lines. Ids already
// in results are not removed, so excluding lines must be merged before the including ones.
// wordLine and sku are set on every normal return.
bool IndexLineCodec::MergeHitLine(const uint8_t* bytes, uint32_t p, uint32_t e, ResultMap& results,
                                  MergedLinesMap& merged, bool excluded, bool restrict, bool& wordLine, bool& sku)
{
    const uint8_t flags = bytes[p];
    uint32_t tailStart = 0, tailEnd = 0;
    TailBounds(bytes, p, e, tailStart, tailEnd);

    if (flags & kWordLineFlag) {
        wordLine = true;
        sku = false;
        if (m_excludedLines.Contains(p)) return true;
        // An excluded word line still has its targets listed in merged and returns false, unlike
        // an excluded keyword line, which returns true.
        if (excluded) m_excludedLines.Add(p);
        if (merged.count(p)) return false;
        if ((tailEnd - tailStart) % kTargetSize != 0) ThrowIndexError(E_ABORT);
        if (tailEnd == tailStart) return false;
        merged.Begin();
        for (uint32_t pos = tailStart; pos < tailEnd; pos += kTargetSize) merged.Add(GetPackedDecimal32(5, pos, bytes));
        merged.End(p);
        return false;
    }

    wordLine = false;
    sku = (flags & kSkuLineFlag) != 0;
    if (m_excludedLines.Contains(p)) return true;
    if (excluded) m_excludedLines.Add(p);
    // A line reached a second time in a search has its pages in results already, so it is not
    // merged again.
    if (merged.count(p)) return false;
    const bool filtering = sku && m_filter != nullptr;

    bool accepted = false;
    uint32_t pos = tailStart;
    while (pos < tailEnd) {
        uint32_t count = 0, id = 0;
        pos = ReadIdHeader(bytes, pos, tailEnd, count, id);
        if ((tailEnd - pos) / kPageItemSize < count) ThrowIndexError(E_ABORT);
        const uint32_t next = pos + count * kPageItemSize;
        const bool ok = filtering ? m_filter(id, m_filterContext) : true;
        if (excluded || !ok) {
            // An id the filter rejects is treated like one from an excluded line, and later lines
            // skip it even if they are not SKU lines.
            m_excludedIds.Add(id);
            pos = next;
            continue;
        }
        // Begin waits for the first accepted id, so a line whose ids are all refused leaves no
        // entry in merged.
        if (!accepted) merged.Begin();
        accepted = true;
        merged.Add(id);
        // The id is already listed in merged at this point; exclusion only keeps it from getting a
        // result record or more pages.
        if (m_excludedIds.Contains(id)) {
            pos = next;
            continue;
        }
        // With restrict, pages are added only to ids that earlier lines brought in; without it, a
        // missing record is created.
        ResultRecord* record = restrict ? results.Find(id) : &results[id];
        if (record == nullptr) {
            pos = next;
            continue;
        }
        for (; pos < next; pos += kPageItemSize) {
            const uint8_t mark = bytes[pos];
            if (!ValidMark(mark)) ThrowIndexError(E_ABORT);
            record->pages.MergePage(GetPackedDecimal32(3, pos + 1, bytes), MarkValue(mark));
        }
        // When several lines share an id, their pages accumulate but the offset and sku flag are
        // those of the line merged last.
        record->lineOffset = p;
        record->id = id;
        record->wordLine = false;
        record->sku = sku;
    }
    if (accepted) merged.End(p);
    if (excluded) return true;
    return !accepted;
}
