/*
 * Collects what the options sheet starts from and writes accepted values back into the
 * application.
 */
#include "costdesk/app/OptionPagesCommand.h"

OptionsSheetStart StartOptionsSheet(CEstimatorApp& app)
{
    OptionsSheetStart start;
    // Leaves both members at their defaults, so no plug-in pages and no Price Updates page.
    if (app.AreaFactorsOff()) return start;
    app.GetHostMap().ForEachHost(start.objects);
    for (CAppFrame* frame : app.GetCostBookFrames()) {
        CAppDocument* document = frame->GetActiveDocument();
        if (document && document->GetKind() == AppDocKind::costbook && document->GetMatrixId() != CLSID{}) {
            start.showPriceUpdates = true;
            break;
        }
    }
    return start;
}

void TakeBackOptions(CEstimatorApp& app, const EstimateOptions& estimate, const CostbookOptions& costbook,
                     const PriceUpdateInfo* priceUpdate,
                     const FileLocationSettings& locations, const ComObjectList& objects)
{
    app.SetEstimateOptions(estimate);
    app.Settings().costbook = costbook;
    if (priceUpdate) app.SetPriceUpdateInfo(*priceUpdate);
    app.Settings().locations = locations;
    bool unchanged = true;
    try {
        unchanged = app.GetHostMap().SyncWithObjects(objects);
    } catch (const _com_error&) {
        // A failed sync counts as a change.
        unchanged = false;
    }
    // Has to follow SetPriceUpdateInfo above, or the page's own block could bring the old date
    // back.
    if (!unchanged) app.Settings().priceUpdate.lastUpdate = platform::OleDateTime::Null();
    // Comes last so that documents refresh against the settings already taken back.
    app.RefreshAllDocuments();
}
