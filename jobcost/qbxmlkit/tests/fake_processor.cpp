// The scripted request processor of the kit's tests (see FakeProcessor.h).
#include "FakeProcessor.h"

#include "platform/qbxmlrp/qbxmlrp.h"

using namespace platform::com;
using platform::qbxmlrp::IRequestProcessor;

namespace {

// The one script shared by all processor objects made from this module. Their methods append to
// its calls list and take answers from its queues, so a script filled for one object also feeds
// the next, and what a test leaves in it stays there until something clears it.
FakeScript g_script;

class CFakeProcessor : public ComObject<IRequestProcessor, ISupportErrorInfo> {
public:
    HRESULT ProcessRequest(const std::string& ticket, const std::string& request, std::string& response) override
    {
        g_script.calls.push_back("ProcessRequest " + ticket + " " + request);
        // With nothing queued the call succeeds and returns an empty answer for request 2, the ID
        // that the builder tests expect on their requests.
        FakeAnswer a = Next(g_script.process, "<QBXMLMsgsRs><XRs requestID=\"2\" statusCode=\"0\"/></QBXMLMsgsRs>");
        // The text is handed over even when the scripted result is a failure, unlike the ticket in
        // BeginSession.
        response = a.text;
        return Answer(a);
    }
    HRESULT OpenConnection(const std::string& appID, const std::string& appName) override
    {
        g_script.calls.push_back("OpenConnection " + appID + " " + appName);
        return Answer(Next(g_script.open, ""));
    }
    HRESULT CloseConnection() override
    {
        g_script.calls.push_back("CloseConnection");
        return Answer(Next(g_script.close, ""));
    }
    HRESULT BeginSession(const std::string& companyFile, int32_t fileMode, std::string& ticket) override
    {
        g_script.calls.push_back("BeginSession " + companyFile + " " + std::to_string(fileMode));
        FakeAnswer a = Next(g_script.begin, "TICKET-1");
        // A failed session leaves the caller's ticket as it was.
        if (SUCCEEDED(a.hr)) ticket = a.text;
        return Answer(a);
    }
    HRESULT EndSession(const std::string& ticket) override
    {
        g_script.calls.push_back("EndSession " + ticket);
        return Answer(Next(g_script.end, ""));
    }
    HRESULT GetCurrentCompanyFileName(const std::string& ticket, std::string& fileName) override
    {
        g_script.calls.push_back("GetCurrentCompanyFileName " + ticket);
        FakeAnswer a = Next(g_script.current, "/company/Sample.QBW");
        fileName = a.text;
        return Answer(a);
    }
    HRESULT MajorVersion(int16_t* version) override
    {
        *version = g_script.major;
        return S_OK;
    }
    HRESULT MinorVersion(int16_t* version) override
    {
        *version = g_script.minor;
        return S_OK;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        // S_FALSE also passes SUCCEEDED, so a caller has to compare with S_OK to learn the answer.
        return iid == IRequestProcessor::kIID ? S_OK : S_FALSE;
    }

private:
    // Takes the oldest answer off the queue. The default text serves only an empty queue: an
    // answer queued without text is returned as it stands, with its text empty.
    static FakeAnswer Next(std::deque<FakeAnswer>& queue, const std::string& defaultText)
    {
        if (queue.empty()) return FakeAnswer{S_OK, defaultText, {}};
        FakeAnswer a = queue.front();
        queue.pop_front();
        return a;
    }
    static HRESULT Answer(const FakeAnswer& a)
    {
        // A success sets a null error object, which clears the description of an earlier failure.
        // The temporary holding the new error object lives until this call has returned.
        SetErrorInfo(0, FAILED(a.hr) ? MakeErrorInfo("QBXMLRP.RequestProcessor", a.description).Get() : nullptr);
        return a.hr;
    }
};

const ClassEntry kClasses[] = {
    {CLSID_FakeProcessor, "QBXMLRP.RequestProcessor.1", nullptr, "Scripted request processor", "Apartment",
     &FactoryOf<CFakeProcessor>},
};

} // namespace

// C linkage keeps the name unmangled and the visibility attribute exports it, so a test can look
// it up in the loaded module. The pointer is to the module's own script and must not be freed.
extern "C" __attribute__((visibility("default"))) FakeScript* FakeProcessorScript() { return &g_script; }

TOLVANE_COM_SERVER(kClasses)
