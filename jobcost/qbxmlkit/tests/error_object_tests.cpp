// The shared error object and its log, the trace writer, the client classes and their registration.
#include "GoldenFiles.h"
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/KitClasses.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "platform/registry/tests/TempRegistry.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace qbxmlkit;

// Declared by hand with C linkage so the unmangled names link; the registration test calls both
// directly, with no registration tool in between.
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

// Returns only the nine permission bits, and 0 when the path cannot be read, so a missing file
// fails a comparison with 0600 or 0700 instead of passing unnoticed.
unsigned Mode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Counts the entries of the Linux descriptor folder. The total includes "." and ".." and the
// descriptor opendir itself holds, so only the difference between two calls means anything.
int OpenFiles()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

_com_error MakeError(HRESULT hr, const std::string& source, const std::string& description,
                     const std::string& helpFile = {}, DWORD helpContext = 0)
{
    // Detach gives up the reference without releasing it, so the _com_error owns the error info
    // from here on.
    return _com_error(hr, platform::com::MakeErrorInfo(source, description, helpFile, helpContext).Detach());
}

// The thread's application folder for one test.
class AppFolder {
public:
    // The destructor sets an empty folder instead of restoring the earlier one, so these objects
    // must not be nested. Declare one after the TempFolder it points into, so that the setting is
    // gone before the directory is.
    explicit AppFolder(const std::string& folder) { GlobalAppPath(folder); }
    ~AppFolder() { GlobalAppPath(std::string()); }
};

} // namespace

// The base is 0x80040000 and 20000 is 0x4E20, so K = 1 gives 0x80044E21. K has gaps, and PARING
// and TOO_MANY_OPEN_TRACE_FILES share K = 20 (0x80044E34), so a handler cannot tell those two
// apart by number alone.
TEST(ErrorNumbers, AreTheObjectErrorBasePlus20000AndK)
{
    struct {
        ERROR_NUMBER number;
        uint32_t value;
    } table[] = {{COMPANY_FILE_NOT_FOUND, 0x80044E21},
                 {QLT_XML_PROCESSOR_IMPROPERLY_INITIONALIZED, 0x80044E22},
                 {MISMATCH, 0x80044E23},
                 {COMPANY_FILE_PATH_IMPROPERLY_INITIALIZED, 0x80044E24},
                 {JOB_STATUS, 0x80044E25},
                 {TYPE_ACCOUNT, 0x80044E26},
                 {TYPE_AMOUNT, 0x80044E27},
                 {TYPE_BOOL, 0x80044E28},
                 {TYPE_DATE, 0x80044E29},
                 {TYPE_DATETIME, 0x80044E2A},
                 {TYPE_INT, 0x80044E2B},
                 {TYPE_PRICE, 0x80044E2C},
                 {TYPE_QUNANTITY, 0x80044E2D},
                 {TYPE_TIME_INTERVAL, 0x80044E2E},
                 {TYPE_ID, 0x80044E2F},
                 {TYPE_STRING, 0x80044E30},
                 {TYPE_WAGE, 0x80044E31},
                 {PARING, 0x80044E34},
                 {TOO_MANY_OPEN_TRACE_FILES, 0x80044E34},
                 {CANT_ADD_TO_QB_ITEM, 0x80044E36},
                 {CANT_ADD_TO_QB_CUSTOMER, 0x80044E37},
                 {CANT_ADD_TO_QB_JOB, 0x80044E38},
                 {CANT_ADD_TO_QB_ESTIMATE, 0x80044E39},
                 {CANT_ADD_TO_QB_INVOICE, 0x80044E3A},
                 {CANT_ADD_TO_QB_ACCOUNT, 0x80044E3B}};
    // The values have the top bit set and are negative as signed 32-bit numbers; the cast lets
    // them be compared with the hexadecimal column.
    for (auto& row : table) EXPECT_EQ(static_cast<uint32_t>(row.number), row.value);
}

TEST(MyErr, RaiseRecordsThenRaisesAndSetErrorInfoStartsFromEmpty)
{
    ComPtr<IclsMyErr> err = NewMyErr();
    EXPECT_FALSE(Catch([&] { err->Raise(); }).thrown) << "nothing recorded, nothing raised";

    // A null error pointer means the fields come from the remaining arguments.
    Thrown t = Catch([&] { err->Raise(nullptr, TYPE_STRING, "Kit.Proc", "too long"); });
    EXPECT_EQ(t.number, TYPE_STRING);
    EXPECT_EQ(t.source, "Kit.Proc");
    EXPECT_EQ(t.description, "too long");

    // Fields not given keep what the record holds; raising does not clear it.
    t = Catch([&] { err->Raise(nullptr, TYPE_DATE, std::nullopt, std::nullopt, "kit.hlp", "7", 3); });
    EXPECT_EQ(t.number, TYPE_DATE);
    EXPECT_EQ(t.source, "Kit.Proc");
    // The description was recorded by the first Raise; the second passed nullopt for it and so
    // left it alone.
    EXPECT_EQ(err->Description(), "too long");
    EXPECT_EQ(err->HelpFile(), "kit.hlp");
    EXPECT_EQ(err->HelpContext(), "7");
    EXPECT_EQ(err->LastDllError(), 3);

    // An error object is copied with its own source, and raised again unchanged.
    _com_error caught = MakeError(static_cast<HRESULT>(0x800A000Du), "QLTConverter.ReadCrewCodes", "Type mismatch",
                                  "help.chm", 12);
    t = Catch([&] { err->Raise(&caught); });
    // A code of the form 0x800Annnn is reduced to its low 16 bits: 0x800A000D is recorded and
    // raised as 13.
    EXPECT_EQ(t.number, 13);
    EXPECT_EQ(t.source, "QLTConverter.ReadCrewCodes");
    EXPECT_EQ(t.description, "Type mismatch");
    EXPECT_EQ(err->HelpFile(), "help.chm");
    // The numeric help context 12 is held as text.
    EXPECT_EQ(err->HelpContext(), "12");
    // Copying an error object replaces the whole record, so the 3 left by the earlier Raise is
    // gone.
    EXPECT_EQ(err->LastDllError(), 0);

    // Unlike Raise, SetErrorInfo blanks each field that is not given, so nothing of the type
    // mismatch recorded above may show through.
    err->SetErrorInfo(TYPE_ACCOUNT);
    EXPECT_EQ(err->Number(), TYPE_ACCOUNT);
    EXPECT_EQ(err->Source(), "");
    EXPECT_EQ(err->Description(), "");
    EXPECT_EQ(err->HelpFile(), "");
    EXPECT_EQ(err->HelpContext(), "");

    // A source passed explicitly wins over the one inside the error object, while the number is
    // still taken from that object.
    err->SetError(caught, "QbXmlKit.basValidations.CheckAMTTYPE");
    EXPECT_EQ(err->Source(), "QbXmlKit.basValidations.CheckAMTTYPE");
    EXPECT_EQ(err->Number(), 13);
    // Clearing brings the number back to 0, which is the state in which Raise without arguments
    // does nothing.
    err->Clear();
    EXPECT_EQ(err->Number(), 0);
    EXPECT_FALSE(Catch([&] { err->Raise(); }).thrown);
}

TEST(MyErr, LogErrorAppendsEntriesUnderTheApplicationFolder)
{
    TempFolder temp;
    // Both entries carry this time, which lets the whole file be compared. Hour 14 is printed on
    // the twelve-hour clock as 02 PM.
    FixedClock clock({2024, 3, 5, 14, 7, 9});
    ComPtr<IclsMyErr> err = NewMyErr();
    // A folder written the Windows way is made a path here.
    std::string windowsForm = temp.Path();
    std::replace(windowsForm.begin(), windowsForm.end(), '/', '\\');
    // The drive letter is dropped and the backslashes turned, so this names Quillet below the
    // temporary folder. Neither Quillet nor Logs exists yet; writing the log has to create them.
    AppFolder folder("C:" + windowsForm + "\\Quillet");

    err->SetErrorInfo(JOB_STATUS, "QbXmlKit.basValidations.CheckJobStatus", "bad status");
    // Without an argument the recorded error is logged; with one, as below, that error is first
    // taken into the record.
    err->LogError();
    _com_error other = MakeError(E_FAIL, "Other.Source", "second\r\nline");
    err->LogError(&other);

    const std::string log = temp.Path() + "/Quillet/Logs/ErrorLog.txt";
    // Numbers are logged as signed decimals: JOB_STATUS, 0x80044E25, becomes -2147201499. E_FAIL
    // stays whole as -2147467259, since it lacks the 0x800A prefix. Only the first line of a
    // description gets a tab; a line break inside it is written as it stands.
    EXPECT_EQ(ReadFile(log), "Error Date: Tue Mar 05, 2024  02:07:09 PM\r\n"
                             "\terror number: -2147201499\r\n"
                             "\terror source: QbXmlKit.basValidations.CheckJobStatus\r\n"
                             "\terror description: \r\n"
                             "\tbad status\r\n"
                             "\r\n"
                             "Error Date: Tue Mar 05, 2024  02:07:09 PM\r\n"
                             "\terror number: -2147467259\r\n"
                             "\terror source: Other.Source\r\n"
                             "\terror description: \r\n"
                             "\tsecond\r\nline\r\n"
                             "\r\n");
    EXPECT_EQ(Mode(log), 0600u);
    EXPECT_EQ(Mode(temp.Path() + "/Quillet/Logs"), 0700u);
    EXPECT_EQ(err->Source(), "Other.Source") << "the logged error is recorded";
}

TEST(MyErr, WithoutAFolderTheLogGoesToThePerUserDataFolder)
{
    TempFolder temp;
    const char* old = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer getenv returned; afterwards
    // that pointer is only tested for null.
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", temp.Path().c_str(), 1);
    // An empty application folder is what selects the per-user location.
    GlobalAppPath(std::string());
    ComPtr<IclsMyErr> err = NewMyErr();
    err->SetErrorInfo(TYPE_BOOL, "S", "D");
    err->LogError();
    // The clock is not fixed here, so the test searches for one part of the entry instead of
    // comparing the file. TYPE_BOOL, 0x80044E28, is -2147201496.
    EXPECT_NE(ReadFile(temp.Path() + "/tolvane/Quillet/Logs/ErrorLog.txt").find("error number: -2147201496"),
              std::string::npos);
    // The environment belongs to the whole process, so later tests would see a leftover value.
    // Unset and empty are different states, hence the two branches.
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(MyErr, AnUnwritableLogLosesTheEntryNeverTheError)
{
    TempFolder temp;
    std::ofstream(temp.Path() + "/plainfile") << "x";
    // A regular file in the path makes creating Logs fail even for root, which removing write
    // permission would not do.
    AppFolder folder(temp.Path() + "/plainfile"); // a file where the folder should be
    ComPtr<IclsMyErr> err = NewMyErr();
    _com_error failure = MakeError(TYPE_PRICE, "QbXmlKit.basValidations.CheckPRICETYPE", "refused");
    EXPECT_FALSE(Catch([&] { err->LogError(&failure); }).thrown);
    // Raise without arguments still finds the error, so LogError must record it even when the
    // entry cannot be written.
    Thrown t = Catch([&] { err->Raise(); });
    EXPECT_EQ(t.number, TYPE_PRICE);
    EXPECT_EQ(t.source, "QbXmlKit.basValidations.CheckPRICETYPE");
}

TEST(Trace, OneFileOpenAtATimeClosedWhenDoneOrReleased)
{
    TempFolder temp;
    const std::string file = temp.Path() + "/trace.txt";
    ComPtr<IclsTrace> trace;
    // The null output pointer must be refused before anything is written through it.
    ASSERT_EQ(detail::clsTraceFactory(platform::com::IID_IClassFactory, nullptr), E_POINTER);
    {
        // The factory is released at the end of this block, so the trace object has to live on
        // without it.
        ComPtr<platform::com::IClassFactory> factory;
        ASSERT_EQ(detail::clsTraceFactory(platform::com::IID_IClassFactory, factory.OutPtr()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IclsTrace::kIID, trace.OutPtr()), S_OK);
    }
    // The last argument says whether the caller is done: true closes the file after the write,
    // false leaves it open in the object.
    EXPECT_TRUE(trace->Trace("to debug", eOutToDebug, file, eAppend, false));
    EXPECT_FALSE(std::filesystem::exists(file)) << "the debug stream writes nothing";
    // An unknown stream type is reported by the return value, not by an error.
    EXPECT_FALSE(trace->Trace("x", static_cast<eudOutStreamStype>(7), file, eAppend, true));

    EXPECT_TRUE(trace->Trace("one", eOutToFile, file, eAppend, true));
    EXPECT_TRUE(trace->Trace("two", eOutToFile, file, eAppend, true));
    EXPECT_EQ(ReadFile(file), "one\r\ntwo\r\n");
    EXPECT_TRUE(trace->Trace("fresh", eOutToFile, file, eOverWrite, true));
    EXPECT_EQ(ReadFile(file), "fresh\r\n");
    EXPECT_EQ(Mode(file), 0600u);

    // Taken before the file is held open, as the baseline for the check after the release.
    int before = OpenFiles();
    EXPECT_TRUE(trace->Trace("kept open", eOutToFile, file, eAppend, false));
    // Refused although it names the same file, because the object still holds the one opened
    // above. The refused text must not reach the file, as the last read shows.
    Thrown t = Catch([&] { trace->Trace("second", eOutToFile, file, eAppend, true); });
    EXPECT_EQ(t.number, TOO_MANY_OPEN_TRACE_FILES);
    EXPECT_EQ(t.source, "clsTrace.FileOpen");
    EXPECT_EQ(t.description, "Cannot have more than one Trace file open at the same time.");
    trace.Reset();
    EXPECT_EQ(OpenFiles(), before) << "releasing the object closes its file";
    EXPECT_EQ(ReadFile(file), "fresh\r\nkept open\r\n");

    ComPtr<IclsTrace> another;
    ComPtr<platform::com::IClassFactory> factory;
    detail::clsTraceFactory(platform::com::IID_IClassFactory, factory.OutPtr());
    factory->CreateInstance(nullptr, IclsTrace::kIID, another.OutPtr());
    // The parent folder does not exist and is not created, so the open itself fails.
    t = Catch([&] { another->Trace("x", eOutToFile, temp.Path() + "/missing/trace.txt", eAppend, true); });
    EXPECT_EQ(t.number, errPathFileAccess);
    EXPECT_TRUE(another->Trace("after a failed open", eOutToFile, file, eAppend, true)) << "a failed open holds nothing";
}

TEST(KitServer, RegistersItsClassesUnderTheirProgIdsAndIds)
{
    // Must come before the registration and outlive the last lookup, so that the class entries go
    // to a temporary registry.
    TempRegistry registry;
    ASSERT_EQ(DllRegisterServer(), S_OK);
    struct {
        const char* progId;
        CLSID clsid;
    } classes[] = {{"QbXmlKit.clsMyErr", CLSID_clsMyErr},
                   {"QbXmlKit.clsTrace", CLSID_clsTrace},
                   {"QbXmlKit.clsAppPathAccess", CLSID_clsAppPathAccess},
                   {"QbXmlKit.clsXmlStringEscaping", CLSID_clsXmlStringEscaping},
                   {"QbXmlKit.QltXmlElement", CLSID_QltXmlElement},
                   {"QbXmlKit.QltXmlBuilder", CLSID_QltXmlBuilder},
                   {"QbXmlKit.QltXmlSdkWrapper", CLSID_QltXmlSdkWrapper},
                   {"QbXmlKit.QltXmlProcessor", CLSID_QltXmlProcessor}};
    for (auto& c : classes) {
        CLSID clsid{};
        EXPECT_EQ(platform::com::CLSIDFromProgID(c.progId, &clsid), S_OK) << c.progId;
        EXPECT_EQ(clsid, c.clsid) << c.progId;
    }
    // The loop compares registered ids with the same constants the kit uses, so a changed constant
    // would pass it. The literal text pins the ids that clients may have stored.
    EXPECT_EQ(platform::GuidToString(CLSID_clsMyErr), "{F1E13A1E-53B6-4491-8C2D-785F263B050C}");
    EXPECT_EQ(platform::GuidToString(IID__clsMyErr), "{290C9D73-8319-414F-B284-F02067672A2B}");

    ComPtr<IclsMyErr> err;
    ASSERT_EQ(platform::com::CoCreateInstance("QbXmlKit.clsMyErr", err), S_OK);
    err->Number(5);
    EXPECT_EQ(err->Number(), 5);

    ComPtr<IclsAppPathAccess> path;
    ASSERT_EQ(platform::com::CoCreateInstance("QbXmlKit.clsAppPathAccess", path), S_OK);
    path->Apppath("\\\\server\\share\\Quillet");
    // The property writes through to the thread's folder and keeps the Windows form unconverted;
    // the next two lines check the other direction.
    EXPECT_EQ(GlobalAppPath(), "\\\\server\\share\\Quillet");
    GlobalAppPath(std::string("/elsewhere"));
    EXPECT_EQ(path->Apppath(), "/elsewhere");
    GlobalAppPath(std::string());

    ComPtr<IclsXmlStringEscaping> escaping;
    ASSERT_EQ(platform::com::CoCreateInstance("QbXmlKit.clsXmlStringEscaping", escaping), S_OK);
    const std::string value = "Tom & Jerry's";
    EXPECT_EQ(escaping->XMLEscape(value), "Tom &amp; Jerry&apos;s");
    // Six characters of the escaped text are "Tom &a"; the started entity is dropped, which leaves
    // "Tom ".
    EXPECT_EQ(escaping->XMLEscape(value, 6), "Tom ") << "never a cut entity";
    // One level of escaping is removed per call, so the inner "&amp;" stays.
    EXPECT_EQ(escaping->XMLUnEscape("Tom &amp;amp; Jerry"), "Tom &amp; Jerry");
    EXPECT_EQ(value, "Tom & Jerry's");

    err.Reset();
    path.Reset();
    escaping.Reset();
    ComPtr<IQltXmlProcessor> entry;
    ASSERT_EQ(platform::com::CoCreateInstance("QbXmlKit.QltXmlProcessor", entry), S_OK)
        << "created without the accounting package's processor";
    ComPtr<IQltXmlBuilder> builder;
    ASSERT_EQ(platform::com::CoCreateInstance("QbXmlKit.QltXmlBuilder", builder), S_OK);
    EXPECT_EQ(platform::GuidToString(CLSID_QltXmlSdkWrapper), "{CBF121A7-A957-436C-8136-34C4692A102E}");
    entry.Reset();
    builder.Reset();
    GlobalAppPath(std::string());

    EXPECT_EQ(DllUnregisterServer(), S_OK);
    CLSID gone{};
    EXPECT_NE(platform::com::CLSIDFromProgID("QbXmlKit.clsMyErr", &gone), S_OK);
}
