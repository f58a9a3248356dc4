/*
 * Runs command lists against a real folder, a private registry and real programs, and checks
 * results, exceptions and trace lines. The fixture builds a project folder with App inside, signs
 * the recording program there, and points environment variables at files that the program and the
 * libraries write when they run, so an absent file shows that nothing ran. Execute returns false
 * when a TRY- command failed, while a plain command that fails throws. Self-registration is tested
 * both directly and through [REGSVR]. Later tests in the fixture rely on the machine key that
 * SetUp installs, and the signing test puts it back after each case.
 */
#include "update/downloader/CommandString.h"

#include "libs/commonutil/ProgramPaths.h"
#include "platform/registry/regtext.h"

#include "cmake/TestEnv.h"
#include "cmake/TestWait.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/file/file.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "update/downloader/ProjectFolder.h"
#include "update/downloader/SelfRegistration.h"
#include "update/downloader/ServiceContext.h"

#include "SigningTestUtil.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {

// A file that does not exist yields an empty string, not an error, which lets tests compare
// Record() with "" to show that the program did not run.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void CopyProgram(const std::string& from, const std::string& to)
{
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all);
}

// The value the test library's registration entry writes.
std::string RegisteredServerText()
{
    return GetRegistryString(HKEY_CLASSES_ROOT, "CLSID\\{5A1F0C2E-7B41-4C55-9D0A-3E2B8C6D7F10}\\InprocServer32", "");
}

} // namespace

// A project folder with the row's base folder "App" inside it, the recording program in it, a
// private registry and trace.
class CommandListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = folder.Path("project");
        base = project + "/App";
        fs::create_directories(base);
        // [RUN] and [REGSVR] check signatures against the installed key, so it must be in place
        // before a command runs. The recorder is signed after the copy because SignFile works on
        // the file at its final path.
        signing.Install();
        CopyProgram(TestEnv("RECORDER_PROGRAM"), base + "/recorder");
        signing.SignFile(base + "/recorder");
        ::setenv("RECORDER_OUT", folder.Path("record.txt").c_str(), 1);
        ::setenv("SELFREG_MARK", folder.Path("loaded.mark").c_str(), 1);
        ServiceTrace().SetFileName(folder.Path("trace.log").c_str());
    }
    void TearDown() override { ServiceTrace().SetFileName(nullptr); }

    // A bare name is looked up in base, and the project folder around it is the limit that paths
    // must not leave. Each call returns a new object, so a stop check or failure text does not
    // carry over to the next list.
    CommandString Commands() const { return CommandString(base, ProjectFolderOf(project)); }
    std::string Record() const { return ReadText(folder.Path("record.txt")); }
    std::string Trace() const { return ReadText(folder.Path("trace.log")); }
    void Touch(const std::string& path) const { std::ofstream(path) << "x"; }
    // The message a command list throws, or "" when it returns.
    std::string ThrownBy(const std::string& list)
    {
        // CommandMessage alone is turned into text; a CFileException, which [DEL] raises for a
        // missing file, passes through and fails the test.
        try {
            Commands().Execute(list);
        } catch (const CommandMessage& e) {
            return e.what();
        }
        return {};
    }

    // The library at path, signed.
    std::string SignedCopy(const std::string& from, const std::string& path) const
    {
        CopyProgram(from, path);
        signing.SignFile(path);
        return path;
    }

    TempRegistry registry;
    TestSigningKey signing;
    TestFolder folder;
    std::string project;
    std::string base;
};

TEST_F(CommandListTest, ListsRunInOrderAndTryFormsGoOn)
{
    // '@' stands for the program's working folder. A failed TRY- command makes the result false
    // without ending the list. Keywords match in any case and need no space after them, but "[
    // RUN]" with a blank inside is ignored like an unknown word, and the result stays true. Quotes
    // group a b into one argument, and c\"d arrives as c"d. RECORDER.exe finds recorder, so
    // neither case nor suffix has to match.
    struct Case {
        const char* list;
        bool oldDllThere;
        bool result;
        const char* record;
    } cases[] = {
        {"[RUN] recorder /q;[TRY-DEL] old.dll", true, true, "cwd=@\narg=/q\n"},
        {"[RUN] recorder /q;[TRY-DEL] old.dll", false, false, "cwd=@\narg=/q\n"},
        {"[run]recorder", false, true, "cwd=@\n"},
        {"[ RUN]recorder", false, true, ""},
        {"[RUN] recorder \"a b\" c\\\"d", false, true, "cwd=@\narg=a b\narg=c\"d\n"},
        {"[RUN] RECORDER.exe x", false, true, "cwd=@\narg=x\n"},
        {"", false, true, ""},
        {"unknown; [NOTHING] x ;;", false, true, ""},
    };
    for (const auto& c : cases) {
        // A record left by the previous row would break the rows that expect "".
        fs::remove(folder.Path("record.txt"));
        if (c.oldDllThere) Touch(base + "/old.dll");
        EXPECT_EQ(Commands().Execute(c.list), c.result) << c.list;
        std::string expected = c.record;
        // The program reports its working folder with links resolved, so the expected path has to
        // be resolved as well.
        if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, fs::canonical(base).string());
        EXPECT_EQ(Record(), expected) << c.list;
        EXPECT_FALSE(fs::exists(base + "/old.dll")) << c.list;
    }

    const std::string trace = Trace();
    // The trace gathers lines from all rows, so it is searched after the loop. A missing old.dll
    // is logged as an "unknown Exception" because the file error is not a CommandMessage. The
    // double brackets appear because a command's name includes its own pair.
    for (const char* line : {" - CommandString::Execute 2 items in command list\r\n", " - Command [[RUN]] Complete.\r\n",
                             " - Command [[TRY-DEL]] Complete.\r\n",
                             " - Ignoring unknown Exception from Command [[TRY-DEL]].\r\n",
                             " - CommandString::Execute returning 0\r\n", " - CommandString::Execute 0 items in command list\r\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST_F(CommandListTest, FailuresAndTheirTraceLines)
{
    EXPECT_EQ(ThrownBy("[RUN] missing"), "process failed");
    EXPECT_EQ(ThrownBy("[RUN] sh -c true"), "process failed"); // never looked up in PATH
    EXPECT_NE(Trace().find(" - Throwing Exception [process failed] from Command [[RUN]].\r\n"), std::string::npos);
    // Both commands fail, yet the second leaves its own trace line, which shows that the first did
    // not end the list.
    EXPECT_FALSE(Commands().Execute("[TRY-DEL] ..\\x;[TRY-RUN] missing"));
    EXPECT_NE(Trace().find(" - Ignoring Exception [Path outside the update folder.] from Command [[TRY-DEL]].\r\n"),
              std::string::npos);
    EXPECT_NE(Trace().find(" - Ignoring Exception [process failed] from Command [[TRY-RUN]].\r\n"), std::string::npos);

    // [DEL] of a missing file throws the system file error; [DELIFEXISTS] does not.
    try {
        Commands().Execute("[DEL] gone.dll");
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_lOsError, ENOENT);
    }
    EXPECT_NE(Trace().find(" - Throwing unknown Exception from Command [[DEL]].\r\n"), std::string::npos);
    EXPECT_TRUE(Commands().Execute("[DELIFEXISTS] gone.dll"));

    // A stopped run stops waiting; the program goes on by itself (it runs until the test ends it).
    const std::string pidFile = folder.Path("recorder.pid");
    ::setenv("RECORDER_PID", pidFile.c_str(), 1);
    // Kept in a variable because the stop check belongs to this object; calling Commands() again
    // would give one without it.
    CommandString commands = Commands();
    commands.SetStopCheck([] { return true; });
    // The check says stop at once, so Run throws while the program is still sleeping. A Run that
    // waited for its end would hang here.
    EXPECT_THROW(commands.Run("recorder --sleep 600000"), CommandMessage);
    ::unsetenv("RECORDER_PID");
    // Run can throw before the program has written its pid, so the file is waited for. If it never
    // comes, ReadText gives "" and atol gives 0.
    testwait::Until([&] { return std::filesystem::exists(pidFile); });
    const long pid = std::atol(ReadText(pidFile).c_str());
    // The test must end here on 0: kill with pid 0 would signal the test's own process group.
    ASSERT_GT(pid, 0) << "the program was not started";
    // Signal 0 delivers nothing and just tests that the process exists.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0) << "the run waited for the program";
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // A killed process keeps its /proc entry until it is reaped, so this wait also shows that a
    // program left running is collected once it ends.
    EXPECT_TRUE(testwait::Until([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }))
        << "the program did not end";
}

TEST_F(CommandListTest, PathsStayInsideTheProjectFolder)
{
    // Inside: a quoted full path, a quoted bare name (from the base folder).
    Touch(base + "/a b.dll");
    Touch(base + "/old.dll");
    EXPECT_TRUE(Commands().Execute("[DEL] \"" + base + "/a b.dll\";[DEL] \"old.dll\""));
    EXPECT_FALSE(fs::exists(base + "/a b.dll"));
    EXPECT_FALSE(fs::exists(base + "/old.dll"));

    // Outside: nothing is deleted or run.
    Touch(folder.Path("outside.txt"));
    CopyProgram(TestEnv("RECORDER_PROGRAM"), folder.Path("elsewhere/recorder"));
    // Both kinds of slash, one and two steps up, and full paths are tried for deleting, running
    // and registering. elsewhere/recorder exists but has no signature, so getting the path message
    // shows that the folder is checked before the signature.
    for (const std::string& list : {"[DEL] \"" + folder.Path("outside.txt") + "\"", std::string("[DEL] ..\\outside.txt"),
                                    std::string("[DELIFEXISTS] ..\\..\\outside.txt"), std::string("[RUN] ../x"),
                                    std::string("[RUN] ..\\elsewhere\\recorder"), "[RUN] " + folder.Path("elsewhere/recorder"),
                                    "[REGSVR] " + folder.Path("elsewhere/recorder")})
        EXPECT_EQ(ThrownBy(list), "Path outside the update folder.") << list;
    EXPECT_TRUE(fs::exists(folder.Path("outside.txt")));
    EXPECT_FALSE(fs::exists(folder.Path("record.txt")));
}

TEST_F(CommandListTest, RegistryValuesAsTheArgumentSaysOrItsError)
{
    // This test sees that nothing is written under the service's key: the signing key goes.
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD"), ERROR_SUCCESS);
    struct Case {
        const char* argument;
        const char* error;
        HKEY root;
        const char* key;
        // Null where the key must exist but no value is compared, as after the bad data type; ""
        // means the default value.
        const char* name;
        DWORD type;
        // Raw stored bytes, given with an explicit length because they can hold NULs. REG_SZ data
        // includes its terminator, so "c:\x" takes 5.
        std::string data;
    } cases[] = {
        {"(STRING)HKCU/Software/Tolvane/App/DataFolder=c:\\x", "", HKEY_CURRENT_USER, "Software\\Tolvane\\App",
         "DataFolder", REG_SZ, std::string("c:\\x", 5)},
        {"(string)hkcu\\software\\tolvane\\App\\Cut=a=b", "", HKEY_CURRENT_USER, "Software\\Tolvane\\App", "Cut",
         REG_SZ, std::string("a", 2)},
        {"(STRING)HKCU\\Software\\Tolvane\\App\\Url=http://x/y", "", HKEY_CURRENT_USER, "Software\\Tolvane\\App",
         "Url", REG_SZ, std::string("http:\\\\x\\y", 11)},
        {"Set (DWORD)HKLM\\Software\\Tolvane\\K\\Minus= -12abc", "", HKEY_LOCAL_MACHINE, "Software\\Tolvane\\K",
         "Minus", REG_DWORD, std::string("\xF4\xFF\xFF\xFF", 4)},
        {"(DWORD)HKLM\\Software\\Tolvane\\K\\Default\\=7", "", HKEY_LOCAL_MACHINE,
         "Software\\Tolvane\\K\\Default", "", REG_DWORD, std::string("\x07\0\0\0", 4)},
        {"(QWORD)HKLM\\Software\\Tolvane\\K2\\V=1", "Invalid Registration Parameter - Bad Data Type.",
         HKEY_LOCAL_MACHINE, "Software\\Tolvane\\K2", nullptr, 0, {}},
        {"HKLM\\K\\V=1", "Invalid Registration Parameter - no type", nullptr, nullptr, nullptr, 0, {}},
        {"()HKLM\\K\\V=1", "Invalid Registration Parameter - no type", nullptr, nullptr, nullptr, 0, {}},
        {"(DWORD)", "Invalid Registration Parameter - no type", nullptr, nullptr, nullptr, 0, {}},
        {"(DWORD)HKLM\\K\\V=", "Invalid Registration Parameter - no value", nullptr, nullptr, nullptr, 0, {}},
        {"(DWORD)HKLM\\K\\V", "Invalid Registration Parameter - no value", nullptr, nullptr, nullptr, 0, {}},
        {"(DWORD)HKLM=1", "Invalid Registration Parameter - no value", nullptr, nullptr, nullptr, 0, {}},
        {"(DWORD)\\K\\V=1", "Invalid Registration Parameter - no root key", nullptr, nullptr, nullptr, 0, {}},
        {"(DWORD)HKCR\\K\\V=1", "Invalid Registration Parameter - Bad Root Key.", nullptr, nullptr, nullptr, 0, {}},
    };
    // The update service's own settings and anything outside the programs' settings are refused,
    // before any key is made: the server cannot change whom later runs trust or where they go.
    const char* const refused[] = {
        "(STRING)HKLM\\Software\\Tolvane\\KWD\\TrustedCertificates=/tmp/evil.pem",
        "(STRING)HKLM\\Software\\Tolvane\\KWD\\proj\\Site=http://attacker.example",
        "(STRING)HKLM/software//TOLVANE/kwd/proj/Site=x",
        "(STRING)HKCU\\Software\\Tolvane\\KWD\\Proxy\\UserName=someone",
        "(DWORD)HKLM\\Software\\Tolvane\\KWD\\ConnectTimeoutMs=1",
        "(STRING)HKLM\\Software\\Tolvane\\Setup\\PendingInstalls\\x=y",
        "(STRING)HKCU\\Software\\Vendor\\App\\Path=c:\\x",
        "(DWORD)HKLM\\Name=5",
        "(DWORD)HKLM\\Software\\Tolvane=5",
    };
    for (const char* argument : refused) {
        std::string error;
        try {
            Commands().Registry(argument);
        } catch (const CommandMessage& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "Registry key outside the program's settings.") << argument;
    }
    HKEY service = nullptr;
    // The service's key was deleted at the start of the test, so finding it here would mean that a
    // refused argument had created it.
    EXPECT_NE(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", 0, KEY_READ, &service), ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Vendor", 0, KEY_READ, &service), ERROR_SUCCESS);
    // Where a program is started from is the installer's: no content row moves it, under any
    // program's key, in any spelling.
    const char* const startPaths[] = {
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\Path=c:\\update\\folder",
        "(STRING)HKLM/software/tolvane/costdesk/PATH=x",
        "(STRING)HKCU\\Software\\Tolvane\\CostDesk\\Path=x",
        "(STRING)HKLM\\Software\\Tolvane\\OEM\\Kestrel\\CostDesk\\Path=x",
        "(STRING)HKLM\\Software\\Tolvane\\Quillet\\path=x",
        "(DWORD)HKLM\\Software\\Tolvane\\CostDesk\\Path=1",
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\ShowMe\\QrxDirectorEngine=c:\\update\\folder\\x",
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\ShowMe\\qrxhelpdirectorengine=x",
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\ShowMe\\QrxDirectorDir=x",
        "(STRING)HKCU\\Software\\Tolvane\\Quillet\\LaunchQB\\ExePath=x",
    };
    // These keys are ones a program may write to, so here the value name is what gets refused. The
    // rows vary the root, the type, the case and the depth below the program's key, because a rule
    // tied to one spelling would let the others through.
    for (const char* argument : startPaths) {
        std::string error;
        try {
            Commands().Registry(argument);
        } catch (const CommandMessage& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "Registry value names the folder a program starts from; only the installer sets it.")
            << argument;
    }
    // Every value of the list of programs and program folders, under its own key and root, as
    // readers read it.
    for (const program_paths::Setting& setting : program_paths::kAll) {
        // Looping over the shared list means that a setting added there is tested here without an
        // edit, and under both roots.
        for (const char* root : {"HKLM", "HKCU"}) {
            const std::string argument =
                std::string("(STRING)") + root + "\\" + setting.Key() + "\\" + setting.value + "=c:\\x";
            std::string error;
            try {
                Commands().Registry(argument);
            } catch (const CommandMessage& e) {
                error = e.what();
            }
            EXPECT_EQ(error, "Registry value names the folder a program starts from; only the installer sets it.")
                << argument;
            // root[2] is 'L' in "HKLM" and 'C' in "HKCU", which picks the root to read. An empty
            // result shows that the refused value was not stored.
            EXPECT_EQ(GetRegistryString(root[2] == 'L' ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, setting.Key(),
                                        setting.value),
                      "")
                << argument;
        }
    }
    // The key code sent by an update must be signed with: refused under any key and root, in any case.
    for (const char* argument : {"(STRING)HKLM\\Software\\Tolvane\\CostDesk\\UpdateSigningKey=00",
                                 "(STRING)HKCU\\Software\\Tolvane\\Quillet\\updatesigningkey=00",
                                 "(STRING)HKLM\\Software\\Tolvane\\KWD\\UpdateSigningKey=00"}) {
        std::string error;
        try {
            Commands().Registry(argument);
        } catch (const CommandMessage& e) {
            error = e.what();
        }
        // Two rules cover the row under the service's own key, one for the key and one for the
        // value name, so either message is accepted there. The other two rows must give the
        // signing-key message.
        EXPECT_TRUE(error == "Registry value holds the key that code sent by an update must be signed with; only the "
                             "installer sets it." ||
                    (std::string(argument).find("KWD") != std::string::npos &&
                     error == "Registry key outside the program's settings."))
            << argument << ": " << error;
    }
    EXPECT_EQ(GetRegistryString(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk", "UpdateSigningKey"), "");
    // Names as the store keeps them: one the store would cut (a NUL) or change (an empty part, a
    // control character) is refused whole, before any check on what it would become.
    const std::string nul(1, '\0');
    // The elements are std::string because a C string would end at the NUL and send just the part
    // before it. "Cost\x7f" is split from "Desk" because D is a hex digit and would join the
    // escape.
    const std::string nameCases[] = {
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\Path" + nul + "x=c:\\evil",
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\Path" + nul + "=c:\\evil",
        "(STRING)HKLM\\Software\\Tolvane\\KWD" + nul + "x\\TrustedCertificates=c:\\evil.pem",
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\Path\t=x",
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\Pa\x01th=x",
        "(STRING)HKLM\\Software\\Tolvane\\Cost\x7f" "Desk\\Hint=x",
        "(STRING)HKLM\\Software\\Tolvane\\\\CostDesk\\Hint=x",
        "(STRING)HKLM\\\\Software\\Tolvane\\CostDesk\\Hint=x",
        "(STRING)HKLM\\Software\\Tolvane\\CostDesk\\\\Hint=x",
    };
    for (const std::string& argument : nameCases) {
        std::string error;
        try {
            Commands().Registry(argument);
        } catch (const CommandMessage& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "Registry name holds a character the settings cannot keep as written (a NUL, a control "
                         "character or an empty part); nothing was written.")
            << testing::PrintToString(argument);
        // Through the command list, a control character anywhere refuses the command itself.
        EXPECT_FALSE(Commands().Execute("[TRY-REGISTRY]" + argument));
    }
    std::string costDesk, serviceText;
    // The keys themselves must be absent, not just the refused values. This has to come before the
    // PathHint write below, which is accepted and creates the CostDesk key.
    EXPECT_EQ(ExportRegText("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk", costDesk), ERROR_FILE_NOT_FOUND)
        << costDesk;
    EXPECT_EQ(ExportRegText("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\KWD", serviceText), ERROR_FILE_NOT_FOUND) << serviceText;
    EXPECT_NE(Trace().find("Ignoring Exception [Command holds a control character; it was not run.]"),
              std::string::npos);
    EXPECT_EQ(GetRegistryString(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk", "Path"), "");
    // A neighbour of the start path stays a program setting.
    EXPECT_NO_THROW(Commands().Registry("(STRING)HKLM\\Software\\Tolvane\\CostDesk\\PathHint=x"));
    EXPECT_FALSE(Commands().Execute("[TRY-REGISTRY](STRING)HKLM\\Software\\Tolvane\\KWD\\TrustedCertificates=x"));
    EXPECT_NE(Trace().find("Ignoring Exception [Registry key outside the program's settings.] from Command "
                           "[[TRY-REGISTRY]]."),
              std::string::npos);

    for (const auto& c : cases) {
        std::string error;
        try {
            Commands().Registry(c.argument);
        } catch (const CommandMessage& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.argument;
        if (!c.root) continue;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(c.root, c.key, 0, KEY_READ, &key), ERROR_SUCCESS) << c.argument; // made even on failure
        if (c.name) {
            // size goes in as the buffer's capacity and comes back as the number of bytes stored,
            // terminator included, which sets the length compared below.
            DWORD type = 0, size = 64;
            BYTE data[64] = {};
            ASSERT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, data, &size), ERROR_SUCCESS) << c.argument;
            EXPECT_EQ(type, c.type) << c.argument;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), c.data) << c.argument;
        }
        RegCloseKey(key);
    }
    // Through a list, with its TRY- form.
    EXPECT_FALSE(Commands().Execute(
        "[TRY-REGISTRY](QWORD)HKCU\\Software\\Tolvane\\X\\V=1;[REGISTRY](DWORD)HKCU\\Software\\Tolvane\\X\\V=2"));
    EXPECT_NE(Trace().find("Ignoring Exception [Invalid Registration Parameter - Bad Data Type.] from Command "
                           "[[TRY-REGISTRY]]."),
              std::string::npos);
}

// ---- self-registration ----

TEST(SelfRegistration, StripEnclosingAndUnquotePath)
{
    // A pair is removed when both ends carry the character, so a quote at one end stays. A lone
    // quote counts as both first and last and gives "".
    struct Case {
        const char* text;
        char character;
        const char* result;
    } cases[] = {
        {"\"a b\"", '"', "a b"}, {"\"a", '"', "\"a"}, {"a\"", '"', "a\""}, {"\"", '"', ""},
        {"", '"', ""},           {"\"\"", '"', ""},   {"'x'", '\'', "x"},  {"'x'", '"', "'x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(StripEnclosing(c.text, c.character), c.result) << c.text;
    EXPECT_EQ(UnquotePath("\"C:\\My Dir\\a.dll\""), "C:\\My Dir\\a.dll");
}

TEST_F(CommandListTest, OnlyLibrariesAnnouncingSelfRegistrationAreLoaded)
{
    const std::string mark = folder.Path("loaded.mark");
    // announces is what the library's record says, registers is whether RegisterServerDll
    // succeeds. The last two forms announce themselves and are loaded, but fail to register; the
    // first is turned down without being loaded.
    struct Case {
        const char* form;
        bool announces;
        bool registers;
    } cases[] = {
        {"SELFREG_PLAIN", false, false},
        {"SELFREG_EMPTY", true, true},
        {"SELFREG_FALSE", true, false},
        {"SELFREG_NOENTRY", true, false},
    };
    for (const auto& c : cases) {
        // Signing each form rules out the signature as the reason why one is not loaded.
        const std::string library = SignedCopy(TestEnv(c.form), base + "/" + c.form + ".so");
        fs::remove(mark);
        EXPECT_EQ(HasOleSelfRegister(library), c.announces) << c.form;
        EXPECT_FALSE(fs::exists(mark)) << c.form; // reading the record never loads
        EXPECT_EQ(RegisterServerDll(library), c.registers) << c.form;
        // The mark follows announces, not registers: loading comes first, and registration can
        // still fail after it.
        EXPECT_EQ(fs::exists(mark), c.announces) << c.form;
    }
    EXPECT_EQ(RegisteredServerText(), "selfreg");
}

TEST_F(CommandListTest, RegSvrRegistersFromTheUnquotedPath)
{
    const std::string dir = base + "/my dir";
    SignedCopy(TestEnv("SELFREG_EMPTY"), dir + "/comp.so");
    EXPECT_TRUE(Commands().Execute("[REGSVR] \"" + dir + "/comp.so\""));
    EXPECT_EQ(RegisteredServerText(), "selfreg");
    // StripEnclosing needs a quote at both ends, so this path keeps its opening quote and the
    // command fails. rfind with position 0 tests just the start of the message and leaves the
    // detail after it free.
    EXPECT_EQ(ThrownBy("[REGSVR] \"" + dir + "/comp.so").rfind("Registration Failed! ", 0), 0u);
    SignedCopy(TestEnv("SELFREG_PLAIN"), base + "/plain.so");
    // Loading comp.so above left the mark; it has to go before its absence can say anything about
    // plain.so.
    fs::remove(folder.Path("loaded.mark"));
    EXPECT_EQ(ThrownBy("[REGSVR] App\\plain.so").rfind("Registration Failed! ", 0), 0u);
    EXPECT_FALSE(fs::exists(folder.Path("loaded.mark")));
}

// A library [REGSVR] loads and a program [RUN] starts must carry a signature of their exact bytes
// by the key the machine holds; anything else fails the command with its cause, and the code is
// never loaded or started (the library's constructor and the program leave a mark when they run).
TEST_F(CommandListTest, OnlyCodeSignedWithTheMachineKeyIsLoadedOrStarted)
{
    // This key is never installed, so its signatures have the right form but do not fit the key
    // the machine holds.
    const TestSigningKey other;
    // Temporary files go to a folder of this test alone, so that leftovers can be seen at the end.
    fs::create_directories(folder.Path("tmp"));
    ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
    const std::string library = base + "/comp.so", program = base + "/recorder";
    CopyProgram(TestEnv("SELFREG_EMPTY"), library);
    // Read before a case alters the files: each target is restored from its own bytes, and the
    // other target's bytes supply a valid signature for the wrong file.
    const std::string libraryBytes = ReadText(library), programBytes = ReadText(program);
    struct Target {
        const char* command;
        std::string path, bytes, otherBytes, mark;
    } targets[] = {
        {"[REGSVR]", library, libraryBytes, programBytes, folder.Path("loaded.mark")},
        {"[RUN]", program, programBytes, libraryBytes, folder.Path("record.txt")},
    };
    struct Case {
        const char* name;
        const char* cause;  // empty: it runs
    } cases[] = {
        {"good", ""},
        {"no signature", "has no signature"},
        {"no key set", "holds no key to check code"},
        {"key setting not a key", "holds no key to check code"},
        {"another key", "does not match its contents"},
        {"another file's signature", "does not match its contents"},
        {"truncated", "is damaged"},
        {"a byte too many", "is damaged"},
        {"file changed after signing", "does not match its contents"},
    };
    for (const Target& target : targets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(target.command) + " " + c.name);
            const std::string name = c.name;
            // Undoes the byte that "file changed after signing" appends. Truncating in place keeps
            // the file's execute permission, which a newly created file would lack.
            std::ofstream(target.path, std::ios::binary | std::ios::trunc) << target.bytes;
            // Starts out correct, and a case then spoils one thing. A signature one byte short or
            // one byte over is reported as damaged, while one of the right length made by another
            // key or for other bytes is reported as a mismatch.
            std::string signature = signing.SignatureOf(target.bytes);
            if (name == "another key") signature = other.SignatureOf(target.bytes);
            if (name == "another file's signature") signature = signing.SignatureOf(target.otherBytes);
            if (name == "truncated") signature.pop_back();
            if (name == "a byte too many") signature += 'x';
            fs::remove(target.path + ".sig");
            if (name != "no signature") std::ofstream(target.path + ".sig", std::ios::binary) << signature;
            if (name == "file changed after signing") std::ofstream(target.path, std::ios::binary | std::ios::app) << 'x';
            if (name == "no key set") TestSigningKey::SetMachineKeyText("");
            if (name == "key setting not a key") TestSigningKey::SetMachineKeyText("0123456789abcdef");
            fs::remove(target.mark);

            // Kept in a variable because the TRY- form swallows the exception, so the cause has to
            // be read afterwards with GetFailure from the same object.
            CommandString commands = Commands();
            const bool run = std::string(target.command) == "[RUN]";
            // command + 1 skips the opening bracket: "[REGSVR]" gives "REGSVR]", and the list
            // starts with "[TRY-REGSVR] " followed by the path.
            const std::string list = std::string("[TRY-") + (target.command + 1) + " " + target.path + (run ? " x" : "");
            EXPECT_EQ(commands.Execute(list), *c.cause == '\0');
            EXPECT_EQ(fs::exists(target.mark), *c.cause == '\0') << "loaded or started";
            if (*c.cause) {
                EXPECT_NE(commands.GetFailure().find(std::string("[TRY-") + (target.command + 1) + " " + target.path),
                          std::string::npos)
                    << commands.GetFailure();
                EXPECT_NE(commands.GetFailure().find(c.cause), std::string::npos) << commands.GetFailure();
            }
            // Two cases replace the machine key, so it is put back before the next one signs and
            // checks.
            signing.Install();
        }
    }
    // The private copies a program ran from are gone.
    EXPECT_TRUE(fs::is_empty(folder.Path("tmp")));
    ::unsetenv("TMPDIR");
}
