// The accounting session wrapper and the entry object, against a scripted processor registered in
// a temporary registry.
#include "FakeProcessor.h"
#include "GoldenFiles.h"
#include "KitTestSupport.h"

#include "cmake/TestEnv.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "platform/registry/tests/TempRegistry.h"

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace qbxmlkit;

namespace {

// The top bit is set, so the cast gives a negative HRESULT and FAILED() is true for it. The
// wrapper passes the number through unchanged, which lets tests compare it with the number they
// catch.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040408u);

// A registry holding the scripted processor, an application folder and a fixed clock.
class Session : public ::testing::Test {
protected:
    // Fixture members are built before SetUp runs, so DllRegisterServer writes into the temporary
    // registry. Tests then queue answers in the script's begin, open, end and process lists, call
    // the wrapper, and read back what reached the processor from calls. A call that finds its list
    // empty succeeds.
    void SetUp() override
    {
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test.
        // RTLD_LOCAL keeps the library's symbols out of global lookup, so both functions are
        // fetched through the handle.
        m_library = ::dlopen(TestEnv("FAKE_PROCESSOR"), RTLD_NOW | RTLD_LOCAL);
        // A fatal failure in SetUp skips the test body but still runs TearDown, which is why
        // m_library starts as null and is tested before dlclose.
        ASSERT_NE(m_library, nullptr);
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(m_library, "DllRegisterServer"));
        auto script = reinterpret_cast<FakeScript* (*)()>(::dlsym(m_library, "FakeProcessorScript"));
        ASSERT_TRUE(reg && script);
        ASSERT_EQ(reg(), S_OK);
        m_script = script();
        // The script lives in the library, and dlclose need not unload that, so answers and calls
        // of an earlier test could still be there.
        m_script->Reset();
        GlobalAppPath(m_folder.Path());
        // The error object belongs to the thread, and gtest runs the tests on one thread, so an
        // earlier test's error would otherwise show up here.
        GlobalMyErr()->Clear();
    }
    void TearDown() override
    {
        // The folder path outlives the fixture, so it is emptied to keep the next test from
        // inheriting this one's folder.
        GlobalAppPath(std::string());
        // Wrappers are locals of the test body and are released before TearDown. One kept as a
        // fixture member would be destroyed only after the library is closed. m_script must not be
        // used after this point either.
        if (m_library) ::dlclose(m_library);
    }

    // Must match the path the kit builds below GlobalAppPath. The fixture does not create the
    // file, so its existence shows that the wrapper wrote a log.
    std::string LogPath() const { return m_folder.Path() + "/Logs/qbXmlErrors/qbXML-Error.txt"; }
    FakeScript& Script() { return *m_script; }
    // Sets only the company file. No connection or session is opened, so a test that needs a
    // ticket calls SessionBegin itself.
    ComPtr<IQltXmlSdkWrapper> OpenWrapper(const std::string& file = "/company/Sample.QBW")
    {
        ComPtr<IQltXmlSdkWrapper> w = NewQltXmlSdkWrapper();
        w->CompanyFilePath(file);
        return w;
    }

    TempRegistry m_registry;
    TempFolder m_folder;
    // Supplies the 2024-03-05 14:07:09 that the log test expects in both stamps of an entry.
    FixedClock m_clock{{2024, 3, 5, 14, 7, 9}};
    void* m_library = nullptr;
    FakeScript* m_script = nullptr;
};

} // namespace

TEST_F(Session, StartsWithItsNamesAndAnUnknownStatus)
{
    ComPtr<IQltXmlSdkWrapper> w = NewQltXmlSdkWrapper();
    EXPECT_EQ(w->appID(), "4991-85-");
    EXPECT_EQ(w->appName(), "Quillet");
    EXPECT_EQ(w->ResponseStatus(), RSUnknown);
    EXPECT_EQ(w->CoFilePathDefault(), "");
    EXPECT_EQ(w->SessionTicket(), "");
    EXPECT_EQ(w->QbxmlMajorVerion(), 13);
    EXPECT_EQ(w->QbxmlMinorVersion(), 0);
    // Both setters strip surrounding blanks, so later comparisons and calls see the bare text.
    w->appName("  Other  ");
    w->CompanyFilePath(" /a/b.QBW ");
    EXPECT_EQ(w->appName(), "Other");
    EXPECT_EQ(w->CompanyFilePath(), "/a/b.QBW");
    // A named entity and a decimal one are both decoded: &lt; gives < and &#65; gives character
    // 65, A.
    EXPECT_EQ(w->XMLUnEscape("&lt;&#65;"), "<A");

    // A new wrapper is needed because the first one now has a company file. The missing file is
    // reported through the status, without raising an error.
    ComPtr<IQltXmlSdkWrapper> empty = NewQltXmlSdkWrapper();
    empty->SessionBegin();
    EXPECT_EQ(empty->ResponseStatus(), RSUnsetCoFile);
    EXPECT_TRUE(Script().calls.empty()) << "no company file: nothing is called";
}

TEST_F(Session, BeginMapsTheProcessorsRefusals)
{
    // This text has to be the whole description to count as a mismatch. The login texts below are
    // also found inside a longer description.
    const std::string otherFile =
        "There is already a company data file open and it is different from the requested one.";
    const std::vector<std::string> logins = {
        "This application is not allowed to log into this QuickBooks company data file automatically.",
        "This application has not accessed this QuickBooks company data file before.  Only the QuickBooks "
        "administrator can grant permission for an application to access a QuickBooks company data file for the "
        "first time.",
        "Unexpected error. Check the qbsdk.log file for possible, additional information.",
        "Access denied. This application does not have permission to access this QuickBooks company data file. If "
        "access is required, the QuickBooks administrator can grant permission through Integrated Application "
        "preferences."};

    ComPtr<IQltXmlSdkWrapper> w = OpenWrapper();
    Script().begin.push_back({kRefused, "", otherFile});
    w->SessionBegin();
    EXPECT_EQ(w->ResponseStatus(), RSCoNameMismatch);
    EXPECT_EQ(w->SessionTicket(), "");
    for (const std::string& login : logins) {
        // Wraps each login text in other words to show that a partial match is enough. Each pushed
        // entry answers one BeginSession.
        Script().begin.push_back({kRefused, "", "Begin failed: " + login + " (code 7)"});
        w->SessionBegin();
        EXPECT_EQ(w->ResponseStatus(), RSCantLogin) << login;
    }
    // The begin list is used up, so this call succeeds. The RSCantLogin left by the loop must give
    // way to RSUnknown.
    w->SessionBegin();
    EXPECT_EQ(w->SessionTicket(), "TICKET-1");
    EXPECT_EQ(w->ResponseStatus(), RSUnknown) << "a success keeps no stale status";

    // Merely containing the other-file text is no match: raised after closing the connection.
    Script().calls.clear();
    Script().begin.push_back({kRefused, "", "Note: " + otherFile});
    Thrown t = Catch([&] { w->SessionBegin(); });
    EXPECT_EQ(t.number, kRefused);
    EXPECT_EQ(t.source, "QltXmlSdkWrapper.SessionBegin");
    EXPECT_EQ(t.description, "Note: " + otherFile);
    EXPECT_EQ(Script().calls.back(), "CloseConnection");
    EXPECT_EQ(GlobalMyErr()->Source(), "QltXmlSdkWrapper.SessionBegin");

    // A missing connection is opened and the begin tried once more, only once.
    Script().calls.clear();
    Script().begin.push_back({kRefused, "", "The method \"OpenConnection\" has not been called."});
    // The first begin takes the scripted refusal, the connection is opened, and the second begin
    // finds the list empty and succeeds.
    w->SessionBegin();
    EXPECT_EQ(w->SessionTicket(), "TICKET-1");
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"BeginSession /company/Sample.QBW 2",
                                                        "OpenConnection 4991-85- Quillet",
                                                        "BeginSession /company/Sample.QBW 2"}));
    Script().calls.clear();
    // Shorter than the text above, so the words from OpenConnection onwards are enough to trigger
    // the retry. Two entries are queued because the retry must be refused as well.
    Script().begin.push_back({kRefused, "", "OpenConnection\" has not been called."});
    Script().begin.push_back({kRefused, "", "OpenConnection\" has not been called."});
    EXPECT_EQ(Catch([&] { w->SessionBegin(); }).number, kRefused);
    EXPECT_EQ(Script().calls.size(), 4u) << "begin, open, begin, close";
}

TEST_F(Session, OpenAndEndReportTheirFailures)
{
    ComPtr<IQltXmlSdkWrapper> w = OpenWrapper();
    Script().open.push_back({kRefused, "", "could not start"});
    Thrown t = Catch([&] { w->ConnectionOpen(); });
    EXPECT_EQ(t.number, kRefused);
    EXPECT_EQ(t.source, "QltXmlSdkWrapper.ConnectionOpen");

    w->SessionBegin();
    // A failed end is normally swallowed and the ticket is cleared all the same. Only the refusal
    // that names BeginSession, scripted next, is raised.
    Script().end.push_back({kRefused, "", "anything else"});
    EXPECT_FALSE(Catch([&] { w->SessionEnd(); }).thrown);
    EXPECT_EQ(w->SessionTicket(), "");
    Script().end.push_back({kRefused, "", "The \"BeginSession\" method has not been called or did not succeed."});
    // The ticket is already empty here, yet the scripted refusal still comes back, so SessionEnd
    // asks the processor even without a ticket.
    t = Catch([&] { w->SessionEnd(); });
    EXPECT_EQ(t.source, "QltXmlSdkWrapper.SessionEnd");
    EXPECT_EQ(w->GetCurrentCompanyFileName(), "/company/Sample.QBW");
}

TEST_F(Session, RequestsMapStatusesAndLogWhatDidNotSucceed)
{
    ComPtr<IQltXmlSdkWrapper> w = OpenWrapper();
    w->SessionBegin();
    // This text arrives with its quotes as entities, the invoice text with plain quotes, in lower
    // case and with more words after it. Both must be recognised.
    const std::string estimateRefusal = "There is an invalid reference to QuickBooks EstimateLineItem SalesTaxCode "
                                        "&quot;NON&quot; in the Estimate line.";
    const std::string invoiceRefusal = "there is an invalid reference to quickbooks invoicelineitem salestaxcode "
                                       "\"non\" in the invoice line.  QuickBooks error message: You can't set "
                                       "taxable if Sales tax is turned off or the item is not a taxable item type.";
    // Each row gives the processor's answer, the status it must lead to and whether a log must
    // appear. Only 0 and 500 stay out of the log. Status 3140 is split by its message into the two
    // tax errors, with RSRefNotFound for other wording.
    struct {
        FakeAnswer answer;
        int32_t status;
        bool logged;
    } cases[] = {
        {{S_OK, "<R requestID=\"2\" statusCode=\"0\">&lt;b&gt;</R>", ""}, 0, false},
        {{S_OK, "<R requestID=\"2\" statusCode=\"500\"/>", ""}, 500, false},
        {{S_OK, "<R requestID=\"2\" statusCode=\"1\"/>", ""}, 1, true},
        {{S_OK, "<R requestID=\"2\"/>", ""}, RSUnknown, true},
        {{S_OK, "<R statusCode=\"3140\" statusMessage=\"" + estimateRefusal + "\"/>", ""}, RSTaxErrorEstimate, true},
        {{S_OK, "<R statusCode=\"3140\" statusMessage=\"" + invoiceRefusal + "\"/>", ""}, RSTaxErrorInvoice, true},
        {{S_OK, "<R statusCode=\"3140\" statusMessage=\"other\"/>", ""}, RSRefNotFound, true},
        {{kRefused, "", "An error occurred when parsing the provided XML file."}, RSParsingError, true},
        {{kRefused, "", "x: QuickBooks found an error when parsing the provided XML text stream."}, RSParsingError, true},
        {{kRefused, "", "The request could not be handled."}, RSUnknown, true},
    };
    for (auto& c : cases) {
        // Without this, the log of an earlier row would make the existence check below pass for a
        // row that logged nothing.
        std::filesystem::remove(LogPath());
        Script().process.push_back(c.answer);
        GlobalMyErr()->Clear();
        std::string response;
        Thrown t = Catch([&] { response = w->ProcessRequest("<Q/>"); });
        EXPECT_FALSE(t.thrown) << c.answer.text << c.answer.description;
        EXPECT_EQ(w->ResponseStatus(), c.status) << c.answer.text << c.answer.description;
        EXPECT_EQ(std::filesystem::exists(LogPath()), c.logged) << c.answer.text << c.answer.description;
        // A failed call is not raised. The caller gets the error description in place of a
        // response and has to look at ResponseStatus.
        if (FAILED(c.answer.hr)) {
            EXPECT_EQ(response, c.answer.description);
        }
    }
    // Reads what the last row left behind, since the loop clears the error object before each
    // request. A row added at the end must also be an unmapped failure, or these two checks break.
    EXPECT_EQ(GlobalMyErr()->Source(), "QltXmlSdkWrapper.ProcessRequest") << "an unmapped failure is recorded";
    EXPECT_EQ(GlobalMyErr()->Number(), kRefused);

    // Exactly one level is removed: &amp;amp; becomes &amp; and does not go on to become a bare
    // ampersand.
    Script().process.push_back({S_OK, "<R statusCode=\"0\">&lt;a &amp;amp; b&gt;</R>", ""});
    EXPECT_EQ(w->ProcessRequest("<Q/>"), "<R statusCode=\"0\"><a &amp; b></R>") << "the whole response unescaped";

    // A blank request is neither sent nor logged, and keeps the status.
    Script().process.push_back({S_OK, "<R statusCode=\"1\"/>", ""});
    // Leaves status 1, which differs from both success and RSUnknown, so a blank request that
    // reset the status would be noticed.
    w->ProcessRequest("<Q/>");
    std::filesystem::remove(LogPath());
    Script().calls.clear();
    EXPECT_EQ(w->ProcessRequest("   "), "");
    EXPECT_TRUE(Script().calls.empty());
    EXPECT_EQ(w->ResponseStatus(), 1);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(Script().process.size(), 0u);
}

TEST_F(Session, TheExchangeLogIsAppendedUpTo512000Bytes)
{
    ComPtr<IQltXmlSdkWrapper> w = OpenWrapper();
    w->SessionBegin();
    // One complete entry, compared byte for byte: CRLF line ends, a tab before the status note and
    // another before the response.
    const std::string entry = "SENDING: 2024-03-05 14:07:09\r\n\r\n<Q>1</Q>\r\n"
                              "\r\n\r\nRECEIVING: 2024-03-05 14:07:09\trequest response status <> success\r\n\r\n"
                              "\t<R statusCode=\"1\"/>\r\n";
    // Status 1 is used because a successful answer would not be logged.
    auto send = [&] {
        Script().process.push_back({S_OK, "<R statusCode=\"1\"/>", ""});
        w->ProcessRequest("<Q>1</Q>");
    };
    send();
    EXPECT_EQ(ReadFile(LogPath()), entry);
    struct stat st {};
    ASSERT_EQ(::stat(LogPath().c_str(), &st), 0);
    // The mask keeps the permission bits alone: the log may be read and written by its owner and
    // by nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    send();
    // Five CRLF pairs separate two entries. They are the 10 bytes added in the size check below.
    EXPECT_EQ(ReadFile(LogPath()), entry + "\r\n\r\n\r\n\r\n\r\n" + entry);

    // Pads the file with zero bytes to exactly the limit. The size is tested before writing, so an
    // append may carry the file past 512000 bytes.
    std::filesystem::resize_file(LogPath(), 512000);
    send();
    EXPECT_EQ(std::filesystem::file_size(LogPath()), 512000 + 10 + entry.size()) << "512000 bytes: appended";
    // Cuts the file to one byte over the limit. The old content is then replaced, and no separator
    // precedes the new entry.
    std::filesystem::resize_file(LogPath(), 512001);
    send();
    EXPECT_EQ(ReadFile(LogPath()), entry) << "above 512000 bytes: started afresh";

    // A log that cannot be written leaves the exchange alone.
    GlobalAppPath(m_folder.Path() + "/Logs/qbXmlErrors/qbXML-Error.txt/below");
    // The folder now runs through the log file as if that were a directory, so the log cannot be
    // created. Status 1 makes the wrapper try to write it.
    Script().process.push_back({S_OK, "<R statusCode=\"1\"/>", ""});
    EXPECT_EQ(w->ProcessRequest("<Q/>"), "<R statusCode=\"1\"/>");
}

TEST_F(Session, TestForSdkCommsClosesWhatItOpened)
{
    ComPtr<IQltXmlSdkWrapper> w = NewQltXmlSdkWrapper();
    // The path is passed trimmed, as the recorded BeginSession shows. The test opens its own
    // connection and session, then undoes both in reverse order.
    EXPECT_TRUE(w->TestForSdkComms(" /company/Sample.QBW "));
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"OpenConnection 4991-85- Quillet",
                                                        "BeginSession /company/Sample.QBW 2",
                                                        "EndSession TICKET-1", "CloseConnection"}));
    struct {
        const char* refusal;
        int32_t status;
    } refusals[] = {{"There is already a company data file open and it is different from the requested one.",
                     RSCoNameMismatch},
                    {"Unexpected error. Check the qbsdk.log file for possible, additional information.", RSCantLogin}};
    // A recognised refusal gives false plus a status instead of an error. The same wrapper is used
    // again, so each round also shows that the previous one left it usable.
    for (auto& r : refusals) {
        Script().calls.clear();
        Script().begin.push_back({kRefused, "", r.refusal});
        EXPECT_FALSE(w->TestForSdkComms("/company/Sample.QBW"));
        EXPECT_EQ(w->ResponseStatus(), r.status);
        EXPECT_EQ(Script().calls.back(), "CloseConnection") << "a refused test leaves no connection open";
    }
}

// Uses no fixture, because SetUp would register the fake processor. Creating the wrapper succeeds,
// and the missing processor shows only when a call needs it.
TEST(SessionWithoutProcessor, EveryCallMeetsError91AndNothingCrashes)
{
    TempRegistry registry; // nothing registered
    TempFolder folder;
    // Keeps any log from the failing ProcessRequest below inside the temporary folder.
    GlobalAppPath(folder.Path());
    ComPtr<IQltXmlSdkWrapper> w = NewQltXmlSdkWrapper();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ResponseStatus(), RSUnknown) << "no processor is no success";
    Thrown t = Catch([&] { w->ConnectionOpen(); });
    EXPECT_EQ(t.number, errObjectNotSet);
    EXPECT_EQ(t.source, "QltXmlSdkWrapper.ConnectionOpen");
    EXPECT_EQ(Catch([&] { w->ConnectionClose(); }).number, errObjectNotSet);
    EXPECT_EQ(Catch([&] { w->QbxmlMajorVerion(); }).number, errObjectNotSet);
    w->CompanyFilePath("/company/Sample.QBW");
    t = Catch([&] { w->SessionBegin(); });
    EXPECT_EQ(t.number, errObjectNotSet);
    EXPECT_EQ(t.source, "QltXmlSdkWrapper.SessionBegin");
    // SessionEnd swallows this error as it does other failures that lack the BeginSession text.
    EXPECT_FALSE(Catch([&] { w->SessionEnd(); }).thrown);
    // As with a refused request, the error description comes back as the response and nothing is
    // raised.
    std::string response = w->ProcessRequest("<Q/>");
    EXPECT_EQ(w->ResponseStatus(), RSUnknown);
    EXPECT_EQ(response, "Object variable or With block variable not set");
    EXPECT_EQ(Catch([&] { w->TestForSdkComms("/company/Sample.QBW"); }).number, errObjectNotSet);

    ComPtr<IQltXmlProcessor> entry = NewQltXmlProcessor();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->API()->ResponseStatus(), RSUnknown);
    // There is no TearDown here, so the folder path is emptied by hand.
    GlobalAppPath(std::string());
}

TEST_F(Session, EntryObjectHoldsABuilderAWrapperAndTheThreadsGlobals)
{
    // Starts from a folder other than the default, so the next check proves that creating an entry
    // object resets it.
    GlobalAppPath(std::string("/somewhere/else"));
    ComPtr<IQltXmlProcessor> first = NewQltXmlProcessor();
    EXPECT_EQ(first->QltPath(), DefaultAppFolder());
    // QltPath is shared by the thread's entry objects, so this value is lost as soon as the second
    // one is created.
    first->QltPath("/chosen");
    ComPtr<IQltXmlProcessor> second = NewQltXmlProcessor();
    EXPECT_EQ(first->QltPath(), DefaultAppFolder()) << "a new entry object resets the thread's folder";
    EXPECT_NE(first->XML().Get(), second->XML().Get());
    EXPECT_NE(first->API().Get(), second->API().Get());
    EXPECT_EQ(first->API()->appID(), "4991-85-");

    EXPECT_EQ(first->MyErr().Get(), second->MyErr().Get()) << "one error object per thread";
    IclsMyErr* mine = first->MyErr().Get();
    IclsMyErr* theirs = nullptr;
    // A second thread must get its own error object. Its pointer is kept only to compare addresses
    // after join and must not be dereferenced, since the thread drops the object before it ends.
    std::thread([&] {
        ComPtr<IQltXmlProcessor> other = NewQltXmlProcessor();
        theirs = other->MyErr().Get();
        EXPECT_FALSE(other->qbXMLItemsCol());
        other.Reset();
        SetGlobalMyErr(nullptr);
    }).join();
    EXPECT_NE(mine, theirs);
    ComPtr<IclsMyErr> shared = NewMyErr();
    // Replaces the thread's error object through one entry object and reads it through the other.
    // The address comparison above has to come first, because mine may dangle from here on.
    second->MyErr(shared.Get());
    EXPECT_EQ(first->MyErr().Get(), shared.Get());
    first->qbXMLItemsCol(nullptr);
    EXPECT_FALSE(first->qbXMLItemsCol());

    // Runs the whole path: the builder's XML goes through the wrapper to the processor. Nothing is
    // queued, so the fake's default answer gives status 0, which is not logged.
    first->XML()->BuildQueryByAll(udEtAccount);
    first->API()->CompanyFilePath("/company/Sample.QBW");
    first->API()->SessionBegin();
    first->API()->ProcessRequest(first->XML()->XML());
    EXPECT_EQ(first->API()->ResponseStatus(), 0);
    EXPECT_NE(Script().calls.back().find("<AccountQueryRq requestID=\"2\" />"), std::string::npos);

    // Releases the builder and the wrapper while the entry object itself lives on, so later calls
    // to XML() and API() give null.
    first->Class_Terminate();
    EXPECT_FALSE(first->XML());
    EXPECT_FALSE(first->API());
    // The replaced error object and the folder belong to the thread and would otherwise be carried
    // into later tests.
    SetGlobalMyErr(nullptr);
    GlobalAppPath(std::string());
}

TEST(SessionStatus, TheFirstStatusCodeCountsOnlyWhenReadWhole)
{
    // A number counts only between two quotes, with nothing else inside, and only if it fits 32
    // bits. So 12abc is not read as 12, and a response cut off after "0 is not taken for success.
    // The attribute name is case-sensitive, and with two codes the first wins, here 500.
    struct {
        const char* response;
        int32_t status;
    } cases[] = {{"<R statusCode=\"0\"/>", 0},           {"<R statusCode=\"-3\"/>", -3},
                 {"<R statusCode=\"12abc\"/>", RSUnknown}, {"<R statusCode=\"abc\"/>", RSUnknown},
                 {"<R statusCode=\"7", RSUnknown},       {"<R statusCode=", RSUnknown},
                 {"<R statusCode=\"0", RSUnknown},       {"<R statusCode=\"0\n", RSUnknown},
                 {"<R statusCode=\"\"/>", RSUnknown},     {"<R statusCode=\"-\"/>", RSUnknown},
                 {"<R statusCode=0 />", RSUnknown},
                 {"<R statusCode=\"99999999999\"/>", RSUnknown},
                 {"<R statuscode=\"1\"/>", RSUnknown},   {"<A statusCode=\"500\"/><B statusCode=\"1\"/>", 500}};
    for (auto& c : cases) EXPECT_EQ(detail::ParseStatusCode(c.response), c.status) << c.response;
}
