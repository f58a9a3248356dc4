// The accounting session wrapper and its exchange log.
#include "jobcost/qbxmlkit/KitFactory.h"
#include "jobcost/qbxmlkit/KitFiles.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "platform/qbxmlrp/qbxmlrp.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <sys/stat.h>

namespace qbxmlkit {

namespace {

using platform::com::ComObject;
using platform::qbxmlrp::IRequestProcessor;

// Runs the exchange with the accounting package: connect, begin a session on a company file, send
// requests, and reduce each outcome to a status that callers read from ResponseStatus. The company
// file path must be set before SessionBegin, whose ticket then goes with each request until
// SessionEnd. The sending methods all pass through Exchange, which classifies the result and logs
// what did not succeed. Many failures are told apart only by their wording, so the texts below
// must match the package's messages letter for letter.
constexpr const char* kMissingConnection = "OpenConnection\" has not been called.";
constexpr const char* kOtherCompanyFile =
    "There is already a company data file open and it is different from the requested one.";
// SessionBegin looks for these anywhere in the failure description and reports a match as
// RSCantLogin. Whatever follows the matched text is kept as the way out.
constexpr const char* kLoginRefusals[] = {
    "This application is not allowed to log into this QuickBooks company data file automatically.",
    "This application has not accessed this QuickBooks company data file before.  Only the QuickBooks "
    "administrator can grant permission for an application to access a QuickBooks company data file for the "
    "first time.",
    "Unexpected error. Check the qbsdk.log file for possible, additional information.",
    "Access denied. This application does not have permission to access this QuickBooks company data file. If "
    "access is required, the QuickBooks administrator can grant permission through Integrated Application "
    "preferences.",
};
constexpr const char* kMissingSession = "BeginSession\" method has not been called or did not succeed.";
constexpr const char* kParseRefusals[] = {"An error occurred when parsing the provided XML file.",
                                          "QuickBooks found an error when parsing the provided XML text stream."};

// Builds one wording of the refusal: variant 0 is the bare sentence, 1 and 2 add a package
// message, and those two differ only in "of" and "off". The result is upper case because Exchange
// compares it with an upper-cased response.
std::string TaxCodeRefusal(const char* lineKind, const char* documentKind, int variant)
{
    std::string text = std::string("There is an invalid reference to QuickBooks ") + lineKind +
                       " SalesTaxCode \"NON\" in the " + documentKind + " line.";
    if (variant == 1)
        text += "  QuickBooks error message: You can't set taxable if Sales tax is turned of or the item is not a "
                "taxable item type.";
    if (variant == 2)
        text += "  QuickBooks error message: You can't set taxable if Sales tax is turned off or the item is not a "
                "taxable item type.";
    return UCase(text);
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Creation failures that mean "the package's processor is not installed here" (run-time error 429).
bool IsNotInstalled(HRESULT hr)
{
    return hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG || hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
           hr == platform::com::CO_E_ERRORINDLL || hr == CLASS_E_CLASSNOTAVAILABLE;
}

// Records e in the thread's error object under source and raises it from there.
[[noreturn]] void RecordAndRaise(const _com_error& e, const std::string& source)
{
    // The failure is stored before it is raised, so the thread's error object already holds its
    // details and source when a caller catches it.
    ComPtr<IclsMyErr> err = GlobalMyErr();
    err->SetError(e, source);
    err->Raise();
    throw e; // a record numbered 0 raises nothing; the failure still must not pass
}

} // namespace

int32_t detail::ParseStatusCode(const std::string& response)
{
    // Only a code read whole counts: a quoted whole number, closing quote included. An answer cut
    // off inside it, or a code that is no number, is no status at all.
    size_t at = response.find("statusCode=\"");
    if (at == std::string::npos) return RSUnknown;
    // The 12 is the length of statusCode= plus the opening quote, so statusCode="500" leaves
    // exactly 500 between start and end.
    size_t start = at + 12;
    size_t end = response.find('"', start);
    if (end == std::string::npos) return RSUnknown;
    std::string_view code = std::string_view(response).substr(start, end - start);
    // One leading minus is allowed; this is the index of the first digit.
    size_t digits = !code.empty() && code[0] == '-' ? 1 : 0;
    // Refuses an empty code, a lone minus, and more than ten digits, which could not fit in 32
    // bits.
    if (code.size() == digits || code.size() - digits > 10) return RSUnknown;
    for (size_t i = digits; i < code.size(); ++i)
        if (code[i] < '0' || code[i] > '9') return RSUnknown;
    double value = Val(code);
    // Ten digits can still be too large: 9999999999 stops here, before CLng would have to convert
    // it. The limit itself is refused too, so 2147483646 is the largest code accepted.
    if (!(std::fabs(value) < 2147483647.0)) return RSUnknown;
    return CLng(value);
}

// Keeps one processor, one session ticket and the status of the last operation. Refusals that a
// caller can act on come back as a status, while other failures in opening or beginning are
// recorded in the thread's error object and raised.
class CQltXmlSdkWrapper : public ComObject<IQltXmlSdkWrapper> {
public:
    CQltXmlSdkWrapper() { Class_Initialize(); }

    int16_t QbxmlMajorVerion() override
    {
        int16_t version = 0;
        // A failed call throws here, so the initial 0 is never returned as a version because of a
        // failure.
        Check(Processor().MajorVersion(&version));
        return version;
    }

    int16_t QbxmlMinorVersion() override
    {
        int16_t version = 0;
        Check(Processor().MinorVersion(&version));
        return version;
    }

    void Class_Initialize() override
    {
        m_processor.Reset();
        HRESULT hr = platform::com::CoCreateInstance(platform::qbxmlrp::kRequestProcessorProgId, m_processor);
        // A package that is not installed is no error at this point: the wrapper is still created,
        // without a processor. Any other creation failure is recorded and raised.
        if (FAILED(hr) && !IsNotInstalled(hr)) {
            // Detach gives up the pointer's reference because the error object takes it over;
            // releasing it here as well would free it too early.
            _com_error failure(hr, platform::com::MakeErrorInfo(kRuntimeSource, RuntimeErrorText(ErrNumber(hr))).Detach());
            RecordAndRaise(failure, "QltXmlSdkWrapper.Class_Initialize.CreateQbXmlObject");
        }
        // Without a processor every call meets error 91; the status says nothing succeeded yet.
        m_responseStatus = RSUnknown;
        // The application's identity is set only when there is a processor to present it to.
        if (m_processor) {
            m_appID = "4991-85-";
            m_appName = "Quillet";
            m_coFilePathDefault.clear();
        }
    }

    // Lets the processor go without ending the session or closing the connection, so those calls
    // belong before this one.
    void class_termintate() override { m_processor.Reset(); }

    void ConnectionOpen() override
    {
        try {
            Check(Processor().OpenConnection(m_appID, m_appName));
        } catch (const _com_error& e) {
            // The processor's way out names the company file when the caller gave one.
            const std::string description = e.Description();
            const std::string named = platform::qbxmlrp::NameCompanyFile(description, m_companyFilePath);
            // A changed text means the company file was named in it. The error is then rebuilt
            // with the same code and source, so only the description differs for the caller.
            if (named != description)
                RecordAndRaise(_com_error(e.Error(), platform::com::MakeErrorInfo(e.Source(), named).Detach()),
                               "QltXmlSdkWrapper.ConnectionOpen");
            RecordAndRaise(e, "QltXmlSdkWrapper.ConnectionOpen");
        }
    }

    // Passes the ticket from SessionBegin, so a session has to be open.
    std::string GetCurrentCompanyFileName() override
    {
        std::string name;
        Check(Processor().GetCurrentCompanyFileName(m_sessionTicket, name));
        return name;
    }

    void ConnectionClose() override { Check(Processor().CloseConnection()); }

    // A session that begins leaves the status at RSUnknown, not RSSuccess; the sign of success is
    // a ticket that is not empty. Known refusals return normally with their own status, and
    // anything else raises.
    void SessionBegin() override
    {
        m_responseStatus = RSUnknown;
        m_sessionWayOut.clear();
        // Without a path the processor is not asked at all.
        if (m_companyFilePath.empty()) {
            m_responseStatus = RSUnsetCoFile;
            return;
        }
        // A begin refused for want of an open connection opens it and begins once more.
        for (int attempt = 0;; ++attempt) {
            std::optional<_com_error> failure = BeginOnce();
            if (!failure) return;
            std::string description = failure->Description();
            // Only the first attempt may open the connection, so a processor that keeps giving
            // this answer cannot cause an endless loop. If opening fails, ConnectionOpen raises
            // its own error from here.
            if (attempt == 0 && Contains(description, kMissingConnection)) {
                ConnectionOpen();
                continue;
            }
            // The package may follow its refusal with the way out (the files, the command to run).
            auto wayOut = [&](const char* refusal) {
                // Valid only for a refusal already found in the description. The text after it,
                // less its leading spaces, becomes the way out, or stays empty when nothing
                // follows.
                const size_t at = description.find(refusal) + std::strlen(refusal);
                const size_t start = description.find_first_not_of(' ', at);
                m_sessionWayOut = start == std::string::npos ? std::string() : description.substr(start);
            };
            if (description.starts_with(kOtherCompanyFile)) {
                m_responseStatus = RSCoNameMismatch;
                wayOut(kOtherCompanyFile);
                return;
            }
            for (const char* refusal : kLoginRefusals)
                if (Contains(description, refusal)) {
                    m_responseStatus = RSCantLogin;
                    wayOut(refusal);
                    return;
                }
            ComPtr<IclsMyErr> err = GlobalMyErr();
            err->SetError(*failure, "QltXmlSdkWrapper.SessionBegin");
            // The connection is closed between recording and raising, so the caller gets the
            // original failure with no connection left open, even if closing fails too.
            CloseQuietly();
            err->Raise();
            // Reached when the record raises nothing, so an unknown failure cannot pass for a
            // session that began.
            throw *failure;
        }
    }

    void SessionEnd() override
    {
        try {
            Check(Processor().EndSession(m_sessionTicket));
        } catch (const _com_error& e) {
            // Only the complaint that no session was begun is passed on, and it leaves before the
            // ticket is cleared. Other refusals to end are dropped and the ticket is forgotten.
            if (Contains(e.Description(), kMissingSession)) RecordAndRaise(e, "QltXmlSdkWrapper.SessionEnd");
        }
        m_sessionTicket.clear();
    }

    // A failed call does not throw to the caller: Exchange returns the answer or the failure's
    // description, and the status tells which. For a blank request the status of the previous
    // exchange stays.
    std::string ProcessRequest(const std::string& sSendText) override
    {
        // A blank request is not sent, and not logged.
        if (sSendText.find_first_not_of(' ') == std::string::npos) return {};
        return Exchange(sSendText, [&](std::string& response) {
            return Processor().ProcessRequest(m_sessionTicket, sSendText, response);
        });
    }

    std::string ProcessRequestTaking(std::string& sSendText) override
    {
        std::string request = std::move(sSendText);
        // A moved-from string has no guaranteed content, so the swap with a new one makes sure the
        // caller's text is empty, also when the request turns out blank.
        std::string().swap(sSendText);
        if (request.find_first_not_of(' ') == std::string::npos) return {};
        // The log of a failed exchange keeps what its file takes of the request.
        std::string logged = request.substr(0, kLoggedRequestBytes);
        // A request of 600,000 bytes keeps its first 512,000 in the log and notes 88,000 more.
        // This copy is made before the send, which may use up the request.
        if (request.size() > logged.size())
            logged += "\r\n[... " + std::to_string(request.size() - logged.size()) + " more bytes]";
        return Exchange(logged, [&](std::string& response) {
            return Processor().ProcessRequestTaking(m_sessionTicket, request, response);
        });
    }

    // Sends a request while make is still writing it, so the whole text never has to be held here.
    // The length is stated up front, before make has run.
    std::string ProcessRequestStreamed(size_t length, const RequestMaker& make) override
    {
        if (length == 0) return {};
        // What the log of a failed exchange keeps of the request is taken as it goes out. A build
        // that fails for its own reasons is raised once the request was abandoned.
        std::string logged;
        // An exception from make is parked here so that it does not unwind through the processor
        // that called the writer.
        std::exception_ptr buildFailure;
        // Thrown by the sink to break out of make when the output takes no more bytes. It never
        // leaves the writer.
        struct Stopped {};
        const platform::qbxmlrp::RequestWriter write = [&](platform::qbxmlrp::RequestOutput& out) {
            class Sink : public IRequestSink {
            public:
                Sink(platform::qbxmlrp::RequestOutput& out, std::string& logged) : m_out(out), m_logged(logged) {}
                void Put(std::string_view bytes) override
                {
                    // The bytes are noted before they are sent, so the log also has the piece on
                    // which sending stopped. Past the limit only the log stops growing; the
                    // sending goes on.
                    if (m_logged.size() < kLoggedRequestBytes)
                        m_logged.append(bytes.substr(0, kLoggedRequestBytes - m_logged.size()));
                    if (!m_out.Put(bytes.data(), bytes.size())) throw Stopped{};
                }

            private:
                platform::qbxmlrp::RequestOutput& m_out;
                std::string& m_logged;
            } sink(out, logged);
            // If the writer is run again, the log text starts over instead of holding the request
            // twice.
            logged.clear();
            try {
                make(sink);
                return true;
            } catch (const Stopped&) {
                return false;
            } catch (...) {
                buildFailure = std::current_exception();
                return false;
            }
        };
        // Exchange holds the log text by reference and reads it only after the send, so what the
        // sink and the line on remaining bytes add during the call still reaches the log.
        std::string response = Exchange(logged, [&](std::string& answer) {
            const HRESULT hr = Processor().ProcessRequestStreamed(m_sessionTicket, length, write, answer);
            if (length > logged.size())
                logged += "\r\n[... " + std::to_string(length - logged.size()) + " more bytes]";
            return hr;
        });
        // The maker's own failure takes precedence over the answer, but only after Exchange has
        // set the status and done its logging.
        if (buildFailure) std::rethrow_exception(buildFailure);
        return response;
    }

private:
    // The most of a given-up request the exchange log keeps: a log file starts afresh past 512,000 bytes.
    static constexpr size_t kLoggedRequestBytes = 512000;

    // Runs one send and turns its outcome into a status and a text. A processor failure is caught
    // here, so callers must check the status before they read the returned text as an answer.
    template <class Send>
    std::string Exchange(const std::string& sSendText, Send send)
    {
        DateTime sent = Now();
        std::string response;
        std::optional<_com_error> failure;
        try {
            Check(send(response));
        } catch (const _com_error& e) {
            // The error is copied because the caught one ends with this handler, while its
            // description is needed further down.
            failure = e;
        }
        DateTime received = Now();
        if (failure) {
            std::string description = failure->Description();
            // Parsing errors set only the status; the other failures below are also stored in the
            // thread's error object, without being raised.
            if (Contains(description, kParseRefusals[0]) || Contains(description, kParseRefusals[1])) {
                m_responseStatus = RSParsingError;
            } else if (description.starts_with(platform::qbxmlrp::kStoppedAnsweringText)) {
                m_responseStatus = RSStoppedAnswering;
                GlobalMyErr()->SetError(*failure, "QltXmlSdkWrapper.ProcessRequest");
            } else if (description.ends_with(platform::qbxmlrp::kNothingSentText)) {
                m_responseStatus = RSNotSent;
                GlobalMyErr()->SetError(*failure, "QltXmlSdkWrapper.ProcessRequest");
            } else if (description == platform::qbxmlrp::kLostAfterSendingText ||
                       description == platform::qbxmlrp::kConnectionLostText) {
                m_responseStatus =
                    description == platform::qbxmlrp::kLostAfterSendingText ? RSLostAfterSending : RSConnectionLost;
                GlobalMyErr()->SetError(*failure, "QltXmlSdkWrapper.ProcessRequest");
            } else {
                m_responseStatus = RSUnknown;
                GlobalMyErr()->SetError(*failure, "QltXmlSdkWrapper.ProcessRequest");
            }
            // With no answer, the description takes its place, so both the caller and the log see
            // the reason.
            if (response.empty()) response = description;
        } else {
            // The status is read from the raw answer, while quotes inside values are still escaped
            // and cannot be mistaken for the end of an attribute.
            m_responseStatus = detail::ParseStatusCode(response);
            // Readers of the response and re-sends rely on the whole text arriving unescaped.
            qbxmlkit::XMLUnEscapeInPlace(response);
            // This one status covers several missing references. The message text is searched for
            // the tax code wordings to give the estimate and invoice cases their own status;
            // without a match it stays as it was.
            if (m_responseStatus == RSRefNotFound) {
                std::string upper = UCase(response);
                auto any = [&](const char* line, const char* document) {
                    for (int variant = 0; variant < 3; ++variant)
                        if (Contains(upper, TaxCodeRefusal(line, document, variant))) return true;
                    return false;
                };
                if (any("EstimateLineItem", "Estimate"))
                    m_responseStatus = RSTaxErrorEstimate;
                else if (any("InvoiceLineItem", "Invoice"))
                    m_responseStatus = RSTaxErrorInvoice;
            }
        }
        // A search that finds nothing is an ordinary answer, so it is kept out of the error log
        // like a success.
        if (m_responseStatus != RSSuccess && m_responseStatus != RSNotFound)
            LogExchange(sSendText, response, sent, received);
        return response;
    }

public:

    std::string appName() override { return m_appName; }
    void appName(const std::string& value) override { m_appName = Trim(value); }
    std::string SessionTicket() override { return m_sessionTicket; }
    std::string appID() override { return m_appID; }
    void appID(const std::string& value) override { m_appID = Trim(value); }
    std::string CompanyFilePath() override { return m_companyFilePath; }
    // Trimming turns a path of spaces into an empty one, which SessionBegin then reports as
    // RSUnsetCoFile.
    void CompanyFilePath(const std::string& value) override { m_companyFilePath = Trim(value); }
    std::string CoFilePathDefault() override { return m_coFilePathDefault; }
    int32_t ResponseStatus() override { return m_responseStatus; }
    std::string SessionWayOut() override { return m_sessionWayOut; }

    // Tries the full round of open, begin, end and close on a file and returns whether a ticket
    // was granted. The path stays set afterwards. A failure to open the connection raises instead
    // of returning false.
    bool TestForSdkComms(const std::string& FilePath) override
    {
        m_responseStatus = RSUnknown;
        CompanyFilePath(FilePath);
        ConnectionOpen();
        SessionBegin();
        // RSUnknown has to be let through because it is what SessionBegin leaves behind when it
        // succeeds.
        if (m_responseStatus == RSSuccess || m_responseStatus == RSUnknown) {
            // Read before SessionEnd, which clears the ticket.
            bool ok = !m_sessionTicket.empty();
            SessionEnd();
            ConnectionClose();
            return ok;
        }
        // Refused: leave nothing open behind the caller.
        CloseQuietly();
        return false;
    }

    std::string XMLUnEscape(const std::string& sValue) override { return qbxmlkit::XMLUnEscape(sValue, false); }

private:
    IRequestProcessor& Processor()
    {
        // Without an installed package the pointer is null, and this turns each use into a
        // run-time error that callers can catch.
        if (!m_processor) RaiseRuntimeError(errObjectNotSet, "QbXmlKit");
        return *m_processor.Get();
    }

    // Throws a failed processor call with the processor's error information.
    void Check(HRESULT hr)
    {
        // The error details belong to the call that has just failed, so results are checked at
        // once, before another call can replace them.
        if (FAILED(hr)) _com_issue_errorex(hr, m_processor.Get(), IRequestProcessor::kIID);
    }

    // Returns the failure instead of throwing it, so that SessionBegin can sort it or try again. A
    // failed begin also clears the old ticket, which would otherwise look like an open session.
    std::optional<_com_error> BeginOnce()
    {
        std::string ticket;
        try {
            Check(Processor().BeginSession(m_companyFilePath, platform::qbxmlrp::kFileModeDoNotCare, ticket));
            m_sessionTicket = ticket;
            return std::nullopt;
        } catch (const _com_error& e) {
            m_sessionTicket.clear();
            return e;
        }
    }

    // For paths that already have an outcome to report, where a failure to close must not replace
    // it.
    void CloseQuietly()
    {
        try {
            ConnectionClose();
        } catch (const _com_error&) {
        }
    }

    void LogExchange(const std::string& request, const std::string& response, const DateTime& sent,
                     const DateTime& received)
    {
        std::string folder = JoinKitPath(AppFolderPath(), "\\Logs\\qbXmlErrors");
        // A folder that cannot be made means no log entry, and the exchange carries on.
        if (!CreateFolders(folder)) return;
        std::string file = JoinKitPath(folder, "\\qbXML-Error.txt");
        struct stat st {};
        // Starts over when the file is missing, empty or past the limit: at 512,000 bytes it is
        // still appended to, at 512,001 it is replaced. One entry can carry the file past the
        // limit.
        bool fresh = ::stat(file.c_str(), &st) != 0 || st.st_size == 0 || st.st_size > 512000;
        // Blank lines separate entries, so a new file needs none.
        std::string text = fresh ? std::string() : std::string("\r\n\r\n\r\n\r\n\r\n");
        text += "SENDING: " + FormatDate(sent, "yyyy-mm-dd hh:nn:ss") + "\r\n\r\n" + request + "\r\n";
        text += "\r\n\r\nRECEIVING: " + FormatDate(received, "yyyy-mm-dd hh:nn:ss") +
                "\trequest response status <> success\r\n\r\n\t" + response + "\r\n";
        WritePrivateFile(file, text, fresh); // a log that cannot be written never fails the exchange
    }

    // Null when the package is not installed or after the wrapper was shut down; reach it through
    // Processor, which checks for that.
    ComPtr<IRequestProcessor> m_processor;
    std::string m_appID, m_appName, m_sessionTicket, m_companyFilePath, m_coFilePathDefault;
    // Belongs to the last session begin or exchange, so it must be read before the next one.
    int32_t m_responseStatus = RSUnknown;
    // Set only by a known refusal in SessionBegin, and emptied at the start of each begin.
    std::string m_sessionWayOut;
};

ComPtr<IQltXmlSdkWrapper> NewQltXmlSdkWrapper()
{
    ComPtr<IQltXmlSdkWrapper> wrapper;
    platform::com::CreateComObject<CQltXmlSdkWrapper>(IQltXmlSdkWrapper::kIID, wrapper.OutPtr());
    return wrapper;
}

HRESULT detail::QltXmlSdkWrapperFactory(const IID& iid, void** out)
{
    return platform::com::CreateComObject<GuardedFactory<CQltXmlSdkWrapper>>(iid, out);
}

} // namespace qbxmlkit
