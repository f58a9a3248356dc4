// The bridge between a content row and the override language: a program's names read and write
// the row's columns ("FORCED" in any case is the column "Force Download", every other name the
// column of that name, matched without regard to case).
#pragma once

#include "libs/cfgtables/DelimitedArray.h"
#include "update/downloader/OverrideExpression.h"

#include <string>

std::string SymbolToFieldName(const std::string& name);

class CContentRowSymbols : public CSymbolTable {
public:
    // projectFolder: the folder the files a program tests must lie in (ProjectFolder.h).
    explicit CContentRowSymbols(CDelimArrayRow row, std::string projectFolder = {})
        : m_row(row), m_projectFolder(std::move(projectFolder))
    {
    }

    // The cell's text as a value of the kind the function table gives the name; an Error value
    // (E_UNEXPECTED) for a name that is no column.
    COverrideExpression GetSymbol(const std::string& name) override;
    // Stores the value's text form ("1"/"0" for a Bool); a missing column or row changes nothing.
    int32_t SetSymbol(const std::string& name, COverrideExpression& value) override;
    std::string ProjectFolder() const override { return m_projectFolder; }

private:
    CDelimArrayRow m_row;
    std::string m_projectFolder;
};
