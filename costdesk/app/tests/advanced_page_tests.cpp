/*
 * Checks the Advanced page's rules and the settings reset without creating any window. The page
 * rules are built from the opening options, edited through their record and accepted by OnOK,
 * which either refuses a value with a message or compares it with the opening state to decide on a
 * restart notice. The reset test imports machine and user settings, then follows the values
 * through the registry, the application and the reload callback. Prompts accumulate over a test,
 * so their counts are running totals.
 */
#include "AppFixture.h"

#include "costdesk/app/AdvancedPage.h"

TEST_F(AppTest, AdvancedPageRefusesTheCacheRangeAndAsksForARestartOnlyWhenNeeded)
{
    CostbookOptions opened;
    opened.pageCacheSize = 5;
    opened.enableTakeoffDevices = 1;
    opened.defaultTakeoffDevice = 2;
    CAdvancedPageRules page(opened);
    EXPECT_EQ(page.record.defaultTakeoffDevice, 2);
    // These are the nearest values outside the accepted range of 3 to 20, and each adds one
    // message.
    for (int refused : {2, 21}) {
        page.record.pageCacheSize = refused;
        EXPECT_FALSE(page.OnOK()) << refused;
    }
    EXPECT_EQ(AskedTexts().size(), 2u);

    page.record.pageCacheSize = 5;
    page.record.showWebConnectWarnings = 1;
    page.OnEnableTakeoff(false);
    EXPECT_EQ(page.record.defaultTakeoffDevice, 0);
    EXPECT_FALSE(page.TakeoffListsEnabled());
    EXPECT_TRUE(page.OnOK());
    EXPECT_EQ(AskedTexts().size(), 2u); // warnings and takeoff need no restart

    page.record.colorCostLines = 1;
    EXPECT_TRUE(page.OnOK());
    EXPECT_EQ(AskedTexts().back(), "The changes you have made will take effect the next time the program is started.");

    // Reloaded values still compare with the opening ones.
    CostbookOptions reset = opened;
    reset.pageCacheSize = 20;
    page.ReloadFromSettings(reset);
    EXPECT_TRUE(page.OnOK());
    // Two refusals, the cost line colour notice and this one. The cache size went from 5 to 20, so
    // reloading did not move the baseline.
    EXPECT_EQ(AskedTexts().size(), 4u);
}

TEST_F(AppTest, ResetCopiesTheMachineSettingsOverTheUsersAfterAsking)
{
    CEstimatorApp app;
    Connect(app);
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"PageCacheSize\"=dword:00000007\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"PageCacheSize\"=dword:0000000c\n"
           "\"UserOnly\"=\"1\"\n");
    int reloaded = 0;
    // Answering No must leave the user's 12 (hexadecimal 0c) in place and skip the reload
    // callback.
    m_prompt.Answer(platform::ui::IDNO);
    EXPECT_FALSE(CAdvancedPageRules::ResetSettings(app, [&] { ++reloaded; }));
    EXPECT_EQ(UserValue("Costbook Options", "PageCacheSize"), "12");

    m_prompt.Answer(platform::ui::IDYES);
    EXPECT_TRUE(CAdvancedPageRules::ResetSettings(app, [&] { ++reloaded; }));
    EXPECT_EQ(UserValue("Costbook Options", "PageCacheSize"), "7");
    EXPECT_EQ(UserValue("Costbook Options", "UserOnly"), ""); // cleared first
    EXPECT_EQ(reloaded, 1);
    EXPECT_EQ(app.Settings().costbook.pageCacheSize, 7);
    EXPECT_EQ(AskedTexts(), (std::vector<std::string>{
                                "Do you want to reset to the installation defaults?  This action cannot be undone.",
                                "Do you want to reset to the installation defaults?  This action cannot be undone.",
                                "Reset successful."}));
}
