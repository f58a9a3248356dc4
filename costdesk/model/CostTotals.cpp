// The estimate's generated lines: subtotal marker, column totals, estimate subtotal and total,
// markups, taxes and the grand total.
#include "costdesk/model/CostLineDialogs.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/EstimateLineDisplay.h"
#include "costdesk/model/TextFields.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/ui/ui.h"

#include <map>

namespace {

constexpr size_t kMaxCaption = 511;
constexpr unsigned IDS_SUBTOTAL_CAPTION = 112;

std::string Money(double value, int mode)
{
    // Mode 3 is the comma-separated form, and it alone switches off the second Format argument.
    CCurrency c(value);
    return c.Format(2, mode != 3, false, true);
}

// Applied to a finished line, so an overlong one loses its end, where the amount stands.
std::string Cut(std::string text)
{
    if (text.size() > kMaxDisplayText) text.resize(kMaxDisplayText);
    return text;
}

// The number after the last tab of a source line (the whole line when it has none).
double AmountAfterLastTab(const std::string& data)
{
    // For "Tax on Labor:\t30.00" the part "30.00" is parsed.
    size_t tab = data.rfind('\t');
    CCurrency c;
    c.Parse(tab == std::string::npos ? data : data.substr(tab + 1));
    return c.GetValue();
}

// A field of the comma-separated form: quoted, inner double quotes doubled.
std::string Csv(const std::string& text) { return DoubleQuoteString(text.c_str()); }

// Label and amount under the labor and total columns of a cost line.
std::string LabelAmountLine(int mode, std::string label, const std::string& amount)
{
    // Each mode puts the amount where AmountLine puts its total, and the two must be changed
    // together. In mode 1 seven tabs precede it, in mode 3 it is the eighth field, and in mode 2
    // the widths 43 + 36 end at position 79 as long as the texts fit.
    switch (mode) {
    case 1: return "\t\t\t" + label + "\t\t\t\t" + amount;
    case 2: return PadTextLeft(label, 43) + PadTextLeft(amount, 36);
    case 3: return "\"\",\"\",\"\",\"\",\"\"," + Csv(label) + ",\"\"," + Csv(amount);
    default: return "\t" + label + "\t" + amount;
    }
}

// The amount line of the marker and of the split-lines column total.
std::string AmountLine(const ParaParseStruct& r, uint32_t flags)
{
    const int mode = EstimateOutputMode(flags);
    const bool hide = (flags & DISPLAY_HIDE_COMPONENTS) != 0;
    // Hiding the components zeroes the hours and turns material, labor and equipment into "--";
    // the total below is written either way.
    CCurrency hours(hide ? 0.0 : r.TotalHours.GetValue());
    const std::string h = hours.Format(1, false, false, true);
    const std::string m = hide ? std::string("--") : Money(r.TotalMaterial, mode);
    const std::string l = hide ? std::string("--") : Money(r.TotalLabor, mode);
    const std::string e = hide ? std::string("--") : Money(r.TotalEquipment, mode);
    const std::string t = Money(r.TotalTotalOnly, mode);
    switch (mode) {
    case 1: return "\t\t" + h + "\t\t" + m + "\t" + l + "\t" + e + "\t" + t;
    // The widths 18 + 22 + 13 + 13 + 13 add up to 79, the line width that LabelAmountLine and the
    // total-only line also fill in this mode.
    case 2: return PadTextLeft(h, 18) + PadTextLeft(m, 22) + PadTextLeft(l, 13) + PadTextLeft(e, 13) + PadTextLeft(t, 13);
    case 3: return "\"\",\"\"," + Csv(h) + ",\"\"," + Csv(m) + "," + Csv(l) + "," + Csv(e) + "," + Csv(t);
    default: return "\t" + h + "\t" + m + "\t" + l + "\t" + e + "\t" + t;
    }
}

// Layout index of the two-line kinds: caption line, then the amount variant.
int TwoLineLayoutIndex(int line, uint32_t flags)
{
    if (line == 0) return 0;
    // Hidden components add 2 and adjusted amounts add 1: neither gives 1, adjusted alone 2,
    // hidden alone 3 and both together 4. AmountVariantBits is the inverse, so a new variant needs
    // a change in both.
    return 1 + ((flags & DISPLAY_HIDE_COMPONENTS) ? 2 : 0) + ((flags & DISPLAY_ADJUSTED) ? 1 : 0);
}

// Display bits of the two-line kinds' amount indexes 1-4.
uint32_t AmountVariantBits(int index)
{
    // Indexed without a range check; both callers handle index 0 themselves and turn away anything
    // outside 1 to 4. Entry 0 only keeps the positions equal to the layout indexes.
    static const uint32_t bits[5] = {0, 0, DISPLAY_ADJUSTED, DISPLAY_HIDE_COMPONENTS,
                                     DISPLAY_HIDE_COMPONENTS | DISPLAY_ADJUSTED};
    return bits[index];
}

const std::map<unsigned, const char*>& BuiltInStrings()
{
    // Built on the first call and kept for the life of the program, so references and iterators
    // into it stay valid.
    static const std::map<unsigned, const char*> strings = {
        {112, "**Subtotal:"},
        {132, "Overhead"},
        {133, "Profit"},
        {134, "Estimate Total:"},
        {144, "Subtotal:"},
        {145, "Total Only (Subcontract) Costs:"},
        {146, "Total Manhours, Material, Labor, and Equipment:"},
        {156, "Tax on Materials:"},
        {157, "Tax on Labor:"},
        {158, "Tax on Equipment:"},
        {159, "Tax on Total Only Costs:"},
        {160, "Tax on the Contract Price"},
        {161, "Grand Total:"},
        {238, "Contingency"},
        {260, "Required DLLs are not properly installed.  Please Reinstall"},
    };
    return strings;
}

} // namespace

// The string table of the user interface comes first, and the built-in text is used only when
// loading fails. An id found in neither gives an empty string, not an error.
std::string LoadModelString(unsigned id)
{
    std::string text;
    if (platform::ui::Strings().Load(id, text)) return text;
    auto it = BuiltInStrings().find(id);
    return it == BuiltInStrings().end() ? std::string() : std::string(it->second);
}

void CCostEstParagraph::InitCaption(unsigned id) { m_text.Assign(LoadModelString(id)); }

// Gives null when the owner is no estimate document, so each user tests the result and falls back
// to unadjusted amounts, a zero amount or a default rate.
const CEstimateDocument* CCostEstParagraph::EstimateOwner() const { return AsEstimateDocument(m_owner); }

// ---- subtotal marker ----

int CParagraphPT_SUBTOTAL_MARKER::GetLayoutIndex(int line, uint32_t flags) const
{
    return TwoLineLayoutIndex(line, flags);
}

int CParagraphPT_SUBTOTAL_MARKER::FormatOutputLine(int index, uint32_t flags) const
{
    if (index == 0) return GetCaption(flags);
    if (index < 1 || index > 4) return 0;
    // Only the output mode is taken from the caller's flags; the hide and adjust bits come from
    // the index. That lets Layout go through every variant whatever is currently displayed.
    return FormatAmountLine((flags & PO_MODE_MASK) | AmountVariantBits(index));
}

int CParagraphPT_SUBTOTAL_MARKER::GetCaption(uint32_t flags) const
{
    // The fixed caption is put in front of the user's own name for the subtotal, and SetFromString
    // takes it off again when a line is read back.
    std::string text = TrimBlanksTabs(LoadModelString(IDS_SUBTOTAL_CAPTION)) + " " + GetText();
    if (EstimateOutputMode(flags) == 3) text = Csv(text);
    MutableDisplayText() = Cut(text);
    return 1;
}

int CParagraphPT_SUBTOTAL_MARKER::FormatAmountLine(uint32_t flags) const
{
    // Adjustments are applied to this local copy, so formatting an adjusted line leaves the stored
    // costs as they were.
    ParaParseStruct r = GetCosts();
    if (flags & DISPLAY_ADJUSTED) {
        if (const CEstimateDocument* doc = EstimateOwner()) doc->ApplyColumnAdjustmentsToLine(r);
    }
    MutableDisplayText() = Cut(AmountLine(r, flags));
    return 1;
}

int CParagraphPT_SUBTOTAL_MARKER::Layout(CDC* dc, int32_t, int32_t)
{
    // Lays out the caption (0) and all four amount variants (1 to 4), so the extents are known for
    // each display setting before SnapLineExtents runs.
    for (int index = 0; index <= 4; ++index) LayoutOutputLine(dc, index);
    SnapLineExtents();
    return 1;
}

int CParagraphPT_SUBTOTAL_MARKER::SetFromString(const std::string& data, const std::string&, int)
{
    const std::string caption = TrimBlanksTabs(LoadModelString(IDS_SUBTOTAL_CAPTION));
    std::string name;
    // "**Subtotal: Walls\t500" gives the name "Walls", cut out between the caption and the next
    // tab, and the total 500. With the caption but no tab after it the name stays empty; without
    // the caption the whole text becomes the name.
    if (!caption.empty() && data.compare(0, caption.size(), caption) == 0) {
        size_t tab = data.find('\t', caption.size());
        if (tab != std::string::npos) name = TrimBlanksTabs(data.substr(caption.size(), tab - caption.size()));
    } else {
        name = data;
    }
    SetText(name);
    // Starts from the stored record, so only the total is replaced and the other costs survive the
    // reading.
    ParaParseStruct record = *GetCostRecord();
    record.TotalTotalOnly = AmountAfterLastTab(data);
    SetCosts(&record, 0);
    return 1;
}

int CParagraphPT_SUBTOTAL_MARKER::EditProperties()
{
    std::unique_ptr<CSubtotalRequest> dlg = CreateSubtotalRequest();
    if (!dlg) return 0;
    dlg->text = GetText();
    // Any answer but 1 leaves the text as it was and returns 0, as does a request that could not
    // be created.
    if (dlg->DoModal() != 1) return 0;
    SetText(dlg->text);
    return 1;
}

// ---- split-lines column total ----

int CParagraphPT_EST_TOTAL_MMLE::GetLayoutIndex(int line, uint32_t flags) const
{
    return TwoLineLayoutIndex(line, flags);
}

int CParagraphPT_EST_TOTAL_MMLE::FormatOutputLine(int index, uint32_t flags) const
{
    if (index == 0) return GetCaptionText(flags);
    if (index < 1 || index > 4) return 0;
    return FormatAmountLine((flags & PO_MODE_MASK) | AmountVariantBits(index));
}

int CParagraphPT_EST_TOTAL_MMLE::GetCaptionText(uint32_t flags) const
{
    std::string text = GetText();
    if (EstimateOutputMode(flags) == 3) text = Csv(text);
    MutableDisplayText() = Cut(text);
    return 1;
}

int CParagraphPT_EST_TOTAL_MMLE::FormatAmountLine(uint32_t flags) const
{
    ParaParseStruct r = GetCosts();
    if (flags & DISPLAY_ADJUSTED) {
        // The column total is adjusted by ApplyColumnAdjustments, whereas the subtotal marker uses
        // ApplyColumnAdjustmentsToLine; the two are not interchangeable calls.
        if (const CEstimateDocument* doc = EstimateOwner()) doc->ApplyColumnAdjustments(r, 1);
    }
    MutableDisplayText() = Cut(AmountLine(r, flags));
    return 1;
}

int CParagraphPT_EST_TOTAL_MMLE::Layout(CDC* dc, int32_t, int32_t)
{
    for (int index = 0; index <= 4; ++index) LayoutOutputLine(dc, index);
    SnapLineExtents();
    return 1;
}

int CParagraphPT_EST_TOTAL_MMLE::SetFromString(const std::string& data, const std::string&, int)
{
    const std::vector<std::string> fields = SplitAtTabRuns(data);
    // Refused before anything is stored, so the old totals remain; the limit also keeps the loop
    // below inside the five targets.
    if (fields.size() > 5) return 0;
    // The totals are kept as read (stored without recomputation, as the recalculation stores them).
    ParaParseStruct record;
    // The order must match the columns AmountLine writes: hours, material, labor, equipment,
    // total. Fewer fields fill from the left, so two fields set hours and material and leave the
    // rest at the new record's defaults.
    CCurrency* targets[5] = {&record.TotalHours, &record.TotalMaterial, &record.TotalLabor, &record.TotalEquipment,
                             &record.TotalTotalOnly};
    for (size_t f = 0; f < fields.size(); ++f) *targets[f] = ParseMoney(fields[f]);
    SetCosts(&record, 0);
    return static_cast<int>(fields.size());
}

// ---- one-line amounts: sums, markups and taxes ----

int CAmountLineParagraph::SetFromString(const std::string& data, const std::string&, int)
{
    ParaParseStruct record = *GetCostRecord();
    record.TotalTotalOnly = AmountAfterLastTab(data);
    SetCosts(&record, 0);
    size_t tab = data.rfind('\t');
    // Everything before the last tab is the label, earlier tabs included. Without a tab the label
    // becomes empty, and the whole text has already been read as the amount.
    SetText(tab == std::string::npos ? std::string() : data.substr(0, tab));
    return 1;
}

int CAmountLineParagraph::Layout(CDC* dc, int32_t, int32_t)
{
    // Index 0 is the plain amount and index 1 the adjusted one, the same numbering GetLayoutIndex
    // and FormatOutputLine use.
    LayoutOutputLine(dc, 0);
    LayoutOutputLine(dc, 1);
    SnapLineExtents();
    return 1;
}

int CAmountLineParagraph::GetLayoutIndex(int, uint32_t flags) const { return (flags & DISPLAY_ADJUSTED) ? 1 : 0; }

int CAmountLineParagraph::FormatOutputLine(int index, uint32_t flags) const
{
    if (index != 0 && index != 1) return 0;
    // The adjust bit is set from the index rather than from the caller's flags, so both variants
    // can be produced regardless of the current display.
    return WriteAmountLine((flags & PO_MODE_MASK) | (index == 1 ? DISPLAY_ADJUSTED : 0));
}

// ---- one-line sums ----

void CEstimateSumParagraph::WriteLabelAmount(uint32_t flags, std::string label, double amount) const
{
    const int mode = EstimateOutputMode(flags);
    // The label is passed unquoted, because LabelAmountLine does the quoting for the
    // comma-separated form; quoting it beforehand would double the quotes.
    MutableDisplayText() = Cut(LabelAmountLine(mode, std::move(label), Money(amount, mode)));
}

int CParagraphPT_EST_TOTAL_SUBS::FormatSumLine(uint32_t flags) const
{
    ParaParseStruct r = GetCosts();
    if (flags & DISPLAY_ADJUSTED) {
        if (const CEstimateDocument* doc = EstimateOwner()) doc->ApplyColumnAdjustments(r, 1);
    }
    const int mode = EstimateOutputMode(flags);
    std::string caption = GetText();
    // Hours are shown in parentheses after the caption only when there are any, so a total without
    // hours keeps its plain caption.
    if (r.TotalHours != 0.0) {
        CCurrency hours(r.TotalHours.GetValue());
        caption = caption + " (" + hours.Format(2, true, false, true) + " Hours)";
        // Shortened before the amount is joined on, so that an overlong caption gives way here and
        // not the amount. Only captions extended by the hours pass this step.
        if (caption.size() > kMaxCaption) caption.resize(kMaxCaption);
    }
    const std::string amount = Money(r.TotalTotalOnly, mode);
    std::string text;
    switch (mode) {
    case 1: text = caption + "\t\t\t\t\t\t\t" + amount; break;
    // 61 + 18 again makes 79, so the amount ends under the totals of the other lines.
    case 2: text = PadTextRight(caption, 61) + PadTextLeft(amount, 18); break;
    case 3: text = Csv(caption) + ",\"\",\"\",\"\",\"\",\"\",\"\"," + Csv(amount); break;
    default: text = caption + "\t" + amount; break;
    }
    MutableDisplayText() = Cut(text);
    return 1;
}

int CParagraphPT_ESTIMATE_SUBTOTAL::FormatSumLine(uint32_t flags) const
{
    ParaParseStruct r = GetCosts();
    if (flags & DISPLAY_ADJUSTED) {
        if (const CEstimateDocument* doc = EstimateOwner()) doc->ApplyColumnAdjustments(r, 0);
    }
    // The four totals are added after the adjustment; 100 material, 50 labor, 20 equipment and 30
    // total only show as 200. The hours are no part of the sum.
    const double amount = r.TotalTotalOnly + r.TotalEquipment + r.TotalLabor + r.TotalMaterial;
    WriteLabelAmount(flags, GetText(), amount);
    return 1;
}

int CParagraphPT_ESTIMATE_TOTAL::FormatSumLine(uint32_t flags) const
{
    double amount = 0.0;
    if (const CEstimateDocument* doc = EstimateOwner()) {
        ParaParseStruct r;
        // The total is worked out by the document each time the line is formatted, not read from
        // this line's stored costs. Without an estimate document it shows as zero.
        amount = doc->ComputeEstimateTotal((flags & DISPLAY_ADJUSTED) ? 1 : 0, r).TotalTotalOnly;
    }
    WriteLabelAmount(flags, GetText(), amount);
    return 1;
}

// ---- markups ----

CMarkupBaseParagraph::CMarkupBaseParagraph(CParagraphOwner* owner, int type) : CAmountLineParagraph(owner, type)
{
    // A new markup starts as a percentage ("1") with a rate of zero; GetRateText and SetRate rely
    // on the same coding of Unit.
    if (m_costs) {
        m_costs->Qty = 0.0;
        m_costs->Unit = "1";
    }
}

void CMarkupBaseParagraph::PreSerialize(CArchive&, int) {}

void CMarkupBaseParagraph::PostSerialize(CArchive&, int)
{
    // Reduces the text to the bare name, because GetRateText adds the percent sign and the colon
    // itself and would otherwise show them twice. " % Overhead: " is trimmed to "% Overhead:",
    // loses the colon, then the percent sign and the blank after it, and ends as "Overhead".
    std::string t = GetText();
    size_t b = t.find_first_not_of(" \t\r\n\v\f");
    size_t e = t.find_last_not_of(" \t\r\n\v\f");
    t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    if (!t.empty() && t.back() == ':') t.pop_back();
    if (!t.empty() && t.front() == '%') {
        t.erase(0, 1);
        size_t left = t.find_first_not_of(" \t\r\n\v\f");
        t.erase(0, left == std::string::npos ? t.size() : left);
    }
    SetText(t);
}

int CMarkupBaseParagraph::SetFromString(const std::string& data, const std::string&, int)
{
    ParaParseStruct record = *GetCostRecord();
    record.TotalTotalOnly = AmountAfterLastTab(data);
    SetCosts(&record, 0);
    // The text starts at the percent sign, so the rate in front of it is left out: "10.00%
    // Overhead:\t500" gives "% Overhead:". PostSerialize later strips the sign and the colon.
    // Without a percent sign the search starts at the beginning, and without a following tab the
    // text becomes empty.
    size_t from = data.find('%');
    if (from == std::string::npos) from = 0;
    size_t tab = data.find('\t', from);
    SetText(tab == std::string::npos ? std::string() : data.substr(from, tab - from));
    return 1;
}

int CMarkupBaseParagraph::WriteAmountLine(uint32_t flags) const
{
    std::string out;
    MutableDisplayText().clear();
    FormatMarkupLine(flags, out);
    MutableDisplayText() = Cut(out);
    return 1;
}

ParaParseStruct& CMarkupBaseParagraph::ComputeAmount(const CEstimateDocument& doc, int adjusted,
                                                     ParaParseStruct& out) const
{
    // The general case picks the calculation by the paragraph type; overhead and profit replace it
    // with document calculations of their own.
    return doc.ComputeMarkup(adjusted, m_type, out);
}

ParaParseStruct& CParagraphPT_MARKUP_OVERHEAD::ComputeAmount(const CEstimateDocument& doc, int adjusted,
                                                             ParaParseStruct& out) const
{
    return doc.ComputeOverhead(adjusted, out);
}

ParaParseStruct& CParagraphPT_MARKUP_PROFIT::ComputeAmount(const CEstimateDocument& doc, int adjusted,
                                                           ParaParseStruct& out) const
{
    return doc.ComputeProfit(adjusted, out);
}

int CMarkupBaseParagraph::GetLineFormat(uint32_t flags) const { return EstimateOutputMode(flags); }

int CMarkupBaseParagraph::FormatMarkupLine(uint32_t flags, std::string& out) const
{
    out.clear();
    double amount = 0.0;
    if (const CEstimateDocument* doc = EstimateOwner()) {
        ParaParseStruct r;
        // The record r is only working space for the calculation; the markup's stored costs are
        // not changed by formatting.
        amount = ComputeAmount(*doc, (flags & DISPLAY_ADJUSTED) ? 1 : 0, r).TotalTotalOnly;
    }
    std::string label;
    GetRateText(label);
    // GetLineFormat decides the arrangement of the line, while the number format below still
    // follows the output mode, so the two can be varied separately.
    const int mode = GetLineFormat(flags);
    // The label is quoted in the comma-separated form like the tax lines' (user text may hold commas).
    out = LabelAmountLine(mode, label, Money(amount, EstimateOutputMode(flags)));
    return 1;
}

std::string& CMarkupBaseParagraph::GetRateText(std::string& out) const
{
    const ParaParseStruct& r = GetCosts();
    // "0" marks a fixed amount, shown as name and colon without a rate. Any other value counts as
    // a percentage, so a Qty of 10 with the text "Profit" gives the rate 10 followed by "%
    // Profit:".
    if (r.Unit == "0") {
        out = GetText() + ":";
    } else {
        CCurrency rate(r.Qty.GetValue());
        out = rate.Format(2, true, false, true) + "% " + GetText() + ":";
    }
    return out;
}

void CMarkupBaseParagraph::SetRate(double rate, int isPercent)
{
    // Writes straight into the stored record instead of going through SetCosts, so each change has
    // to be reported with MarkChanged. Without a record nothing is changed or reported.
    ParaParseStruct* r = GetCostRecord();
    if (!r) return;
    r->Qty = rate;
    MarkChanged(this);
    r->Unit = isPercent ? "1" : "0";
    MarkChanged(this);
}

// ---- taxes ----

int CParagraphTaxBase::WriteAmountLine(uint32_t flags) const
{
    std::string out;
    FormatTaxLine(flags, out);
    MutableDisplayText() = Cut(out);
    return 1;
}

double CParagraphTaxBase::GetAmount(uint32_t flags) const
{
    const CEstimateDocument* doc = EstimateOwner();
    // The document computes the tax for this paragraph's type at each call; without an estimate
    // document the amount is 0.
    return doc ? doc->ComputeTax((flags & DISPLAY_ADJUSTED) ? 1 : 0, m_type) : 0.0;
}

std::string& CParagraphTaxBase::GetCaption(std::string& out) const
{
    const CEstimateDocument* doc = EstimateOwner();
    // Without an estimate document the caption falls back to a rate of 1, although the amount is
    // then 0.
    CCurrency rate(doc ? doc->GetTaxRate(m_type) : 1.0);
    out = rate.Format(2, true, false, true) + "% " + GetText();
    return out;
}

// The grand total goes through the same line formatting as the taxes but has no rate, so its
// caption is the text alone.
std::string& CParagraphPT_GRAND_TOTAL::GetCaption(std::string& out) const
{
    out = GetText();
    return out;
}

void CParagraphTaxBase::FormatTaxLine(uint32_t flags, std::string& out) const
{
    const int mode = EstimateOutputMode(flags);
    const double amount = GetAmount(flags);
    std::string label;
    GetCaption(label);
    // Caption and amount are fetched separately, so a kind with its own caption, like the grand
    // total, still gets the common column arrangement.
    out = LabelAmountLine(mode, label, Money(amount, mode));
}
