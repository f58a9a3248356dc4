// The dialogs that cost lines open, as the lines see them: what goes in, DoModal, and what comes
// out. The rooms above provide them (the rules and the windows) through the factories below;
// without a factory a line's edit opens nothing.
#pragma once

#include "costdesk/model/Adjustment.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/ParaParseStruct.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CParagraphOwner;

// Dialog resources.
constexpr int IDD_CHOOSE_COST_6 = 104;
constexpr int IDD_COST_INFO = 105;
constexpr int IDD_COST_COLUMNS_6 = 133;
constexpr int IDD_COST_COLUMNS_4 = 134;
constexpr int IDD_CHOOSE_COST_4 = 249;

// The "Paste &Title" state kept across pastes (setting "PasteCostlineTitles", default 1).
int GetPasteCostlineTitles();
void SetPasteCostlineTitles(int value);

// "Choose One Cost:": one of a multi-price line's prices.
class CChooseCostRequest {
public:
    virtual ~CChooseCostRequest() = default;
    std::string headings[6];
    std::string title;
    std::string section;
    std::string description;
    std::string unit;
    double values[6] = {0, 0, 0, 0, 0, 0};

    // Results of a press; price is 0 after Cancel.
    int chosen = -1;
    double price = 0.0;
    std::string heading;

    // 1 for OK (a price pressed), 2 for Cancel.
    virtual int DoModal() = 0;
};

// The cost column editor of a costbook line.
class CCostColumnsRequest {
public:
    virtual ~CCostColumnsRequest() = default;
    std::string description;
    std::string unit;
    std::string section;
    std::string title;
    std::string headings[6];
    bool showUnit = false;
    CCurrency values[6];

    // 1 for OK, 2 otherwise.
    virtual int DoModal() = 0;
};

// The Subtotal dialog: the subtotal's name.
class CSubtotalRequest {
public:
    virtual ~CSubtotalRequest() = default;
    std::string text;

    // 1 for OK.
    virtual int DoModal() = 0;
};

// "Enter Cost Information": the editor of one cost line's cost-and-quantity record.
class CCostLineEditor {
public:
    // Result flags, valid after OK.
    enum : uint32_t { ChangedAnything = 1, ChangedUnitCosts = 2, ChangedLaborRate = 4 };

    virtual ~CCostLineEditor() = default;

    // Set before DoModal and read after it.
    std::string title;
    std::string description;
    uint32_t extra = 0;                  // the "Paste &Title" check box
    CParagraphOwner* estimate = nullptr; // for the craft-wage lookup only

    virtual void SetAdjustments(const CAdjustmentSet& set) = 0;
    virtual void SetCostData(const ParaParseStruct& record) = 0;
    // 1 for OK, 2 for Cancel, -1 when the dialog cannot be made.
    virtual int DoModal() = 0;
    // The edited record; unless raw (or the adjustments are switched off), with the adjustment
    // set taken out again so that the line stores base values.
    virtual void GetCostData(ParaParseStruct& out, bool raw) const = 0;
    virtual uint32_t GetChangeBits() const = 0;
    virtual bool AdjustmentsOff() const = 0;
};

using ChooseCostRequestFactory = std::function<std::unique_ptr<CChooseCostRequest>(int resource)>;
using CostColumnsRequestFactory = std::function<std::unique_ptr<CCostColumnsRequest>(int resource)>;
using SubtotalRequestFactory = std::function<std::unique_ptr<CSubtotalRequest>()>;
using CostLineEditorFactory = std::function<std::unique_ptr<CCostLineEditor>(int typeCode)>;

// Each installs its factory (an empty one removes it). Create* answers null without a factory.
void SetChooseCostRequestFactory(ChooseCostRequestFactory factory);
void SetCostColumnsRequestFactory(CostColumnsRequestFactory factory);
void SetSubtotalRequestFactory(SubtotalRequestFactory factory);
void SetCostLineEditorFactory(CostLineEditorFactory factory);
std::unique_ptr<CChooseCostRequest> CreateChooseCostRequest(int resource);
std::unique_ptr<CCostColumnsRequest> CreateCostColumnsRequest(int resource);
std::unique_ptr<CSubtotalRequest> CreateSubtotalRequest();
std::unique_ptr<CCostLineEditor> CreateCostLineEditor(int typeCode);
