/*
 * Checks URL splitting, error mapping and proxy lookup with plain calls, and the request path
 * against a local Python server started as a child process. A transfer takes a Session, then a
 * Request built from parsed UrlParts, then Send, the status and headers, and last ReadBody. Where
 * later lines depend on a result, an ASSERT leaves the test at once; independent checks use EXPECT
 * and carry on.
 */
#include "platform/http/http.h"

#include "TestServers.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::http;

TEST(Http, UrlsSplitAsTheFrameworkSplitsThem)
{
    // The less obvious rows: a query right after the host gets a "/" put before it, IPv6 brackets
    // are dropped from the server, the host keeps its case, and an unknown scheme still parses,
    // with port 0 because it has no default.
    struct Case {
        const char* url;
        bool ok;
        ServiceType service;
        const char* server;
        const char* object;
        uint16_t port;
    } cases[] = {
        {"http://updates.example.com/cgi-bin/GetFile.pl?Command=GetFile&FileName=a b",
         true, ServiceType::Http, "updates.example.com", "/cgi-bin/GetFile.pl?Command=GetFile&FileName=a%20b", 80},
        {"HTTPS://Host:8443", true, ServiceType::Https, "Host", "/", 8443},
        {"http://host?x=1", true, ServiceType::Http, "host", "/?x=1", 80},
        {"http://user:pw@host:81/p", true, ServiceType::Http, "host", "/p", 81},
        {"http://[::1]:8080/p", true, ServiceType::Http, "::1", "/p", 8080},
        {"ftp://host/file", true, ServiceType::Unknown, "host", "/file", 0},
        {"host/path", false, ServiceType::Unknown, "", "", 0},
        {"http:///path", false, ServiceType::Unknown, "", "", 0},
        {"http://host:0/", false, ServiceType::Unknown, "", "", 0},
        {"http://host:99999/", false, ServiceType::Unknown, "", "", 0},
        {"http://host:8x/", false, ServiceType::Unknown, "", "", 0},
    };
    for (const auto& c : cases) {
        UrlParts parts;
        ASSERT_EQ(ParseUrl(c.url, parts), c.ok) << c.url;
        // A refused URL is checked for its result only, so the empty fields in those rows are
        // never compared.
        if (!c.ok) continue;
        EXPECT_EQ(parts.service, c.service) << c.url;
        EXPECT_EQ(parts.server, c.server) << c.url;
        EXPECT_EQ(parts.object, c.object) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
    }
    UrlParts parts;
    ASSERT_TRUE(ParseUrl("http://user:pw@host/", parts));
    EXPECT_EQ(parts.user, "user");
    EXPECT_EQ(parts.password, "pw");
}

TEST(Http, LibcurlResultsMapToWinInetErrors)
{
    // One libcurl code covers several certificate failures. Verify results 18 and 20 give 12045
    // and 10 gives 12037; with 0 the chain passed, so only the detail text can reveal the host
    // name mismatch, 12038.
    struct Case {
        int code;
        long verify;
        const char* detail;
        DWORD error;
    } cases[] = {
        {CURLE_COULDNT_CONNECT, 0, "", 12029},
        {CURLE_COULDNT_RESOLVE_HOST, 0, "", 12007},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, "", 12007},
        {CURLE_OPERATION_TIMEDOUT, 0, "", 12002},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, "", 12006},
        {CURLE_PEER_FAILED_VERIFICATION, 18, "SSL certificate problem: self-signed certificate", 12045},
        {CURLE_PEER_FAILED_VERIFICATION, 20, "SSL certificate problem: unable to get local issuer", 12045},
        {CURLE_PEER_FAILED_VERIFICATION, 0, "SSL: no alternative certificate subject name matches target host name", 12038},
        {CURLE_PEER_FAILED_VERIFICATION, 10, "SSL certificate problem: certificate has expired", 12037},
        {CURLE_SSL_CONNECT_ERROR, 0, "", 12157},
        {CURLE_BAD_FUNCTION_ARGUMENT, 0, "", 12004},
    };
    for (const auto& c : cases) EXPECT_EQ(InternetErrorFromCurl(c.code, c.verify, c.detail), c.error) << c.code;
    EXPECT_EQ(InternetErrorText(12029), "A connection with the server could not be established.");
    EXPECT_EQ(InternetErrorText(12999), "no description available");
    CInternetException extended(ERROR_INTERNET_EXTENDED_ERROR, 1, "550 denied");
    EXPECT_EQ(extended.GetErrorMessage(), "An extended error was returned from the server. - 550 denied");
}

TEST(Http, ProxyOfTheEnvironment)
{
    ::setenv("http_proxy", "http://user:pw@proxy.example:3128/", 1);
    ::setenv("https_proxy", "secure.example", 1);
    EXPECT_EQ(EnvironmentProxyHost(ServiceType::Http), "proxy.example:3128");
    // The variable names no port, so libcurl's default proxy port 1080 is filled in.
    EXPECT_EQ(EnvironmentProxyHost(ServiceType::Https), "secure.example:1080");
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    // Holds only if all_proxy and ALL_PROXY are unset as well, since the lookup falls back to
    // them.
    EXPECT_EQ(EnvironmentProxyHost(ServiceType::Http), "");
}

TEST(Http, ResponseInBlocksAfterItsHeaders)
{
    auto server = TestServer::Http();
    ASSERT_NE(server.Port(), 0);
    // Access type 1 keeps a proxy set in the environment from taking the loopback requests.
    Session session("Agent", 1);
    UrlParts url;
    ASSERT_TRUE(ParseUrl(server.Url("/bytes/70000"), url));
    Request request(session, url);
    request.Send("x=1");
    EXPECT_EQ(request.StatusCode(), 200u);
    EXPECT_TRUE(request.RawHeaders().starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(request.RawHeaders().ends_with("\r\n\r\n"));
    ASSERT_TRUE(request.ContentLength());
    EXPECT_EQ(*request.ContentLength(), 70000u);
    std::string body;
    int blocks = 0;
    EXPECT_TRUE(request.ReadBody(
        [&](const char* data, size_t size) {
            body.append(data, size);
            ++blocks;
        },
        [] {}));
    EXPECT_EQ(body.size(), 70000u);
    EXPECT_GT(blocks, 1);
    // The last byte proves order as well as length: 69999 * 7 + 3 = 489996, which leaves 12 modulo
    // 256.
    EXPECT_EQ(static_cast<unsigned char>(body[69999]), (69999 * 7 + 3) % 256);

    // A handler's exception ends the transfer and comes out unchanged.
    Request second(session, url);
    second.Send("");
    EXPECT_THROW(second.ReadBody([](const char*, size_t) { throw std::runtime_error("stop"); }, [] {}),
                 std::runtime_error);
}

TEST(Http, RefusedConnectionAndUnsupportedScheme)
{
    int port = 0;
    {
        // Leaving this block stops the server and waits for its exit, so the port just used has no
        // listener and the connection is refused.
        auto server = TestServer::Http();
        port = server.Port();
    }
    Session session("Agent", 1);
    UrlParts url;
    ASSERT_TRUE(ParseUrl("http://127.0.0.1:" + std::to_string(port) + "/echo", url));
    Request request(session, url);
    // A try block rather than EXPECT_THROW, because the error number inside the exception is
    // checked too.
    try {
        request.Send("");
        FAIL() << "sent";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, ERROR_INTERNET_CANNOT_CONNECT);
    }
    // Parsing accepts ftp with an unknown service; the refusal comes from the Request constructor,
    // before anything is sent.
    ASSERT_TRUE(ParseUrl("ftp://127.0.0.1/x", url));
    try {
        Request ftp(session, url);
        FAIL() << "opened";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    }
}
