/*
 * Lets an override program read and write one content row by name; both directions map the name
 * through SymbolToFieldName first, so they reach the same column.
 */
#include "update/downloader/ContentRowSymbols.h"

#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

std::string SymbolToFieldName(const std::string& name)
{
    return ToUpper(name) == "FORCED" ? "Force Download" : name;
}

COverrideExpression CContentRowSymbols::GetSymbol(const std::string& name)
{
    std::string field = SymbolToFieldName(name);
    const CDelimitedArray& table = *m_row.GetTable();
    // Tested first so that a missing column gives an error while an empty cell still gives a
    // value.
    if (!table.HasColumn(field.c_str()))
        return COverrideExpression::MakeError(E_UNEXPECTED, "Illegal attempt to get value for unknown symbol.");
    const std::string& cell = table.RowCol(m_row.GetRow(), field.c_str());
    ServiceTrace().TRACE("Getting Symbol: %s --> FieldName:[%s]=[%s]\n", name.c_str(), field.c_str(), cell.c_str());
    return COverrideExpression::FromSymbol(name, cell);
}

int32_t CContentRowSymbols::SetSymbol(const std::string& name, COverrideExpression& value)
{
    std::string field = SymbolToFieldName(name);
    // The cell refers to the table, so assigning to it changes the row itself.
    CDelimitedCell cell = m_row[field.c_str()];
    cell = value.GetValueText();
    ServiceTrace().TRACE("Setting Symbol: %s(%s) to %s\n", name.c_str(), field.c_str(), cell.c_str());
    return 0;
}
