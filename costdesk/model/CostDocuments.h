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
};

const CCostBookDocument* AsCostBookDocument(const CParagraphOwner* owner);
CEstimateDocument* AsEstimateDocument(CParagraphOwner* owner);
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
