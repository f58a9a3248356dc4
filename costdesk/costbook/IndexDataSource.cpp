/*
 * Supplies index entries by position, with a cache in the base source and a file-backed source for
 * the index stored inside a book. The base's GetEntry, and the previous and next searches built on
 * it, call the virtual-style ReadEntry once per position and keep the result. The in-book source
 * must be opened first; its text, lookup and find calls read records straight from the file and go
 * round the cache. Helpers here also turn page lists into numbers and back.
 */
#include "costdesk/costbook/IndexDataSource.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/paragraphs/DocumentServices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

// Compares at most n characters, treating a string that has ended as zero, so the shorter one
// sorts first. Bytes are compared unsigned, which puts accented characters after ASCII. With n = 0
// the result is always equal.
int CompareNoCaseN(const std::string& a, const std::string& b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = static_cast<unsigned char>(i < a.size() ? FoldAscii(a[i]) : '\0');
        const unsigned char cb = static_cast<unsigned char>(i < b.size() ? FoldAscii(b[i]) : '\0');
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == '\0') return 0;
    }
    return 0;
}

// ---- index records ----

std::string CIndexRecord::FormatKeyValue() const
{
    // Gives a tab, the text and the pages, such as "Doors: 12, 40" after the tab; without pages
    // the colon is left out too.
    return m_pages.empty() ? "\t" + m_text : "\t" + m_text + ": " + m_pages;
}

int CIndexRecord::GetPageCount() const
{
    if (m_pages.empty()) return 0;
    return static_cast<int>(std::count(m_pages.begin(), m_pages.end(), ',')) + 1;
}

std::vector<int> CIndexRecord::GetPageNumbers() const
{
    std::vector<int> pages;
    if (m_pages.empty()) return pages;
    size_t start = 0;
    for (;;) {
        const size_t comma = m_pages.find(", ", start);
        const std::string piece = m_pages.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // atoi stops at the first character that is no digit, so a range counts as its first page:
        // "12, 14-16" gives 12 and 14.
        pages.push_back(std::atoi(piece.c_str()));
        if (comma == std::string::npos) break;
        start = comma + 2;
    }
    return pages;
}

// ---- page-number set ----

void CPageNumberSet::Add(uint32_t page)
{
    // Pages out of range are dropped silently; zero is kept only when the set allows it.
    if (page == 0 && !m_allowZero) return;
    if (page > kLastPage) return;
    m_pages.insert(page);
}

void CPageNumberSet::AddFromText(const std::string& text)
{
    // Numbers saturate above the last page, so an overlong digit run is simply not a page.
    size_t i = 0;
    auto readNumber = [&](uint32_t& value) {
        value = 0;
        bool any = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[i] - '0'), kLastPage + 1);
            ++i;
            any = true;
        }
        return any;
    };
    while (i < text.size()) {
        uint32_t first = 0;
        if (!readNumber(first)) {
            ++i; // separators and anything else between numbers
            continue;
        }
        uint32_t last = 0;
        // "3-5, 9" adds 3, 4, 5 and 9. A dash with no number after it, as in "3-", adds just 3,
        // and a backward range such as "7-3" adds nothing. Clamping both ends first keeps a huge
        // range from looping past the last page.
        if (i < text.size() && text[i] == '-') {
            ++i;
            if (readNumber(last)) {
                const uint32_t from = std::max<uint32_t>(first, m_allowZero ? 0 : 1);
                const uint32_t to = std::min(last, kLastPage);
                for (uint32_t page = from; page <= to && from <= to; ++page) Add(page);
                continue;
            }
        }
        Add(first);
    }
}

// Joins runs of consecutive pages, so 3, 4, 5 and 9 give "3-5, 9". This relies on the set being
// walked in ascending order.
std::string CPageNumberSet::ToText() const
{
    std::string out;
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        const uint32_t first = *it;
        uint32_t last = first;
        ++it;
        while (it != m_pages.end() && *it == last + 1) last = *it++;
        if (!out.empty()) out += ", ";
        out += std::to_string(first);
        if (last != first) out += "-" + std::to_string(last);
    }
    return out;
}

// ---- source base ----

const CIndexRecord* CIndexDataSource::GetEntry(int position)
{
    if (position < 0 || position >= GetCount()) return nullptr;
    if (auto it = m_cache.find(position); it != m_cache.end()) return it->second.get();
    auto record = std::make_unique<CIndexRecord>();
    const bool shown = ReadEntry(*record, position);
    // A hidden entry is cached as null, so it is not read again. The cache owns the record, and
    // the returned pointer lasts only until that entry is forgotten or the cache is cleared.
    if (m_hideUnavailable && !shown) record.reset();
    return (m_cache[position] = std::move(record)).get();
}

void CIndexDataSource::Forget(int position)
{
    auto it = m_cache.find(position);
    // Null entries stay cached, as does a record whose own position differs from the one asked
    // for.
    if (it != m_cache.end() && it->second && it->second->m_position == position) m_cache.erase(it);
}

const CIndexRecord* CIndexDataSource::GetPrevEntry(int position)
{
    CWaitCursor wait;
    // A position past the end is pulled back to the count, so the search begins at the last entry:
    // 50 in a list of 10 starts at 9. Hidden entries are stepped over.
    for (int p = std::min(position, GetCount()) - 1; p >= 0; --p)
        if (const CIndexRecord* record = GetEntry(p)) return record;
    return nullptr;
}

const CIndexRecord* CIndexDataSource::GetNextEntry(int position)
{
    CWaitCursor wait;
    const int count = GetCount();
    // Any negative position starts the search at entry 0.
    for (int p = std::max(position, -1) + 1; p < count; ++p)
        if (const CIndexRecord* record = GetEntry(p)) return record;
    return nullptr;
}

void CIndexDataSource::SetDisplayFlags(bool showMarkers, bool filterOff)
{
    m_showMarkers = showMarkers;
    m_filterOff = filterOff;
}

// The base has no statistics: it returns false and leaves the arguments untouched.
bool CIndexDataSource::GetSearchStats(int&, int&, int&, int&) { return false; }

void CIndexDataSource::ClearCache()
{
    CWaitCursor wait;
    m_cache.clear();
}

// ---- in-book index ----

HRESULT CInBookIndexSource::Open(bool enciphered, CFile* file, uint32_t blockPosition, uint32_t count)
{
    m_enciphered = enciphered;
    // Entries are read through this pointer on demand, so the file must stay open for as long as
    // the source is used.
    m_file = file;
    m_blockPosition = blockPosition;
    // A header that claims more records than the file holds lists only those it holds.
    uint64_t fit = 0;
    try {
        const uint64_t length = file ? file->GetLength() : 0;
        // The length test comes first because the subtraction is unsigned and would wrap. If the
        // header claims 5000 records and there is room for 10, the count becomes 10; the INT32_MAX
        // limit below keeps positions within int.
        if (length >= m_blockPosition) fit = (length - m_blockPosition) / CIndexRecord::kStoredSize;
    } catch (const CFileException&) {
        fit = 0;
    }
    m_count = static_cast<uint32_t>(std::min<uint64_t>({count, fit, static_cast<uint64_t>(INT32_MAX)}));
    return S_OK;
}

// Returns true in every case, so GetEntry keeps even a record that could not be read; such a
// record has its position set and empty fields.
bool CInBookIndexSource::ReadEntry(CIndexRecord& record, int position)
{
    record = CIndexRecord();
    record.m_position = position;
    if (!m_file || position < 0) return true;
    const uint64_t offset = m_blockPosition + static_cast<uint64_t>(position) * CIndexRecord::kStoredSize;
    try {
        if (offset + CIndexRecord::kStoredSize > m_file->GetLength()) return true; // outside: empty
        uint8_t bytes[CIndexRecord::kStoredSize] = {};
        m_file->Seek(static_cast<LONGLONG>(offset), CFile::begin);
        const UINT got = m_file->Read(bytes, CIndexRecord::kStoredSize);
        auto field = [&](uint32_t start, uint32_t width) {
            // After a short read, a field that did not arrive whole comes back empty, while the
            // fields before it keep their text.
            if (got < start + width) return std::string();
            uint8_t* data = bytes + start;
            // Each field is deciphered by itself, in place and over its full width, before the
            // terminator is looked for.
            if (m_enciphered) DocumentCipher::DecryptBuffer(data, width);
            // Text that fills the whole width has no terminator, and the width then sets its
            // length.
            const void* end = std::memchr(data, 0, width);
            return std::string(reinterpret_cast<const char*>(data),
                               end ? static_cast<const uint8_t*>(end) - data : width);
        };
        record.m_key = field(0, CIndexRecord::kKeyWidth);
        record.m_text = field(CIndexRecord::kKeyWidth, CIndexRecord::kTextWidth);
        record.m_pages = field(CIndexRecord::kKeyWidth + CIndexRecord::kTextWidth, CIndexRecord::kPagesWidth);
    } catch (const CFileException&) {
        // A failed read leaves what was read.
    } catch (const CCipherException&) {
        // A field that does not decipher is not shown as text.
    }
    return true;
}

std::string CInBookIndexSource::GetEntryText(int position, int32_t& kind)
{
    CIndexRecord record;
    ReadEntry(record, position);
    kind = kKeywordEntry;
    return record.FormatKeyValue();
}

// Binary search that compares only as many characters as the text has, so "doo" matches "Doors".
// It needs the records sorted by key in the order CompareNoCaseN gives.
int CInBookIndexSource::Lookup(const std::string& text)
{
    constexpr size_t kKeyChars = CIndexRecord::kKeyWidth - 1;
    const size_t n = std::min(text.size(), kKeyChars);
    CIndexRecord record;
    int lo = 0, hi = static_cast<int>(m_count);
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        ReadEntry(record, mid);
        const int order = CompareNoCaseN(text, record.m_key, n);
        if (order == 0) {
            // The hit may lie inside a run of matching keys, so it steps back to the first: a hit
            // at 40 with 38 and 39 also matching returns 38.
            int first = mid;
            while (first > 0) {
                ReadEntry(record, first - 1);
                if (CompareNoCaseN(text, record.m_key, n) != 0) break;
                --first;
            }
            return first;
        }
        if (order < 0)
            hi = mid;
        else
            lo = mid;
    }
    return -1;
}

// Shortens the text from its end until Lookup finds something: "doorx" is tried, then "door". An
// empty needle takes entry 0, so the loop always ends and the result is never null. The record
// returned is the shared scratch one, overwritten by the next Find.
const CIndexRecord* CInBookIndexSource::Find(const std::string& text)
{
    CWaitCursor wait;
    std::string needle = text;
    for (;;) {
        const int found = needle.empty() ? 0 : Lookup(needle);
        if (found >= 0) {
            ReadEntry(m_scratch, found);
            return &m_scratch;
        }
        // The needle is not empty here, so the subtraction cannot wrap. A text of 30 characters
        // drops straight to 19 after its first miss.
        needle.resize(std::min<size_t>(needle.size(), 20) - 1);
    }
}
