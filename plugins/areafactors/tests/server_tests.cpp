// Both servers registered with regcomp into a private registry, created in a second process,
// and unregistered.
#include "AreaFactorTestSupport.h"

#include "cmake/TestEnv.h"
#include "platform/registry/registry.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the real registration tool and a client program as child processes and judges them by exit
// code, first line of output and the keys left in the registry. The test prepares the registry,
// the data files and the profile entry first, then registers both libraries, compares the keys,
// creates objects by name, looks in the support log and finally unregisters. That order matters:
// the clients find the servers only through the keys written before, and the last checks need
// those keys gone again.
extern char** environ;

using namespace aftest;
namespace reg = platform::registry;

namespace {

// Returns the child's exit code, or -1 when it could not be started or did not exit normally, so a
// crash is never taken for success. The arguments come by value because the argument array points
// into these strings, which must stay alive and writable until the spawn. The first of them must
// be a path to the program, as posix_spawn does not search PATH.
int RunProgram(std::vector<std::string> args, std::string* firstLine = nullptr)
{
    // Named by the process: other runs of these tests may share the temporary folder.
    std::string out = ::testing::TempDir() + "areafactors_run_out_" + std::to_string(::getpid()) + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the file; messages on standard error still reach the test's own
    // output. O_TRUNC drops whatever a former process with the same number left behind.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The array handed to posix_spawn must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read only after the wait, when the child has written everything. An empty output clears the
    // string, so the line of a former run cannot satisfy the next comparison.
    if (firstLine) {
        std::ifstream in(out);
        std::getline(in, *firstLine);
    }
    std::remove(out.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one value below HKEY_CLASSES_ROOT, the key's default value when no name is given. A key
// that cannot be opened gives "<missing>" and a key without the value gives "<no value>", so the
// table below can require that a key exists and yet is empty, as it does for Programmable.
std::string Hkcr(const std::string& path, const char* value = nullptr)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, path.c_str(), 0, reg::KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char buf[1024] = {};
    // One byte less than the buffer is offered, so the zero-filled last byte ends the text even if
    // the value fills the rest.
    DWORD size = sizeof buf - 1;
    LONG status = reg::RegQueryValueEx(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    reg::RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

// Follows symbolic links, so that a library reached through a link compares equal to the resolved
// path expected under InprocServer32. A path that cannot be resolved comes back unchanged.
std::string Real(const char* path)
{
    char real[PATH_MAX];
    return ::realpath(path, real) ? real : path;
}

} // namespace

TEST(AreaFactorServers, RegcompRegistersBothCreatesInAnotherProcessAndUnregisters)
{
    TempRegistry registry;
    TempFolder folder;
    const std::string af = "{C0632791-CCB2-493F-882A-41B37C3A0471}", page = "{283BD301-AFFF-415E-82D4-849A13EB40F8}",
                      none = "{73E92362-C7BD-4842-806A-2129A8119A0B}";
    const std::string category = "{86B53423-6AE4-48A7-9690-5A89269FC855}";
    // The plug-in's container beside it is the build's; this test names its own.
    ASSERT_TRUE(WritePlainContainer(folder / "lists.cfg", {{"ZipList", kZipList}, {"StateList", kStateList}}));
    ASSERT_TRUE(WritePlainContainer(folder / "AREAFACTORS.CBP", {{"AreaMods", kAreaMods}}));
    CMyApp app;
    // Must precede the first client run: the log check further down expects the library to have
    // loaded its ZIP codes from this very file.
    ASSERT_TRUE(app.WriteMachineProfileString("ConfigData", "DataFile", (folder / "lists.cfg").c_str()));

    // Asserted rather than expected, since every later check depends on both registrations.
    ASSERT_EQ(RunProgram({TestEnv("REGCOMP"), "/s", TestEnv("AREAFACTORS_LIBRARY")}), 0);
    ASSERT_EQ(RunProgram({TestEnv("REGCOMP"), "/s", TestEnv("NOAREAFACTORS_LIBRARY")}), 0);
    struct Key {
        std::string path;
        const char* value;
        std::string expected;
    };
    const Key keys[] = {
        {"CLSID\\" + af, nullptr, "CAreaModsMatrix2007 Class"},
        {"CLSID\\" + af + "\\InprocServer32", nullptr, Real(TestEnv("AREAFACTORS_LIBRARY"))},
        {"CLSID\\" + af + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {"CLSID\\" + af + "\\ProgID", nullptr, "AreaFactors.CAreaModsMatrix2007.1"},
        {"CLSID\\" + af + "\\VersionIndependentProgID", nullptr, "AreaFactors.CAreaModsMatrix2007"},
        {"CLSID\\" + af + "\\Programmable", nullptr, "<no value>"},
        {"CLSID\\" + af + "\\TypeLib", nullptr, "{79547348-9CE3-4C34-B718-6BB0E432C0BE}"},
        {"CLSID\\" + af + "\\Implemented Categories\\" + category, nullptr, "<no value>"},
        {"AreaFactors.CAreaModsMatrix2007\\CLSID", nullptr, af},
        {"AreaFactors.CAreaModsMatrix2007\\CurVer", nullptr, "AreaFactors.CAreaModsMatrix2007.1"},
        {"AreaFactors.CAreaModsMatrix2007.1\\CLSID", nullptr, af},
        {"CLSID\\" + page, nullptr, "TolvaneMatrixPropPage2007 Class"},
        {"CLSID\\" + page + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {"CLSID\\" + page + "\\Programmable", nullptr, "<no value>"},
        {"CLSID\\" + page + "\\ProgID", nullptr, "<missing>"},
        {"CLSID\\" + page + "\\VersionIndependentProgID", nullptr, "<missing>"},
        {"CLSID\\" + page + "\\Implemented Categories", nullptr, "<missing>"},
        {"AreaFactors.TolvaneMatrixPropPage2007\\CurVer", nullptr, "AreaFactors.TolvaneMatrixPropPage2007.1"},
        {"AreaFactors.TolvaneMatrixPropPage2007.1\\CLSID", nullptr, page},
        {"CLSID\\" + none, nullptr, "NoAreaModsMatrix2007 Class"},
        {"CLSID\\" + none + "\\InprocServer32", nullptr, Real(TestEnv("NOAREAFACTORS_LIBRARY"))},
        {"CLSID\\" + none + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {"CLSID\\" + none + "\\TypeLib", nullptr, "{1AFE01B1-9099-4970-9A82-2875B319FA0E}"},
        {"CLSID\\" + none + "\\Programmable", nullptr, "<missing>"},
        {"CLSID\\" + none + "\\Implemented Categories\\" + category, nullptr, "<no value>"},
        {"NoAreaFactors.NoAreaModsMatrix2007\\CurVer", nullptr, "NoAreaFactors.NoAreaModsMatrix2007.1"},
        {"NoAreaFactors.NoAreaModsMatrix2007.1\\CLSID", nullptr, none},
        // No type library exists, so none is registered.
        {"TypeLib\\{79547348-9CE3-4C34-B718-6BB0E432C0BE}", nullptr, "<missing>"},
    };
    // Each mismatch is reported with its key and value name, and the loop goes on, so one run
    // shows all wrong entries.
    for (const Key& k : keys) EXPECT_EQ(Hkcr(k.path, k.value), k.expected) << k.path << " " << (k.value ? k.value : "");

    std::string line;
    const std::string cbp = folder / "AREAFACTORS.CBP";
    // The ProgID without a version and the CLSID must lead to the same class. The expected line
    // holds the result as eight hex digits, the CLSID and the factor, here 1.5 for ZIP 12345.
    for (const std::string& name : {std::string("AreaFactors.CAreaModsMatrix2007"), af}) {
        RunProgram({TestEnv("AREAFACTORS_CLIENT"), name, "12345", cbp}, &line);
        EXPECT_EQ(line, "00000000 " + af + " 1.5") << name;
    }
    RunProgram({TestEnv("AREAFACTORS_CLIENT"), "NoAreaFactors.NoAreaModsMatrix2007.1", "12345", cbp}, &line);
    EXPECT_EQ(line, "00000000 " + none + " 0.0");
    // Without a ZIP code the third field is empty, but the blank before it stays, hence the
    // trailing space in the expected text.
    RunProgram({TestEnv("AREAFACTORS_CLIENT"), "NoAreaFactors.NoAreaModsMatrix2007"}, &line);
    EXPECT_EQ(line, "00000000 " + none + " ");
    // The support log lies beside the library, shared by every program that loads it: the first
    // load above wrote its line, and the loads of other programs (tests running beside this one)
    // leave it there (a log grown past its limit meanwhile was moved whole to ".bak").
    const std::string loaded = "Zip Codes Loaded from [" + (folder / "lists.cfg") + "]";
    // The link is resolved before the parent folder is taken, so the log is looked for beside the
    // real library.
    const std::filesystem::path logs = std::filesystem::path(Real(TestEnv("AREAFACTORS_LIBRARY"))).parent_path() / "log";
    const std::string log = ReadText(logs / "areafactors_support.bak") + ReadText(logs / "areafactors_support.log");
    EXPECT_NE(log.find(loaded), std::string::npos) << loaded;

    ASSERT_EQ(RunProgram({TestEnv("REGCOMP"), "/u", "/s", TestEnv("AREAFACTORS_LIBRARY")}), 0);
    ASSERT_EQ(RunProgram({TestEnv("REGCOMP"), "/u", "/s", TestEnv("NOAREAFACTORS_LIBRARY")}), 0);
    for (const std::string& gone :
         {"CLSID\\" + af, "CLSID\\" + page, "CLSID\\" + none, std::string("AreaFactors.CAreaModsMatrix2007"),
          std::string("AreaFactors.CAreaModsMatrix2007.1"), std::string("AreaFactors.TolvaneMatrixPropPage2007.1"),
          std::string("NoAreaFactors.NoAreaModsMatrix2007")})
        EXPECT_EQ(Hkcr(gone), "<missing>") << gone;
    // After unregistering, creation must fail with 80040154, the COM code for a class that is not
    // registered. The two blanks remain because both the CLSID and the factor are empty.
    RunProgram({TestEnv("AREAFACTORS_CLIENT"), af}, &line);
    EXPECT_EQ(line, "80040154  ");
}
