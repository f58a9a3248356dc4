// HTTP requests over libcurl, shaped like the internet calls the update service makes: a session
// (agent name, proxy setting), requests opened on it one at a time, the status and raw headers
// once the response has begun, then the body handed over in the blocks libcurl receives, each
// going straight to the caller (nothing is buffered here on its way).
//
// What is spoken: http and https only; every request is a POST of the given body; redirects are
// never followed. Proxies are those of the environment (http_proxy, https_proxy, all_proxy,
// no_proxy), as libcurl reads them. Certificates are always checked, the peer's chain and its
// host name, against the system store plus an optional PEM file of the session; there is no way
// to accept a certificate that fails.
//
// Nothing waits without end: a connection (with its TLS handshake) must be made within a time,
// and a request whose bytes keep coming slower than a floor over a window fails, from the
// request's start to its last byte (TransferLimits). The caller's idle handler runs at least
// every 100 ms meanwhile, whether or not bytes arrive, so a stop it raises ends the request.
//
// Failure: errors throw CInternetException with the WinINet error number that libcurl's result
// maps to (one table, InternetErrorFromCurl) and its text (InternetErrorText). Exceptions thrown by
// the caller's block or idle handlers end the transfer and leave ReadBody unchanged.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// WinINet error numbers, with their Windows values.
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_FORCE_RETRY = 12032;
constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr DWORD ERROR_INTERNET_SEC_CERT_REVOKED = 12170;

// A failed internet call: the WinINet error and the context of the request.
class CInternetException : public std::exception {
public:
    explicit CInternetException(DWORD error, DWORD context = 1, std::string serverResponse = {});
    const char* what() const noexcept override { return m_text.c_str(); }
    // The error's text; for ERROR_INTERNET_EXTENDED_ERROR the server's response follows as
    // "%s - %s".
    std::string GetErrorMessage() const { return m_text; }

    DWORD m_dwError;
    DWORD m_dwContext;

private:
    std::string m_text;
};

namespace platform::http {

// The text of a WinINet error, or "no description available".
std::string InternetErrorText(DWORD error);
// The WinINet error of a libcurl result (a CURLcode). verifyResult is the certificate check's
// result (an OpenSSL X509_V_ code, 0 when the chain passed) and detail libcurl's error text;
// both tell the certificate failures apart.
DWORD InternetErrorFromCurl(int curlCode, long verifyResult = 0, std::string_view detail = {});

enum class ServiceType { Unknown, Http, Https };

// A URL split the way the framework's URL parser splits it.
struct UrlParts {
    ServiceType service = ServiceType::Unknown;
    std::string scheme; // as written, lower case
    std::string server;
    std::string object; // path and query, from the first "/" after the server ("/" when none)
    uint16_t port = 0;  // the scheme's default when none is written
    std::string user;
    std::string password;
};

// Splits "scheme://[user[:password]@]server[:port][/object]"; blanks in the object are written as
// "%20" and nothing else is encoded. False when the text does not read as such a URL (no scheme,
// no server, a port that is not a number from 1 to 65535). An unknown scheme reads, with
// ServiceType::Unknown.
bool ParseUrl(std::string_view url, UrlParts& parts);

// The "host:port" of the proxy libcurl takes from the environment for a service (http_proxy;
// https_proxy or HTTPS_PROXY; then all_proxy or ALL_PROXY), whether or not no_proxy exempts a
// given server; empty when none is set.
std::string EnvironmentProxyHost(ServiceType service);

class Request;

// The time limits of a session's requests.
struct TransferLimits {
    // The connection, TLS handshake and proxy tunnel included.
    uint32_t connectTimeoutMs = 30000;
    // A request that moves fewer bytes (response headers and body) than bytesPerSecond over any
    // windowMs fails with ERROR_INTERNET_TIMEOUT; 0 bytes per second turns the check off.
    uint32_t lowSpeedBytesPerSecond = 100;
    uint32_t lowSpeedWindowMs = 30000;
};

// One internet session: agent name, proxy setting and trust, and the connections its requests
// keep open between them. Used from one thread at a time.
class Session {
public:
    // accessType 0: the environment's proxy setting; 1: direct, no proxy. Throws
    // CInternetException(ERROR_INTERNET_OUT_OF_HANDLES) when libcurl cannot start.
    Session(std::string agent, DWORD accessType);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A PEM file of certificates trusted beside the system store; empty: the system store only.
    // A file that cannot be read adds nothing.
    void SetTrustedCertificates(std::string pemFile);
    // For the requests opened after the call.
    void SetLimits(const TransferLimits& limits);
    const TransferLimits& Limits() const;

    const std::string& Agent() const;

private:
    friend class Request;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// One request and its response. Destroying it ends the exchange where it stands.
class Request {
public:
    // A POST of the URL's object to its server; throws CInternetException for a service other
    // than http or https (ERROR_INTERNET_UNRECOGNIZED_SCHEME).
    Request(Session& session, const UrlParts& url);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // "Name: value" with or without a final CR LF; not added when a header of that name is
    // already there. Headers go to the server, proxy headers to the proxy only (with a plain
    // http request through a proxy both reach the proxy).
    void AddHeader(std::string_view line);
    void AddProxyHeader(std::string_view line);
    // Credentials for the proxy, for libcurl to answer its challenge with any method it offers.
    void SetProxyCredentials(const std::string& user, const std::string& password);

    // Sends the request with body and returns when the status and headers of the final response
    // are in (a proxy refusing a tunnel with 407 counts as the response). idle, when given, runs
    // every 100 ms meanwhile; what it throws ends the request and comes out of here. Throws
    // CInternetException when the exchange fails before that (ERROR_INTERNET_TIMEOUT past the
    // session's limits).
    void Send(const std::string& body, const std::function<void()>& idle = {});

    DWORD StatusCode() const;
    // The response's status line and header lines as received, each ending in CR LF, with the
    // empty line that ends them.
    const std::string& RawHeaders() const;
    // The announced body length; none when the response has no Content-Length.
    std::optional<uint64_t> ContentLength() const;

    // Hands each received block of the body to onBlock, and runs onIdle every 100 ms, blocks
    // arriving or not. True when the body ended as the response framed it, false when the
    // connection ended it early (short of Content-Length, or cut off). A throw from either
    // handler ends the transfer and comes out of here; other failures throw CInternetException.
    bool ReadBody(const std::function<void(const char* data, size_t size)>& onBlock,
                  const std::function<void()>& onIdle);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::http
