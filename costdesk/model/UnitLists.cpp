/*
 * Turns the entries of a unit table into tab-separated row texts and loads them into the grid
 * lists. Fill clears the rows, lays out the columns on the first call, then adds a row for each
 * unit of the wanted dimension. The combo finds its selected unit by looking up the current text
 * in the table, not by row number.
 */
#include "costdesk/model/UnitLists.h"

#include "platform/base/base.h"

#include <cstdio>
#include <cstdlib>

void CSSDBGridControl::AddItem(const std::string& rowText)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    for (;;) {
        size_t end = rowText.find(m_separator, pos);
        std::string field = rowText.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // The length test keeps a lone delimiter as text, while a field of just two delimiters
        // becomes empty.
        if (field.size() >= 2 && field.front() == m_delimiter && field.back() == m_delimiter)
            field = field.substr(1, field.size() - 2);
        fields.push_back(std::move(field));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    m_rows.push_back(std::move(fields));
}

std::string UnitRowText(const CUnitOfMeasure& unit)
{
    char address[32];
    std::snprintf(address, sizeof address, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&unit)));
    std::string row = unit.GetName() + "\t\"";
    if (!platform::EqualNoCase(unit.GetDescription(), unit.GetName())) row += unit.GetDescription();
    row += "\"\t";
    row += address;
    return row;
}

const CUnitOfMeasure* UnitFromRowData(const CUnitTable& table, const std::string& data)
{
    // The address is only trusted when it is one of the table's own entries.
    uintptr_t address = static_cast<uintptr_t>(std::strtoull(data.c_str(), nullptr, 16));
    for (size_t i = 0; i < table.GetSize(); ++i)
        if (reinterpret_cast<uintptr_t>(&table[i]) == address) return &table[i];
    return nullptr;
}

namespace {

void SetUpGrid(CSSDBGridControl& grid, bool dataColumn)
{
    grid.RemoveAll();
    grid.SetBackColor(kSysColorButtonFace);
    grid.SetHeadBackColor(kSysColorButtonFace);
    grid.SetSelectionBackColor(kSysColorButtonFace);
    grid.SetForeColor(kSysColorWindowText);
    grid.SetHeadForeColor(kSysColorWindowText);
    // SetCols replaces the columns with default ones, so it has to run before captions and widths
    // are set.
    grid.SetCols(dataColumn ? 3 : 2);
    grid.GetColumn(0) = {"Units", 45, true};
    grid.GetColumn(1) = {"Description", 150, true};
    if (dataColumn) grid.GetColumn(2) = {"Data", 0, false};
    grid.SetDataFieldList("Column 0");
    grid.SetRowHeight(17);
}

void FillGrid(CSSDBGridControl& grid, const CUnitTable& table, int dimension)
{
    grid.SetFieldSeparator('\t');
    grid.SetFieldDelimiter('"');
    for (size_t i = 0; i < table.GetSize(); ++i) {
        const CUnitOfMeasure& unit = table[i];
        // A dimension of -1 lists the units of all dimensions.
        if (dimension == -1 || unit.GetDimension() == dimension) grid.AddItem(UnitRowText(unit));
    }
}

} // namespace

void CUnitDropDown::SetUp()
{
    if (m_setUp) return;
    SetUpGrid(*this, false);
    m_setUp = true;
}

void CUnitDropDown::Fill(int dimension)
{
    // SetUp clears the rows only on its first run, so without this call a refill would append to
    // the old list.
    RemoveAll();
    SetUp();
    FillGrid(*this, m_table, dimension);
    m_dimension = dimension;
}

void CUnitCombo::SetUp()
{
    if (m_setUp) return;
    SetUpGrid(*this, true);
    m_setUp = true;
}

void CUnitCombo::Fill(int dimension)
{
    RemoveAll();
    SetUp();
    FillGrid(*this, m_table, dimension);
    m_dimension = dimension;
    // SetUp does its work once, so widths changed since then are put back here.
    GetColumn(0).width = 45;
    GetColumn(1).width = 150;
    SetRowHeight(17);
}

const CUnitOfMeasure* CUnitCombo::GetSelectedUnit() const
{
    return GetText().empty() ? nullptr : m_table.Find(GetText());
}

// A known unit gives the table's spelling; other text is passed through, except in the
// DropDownList style, where the result is empty.
void CUnitCombo::GetUnitName(std::string& text) const
{
    if (const CUnitOfMeasure* unit = GetSelectedUnit())
        text = unit->GetName();
    else if (GetStyle() != DropDownList)
        text = GetText();
    else
        text.clear();
}

const CUnitOfMeasure* CUnitCombo::SelectUnit(const std::string& text)
{
    // The text stays set even when no unit matches and null is returned.
    SetText(text);
    return GetSelectedUnit();
}
