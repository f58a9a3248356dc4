// Loading old estimate archives and recalculating their subtotal records.
#include "jobcost/formatshift/OldEstimate.h"

#include "platform/file/read.h"
#include "platform/ui/ui.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

namespace formatshift {

// ---- rounding and money text ----

double RoundTo(double x, int n)
{
    // Indexed by n + 4, so n = 2 picks kSteps[6], which is 0.01, and n = -4 picks kSteps[0], which
    // is 10000.
    static constexpr double kSteps[9] = {10000, 1000, 100, 10, 1, 0.1, 0.01, 0.001, 0.0001};
    // Both limits keep the index inside the table: an n outside -4 to 4 rounds as the nearest
    // limit does.
    if (n < -4) n = -4;
    if (n > 4) n = 4;
    const double step = kSteps[n + 4];
    // floor goes toward negative infinity, so the remainder taken below is not negative even for
    // negative x, and a half moves up on both sides of zero. For RoundTo(-2.5, 0), c is -3, the
    // remainder is 0.5 and the result is -3 + 1 = -2. An infinite x comes back unchanged, because
    // its remainder is NaN and fails the comparison.
    const double c = std::floor(x / step);
    return (x - step * c) / step >= 0.5 ? step * c + step : step * c;
}

std::string CCurrency::Format(int decimals, bool separators, bool noClamp)
{
    // This writes the member, which is why Format is not const: after the call GetValue also
    // returns 0 for such a tiny amount. NaN fails both comparisons and stays in the member; only
    // the local copy below turns it into 0.
    if (m_value > -0.0001 && m_value < 0.0001) m_value = 0;
    double value = std::isnan(m_value) ? 0.0 : m_value;
    // Infinities must leave through one of these returns even with noClamp, because their text has
    // no decimal point and the digit handling below depends on one.
    if (!noClamp || std::isinf(value)) {
        if (value > 999999999.99) return ">999,999,999.99";
        if (value < -99999999.99) return "<-99,999,999.99";
    }
    if (decimals < 0) decimals = 0;
    // With at most 40 places, the digit that decides the rounding always lies within the 80
    // fraction digits produced below.
    if (decimals > 40) decimals = 40;

    // Every double of magnitude 0.0001 or more has at most 67 fraction digits, so 80 places give
    // its exact value; rounding is then done on those digits, halves away from zero.
    char buffer[512];
    // The largest double has 309 integer digits, so with the point and 80 places the text needs
    // 390 characters and fits the buffer. The sign is left out here and put back when the text is
    // built.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 80);
    std::string exact(buffer, result.ptr);
    const size_t point = exact.find('.');
    // Integer digits and kept fraction digits form one string without the point, so a carry can
    // run from the fraction into the integer part. For 0.03125 at 4 places this is "00312".
    std::string digits = exact.substr(0, point) + exact.substr(point + 1, static_cast<size_t>(decimals));
    // The first dropped digit settles the rounding, since the digits are exact and belong to a
    // magnitude. In 0.03125 it is 5, so "00312" becomes "00313" and the text "0.0313".
    if (exact[point + 1 + static_cast<size_t>(decimals)] >= '5') {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        // When i reaches 0 every digit was a 9 and the number gains a digit: 9.5 at 0 places
        // starts as "9", turns into "0" and ends as "10".
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    // Counted from the end, so a digit gained by the carry falls into the integer part.
    std::string integer = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
    std::string text = value < 0 ? "-" : "";
    if (integer.empty()) integer = "0";
    for (size_t i = 0; i < integer.size(); ++i) {
        // A comma goes where a multiple of three digits remains: 1234567 gets one before index 1
        // (6 left) and index 4 (3 left). The i > 0 test stops 123456 from starting with a comma.
        if (separators && i > 0 && (integer.size() - i) % 3 == 0) text += ',';
        text += integer[i];
    }
    if (decimals > 0) text += "." + digits.substr(integer.size());
    return text;
}

// The job-cost text's numbers are read back as the estimate's figures: in full, never clamped.
std::string FormatAmount(double value) { return CCurrency(value).Format(4, false, true); }

// ---- cost record ----

ParaParseStruct& ParaParseStruct::operator=(const ParaParseStruct& other)
{
    // Besides saving work, this keeps a self-assignment from rounding values that Load left
    // unrounded.
    if (this == &other) return *this;
    CraftCode = other.CraftCode;
    Unit = other.Unit;
    // Copy construction runs through here as well, and with no move operations declared a move
    // does too. Code that needs unrounded values must therefore fill or change a record in place.
    Qty = RoundTo(other.Qty, 4);
    LaborRate = RoundTo(other.LaborRate, 2);
    UnitHours = RoundTo(other.UnitHours, 3);
    UnitMaterial = RoundTo(other.UnitMaterial, 2);
    UnitLabor = RoundTo(other.UnitLabor, 2);
    UnitEquipment = RoundTo(other.UnitEquipment, 2);
    UnitTotalOnly = RoundTo(other.UnitTotalOnly, 2);
    TotalMaterial = RoundTo(other.TotalMaterial, 2);
    TotalLabor = RoundTo(other.TotalLabor, 2);
    TotalEquipment = RoundTo(other.TotalEquipment, 2);
    TotalTotalOnly = RoundTo(other.TotalTotalOnly, 2);
    TotalHours = RoundTo(other.TotalHours, 3);
    return *this;
}

// LaborRate survives a Clear. The running sums in RecalcEstimateTotals are not affected, because
// operator+= never gives them one.
void ParaParseStruct::Clear()
{
    CraftCode.clear();
    Unit.clear();
    Qty = UnitHours = UnitMaterial = UnitLabor = UnitEquipment = UnitTotalOnly = 0;
    TotalMaterial = TotalLabor = TotalEquipment = TotalTotalOnly = TotalHours = 0;
}

// Sums are not rounded here, only when the result is copied. Three amounts of 0.004 add up to
// 0.012 and are stored as 0.01, whereas rounding each one first would give 0. The texts are those
// of the record added last.
ParaParseStruct& ParaParseStruct::operator+=(const ParaParseStruct& other)
{
    CraftCode = other.CraftCode;
    Unit = other.Unit;
    Qty += other.Qty;
    UnitHours += other.UnitHours;
    UnitMaterial += other.UnitMaterial;
    UnitLabor += other.UnitLabor;
    UnitEquipment += other.UnitEquipment;
    UnitTotalOnly += other.UnitTotalOnly;
    TotalMaterial += other.TotalMaterial;
    TotalLabor += other.TotalLabor;
    TotalEquipment += other.TotalEquipment;
    TotalTotalOnly += other.TotalTotalOnly;
    TotalHours += other.TotalHours;
    return *this;
}

void ParaParseStruct::Load(CArchive& ar)
{
    ar >> Qty;
    CraftCode = ar.ReadString();
    ar >> LaborRate;
    Unit = ar.ReadString();
    // TotalTotalOnly is read before TotalEquipment, the reverse of the member order in the struct.
    // Both are doubles, so swapping them would raise no error and just exchange the two figures.
    ar >> UnitHours >> UnitMaterial >> UnitLabor >> UnitEquipment >> UnitTotalOnly >> TotalMaterial >> TotalLabor >>
        TotalTotalOnly >> TotalEquipment >> TotalHours;
}

// ---- type table ----

namespace {

struct TypeRow {
    const char* tag;
    bool hasCosts;
};

// A row's position is its type code, so rows must keep their places: row 22 is PT_SUBTOTAL_MARKER
// and row 26 is PT_ESTCOST. The tag "Z4" stands at both 18 and 21, so a tag does not always lead
// back to a single code.
constexpr TypeRow kTypes[PARAGRAPH_TYPE_COUNT] = {
    {"TXT", false},   {"PAGE", true},  {"HDR1", false},   {"SUBHEAD", true}, {"2M", true},      {"3E", true},
    {"3M", true},     {"3UM", true},   {"4L", true},      {"4M", true},      {"Z1", true},      {"Z2", true},
    {"4UM", true},    {"5HUM", true},  {"5HUT", true},    {"5M", true},      {"5UM", true},     {"Z3", true},
    {"Z4", true},     {"6HUET", true}, {"6M", true},      {"Z4", true},      {"SMKR", true},    {"OVHD", true},
    {"PROF", true},   {"AUTO", false}, {"ECST", true},    {"ETTL", true},    {"ELST", false},   {"DIVD", false},
    {"ETMM", true},   {"ETTO", true},  {"LINE", false},   {"SUBT", true},    {"TAXM", true},    {"TAXL", true},
    {"TAXE", true},   {"TAXS", true},  {"TAXC", true},    {"EGT", true},     {"TNOEDIT", false}, {"4UT", true},
};

// The lower bound matters as well, because the intermediate paragraph classes start with type -1.
bool InTable(int code) { return code >= 0 && code < PARAGRAPH_TYPE_COUNT; }

} // namespace

const char* GetParagraphTypeName(int code) { return InTable(code) ? kTypes[code].tag : ""; }

bool ParagraphTypeHasCosts(int code) { return InTable(code) && kTypes[code].hasCosts; }

// ---- paragraphs ----

IMPLEMENT_DYNAMIC(CParagraph, CObject)

namespace {

// A paragraph's record as a new paragraph of the type holds it: a new estimate line counts one.
void MakeInitialRecord(std::optional<ParaParseStruct>& costs, int type)
{
    // emplace discards a record that is already there, so the result always starts from the
    // default values.
    costs.emplace();
    if (type == PT_ESTCOST) costs->Qty = 1.0;
}

} // namespace

CParagraph::CParagraph(int type) : m_type(type)
{
    // For type -1 the table check answers false, so the intermediate classes start without a
    // record.
    if (ParagraphTypeHasCosts(type)) MakeInitialRecord(m_costs, type);
}

void CParagraph::SetCosts(const ParaParseStruct& costs)
{
    // The assignment goes through the rounding operator=, so this is where the sums of
    // RecalcEstimateTotals get rounded for their paragraph.
    if (m_costs) *m_costs = costs;
}

void CParagraph::Serialize(CArchive& ar)
{
    // The model can only load, so a storing archive is refused before anything is touched.
    if (ar.IsStoring()) throw CArchiveException(CArchiveException::readOnly);
    m_text = ar.ReadString();
    // The code is read unsigned, so a stored -1 arrives as 65535 and fails the table check.
    uint16_t type = 0, hasCosts = 0;
    ar >> m_attributes >> type >> hasCosts;
    // The stored code replaces the class's; only codes of the table have a meaning here.
    if (!InTable(type)) throw CArchiveException(CArchiveException::badClass);
    // From here on the stored code decides, not the class: a CTextParagraph stored with code 26 is
    // treated as an estimate line and gets a record.
    m_type = type;
    // A class may start with a record that its stored type does not carry, for example a
    // CParagraphPT_ESTCOST stored with code 0, so the record is dropped. This keeps GetCosts
    // non-null exactly for the types the table marks.
    if (!ParagraphTypeHasCosts(m_type)) {
        m_costs.reset();
        // A record announced for a type without one is read past, so the archive stays in step.
        if (hasCosts) ParaParseStruct().Load(ar);
        return;
    }
    // Covers classes whose starting type had no record. If the archive announces none either, the
    // initial values stay, with a Qty of 1 for an estimate line.
    if (!m_costs) MakeInitialRecord(m_costs, m_type);
    // Read in place: the values stay as stored, unrounded.
    if (hasCosts) m_costs->Load(ar);
}

namespace {

// Each use defines a class that adds only its starting type and its archive name; reading stays
// with CParagraph::Serialize. The 2 is the schema number registered for the class.
#define FORMATSHIFT_PARAGRAPH_KIND(name, code)                                                                        \
    class name : public CParagraph {                                                                                  \
        DECLARE_SERIAL(name)                                                                                          \
    public:                                                                                                           \
        name() : CParagraph(code) {}                                                                                  \
    };                                                                                                                \
    IMPLEMENT_SERIAL(name, CParagraph, 2)

// Codes 4 to 21 and code 41 have no class of their own; a paragraph gets such a code only from its
// stored type word.
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_TEXT, PT_TEXT)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_PAGE, PT_PAGE)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_HEADING1, PT_HEADING1)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_HEADING2, PT_HEADING2)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_SUBTOTAL_MARKER, PT_SUBTOTAL_MARKER)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_MARKUP_OVERHEAD, PT_MARKUP_OVERHEAD)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_MARKUP_PROFIT, PT_MARKUP_PROFIT)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_AUTOMATIC_LINE, PT_AUTOMATIC_LINE)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_ESTCOST, PT_ESTCOST)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_ESTIMATE_TOTAL, PT_ESTIMATE_TOTAL)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_ESTIMATE_LAST, PT_ESTIMATE_LAST)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_DIVIDER, PT_DIVIDER)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_EST_TOTAL_MMLE, PT_EST_TOTAL_MMLE)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_EST_TOTAL_SUBS, PT_EST_TOTAL_SUBS)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_GRAPHIC_LINE, PT_GRAPHIC_LINE)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_ESTIMATE_SUBTOTAL, PT_ESTIMATE_SUBTOTAL)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_TAX_MATERIALS, PT_TAX_MATERIALS)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_TAX_LABOR, PT_TAX_LABOR)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_TAX_EQUIPMENT, PT_TAX_EQUIPMENT)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_TAX_SUBS, PT_TAX_SUBS)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_TAX_CONTRACT, PT_TAX_CONTRACT)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_GRAND_TOTAL, PT_GRAND_TOTAL)
FORMATSHIFT_PARAGRAPH_KIND(CParagraphPT_TEXT_NOEDIT, PT_TEXT_NOEDIT)
// Intermediate classes: no type and no record until the archive gives them a type code.
FORMATSHIFT_PARAGRAPH_KIND(CHeaderParagraph, -1)
FORMATSHIFT_PARAGRAPH_KIND(CTabbedParagraph, -1)
FORMATSHIFT_PARAGRAPH_KIND(CTextParagraph, -1)

#undef FORMATSHIFT_PARAGRAPH_KIND

} // namespace

const CArchiveClassRegistry& EstimateArchiveClasses()
{
    // A new paragraph class must be entered here as well as defined above, or an archive naming it
    // cannot be loaded. The list is built once, on the first call.
    static const CArchiveClassRegistry registry{
        RUNTIME_CLASS(CParagraphPT_TEXT),
        RUNTIME_CLASS(CParagraphPT_PAGE),
        RUNTIME_CLASS(CParagraphPT_HEADING1),
        RUNTIME_CLASS(CParagraphPT_HEADING2),
        RUNTIME_CLASS(CParagraphPT_SUBTOTAL_MARKER),
        RUNTIME_CLASS(CParagraphPT_MARKUP_OVERHEAD),
        RUNTIME_CLASS(CParagraphPT_MARKUP_PROFIT),
        RUNTIME_CLASS(CParagraphPT_AUTOMATIC_LINE),
        RUNTIME_CLASS(CParagraphPT_ESTCOST),
        RUNTIME_CLASS(CParagraphPT_ESTIMATE_TOTAL),
        RUNTIME_CLASS(CParagraphPT_ESTIMATE_LAST),
        RUNTIME_CLASS(CParagraphPT_DIVIDER),
        RUNTIME_CLASS(CParagraphPT_EST_TOTAL_MMLE),
        RUNTIME_CLASS(CParagraphPT_EST_TOTAL_SUBS),
        RUNTIME_CLASS(CParagraphPT_GRAPHIC_LINE),
        RUNTIME_CLASS(CParagraphPT_ESTIMATE_SUBTOTAL),
        RUNTIME_CLASS(CParagraphPT_TAX_MATERIALS),
        RUNTIME_CLASS(CParagraphPT_TAX_LABOR),
        RUNTIME_CLASS(CParagraphPT_TAX_EQUIPMENT),
        RUNTIME_CLASS(CParagraphPT_TAX_SUBS),
        RUNTIME_CLASS(CParagraphPT_TAX_CONTRACT),
        RUNTIME_CLASS(CParagraphPT_GRAND_TOTAL),
        RUNTIME_CLASS(CParagraphPT_TEXT_NOEDIT),
        RUNTIME_CLASS(CHeaderParagraph),
        RUNTIME_CLASS(CTabbedParagraph),
        RUNTIME_CLASS(CTextParagraph),
    };
    return registry;
}

// ---- document ----

namespace {

// A paragraph list: a 16-bit count, then that many paragraph objects. An object read earlier
// belongs to whoever read it, so a reference to one is refused like a non-paragraph; an empty
// entry is skipped.
void LoadParagraphList(CArchive& ar, std::vector<std::unique_ptr<CParagraph>>& list)
{
    uint16_t count = 0;
    ar >> count;
    // The index has the same width as count: at 65535 the loop ends when the two are equal, before
    // the index could wrap.
    for (uint16_t i = 0; i < count; ++i) {
        bool isNew = false;
        CObject* object = ar.ReadObject(RUNTIME_CLASS(CParagraph), &isNew);
        // The list can therefore be shorter than count, but it holds no null entries, and
        // RecalcEstimateTotals relies on that when it dereferences each one.
        if (!object) continue;
        // Accepting an object twice would give it two unique_ptr owners and delete it twice.
        if (!isNew) throw CArchiveException(CArchiveException::badClass);
        list.emplace_back(static_cast<CParagraph*>(object));
    }
}

} // namespace

void CEstimateDoc::DeleteContents()
{
    m_paragraphs.clear();
    m_estimateTotal = ParaParseStruct();
    // Factors multiply, so their neutral value is 1; the percents below are neutral at 0.
    m_equipmentFactor = m_laborFactor = m_hoursFactor = m_materialFactor = m_totalOnlyFactor = 1;
    m_profitPercent = m_overheadPercent = 0;
    m_equipmentTax = m_laborTax = m_subcontractTax = m_materialTax = m_contractTax = 0;
}

void CEstimateDoc::Serialize(CArchive& ar)
{
    char header[32];
    ar.ReadExact(header, sizeof header);
    // The length is bounded by the buffer, so a header without a terminating zero is not read past
    // its end. Bytes after the first zero are ignored, but the text before it must match exactly:
    // "PVKEST2" is refused.
    if (std::string_view(header, ::strnlen(header, sizeof header)) != "PVKEST")
        throw CArchiveException(CArchiveException::badIndex);

    // Costbook link, the reserved record's flag, texts and words: read past.
    ar.ReadString();
    uint16_t flag = 0;
    ar >> flag;
    ar.ReadString();
    ar.ReadString();
    uint8_t reserved[12];
    ar.ReadExact(reserved, sizeof reserved);

    ar >> m_equipmentFactor >> m_laborFactor >> m_hoursFactor >> m_materialFactor >> m_totalOnlyFactor;
    ar >> m_profitPercent >> m_overheadPercent;
    ar >> m_equipmentTax >> m_laborTax >> m_subcontractTax >> m_materialTax >> m_contractTax;
    // Read in place, so the values stay unrounded. They remain the document's total unless the
    // recalculation reaches a PT_ESTIMATE_SUBTOTAL paragraph, which replaces them.
    m_estimateTotal.Load(ar);

    // The paragraph document part: the page layout holds no bytes, then the list and two words.
    LoadParagraphList(ar, m_paragraphs);
    // The two words are not used, but they must be consumed or the second list would start at the
    // wrong byte.
    uint16_t docValues[2];
    ar >> docValues[0] >> docValues[1];

    // A second list and two word-keyed maps, read and dropped. Objects they create live until
    // the end, so a later reference to one never meets a deleted object.
    std::vector<std::unique_ptr<CParagraph>> secondList;
    LoadParagraphList(ar, secondList);
    std::vector<std::unique_ptr<CObject>> mapObjects;
    for (int map = 0; map < 2; ++map) {
        const uint32_t count = ar.ReadCount();
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t key = 0;
            ar >> key;
            bool isNew = false;
            CObject* object = ar.ReadObject(nullptr, &isNew);
            // An object seen before already has an owner in one of the lists or in mapObjects, so
            // only new ones are taken over.
            if (object && isNew) mapObjects.emplace_back(object);
        }
    }
}

void CEstimateDoc::Load(CFile& file)
{
    // LoadParagraphList appends, so paragraphs of an earlier load would otherwise stay in front of
    // the new ones.
    DeleteContents();
    try {
        CArchive ar(&file, CArchive::load, 4096);
        // The registry has to be in place before Serialize reads the first object, since it limits
        // which classes the archive can create.
        ar.SetClassRegistry(&EstimateArchiveClasses());
        Serialize(ar);
        ar.Close();
    } catch (...) {
        // A failure halfway leaves factors and paragraphs partly filled; they are cleared before
        // the exception goes on to the caller.
        DeleteContents();
        throw;
    }
    // The result is ignored: an estimate with a kind the pass does not handle still counts as
    // loaded, and the paragraphs from that point on keep their archived records.
    RecalcEstimateTotals();
}

bool CEstimateDoc::OnOpenDocument(const std::string& fileName)
{
    DeleteContents();
    try {
        CFile file;
        CFileException error;
        // Open reports failure by its return value; throwing the filled-in error sends it to the
        // same handler as failures during loading.
        if (!file.Open(fileName, CFile::modeRead | CFile::shareDenyNone, &error)) throw error;
        try {
            Load(file);
        } catch (...) {
            // Abort closes the file without raising an error of its own, so the exception that
            // caused the failure is the one reported.
            file.Abort();
            throw;
        }
        file.Close();
    } catch (...) {
        DeleteContents();
        // Must be called inside this handler, because it rethrows the current exception to find
        // out what happened.
        ReportLoadFailure(fileName);
        return false;
    }
    return true;
}

int CEstimateDoc::RecalcEstimateTotals()
{
    // group sums the estimate lines since the last marker, mmle and subs split all lines so far
    // into two kinds, and all is the running estimate total. They start at zero on each pass and
    // take in paragraphs in document order, so a total sees only what stands before it.
    ParaParseStruct group, all, mmle, subs, scratch;
    for (const std::unique_ptr<CParagraph>& paragraph : m_paragraphs) {
        const ParaParseStruct* costs = paragraph->GetCosts();
        switch (paragraph->GetType()) {
        case PT_ESTCOST:
            group += *costs;
            all += *costs;
            // A line without unit material, labor and equipment prices counts as a total-only
            // line, even when its UnitTotalOnly is 0 too. The comparison is exact and the loaded
            // values are unrounded, so a unit price of 0.001 already puts the line into mmle.
            if (costs->UnitMaterial == 0 && costs->UnitLabor == 0 && costs->UnitEquipment == 0)
                subs += *costs;
            else
                mmle += *costs;
            break;
        case PT_SUBTOTAL_MARKER:
            // SetCosts copies the sum, so group can be cleared right after it. A second marker
            // with no estimate line in between gets zeros.
            paragraph->SetCosts(group);
            group.Clear();
            break;
        case PT_EST_TOTAL_MMLE: paragraph->SetCosts(mmle); break;
        case PT_EST_TOTAL_SUBS: paragraph->SetCosts(subs); break;
        case PT_ESTIMATE_SUBTOTAL:
            // The running total is rebuilt from the two partial sums, which also drops markups
            // added earlier. With a TotalMaterial of 120 in mmle and a TotalTotalOnly of 500 in
            // subs, the new total carries 120 and 500 in those fields.
            all = mmle;
            all.UnitTotalOnly = subs.UnitTotalOnly;
            all.TotalTotalOnly = subs.TotalTotalOnly;
            m_estimateTotal = all;
            paragraph->SetCosts(all);
            break;
        case PT_MARKUP_OVERHEAD:
        case PT_MARKUP_PROFIT:
            // A markup keeps the amounts it was archived with, rounded by this copy; the
            // document's percents play no part here. Its TotalTotalOnly is cleared both in the
            // paragraph and in what is added to the total.
            scratch = *costs;
            scratch.TotalTotalOnly = 0;
            paragraph->SetCosts(scratch);
            all += scratch;
            break;
        // Includes the markups that stand before this paragraph since the last
        // PT_ESTIMATE_SUBTOTAL, as each was added to all in turn.
        case PT_ESTIMATE_TOTAL: paragraph->SetCosts(all); break;
        case PT_TEXT:
        case PT_PAGE:
        case PT_HEADING1:
        case PT_HEADING2:
        case PT_AUTOMATIC_LINE:
        case PT_ESTIMATE_LAST:
        case PT_DIVIDER:
        case PT_GRAPHIC_LINE:
        // The tax and grand total paragraphs carry records too, but this pass leaves them as
        // loaded.
        case PT_TAX_MATERIALS:
        case PT_TAX_LABOR:
        case PT_TAX_EQUIPMENT:
        case PT_TAX_SUBS:
        case PT_TAX_CONTRACT:
        case PT_GRAND_TOTAL: break;
        // Paragraphs before the stop keep their new records and those after it their old ones, so
        // a result of 0 means a partly recalculated document.
        default: return 0; // costbook kinds and every code above 39
        }
    }
    return 1;
}

// ---- load-failure box ----

std::string FileErrorText(const CFileException& error, const std::string& fileName)
{
    // What stands in the file's place, or a bound passed, said in words.
    if (const std::string described = platform::file::DescriptionOf(error); !described.empty())
        return fileName + " could not be opened: " + described + ".";
    const char* pattern;
    switch (error.m_cause) {
    case CFileException::fileNotFound: pattern = "%1 was not found."; break;
    case CFileException::badPath: pattern = "%1 contains an invalid path."; break;
    case CFileException::tooManyOpenFiles:
        pattern = "%1 could not be opened because there are too many open files.";
        break;
    case CFileException::accessDenied: pattern = "Access to %1 was denied."; break;
    case CFileException::invalidFile: pattern = "An invalid file handle was associated with %1."; break;
    case CFileException::hardIO: pattern = "A hardware I/O error was reported while accessing %1."; break;
    case CFileException::sharingViolation: pattern = "A sharing violation occurred while accessing %1."; break;
    case CFileException::lockViolation: pattern = "A locking violation occurred while accessing %1."; break;
    case CFileException::endOfFile: pattern = "An attempt was made to access %1 past its end."; break;
    default: pattern = "An unknown error occurred while accessing %1."; break;
    }
    return platform::ui::FormatString(pattern, {fileName});
}

void ReportLoadFailure(const std::string& fileName)
{
    // Stays in force for exceptions that are neither archive nor file errors, such as
    // std::bad_alloc, and for archive causes not listed below, such as readOnly.
    std::string text = "Failed to open document.";
    try {
        // Rethrows the exception the caller is handling so that its type can be sorted out here.
        // With no exception in flight this would end the program through std::terminate.
        throw;
    } catch (const CArchiveException& e) {
        switch (e.m_cause) {
        case CArchiveException::endOfFile:
        case CArchiveException::badIndex:
        case CArchiveException::badClass:
        case CArchiveException::badSchema: text = "Unexpected file format."; break;
        default: break;
        }
    } catch (const CFileException& e) {
        text = FileErrorText(e, fileName);
    } catch (...) {
    }
    // The box carries the name of the program that shows it.
    platform::ui::MessageBox(text, {}, platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
}

} // namespace formatshift
