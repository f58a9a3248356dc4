// The estimating program's settings record: what start-up reads from the user and machine
// stores, what the option pages work on copies of, and what exit writes back.
#pragma once

#include "platform/base/base.h"
#include "costdesk/model/AreaFactorHost.h"
#include "platform/base/oledate.h"

#include <cstdint>
#include <string>

struct EstimateOptions {
    std::string configFile;     // ConfigFile (machine)
    int doubleSpacing = 0;      // DblSpace
    int showAdjustments = 0;    // ShowAdjust
    int showUnits = 0;          // ShowUnits
    int allowWageAdjustment = 1; // AllowWageAdj
    std::string defaultCostBook; // DefCostBook
    int splitEstimateToTop = 0;  // SplitEstimateToTop
    int showTipOfDay = 1;        // ShowTipOfDay
    uint16_t currentTip = 1;     // CurrentTipOfDay
    int pasteCostlineTitles = 1; // PasteCostlineTitles
    std::string appTitle;        // AppTitle (machine)
    int colorUbkLines = 0;       // ColorUBKLines (machine)
    int allowEditUbks = 0;       // AllowEditUBKs (machine)
    int createUbkFormat = 0;     // CreateUBKFormat (machine)
    std::string tipsFile;        // TipsFile (machine)
    int enableAutoSave = 1;      // EnableAutoSave
    uint16_t autoSaveInterval = 10; // AutoSaveInterval, minutes
    std::string shownText;       // shown on the General page only
};

struct CostbookOptions {
    int pageCacheSize = 5;        // PageCacheSize, 3..30 once read
    int colorCostLines = 0;       // ColorCostLines
    int oldStyleIndex = 0;        // OldStyleIndex
    int enableTakeoffDevices = 0; // EnableTakeoffDevices
    std::string takeoffPort;      // TakeOffPort
    int defaultTakeoffDevice = 0; // DefaultTakeOffDevice
    int showWebConnectWarnings = 0; // ShowWebConnectWarnings
};

struct FileLocationSettings {
    std::string estimates;  // EST
    std::string costbooks;  // CBK
    std::string userBooks;  // UBK
};

struct SettingsRecord {
    EstimateOptions estimate;
    CostbookOptions costbook;
    PriceUpdateInfo priceUpdate;
    FileLocationSettings locations;
};

// Default tax rates of new estimates, in the order they are kept.
struct DefaultTaxRates {
    double equipment = 0, labor = 0, subContract = 0, material = 0, contract = 0;
};
