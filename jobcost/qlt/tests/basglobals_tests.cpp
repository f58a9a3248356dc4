// The connection state: its setter rules, finding the request processor, choosing the company
// file and one communications test against the request-processor service.
#include "cmake/TestEnv.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qlt/basGlobals.h"
#include "jobcost/qlt/tests/CommandsTestSupport.h"
#include "platform/qbxmlrp/qbxmlrp.h"

namespace qlt::testing {
namespace {

using platform::com::ComPtr;

// These tests drive basGlobals with no main window. The ConnectionState tests need no running
// service: they check the setters, look up the request processor in a temporary registry and
// answer the company-file dialog from a script. The SdkCommsTest tests register the processor, aim
// it at a service socket and call TestSdkComms with the service running or not. State is often
// given an unlikely value first, so that a test can tell a field that was written from one left
// alone.
TEST(ConnectionState, QbXmlExistsAndTheIgnoreLock)
{
    // The setter can clear AlwaysCheckQbComm but does not set it: true stays true only when the
    // processor exists, and false stays false even when it does.
    struct Case {
        bool alwaysBefore, exists, alwaysAfter;
    } cases[] = {{true, false, false}, {false, false, false}, {true, true, true}, {false, true, false}};
    for (const Case& c : cases) {
        basGlobals g;
        g.AlwaysCheckQbComm = c.alwaysBefore;
        g.QbXmlExists(c.exists);
        EXPECT_EQ(g.QbXmlExists(), c.exists);
        EXPECT_EQ(g.AlwaysCheckQbComm, c.alwaysAfter) << c.alwaysBefore << " " << c.exists;
    }

    // The flag and its lock are separate. Each setter returns the value in force after the call,
    // so writing false under the lock gives back true, and the flag can be cleared only once the
    // lock is off.
    basGlobals g;
    EXPECT_FALSE(g.IgnoreQbXmlClick());
    EXPECT_TRUE(g.IgnoreQbXmlClick(true));
    EXPECT_TRUE(g.IgnoreQbXmlClickLocked(true));
    EXPECT_TRUE(g.IgnoreQbXmlClick(false)) << "a write under the lock returns the old value";
    EXPECT_TRUE(g.IgnoreQbXmlClick());
    EXPECT_FALSE(g.IgnoreQbXmlClickLocked(false));
    EXPECT_FALSE(g.IgnoreQbXmlClick(false));
    EXPECT_FALSE(g.IgnoreQbXmlClickLocked());
}

TEST(ConnectionState, CreateQbXmlObject)
{
    // A registry of its own makes sure that the processor starts out unregistered, whatever the
    // machine has installed.
    TempRegistry registry;
    basGlobals g;
    g.MyErr = qbxmlkit::NewMyErr();

    g.AlwaysCheckQbComm = true;
    EXPECT_FALSE(g.CreateQbXmlObject()) << "not registered";
    EXPECT_FALSE(g.QbXmlExists());
    EXPECT_FALSE(g.AlwaysCheckQbComm);
    EXPECT_EQ(g.MyErr->Number(), 0) << "an unregistered processor is not an error";
    EXPECT_EQ(g.MyErr->Source(), "");

    // The same object is asked again after registration, which shows that the earlier failure is
    // not remembered.
    ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", TestEnv("QBXMLRP_LIBRARY")}), 0);
    EXPECT_TRUE(g.CreateQbXmlObject());
    EXPECT_TRUE(g.QbXmlExists());
    EXPECT_EQ(g.MyErr->Number(), 0);

    // Registered, but its library is gone: recorded, never shown.
    CLSID clsid{};
    ASSERT_EQ(platform::com::CLSIDFromProgID(platform::qbxmlrp::kRequestProcessorProgId, &clsid), S_OK);
    using namespace platform::registry;
    // The library path is the unnamed default value of this key, so overwriting it keeps the
    // ProgID lookup working while loading the library fails.
    const std::string key = "CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32";
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    const std::string missing = registry.Folder() + "/gone/libQbXmlRP.so";
    // The size counts the terminating null, as REG_SZ data requires.
    RegSetValueEx(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                  static_cast<DWORD>(missing.size() + 1));
    RegCloseKey(opened);

    // MyErr is left empty here, so the failure path has to cope with having nowhere to record the
    // error.
    basGlobals withoutRecord;
    EXPECT_FALSE(withoutRecord.CreateQbXmlObject()) << "no error object yet: nothing is recorded";
    EXPECT_FALSE(g.CreateQbXmlObject());
    EXPECT_FALSE(g.QbXmlExists());
    EXPECT_NE(g.MyErr->Number(), 0);
    EXPECT_EQ(g.MyErr->Source(), kCreateQbXmlObjectSource);
    EXPECT_NE(g.MyErr->Description(), "");
}

TEST(ConnectionState, ChooseCompanyFile)
{
    // "*_*" marks that no file is chosen yet. With no default path the marker itself is passed as
    // the start folder, as the fourth case shows, but it does not appear as the file name.
    struct Case {
        const char* path;
        const char* title;
        std::optional<std::string> defaultPath;
        const char* answer; // "" cancels
        // What the dialog was given, and what the state and result are after it.
        const char* offeredFolder;
        const char* offeredName;
        const char* pathAfter;
        const char* titleAfter;
    } cases[] = {
        // Nothing chosen yet: starts at the default folder, never offers the marker as a name; a
        // cancel keeps the marker rather than storing the folder as the company file.
        {"*_*", "*_*", "/qb/", "", "/qb/", "", "*_*", ""},
        {"*_*", "*_*", "/qb/", "/books/Shop.qbw", "/qb/", "", "/books/Shop.qbw", "Shop.qbw"},
        {"", "", std::nullopt, "", "", "", "", ""},
        {"*_*", "*_*", std::nullopt, "", "*_*", "", "*_*", ""},
        // A file chosen before: the dialog starts there, and a cancel keeps it.
        {"/books/Old.qbw", "Old.qbw", "/qb/", "", "/books/Old.qbw", "Old.qbw", "/books/Old.qbw", "Old.qbw"},
        {"/books/Old.qbw", "Old.qbw", "/qb/", "/books/New.qbw", "/books/Old.qbw", "Old.qbw", "/books/New.qbw",
         "New.qbw"},
    };
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        ScopedDialogs scoped(dialogs);
        // One answer for each case; an empty one makes the scripted dialog return as cancelled.
        dialogs.answers = {c.answer};
        basGlobals g;
        g.CompanyFilePath = c.path;
        g.CompanyFileTitle = c.title;
        // Only the addresses matter: they serve as two different handles, so the check on owner
        // can tell which one was passed on.
        int form = 0, owner = 0;
        const std::string result = g.ChooseCompanyFile({1, 2, 3, 4}, &form, &owner, c.defaultPath);
        ASSERT_EQ(dialogs.asked.size(), 1u);
        const OpenFileName& asked = dialogs.asked[0];
        SCOPED_TRACE(std::string(c.path) + " -> " + c.answer);
        // The name is cut at its first null and then stripped of trailing blanks. When nothing but
        // blanks is left, npos + 1 wraps to 0 and the result is empty.
        EXPECT_EQ(asked.initialDir, c.offeredFolder);
        EXPECT_EQ(TextBeforeNull(asked.file).substr(0, TextBeforeNull(asked.file).find_last_not_of(' ') + 1),
                  c.offeredName);
        EXPECT_EQ(asked.owner, &owner) << "the owner handle wins over the calling form";
        EXPECT_NE(asked.filter.find("*.qbw"), std::string::npos);
        EXPECT_EQ(g.CompanyFilePath, c.pathAfter);
        EXPECT_EQ(g.CompanyFileTitle, c.titleAfter);
        // The result is the title and not the path, so a cancel with nothing chosen returns ""
        // while the path still holds the marker.
        EXPECT_EQ(result, c.titleAfter);
    }
}

// SetUp makes a company file and selects it but does not start the service. Each test starts it in
// the state it needs, or leaves it off.
class SdkCommsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", TestEnv("QBXMLRP_LIBRARY")}), 0);
        ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);
        service.MakeCompany(service.company);
        g.MyErr = qbxmlkit::NewMyErr();
        g.CompanyFilePath = service.company;
    }
    void TearDown() override { ::unsetenv("TOLVANE_QBXMLRP_SOCKET"); }
    TempRegistry registry;
    qbxmlrptest::RunningService service{TestEnv("QBXMLRPD")};
    basGlobals g;
};

TEST_F(SdkCommsTest, StatusOfOneSession)
{
    ASSERT_TRUE(service.Start());
    // The 5 is there to be overwritten: it shows that the status is set anew even when the test
    // succeeds.
    g.LastResponseStatus = 5;
    EXPECT_TRUE(g.TestSdkComms());
    EXPECT_TRUE(g.QbCommsOk);
    EXPECT_EQ(g.LastResponseStatus, qbxmlkit::RSUnknown) << "a session that began leaves the starting value";
    EXPECT_EQ(service.Statistics().substr(0, 3), "1 1") << "the connection was opened and closed";

    // An empty second argument makes a company file that refuses the log-in. The service keeps
    // running, so the change of path alone turns success into failure.
    const std::string ungranted = service.Folder() + "/Ungranted.qbw";
    service.MakeCompany(ungranted, "");
    g.CompanyFilePath = ungranted;
    EXPECT_FALSE(g.TestSdkComms());
    EXPECT_FALSE(g.QbCommsOk);
    EXPECT_EQ(g.LastResponseStatus, qbxmlkit::RSCantLogin);
}

TEST_F(SdkCommsTest, AnotherCompanyFileOpen)
{
    const std::string other = service.Folder() + "/Other.qbw";
    service.MakeCompany(other);
    // The service starts with the other file open while the state still asks for its own, so the
    // session is refused for a mismatch and not for a failed log-in.
    ASSERT_TRUE(service.Start(other));
    g.QbCommsOk = true;
    EXPECT_FALSE(g.TestSdkComms());
    EXPECT_FALSE(g.QbCommsOk);
    EXPECT_EQ(g.LastResponseStatus, qbxmlkit::RSCoNameMismatch);
}

TEST_F(SdkCommsTest, KitErrorsLeaveTheStateAsItWas)
{
    // No service answers: the kit raises, and the caller sees it.
    g.QbCommsOk = true;
    // Both fields get values that a finished test would replace, so finding them unchanged shows
    // that the exception left before either was written.
    g.LastResponseStatus = 77;
    EXPECT_THROW(g.TestSdkComms(), _com_error);
    EXPECT_TRUE(g.QbCommsOk);
    EXPECT_EQ(g.LastResponseStatus, 77);
    EXPECT_NE(g.MyErr->Number(), 0) << "the kit recorded the failure in the shared error object";
}

} // namespace
} // namespace qlt::testing
