// The job and option commands: what each dialog runner hands over and takes back, the automatic
// chain, the Options switches, the account-names and print-title runners, and the communications
// test against the request-processor service with scripted answers of the error dialog.
#include "cmake/TestEnv.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qlt/tests/CommandsTestSupport.h"

namespace qlt::testing {
namespace {

using namespace platform::ui;
using estreader::IQLTConverter;

// The tests run the real QltCommandsImpl inside a main window whose dialogs are played by a
// script. A typical test seeds the converter or the report, queues steps for the expected dialogs,
// starts a command directly or through the menu, and then checks what came back and which dialogs
// were shown. CommandsTest opens an estimate and completes its preview first, because a refresh is
// recognised by a growing count of renderings. CommsTest opens no estimate; it adds company files
// and a request-processor service, which each test starts in the state it needs. A dialog without
// a queued step is cancelled but still recorded, so the list of shown dialogs also reveals an
// unexpected one.
class CommandsTest : public CommandsFixture {
protected:
    // The order is fixed: StartCommands creates the window and the converter, Open needs both, and
    // Settle needs an open estimate to preview.
    void SetUp() override
    {
        CommandsFixture::SetUp();
        StartCommands();
        Open("House.est");
        Settle();
    }
    // A fresh preview of what the converter holds now, its rendering completed.
    void Settle()
    {
        // The counting report does not announce that a rendering is complete, so the loop does it
        // in its place until the window is no longer busy.
        main->RefreshPreview();
        while (main->PreviewBusy) main->ReportCompleted();
    }
};

TEST_F(CommandsTest, DialogRunnersCopyTheirValuesBothWays)
{
    // Each row is run twice, first cancelled and then confirmed. The seed puts the values in, the
    // step plays the user, and the check reads the values where they belong: the converter for
    // most rows, the report for the company block.
    struct Case {
        const char* name;
        QltCommand command;
        std::function<void(frmMain&, CountingReport&)> seed;
        ScriptedHost::Step step; // checks what the dialog got, changes it, confirms
        std::function<void(frmMain&, CountingReport&)> check;
        bool refreshes;
    };
    // Fetches the converter from the window passed in, so the rows go through the same object that
    // the command uses.
    auto conv = [](frmMain& m) -> IQLTConverter& { return m.Converter(); };
    std::vector<Case> cases = {
        {"customer", QltCommand::Customer,
         [&](frmMain& m, CountingReport&) {
             IQLTConverter& c = conv(m);
             c.Company("Cole Homes"), c.FirstName("Ann"), c.MiddleInitial("B"), c.LastName("Cole");
             c.StreetAddress("1 Main St"), c.SecondAddressLine("Unit 2"), c.City("Salem"), c.State("OR");
             c.Zip("97301"), c.CityStateZip("Salem, OR 97301");
         },
         [](QltDialogRules& r) {
             auto& d = dynamic_cast<frmCustomer&>(r);
             EXPECT_EQ(d.Company, "Cole Homes");
             EXPECT_EQ(d.FirstName, "Ann");
             EXPECT_EQ(d.MiddleInitial, "B");
             EXPECT_EQ(d.LastName, "Cole");
             EXPECT_EQ(d.StreetAddress, "1 Main St");
             EXPECT_EQ(d.SecondAddressLine, "Unit 2");
             EXPECT_EQ(d.City, "Salem");
             EXPECT_EQ(d.State, "OR");
             EXPECT_EQ(d.Zip, "97301");
             EXPECT_EQ(d.CityStateZip, "Salem, OR 97301");
             // The step types into the text boxes and leaves the dialog's properties alone;
             // ClickOk has to carry the text over. The second address is emptied to show that a
             // cleared box is stored as empty and not skipped.
             d.txtFirstName = "Bea", d.txtLastName = "Dunn", d.txtCompany = "Dunn Co", d.txtMiddleInitial = "C";
             d.txtStreetAddress = "2 Oak Ave", d.txtSecondAddress = "", d.txtCity = "Bend", d.txtState = "WA";
             d.txtZip = "98001";
             EXPECT_TRUE(d.ClickOk());
         },
         [&](frmMain& m, CountingReport&) {
             IQLTConverter& c = conv(m);
             EXPECT_EQ(c.FirstName(), "Bea");
             EXPECT_EQ(c.LastName(), "Dunn");
             EXPECT_EQ(c.Company(), "Dunn Co");
             EXPECT_EQ(c.MiddleInitial(), "C");
             EXPECT_EQ(c.StreetAddress(), "2 Oak Ave");
             EXPECT_EQ(c.SecondAddressLine(), "");
             EXPECT_EQ(c.City(), "Bend");
             EXPECT_EQ(c.State(), "WA");
             EXPECT_EQ(c.Zip(), "98001");
             // No step typed this line: it is put together from the new city, state and zip,
             // replacing the seeded "Salem, OR 97301".
             EXPECT_EQ(c.CityStateZip(), "Bend, WA 98001");
         },
         true},
        {"job name", QltCommand::JobName, [&](frmMain& m, CountingReport&) { conv(m).JobName("Kitchen"); },
         [](QltDialogRules& r) {
             auto& d = dynamic_cast<frmJobName&>(r);
             EXPECT_EQ(d.JobName, "Kitchen");
             d.txtJobName = "Porch";
             EXPECT_TRUE(d.ClickOk());
         },
         [&](frmMain& m, CountingReport&) { EXPECT_EQ(conv(m).JobName(), "Porch"); }, true},
        {"estimate number", QltCommand::EstimateNumber,
         [&](frmMain& m, CountingReport&) {
             IQLTConverter& c = conv(m);
             // The number in item names starts switched off and the type at the end, so the step
             // can turn both over and the check can tell them from leftovers.
             c.EstimateNumber(41), c.ItemNamePrefix("Q"), c.ItemHavePrefix(true), c.ItemNameNumber(false);
             c.ItemNameType(estreader::typeEnd);
         },
         [](QltDialogRules& r) {
             auto& d = dynamic_cast<frmEstimateNumber&>(r);
             EXPECT_EQ(d.m_iEstimateNumber, 41);
             EXPECT_EQ(d.m_sItemNamePrefix, "Q");
             EXPECT_TRUE(d.m_bItemHavePrefix);
             EXPECT_FALSE(d.m_bItemNameNumber);
             EXPECT_TRUE(d.m_bTypeEnd) << "type 1 starts the choice True";
             EXPECT_TRUE(d.ChangeNumber("57"));
             d.ClickEstimateNumber(true);
             d.ClickType(false);
             EXPECT_TRUE(d.ClickOk());
         },
         [&](frmMain& m, CountingReport&) {
             IQLTConverter& c = conv(m);
             EXPECT_EQ(c.EstimateNumber(), 57);
             // The step did not touch the prefix, so it has to come back as it was seeded along
             // with the changed fields.
             EXPECT_EQ(c.ItemNamePrefix(), "Q");
             EXPECT_TRUE(c.ItemHavePrefix());
             EXPECT_TRUE(c.ItemNameNumber());
             EXPECT_EQ(c.ItemNameType(), estreader::typeBeginning) << "the choice False stores 0";
         },
         true},
        {"amount of detail", QltCommand::AmountOfDetail,
         [&](frmMain& m, CountingReport&) {
             IQLTConverter& c = conv(m);
             c.MaterialCosts(estreader::SubtotalsOnly), c.LaborCosts(estreader::ShowAll);
             c.EquipmentCosts(estreader::ShowAll), c.SubcontractCosts(estreader::ShowAll);
             c.TaxCosts(estreader::ShowAll), c.OmitTextDescription(false), c.ItemSubtotalsOnly(false);
             c.Markup(estreader::MarkupEndEstimate);
         },
         [](QltDialogRules& r) {
             auto& d = dynamic_cast<frmDetail&>(r);
             // The dialog has enumerators of its own with the same names as the converter's, so
             // this row also checks the translation between the two sets in both directions.
             EXPECT_EQ(d.MaterialCosts, SubtotalsOnly);
             EXPECT_EQ(d.LaborCosts, ShowAll);
             EXPECT_EQ(d.Markup, MarkupEndEstimate);
             // Option 0 in the material row is ShowAll, which replaces the seeded SubtotalsOnly.
             // The markup is left alone and must survive the round trip.
             d.ClickOption(frmDetail::RowMaterial, 0);
             d.ClickOk();
         },
         [&](frmMain& m, CountingReport&) {
             EXPECT_EQ(conv(m).MaterialCosts(), estreader::ShowAll);
             EXPECT_EQ(conv(m).Markup(), estreader::MarkupEndEstimate);
         },
         true},
        {"markup", QltCommand::Markup, [&](frmMain& m, CountingReport&) { conv(m).Markup(estreader::MarkupEndEstimate); },
         [](QltDialogRules& r) {
             auto& d = dynamic_cast<frmMarkup&>(r);
             EXPECT_EQ(d.Markup, MarkupEndEstimate);
             // Option 2 is the choice to omit the markup, as the check on the converter confirms.
             d.ClickOption(2);
             d.ClickOk();
         },
         [&](frmMain& m, CountingReport&) { EXPECT_EQ(conv(m).Markup(), estreader::MarkupOmit); }, true},
        {"company info", QltCommand::CompanyInfo,
         [](frmMain&, CountingReport& r) {
             // The company block lives in the report and not in the converter, so this row seeds
             // the report and reads it back from there.
             r.company = "Acme", r.address = "5 Pine", r.address2 = "Suite 1", r.cityLine = "Eugene, OR";
             r.phone = "555-0100", r.license = "CCB 1";
         },
         [](QltDialogRules& r) {
             auto& d = dynamic_cast<frmCompanyInfo&>(r);
             EXPECT_EQ(d.m_sCompany, "Acme");
             EXPECT_EQ(d.m_sStreetAddress, "5 Pine");
             EXPECT_EQ(d.m_sSecondAddress, "Suite 1");
             EXPECT_EQ(d.m_sCityStateAndZip, "Eugene, OR");
             EXPECT_EQ(d.m_sPhoneNumber, "555-0100");
             EXPECT_EQ(d.m_sLicenseNumber, "CCB 1");
             // Only the first and last boxes are changed. The address checked below shows that the
             // boxes in between return their loaded text.
             d.txt[0] = "Acme Two", d.txt[5] = "CCB 2";
             EXPECT_TRUE(d.ClickOk());
         },
         [](frmMain&, CountingReport& r) {
             EXPECT_EQ(r.company, "Acme Two");
             EXPECT_EQ(r.address, "5 Pine");
             EXPECT_EQ(r.license, "CCB 2");
         },
         false}, // the company block does not reach the converter's preview flag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cancelled: nothing taken back, no refresh.
        c.seed(*main, *report.Get());
        // Seeding marks the converter's preview as changed. Completing a preview here clears the
        // mark, so any later rendering comes from the command itself.
        Settle();
        host.shown.clear();
        int renderings = report->renderings;
        // No step is queued, so the host cancels the dialog as soon as it is shown.
        impl.Run(c.command, *main);
        ASSERT_EQ(host.shown.size(), 1u);
        EXPECT_EQ(report->renderings, renderings);

        // Confirmed with changes.
        c.seed(*main, *report.Get());
        // The seed is applied again and settled again, so the confirmed run starts from the same
        // values and an up-to-date preview.
        Settle();
        renderings = report->renderings;
        host.steps.push_back(c.step);
        impl.Run(c.command, *main);
        c.check(*main, *report.Get());
        // Compares two truth values, so a row that must not refresh fails when a rendering does
        // happen.
        EXPECT_EQ(report->renderings > renderings, c.refreshes);
        // No row may raise a message box; if one does, its text is printed with the failure.
        EXPECT_TRUE(prompt.Asked().empty()) << prompt.Asked()[0].text;
    }
}

TEST_F(CommandsTest, AutomaticModeChainsTheJobDialogs)
{
    const std::string store = main->Store().FilePath();
    // The store is removed first, so its presence later proves that this test's command wrote it.
    std::filesystem::remove(store);
    converter->FirstName("Ann"), converter->LastName("Cole"), converter->JobName("Kitchen");
    Settle();

    // Confirmed without a change that reaches the preview: nothing follows, even in automatic mode.
    impl.Run(QltCommand::Automatic, *main);
    ASSERT_TRUE(main->AutomaticMode());
    EXPECT_TRUE(view.IsMenuItemChecked(MenuItem::mnuOptionsAutomatic));
    // The toolbar is switched off so that the enabled Customer button below shows that the command
    // set the buttons again, even though nothing had changed.
    main->SetToolbarState(false);
    host.Then<frmCustomer>([](frmCustomer& d) { EXPECT_TRUE(d.ClickOk()); });
    impl.Run(QltCommand::Customer, *main);
    // A follow-up dialog would be recorded even without a step, so a list with one entry proves
    // that the chain did not start.
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Customer"}));
    EXPECT_TRUE(view.IsToolbarButtonEnabled("Customer"));
    EXPECT_FALSE(std::filesystem::exists(store));

    host.shown.clear();
    // The new first name is what starts the chain this time, and the new job name in the next step
    // carries it on.
    host.Then<frmCustomer>([](frmCustomer& d) {
        d.txtFirstName = "Bea";
        EXPECT_TRUE(d.ClickOk());
    });
    host.Then<frmJobName>([](frmJobName& d) {
        d.txtJobName = "Porch";
        EXPECT_TRUE(d.ClickOk());
    });
    // Cancelling the third dialog ends the chain, so nothing may follow it in the list checked
    // below.
    host.Then<frmEstimateNumber>([](frmEstimateNumber& d) { d.ClickCancel(); });
    impl.Run(QltCommand::Customer, *main);
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Customer", "JobName", "EstimateNumber"}));
    EXPECT_TRUE(std::filesystem::exists(store)) << "the customer store is written";

    // The same command switches automatic mode off again.
    impl.Run(QltCommand::Automatic, *main);
    EXPECT_FALSE(main->AutomaticMode());
    host.shown.clear();
    // This is a real change, as in the chained run, so the mode is the one difference that keeps
    // the job-name dialog away.
    host.Then<frmCustomer>([](frmCustomer& d) {
        d.txtFirstName = "Cal";
        EXPECT_TRUE(d.ClickOk());
    });
    impl.Run(QltCommand::Customer, *main);
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Customer"}));
}

TEST_F(CommandsTest, OptionSwitches)
{
    // The command is used to label a failure; the test itself starts from the menu item, which
    // also covers the way from item to command.
    struct Case {
        QltCommand command;
        MenuItem item;
        std::function<bool(frmMain&)> value;
        std::function<bool(frmMain&)> converterValue; // null: the converter has none
    } cases[] = {
        {QltCommand::QbCommsAlways, MenuItem::mnuOptionsQbCommsAlways,
         [](frmMain& m) { return m.Globals.AlwaysCheckQbComm; }, nullptr},
        {QltCommand::QbSameCoFile, MenuItem::mnuOptionsQbSameCoFile,
         [](frmMain& m) { return m.Globals.AlwaysUseSameCoFile; }, nullptr},
        {QltCommand::QbPricesAdd, MenuItem::mnuOptionsQbPricesAdd, [](frmMain& m) { return m.Globals.ItemPricesAdd; },
         [](frmMain& m) { return m.Converter().ItemPricesAdd(); }},
        {QltCommand::QbPricesOverwrite, MenuItem::mnuOptionsQbPricesOverwrite,
         [](frmMain& m) { return m.Globals.ItemPricesOverwrite; },
         [](frmMain& m) { return m.Converter().ItemPricesOverwrite(); }},
        {QltCommand::Automatic, MenuItem::mnuOptionsAutomatic, [](frmMain& m) { return m.AutomaticMode(); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        // Two rounds switch each option there and back, so both directions are checked and the
        // next row finds the option as it was.
        for (int round = 0; round < 2; ++round) {
            const bool before = c.value(*main);
            main->MenuCommand(c.item);
            EXPECT_EQ(c.value(*main), !before);
            EXPECT_EQ(view.IsMenuItemChecked(c.item), !before);
            // Where the converter keeps a copy of the option, the copy must change together with
            // the window's value.
            if (c.converterValue) {
                EXPECT_EQ(c.converterValue(*main), !before);
            }
        }
    }

    // The crew switch follows the converter and refreshes the preview it changes.
    Settle();
    const bool crew = converter->ShowRecommendedCrew();
    // The preview was settled just before, so a rise in this count belongs to the crew switch.
    const int renderings = report->renderings;
    main->MenuCommand(MenuItem::mnuOptionsCrew);
    EXPECT_EQ(converter->ShowRecommendedCrew(), !crew);
    EXPECT_EQ(view.IsMenuItemChecked(MenuItem::mnuOptionsCrew), !crew);
    EXPECT_GT(report->renderings, renderings);
}

TEST_F(CommandsTest, EditAccountNames)
{
    // Gives all sixteen account names a value, so that each part of the test starts with none
    // unset and can then empty the ones it needs.
    auto setAll = [this] {
        IQLTConverter& c = *converter.Get();
        c.QBMaterialIncome("Sales"), c.QBLaborIncome("Labor Sales"), c.QBEquipmentIncome("Rental");
        c.QBSubcontractIncome("Subs"), c.QBMaterialExpense("Mat Cost"), c.QBLaborExpense("Lab Cost");
        c.QBEquipmentExpense("Eq Cost"), c.QBSubcontractExpense("Sub Cost"), c.QBOverhead("Overhead");
        c.QBContingency("Contingency"), c.QBProfit("Profit"), c.TaxAccountMaterial("MT");
        c.TaxAccountLabor("LT"), c.TaxAccountEquipment("ET"), c.TaxAccountSubcontract("ST");
        c.TaxAccountContract("CT");
    };

    // All set: the current names and the qbXML switch.
    setAll();
    converter->UseQbXmlItemNames(true);
    // With every name set, the dialog opens for editing and not in first-time mode. The step
    // changes one name and clears the qbXML switch, so both must travel back.
    host.Then<frmAccountNames>([](frmAccountNames& d) {
        EXPECT_FALSE(d.FirstTime);
        EXPECT_EQ(d.IncomeAccountMaterial, "Sales");
        EXPECT_EQ(d.CogsAccountLabor, "Lab Cost");
        EXPECT_EQ(d.MarkupAccountContingency, "Contingency");
        EXPECT_EQ(d.TaxAccountContract, "CT");
        EXPECT_TRUE(d.UseQbXml);
        d.text[0] = "Shop Sales";
        d.ClickUseQbXml(false);
        EXPECT_TRUE(d.ClickOk());
    });
    impl.Run(QltCommand::AccountNames, *main);
    EXPECT_EQ(converter->QBMaterialIncome(), "Shop Sales");
    EXPECT_FALSE(converter->UseQbXmlItemNames());
    // Reads the registry directly, so a value held just in memory would not pass.
    RawValue saved = ReadRaw(kSettingsKey, "QBMaterialIncome");
    ASSERT_TRUE(saved.present) << "the settings are written at once";
    // The stored bytes may end in a null; comparing the first ten characters, the length of "Shop
    // Sales", leaves it out.
    EXPECT_EQ(std::string(saved.bytes.begin(), saved.bytes.end()).substr(0, 10), "Shop Sales");

    // One set by the user, two unset: first-time mode keeps the user's name.
    setAll();
    converter->QBLaborIncome("");
    converter->TaxAccountContract("");
    // Each unset name has a bit of its own: 8 for labor income and 65536 for the contract tax, so
    // the two together give 65544.
    ASSERT_EQ(converter->AccountNamesUnset(), 8 | 65536);
    host.Then<frmAccountNames>([](frmAccountNames& d) {
        EXPECT_TRUE(d.FirstTime);
        EXPECT_EQ(d.IncomeAccountLabor, "");
        EXPECT_EQ(d.TaxAccountContract, "");
        // The properties keep what the converter holds, so an unset name is still empty here. The
        // defaults appear in the text boxes, and only for unset names: box 0 shows "Sales" and box
        // 1 a default.
        EXPECT_EQ(d.IncomeAccountMaterial, "Sales") << "a name the user set is not replaced by its default";
        EXPECT_EQ(d.text[0], "Sales");
        EXPECT_EQ(d.text[1], "Site Labor Income");
        EXPECT_TRUE(d.ClickOk());
    });
    // Called directly for its result, which Run does not hand on. The test then unloads the window
    // itself before the next part asks for it.
    EXPECT_TRUE(impl.EditAccountNames(*main, impl.AccountNamesWindow(*main)));
    impl.UnloadAccountNamesWindow();
    // Confirming stored the proposed defaults, so both bits are cleared while the user's own name
    // is untouched.
    EXPECT_EQ(converter->AccountNamesUnset(), 0);
    EXPECT_EQ(converter->QBMaterialIncome(), "Sales");
    EXPECT_EQ(converter->QBLaborIncome(), "Site Labor Income");
    EXPECT_EQ(converter->TaxAccountContract(), "Contract Tax");

    // Cancelled: False, nothing changed.
    converter->QBLaborIncome("");
    host.Then<frmAccountNames>([](frmAccountNames& d) {
        d.text[0] = "Changed";
        d.ClickCancel();
    });
    EXPECT_FALSE(impl.EditAccountNames(*main, impl.AccountNamesWindow(*main)));
    impl.UnloadAccountNamesWindow();
    EXPECT_EQ(converter->QBMaterialIncome(), "Sales");
    // The labor bit is still set, so a cancel does not store the default that first-time mode
    // proposed either.
    EXPECT_EQ(converter->AccountNamesUnset(), 8);
}

TEST_F(CommandsTest, EditPrintTitle)
{
    report->title = "Estimate";
    report->isEstimate = true;
    host.Then<frmPrintSetup>([](frmPrintSetup& d) {
        // The dialog must be handed the report's current title before the step chooses another.
        EXPECT_EQ(d.DocumentTitle(), "Estimate");
        d.ClickTitle(frmPrintSetup::Proposal);
        d.ClickOK();
    });
    impl.Run(QltCommand::TransactionType, *main);
    // The leading blank is part of the caption.
    EXPECT_EQ(host.captions, (std::vector<std::string>{" Transaction Type"}));
    EXPECT_EQ(report->title, "Proposal");
    // Choosing Proposal changes the printed title and leaves the transaction type an estimate.
    EXPECT_TRUE(report->isEstimate);

    // Applied at once: no dialog; the title follows the transaction type the report now has.
    host.shown.clear();
    report->title = "Estimate";
    // The title still says "Estimate" while the type is now an invoice. Passing true skips the
    // dialog and brings the title in line with the type.
    report->isEstimate = false;
    impl.EditPrintTitle(*main, true);
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(report->title, "Invoice");
    EXPECT_FALSE(report->isEstimate);
}

// The communications test against the service: a granted company file, another one not granted.
class CommsTest : public CommandsFixture {
protected:
    void SetUp() override
    {
        CommandsFixture::SetUp();
        // Registering the processor has to come before StartCommands, because the window looks for
        // it while loading; the assertion below stops the test when it was not found.
        ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", TestEnv("QBXMLRP_LIBRARY")}), 0);
        ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);
        service.MakeCompany(service.company);
        ungranted = service.Folder() + "/Ungranted.qbw";
        // The empty second argument makes this the file whose log-in is refused.
        service.MakeCompany(ungranted, "");
        StartCommands();
        ASSERT_TRUE(main->Globals.QbXmlExists());
        // This is the folder the company-file dialog starts in while no file is chosen.
        main->QbProgramFolder = data + "/qb/";
        // Watches the account-names window: a tick that is not ignored would start a test there.
        frmAccountNames& window = impl.AccountNamesWindow(*main);
        // The lambda counts the call and then returns true, so a nested test would seem to succeed
        // and show up just in nestedTests.
        window.CreateQbXmlObject = [this] { return ++nestedTests, true; };
        comms.whileShown = [this](frmMain& m) {
            // The path is noted while the error dialog is up, because checking it after the
            // command could not show when it was reset.
            pathsWhileShown.push_back(m.Globals.CompanyFilePath);
            EXPECT_TRUE(m.CommsTestRunning);
        };
    }
    void TearDown() override
    {
        ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
        CommandsFixture::TearDown();
    }
    // Starts the test from its menu item, as a user would.
    void Test() { main->MenuCommand(MenuItem::mnuOptionsQbCommsOnce); }

    qbxmlrptest::RunningService service{TestEnv("QBXMLRPD")};
    std::string ungranted;
    int nestedTests = 0;
    std::vector<std::string> pathsWhileShown;
};

TEST_F(CommsTest, SuccessTicksTheQbXmlBoxUnderTheLock)
{
    ASSERT_TRUE(service.Start());
    // Starts at false, so the true found below must come from the successful test.
    main->Globals.AlwaysCheckQbComm = false;
    dialogs.answers = {service.company};
    Test();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].initialDir, data + "/qb/") << "the program folder while none is chosen";
    EXPECT_TRUE(main->Globals.QbCommsOk);
    EXPECT_TRUE(main->Globals.AlwaysCheckQbComm);
    // The box is ticked by the command and not by a user, so the window must not answer the tick
    // by starting a test of its own.
    EXPECT_TRUE(impl.AccountNamesWindow(*main).chkUseQbXml);
    EXPECT_EQ(nestedTests, 0) << "the tick was ignored by the window";
    // Both the ignore flag and its lock must be released, or the window would go on ignoring the
    // user's own clicks.
    EXPECT_FALSE(main->Globals.IgnoreQbXmlClick());
    EXPECT_FALSE(main->Globals.IgnoreQbXmlClickLocked());
    EXPECT_EQ(main->Globals.CompanyFilePath, service.company);
    // The chosen path is handed to the converter as well as kept in the connection state.
    EXPECT_EQ(converter->CoFilePath(), service.company);
    EXPECT_TRUE(comms.asked.empty());
    EXPECT_FALSE(main->CommsTestRunning);
    EXPECT_FALSE(view.windowHourglass);
    EXPECT_EQ(view.status, "For Help, press F1");
    // The message is gone from the status line by now, so it has to be looked up in the history.
    EXPECT_TRUE(std::find(view.statusHistory.begin(), view.statusHistory.end(), "Testing qbXML communications") !=
                view.statusHistory.end());

    // A second test uses the chosen file without asking.
    Test();
    // No answer is left in the script, so a second question would have been cancelled; the count
    // shows that it was not asked.
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(main->Globals.QbCommsOk);
}

TEST_F(CommsTest, OtherCompanyFileOpenThenDisable)
{
    const std::string other = service.Folder() + "/Other.qbw";
    service.MakeCompany(other);
    // The service has the other file open while the dialog answers with the usual one, which
    // produces the mismatch.
    ASSERT_TRUE(service.Start(other));
    dialogs.answers = {service.company};
    // The first value asks for another try and the second disables qbXML, so this answer gives up
    // and switches it off.
    comms.answers = {{false, true}};
    Test();
    ASSERT_EQ(comms.asked.size(), 1u);
    EXPECT_EQ(comms.asked[0].ErrorStatus, kCoFileMismatchText);
    // The escape is the one-byte registered sign. A hex escape swallows any hex digits that follow
    // it, so the blank after it matters.
    EXPECT_EQ(comms.asked[0].MessageLabel,
              "QuickBooks\xAE already has a company data file open and it is different from the requested one");
    EXPECT_FALSE(comms.asked[0].NeverTryQbComms) << "qbXML was in use";
    EXPECT_EQ(pathsWhileShown, (std::vector<std::string>{"*_*"})) << "the next round asks for the file again";
    // Disabling clears both the processor flag and the permanent check, in contrast to merely
    // giving up.
    EXPECT_FALSE(main->Globals.QbXmlExists());
    EXPECT_FALSE(main->Globals.AlwaysCheckQbComm);
    EXPECT_FALSE(main->Globals.QbCommsOk);
    EXPECT_EQ(main->Globals.CompanyFilePath, "*_*");
    EXPECT_FALSE(main->CommsTestRunning);
}

TEST_F(CommsTest, RefusedLogInThenTryAgain)
{
    ASSERT_TRUE(service.Start());
    // Two answers for two rounds: the first file is refused at log-in and the second is accepted.
    dialogs.answers = {ungranted, service.company};
    // Asks for another try without disabling. One answer is enough because the second round
    // succeeds and shows no error dialog.
    comms.answers = {{true, false}};
    Test();
    ASSERT_EQ(comms.asked.size(), 1u);
    EXPECT_EQ(comms.asked[0].ErrorStatus, kCantLogInText);
    EXPECT_EQ(comms.asked[0].MessageLabel, "QLT was unable to log in to QuickBooks\xAE\r\n"
                                           "This can happen when QuickBooks\xAE Pro 2002 (or higher) is not running");
    EXPECT_EQ(dialogs.asked.size(), 2u) << "Try Again asks for the company file again";
    EXPECT_TRUE(main->Globals.QbCommsOk);
    EXPECT_EQ(main->Globals.CompanyFilePath, service.company);
}

TEST_F(CommsTest, GivingUpAndCancelling)
{
    // No service: the kit's error text is the message. Given up without disabling qbXML.
    main->Globals.AlwaysCheckQbComm = false;
    dialogs.answers = {service.company};
    // Neither value is set: the test is given up but qbXML stays available, so the permanent check
    // ends as true although it began as false.
    comms.answers = {{false, false}};
    Test();
    ASSERT_EQ(comms.asked.size(), 1u);
    EXPECT_TRUE(comms.asked[0].NeverTryQbComms) << "qbXML was not in use";
    EXPECT_NE(comms.asked[0].MessageLabel, "");
    // Errors raised by the kit have no fixed wording here, so the test checks that there is a text
    // and that the message and the status are the same one.
    EXPECT_EQ(comms.asked[0].MessageLabel, comms.asked[0].ErrorStatus);
    EXPECT_TRUE(main->Globals.AlwaysCheckQbComm) << "not the dialog's Never";
    EXPECT_TRUE(main->Globals.QbXmlExists());
    EXPECT_FALSE(main->Globals.QbCommsOk);
    // The path is back at the marker, so the next test has to ask for a file again.
    EXPECT_EQ(main->Globals.CompanyFilePath, "*_*");

    // The company-file choice cancelled: the test ends quietly.
    comms.asked.clear();
    // The list of error dialogs was emptied and the file choice is now cancelled, so any error
    // dialog recorded from here on belongs to this second run.
    dialogs.answers = {""};
    Test();
    // The count covers both runs, one question in each; a cancelled choice is not asked again.
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_TRUE(comms.asked.empty());
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(main->Globals.CompanyFilePath, "*_*");
    // The running flag must drop on this early way out too, or the window would still count as
    // testing.
    EXPECT_FALSE(main->CommsTestRunning);
}

} // namespace
} // namespace qlt::testing
