// The qbXML transfer: one session with the accounting package that makes sure of every account
// and item, the customer and the job, then adds the estimate or the invoice, with its progress
// form and its numbered failures.
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/estreader/TransferProgress.h"
#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "platform/qbxmlrp/Limits.h"
#include "platform/ui/ui.h"

#include <atomic>
#include <functional>
#include <limits>

namespace estreader {

using namespace qbxmlkit;

namespace {

std::atomic<TransferProgressMaker> g_progressMaker{nullptr};

class NoProgress : public TransferProgress {
public:
    void Show() override {}
    void SetRange(float, float) override {}
    void SetValue(float) override {}
    void SetCaption(const std::string&) override {}
    void Close() override {}
};

// The bar of the host's own progress window: the host's window shows the transfer's steps.
class LentProgress : public TransferProgress {
public:
    explicit LentProgress(platform::ui::ProgressDisplay& display) : m_display(display) {}
    void Show() override {}
    void SetRange(float minimum, float maximum) override
    {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    void SetValue(float value) override
    {
        if (m_maximum > m_minimum) m_display.Progress(value - m_minimum, m_maximum - m_minimum);
    }
    void SetCaption(const std::string&) override {}
    void Close() override {}

private:
    platform::ui::ProgressDisplay& m_display;
    float m_minimum = 0, m_maximum = 0;
};

// The caption prefix, 25 characters with its trailing blank.
constexpr const char* kCaptionPrefix = "Report Transfer Progress ";
constexpr const char* kSource = "QLTConverter.SendQbXml";
constexpr const char* kNotAdded = "' could not be added to the Quickbooks database or the response could not be ";

// The most of an answer a failure's description quotes.
constexpr size_t kQuotedAnswerLimit = 2000;

// The builder writes into sink while it lives, into its own text again after.
class WritingTo {
public:
    WritingTo(IQltXmlBuilder& builder, IRequestSink& sink) : m_builder(builder) { m_builder.Output(&sink); }
    ~WritingTo() { m_builder.Output(nullptr); }
    WritingTo(const WritingTo&) = delete;
    WritingTo& operator=(const WritingTo&) = delete;

private:
    IQltXmlBuilder& m_builder;
};

// The bytes of the document build makes with builder, counted without its text.
size_t RequestBytes(IQltXmlBuilder& builder, const std::function<void()>& build)
{
    CountingSink counter;
    {
        WritingTo counting(builder, counter);
        build();
    }
    return counter.Bytes();
}

} // namespace

// One exchange: the builder's document through the session; the response and its status. An answer
// whose status cannot be read whole is kept, for the failure that reports it.
int32_t QLTConverter::Exchange(IQltXmlProcessor& processor, std::string& response)
{
    ComPtr<IQltXmlSdkWrapper> api = processor.API();
    // The request goes to the processor, which lets it go once sent: a large request and its
    // answer are never held at once.
    std::string request = Require(processor.XML()).TakeXML();
    response = Require(api).ProcessRequestTaking(request);
    return ReadStatus(*api.Get(), response);
}

int32_t QLTConverter::ExchangeStreamed(IQltXmlProcessor& processor, const std::function<void()>& build,
                                       std::string& response)
{
    ComPtr<IQltXmlBuilder> builder = processor.XML();
    ComPtr<IQltXmlSdkWrapper> api = processor.API();
    const size_t length = RequestBytes(Require(builder), build);
    response = Require(api).ProcessRequestStreamed(length, [&](IRequestSink& sink) {
        WritingTo writing(*builder.Get(), sink);
        build();
    });
    return ReadStatus(*api.Get(), response);
}

int32_t QLTConverter::ReadStatus(IQltXmlSdkWrapper& api, std::string& response)
{
    int32_t status = api.ResponseStatus();
    m_unreadAnswer.clear();
    m_lostStatus = status == RSConnectionLost || status == RSLostAfterSending || status == RSStoppedAnswering ? status : 0;
    m_stoppedFor.clear();
    m_notSent = status == RSNotSent ? response : std::string();
    // "QuickBooks stopped answering: nothing came for N seconds after ..." (or how else the wait
    // ended): the wait, for the messages.
    if (status == RSStoppedAnswering) {
        const std::string prefix = platform::qbxmlrp::kStoppedAnsweringText;
        size_t from = response.find(prefix);
        if (from != std::string::npos) from += prefix.size();
        const size_t to = from == std::string::npos ? from : response.find(" after", from);
        if (to != std::string::npos) m_stoppedFor = response.substr(from, to - from);
    }
    if (status == RSUnknown) m_unreadAnswer = response.empty() ? std::string("(nothing)") : response;
    return status;
}

std::string QLTConverter::LostText() const
{
    return m_lostStatus == RSStoppedAnswering ? "QuickBooks stopped answering (" + m_stoppedFor + ")"
                                              : std::string("The connection to QuickBooks was lost");
}

// An answer that carries a status which could not be read whole: whatever the package did, it is
// no outcome to act on.
bool QLTConverter::StatusCutOff(int32_t status, const std::string& response)
{
    return status == RSUnknown && response.find("statusCode=") != std::string::npos;
}

namespace {

int32_t Checked(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max()) RaiseRuntimeError(errOverflow);
    return static_cast<int32_t>(value);
}

} // namespace

TransferProgressMaker SetTransferProgressMaker(TransferProgressMaker maker) { return g_progressMaker.exchange(maker); }

std::unique_ptr<TransferProgress> MakeTransferProgress()
{
    std::unique_ptr<TransferProgress> progress;
    if (platform::ui::ProgressDisplay* display = platform::ui::GetProgressDisplay())
        progress = std::make_unique<LentProgress>(*display);
    else if (TransferProgressMaker maker = g_progressMaker.load())
        progress = maker();
    if (!progress) progress = std::make_unique<NoProgress>();
    return progress;
}

// --- Send steps ---------------------------------------------------------------------------------

// A transaction the package reported added: its answer read into the object. An answer that
// cannot be read leaves the transaction stored all the same; the failure says so.
template <class Read>
bool QLTConverter::ReadAddedAnswer(Read read)
{
    m_unreadAddedAnswer.clear();
    try {
        read();
        return true;
    } catch (const _com_error& failure) {
        m_unreadAddedAnswer = failure.Description();
        if (m_unreadAddedAnswer.empty()) m_unreadAddedAnswer = "error " + std::to_string(failure.Error());
        return false;
    }
}

bool QLTConverter::SendQbXmlAccount(IQltAccount& account, IQltXmlProcessor& processor)
{
    std::string response;
    Require(processor.XML()).BuildQueryByFullName(udEtAccount, account.FullName());
    if (int32_t found = Exchange(processor, response); found != RSSuccess) {
        if (StatusCutOff(found, response) || ConnectionLost() || !m_notSent.empty()) return false;
        processor.XML()->BuildAddAccount(&account);
        if (Exchange(processor, response) != RSSuccess) return false;
    }
    account.ParseRs(response, 0);
    return true;
}

bool QLTConverter::SendQbXmlItem(IQltItem& item, IQltXmlProcessor& processor)
{
    std::string response;
    const udItemType kind = item.ItemType();
    Require(processor.XML()).BuildQueryByFullName(udEtItem, item.Name(), static_cast<int32_t>(kind));
    if (int32_t found = Exchange(processor, response); found != RSSuccess) {
        if (StatusCutOff(found, response) || ConnectionLost() || !m_notSent.empty()) return false;
        processor.XML()->BuildAddItem(kind, &item);
        if (Exchange(processor, response) != RSSuccess) return false;
    }
    item.ParseRs(response);
    return true;
}

bool QLTConverter::SendQbXmlCustomer(IQltCustomer& customer, IQltXmlProcessor& processor)
{
    std::string response;
    Require(processor.XML()).BuildQueryByFullName(udEtCustomer, customer.FullName());
    if (int32_t found = Exchange(processor, response); found != RSSuccess) {
        if (StatusCutOff(found, response) || ConnectionLost() || !m_notSent.empty()) return false;
        processor.XML()->BuildAddCustomer(&customer);
        if (Exchange(processor, response) != RSSuccess) return false;
    }
    customer.ParseRs(response, 0);
    return true;
}

bool QLTConverter::SendQbXmlJob(IQltCustomer& job, IQltXmlProcessor& processor)
{
    std::string response;
    const std::string fullName = Require(job.ParentRef()).FullName() + ":" + job.Name();
    Require(processor.XML()).BuildQueryByFullName(udEtjob, fullName);
    if (int32_t found = Exchange(processor, response); found != RSSuccess) {
        if (StatusCutOff(found, response) || ConnectionLost() || !m_notSent.empty()) return false;
        processor.XML()->BuildAddJob(&job);
        if (Exchange(processor, response) != RSSuccess) return false;
    }
    job.ParseRs(response, 0);
    return true;
}

bool QLTConverter::SendQbXmlEstimate(IQltEstimate& estimate, IQltXmlProcessor& processor)
{
    processor.qbXMLItemsCol(m_items.Get());
    std::string response;
    // The request goes out as it is made: a large estimate's is never held whole.
    ComPtr<IQltXmlBuilder> builder = processor.XML();
    Require(builder);
    int32_t status = ExchangeStreamed(processor, [&] { builder->BuildAddEstimate(&estimate, false); }, response);
    if (status == RSTaxErrorEstimate)
        status = ExchangeStreamed(processor, [&] { builder->BuildAddEstimate(&estimate, true); }, response);
    if (status != RSSuccess) return false;
    return ReadAddedAnswer([&] { estimate.ParseRs(response, 0); });
}

bool QLTConverter::SendQbXmlInvoice(IQltInvoice& invoice, IQltXmlProcessor& processor)
{
    processor.qbXMLItemsCol(m_items.Get());
    std::string response;
    ComPtr<IQltXmlBuilder> builder = processor.XML();
    Require(builder);
    int32_t status = ExchangeStreamed(processor, [&] { builder->BuildAddInvoice(&invoice, false); }, response);
    if (status == RSTaxErrorInvoice)
        status = ExchangeStreamed(processor, [&] { builder->BuildAddInvoice(&invoice, true); }, response);
    if (status != RSSuccess) return false;
    return ReadAddedAnswer([&] { invoice.ParseRs(response, 0); });
}

// --- The transfer -------------------------------------------------------------------------------

namespace {

// Runs a cleanup call; its failure is dropped so that the error being reported stays the first.
template <class Call>
void Quietly(Call call)
{
    try {
        call();
    } catch (const _com_error&) {
    }
}

std::string Megabytes(size_t bytes)
{
    return Format(static_cast<double>(bytes) / (1024.0 * 1024.0), "0.0") + " MiB";
}

} // namespace

bool QLTConverter::SendQbXml()
{
    if (!m_qbXmlExists) return false;

    ComPtr<IQltXmlProcessor> processor;
    ComPtr<IQltXmlSdkWrapper> api;
    std::unique_ptr<TransferProgress> form;
    // What the failure path has to undo: a session begun, a connection opened.
    bool sessionBegun = false, connectionOpen = false;
    // A step's refusal: recorded in MyErr as the converter's own description, then raised.
    auto fail = [&](int32_t number, std::string description) {
        if (!m_unreadAnswer.empty()) {
            description += " The status of the answer could not be read; the answer received: " +
                           m_unreadAnswer.substr(0, kQuotedAnswerLimit) +
                           (m_unreadAnswer.size() > kQuotedAnswerLimit ? " ..." : "");
        }
        m_ownError = true;
        m_useOwnError = true;
        Err().Clear();
        Err().SetErrorInfo(number, std::string(kSource), description);
        Err().Raise();
        RaiseError(number, kSource, description); // a record that raised nothing still ends the transfer
    };
    // The transaction's kind, number and failure number, for the messages.
    std::string what, refNumber;
    int32_t transactionError = 0;
    // A list step's refusal: a lost connection says so, and that the transaction was not sent.
    auto failStep = [&](int32_t number, const std::string& record, const std::string& refusal) {
        if (ConnectionLost()) {
            m_unreadAnswer.clear();
            fail(number, LostText() + " while sending " + record + "; " + LCase(what) + " '" + refNumber +
                             "' was not sent.");
        }
        if (!m_notSent.empty()) fail(number, what + " '" + refNumber + "' was not sent: " + m_notSent);
        fail(number, refusal);
    };
    m_unreadAnswer.clear();
    m_lostStatus = 0;
    m_unreadAddedAnswer.clear();
    try {
        // Objects freshly built from the estimate: what an earlier answer read into the
        // transaction is never sent again.
        m_iifBodyChanged = true;
        SendingQbXml = true;
        try {
            IifFileContents();
        } catch (...) {
            SendingQbXml = false;
            throw;
        }
        SendingQbXml = false;
        what = m_isEstimate ? "Estimate" : "Invoice";
        refNumber = m_isEstimate ? Require(m_estimate).RefNumber() : Require(m_invoice).RefNumber();
        transactionError = m_isEstimate ? CANT_ADD_TO_QB_ESTIMATE : CANT_ADD_TO_QB_INVOICE;
        // Values beyond what qbXML takes stop the transfer before anything is sent; the IIF file and
        // the report carry them.
        if (std::string limits = QbXmlLimitProblems(); !limits.empty())
            fail(transactionError, what + " '" + refNumber + "' was not sent to QuickBooks. " + limits + ".");

        processor = NewQltXmlProcessor();
        processor->QltPath(m_qltPath);
        // So is a transaction whose request is larger than the request processor takes (the
        // taxable form that may follow is never larger), counted without holding its text.
        processor->qbXMLItemsCol(m_items.Get());
        const size_t size = RequestBytes(Require(processor->XML()), [&] {
            if (m_isEstimate)
                processor->XML()->BuildAddEstimate(m_estimate.Get(), false);
            else
                processor->XML()->BuildAddInvoice(m_invoice.Get(), false);
        });
        if (size > platform::qbxmlrp::kMaxRequestBytes)
            fail(transactionError, what + " '" + refNumber + "' was not sent to QuickBooks: its request of " +
                                       Megabytes(size) + " is larger than the " +
                                       Megabytes(platform::qbxmlrp::kMaxRequestBytes) +
                                       " the request processor takes.");
        processor->XML()->Initialize();

        api = processor->API();
        Require(api);
        api->CompanyFilePath(m_coFilePath);
        api->ConnectionOpen();
        connectionOpen = true;
        processor->MyErr(m_myErr.Get());
        api->SessionBegin();
        if (api->SessionTicket().empty()) {
            std::string reason;
            switch (api->ResponseStatus()) {
            case RSCoNameMismatch:
                reason = "Quickbooks already has a company data file open and it is different from the requested one.";
                break;
            case RSCantLogin: reason = "Unable to log in to the requested company data file."; break;
            case RSUnsetCoFile:
                reason = "The company data file name is empty. Unable to communicate with Quickbooks in this state";
                break;
            default: break;
            }
            // The package's way out follows; the box carries the name of the program that shows it.
            const std::string wayOut = api->SessionWayOut();
            platform::ui::MessageBox("Unable to process request because " + reason +
                                         (wayOut.empty() ? std::string() : "\n\n" + wayOut),
                                     {}, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
            // The connection this call opened is not left open behind it.
            connectionOpen = false;
            Quietly([&] { api->ConnectionClose(); });
            return false;
        }
        sessionBegun = true;

        // A transaction of this number already in the company file is added again only when the
        // user agrees (or the caller allowed it); nothing has been added yet at this point.
        if (!refNumber.empty()) {
            std::string response;
            processor->XML()->BuildQueryByRefNumber(m_isEstimate ? udEtEstimate : udEtInvoice, refNumber);
            const int32_t found = Exchange(*processor.Get(), response);
            if (ConnectionLost())
                fail(transactionError, LostText() + " while looking up " + LCase(what) + " '" + refNumber +
                                           "'; it was not sent.");
            if (!m_notSent.empty()) fail(transactionError, what + " '" + refNumber + "' was not sent: " + m_notSent);
            if (found == RSSuccess) {
                const std::string held = what + " '" + refNumber + "' " + kAlreadyHeldText;
                bool add = m_duplicateNumbers == DuplicateAllow;
                if (m_duplicateNumbers == DuplicateAsk)
                    add = platform::ui::MessageBox(held + ". Add another " + LCase(what) + " with the same number?",
                                                   {},
                                                   platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION |
                                                       platform::ui::MB_DEFBUTTON2) == platform::ui::IDYES;
                if (!add && m_duplicateNumbers == DuplicateRefuse)
                    fail(transactionError, held + "; it was not sent again.");
                if (!add) {
                    sessionBegun = connectionOpen = false;
                    Quietly([&] { api->SessionEnd(); });
                    Quietly([&] { api->ConnectionClose(); });
                    return false;
                }
            } else if (found != RSNoMatch && found != RSNotFound) {
                fail(transactionError, what + " '" + refNumber +
                                           "' was not sent: QuickBooks could not tell whether it already holds one "
                                           "with this number (status " + std::to_string(found) + ").");
            }
        }

        ComPtr<IQltAccountCol> accounts = m_accounts;
        ComPtr<IQltItemsCol> items = m_items;
        const int32_t total = Checked(int64_t{Require(accounts).Count()} + Require(items).Count() + 3);
        int32_t done = 0;
        form = MakeTransferProgress();
        form->Show();
        form->SetRange(0, static_cast<float>(total));
        form->SetValue(0);
        form->SetCaption(std::string(kCaptionPrefix) + "00.00%");
        auto advance = [&] {
            done = Checked(int64_t{done} + 1);
            form->SetValue(static_cast<float>(done));
            form->SetCaption(std::string(kCaptionPrefix) + Format(static_cast<double>(done) / total * 100, "00.00") +
                             "%");
        };

        for (int32_t i = 1; i <= accounts->Count(); ++i) {
            ComPtr<IQltAccount> account = accounts->Item(i);
            if (!SendQbXmlAccount(Require(account), *processor.Get()))
                failStep(CANT_ADD_TO_QB_ACCOUNT, "account '" + account->Name() + "'",
                         "Account '" + account->Name() + kNotAdded + "interpreted properly.");
            advance();
        }
        for (int32_t i = 1; i <= items->Count(); ++i) {
            ComPtr<IQltItem> item = items->Item(i);
            if (!SendQbXmlItem(Require(item), *processor.Get()))
                failStep(CANT_ADD_TO_QB_ITEM, "item '" + item->Name() + "'",
                         "Item '" + item->Name() + kNotAdded + "intermpreted properly.");
            advance();
        }
        IQltCustomer& customer = Require(m_customer);
        if (!SendQbXmlCustomer(customer, *processor.Get()))
            failStep(CANT_ADD_TO_QB_CUSTOMER, "customer '" + customer.Name() + "'",
                     "Customer '" + customer.Name() + kNotAdded + "intermpreted properly.");
        advance();
        IQltCustomer& job = Require(m_job);
        if (!SendQbXmlJob(job, *processor.Get()))
            failStep(CANT_ADD_TO_QB_JOB, "job '" + job.Name() + "'",
                     "Job '" + job.Name() + kNotAdded + "intermpreted properly.");
        advance();
        const std::string couldNot = "' coulnd not be added to the Quickbooks database or the response could not be "
                                     "interpreted properly.";
        const bool added = m_isEstimate ? SendQbXmlEstimate(Require(m_estimate), *processor.Get())
                                        : SendQbXmlInvoice(Require(m_invoice), *processor.Get());
        if (!added) {
            const std::string check = " Check the company file before sending it again.";
            if (m_lostStatus == RSStoppedAnswering) {
                m_unreadAnswer.clear();
                fail(transactionError, "QuickBooks stopped answering after " + LCase(what) + " '" + refNumber +
                                           "' was sent (" + m_stoppedFor + "): the " + LCase(what) +
                                           " may already be in the company file." + check);
            }
            if (m_lostStatus == RSLostAfterSending) {
                m_unreadAnswer.clear();
                fail(transactionError, "The connection to QuickBooks was lost after " + LCase(what) + " '" +
                                           refNumber + "' was sent: the " + LCase(what) +
                                           " may already be in the company file." + check);
            }
            if (m_lostStatus == RSConnectionLost) {
                m_unreadAnswer.clear();
                fail(transactionError, "The connection to QuickBooks was lost before " + LCase(what) + " '" +
                                           refNumber + "' was sent; it was not added.");
            }
            if (!m_notSent.empty())
                fail(transactionError, what + " '" + refNumber + "' was not sent: " + m_notSent);
            if (!m_unreadAddedAnswer.empty())
                fail(transactionError, "QuickBooks reported " + LCase(what) + " '" + refNumber +
                                           "' added, but its answer could not be read (" + m_unreadAddedAnswer +
                                           ")." + check);
            // No status read whole: whatever the package did is not known.
            if (!m_unreadAnswer.empty())
                fail(transactionError, what + " '" + refNumber + "' may already be in the company file." + check);
            fail(transactionError, what + " '" + refNumber + couldNot);
        }

        form->Close();
        form.reset();
        // The transaction is stored: a failure to end the session changes nothing about that.
        sessionBegun = connectionOpen = false;
        Quietly([&] { api->SessionEnd(); });
        Quietly([&] { api->ConnectionClose(); });
        return true;
    } catch (const _com_error& failure) {
        if (form) form->Close();
        form.reset();
        if (!(m_useOwnError && m_ownError)) Err().SetError(failure, failure.Source());
        // The caller receives the first failure: the cleanup's own errors are dropped, and what
        // they recorded in MyErr is put back.
        if (api && (sessionBegun || connectionOpen)) {
            const int32_t number = Err().Number();
            const std::string source = Err().Source(), description = Err().Description(),
                              helpFile = Err().HelpFile(), helpContext = Err().HelpContext();
            if (sessionBegun) Quietly([&] { api->SessionEnd(); });
            if (connectionOpen) Quietly([&] { api->ConnectionClose(); });
            sessionBegun = connectionOpen = false;
            Err().SetErrorInfo(number, source, description, helpFile, helpContext);
        }
        processor.Reset();
        Err().Raise();
        return false;
    }
}

} // namespace estreader
