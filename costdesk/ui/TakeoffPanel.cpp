/*
 * Describes the takeoff modes in one table and works out quantities from the rows that table
 * produces. BuildMode must run before Compute for the same mode, because Compute looks up L, W and
 * H in the current rows and takes a missing one as 0 without a unit. Compute only returns its
 * result; storing it in the Total row is left to the caller. The grid class keeps cell texts, the
 * active cell and cell styles, and does not read the rows itself.
 */
#include "costdesk/ui/TakeoffPanel.h"

#include "platform/base/base.h"

namespace {

struct ModeRow {
    const char* caption;
    const char* variable;
};

struct ModeInfo {
    int command;
    std::vector<ModeRow> rows; // before the Total row
    int totalDimension;
};

const ModeInfo& Mode(int mode)
{
    // The index is the TakeoffMode value, so the entries must stay in the order of that enum.
    static const ModeInfo kModes[6] = {
        {32841, {{"Length", "L"}}, 1},
        {32840, {}, 0},
        {32836, {{"Length", "L"}, {"Width", "W"}}, 1},
        {32834, {{"Length", "L"}, {"Width", "W"}, {"Height", "H"}}, 2},
        {32835, {{"Length", "L"}, {"Width", "W"}, {"Height", "H"}}, 3},
        {32833, {{"Length", "L"}, {"Width", "W"}}, 2},
    };
    // A mode outside 0-5 falls back to the length entry, so a caller that must tell it apart
    // checks the range first, as TakeoffModeCommand does.
    return kModes[mode >= 0 && mode < 6 ? mode : 0];
}

} // namespace

int TakeoffModeCommand(int mode) { return mode >= 0 && mode < 6 ? Mode(mode).command : 0; }

int TakeoffModeOfCommand(int command)
{
    for (int mode = 0; mode < 6; ++mode)
        if (Mode(mode).command == command) return mode;
    return -1;
}

CUnitQuantity TakeoffRow::GetDisplayedValue() const
{
    CUnitQuantity shown = value;
    if (!unitOverride.empty()) shown.ConvertToUnitNamed(unitOverride);
    return shown;
}

std::string TakeoffRow::GetDisplayedUnit() const
{
    if (!unitOverride.empty()) return unitOverride;
    return value.GetUnit() ? value.GetUnit()->GetName() : std::string();
}

void CTakeoffRows::BuildMode(int mode)
{
    std::vector<TakeoffRow> old;
    // The old rows move out here, which leaves m_rows empty for the rebuild while their values can
    // still be looked up below.
    old.swap(m_rows);
    const ModeInfo& info = Mode(mode);
    for (const ModeRow& r : info.rows) m_rows.push_back(TakeoffRow{r.caption, r.variable, 1, 0, {}, {}});
    // The Total must be added last, because Total() returns the back of the list.
    m_rows.push_back(TakeoffRow{mode == TAKEOFF_COUNTER ? "Counter" : "Total", "Total",
                                mode >= 0 && mode < 6 ? info.totalDimension : 1, 0, {}, {}});
    for (TakeoffRow& row : m_rows) {
        for (const TakeoffRow& before : old) {
            if (!platform::EqualNoCase(before.variable, row.variable)) continue;
            // The displayed value and unit carry over; an unknown override name keeps the value.
            try {
                // The new row has no override, so the converted value brings its unit along: 9
                // square feet shown as square yards carries over as 1 square yard.
                row.value = before.GetDisplayedValue();
            } catch (const CUnitCalcException&) {
                row.value = before.value;
            }
            break;
        }
    }
}

CUnitQuantity CTakeoffRows::Displayed(const std::string& variable) const
{
    for (const TakeoffRow& row : m_rows)
        if (platform::EqualNoCase(row.variable, variable)) return row.GetDisplayedValue();
    return CUnitQuantity();
}

CUnitQuantity CTakeoffRows::Compute(int mode) const
{
    const CUnitQuantity L = Displayed("L"), W = Displayed("W"), H = Displayed("H");
    switch (mode) {
    case TAKEOFF_LENGTH: return L;
    // The counter has no dimension rows, so its formula hands back the value already held by the
    // Total, without applying an override.
    case TAKEOFF_COUNTER: return Total().value;
    case TAKEOFF_PERIMETER: return L.MultiplyValue(2).Add(W.MultiplyValue(2));
    // Four walls around the floor: L 10, W 8 and H 3 give 3 * (20 + 16) = 108.
    case TAKEOFF_WALL_AREA: return H.Multiply(L.MultiplyValue(2).Add(W.MultiplyValue(2)));
    case TAKEOFF_VOLUME: return H.Multiply(L).Multiply(W);
    case TAKEOFF_FLOOR_AREA: return L.Multiply(W);
    default: return CUnitQuantity();
    }
}

void CTakeoffGrid::InitColumns()
{
    SetCols(5);
    GetColumn(ColDimension) = {"Dimension", 65, true};
    GetColumn(ColAmount) = {"Amount", 65, true};
    GetColumn(ColUnits) = {"Units", 51, true};
    GetColumn(ColVariable) = {"Variable", 0, false};
    GetColumn(ColOrder) = {"DimensionalOrder", 0, false};
    SetBackColor(kSysColorButtonFace);
    SetRowHeight(17);
}

void CTakeoffGrid::SetActiveCell(int row, int column)
{
    m_activeRow = row;
    m_activeColumn = column;
}

CTakeoffGrid::Style CTakeoffGrid::GetCellStyle(int row, int column) const
{
    auto it = m_styles.find({row, column});
    return it == m_styles.end() ? StylePlain : it->second;
}

void CTakeoffGrid::SetCellStyle(int row, int column, Style style)
{
    // A plain cell is one without a map entry, so the map holds just the cells that stand out and
    // clearing it makes the whole grid plain.
    if (style == StylePlain)
        m_styles.erase({row, column});
    else
        m_styles[{row, column}] = style;
}

std::string CTakeoffGrid::GetCell(int row, int column) const
{
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= GetRowCount()) return {};
    const std::vector<std::string>& fields = GetRow(static_cast<size_t>(row));
    return static_cast<size_t>(column) < fields.size() ? fields[static_cast<size_t>(column)] : std::string();
}

void CTakeoffGrid::SetCell(int row, int column, const std::string& text)
{
    // Negatives stop here because the cast would turn -1 into a huge index; a row past the end is
    // passed on to SetRowField.
    if (row < 0 || column < 0) return;
    SetRowField(static_cast<size_t>(row), static_cast<size_t>(column), text);
}
