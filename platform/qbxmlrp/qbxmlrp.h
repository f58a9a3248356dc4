// The accounting package's qbXML request processor, as the job-cost side reaches it: a component
// created by the ProgID "QBXMLRP.RequestProcessor.1" that opens a connection, begins a session on a
// company file, answers qbXML request documents and ends the session.
//
// Failures are HRESULTs with the processor's error information set for the calling thread
// (platform/com SetErrorInfo; the object answers ISupportErrorInfo for this interface): callers
// read the description text, which names the refusal ("... has not been called.").
#pragma once

#include "platform/com/com.h"
#include "platform/process/process.h"
#include "platform/qbxmlrp/Limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::qbxmlrp {

inline constexpr const char* kRequestProcessorProgId = "QBXMLRP.RequestProcessor.1";
inline constexpr IID IID_IRequestProcessor{
    0x2D0E74B5, 0x021A, 0x11D5, {0x90, 0x54, 0x00, 0x50, 0x8B, 0xF7, 0x0A, 0x94}};

// The company file in the "service not running" refusal's way out, which the processor does not
// know when it connects; a caller that knows the file names it there with NameCompanyFile.
inline constexpr const char* kCompanyFilePlaceholder = "COMPANY.qbw (COMPANY.qbw being the company file to send to)";
inline std::string NameCompanyFile(std::string text, const std::string& companyFile)
{
    const size_t at = text.find(kCompanyFilePlaceholder);
    if (at != std::string::npos && !companyFile.empty())
        text.replace(at, std::char_traits<char>::length(kCompanyFilePlaceholder),
                     platform::process::ShellWord(companyFile));
    return text;
}

// File mode of BeginSession used by the job-cost side: the company file open in QuickBooks, or
// opened by it (the processor's "do not care" mode).
constexpr int32_t kFileModeDoNotCare = 2;

// Where a request streamed to the processor is put as it is made. Put is false once the request
// cannot go on (the connection broke, a wait passed its bound, the call was cancelled, or more than
// the announced bytes were put): the maker then puts nothing more and returns false.
struct RequestOutput {
    virtual bool Put(const char* data, size_t size) = 0;

protected:
    ~RequestOutput() = default;
};
// Makes a request into out; false when it stopped before the end.
using RequestWriter = std::function<bool(RequestOutput& out)>;

struct IRequestProcessor : platform::com::IUnknown {
    static constexpr GUID kIID = IID_IRequestProcessor;
    // One request document of the session named by ticket; the response document.
    virtual HRESULT ProcessRequest(const std::string& ticket, const std::string& request, std::string& response) = 0;
    // The same, the request given up: released as soon as it has been sent, before the answer is
    // read, so that the two are never held at once. request is left empty.
    virtual HRESULT ProcessRequestTaking(const std::string& ticket, std::string& request, std::string& response)
    {
        const HRESULT hr = ProcessRequest(ticket, request, response);
        std::string().swap(request);
        return hr;
    }
    virtual HRESULT OpenConnection(const std::string& appID, const std::string& appName) = 0;
    virtual HRESULT CloseConnection() = 0;
    // A session on companyFile (empty: the file open in the package); the session's ticket.
    virtual HRESULT BeginSession(const std::string& companyFile, int32_t fileMode, std::string& ticket) = 0;
    virtual HRESULT EndSession(const std::string& ticket) = 0;
    virtual HRESULT GetCurrentCompanyFileName(const std::string& ticket, std::string& fileName) = 0;
    virtual HRESULT MajorVersion(int16_t* version) = 0;
    virtual HRESULT MinorVersion(int16_t* version) = 0;
    // One request document of exactly length bytes that write puts as it is made: it goes to the
    // service as it comes, never held whole. A request that write ends early or makes of another
    // length is not carried out (E_ABORT). This default makes it into a text and sends that.
    virtual HRESULT ProcessRequestStreamed(const std::string& ticket, size_t length, const RequestWriter& write,
                                           std::string& response)
    {
        struct Text : RequestOutput {
            bool Put(const char* data, size_t size) override
            {
                text.append(data, size);
                return true;
            }
            std::string text;
        } request;
        request.text.reserve(length);
        if (!write(request) || request.text.size() != length) return E_ABORT;
        return ProcessRequestTaking(ticket, request.text, response);
    }
};

} // namespace platform::qbxmlrp
