/*
 * Drives the application's start-up from outside and checks what it leaves behind. A test writes a
 * compound configuration file, points the machine registry at it and calls InitInstance with a
 * shell and a splash factory that stand in for the window layer. Shell and splash append to one
 * shared list of strings, so comparing that list checks the order of the steps. Prompts, registry
 * values, written files and the application's getters show the rest. The launcher test instead
 * forks a second process and meets it through a named block and a named event.
 */
#include "AppFixture.h"

#include "libs/blockstore/BlockStore.h"
#include "platform/storage/storage.h"
#include "platform/sync/sync.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

using platform::storage::Ref;

namespace {

// The leading 2 equals the number of unit rows after it. The "bad units" case below reuses the
// inch row with 0 in place of the 12.
constexpr const char* kUnits = "2\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\n,IN,Inches,1,1,12,IN,SI,*,*\n";

// A configuration file with plain streams listed in its catalog.
void WriteConfig(const std::string& path, const std::map<std::string, std::string>& streams)
{
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()), S_OK);
    std::string catalog;
    // The map sorts its keys, so the usual three streams give "MiscFlags|0", "SplashBitmap|0" and
    // "UnitConversions|0", each closed by CR LF.
    for (const auto& [name, bytes] : streams) catalog += name + "|0\r\n";
    // A failed ASSERT returns from this lambda alone: the test is marked as failed, but the
    // remaining streams are still attempted.
    auto put = [&](const std::string& name, const std::string& bytes) {
        Ref<IStream> s;
        ASSERT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()), S_OK);
        ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    };
    // The catalog is a stream itself but is not listed in its own text.
    put("TEMP", catalog);
    for (const auto& [name, bytes] : streams) put(name, bytes);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

// The window layer, recorded.
class RecordingShell : public CAppShell {
public:
    // No sheets or split in these tests: nothing is shown.
    int ShowObjectPropertySheet(const std::string&, const CMatrixHostMap::ObjectList&, bool) override { return 0; }
    int ShowCostBookPropertySheet(const std::string&, const CMatrixHostMap::ObjectList&, const CLSID&, int32_t) override
    {
        return 0;
    }
    void SplitTopBottom(CAppFrame*, CAppFrame*) override {}
    bool CreateMainFrame() override
    {
        calls.push_back("frame");
        return true;
    }
    void ShowMainFrame(UINT show) override { calls.push_back("show " + std::to_string(show)); }
    // Brackets keep argument borders visible: one argument with a space logs as "command [/jobs/my
    // house.est]", not as two.
    bool ProcessCommandLine(const std::vector<std::string>& arguments) override
    {
        std::string line = "command";
        for (const auto& a : arguments) line += " [" + a + "]";
        calls.push_back(line);
        return commandLineResult;
    }
    void RunTipOfDay(bool force) override { calls.push_back(force ? "tip forced" : "tip"); }
    void PostStartLayout() override { calls.push_back("layout"); }
    std::vector<std::string> calls;
    // Must be set before Start; false makes InitInstance return FALSE.
    bool commandLineResult = true;
};

// Writes into the shell's own list rather than one of its own, so splash and window steps fall
// into a single order. It holds a reference, so the list must outlive the splash.
class RecordingSplash : public CSplashWindow {
public:
    explicit RecordingSplash(std::vector<std::string>& log) : m_log(log) {}
    bool WaitAndClose(int ticks) override
    {
        m_log.push_back("wait " + std::to_string(ticks));
        // In the recorded run this false is followed by a Destroy call, logged as "wait 25" and
        // then "destroy".
        return false;
    }
    void Destroy() override { m_log.push_back("destroy"); }

private:
    std::vector<std::string>& m_log;
};

// Holds the recording shell and the two helpers that the start-up tests combine: Config writes the
// file and returns its path, Start registers that path and runs InitInstance.
class Startup : public AppTest {
protected:
    // Runs start-up with the configuration file at config and the arguments.
    BOOL Start(CEstimatorApp& app, const std::string& config, std::vector<std::string> arguments = {})
    {
        // The path goes into the quoted value as it is, so it must hold no backslash or quote,
        // which registry text would want escaped.
        Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"ConfigFile\"=\"" + config + "\"\n");
        // The application gets a plain pointer to a fixture member. The tests keep their
        // application in a local variable, so it ends before the shell does.
        app.SetShell(&m_shell);
        // Has to be in place before InitInstance, which asks for the splash. The entry is logged
        // when the factory is called and carries the picture's bytes, which are empty in the
        // "splash 160 " case.
        app.SetSplashFactory([this](UINT id, const std::string& picture) {
            m_shell.calls.push_back("splash " + std::to_string(id) + " " + picture);
            return std::make_unique<RecordingSplash>(m_shell.calls);
        });
        StartupEnvironment environment;
        // The install folder expected in the registry is this path without its last part, with the
        // slash kept.
        environment.modulePath = m_folder + "/CostDesk";
        environment.arguments = std::move(arguments);
        return app.InitInstance(environment);
    }
    // The path is the same on each call and STGM_CREATE replaces the earlier file, so a test has
    // one such configuration at a time.
    std::string Config(const std::string& flags, const std::string& units = kUnits, bool splash = true)
    {
        std::string path = m_folder + "/PVKCFG.DAT";
        std::map<std::string, std::string> streams{{"UnitConversions", units}, {"MiscFlags", flags}};
        // Not a real picture: the recording factory merely logs the bytes. Without the entry the
        // stream is missing from the file and from the catalog alike.
        if (splash) streams["SplashBitmap"] = "BMpicture";
        WriteConfig(path, streams);
        return path;
    }
    // One shell serves a whole test, so tests that loop over cases clear its calls before each
    // start.
    RecordingShell m_shell;
};

} // namespace

TEST_F(Startup, RunsInOrderAndWritesTheInstallFolder)
{
    // The program the menu entry names is there.
    std::ofstream(m_folder + "/CostDesk") << "#!/bin/sh\n";
    // The stream above is a temporary and has closed the file by now. It creates files without an
    // execute bit, so the mode is replaced by read, write and execute for the owner.
    std::filesystem::permissions(m_folder + "/CostDesk", std::filesystem::perms::owner_all);
    CEstimatorApp app;
    ASSERT_TRUE(Start(app, Config("1,0,1\r\n")));
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{});
    // The frame is created before the splash but shown only after the splash is destroyed. The
    // list is compared whole, so an extra step such as "tip" would fail too.
    EXPECT_EQ(m_shell.calls, (std::vector<std::string>{"frame", "splash 114 BMpicture", "command", "wait 25",
                                                       "destroy", "show 1", "layout"}));
    EXPECT_FALSE(app.IsStartingUp());
    EXPECT_EQ(app.GetProgramFileName(), "COSTDESK");
    EXPECT_EQ(app.GetAppName(), "Pravik");
    // The first run offers no tip; the flags of the line are the machine values' defaults.
    EXPECT_FALSE(app.TakeoffDevicesOff());
    // The second number of "1,0,1" is the 0 that turns area factors off; with "1,1,1" the settings
    // test below finds them on.
    EXPECT_TRUE(app.AreaFactorsOff());
    EXPECT_FALSE(app.UpdateServiceOff());
    EXPECT_TRUE(app.CostbookSectionsOff());
    EXPECT_FALSE(app.ShowDisabledOrderMenu());
    std::string folder = m_folder + "/";
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "software\\Tolvane\\KWD\\CostDesk",
                                "DefaultPath"),
              folder);
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Tolvane\\CostDesk", "Path"), folder);
    // Registering the same name twice yields the same id, so the ids can be compared directly.
    // Version 2 has a format of its own, while 1 and 0 share the older one.
    EXPECT_EQ(app.GetEstimateClipboardFormat(2), RegisterClipboardFormat("Version2 Scrivlet for Windows"));
    EXPECT_EQ(app.GetEstimateClipboardFormat(1), RegisterClipboardFormat("Scrivlet for Windows"));
    EXPECT_EQ(app.GetEstimateClipboardFormat(0), RegisterClipboardFormat("Scrivlet for Windows"));
    EXPECT_EQ(app.GetRichTextClipboardFormat(), RegisterClipboardFormat("Rich Text Format"));
    // Not started by a launcher: the document types are on the desktop.
    EXPECT_TRUE(std::filesystem::exists(m_folder + "/data/applications/tolvane-costdesk.desktop"));
    EXPECT_TRUE(std::filesystem::exists(m_folder + "/data/mime/packages/tolvane-costdesk.xml"));
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_CLASSES_ROOT, "ConstructionEstimate\\DefaultIcon", ""),
              "CostDesk,0");
    EXPECT_EQ(app.ExitInstance(), 0);
    // Read after ExitInstance. This stored 0 is what the next test imports to pose as a second
    // run.
    EXPECT_EQ(UserValue("Settings", "FirstRun"), "0");
}

TEST_F(Startup, SecondRunOffersTheTipAndMachineSwitchesOverrideTheLine)
{
    // MatrixFeatures is given as text here and as a dword in the settings test further down; both
    // forms have to count.
    Import("[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Settings]\n\"FirstRun\"=dword:00000000\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"AddBookSections\"=dword:00000001\n"
           "\"MatrixFeatures\"=\"1\"\n");
    CEstimatorApp app;
    // The second 0 of the line would turn area factors off, but MatrixFeatures "1" wins. The order
    // menu has no machine value here and follows the line.
    ASSERT_TRUE(Start(app, Config("0,0,0,0,1"), {"/NoSplash"}));
    // Without a splash its wait and destroy steps vanish as well. The tip comes after the frame is
    // shown and before the layout.
    EXPECT_EQ(m_shell.calls, (std::vector<std::string>{"frame", "command", "show 1", "tip", "layout"}));
    EXPECT_TRUE(app.TakeoffDevicesOff());
    EXPECT_FALSE(app.AreaFactorsOff());
    EXPECT_FALSE(app.CostbookSectionsOff());
    EXPECT_TRUE(app.ShowDisabledOrderMenu());
}

TEST_F(Startup, ConfigurationFailuresEndStartUpWithTheirMessages)
{
    const std::string opening = "Error Opening Config File";
    struct Case {
        const char* name;
        // A function, not a path, because the cases write to the same file name. Each file has to
        // be made just before its own start, or a later case would overwrite it.
        std::function<std::string()> config;
        std::vector<std::string> prefixes; // messages, by how they start
    };
    // Bad units are reported twice, first by the unit message and then by the general opening
    // message, so the order of the prefixes matters.
    std::vector<Case> cases = {
        {"two numbers", [this] { return Config("1,0"); }, {opening}},
        {"no flags line", [this] { return Config(""); }, {opening}},
        {"not a compound file",
         [this] {
             std::string path = m_folder + "/PVKCFG.DAT";
             FILE* f = std::fopen(path.c_str(), "w");
             std::fputs("plain text", f);
             std::fclose(f);
             return path;
         },
         {"Configuration File Missing or Damaged.  Try reinstalling software.(2)"}},
        {"missing file", [this] { return m_folder + "/none.dat"; },
         {"Configuration File Missing or Damaged.  Try reinstalling software.(2)"}},
        {"bad units", [this] { return Config("1,1,1", "1\n,IN,Inches,1,1,0,IN,SI,*,*\n"); },
         {"Error occurred while loading unit information.  Program will now exit.", opening}},
        {"no splash picture", [this] { return Config("1,1,1", kUnits, false); },
         {"Configuration File Missing or Damaged.  Try reinstalling software. (1)"}},
    };
    for (const Case& c : cases) {
        // Created before Start, whose import must land in this round's registry and not mix with
        // values from the case before.
        TempRegistry fresh;
        m_prompt.Clear();
        m_shell.calls.clear();
        CEstimatorApp app;
        EXPECT_FALSE(Start(app, c.config())) << c.name;
        std::vector<std::string> asked = AskedTexts();
        // Stops the test on a wrong count, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(asked.size(), c.prefixes.size()) << c.name;
        // With a start position of 0, rfind can match only at the beginning, so a result of 0
        // means the message starts with the prefix.
        for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i].rfind(c.prefixes[i], 0), 0u) << c.name << ": " << asked[i];
        // A start that fails midway must still undo each wait it began.
        EXPECT_EQ(app.GetWaitDepth(), 0) << c.name;
    }
}

TEST_F(Startup, SplashSwitchesCountOnlyAtTheStart)
{
    // The switch is matched without regard to case and only as the start of the first argument.
    // "/nosplashX" therefore drops the splash and leaves "X" as an argument, while "/NoSplash"
    // after a file name is passed on and the splash appears.
    struct Case {
        std::vector<std::string> arguments;
        const char* splash; // null: none
        const char* command;
    } const cases[] = {
        {{"/NoSplash", "/jobs/house.est"}, nullptr, "command [/jobs/house.est]"},
        {{"/nosplash"}, nullptr, "command"},
        {{"/Splash_Labor"}, "splash 160 ", "command"},
        {{"/jobs/house.est", "/NoSplash"}, "splash 114 BMpicture", "command [/jobs/house.est] [/NoSplash]"},
        {{"/nosplashX"}, nullptr, "command [X]"},
        {{"/NoSplash", "/jobs/my house.est"}, nullptr, "command [/jobs/my house.est]"},
    };
    for (const Case& c : cases) {
        TempRegistry fresh;
        m_shell.calls.clear();
        CEstimatorApp app;
        ASSERT_TRUE(Start(app, Config("1,1,1"), c.arguments));
        bool splashed = false;
        for (const auto& call : m_shell.calls) {
            if (call.rfind("splash", 0) == 0) {
                splashed = true;
                // An unwanted splash is compared with an empty text and fails here; a wanted one
                // that never came is caught by the flag below.
                EXPECT_EQ(call, c.splash ? c.splash : "") << c.arguments[0];
            }
        }
        EXPECT_EQ(splashed, c.splash != nullptr) << c.arguments[0];
        EXPECT_NE(std::find(m_shell.calls.begin(), m_shell.calls.end(), c.command), m_shell.calls.end())
            << c.arguments[0] << " gave " << m_shell.calls[1];
    }
}

TEST_F(Startup, AnEditionStartLeavesTheDesktopTypesAlone)
{
    // The 5 bytes are the four letters and the closing zero. The block must exist before start-up
    // looks for it.
    ASSERT_EQ(WriteBlockStoreBlock("PVKCONFIG", 5, "Acme", 5), S_OK);
    CEstimatorApp app;
    ASSERT_TRUE(Start(app, Config("1,1,1")));
    FreeBlock("PVKCONFIG");
    // The block is already freed, so the profile name has to come from the application's own copy.
    EXPECT_EQ(app.ProfileName(), "OEM\\Acme\\CostDesk");
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/data/applications/tolvane-costdesk.desktop"));
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_CLASSES_ROOT, "ConstructionEstimate\\DefaultIcon", ""), "");
}

TEST_F(Startup, AFailingCommandLineEndsStartUp)
{
    CEstimatorApp app;
    m_shell.commandLineResult = false;
    EXPECT_FALSE(Start(app, Config("1,1,1")));
    // The frame exists by the time the command line is processed, so the check is that it was
    // never shown.
    EXPECT_EQ(std::count(m_shell.calls.begin(), m_shell.calls.end(), "show 1"), 0);
}

TEST(LauncherBlock, EditionNamesAreCheckedText)
{
    // The name ends at the first zero byte or at the end of the block, and up to 64 characters are
    // accepted. It becomes one part of a key such as OEM\Acme\CostDesk, so separators, double dots
    // and control characters turn the whole name down, which gives an empty edition.
    struct Case {
        // A string with an explicit length, since a plain literal would stop at the embedded zero.
        std::string block;
        const char* edition;
    } const cases[] = {
        {std::string("Acme\0junk", 9), "Acme"},
        {"Acme", "Acme"},
        {std::string("\0Acme", 5), ""},
        {"..", ""},
        {"a..b", ""},
        {"OEM\\x", ""},
        {"a/b", ""},
        {std::string(64, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {std::string(65, 'x'), ""},
        {"tab\there", ""},
        {"Acme Builders", "Acme Builders"},
    };
    for (const Case& c : cases) EXPECT_EQ(CEstimatorApp::EditionFromLauncherBlock(c.block), c.edition) << c.block;
}

namespace {

// A launcher in another process: leaves the block (when given), waits for the event and exits
// 0 when it was set in time.
pid_t StartLauncher(const std::string& block, int ready[2])
{
    // The child leaves through _exit, so it never runs the test program's remaining tests or exit
    // handlers. Codes 3 to 6 tell which of its steps failed.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (!block.empty()) {
            if (WriteBlockStoreBlock("PVKCONFIG", static_cast<DWORD>(block.size()), block.data(),
                                     static_cast<DWORD>(block.size())) < 0)
                ::_exit(3);
        }
        platform::sync::Event event;
        // The event has to exist before the ready byte is sent, because the parent connects as
        // soon as it has read it.
        if (event.Create("LAUNCHER_EVENT", false, false) != 0) ::_exit(4);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(5);
        ::_exit(event.Wait(60000) == platform::sync::WAIT_OBJECT_0 ? 0 : 6);
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child is ready. The parent has closed its own write end, so a child that
    // dies early makes read return 0 instead of hanging. EXPECT is used because ASSERT cannot
    // return from a function with a result.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    return pid;
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which matches none of the
    // launcher's codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(AppTest, LauncherHandOffAcrossProcesses)
{
    // Only an accepted edition name counts as a launcher start. With no block, or with a name that
    // is turned down, the plain profile is used, yet the event must be set in all three cases.
    struct Case {
        std::string block;
        const char* profile;
        int byLauncher;
    } const cases[] = {
        {std::string("Acme\0", 5), "OEM\\Acme\\CostDesk", 1},
        {"", "CostDesk", 0},
        {std::string("..\\..\\x\0", 8), "CostDesk", 0},
    };
    for (const Case& c : cases) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t launcher = StartLauncher(c.block, ready);
        CEstimatorApp app;
        app.ConnectToLauncher();
        EXPECT_EQ(app.GetProfileNameMember(), c.profile);
        EXPECT_EQ(app.ProfileName(), c.profile);
        EXPECT_EQ(app.RegistryKeyName(), "Tolvane");
        EXPECT_EQ(app.IsStartedByLauncher(), c.byLauncher);
        // Also waits for the launcher to end, which the check on the block below depends on.
        EXPECT_EQ(ExitCodeOf(launcher), 0) << "the launcher saw no event for " << c.profile;
        EXPECT_FALSE(IsBlockAllocated("PVKCONFIG")); // the launcher is gone: so is the block
        FreeBlock("PVKCONFIG");
    }
}

TEST_F(Startup, CostbookSettingsReachTheDocumentsThroughTheApplication)
{
    struct Case {
        const char* name;
        std::string lines; // registry lines imported before start-up
        const char* flags; // the configuration file's feature line
        int pageCacheAfterOptions; // what the option pages put in the record (0: untouched)
        bool matrixFeatures;
        // The default is 5 and answers are held between 3 and 30: 500 gives 30, -4 gives 3, and
        // the stored hexadecimal 0c gives 12.
        int pageCache;
        bool allowEdit;
    } const cases[] = {
        {"defaults", "", "1,0,1", 0, false, 5, false},
        {"line turns area factors on", "", "1,1,1", 0, true, 5, false},
        {"machine switch overrides the line",
         "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"MatrixFeatures\"=dword:00000000\n"
         "\"AllowEditUBKs\"=dword:00000001\n",
         "1,1,1", 0, false, 5, true},
        {"AllowEditUBKs other than 1 is off",
         "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"AllowEditUBKs\"=dword:00000002\n", "1,0,1", 0,
         false, 5, false},
        {"stored cache size", "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Costbook Options]\n"
                              "\"PageCacheSize\"=dword:0000000c\n",
         "1,0,1", 0, false, 12, false},
        {"record above the limit", "", "1,0,1", 500, false, 30, false},
        {"record below the limit", "", "1,0,1", -4, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRegistry fresh;
        Import(c.lines);
        m_shell.calls.clear();
        CEstimatorApp app;
        EXPECT_FALSE(app.IsStartupComplete());
        ASSERT_TRUE(Start(app, Config(c.flags), {"/NoSplash"}));
        // Changed after start-up, so the limits must be applied when the size is asked for and not
        // just when settings are loaded.
        if (c.pageCacheAfterOptions) app.Settings().costbook.pageCacheSize = c.pageCacheAfterOptions;
        // The documents see the application's answers through the services in force.
        CDocumentServices& services = DocumentServices();
        // The cast converts to the base class first, so both sides are addresses of the same
        // CDocumentServices part.
        ASSERT_EQ(&services, static_cast<CDocumentServices*>(&app));
        EXPECT_TRUE(services.IsStartupComplete());
        EXPECT_EQ(services.MatrixFeatures(), c.matrixFeatures);
        EXPECT_EQ(services.PageCacheSize(), c.pageCache);
        EXPECT_EQ(services.AllowEditUBKs(), c.allowEdit);
    }
}

TEST_F(Startup, DefaultCostBookIsStoredWhenTheDocumentsSetItAndWinsTheNextStart)
{
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Costbook Options]\n"
           "\"DefCostBook\"=\"machine.cbk\"\n\"DefCostBookTime\"=\"01/02/2010 10:00:00\"\n");
    {
        // This application goes out of scope without ExitInstance, so the next one can find only
        // what was written at once.
        CEstimatorApp app;
        ASSERT_TRUE(Start(app, Config("1,0,1"), {"/NoSplash"}));
        EXPECT_EQ(app.GetDefaultCostBookPath(), "machine.cbk");
        DocumentServices().SetDefaultCostBookPath("/books/opened.cbk");
        // Written at once, not only at exit: a program that ends abnormally keeps the choice.
        EXPECT_EQ(UserValue("Costbook Options", "DefCostBook"), "/books/opened.cbk");
        EXPECT_EQ(app.GetDefaultCostBookPath(), "/books/opened.cbk");
        EXPECT_EQ(app.Settings().estimate.defaultCostBook, "/books/opened.cbk");
    }
    CEstimatorApp next;
    Connect(next);
    next.LoadSettings();
    // The machine value "machine.cbk" is still in the registry; the user's stored choice takes
    // precedence over it.
    EXPECT_EQ(next.GetDefaultCostBookPath(), "/books/opened.cbk");
}
