/*
 * Keeps the area factors, ZIP codes, states and countries of the process in memory and answers
 * lookups by key. A load reads a named stream into bytes; LineTable copies them into its own
 * buffer, has a byte search start behind the header line and then tries to index the lines that
 * follow. A lookup uses that index if the keys were sorted, otherwise the byte search, and only
 * the line found is cut into fields. The two bar-separated lists go into a CDelimitedArray
 * instead. Tables must be loaded before they are searched, since no lookup loads anything itself.
 */
#include "plugins/areafactors/AreaFactorData.h"

#include "libs/bookindex/IndexError.h"
#include "libs/cfgtables/ConfigFile.h"
#include "platform/com/com.h"
#include "plugins/areafactors/AreaFactorsModule.h"

#include <chrono>
#include <climits>
#include <algorithm>
#include <cstring>

namespace areafactors {

using platform::com::ReportError;

namespace {

constexpr const char* kAreaFactorsErrorSource = "AreaFactors.CAreaModsMatrix2007.1";
constexpr unsigned char kCrLf[] = {'\r', '\n'};
constexpr unsigned long kCopyChunk = 50000;

// Key extractor handed to the byte search through TabKey and CommaKey. A line without the
// separator yields an empty key, not the whole line, and IndexLines follows the same rule so that
// both searches agree on keys.
int32_t KeyUpTo(const unsigned char* line, DWORD length, std::string& key, char separator)
{
    const void* found = std::memchr(line, separator, length);
    key = found ? std::string(reinterpret_cast<const char*>(line),
                              static_cast<const unsigned char*>(found) - line)
                : std::string();
    return 0;
}

int32_t TabKey(const unsigned char* line, DWORD length, std::string& key) { return KeyUpTo(line, length, key, '\t'); }
int32_t CommaKey(const unsigned char* line, DWORD length, std::string& key) { return KeyUpTo(line, length, key, ','); }

// Strips spaces, CR and LF only; a tab stays, and text made of nothing but blanks becomes empty.
std::string Trimmed(const std::string& text)
{
    const char* blanks = " \r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

long Milliseconds(std::chrono::steady_clock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Pairs a message from the module's string table with E_FAIL, so the cause found by the caller is
// replaced by one text for the user.
HRESULT Fail(unsigned stringId)
{
    return ReportError(kAreaFactorsErrorSource, TheModule().String(stringId), GUID_NULL, E_FAIL);
}

} // namespace

std::string ZipKeyText(long zone)
{
    if (zone < 1 || zone > 99999) return {};
    std::string text(5, '0');
    // Digits are written from the right over a field of zeros, so zone 1234 fills the last four
    // places and gives "01234".
    for (size_t i = 5; zone > 0; zone /= 10) text[--i] = static_cast<char>('0' + zone % 10);
    return text;
}

long ParseZipText(const std::string& text)
{
    // Skips the white space atoi would skip: the space and the codes from tab to CR.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication by ten well inside long long,
        // however many digits follow.
        if (value > INT_MAX) value = INT_MAX; // saturates instead of overflowing
    }
    if (negative) value = -value;
    // Text after the digits is ignored, so " 02134-1000" gives 2134, while "-5" and "100000" give
    // 0, the same result as text with no number.
    return value < 0 || value > 99999 ? 0 : static_cast<long>(value);
}

std::vector<std::string> SplitTrimmed(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t cut = line.find(separator, start);
        // Empty fields are kept: "a, b," split at commas gives "a", "b" and "", and an empty line
        // gives one empty field.
        fields.push_back(Trimmed(line.substr(start, cut == std::string::npos ? std::string::npos : cut - start)));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    return fields;
}

HRESULT ReadContainerStream(const std::string& container, const char* stream, std::vector<unsigned char>& bytes)
{
    // Cleared first, so a failed read does not leave the bytes of an earlier one behind.
    bytes.clear();
    try {
        CConfigFileMgr config(container.c_str());
        CMemFile memory(1024);
        HRESULT hr = config.ReadDataStream(stream, memory);
        if (FAILED(hr)) return hr;
        bytes = memory.Detach();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

// ---- LineTable ---------------------------------------------------------------------------------

namespace {

// Folds ASCII letters only; bytes from 0x80 up compare as they are, independent of any locale.
inline unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

uint64_t FoldedPrefix(const unsigned char* key, size_t length)
{
    uint64_t prefix = 0;
    // The first byte ends up highest, so comparing two integers orders them as comparing their
    // bytes would. "AB" becomes 0x6162000000000000; the zero padding puts it before "ABC".
    for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < length ? Fold(key[i]) : 0u);
    return prefix;
}

// Lexicographic over the case-folded bytes, a shorter key smaller at its end.
int CompareFolded(const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength)
{
    const size_t n = std::min(aLength, bLength);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// The fields of a line split at separators, each trimmed of blanks, CR and LF (as SplitTrimmed),
// into the first `count` outputs; outputs past the line's fields are emptied.
void SplitTrimmedInto(std::string_view line, char separator, std::string* const* out, size_t count)
{
    auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    const size_t n = line.size();
    size_t start = 0;
    bool more = true;
    // Each output takes exactly one field, so fields beyond `count` are dropped rather than joined
    // to the last one.
    for (size_t k = 0; k < count; ++k) {
        if (!more) {
            out[k]->clear();
            continue;
        }
        size_t cut = start;
        while (cut < n && line[cut] != separator) ++cut;
        size_t first = start, last = cut;
        while (first < last && blank(line[first])) ++first;
        while (last > first && blank(line[last - 1])) --last;
        out[k]->assign(line.data() + first, last - first);
        if (cut == n) more = false;
        else start = cut + 1;
    }
}

} // namespace

LineTable::LineTable(char separator, unsigned long initialSize, unsigned long growth)
    : m_separator(separator), m_initialSize(initialSize), m_growth(growth)
{
}

HRESULT LineTable::Load(const unsigned char* bytes, unsigned long size)
{
    // The old table goes before the new one is tried, so a failed load leaves the object unloaded.
    Release();
    m_buffer = std::make_unique<CGrowableBuffer>(m_initialSize, m_growth);
    m_buffer->GetBufferLen(size + 3);
    for (unsigned long done = 0; done < size; done += kCopyChunk)
        m_buffer->AddData(bytes + done, std::min(kCopyChunk, size - done));
    auto search = std::make_unique<CBinaryBufferSearch>();
    HRESULT hr = search->Init(m_buffer->GetData(), m_buffer->GetSize(), kCrLf, 2,
                              m_separator == '\t' ? &TabKey : &CommaKey);
    if (SUCCEEDED(hr)) hr = search->SetFileStartLine(1);
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    // Stored only after both set-up steps succeeded, because IsLoaded takes a non-null m_search as
    // proof of a searchable table. IndexLines reads through it and so must come after.
    m_search = std::move(search);
    IndexLines();
    return S_OK;
}

// The lines as the search sees them: from the range start, each ending at the LF of its CR LF
// (the last one maybe at the range end); the key is the text before the first separator.
void LineTable::IndexLines()
{
    m_prefixes.clear();
    m_samples.clear();
    m_lines.clear();
    m_indexed = false;
    const unsigned char* data = m_search->Buffer();
    const uint32_t begin = m_search->RangeStart(), end = m_search->RangeEnd();
    if (end - begin < 2) return; // the search finds nothing in so small a range
    try {
        for (uint32_t start = begin; start < end;) {
            const uint32_t lineEnd = m_search->LineEndOf(start);
            // For "02134,Boston,MA" with its CR LF at offset 100, the LF is at 116: the text
            // length is 15 without the CR, the key length 5, and the stored length 17 with both
            // end bytes.
            const uint32_t textLength = lineEnd >= end ? lineEnd - start : lineEnd - start - 1;
            const void* cut = std::memchr(data + start, m_separator, textLength);
            const uint32_t keyLength = cut ? static_cast<uint32_t>(static_cast<const unsigned char*>(cut) - (data + start)) : 0;
            const uint32_t last = lineEnd < end ? lineEnd : end - 1;
            if (!m_lines.empty()) {
                const Line& before = m_lines.back();
                // Only a descending pair gives up the index; equal neighbours are allowed. The
                // test uses the same folded order as FindLine, which the binary search there
                // depends on.
                if (CompareFolded(data + before.start, before.keyLength, data + start, keyLength) > 0) {
                    m_prefixes.clear();
                    m_lines.clear();
                    return; // not sorted: the byte search answers
                }
            }
            m_lines.push_back({start, keyLength, last - start + 1});
            m_prefixes.push_back(FoldedPrefix(data + start, keyLength));
            if (lineEnd >= end) break;
            start = lineEnd + 1;
        }
    } catch (const CIndexException&) {
        // A failure while finding line ends costs only the index: m_indexed stays false and
        // lookups go to the byte search.
        m_prefixes.clear();
        m_lines.clear();
        return;
    }
    for (size_t i = 0; i < m_prefixes.size(); i += kSampleStep) m_samples.push_back(m_prefixes[i]);
    m_indexed = !m_lines.empty();
}

void LineTable::Release()
{
    // The search was given a pointer into the buffer, so it is dropped first.
    m_search.reset();
    m_buffer.reset();
    m_prefixes.clear();
    m_samples.clear();
    m_lines.clear();
    m_indexed = false;
}

HRESULT LineTable::FindLine(const std::string& key, std::string_view& line)
{
    // Counted before the load check, so a call on an unloaded table counts too.
    ++m_searches;
    if (!m_search) return E_HANDLE;
    const char* text = key.c_str(); // the search takes the key up to a NUL
    if (m_indexed) {
        const auto* sought = reinterpret_cast<const unsigned char*>(text);
        const size_t length = std::strlen(text);
        const uint64_t prefix = FoldedPrefix(sought, length);
        const unsigned char* data = m_search->Buffer();
        // Keys of at most eight bytes are whole in their prefix: equal prefixes order them by length.
        auto compare = [&](size_t i) {
            // Differing prefixes settle the order without touching the buffer; only keys that
            // share their first eight bytes go further.
            if (m_prefixes[i] != prefix) return m_prefixes[i] < prefix ? -1 : 1;
            const Line& line = m_lines[i];
            if (line.keyLength <= 8 && length <= 8)
                return line.keyLength < length ? -1 : line.keyLength > length ? 1 : 0;
            return CompareFolded(data + line.start, line.keyLength, sought, length);
        };
        // Every 64th prefix, searched first, narrows the search to one block of the array.
        const size_t sample = static_cast<size_t>(std::lower_bound(m_samples.begin(), m_samples.end(), prefix) - m_samples.begin());
        const size_t above = static_cast<size_t>(std::upper_bound(m_samples.begin() + static_cast<long>(sample), m_samples.end(), prefix) - m_samples.begin());
        size_t lo = sample == 0 ? 0 : (sample - 1) * kSampleStep + 1;
        size_t hi = std::min(m_lines.size(), above * kSampleStep);
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            // Moves `hi` down on equality too, so the first of several lines with equal keys is
            // found.
            if (compare(mid) < 0) lo = mid + 1;
            else hi = mid;
        }
        // `lo` can stop at the end of the block on a line with a greater key, so the match has to
        // be tested once more.
        if (lo == m_lines.size() || compare(lo) != 0) return S_FALSE;
        const Line& found = m_lines[lo];
        line = std::string_view(reinterpret_cast<const char*>(data + found.start), found.length);
        return S_OK;
    }
    try {
        HRESULT hr = m_search->LocateKeyword(text);
        if (hr != S_OK) return hr;
        CGrowableBuffer current(500, 500);
        m_search->GetCurrentLineBuf(current);
        // `current` dies on return, so the line is copied into a member for the view to point at.
        // On this path the view holds only until the next lookup that lands here.
        m_fallbackLine.assign(reinterpret_cast<const char*>(current.GetData()), current.GetSize());
        line = m_fallbackLine;
        return S_OK;
    } catch (const CIndexException& e) {
        return e.Code();
    }
}

HRESULT LineTable::Find(const std::string& key, std::vector<std::string>& fields)
{
    std::string_view line;
    HRESULT hr = FindLine(key, line);
    // `fields` is replaced on a hit only; after a miss or failure it still holds what the caller
    // passed in.
    if (hr == S_OK) fields = SplitTrimmed(std::string(line), m_separator);
    return hr;
}

// ---- AreaFactorData --------------------------------------------------------------------------

AreaFactorData::AreaFactorData() : m_area('\t', 100000, 100000), m_zips(',', 500, 500) {}

HRESULT AreaFactorData::LoadAreaModsTable(const std::string& path, bool force)
{
    // Releasing the table keeps m_areaPath, so the path alone does not show that a table is
    // present; IsLoaded must be asked as well.
    if (m_area.IsLoaded() && !force && path == m_areaPath) return S_FALSE;
    ReleaseAreaModsTable();
    try {
        std::vector<unsigned char> bytes;
        auto started = std::chrono::steady_clock::now();
        HRESULT hr = ReadContainerStream(path, "AreaMods", bytes);
        TheModule().SupportLog().TRACE("Area Mods Loaded from [%s] in %ld ms: Result = %x.", path.c_str(),
                                       Milliseconds(started), static_cast<unsigned>(hr));
        // A table that cannot be searched is no table: the load fails rather than every lookup.
        if (SUCCEEDED(hr)) hr = m_area.Load(bytes.data(), static_cast<unsigned long>(bytes.size()));
        if (FAILED(hr)) {
            ReleaseAreaModsTable();
            return Fail(IDS_AREA_TABLE_FAILED);
        }
        // Set only after success, so the path names the last table that loaded, even once that
        // table has been released.
        m_areaPath = path;
        return S_OK;
    } catch (...) {
        ReleaseAreaModsTable();
        return Fail(IDS_AREA_TABLE_FAILED);
    }
}

HRESULT AreaFactorData::ReleaseAreaModsTable()
{
    m_area.Release();
    return S_OK;
}

AreaRecord AreaFactorData::FindAreaRecord(const std::string& key)
{
    if (!m_area.IsLoaded()) throw _com_error(E_AREA_NOT_FOUND);
    std::string_view line;
    HRESULT hr = m_area.FindLine(key, line);
    // A failure keeps the search's own code, while the positive S_FALSE of a plain miss becomes
    // E_AREA_NOT_FOUND.
    if (hr < 0) throw _com_error(hr);
    if (hr != S_OK) throw _com_error(E_AREA_NOT_FOUND);
    AreaRecord record;
    std::string* const fields[] = {&record.key, &record.material, &record.labor, &record.equipment};
    // Copies the fields out of the view, so the record outlives later lookups and loads.
    SplitTrimmedInto(line, '\t', fields, 4);
    record.valid = true;
    return record;
}

ZipRecord AreaFactorData::FindZipRecord(const std::string& key)
{
    std::vector<std::string> fields;
    // A miss, a search failure and a list not yet loaded all end in the same E_FAIL.
    if (m_zips.Find(key, fields) != S_OK) throw _com_error(E_FAIL);
    // Pads a short line with empty fields so that the three indexes below exist.
    fields.resize(3);
    return {fields[0], fields[1], fields[2]};
}

HRESULT AreaFactorData::LoadBarTable(const char* stream, CDelimitedArray& table)
{
    std::vector<unsigned char> bytes;
    HRESULT hr = ReadContainerStream(TheModule().ContainerPath(), stream, bytes);
    if (FAILED(hr)) return hr;
    CMemFile memory(bytes.data(), static_cast<UINT>(bytes.size()));
    // Emptied only after the stream was read, so a failed read leaves the table as it was.
    table.Empty();
    table.SkipComments(true);
    return table.LoadFromFileA(memory, 1, '|', 0, false);
}

HRESULT AreaFactorData::LoadStateList()
{
    if (m_statesLoaded) return S_OK;
    try {
        if (FAILED(LoadBarTable("StateList", m_states))) return Fail(IDS_STATE_LIST_FAILED);
    } catch (...) {
        return Fail(IDS_STATE_LIST_FAILED);
    }
    // Reached on success only; after a failure the next call reads the stream again.
    m_statesLoaded = true;
    return S_OK;
}

HRESULT AreaFactorData::LoadCountryList()
{
    if (m_countriesLoaded) return S_OK;
    HRESULT hr = E_FAIL;
    try {
        hr = LoadBarTable("CountryList", m_countries);
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        // Drops whatever a load that broke off may have left before the two built-in rows go in.
        m_countries.Empty();
        m_countries.Create("CountryCode|CountryName", '|', 0);
        m_countries.AddRow("US|United States", '|');
        m_countries.AddRow("CA|Canada", '|');
    }
    // Set for the built-in rows as well, so they stay until Reset and the stream is not tried
    // again.
    m_countriesLoaded = true;
    return S_OK;
}

HRESULT AreaFactorData::LoadZipCodeTable()
{
    if (m_zipsLoaded) return S_OK;
    try {
        const std::string container = TheModule().ContainerPath();
        std::vector<unsigned char> bytes;
        auto started = std::chrono::steady_clock::now();
        HRESULT hr = ReadContainerStream(container, "ZipList", bytes);
        TheModule().SupportLog().TRACE("Zip Codes Loaded from [%s] in %ld ms: Result = %x.", container.c_str(),
                                       Milliseconds(started), static_cast<unsigned>(hr));
        if (SUCCEEDED(hr)) hr = m_zips.Load(bytes.data(), static_cast<unsigned long>(bytes.size()));
        // The flag stays false here, so a later call tries again.
        if (FAILED(hr)) return Fail(IDS_ZIP_LIST_FAILED);
    } catch (...) {
        return Fail(IDS_ZIP_LIST_FAILED);
    }
    m_zipsLoaded = true;
    return S_OK;
}

void AreaFactorData::Reset()
{
    m_area.Release();
    m_areaPath.clear();
    m_zips.Release();
    // With the flags down, the next load call reads its stream again. The search counters are not
    // reset and run on.
    m_zipsLoaded = m_statesLoaded = m_countriesLoaded = false;
    m_states.Empty();
    m_countries.Empty();
}

AreaFactorData& Data()
{
    // Built on the first call and shared by all callers from then on.
    static AreaFactorData data;
    return data;
}

} // namespace areafactors
