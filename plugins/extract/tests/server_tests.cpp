// The Extract server: registration with regcomp, and creation by ProgID and class id in another
// process.
#include "ExtractTestSupport.h"

#include "cmake/TestEnv.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

// Checks the Extract library in two ways. One test runs regcomp and a client program as child
// processes: it reads the registered keys back through Hkcr, has the client create the class by
// each of its names, then unregisters and expects the keys gone. The other loads the library into
// the test process, calls its exported functions directly and watches the unload answer as
// references come and go. In both, the state before the first step is checked too, so a later
// change can be put down to that step.
extern char** environ;

using namespace extracttest;
namespace reg = platform::registry;

namespace {

// Runs a program in a process of its own; its exit status, and its first output line.
int RunProgram(std::vector<std::string> args, std::string* firstLine = nullptr)
{
    // Each run reuses this one file and O_TRUNC empties it, so a line must be read before the next
    // run starts. Only descriptor 1 is redirected; error output still goes to the test's own.
    std::string out = ::testing::TempDir() + "extract_run_out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which is a by-value copy and so outlives the
    // spawn call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] has to be a path to the program.
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (firstLine) {
        std::ifstream in(out);
        std::getline(in, *firstLine);
    }
    // A child ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A value of HKEY_CLASSES_ROOT\path ("" for the default), or "<missing>".
std::string Hkcr(const std::string& path, const char* value = nullptr)
{
    reg::HKEY key = nullptr;
    // An absent key and an absent value give different markers, so a caller can test that a key
    // exists without caring whether it has a default value.
    if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, path.c_str(), 0, reg::KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char buf[1024] = {};
    // The last byte of the zeroed buffer is held back, so the text stays terminated even if the
    // stored value has no null.
    DWORD size = sizeof buf - 1;
    LONG status = reg::RegQueryValueEx(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    reg::RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The exit status is dropped: a client that fails to start leaves the line empty, which matches
// none of the expected results.
std::string Client(const std::string& progIdOrClsid, const std::string& book)
{
    std::string line;
    RunProgram({TestEnv("EXTRACT_CLIENT"), progIdOrClsid, book}, &line);
    return line;
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "extract-books-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

} // namespace

TEST(ExtractServer, RegcompRegistersCreatesAnywhereAndUnregisters)
{
    TempRegistry registry;
    TempFolder folder;
    const std::string book = folder / "x.ibk";
    WriteFile(book, PictureBook().Build());
    const std::string clsid = "{1EF00AE6-8EAD-11D2-AC13-4854E82877BF}";
    // 80040154 is REGDB_E_CLASSNOTREG: the class can't be created before regcomp has run.
    EXPECT_EQ(Client("Extract.Exe16Info", book), "80040154 ");

    ASSERT_EQ(RunProgram({TestEnv("REGCOMP"), "/s", TestEnv("EXTRACT_LIBRARY")}), 0);
    const std::string key = "CLSID\\" + clsid;
    char real[PATH_MAX];
    // The registered path is compared with the resolved one, free of links and relative parts.
    ASSERT_TRUE(::realpath(TestEnv("EXTRACT_LIBRARY"), real));
    EXPECT_EQ(Hkcr(key), "Exe16Info Class");
    EXPECT_EQ(Hkcr(key + "\\ProgID"), "Extract.Exe16Info.1");
    EXPECT_EQ(Hkcr(key + "\\VersionIndependentProgID"), "Extract.Exe16Info");
    EXPECT_NE(Hkcr(key + "\\Programmable"), "<missing>");
    EXPECT_EQ(Hkcr(key + "\\InprocServer32"), real);
    EXPECT_EQ(Hkcr(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Hkcr(key + "\\TypeLib"), "{A7D513C1-8DFC-11D2-AC13-4854E82877BF}");
    EXPECT_EQ(Hkcr("Extract.Exe16Info.1"), "Exe16Info Class");
    EXPECT_EQ(Hkcr("Extract.Exe16Info.1\\CLSID"), clsid);
    EXPECT_EQ(Hkcr("Extract.Exe16Info\\CLSID"), clsid);
    EXPECT_EQ(Hkcr("Extract.Exe16Info\\CurVer"), "Extract.Exe16Info.1");
    // No type library is shipped, so none is registered.
    EXPECT_EQ(Hkcr("TypeLib\\{A7D513C1-8DFC-11D2-AC13-4854E82877BF}"), "<missing>");

    for (const std::string& name : {std::string("Extract.Exe16Info.1"), std::string("Extract.Exe16Info"), clsid})
        EXPECT_EQ(Client(name, book), "00000000 100,199,range.ibk") << name;
    // A different code from 80040154: the class is found and the failure comes from the absent
    // book.
    EXPECT_EQ(Client("Extract.Exe16Info", folder / "missing.ibk"), "80040258 ");

    ASSERT_EQ(RunProgram({TestEnv("REGCOMP"), "/u", "/s", TestEnv("EXTRACT_LIBRARY")}), 0);
    for (const std::string& gone : {key, std::string("Extract.Exe16Info.1"), std::string("Extract.Exe16Info")})
        EXPECT_EQ(Hkcr(gone), "<missing>") << gone;
    EXPECT_EQ(Client(clsid, book), "80040154 ");
}

TEST(ExtractServer, StaysLoadedWhileAnyOfItsObjectsLives)
{
    void* library = ::dlopen(TestEnv("EXTRACT_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << ::dlerror();
    using GetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);
    using CanUnloadNow = HRESULT (*)();
    auto getClassObject = reinterpret_cast<GetClassObject>(::dlsym(library, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNow>(::dlsym(library, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    EXPECT_EQ(canUnloadNow(), S_OK);
    {
        // The inner scope ends the smart pointers before the last unload check and before dlclose,
        // as a Release after unloading would call unmapped code.
        ComPtr<IClassFactory> factory;
        void* other = nullptr;
        // An interface id passed as the class id names no class here, so it is refused.
        EXPECT_EQ(getClassObject(IExe16Info::kIID, IClassFactory::kIID, &other), CLASS_E_CLASSNOTAVAILABLE);
        ASSERT_EQ(getClassObject(CLSID_Exe16Info, IClassFactory::kIID, factory.OutPtr()), S_OK);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        ComPtr<IExe16Info> info;
        // Any non-null outer object asks for aggregation; the factory merely serves as one at
        // hand.
        EXPECT_EQ(factory->CreateInstance(factory.Get(), IExe16Info::kIID, info.OutPtr()), CLASS_E_NOAGGREGATION);
        ASSERT_EQ(factory->CreateInstance(nullptr, IExe16Info::kIID, info.OutPtr()), S_OK);
        // From here references are dropped one at a time, factory then info, until types alone
        // must hold the library.
        factory.Reset();
        ComPtr<IExe16ResourceTypes> types;
        ASSERT_EQ(info->get_ResourceTypes(types.ReleaseAndGetAddressOf()), S_OK);
        info.Reset();
        EXPECT_EQ(canUnloadNow(), S_FALSE); // a child outlives its parent
        types.Reset();
    }
    EXPECT_EQ(canUnloadNow(), S_OK);
    ::dlclose(library);
}
