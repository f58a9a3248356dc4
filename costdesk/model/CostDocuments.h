// What the cost lines ask of the documents that own them beyond CParagraphOwner. A document
// implements the interfaces that apply to it; the cost lines find them by a cross cast.
#pragma once

#include "costdesk/model/MatrixId.h"
#include "costdesk/model/ParaParseStruct.h"

#include <exception>
#include <memory>
#include <string>

class CParagraph;
class CParagraphList;
class CParagraphOwner;
class CDC;

// A document with a paragraph list (walked backwards by GetDescription).
class CParagraphListOwner {
public:
    virtual ~CParagraphListOwner() = default;
    virtual const CParagraphList* GetParagraphList() const = 0;
};

// The costbook document.
class CCostBookDocument {
public:
    virtual ~CCostBookDocument() = default;
    // The hourly rate of a craft from the book's labor table; 0 when the code is not there.
    virtual double GetCraftRate(const std::string& craft, int apply) const = 0;
    // The matrix-id list that applies to a cost line: its own, else that of the nearest
    // preceding paragraph on the same page that has one, else empty.
    virtual CMatrixIdList FindMaterialMatrixIds(const CParagraph* paragraph) const = 0;
    virtual CMatrixIdList FindEquipmentMatrixIds(const CParagraph* paragraph) const = 0;
};

// The estimate document.
class CEstimateDocument {
public:
    virtual ~CEstimateDocument() = default;
    // The estimate's column percentages applied to a record; 0 for a total-only record.
    virtual int ApplyColumnAdjustments(ParaParseStruct& record, int rebuild) const = 0;
    // Gives every estimate cost line of the craft the wage.
    virtual void UpdateLaborRate(const std::string& craft, double rate) = 0;
    // The wage of the craft on the estimate's first cost line of that craft (exact match); false,
    // and rate unchanged, when no line has it.
    virtual BOOL GetCraftLaborRate(const std::string& craft, double& rate) const
    {
        (void)craft, (void)rate;
        return FALSE;
    }
    // The column percentages applied to a subtotal marker's record (total-only remainder scaled).
    virtual void ApplyColumnAdjustmentsToLine(ParaParseStruct& record) const = 0;
    // Markups, estimate total and taxes of the estimate's cost total; adjusted: with the column
    // percentages applied. Each record's TotalTotalOnly is the amount.
    virtual ParaParseStruct& ComputeOverhead(int adjusted, ParaParseStruct& out) const = 0;
    virtual ParaParseStruct& ComputeProfit(int adjusted, ParaParseStruct& out) const = 0;
    // Type 23 overhead, 24 profit, 42 contingency; any other type an empty record.
    virtual ParaParseStruct& ComputeMarkup(int adjusted, int type, ParaParseStruct& out) const = 0;
    virtual ParaParseStruct& ComputeEstimateTotal(int adjusted, ParaParseStruct& out) const = 0;
    // The tax rate in percent of types 34-38; 1.0 for any other type.
    virtual double GetTaxRate(int type) const = 0;
    virtual double ComputeTax(int adjusted, int type) const = 0;
};

const CCostBookDocument* AsCostBookDocument(const CParagraphOwner* owner);
CEstimateDocument* AsEstimateDocument(CParagraphOwner* owner);
const CEstimateDocument* AsEstimateDocument(const CParagraphOwner* owner);
const CParagraphListOwner* AsParagraphListOwner(const CParagraphOwner* owner);

// The user's cancel of an operation that spans dialogs (the framework's user exception).
class CUserException : public std::exception {
public:
    const char* what() const noexcept override { return "operation cancelled"; }
};

// The shared reference context on which paragraphs are measured outside drawing: one per
// process while in use, made by the installed factory (a fixed-metric context when none is
// installed) and deleted when its last user lets it go.
using ReferenceDCFactory = std::unique_ptr<CDC> (*)();
ReferenceDCFactory SetReferenceDCFactory(ReferenceDCFactory factory);
class CReferenceDCUse {
public:
    CReferenceDCUse();
    ~CReferenceDCUse();
    CReferenceDCUse(const CReferenceDCUse&) = delete;
    CReferenceDCUse& operator=(const CReferenceDCUse&) = delete;
    CDC* Get() const { return m_dc; }

private:
    CDC* m_dc;
};
// Whether the reference context exists now (tests).
bool ReferenceDCExists();

// A model string from the program's string table, or its built-in text when the table has none.
std::string LoadModelString(unsigned id);
