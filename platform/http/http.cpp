/*
 * Sends HTTP and HTTPS POST requests through libcurl and reports failures as WinINet error numbers
 * in CInternetException. ParseUrl supplies the parts a Request is built from, and a Session holds
 * the agent, limits and curl multi handle its requests share. Send drives the transfer only until
 * the first body bytes arrive or it ends, so status and headers can be read before ReadBody lets
 * the body through. Everything runs on the calling thread inside Drive, which also makes the idle
 * calls and the speed check. Headers and proxy credentials must be set before Send, ReadBody comes
 * after it, and a Session must outlive its requests.
 */
#include "platform/http/http.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace {

// One row of the table InternetErrorText searches; an error without a row gets a fixed fallback
// text.
struct ErrorText {
    DWORD error;
    const char* text;
};

// The texts the system gives these errors.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_INTERNET_OUT_OF_HANDLES, "No more handles could be generated at this time."},
    {ERROR_INTERNET_TIMEOUT, "The operation timed out."},
    {ERROR_INTERNET_EXTENDED_ERROR, "An extended error was returned from the server."},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred."},
    {ERROR_INTERNET_INVALID_URL, "The URL is invalid."},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL scheme could not be recognized, or is not supported."},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved."},
    {ERROR_INTERNET_OPERATION_CANCELLED, "The operation was canceled."},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established."},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated abnormally."},
    {ERROR_INTERNET_CONNECTION_RESET, "The connection with the server was reset."},
    {ERROR_INTERNET_FORCE_RETRY, "The request must be retried."},
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID, "The date in the certificate is invalid or has expired."},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, "The host name in the certificate is invalid or does not match."},
    {ERROR_INTERNET_INVALID_CA, "The certificate authority is invalid or incorrect."},
    {ERROR_HTTP_HEADER_NOT_FOUND, "The requested header could not be located."},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server response could not be parsed."},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "An error occurred in the secure channel support."},
    {ERROR_INTERNET_SEC_CERT_REVOKED, "The certificate has been revoked."},
};

// One row of the table InternetErrorFromCurl searches. Several curl codes may share one error, so
// the table cannot be read backwards.
struct CurlError {
    CURLcode code;
    DWORD error;
};

// libcurl's results and the WinINet errors they stand for. A certificate that fails its check
// is told apart by the check's result (see InternetErrorFromCurl).
constexpr CurlError kCurlErrors[] = {
    {CURLE_FAILED_INIT, ERROR_INTERNET_OUT_OF_HANDLES},
    {CURLE_OUT_OF_MEMORY, ERROR_INTERNET_INTERNAL_ERROR},
    {CURLE_UNSUPPORTED_PROTOCOL, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    {CURLE_URL_MALFORMAT, ERROR_INTERNET_INVALID_URL},
    {CURLE_COULDNT_RESOLVE_PROXY, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_RESOLVE_HOST, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_CONNECT, ERROR_INTERNET_CANNOT_CONNECT},
    {CURLE_PROXY, ERROR_INTERNET_CANNOT_CONNECT},
    {CURLE_WEIRD_SERVER_REPLY, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_GOT_NOTHING, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_HTTP2, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_OPERATION_TIMEDOUT, ERROR_INTERNET_TIMEOUT},
    {CURLE_ABORTED_BY_CALLBACK, ERROR_INTERNET_OPERATION_CANCELLED},
    {CURLE_SEND_ERROR, ERROR_INTERNET_CONNECTION_ABORTED},
    {CURLE_RECV_ERROR, ERROR_INTERNET_CONNECTION_ABORTED},
    {CURLE_PARTIAL_FILE, ERROR_INTERNET_CONNECTION_ABORTED},
    {CURLE_SSL_CONNECT_ERROR, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_CERTPROBLEM, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_CIPHER, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_CACERT_BADFILE, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_SHUTDOWN_FAILED, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_ISSUER_ERROR, ERROR_INTERNET_INVALID_CA},
    {CURLE_PEER_FAILED_VERIFICATION, ERROR_INTERNET_INVALID_CA},
};

// Runs libcurl's global setup once per process, before the first multi handle is made. call_once
// makes sessions created at the same time on several threads wait for that one run.
void InitCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = platform::AsciiToLower(c);
    return out;
}

// "Name" of a "Name: value" line.
std::string_view HeaderName(std::string_view line)
{
    // A line without a colon is a name as a whole: find then gives npos, the largest size_t, and
    // min picks the line's length.
    return line.substr(0, std::min(line.find(':'), line.size()));
}

// Takes off trailing CR and LF characters, however many, because libcurl ends each header line
// itself and a kept line end would be sent twice.
std::string WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

// Compares names only, without regard to case, so "expect: x" in the list answers for "Expect". A
// null list is an empty one.
bool HasHeader(const curl_slist* list, std::string_view name)
{
    for (; list; list = list->next)
        if (platform::EqualNoCase(HeaderName(list->data), name)) return true;
    return false;
}

} // namespace

CInternetException::CInternetException(DWORD error, DWORD context, std::string serverResponse)
    : m_dwError(error), m_dwContext(context), m_text(platform::http::InternetErrorText(error))
{
    // Only the extended error carries the server's own words, put after the standard text as " - "
    // and the response. With any other error the response passed in is dropped.
    if (error == ERROR_INTERNET_EXTENDED_ERROR && !serverResponse.empty()) m_text += " - " + serverResponse;
}

namespace platform::http {

std::string InternetErrorText(DWORD error)
{
    for (const auto& entry : kErrorTexts)
        if (entry.error == error) return entry.text;
    return "no description available";
}

// Turns a curl result into a WinINet error. A failed peer check is settled first, from OpenSSL's
// verify result and then from libcurl's error text; other codes go through the table. A code
// without a row, such as CURLE_WRITE_ERROR, becomes the internal error.
DWORD InternetErrorFromCurl(int curlCode, long verifyResult, std::string_view detail)
{
    if (curlCode == CURLE_PEER_FAILED_VERIFICATION) {
        switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        case X509_V_ERR_CERT_REVOKED:
            return ERROR_INTERNET_SEC_CERT_REVOKED;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        default:
            break;
        }
        // The chain passed and libcurl's own host name check refused the certificate.
        if (detail.find("target host") != std::string_view::npos) return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        // What is left is a chain that could not be trusted for some other reason, for example a
        // self-signed certificate.
        return ERROR_INTERNET_INVALID_CA;
    }
    for (const auto& entry : kCurlErrors)
        if (entry.code == curlCode) return entry.error;
    return ERROR_INTERNET_INTERNAL_ERROR;
}

// Splits a URL into parts and returns false when it is malformed; parts may then be half filled,
// so use them only after true. A well-formed URL with a scheme other than http or https still
// returns true, and Request's constructor is what refuses it.
bool ParseUrl(std::string_view url, UrlParts& parts)
{
    parts = UrlParts{};
    const size_t schemeEnd = url.find("://");
    // Both a missing "://" and an empty scheme before it are refused.
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return false;
    for (char c : url.substr(0, schemeEnd))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    // Lower case here lets the comparisons with "http" and "https" below accept a scheme written
    // in capitals.
    parts.scheme = Lower(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    // The authority ends at the first slash or question mark, so a query directly after the host
    // is not taken for part of its name.
    const size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view object = rest.substr(authorityEnd);

    // The last @ ends the user part, so a password may itself hold one: "u:p@q@host" gives
    // password "p@q" and server "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        // The first colon splits name from password, so later colons belong to the password.
        // Without a colon the whole text is the user and the password stays empty.
        const size_t colon = userInfo.find(':');
        parts.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) parts.password = std::string(userInfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view portText;
    // An IPv6 address holds colons of its own, so it stands in brackets and the port is looked for
    // only after them. The server is stored without brackets: "[::1]:8080" gives "::1" and port
    // 8080. Request puts the brackets back.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        parts.server = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            // After the closing bracket only a port may follow.
            if (after.front() != ':') return false;
            portText = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        parts.server = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (parts.server.empty()) return false;

    if (parts.scheme == "http") {
        parts.service = ServiceType::Http;
        parts.port = 80;
    } else if (parts.scheme == "https") {
        parts.service = ServiceType::Https;
        parts.port = 443;
    }
    // An empty port, as in "host:", keeps the scheme's default. Port 0 is refused.
    if (!portText.empty()) {
        unsigned value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Checking after each digit keeps value from overflowing on a long run of digits: it
            // is at most 65535 before a step, so at most 655359 after it.
            if (value > 65535) return false;
        }
        if (value == 0) return false;
        parts.port = static_cast<uint16_t>(value);
    }

    // The object has to begin with a slash. "host" gives "/" and "host?x=1" gives "/?x=1".
    if (object.empty() || object.front() != '/') parts.object = "/";
    // Only spaces are escaped; other characters are copied as they are, so escapes already in the
    // URL are not escaped again.
    for (char c : object) {
        if (c == ' ')
            parts.object += "%20";
        else
            parts.object += c;
    }
    return true;
}

// Finds the proxy named by the environment for this service and returns it as host:port, or an
// empty string if there is none. Scheme, user info and path are cut away.
std::string EnvironmentProxyHost(ServiceType service)
{
    const char* value = nullptr;
    auto take = [&value](const char* name) {
        // The first variable that is set and not empty wins. One set to an empty string does not
        // stop the search, so the general all_proxy can still apply.
        if (value && *value) return;
        value = std::getenv(name);
    };
    // Only the lower-case name is read for plain HTTP, which is also how libcurl treats this
    // variable.
    if (service == ServiceType::Http) take("http_proxy");
    if (service == ServiceType::Https) {
        take("https_proxy");
        take("HTTPS_PROXY");
    }
    take("all_proxy");
    take("ALL_PROXY");
    if (!value || !*value) return {};
    std::string_view text(value);
    if (size_t scheme = text.find("://"); scheme != std::string_view::npos) text = text.substr(scheme + 3);
    text = text.substr(0, std::min(text.find('/'), text.size()));
    if (size_t at = text.rfind('@'); at != std::string_view::npos) text = text.substr(at + 1);
    std::string host(text);
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    // A last colon inside the brackets belongs to an IPv6 address and is not a port: "[::1]"
    // becomes "[::1]:1080", while "[::1]:3128" stays as it is. 1080 is the port libcurl itself
    // assumes for an HTTP or SOCKS proxy given without one.
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) host += ":1080";
    return host;
}

// ---- Session -----------------------------------------------------------------------------

struct Session::Impl {
    std::string agent;
    DWORD accessType = 0;
    // Path of a PEM file with extra authorities; empty means that only libcurl's usual ones count.
    std::string trustedCertificates;
    TransferLimits limits;
    CURLM* multi = nullptr;
};

// Throws if no multi handle can be made. The destructor does not run then, but there is no handle
// to release and m_impl frees itself.
Session::Session(std::string agent, DWORD accessType) : m_impl(std::make_unique<Impl>())
{
    InitCurl();
    m_impl->agent = std::move(agent);
    m_impl->accessType = accessType;
    // The multi handle keeps the session's open connections for its next requests.
    m_impl->multi = curl_multi_init();
    if (!m_impl->multi) throw CInternetException(ERROR_INTERNET_OUT_OF_HANDLES);
}

Session::~Session()
{
    // Closes the connections kept for reuse. Requests must be gone by now, since their destructors
    // still take their handles out of this multi handle.
    curl_multi_cleanup(m_impl->multi);
}

void Session::SetTrustedCertificates(std::string pemFile)
{
    m_impl->trustedCertificates = std::move(pemFile);
}

// Send copies the limits into the request, so a change here applies to requests sent later and not
// to one already under way.
void Session::SetLimits(const TransferLimits& limits)
{
    m_impl->limits = limits;
}

const TransferLimits& Session::Limits() const
{
    return m_impl->limits;
}

const std::string& Session::Agent() const
{
    return m_impl->agent;
}

// ---- Request -----------------------------------------------------------------------------

struct Request::Impl {
    // Not owned. It is used through the whole transfer and again in the destructor.
    Session::Impl* session = nullptr;
    CURL* easy = nullptr;
    // True once the easy handle is in the session's multi handle, so the destructor knows whether
    // to take it out.
    bool attached = false;
    std::string url;
    // libcurl keeps the pointer to this list without copying it, so the list has to live as long
    // as the easy handle uses it. The same goes for proxyHeaders, body and errorText.
    curl_slist* headers = nullptr;
    curl_slist* proxyHeaders = nullptr;
    std::string proxyUser;
    std::string proxyPassword;
    bool proxyCredentials = false;
    std::string body;
    char errorText[CURL_ERROR_SIZE] = {};

    std::string rawHeaders;
    bool responseBegun = false; // the first body bytes arrived
    bool finished = false;
    CURLcode result = CURLE_OK;
    DWORD status = 0;
    // Empty when the response gave no length, or when the answer is a proxy's refusal of the
    // tunnel.
    std::optional<uint64_t> contentLength;

    // Body delivery: until ReadBody starts, libcurl keeps the first block (the transfer pauses).
    bool delivering = false;
    // Points at the function the caller gave ReadBody, so it is good only during that call.
    const std::function<void(const char*, size_t)>* onBlock = nullptr;
    std::exception_ptr handlerError;
    // The low-speed check: bytes received since the window began.
    TransferLimits limits;
    std::chrono::steady_clock::time_point windowStart;
    uint64_t windowBytes = 0;

    ~Impl()
    {
        // The order matters: the easy handle leaves the multi handle before it is cleaned up, and
        // the lists are freed after the handle that refers to them.
        if (attached) curl_multi_remove_handle(session->multi, easy);
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(proxyHeaders);
    }

    // Called by libcurl once for each header line, line end included. The unnamed second argument
    // is always 1, so size is the full count of bytes. Returning any other number would end the
    // transfer.
    static size_t OnHeader(char* data, size_t, size_t size, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        std::string_view line(data, size);
        // A new status line begins a new header block (after an interim or a proxy's response);
        // the last block is the response's.
        if (line.starts_with("HTTP/")) impl->rawHeaders.clear();
        impl->rawHeaders.append(line);
        impl->windowBytes += size;
        return size;
    }

    // Takes body bytes from libcurl. Before ReadBody it only notes that the body has begun, which
    // ends the wait in Send, and pauses. libcurl hands the same block over again after unpausing,
    // so its bytes are counted only when they are delivered.
    static size_t OnWrite(char* data, size_t, size_t size, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        impl->responseBegun = true;
        if (!impl->delivering) return CURL_WRITEFUNC_PAUSE;
        try {
            (*impl->onBlock)(data, size);
        } catch (...) {
            // An exception must not pass through libcurl's C code. It is kept here and thrown
            // again by Drive or ReadBody once libcurl has returned.
            impl->handlerError = std::current_exception();
            return 0; // ends the transfer with a write error
        }
        impl->windowBytes += size;
        return size;
    }

    // Called by libcurl while it sets up a TLS connection, to add the session's PEM file to the
    // authorities already in the store. A failed load does not end the connection, and the
    // certificate check goes on with what the store holds. Clearing the error queue keeps that
    // failure from being taken for one of a later TLS call.
    static CURLcode AddTrusted(CURL*, void* context, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
        if (store && !X509_STORE_load_file(store, impl->session->trustedCertificates.c_str())) ERR_clear_error();
        return CURLE_OK;
    }

    void CollectFinished()
    {
        int left = 0;
        // The message's memory is valid only until the next call into the multi handle, so the
        // result is copied at once. The handle is compared because the queue belongs to the
        // session and not to one request.
        while (CURLMsg* message = curl_multi_info_read(session->multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                finished = true;
                result = message->data.result;
            }
        }
    }

    // Drives the transfer until done() holds or it has finished; idle runs every 100 ms, and the
    // low-speed check closes each window of the session's limits.
    template <typename Done>
    void Drive(Done done, const std::function<void()>& idle)
    {
        using namespace std::chrono;
        auto lastIdle = steady_clock::now();
        // Each Drive starts a fresh window, so time the caller spends between Send and ReadBody
        // does not count as slow transfer.
        windowStart = lastIdle;
        windowBytes = 0;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(session->multi, &running) != CURLM_OK)
                throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR);
            CollectFinished();
            // Comes before the test for finished: a handler that threw has also ended the transfer
            // with a write error, and the caller should get the handler's own exception instead.
            if (handlerError) std::rethrow_exception(handlerError);
            // Tested before the speed check, so a transfer that has just completed is not reported
            // as timed out.
            if (finished || done()) return;
            const auto now = steady_clock::now();
            CheckSpeed(now);
            const auto sinceIdle = duration_cast<milliseconds>(now - lastIdle).count();
            if (sinceIdle >= 100) {
                lastIdle = now;
                if (idle) idle();
                continue;
            }
            // Sleeps until a socket is ready or the next idle call is due: 30 ms after the last
            // one it waits at most 70 ms. sinceIdle is below 100 here, so the wait is never zero
            // and the loop does not spin.
            curl_multi_poll(session->multi, nullptr, 0, static_cast<int>(100 - sinceIdle), nullptr);
        }
    }

    // Throws a timeout when a full window brought fewer bytes than the limit asks for. Only
    // received headers and body count, so time spent connecting, sending or waiting for the server
    // counts as silence. A zero in either limit turns the check off.
    void CheckSpeed(std::chrono::steady_clock::time_point now)
    {
        using namespace std::chrono;
        if (limits.lowSpeedBytesPerSecond == 0 || limits.lowSpeedWindowMs == 0) return;
        const auto elapsed = duration_cast<milliseconds>(now - windowStart).count();
        if (elapsed < static_cast<long long>(limits.lowSpeedWindowMs)) return;
        // Both sides are multiplied out to avoid a rounding division. With 100 bytes per second
        // and 30000 ms elapsed, 3000 bytes pass (3000000 is not less than 3000000) and 2999 do
        // not. The time really elapsed is used, since a window may close late.
        if (windowBytes * 1000 < static_cast<uint64_t>(limits.lowSpeedBytesPerSecond) * static_cast<uint64_t>(elapsed))
            throw CInternetException(ERROR_INTERNET_TIMEOUT);
        windowStart = now;
        windowBytes = 0;
    }

    // Expects a finished transfer with a failed result. The verify result and error text go along
    // so that certificate failures get their specific error.
    [[noreturn]] void ThrowResult()
    {
        long verifyResult = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        throw CInternetException(InternetErrorFromCurl(result, verifyResult, errorText));
    }
};

// Prepares the handle and the full URL but opens no connection. User and password in the URL parts
// are not used here.
Request::Request(Session& session, const UrlParts& url) : m_impl(std::make_unique<Impl>())
{
    if (url.service != ServiceType::Http && url.service != ServiceType::Https)
        throw CInternetException(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    m_impl->session = session.m_impl.get();
    m_impl->easy = curl_easy_init();
    if (!m_impl->easy) throw CInternetException(ERROR_INTERNET_OUT_OF_HANDLES);
    // A colon in the server can only come from an IPv6 address, since ParseUrl has split off the
    // port; a URL needs the brackets back around it.
    const bool ipv6 = url.server.find(':') != std::string::npos;
    m_impl->url = url.scheme + "://" + (ipv6 ? "[" + url.server + "]" : url.server) + ":" +
                  std::to_string(url.port) + url.object;
}

Request::~Request() = default;

// The first header of a name wins: a later line with the same name, in whatever case, is dropped
// without notice. To replace a default, add the replacement first.
void Request::AddHeader(std::string_view line)
{
    std::string text = WithoutLineEnd(line);
    if (HasHeader(m_impl->headers, HeaderName(text))) return;
    m_impl->headers = curl_slist_append(m_impl->headers, text.c_str());
}

// Works like AddHeader on a separate list, which goes to the proxy and not to the server behind a
// tunnel.
void Request::AddProxyHeader(std::string_view line)
{
    std::string text = WithoutLineEnd(line);
    if (HasHeader(m_impl->proxyHeaders, HeaderName(text))) return;
    m_impl->proxyHeaders = curl_slist_append(m_impl->proxyHeaders, text.c_str());
}

void Request::SetProxyCredentials(const std::string& user, const std::string& password)
{
    m_impl->proxyUser = user;
    m_impl->proxyPassword = password;
    m_impl->proxyCredentials = true;
}

// Posts the body and returns once the response's status and headers are known, with the body still
// held back. Failures throw, except a proxy's 407, which is left in the status. idle may be empty.
void Request::Send(const std::string& body, const std::function<void()>& idle)
{
    Impl& r = *m_impl;
    CURL* h = r.easy;
    // libcurl reads the body from the caller's memory without copying it, so the request keeps its
    // own copy.
    r.body = body;
    // libcurl would announce a larger body and wait for "100 Continue"; the server never asks.
    if (!HasHeader(r.headers, "Expect")) r.headers = curl_slist_append(r.headers, "Expect:");

    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed; the caller sees the 3xx status itself.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    r.limits = r.session->limits;
    // Zero would mean libcurl's own long default, so a limit of 0 becomes 1 ms.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<uint32_t>(r.limits.connectTimeoutMs, 1)));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, r.errorText);
    curl_easy_setopt(h, CURLOPT_USERAGENT, r.session->agent.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // With the size given, a body that holds zero bytes is sent whole and not cut at the first
    // one.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, r.headers);
    // Sends the request's headers to the server only, so a proxy asked to open a tunnel does not
    // receive them.
    curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    if (r.proxyHeaders) curl_easy_setopt(h, CURLOPT_PROXYHEADER, r.proxyHeaders);
    // The star matches every host, which also switches off a proxy libcurl would take from the
    // environment.
    if (r.session->accessType == 1) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    if (r.proxyCredentials) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
        // Lets libcurl choose among the methods the proxy offers, which can cost an extra round
        // trip to learn them.
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    // 2 asks for the certificate's name to match the host; together with the peer check it covers
    // the proxy's TLS connection just as the server's.
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (!r.session->trustedCertificates.empty()) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::AddTrusted);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &r);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);

    if (curl_multi_add_handle(r.session->multi, h) != CURLM_OK) throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR);
    r.attached = true;
    // Headers are complete when the first body bytes come. A response without a body never sets
    // responseBegun, and Drive then returns because the transfer has finished.
    r.Drive([&r] { return r.responseBegun; }, idle);

    long connectCode = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (r.finished && r.result != CURLE_OK) {
        // A proxy that refuses the tunnel answers like a server: its 407 is the response.
        if (connectCode == 407) {
            // The server was never reached, so libcurl has no response code of its own and the
            // status is set by hand.
            r.status = 407;
            return;
        }
        r.ThrowResult();
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<DWORD>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl gives -1 when the length is unknown, for example with a chunked body; contentLength
    // then stays empty.
    if (length >= 0) r.contentLength = static_cast<uint64_t>(length);
}

DWORD Request::StatusCode() const
{
    return m_impl->status;
}

const std::string& Request::RawHeaders() const
{
    return m_impl->rawHeaders;
}

std::optional<uint64_t> Request::ContentLength() const
{
    return m_impl->contentLength;
}

// Passes the body to onBlock piece by piece and returns when the transfer is over: true if it is
// complete, false if the connection broke off, in which case the pieces already handed over are
// only part of it. Other failures throw, as does whatever onBlock throws. With no body, onBlock is
// not called.
bool Request::ReadBody(const std::function<void(const char*, size_t)>& onBlock, const std::function<void()>& onIdle)
{
    Impl& r = *m_impl;
    r.onBlock = &onBlock;
    // Must be set before unpausing, or OnWrite would pause the transfer again at once.
    r.delivering = true;
    if (!r.finished && r.attached) {
        // Unpausing may hand the kept block over at once.
        curl_easy_pause(r.easy, CURLPAUSE_CONT);
        // The held block may have reached onBlock inside the call above, so an exception it raised
        // is already waiting here.
        if (r.handlerError) std::rethrow_exception(r.handlerError);
    }
    // The condition never holds, so only the end of the transfer or an exception leaves the loop.
    // If Send already saw the end, this returns after one pass.
    if (r.attached) r.Drive([] { return false; }, onIdle);
    switch (r.result) {
    case CURLE_OK:
        return true;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return false;
    default:
        r.ThrowResult();
    }
}

} // namespace platform::http
