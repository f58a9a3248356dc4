// Units of measure: the unit table loaded from the "UnitConversions" stream, conversion
// between units and arithmetic on quantities that carry a unit.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

// Raised by every failed unit calculation. It carries no reason: callers show their own message.
class CUnitCalcException : public std::exception {
public:
    const char* what() const noexcept override { return "unit calculation failed"; }
    std::string m_message; // left empty by the raising code
    std::string m_extra;   // always empty
};

// A double with a virtual destructor, the base of quantities and conversion factors.
class CNumericValue {
public:
    explicit CNumericValue(double value = 0.0) : m_value(value) {}
    virtual ~CNumericValue() = default;
    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }

protected:
    double m_value;
};

// How a unit relates to the base unit of its dimension: v units = v * A / B base units.
struct CUnitConversion {
    std::string text; // not used by the table
    CNumericValue factorA{1.0};
    CNumericValue factorB{1.0};
};

class CUnitTable;

class CUnitOfMeasure {
public:
    static constexpr size_t kMaxText = 49;

    const std::string& GetName() const { return m_name; }
    const std::string& GetDescription() const { return m_description; }
    int32_t GetDimension() const { return m_dimension; }
    bool IsBase() const { return m_base != 0; }
    double GetFactorA() const { return m_conversion.factorA.GetValue(); }
    double GetFactorB() const { return m_conversion.factorB.GetValue(); }
    // Derived-unit name for dimension 1..4 ("*" means none); empty for other dimensions.
    std::string GetDerivedUnitName(int dimension) const;

    // This unit when it is a base unit; else the first base unit of its dimension in its table.
    const CUnitOfMeasure* GetBaseUnit() const;
    // value in the base unit, rounded half-up to 4 places.
    double ToBase(double value) const;
    // value converted into target, rounded half-up to 4 places; raises without a target.
    double ConvertValue(double value, const CUnitOfMeasure* target) const;

private:
    friend void LoadUnitConversions(CUnitTable& table, const std::function<bool(std::string&)>& readLine);
    friend class CUnitTable;
    friend class CUnitQuantity;

    std::string m_name;
    std::string m_description;
    int32_t m_dimension = 0;
    CUnitConversion m_conversion;
    int32_t m_base = 0;
    std::string m_derived[5]; // slot 0 unused; 1..4 by dimension
    const CUnitTable* m_table = nullptr;
    mutable const CUnitOfMeasure* m_cachedBase = nullptr;
};

// The unit table: entries are referred to by address, so it is not changed after loading.
class CUnitTable {
public:
    static constexpr size_t kMaxUnits = 65535;

    CUnitTable() = default;
    CUnitTable(const CUnitTable&) = delete;
    CUnitTable& operator=(const CUnitTable&) = delete;

    size_t GetSize() const { return m_units.size(); }
    const CUnitOfMeasure& operator[](size_t i) const { return m_units[i]; }
    // The first entry whose name equals name without regard to case; null for an empty name.
    const CUnitOfMeasure* Find(const std::string& name) const;
    // Cursor form: the next entry from position on whose name matches (the dimension filter is
    // not applied by the name search); position moves past it.
    const CUnitOfMeasure* FindNext(const std::string& name, int dimension, size_t& position) const;

private:
    friend void LoadUnitConversions(CUnitTable& table, const std::function<bool(std::string&)>& readLine);
    std::vector<CUnitOfMeasure> m_units;
};

// The program's unit table, filled at start-up.
CUnitTable& GetUnitTable();

// Parses "UnitConversions" lines (read one at a time through readLine, which answers false at the
// end) into table, then sorts it by name without regard to case. Raises CUnitCalcException for a
// malformed line or a factor B of 0; entries appended before the failure stay.
void LoadUnitConversions(CUnitTable& table, const std::function<bool(std::string&)>& readLine);
// The same over a whole text (lines separated by CR LF or LF).
void LoadUnitConversions(CUnitTable& table, const std::string& text);

// Lookup in the program's table.
const CUnitOfMeasure* FindUnitOfMeasure(const std::string& name);

// A value with a unit (or none: a plain number).
class CUnitQuantity : public CNumericValue {
public:
    CUnitQuantity(double value = 0.0, const CUnitOfMeasure* unit = nullptr) : CNumericValue(value), m_unit(unit) {}

    const CUnitOfMeasure* GetUnit() const { return m_unit; }
    void ConvertTo(const CUnitOfMeasure* target);
    void ConvertToUnitNamed(const std::string& name);
    CUnitQuantity Add(const CUnitQuantity& other) const;
    CUnitQuantity Multiply(const CUnitQuantity& other) const;
    CUnitQuantity MultiplyValue(double number) const;

private:
    const CUnitOfMeasure* m_unit;
};
