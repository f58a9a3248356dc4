// The area-factor data of one process: the area table ("AreaMods" of the container the host
// names), the ZIP list, the state list and the country list (streams of the plug-in's own
// container). Every object and page of the process shares them; nothing locks them, as the
// plug-in is used from the host's user-interface thread only.
//
// The area table and the ZIP list stay one contiguous buffer each, searched in place by binary
// search over CR LF lines sorted by key without regard to case, the first line a header that is
// never searched. Only the line a lookup finds is split. Beside each buffer, a load lays out the
// lines' offsets and the first eight case-folded bytes of their keys, so that a lookup compares
// integers instead of scanning for line ends; a table that is not sorted is searched over its
// bytes, as before, and answers the same. Failed lookups raise _com_error with
// the failure code; loads report through their HRESULT and the thread's error information.
#pragma once

#include "libs/bookindex/BinarySearch.h"
#include "libs/cfgtables/DelimitedArray.h"
#include "libs/commonutil/GrowableBuffer.h"
#include "platform/base/base.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace areafactors {

// A zone's key not in the area table, or no table loaded.
constexpr HRESULT E_AREA_NOT_FOUND = static_cast<HRESULT>(0x80040621u);

// One line of the area table; missing fields of a short line are empty.
struct AreaRecord {
    std::string key, material, labor, equipment;
    bool valid = false;
};

// One line of the ZIP list.
struct ZipRecord {
    std::string zip, place, state;
};

// "%05d" for zones 1 to 99999, empty for anything else.
std::string ZipKeyText(long zone);
// The text's leading decimal number as atoi reads it (saturating); outside 0..99999 gives 0.
long ParseZipText(const std::string& text);

// The fields of a line split at every separator, each trimmed of blanks, CR and LF.
std::vector<std::string> SplitTrimmed(const std::string& line, char separator);

// A sorted table of CR LF lines in one buffer with its search; the key of a line is its text
// up to the first separator (empty when it has none or starts with one).
class LineTable {
public:
    LineTable(char separator, unsigned long initialSize, unsigned long growth);
    // Takes the stream's bytes; S_OK, or the search's failure when the bytes cannot be searched
    // (nothing, or no line after the header).
    HRESULT Load(const unsigned char* bytes, unsigned long size);
    void Release();
    bool IsLoaded() const { return m_search != nullptr; }
    // 0 found (line in `fields`), 1 not found, negative on a search failure.
    HRESULT Find(const std::string& key, std::vector<std::string>& fields);
    // The same search; the found line's bytes (its CR LF included) stay valid until the next load.
    HRESULT FindLine(const std::string& key, std::string_view& line);
    // Counts calls of Find (tests check when a lookup searches).
    unsigned long Searches() const { return m_searches; }

private:
    char m_separator;
    unsigned long m_initialSize, m_growth;
    std::unique_ptr<CGrowableBuffer> m_buffer;
    std::unique_ptr<CBinaryBufferSearch> m_search;
    unsigned long m_searches = 0;

    // The data lines in buffer order, when their keys are sorted.
    struct Line {
        uint32_t start, keyLength, length;
    };
    void IndexLines();
    std::vector<uint64_t> m_prefixes; // first eight case-folded key bytes, big-endian, zero-padded
    static constexpr size_t kSampleStep = 64;
    std::vector<uint64_t> m_samples; // every kSampleStep-th prefix
    std::vector<Line> m_lines;
    bool m_indexed = false;
    std::string m_fallbackLine; // the byte search's found line
};

// The tables of the process.
class AreaFactorData {
public:
    AreaFactorData();

    // Loads "AreaMods" from the container at path. S_FALSE when that exact path is loaded and
    // force is false; S_OK on a fresh load; E_FAIL with error information (string 2049) when
    // the stream cannot be read or searched, the table released.
    HRESULT LoadAreaModsTable(const std::string& path, bool force);
    HRESULT ReleaseAreaModsTable();
    const std::string& AreaModsPath() const { return m_areaPath; }
    bool IsAreaModsLoaded() const { return m_area.IsLoaded(); }

    // Raise _com_error: E_AREA_NOT_FOUND, the search's negative code; E_FAIL for a ZIP miss.
    AreaRecord FindAreaRecord(const std::string& key);
    ZipRecord FindZipRecord(const std::string& key);

    // Each loads once per process from the plug-in's container. The state and ZIP lists fail
    // with E_FAIL and error information (strings 4098, 4100); the country list falls back to
    // the rows US and CA and never fails.
    HRESULT LoadStateList();
    HRESULT LoadCountryList();
    HRESULT LoadZipCodeTable();

    const CDelimitedArray& StateList() const { return m_states; }
    const CDelimitedArray& CountryList() const { return m_countries; }
    unsigned long AreaSearches() const { return m_area.Searches(); }

    // Forgets everything (tests; a fresh process would start so).
    void Reset();

private:
    HRESULT LoadBarTable(const char* stream, CDelimitedArray& table);

    LineTable m_area;
    std::string m_areaPath;
    LineTable m_zips;
    bool m_zipsLoaded = false;
    CDelimitedArray m_states;
    bool m_statesLoaded = false;
    CDelimitedArray m_countries;
    bool m_countriesLoaded = false;
};

AreaFactorData& Data();

// Reads a whole stream of a configuration container: S_OK with the bytes, else the reader's code.
HRESULT ReadContainerStream(const std::string& container, const char* stream, std::vector<unsigned char>& bytes);

} // namespace areafactors
