/*
 * Keeps the estimate's stored records: column adjustment factors, markups, tax rates, the cost
 * book link and an information record. Column percentages are held as factors, which Apply and
 * ApplyToLine multiply into a line's hours and costs. Each Serialize handles both directions, and
 * since the archive carries no field names, reading must follow exactly the order and widths of
 * writing. The cost book link saves only a path; its document pointer is set by Attach or when the
 * default cost book opens, and cleared when that document closes.
 */
#include "costdesk/estimate/EstimateRecords.h"
#include "costdesk/estimate/EstimateLineTypes.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/Currency.h"

#include <cmath>

namespace {

using estimate_lines::Round2;
// Scaling in doubles; the record rounds when it is assigned or formatted.
void Scale(CCurrency& value, double factor) { value = value.GetValue() * factor; }
// 12 percent gives 112 * 0.01 = 1.12, and -100 percent gives 0. Round2 limits the precision of a
// factor, so finer parts of a percentage are lost here.
double FactorOfPercent(double percent) { return Round2((percent + 100) * 0.01); }

} // namespace

// ---- CColumnAdjustments ----

CColumnAdjustments::CColumnAdjustments()
{
    for (double& f : m_factors) f = 1.0;
}

// With two decimals a factor of 1.004 differs by 0.004, which rounds to 0 and counts as no
// adjustment; with three decimals it is active.
bool CColumnAdjustments::IsActive(int decimals) const
{
    for (double f : m_factors)
        if (RoundDecimal(f - 1.0, static_cast<int16_t>(decimals)) != 0) return true;
    return false;
}

// Reading also changes the record: the rounded percentages are written back as factors. Use
// GetRoundedPercents where the record must stay untouched.
void CColumnAdjustments::GetPercents(double& equipment, double& labor, double& hours, double& material,
                                     double& totalOnly)
{
    GetRoundedPercents(equipment, labor, hours, material, totalOnly);
    SetPercents(equipment, labor, hours, material, totalOnly);
}

void CColumnAdjustments::GetRoundedPercents(double& equipment, double& labor, double& hours, double& material,
                                            double& totalOnly) const
{
    double* out[5] = {&equipment, &labor, &hours, &material, &totalOnly};
    // The percent of the rounded factor, so that this read and the rewriting one agree.
    for (int i = 0; i < 5; ++i) *out[i] = FactorOfPercent(m_factors[i] * 100 - 100) * 100 - 100;
}

void CColumnAdjustments::SetPercents(double equipment, double labor, double hours, double material,
                                     double totalOnly)
{
    const double percents[5] = {equipment, labor, hours, material, totalOnly};
    for (int i = 0; i < 5; ++i) m_factors[i] = FactorOfPercent(percents[i]);
}

// Returns 0 for a line with no unit material, labor or equipment cost, where only the total is
// scaled, and 1 otherwise. With costs 10, 20 and 5, a labor factor of 1.1 and recomputeTotal set,
// the unit total becomes 10 + 22 + 5 = 37; without it the old total is multiplied by the
// total-only factor.
int CColumnAdjustments::Apply(ParaParseStruct& r, int recomputeTotal) const
{
    const double* f = m_factors;
    Scale(r.UnitHours, f[Hours]);
    Scale(r.TotalHours, f[Hours]);
    if (r.UnitMaterial == 0 && r.UnitLabor == 0 && r.UnitEquipment == 0) {
        Scale(r.UnitTotalOnly, f[TotalOnly]);
        Scale(r.TotalTotalOnly, f[TotalOnly]);
        return 0;
    }
    Scale(r.UnitMaterial, f[Material]);
    Scale(r.UnitLabor, f[Labor]);
    Scale(r.UnitEquipment, f[Equipment]);
    Scale(r.TotalMaterial, f[Material]);
    Scale(r.TotalLabor, f[Labor]);
    Scale(r.TotalEquipment, f[Equipment]);
    if (recomputeTotal) {
        r.UnitTotalOnly = r.UnitMaterial + r.UnitEquipment + r.UnitLabor;
        r.TotalTotalOnly = r.TotalEquipment + r.TotalMaterial + r.TotalLabor;
    } else {
        Scale(r.UnitTotalOnly, f[TotalOnly]);
        Scale(r.TotalTotalOnly, f[TotalOnly]);
    }
    return 1;
}

void CColumnAdjustments::ApplyToLine(ParaParseStruct& r) const
{
    const double* f = m_factors;
    Scale(r.UnitHours, f[Hours]);
    Scale(r.TotalHours, f[Hours]);
    double unitRest;
    double totalRest;
    // The rest is the part of the total that the three costs do not explain, and it must be taken
    // before they are scaled. The unit amounts decide for both: if they add up, a difference in
    // the extended totals is dropped too.
    if (r.UnitEquipment + r.UnitMaterial + r.UnitLabor == r.UnitTotalOnly) {
        unitRest = 0;
        totalRest = 0;
    } else {
        unitRest = r.UnitTotalOnly - (r.UnitEquipment + r.UnitLabor + r.UnitMaterial);
        totalRest = r.TotalTotalOnly - (r.TotalEquipment + r.TotalLabor + r.TotalMaterial);
    }
    Scale(r.UnitMaterial, f[Material]);
    Scale(r.UnitLabor, f[Labor]);
    Scale(r.UnitEquipment, f[Equipment]);
    Scale(r.TotalMaterial, f[Material]);
    Scale(r.TotalLabor, f[Labor]);
    Scale(r.TotalEquipment, f[Equipment]);
    unitRest *= f[TotalOnly];
    totalRest *= f[TotalOnly];
    // Costs 10, 20 and 5 under a total of 40 leave a rest of 5. With factors of 1.1 for labor and
    // 1.2 for total only, the new total is 10 + 22 + 5 + 6 = 43.
    r.UnitTotalOnly = r.UnitMaterial + (r.UnitEquipment + r.UnitLabor) + unitRest;
    r.TotalTotalOnly = r.TotalMaterial + (r.TotalLabor + r.TotalEquipment) + totalRest;
}

void CColumnAdjustments::Serialize(CArchive& ar, int)
{
    for (double& f : m_factors) {
        if (ar.IsStoring())
            ar << f;
        else
            ar >> f;
    }
}

// ---- CEstimateMarkups ----

void CEstimateMarkups::Serialize(CArchive& ar, int fileVersion)
{
    if (ar.IsStoring()) {
        ar << m_profit << m_overhead;
        // Versions below 2 hold only profit and overhead; loading one leaves the other members at
        // their present values.
        if (fileVersion >= 2)
            ar << m_contingency << m_contingencyIsPercent << m_profitFlag << m_overheadFlag
               << m_contingencyDescription;
    } else {
        ar >> m_profit >> m_overhead;
        if (fileVersion >= 2)
            ar >> m_contingency >> m_contingencyIsPercent >> m_profitFlag >> m_overheadFlag >>
                m_contingencyDescription;
    }
}

// ---- CTaxRates ----

namespace {
// The order of the rates in the file, given by index name. Changing it would load existing files
// with their rates swapped.
const int kStoredTaxOrder[5] = {CTaxRates::Equipment, CTaxRates::Labor, CTaxRates::Subcontract,
                                CTaxRates::Materials, CTaxRates::Contract};
}

void CTaxRates::LoadDefaults() { DocumentServices().GetDefaultTaxRates(m_rates); }

void CTaxRates::Serialize(CArchive& ar, int)
{
    for (int index : kStoredTaxOrder) {
        if (ar.IsStoring())
            ar << m_rates[index];
        else
            ar >> m_rates[index];
    }
}

// ---- CCostBookLink ----

bool CCostBookLink::Attach()
{
    m_document = DocumentServices().OpenCostBookOrDefault(m_path);
    return m_document != nullptr;
}

void CCostBookLink::OnCostBookOpened(CDocument* costBook)
{
    if (m_document || !costBook) return;
    const std::string defaultPath = DocumentServices().GetDefaultCostBookPath();
    // An empty default path must not count as a match, or a cost book without a path would be
    // linked.
    if (!defaultPath.empty() && defaultPath == costBook->GetPathName()) m_document = costBook;
}

CDocument* CCostBookLink::OnCostBookClosed(CDocument* costBook)
{
    // Returns the link as it was before the call, even when another cost book closed. If A is
    // linked and B closes, A is returned and stays linked; if A closes, A is returned and the link
    // is null.
    CDocument* previous = m_document;
    if (m_document == costBook) m_document = nullptr;
    return previous;
}

void CCostBookLink::Serialize(CArchive& ar, int)
{
    if (ar.IsStoring())
        ar << m_path;
    else
        ar >> m_path;
}

// ---- CEstimateInfoRecord ----

void CEstimateInfoRecord::Serialize(CArchive& ar, int)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint16_t>(m_flag ? 1 : 0) << m_text1 << m_text2;
        // Values are stored in 16 bits, so only 0 to 65535 survive a save: 70000 would come back
        // as 4464.
        for (uint32_t v : m_values) ar << static_cast<uint16_t>(v);
    } else {
        uint16_t flag = 0;
        ar >> flag >> m_text1 >> m_text2;
        m_flag = flag ? 1 : 0;
        for (uint32_t& v : m_values) {
            // Read through a 16-bit variable, because extracting straight into the 32-bit member
            // would take four bytes and shift everything after it.
            uint16_t w = 0;
            ar >> w;
            v = w;
        }
    }
}
