// The estimate branch of the cost paragraphs and the estimate cost line.
#include "costdesk/model/CostLineDialogs.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/EstimateLineDisplay.h"
#include "costdesk/model/TextFields.h"
#include "costdesk/model/ParagraphList.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/ui/ui.h"

namespace {

// Longest source text and display text an estimate line takes.
constexpr size_t kMaxSourceText = 259;

// Each of these two bits adds one output line to an estimate line, as GetLineCount shows.
constexpr uint32_t DISPLAY_UNIT_COSTS = 1;
constexpr uint32_t DISPLAY_DOUBLE_SPACING = 4;

constexpr unsigned IDS_REQUIRED_DLLS = 260;

std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

// Mode 0, for flags with no export or text mode, is the tabbed layout that Layout measures, since
// measuring passes flags of 0.
int EstimateOutputMode(uint32_t flags)
{
    switch (flags & PO_MODE_MASK) {
    case PO_TAB_EXPORT: return 1;
    case PO_FIXED_TEXT: return 2;
    case PO_COMMA_EXPORT: return 3;
    default: return 0;
    }
}

// ---- CCostEstParagraph ----

int CCostEstParagraph::FormatLine(int line, uint32_t flags) const
{
    return FormatOutputLine(GetLayoutIndex(line, flags), flags);
}

void CCostEstParagraph::LayoutOutputLine(CDC* dc, int index)
{
    // Formatting comes first because it puts this variant's text into the display text.
    FormatOutputLine(index, 0);
    StoreLineMetrics(dc, index);
}

// By default there is no output; paragraph types that print lines override this.
int CCostEstParagraph::FormatOutputLine(int, uint32_t) const { return 0; }

CMatrixIdList CCostEstParagraph::GetEquipmentMatrixIds() const
{
    const CParagraphAttributes* a = GetAttributes();
    return a ? a->GetEqpKeys() : CMatrixIdList();
}

CMatrixIdList CCostEstParagraph::GetMaterialMatrixIds() const
{
    const CParagraphAttributes* a = GetAttributes();
    return a ? a->GetMatKeys() : CMatrixIdList();
}

// Labor has no key list among the attributes read here, so the result is empty.
CMatrixIdList CCostEstParagraph::GetLaborMatrixIds() const { return CMatrixIdList(); }

// ---- CParagraphPT_ESTCOST ----

CParagraphPT_ESTCOST::CParagraphPT_ESTCOST() : CCostEstParagraph(nullptr, TypeCode)
{
    // A new line stands for one unit instead of none.
    m_costs->Qty = 1.0;
    m_modified = 1;
}

CParagraphPT_ESTCOST* CParagraphPT_ESTCOST::CreateWithOwner(CParagraphOwner* owner)
{
    auto* line = new CParagraphPT_ESTCOST(owner, TypeCode);
    line->m_costs->Qty = 1.0;
    return line;
}

// A total-only line offers a single amount column, while other lines offer material, labor and
// equipment.
void CParagraphPT_ESTCOST::GetColumnSpec(ColumnSpec& out) const
{
    if (IsTotalOnly())
        out = ColumnSpec(0, 0, 0, CF_UnitTotalOnly, false);
    else
        out = ColumnSpec(CF_UnitMaterial, CF_UnitLabor, CF_UnitEquipment, 0, true);
}

int CParagraphPT_ESTCOST::GetLineCount(uint32_t flags) const
{
    return 1 + ((flags & DISPLAY_UNIT_COSTS) ? 1 : 0) + ((flags & DISPLAY_DOUBLE_SPACING) ? 1 : 0);
}

int CParagraphPT_ESTCOST::GetLayoutIndex(int line, uint32_t flags) const
{
    const int a = (flags & DISPLAY_ADJUSTED) ? 1 : 0;
    const bool u = (flags & DISPLAY_UNIT_COSTS) != 0;
    const bool h = (flags & DISPLAY_HIDE_COMPONENTS) != 0;
    const int extended = h ? 5 + a : 3 * a;
    const int perUnit = h ? 7 + a : 1 + 3 * a;
    switch (line) {
    case 0: return u ? perUnit : extended;
    case 1:
        if (u) return extended;
        return (flags & DISPLAY_DOUBLE_SPACING) ? 2 : 0;
    case 2: return 2;
    default: return 0;
    }
}

int CParagraphPT_ESTCOST::FormatOutputLine(int index, uint32_t flags) const
{
    // The reverse of GetLayoutIndex: entry i holds the display bits for which that method returns
    // i. The two must change together, or a line would be laid out as one variant and printed as
    // another. Entry 2 is a placeholder, as the blank line is handled before the lookup.
    static const uint32_t kVariantBits[9] = {
        0,
        DISPLAY_UNIT_COSTS,
        0,
        DISPLAY_ADJUSTED,
        DISPLAY_UNIT_COSTS | DISPLAY_ADJUSTED,
        DISPLAY_HIDE_COMPONENTS,
        DISPLAY_HIDE_COMPONENTS | DISPLAY_ADJUSTED,
        DISPLAY_UNIT_COSTS | DISPLAY_HIDE_COMPONENTS,
        DISPLAY_UNIT_COSTS | DISPLAY_HIDE_COMPONENTS | DISPLAY_ADJUSTED,
    };
    if (index < 0 || index > 8) return 0;
    // The blank line counts as formatted, so it returns 1 with empty text, unlike an index out of
    // range.
    if (index == 2) {
        MutableDisplayText().clear();
        return 1;
    }
    // Only the output mode is taken from the caller's flags; the display bits come from the table,
    // so the index alone decides the variant.
    return FormatEstimateLine((flags & PO_MODE_MASK) | kVariantBits[index]);
}

int CParagraphPT_ESTCOST::FormatEstimateLine(uint32_t variantFlags) const
{
    ParaParseStruct r = GetCosts();
    // The percentages go onto a local copy, so the stored costs stay unadjusted. Without an
    // estimate as owner, the adjusted variant shows the plain figures.
    if (variantFlags & DISPLAY_ADJUSTED) {
        if (CEstimateDocument* doc = AsEstimateDocument(m_owner)) doc->ApplyColumnAdjustments(r, 1);
    }
    const int mode = EstimateOutputMode(variantFlags);
    const bool perUnit = (variantFlags & DISPLAY_UNIT_COSTS) != 0;
    const bool hide = (variantFlags & DISPLAY_HIDE_COMPONENTS) != 0;

    double hours = perUnit ? r.UnitHours : r.TotalHours;
    double material = perUnit ? r.UnitMaterial : r.TotalMaterial;
    double labor = perUnit ? r.UnitLabor : r.TotalLabor;
    double equipment = perUnit ? r.UnitEquipment : r.TotalEquipment;
    // This is the record's total-only amount; nothing is added up here.
    double total = perUnit ? r.UnitTotalOnly : r.TotalTotalOnly;
    if (hide) hours = 0.0;

    std::string craft = r.CraftCode.empty() ? std::string("--") : r.CraftCode;
    std::string unit = r.Unit.empty() ? std::string("--") : r.Unit;
    CCurrency h(hours);
    const std::string hoursText = h.FormatSignificant(5);
    CCurrency q(r.Qty.GetValue());
    const std::string qtyText = q.Format(2, false, false, true);
    auto money = [&](double v) {
        CCurrency c(v);
        return c.Format(2, mode != 3, false, true);
    };
    const std::string m = hide ? std::string("--") : money(material);
    const std::string l = hide ? std::string("--") : money(labor);
    const std::string e = hide ? std::string("--") : money(equipment);
    const std::string t = money(total);

    std::string text;
    switch (mode) {
    case 1:
        // The label takes the place of the quantity, so both variants have eight fields and their
        // columns line up.
        text = perUnit ? "Per Unit:\t" + Join({craft, hoursText, unit, m, l, e, t}, "\t")
                       : Join({qtyText, craft, hoursText, unit, m, l, e, t}, "\t");
        break;
    case 2:
        // "PerUnit " is eight characters, as wide as the padded quantity. The widths 8, 3, 1, 6, 9
        // and four times 13 make a line of 79 characters when no field overruns.
        text = (perUnit ? std::string("PerUnit ") : PadTextRight(qtyText, 8)) + PadTextLeft(craft, 3) + "@" +
               PadTextLeft(hoursText, 6) + PadTextLeft(unit, 9) + PadTextLeft(m, 13) + PadTextLeft(l, 13) + PadTextLeft(e, 13) +
               PadTextLeft(t, 13);
        break;
    case 3: {
        // Every field quoted, "--" and the figures too, so a spreadsheet keeps each as written.
        std::vector<std::string> fields{craft, hoursText, unit, m, l, e, t};
        fields.insert(fields.begin(), perUnit ? std::string("Per Unit:") : qtyText);
        for (std::string& field : fields) field = DoubleQuoteString(field.c_str());
        text = Join(fields, ",");
        break;
    }
    default:
        text = (perUnit ? std::string("\tPer Unit:\t") : "\t" + qtyText + "\t") + craft + "@\t" +
               Join({hoursText, unit, m, l, e, t}, "\t");
        break;
    }
    if (text.size() > kMaxDisplayText) text.resize(kMaxDisplayText);
    MutableDisplayText() = text;
    return 1;
}

// Every variant is one line of the style's font, so the heights are known at once; a variant's
// text is formatted and measured only when its width or length is asked for, which for a large
// estimate is the few lines on the screen. Index 2, the blank line of double spacing, is empty.
int CParagraphPT_ESTCOST::Layout(CDC* dc, int32_t, int32_t)
{
    CSize line;
    GetTabbedTextExtent(line, dc, GetStyle(), "0", 1);
    m_lineChars.assign(9, 0);
    // The height goes into the upper 16 bits, so a height of 16 is stored as 0x100000. The lower
    // half stays zero until a variant is measured.
    m_lineExtents.assign(9, static_cast<uint32_t>(line.cy & 0xFFFF) << 16);
    SnapLineExtents();
    // Read after snapping, so that the deferred lines get the snapped height and not the raw font
    // height.
    const auto height = static_cast<int32_t>(m_lineExtents[0] >> 16);
    for (int index : {0, 1, 3, 4, 5, 6, 7, 8}) DeferLineMetrics(index, height);
    return 1;
}

void CParagraphPT_ESTCOST::MeasureDeferredLine(int index)
{
    // Measuring formats into the shared display text. The current text is set aside and put back,
    // or asking for a width would replace the line a caller has just formatted.
    std::string shown = std::move(MutableDisplayText());
    FormatOutputLine(index, 0);
    StoreDeferredLineMetrics(index);
    MutableDisplayText() = std::move(shown);
}

// Reads up to eight tab-separated fields in the order of the tab export and returns how many there
// were. "2", "CA", "0.5", "SF", "10" and "20" set quantity, craft, hours, unit, material and labor
// and return 6. Missing fields keep the defaults of a new record, which replaces the line's costs
// as a whole. Text over 259 characters or with more than eight fields returns 0 and leaves the
// line unchanged.
int CParagraphPT_ESTCOST::SetFromString(const std::string& data, const std::string&, int)
{
    if (data.size() > kMaxSourceText) return 0;
    const std::vector<std::string> fields = SplitAtTabRuns(data);
    if (fields.size() > 8) return 0;
    ParaParseStruct record;
    for (size_t f = 0; f < fields.size(); ++f) {
        const std::string& v = fields[f];
        switch (f) {
        case 0: record.Qty = ParseMoney(v); break;
        // Craft codes are two characters here, so "CARP" becomes "CA".
        case 1: record.CraftCode = v.substr(0, 2); break;
        case 2: record.UnitHours = ParseMoney(v); break;
        case 3: record.Unit = v; break;
        case 4: record.UnitMaterial = ParseMoney(v); break;
        case 5: record.UnitLabor = ParseMoney(v); break;
        case 6: record.UnitEquipment = ParseMoney(v); break;
        default: record.UnitTotalOnly = ParseMoney(v); break;
        }
    }
    SetCosts(&record, 1);
    return static_cast<int>(fields.size());
}

// Builds a description from at most two text paragraphs above this line. With "Doors", "Hollow
// core" and a blank paragraph before it, the result is "Doors, Hollow core". It is empty when the
// owner has no paragraph list or the line is not in it.
std::string CParagraphPT_ESTCOST::GetDescription() const
{
    const CParagraphListOwner* owner = AsParagraphListOwner(m_owner);
    const CParagraphList* list = owner ? owner->GetParagraphList() : nullptr;
    if (!list) return std::string();
    POSITION pos = list->FindIndexed(this);
    if (!pos) return std::string();
    // The position is that of this line itself, so one step back is needed before reading the
    // paragraphs above.
    list->GetPrev(pos);
    std::vector<std::string> texts; // later first
    while (pos && texts.size() < 2) {
        const CParagraph* p = list->GetPrev(pos);
        // Any paragraph of another type ends the search, so text belonging to an earlier cost line
        // is not picked up.
        if (p->GetType() != 0) break;
        std::string text = TrimBlanksTabs(p->GetText());
        if (text.empty()) {
            // Blank paragraphs directly above the line are skipped, but once a text is found a
            // blank one marks the start of its block.
            if (texts.empty()) continue;
            break;
        }
        texts.push_back(text);
    }
    std::string result;
    if (texts.size() == 2)
        result = texts[1] + ", " + texts[0];
    else if (texts.size() == 1)
        result = texts[0];
    return TrimBlanksTabs(result);
}

int CParagraphPT_ESTCOST::EditProperties() { return EditCostInfo(nullptr, nullptr, nullptr); }

// Each pointer may be null, which means the caller neither supplies nor wants that value. The
// three are written back only after an accepted edit.
int CParagraphPT_ESTCOST::EditCostInfo(std::string* title, std::string* description, uint32_t* extra)
{
    std::unique_ptr<CCostLineEditor> dlg = CreateCostLineEditor(TypeCode);
    int result = -1;
    if (dlg) {
        dlg->SetAdjustments(GetEffectiveAdjustments());
        if (const ParaParseStruct* stored = GetCostRecord()) dlg->SetCostData(*stored);
        if (AsEstimateDocument(m_owner)) dlg->estimate = m_owner;
        dlg->title = title && !title->empty() ? *title : std::string();
        dlg->description = description && !description->empty() ? *description : std::string();
        dlg->extra = extra ? *extra : 0;
        result = dlg->DoModal();
    }
    // A missing editor and an editor that fails to open both arrive here as -1 and give the same
    // message. Any other result but 1 ends quietly, with nothing changed.
    if (result == -1) {
        std::string message = platform::ui::Strings().Load(IDS_REQUIRED_DLLS);
        if (message.empty()) message = "Required DLLs are not properly installed.  Please Reinstall";
        platform::ui::MessageBox(message);
        return 0;
    }
    if (result != 1) return 0;

    // Hand-edited unit costs mark the line as no longer priced by the matrix. This has to precede
    // the raw test below, which reads that mark and then stores the figures as entered.
    if ((dlg->GetChangeBits() & CCostLineEditor::ChangedUnitCosts) && GetAttributes()) {
        CParagraphAttributes copy = *GetAttributes();
        copy.SetNoMatrix();
        SetAttributes(copy);
    }
    if (!IsTotalOnly()) {
        CAdjustmentSet set;
        if (const CParagraphAttributes* a = GetAttributes()) set = a->GetAdjustments();
        set.Labor.SetExcludeFlag(true);
        SetAttributeAdjustments(set);
        // The editor gets the same set as the line before GetCostData is called, so the
        // adjustments taken out of the figures match those the line now carries.
        dlg->SetAdjustments(set);
    }
    // Fetched again because the setters above may have replaced the attributes.
    const CParagraphAttributes* a = GetAttributes();
    const bool raw = (a && a->GetNoMatrix()) || dlg->AdjustmentsOff();
    ParaParseStruct record;
    dlg->GetCostData(record, raw);
    SetCosts(&record, 1);

    const ParaParseStruct* stored = GetCostRecord();
    // Craft and rate are copied out first, because UpdateLaborRate goes over the estimate's lines
    // of this craft and may rewrite this line's own record.
    const std::string craft = stored ? TrimBlanksTabs(stored->CraftCode) : std::string();
    if (IsCostTextPresent(craft)) {
        const double rate = stored->LaborRate;
        if (CEstimateDocument* doc = AsEstimateDocument(m_owner)) doc->UpdateLaborRate(craft, rate);
    }
    if (title) *title = dlg->title;
    if (description) *description = dlg->description;
    if (extra) *extra = dlg->extra;
    return 1;
}

void CParagraphPT_ESTCOST::ApplyCraftRate(const std::string& craft, double rate)
{
    const ParaParseStruct* r = GetCostRecord();
    // The match is exact, including case, so other crafts and lines without a cost record are left
    // alone.
    if (r && r->CraftCode == craft) SetLaborRate(rate);
}

void CParagraphPT_ESTCOST::SetLaborRate(double rate)
{
    const ParaParseStruct* stored = GetCostRecord();
    if (!stored) return;
    ParaParseStruct record = *stored;
    record.LaborRate = RoundDecimal(rate, 2);
    // A zero rate is stored but keeps the present unit labor. Otherwise labor is rate times hours,
    // cut to three significant digits: a rate of 41.256 becomes 41.26, and with 0.333 hours the
    // product 13.73958 becomes 13.70.
    if (record.LaborRate != 0.0)
        record.UnitLabor = RoundDecimal(RoundSignificant(record.LaborRate * record.UnitHours, 3), 2);
    SetCosts(&record, 1);
}
