// The estimate's settings dialogs as the document sees them: the values they are given and
// take back, and whether the user pressed OK. The windows (and their range rules) are
// subclasses that the program installs through the factories; tests install scripted ones.
// Without a factory a dialog counts as cancelled.
#pragma once

#include "costdesk/estimate/EstimateRecords.h"

#include <functional>
#include <memory>

class CMarkupDialog {
public:
    virtual ~CMarkupDialog() = default;
    CEstimateMarkups markups;
    // 1 for OK.
    virtual int DoModal() = 0;
};

// "Enter Tax Rates": percents in the order materials, labor, equipment, subcontract, contract.
class CRatesDialog {
public:
    virtual ~CRatesDialog() = default;
    double rates[5] = {0, 0, 0, 0, 0};
    virtual int DoModal() = 0;
};

// The column percents (equipment, labor, hours, material, total-only) and the two view options.
class CPercentDialog {
public:
    virtual ~CPercentDialog() = default;
    double percents[5] = {0, 0, 0, 0, 0};
    bool showAdjusted = false;
    bool showTotalsOnly = false;
    virtual int DoModal() = 0;
};

using MarkupDialogFactory = std::function<std::unique_ptr<CMarkupDialog>()>;
using RatesDialogFactory = std::function<std::unique_ptr<CRatesDialog>()>;
using PercentDialogFactory = std::function<std::unique_ptr<CPercentDialog>()>;
// Each returns the previous factory.
MarkupDialogFactory SetMarkupDialogFactory(MarkupDialogFactory factory);
RatesDialogFactory SetRatesDialogFactory(RatesDialogFactory factory);
PercentDialogFactory SetPercentDialogFactory(PercentDialogFactory factory);
std::unique_ptr<CMarkupDialog> CreateMarkupDialog();
std::unique_ptr<CRatesDialog> CreateRatesDialog();
std::unique_ptr<CPercentDialog> CreatePercentDialog();
