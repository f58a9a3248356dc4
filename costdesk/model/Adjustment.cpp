/*
 * Holds one cost adjustment, either a percentage or a replacement value, applies it to an amount
 * and converts it to and from its stored text. The kind combines two facts, absolute or percent
 * and active or inactive, while the exclude flag is kept beside it. Only active kinds change an
 * amount in Apply. The set of three applies its percentages as one weighted blend, through the
 * same percent arithmetic as a single adjustment.
 */
#include "costdesk/model/Adjustment.h"

#include "costdesk/model/Currency.h"

#include <cctype>
#include <cstring>

namespace {

// The three weights add up to 1, so equal percentages blend to themselves: 10 in each category
// gives 5.98 + 3.8 + 0.22 = 10.
constexpr double kMaterialWeight = 0.598;
constexpr double kLaborWeight = 0.38;
constexpr double kEquipmentWeight = 0.022;

// Forward, 10 percent on 200 gives 1.1 * 200 = 220; in reverse, 220 / 1.1 gives 200 again. Results
// are rounded to four places, so a round trip can differ in the last one.
double ApplyPercent(double percent, double amount, bool reverse)
{
    if (!reverse) {
        if (percent > -0.00001 && percent < 0.00001) return amount;
        return RoundDecimal((percent * 0.01 + 1) * amount, 4);
    }
    if (RoundDecimal(percent, 4) == 0) return amount;
    double f = percent * 0.01 + 1;
    // At -100 percent the factor is 0 and has no inverse, so the amount comes back unchanged
    // instead of being divided by zero.
    if (RoundDecimal(f, 4) == 0) return amount;
    return RoundDecimal(amount / f, 4);
}

} // namespace

void CAdjustment::Set(double value, bool absolute, bool active)
{
    m_value = value;
    if (active)
        m_kind = absolute ? AbsoluteActive : PercentActive;
    else
        m_kind = absolute ? AbsoluteInactive : PercentInactive;
    m_exclude = false;
}

void CAdjustment::SetActive(bool active)
{
    if (m_kind == None) return;
    if (IsAbsolute())
        m_kind = active ? AbsoluteActive : AbsoluteInactive;
    else
        m_kind = active ? PercentActive : PercentInactive;
}

void CAdjustment::SetExcludeFlag(bool exclude)
{
    // An unset adjustment has no place for the flag in its text, which is just "NULL". It becomes
    // an inactive 0 percent first, even when the flag passed is false.
    if (m_kind == None) {
        m_kind = PercentInactive;
        m_value = 0.0;
    }
    m_exclude = exclude;
}

bool CAdjustment::IsEmpty() const
{
    // The exclude flag is information of its own, so an excluded 0 percent does not count as
    // empty.
    if (m_exclude) return false;
    switch (m_kind) {
    case None: return true;
    case AbsoluteInactive:
    case AbsoluteActive: return false;
    // A percentage is written with four places, and the money text writes a value within 0.0001 of
    // zero as 0: such a percentage reads back as none, so it is none.
    default: return m_value >= -0.0001 && m_value < 0.0001;
    }
}

double CAdjustment::Apply(double amount, bool reverse) const
{
    if (!reverse) {
        if (m_kind == AbsoluteActive) return m_value;
        if (m_kind == PercentActive) return ApplyPercent(m_value, amount, false);
        return amount;
    }
    // A replacement value does not tell what amount it replaced, so in reverse only a percentage
    // is undone and an absolute adjustment returns the amount as it is.
    if (m_kind == PercentActive) return ApplyPercent(m_value, amount, true);
    return amount;
}

std::string CAdjustment::ToString() const
{
    if (m_kind == None) return "NULL";
    // An active, not excluded percentage starts with "AR"; the same one inactive and excluded
    // starts with "YR".
    char first = 'V';
    bool active = m_kind == AbsoluteActive || m_kind == PercentActive;
    if (active)
        first = m_exclude ? 'Z' : 'A';
    else
        first = m_exclude ? 'Y' : 'V';
    char second = IsAbsolute() ? 'A' : 'R';
    CCurrency value(m_value);
    return std::string{first, second} + value.Format(4, false, false, false);
}

CAdjustment CAdjustment::FromString(const char* text)
{
    CAdjustment result;
    if (!text || std::strlen(text) < 3) return result;
    if (std::strlen(text) == 4 && std::toupper(static_cast<unsigned char>(text[0])) == 'N' &&
        std::toupper(static_cast<unsigned char>(text[1])) == 'U' &&
        std::toupper(static_cast<unsigned char>(text[2])) == 'L' &&
        std::toupper(static_cast<unsigned char>(text[3])) == 'L')
        return result;
    bool active = false, exclude = false;
    switch (text[0]) {
    case 'Z':
    case 'z': active = exclude = true; break;
    case 'Y':
    case 'y': exclude = true; break;
    case 'A':
    case 'a': active = true; break;
    // Any other first letter, "V" included, reads as inactive and not excluded.
    default: break;
    }
    bool absolute = text[1] == 'A' || text[1] == 'a';
    CCurrency value;
    if (!value.Parse(text + 2)) return result;
    result.Set(value.GetValue(), absolute, active);
    // Set clears the exclude flag, so the flag has to be stored after it.
    result.m_exclude = exclude;
    return result;
}

void CAdjustmentSet::Clear()
{
    Material.Clear();
    Labor.Clear();
    Equipment.Clear();
}

void CAdjustmentSet::Set(const CAdjustment& material, const CAdjustment& labor, const CAdjustment& equipment)
{
    Material = material;
    Labor = labor;
    Equipment = equipment;
}

bool CAdjustmentSet::IsEmpty() const { return Material.IsEmpty() && Labor.IsEmpty() && Equipment.IsEmpty(); }

bool CAdjustmentSet::operator==(const CAdjustmentSet& other) const
{
    auto same = [](const CAdjustment& a, const CAdjustment& b) {
        return a.GetKind() == b.GetKind() && a.GetValue() == b.GetValue();
    };
    return same(Material, other.Material) && same(Labor, other.Labor) && same(Equipment, other.Equipment);
}

void CAdjustmentSet::SetActive(bool active)
{
    for (CAdjustment* a : {&Material, &Labor, &Equipment}) {
        int32_t k = a->GetKind();
        // Replacement values and unset categories keep their state. SetRaw carries the exclude
        // flag over, which Set would clear.
        if (k == CAdjustment::PercentInactive || k == CAdjustment::PercentActive)
            a->SetRaw(a->GetValue(), active ? CAdjustment::PercentActive : CAdjustment::PercentInactive,
                      a->GetExcludeFlag());
    }
}

void CAdjustmentSet::CopyExcludeFlags(const CAdjustmentSet& other)
{
    Material.SetExcludeFlag(other.Material.GetExcludeFlag());
    Labor.SetExcludeFlag(other.Labor.GetExcludeFlag());
    Equipment.SetExcludeFlag(other.Equipment.GetExcludeFlag());
}

double CAdjustmentSet::ApplyBlended(double amount, bool reverse) const
{
    if (!Material.IsApplied() && !Labor.IsApplied() && !Equipment.IsApplied()) return amount;
    auto percent = [](const CAdjustment& a) {
        return a.GetKind() == CAdjustment::PercentActive && !a.GetExcludeFlag() ? a.GetValue() : 0.0;
    };
    // Replacement values and excluded percentages count as 0 here. Labor at 10 percent alone gives
    // a blend of 3.8, so 100 becomes 103.8.
    double b = percent(Labor) * kLaborWeight + percent(Material) * kMaterialWeight +
               percent(Equipment) * kEquipmentWeight;
    double r = ApplyPercent(b, amount, reverse);
    return RoundDecimal(r, 4);
}
