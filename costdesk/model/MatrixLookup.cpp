/*
 * Looks up area factors for id lists, either in tables loaded from a data file or through the
 * plug-in's own lookup interface. CMatrixLookupTables maps a category to a CFactorTable and fills
 * the tables from the streams the plug-in names for its zone; CPluginMatrixLookup passes the list
 * on as text. Reload drives both kinds: Reset first, then Load. Failures reach the caller partly
 * as HRESULT and partly as raised COM errors, so callers must be ready for both.
 */
#include "costdesk/model/MatrixLookup.h"

#include "costdesk/model/Currency.h"
#include "libs/bookindex/IndexError.h"
#include "libs/cfgtables/ConfigFile.h"

#include <cstdlib>

namespace {

const unsigned char kCrLf[2] = {'\r', '\n'};

// The key of a table line: the characters after its last '-' up to the first ',' after it.
int32_t FactorLineKey(const unsigned char* line, DWORD length, std::string& key)
{
    std::string text(reinterpret_cast<const char*>(line), length);
    size_t dash = text.rfind('-');
    if (dash == std::string::npos) {
        key.clear();
        return 0;
    }
    size_t comma = text.find(',', dash + 1);
    // "1-2-345,0.91" gives the key "345"; a line without a dash gets an empty key.
    key = text.substr(dash + 1, comma == std::string::npos ? std::string::npos : comma - dash - 1);
    return 0;
}

CAdjustment ActiveAbsolute(double value)
{
    CAdjustment a;
    // The flags mark the value as absolute and active, in the order the plug-in lookup below also
    // uses.
    a.Set(value, true, true);
    return a;
}

} // namespace

// ---- CMatrixLookupSource ----

CMatrixLookupSource::CMatrixLookupSource(IMatrix* matrix) : m_matrix(matrix) {}

CMatrixLookupSource::~CMatrixLookupSource() = default;

HRESULT CMatrixLookupSource::Reload(const std::string& path)
{
    Reset();
    // The path is kept even when the load then fails.
    m_path = path;
    return Load(path);
}

IMatrix* CMatrixLookupSource::GetMatrix() const
{
    IMatrix* matrix = m_matrix.Get();
    // The caller receives its own reference and must release it.
    if (matrix) matrix->AddRef();
    return matrix;
}

// ---- tables ----

void CFactorTable::Clear()
{
    Reset();
    m_state = Empty;
}

HRESULT CFactorTable::Load(CFile& file)
{
    HRESULT hr = LoadData(file);
    // Only a failure code counts as LoadFailed, so the S_FALSE of a fixed table, which reads
    // nothing, still ends as Loaded.
    m_state = FAILED(hr) ? LoadFailed : Loaded;
    return hr;
}

HRESULT CFixedFactorTable::Lookup(const CMatrixIdList&, CAdjustment& out)
{
    out = m_adjustment;
    return S_OK;
}

HRESULT CFixedFactorTable::LoadData(CFile&) { return S_FALSE; }

CKeywordFactorTable::CKeywordFactorTable() : m_text(500, 500) {}

void CKeywordFactorTable::Reset()
{
    // The search was set up over the buffer's data, so it is detached before the buffer is reset.
    // With m_loaded false, LookupValue refuses until the next good load.
    m_search.Detach();
    m_loaded = false;
    m_text.ResetPosition(true);
}

HRESULT CKeywordFactorTable::LoadData(CFile& file)
{
    Reset();
    try {
        ULONGLONG length = file.GetLength();
        // The limit leaves room for the 3 bytes added below, so the sum still fits in 32 bits.
        if (length > 0xFFFFFFF0ull) return E_OUTOFMEMORY;
        m_text.GetBufferLen(static_cast<unsigned long>(length) + 3);
        file.SeekToBegin();
        // The length only sizes the buffer; reading goes on until Read returns 0. The position
        // advances by the bytes really read, so a short piece leaves no gap.
        for (;;) {
            unsigned char* piece = m_text.GetBlockAtEnd(10000, false);
            UINT n = file.Read(piece, 10000);
            if (n == 0) break;
            m_text.SetPosition(m_text.GetSize() + n, false);
        }
    } catch (const CFileException&) {
        m_text.ResetPosition(true);
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        m_text.ResetPosition(true);
        return E_OUTOFMEMORY;
    }
    HRESULT hr = m_search.Init(m_text.GetData(), m_text.GetSize(), kCrLf, 2, FactorLineKey);
    if (SUCCEEDED(hr)) hr = m_search.SetFileStartLine(1);
    m_loaded = SUCCEEDED(hr);
    return hr;
}

HRESULT CKeywordFactorTable::LookupValue(const std::string& idText, double& value)
{
    value = 0.0;
    if (!m_loaded) return E_FAIL;
    // Only the part after the last dash is searched, so 1-1-501 and 2-3-501 find the same line.
    size_t dash = idText.rfind('-');
    std::string key = dash == std::string::npos ? std::string() : idText.substr(dash + 1);
    try {
        if (m_search.LocateKeyword(key.c_str()) != S_OK) return E_FAIL;
        CGrowableBuffer line;
        HRESULT hr = m_search.GetCurrentLineBuf(line);
        unsigned long size = 0;
        const unsigned char* data = line.GetData(size);
        std::string text(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const unsigned char*>("")), size);
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
        // The value is the last field: "1-1-501,0.95" gives 0.95. A line without a comma leaves
        // the value at 0.
        size_t comma = text.rfind(',');
        if (comma != std::string::npos) platform::ParseDecimalNumber(std::string_view(text).substr(comma + 1), value);
        return hr;
    } catch (const CIndexException& e) {
        return e.Code();
    }
}

HRESULT CKeywordFactorTable::Lookup(const CMatrixIdList& list, CAdjustment& out)
{
    const int count = list.GetCount();
    if (count == 0) {
        out = ActiveAbsolute(0.0);
        return S_OK;
    }
    if (count == 1) {
        const CMatrixId& id = list.GetAt(0);
        if (!id.IsId) return E_FAIL;
        double v = 0.0;
        // The result is not checked: a key that is not found leaves v at 0 and the lookup still
        // succeeds. The weight of a lone entry is not applied.
        LookupValue(id.Text, v);
        out = ActiveAbsolute(RoundDecimal(v, 4));
        return S_OK;
    }
    double sum = 0.0;
    for (int i = count - 1; i >= 0; --i) {
        const CMatrixId& id = list.GetAt(i);
        if (!id.IsId) return E_FAIL;
        double v = 0.0;
        // Weights are percentages: 25 of 0.9 and 75 of 1.1 give 0.225 + 0.825 = 1.05. An entry
        // that is not found adds nothing, and the other weights are not rescaled.
        if (LookupValue(id.Text, v) == S_OK) sum += RoundDecimal(id.Weight * v * 0.01, 4);
    }
    out = ActiveAbsolute(RoundDecimal(sum, 4));
    return S_OK;
}

// ---- CMatrixLookupTables ----

CMatrixLookupTables::CMatrixLookupTables(int32_t zone, IMatrix* matrix) : CMatrixLookupSource(matrix), m_zone(zone) {}

CMatrixLookupTables::~CMatrixLookupTables()
{
    m_tables.clear();
    m_matrix.Reset();
}

void CMatrixLookupTables::EnsureTables()
{
    if (m_created) return;
    // Set before the call, so a CreateTables that comes back through LoadTable or Lookup does not
    // start again.
    m_created = true;
    CreateTables();
}

void CMatrixLookupTables::Reset()
{
    EnsureTables();
    for (auto& [category, table] : m_tables) table->Clear();
}

HRESULT CMatrixLookupTables::Lookup(const CMatrixIdList& list, CAdjustment& out, int category)
{
    EnsureTables();
    auto it = m_tables.find(category);
    if (it == m_tables.end()) return E_INVALIDARG;
    return it->second->Lookup(list, out);
}

HRESULT CMatrixLookupTables::LoadTable(int category, CFile& file)
{
    EnsureTables();
    auto it = m_tables.find(category);
    if (it == m_tables.end()) return E_INVALIDARG;
    return it->second->Load(file);
}

void CMatrixLookupTables::SetTable(int category, CFactorTable* table)
{
    // Ownership passes here in every case: when the category already has a table, the first one
    // stays and the new one is deleted on return.
    std::unique_ptr<CFactorTable> owned(table);
    if (owned && m_tables.find(category) == m_tables.end()) m_tables.emplace(category, std::move(owned));
}

HRESULT CMatrixLookupTables::Load(const std::string& path)
{
    if (!m_matrix) return E_FAIL;
    std::string names[3];
    HRESULT hr = m_matrix->GetStreams(m_zone, &names[0], &names[1], &names[2]);
    if (FAILED(hr)) _com_issue_error(hr);

    CConfigFileMgr config(path.c_str());
    // The index serves as both stream position and category. An empty name skips its category, and
    // the first failure stops the loop, leaving later tables unloaded.
    for (int category = 0; category < 3 && SUCCEEDED(hr); ++category) {
        if (names[category].empty()) continue;
        CMemFile file(1024);
        hr = config.ReadDataStream(names[category].c_str(), file);
        if (SUCCEEDED(hr)) {
            // Filling the memory file moves its position, so it is rewound before the table reads
            // it.
            file.SeekToBegin();
            hr = LoadTable(category, file);
        }
    }
    return hr;
}

// ---- CPluginMatrixLookup ----

CPluginMatrixLookup::CPluginMatrixLookup(IMatrix* matrix) : CMatrixLookupSource(matrix)
{
    if (!matrix) return;
    HRESULT hr = matrix->QueryInterface(IMatrixLookup::kIID, m_lookup.OutPtr());
    // A plug-in without the lookup interface is accepted here; Lookup and Load then answer
    // E_POINTER, and Reset raises it.
    if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
}

CPluginMatrixLookup::~CPluginMatrixLookup() { m_lookup.Reset(); }

void CPluginMatrixLookup::Reset()
{
    if (!m_lookup) _com_issue_error(E_POINTER);
    HRESULT hr = m_lookup->Empty();
    if (FAILED(hr)) _com_issue_error(hr);
}

HRESULT CPluginMatrixLookup::Lookup(const CMatrixIdList& list, CAdjustment& out, int category)
{
    if (!m_lookup) return E_POINTER;
    // The whole list goes out as one text, weights included, so combining the entries is left to
    // the plug-in.
    std::string keyText = list.ToString();
    int32_t absolute = 0;
    HRESULT hr = m_lookup->get_IsAbsolute(&absolute);
    if (FAILED(hr)) return hr;
    std::string result;
    hr = S_OK;
    switch (category) {
    case 0: hr = m_lookup->FindMaterialData(keyText, &result); break;
    case 1: hr = m_lookup->FindLaborData(keyText, &result); break;
    case 2: hr = m_lookup->FindEquipmentData(keyText, &result); break;
    // Another category leaves result empty and so gives 0 with S_OK, where the table lookup
    // answers E_INVALIDARG.
    default: break;
    }
    if (FAILED(hr)) return hr;
    double value = result.empty() ? 0.0 : ParseMoney(result);
    out.Set(value, absolute != 0, true);
    return hr;
}

HRESULT CPluginMatrixLookup::Load(const std::string& path)
{
    if (!m_lookup) return E_POINTER;
    // The plug-in reads the file itself; no streams are picked by zone on this path.
    return m_lookup->LoadFromFile(path);
}
