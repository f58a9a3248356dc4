// The exports of the open estimate: the name gate, the IIF file (written whole, overwrite
// question, cancel, a failed write), the qbXML transfer against the request-processor service,
// and printing.
#include "cmake/TestEnv.h"
#include "jobcost/estreader/TransferProgress.h"
#include "jobcost/qlt/tests/CommandsTestSupport.h"
#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/qbxmlrp.h"
#include "platform/qbxmlrp/testsupport/SocketProxy.h"
#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qlt::testing {
namespace {

using namespace platform::ui;

// Runs the export and print commands as the menu does, with file dialogs, child dialogs and
// message boxes answered from queues that a test fills beforehand. Results are then read from the
// places that matter to a user: the bytes on disk, the rows of the company file, the messages
// shown and the flags on the main window. ExportUnfinished tells whether an export was left
// undone, and BumpEstimateNumber makes the next opened estimate take a new number. QbXmlExportTest
// builds on IifExportTest and adds a running service, which must be up before the window loads.
constexpr char kNamesRequired[] = "Must specify customer and job names before saving file.\t";

// The sixteen account names set (no bit left in AccountNamesUnset).
void SetAllAccountNames(estreader::IQLTConverter& c)
{
    // One empty name is enough to make AccountNamesUnset nonzero, and the transfer then opens the
    // account-names dialog before anything else.
    c.QBMaterialIncome("Sales"), c.QBLaborIncome("Labor Sales"), c.QBEquipmentIncome("Rental"),
        c.QBSubcontractIncome("Subs");
    c.QBMaterialExpense("Mat Cost"), c.QBLaborExpense("Lab Cost"), c.QBEquipmentExpense("Eq Cost"),
        c.QBSubcontractExpense("Sub Cost");
    // Three roles share one account here; a repeated name still counts as set.
    c.QBOverhead("Markup"), c.QBContingency("Markup"), c.QBProfit("Markup");
    c.TaxAccountMaterial("MT"), c.TaxAccountLabor("LT"), c.TaxAccountEquipment("ET"), c.TaxAccountSubcontract("ST");
    c.TaxAccountContract("CT");
}

// Each test starts with House.est open and an empty folder of its own to export into, so a
// directory listing at the end shows exactly what the export left there.
class IifExportTest : public CommandsFixture {
protected:
    // The base class comes first because the data folder is built on afterwards, and the commands
    // must be started before an estimate can be opened.
    void SetUp() override
    {
        CommandsFixture::SetUp();
        StartCommands();
        Open("House.est");
        out = data + "/out";
        std::filesystem::create_directories(out);
    }
    // Sets the names directly on the converter, past the dialogs. An empty argument leaves that
    // name missing, which makes the name gate open its dialog.
    void Names(const char* first, const char* last, const char* job)
    {
        converter->FirstName(first);
        converter->LastName(last);
        converter->JobName(job);
    }
    // Gives the message texts in the order they were asked, so a test can compare the whole
    // sequence and catch an extra message as well as a missing one.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Prompt& p : prompt.Asked()) texts.push_back(p.text);
        return texts;
    }
    std::string out;
};

TEST_F(IifExportTest, WritesTheConvertersTextWithCrLf)
{
    Names("Ann", "Cole", "Kitchen");
    // Queued paths are handed out one per file dialog, in order.
    dialogs.answers = {out + "/House.iif"};
    dialogs.chooseEstimate = false;
    dialogs.chooseClassNames = false;
    // Read before the export, to compare with the number given to the next estimate at the end of
    // the test.
    const int32_t number = converter->EstimateNumber();
    impl.Run(QltCommand::SaveIif, *main);

    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(dialogs.saves[0]);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(TextBeforeNull(dialogs.asked[0].file).rfind("House.iif", 0), 0u) << "the suggested name";
    const std::string written = ReadBytes(out + "/House.iif");
    // Without this check, an empty converter text would let the comparison below pass on a file
    // holding just a line end.
    ASSERT_FALSE(converter->IifFileContents().empty());
    EXPECT_EQ(written, converter->IifFileContents() + "\r\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Report saved successfully"}));
    EXPECT_EQ(prompt.Asked()[0].caption, "Quillet");
    EXPECT_TRUE(main->IifWrittenSinceStart);
    EXPECT_TRUE(main->BumpEstimateNumber);
    EXPECT_FALSE(main->ExportUnfinished);
    EXPECT_EQ(main->SaveBrowsePath, out + "/");
    EXPECT_FALSE(report->isEstimate) << "the dialog's choices reach the report and the converter";
    EXPECT_FALSE(converter->InclClassNames());
    EXPECT_EQ(view.status, "For Help, press F1");
    // The status line is back at its default when the command returns, so the export's own text
    // can be found only in the history.
    EXPECT_TRUE(std::find(view.statusHistory.begin(), view.statusHistory.end(),
                          "Exporting transaction to IIF format") != view.statusHistory.end());

    // The flag set by the export takes effect here: opening another estimate yields number + 1,
    // for example 8 after 7.
    Open("Barn.est");
    EXPECT_EQ(converter->EstimateNumber(), number + 1) << "the next estimate gets the next number";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(out)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, (std::vector<std::string>{"House.iif"})) << "no temporary file stays behind";
}

// The gate shows its message once, then opens a dialog for each missing part, customer before job.
// A customer with just one of the two names counts as missing. Cancelling either dialog ends the
// command before the Save dialog appears, so a cancelled customer dialog also means the job dialog
// is not shown.
TEST_F(IifExportTest, NameGateAsksOnlyForWhatIsMissing)
{
    struct Case {
        const char *first, *last, *job;
        bool customerOk, jobOk;
        std::vector<std::string> shown;
        bool written;
    } cases[] = {
        {"", "", "", true, true, {"Customer", "JobName"}, true},
        {"Ann", "Cole", "", true, true, {"JobName"}, true},
        {"Ann", "", "Kitchen", true, true, {"Customer"}, true},
        {"", "", "", false, true, {"Customer"}, false},
        {"Ann", "Cole", "", true, false, {"JobName"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "/" + c.last + "/" + c.job);
        // A file left by the previous case would bring up the overwrite question and make the
        // existence check below meaningless.
        std::filesystem::remove(out + "/House.iif");
        prompt.Clear();
        host.shown.clear();
        // Steps can be left over: the job dialog is queued in every case but does not appear when
        // the job is filled in or the customer dialog is cancelled. They must not reach the next
        // case.
        host.steps.clear();
        dialogs.asked.clear();
        main->ExportUnfinished = false;
        Names(c.first, c.last, c.job);
        if (c.shown[0] == "Customer")
            host.Then<frmCustomer>([ok = c.customerOk](frmCustomer& d) {
                if (!ok) return d.ClickCancel();
                d.txtFirstName = "Bea", d.txtLastName = "Dunn";
                EXPECT_TRUE(d.ClickOk());
            });
        // Queued even where it is not expected; the comparison of host.shown catches a job dialog
        // that opens when it should not.
        host.Then<frmJobName>([ok = c.jobOk](frmJobName& d) {
            if (!ok) return d.ClickCancel();
            d.txtJobName = "Porch";
            EXPECT_TRUE(d.ClickOk());
        });
        dialogs.answers = {out + "/House.iif"};
        impl.Run(QltCommand::SaveIif, *main);
        EXPECT_EQ(host.shown, c.shown);
        ASSERT_FALSE(prompt.Asked().empty());
        EXPECT_EQ(prompt.Asked()[0].text, kNamesRequired);
        const std::vector<std::string> texts = Texts();
        // The count is over all messages, since a successful export adds its own message after
        // this one.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kNamesRequired)), 1);
        EXPECT_EQ(std::filesystem::exists(out + "/House.iif"), c.written);
        EXPECT_EQ(dialogs.asked.size(), c.written ? 1u : 0u);
        EXPECT_EQ(main->ExportUnfinished, !c.written);
    }
}

// Three ways through the question: No returns to the Save dialog, Yes replaces the file, Cancel
// gives up the whole export.
TEST_F(IifExportTest, OverwriteQuestion)
{
    Names("Ann", "Cole", "Kitchen");
    std::ofstream(out + "/Other.iif") << "earlier";
    std::ofstream(out + "/House.iif") << "earlier";

    // No: the dialog comes back with the suggested name, not the one chosen.
    prompt.Answer(IDNO);
    // The answers pair with the paths in order: No for Other.iif, then Yes for House.iif.
    prompt.Answer(IDYES);
    dialogs.answers = {out + "/Other.iif", out + "/House.iif"};
    impl.Run(QltCommand::SaveIif, *main);
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(TextBeforeNull(dialogs.asked[1].file).rfind("House.iif", 0), 0u);
    ASSERT_GE(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text, "File " + out + "/Other.iif already exists. Do you wish to overwrite?\t");
    // The mask keeps just the button set, so the icon and default-button bits are left out of the
    // comparison.
    EXPECT_EQ(prompt.Asked()[0].type & MB_TYPEMASK, static_cast<unsigned>(MB_YESNOCANCEL));
    EXPECT_EQ(ReadBytes(out + "/Other.iif"), "earlier");
    EXPECT_EQ(ReadBytes(out + "/House.iif"), converter->IifFileContents() + "\r\n");

    // Cancel: nothing written, the export stays unfinished.
    prompt.Clear();
    // House.iif holds the new export by now, so the old text is put back. The temporary stream
    // closes at the end of the statement, which puts the text in the file before the command runs.
    std::ofstream(out + "/House.iif", std::ios::trunc) << "earlier";
    main->ExportUnfinished = false;
    // The successful export above set both flags; they are cleared so that the checks below speak
    // for the cancelled run.
    main->IifWrittenSinceStart = main->BumpEstimateNumber = false;
    prompt.Answer(IDCANCEL);
    dialogs.answers = {out + "/House.iif"};
    impl.Run(QltCommand::SaveIif, *main);
    EXPECT_EQ(ReadBytes(out + "/House.iif"), "earlier");
    EXPECT_TRUE(main->ExportUnfinished);
    EXPECT_FALSE(main->IifWrittenSinceStart);
    EXPECT_EQ(Texts().size(), 1u) << "no success message";

    // The dialog cancelled.
    prompt.Clear();
    // An empty path stands for a dismissed Save dialog. The command ends there, before there is a
    // file name to ask about.
    dialogs.answers = {""};
    impl.Run(QltCommand::SaveIif, *main);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_TRUE(main->ExportUnfinished);
}

// The IIF file chosen in the dialog is a link to an earlier export in another folder: the overwrite
// question is answered Yes, the file the link names gets the new text, and the link stays. Before,
// the new file took the link's place.
TEST_F(IifExportTest, AnIifFileChosenThroughALinkWritesTheFileItNames)
{
    Names("Ann", "Cole", "Kitchen");
    const std::string real = data + "/real";
    std::filesystem::create_directories(real);
    std::ofstream(real + "/House.iif") << "earlier";
    ::chmod((real + "/House.iif").c_str(), 0640);
    // The link is relative, and is resolved from the folder holding it: out/../real/House.iif.
    std::filesystem::create_symlink("../real/House.iif", out + "/House.iif");
    prompt.Answer(IDYES);
    dialogs.answers = {out + "/House.iif"};
    impl.Run(QltCommand::SaveIif, *main);

    ASSERT_GE(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "File " + out + "/House.iif already exists. Do you wish to overwrite?\t");
    // Fatal on failure, because read_symlink throws when the path is no longer a link.
    ASSERT_TRUE(std::filesystem::is_symlink(out + "/House.iif")) << "the link was replaced";
    EXPECT_EQ(std::filesystem::read_symlink(out + "/House.iif"), "../real/House.iif");
    EXPECT_EQ(ReadBytes(real + "/House.iif"), converter->IifFileContents() + "\r\n");
    // The 0640 set above shows whether the mode is carried over; a newly created file would
    // normally get its mode from the umask instead.
    EXPECT_EQ(std::filesystem::status(real + "/House.iif").permissions() & std::filesystem::perms::mask,
              std::filesystem::perms(0640)) << "the file keeps its mode";
    EXPECT_TRUE(main->IifWrittenSinceStart);
    // Both folders are listed, since a leftover temporary file could lie beside the link or beside
    // the file it names.
    for (const std::string& folder : {out, real}) {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, (std::vector<std::string>{"House.iif"})) << folder;
    }
}

// The folder loses its write permission while the file keeps its own mode. For the file's owner,
// the failure therefore comes from adding or renaming an entry in the folder, and the earlier
// export must come through unharmed.
TEST_F(IifExportTest, FailedWriteIsReportedAndKeepsThePreviousFile)
{
    Names("Ann", "Cole", "Kitchen");
    const std::string locked = data + "/locked";
    std::filesystem::create_directories(locked);
    std::ofstream(locked + "/House.iif") << "previous export";
    ::chmod(locked.c_str(), 0555);
    prompt.Answer(IDYES);
    dialogs.answers = {locked + "/House.iif"};
    ::chmod(data.c_str(), 0755);
    {
        // Root writes anywhere: the export then runs as nobody, as a user without the right would.
        struct AsNobody {
            // Starts as whether the process is root, and after the constructor means that the
            // switch was made. The destructor thus restores only what was changed, and an ordinary
            // user runs the test without any switch.
            bool root = ::geteuid() == 0;
            // Changes the effective user alone; the real user stays root, which is what allows the
            // way back.
            AsNobody() { root = root && ::seteuid(65534) == 0; }
            ~AsNobody()
            {
                // The cast with the negation keeps the compiler from warning about an ignored
                // result.
                if (root) (void)!::seteuid(0);
            }
        } nobody;
        // Runs inside the block so that root is restored before the folder is unlocked; changing a
        // mode takes the owner or root.
        impl.Run(QltCommand::SaveIif, *main);
    }
    ::chmod(locked.c_str(), 0755);

    EXPECT_EQ(ReadBytes(locked + "/House.iif"), "previous export");
    // The overwrite question comes first and is answered Yes, then the error follows. No success
    // message may appear.
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_NE(prompt.Asked()[1].text.find("Path/File access error"), std::string::npos) << prompt.Asked()[1].text;
    EXPECT_NE(prompt.Asked()[1].text.find(locked + "/House.iif"), std::string::npos);
    // A failed write leaves the same state as a cancelled one: the export is still due and the
    // estimate number must not move on.
    EXPECT_TRUE(main->ExportUnfinished);
    EXPECT_FALSE(main->IifWrittenSinceStart);
    EXPECT_FALSE(main->BumpEstimateNumber);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(locked)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, (std::vector<std::string>{"House.iif"}));
}

// Print setup carries the report's title and type into the dialog and, after OK, back to the
// report.
TEST_F(IifExportTest, PrintAndPrintSetup)
{
    impl.Run(QltCommand::Print, *main);
    EXPECT_EQ(report->prints, 1);
    EXPECT_TRUE(std::find(view.statusHistory.begin(), view.statusHistory.end(), "Printing report") !=
                view.statusHistory.end());
    EXPECT_EQ(view.status, "For Help, press F1");

    report->title = "Estimate";
    report->isEstimate = true;
    host.Then<frmPrintSetup>([](frmPrintSetup& d) {
        EXPECT_EQ(d.DocumentTitle(), "Estimate");
        EXPECT_TRUE(d.IsEstimate());
        // The title "Estimate" matches the type, so the title follows the type: choosing Invoice
        // changes both, and OK saves the title "Invoice".
        d.ClickType(false);
        d.ClickOK();
    });
    impl.Run(QltCommand::PrintSetup, *main);
    EXPECT_EQ(host.shown, (std::vector<std::string>{"PrintSetup"}));
    EXPECT_EQ(host.captions, (std::vector<std::string>{""})) << "its own caption";
    EXPECT_EQ(report->title, "Invoice");
    EXPECT_FALSE(report->isEstimate);

    // The type is changed before Cancel, so a report that picked up values from a cancelled dialog
    // would show "Estimate" here.
    host.Then<frmPrintSetup>([](frmPrintSetup& d) {
        d.ClickType(true);
        d.ClickCancelButton();
    });
    impl.Run(QltCommand::PrintSetup, *main);
    EXPECT_EQ(report->title, "Invoice") << "Cancel takes nothing back";
}

// The request-processor service with a company file granted to the program, the processor
// registered before the window loads.
class QbXmlExportTest : public IifExportTest {
protected:
    // The order is binding: the processor is registered, the socket address set and the service
    // started before the base class loads the window, which looks for the processor. The converter
    // exists only after that, so names and options come last. All sixteen accounts are set to keep
    // the account-names dialog out of the way of the tests that do not concern it.
    void SetUp() override
    {
        ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", TestEnv("QBXMLRP_LIBRARY")}), 0);
        ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);
        service.MakeCompany(service.company);
        ASSERT_TRUE(service.Start());
        IifExportTest::SetUp();
        ASSERT_TRUE(main->Globals.QbXmlExists());
        SetAllAccountNames(*converter.Get());
        ASSERT_EQ(converter->AccountNamesUnset(), 0);
        // Selects the qbXML route; with this off, the same command writes an IIF file.
        converter->UseQbXmlItemNames(true);
        Names("Ann", "Cole", "Kitchen");
        s_service = &service;
    }
    // The progress maker and the service pointer are static or global and outlive the fixture. If
    // they stayed set, a later test could get the stopping display or a pointer to a destroyed
    // service.
    void TearDown() override
    {
        s_service = nullptr;
        estreader::SetTransferProgressMaker(nullptr);
        ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
        IifExportTest::TearDown();
    }
    // Opens the company file itself and counts the journal rows whose request adds an estimate.
    // This shows what was really stored, whatever the program told the user, and works while the
    // service is stopped. Without an argument it reads the fixture's own company.
    size_t EstimatesInCompanyFile(const std::string& company = {})
    {
        size_t count = 0;
        for (const auto& row :
             platform::qbxmlrp::CompanyFile::Open(company.empty() ? service.company : company)->JournalRows())
            if (row.request.find("<EstimateAddRq") != std::string::npos) ++count;
        return count;
    }
    // A progress display whose showing stops the service: the transfer then fails mid-way.
    struct StoppingProgress : estreader::TransferProgress {
        // Showing the display marks the start of the transfer, after the communications test has
        // passed, so stopping here breaks the transfer and not the test before it.
        void Show() override
        {
            if (s_service) s_service->Stop();
        }
        void SetRange(float, float) override {}
        void SetValue(float) override {}
        void SetCaption(const std::string&) override {}
        void Close() override {}
    };
    // A plain function is handed over as the maker and cannot capture the fixture, which is why
    // the service is reached through a static pointer.
    static std::unique_ptr<estreader::TransferProgress> MakeStopping() { return std::make_unique<StoppingProgress>(); }

    // Constructed with the fixture, so its socket and company paths are known before SetUp uses
    // them.
    qbxmlrptest::RunningService service{TestEnv("QBXMLRPD")};
    static qbxmlrptest::RunningService* s_service;
};
qbxmlrptest::RunningService* QbXmlExportTest::s_service = nullptr;

TEST_F(QbXmlExportTest, SendsTheEstimateToTheCompanyFile)
{
    dialogs.answers = {service.company};
    const int32_t number = converter->EstimateNumber();
    main->MenuCommand(MenuItem::mnuFileQbXml);

    ASSERT_EQ(dialogs.asked.size(), 1u) << "the communications test asked for the company file";
    // The company file is picked in an Open dialog, not a Save dialog.
    EXPECT_FALSE(dialogs.saves[0]);
    EXPECT_TRUE(main->Globals.QbCommsOk);
    EXPECT_EQ(main->Globals.CompanyFilePath, service.company);
    EXPECT_EQ(converter->CoFilePath(), service.company) << "the full path, so the settings keep the choice";
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "qbXML report data sent successfully.\r\n\r\nEstimate '" +
                                          std::to_string(number) + "' was sent to the company file " +
                                          service.company + ".\t");
    EXPECT_EQ(prompt.Asked()[0].caption, "Report Status");
    EXPECT_EQ(prompt.Asked()[0].type, static_cast<unsigned>(MB_OK));
    EXPECT_EQ(EstimatesInCompanyFile(), 1u);
    EXPECT_FALSE(main->ExportUnfinished);
    EXPECT_FALSE(main->IifWrittenSinceStart);
    // Unlike an IIF export, a transfer leaves this flag alone, and Barn.est below therefore keeps
    // the same number.
    EXPECT_FALSE(main->BumpEstimateNumber);
    // The sign after QuickBooks is the single byte \xAE, so the history must hold that byte and
    // not a UTF-8 sequence.
    EXPECT_TRUE(std::find(view.statusHistory.begin(), view.statusHistory.end(),
                          "Exporting transaction to QuickBooks\xAE via qbXML") != view.statusHistory.end());
    // The busy state has to be undone when the command ends: no hourglass, and the toolbar button
    // usable again.
    EXPECT_FALSE(view.windowHourglass);
    EXPECT_TRUE(view.IsToolbarButtonEnabled("qbXML"));

    // Saving and then loading stands in for a restart, and checks that the path survives the trip
    // through the settings.
    main->SaveSettings();
    main->LoadSettings();
    EXPECT_EQ(main->Globals.CompanyFilePath, service.company) << "kept over a restart";

    Open("Barn.est");
    EXPECT_EQ(converter->EstimateNumber(), number) << "a transfer does not move the number on";
}

// Sent again, by mistake or after a failure: QLT asks before a second estimate of the number is
// added; No leaves the company file as it was.
TEST_F(QbXmlExportTest, SendingTheSameNumberAgainAsksFirst)
{
    dialogs.answers = {service.company};
    // The first send raises no question, as the company file has no estimate of this number yet.
    main->MenuCommand(MenuItem::mnuFileQbXml);
    ASSERT_EQ(EstimatesInCompanyFile(), 1u);
    const std::string question = "Estimate '" + std::to_string(converter->EstimateNumber()) +
                                 "' is already in the QuickBooks company file. Add another estimate with the same "
                                 "number?";

    // Clearing makes the question the first message of the second send; the outcome follows as the
    // second.
    prompt.Clear();
    prompt.Answer(IDNO);
    main->MenuCommand(MenuItem::mnuFileQbXml);
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text, question);
    EXPECT_EQ(prompt.Asked()[0].type & MB_TYPEMASK, static_cast<unsigned>(MB_YESNO));
    // The failure message repeats the question and the answer given, so the user can tell a
    // refusal from a fault.
    EXPECT_EQ(prompt.Asked()[1].text, "qbXML report data was NOT sent successfully.\r\n\r\n" + question +
                                          " (answered No: nothing was sent)\t");
    EXPECT_EQ(EstimatesInCompanyFile(), 1u);

    prompt.Clear();
    prompt.Answer(IDYES);
    main->MenuCommand(MenuItem::mnuFileQbXml);
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text, question);
    EXPECT_TRUE(prompt.Asked()[1].text.starts_with("qbXML report data sent successfully.\r\n\r\nEstimate '"));
    // Yes adds a second estimate beside the first instead of replacing it.
    EXPECT_EQ(EstimatesInCompanyFile(), 2u);
}

// A transfer that fails is told in the window with the converter's own words, as the tools tell it
// (the error log keeps its copy): a service gone mid-way, an answer held half sent or trickled in
// a byte at a time after the estimate went out (the estimate may then already be stored).
TEST_F(QbXmlExportTest, AFailedTransferIsToldWithItsReason)
{
    using Action = qbxmlrptest::SocketProxy::Action;
    {
        using namespace platform::registry;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, platform::qbxmlrp::kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        // One second keeps the wait for an answer that does not come short. It must be a DWORD, as
        // the value is written as REG_DWORD with the size of this variable.
        const DWORD seconds = 1;
        ASSERT_EQ(RegSetValueEx(key, platform::qbxmlrp::kAnswerIdleValue, 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&seconds), sizeof seconds),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The proxy sits between the program and the service and can hold back an answer. The variable
    // is pointed at it after the window has loaded, so the test relies on the address being read
    // when a connection is made.
    qbxmlrptest::SocketProxy proxy(service.Folder() + "/proxy", service.socket);
    ::setenv("TOLVANE_QBXMLRP_SOCKET", proxy.path.c_str(), 1);
    std::string number;
    const std::string notSent = "qbXML report data was NOT sent successfully.\r\n\r\n";
    const std::string mayBeStored = "' was sent (#): the estimate may already be in the company file. Check the "
                                    "company file before sending it again.\t";
    struct Case {
        const char* what;
        Action action;
        std::string told; // # stands for how the wait ended
        // Counts add up over the cases, because both use one company file. The estimate is stored
        // each time: the request reached the service and just the answer was held back, which is
        // why the message warns against sending again.
        size_t stored;
    } cases[] = {
        {"half of the answer's frame, then nothing", Action::HoldHalfFrame,
         notSent + "QuickBooks stopped answering after estimate '101" + mayBeStored, 1},
        {"the answer a byte at a time", Action::Trickle,
         notSent + "QuickBooks stopped answering after estimate '102" + mayBeStored, 2},
    };
    // One company file for the run, as a user has (the accounts and items a first send adds are
    // found by the next); each send a number of its own.
    const std::string company = service.Folder() + "/Held.qbw";
    service.MakeCompany(company);
    // Raised before each send, so the cases get 101 and 102, the numbers written out in their
    // expected texts. A case put in between would shift them.
    int n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        converter->EstimateNumber(++n);
        number = std::to_string(n);
        prompt.Clear();
        bool held = false;
        proxy.SetRule([&](const std::string& call) {
            // Lets everything through up to the first request that adds an estimate, and
            // interferes once. The accounts and items sent earlier therefore arrive normally.
            if (held || call.find("<EstimateAddRq") == std::string::npos) return Action::Pass;
            held = true;
            return c.action;
        });
        dialogs.answers = {company};
        main->Globals.CompanyFilePath = "*_*";
        impl.Run(QltCommand::SendQbXml, *main);
        EXPECT_TRUE(held);
        ASSERT_FALSE(prompt.Asked().empty());
        std::string text = prompt.Asked().back().text;
        // Searches past the fixed opening and replaces what stands between the brackets, so "
        // (reason): " becomes " (#): ". If the brackets are missing the text stays as it is and
        // the comparison fails with the full message.
        const size_t open = text.find(" (", notSent.size()), close = text.find("): ", open);
        if (open != std::string::npos && close != std::string::npos) text.replace(open + 2, close - open - 2, "#");
        EXPECT_EQ(text, c.told);
        EXPECT_EQ(prompt.Asked().back().caption, "Report Status");
        EXPECT_EQ(prompt.Asked().back().type, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(EstimatesInCompanyFile(company), c.stored);
        EXPECT_TRUE(main->ExportUnfinished);
        // The log keeps the entries of earlier rounds, so the number is part of the search: an
        // entry for 101 cannot pass for 102.
        const std::string log = ReadBytes(data + "/user/Logs/ErrorLog.txt");
        EXPECT_NE(log.find("QuickBooks stopped answering after estimate '" + number + "' was sent"),
                  std::string::npos)
            << "the error log keeps its copy";
        // The rule refers to held and c, which end with this round, so it is removed before they
        // go.
        proxy.SetRule({});
    }

    // The service gone once the transfer began: the list record it was sending is named.
    ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);
    converter->EstimateNumber(++n);
    number = std::to_string(n);
    prompt.Clear();
    dialogs.answers = {company};
    main->Globals.CompanyFilePath = "*_*";
    // From here on, showing the progress display stops the service. TearDown removes the maker
    // again.
    estreader::SetTransferProgressMaker(&MakeStopping);
    impl.Run(QltCommand::SendQbXml, *main);
    ASSERT_FALSE(prompt.Asked().empty());
    const std::string text = prompt.Asked().back().text;
    // Start and end are checked separately because the record named between them depends on how
    // far the lists had got. The estimate follows the lists, so the message can say for certain
    // that it was not sent.
    EXPECT_TRUE(text.starts_with(notSent + "The connection to QuickBooks was lost")) << text;
    EXPECT_TRUE(text.ends_with("; estimate '" + number + "' was not sent.\t")) << text;
}

// The same command falls back to an IIF export when qbXML item names are off, with all its
// effects: the Save dialog, the success message and the raised estimate number.
TEST_F(QbXmlExportTest, WithoutQbXmlItNamesAnIifFile)
{
    converter->UseQbXmlItemNames(false);
    dialogs.answers = {out + "/House.iif"};
    impl.Run(QltCommand::SendQbXml, *main);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(dialogs.saves[0]) << "the Save dialog, no company-file choice";
    EXPECT_EQ(ReadBytes(out + "/House.iif"), converter->IifFileContents() + "\r\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Report saved successfully"}));
    EXPECT_EQ(EstimatesInCompanyFile(), 0u);
    EXPECT_TRUE(main->BumpEstimateNumber);
}

TEST_F(QbXmlExportTest, AccountNamesFirstAndNothingWhenCancelled)
{
    converter->QBMaterialIncome("");
    ASSERT_NE(converter->AccountNamesUnset(), 0);
    // Set beforehand to show that a cancelled account-names dialog leaves the flag alone and does
    // not clear it.
    main->ExportUnfinished = true;
    impl.Run(QltCommand::SendQbXml, *main); // the account-names dialog is cancelled
    EXPECT_EQ(host.shown, (std::vector<std::string>{"AccountNames"}));
    EXPECT_TRUE(dialogs.asked.empty()) << "nothing tested";
    EXPECT_EQ(EstimatesInCompanyFile(), 0u);
    EXPECT_TRUE(main->ExportUnfinished) << "kept as it was";

    // Confirmed: the names are set and the estimate goes.
    host.Then<frmAccountNames>([](frmAccountNames& d) { EXPECT_TRUE(d.ClickOk()); });
    dialogs.answers = {service.company};
    impl.Run(QltCommand::SendQbXml, *main);
    EXPECT_EQ(converter->AccountNamesUnset(), 0);
    EXPECT_EQ(EstimatesInCompanyFile(), 1u);
}

// Dismissing the company-file choice counts as the user's decision, not as a fault, so neither the
// prompt nor the communications dialog reports it.
TEST_F(QbXmlExportTest, FailedTestEndsQuietly)
{
    // The company-file choice cancelled: no dialog, no message, nothing sent.
    dialogs.answers = {""};
    impl.Run(QltCommand::SendQbXml, *main);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_TRUE(comms.asked.empty());
    EXPECT_EQ(EstimatesInCompanyFile(), 0u);
}

} // namespace
} // namespace qlt::testing
