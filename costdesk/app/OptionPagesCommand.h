// The Options command around its sheet (OptionPagesCommandWx.h shows it): what the sheet starts
// from, and what OK takes back into the application's settings. The settings are stored at exit.
#pragma once

#include "costdesk/app/EstimatorApp.h"
#include "costdesk/app/OlePropertyPageSheet.h"

struct OptionsSheetStart {
    // The area-factor plug-ins' objects, whose own pages lead the sheet (none while area factors
    // are off).
    ComObjectList objects;
    // The Price Updates page shows when a costbook window holds a book with area factors.
    bool showPriceUpdates = false;
};

OptionsSheetStart StartOptionsSheet(CEstimatorApp& app);

// OK: the user-level estimate options, the whole costbook options record, the price updates (when their page showed) and the file
// locations go back into the application; the plug-ins' hosts take up the objects' settings, and
// when a plug-in's settings changed the price data counts as never updated; every document
// refreshes.
void TakeBackOptions(CEstimatorApp& app, const EstimateOptions& estimate, const CostbookOptions& costbook,
                     const PriceUpdateInfo* priceUpdate,
                     const FileLocationSettings& locations, const ComObjectList& objects);
