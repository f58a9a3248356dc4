// One HTTP request at a time to the update server, its response streamed into the caller's file
// (a disk or a memory file), over platform/http.
//
// Every request is a POST whose body is the text after the URL's first "?"; redirects are never
// followed but reported; certificates that fail their check are refused (no click-through). A
// proxy asking for credentials (407) is answered through ProxyAuthDlg. The body is written to the
// file block by block as it arrives. From the request's start to its last byte the thread's
// message pump and the abort check (Abort, StopWanted) run at least every 100 ms, so a stop ends
// the transfer with code 8 within a block or 100 ms, whether the server answers or not. The
// service's limits (ReadUpdateLimits) bound the connection's time and a transfer's rate; a body
// longer than the caller's bound (SetBodyLimit) fails with code 12 and nothing past the bound is
// written.
//
// Failures leave GetFile as CAIFException (the codes below) or CInternetException (the WinINet
// error of platform/http), traced first. Every step writes a line to the service trace; the proxy
// password never appears in it.
#pragma once

#include "platform/archive/archive.h"
#include "platform/file/file.h"
#include "platform/http/http.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>

// The transfer client's own failures.
class CAIFException : public CObject, public std::exception {
    DECLARE_DYNCREATE(CAIFException)
public:
    enum : int {
        badAddress = 1,        // "Can't Parse destination address."
        noInternet = 2,        // "Unable to connect to the Internet."
        unsupportedFormat = 3, // "URL contains an unsupported format."
        redirected = 4,        // "Server redirected request." (extra data: the Location value)
        badRedirect = 5,       // "Invalid redirection command received from server."
        rejected = 6,          // "Server Rejected Operation (%ld)."
        accessDenied = 7,      // "Access Denied."
        aborted = 8,           // "Transfer Aborted."
        proxyDenied = 9,       // "Proxy Access Denied."
        serverTimeout = 10,    // "Internet Server Timeout."
        unknownLength = 11,    // "Page data length cannot be determined."
        tooLarge = 12,         // the body passed its bound: the caller's text (SetBodyLimit)
    };

    CAIFException() = default;
    CAIFException(int code, std::string extraData);
    CAIFException(int code, std::string extraData, int serverCode);
    CAIFException(int code, int serverCode);

    [[noreturn]] static void Throw(int code, std::string extraData);
    [[noreturn]] static void Throw(int code, std::string extraData, int serverCode);
    [[noreturn]] static void Throw(int code, int serverCode);

    // The description of a code (empty outside 1 to 12).
    static std::string DescriptionOf(int code, int serverCode);
    const char* what() const noexcept override { return m_strDescription.c_str(); }

    int m_nErrorCode = 0;
    int m_nServerCode = 0;
    std::string m_strExtraData;
    std::string m_strDescription;
};

// The internet session of a transfer client: agent name and access type, certificates trusted
// beside the system store from the machine setting TrustedCertificates of the service.
class CHttpSession : public platform::http::Session {
public:
    CHttpSession(const std::string& agent, DWORD accessType);
};

class CAsyncInetFile {
public:
    CAsyncInetFile(std::string agentName, DWORD accessType = 0);
    virtual ~CAsyncInetFile();
    CAsyncInetFile(const CAsyncInetFile&) = delete;
    CAsyncInetFile& operator=(const CAsyncInetFile&) = delete;

    // Performs one request and writes the response to file (the raw headers first when
    // returnHeaders). Throws CAIFException or CInternetException.
    void GetFile(const std::string& url, CFile& file, bool returnHeaders = false);

    // May be called from any thread, or from a handler inside the pump, while GetFile runs.
    virtual void Abort();
    // The announced length (0 when unknown), before the first block.
    virtual void OnBegin(DWORD length);
    // Bytes received so far, after each block; false ends the transfer (code 8).
    virtual bool OnProgress(DWORD received);
    virtual void OnEnd();
    // Asked while the transfer runs: true ends it as an abort.
    virtual bool StopWanted() const { return false; }
    // The most body bytes taken; none: no bound. A longer body fails with tooLarge and refusal
    // as its description.
    void SetBodyLimit(std::optional<uint64_t> limit,
                      std::string refusal = "The file is larger than the update site said.")
    {
        m_bodyLimit = limit;
        m_limitRefusal = std::move(refusal);
    }

    bool IsBusy() const { return m_busy; }

protected:
    void SendRequest();
    void CheckStatus();
    void HandleProxyAuth();
    void ReadResponse(CFile& file);
    // The body passed its bound: tooLarge, the bound as extra data.
    [[noreturn]] void ThrowTooLarge() const;
    // Runs the thread's message pump; false when abort was requested.
    bool PumpMessages();

private:
    void OpenRequest();
    void CloseRequest();

    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_abort{false};
    std::unique_ptr<CHttpSession> m_session;
    std::string m_agentName;
    DWORD m_accessType;
    std::unique_ptr<platform::http::Request> m_request;
    DWORD m_status = 0;
    // The URL record.
    std::string m_query;
    std::string m_urlText;
    platform::http::UrlParts m_url;
    std::optional<uint64_t> m_bodyLimit;
    std::string m_limitRefusal;
    // Texts added to every request.
    std::string m_headers[2] = {"Accept: */*\r\n", "Content-type: application/x-www-form-urlencoded"};
};
