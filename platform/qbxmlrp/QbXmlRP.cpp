// QbXmlRP: the request-processor component. Each object holds one socket connection to the
// service (TOLVANE_QBXMLRP_SOCKET, or the default under $XDG_RUNTIME_DIR/tolvane), made at its
// first call, and forwards every method over it. Registering the library also records the
// package's version under HKEY_LOCAL_MACHINE, where the estimate reader looks for installed
// versions.
#include "platform/qbxmlrp/Service.h"
#include "platform/qbxmlrp/Settings.h"
#include "platform/qbxmlrp/Wire.h"
#include "platform/qbxmlrp/qbxmlrp.h"
#include "platform/registry/registry.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {

using namespace platform::com;
using namespace platform::qbxmlrp;

inline constexpr CLSID CLSID_RequestProcessor{
    0x45F5708E, 0x3B43, 0x4FA8, {0xBE, 0x7D, 0xA5, 0xF6, 0x5F, 0x0E, 0xC1, 0x2B}};
constexpr const char* kSource = "QBXMLRP.RequestProcessor";
// The way out: the service, started on the company file to be used; named by its path when it
// stands beside the program, as it is seldom on PATH.
std::string NoServiceText(const std::string& socketPath)
{
    std::string service = platform::process::ProgramFolder() + "/qbxmlrpd";
    if (::access(service.c_str(), X_OK) != 0) service = "qbxmlrpd";
    return "Could not start QuickBooks: the request processor service is not running (nothing answers at " +
           socketPath + "). Start it on your company file with: " + platform::process::ShellWord(service) +
           " serve --open " + kCompanyFilePlaceholder + ", then try again.";
}

class RequestProcessor : public ComObject<IRequestProcessor, ISupportErrorInfo> {
public:
    ~RequestProcessor() override
    {
        if (m_fd >= 0) ::close(m_fd);
    }

    HRESULT ProcessRequest(const std::string& ticket, const std::string& request, std::string& response) override
    {
        return Call(wire::kProcessRequest, {ticket, request}, &response);
    }
    HRESULT ProcessRequestTaking(const std::string& ticket, std::string& request, std::string& response) override
    {
        std::string taken = std::move(request);
        std::string().swap(request);
        return Call(wire::kProcessRequest, {ticket, taken}, &response, &taken);
    }
    HRESULT ProcessRequestStreamed(const std::string& ticket, size_t length, const RequestWriter& write,
                                   std::string& response) override
    {
        // The request goes out as it is made: the call's head and the request's length first, then
        // its bytes in chunks as write puts them.
        bool madeWhole = true;
        auto send = [&](const wire::AnswerBounds& bounds, bool* timedOut) {
            wire::StreamedCall call(m_fd, wire::kProcessRequest, {ticket}, length, &bounds, timedOut);
            if (!call.Begin()) return false;
            struct Output : RequestOutput {
                explicit Output(wire::StreamedCall& call) : call(call) {}
                bool Put(const char* data, size_t size) override { return call.Put(data, size); }
                wire::StreamedCall& call;
            } out(call);
            // A failed write is the connection's failure, reported as such; anything else that cut
            // the request short is the request's.
            const bool made = write(out);
            if (call.WriteFailed()) return false;
            if (made && call.Finish()) return true;
            madeWhole = call.WriteFailed();
            return false;
        };
        const HRESULT hr = Call(wire::kProcessRequest, length, wire::CallSize({ticket}) + 4 + length, send, &response);
        // A request that was not made whole was never carried out: its frame was cut off.
        if (!madeWhole)
            return ReportError(kSource, "The request could not be made whole; " + std::string(kNothingSentText),
                               IRequestProcessor::kIID, E_ABORT);
        return hr;
    }
    HRESULT OpenConnection(const std::string& appID, const std::string& appName) override
    {
        return Call(wire::kOpenConnection, {appID, appName});
    }
    HRESULT CloseConnection() override { return Call(wire::kCloseConnection, {}); }
    HRESULT BeginSession(const std::string& companyFile, int32_t fileMode, std::string& ticket) override
    {
        return Call(wire::kBeginSession, {companyFile, std::to_string(fileMode)}, &ticket);
    }
    HRESULT EndSession(const std::string& ticket) override { return Call(wire::kEndSession, {ticket}); }
    HRESULT GetCurrentCompanyFileName(const std::string& ticket, std::string& fileName) override
    {
        return Call(wire::kGetCurrentCompanyFileName, {ticket}, &fileName);
    }
    HRESULT MajorVersion(int16_t* version) override { return Version(wire::kMajorVersion, version); }
    HRESULT MinorVersion(int16_t* version) override { return Version(wire::kMinorVersion, version); }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return iid == IRequestProcessor::kIID ? S_OK : S_FALSE;
    }

private:
    HRESULT Version(wire::Method method, int16_t* version)
    {
        if (!version) return E_POINTER;
        std::string text;
        HRESULT hr = Call(method, {}, &text);
        if (SUCCEEDED(hr)) *version = static_cast<int16_t>(std::atoi(text.c_str()));
        return hr;
    }

    // released: a text of the call's fields to let go of once the call is sent.
    HRESULT Call(wire::Method method, const std::vector<std::string_view>& fields, std::string* out = nullptr,
                 std::string* released = nullptr)
    {
        // The call goes out in chunks straight from its fields: no whole copy of the request.
        auto send = [&](const wire::AnswerBounds& bounds, bool* timedOut) {
            const bool sent = wire::WriteCall(m_fd, method, fields, &bounds, timedOut);
            if (released) std::string().swap(*released);
            return sent;
        };
        const size_t requestBytes = method == wire::kProcessRequest && fields.size() > 1 ? fields[1].size() : 0;
        return Call(method, requestBytes, wire::CallSize(fields), send, out);
    }

    // A call of frameBytes that send writes to the connection, and its answer. requestBytes: the
    // size of the request a kProcessRequest call carries.
    HRESULT Call(wire::Method method, size_t requestBytes, size_t frameBytes,
                 const std::function<bool(const wire::AnswerBounds&, bool*)>& send, std::string* out)
    {
        // A request the service would refuse is never sent: the connection and its session stay.
        if (method == wire::kProcessRequest && requestBytes > kMaxRequestBytes)
            return ReportError(kSource,
                               "The request of " + std::to_string(requestBytes) +
                                   " bytes is larger than the " + std::to_string(kMaxRequestBytes / (1024 * 1024)) +
                                   " MiB the request processor takes; " + kNothingSentText,
                               IRequestProcessor::kIID, kRefusedCall);
        // A thread that made its calls cancellable and was cancelled sends nothing more.
        if (CoTestCancel() == RPC_E_CALL_CANCELED)
            return ReportError(kSource, kCancelledText, IRequestProcessor::kIID, RPC_E_CALL_CANCELED);
        // The session of a lost connection died with it; only a new connection starts again.
        if (m_lost && method != wire::kOpenConnection)
            return ReportError(kSource, kConnectionLostText, IRequestProcessor::kIID, kRefusedCall);
        m_lost = false;
        if (m_fd < 0) {
            m_idleSeconds = AnswerIdleSeconds();
            std::string error;
            const std::string socketPath = wire::DefaultSocketPath();
            m_fd = wire::Connect(socketPath, &error);
            if (m_fd < 0)
                return ReportError(kSource, wire::RefusedPeer(error) ? error : NoServiceText(socketPath),
                                   IRequestProcessor::kIID, kRefusedCall);
        }
        std::string reply, value, description;
        int32_t hr = 0;
        // Every wait is bounded: the answer's start by the idle time and the time the service may
        // take per MiB of the call, its further bytes (and room to send) by the idle time, and the
        // whole answer by the start bound, kAnswerWholeIdleTimes idle times more and the time per
        // MiB of what the answer announces, however its bytes are spread; writing the call whole
        // by kAnswerWholeIdleTimes idle times and the time per MiB of the call.
        wire::AnswerBounds bounds;
        bounds.idleMs = int64_t{m_idleSeconds} * 1000;
        const int64_t startSeconds = int64_t{m_idleSeconds} + int64_t{kAnswerStartSecondsPerMiB} *
                                                                  static_cast<int64_t>(frameBytes >> 20);
        bounds.startMs = startSeconds * 1000;
        bounds.wholeMs = (startSeconds + int64_t{kAnswerWholeIdleTimes} * m_idleSeconds) * 1000;
        bounds.wholeMsPerMiB = int64_t{kAnswerStartSecondsPerMiB} * 1000;
        bounds.writeWholeMs = int64_t{kAnswerWholeIdleTimes} * m_idleSeconds * 1000;
        bounds.cancelFd = CoCallCancelEvent();
        bool sendTimedOut = false, readTimedOut = false;
        const int64_t writeWholeMs = wire::WriteWholeMs(bounds, frameBytes);
        const auto writing = std::chrono::steady_clock::now();
        const bool sent = send(bounds, &sendTimedOut);
        const auto reading = std::chrono::steady_clock::now();
        const bool answered = sent && wire::ReadFrame(m_fd, reply, wire::kMaxFrame, &bounds, &readTimedOut);
        if (!answered || !wire::UnpackReplyTaking(reply, hr, value, description)) {
            ::close(m_fd);
            m_fd = -1;
            m_lost = true;
            // A frame the service did not read whole it never carried out; once it was sent, the
            // outcome is unknown. A service that stopped taking the call may have read it whole.
            if (sendTimedOut || readTimedOut) {
                const int64_t waited = readTimedOut && reply.empty() ? startSeconds : int64_t{m_idleSeconds};
                const auto now = std::chrono::steady_clock::now();
                const int64_t tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - reading).count();
                const int64_t writeTookMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - writing).count();
                std::string why = "nothing came for " + Seconds(waited);
                if (CoTestCancel() == RPC_E_CALL_CANCELED)
                    why = "the wait was cancelled";
                else if (readTimedOut && tookMs >= bounds.wholeMs)
                    why = "its answer did not end within " + Seconds(tookMs / 1000);
                else if (sendTimedOut && writeTookMs >= writeWholeMs)
                    why = "it did not take the request within " + Seconds(writeTookMs / 1000);
                return ReportError(kSource,
                                   std::string(kStoppedAnsweringText) + why +
                                       " after the request was sent; QuickBooks may have carried it out.",
                                   IRequestProcessor::kIID, kRefusedCall);
            }
            return ReportError(kSource, sent ? kLostAfterSendingText : kConnectionLostText, IRequestProcessor::kIID,
                               kRefusedCall);
        }
        if (FAILED(hr)) return ReportError(kSource, description, IRequestProcessor::kIID, hr);
        if (out) *out = std::move(value);
        return S_OK;
    }

    static std::string Seconds(int64_t n) { return std::to_string(n) + (n == 1 ? " second" : " seconds"); }

    int m_fd = -1;
    bool m_lost = false;
    unsigned m_idleSeconds = kDefaultAnswerIdleSeconds;
};

const ClassEntry kClasses[] = {{
    .clsid = CLSID_RequestProcessor,
    .progId = kRequestProcessorProgId,
    .versionIndependentProgId = "QBXMLRP.RequestProcessor",
    .description = "qbXML request processor (local service)",
    .threadingModel = "Apartment",
    .getFactory = &FactoryOf<RequestProcessor>,
}};

void ModuleAnchor() {}

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                                             void** out)
{
    return ServerGetClassObject(kClasses, std::size(kClasses), clsid, iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    HRESULT hr = ServerRegister(kClasses, std::size(kClasses), ModulePath(reinterpret_cast<const void*>(&ModuleAnchor)));
    if (FAILED(hr)) return hr;
    using namespace platform::registry;
    const std::string key = "SOFTWARE\\Intuit\\QuickBooks\\" + std::to_string(kMajorVersion) + ".0";
    HKEY created = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr) !=
        ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    RegCloseKey(created);
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    return ServerUnregister(kClasses, std::size(kClasses));
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return ModuleRefCount() == 0 ? S_OK : S_FALSE;
}
