/*
 * Fetches one address over HTTP or HTTPS into a CFile and reports failures as exceptions. GetFile
 * drives the work: it parses the address, creates the session on first use, opens and sends a
 * request, judges the status and copies the body. OnBegin, OnProgress and OnEnd report the
 * transfer to derived classes, while PumpMessages keeps the thread's windows alive and notices a
 * stop. The request, the status and the abort flag are members shared by these steps, so one
 * object handles one transfer at a time.
 */
#include "update/downloader/AsyncInetFile.h"

#include "libs/commonutil/RegistryUtil.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"
#include "update/downloader/Base64Codec.h"
#include "update/downloader/ProxyAuthDlg.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include "platform/base/base.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

IMPLEMENT_DYNCREATE(CAIFException, CObject)

namespace {

constexpr const char* kGetFileSignature = "CAsyncInetFile::GetFile(LPCTSTR sz, CFile& fLocal, bool bReturnHeaders)";

// The progress calls take 32-bit counts, so larger ones stick at the maximum: 5,000,000,000
// becomes 4,294,967,295 instead of wrapping to a small number.
DWORD Clamp32(uint64_t value)
{
    return static_cast<DWORD>(std::min<uint64_t>(value, 0xFFFFFFFFu));
}

// The steady clock does not follow changes to the system time. Only the difference of two results
// means anything.
long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// ---- CAIFException -----------------------------------------------------------------------

std::string CAIFException::DescriptionOf(int code, int serverCode)
{
    // Only code 6 puts the server's number into the text: 404 gives "Server Rejected Operation
    // (404)." An unknown code gives an empty text.
    switch (code) {
    case 1: return "Can't Parse destination address.";
    case 2: return "Unable to connect to the Internet.";
    case 3: return "URL contains an unsupported format.";
    case 4: return "Server redirected request.";
    case 5: return "Invalid redirection command received from server.";
    case 6: {
        char text[64];
        std::snprintf(text, sizeof text, "Server Rejected Operation (%ld).", static_cast<long>(serverCode));
        return text;
    }
    case 7: return "Access Denied.";
    case 8: return "Transfer Aborted.";
    case 9: return "Proxy Access Denied.";
    case 10: return "Internet Server Timeout.";
    case 11: return "Page data length cannot be determined.";
    case 12: return "The file is larger than the update site said.";
    default: return {};
    }
}

CAIFException::CAIFException(int code, std::string extraData) : CAIFException(code, std::move(extraData), 0) {}

// The other constructors end up here. The description is worked out once from the two codes;
// ThrowTooLarge may replace it afterwards.
CAIFException::CAIFException(int code, std::string extraData, int serverCode)
    : m_nErrorCode(code), m_nServerCode(serverCode), m_strExtraData(std::move(extraData)),
      m_strDescription(DescriptionOf(code, serverCode))
{
}

CAIFException::CAIFException(int code, int serverCode) : CAIFException(code, std::string(), serverCode) {}

void CAIFException::Throw(int code, std::string extraData)
{
    throw CAIFException(code, std::move(extraData));
}

void CAIFException::Throw(int code, std::string extraData, int serverCode)
{
    throw CAIFException(code, std::move(extraData), serverCode);
}

void CAIFException::Throw(int code, int serverCode)
{
    throw CAIFException(code, serverCode);
}

// ---- CHttpSession ------------------------------------------------------------------------

CHttpSession::CHttpSession(const std::string& agent, DWORD accessType) : platform::http::Session(agent, accessType)
{
    using platform::registry::HKEY_LOCAL_MACHINE;
    const std::string trusted = GetRegistryString(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", "TrustedCertificates");
    // Set only when the registry names a file; otherwise the session's own default stays.
    if (!trusted.empty()) SetTrustedCertificates(platform::NativePath(trusted));
    // Read once for each session, so a changed setting takes effect with the next session, not the
    // next request.
    const UpdateLimits limits = ReadUpdateLimits();
    platform::http::TransferLimits transfer;
    transfer.connectTimeoutMs = limits.connectTimeoutMs;
    transfer.lowSpeedBytesPerSecond = limits.minimumBytesPerSecond;
    transfer.lowSpeedWindowMs = limits.slowTransferWindowMs;
    SetLimits(transfer);
}

// ---- CAsyncInetFile ----------------------------------------------------------------------

CAsyncInetFile::CAsyncInetFile(std::string agentName, DWORD accessType)
    : m_agentName(std::move(agentName)), m_accessType(accessType)
{
}

CAsyncInetFile::~CAsyncInetFile()
{
    // The request was built on the session, so it has to go first.
    CloseRequest();
    m_session.reset();
}

// Only sets a flag. The transfer ends at its next PumpMessages, so this returns before the
// transfer has stopped.
void CAsyncInetFile::Abort()
{
    m_abort = true;
}

void CAsyncInetFile::OnBegin(DWORD) {}

// Gets the bytes received so far, not the size of the last piece. An override that returns false
// ends the transfer as aborted.
bool CAsyncInetFile::OnProgress(DWORD)
{
    return true;
}

void CAsyncInetFile::OnEnd() {}

bool CAsyncInetFile::PumpMessages()
{
    // Messages are handled before the flag is read, so an Abort called from a message handler
    // counts at once.
    platform::process::PumpMessages();
    return !m_abort && !StopWanted();
}

// Builds a new request from the stored address and headers, so a retry after a proxy refusal
// carries the same headers as the first try.
void CAsyncInetFile::OpenRequest()
{
    m_request = std::make_unique<platform::http::Request>(*m_session, m_url);
    for (const auto& header : m_headers) m_request->AddHeader(header);
}

// Does nothing when no request is open, so every error path can call it.
void CAsyncInetFile::CloseRequest()
{
    m_request.reset();
}

// Returns normally only for a complete body with status 200. Any failure is traced, the request
// closed and the same exception passed on. What was already written to file stays there, so the
// caller has to discard it.
void CAsyncInetFile::GetFile(const std::string& url, CFile& file, bool returnHeaders)
{
    auto& trace = ServiceTrace();
    // Cleared on the way out of every branch below; a new exit must do the same.
    m_busy = true;
    // An abort counts from here on, while the server is reached as well as while the body comes.
    m_abort = false;
    trace.TRACE("HTTP Get File:%s\n", url.c_str());
    try {
        m_urlText = url;
        if (!platform::http::ParseUrl(url, m_url)) CAIFException::Throw(CAIFException::badAddress, url);
        const size_t question = m_url.object.find('?');
        // For "/get?id=7" the query is "id=7"; without a question mark it is empty. The object in
        // m_url keeps its query.
        m_query = question == std::string::npos ? std::string() : m_url.object.substr(question + 1);
        // An address can parse well and still name a service that is not handled here.
        if (m_url.service != platform::http::ServiceType::Http && m_url.service != platform::http::ServiceType::Https)
            CAIFException::Throw(CAIFException::unsupportedFormat, url);
        // The session is kept for later calls. If it cannot be created, the caller sees noInternet
        // instead of the library's own exception.
        if (!m_session) {
            try {
                m_session = std::make_unique<CHttpSession>(m_agentName, m_accessType);
            } catch (const CInternetException&) {
                CAIFException::Throw(CAIFException::noInternet, url);
            }
        }
        OpenRequest();
        SendRequest();
        CheckStatus();

        const std::string& headers = m_request->RawHeaders();
        // The headers go in ahead of the body and count neither towards the body limit nor in the
        // length check.
        if (returnHeaders) file.Write(headers.data(), static_cast<UINT>(headers.size()));
        trace.TRACE("HTTP Headers Received:\n%s\n", headers.c_str());
        ReadResponse(file);
        CloseRequest();
        m_busy = false;
    } catch (const CInternetException& e) {
        trace.TRACE("CInternetException in %s\n", kGetFileSignature);
        trace.TRACE("CInternetException error is %lx (%ld) and context is %lx (%ld)", static_cast<unsigned long>(e.m_dwError),
                    static_cast<long>(e.m_dwError), static_cast<unsigned long>(e.m_dwContext),
                    static_cast<long>(e.m_dwContext));
        trace.TRACE("CInternetException description is [%s]", e.GetErrorMessage().c_str());
        CloseRequest();
        m_busy = false;
        throw;
    } catch (const CAIFException& e) {
        trace.TRACE("CAIFException in %s\n", kGetFileSignature);
        trace.TRACE("CAIFException error is %lx (%ld) and Server Code is %lx (%ld)",
                    static_cast<unsigned long>(static_cast<uint32_t>(e.m_nErrorCode)), static_cast<long>(e.m_nErrorCode),
                    static_cast<unsigned long>(static_cast<uint32_t>(e.m_nServerCode)), static_cast<long>(e.m_nServerCode));
        trace.TRACE("CAIFException extra data is [%s]", e.m_strExtraData.c_str());
        trace.TRACE("CAIFException description is [%s]", e.m_strDescription.c_str());
        CloseRequest();
        m_busy = false;
        throw;
    } catch (...) {
        trace.TRACE("unknown Exception in %s\n", kGetFileSignature);
        CloseRequest();
        m_busy = false;
        throw;
    }
}

// Leaves its result in m_status for CheckStatus. An aborted exception thrown inside the callback
// passes the handler below, which takes only CInternetException.
void CAsyncInetFile::SendRequest()
{
    try {
        // Windows of the thread stay alive while the server is reached, and a stop ends the wait.
        m_request->Send(m_query, [this] {
            if (!PumpMessages()) {
                ServiceTrace().TRACE("HTTP Transfer Aborted (PumpAnyMessages Failed)\n");
                CAIFException::Throw(CAIFException::aborted, std::string());
            }
        });
        m_status = m_request->StatusCode();
    } catch (const CInternetException& e) {
        // A certificate that fails its check is never accepted: the request ends as if the user
        // had refused it, with the certificate error as the status.
        if (e.m_dwError != ERROR_INTERNET_INVALID_CA && e.m_dwError != ERROR_INTERNET_SEC_CERT_CN_INVALID) throw;
        ServiceTrace().TRACE("Certificate error #%d refused.\n", static_cast<int>(e.m_dwError));
        // No HTTP status matches this number, so CheckStatus reports it as rejected, with the
        // error as the server code.
        m_status = e.m_dwError;
    }
}

// Only 200 returns. A redirect is not followed here: it is thrown with the new location as extra
// data, and the caller decides whether to fetch that.
void CAsyncInetFile::CheckStatus()
{
    auto& trace = ServiceTrace();
    trace.TRACE("Query Result: %d\n", static_cast<int>(m_status));
    // The response that answers the proxy's credentials goes through the same checks.
    if (m_status == 407) HandleProxyAuth();
    // Read after the proxy step, which may have replaced m_status with the answer to a later
    // request.
    const int status = static_cast<int>(m_status);
    switch (status) {
    case 200:
        return;
    case 204:
    case 401:
        trace.TRACE("HTTP Access Denied: %d\n", status);
        // Throw does not return, so no case runs on into the next one.
        CAIFException::Throw(CAIFException::accessDenied, status);
    case 301:
    case 302:
    case 303: {
        trace.TRACE("HTTP Redirected\n");
        const std::string location = RedirectLocation(m_request->RawHeaders());
        // A redirect without a location gives the caller nowhere to go, so it is an error of its
        // own.
        if (location.empty()) CAIFException::Throw(CAIFException::badRedirect, status);
        CAIFException::Throw(CAIFException::redirected, location, status);
    }
    default:
        trace.TRACE("HTTP Request Not ok\n");
        CAIFException::Throw(CAIFException::rejected, status);
    }
}

// Asks for credentials and sends the request again until the proxy stops answering 407 or the user
// cancels, which throws proxyDenied. There is no limit on the number of tries.
void CAsyncInetFile::HandleProxyAuth()
{
    ServiceTrace().TRACE("Need Proxy Auth: %d\n", static_cast<int>(m_status));
    // One dialog serves all rounds; only the password is dropped between them.
    auto dialog = MakeProxyAuthDlg(platform::http::EnvironmentProxyHost(m_url.service));
    for (;;) {
        if (dialog->DoModal() != platform::ui::IDOK)
            CAIFException::Throw(CAIFException::proxyDenied, static_cast<int>(m_status));
        // The refused request is thrown away, and the credentials have to be put on the new one
        // before it is sent.
        CloseRequest();
        OpenRequest();
        if (dialog->m_basicOnly) {
            // Basic authentication sends the name and password joined by a colon in Base64: "a:b"
            // becomes "YTpi". That is an encoding, not encryption.
            const std::string credentials = Base64Codec::Encode(dialog->m_userName + ":" + dialog->m_password);
            m_request->AddProxyHeader("Proxy-Authorization: Basic " + credentials + "\r\n");
        } else {
            m_request->SetProxyCredentials(dialog->m_userName, dialog->m_password);
        }
        SendRequest();
        // Any other status ends the loop, failures included; CheckStatus judges it.
        if (m_status != 407) return;
        dialog->ForgetPassword();
    }
}

// The limit travels as decimal text in the extra data. If a refusal text was set, it takes the
// place of the general description.
void CAsyncInetFile::ThrowTooLarge() const
{
    CAIFException e(CAIFException::tooLarge, std::to_string(m_bodyLimit.value_or(0)));
    if (!m_limitRefusal.empty()) e.m_strDescription = m_limitRefusal;
    throw e;
}

// Copies the body to file piece by piece, holding it to the limit and to the announced length.
void CAsyncInetFile::ReadResponse(CFile& file)
{
    auto& trace = ServiceTrace();
    const std::optional<uint64_t> length = m_request->ContentLength();
    if (!length)
        trace.TRACE("Unable to get HTTP Response Length\n");
    else
        trace.TRACE("HTTP Response Length:%d\n", static_cast<int>(Clamp32(*length)));
    // A body announced as too large is refused before OnBegin and before any of it is read.
    if (m_bodyLimit && length && *length > *m_bodyLimit) {
        trace.TRACE("HTTP Response Length exceeds the limit of %llu bytes\n", static_cast<unsigned long long>(*m_bodyLimit));
        ThrowTooLarge();
    }
    // A total of 0 stands for an unknown length as well as for an empty body.
    OnBegin(length ? Clamp32(*length) : 0);

    uint64_t received = 0;
    const long long start = NowMs();
    // Runs after every piece and is also handed to ReadBody as its second callback. The exception
    // it throws is what ends ReadBody.
    auto pumpOrAbort = [this, &trace] {
        if (!PumpMessages()) {
            trace.TRACE("HTTP Transfer Aborted (PumpAnyMessages Failed)\n");
            CAIFException::Throw(CAIFException::aborted, std::string());
        }
    };
    const bool complete = m_request->ReadBody(
        [&](const char* data, size_t size) {
            // Subtracting cannot wrap, because received never passes the limit. With a limit of
            // 100 and 90 received, a piece of 20 is more than the 10 left and is refused before
            // any of it is written.
            if (m_bodyLimit && size > *m_bodyLimit - received) {
                trace.TRACE("HTTP Transfer exceeds the limit of %llu bytes\n",
                            static_cast<unsigned long long>(*m_bodyLimit));
                ThrowTooLarge();
            }
            file.Write(data, static_cast<UINT>(size));
            received += size;
            if (!OnProgress(Clamp32(received))) {
                PumpMessages();
                trace.TRACE("HTTP Transfer Aborted (OnProgress Failed)\n");
                CAIFException::Throw(CAIFException::aborted, std::string());
            }
            pumpOrAbort();
        },
        pumpOrAbort);

    trace.TRACE("TIME: %d, HTTP Bytes Transfered:%d\n", static_cast<int>(NowMs() - start),
                static_cast<int>(Clamp32(received)));
    // A body that ends early is an error even when the connection closed normally: 900 bytes of an
    // announced 1000 end here. Without an announced length only ReadBody's result decides.
    if (!complete || (length && *length != received)) {
        trace.TRACE("HTTP Transfer Server Aborted\n");
        CAIFException::Throw(CAIFException::serverTimeout, std::string());
    }
    // Reached only after a complete body, so an override of OnBegin cannot count on OnEnd to clean
    // up after a failure.
    OnEnd();
}
