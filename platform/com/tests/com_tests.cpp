/*
 * Exercises the component runtime from both sides: a real server library is registered in a
 * temporary registry, its classes are created here and in a spawned client, and error records,
 * variants, the task allocator and OleRun are checked directly. The tests that touch the registry
 * construct a TempRegistry first, and creation only works between the library's DllRegisterServer
 * and DllUnregisterServer. Later tests need no registration and build small local ComObject
 * classes through CreateComObject. The error tests share their thread's single record slot, so a
 * record one of them sets has to be taken or cleared before the next expectation about that slot.
 */
#include "TestAdder.h"

#include "cmake/TestEnv.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program. RunClient passes it on, so the client starts with
// the environment this process has at that moment.
extern char** environ;

using namespace platform::com;
namespace reg = platform::registry;

namespace {

using ServerFn = HRESULT (*)();

// A handle of the test's own on the component, separate from the one the runtime opens when it
// creates an object.
struct Library {
    void* handle = ::dlopen(TestEnv("TEST_COMPONENT"), RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (handle) ::dlclose(handle);
    }
    // Suits only exports that take no arguments, so DllGetClassObject cannot be called this way. A
    // missing export yields E_NOTIMPL, which matches neither S_OK nor S_FALSE in the expectations.
    HRESULT Call(const char* name) const
    {
        auto fn = reinterpret_cast<ServerFn>(::dlsym(handle, name));
        return fn ? fn() : E_NOTIMPL;
    }
};

// Runs the client program in a process of its own; its first output line.
std::string RunClient(const char* progId)
{
    std::string out = ::testing::TempDir() + "com_client_out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output. O_TRUNC matters because every run reuses the
    // same file: without it, text of an earlier, longer run could remain after the new line.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(TestEnv("TEST_CLIENT")), const_cast<char*>(progId), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, TestEnv("TEST_CLIENT"), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. The text differs from anything the client
    // prints, so a launch failure is not mistaken for a COM failure.
    if (rc != 0) return "spawn failed";
    // Waiting comes before reading, because the client's redirected output is buffered and is only
    // sure to be in the file once it has exited.
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line;
}

// "<missing>" means the key could not be opened. A key that exists without a default value reads
// as an empty string instead, since the buffer starts zeroed.
std::string HkcrDefault(const std::string& path)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, path.c_str(), 0, reg::KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char buf[1024] = {};
    DWORD size = sizeof buf;
    // A null value name selects the key's default value.
    reg::RegQueryValueEx(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    reg::RegCloseKey(key);
    return buf;
}

} // namespace

TEST(Com, RegisteredComponentIsCreatedByProgIdAndClassIdInAnyProcess)
{
    TempRegistry temp;
    ComPtr<ITestAdder> adder;
    // Creation by an unknown ProgID reports REGDB_E_CLASSNOTREG, while the bare lookup below
    // reports CO_E_CLASSSTRING for the same name.
    EXPECT_EQ(CoCreateInstance("Tolvane.TestAdder.1", adder), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, adder), REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Tolvane.TestAdder.1", &clsid), CO_E_CLASSSTRING);
    // The client prints its HRESULT as eight hex digits; 80040154 is REGDB_E_CLASSNOTREG.
    EXPECT_EQ(RunClient("Tolvane.TestAdder.1"), "80040154");

    Library lib;
    ASSERT_NE(lib.handle, nullptr) << ::dlerror();
    ASSERT_EQ(lib.Call("DllRegisterServer"), S_OK);
    std::string clsidText = platform::GuidToString(CLSID_TestAdder);
    // Registration stores the path the library finds for itself, so the configured path is
    // resolved first; a symbolic link or relative part in it would otherwise break the comparison.
    char real[PATH_MAX];
    ASSERT_TRUE(::realpath(TestEnv("TEST_COMPONENT"), real));
    EXPECT_EQ(HkcrDefault("CLSID\\" + clsidText + "\\InprocServer32"), real);
    EXPECT_EQ(HkcrDefault("Tolvane.TestAdder\\CurVer"), "Tolvane.TestAdder.1");
    EXPECT_EQ(HkcrDefault("CLSID\\" + clsidText + "\\ProgID"), "Tolvane.TestAdder.1");

    ASSERT_EQ(CLSIDFromProgID("TOLVANE.testadder.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestAdder);
    ASSERT_EQ(CLSIDFromProgID("Tolvane.TestAdder", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestAdder);
    std::string progId;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestPlain, progId), S_OK);
    EXPECT_EQ(progId, "Tolvane.TestPlain.1");

    ASSERT_EQ(CoCreateInstance("tolvane.testadder.1", adder), S_OK);
    int32_t sum = 0;
    EXPECT_EQ(adder->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    ComPtr<ITestNamed> named;
    ASSERT_EQ(adder.As(named), S_OK);
    std::string name;
    named->Name(name);
    EXPECT_EQ(name, "adder");
    // COM's identity rule: asking for IUnknown through any interface of an object gives the same
    // pointer. ComObject keeps it by converting through its first listed interface every time.
    ComPtr<IUnknown> unknown1, unknown2;
    ASSERT_EQ(adder.As(unknown1), S_OK);
    ASSERT_EQ(named.As(unknown2), S_OK);
    EXPECT_EQ(unknown1.Get(), unknown2.Get());
    ComPtr<IClassFactory> notThere;
    EXPECT_EQ(adder.As(notThere), E_NOINTERFACE);
    EXPECT_FALSE(notThere);

    ComPtr<ITestAdder> plain;
    ASSERT_EQ(CoCreateInstance(CLSID_TestPlain, plain), S_OK);
    plain->Add(2, 3, &sum);
    // Both classes answer ITestAdder; 6 rather than 5 for the same arguments shows that the other
    // class was created.
    EXPECT_EQ(sum, 6);
    // As releases what its target holds before it queries, so named is null from here on, although
    // the query fails.
    EXPECT_EQ(plain.As(named), E_NOINTERFACE);

    EXPECT_EQ(RunClient("TOLVANE.TESTADDER.1"), "5");
    EXPECT_EQ(RunClient("Tolvane.TestPlain.1"), "6");
    EXPECT_EQ(RunClient("Tolvane.Unknown.1"), "80040154");

    // The library stays while its objects live.
    EXPECT_EQ(lib.Call("DllCanUnloadNow"), S_FALSE);
    // The module counts objects, not pointers: adder, unknown1 and unknown2 share one object and
    // plain holds the other. Every one of these references must go before the count reaches 0 and
    // the answer turns to S_OK.
    adder.Reset();
    named.Reset();
    unknown1.Reset();
    unknown2.Reset();
    plain.Reset();
    EXPECT_EQ(lib.Call("DllCanUnloadNow"), S_OK);
    // The runtime may unload its copy now, but lib's own handle keeps the code mapped for the
    // DllUnregisterServer call below.
    CoFreeUnusedLibraries();

    ASSERT_EQ(lib.Call("DllUnregisterServer"), S_OK);
    EXPECT_EQ(CoCreateInstance("Tolvane.TestAdder.1", adder), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, adder), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(HkcrDefault("Tolvane.TestAdder"), "<missing>");
    EXPECT_EQ(RunClient("Tolvane.TestAdder.1"), "80040154");
}

TEST(Com, CategoriesMarkWhichClassesMayBeUsed)
{
    TempRegistry temp;
    Library lib;
    ASSERT_EQ(lib.Call("DllRegisterServer"), S_OK);
    // DllRegisterServer alone gives the adder its category; the plain class gains it only through
    // the explicit call below.
    EXPECT_TRUE(ClassImplementsCategory(CLSID_TestAdder, CATID_TestPlugins));
    EXPECT_FALSE(ClassImplementsCategory(CLSID_TestPlain, CATID_TestPlugins));
    EXPECT_EQ(RegisterClassImplCategories(CLSID_TestPlain, &CATID_TestPlugins, 1), S_OK);
    EXPECT_TRUE(ClassImplementsCategory(CLSID_TestPlain, CATID_TestPlugins));
    EXPECT_EQ(UnRegisterClassImplCategories(CLSID_TestPlain, &CATID_TestPlugins, 1), S_OK);
    EXPECT_FALSE(ClassImplementsCategory(CLSID_TestPlain, CATID_TestPlugins));
    EXPECT_EQ(RegisterCategory(CATID_TestPlugins, "Test plug-ins"), S_OK);
    reg::HKEY key = nullptr;
    std::string path = "Component Categories\\" + platform::GuidToString(CATID_TestPlugins);
    ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, path.c_str(), 0, reg::KEY_READ, &key), ERROR_SUCCESS);
    reg::RegCloseKey(key);
    ASSERT_EQ(lib.Call("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(ClassImplementsCategory(CLSID_TestAdder, CATID_TestPlugins));
}

TEST(Com, ErrorsOfBrokenRegistrations)
{
    TempRegistry temp;
    // Writes a class's InprocServer32 value by hand, so that each kind of broken registration can
    // be staged without a server's cooperation.
    auto setServer = [](const CLSID& clsid, const std::string& file) {
        reg::HKEY key = nullptr;
        std::string path = "CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32";
        reg::RegCreateKeyEx(reg::HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, reg::KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
        // The size includes the terminating null, which is part of REG_SZ data.
        reg::RegSetValueEx(key, nullptr, 0, reg::REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                           static_cast<DWORD>(file.size() + 1));
        reg::RegCloseKey(key);
    };
    ComPtr<ITestAdder> adder;
    setServer(CLSID_TestAdder, "/no/such/library.so");
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, adder), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    // A library that is no server.
    setServer(CLSID_TestAdder, ModulePath(reinterpret_cast<const void*>(&reg::RegOpenKeyEx)));
    // ModulePath yields the file containing the registry function: it loads, but exports no
    // DllGetClassObject.
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, adder), CO_E_ERRORINDLL);
    // A server asked for a class it does not serve.
    const CLSID other{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    setServer(other, TestEnv("TEST_COMPONENT"));
    // The key exists and the library loads, so the refusal comes from the server's own class table
    // and not from the registry lookup.
    EXPECT_EQ(CoCreateInstance(other, adder), CLASS_E_CLASSNOTAVAILABLE);
    // Windows-style registration: backslashes and a drive.
    std::string windows = std::string("C:") + TestEnv("TEST_COMPONENT");
    // A component at /opt/x.so would be registered as C:\opt\x.so, which the runtime has to map
    // back to the real file.
    for (auto& c : windows)
        if (c == '/') c = '\\';
    setServer(CLSID_TestPlain, windows);
    EXPECT_EQ(CoCreateInstance(CLSID_TestPlain, adder), S_OK);
    adder.Reset();

    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString("{6A1F3C21-7B2D-4E11-9A01-102233445510}", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestAdder);
    // Among the rejected forms are one without braces, one whose last group has 11 digits instead
    // of 12, and one starting with Z, which is no hex digit.
    for (const char* bad : {"", "6A1F3C21-7B2D-4E11-9A01-102233445510", "{6A1F3C21-7B2D-4E11-9A01-10223344551}",
                            "{ZA1F3C21-7B2D-4E11-9A01-102233445510}"})
        EXPECT_EQ(CLSIDFromString(bad, &clsid), CO_E_CLASSSTRING) << bad;
    // A backslash separates registry keys, so this text would name a nested key and not a ProgID.
    EXPECT_EQ(CLSIDFromProgID("A\\B", &clsid), CO_E_CLASSSTRING);
}

TEST(Com, UnregisteringLeavesAProgIdNowOwnedByAnotherClass)
{
    TempRegistry temp;
    Library lib;
    ASSERT_EQ(lib.Call("DllRegisterServer"), S_OK);
    const CLSID other{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 5}};
    std::string text = platform::GuidToString(other);
    reg::HKEY key = nullptr;
    // Only the version-independent ProgID is handed to the other class. Unregistering must
    // therefore keep that key, yet still remove the versioned one, which points at the adder as
    // before.
    reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, "Tolvane.TestAdder\\CLSID", 0, reg::KEY_ALL_ACCESS, &key);
    reg::RegSetValueEx(key, nullptr, 0, reg::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    reg::RegCloseKey(key);
    ASSERT_EQ(lib.Call("DllUnregisterServer"), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Tolvane.TestAdder", &clsid), S_OK);
    EXPECT_EQ(clsid, other);
    EXPECT_EQ(CLSIDFromProgID("Tolvane.TestAdder.1", &clsid), CO_E_CLASSSTRING);
}

TEST(Com, ErrorInformationIsPerThreadAndTakenOnce)
{
    EXPECT_EQ(ReportError("Maker.Thing.1", "went wrong", CLSID_TestAdder, E_FAIL), E_FAIL);
    // Runs while this thread's record is still waiting, so S_FALSE shows separate slots and not a
    // record already taken.
    std::thread other([] {
        ComPtr<IErrorInfo> none;
        EXPECT_EQ(GetErrorInfo(0, none.ReleaseAndGetAddressOf()), S_FALSE);
        EXPECT_FALSE(none);
    });
    other.join();
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
    std::string source, description;
    GUID guid{};
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetGUID(&guid);
    EXPECT_EQ(source, "Maker.Thing.1");
    EXPECT_EQ(description, "went wrong");
    EXPECT_EQ(guid, CLSID_TestAdder);
    EXPECT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_FALSE);

    // A newer record replaces the older; null clears.
    ReportError("", "first", GUID_NULL, E_FAIL);
    // There is one slot and no queue: "first" is dropped, not returned by a later call.
    ReportError("", "second", GUID_NULL, E_FAIL);
    ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
    info->GetDescription(&description);
    EXPECT_EQ(description, "second");
    ReportError("", "third", GUID_NULL, E_FAIL);
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_FALSE);
}

TEST(Com, VariantEnumeratorWalksItsOwnCopy)
{
    std::vector<VARIANT> items{VARIANT::I2(1), VARIANT::Bstr("two"), VARIANT::I4(3)};
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(CreateVariantEnumerator(items, unknown.ReleaseAndGetAddressOf()), S_OK);
    // Emptying the source shows that the enumerator walks its own items.
    items.clear();
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(unknown.As(walk), S_OK);

    VARIANT got[4];
    // A value no call here would store, so a Next that failed to write the count would show.
    ULONG fetched = 99;
    EXPECT_EQ(walk->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].vt, VT_I2);
    EXPECT_EQ(got[0].iVal, 1);
    // Cloned at position 1. The original then reads "two" and 3 and reaches the end, while the
    // clone can still skip "two" and read 3.
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(walk->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(walk->Next(4, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].bstrVal, "two");
    EXPECT_EQ(got[1].lVal, 3);
    EXPECT_EQ(walk->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The clone kept its own place.
    EXPECT_EQ(clone->Skip(1), S_OK);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].lVal, 3);
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    EXPECT_EQ(clone->Reset(), S_OK);
    // A null fetched is accepted for a single item only, as the caller could not learn how many of
    // several were filled. Three items remain after Reset, so the count is not the cause.
    EXPECT_EQ(clone->Next(2, got, nullptr), E_INVALIDARG);
}

TEST(Com, TaskAllocatorGivesMemoryEvenForNoBytes)
{
    void* none = CoTaskMemAlloc(0);
    EXPECT_NE(none, nullptr);
    CoTaskMemFree(none);
    auto* bytes = static_cast<uint8_t*>(CoTaskMemAlloc(16));
    ASSERT_NE(bytes, nullptr);
    bytes[15] = 1;
    CoTaskMemFree(bytes);
    // Freeing null does nothing.
    CoTaskMemFree(nullptr);
}

TEST(Com, ErrorInformationTravelsWithTheFailureAndStaysOnItsThread)
{
    ComPtr<IErrorInfo> info = MakeErrorInfo("Kit.Module.Proc", "It broke", "kit.hlp", 42);
    ASSERT_TRUE(info);
    SetErrorInfo(0, info.Get());
    // A non-null marker that is never dereferenced; finding null afterwards proves that
    // GetErrorInfo writes its out-argument even when it returns S_FALSE.
    IErrorInfo* other = reinterpret_cast<IErrorInfo*>(1);
    std::thread([&] { EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE); }).join();
    EXPECT_EQ(other, nullptr);

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    EXPECT_EQ(taken, info.Get());
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE) << "taking the record clears it";

    try {
        throw _com_error(E_FAIL, taken); // takes over the reference GetErrorInfo handed out
    } catch (const _com_error& e) {
        // The copy holds a reference of its own to the same record, so its fields stay readable
        // independently of the caught exception.
        _com_error copy = e;
        EXPECT_EQ(copy.Error(), E_FAIL);
        EXPECT_EQ(copy.Source(), "Kit.Module.Proc");
        EXPECT_EQ(copy.Description(), "It broke");
        EXPECT_EQ(copy.HelpFile(), "kit.hlp");
        EXPECT_EQ(copy.HelpContext(), 42u);
        EXPECT_STREQ(copy.what(), "It broke");
    }
    // Without a record Description is empty, and what() falls back to a fixed text.
    _com_error bare(E_ABORT);
    EXPECT_EQ(bare.ErrorInfo(), nullptr);
    EXPECT_EQ(bare.Description(), "");
    EXPECT_STREQ(bare.what(), "COM error");

    try {
        RaiseComError(E_INVALIDARG, "Src", "Desc");
        FAIL();
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_INVALIDARG);
        EXPECT_EQ(e.Source(), "Src");
        EXPECT_EQ(e.Description(), "Desc");
    }
}

namespace {
// Leaves an error record on each failure but vouches for it only on ITestAdder, so one object
// serves both branches of _com_issue_errorex.
class CFailing : public ComObject<ITestAdder, ISupportErrorInfo> {
public:
    HRESULT Add(int32_t, int32_t, int32_t*) override
    {
        // The temporary ComPtr releases its reference at the end of this statement; the slot's own
        // reference keeps the record alive for the caller.
        SetErrorInfo(0, MakeErrorInfo("Failing.Add", "cannot add").Get());
        return E_FAIL;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return iid == ITestAdder::kIID ? S_OK : S_FALSE;
    }
};
} // namespace

TEST(Com, IssueErrorExTakesTheRecordOnlyFromObjectsThatLeaveOne)
{
    ComPtr<ITestAdder> adder;
    ASSERT_EQ(CreateComObject<CFailing>(ITestAdder::kIID, adder.OutPtr()), S_OK);
    int32_t sum = 0;
    HRESULT hr = adder->Add(1, 2, &sum);
    try {
        _com_issue_errorex(hr, adder.Get(), ITestAdder::kIID);
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_FAIL);
        EXPECT_EQ(e.Description(), "cannot add");
    }
    // Fails again to fill the slot anew, since the first throw took the earlier record.
    hr = adder->Add(1, 2, &sum);
    try {
        _com_issue_errorex(hr, adder.Get(), IID_IClassFactory);
    } catch (const _com_error& e) {
        EXPECT_EQ(e.ErrorInfo(), nullptr) << "the object leaves nothing for that interface";
    }
    // The record was not taken by the second throw, so it is cleared here before other tests run
    // on this thread.
    SetErrorInfo(0, nullptr);
}

namespace {

struct IProbe : IUnknown {
    static constexpr GUID kIID{0x5A0E1B2C, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 0x01}};
    virtual int Value() = 0;
};

// Refuses construction when told to, the way a class whose data cannot be read does.
class Refusing : public ComObject<IProbe> {
public:
    // Both are static because a refused object is already gone when the test looks. outcome must
    // be set before creation and keeps its value, so a test that sets a failure has to restore
    // S_OK.
    static inline int alive = 0;
    static inline HRESULT outcome = S_OK;
    Refusing() { ++alive; }
    ~Refusing() override { --alive; }
    // Not an override: CreateComObject detects it at compile time by name, so renaming it or
    // making it inaccessible would silently skip the step.
    HRESULT FinalConstruct() { return outcome; }
    int Value() override { return 7; }
};

// Run succeeds once and fails afterwards, which lets a test see that OleRun passes on the object's
// result each time.
class Runnable : public ComObject<IRunnableObject> {
public:
    int runs = 0;
    HRESULT Run(void*) override { return ++runs == 1 ? S_OK : E_FAIL; }
    BOOL IsRunning() override { return runs > 0; }
};

} // namespace

TEST(Com, FinalConstructRefusesCreationAndDestroysTheHalfMadeObject)
{
    ComPtr<IProbe> probe;
    Refusing::outcome = E_FAIL;
    EXPECT_EQ(CreateComObject<Refusing>(IProbe::kIID, probe.OutPtr()), E_FAIL);
    EXPECT_FALSE(probe);
    // The refused object held one reference; releasing it brought the count to 0 and ran the
    // destructor.
    EXPECT_EQ(Refusing::alive, 0);
    Refusing::outcome = S_OK;
    ASSERT_EQ(CreateComObject<Refusing>(IProbe::kIID, probe.OutPtr()), S_OK);
    EXPECT_EQ(probe->Value(), 7);
    probe.Reset();
    EXPECT_EQ(Refusing::alive, 0);
}

TEST(Com, OleRunStartsRunnableObjectsAndAcceptsOthers)
{
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
    ComPtr<IRunnableObject> runnable;
    ASSERT_EQ(CreateComObject<Runnable>(IRunnableObject::kIID, runnable.OutPtr()), S_OK);
    EXPECT_EQ(OleRun(runnable.Get()), S_OK);
    EXPECT_TRUE(runnable->IsRunning());
    EXPECT_EQ(OleRun(runnable.Get()), E_FAIL); // the object's own answer comes back
    ComPtr<IProbe> plain;
    ASSERT_EQ(CreateComObject<Refusing>(IProbe::kIID, plain.OutPtr()), S_OK);
    // Refusing does not answer IRunnableObject, so it counts as already running.
    EXPECT_EQ(OleRun(plain.Get()), S_OK);
}
