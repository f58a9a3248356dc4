// The kit's request side: the element objects, the request document builder, the accounting
// session wrapper and the entry object that holds one of each.
//
// Interfaces follow the kit's rule (KitClasses.h): `_QltX` is `IQltX`, members keep their published
// names, a property is a getter and a setter of the same name, failures are thrown as _com_error.
#pragma once

#include "jobcost/qbxmlkit/KitClasses.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qbxmlkit {

struct IQltCustomer;
struct IQltCustomerCol;
struct IQltAccount;
struct IQltEstimate;
struct IQltInvoice;

inline constexpr CLSID CLSID_QltXmlElement{0xACB81268, 0xF84F, 0x45DB, {0xB7, 0x2F, 0xFA, 0x20, 0x68, 0x79, 0x3C, 0x01}};
inline constexpr IID IID__QltXmlElement{0xB2D2F913, 0x15DD, 0x4127, {0xBE, 0x92, 0x50, 0x87, 0x30, 0x46, 0x0C, 0x73}};
inline constexpr CLSID CLSID_QltXmlBuilder{0x55987EAD, 0x7DC3, 0x4A94, {0x8D, 0xDE, 0x00, 0x0C, 0xA5, 0x3E, 0x73, 0xB6}};
inline constexpr IID IID__QltXmlBuilder{0xB970BA98, 0x5230, 0x49DB, {0xBD, 0xE8, 0xF1, 0x7F, 0x61, 0x71, 0x53, 0xF5}};
inline constexpr CLSID CLSID_QltXmlSdkWrapper{
    0xCBF121A7, 0xA957, 0x436C, {0x81, 0x36, 0x34, 0xC4, 0x69, 0x2A, 0x10, 0x2E}};
inline constexpr IID IID__QltXmlSdkWrapper{
    0x007EBE85, 0x68A2, 0x4C29, {0xBF, 0xDA, 0x5A, 0x07, 0xC3, 0xAA, 0x30, 0x52}};
inline constexpr CLSID CLSID_QltXmlProcessor{
    0xDEB82C7D, 0xFBDA, 0x447B, {0xA8, 0x32, 0x93, 0x24, 0x55, 0xB9, 0xDB, 0x7F}};
inline constexpr IID IID__QltXmlProcessor{
    0xFD3FBEF9, 0x0EC3, 0x4737, {0xA1, 0x58, 0x5E, 0xAE, 0x5F, 0x25, 0xD6, 0x55}};

enum udEntityType : int32_t {
    udEtCustomer = 0,
    udEtjob = 1,
    udEtEstimate = 2,
    udEtInvoice = 3,
    udEtItem = 5,
    udEtItemNonInv = 6,
    udEtItemOther = 7,
    udEtAccount = 8,
    udEtItemInv = 9,
};

enum udActiveStatus : int32_t { udAsActiveOnly = 0, udAsInactiveOnly = 1, udAsAll = 2 };

enum udItemType : int32_t {
    udUnknown = -1,
    udItemNonInventory = 0,
    udItemSubtotal = 1,
    udItemInventory = 2,
    udItemDiscount = 3,
    udItemGroup = 4,
    udItemOtherCharge = 5,
    udItemPayment = 6,
    udItemSalesTax = 7,
    udItemSalesTaxGroup = 8,
    udItemService = 9,
    udItemPayrollItemWage = 10,
};

enum udResponseStatus : int32_t {
    RSUnknown = -10,
    // The connection to the package broke: before this request reached it, or after it was sent
    // (the package may have carried it out).
    RSConnectionLost = -11,
    RSLostAfterSending = -12,
    // The package stopped answering after the request was sent (it may have carried it out).
    RSStoppedAnswering = -13,
    // The request was refused before anything was sent (larger than the package takes).
    RSNotSent = -14,
    RSSuccess = 0,
    RSNoMatch = 1,
    RSNotFound = 500,
    RSRefNotFound = 3140,
    RSTaxErrorInvoice = 31401,
    RSTaxErrorEstimate = 31403,
    RSParsingError = 20000,
    RSCoNameMismatch = 21000,
    RSCantLogin = 22000,
    RSUnsetCoFile = 23000,
};

// Where a request document goes as the builder writes it, in place of the builder's own text: a
// large request is never held whole. Put may throw to end the build.
struct IRequestSink {
    virtual void Put(std::string_view bytes) = 0;

protected:
    ~IRequestSink() = default;
};

// A sink that only counts: a document's exact size without its text.
class CountingSink : public IRequestSink {
public:
    void Put(std::string_view bytes) override { m_bytes += bytes.size(); }
    size_t Bytes() const { return m_bytes; }

private:
    size_t m_bytes = 0;
};

// Makes one request document into the sink it is given: the same bytes each time it is called.
using RequestMaker = std::function<void(IRequestSink&)>;

// One element handed to the builder: a name (kept trimmed), a value (kept as given) and ordered
// attributes (kept trimmed).
struct IQltXmlElement : IUnknown {
    static constexpr GUID kIID = IID__QltXmlElement;
    virtual void Class_Initialize() = 0;
    virtual void AttributeAdd(const std::string& Name, const std::string& Value) = 0;
    virtual void AttributesClear() = 0;
    virtual bool AttributesUsed() = 0;
    // "" for an index out of range.
    virtual std::string AttributeName(int16_t Index) = 0;
    virtual std::string AttributeValue(int16_t Index) = 0;
    virtual std::string Name() = 0;
    virtual void Name(const std::string& value) = 0;
    virtual std::string Value() = 0;
    virtual void Value(const std::string& value) = 0;
    // 0 whenever the first attribute's name is empty.
    virtual int16_t AttributeCount() = 0;
};

// Writes one qbXML request document at a time, line by line with TAB indentation. Values are
// written as given except by AddElementSimple and the build operations, which escape them.
struct IQltXmlBuilder : IUnknown {
    static constexpr GUID kIID = IID__QltXmlBuilder;
    virtual void Class_Initialize() = 0;
    // Empty document, depth 1, request id 1, "stopOnError", no open aggregates.
    virtual void Initialize() = 0;
    virtual std::string OnError() = 0;
    // Trimmed "continueOnError" or "rollbackOnError" (exact case); anything else "stopOnError".
    virtual void OnError(const std::string& value) = 0;
    // The document built so far, read in place: it stays until the next Initialize or AddHeaders
    // (every build operation begins with both). A request can be megabytes; no copy is made.
    virtual const std::string& XML() = 0;
    // The document made, moved out: the builder is left with no text (and no room kept for it).
    virtual std::string TakeXML() = 0;
    // With a sink, the documents written from then on go to it as they are written and the
    // builder keeps no text; nullptr writes into the builder's text again.
    virtual void Output(IRequestSink* sink) = 0;
    // Starts a new document; only at depth 1, else QLT_XML_PROCESSOR_IMPROPERLY_INITIONALIZED.
    virtual void AddHeaders() = 0;
    virtual void AddFooters() = 0;
    virtual void AddElementAggregateSimple(const std::string& sNameA) = 0;
    virtual void AddElementSimple(const std::string& sNameA, const std::string& sValueA) = 0;
    virtual void AddElement(IQltXmlElement* Elem) = 0;
    virtual void AddAggregateBegin(IQltXmlElement* Elem) = 0;
    virtual void AddAggregateEnd() = 0;
    virtual int16_t RequestID() = 0;
    virtual void RequestIDUp() = 0;
    virtual ComPtr<IQltXmlElement> CreateElement(const std::string& Name, const std::string& Value) = 0;

    // Queries (one whole document each; an empty name or id leaves the document as it was).
    virtual void BuildQueryByAll(udEntityType entity) = 0;
    virtual void BuildQueryByFullName(udEntityType entity, const std::string& FullName,
                                      std::optional<int32_t> OtherParameter = std::nullopt) = 0;
    virtual void BuildQueryByListID(udEntityType entity, const std::string& ListID) = 0;
    virtual void BuildQueryByActiveOrDate(udEntityType entity, udActiveStatus active, const std::string& fromDate,
                                          const std::string& toDate) = 0;
    // Whether the first response's requestID (when ReqID is given, equal to it) has statusCode "0".
    virtual bool IsSuccessRs(const std::string& SearchIn, const std::string& ReqID) = 0;
    virtual std::string XmlEscapeX(const std::string& Value) = 0;

    // Add requests of entities (one whole document each; the entity's RequestID becomes the
    // request's id, "2"). A null entity raises 91 before anything is written.
    virtual void BuildAddCustomer(IQltCustomer* cust) = 0;
    // The same document as BuildAddCustomer: a job is a customer whose ParentRef is set.
    virtual void BuildAddJob(IQltCustomer* Job) = 0;
    // The customer store text of the collection: a "CustomerQueryRs" answer with one "CustomerRet"
    // per record, every element written, ending without CR LF.
    virtual void BuildRetCustomerInfo(IQltCustomerCol* oCustColA) = 0;
    // "AccountAddRq": Name and AccountType always, the others when set.
    virtual void BuildAddAccount(IQltAccount* Account) = 0;
    // The add request of an item of kind ItemType (0 to 9); Item must answer that kind's interface,
    // else 13 before anything is written. Other kinds leave the document as it was.
    virtual void BuildAddItem(udItemType ItemType, IUnknown* Item) = 0;
    // "EstimateAddRq": the header, then every line, then every line group. With bTaxable no line
    // carries a sales-tax code. A null estimate raises 91 before anything is written.
    virtual void BuildAddEstimate(IQltEstimate* Estimate, bool bTaxable) = 0;
    // "InvoiceAddRq": as BuildAddEstimate, with the invoice's account, ship address, pending flag,
    // ship date and method, and a service date on each line and group instead of markups.
    virtual void BuildAddInvoice(IQltInvoice* Invoice, bool bTaxable) = 0;
    // "EstimateQueryRq" or "InvoiceQueryRq" for the transactions numbered RefNumber (escaped, as
    // given). Another entity or an empty number leaves the document as it was.
    virtual void BuildQueryByRefNumber(udEntityType entity, const std::string& RefNumber) = 0;
};

// The accounting session: connection, session, requests, status mapping and the exchange log.
struct IQltXmlSdkWrapper : IUnknown {
    static constexpr GUID kIID = IID__QltXmlSdkWrapper;
    virtual int16_t QbxmlMajorVerion() = 0;
    virtual int16_t QbxmlMinorVersion() = 0;
    virtual void Class_Initialize() = 0;
    virtual void class_termintate() = 0;
    virtual void ConnectionOpen() = 0;
    virtual std::string GetCurrentCompanyFileName() = 0;
    virtual void ConnectionClose() = 0;
    virtual void SessionBegin() = 0;
    virtual void SessionEnd() = 0;
    virtual std::string ProcessRequest(const std::string& sSendText) = 0;
    // The same for a request the caller gives up: it is released once it has been sent, so that a
    // large request and its answer are never held at once. sSendText is left empty.
    virtual std::string ProcessRequestTaking(std::string& sSendText)
    {
        std::string response = ProcessRequest(sSendText);
        std::string().swap(sSendText);
        return response;
    }
    // The same for a request of length bytes that make writes as it goes: it goes to the package as
    // it is made, never held whole. This default makes it into a text and sends that.
    virtual std::string ProcessRequestStreamed(size_t length, const RequestMaker& make)
    {
        class Text : public IRequestSink {
        public:
            void Put(std::string_view bytes) override { text += bytes; }
            std::string text;
        } request;
        request.text.reserve(length);
        make(request);
        return ProcessRequestTaking(request.text);
    }
    virtual std::string appName() = 0;
    virtual void appName(const std::string& value) = 0;
    virtual std::string SessionTicket() = 0;
    virtual std::string appID() = 0;
    virtual void appID(const std::string& value) = 0;
    virtual std::string CompanyFilePath() = 0;
    virtual void CompanyFilePath(const std::string& value) = 0;
    virtual std::string CoFilePathDefault() = 0;
    virtual int32_t ResponseStatus() = 0;
    virtual bool TestForSdkComms(const std::string& FilePath) = 0;
    virtual std::string XMLUnEscape(const std::string& sValue) = 0;
    // What the package said to do after refusing the last session start as another company file
    // or a log-in it does not allow (the files, the command that mends it); empty when it said
    // nothing more.
    virtual std::string SessionWayOut() = 0;
};

// The entry object: its own builder and session wrapper, and views of the thread's globals.
struct IQltXmlProcessor : IUnknown {
    static constexpr GUID kIID = IID__QltXmlProcessor;
    virtual ComPtr<IQltXmlBuilder> XML() = 0;
    virtual void XML(IQltXmlBuilder* value) = 0;
    virtual ComPtr<IQltXmlSdkWrapper> API() = 0;
    virtual void API(IQltXmlSdkWrapper* value) = 0;
    virtual ComPtr<IUnknown> qbXMLItemsCol() = 0;
    virtual void qbXMLItemsCol(IUnknown* value) = 0;
    virtual std::string QltPath() = 0;
    virtual void QltPath(const std::string& value) = 0;
    virtual void Class_Initialize() = 0;
    virtual void Class_Terminate() = 0;
    virtual ComPtr<IclsMyErr> MyErr() = 0;
    virtual void MyErr(IclsMyErr* value) = 0;
};

// New objects of the request side, outside any registry.
ComPtr<IQltXmlElement> NewQltXmlElement();
ComPtr<IQltXmlBuilder> NewQltXmlBuilder();
// Creates the accounting package's processor by its ProgID (see IQltXmlSdkWrapper).
ComPtr<IQltXmlSdkWrapper> NewQltXmlSdkWrapper();
ComPtr<IQltXmlProcessor> NewQltXmlProcessor();

namespace detail {
HRESULT QltXmlElementFactory(const IID& iid, void** out);
HRESULT QltXmlBuilderFactory(const IID& iid, void** out);
HRESULT QltXmlSdkWrapperFactory(const IID& iid, void** out);
HRESULT QltXmlProcessorFactory(const IID& iid, void** out);
// The builder's open-aggregate stack: slots allocated and names on it (for tests).
struct AggregateStackState {
    int capacity;
    int count;
};
AggregateStackState AggregateStackOf(IQltXmlBuilder* builder);
// The build operations of the entity issues, over the builder's public operations; text is the
// builder's own document, for the rewrites the store text makes in it.
void WriteAddCustomer(IQltXmlBuilder& builder, IQltCustomer* customer);
void WriteCustomerStore(IQltXmlBuilder& builder, std::string& text, IQltCustomerCol* customers);
void WriteAddAccount(IQltXmlBuilder& builder, IQltAccount* account);
void WriteAddItem(IQltXmlBuilder& builder, udItemType kind, IUnknown* item);
void WriteAddEstimate(IQltXmlBuilder& builder, IQltEstimate* estimate, bool taxable);
void WriteAddInvoice(IQltXmlBuilder& builder, IQltInvoice* invoice, bool taxable);
// The first statusCode of a response: a quoted whole number read with its closing quote; -10 when
// there is none, when it is cut off or no whole number, or beyond 32 bits.
int32_t ParseStatusCode(const std::string& response);
} // namespace detail

} // namespace qbxmlkit
