/*
 * Converts matrix ids and weighted lists of them between text, memory and archive. An entry is
 * either a three-part id or a plain number, told apart by IsId, and its weight is a percentage. A
 * list of several entries is written as a count followed by the entries from last to first, and
 * list parsing reads backwards so that the order in memory survives the trip through text.
 * HasTextForm relies on Parse and ToString being each other's inverse for valid entries.
 */
#include "costdesk/model/MatrixId.h"

#include "costdesk/model/TextHelpers.h"
#include "costdesk/model/TextFields.h"
#include "platform/archive/archive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

std::string IdText(int16_t a, int16_t b, int32_t c)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%d-%d", a, b, c);
    return buf;
}

} // namespace

HRESULT CMatrixId::Parse(const std::string& text)
{
    std::string weightPart, rest;
    size_t pct = text.find('%');
    long weight = 100;
    // "25%3-4-120" gives weight 25 and the rest "3-4-120". Without a percent sign the weight stays
    // 100, while a sign with nothing before it is refused.
    if (pct != std::string::npos) {
        weightPart = Trim(text.substr(0, pct));
        rest = Trim(text.substr(pct + 1));
        if (weightPart.empty()) return E_FAIL;
        weight = SaturatedLong(weightPart);
    } else {
        rest = text;
    }
    if (rest.empty()) return E_FAIL;
    size_t dash = rest.find('-');
    // Any dash selects the three-part form, so a negative plain number such as "-5" fails on its
    // empty first part.
    if (dash != std::string::npos) {
        std::string first = rest.substr(0, dash);
        std::string tail = rest.substr(dash + 1);
        std::string second = SplitField(tail, '-', 0);
        std::string third = SplitField(tail, '-', 1);
        if (first.empty() || second.empty() || third.empty()) return E_FAIL;
        long a = SaturatedLong(first), b = SaturatedLong(second), c = SaturatedLong(third);
        if (a == 0 || b == 0 || c == 0 || weight == 0) return E_FAIL;
        // A part kept in 16 bits must still read back from the entry's text.
        if (static_cast<int16_t>(a) <= 0 || static_cast<int16_t>(b) <= 0) return E_FAIL;
        // Members are written only after the checks have passed, so a refused text leaves the
        // entry as it was.
        IsId = true;
        Part1 = static_cast<int16_t>(a);
        Part2 = static_cast<int16_t>(b);
        Key = static_cast<int32_t>(c);
        Weight = static_cast<int32_t>(weight);
        Text = IdText(Part1, Part2, Key);
        return S_OK;
    }
    long n = SaturatedLong(rest);
    if (n == 0 || weight == 0) return E_FAIL;
    IsId = false;
    Key = static_cast<int32_t>(n);
    Weight = static_cast<int32_t>(weight);
    Part1 = Part2 = 0;
    Text.clear();
    return S_OK;
}

std::string CMatrixId::ToString() const
{
    char buf[96];
    if (IsId) {
        if (Weight == 100)
            std::snprintf(buf, sizeof buf, "%d-%d-%d", Part1, Part2, Key);
        else
            std::snprintf(buf, sizeof buf, "%d%%%d-%d-%d", Weight, Part1, Part2, Key);
    } else {
        // A plain number keeps its weight even at 100, so 7 is written as "100%7"; an id drops it.
        std::snprintf(buf, sizeof buf, "%d%%%d", Weight, Key);
    }
    return buf;
}

void CMatrixId::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The leading marker tells this layout from the shorter one, which starts directly with
        // the key. Reading must take the fields in exactly this order and width.
        ar << static_cast<uint32_t>(0xFFFFFFFFu) << Key << Weight << static_cast<uint16_t>(IsId ? 1 : 0) << Part1
           << Part2;
        return;
    }
    uint32_t first = 0;
    ar >> first;
    // No marker: the value just read is already the key, and only the weight follows.
    if (first != 0xFFFFFFFFu) {
        Key = static_cast<int32_t>(first);
        ar >> Weight;
        IsId = false;
        Part1 = Part2 = 0;
        Text.clear();
        return;
    }
    uint16_t isId = 0;
    ar >> Key >> Weight >> isId >> Part1 >> Part2;
    IsId = isId != 0;
    // Text is not stored but rebuilt, for a plain number too, so after loading IsId and not Text
    // tells the kinds apart.
    Text = IdText(Part1, Part2, Key);
}

bool CMatrixId::HasTextForm() const
{
    CMatrixId again;
    return SUCCEEDED(again.Parse(ToString())) && again.SameAs(*this);
}

HRESULT CMatrixIdList::Parse(const std::string& text)
{
    if (text.empty()) {
        RemoveAll();
        return S_OK;
    }
    if (HasSplitField(text, ',', 1)) {
        // The fields are cut once: picking each by its index would make the list quadratic in its length.
        const std::vector<std::string_view> fields = SplitFields(text, ',');
        if (fields[0].empty()) return E_FAIL;
        long n = SaturatedLong(std::string(fields[0]));
        if (n < 0 || n > 0x7FFFFFF) return E_FAIL;
        const size_t count = static_cast<size_t>(n);
        // The count must match the fields, though one empty field after the last entry is
        // accepted, as in "1,1-1-5,".
        if (count + 1 < fields.size() && !fields[count + 1].empty()) return E_FAIL;
        // For "2,25%1-1-5,75%1-1-6" the entry 75%1-1-6 is stored first. Starting at the end also
        // refuses a count that is too large before any entry is added; an entry that fails later
        // leaves those already added in the list.
        for (size_t i = count; i >= 1; --i) {
            if (i >= fields.size() || fields[i].empty()) return E_FAIL;
            CMatrixId id;
            HRESULT hr = id.Parse(std::string(fields[i]));
            if (FAILED(hr)) return hr;
            m_entries.push_back(id);
        }
        return S_OK;
    }
    std::string single = Trim(SplitField(text, ',', 0));
    if (single.empty()) return E_FAIL;
    CMatrixId id;
    HRESULT hr = id.Parse(single);
    if (FAILED(hr)) return hr;
    m_entries.push_back(id);
    return S_OK;
}

std::string CMatrixIdList::ToString() const
{
    if (m_entries.empty()) return std::string();
    if (m_entries.size() == 1) return m_entries[0].ToString();
    std::string out = std::to_string(m_entries.size());
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) out += ',' + it->ToString();
    return out;
}

CMatrixIdList CMatrixIdList::FromZip(long number)
{
    CMatrixIdList list;
    if (number >= 1 && number <= 999999) {
        char buf[32];
        // 501 becomes "1-1-000501"; numbers outside 1 to 999999 give an empty list.
        std::snprintf(buf, sizeof buf, "1-1-%06ld", number);
        list.Parse(buf);
    }
    return list;
}

int CMatrixIdList::RemoveEntriesWithoutTextForm()
{
    size_t before = m_entries.size();
    std::erase_if(m_entries, [](const CMatrixId& id) { return !id.HasTextForm(); });
    return static_cast<int>(before - m_entries.size());
}

bool CMatrixIdList::SameAs(const CMatrixIdList& other) const
{
    if (m_entries.size() != other.m_entries.size()) return false;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].SameAs(other.m_entries[i])) return false;
    return true;
}

void CMatrixIdList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(m_entries.size());
        // Serialize is not const because it also loads; when storing it only reads the entry, so
        // the cast changes nothing.
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) const_cast<CMatrixId&>(*it).Serialize(ar);
        return;
    }
    uint32_t count = 0;
    ar >> count;
    // The count comes from the data: no reservation, each entry must be read first.
    for (uint32_t i = 0; i < count; ++i) {
        CMatrixId id;
        id.Serialize(ar);
        m_entries.push_back(id);
    }
}
