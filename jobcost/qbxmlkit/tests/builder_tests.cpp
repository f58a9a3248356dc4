// The request document builder, its element objects and the query requests. Finished documents are
// kept as golden files, compared byte for byte, parsed here and checked by xmllint.
#include "GoldenFiles.h"
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "platform/process/process.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <fstream>
#include <memory>
#include <sstream>

using namespace qbxmlkit;
namespace xc = xercesc;

namespace {

// Expected start of a document for the comparisons in this file: three lines, each ended by CR LF.
// The system identifier after the public one has to be there, since the parser test further down
// shows a document type with a public identifier alone being refused.
const std::string kProlog = "<?xml version=\"1.0\"?>\r\n"
                            "<!DOCTYPE QBXML PUBLIC \"-//INTUIT//DTD QBXML QBD 1.0//EN\" \"qbxml.dtd\" >\r\n"
                            "<QBXML>\r\n";

// Counts elements; any parse error fails. External entities and the DTD are never loaded.
class CountingHandler : public xc::DefaultHandler {
public:
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const xc::Attributes&) override { ++elements; }
    // Both error handlers throw so that control leaves parse() and lands in the catch of
    // ParseWithSax. The base class ignores error(), so without the second override a recoverable
    // error would pass unnoticed and the text would count as well formed.
    void fatalError(const xc::SAXParseException& e) override { throw e; }
    void error(const xc::SAXParseException& e) override { throw e; }
    xc::InputSource* resolveEntity(const XMLCh*, const XMLCh*) override
    {
        // The request is counted before it is answered with a source of zero bytes, so a test can
        // tell that something was asked for while nothing is read from disk or network. The parser
        // takes ownership of the returned source; the static buffer stays outside it because the
        // last argument is false.
        ++entityRequests;
        static const XMLByte nothing[] = "";
        return new xc::MemBufInputSource(nothing, 0, "empty", false);
    }
    int elements = 0;
    int entityRequests = 0;
};

// Returns the number of elements in the text, or -1 when the parser refuses it. The number of
// external entities asked for goes out through entityRequests in both cases.
int ParseWithSax(const std::string& text, int* entityRequests)
{
    xc::XMLPlatformUtils::Initialize();
    int elements = -1;
    {
        // The reader lives in its own block so that it is destroyed before Terminate() runs;
        // Xerces objects must not outlive the library's initialised state.
        std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
        reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
        // The documents name a DTD that is not there to be read. Validation and DTD loading are
        // both off, and the next feature stops the parser from opening an entity by itself if the
        // resolver were to return null.
        reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        CountingHandler handler;
        reader->setContentHandler(&handler);
        reader->setErrorHandler(&handler);
        reader->setEntityResolver(&handler);
        xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "golden", false);
        try {
            reader->parse(source);
            // Copied only once parse() has returned, so a document that fails halfway never gives
            // a partial count: two tags opened before a mismatched end tag still yield -1.
            elements = handler.elements;
        } catch (const xc::SAXParseException&) {
        }
        *entityRequests = handler.entityRequests;
    }
    xc::XMLPlatformUtils::Terminate();
    return elements;
}

} // namespace

TEST(XmlElement, KeepsTrimmedNamesAndOrderedAttributes)
{
    ComPtr<IQltXmlElement> e = NewQltXmlElement();
    EXPECT_EQ(e->AttributeCount(), 0);
    EXPECT_FALSE(e->AttributesUsed());
    // Names and values of attributes are both trimmed on the way in, unlike the element's own
    // value further down, which keeps its blanks while its name is trimmed.
    e->AttributeAdd(" requestID ", " 2 ");
    EXPECT_EQ(e->AttributeName(0), "requestID");
    EXPECT_EQ(e->AttributeValue(0), "2");
    EXPECT_EQ(e->AttributeCount(), 1);
    e->AttributeAdd("b", "w");
    EXPECT_EQ(e->AttributeCount(), 2);
    // An index outside the list, above or below, gives an empty string rather than an error, so a
    // caller needs no range check before reading.
    EXPECT_EQ(e->AttributeName(5), "");
    EXPECT_EQ(e->AttributeValue(-1), "");
    e->Name("  Name  ");
    e->Value("  value  ");
    EXPECT_EQ(e->Name(), "Name");
    EXPECT_EQ(e->Value(), "  value  ");
    e->AttributesClear();
    EXPECT_EQ(e->AttributeCount(), 0);
    e->AttributeAdd(" ", "x");
    // The two answers can disagree: adding an attribute with a blank name marks attributes as used
    // although none is counted. Code that loops over attributes should go by the count.
    EXPECT_TRUE(e->AttributesUsed());
    EXPECT_EQ(e->AttributeCount(), 0) << "an empty first name counts nothing";
}

TEST(XmlBuilder, FrameLinesAndLeafForms)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    b->AddHeaders();
    b->AddFooters();
    ExpectGolden("headers_footers", b->XML());
    EXPECT_EQ(b->XML(), kProlog + "\t<QBXMLMsgsRq onError=\"stopOnError\">\r\n\t</QBXMLMsgsRq>\r\n</QBXML>");

    // Starts a new document on the same builder. Without it the next AddHeaders would be refused,
    // because a header is accepted only on a freshly initialised builder.
    b->Initialize();
    b->AddHeaders();
    // An element object is written with its value as it stands, so the less-than sign goes out
    // raw, while AddElementSimple escapes the same value. Whoever fills an element object must
    // escape the text first, and must not do so for the simple form.
    ComPtr<IQltXmlElement> e = b->CreateElement("Leaf", "a<b");
    b->AddElement(e.Get());
    b->AddElementSimple("Leaf", "a<b");
    b->AddElementSimple("Empty", "");
    ComPtr<IQltXmlElement> attrs = b->CreateElement("Ref", "");
    attrs->AttributeAdd("first", "1");
    attrs->AttributeAdd("second", "two words");
    b->AddElement(attrs.Get());
    // AddElement writes the element out at once, so the same object can be changed and added
    // again. The first line keeps the self-closing form it had with an empty value; the second
    // carries the new value between tags, with both attributes still in the order they were added.
    attrs->Value("v");
    b->AddElement(attrs.Get());
    // Opening an aggregate moves later lines one tab to the right until AddAggregateEnd, which
    // finds the name to close by itself.
    b->AddElementAggregateSimple("Agg");
    b->AddElementSimple("Inner", "x");
    b->AddAggregateEnd();
    EXPECT_EQ(b->XML(), kProlog + "\t<QBXMLMsgsRq onError=\"stopOnError\">\r\n"
                                  "\t\t<Leaf>a<b</Leaf>\r\n"
                                  "\t\t<Leaf>a&lt;b</Leaf>\r\n"
                                  "\t\t<Empty />\r\n"
                                  "\t\t<Ref first=\"1\" second=\"two words\" />\r\n"
                                  "\t\t<Ref first=\"1\" second=\"two words\">v</Ref>\r\n"
                                  "\t\t<Agg>\r\n"
                                  "\t\t\t<Inner>x</Inner>\r\n"
                                  "\t\t</Agg>\r\n");
    EXPECT_EQ(Catch([&] { b->AddElement(nullptr); }).number, errObjectNotSet);
}

TEST(XmlBuilder, OnErrorIsNormalisedAndBuildOperationsResetIt)
{
    struct {
        const char* given;
        const char* mode;
    } cases[] = {{"continueOnError", "continueOnError"}, {"  continueOnError  ", "continueOnError"},
                 {"ContinueOnError", "stopOnError"},     {"rollbackOnError", "rollbackOnError"},
                 {"", "stopOnError"},                    {"stopOnError", "stopOnError"},
                 {"skip", "stopOnError"}};
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    for (auto& c : cases) {
        // The setter trims, then compares with regard to case: the mode with a capital C is not
        // recognised and becomes stopOnError, as do empty and unknown texts. No input raises an
        // error.
        b->OnError(c.given);
        EXPECT_EQ(b->OnError(), c.mode) << c.given;
    }
    // A build operation starts the document over, the error mode included, so a mode set
    // beforehand is lost. The request counter starts at 1 and is raised before use, which is why
    // the first request carries 2.
    b->OnError("continueOnError");
    b->BuildQueryByAll(udEtAccount);
    EXPECT_NE(b->XML().find("onError=\"stopOnError\""), std::string::npos);
    EXPECT_NE(b->XML().find("requestID=\"2\""), std::string::npos);
    EXPECT_EQ(b->RequestID(), 2);
}

TEST(XmlBuilder, ASecondHeaderIsRefusedAndTheDocumentKept)
{
    // The error object is shared by the whole process, so a number left by an earlier test would
    // spoil the check below that this refusal does not touch it.
    GlobalMyErr()->Clear();
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    b->AddHeaders();
    std::string first = b->XML();
    Thrown t = Catch([&] { b->AddHeaders(); });
    // The number has its top bit set and is negative as a signed 32-bit value; the cast lets it be
    // compared with the usual hexadecimal form.
    EXPECT_EQ(static_cast<uint32_t>(t.number), 0x80044E22u);
    EXPECT_EQ(t.source, "QltXmlProcessor.AddHeaders");
    EXPECT_EQ(t.description, "Could not assign XML header information because the QltXmlProcessor object has not "
                             "been initialized properly prior to attempted use.");
    EXPECT_EQ(b->XML(), first);
    EXPECT_EQ(GlobalMyErr()->Number(), 0) << "raised directly, not through the error object";
    b->AddFooters();
    EXPECT_EQ(Catch([&] { b->AddHeaders(); }).number, QLT_XML_PROCESSOR_IMPROPERLY_INITIONALIZED)
        << "after the footers the depth is 0";
}

TEST(XmlBuilder, AggregatesNestAndCloseInReverse)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    b->AddAggregateEnd();
    EXPECT_EQ(b->XML(), "</>\r\n") << "nothing open: an empty closing tag at depth 0";
    b->AddAggregateEnd();
    EXPECT_EQ(b->XML(), "</>\r\n</>\r\n") << "the depth does not go below 0";

    b->Initialize();
    // The stack of open names starts with one place and grows by ten when full: the 2nd name
    // raises the capacity to 11 and the 12th to 21.
    EXPECT_EQ(detail::AggregateStackOf(b.Get()).capacity, 1);
    std::string expected;
    for (int i = 1; i <= 12; ++i) {
        // The blanks around the name are trimmed before it is written and stored, so the closing
        // tag matches the opening one. Name number i is indented by i tabs.
        b->AddElementAggregateSimple(" A" + std::to_string(i) + " ");
        expected += std::string(static_cast<size_t>(i), '\t') + "<A" + std::to_string(i) + ">\r\n";
        int capacity = detail::AggregateStackOf(b.Get()).capacity;
        EXPECT_EQ(capacity, i == 1 ? 1 : i <= 11 ? 11 : 21) << i;
    }
    // Closing takes the last opened name first and uses the same number of tabs as its opening
    // line, from A12 with twelve down to A1 with one.
    for (int i = 12; i >= 1; --i) {
        b->AddAggregateEnd();
        expected += std::string(static_cast<size_t>(i), '\t') + "</A" + std::to_string(i) + ">\r\n";
    }
    EXPECT_EQ(b->XML(), expected);
    EXPECT_EQ(detail::AggregateStackOf(b.Get()).count, 0);
}

TEST(XmlBuilder, TheRequestCounterOverflowsPast32767)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    // From the starting value 1, the loop makes 32766 steps and reaches 32767, the largest signed
    // 16-bit value. The next step raises an overflow and leaves the counter where it was instead
    // of wrapping round.
    for (int i = 1; i < 32767; ++i) b->RequestIDUp();
    EXPECT_EQ(b->RequestID(), 32767);
    EXPECT_EQ(Catch([&] { b->RequestIDUp(); }).number, errOverflow);
    EXPECT_EQ(b->RequestID(), 32767);
}

TEST(XmlQueries, NameTheRequestByEntityAndItemKind)
{
    // Expected request names for each entity. Jobs share the customer request, and a value outside
    // the list falls back to it as well. The generic item falls back too, except in the query by
    // full name, where the separate item kind picks the request.
    struct {
        udEntityType entity;
        const char* byAll;
        const char* byFullName;
    } entities[] = {{udEtCustomer, "CustomerQueryRq", "CustomerQueryRq"},
                    {udEtjob, "CustomerQueryRq", "CustomerQueryRq"},
                    {udEtEstimate, "EstimateQueryRq", "EstimateQueryRq"},
                    {udEtInvoice, "InvoiceQueryRq", "InvoiceQueryRq"},
                    {udEtItemNonInv, "ItemNonInventoryQueryRq", "ItemNonInventoryQueryRq"},
                    {udEtItemOther, "ItemOtherChargeQueryRq", "ItemOtherChargeQueryRq"},
                    {udEtAccount, "AccountQueryRq", "AccountQueryRq"},
                    {udEtItemInv, "ItemInventoryQueryRq", "ItemInventoryQueryRq"},
                    {static_cast<udEntityType>(4), "CustomerQueryRq", "CustomerQueryRq"},
                    {udEtItem, "CustomerQueryRq", "ItemServiceQueryRq"}};
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    for (auto& c : entities) {
        b->BuildQueryByAll(c.entity);
        // A query for all has no children and closes itself, while the other three queries open an
        // element with content, so the searched endings differ. The id is 2 on every turn because
        // each build starts the document anew.
        EXPECT_NE(b->XML().find(std::string("\t\t<") + c.byAll + " requestID=\"2\" />\r\n"), std::string::npos)
            << c.entity;
        b->BuildQueryByListID(c.entity, "80-1");
        EXPECT_NE(b->XML().find(std::string("\t\t<") + c.byAll + " requestID=\"2\">\r\n"), std::string::npos);
        b->BuildQueryByActiveOrDate(c.entity, udAsAll, "", "");
        EXPECT_NE(b->XML().find(std::string("\t\t<") + c.byAll + " requestID=\"2\">\r\n"), std::string::npos);
        b->BuildQueryByFullName(c.entity, "X", udItemService);
        EXPECT_NE(b->XML().find(std::string("\t\t<") + c.byFullName + " requestID=\"2\">\r\n"), std::string::npos)
            << c.entity;
    }
    // The position in this array is the numeric item kind, 0 to 10, so the entries must keep the
    // order of the kinds.
    const char* items[] = {"ItemNonInventoryQueryRq", "ItemSubtotalQueryRq",    "ItemInventoryQueryRq",
                           "ItemDiscountQueryRq",     "ItemGroupQueryRq",       "ItemOtherChargeQueryRq",
                           "ItemPaymentQueryRq",      "ItemSalesTaxQueryRq",    "ItemSalesTaxGroupQueryRq",
                           "ItemServiceQueryRq",      "PayrollItemWageQueryRq"};
    for (int kind = 0; kind <= 10; ++kind) {
        b->BuildQueryByFullName(udEtItem, "X", kind);
        EXPECT_NE(b->XML().find(std::string("<") + items[kind] + " "), std::string::npos) << kind;
    }
    // An unknown kind, a number past the last one and a missing kind all give a placeholder
    // request name instead of an error.
    for (std::optional<int32_t> odd : {std::optional<int32_t>(udUnknown), std::optional<int32_t>(11),
                                       std::optional<int32_t>()}) {
        b->BuildQueryByFullName(udEtItem, "X", odd);
        EXPECT_NE(b->XML().find("<UnknownItemSentByQLT requestID=\"2\">"), std::string::npos);
    }
}

TEST(XmlQueries, DocumentsMatchTheirGoldenFiles)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    b->BuildQueryByAll(udEtAccount);
    EXPECT_NE(b->XML().find("\t\t<AccountQueryRq requestID=\"2\" />\r\n"), std::string::npos);
    ExpectGolden("query_all_account", b->XML());
    // Covers trimming and escaping in one value: blanks at both ends, an ampersand, quotes, angle
    // brackets and a byte above 127.
    b->BuildQueryByFullName(udEtItem, "  Tile & \"Grout\" <3/4\xE9>", udItemService);
    ExpectGolden("query_fullname_service", b->XML());
    // The item kind can be left out here because it matters only for the generic item entity.
    b->BuildQueryByFullName(udEtjob, "Smith:Kitchen", std::nullopt);
    ExpectGolden("query_fullname_job", b->XML());
    b->BuildQueryByListID(udEtItemInv, "  80000012-1234567890  ");
    ExpectGolden("query_listid_inventory", b->XML());
    b->BuildQueryByActiveOrDate(udEtCustomer, udAsInactiveOnly, " 2024-01-01 ", "2024-12-31T23:59:59");
    ExpectGolden("query_active_dates", b->XML());
    b->BuildQueryByActiveOrDate(udEtAccount, udAsAll, "   ", "");
    ExpectGolden("query_active_blank", b->XML());
    b->BuildQueryByActiveOrDate(udEtEstimate, static_cast<udActiveStatus>(9), "", "");
    ExpectGolden("query_active_other", b->XML());

    // The document is copied before the two calls, since a build that got as far as starting over
    // would have replaced it.
    std::string kept = b->XML();
    b->BuildQueryByFullName(udEtCustomer, "", std::nullopt);
    b->BuildQueryByListID(udEtCustomer, "");
    EXPECT_EQ(b->XML(), kept) << "an empty name or id writes nothing";
}

TEST(XmlQueries, GoldenDocumentsAreWellFormedForParsers)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(GoldenFolder())) {
        EXPECT_EQ(entry.path().extension(), ".xml") << "only golden documents live here";
        files.push_back(entry.path().string());
    }
    // Guards against an empty or wrong folder, where the loop below would check nothing and the
    // test would still pass.
    ASSERT_GE(files.size(), 8u);
    // Directory order is unspecified; sorting keeps failure messages and the xmllint command line
    // the same from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        int entityRequests = 0;
        // A refused file gives -1 and fails here too; the lower limit of 2 asks for at least one
        // element inside the root.
        EXPECT_GE(ParseWithSax(ReadFile(file), &entityRequests), 2) << file;
        EXPECT_EQ(entityRequests, 0) << "the document type is never loaded: " << file;
    }

    int ignored = 0;
    // A control for the loop above: if the helper accepted mismatched tags, its good results would
    // prove nothing.
    EXPECT_EQ(ParseWithSax("<QBXML><A></QBXML>", &ignored), -1) << "the parser does refuse";
    EXPECT_EQ(ParseWithSax("<?xml version=\"1.0\"?>\r\n<!DOCTYPE QBXML PUBLIC \"-//INTUIT//DTD QBXML QBD 1.0//EN\" >"
                           "\r\n<QBXML></QBXML>",
                           &ignored),
              -1)
        << "a public identifier alone is refused, hence the system identifier";

    std::vector<std::string> argv = {"xmllint", "--noout", "--nonet"};
    // One xmllint run takes all files as arguments and exits with 0 only if none of them has an
    // error, so this second, independent parser needs one process.
    argv.insert(argv.end(), files.begin(), files.end());
    platform::process::Process lint;
    ASSERT_TRUE(lint.Start(argv)) << "xmllint (libxml2-utils) is missing";
    ASSERT_TRUE(lint.Wait(60000));
    EXPECT_EQ(lint.ExitCode(), 0);
}

TEST(XmlQueries, IsSuccessRsReadsTheFirstResponseOnly)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    // Left unclosed on purpose: the check searches the text for the attributes and does not need a
    // complete document.
    const std::string ok = "<QBXMLMsgsRs><AccountQueryRs requestID=\"2\" statusCode=\"0\" statusSeverity=\"Info\">";
    struct {
        std::string text;
        const char* reqId;
        bool success;
    } cases[] = {{ok, "2", true},
                 {ok, "", true},
                 {ok, "3", false},
                 {"<A requestID=\"2\" statusCode=\"1\">", "2", false},
                 {"<A requestID=\"2\" statusCode=\"500\">", "", false},
                 {"<A statusCode=\"0\" requestID=\"2\">", "", false},
                 {"<A requestID=\"2\" statusCode=\"0", "", false},
                 {"<A requestID=\"2", "", false},
                 {"<A requestID=", "", false},
                 {"no response", "", false},
                 {"<A requestID=\"3\" statusCode=\"0\"/><B requestID=\"2\" statusCode=\"0\"/>", "2", false}};
    // An empty request id matches any answer. The id must come before the status code, both values
    // need their closing quotes, and only status 0 succeeds. In the last case the first answer has
    // id 3, so the matching second one is not considered.
    for (auto& c : cases) EXPECT_EQ(b->IsSuccessRs(c.text, c.reqId), c.success) << c.text << " / " << c.reqId;
    EXPECT_EQ(b->XmlEscapeX("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;");
}
