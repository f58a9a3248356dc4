// Cost column specifications and cost adjustments (percentages and replacement values).
#pragma once

#include <cstdint>
#include <string>

// Field bits of a ColumnSpec mask.
enum CostField : uint32_t {
    CF_UnitMaterial = 0x001,
    CF_UnitLabor = 0x002,
    CF_UnitEquipment = 0x004,
    CF_UnitTotalOnly = 0x008,
    CF_LaborRate = 0x010,
    CF_TotalMaterial = 0x020,
    CF_TotalLabor = 0x040,
    CF_TotalEquipment = 0x080,
    CF_TotalTotalOnly = 0x100,
};

// Which fields of a cost record each adjustment acts on, and what is recalculated after.
struct ColumnSpec {
    uint32_t MaterialMask = 0;
    uint32_t LaborMask = 0;
    uint32_t EquipmentMask = 0;
    uint32_t BlendedMask = 0;
    bool RecalcTotals = false;
    bool SumUnitTotal = false;
    bool Reverse = false;

    ColumnSpec() = default;
    ColumnSpec(uint32_t material, uint32_t labor, uint32_t equipment, uint32_t blended, bool sumUnitTotal)
        : MaterialMask(material), LaborMask(labor), EquipmentMask(equipment), BlendedMask(blended),
          RecalcTotals(true), SumUnitTotal(sumUnitTotal)
    {
    }
    ColumnSpec(uint32_t material, uint32_t labor, uint32_t equipment, uint32_t blended)
        : MaterialMask(material), LaborMask(labor), EquipmentMask(equipment), BlendedMask(blended)
    {
    }

    void Clear() { *this = ColumnSpec(); }
    void SetReverse(bool reverse) { Reverse = reverse; }
    bool IsReverse() const { return Reverse; }
};

class CAdjustment {
public:
    enum Kind : int32_t { None = 0, AbsoluteInactive = 1, PercentInactive = 2, AbsoluteActive = 3, PercentActive = 4 };

    CAdjustment() = default;

    void Set(double value, bool absolute, bool active);
    double GetValue() const { return m_value; }
    int32_t GetKind() const { return m_kind; }
    bool IsAbsolute() const { return m_kind == AbsoluteInactive || m_kind == AbsoluteActive; }
    bool IsSet() const { return m_kind != None; }
    bool IsApplied() const { return (m_kind == AbsoluteActive || m_kind == PercentActive) && !m_exclude; }
    void SetActive(bool active);
    bool GetExcludeFlag() const { return m_exclude; }
    void SetExcludeFlag(bool exclude);
    bool IsEmpty() const;
    void Clear() { *this = CAdjustment(); }

    // The adjusted amount; with reverse, the base amount behind an adjusted one.
    double Apply(double amount, bool reverse) const;

    // "NULL", or two letters (V/A, Y/Z with the exclude flag; A absolute, R percent) and the value.
    std::string ToString() const;
    static CAdjustment FromString(const char* text);
    static CAdjustment FromString(const std::string& text) { return FromString(text.c_str()); }

    // Direct field access for code that restores stored adjustments.
    void SetRaw(double value, int32_t kind, bool exclude)
    {
        m_value = value;
        m_kind = kind;
        m_exclude = exclude;
    }

private:
    double m_value = 0.0;
    int32_t m_kind = None;
    bool m_exclude = false;
};

class CAdjustmentSet {
public:
    CAdjustment Material;
    CAdjustment Labor;
    CAdjustment Equipment;

    void Clear();
    void Set(const CAdjustment& material, const CAdjustment& labor, const CAdjustment& equipment);
    bool IsEmpty() const;
    // Kind and value of each category (exclude flags are not compared).
    bool operator==(const CAdjustmentSet& other) const;
    void SetActive(bool active);
    void CopyExcludeFlags(const CAdjustmentSet& other);
    // The amount adjusted by the weighted blend of the three percentages.
    double ApplyBlended(double amount, bool reverse) const;
};
