// The converter's own, load-only model of old single-archive estimates: the money value and its
// rounding, the cost-and-quantity record, the paragraph kinds an estimate holds, and the document
// that reads the archive and recalculates its subtotal records.
//
// The archive is outside input. Every length, count and object reference is checked against the
// bytes that are left (the archive layer reads strings in chunks and never reserves from a count),
// and only the paragraph classes of the type table and the three intermediate classes can be
// created. A load that fails throws the framework's archive or file exception; OnOpenDocument
// turns it into the load-failure box.
//
// These rules are this component's, kept apart from the estimating program's on purpose: the
// rounding follows the stored double (RoundTo), not the printed digits.
#pragma once

#include "platform/archive/archive.h"
#include "platform/file/file.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace formatshift {

// x rounded to n decimal places (n from -4 to 4), halves toward positive infinity, on the stored
// double's value: RoundTo(2.5, 0) is 3, RoundTo(-2.5, 0) is -2, RoundTo(1.005, 2) is 1.00.
double RoundTo(double x, int n);

// A money value. Format gives its text without the locale's help.
class CCurrency {
public:
    CCurrency() = default;
    explicit CCurrency(double value) : m_value(value) {}
    double GetValue() const { return m_value; }

    // A value strictly between -0.0001 and 0.0001 is set to 0 first. Unless noClamp is set, values
    // above 999999999.99 give ">999,999,999.99" and values below -99999999.99 "<-99,999,999.99".
    // Otherwise the exact value of the double rounded to `decimals` places, halves away from zero
    // (0.03125 gives "0.0313" at 4 places), with "-" for negatives, "0" when there are no integer
    // digits and, with separators, a comma before each group of three integer digits.
    // A value that is not a number prints as 0; infinities always take the clamp texts.
    std::string Format(int decimals, bool separators, bool noClamp);

private:
    double m_value = 0;
};

// Texts of numbers in the job-cost text: 4 decimals, no separators, in full whatever their size.
std::string FormatAmount(double value);

// The cost-and-quantity record of a line.
struct ParaParseStruct {
    double Qty = 0;
    std::string CraftCode;
    std::string Unit;
    double LaborRate = 0;
    double UnitHours = 0;
    double UnitMaterial = 0;
    double UnitLabor = 0;
    double UnitEquipment = 0;
    double UnitTotalOnly = 0;
    double TotalMaterial = 0;
    double TotalLabor = 0;
    double TotalEquipment = 0;
    double TotalTotalOnly = 0;
    double TotalHours = 0;

    ParaParseStruct() = default;
    // Every copy rounds: Qty to 4 places, the hours to 3, LaborRate and the money values to 2.
    ParaParseStruct(const ParaParseStruct& other) { *this = other; }
    ParaParseStruct& operator=(const ParaParseStruct& other);
    // Empties both texts and zeroes every value operator+= adds.
    void Clear();
    // Takes the other record's texts and adds every value but LaborRate.
    ParaParseStruct& operator+=(const ParaParseStruct& other);
    // The archived order: Qty, CraftCode, LaborRate, Unit, UnitHours, UnitMaterial, UnitLabor,
    // UnitEquipment, UnitTotalOnly, TotalMaterial, TotalLabor, TotalTotalOnly, TotalEquipment,
    // TotalHours; values as stored, unrounded.
    void Load(CArchive& ar);
};

// Paragraph type codes this component gives a meaning.
enum ParagraphTypeCode : int {
    PT_TEXT = 0,
    PT_PAGE = 1,
    PT_HEADING1 = 2,
    PT_HEADING2 = 3,
    PT_FIRST_COSTBOOK_KIND = 4,
    PT_LAST_COSTBOOK_KIND = 21,
    PT_SUBTOTAL_MARKER = 22,
    PT_MARKUP_OVERHEAD = 23,
    PT_MARKUP_PROFIT = 24,
    PT_AUTOMATIC_LINE = 25,
    PT_ESTCOST = 26,
    PT_ESTIMATE_TOTAL = 27,
    PT_ESTIMATE_LAST = 28,
    PT_DIVIDER = 29,
    PT_EST_TOTAL_MMLE = 30,
    PT_EST_TOTAL_SUBS = 31,
    PT_GRAPHIC_LINE = 32,
    PT_ESTIMATE_SUBTOTAL = 33,
    PT_TAX_MATERIALS = 34,
    PT_TAX_LABOR = 35,
    PT_TAX_EQUIPMENT = 36,
    PT_TAX_SUBS = 37,
    PT_TAX_CONTRACT = 38,
    PT_GRAND_TOTAL = 39,
    PT_TEXT_NOEDIT = 40,
    PARAGRAPH_TYPE_COUNT = 42,
};

// The tag of a type code (the first field of its job-cost line); empty outside the table.
const char* GetParagraphTypeName(int code);
// Whether paragraphs of the type carry a cost record; false outside the table.
bool ParagraphTypeHasCosts(int code);

// One paragraph of an old estimate: its type code, text and, when its type carries one, its
// cost record. The kinds below differ only by the type they start with and the class name by
// which the archive names them.
class CParagraph : public CObject {
    DECLARE_DYNAMIC(CParagraph)
public:
    int GetType() const { return m_type; }
    const std::string& GetText() const { return m_text; }
    // Null when the type carries no record.
    const ParaParseStruct* GetCosts() const { return m_costs ? &*m_costs : nullptr; }
    // Copies (with rounding) into the paragraph's record; no effect without one.
    void SetCosts(const ParaParseStruct& costs);
    // Text, attribute word, type code (0 to 41, else badClass), has-costs word and, when that is
    // nonzero, the record; the record is kept when the type carries one.
    void Serialize(CArchive& ar) override;

protected:
    explicit CParagraph(int type);

private:
    int m_type;
    std::string m_text;
    uint16_t m_attributes = 0;
    std::optional<ParaParseStruct> m_costs;
};

// The classes an estimate archive may create: the type table's paragraph classes and the
// intermediate classes CHeaderParagraph, CTabbedParagraph and CTextParagraph.
const CArchiveClassRegistry& EstimateArchiveClasses();

// A reduced estimate document that can only load.
class CEstimateDoc {
public:
    CEstimateDoc() = default;
    CEstimateDoc(const CEstimateDoc&) = delete;
    CEstimateDoc& operator=(const CEstimateDoc&) = delete;

    // Opens the file read-only, shared with everybody, and loads it. On failure shows the
    // load-failure box (ReportLoadFailure), empties the document and returns false.
    bool OnOpenDocument(const std::string& fileName);
    // Loads the archive from the file's current position and recalculates; throws
    // CArchiveException, CFileException or std::bad_alloc and leaves the document empty then.
    void Load(CFile& file);
    void DeleteContents();

    // One pass over the paragraphs: subtotal markers, the MMLE and SUBS totals, SUBT, markups and
    // the estimate total take their records. 1 when it reached the end, 0 when it stopped at a
    // kind it does not handle (a costbook kind, or any code above 39).
    int RecalcEstimateTotals();

    // ---- job-cost text (JobCostExport.cpp) ----
    // Replaces text with the estimate's job-cost text, plain or adjusted.
    void WriteJobCostExport(std::string& text, int adjusted) const;
    ParaParseStruct ComputeOverhead(int adjusted) const;
    ParaParseStruct ComputeProfit(int adjusted) const;
    ParaParseStruct ComputeEstimateTotal(int adjusted) const;
    double ComputeTaxAmount(int adjusted, int type) const;
    void ApplyAdjustments(ParaParseStruct& record, bool replaceTotal) const;
    void ApplyAdjustmentsToTotal(ParaParseStruct& record) const;

    // ---- loaded state ----
    // Column factors: plain multipliers.
    double m_equipmentFactor = 1;
    double m_laborFactor = 1;
    double m_hoursFactor = 1;
    double m_materialFactor = 1;
    double m_totalOnlyFactor = 1;
    // Percents (15 means 15 %).
    double m_profitPercent = 0;
    double m_overheadPercent = 0;
    double m_equipmentTax = 0;
    double m_laborTax = 0;
    double m_subcontractTax = 0;
    double m_materialTax = 0;
    double m_contractTax = 0;
    ParaParseStruct m_estimateTotal;
    std::vector<std::unique_ptr<CParagraph>> m_paragraphs;

private:
    void Serialize(CArchive& ar);
    // The base record B of the markup and total computations, filled in place: its adjusted
    // values stay unrounded (a copy would round them).
    void MarkupBase(int adjusted, ParaParseStruct& base) const;
};

// The load-failure box, as the framework shows it (exclamation icon): "Unexpected file format."
// for an archive that ends early or names a wrong header, class or schema; the file error's own
// text with %1 replaced by the file name for a file error; "Failed to open document." for
// anything else. Call from inside a catch block; the current exception decides.
void ReportLoadFailure(const std::string& fileName);
// The text ReportLoadFailure shows for a file exception.
std::string FileErrorText(const CFileException& error, const std::string& fileName);

} // namespace formatshift
