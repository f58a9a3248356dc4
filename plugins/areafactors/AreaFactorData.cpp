#include "plugins/areafactors/AreaFactorData.h"

#include "libs/bookindex/IndexError.h"
#include "libs/cfgtables/ConfigFile.h"
#include "platform/com/com.h"
#include "plugins/areafactors/AreaFactorsModule.h"

#include <chrono>
#include <climits>
#include <cstring>

namespace areafactors {

using platform::com::ReportError;

namespace {

constexpr const char* kAreaFactorsErrorSource = "AreaFactors.CAreaModsMatrix2007.1";
constexpr unsigned char kCrLf[] = {'\r', '\n'};
constexpr unsigned long kCopyChunk = 50000;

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

HRESULT Fail(unsigned stringId)
{
    return ReportError(kAreaFactorsErrorSource, TheModule().String(stringId), GUID_NULL, E_FAIL);
}

} // namespace

std::string ZipKeyText(long zone)
{
    if (zone < 1 || zone > 99999) return {};
    char text[8];
    std::snprintf(text, sizeof text, "%05ld", zone);
    return text;
}

long ParseZipText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = INT_MAX; // saturates instead of overflowing
    }
    if (negative) value = -value;
    return value < 0 || value > 99999 ? 0 : static_cast<long>(value);
}

std::vector<std::string> SplitTrimmed(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t cut = line.find(separator, start);
        fields.push_back(Trimmed(line.substr(start, cut == std::string::npos ? std::string::npos : cut - start)));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    return fields;
}

HRESULT ReadContainerStream(const std::string& container, const char* stream, std::vector<unsigned char>& bytes)
{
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

LineTable::LineTable(char separator, unsigned long initialSize, unsigned long growth)
    : m_separator(separator), m_initialSize(initialSize), m_growth(growth)
{
}

HRESULT LineTable::Load(const unsigned char* bytes, unsigned long size)
{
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
    m_search = std::move(search);
    return S_OK;
}

void LineTable::Release()
{
    m_search.reset();
    m_buffer.reset();
}

HRESULT LineTable::Find(const std::string& key, std::vector<std::string>& fields)
{
    ++m_searches;
    if (!m_search) return E_HANDLE;
    try {
        HRESULT hr = m_search->LocateKeyword(key.c_str());
        if (hr != S_OK) return hr;
        CGrowableBuffer line(500, 500);
        m_search->GetCurrentLineBuf(line);
        fields = SplitTrimmed(std::string(reinterpret_cast<const char*>(line.GetData()), line.GetSize()),
                              m_separator);
        return S_OK;
    } catch (const CIndexException& e) {
        return e.Code();
    }
}

// ---- AreaFactorData --------------------------------------------------------------------------

AreaFactorData::AreaFactorData() : m_area('\t', 100000, 100000), m_zips(',', 500, 500) {}

HRESULT AreaFactorData::LoadAreaModsTable(const std::string& path, bool force)
{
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
    std::vector<std::string> fields;
    HRESULT hr = m_area.Find(key, fields);
    if (hr < 0) throw _com_error(hr);
    if (hr != S_OK) throw _com_error(E_AREA_NOT_FOUND);
    fields.resize(4);
    return {fields[0], fields[1], fields[2], fields[3], true};
}

ZipRecord AreaFactorData::FindZipRecord(const std::string& key)
{
    std::vector<std::string> fields;
    if (m_zips.Find(key, fields) != S_OK) throw _com_error(E_FAIL);
    fields.resize(3);
    return {fields[0], fields[1], fields[2]};
}

HRESULT AreaFactorData::LoadBarTable(const char* stream, CDelimitedArray& table)
{
    std::vector<unsigned char> bytes;
    HRESULT hr = ReadContainerStream(TheModule().ContainerPath(), stream, bytes);
    if (FAILED(hr)) return hr;
    CMemFile memory(bytes.data(), static_cast<UINT>(bytes.size()));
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
        m_countries.Empty();
        m_countries.Create("CountryCode|CountryName", '|', 0);
        m_countries.AddRow("US|United States", '|');
        m_countries.AddRow("CA|Canada", '|');
    }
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
    m_zipsLoaded = m_statesLoaded = m_countriesLoaded = false;
    m_states.Empty();
    m_countries.Empty();
}

AreaFactorData& Data()
{
    static AreaFactorData data;
    return data;
}

} // namespace areafactors
