/*
 * Builds the options sheet, runs it modally and hands the edited blocks to TakeBackOptions on OK
 * only.
 */
#include "costdesk/app/OptionPagesCommandWx.h"

#include "costdesk/app/AdvancedPageWx.h"
#include "costdesk/app/OptionPagesCommand.h"
#include "costdesk/app/OlePropertyPageSheetWx.h"
#include "costdesk/app/OptionPagesWx.h"

int RunOptionsSheet(CEstimatorApp& app)
{
    // The source stays installed after this function returns and holds app by reference, so app
    // must outlive any later reload.
    SetOptionSettingsSource([&app]() -> const SettingsRecord& { return app.Settings(); });
    OptionsSheetStart start = StartOptionsSheet(app);

    COlePropertyPageSheet sheet(IDS_OPTIONS_CAPTION, nullptr);
    if (!start.objects.empty()) {
        try {
            // A plug-in page that cannot be made leaves the pages before it and the option pages.
            sheet.AddObjectPages(start.objects, true);
        } catch (const _com_error&) {
        }
    }
    sheet.SetNoApply(true);

    // Each page gets its settings before DoModal, because the pages derive their fields from the
    // block when they are initialized. The sheet owns the pages, so they are not deleted here.
    auto* general = new CGeneralSettingsPropPage;
    general->rules.block = app.Settings().estimate;
    auto* advanced = new CAdvancedPropPage(app.Settings().costbook);
    advanced->takeoffFeaturesOff = app.TakeoffDevicesOff();
    advanced->app = &app;
    auto* locations = new CFileLocationPropPage;
    locations->rules.block = app.Settings().locations;
    CPriceUpdatesPropPage* prices = nullptr;
    sheet.AddPage(general);
    sheet.AddPage(advanced);
    sheet.AddPage(locations);
    if (start.showPriceUpdates) {
        prices = new CPriceUpdatesPropPage;
        prices->rules.block = app.Settings().priceUpdate;
        sheet.AddPage(prices);
    }

    int result = sheet.DoModal();
    // The blocks live inside the pages, so they are read while the sheet is still in scope.
    if (result == kIdOk)
        TakeBackOptions(app, general->rules.block, advanced->rules.record, prices ? &prices->rules.block : nullptr, locations->rules.block,
                        start.objects);
    return result;
}
