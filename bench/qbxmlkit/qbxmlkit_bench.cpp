// An estimate and an invoice of many lines: building each add request and reading an answer that
// echoes every line, the path the exporter takes, beside Xerces-C doing the same with its DOM as an
// expert would: the same request built as a document (createDocument, createElement, setAttribute,
// setTextContent, appendChild), written by a DOMLSSerializer to a memory target in UTF-8, and the
// same answer text read by a XercesDOMParser (no validation, no namespaces, no external DTD); the
// serializer, its output and the parser are made once and reused.
//
// Before timing, both sides are checked to agree: Xerces reads our request and its own and must see
// the same elements, attributes and texts; every answer line our reader keeps must hold the texts
// Xerces reads from that line; both texts hold every line.
//
// Checks: build plus read within 2x of the Xerces peer at every size, and the request build's CPU
// time per line flat.
#include "../common/Checks.h"
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/TextSearch.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "platform/base/base.h"

#include <benchmark/benchmark.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace qbxmlkit;
namespace xc = xercesc;

namespace {

// What tells the two transactions apart here.
template <class T>
struct Kind;
// Kind is declared without a general definition, so a template below used with a type that has no
// specialization does not compile. The name also makes the element names: "Estimate" gives
// EstimateAddRq, EstimateLineAdd and EstimateLineRet, so it has to match the spelling in the
// messages.
template <>
struct Kind<IQltEstimate> {
    static constexpr const char* name = "Estimate";
    using Line = IQltEstimateLine;
    using Group = IQltEstimateLineGroup;
    static ComPtr<IQltEstimateLineGroupCol> Groups(IQltEstimate& e) { return e.EstimateLineGroups(); }
    static ComPtr<IQltEstimate> New() { return NewQltEstimate(); }
    static ComPtr<IQltEstimateLineCol> Lines(IQltEstimate& e) { return e.EstimateLines(); }
    static void Build(IQltXmlBuilder& b, IQltEstimate* e) { b.BuildAddEstimate(e, false); }
};
// Offers the same member names as the estimate's specialization, since the templates below reach
// both transactions only through them.
template <>
struct Kind<IQltInvoice> {
    static constexpr const char* name = "Invoice";
    using Line = IQltInvoiceLine;
    using Group = IQltInvoiceLineGroup;
    static ComPtr<IQltInvoiceLineGroupCol> Groups(IQltInvoice& i) { return i.InvoiceLineGroups(); }
    static ComPtr<IQltInvoice> New() { return NewQltInvoice(); }
    static ComPtr<IQltInvoiceLineCol> Lines(IQltInvoice& i) { return i.InvoiceLines(); }
    static void Build(IQltXmlBuilder& b, IQltInvoice* i) { b.BuildAddInvoice(i, false); }
};

// What one size of one transaction type needs, made once by JobOf: the answer is derived from the
// transaction's lines, and the two request texts are what later builds are compared with.
template <class T>
struct Job {
    ComPtr<T> transaction;
    std::string request;
    std::string answer;
    std::string peerRequest; // the Xerces side's request text
};

// Puts texts that need escaping or conversion among the plain ones: 7 gives "Item 7 & Co", 11 ends
// in the Windows-1252 byte for an accented e, and 0 and 77 get both endings.
std::string Name(int i) { return "Item " + std::to_string(i) + (i % 7 == 0 ? " & Co" : "") + (i % 11 == 0 ? " caf\xE9" : ""); }

// A fixed-seed job: item lines with rate and quantity over a few hundred items, description-only
// lines and a few subtotals.
template <class T>
ComPtr<T> MakeTransaction(int lines)
{
    // The same seed makes the same lines on every call, so the transaction BM_ReadAnswer fills has
    // the lines the answer was made from. Lines are drawn one after another, so a smaller job is
    // the beginning of a larger one.
    std::mt19937 random(51);
    ComPtr<T> t = Kind<T>::New();
    t->CustomerRef()->FullName("Smith & Sons:Kitchen");
    t->TxnDate("2026-03-04");
    t->Memo("Caf\xE9 remodel");
    auto collection = Kind<T>::Lines(*t.Get());
    for (int i = 0; i < lines; ++i) {
        auto l = collection->Add(std::to_string(i + 1));
        // Of 0 to 99, the values 0 and 1 make a subtotal (about 2%), 2 to 19 a line with only a
        // description (about 18%), and the rest an item line with quantity and rate.
        int kind = static_cast<int>(random() % 100);
        if (kind < 2) {
            l->ItemType(udItemSubtotal);
            l->ItemRef()->FullName("Subtotal");
        } else if (kind < 20) {
            // No item is set here, so MakeAnswer writes this line's block without an ItemRef and
            // BlocksReadAlike passes over it.
            l->Desc("Note " + std::to_string(i) + " <see plan> & caf\xE9");
        } else {
            l->ItemType(udItemService);
            l->ItemRef()->FullName(Name(static_cast<int>(random() % 300)));
            l->Desc("Line " + std::to_string(i));
            // Quantity runs from 1 to 40 and the rate from 0.25 to 499.25. Neither is ever empty
            // on an item line, so the peer's Build writes Rate, not RatePercent, and no Amount for
            // it.
            l->Quantity(std::to_string(1 + random() % 40));
            l->Rate(std::to_string(random() % 500) + ".25");
            if constexpr (std::is_same_v<T, IQltInvoice>) l->ServiceDate("2026-03-05");
        }
    }
    return t;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    // Read as unsigned char: where plain char is signed, the byte 0xE9 would be negative and miss
    // the 0x80 test. It becomes "&#233;", the byte's value standing as the code point, which holds
    // for 0xA0 to 0xFF. The result is plain ASCII.
    for (unsigned char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c >= 0x80) out += "&#" + std::to_string(c) + ";";
        else out += static_cast<char>(c);
    }
    return out;
}

// The answer as the accounting package gives it: the request's escaped texts, a line id and the
// amount for each line.
template <class T>
std::string MakeAnswer(T& t)
{
    const std::string kind = Kind<T>::name;
    // The fixed values here are relied on elsewhere: requestID 2 is the id BM_ReadAnswer gives its
    // transaction, and TxnID 1A-100 is what it looks for after reading. Customer and memo are the
    // escaped forms of the texts MakeTransaction sets.
    std::string out = "<?xml version=\"1.0\" ?>\n<QBXML><QBXMLMsgsRs><" + kind + "AddRs requestID=\"2\" statusCode=\"0\" "
                      "statusSeverity=\"Info\" statusMessage=\"Status OK\"><" + kind + "AddRet><TxnID>1A-100</TxnID>"
                      "<TimeCreated>2026-03-04T10:00:00</TimeCreated><TimeModified>2026-03-04T10:00:00</TimeModified>"
                      "<EditSequence>100</EditSequence><TxnNumber>7</TxnNumber><CustomerRef><ListID>80-1</ListID>"
                      "<FullName>Smith &amp; Sons:Kitchen</FullName></CustomerRef><TxnDate>2026-03-04</TxnDate>"
                      "<Subtotal>0.00</Subtotal><TotalAmount>0.00</TotalAmount><Memo>Caf&#233; remodel</Memo>"
                      "<IsToBePrinted>false</IsToBePrinted>";
    auto lines = Kind<T>::Lines(t);
    // The collections count from 1, so the last line is Item(n).
    for (int32_t i = 1, n = lines->Count(); i <= n; ++i) {
        auto l = lines->Item(i);
        out += "<" + kind + "LineRet><TxnLineID>" + std::to_string(i) + "-L</TxnLineID>";
        std::string item = l->ItemRef()->FullName();
        // The list id is made from the length of the name, so "Item 5" gets 80-6 and several items
        // can share an id. It serves only as a text to read back and compare, not as a key.
        if (!item.empty()) out += "<ItemRef><ListID>80-" + std::to_string(item.size()) + "</ListID><FullName>" +
                                  Escaped(item) + "</FullName></ItemRef>";
        if (!l->Desc().empty()) out += "<Desc>" + Escaped(l->Desc()) + "</Desc>";
        if (!l->Quantity().empty()) out += "<Quantity>" + l->Quantity() + "</Quantity>";
        if (!l->Rate().empty()) out += "<Rate>" + l->Rate() + "</Rate>";
        out += "<Amount>1.00</Amount></" + kind + "LineRet>";
    }
    return out + "</" + kind + "AddRet></" + kind + "AddRs></QBXMLMsgsRs></QBXML>";
}

std::u16string Wide(const std::string& cp1252) { return platform::Cp1252ToUtf16(cp1252); }
// A null text from Xerces becomes an empty string, so callers can pass on what a getter returns
// without testing it.
std::string Narrow(const XMLCh* text)
{
    return text ? platform::Utf16ToCp1252(std::u16string_view(text)) : std::string();
}

// The Xerces side: the request as a DOM document written to UTF-8, the answer read into a DOM.
template <class T>
class DomPeer {
public:
    // Asking for the "LS" feature gets an implementation with load and save support, which the two
    // casts to DOMImplementationLS depend on. The output object keeps a pointer to m_target, so
    // every write of this peer lands in that one buffer.
    DomPeer()
        : m_impl(xc::DOMImplementationRegistry::getDOMImplementation(u"LS")),
          m_serializer(static_cast<xc::DOMImplementationLS*>(m_impl)->createLSSerializer()),
          m_output(static_cast<xc::DOMImplementationLS*>(m_impl)->createLSOutput())
    {
        m_output->setByteStream(&m_target);
        m_output->setEncoding(u"UTF-8");
        // The document is built from checked texts: no second check of every node on the way out.
        xc::DOMConfiguration* config = m_serializer->getDomConfig();
        // Asked first because setting a parameter the serializer does not support throws a
        // DOMException.
        if (config->canSetParameter(xc::XMLUni::fgDOMWellFormed, false))
            config->setParameter(xc::XMLUni::fgDOMWellFormed, false);
        m_parser.setValidationScheme(xc::XercesDOMParser::Val_Never);
        m_parser.setDoNamespaces(false);
        m_parser.setDoSchema(false);
        m_parser.setLoadExternalDTD(false);
    }
    ~DomPeer()
    {
        // Objects made through the DOM implementation are given back with release(), not delete.
        // This runs before the members are destroyed, so m_target is still there when the output
        // that points to it goes.
        m_output->release();
        m_serializer->release();
    }

    // The request's bytes (valid until the next Build).
    std::string_view Build(T& t)
    {
        // Lets "if constexpr" drop the invoice-only fields, so the estimate's interface need not
        // have them. JobOf compares the elements in document order with those of our own builder,
        // so the order of the calls below, and the conditions on them, must follow that builder; a
        // field moved on one side only ends the run.
        constexpr bool invoice = std::is_same_v<T, IQltInvoice>;
        const std::string kind = Kind<T>::name;
        xc::DOMDocumentType* type =
            m_impl->createDocumentType(u"QBXML", u"-//INTUIT//DTD QBXML QBD 1.0//EN", u"qbxml.dtd");
        m_doc = m_impl->createDocument(nullptr, u"QBXML", type);
        m_doc->setStrictErrorChecking(false); // names and structure are the program's own
        xc::DOMElement* messages = Add(m_doc->getDocumentElement(), u"QBXMLMsgsRq");
        messages->setAttribute(u"onError", u"stopOnError");
        xc::DOMElement* request = Add(messages, Wide(kind + "AddRq").c_str());
        request->setAttribute(u"requestID", u"2");
        xc::DOMElement* add = Add(request, Wide(kind + "Add").c_str());
        // The customer is written even when the reference is empty, then with an empty FullName;
        // the references without this flag are left out when empty.
        Reference(add, u"CustomerRef", t.CustomerRef().Get(), true);
        Reference(add, u"ClassRef", t.ClassRef().Get());
        if constexpr (invoice) Reference(add, u"ARAccountRef", t.ARAccountRef().Get());
        Value(add, u"TxnDate", t.TxnDate());
        Value(add, u"RefNumber", t.RefNumber());
        Address(add, u"BillAddress", t.BillAddress().Get());
        if constexpr (invoice) {
            Address(add, u"ShipAddress", t.ShipAddress().Get());
            Value(add, u"IsPending", t.IsPending());
        }
        Value(add, u"PONumber", t.PONumber());
        Value(add, u"DueDate", t.DueDate());
        Reference(add, u"SalesRepRef", t.SalesRepRef().Get());
        Value(add, u"FOB", t.FOB());
        if constexpr (invoice) {
            Value(add, u"ShipDate", t.ShipDate());
            Reference(add, u"ShipMethodRef", t.ShipMethodRef().Get());
        }
        Reference(add, u"ItemSalesTaxRef", t.ItemSalesTaxRef().Get());
        Value(add, u"Memo", t.Memo());
        Reference(add, u"CustomerMsgRef", t.CustomerMsgRef().Get());
        Value(add, u"IsToBePrinted", t.IsToBePrinted());
        Reference(add, u"CustomerSalesTaxCodeRef", t.CustomerSalesTaxCodeRef().Get());
        // Converted once before the loop, so the cost of making the tag names is not paid again
        // for each line.
        const std::u16string lineTag = Wide(kind + "LineAdd"), groupTag = Wide(kind + "LineGroupAdd");
        auto lines = Kind<T>::Lines(t);
        for (int32_t i = 1, n = lines->Count(); i <= n; ++i) {
            auto l = lines->Item(i);
            const bool subtotal = l->ItemType() == udItemSubtotal;
            xc::DOMElement* line = Add(add, lineTag.c_str());
            Reference(line, u"ItemRef", l->ItemRef().Get());
            Value(line, u"Desc", l->Desc());
            const std::string quantity = l->Quantity(), rate = l->Rate();
            Value(line, u"Quantity", quantity);
            // At most one of Rate and RatePercent is written, and a rate wins.
            if (!rate.empty()) Value(line, u"Rate", rate);
            else Value(line, u"RatePercent", l->RatePercent());
            Reference(line, u"ClassRef", l->ClassRef().Get());
            // An amount goes out only when rate or quantity is missing, and never on a subtotal. A
            // line with quantity 12 and rate 99.25 gets none; a description-only line reaches
            // Value, which still drops the element if the amount is empty.
            if (!subtotal && (rate.empty() || quantity.empty())) Value(line, u"Amount", l->Amount());
            if constexpr (invoice) Value(line, u"ServiceDate", l->ServiceDate());
            auto code = l->SalesTaxCodeRef();
            // The test for an empty reference is made again in Reference; what this line adds is
            // that a subtotal never carries a tax code.
            if (!code->IsEmpty() && !subtotal) Reference(line, u"SalesTaxCodeRef", code.Get());
            if constexpr (!invoice) {
                const std::string markup = l->MarkupRate();
                if (!markup.empty()) Value(line, u"MarkupRate", markup);
                else Value(line, u"MarkupRatePercent", l->MarkupRatePercent());
            }
        }
        // MakeTransaction adds no groups, so the timed requests are made of plain lines.
        auto groups = Kind<T>::Groups(t);
        for (int32_t i = 1, n = groups->Count(); i <= n; ++i) {
            auto g = groups->Item(i);
            xc::DOMElement* group = Add(add, groupTag.c_str());
            Reference(group, u"ItemGroupRef", g->ItemGroupRef().Get(), true);
            Value(group, u"Desc", g->Desc());
            Value(group, u"Quantity", g->Quantity());
            if constexpr (invoice) Value(group, u"ServiceDate", g->ServiceDate());
        }
        // The target appends what it is given, so without the reset a second request would follow
        // the first in the buffer.
        m_target.reset();
        m_serializer->write(m_doc, m_output);
        // The text is already in m_target, so the document and all its elements can go before the
        // view is returned. The view points into that buffer, not into the document.
        m_doc->release();
        m_doc = nullptr;
        return {reinterpret_cast<const char*>(m_target.getRawBuffer()), m_target.getLen()};
    }

    // The answer read into a document the parser keeps until the next Read.
    xc::DOMDocument* Read(const std::string& text)
    {
        // The last argument leaves the buffer with the caller: the parser reads the string's own
        // bytes, which must stay in place until parse returns. The answer names no encoding and is
        // read as UTF-8, which fits because MakeAnswer writes only ASCII.
        xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "answer", false);
        m_parser.parse(source);
        return m_parser.getDocument();
    }

private:
    xc::DOMElement* Add(xc::DOMElement* parent, const XMLCh* name)
    {
        // The element belongs to m_doc, so this works only between createDocument and release in
        // Build, and no element is released on its own.
        xc::DOMElement* element = m_doc->createElement(name);
        parent->appendChild(element);
        return element;
    }
    void Value(xc::DOMElement* parent, const XMLCh* name, const std::string& text)
    {
        // Tested before the element is added, so an unset field leaves no empty element behind.
        // The text goes in unescaped; the serializer writes "&" as "&amp;" on the way out.
        if (text.empty()) return;
        m_text = Wide(text);
        Add(parent, name)->setTextContent(m_text.c_str());
    }
    void Reference(xc::DOMElement* parent, const XMLCh* name, IListReference* ref, bool always = false)
    {
        // A reference is written by one key only: ListID if there is one, otherwise FullName. The
        // job's customer has just a name set, so it comes out as CustomerRef holding FullName
        // "Smith & Sons:Kitchen".
        if (!always && ref->IsEmpty()) return;
        xc::DOMElement* element = Add(parent, name);
        const std::string id = ref->ListID();
        m_text = Wide(id.empty() ? ref->FullName() : id);
        Add(element, id.empty() ? u"FullName" : u"ListID")->setTextContent(m_text.c_str());
    }
    void Address(xc::DOMElement* parent, const XMLCh* name, IQltAddress* a)
    {
        // An empty address leaves no element at all; in a partly filled one, Value leaves out the
        // blank parts.
        if (a->IsEmpty()) return;
        xc::DOMElement* element = Add(parent, name);
        Value(element, u"Addr1", a->Addr1());
        Value(element, u"Addr2", a->Addr2());
        Value(element, u"Addr3", a->Addr3());
        Value(element, u"City", a->City());
        Value(element, u"State", a->State());
        Value(element, u"PostalCode", a->PostalCode());
        Value(element, u"Country", a->Country());
    }

    // Must stay declared before the serializer and the output: members are initialized in this
    // order, and both are created through m_impl.
    xc::DOMImplementation* m_impl;
    xc::DOMLSSerializer* m_serializer;
    xc::DOMLSOutput* m_output;
    xc::MemBufFormatTarget m_target;
    xc::XercesDOMParser m_parser;
    // Set only while Build runs, and null between builds.
    xc::DOMDocument* m_doc = nullptr;
    std::u16string m_text;
};

// What Xerces reads from a text: every element with its attributes and its text (white space
// between elements left out), in document order.
class Recorder : public xc::DefaultHandler {
public:
    // Text gathered so far belongs before this tag, so it is flushed first. Items are "<" for a
    // start, "=" for a text and "/" for an end: a Memo element holding "abc" gives "<Memo",
    // "=abc", "/Memo". An element written as an empty tag and one written as a start and end pair
    // give the same items.
    void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const xc::Attributes& attributes) override
    {
        Flush();
        std::string item = "<" + Narrow(qname);
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
            item += " " + Narrow(attributes.getQName(i)) + "=" + Narrow(attributes.getValue(i));
        items.push_back(item);
    }
    void endElement(const XMLCh*, const XMLCh*, const XMLCh* qname) override
    {
        Flush();
        items.push_back("/" + Narrow(qname));
    }
    // The parser may deliver one text in several calls, so pieces are joined here and become an
    // item only at the next tag.
    void characters(const XMLCh* chars, const XMLSize_t length) override { m_text.append(chars, length); }
    // Replaces the default handler, which throws: the parse ends without an exception and Record
    // adds a marker to the list instead.
    void fatalError(const xc::SAXParseException&) override { failed = true; }

    std::vector<std::string> items;
    bool failed = false;

private:
    void Flush()
    {
        // White space alone is dropped, so indenting between tags makes no difference to a
        // comparison; a text with other characters keeps its leading and trailing spaces. The
        // buffer is cleared either way, or dropped space would run into the next text.
        if (m_text.find_first_not_of(u" \t\r\n") != std::u16string::npos) items.push_back("=" + Narrow(m_text.c_str()));
        m_text.clear();
    }
    std::u16string m_text;
};

std::vector<std::string> Record(const std::string_view text)
{
    std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, false);
    // The peer's request names qbxml.dtd in its document type; with loading off, the parse does
    // not go looking for that file.
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    Recorder recorder;
    reader->setContentHandler(&recorder);
    // The recorder has to be set for errors as well as for content, or a text that is not well
    // formed would never set its failed flag.
    reader->setErrorHandler(&recorder);
    xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "bench", false);
    reader->parse(source);
    if (recorder.failed) recorder.items.push_back("(not well formed)");
    return recorder.items;
}

size_t CountOf(const std::vector<std::string>& items, const std::string& element)
{
    // Compares whole items, so "EstimateLineAdd" does not count EstimateLineGroupAdd, nor an
    // element that has attributes.
    return static_cast<size_t>(std::count(items.begin(), items.end(), "<" + element));
}

// The elements of a name in document order.
void Collect(const xc::DOMNode* node, const std::u16string& name, std::vector<const xc::DOMElement*>& out)
{
    // Siblings are walked in the loop and only nesting recurses, so the depth does not grow with
    // the number of lines. An element that matches is not searched for further matches inside it.
    for (const xc::DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != xc::DOMNode::ELEMENT_NODE) continue;
        if (name == child->getNodeName()) out.push_back(static_cast<const xc::DOMElement*>(child));
        else Collect(child, name, out);
    }
}

// The texts of the elements below node, by name (the first of each name), as Windows-1252.
void Texts(const xc::DOMNode* node, std::map<std::u16string, std::string>& out)
{
    for (const xc::DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != xc::DOMNode::ELEMENT_NODE) continue;
        // An element whose first child is an element is a container, and its inner names go flat
        // into the same map: ItemRef adds ListID and FullName beside Desc and Rate.
        if (child->getFirstChild() && child->getFirstChild()->getNodeType() == xc::DOMNode::ELEMENT_NODE)
            Texts(child, out);
        else
            out.emplace(child->getNodeName(), Narrow(child->getTextContent()));
        // For a leaf this changes nothing, since emplace keeps the entry just made. For a
        // container it records the name with an empty text, which is how BlocksReadAlike can ask
        // whether a block has an ItemRef.
        out.emplace(child->getNodeName(), std::string());
    }
}

// Our line reader and Xerces read the same texts from every item line block of the answer (the
// reader keeps texts as they stand in the answer, escaped; they are compared unescaped). A block
// without an item, and an element a block lacks, are left out: by the reader's rule the reading
// goes on into the next block for them.
template <class T>
bool BlocksReadAlike(const std::string& text, xc::DOMDocument* answer, const std::string& kind, std::string& why)
{
    SearchIndexScope indexed(text); // as the collection's reader searches the text
    std::vector<const xc::DOMElement*> rets;
    Collect(answer, Wide(kind + "LineRet"), rets);
    const std::string tag = "<" + kind + "LineRet>";
    size_t at = 0, compared = 0;
    for (size_t i = 0; i < rets.size(); ++i) {
        // Pairs the i-th tag in the text with the i-th element Xerces found. Descriptions cannot
        // upset the pairing, because their "<" is escaped in the answer.
        at = text.find(tag, at);
        if (at == std::string::npos) {
            why = "Xerces reads more line blocks than the text holds";
            return false;
        }
        std::map<std::u16string, std::string> texts;
        Texts(rets[i], texts);
        // The reader's positions count from 1, so a tag at offset 0 is position 1. The search
        // position then moves past the tag before any block is skipped, or the next search would
        // find this block again.
        const int32_t block = static_cast<int32_t>(at + 1);
        at += tag.size();
        if (!texts.count(u"ItemRef")) continue;
        // A new line for each block, so no text of an earlier block can pass for one read from
        // this one.
        auto line = Kind<T>::Lines(*Kind<T>::New().Get())->Add("read");
        int32_t start = block, cursor = block;
        line->ParseRs(text, start, cursor);
        // FullName and ListID can be looked up by their bare names because ItemRef is the only
        // reference MakeAnswer writes in a line.
        const std::pair<std::string, const XMLCh*> fields[] = {
            {line->TxnLineID(), u"TxnLineID"}, {line->ItemRef()->FullName(), u"FullName"},
            {line->ItemRef()->ListID(), u"ListID"}, {line->Desc(), u"Desc"}, {line->Quantity(), u"Quantity"},
            {line->Rate(), u"Rate"}, {line->Amount(), u"Amount"}};
        for (const auto& [mine, name] : fields) {
            auto found = texts.find(name);
            if (found == texts.end()) continue; // read on from a later block
            const std::string& theirs = found->second;
            if (XMLUnEscape(mine) != theirs) {
                why = "line block " + std::to_string(i + 1) + ": ours read \"" + mine + "\", Xerces \"" + theirs + "\"";
                return false;
            }
        }
        ++compared;
    }
    // A run that compared nothing counts as a failure. On success why stays empty, and that, not
    // the return value, is what JobOf goes by.
    if (compared == 0) why = "no item line block was compared";
    return compared > 0;
}

template <class T>
Job<T>& JobOf(int lines)
{
    // One cache for each transaction type. A std::map does not move its entries when others are
    // added, so the returned reference stays good. The benchmarks call this before their timed
    // loops, so building and checking a job is never timed, and repetitions reuse it.
    static std::map<int, Job<T>> jobs;
    Job<T>& job = jobs[lines];
    if (!job.transaction) {
        job.transaction = MakeTransaction<T>(lines);
        ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
        Kind<T>::Build(*b.Get(), job.transaction.Get());
        job.request = b->XML();
        job.answer = MakeAnswer(*job.transaction.Get());
        DomPeer<T> peer;
        job.peerRequest = std::string(peer.Build(*job.transaction.Get()));
        const std::string kind = Kind<T>::name;
        const std::vector<std::string> ours = Record(job.request), theirs = Record(job.peerRequest);
        std::string why;
        // The checks run in order and stop at the first that fails: same elements in both
        // requests, every line present in request and answer, then the line blocks read alike.
        if (ours != theirs)
            why = "Xerces reads our request and its own differently";
        else if (CountOf(ours, kind + "LineAdd") != static_cast<size_t>(lines) ||
                 CountOf(Record(job.answer), kind + "LineRet") != static_cast<size_t>(lines))
            why = "the texts do not hold every line";
        else
            BlocksReadAlike<T>(job.answer, peer.Read(job.answer), kind, why);
        if (!why.empty()) {
            std::fprintf(stderr, "%s job of %d lines: %s\n", kind.c_str(), lines, why.c_str());
            // Ends the whole program, so no ratio is printed for two sides that do not do the same
            // work.
            std::exit(1);
        }
    }
    return job;
}

template <class T>
void BM_BuildRequest(benchmark::State& state)
{
    Job<T>& job = JobOf<T>(static_cast<int>(state.range(0)));
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    for (auto _ : state) {
        Kind<T>::Build(*b.Get(), job.transaction.Get());
        benchmark::DoNotOptimize(b->XML().size());
    }
    // One builder served every iteration, so equality here also shows that a build replaces the
    // text of the one before it.
    if (b->XML() != job.request) state.SkipWithError("the request differs from the first build");
    state.counters["bytes"] = static_cast<double>(job.request.size());
}

// Reads into a transaction as the exporter leaves it (its own lines under its own keys): every
// answer block lands in a line, the item blocks in lines added under the items' names.
template <class T>
void BM_ReadAnswer(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    Job<T>& job = JobOf<T>(lines);
    ComPtr<T> t;
    for (auto _ : state) {
        // Reading adds lines to the transaction, so each iteration needs a new one; reading into
        // the same one again would work on a growing collection. Making it, and freeing the
        // previous one in the assignment, stay outside the timing.
        state.PauseTiming();
        t = MakeTransaction<T>(lines); // the one read before ends here, untimed
        t->RequestID("2");
        state.ResumeTiming();
        benchmark::DoNotOptimize(t->ParseRs(job.answer));
    }
    // The count must exceed the transaction's own lines, because item blocks are added as new
    // lines; an equal count would mean that none was read.
    if (!t || t->TxnID() != "1A-100" || Kind<T>::Lines(*t.Get())->Count() <= lines)
        state.SkipWithError("answer lines were not read");
    state.counters["bytes"] = static_cast<double>(job.answer.size());
}

template <class T>
void BM_XercesDomBuildAndRead(benchmark::State& state)
{
    Job<T>& job = JobOf<T>(static_cast<int>(state.range(0)));
    // Made outside the loop, so the cost of creating serializer and parser is not timed. Build and
    // read are timed as one figure here, which main sets against the sum of our two benchmarks.
    DomPeer<T> peer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer.Build(*job.transaction.Get()).size());
        benchmark::DoNotOptimize(peer.Read(job.answer));
    }
    if (peer.Build(*job.transaction.Get()) != job.peerRequest) state.SkipWithError("the request differs from the first build");
}

// The first size is the base of the per-line check in main, whose title names 1,000 lines.
constexpr int kSizes[] = {1000, 4000, 16000, 64000};

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int lines : kSizes) {
        b->Arg(lines);
        if (bench::Small()) break;
    }
    b->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);
}

// The registered names, such as BM_BuildRequest<IQltEstimate>/1000, are put together again as text
// in main to look up the times, so a rename has to be made in both places.
BENCHMARK(BM_BuildRequest<IQltEstimate>)->Apply(Sizes);
BENCHMARK(BM_ReadAnswer<IQltEstimate>)->Apply(Sizes);
BENCHMARK(BM_XercesDomBuildAndRead<IQltEstimate>)->Apply(Sizes);
BENCHMARK(BM_BuildRequest<IQltInvoice>)->Apply(Sizes);
BENCHMARK(BM_ReadAnswer<IQltInvoice>)->Apply(Sizes);
BENCHMARK(BM_XercesDomBuildAndRead<IQltInvoice>)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before any DomPeer or reader is made and be matched by Terminate after the last
    // is gone. The peers and readers are local to the functions that use them, and the job cache,
    // which lives until the program exits, holds no Xerces objects.
    xc::XMLPlatformUtils::Initialize();
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        std::printf("\n%-9s %6s %10s %10s %12s %12s %20s %7s\n", "kind", "lines", "build ms", "read ms",
                    "ours ms", "xerces ms", "build+read us/line", "ratio");
        // These are the type names as they stand in the benchmark names; kind + 4 skips "IQlt" to
        // print "Estimate" or "Invoice".
        for (const char* kind : {"IQltEstimate", "IQltInvoice"}) {
            const auto key = [&](const char* family, int lines) {
                return std::string(family) + "<" + kind + ">/" + std::to_string(lines);
            };
            // CPU seconds per line at the smallest size. If 1,000 lines take 1 ms and 16,000 take
            // 20 ms, that is 1 and 1.25 microseconds per line, a ratio of 1.25 and within the 1.5
            // allowed.
            const double firstBuild = reporter.Cpu(key("BM_BuildRequest", kSizes[0])) / kSizes[0];
            double worstBuild = 0;
            for (int lines : kSizes) {
                const double build = reporter.Cpu(key("BM_BuildRequest", lines)),
                             read = reporter.Cpu(key("BM_ReadAnswer", lines)),
                             peer = reporter.Cpu(key("BM_XercesDomBuildAndRead", lines));
                // A size with no time for one of the three, as when a small run registers only the
                // first size, gets no row and no check; this also keeps the division by peer from
                // zero.
                if (peer <= 0 || build <= 0 || read <= 0) continue;
                std::printf("%-9s %6d %10.2f %10.2f %12.2f %12.2f %20.2f %7.2f\n", kind + 4, lines, build * 1e3,
                            read * 1e3, (build + read) * 1e3, peer * 1e3, (build + read) / lines * 1e6,
                            (build + read) / peer);
                checks.AtMost(std::string(kind + 4) + " build + read of " + std::to_string(lines) +
                                  " lines / Xerces DOM build + read",
                              (build + read) / peer, 2.0,
                              bench::FilterOf(std::string("BM_BuildRequest<") + kind + ">/" + std::to_string(lines) + "/") +
                                  "|" + bench::FilterOf(std::string("BM_ReadAnswer<") + kind + ">/" + std::to_string(lines) + "/") +
                                  "|" + bench::FilterOf(std::string("BM_XercesDomBuildAndRead<") + kind + ">/" + std::to_string(lines) + "/"));
                if (firstBuild > 0) worstBuild = std::max(worstBuild, build / lines / firstBuild);
            }
            checks.AtMost(std::string(kind + 4) + " request build: CPU per line, worst size / 1,000 lines", worstBuild,
                          1.5, bench::FilterOf(std::string("BM_BuildRequest<") + kind + ">/"));
        }
    });
    benchmark::Shutdown();
    xc::XMLPlatformUtils::Terminate();
    return code;
}
