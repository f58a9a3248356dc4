// The estimate property pages: column adjustments, markup, tax rates, author information and
// location. Each is registered for creation by its runtime class name
// (CRuntimeClass::FromName("CMarkupPropPage")->CreateObject()); no command of the program offers
// them yet. The page keeps its record; the values a sheet's OK takes are in the record afterwards.
// The classes are registered when this file is linked into the program: a caller that creates
// pages by name links it by calling EstimatePropertyPageClasses first.
#pragma once

#include "costdesk/estimate/AuthorProjectInfo.h"
#include "costdesk/estimate/EstimateDialogs.h"
#include "costdesk/ui/DialogBasesWx.h"
#include "platform/archive/archive.h"

#include <vector>

class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class CEstimateColAdjPropPage : public CContextSensitiveHelpPropertyPage, public CObject {
    DECLARE_DYNCREATE(CEstimateColAdjPropPage)
public:
    CEstimateColAdjPropPage();
    CColumnAdjustments m_record;
    CColumnPercentFields m_fields;
    bool OnInitDialog() override;
    bool OnApply() override;

protected:
    void BuildLayout() override;

private:
    bool Read();
    void ShowFields();
    void OnFieldLeft(int index);

    wxTextCtrl* m_edits[5] = {};
    wxStaticText* m_note = nullptr;
    wxCheckBox* m_display = nullptr;
    wxCheckBox* m_totalsOnly = nullptr;
};

class CMarkupPropPage : public CContextSensitiveHelpPropertyPage, public CObject {
    DECLARE_DYNCREATE(CMarkupPropPage)
public:
    CMarkupPropPage();
    CEstimateMarkups m_record;
    bool OnInitDialog() override;
    bool OnApply() override;

protected:
    void BuildLayout() override;

private:
    wxTextCtrl* m_overhead = nullptr;
    wxTextCtrl* m_profit = nullptr;
};

// Shows the tax-rate controls; exchanges nothing.
class CEstimateTaxPropPage : public CContextSensitiveHelpPropertyPage, public CObject {
    DECLARE_DYNCREATE(CEstimateTaxPropPage)
public:
    CEstimateTaxPropPage();
    CTaxRates m_record;

protected:
    void BuildLayout() override;
};

// A placeholder text over the page's author record; exchanges nothing.
class CEstPropPageAuthor : public CContextSensitiveHelpPropertyPage, public CObject {
    DECLARE_DYNCREATE(CEstPropPageAuthor)
public:
    CEstPropPageAuthor();
    CAuthorProjectInfo m_record;

protected:
    void BuildLayout() override;
};

// The project ZIP code (opening on a fixed code), city and state, the cost kinds and the area
// factors' information; a changed ZIP code is accepted without effect.
class CEstPropPageCosts : public CContextSensitiveHelpPropertyPage, public CObject {
    DECLARE_DYNCREATE(CEstPropPageCosts)
public:
    CEstPropPageCosts();
    bool OnInitDialog() override;

protected:
    void BuildLayout() override;

private:
    wxTextCtrl* m_zip = nullptr;
};

// The five page classes, in sheet order.
const std::vector<const CRuntimeClass*>& EstimatePropertyPageClasses();
