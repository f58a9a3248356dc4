/*
 * Checks how a CEstimatorApp turns the values of the machine and user registry stores into its
 * settings, and what it writes back. Most tests take the same path: Import puts registry text into
 * the stores, Connect ties the app to them, LoadSettings reads, and the test then looks at
 * Settings() or, after SaveSettings, at the stored values themselves. The folder test skips the
 * stores and sets the locations directly. The two dialog tests swap the dialog factory for a
 * scripted one that answers without a user; that factory outlives a test, so each puts the
 * previous one back.
 */
#include "AppFixture.h"

#include "costdesk/estimate/EstimateDialogs.h"
#include "costdesk/ui/WindowPlacement.h"
#include "costdesk/model/tests/CommaDecimalLocale.h"

#include <clocale>

using platform::OleDateTime;

TEST_F(AppTest, ColourSwitchesCacheAndUserBookSettingsReadAsDocumented)
{
    // Each row is registry text and the three settings expected from it. The user's ColorCostLines
    // wins over the machine's (0 against 1). The page cache is 5 when absent and is otherwise held
    // within 3 to 30: 2 gives 3, 0x1f (31) gives 30, 0x1e (30) stays, and ffffffff counts as a
    // large number, not as -1, so it gives 30. AllowEditUBKs is on for 1 but not for 2.
    struct Case {
        const char* lines;
        int colorCostLines;
        int pageCache;
        int allowEdit;
    } const cases[] = {
        {"", 1, 5, 0}, // neither store has ColorCostLines
        {"[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Settings]\n\"ColorCostLines\"=dword:00000000\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"ColorCostLines\"=dword:00000001\n",
         0, 5, 0},
        {"[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"ColorCostLines\"=dword:00000000\n"
         "\"AllowEditUBKs\"=dword:00000002\n[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n"
         "\"PageCacheSize\"=dword:00000002\n",
         0, 3, 0},
        {"[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"AllowEditUBKs\"=dword:00000001\n"
         "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"PageCacheSize\"=dword:0000001f\n",
         1, 30, 1},
        {"[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"PageCacheSize\"=dword:ffffffff\n", 1,
         30, 0},
        {"[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"PageCacheSize\"=dword:0000001e\n", 1,
         30, 0},
        // A switch stored as the text "0" is off.
        {"[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"ColorCostLines\"=\"0\"\n", 0, 5, 0},
    };
    for (const Case& c : cases) {
        // A store per row: the third row's machine ColorCostLines of 0 would otherwise still be
        // there in the fourth, which expects the default of 1.
        TempRegistry fresh;
        Import(c.lines);
        CEstimatorApp app;
        Connect(app);
        app.LoadSettings();
        EXPECT_EQ(app.Settings().costbook.colorCostLines, c.colorCostLines) << c.lines;
        EXPECT_EQ(app.Settings().costbook.pageCacheSize, c.pageCache) << c.lines;
        EXPECT_EQ(app.Settings().estimate.allowEditUbks, c.allowEdit) << c.lines;
    }
}

// The machine's default costbook is taken only when it has a name and its time is strictly later
// than the user's; a tie, an empty machine time or an empty machine name leaves the user's book.
TEST_F(AppTest, DefaultCostBookFollowsTheNewerChoice)
{
    // In the first row the machine's January 2 is later than the user's January 1, so machine.cbk
    // wins; in the second both times are equal and user.cbk stays.
    struct Case {
        const char* machineTime;
        const char* machineBook;
        const char* userTime;
        const char* expected;
    } const cases[] = {
        {"01/02/2010 10:00:00", "machine.cbk", "01/01/2010 09:00:00", "machine.cbk"},
        {"01/02/2010 10:00:00", "machine.cbk", "01/02/2010 10:00:00", "user.cbk"},
        {"01/02/2010 10:00:00", "machine.cbk", "03/01/2011 09:00:00", "user.cbk"},
        {"", "machine.cbk", "01/01/2010 09:00:00", "user.cbk"},
        {"01/02/2010 10:00:00", "", "01/01/2010 09:00:00", "user.cbk"},
        // An empty user time is filled from the machine by the copy: equal times, the user's book.
        {"01/02/2010 10:00:00", "machine.cbk", "", "user.cbk"},
    };
    for (const Case& c : cases) {
        TempRegistry fresh;
        // Empty table entries are still written, as empty texts, so these rows test a value that
        // is present but blank rather than a missing one.
        std::string lines = "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"DefCostBookTime\"=\"" +
                            std::string(c.machineTime) + "\"\n\"DefCostBook\"=\"" + c.machineBook +
                            "\"\n[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n"
                            "\"DefCostBookTime\"=\"" +
                            c.userTime + "\"\n\"DefCostBook\"=\"user.cbk\"\n";
        Import(lines);
        CEstimatorApp app;
        Connect(app);
        app.LoadSettings();
        EXPECT_EQ(app.Settings().estimate.defaultCostBook, c.expected) << c.machineTime << " / " << c.userTime;
    }
}

// The next update date is kept as a date at 0:00. A stored NextDate decides it; without one it
// comes from LastDate plus Days, and with no LastDate it is today.
TEST_F(AppTest, NextUpdateDateOnFirstLoadAndOnReload)
{
    CEstimatorApp app;
    Connect(app);
    app.LoadSettings();
    // DatePart drops the time of day, since the full format compared below includes hours, minutes
    // and seconds.
    OleDateTime today = OleDateTime::GetCurrentTime().DatePart();
    EXPECT_EQ(app.Settings().priceUpdate.nextUpdate.Format("%m/%d/%Y %H:%M:%S"),
              today.Format("%m/%d/%Y %H:%M:%S"));
    EXPECT_EQ(app.Settings().priceUpdate.lastUpdate.GetStatus(), OleDateTime::null);

    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\MatrixUpdates]\n\"LastDate\"=\"03/01/2005 14:30:00\"\n"
           "\"Days\"=dword:00000007\n");
    // Two loads are needed because the next date is worked out from the LastDate the app already
    // holds, before the new one is read. The second load sees March 1 and 7 days, which gives
    // March 8 with the 14:30 dropped.
    app.LoadSettings(); // next from the previous load's LastDate, which was null: today
    app.LoadSettings(); // now from 03/01/2005 + 7 days, at 0:00
    EXPECT_EQ(app.Settings().priceUpdate.nextUpdate.Format("%m/%d/%Y %H:%M:%S"), "03/08/2005 00:00:00");
    // A stored NextDate takes effect at the first load, unlike LastDate, and its 18:00 is cut to
    // 0:00.
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\MatrixUpdates]\n\"NextDate\"=\"07/04/2021 18:00:00\"\n");
    app.LoadSettings();
    EXPECT_EQ(app.Settings().priceUpdate.nextUpdate.Format("%m/%d/%Y %H:%M:%S"), "07/04/2021 00:00:00");
}

// For the fill, a number counts as present even when it is 0, while an empty text counts as
// missing.
TEST_F(AppTest, MachineValuesFillTheUserStoreWithoutOverwriting)
{
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Estimate Options]\n\"DblSpace\"=dword:00000001\n"
           "\"ShowUnits\"=dword:00000001\n[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\FileLocations]\n"
           "\"EST\"=\"/machine/est\"\n\"UBK\"=\"/machine/ubk\"\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Estimate Options]\n\"ShowUnits\"=dword:00000000\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\FileLocations]\n\"EST\"=\"\"\n\"UBK\"=\"/mine\"\n");
    CEstimatorApp app;
    Connect(app);
    app.LoadSettings();
    EXPECT_EQ(app.Settings().estimate.doubleSpacing, 1); // filled from the machine
    EXPECT_EQ(app.Settings().estimate.showUnits, 0);     // the user's own value kept
    EXPECT_EQ(app.Settings().locations.estimates, "/machine/est"); // an empty text is filled
    EXPECT_EQ(app.Settings().locations.userBooks, "/mine");
    // The folder getter adds the closing slash that the stored location lacks.
    EXPECT_EQ(app.GetEstimateFolder(), "/machine/est/");
}

// Only the exact upper-case word stands for the documents folder; the lower-case spelling is taken
// as an ordinary folder name. An empty user-book location also means the documents folder.
TEST_F(AppTest, FoldersOfTheDocumentsWord)
{
    std::string documents = m_folder + "/Docs";
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    CEstimatorApp app;
    app.Settings().locations.estimates = "CSIDL_PERSONAL";
    app.Settings().locations.costbooks = "csidl_personal";
    app.Settings().locations.userBooks = "";
    EXPECT_EQ(app.GetEstimateFolder(), documents + "/");
    EXPECT_EQ(app.GetCostBookFolder(), "csidl_personal/");
    EXPECT_EQ(app.GetUserCostBookFolder(), documents + "/");
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

// Default Tax Rates: the five rates go into the tax-rate dialog in its order (materials, labor,
// equipment, subcontract, contract) under string 164, and come back only on OK.
TEST_F(AppTest, TaxRatesCommandEditsTheDefaultRates)
{
    // Stands in for the user: it records the caption and rates it was given, raises each rate by 1
    // and returns the scripted button, 1 for OK or 2 for cancel. Both pointers must be set before
    // DoModal, which writes through them.
    struct ScriptedRates : CRatesDialog {
        int answer = 1;
        std::string* seenCaption = nullptr;
        double* seen = nullptr;
        int DoModal() override
        {
            *seenCaption = caption;
            std::copy(std::begin(rates), std::end(rates), seen);
            for (double& r : rates) r += 1;
            return answer;
        }
    };
    std::string caption;
    double seen[5] = {};
    int answer = 1;
    // The factory captures answer by reference, so changing the variable later changes what the
    // next dialog returns.
    auto previous = SetEstimateDialogFactory<CRatesDialog>([&]() -> std::unique_ptr<CRatesDialog> {
        auto d = std::make_unique<ScriptedRates>();
        d->answer = answer;
        d->seenCaption = &caption;
        d->seen = seen;
        return d;
    });
    CEstimatorApp app;
    Connect(app);
    // The structure's order differs from the dialog's. These values are picked so that a correct
    // mapping shows 1, 2, 3, 4, 5 in the dialog, and two swapped rates would show up.
    app.TaxRates() = DefaultTaxRates{3, 2, 4, 1, 5}; // equipment, labor, subcontract, material, contract
    app.OnTaxRates();
    EXPECT_EQ(caption, "Enter Default Tax Rates for All New Estimates");
    EXPECT_EQ(std::vector<double>(seen, seen + 5), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_DOUBLE_EQ(app.TaxRates().material, 2);
    EXPECT_DOUBLE_EQ(app.TaxRates().labor, 3);
    EXPECT_DOUBLE_EQ(app.TaxRates().equipment, 4);
    EXPECT_DOUBLE_EQ(app.TaxRates().subContract, 5);
    EXPECT_DOUBLE_EQ(app.TaxRates().contract, 6);
    // The dialog raises its own rates again, to 3 for material, but this time the app must keep
    // the 2 from the first run.
    answer = 2;
    app.OnTaxRates();
    EXPECT_DOUBLE_EQ(app.TaxRates().material, 2);
    EXPECT_DOUBLE_EQ(app.TaxRates().contract, 6);
    SetEstimateDialogFactory<CRatesDialog>(previous);
}

// The area-factor host's update question runs the "Update data files" dialog: Yes takes the
// update, No keeps the chosen remind interval (no row: none).
TEST(RemindDialogPrompt, AnswersFromTheDialog)
{
    struct Scripted : CRemindIntervalDialog {
        int button = 1, row = 1;
        std::string* seen = nullptr;
        int RunModal() override
        {
            *seen = message;
            chosenRow = row;
            return button;
        }
    };
    // Row 8 stands for 7 days and row 0 for 3650. With button 1 the chosen row is ignored and the
    // days stay 0.
    struct Case {
        int button, row;
        bool declined;
        int remindDays;
    } cases[] = {{1, 8, false, 0}, {2, 8, true, 7}, {2, -1, true, 0}, {2, 0, true, 3650}};
    for (const Case& c : cases) {
        std::string seen;
        auto previous = SetEstimateDialogFactory<CRemindIntervalDialog>([&]() -> std::unique_ptr<CRemindIntervalDialog> {
            auto d = std::make_unique<Scripted>();
            d->button = c.button;
            d->row = c.row;
            d->seen = &seen;
            return d;
        });
        CRemindIntervalPrompt::Answer answer = MakeRemindDialogPrompt()->Ask("Update now?");
        SetEstimateDialogFactory<CRemindIntervalDialog>(previous);
        EXPECT_EQ(seen, "Update now?");
        EXPECT_EQ(answer.declined, c.declined) << c.button << " " << c.row;
        EXPECT_EQ(answer.remindDays, c.remindDays) << c.button << " " << c.row;
    }
}

TEST_F(AppTest, SaveWritesTheUserStoreAndLeavesInstallationValues)
{
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"AppTitle\"=\"Site Title\"\n"
           "\"AllowEditUBKs\"=dword:00000001\n\"HelpPath\"=\"/opt/help.chm\"\n");
    CEstimatorApp app;
    Connect(app);
    app.LoadSettings();
    EXPECT_EQ(app.Settings().estimate.appTitle, "Site Title");
    EXPECT_EQ(GetHelpFilePath(), "/opt/help.chm");
    app.TaxRates().material = 6.25;
    app.TaxRates().contract = 1.5;
    app.Settings().estimate.defaultCostBook = "/books/Sample.cbk";

    {
        // Under a decimal comma, locale-dependent formatting would write 6,250000; the stored
        // rates must have a point whatever the locale.
        CommaDecimalLocale comma;
        ASSERT_TRUE(comma.Active());
        app.SaveSettings();
    }

    EXPECT_EQ(UserValue("Settings", "FirstRun"), "0");
    EXPECT_EQ(UserValue("Settings", "AutomaticWindows"), "0");
    EXPECT_EQ(UserValue("DefaultTaxRate", "Material"), "6.250000");
    EXPECT_EQ(UserValue("DefaultTaxRate", "Contract"), "1.500000");
    EXPECT_EQ(UserValue("Costbook Options", "DefCostBook"), "/books/Sample.cbk");
    OleDateTime written;
    // The time is taken during the run, so the test can only check that it parses as a date.
    EXPECT_TRUE(written.ParseDateTime(UserValue("Costbook Options", "DefCostBookTime")));
    // Unchanged since they were read, so not written.
    EXPECT_EQ(MachineValue("MatrixUpdates", "LastDate"), "");
    EXPECT_EQ(MachineValue("MatrixUpdates", "Days"), "");
    // Installation values are never written back to the user's own keys by the save. (The
    // machine-to-user copy of the load does fill them; the save leaves them as they were.)
    platform::registry::HKEY key = app.GetSectionKey("Settings");
    ASSERT_NE(key, nullptr);
    for (const char* name : {"ColorUBKLines", "CreateUBKFormat", "TellUserUpdateOk", "TakeoffFeatures", "TipsFile",
                             "ConfigFile"}) {
        // With no buffer passed, the query only asks whether the value exists; a nonzero result
        // means it doesn't. The names listed are ones the import above did not set, so the load
        // had nothing to copy for them.
        EXPECT_NE(platform::registry::RegQueryValueEx(key, name, nullptr, nullptr, nullptr, nullptr), 0) << name;
    }
    platform::registry::RegCloseKey(key);

    CEstimatorApp again;
    Connect(again);
    {
        // Reading has to ignore the locale as well: a parser expecting a comma would stop at the
        // point and turn 6.250000 into 6.
        CommaDecimalLocale comma;
        again.LoadSettings();
    }
    double material = 0, labor = 0, equipment = 0, subContract = 0, contract = 0;
    again.GetDefaultTaxRates(material, labor, equipment, subContract, contract);
    EXPECT_DOUBLE_EQ(material, 6.25);
    EXPECT_DOUBLE_EQ(contract, 1.5);
    EXPECT_EQ(again.GetFirstRun(), 0);
}

// What another program writes between the load and the save stays: the save writes only the
// values this program changed, and only those.
TEST_F(AppTest, SaveWritesOnlyWhatTheProgramChanged)
{
    // 0xe42 is 3650, the value this app loads and still holds when another program stores 0x1e,
    // which is 30. Finding 30 after the save shows that the held value was not written back.
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\MatrixUpdates]\n\"Days\"=dword:00000e42\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Estimate Options]\n\"DblSpace\"=dword:00000000\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n\"DefCostBook\"=\"/books/A.cbk\"\n"
           "\"DefCostBookTime\"=\"01/01/2010 09:00:00\"\n");
    CEstimatorApp app;
    Connect(app);
    app.LoadSettings();
    app.ReloadSettings();
    // Another program, meanwhile.
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\MatrixUpdates]\n\"Days\"=dword:0000001e\n"
           "\"NextDate\"=\"01/02/2030 00:00:00\"\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Estimate Options]\n\"DblSpace\"=dword:00000001\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\DefaultTaxRate]\n\"Labor\"=\"2.500000\"\n");
    // This program's own changes.
    app.TaxRates().material = 6.25;
    app.Settings().estimate.showUnits = 1;
    app.SaveSettings();

    EXPECT_EQ(MachineValue("MatrixUpdates", "Days"), "30");
    EXPECT_EQ(MachineValue("MatrixUpdates", "NextDate"), "01/02/2030 00:00:00");
    EXPECT_EQ(UserValue("Estimate Options", "DblSpace"), "1");
    EXPECT_EQ(UserValue("DefaultTaxRate", "Labor"), "2.500000");
    EXPECT_EQ(UserValue("Costbook Options", "DefCostBook"), "/books/A.cbk");
    EXPECT_EQ(UserValue("Costbook Options", "DefCostBookTime"), "01/01/2010 09:00:00");
    EXPECT_EQ(UserValue("DefaultTaxRate", "Material"), "6.250000");
    EXPECT_EQ(UserValue("Estimate Options", "ShowUnits"), "1");

    // A second save writes nothing again; a default costbook chosen now is written with its time.
    Import("[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\DefaultTaxRate]\n\"Material\"=\"1.000000\"\n");
    // The app still holds 6.25 for material while the store now says 1.0. The first save made 6.25
    // the value to compare with, so it no longer counts as a change and the 1.0 survives.
    app.Settings().estimate.defaultCostBook = "/books/B.cbk";
    app.SaveSettings();
    EXPECT_EQ(UserValue("DefaultTaxRate", "Material"), "1.000000");
    EXPECT_EQ(UserValue("Costbook Options", "DefCostBook"), "/books/B.cbk");
    EXPECT_NE(UserValue("Costbook Options", "DefCostBookTime"), "01/01/2010 09:00:00");
}
