// What the Options command takes back when its sheet ends with OK.
#include "AppFixture.h"

#include "costdesk/app/OptionPagesCommand.h"

using platform::OleDateTime;
using namespace platform::com;

namespace {

struct NotAPlugIn : ComObject<IRunnableObject> {
    HRESULT Run(void*) override { return S_OK; }
    BOOL IsRunning() override { return TRUE; }
};

} // namespace

class OptionsCommandTest : public AppTest {};

TEST_F(OptionsCommandTest, OkTakesBackUserOptionsAndClearsTheLastPriceCheckWhenPlugInsDidNotSync)
{
    CEstimatorApp app;
    Connect(app);
    app.Settings().estimate.appTitle = "machine title";
    app.Settings().estimate.allowEditUbks = 1;
    app.Settings().priceUpdate.lastUpdate = OleDateTime(2026, 1, 2, 3, 4, 5);
    app.Settings().priceUpdate.days = 9;

    EstimateOptions edited = app.Settings().estimate;
    edited.appTitle = "from the page";
    edited.allowEditUbks = 0;
    edited.doubleSpacing = 1;
    edited.allowWageAdjustment = 0;
    edited.defaultCostBook = "/books/new.cbk";
    edited.autoSaveInterval = 77;
    PriceUpdateInfo prices = app.Settings().priceUpdate;
    prices.days = 30;
    const FileLocationSettings locations{"/e", "/c", "/u"};
    CostbookOptions costbook;
    costbook.pageCacheSize = 17;
    costbook.takeoffPort = "COM3";

    // No price page, no plug-in objects: the price record and its last date stay.
    TakeBackOptions(app, edited, costbook, nullptr, locations, {});
    const EstimateOptions& now = app.Settings().estimate;
    EXPECT_EQ(now.doubleSpacing, 1);
    EXPECT_EQ(now.allowWageAdjustment, 0);
    EXPECT_EQ(now.defaultCostBook, "/books/new.cbk");
    EXPECT_EQ(now.autoSaveInterval, 77);
    EXPECT_EQ(now.appTitle, "machine title");
    EXPECT_EQ(now.allowEditUbks, 1);
    EXPECT_EQ(app.Settings().locations.userBooks, "/u");
    EXPECT_EQ(app.Settings().costbook.pageCacheSize, 17);
    EXPECT_EQ(app.Settings().costbook.takeoffPort, "COM3");
    EXPECT_EQ(app.Settings().priceUpdate.days, 9);
    EXPECT_TRUE(app.Settings().priceUpdate.lastUpdate.IsValid());

    // An object the hosts cannot take up counts as changed settings: the data is never updated.
    ComPtr<IUnknown> stray(static_cast<IRunnableObject*>(new NotAPlugIn));
    TakeBackOptions(app, edited, costbook, &prices, locations, {stray});
    EXPECT_EQ(app.Settings().priceUpdate.days, 30);
    EXPECT_EQ(app.Settings().priceUpdate.lastUpdate.GetStatus(), OleDateTime::null);
}
