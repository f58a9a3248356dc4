// Unit lists for the data-grid drop-down and combo: the controls' state (columns, rows given
// as text, row height, colours, current text), filled from the unit table.
#pragma once

#include "costdesk/model/Units.h"

#include <cstdint>
#include <string>
#include <vector>

// Colours as the grid control takes them: 0x80000000 | index names a system colour.
using OLE_COLOR = uint32_t;
constexpr OLE_COLOR kSysColorButtonFace = 0x8000000Fu;
constexpr OLE_COLOR kSysColorWindowText = 0x80000008u;

// The part of the outside data-grid control that the unit lists use.
class CSSDBGridControl {
public:
    struct Column {
        std::string caption;
        int width = 0;
        bool visible = true;
    };

    virtual ~CSSDBGridControl() = default;

    void SetCols(int count) { m_columns.assign(count < 0 ? 0 : static_cast<size_t>(count), Column{}); }
    int GetCols() const { return static_cast<int>(m_columns.size()); }
    Column& GetColumn(int index) { return m_columns.at(static_cast<size_t>(index)); }
    const Column& GetColumn(int index) const { return m_columns.at(static_cast<size_t>(index)); }

    void SetFieldSeparator(char c) { m_separator = c; }
    void SetFieldDelimiter(char c) { m_delimiter = c; }
    // Splits a row text into its fields by the separator; a field wrapped in the delimiter loses it.
    void AddItem(const std::string& rowText);
    void RemoveAll() { m_rows.clear(); }
    size_t GetRowCount() const { return m_rows.size(); }
    const std::vector<std::string>& GetRow(size_t index) const { return m_rows.at(index); }
    // Sets one field of a row, widening the row when it has fewer fields; rows outside are left.
    void SetRowField(size_t row, size_t field, const std::string& text)
    {
        if (row >= m_rows.size()) return;
        if (m_rows[row].size() <= field) m_rows[row].resize(field + 1);
        m_rows[row][field] = text;
    }

    void SetRowHeight(int height) { m_rowHeight = height; }
    int GetRowHeight() const { return m_rowHeight; }
    void SetBackColor(OLE_COLOR c) { m_backColor = c; }
    void SetForeColor(OLE_COLOR c) { m_foreColor = c; }
    void SetHeadBackColor(OLE_COLOR c) { m_headBackColor = c; }
    void SetHeadForeColor(OLE_COLOR c) { m_headForeColor = c; }
    void SetSelectionBackColor(OLE_COLOR c) { m_selBackColor = c; }
    OLE_COLOR GetBackColor() const { return m_backColor; }
    OLE_COLOR GetForeColor() const { return m_foreColor; }
    OLE_COLOR GetHeadBackColor() const { return m_headBackColor; }
    OLE_COLOR GetHeadForeColor() const { return m_headForeColor; }
    OLE_COLOR GetSelectionBackColor() const { return m_selBackColor; }
    void SetDataFieldList(const std::string& text) { m_dataFieldList = text; }
    const std::string& GetDataFieldList() const { return m_dataFieldList; }

    void SetText(const std::string& text) { m_text = text; }
    const std::string& GetText() const { return m_text; }

private:
    std::vector<Column> m_columns;
    std::vector<std::vector<std::string>> m_rows;
    char m_separator = '\t';
    char m_delimiter = '"';
    int m_rowHeight = 17;
    OLE_COLOR m_backColor = 0, m_foreColor = 0, m_headBackColor = 0, m_headForeColor = 0, m_selBackColor = 0;
    std::string m_dataFieldList;
    std::string m_text;
};

class CSSDBDropDown : public CSSDBGridControl {};

class CSSDBCombo : public CSSDBGridControl {
public:
    enum Style { DropDownCombo = 0, DropDownList = 1 };
    void SetStyle(Style style) { m_style = style; }
    Style GetStyle() const { return m_style; }

private:
    Style m_style = DropDownCombo;
};

// A drop-down attached to a grid column, listing units.
class CUnitDropDown : public CSSDBDropDown {
public:
    explicit CUnitDropDown(const CUnitTable& table = GetUnitTable()) : m_table(table) {}
    void SetUp();
    void Fill(int dimension);
    int GetDimension() const { return m_dimension; }

private:
    const CUnitTable& m_table;
    bool m_setUp = false;
    int m_dimension = 0;
};

// A stand-alone combo box listing units, with a hidden data column holding the entry.
class CUnitCombo : public CSSDBCombo {
public:
    explicit CUnitCombo(const CUnitTable& table = GetUnitTable()) : m_table(table) {}
    void SetUp();
    void Fill(int dimension);
    int GetDimension() const { return m_dimension; }
    int GetNoSelection() const { return -1; }
    const CUnitOfMeasure* GetSelectedUnit() const;
    void GetUnitName(std::string& text) const;
    const CUnitOfMeasure* SelectUnit(const std::string& text);

private:
    const CUnitTable& m_table;
    bool m_setUp = false;
    int m_dimension = 0;
};

// The row text of one unit: name, quoted description (empty when it repeats the name) and the
// entry's address in hexadecimal.
std::string UnitRowText(const CUnitOfMeasure& unit);
// The entry that a row's data field names, when it is an entry of table.
const CUnitOfMeasure* UnitFromRowData(const CUnitTable& table, const std::string& data);
