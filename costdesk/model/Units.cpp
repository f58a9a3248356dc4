/*
 * Loads unit definitions from comma-separated lines into a table sorted by name, and calculates
 * with quantities in those units. Each unit carries two factors, A and B, that relate it to the
 * base unit of its dimension, and conversions work through them. Quantities hold pointers to table
 * entries, and loading adds and reorders entries, so load a table before taking pointers from it.
 */
#include "costdesk/model/Units.h"

#include "costdesk/model/Currency.h"
#include "platform/base/base.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Reads the fields of one unit line the way "%[^,],...,%d,%f,%f,..." scans it: texts run to
// the next comma and must not be empty; numbers skip leading white space and must be followed
// by the comma (or the end, for the last field).
class LineScanner {
public:
    explicit LineScanner(const std::string& line) : m_line(line) {}

    bool Comma()
    {
        if (m_pos < m_line.size() && m_line[m_pos] == ',') {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool Text(std::string& out)
    {
        size_t end = m_line.find(',', m_pos);
        if (end == std::string::npos) end = m_line.size();
        if (end == m_pos) return false;
        // Only kMaxText characters are kept, but the position moves past the whole field, so a
        // long text does not shift the fields after it.
        out = m_line.substr(m_pos, std::min(end - m_pos, CUnitOfMeasure::kMaxText));
        m_pos = end;
        return true;
    }

    bool Int(int32_t& out)
    {
        const char* start = m_line.c_str() + m_pos;
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(start, &end, 10);
        // The range test matters where long is wider than 32 bits; elsewhere ERANGE already
        // catches the overflow.
        if (end == start || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
        out = static_cast<int32_t>(v);
        m_pos += static_cast<size_t>(end - start);
        return true;
    }

    // Single precision, as the stream's factors are read, kept as a double.
    bool Float(double& out)
    {
        float v = 0;
        size_t used = platform::ParseDecimalNumber(std::string_view(m_line).substr(m_pos), v);
        if (used == 0) return false;
        // Widening keeps the float rounding: 0.1 arrives as about 0.1000000015.
        out = static_cast<double>(v);
        m_pos += used;
        return true;
    }

private:
    // Held by reference, so the line must outlive the scanner and stay unchanged while it is
    // scanned.
    const std::string& m_line;
    size_t m_pos = 0;
};

// A unit that belongs to no table is looked up in the shared one.
const CUnitOfMeasure* FindIn(const CUnitTable* table, const std::string& name)
{
    return table ? table->Find(name) : FindUnitOfMeasure(name);
}

} // namespace

std::string CUnitOfMeasure::GetDerivedUnitName(int dimension) const
{
    return dimension >= 1 && dimension <= 4 ? m_derived[dimension] : std::string();
}

// A unit with the base flag is its own base. Otherwise the first flagged entry of the same
// dimension is found and cached; a failed search is not cached and runs again on the next call.
const CUnitOfMeasure* CUnitOfMeasure::GetBaseUnit() const
{
    if (m_base != 0) return this;
    if (m_cachedBase != nullptr) return m_cachedBase;
    const CUnitTable& table = m_table ? *m_table : GetUnitTable();
    for (size_t i = 0; i < table.GetSize(); ++i) {
        const CUnitOfMeasure& u = table[i];
        if (u.m_dimension == m_dimension && u.m_base != 0) {
            m_cachedBase = &u;
            return m_cachedBase;
        }
    }
    return nullptr;
}

double CUnitOfMeasure::ToBase(double value) const
{
    // With A 1 and B 1000, a value of 500 becomes 500 * 1 / 1000 = 0.5 in the base unit.
    return RoundDecimal(value * GetFactorA() / GetFactorB(), 4);
}

double CUnitOfMeasure::ConvertValue(double value, const CUnitOfMeasure* target) const
{
    // A target whose factor A is 0 would give an infinite quantity.
    if (target == nullptr || target->GetFactorA() == 0.0) throw CUnitCalcException();
    // Both steps, to the base and on to the target, are done in one expression so that rounding
    // happens once. From A 12, B 1 to A 3, B 1, a value of 5 gives 5 * 12 / 3 = 20.
    return RoundDecimal(value * (GetFactorA() * target->GetFactorB()) / (GetFactorB() * target->GetFactorA()), 4);
}

const CUnitOfMeasure* CUnitTable::Find(const std::string& name) const
{
    size_t position = 0;
    return FindNext(name, -1, position);
}

const CUnitOfMeasure* CUnitTable::FindNext(const std::string& name, int, size_t& position) const
{
    if (name.empty()) return nullptr;
    for (; position < m_units.size(); ++position) {
        // The position is left just after the match, so calling again with it continues to the
        // next entry of the same name.
        if (platform::EqualNoCase(m_units[position].m_name, name)) return &m_units[position++];
    }
    return nullptr;
}

CUnitTable& GetUnitTable()
{
    static CUnitTable table;
    return table;
}

const CUnitOfMeasure* FindUnitOfMeasure(const std::string& name) { return GetUnitTable().Find(name); }

// The first line holds the number of units, and the units are appended to what the table already
// has. Input that ends early or has an empty line stops the load quietly; a malformed line throws.
void LoadUnitConversions(CUnitTable& table, const std::function<bool(std::string&)>& readLine)
{
    auto sortTable = [&table] {
        std::sort(table.m_units.begin(), table.m_units.end(), [](const CUnitOfMeasure& a, const CUnitOfMeasure& b) {
            return platform::CompareNoCaseAscii(a.m_name, b.m_name) < 0;
        });
        // Sorting moves entries to other addresses, so a cached base pointer could now point at a
        // different unit.
        for (auto& u : table.m_units) u.m_cachedBase = nullptr;
    };

    std::string line;
    if (!readLine(line)) return;
    int32_t count = 0;
    {
        LineScanner first(line);
        if (!first.Int(count)) throw CUnitCalcException();
    }
    if (count < 0) count = 0;
    // The count is capped by the room left in the table; lines beyond that are not read.
    size_t wanted = std::min<size_t>(static_cast<size_t>(count), CUnitTable::kMaxUnits - table.m_units.size());
    table.m_units.reserve(table.m_units.size() + wanted);

    try {
        for (size_t i = 0; i < wanted; ++i) {
            if (!readLine(line) || line.empty()) break;
            CUnitOfMeasure unit;
            unit.m_table = &table;
            LineScanner scan(line);
            std::string marker;
            // A leading comma means an empty marker and a unit that is not a base. Text refuses
            // empty fields, so this case is tested before scanning; the marker's wording is not
            // used.
            bool base = line[0] != ',';
            if (base && (!scan.Text(marker))) throw CUnitCalcException();
            double a = 1.0, b = 1.0;
            bool ok = scan.Comma() && scan.Text(unit.m_name) && scan.Comma() && scan.Text(unit.m_description) &&
                      scan.Comma() && scan.Int(unit.m_dimension) && scan.Comma() && scan.Float(a) && scan.Comma() &&
                      scan.Float(b);
            for (int d = 1; ok && d <= 4; ++d) ok = scan.Comma() && scan.Text(unit.m_derived[d]);
            if (!ok) throw CUnitCalcException();
            // B is a divisor in ToBase and ConvertValue, so zero is rejected on loading.
            if (b == 0.0) throw CUnitCalcException();
            unit.m_conversion.factorA.SetValue(a);
            unit.m_conversion.factorB.SetValue(b);
            unit.m_base = base ? 1 : 0;
            table.m_units.push_back(std::move(unit));
        }
    } catch (...) {
        // Units read before the failure stay in the table, so it is sorted and its caches cleared
        // before the exception goes on.
        sortTable();
        throw;
    }
    sortTable();
}

void LoadUnitConversions(CUnitTable& table, const std::string& text)
{
    size_t pos = 0;
    LoadUnitConversions(table, [&](std::string& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line = text.substr(pos, end - pos);
        // Without this, the last field of a line ending in CR LF would keep the carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos = end + 1;
        return true;
    });
}

void CUnitQuantity::ConvertTo(const CUnitOfMeasure* target)
{
    if (m_unit == nullptr || target == nullptr) throw CUnitCalcException();
    // ConvertValue may throw, so the unit is changed only afterwards and a failure leaves the
    // quantity as it was.
    m_value = m_unit->ConvertValue(m_value, target);
    m_unit = target;
}

void CUnitQuantity::ConvertToUnitNamed(const std::string& name)
{
    if (m_unit == nullptr) throw CUnitCalcException();
    // An unknown name gives a null target, which ConvertTo answers with an exception.
    ConvertTo(FindIn(m_unit->m_table, name));
}

// The sum is in this quantity's unit. When one side has no unit, the numbers are added as they are
// and the other side's unit is taken: 2 plus 3 kg is 5 kg.
CUnitQuantity CUnitQuantity::Add(const CUnitQuantity& other) const
{
    double otherValue = other.m_value;
    if (m_unit != nullptr && other.m_unit != nullptr) otherValue = other.m_unit->ConvertValue(otherValue, m_unit);
    return CUnitQuantity(m_value + otherValue, m_unit ? m_unit : other.m_unit);
}

CUnitQuantity CUnitQuantity::Multiply(const CUnitQuantity& other) const
{
    if (m_unit == nullptr || other.m_unit == nullptr)
        return CUnitQuantity(m_value * other.m_value, m_unit ? m_unit : other.m_unit);

    double a = m_unit->ToBase(m_value);
    double b = other.m_unit->ToBase(other.m_value);
    const CUnitOfMeasure* ba = m_unit->GetBaseUnit();
    const CUnitOfMeasure* bb = other.m_unit->GetBaseUnit();
    if (ba == nullptr || bb == nullptr) throw CUnitCalcException();
    double product = a * b;
    // Dimensions add up under multiplication: two factors of dimension 1 give 2, which selects the
    // left unit's derived name at index 2.
    int32_t d = ba->GetDimension() + bb->GetDimension();

    const CUnitOfMeasure* result = nullptr;
    if (d == m_unit->GetDimension()) {
        result = m_unit;
    } else if (d >= 1 && d <= 3) {
        const std::string& name = m_unit->m_derived[d];
        if (name != "*") result = FindIn(m_unit->m_table, name);
    }
    // The result stays null when the derived name is "*" or unknown, and ConvertValue then throws.
    return CUnitQuantity(ba->ConvertValue(product, result), result);
}

CUnitQuantity CUnitQuantity::MultiplyValue(double number) const { return CUnitQuantity(m_value * number, m_unit); }
