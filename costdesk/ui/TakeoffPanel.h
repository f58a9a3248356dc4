// The quantity takeoff: the rows of dimensions a takeoff mode asks for, the Total they give, and
// the state of the grid that shows them. The cost-information dialog owns one of each.
#pragma once

#include "costdesk/model/UnitLists.h"
#include "costdesk/model/Units.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum TakeoffMode : int {
    TAKEOFF_LENGTH = 0,
    TAKEOFF_COUNTER = 1,
    TAKEOFF_PERIMETER = 2,
    TAKEOFF_WALL_AREA = 3,
    TAKEOFF_VOLUME = 4,
    TAKEOFF_FLOOR_AREA = 5,
};
// Toolbar commands.
constexpr int ID_TAKEOFF_LOCK = 32832;
constexpr int ID_DIGITIZE = 321;
// The command of a mode, and the mode of a command (-1 for others).
int TakeoffModeCommand(int mode);
int TakeoffModeOfCommand(int command);

struct TakeoffRow {
    std::string caption;
    std::string variable;
    int dimension = 1; // 0 count, 1 length, 2 area, 3 volume
    int bookmark = 0;
    CUnitQuantity value;
    std::string unitOverride; // Total row only

    // The value converted into the override unit when one is set.
    CUnitQuantity GetDisplayedValue() const;
    // The override text when set, else the unit's name (empty without a unit).
    std::string GetDisplayedUnit() const;
};

class CTakeoffRows {
public:
    // Rebuilds the rows of a mode, the Total row last; rows of the old list with the same variable
    // (case-insensitive) hand over their displayed value and unit.
    void BuildMode(int mode);
    const std::vector<TakeoffRow>& Rows() const { return m_rows; }
    std::vector<TakeoffRow>& Rows() { return m_rows; }
    TakeoffRow& Total() { return m_rows.back(); }
    const TakeoffRow& Total() const { return m_rows.back(); }
    // The displayed value of a variable; 0 without unit when missing.
    CUnitQuantity Displayed(const std::string& variable) const;
    // The mode's formula over L, W, H (the counter: the Total's own value); 0 without unit for
    // a mode outside 0-5. Raises CUnitCalcException for units that do not combine.
    CUnitQuantity Compute(int mode) const;

private:
    std::vector<TakeoffRow> m_rows{TakeoffRow{"Total", "Total", 1, 0, {}, {}}};
};

// The takeoff grid's state: columns Dimension, Amount, Units and the hidden Variable and
// DimensionalOrder; the active cell and the style set of each cell.
class CTakeoffGrid : public CSSDBGridControl {
public:
    enum Column { ColDimension = 0, ColAmount = 1, ColUnits = 2, ColVariable = 3, ColOrder = 4 };
    enum Style { StylePlain = 0, StyleActive, StyleActiveRowHeader, StyleUnitCellOverride };
    static constexpr uint32_t kActiveBack = 0xC8FFFF;          // RGB(255, 255, 200) as COLORREF
    static constexpr uint32_t kRowHeaderUnlocked = 0x00C000;   // RGB(0, 192, 0)
    static constexpr uint32_t kOverrideText = 0xC00000;        // RGB(0, 0, 192)

    void InitColumns();
    void SetActiveCell(int row, int column);
    int GetActiveRow() const { return m_activeRow; }
    int GetActiveColumn() const { return m_activeColumn; }
    Style GetCellStyle(int row, int column) const;
    void SetCellStyle(int row, int column, Style style);
    void ClearStyles() { m_styles.clear(); }
    // Cell text of the grid's rows (empty outside).
    std::string GetCell(int row, int column) const;
    void SetCell(int row, int column, const std::string& text);

private:
    int m_activeRow = 0;
    int m_activeColumn = ColAmount;
    std::map<std::pair<int, int>, Style> m_styles;
};
