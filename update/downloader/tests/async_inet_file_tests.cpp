/*
 * Runs HTTP transfers against test servers on the loopback address and checks three results: the
 * bytes that land in the caller's file, the exception that ends a failed request, and the lines
 * left in the trace. Recording transfers keep their begin, progress and end notifications, and a
 * pump function adds its own entries through file-wide globals, which have to be armed before a
 * transfer and cleared while their target still exists. Service limits are set before the first
 * request, because the session reads them when it is made. The proxy fixtures put a proxy that
 * asks for a password in front of the same servers and swap the secret store underneath.
 */
#include "TransferTestUtil.h"

#include "update/downloader/Base64Codec.h"
#include "cmake/TestWait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// What the echo path of the test server reports, by name.
std::map<std::string, std::string> Echoed(const std::string& text)
{
    // Reads one name=value pair per line; a line without "=" is skipped, and a name that comes
    // twice keeps its last value. Callers index the result with [], so a name the server never
    // reported reads as an empty string.
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a line feed makes find return npos; the min turns that into the
        // text's end, and start then lands one past the size, which ends the loop.
        const size_t lf = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, lf - start);
        // Only the first "=" splits, so "path=/echo?a=1" gives the name "path" and the value
        // "/echo?a=1" with its own "=" intact.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        start = lf + 1;
    }
    return out;
}

// Borrowed, not owned: it points at the event list of a transfer local to a test, so it has to be
// null again before that transfer goes out of scope.
std::vector<std::string>* g_events = nullptr;
// Runs on from transfer to transfer; a test sets it to 0 before it relies on a count or on
// g_abortAfter.
int g_pumps = 0;
// The transfer to abort from inside the pump, or null for none. Like g_events it points at a local
// of the running test.
CAsyncInetFile* g_abortAtPump = nullptr;
int g_abortAfter = 0;

// SetMessagePump is given a bare function, which can carry no state of its own, so what to record
// and whom to abort come from the globals above.
void RecordingPump()
{
    ++g_pumps;
    if (g_events) g_events->push_back("pump");
    // With ">=" the abort is repeated on later pumps, should the transfer go on pumping after the
    // first one.
    if (g_abortAtPump && g_pumps >= g_abortAfter) g_abortAtPump->Abort();
}

} // namespace

// The query string travels twice: it stays in the request's path and is also sent as the form
// body. The echo server returns both, so a change to either side shows here.
TEST_F(TransferTest, PostsTheQueryAsBodyWithItsHeaders)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    RecordingTransfer transfer("KWDUpdate");
    CMemFile reply;
    transfer.GetFile(server.Url("/echo?Command=GetFile&FileName=a.dll&UserID=7"), reply);
    auto seen = Echoed(MemText(reply));
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["path"], "/echo?Command=GetFile&FileName=a.dll&UserID=7");
    EXPECT_EQ(seen["body"], "Command=GetFile&FileName=a.dll&UserID=7");
    EXPECT_EQ(seen["accept"], "*/*");
    EXPECT_EQ(seen["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(seen["user-agent"], "KWDUpdate");
    // Holds when no Expect header was sent, since a missing name reads as empty. Such a header
    // would make the client wait for an interim answer before sending the body.
    EXPECT_EQ(seen["expect"], "");

    // Without "?" the body is empty; the session is kept for the next request.
    CMemFile second;
    // The same transfer object is used again on purpose: a body left over from the first request
    // would show up in this one.
    transfer.GetFile(server.Url("/echo"), second);
    seen = Echoed(MemText(second));
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["body"], "");
    EXPECT_FALSE(transfer.IsBusy());
    EXPECT_NE(Trace().find("HTTP Get File:" + server.Url("/echo")), std::string::npos);
    EXPECT_NE(Trace().find("Query Result: 200"), std::string::npos);
}

TEST_F(TransferTest, BodyByteExactIntoDiskAndMemoryFiles)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    const std::string expected = Pattern(70000);
    RecordingTransfer transfer;
    CMemFile memory;
    transfer.GetFile(server.Url("/bytes/70000"), memory);
    EXPECT_EQ(MemText(memory), expected);
    // begun holds the length the server announced, while progress holds running totals, so the
    // last total has to equal it.
    EXPECT_EQ(transfer.begun, 70000);
    ASSERT_FALSE(transfer.progress.empty());
    EXPECT_EQ(transfer.progress.back(), 70000u);
    EXPECT_EQ(transfer.events.back(), "end");

    {
        // The inner block destroys the CFile, and so closes it, before ReadWholeFile opens the
        // same path.
        CFile disk(folder.Path("body.bin"), CFile::modeCreate | CFile::modeWrite);
        transfer.GetFile(server.Url("/bytes/70000?x=1"), disk);
    }
    EXPECT_EQ(ReadWholeFile(folder.Path("body.bin")), expected);

    // With the flag the raw headers come first.
    CMemFile withHeaders;
    transfer.GetFile(server.Url("/bytes/300"), withHeaders, true);
    const std::string text = MemText(withHeaders);
    EXPECT_TRUE(text.starts_with("HTTP/1.1 200 OK\r\n")) << text;
    const size_t end = text.find("\r\n\r\n");
    // Has to stop the test here: with npos the substr calls below would cut at meaningless places.
    ASSERT_NE(end, std::string::npos);
    // Searching with the leading line break ties the match to the start of a header line, so a
    // longer header name that merely ends in Content-Length does not count.
    EXPECT_NE(text.substr(0, end).find("\r\nContent-Length: 300"), std::string::npos);
    // The four characters skipped are the blank line's "\r\n\r\n"; everything after it has to be
    // body only.
    EXPECT_EQ(text.substr(end + 4), Pattern(300));
    EXPECT_NE(Trace().find("HTTP Headers Received:\r\nHTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(TransferTest, StatusesBecomeTheirCodes)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    // Expected results by status. 204 counts as access denied just like 401, although it is a
    // success code in HTTP, and 203 is rejected like 404. A redirect is not followed but reported
    // with code 4 and its target in the extra data; the bare 302 has no target to report and
    // becomes code 5.
    struct Case {
        const char* path;
        int code;
        int serverCode;
        const char* description;
        const char* extra;
    } cases[] = {
        {"/status/204", 7, 204, "Access Denied.", ""},
        {"/status/401", 7, 401, "Access Denied.", ""},
        {"/redirect/301", 4, 301, "Server redirected request.", "http://127.0.0.1/next?a=1"},
        {"/redirect/302", 4, 302, "Server redirected request.", "http://127.0.0.1/next?a=1"},
        {"/redirect/303", 4, 303, "Server redirected request.", "http://127.0.0.1/next?a=1"},
        {"/redirect-lower/302", 4, 302, "Server redirected request.", "http://127.0.0.1/lower"},
        {"/redirect-bare/302", 5, 302, "Invalid redirection command received from server.", ""},
        {"/status/203", 6, 203, "Server Rejected Operation (203).", ""},
        {"/status/404", 6, 404, "Server Rejected Operation (404).", ""},
        {"/status/500", 6, 500, "Server Rejected Operation (500).", ""},
    };
    RecordingTransfer transfer;
    // One transfer goes through all the cases, so a failure must leave it idle and ready for the
    // next request.
    for (const auto& c : cases) {
        CMemFile file;
        CAIFException e = CatchAIF([&] { transfer.GetFile(server.Url(c.path), file); });
        EXPECT_EQ(e.m_nErrorCode, c.code) << c.path;
        EXPECT_EQ(e.m_nServerCode, c.serverCode) << c.path;
        EXPECT_EQ(e.m_strDescription, c.description) << c.path;
        EXPECT_EQ(e.m_strExtraData, c.extra) << c.path;
        // The body of an error answer must not reach the caller's file, where it could be taken
        // for the download.
        EXPECT_EQ(file.GetLength(), 0u) << c.path;
        EXPECT_FALSE(transfer.IsBusy());
    }
    const std::string trace = Trace();
    EXPECT_NE(trace.find("HTTP Access Denied: 204"), std::string::npos);
    EXPECT_NE(trace.find("HTTP Redirected"), std::string::npos);
    EXPECT_NE(trace.find("HTTP Request Not ok"), std::string::npos);
    // The trace gives the server code in hexadecimal and then in decimal: 0x1f4 is 500. The code 6
    // looks the same in both.
    EXPECT_NE(trace.find("CAIFException error is 6 (6) and Server Code is 1f4 (500)"), std::string::npos);
    EXPECT_NE(trace.find("CAIFException description is [Server Rejected Operation (500).]"), std::string::npos);

    // The URL itself.
    CMemFile file;
    // Both fail on the address alone: text that is no URL gives code 1, a well-formed URL with a
    // scheme that is not accepted gives code 3.
    EXPECT_EQ(CatchAIF([&] { transfer.GetFile("no address", file); }).m_nErrorCode, 1);
    EXPECT_EQ(CatchAIF([&] { transfer.GetFile("ftp://127.0.0.1/x", file); }).m_nErrorCode, 3);
}

TEST_F(TransferTest, RefusedConnectionIsTheInternetException)
{
    // To get a port with no listener, a server is started, asked for its port and destroyed at the
    // end of the block; only then is the transfer sent there.
    int port = 0;
    {
        auto server = TestServer::Http();
        port = server.Port();
    }
    RecordingTransfer transfer;
    CMemFile file;
    // CatchAIF is of no use here, because a connection that fails is reported as
    // CInternetException and not as CAIFException. FAIL covers the case that nothing is thrown.
    try {
        transfer.GetFile("http://127.0.0.1:" + std::to_string(port) + "/echo", file);
        FAIL() << "no exception";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, 12029u);
    }
    EXPECT_FALSE(transfer.IsBusy());
    // 0x2efd is 12029, the same error in both notations.
    EXPECT_NE(Trace().find("CInternetException error is 2efd (12029) and context is 1 (1)"), std::string::npos) << Trace();
    EXPECT_NE(Trace().find("CInternetException description is [A connection with the server could not be established.]"),
              std::string::npos);
}

TEST_F(TransferTest, BodyShortOrWithoutLength)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    RecordingTransfer transfer;
    // The server announces 1000 bytes and ends after 500. The announced length is what exposes the
    // loss: the transfer fails with code 10 but leaves the 500 bytes in the file, so a caller must
    // not take a non-empty file for a complete one.
    CMemFile shortFile;
    CAIFException e = CatchAIF([&] { transfer.GetFile(server.Url("/short/1000"), shortFile); });
    EXPECT_EQ(e.m_nErrorCode, 10);
    EXPECT_EQ(e.m_strDescription, "Internet Server Timeout.");
    EXPECT_EQ(MemText(shortFile), Pattern(500)); // what came is written
    EXPECT_EQ(transfer.begun, 1000);
    EXPECT_NE(Trace().find("HTTP Transfer Server Aborted"), std::string::npos);

    RecordingTransfer unknown;
    CMemFile whole;
    unknown.GetFile(server.Url("/nolength/5000"), whole);
    // 0 stands for a length the server did not announce. It differs from -1, which other tests
    // expect when the body never began.
    EXPECT_EQ(unknown.begun, 0);
    EXPECT_EQ(MemText(whole), Pattern(5000));
    EXPECT_NE(Trace().find("Unable to get HTTP Response Length"), std::string::npos);
    EXPECT_NE(Trace().find("HTTP Bytes Transfered:5000"), std::string::npos);
}

TEST_F(TransferTest, SlowServerGivesGrowingProgressWithPumpsBetween)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    RecordingTransfer transfer;
    // The pump writes into the transfer's own event list, so pumps and progress calls end up in
    // one sequence whose order can be checked below.
    g_events = &transfer.events;
    g_pumps = 0;
    platform::process::SetMessagePump(&RecordingPump);
    CMemFile file;
    transfer.GetFile(server.Url("/slow/5"), file);
    // Cleared before the list is read, so that no later pump adds to it.
    g_events = nullptr;
    EXPECT_EQ(MemText(file), Pattern(500));
    ASSERT_GE(transfer.progress.size(), 2u);
    // Strictly greater: a progress call without new bytes would fail here.
    for (size_t i = 1; i < transfer.progress.size(); ++i) EXPECT_GT(transfer.progress[i], transfer.progress[i - 1]);
    EXPECT_EQ(transfer.progress.back(), 500u);
    // Every block is followed by a pump, and the 200 ms waits between blocks are pumped too.
    int idlePumps = 0;
    // A pump straight after another pump is one made while waiting. The sequence progress, pump,
    // pump, pump, progress counts two: the first pump belongs to the block, the other two to the
    // wait.
    for (size_t i = 0; i < transfer.events.size(); ++i) {
        if (transfer.events[i] == "progress") {
            ASSERT_LT(i + 1, transfer.events.size());
            EXPECT_EQ(transfer.events[i + 1], "pump");
        }
        if (transfer.events[i] == "pump" && i > 0 && transfer.events[i - 1] == "pump") ++idlePumps;
    }
    EXPECT_GE(idlePumps, 3);
}

TEST_F(TransferTest, StoppedByOnProgressOrAbortFromThePump)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    RecordingTransfer refusing;
    // The second progress call is answered with a refusal. It is still recorded, hence the two
    // entries expected below.
    refusing.stopAtProgress = 2;
    CMemFile file;
    CAIFException e = CatchAIF([&] { refusing.GetFile(server.Url("/trickle"), file); });
    EXPECT_EQ(e.m_nErrorCode, 8);
    EXPECT_EQ(e.m_strDescription, "Transfer Aborted.");
    EXPECT_EQ(refusing.progress.size(), 2u);
    EXPECT_NE(Trace().find("HTTP Transfer Aborted (OnProgress Failed)"), std::string::npos);

    // An abort requested before the transfer starts is forgotten; one from the pump ends it.
    RecordingTransfer aborted;
    // Called while no transfer runs. GetFile has to clear this request when it starts; the trace
    // line checked at the end belongs to the later abort from the pump.
    aborted.Abort();
    g_pumps = 0;
    g_abortAtPump = &aborted;
    g_abortAfter = 4;
    platform::process::SetMessagePump(&RecordingPump);
    CMemFile second;
    e = CatchAIF([&] { aborted.GetFile(server.Url("/trickle"), second); });
    // Cleared while the transfer still exists, so that no later pump calls Abort on a dead object.
    g_abortAtPump = nullptr;
    EXPECT_EQ(e.m_nErrorCode, 8);
    EXPECT_LT(second.GetLength(), 1000000u);
    EXPECT_FALSE(aborted.IsBusy());
    EXPECT_NE(Trace().find("HTTP Transfer Aborted (PumpAnyMessages Failed)"), std::string::npos);
}

// The session a transfer opens takes the service's limits from its machine values: each value
// set, none set (the defaults), and values that do not read as a limit (the default kept).
TEST_F(TransferTest, SessionTakesTheServiceLimits)
{
    // Three texts as stored, then the three limits expected. The last three rows mix good and bad
    // values: a floor of "0" is accepted and a connect time of "0" is not; "12x" and "5 ms" fail
    // on their trailing characters; 4294967296 is one more than 32 bits hold. 4294967295 would fit
    // but is still refused as a floor, while 1000000000 passes, so there is an upper bound as
    // well. A window of "99" is refused although 1000 is taken.
    struct Case {
        const char *connect, *floor, *window;
        uint32_t connectMs, bytesPerSecond, windowMs;
    } cases[] = {
        {"", "", "", 30000, 100, 30000},
        {"500", "7", "1000", 500, 7, 1000},
        {"600000", "0", "600000", 600000, 0, 600000},
        {"0", "-1", "12x", 30000, 100, 30000},
        {"4294967296", "4294967295", "5 ms", 30000, 100, 30000},
        {"3600000", "1000000000", "99", 3600000, 1000000000, 30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connect) + " " + c.floor + " " + c.window);
        SetServiceValue("ConnectTimeoutMs", c.connect);
        SetServiceValue("MinimumBytesPerSecond", c.floor);
        SetServiceValue("SlowTransferWindowMs", c.window);
        // Made after the values are set, because the limits are read while the session is
        // constructed. No request is needed to see them.
        CHttpSession session("KWDUpdate", 1);
        EXPECT_EQ(session.Limits().connectTimeoutMs, c.connectMs);
        EXPECT_EQ(session.Limits().lowSpeedBytesPerSecond, c.bytesPerSecond);
        EXPECT_EQ(session.Limits().lowSpeedWindowMs, c.windowMs);
    }
}

// Servers that hold the connection or drip: every transfer ends within the service's limits.
// Each case runs beside a twin whose session has limits of ten minutes, started first: that the
// short transfer ends while its twin still waits shows the limits were used, whatever the
// machine's speed (with the limits ignored, both would end at the same 30 s default, the twin
// first). The bound only ends a transfer that hangs.
TEST_F(TransferTest, HeldOrDrippingServersEndWithinTheLimits)
{
    using Clock = std::chrono::steady_clock;
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    // A socket that listens but never accepts: the connection is made, the TLS handshake never
    // answered, and only the connection's time-out ends it.
    const int mute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(mute, 0);
    // The zeroed address leaves the port at 0, which lets the kernel choose a free one;
    // getsockname below reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections up to the backlog without an accept. The twin's and the
    // short transfer's both have to fit, and 8 leaves room.
    ASSERT_EQ(::listen(mute, 8), 0);
    ASSERT_EQ(::getsockname(mute, reinterpret_cast<sockaddr*>(&address), &length), 0);
    struct Case {
        const char* name;
        std::string url;
        // In the handshake case the rate check is off, so that only the connect time-out can end
        // the transfer. In the drip case a byte every 200 ms is 5 bytes a second, well under the
        // floor of 100.
        const char* floor;  // "0": the rate check off
    } cases[] = {
        {"nothing after the request", server.Url("/hold-before"), "100"},
        {"nothing after the headers", server.Url("/hold-after/1000"), "100"},
        {"a byte every 200 ms", server.Url("/drip/200"), "100"},
        {"handshake never answered", "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before either session is made, so both share the floor and differ only in their time
        // limits.
        SetServiceValue("MinimumBytesPerSecond", c.floor);
        // The twin's session is made (by a first request) while the limits are ten minutes.
        SetServiceValue("ConnectTimeoutMs", "600000");
        SetServiceValue("SlowTransferWindowMs", "600000");
        RecordingTransfer twin;
        CMemFile warm;
        // The request to /echo succeeds and leaves the twin with a session that keeps its ten
        // minutes, whatever is stored from here on.
        twin.GetFile(server.Url("/echo"), warm);
        SetServiceValue("ConnectTimeoutMs", "500");
        SetServiceValue("SlowTransferWindowMs", "1000");
        RecordingTransfer transfer;
        // Makes the second session in the same way, now with 500 ms to connect and a window of
        // 1000 ms.
        transfer.GetFile(server.Url("/echo"), warm);

        // Atomic because this thread reads it while the twin is still running. twinCode is a plain
        // int and may be read only after the join.
        std::atomic<bool> twinEnded{false};
        int twinCode = 0;  // 8: ended by the stop; -1: by a time-out
        std::thread held([&] {
            CMemFile file;
            try {
                twin.GetFile(c.url, file);
            } catch (const CAIFException& e) {
                twinCode = e.m_nErrorCode;
            } catch (const CInternetException&) {
                twinCode = -1;
            }
            twinEnded = true;
        });
        // Makes sure the twin is under way before the short transfer starts; twinEnded is in the
        // condition so that a twin that fails at once does not stall the wait.
        ASSERT_TRUE(testwait::Until([&] { return twin.IsBusy() || twinEnded; }));

        CMemFile file;
        // Stays 0 if the transfer returns normally, which the comparison with the time-out error
        // then reports.
        DWORD error = 0;
        const auto start = Clock::now();
        try {
            transfer.GetFile(c.url, file);
        } catch (const CInternetException& e) {
            error = e.m_dwError;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
        // Has to come before stopWanted is set, since from then on the twin may end at any moment.
        EXPECT_FALSE(twinEnded) << "the twin with limits of ten minutes ended first: the short limits were not used";
        // Without this the join would wait out the twin's ten minutes.
        twin.stopWanted = true;
        held.join();
        EXPECT_EQ(twinCode, 8) << "the twin ended by the stop";
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
        EXPECT_LT(seconds, 120);  // without the limits these would wait for ever
        // For the drip, about 5 bytes arrive within the window of one second, far from 100. The
        // other cases deliver no body at all.
        EXPECT_LT(file.GetLength(), 100u);
        EXPECT_FALSE(transfer.IsBusy());
    }
    ::close(mute);
    EXPECT_NE(Trace().find("CInternetException description is [The operation timed out.]"), std::string::npos);
}

// A stop is heard while the server is reached and before the first body byte, not only between
// blocks: from StopWanted (the run's stop flag) and from Abort in the pump alike.
TEST_F(TransferTest, StopIsHeardBeforeTheFirstBodyByte)
{
    using Clock = std::chrono::steady_clock;
    SetServiceValue("SlowTransferWindowMs", "600000");  // only the stop can end these
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    for (const char* path : {"/hold-before", "/hold-after/1000"}) {
        SCOPED_TRACE(path);
        RecordingTransfer transfer;
        CMemFile file;
        const auto start = Clock::now();
        // The stop has to come from a second thread, as GetFile blocks this one. The delay lets
        // the request get as far as the silent server, and the join comes before the transfer is
        // destroyed, because the thread holds a reference to it.
        std::thread stopper([&transfer] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            transfer.stopWanted = true;
        });
        CAIFException e = CatchAIF([&] { transfer.GetFile(server.Url(path), file); });
        stopper.join();
        EXPECT_EQ(e.m_nErrorCode, 8);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 60);
        EXPECT_EQ(transfer.begun, -1);  // the body never began

        RecordingTransfer aborted;
        g_pumps = 0;
        g_abortAtPump = &aborted;
        // Unlike stopWanted this needs no second thread: the pump runs inside GetFile and calls
        // Abort on its third round.
        g_abortAfter = 3;
        platform::process::SetMessagePump(&RecordingPump);
        CMemFile second;
        e = CatchAIF([&] { aborted.GetFile(server.Url(path), second); });
        g_abortAtPump = nullptr;
        platform::process::SetMessagePump(nullptr);
        EXPECT_EQ(e.m_nErrorCode, 8);
        // Exactly 3: the abort is noticed right after the pump that asked for it, with no further
        // round of waiting.
        EXPECT_EQ(g_pumps, 3);
    }
}

// A body past the caller's bound fails with nothing past the bound written: refused at once when
// its length is announced, cut off at the bound when it is not.
TEST_F(TransferTest, BodyPastItsBoundIsCutOff)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    RecordingTransfer transfer;
    // The bound stays with the transfer from request to request until it is set again, so each
    // part below sets its own.
    transfer.SetBodyLimit(8);
    CMemFile announced;
    CAIFException e = CatchAIF([&] { transfer.GetFile(server.Url("/oversend/50000000"), announced); });
    EXPECT_EQ(e.m_nErrorCode, CAIFException::tooLarge);
    EXPECT_EQ(e.m_strDescription, "The file is larger than the update site said.");
    EXPECT_EQ(announced.GetLength(), 0u);
    // The announced length is compared with the bound before the begin notification, so -1 remains
    // and no byte is written.
    EXPECT_EQ(transfer.begun, -1);
    EXPECT_NE(Trace().find("HTTP Response Length exceeds the limit of 8 bytes"), std::string::npos);

    CMemFile delimited;
    // The second argument replaces the description of the exception; the error code stays
    // tooLarge.
    transfer.SetBodyLimit(8, "bound of the test");
    e = CatchAIF([&] { transfer.GetFile(server.Url("/oversend-nolength/50000000"), delimited); });
    EXPECT_EQ(e.m_nErrorCode, CAIFException::tooLarge);
    EXPECT_EQ(e.m_strDescription, "bound of the test");
    // With no length announced the excess shows only as bytes arrive, so up to 8 of them may
    // already be in the file.
    EXPECT_LE(delimited.GetLength(), 8u);
    EXPECT_NE(Trace().find("HTTP Transfer exceeds the limit of 8 bytes"), std::string::npos);

    // A body as long as the bound passes.
    transfer.SetBodyLimit(300);
    CMemFile exact;
    transfer.GetFile(server.Url("/bytes/300"), exact);
    EXPECT_EQ(MemText(exact), Pattern(300));
}

// ---- proxies ----

class ProxyTransferTest : public TransferTest {
protected:
    // The base set-up comes first because it is the base fixture's folder that holds the proxy's
    // log. Both proxy variables name the same proxy, so http and https requests go through it
    // alike.
    void SetUp() override
    {
        TransferTest::SetUp();
        // The backend that was active is kept for TearDown. The store put in its place is a member
        // of this fixture and must not stay registered after the fixture is gone.
        m_previousSecrets = platform::secret::SetSecretBackend(&secrets);
        proxy = TestServer::Proxy("ann", kPassword, folder.Path("proxy.log"));
        ASSERT_NE(proxy->Port(), 0);
        proxyHost = "127.0.0.1:" + std::to_string(proxy->Port());
        ::setenv("http_proxy", ("http://" + proxyHost).c_str(), 1);
        ::setenv("https_proxy", ("http://" + proxyHost).c_str(), 1);
    }
    void TearDown() override
    {
        platform::secret::SetSecretBackend(m_previousSecrets);
        TransferTest::TearDown();
    }
    void SavePassword(const std::string& password)
    {
        // The key is service, proxy host with port, and user. It has to match the key used for the
        // lookup, or the password is not found and the dialog is shown.
        secrets.items[{ProxyAuthDlg::kSecretService, proxyHost, "ann"}] = password;
    }
    std::string ProxyLog() const { return ReadWholeFile(folder.Path("proxy.log")); }
    // Neither the password nor anything carrying it left a trace where it must not.
    void ExpectPasswordNowhere(const std::string& output)
    {
        // Three forms are searched for. The encoded pair does not cover the encoded password:
        // Base64 works in groups of three bytes, and the four bytes of "ann:" shift the password
        // by one, which changes its characters.
        const std::string basic = Base64Codec::Encode(std::string("ann:") + kPassword);
        for (const std::string& secret : {std::string(kPassword), Base64Codec::Encode(kPassword), basic}) {
            EXPECT_EQ(RegistryBytes().find(secret), std::string::npos) << secret;
            EXPECT_EQ(Trace().find(secret), std::string::npos) << secret;
            EXPECT_EQ(output.find(secret), std::string::npos) << secret;
        }
    }

    static constexpr const char* kPassword = "pr0xy-S3cret";
    MemorySecrets secrets;
    std::unique_ptr<TestServer> proxy;
    std::string proxyHost;

private:
    platform::secret::SecretBackend* m_previousSecrets = nullptr;
};

TEST_F(ProxyTransferTest, BasicAuthOnlyAnswersFromSavedCredentials)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    SetProxyUser("ann");
    SetProxySetting("BasicAuthOnly", 1);
    SavePassword(kPassword);
    // Capturing starts before the transfer is made, so that anything it prints on the way is
    // searched for the password too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RecordingTransfer transfer;
    CMemFile file;
    transfer.GetFile(server.Url("/echo?a=1"), file);
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(ScriptedProxyDlg::shown, 0);
    EXPECT_EQ(Echoed(MemText(file))["body"], "a=1");
    const std::string basic = "Basic " + Base64Codec::Encode(std::string("ann:") + kPassword);
    // The log shows the request twice: first with "-" in place of credentials, which the proxy
    // answers with 407, then again with the Basic header.
    EXPECT_NE(ProxyLog().find("POST " + server.Url("/echo?a=1") + " -\n"), std::string::npos) << ProxyLog();
    EXPECT_NE(ProxyLog().find("POST " + server.Url("/echo?a=1") + " " + basic + "\n"), std::string::npos) << ProxyLog();
    EXPECT_NE(Trace().find("Need Proxy Auth: 407"), std::string::npos);
    ExpectPasswordNowhere(output);
}

TEST_F(ProxyTransferTest, SecondRefusalForgetsThePasswordAndAsks)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    SetProxyUser("ann");
    SetProxySetting("BasicAuthOnly", 1);
    // The wrong password is found and tried first; only after the proxy refuses it does the
    // transfer drop it and show the dialog, whose scripted answer carries the right one.
    SavePassword("outdated");
    ScriptedProxyDlg::steps.push_back({"ann", kPassword, false, true});
    RecordingTransfer transfer;
    CMemFile file;
    transfer.GetFile(server.Url("/echo"), file);
    EXPECT_EQ(ScriptedProxyDlg::shown, 1);
    EXPECT_EQ(Echoed(MemText(file))["method"], "POST");
    EXPECT_TRUE(secrets.items.empty()); // forgotten, and OK with the box clear saves none
    // The fallback of 9 tells a stored 0 from a value that was never written.
    EXPECT_EQ(ServiceSettings().GetProfileInt("Proxy", "DontPrompt", 9), 0u);

    // Cancel: proxy access denied with the proxy's status.
    CMemFile refused;
    // No scripted step is left, and the dialog then acts as cancelled. That it appears again shows
    // that the password typed for the first request was not kept for the next.
    CAIFException e = CatchAIF([&] { transfer.GetFile(server.Url("/echo"), refused); });
    EXPECT_EQ(e.m_nErrorCode, 9);
    EXPECT_EQ(e.m_nServerCode, 407);
    EXPECT_EQ(e.m_strDescription, "Proxy Access Denied.");
    EXPECT_EQ(ScriptedProxyDlg::shown, 2);
    ExpectPasswordNowhere("");
}

TEST_F(ProxyTransferTest, CredentialsHandedToLibcurlAndTunnelsForHttps)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    SetProxyUser("ann");
    SetProxySetting("BasicAuthOnly", 0);
    SetProxySetting("DontPrompt", 0);
    // Asked once, the box checked: the password is saved and not asked for again.
    ScriptedProxyDlg::steps.push_back({"ann", kPassword, true, false});
    RecordingTransfer transfer;
    CMemFile file;
    transfer.GetFile(server.Url("/echo?b=2"), file);
    EXPECT_EQ(Echoed(MemText(file))["body"], "b=2");
    EXPECT_EQ(ScriptedProxyDlg::shown, 1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. A missing entry would be created empty by [] and fail the comparison.
    EXPECT_EQ((secrets.items[{ProxyAuthDlg::kSecretService, proxyHost, "ann"}]), kPassword);
    const std::string basic = "Basic " + Base64Codec::Encode(std::string("ann:") + kPassword);
    EXPECT_NE(ProxyLog().find(basic), std::string::npos);

    // https through the proxy's tunnel, with the server's certificate trusted.
    ASSERT_TRUE(MakeCertificate(folder.Path(), "server", "IP:127.0.0.1"));
    auto secure = TestServer::Https(folder.Path("server.pem"), folder.Path("server.key"));
    ASSERT_NE(secure->Port(), 0);
    SetTrustedCertificates(folder.Path("server.pem"));
    // A new transfer has to find the password in the store, as the dialog count must stay at 1.
    RecordingTransfer secureTransfer;
    CMemFile secureFile;
    secureTransfer.GetFile(secure->Url("/echo?c=3", "https"), secureFile);
    EXPECT_EQ(Echoed(MemText(secureFile))["body"], "c=3");
    EXPECT_EQ(ScriptedProxyDlg::shown, 1);
    // For https the proxy sees only the host and port of the tunnel, so the credentials have to go
    // with CONNECT and not with the POST inside it.
    EXPECT_NE(ProxyLog().find("CONNECT 127.0.0.1:" + std::to_string(secure->Port()) + " " + basic), std::string::npos);
    EXPECT_EQ(Echoed(MemText(secureFile))["proxy-authorization"], ""); // the server never sees it
    ExpectPasswordNowhere("");
}

// ---- certificates ----

TEST_F(TransferTest, CertificatesAreCheckedWithoutAsking)
{
    // Records any question put to the user, so that the check at the end can show there was none.
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptScope(prompt);
    ASSERT_TRUE(MakeCertificate(folder.Path(), "good", "IP:127.0.0.1,DNS:localhost"));
    ASSERT_TRUE(MakeCertificate(folder.Path(), "other", "DNS:other.invalid"));
    auto good = TestServer::Https(folder.Path("good.pem"), folder.Path("good.key"));
    auto other = TestServer::Https(folder.Path("other.pem"), folder.Path("other.key"));
    ASSERT_NE(good->Port(), 0);
    ASSERT_NE(other->Port(), 0);

    {
        // Not trusted: refused as an unknown authority.
        RecordingTransfer transfer;
        CMemFile file;
        CAIFException e = CatchAIF([&] { transfer.GetFile(good->Url("/echo", "https"), file); });
        EXPECT_EQ(e.m_nErrorCode, 6);
        // The server code carries the certificate error in place of an HTTP status: 12045 for an
        // authority that is not trusted, 12038 further down for a name that does not match.
        EXPECT_EQ(e.m_nServerCode, 12045);
        EXPECT_EQ(e.m_strDescription, "Server Rejected Operation (12045).");
    }

    // The trusted file names both certificates: the good one passes, the other fails on its name.
    const std::string bundle = folder.Path("trusted.pem");
    {
        // The block closes the stream, and so flushes it, before the path is handed on as the
        // trusted file.
        std::ofstream out(bundle, std::ios::binary);
        out << ReadWholeFile(folder.Path("good.pem")) << ReadWholeFile(folder.Path("other.pem"));
    }
    SetTrustedCertificates(bundle);
    RecordingTransfer transfer;
    CMemFile file;
    transfer.GetFile(good->Url("/bytes/1000", "https"), file);
    EXPECT_EQ(MemText(file), Pattern(1000));
    CMemFile mismatch;
    // Uses the transfer that has just succeeded with the good server. The certificate is trusted
    // this time, so only its name, other.invalid, can be the reason for the refusal.
    CAIFException e = CatchAIF([&] { transfer.GetFile(other->Url("/echo", "https"), mismatch); });
    EXPECT_EQ(e.m_nErrorCode, 6);
    EXPECT_EQ(e.m_nServerCode, 12038);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(ScriptedProxyDlg::shown, 0);
}

// ---- the desktop secret store ----

class DesktopStoreProxyTest : public ProxyTransferTest {
protected:
    void SetUp() override
    {
        ProxyTransferTest::SetUp();
        // Passing null drops the memory store that the base set-up has just installed and leaves
        // the platform's own in use. The inherited TearDown still restores the backend that was
        // active before both.
        platform::secret::SetSecretBackend(nullptr);
    }
    // Only the presence of the variable counts; even an empty value means the keyring is there.
    static bool KeyringRunning() { return std::getenv("TOLVANE_TEST_KEYRING") != nullptr; }
};

// Runs where the session bus names nothing (the plain test run).
TEST_F(DesktopStoreProxyTest, WithoutASecretStoreThePasswordIsNotKeptAndTransfersGoOn)
{
    if (KeyringRunning()) GTEST_SKIP() << "run by the plain test program, where no secret store runs";
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    SetProxyUser("ann");
    SetProxySetting("BasicAuthOnly", 1);
    // Two answers, both with the box checked. The second is needed because the first could not be
    // saved, so the next request has to ask again.
    ScriptedProxyDlg::steps = {{"ann", kPassword, true, true}, {"ann", kPassword, true, true}};
    RecordingTransfer transfer;
    CMemFile first, second;
    transfer.GetFile(server.Url("/echo?n=1"), first);
    EXPECT_EQ(Echoed(MemText(first))["body"], "n=1");
    std::string saved;
    EXPECT_FALSE(platform::secret::GetSecret({ProxyAuthDlg::kSecretService, proxyHost, "ann"}, saved));
    transfer.GetFile(server.Url("/echo?n=2"), second);
    EXPECT_EQ(Echoed(MemText(second))["body"], "n=2");
    EXPECT_EQ(ScriptedProxyDlg::shown, 2);
    EXPECT_NE(Trace().find("Proxy password not saved: no secret store available"), std::string::npos);
    ExpectPasswordNowhere("");
}

// Runs under with_keyring.sh (a private bus and an unlocked gnome-keyring).
TEST_F(DesktopStoreProxyTest, SavedPasswordIsInTheKeyringAndUsedNextTime)
{
    if (!KeyringRunning()) GTEST_SKIP() << "run by with_keyring.sh";
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    SetProxyUser("ann");
    SetProxySetting("BasicAuthOnly", 1);
    // Only one answer is scripted: if the second transfer asked again, the dialog would be
    // cancelled and its request would fail.
    ScriptedProxyDlg::steps = {{"ann", kPassword, true, true}};
    RecordingTransfer transfer;
    CMemFile first;
    transfer.GetFile(server.Url("/echo?n=1"), first);
    EXPECT_EQ(Echoed(MemText(first))["body"], "n=1");
    // Looked up with a separate program rather than through the platform layer, which shows that
    // the password is really in the keyring and under which attributes.
    EXPECT_EQ(RunForOutput({"secret-tool", "lookup", "service", ProxyAuthDlg::kSecretService, "host", proxyHost, "user",
                            "ann"}),
              kPassword);

    // A fresh transfer, so nothing the first one holds in memory can supply the password.
    RecordingTransfer later;
    CMemFile second;
    later.GetFile(server.Url("/echo?n=2"), second);
    EXPECT_EQ(Echoed(MemText(second))["body"], "n=2");
    EXPECT_EQ(ScriptedProxyDlg::shown, 1);
    ExpectPasswordNowhere("");
}
