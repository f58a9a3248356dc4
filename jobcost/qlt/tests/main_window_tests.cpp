// The main window's logic: start-up decisions, what loading sets, opening an estimate (and what a
// failed opening puts back), the export question, the preview's busy state, the status texts, the
// toolbar and the close.
#include "cmake/TestEnv.h"
#include "jobcost/qlt/CustomerStore.h"
#include "jobcost/qlt/Startup.h"
#include "jobcost/qlt/StatusText.h"
#include "jobcost/qlt/clsRegistry.h"
#include "jobcost/qlt/tests/QltTestSupport.h"

#include <functional>

#include <sys/stat.h>

namespace qlt::testing {
namespace {

using namespace platform::ui;

// Runs a table of command lines through PlanStartup, then checks the path helpers by themselves.
// In the table the upper-case DEBUG sets the debug mode, while the lower-case "debug" is taken as
// a file name, which also turns the splash off. Quotes around a file name stay in
// commandLineFileName, so the code that opens the file has to strip them.
TEST(Startup, CommandLineChoosesTheStartupPath)
{
    struct Case {
        const char* line;
        bool splash, debug;
        const char* file;
    } cases[] = {
        {"", true, false, ""},
        {"DEBUG", true, true, ""},
        {"debug", false, false, "debug"},
        {"\"/jobs/my house.est\"", false, false, "\"/jobs/my house.est\""},
        {"/jobs/House.est", false, false, "/jobs/House.est"},
    };
    for (const Case& c : cases) {
        StartupPlan plan = PlanStartup(c.line);
        EXPECT_EQ(plan.splash, c.splash) << c.line;
        EXPECT_EQ(plan.debugMode, c.debug) << c.line;
        EXPECT_EQ(plan.commandLineFileName, c.file) << c.line;
    }
    // CommandLineOf leaves out the program name and joins the rest with a space, so a path that
    // was split at its blank into "/jobs/my" and "house.est" comes back as one name. The arguments
    // are arrays because argv holds plain char pointers, which a string literal cannot initialise.
    char program[] = "QLT", first[] = "/jobs/my", second[] = "house.est";
    char* argv[] = {program, first, second};
    EXPECT_EQ(CommandLineOf(3, argv), "/jobs/my house.est");
    // The quotes inside the name go as well as the outer pair: the four quotes in this text are
    // removed and the rest is joined up.
    EXPECT_EQ(StripQuotes("\"/jobs/a\"b\".est\""), "/jobs/ab.est");
    EXPECT_EQ(StripColons("C:\\a:b"), "C\\ab");
    // Both kinds of slash separate folders, and the last one of either kind counts, here the
    // forward slash after "jobs".
    EXPECT_EQ(FileTitleOf("C:\\jobs/my.job.est"), "my.job.est");
    // The folder keeps its closing separator, so a folder and a file title can be joined without
    // adding one.
    EXPECT_EQ(FolderOf("C:\\jobs\\my.job.est"), "C:\\jobs\\");
    // The base name ends at the first dot, not the last: "my.job.est" gives "my". The window
    // captions further down, such as "Quillet - my", follow from this.
    EXPECT_EQ(BaseNameOf("my.job.est"), "my");
    EXPECT_EQ(BaseNameOf("plain"), "plain");
}

// Builds up the drive step by step and probes after each step. An empty drive gives version 0 and
// no folder, a QuickBooks Pro folder gives 5 even without the program in it, and a qbooksw folder
// holding the program gives 6.
TEST(Startup, AccountingProgramFolderIsProbedUnderTheSystemDrive)
{
    std::string root = TempFolder("qlt-drive");
    EXPECT_EQ(FindDefaultQbExe(root).QuickBooksVersion(), 0);
    EXPECT_EQ(FindDefaultQbExe(root).folder, "");
    std::filesystem::create_directories(root + "/program files/INTUIT/QuickBooks Pro");
    // The root is passed with a closing slash here and without one in the other calls. The
    // expected folder has a single slash after the root in both cases.
    QbProgramProbe pro = FindDefaultQbExe(root + "/");
    EXPECT_EQ(pro.QuickBooksVersion(), 5) << "a folder without the program";
    EXPECT_EQ(pro.folder, root + "/program files/INTUIT/QuickBooks Pro/");
    // The QuickBooks Pro folder is still there, so the probe now has two candidates and the result
    // shows which of them is preferred.
    std::filesystem::create_directories(root + "/qbooksw");
    std::ofstream(root + "/qbooksw/QBW32.EXE") << "x";
    QbProgramProbe first = FindDefaultQbExe(root);
    EXPECT_EQ(first.QuickBooksVersion(), 6) << "the first folder wins, the program found whatever its case";
    EXPECT_EQ(first.folder, root + "/qbooksw/");
    std::filesystem::remove_all(root);
}

// Checks that a caption still finds its status text after its access key mark and its shortcut are
// cleaned away, and which point of the toolbar belongs to which button.
TEST(StatusTexts, MenuCaptionsAndToolbarBounds)
{
    // Captions with an empty description are ones for which the lookup finds nothing. "open..." is
    // among them because the lookup minds the case. The registered sign is the single byte AE; a
    // hex escape takes in every hex digit that follows, so a text going on with a letter from a to
    // f would have to be split there.
    struct Case {
        const char* caption;
        const char* description;
    } cases[] = {
        {"&Open...\tCtrl+O", "Transfer an estimate from the disk to your screen"},
        {"E&xit", "Quit Quillet"},
        {"&About Quillet", "Information about Quillet"},
        {"&QuickBooks\xAE Options", "Select account names for exports to QuickBooks\xAE"},
        {"&Send to QuickBooks\xAE\tCtrl+S", ""},
        {"&Transaction Type", ""},
        {"&Your Company Info", ""},
        {"open...", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MenuDescription(CleanMenuCaption(c.caption)), c.description) << c.caption;

    // Two buttons stand side by side, over x 0 to 24 and 24 to 48, both from y 0 to 22. A hit
    // needs a point strictly inside: x 10 gives button 0 and x 30 gives button 1, while x 24, y 0
    // and y 22 lie on an edge and give -1.
    std::vector<ToolbarButtonBounds> buttons{{0, 0, 24, 22}, {24, 0, 24, 22}};
    EXPECT_EQ(ToolbarButtonAt(buttons, 10, 10), 0);
    EXPECT_EQ(ToolbarButtonAt(buttons, 30, 10), 1);
    EXPECT_EQ(ToolbarButtonAt(buttons, 24, 10), -1) << "a shared edge belongs to neither";
    EXPECT_EQ(ToolbarButtonAt(buttons, 10, 0), -1);
    EXPECT_EQ(ToolbarButtonAt(buttons, 10, 22), -1);
}

// Estimates written by esttool, read through the registered estimate converter.
class FileOpenTest : public MainWindowFixture {
protected:
    // Runs once for the suite, so the tests share these files and must leave them unchanged.
    // House.est is a copy of my.job.est, which leaves the name as the difference between the two,
    // and broken.est holds plain text for the openings that have to fail.
    static void SetUpTestSuite()
    {
        s_estimates = TempFolder("qlt-estimates");
        ASSERT_EQ(RunTool({TestEnv("ESTTOOL"), "generate", "--lines", "12", "--seed", "7", s_estimates + "/my.job.est"}), 0);
        std::filesystem::copy_file(s_estimates + "/my.job.est", s_estimates + "/House.est");
        std::ofstream(s_estimates + "/broken.est") << "this is no estimate";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_estimates); }
    // The converter library is registered before each test, after the base fixture is ready. If
    // regcomp fails, the fatal failure in SetUp makes the test framework skip the test body.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", TestEnv("FORMATSHIFT_LIBRARY")}), 0);
    }
    std::string Estimate(const char* name) const { return s_estimates + "/" + name; }
    // Static because SetUpTestSuite fills it before a test object exists.
    static std::string s_estimates;
};
std::string FileOpenTest::s_estimates;

// Loads a window twice: first through the fixture's Start, with a program on the drive and no
// request processor, then by hand with a processor and DEBUG on the command line. The settings
// that differ between the two are checked after each.
TEST_F(FileOpenTest, LoadSetsUpTheWindowAndItsConverter)
{
    // The program must be on the drive before Start, since loading probes for it. The folder is
    // reported as it is spelt on the disk, "QBooksW", although the probe also accepts other
    // spellings.
    std::filesystem::create_directories(data + "/drive/QBooksW");
    std::ofstream(data + "/drive/QBooksW/Qbw32.exe") << "x";
    commands.offered = {QltCommand::Customer, QltCommand::SendQbXml};
    Start();
    EXPECT_EQ(converter->QuickBooksVersion(), 6);
    EXPECT_EQ(main->QbProgramFolder, data + "/drive/QBooksW/");
    EXPECT_EQ(main->SaveBrowsePath, main->QbProgramFolder) << "the Save dialog starts in the program folder";
    EXPECT_FALSE(converter->UseQbXmlItemNames()) << "no request processor";
    EXPECT_EQ(converter->QltPath(), data + "/user");
    EXPECT_EQ(report->reportName, data + "/program/QBReport.rpt");
    EXPECT_EQ(view.status, "For Help, press F1");
    EXPECT_EQ(main->DisplayStatus(), "For Help, press F1");
    EXPECT_TRUE(view.watchingMenus);
    EXPECT_FALSE(main->Globals.DebugMode);
    // A toolbar button needs both an offered command and an open estimate. Customer is offered but
    // has no estimate yet, and Details is not offered at all. The menu item for the customer is
    // already enabled at this point, so menu and toolbar do not follow the same rule.
    EXPECT_FALSE(view.IsToolbarButtonEnabled("Customer")) << "no estimate yet";
    EXPECT_TRUE(view.IsToolbarButtonEnabled("Open"));
    EXPECT_FALSE(view.IsToolbarButtonEnabled("Details")) << "a command not offered stays disabled";
    EXPECT_FALSE(view.IsMenuItemEnabled(MenuItem::mnuOptionsDetail));
    EXPECT_TRUE(view.IsMenuItemEnabled(MenuItem::mnuJobCustomer));

    // Reporting success here is what makes loading switch the converter to qbXML item names; with
    // the fixture's own commands the same check gave false.
    struct Processor : RecordingCommands {
        bool CreateQbXmlObject(frmMain&) override { return true; }
    } withProcessor;
    main = std::make_unique<frmMain>(view, report.Get(), &withProcessor);
    // The view is shared with the first window, whose loading set this flag. Without the reset the
    // last check of this test would see the old value.
    view.watchingMenus = false;
    // The factory also keeps the new converter in the fixture's member, so the checks below look
    // at the very object the window works with.
    LoadContext context{"DEBUG", data + "/program", data + "/user", [this] {
                            converter = estreader::NewQLTConverter();
                            return ComPtr<estreader::IQLTConverter>(converter.Get());
                        }};
    main->Load(context);
    EXPECT_TRUE(converter->UseQbXmlItemNames()) << "a request processor, and communications always tested";
    EXPECT_TRUE(main->Globals.DebugMode);
    EXPECT_TRUE(converter->DebugMode());
    EXPECT_FALSE(view.watchingMenus) << "the debug mode leaves menu selection alone";
}

// Opens three estimates in a row: the first through the dialog that the first activation shows,
// the others through CommandLineFileName. The customer names typed for the first have to survive
// the change to House.est and come back on the return.
TEST_F(FileOpenTest, OpeningSetsCaptionFolderAndBaseName)
{
    commands.offered = {QltCommand::Customer, QltCommand::JobName, QltCommand::EstimateNumber};
    Start();
    // The dialog's answer is set before Activate, because the first activation opens the dialog by
    // itself when no file was given.
    dialogs.answers = {Estimate("my.job.est")};
    main->Activate();
    EXPECT_TRUE(main->FirstActivateDone);
    EXPECT_EQ(view.caption, "Quillet - my");
    EXPECT_EQ(main->EstimateBaseName, "my");
    EXPECT_EQ(main->OpenBrowsePath, s_estimates + "/");
    EXPECT_EQ(converter->EstFilename(), Estimate("my.job.est"));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].initialDir, "*_*");
    EXPECT_EQ(dialogs.asked[0].title, "Open Pravik File");
    EXPECT_TRUE(view.IsToolbarButtonEnabled("Customer"));
    EXPECT_FALSE(view.IsToolbarButtonEnabled("qbXML")) << "the export is not offered";
    EXPECT_EQ(view.status, "For Help, press F1");
    EXPECT_FALSE(view.windowHourglass);
    EXPECT_FALSE(main->OpenInProgress);
    EXPECT_EQ(main->Store().Collection().Count(), 0) << "nothing was open before the first estimate";
    EXPECT_EQ(report->renderings, 1) << "a new estimate's preview is refreshed";
    main->ReportCompleted();
    EXPECT_EQ(report->renderings, 2);
    // One refresh takes two renderings, so a second completion is needed to bring the preview to
    // rest before the next opening.
    main->ReportCompleted();

    // The second opening stores the first estimate's customer, and recalls its own.
    converter->FirstName("Ann");
    converter->LastName("Cole");
    // Leaving an open estimate brings up the export question, so the answer has to be ready before
    // FileOpen is called.
    prompt.Answer(IDNO);
    // The name is given in quotes, as PlanStartup leaves it. FileOpen strips them, uses the name
    // in place of the dialog and then empties the field, so one name serves for one opening.
    main->CommandLineFileName = "\"" + Estimate("House.est") + "\"";
    main->FileOpen();
    EXPECT_EQ(view.caption, "Quillet - House");
    EXPECT_TRUE(main->CommandLineFileName.empty());
    ASSERT_EQ(main->Store().Collection().Count(), 1);
    // The key is the file's title with "KEY" put after it; the folder is not part of it.
    EXPECT_EQ(main->Store().Collection().Item(std::string("my.job.estKEY"))->FirstName(), "Ann");
    EXPECT_EQ(converter->FirstName(), "") << "House.est has no entry";
    prompt.Answer(IDNO);
    main->CommandLineFileName = Estimate("my.job.est");
    main->FileOpen();
    EXPECT_EQ(converter->FirstName(), "Ann");
}

// Opens a good estimate, sets customer, job and number by hand, then tries broken.est. What the
// opening changed on its way must be back afterwards, so the checks compare the window and the
// converter with the values from before the attempt.
TEST_F(FileOpenTest, AFailedReadingPutsBackWhatTheOpeningChanged)
{
    Start();
    main->CommandLineFileName = Estimate("my.job.est");
    main->FileOpen();
    converter->FirstName("Ann");
    converter->LastName("Cole");
    converter->JobName("Kitchen");
    converter->EstimateNumber(7);
    // Leaves a bump of the number waiting. The number staying at 7 with this flag still set shows
    // that the failed opening did not use it up.
    main->BumpEstimateNumber = true;
    // Drops what the first opening recorded, so that the list below holds the questions and
    // reports of the failed one.
    prompt.Clear();
    prompt.Answer(IDNO);
    main->CommandLineFileName = Estimate("broken.est");
    main->FileOpen();

    // The estimate converter tells what it found first; the window's report comes last.
    ASSERT_GE(prompt.Asked().size(), 2u);
    const Prompt& report = prompt.Asked().back();
    EXPECT_EQ(report.caption, "Quillet");
    EXPECT_EQ(report.type, MB_OK | MB_ICONINFORMATION);
    // A fatal check, because taking the last character of an empty text is undefined.
    ASSERT_FALSE(report.text.empty());
    EXPECT_EQ(report.text.back(), '\t');
    EXPECT_EQ(report.text, converter->MyErr()->Description() + "\t");
    EXPECT_EQ(view.caption, "Quillet - my");
    EXPECT_EQ(converter->EstFilename(), Estimate("my.job.est"));
    EXPECT_EQ(converter->FirstName(), "Ann");
    EXPECT_EQ(converter->JobName(), "Kitchen");
    EXPECT_EQ(converter->EstimateNumber(), 7) << "the bump waits for an estimate that opens";
    EXPECT_TRUE(main->BumpEstimateNumber);
    EXPECT_EQ(main->EstimateBaseName, "my");
    EXPECT_EQ(main->OpenBrowsePath, s_estimates + "/");
    EXPECT_FALSE(main->OpenInProgress);
    EXPECT_TRUE(std::filesystem::exists(data + "/user/Logs/ErrorLog.txt")) << "the error was logged";

    // So the exit stores the open estimate's own customer, not emptied fields.
    prompt.Answer(IDNO);
    ASSERT_TRUE(main->Unload());
    // A second store reads the file that the exit wrote, so the check is made against the disk and
    // not against the window's memory.
    CustomerStore reread(data + "/user");
    reread.LoadCustomerStore(*converter.Get());
    EXPECT_EQ(reread.Collection().Item(std::string("my.job.estKEY"))->LastName(), "Cole");
}

// The second FileOpen is called from inside the first one's dialog. OpenInProgress is set by then,
// so the nested call leaves without a dialog or a status text. The dialog is then cancelled, which
// has to clear the flag and leave the window as it was without an estimate.
TEST_F(FileOpenTest, ReentryAndCancelledDialogs)
{
    commands.offered = {QltCommand::Customer};
    Start();
    // Starts at -1, so a dialog that is never shown fails the comparison with 0 further down
    // instead of passing unnoticed.
    int nestedStatusChanges = -1;
    dialogs.whileShown = [&] {
        size_t before = view.statusHistory.size();
        main->FileOpen(); // from the hand-off timer while the dialog is up
        nestedStatusChanges = static_cast<int>(view.statusHistory.size() - before);
        EXPECT_TRUE(main->OpenInProgress);
        EXPECT_TRUE(view.windowHourglass);
    };
    // An empty name is how the scripted dialog says that the user cancelled.
    dialogs.answers = {""};
    main->FileOpen();
    EXPECT_EQ(nestedStatusChanges, 0);
    EXPECT_EQ(dialogs.asked.size(), 1u) << "the nested opening showed no dialog";
    EXPECT_TRUE(view.IsToolbarButtonEnabled("Customer")) << "enabled after every attempt, a cancelled one too";
    EXPECT_EQ(view.caption, "Quillet");
    EXPECT_FALSE(main->OpenInProgress);
    EXPECT_EQ(report->renderings, 0) << "no preview without an estimate";
    EXPECT_TRUE(main->Globals.FirstFileOpen);
}

// Follows one estimate through a cancelled opening, a cancelled close, a close whose export does
// not finish and a close that goes through. Cancel and an unfinished export both have to keep the
// estimate open.
TEST_F(FileOpenTest, ExportQuestionWhenOpeningAndWhenClosing)
{
    Start();
    main->CommandLineFileName = Estimate("my.job.est");
    main->FileOpen();
    // What the question depends on: a freshly opened estimate already counts as changed for the
    // export, without an edit.
    ASSERT_TRUE(converter->HasIifChanged());

    prompt.Clear();
    prompt.Answer(IDCANCEL);
    main->CommandLineFileName = Estimate("House.est");
    main->FileOpen();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "You are about to open a new estimate.\r\n\r\n"
                                      "Would you like to export the current estimate/invoice to QuickBooks(r) "
                                      "before closing it?\t");
    // The default button differs with the occasion. Opening another estimate offers No, the second
    // of the three buttons, and closing offers Yes, the first.
    EXPECT_EQ(prompt.Asked()[0].type, MB_YESNOCANCEL | MB_DEFBUTTON2);
    EXPECT_EQ(prompt.Asked()[0].caption, "Quillet");
    EXPECT_EQ(view.caption, "Quillet - my") << "cancelled: the estimate stays";

    prompt.Clear();
    prompt.Answer(IDCANCEL);
    EXPECT_FALSE(main->Unload());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text,
              "Would you like to export the current estimate/invoice to QuickBooks(r) before closing it?\t");
    EXPECT_EQ(prompt.Asked()[0].type, MB_YESNOCANCEL | MB_DEFBUTTON1);
    EXPECT_EQ(view.released, std::vector<std::string>{"Exit"});
    EXPECT_FALSE(std::filesystem::exists(data + "/user/CustInfo.txt")) << "a cancelled close writes nothing";

    // Yes exports first; an export that did not finish keeps the estimate open.
    commands.offered = {QltCommand::SendQbXml};
    // The empty action leaves ExportUnfinished set, so Unload refuses to close. The next action
    // clears the flag, and the same answer then lets the window go. The export runs both times,
    // which gives the two entries in commands.ran.
    commands.actions[QltCommand::SendQbXml] = [](frmMain&) {};
    prompt.Answer(IDYES);
    EXPECT_FALSE(main->Unload());
    commands.actions[QltCommand::SendQbXml] = [](frmMain& m) { m.ExportUnfinished = false; };
    prompt.Answer(IDYES);
    EXPECT_TRUE(main->Unload());
    EXPECT_EQ(commands.ran, (std::vector<QltCommand>{QltCommand::SendQbXml, QltCommand::SendQbXml}));
    EXPECT_EQ(ReadBytes(data + "/user/CustInfo.txt").find("<NonQbFileName>my.job.est</NonQbFileName>") !=
                  std::string::npos,
              true);
    EXPECT_TRUE(ReadRaw(kSettingsKey, "WindowState").present) << "the settings were saved";
}

// Without an estimate there is nothing to export, so the close goes through without a prompt. The
// customer store is written even so, and an empty one holds eight line feeds.
TEST_F(FileOpenTest, NoEstimateOpenAsksNothingAtClose)
{
    Start();
    EXPECT_TRUE(main->QueryUnload());
    EXPECT_TRUE(main->Unload());
    EXPECT_TRUE(prompt.Asked().empty());
    const std::string store = ReadBytes(data + "/user/CustInfo.txt");
    EXPECT_EQ(std::count(store.begin(), store.end(), '\n'), 8);
    view.closeOthers = false;
    EXPECT_FALSE(main->QueryUnload()) << "another window stayed open";
}

// A customer store that cannot be written is told, with the file and the reason: once while the
// program runs, and at exit, which then says the names are lost (and QLT ends with status 1).
TEST_F(FileOpenTest, ACustomerStoreThatCannotBeWrittenIsTold)
{
    Start();
    main->CommandLineFileName = Estimate("House.est");
    main->FileOpen();
    // The new store's file cannot be made beside the old (a folder holds its name), whoever runs.
    const std::string blocked = data + "/user/CustInfo.txt.tmp-" + std::to_string(::getpid());
    // The folder's name ends in this process's id, as the store's own temporary file does, so it
    // has to be worked out at run time.
    std::filesystem::create_directories(blocked);
    prompt.Clear();
    main->WriteCustomerStore();
    // The second failure stays silent, so a user who changes several names is not told after each
    // change. CustomerStoreLost stays false because the names are still held in memory.
    main->WriteCustomerStore();
    ASSERT_EQ(prompt.Asked().size(), 1u) << "told once while the program runs";
    // The part that both messages share. The words in brackets are the system's own text for the
    // error met when a folder is opened for writing.
    const std::string told = "The customer and job names given for your estimates could not be saved: " + data +
                             "/user/CustInfo.txt could not be written (Is a directory). ";
    EXPECT_EQ(prompt.Asked()[0].text,
              told + "They are kept while QLT runs; saving is tried again at each change and when QLT closes.\t");
    EXPECT_EQ(prompt.Asked()[0].type, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_FALSE(main->CustomerStoreLost);

    prompt.Answer(IDNO); // no export before closing
    EXPECT_TRUE(main->Unload());
    // The export question comes first at exit, so the report is looked for at the end of the list.
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_EQ(prompt.Asked().back().text, told + "The names given in this run are lost when QLT closes.\t");
    EXPECT_TRUE(main->CustomerStoreLost);

    // With room again, nothing is said.
    std::filesystem::remove(blocked);
    prompt.Clear();
    // The failed exit set the flag; it is cleared by hand so that the last check shows what this
    // write does.
    main->CustomerStoreLost = false;
    main->WriteCustomerStore(true);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_FALSE(main->CustomerStoreLost);
}

// A customer store that is there but cannot be read is told at start, naming the file and what
// stands there; the window still opens estimates, and the file is left as it stands.
TEST_F(FileOpenTest, ACustomerStoreThatCannotBeReadIsToldAtStart)
{
    const std::string store = data + "/user/CustInfo.txt";
    // Each case puts something in the store's place that must be told by its kind before it is
    // read: opening a pipe without a writer would wait, and a device such as /dev/zero has no end.
    // The last field is the part of the message that follows the path.
    const struct {
        const char* name;
        std::function<void()> make;
        std::string told;
    } cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }, " could not be opened: it is a pipe, not a file."},
        {"a device", [&] { std::filesystem::create_symlink("/dev/zero", store); },
         " could not be opened: it is a device, not a file."},
        {"a folder", [&] { std::filesystem::create_directory(store); }, " could not be opened: it is a folder, not a file."},
        {"a link to nothing", [&] { std::filesystem::create_symlink(store + ".gone", store); },
         " could not be opened: it is a link to nothing."},
        {"a loop of links",
         [&] {
             // Two links that point at each other, so following either of them gets nowhere and
             // the system reports a loop.
             std::filesystem::create_symlink(store + ".b", store);
             std::filesystem::create_symlink(store, store + ".b");
         },
         " could not be opened: it is a loop of links."},
        {"past the bound",
         [&] {
             // An empty file is stretched to one byte past the bound, 33554432 + 1 = 33554433, so
             // the test need not write that many bytes itself.
             std::ofstream(store, std::ios::binary).flush();
             std::filesystem::resize_file(store, kMaxCustomerStoreBytes + 1);
         },
         " is too large for a customer store (33554433 bytes, at most 33554432)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(data + "/user");
        // A fatal check inside the maker returns from the maker alone. This wrapper makes it end
        // the test too.
        ASSERT_NO_FATAL_FAILURE(c.make());
        // Looks at the entry itself and does not follow a link, so a link replaced by a plain file
        // would show up in the comparison after the opening.
        const auto before = std::filesystem::symlink_status(store).type();
        prompt.Clear();
        Start();
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, store + c.told +
                                              " The customer and job names given for your estimates start empty in "
                                              "this run, and the file is left as it is.\t");
        EXPECT_EQ(prompt.Asked()[0].type, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
        main->CommandLineFileName = Estimate("House.est");
        main->FileOpen();
        EXPECT_EQ(converter->EstFilename(), Estimate("House.est"));
        EXPECT_EQ(std::filesystem::symlink_status(store).type(), before);
        // The window goes before its store is cleared away, and the next round's Start builds a
        // new one. Removing a link leaves its target alone, and the error code keeps a missing
        // second link from mattering.
        main.reset();
        std::error_code ec;
        std::filesystem::remove_all(store, ec);
        std::filesystem::remove(store + ".b", ec);
    }
    // A store that is not there yet is no failure.
    prompt.Clear();
    Start();
    EXPECT_TRUE(prompt.Asked().empty());
}

// Checks how PreviewBusy and PreviewPending work together. A refresh starts one rendering and
// leaves another pending, ReportCompleted starts the pending one, and the preview is idle once
// that has completed. Requests made in between fold into the pending one.
TEST_F(FileOpenTest, PreviewRequestsFoldWhileARenderingRuns)
{
    Start();
    main->RefreshPreview();
    EXPECT_EQ(report->renderings, 0) << "no estimate: nothing to render";
    main->CommandLineFileName = Estimate("my.job.est");
    main->FileOpen();
    // Two completions finish the refresh that the opening started; the counter is then set to zero
    // so that the numbers below begin from an idle preview.
    main->ReportCompleted();
    main->ReportCompleted();
    ASSERT_FALSE(main->PreviewBusy);
    report->renderings = 0;

    main->RefreshPreview();
    EXPECT_EQ(report->renderings, 1);
    EXPECT_TRUE(main->PreviewBusy);
    EXPECT_TRUE(main->PreviewPending);
    EXPECT_TRUE(view.appHourglass);
    main->ReportCompleted();
    EXPECT_EQ(report->renderings, 2) << "idle, a refresh renders twice";
    EXPECT_TRUE(main->PreviewBusy) << "the second rendering runs";
    main->ReportCompleted();
    EXPECT_EQ(report->renderings, 2);
    EXPECT_FALSE(main->PreviewBusy);
    EXPECT_FALSE(view.appHourglass);

    // Six calls take the count from 2 to 4. Three completions follow, one more than two renderings
    // need, and the surplus one starts nothing and leaves the preview idle.
    main->RequestPreview();
    for (int i = 0; i < 5; ++i) main->RefreshPreview();
    main->ReportCompleted();
    main->ReportCompleted();
    main->ReportCompleted();
    EXPECT_EQ(report->renderings, 4) << "any number of requests while busy: two more (one refresh)";
    EXPECT_FALSE(main->PreviewBusy);
}

// The scripted command fills in report->company, the value the preview needs. A single entry in
// commands.ran shows that the question is not put again once the name is there.
TEST_F(FileOpenTest, CompanyInformationIsAskedBeforeAPreviewWithoutIt)
{
    commands.offered = {QltCommand::CompanyInfo};
    commands.actions[QltCommand::CompanyInfo] = [this](frmMain&) { report->company = "Acme"; };
    Start();
    main->CommandLineFileName = Estimate("my.job.est");
    main->FileOpen();
    EXPECT_EQ(commands.ran, std::vector<QltCommand>{QltCommand::CompanyInfo});
}

// The first customer command leaves the names empty, so it is run again; the second run fills them
// in, and the opening goes on to the job command. Hence Customer twice and JobName once.
TEST_F(FileOpenTest, AutomaticModeRunsTheCustomerAndJobCommands)
{
    commands.offered = {QltCommand::Customer, QltCommand::JobName};
    int customerRuns = 0;
    commands.actions[QltCommand::Customer] = [&](frmMain& m) {
        if (++customerRuns == 2) m.Converter().FirstName("Ann"), m.Converter().LastName("Cole");
    };
    // Written before Start, because the window takes its settings when it loads.
    WriteRaw(kSettingsKey, "AutomaticMode", platform::registry::REG_DWORD, Dword(-1));
    Start();
    main->CommandLineFileName = Estimate("my.job.est");
    main->FileOpen();
    EXPECT_EQ(commands.ran, (std::vector<QltCommand>{QltCommand::Customer, QltCommand::Customer, QltCommand::JobName}));
}

// A file name left in a toolkit setting is opened by a timer tick. While the window is not ready
// the tick leaves the setting alone, so a later tick can still take it.
TEST_F(FileOpenTest, HandOffIsTakenOnATickAfterTheFirstActivation)
{
    Start();
    SaveToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting, "\"" + Estimate("House.est") + "\"");
    main->TimerTick();
    EXPECT_EQ(view.caption, "Quillet") << "not before the first activation";
    // Set directly, since calling Activate would bring up the dialog of the first opening.
    main->FirstActivateDone = true;
    main->CommsTestRunning = true;
    main->TimerTick();
    EXPECT_EQ(view.caption, "Quillet") << "not during a communications test";
    main->CommsTestRunning = false;
    main->TimerTick();
    EXPECT_EQ(view.caption, "Quillet - House");
    EXPECT_EQ(view.broughtToFront, 1);
    EXPECT_EQ(GetToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting), "") << "taken and deleted";

    // Not a file: taken, deleted, and told with the file's name, the window brought to the front.
    for (const auto& [notAFile, cause] : {std::pair<std::string, std::string>{s_estimates, "it is a folder, not a file"},
                                          {s_estimates + "/missing.est", "it was not found"}}) {
        prompt.Clear();
        SaveToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting, notAFile);
        main->TimerTick();
        EXPECT_EQ(view.caption, "Quillet - House") << notAFile;
        EXPECT_EQ(GetToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting), "") << notAFile;
        // House.est is open, yet the one prompt is the report. The name is therefore checked
        // before the export question, and the open estimate is not disturbed.
        ASSERT_EQ(prompt.Asked().size(), 1u) << notAFile;
        EXPECT_EQ(prompt.Asked()[0].text, notAFile + " could not be opened: " + cause + ".\t");
    }
    // Once for the estimate that opened and once for each of the two names that could not be
    // opened.
    EXPECT_EQ(view.broughtToFront, 3);
}

// Checks where the status text comes from, then toolbar clicks, help and the two display options.
// A number 0 brings back the default text, while an empty string empties the bar, so the two must
// not be exchanged.
TEST_F(FileOpenTest, StatusTextsToolbarAndHelp)
{
    commands.offered = {QltCommand::AmountOfDetail};
    Start();
    EXPECT_EQ(main->DisplayStatus(std::string("Opening estimate")), "Opening estimate");
    EXPECT_EQ(main->DisplayStatus(0), "For Help, press F1");
    EXPECT_EQ(main->DisplayStatus(std::string()), "");
    main->MouseOverWindow();
    EXPECT_EQ(view.status, "For Help, press F1");
    main->SetMenuDescription("Open...");
    EXPECT_EQ(view.status, "Transfer an estimate from the disk to your screen");

    std::vector<ToolbarButtonBounds> bounds;
    // The buttons are 30 wide and start at y 2. An x of 45 lies in the second one, which covers 30
    // to 60, and an x of 60 is the edge to the third and counts as no button.
    for (int i = 0; i < static_cast<int>(Toolbar().size()); ++i) bounds.push_back({i * 30, 2, 30, 26});
    main->MouseOverToolbar(bounds, 45, 10);
    EXPECT_EQ(view.status, "Export an estimate in a form QuickBooks can use");
    main->MouseOverToolbar(bounds, 60, 10);
    EXPECT_EQ(view.status, "For Help, press F1") << "on the edge between two buttons";

    main->ToolbarClick("Details");
    EXPECT_EQ(commands.ran, std::vector<QltCommand>{QltCommand::AmountOfDetail});
    // The File menu's state stands for the whole window here: while it is disabled, toolbar clicks
    // run no command.
    view.menuEnabled[MenuItem::mnuFile] = false;
    main->ToolbarClick("Details");
    EXPECT_EQ(commands.ran.size(), 1u) << "nothing while the File menu is disabled";
    view.menuEnabled[MenuItem::mnuFile] = true;
    main->ToolbarClick("Exit");
    EXPECT_EQ(view.closes, 1);

    // The Help button and the Contents item lead to the same message, which gives the two prompts.
    // Its caption is the window's current one.
    main->ToolbarClick("Help");
    main->MenuCommand(MenuItem::mnuHelpContents);
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text,
              "Unable to display Help Contents. There is no Help associated with this project.\t");
    EXPECT_EQ(prompt.Asked()[0].caption, view.caption);
    EXPECT_EQ(prompt.Asked()[0].type, MB_OK | MB_ICONINFORMATION);
    main->MenuCommand(MenuItem::mnuHelpAbout);
    EXPECT_EQ(view.abouts, 1);

    main->MenuCommand(MenuItem::mnuOptionsToolbar);
    EXPECT_FALSE(view.toolbarShown);
    EXPECT_FALSE(view.IsMenuItemChecked(MenuItem::mnuOptionsToolbar));
    main->MenuCommand(MenuItem::mnuOptionsToolbar);
    EXPECT_TRUE(view.toolbarShown);
    main->MenuCommand(MenuItem::mnuOptionsStatusBar);
    EXPECT_FALSE(view.statusShown);
}

} // namespace
} // namespace qlt::testing
