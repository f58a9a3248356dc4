// The fifteen costbook cost-line kinds: parse, column specification, display line, editors
// and price choice.
#include "costdesk/model/CostLineDialogs.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/ParagraphKinds.h"
#include "platform/ui/ui.h"

namespace {

using PC = PriceCategory;

// fields, prices, unit, craft, category, editor, chooser, spec
const CCostBookMultiPriceParagraph::Info k2M{3, 2, false, false, PC::Material, 134, 249, ColumnSpec(0x05, 0, 0, 0)};
// A row's price mask sits in the ColumnSpec argument of its category (material, labor, equipment,
// then blended for the total-only kind) and has one bit set for each price: 0x05 has two, 0x07
// three, 0x2F five and 0xAF six. A change to the number of prices needs the mask changed with it.
const CCostBookMultiPriceParagraph::Info k3E{4, 3, false, false, PC::Equipment, 134, 249, ColumnSpec(0, 0, 0x07, 0)};
const CCostBookMultiPriceParagraph::Info k3M{4, 3, false, false, PC::Material, 134, 249, ColumnSpec(0x07, 0, 0, 0)};
const CCostBookMultiPriceParagraph::Info kU2M{4, 2, true, false, PC::Material, 134, 249, ColumnSpec(0x05, 0, 0, 0)};
const CCostBookMultiPriceParagraph::Info k4L{5, 4, false, false, PC::Labor, 134, 249, ColumnSpec(0, 0x0F, 0, 0)};
const CCostBookMultiPriceParagraph::Info k4M{5, 4, false, false, PC::Material, 134, 249, ColumnSpec(0x0F, 0, 0, 0)};
const CCostBookMultiPriceParagraph::Info kU3M{5, 3, true, false, PC::Material, 134, 249, ColumnSpec(0x07, 0, 0, 0)};
// The field count is the description plus the craft cell, the unit cell and the prices, here 1 + 1
// + 1 + 3 = 6. SetFromString refuses a line with any other count and finds its cells by the same
// flags, so the numbers and flags of a row must agree.
const CCostBookMultiPriceParagraph::Info kHU3M{6, 3, true, true, PC::Material, 134, 249, ColumnSpec(0x07, 0, 0, 0)};
const CCostBookMultiPriceParagraph::Info k5M{6, 5, false, false, PC::Material, 133, 104, ColumnSpec(0x2F, 0, 0, 0)};
const CCostBookMultiPriceParagraph::Info kU4M{6, 4, true, false, PC::Material, 134, 249, ColumnSpec(0x0F, 0, 0, 0)};
const CCostBookMultiPriceParagraph::Info k6M{7, 6, false, false, PC::Material, 133, 104, ColumnSpec(0xAF, 0, 0, 0)};
const CCostBookMultiPriceParagraph::Info kU3T{5, 3, true, false, PC::TotalOnly, 134, 249, ColumnSpec(0, 0, 0, 0x07)};

std::string Money(double value)
{
    CCurrency c(value);
    return c.Format(2, true, false, true);
}

// A money column: "--" for exactly 0.
std::string MoneyColumn(double value) { return value == 0.0 ? std::string("--") : Money(value); }

// Joins code and hours in one cell, as "CODE@hours". Both the hourly display line and the suffix
// used when fitting an edited description come from here.
std::string CraftText(const ParaParseStruct& r)
{
    CCurrency hours(r.UnitHours.GetValue());
    return r.CraftCode + "@" + hours.FormatSignificant(4);
}

// Puts tabs between the columns but none between text and the first column: "A" with {"1", "2"}
// gives "A1\t2". A separator wanted there must already end the text. Without columns the text
// comes back unchanged.
std::string JoinColumns(const std::string& text, const std::vector<std::string>& columns)
{
    std::string out = text;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += '\t';
        out += columns[i];
    }
    return out;
}

// Only a Yes counts as consent; any other result sends EditCosts back to its dialog.
bool AskTruncate()
{
    return platform::ui::MessageBox("Given description is too long.  Truncate it?", std::string(),
                                    platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION) == platform::ui::IDYES;
}

} // namespace

// The kinds differ only in the row they return. The shared methods below take their column layout,
// dialog resources and column setup from it, so these rows must live as long as the program does.
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_2M::GetInfo() const { return k2M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_3E::GetInfo() const { return k3E; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_3M::GetInfo() const { return k3M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_U2M::GetInfo() const { return kU2M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_4L::GetInfo() const { return k4L; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_4M::GetInfo() const { return k4M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_U3M::GetInfo() const { return kU3M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_HU3M::GetInfo() const { return kHU3M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_5M::GetInfo() const { return k5M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_U4M::GetInfo() const { return kU4M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_6M::GetInfo() const { return k6M; }
const CCostBookMultiPriceParagraph::Info& CParagraphPT_COST_U3T::GetInfo() const { return kU3T; }

// ---- multi-price kinds ----

int CCostBookMultiPriceParagraph::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    const Info& info = GetInfo();
    std::vector<std::string> columns;
    ParaParseStruct record;
    int n = SplitColumns(info.fields, columns, record, data, tag, flag);
    // A wrong column count leaves here with 0, before the text or the costs are set.
    if (n != info.fields) return 0;
    SetText(columns[0]);
    // Index of the next unread cell, starting after the description. The craft and unit cells each
    // move it on when present, so the prices start at 1 for k2M and at 3 for kHU3M.
    size_t at = 1;
    double hours = 0.0;
    if (info.hasCraft) {
        ParseUnitPriceCell(columns[at++], record.CraftCode, hours);
        record.UnitHours = hours;
    }
    record.Unit = info.hasUnit ? columns[at++] : std::string("Ea");
    for (int i = 0; i < info.prices; ++i) record.ColumnSlot(i) = ParseMoney(columns[at + static_cast<size_t>(i)]);
    // The rate comes from the owning costbook if there is one. A line with no owner gets it from
    // its own figures, 30.00 of labor over 0.5 hours giving 60, and the test for nonzero hours
    // keeps that division from a zero divisor. With another kind of owner, or no hours, it is 0.
    if (info.hasCraft) {
        if (const CCostBookDocument* book = AsCostBookDocument(m_owner))
            record.LaborRate = book->GetCraftRate(record.CraftCode, 0);
        else if (!m_owner && hours != 0.0)
            record.LaborRate = RoundDecimal(record.UnitLabor / hours, 4);
        else
            record.LaborRate = 0.0;
    }
    SetCosts(&record, 0);
    return n;
}

// The setup is fixed by the kind and does not depend on the line's amounts, unlike that of the
// hourly kinds.
void CCostBookMultiPriceParagraph::GetColumnSpec(ColumnSpec& out) const { out = GetInfo().spec; }

int CCostBookMultiPriceParagraph::FormatCostLine(int, uint32_t) const
{
    // Columns are added in the order SetFromString reads them: craft, unit, then prices by slot.
    // The method is const, yet it replaces the stored display text.
    const Info& info = GetInfo();
    ParaParseStruct r = GetCosts();
    std::vector<std::string> columns;
    if (info.hasCraft) columns.push_back(CraftText(r));
    if (info.hasUnit) columns.push_back(r.Unit);
    for (int i = 0; i < info.prices; ++i) {
        double v = r.ColumnSlot(i).GetValue();
        // The fifth and sixth prices always show as numbers.
        columns.push_back(i >= 4 ? Money(v) : MoneyColumn(v));
    }
    MutableDisplayText() = JoinColumns(GetText(), columns);
    return 1;
}

int CCostBookMultiPriceParagraph::EditCosts(CostHeadings headings)
{
    const Info& info = GetInfo();
    std::string suffix;
    // Stays null for a craft row, so that "no suffix" differs from an empty unit text. Otherwise
    // it points at the local string above, which has to outlive the EditColumns call.
    const std::string* suffixPtr = nullptr;
    if (info.hasCraft) {
        suffixPtr = nullptr;
    } else if (info.hasUnit) {
        suffix = GetCosts().Unit;
        suffixPtr = &suffix;
    } else {
        CCurrency p1(GetCosts().UnitMaterial.GetValue());
        suffix = p1.Format(2, false, false, true);
        suffixPtr = &suffix;
    }
    return EditColumns(headings, info.editResource, info.prices, 0, info.hasUnit ? 1 : 0, suffixPtr);
}

int CCostBookMultiPriceParagraph::ChooseCost(int& column, double& price, const std::string& unit, std::string& heading,
                                             CostHeadings headings)
{
    // The caller's column, price and heading are written only after the dialog returns 1; on the
    // other paths the result is 0 and they keep their values.
    const Info& info = GetInfo();
    std::unique_ptr<CChooseCostRequest> dlg = CreateChooseCostRequest(info.chooseResource);
    if (!dlg) return 0;
    GetCostColumnHeadings(headings, info.prices, dlg->headings, dlg->section, dlg->title);
    dlg->description = GetText();
    dlg->unit = unit;
    ParaParseStruct r = GetCosts();
    // All six values are filled whatever the kind's number of prices; only the headings are asked
    // for by that number.
    for (int i = 0; i < 6; ++i) dlg->values[i] = r.GetColumnValue(i);
    if (dlg->DoModal() != 1) return 0;
    column = dlg->chosen;
    price = dlg->price;
    heading = dlg->heading;
    return 1;
}

// ---- hourly kinds ----

int CCostBookHourlyParagraph::ParseHourly(const std::string& data, const std::string& tag, int flag, int fields,
                                          bool withEquipment)
{
    std::vector<std::string> columns;
    ParaParseStruct record;
    int n = SplitColumns(6, columns, record, data, tag, flag);
    // This check comes before the cells are read by position. Cell 6 is read only with an
    // equipment column, and the one caller that asks for it also demands 7 fields.
    if (n != fields) return 0;
    SetText(columns[0]);
    double hours = 0.0;
    ParseUnitPriceCell(columns[1], record.CraftCode, hours);
    record.UnitHours = hours;
    record.Unit = columns[2];
    record.UnitMaterial = ParseMoney(columns[3]);
    record.UnitLabor = ParseMoney(columns[4]);
    record.UnitEquipment = withEquipment ? ParseMoney(columns[5]) : 0.0;
    // The total follows the last unit cost, so the equipment cell moves it from 5 to 6.
    record.UnitTotalOnly = ParseMoney(columns[withEquipment ? 6 : 5]);
    // The rate is derived once hours and labor are in the record. A costbook owner's craft rate is
    // set afterwards and so takes precedence; in the other order the derived one would win.
    record.DeriveLaborRate(true);
    if (const CCostBookDocument* book = AsCostBookDocument(m_owner))
        record.SetLaborRate(book->GetCraftRate(record.CraftCode, 0));
    SetCosts(&record, 1);
    return n;
}

int CParagraphPT_COST_HUMLT::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    return ParseHourly(data, tag, flag, 6, false);
}

int CParagraphPT_COST_HUMLTS::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    // The seventh cell counts toward the field check, but the total is still taken from cell 5.
    return ParseHourly(data, tag, flag, 7, false);
}

int CParagraphPT_COST_HUMLET::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    return ParseHourly(data, tag, flag, 7, true);
}

void CCostBookHourlyParagraph::GetColumnSpec(ColumnSpec& out) const
{
    // A total-only line puts its single price under the blended mask and leaves the other three
    // empty. Other lines use the separate unit costs, with equipment masked only where the kind
    // has that column.
    if (IsTotalOnly())
        out = ColumnSpec(0, 0, 0, CF_UnitTotalOnly);
    else
        out = ColumnSpec(CF_UnitMaterial, CF_UnitLabor, HasEquipmentColumn() ? static_cast<uint32_t>(CF_UnitEquipment) : 0u, 0, true);
}

int CCostBookHourlyParagraph::FormatCostLine(int, uint32_t) const
{
    ParaParseStruct r = GetCosts();
    std::vector<std::string> columns{CraftText(r), r.Unit, MoneyColumn(r.UnitMaterial), MoneyColumn(r.UnitLabor)};
    if (HasEquipmentColumn()) columns.push_back(MoneyColumn(r.UnitEquipment));
    // The total is the last column with or without equipment, matching the cell order ParseHourly
    // expects.
    columns.push_back(MoneyColumn(r.UnitTotalOnly));
    MutableDisplayText() = JoinColumns(GetText(), columns);
    return 1;
}

int CCostBookHourlyParagraph::EditCosts(CostHeadings headings)
{
    std::unique_ptr<CCostLineEditor> dlg = CreateCostLineEditor(HasEquipmentColumn() ? 19 : 14);
    if (!dlg) return 0;
    // Points into the paragraph's own costs, so it is used only to fill the dialog and build the
    // suffix, before SetCosts below replaces them.
    const ParaParseStruct* stored = GetCostRecord();
    if (!stored) return 0;
    dlg->SetAdjustments(GetEffectiveAdjustments());
    dlg->SetCostData(*stored);
    const std::string before = GetText();
    // Both the heading list and its first entry may be null; the title is then empty.
    const CParagraph* page = headings ? headings[0] : nullptr;
    dlg->title = page ? page->GetExportText(0, 0) : std::string();
    // The user edits the text without its outer blanks and tabs. The indentation is noted from the
    // untrimmed text and handed to the fitting step.
    dlg->description = TrimBlanksTabs(before);
    int indent = 0;
    char indentChar = '\t';
    NoteIndentation(before, indent, indentChar);
    const std::string suffix = CraftText(*stored);

    std::string fitted;
    // Each pass takes the description afresh, because fitting may shorten the copy. The question
    // is asked only when fitting reports true, and refusing it reopens the dialog. A cancel on any
    // pass returns 0 with the paragraph unchanged, since nothing is stored until the loop ends.
    for (;;) {
        if (dlg->DoModal() != 1) return 0;
        fitted = dlg->description;
        if (FitDescriptionToColumns(fitted, before, GetStyle(), indent, &suffix, indentChar) && !AskTruncate())
            continue; // the dialog keeps the description as the user left it
        break;
    }
    ParaParseStruct record;
    dlg->GetCostData(record, true);
    // The attributes are readable only through a const pointer, so a changed copy is set back. A
    // line without attributes is not given any.
    if (const CParagraphAttributes* attributes = GetAttributes()) {
        CParagraphAttributes copy = *attributes;
        copy.SetNoMatrix();
        SetAttributes(copy);
    }
    SetCosts(&record, 1);
    SetText(fitted);
    return 1;
}
