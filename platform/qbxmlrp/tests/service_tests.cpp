// The request-processor service: request tables, the package's answers and refusals, sessions,
// the journal, and the socket's safety rules.
#include "cmake/TestSkip.h"
#include "cmake/TestEnv.h"
#include "platform/qbxmlrp/RequestHandler.h"
#include "platform/qbxmlrp/Service.h"
#include "platform/qbxmlrp/Settings.h"
#include "platform/qbxmlrp/Spool.h"
#include "platform/qbxmlrp/Wire.h"
#include "platform/qbxmlrp/qbxmlrp.h"
#include "platform/qbxmlrp/testsupport/RunningService.h"
#include "cmake/TestSmallDisk.h"
#include "cmake/TestWait.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::qbxmlrp;

namespace {

const std::string kHead = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE QBXML PUBLIC \"-//INTUIT//DTD QBXML QBD 1.0//EN\" "
                          "\"qbxml.dtd\" >\r\n<QBXML>\r\n<QBXMLMsgsRq onError=\"stopOnError\">\r\n";
const std::string kTail = "</QBXMLMsgsRq>\r\n</QBXML>\r\n";

std::string Doc(const std::string& requests) { return kHead + requests + kTail; }

std::string Rq(const std::string& name, const std::string& inner)
{
    return "<" + name + "Rq requestID=\"2\"><" + name + ">" + inner + "</" + name + "></" + name + "Rq>";
}

// Ann Cole's estimate 1001 of the given number of lines, each a note of 4,095 characters that go
// out as seven bytes each, as the largest estimates carry.
std::string WideNotesEstimate(int lines)
{
    std::string desc;
    for (int i = 0; i < 4095; ++i) desc += "&#8364;";
    std::string adds;
    for (int i = 0; i < lines; ++i) adds += "<EstimateLineAdd><Desc>" + desc + "</Desc></EstimateLineAdd>";
    return Doc(Rq("EstimateAdd", "<CustomerRef><FullName>Ann Cole</FullName></CustomerRef>"
                                 "<RefNumber>1001</RefNumber>" + adds));
}

std::string Query(const std::string& name, const std::string& fullName)
{
    return "<" + name + "QueryRq requestID=\"2\"><FullName>" + fullName + "</FullName></" + name + "QueryRq>";
}

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() : service(TestEnv("QBXMLRPD")) { service.MakeCompany(service.company); }

    // A session on the test's company file through an in-process peer.
    std::string Begin(Peer& peer, const std::string& appId = "4991-85-")
    {
        peer.Call(wire::kOpenConnection, {appId, "Quillet"});
        Reply r = peer.Call(wire::kBeginSession, {service.company, "2"});
        EXPECT_EQ(r.hr, 0) << r.description;
        return r.value;
    }
    Reply Send(Peer& peer, const std::string& ticket, const std::string& document)
    {
        return peer.Call(wire::kProcessRequest, {ticket, document});
    }
    std::string Answer(Peer& peer, const std::string& ticket, const std::string& document)
    {
        Reply r = Send(peer, ticket, document);
        EXPECT_EQ(r.hr, 0) << r.description;
        return r.value;
    }

    qbxmlrptest::RunningService service;
    Package package;
};

const std::string kAccount = Rq("AccountAdd", "<Name>Site Labor Income</Name><IsActive>true</IsActive>"
                                              "<AccountType>Income</AccountType><Desc>Labor</Desc>");
const std::string kService =
    Rq("ItemServiceAdd", "<Name>Framing</Name><SalesOrPurchase><Desc>Walls</Desc><Price>12.5</Price>"
                         "<AccountRef><FullName>Site Labor Income</FullName></AccountRef></SalesOrPurchase>");

TEST_F(ServiceTest, RequestTablesRefuseMisorderedUnknownAndMissingElements)
{
    struct Case {
        const char* what;
        std::string document;
        bool valid;
    };
    const Case cases[] = {
        {"account", Doc(kAccount), true},
        {"account, elements swapped",
         Doc(Rq("AccountAdd", "<IsActive>true</IsActive><Name>A</Name><AccountType>Income</AccountType>")), false},
        {"account, unknown element", Doc(Rq("AccountAdd", "<Name>A</Name><Colour>red</Colour><AccountType>Income</AccountType>")), false},
        {"account, type missing", Doc(Rq("AccountAdd", "<Name>A</Name>")), false},
        {"account, type not a type", Doc(Rq("AccountAdd", "<Name>A</Name><AccountType>Cash</AccountType>")), false},
        {"account, name too long", Doc(Rq("AccountAdd", "<Name>" + std::string(32, 'x') + "</Name><AccountType>Income</AccountType>")), false},
        {"customer", Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name><FirstName>Ann</FirstName><BillAddress><City>Oslo</City></BillAddress>")), true},
        {"customer, address parts swapped",
         Doc(Rq("CustomerAdd", "<Name>Ann</Name><BillAddress><City>Oslo</City><Addr1>1 Rd</Addr1></BillAddress>")), false},
        {"customer, name missing", Doc(Rq("CustomerAdd", "<FirstName>Ann</FirstName>")), false},
        {"customer, job status unknown", Doc(Rq("CustomerAdd", "<Name>Ann</Name><JobStatus>Maybe</JobStatus>")), false},
        {"service item", Doc(kService), true},
        {"service item, account missing",
         Doc(Rq("ItemServiceAdd", "<Name>F</Name><SalesOrPurchase><Desc>W</Desc></SalesOrPurchase>")), false},
        {"service item, price not a number",
         Doc(Rq("ItemServiceAdd", "<Name>F</Name><SalesOrPurchase><Price>12,5</Price><AccountRef><FullName>A</FullName></AccountRef></SalesOrPurchase>")), false},
        {"reference with both ids", Doc(Rq("ItemServiceAdd", "<Name>F</Name><ParentRef><ListID>1</ListID><FullName>A</FullName></ParentRef>")), false},
        {"subtotal", Doc(Rq("ItemSubtotalAdd", "<Name>Sub</Name><ItemDesc>Subtotal</ItemDesc>")), true},
        {"subtotal, unknown element", Doc(Rq("ItemSubtotalAdd", "<Name>Sub</Name><Price>1</Price>")), false},
        {"sales tax", Doc(Rq("ItemSalesTaxAdd", "<Name>Material Tax</Name><TaxRate>6.5</TaxRate>")), true},
        {"estimate",
         Doc(Rq("EstimateAdd", "<CustomerRef><FullName>Ann</FullName></CustomerRef><TxnDate>2026-12-14</TxnDate>"
                               "<RefNumber>1001</RefNumber><EstimateLineAdd><Desc>Walls</Desc><Quantity>2</Quantity>"
                               "</EstimateLineAdd><EstimateLineAdd><Desc>Roof</Desc></EstimateLineAdd>")),
         true},
        {"estimate, customer missing", Doc(Rq("EstimateAdd", "<TxnDate>2026-12-14</TxnDate>")), false},
        {"estimate, date impossible",
         Doc(Rq("EstimateAdd", "<CustomerRef><FullName>Ann</FullName></CustomerRef><TxnDate>2026-02-30</TxnDate>")), false},
        {"estimate, line after group",
         Doc(Rq("EstimateAdd", "<CustomerRef><FullName>A</FullName></CustomerRef><EstimateLineGroupAdd><ItemGroupRef>"
                               "<FullName>G</FullName></ItemGroupRef></EstimateLineGroupAdd><EstimateLineAdd>"
                               "<Desc>x</Desc></EstimateLineAdd>")),
         false},
        {"invoice, header after lines",
         Doc(Rq("InvoiceAdd", "<CustomerRef><FullName>A</FullName></CustomerRef><InvoiceLineAdd><Desc>x</Desc>"
                              "</InvoiceLineAdd><Memo>m</Memo>")),
         false},
        {"query", Doc(Query("Customer", "Ann Cole")), true},
        {"query, unknown element", Doc("<CustomerQueryRq><Colour>red</Colour></CustomerQueryRq>"), false},
        {"unknown request", Doc("<VendorAddRq><VendorAdd><Name>V</Name></VendorAdd></VendorAddRq>"), false},
        {"two bodies", Doc("<AccountAddRq><AccountAdd><Name>A</Name><AccountType>Income</AccountType></AccountAdd>"
                           "<AccountAdd><Name>B</Name><AccountType>Income</AccountType></AccountAdd></AccountAddRq>"),
         false},
        {"not well formed", Doc("<AccountAddRq><AccountAdd>"), false},
        {"no request", Doc(""), false},
    };
    for (const Case& c : cases) {
        bool accepted = true;
        try {
            ParseRequest(c.document);
        } catch (const RequestRefused&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.valid) << c.what;
    }

    // Through a session a refused document fails with the package's parse-error text.
    Peer peer(package);
    std::string ticket = Begin(peer);
    Reply refused = Send(peer, ticket, cases[1].document);
    EXPECT_NE(refused.hr, 0);
    EXPECT_EQ(refused.description, "QuickBooks found an error when parsing the provided XML text stream.");
}

TEST_F(ServiceTest, NoDtdExternalEntityOrOversizedDocumentIsTaken)
{
    const std::string entity = "<?xml version=\"1.0\"?><!DOCTYPE QBXML [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                               "<QBXML><QBXMLMsgsRq>" + Query("Customer", "&x;") + "</QBXMLMsgsRq></QBXML>";
    const std::string expansion = "<?xml version=\"1.0\"?><!DOCTYPE QBXML [<!ENTITY a \"aaaaaaaaaa\">"
                                  "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                  "<QBXML><QBXMLMsgsRq>" + Query("Customer", "&b;") + "</QBXMLMsgsRq></QBXML>";
    std::string deep = "<QBXML><QBXMLMsgsRq><CustomerQueryRq>";
    for (int i = 0; i < 40; ++i) deep += "<FullName>";
    // Made in one allocation and never copied: the document is just over 1.8 GB.
    std::string large = Doc(Query("Customer", ""));
    large.insert(large.find("</FullName>"), kMaxRequestBytes, 'x');
    for (const std::string* document : std::array<const std::string*, 4>{&entity, &expansion, &deep, &large})
        EXPECT_THROW(ParseRequest(*document), RequestRefused);
    // The external DOCTYPE the kit writes is never fetched: the document reads without it.
    EXPECT_NO_THROW(ParseRequest(Doc(Query("Customer", "Ann"))));
}

TEST_F(ServiceTest, SessionRefusalsAnswerThePackagesTextsByteForByte)
{
    Peer peer(package);
    Reply noConnection = peer.Call(wire::kBeginSession, {service.company, "2"});
    EXPECT_EQ(noConnection.description, "The method \"OpenConnection\" has not been called.");

    // The package's text, then the way out: the file, and the command that grants it.
    const std::string company = std::filesystem::canonical(service.company).string();
    peer.Call(wire::kOpenConnection, {"9999-other", "Other"});
    EXPECT_EQ(peer.Call(wire::kBeginSession, {service.company, "2"}).description,
              "This application has not accessed this QuickBooks company data file before.  Only the QuickBooks "
              "administrator can grant permission for an application to access a QuickBooks company data file for "
              "the first time. Other may not use " + company + " yet. Let it with: qbxmlrpd grant " + company +
                  " 9999-other Other");
    const std::string none = service.Folder() + "/none.qbw";
    Reply missing = peer.Call(wire::kBeginSession, {none, "2"});
    EXPECT_NE(missing.hr, 0);
    EXPECT_EQ(missing.description, "The company data file could not be opened: it is missing or is not a company data "
                                   "file. (company file: cannot open " + none + ": No such file or directory) Name an "
                                   "existing company file, or make " + none + " one with: qbxmlrpd create " + none +
                                       " && qbxmlrpd grant " + none + " 9999-other Other");
    // A file that is not one of ours is refused and left as it was.
    const std::string stranger = service.Folder() + "/notes.txt";
    std::FILE* f = std::fopen(stranger.c_str(), "w");
    std::fputs("notes", f);
    std::fclose(f);
    EXPECT_NE(peer.Call(wire::kBeginSession, {stranger, "2"}).hr, 0);

    EXPECT_EQ(peer.Call(wire::kEndSession, {"{no-such-ticket}"}).description,
              "The \"BeginSession\" method has not been called or did not succeed.");
    EXPECT_EQ(peer.Call(wire::kProcessRequest, {"{no-such-ticket}", Doc(kAccount)}).description,
              "The \"BeginSession\" method has not been called or did not succeed.");

    // Another file open in the package.
    const std::string other = service.Folder() + "/Other.qbw";
    service.MakeCompany(other);
    Package busy(other);
    Peer second(busy);
    second.Call(wire::kOpenConnection, {"4991-85-", "Quillet"});
    EXPECT_EQ(second.Call(wire::kBeginSession, {service.company, "2"}).description,
              "There is already a company data file open and it is different from the requested one. The service has " +
                  std::filesystem::canonical(other).string() + " open; " + service.company + " was asked for. Send to " +
                  std::filesystem::canonical(other).string() + ", or stop the service and start it on " +
                  service.company + " with: qbxmlrpd serve --open " + service.company);
    Reply onOpen = second.Call(wire::kBeginSession, {"", "2"});
    EXPECT_EQ(onOpen.hr, 0) << onOpen.description;
    EXPECT_EQ(second.Call(wire::kGetCurrentCompanyFileName, {onOpen.value}).value,
              std::filesystem::canonical(other).string());
}

TEST_F(ServiceTest, AddsQueriesAndRefusalsWithTheirStatus)
{
    Peer peer(package);
    std::string ticket = Begin(peer);
    EXPECT_NE(Answer(peer, ticket, Doc(Query("Account", "Site Labor Income"))).find("statusCode=\"1\""), std::string::npos);

    std::string added = Answer(peer, ticket, Doc(kAccount));
    EXPECT_NE(added.find("<AccountAddRs requestID=\"2\" statusCode=\"0\""), std::string::npos) << added;
    for (const char* element : {"<ListID>", "<TimeCreated>", "<EditSequence>", "<FullName>Site Labor Income</FullName>",
                                "<Sublevel>0</Sublevel>", "<AccountType>Income</AccountType>"})
        EXPECT_NE(added.find(element), std::string::npos) << element;
    std::string found = Answer(peer, ticket, Doc(Query("Account", "site labor income")));
    EXPECT_NE(found.find("statusCode=\"0\""), std::string::npos);
    EXPECT_NE(found.find("<AccountRet>"), std::string::npos);

    EXPECT_NE(Answer(peer, ticket, Doc(kAccount)).find("statusCode=\"3100\""), std::string::npos);

    // Items of all kinds share one name space; a service item is no non-inventory item.
    EXPECT_NE(Answer(peer, ticket, Doc(kService)).find("statusCode=\"0\""), std::string::npos);
    EXPECT_NE(Answer(peer, ticket, Doc(Query("ItemNonInventory", "Framing"))).find("statusCode=\"1\""), std::string::npos);
    std::string clash = Answer(peer, ticket, Doc(Rq("ItemNonInventoryAdd", "<Name>Framing</Name>")));
    EXPECT_NE(clash.find("statusCode=\"3100\""), std::string::npos) << clash;

    std::string unknown = Answer(peer, ticket,
                                 Doc(Rq("ItemServiceAdd", "<Name>Roofing</Name><SalesOrPurchase><AccountRef><FullName>"
                                                          "Nowhere</FullName></AccountRef></SalesOrPurchase>")));
    EXPECT_NE(unknown.find("statusCode=\"3140\""), std::string::npos) << unknown;

    // Customers and jobs; a job's full name carries its customer.
    Answer(peer, ticket, Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name>")));
    std::string job = Answer(peer, ticket,
                             Doc(Rq("CustomerAdd", "<Name>Kitchen</Name><ParentRef><FullName>Ann Cole</FullName></ParentRef>")));
    EXPECT_NE(job.find("<FullName>Ann Cole:Kitchen</FullName>"), std::string::npos) << job;
    EXPECT_NE(Answer(peer, ticket, Doc(Query("Customer", "Ann Cole:Kitchen"))).find("statusCode=\"0\""), std::string::npos);

    const std::string estimate = Doc(Rq(
        "EstimateAdd", "<CustomerRef><FullName>Ann Cole:Kitchen</FullName></CustomerRef><RefNumber>7</RefNumber>"
                       "<EstimateLineAdd><ItemRef><FullName>Framing</FullName></ItemRef><Quantity>2</Quantity>"
                       "<Rate>12.5</Rate><SalesTaxCodeRef><FullName>NON</FullName></SalesTaxCodeRef></EstimateLineAdd>"));
    std::string sent = Answer(peer, ticket, estimate);
    EXPECT_NE(sent.find("<EstimateAddRet>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<Amount>25.00</Amount>"), std::string::npos);

    // Sales tax off: the line's "NON" code is refused with the package's text.
    CompanyFile::Open(service.company)->SetSetting("salestax", false);
    std::string refused = Answer(peer, ticket, estimate);
    EXPECT_NE(refused.find("statusCode=\"3140\""), std::string::npos);
    EXPECT_NE(refused.find("There is an invalid reference to QuickBooks EstimateLineItem SalesTaxCode &quot;NON&quot; "
                           "in the Estimate line.  QuickBooks error message: You can&apos;t set taxable if Sales tax "
                           "is turned off or the item is not a taxable item type."),
              std::string::npos)
        << refused;
    // Estimates off: refused whatever the lines.
    CompanyFile::Open(service.company)->SetSetting("estimates", false);
    EXPECT_EQ(Answer(peer, ticket, estimate).find("statusCode=\"0\""), std::string::npos);

    EXPECT_EQ(service.Dump(service.company),
              (std::vector<std::string>{"Account\tAccounts Receivable", "Account\tSite Labor Income", "ItemService\tFraming", "Customer\tAnn Cole",
                                        "Job\tAnn Cole:Kitchen", "Estimate\t7\t1"}));
}

// Text among the child elements of an aggregate refuses the document wherever it stands; white
// space there is only layout.
TEST_F(ServiceTest, AggregatesTakeWhiteSpaceButNoTextAmongTheirElements)
{
    const struct {
        const char* inner;
        bool valid;
    } cases[] = {
        {"<Name>A</Name>\r\n\t<AccountType>Income</AccountType>\r\n", true},
        {" \t<Name>A</Name> <AccountType>Income</AccountType>", true},
        {"x<Name>A</Name><AccountType>Income</AccountType>", false},
        {"<Name>A</Name> x <AccountType>Income</AccountType>", false},
        {"<Name>A</Name><AccountType>Income</AccountType>\r\nx", false},
        {"<Name>A</Name><AccountType>Income</AccountType>&amp;", false},
    };
    for (const auto& c : cases) {
        bool accepted = true;
        try {
            ParseRequest(Doc(Rq("AccountAdd", c.inner)));
        } catch (const RequestRefused&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.valid) << c.inner;
    }
    // A leaf keeps its white space.
    Peer peer(package);
    std::string ticket = Begin(peer);
    std::string added = Answer(peer, ticket, Doc(Rq("AccountAdd", "<Name>A</Name><AccountType>Income</AccountType>"
                                                                  "<Desc>  two\tparts </Desc>")));
    EXPECT_NE(added.find("<Desc>  two&#9;parts </Desc>"), std::string::npos) << added;
}

// References are looked up once a request: one named again on many lines, in another case, or by
// its ListID answers the same record each time, and a record added by an earlier request of the
// same document is found by a later one.
TEST_F(ServiceTest, ReferencesResolveTheSameRecordWhereverTheyStand)
{
    Peer peer(package);
    std::string ticket = Begin(peer);
    Answer(peer, ticket, Doc(kAccount));
    Answer(peer, ticket, Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name>")));
    const std::string both =
        Answer(peer, ticket, Doc(kService + Rq("EstimateAdd", "<CustomerRef><FullName>Ann Cole</FullName></CustomerRef>"
                                                              "<EstimateLineAdd><ItemRef><FullName>Framing</FullName>"
                                                              "</ItemRef><Quantity>1</Quantity><Rate>2</Rate>"
                                                              "</EstimateLineAdd>")));
    ASSERT_NE(both.find("<EstimateAddRs requestID=\"2\" statusCode=\"0\""), std::string::npos) << both;
    const size_t id = both.find("<ListID>", both.find("<ItemServiceRet>")) + 8;
    const std::string framingId = both.substr(id, both.find("</ListID>", id) - id);

    std::string lines = "<CustomerRef><FullName>ann cole</FullName></CustomerRef>";
    for (const char* ref : {"<FullName>Framing</FullName>", "<FullName>FRAMING</FullName>", "<FullName>framing</FullName>"})
        lines += std::string("<EstimateLineAdd><ItemRef>") + ref + "</ItemRef><SalesTaxCodeRef><FullName>NON</FullName>"
                 "</SalesTaxCodeRef></EstimateLineAdd><EstimateLineAdd><ItemRef><ListID>" + framingId +
                 "</ListID></ItemRef><SalesTaxCodeRef><FullName>non</FullName></SalesTaxCodeRef></EstimateLineAdd>";
    const std::string sent = Answer(peer, ticket, Doc(Rq("EstimateAdd", lines)));
    const std::string item = "<ItemRef><ListID>" + framingId + "</ListID><FullName>Framing</FullName></ItemRef>";
    size_t count = 0;
    for (size_t at = sent.find(item); at != std::string::npos; at = sent.find(item, at + 1)) ++count;
    EXPECT_EQ(count, 6u) << sent;
    count = 0;
    for (size_t at = sent.find("<FullName>Non</FullName></SalesTaxCodeRef>"); at != std::string::npos;
         at = sent.find("<FullName>Non</FullName></SalesTaxCodeRef>", at + 1))
        ++count;
    EXPECT_EQ(count, 6u) << sent;
    EXPECT_NE(sent.find("<CustomerRef><ListID>"), std::string::npos);
    EXPECT_NE(sent.find("<FullName>Ann Cole</FullName></CustomerRef>"), std::string::npos) << sent;
}

// Full names are the same name when the file's NOCASE index takes them so: ASCII letters without
// regard to case, every other byte (Windows-1252 letters too) as it is.
TEST(NameKeyTest, TwoNamesShareAKeyExactlyWhenTheNameIndexTakesThemForOne)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* same = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1 = ?2 COLLATE NOCASE", -1, &same, nullptr), SQLITE_OK);
    auto sqliteSame = [&](const std::string& a, const std::string& b) {
        sqlite3_bind_text(same, 1, a.data(), static_cast<int>(a.size()), SQLITE_STATIC);
        sqlite3_bind_text(same, 2, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(same), SQLITE_ROW);
        const bool result = sqlite3_column_int(same, 0) != 0;
        sqlite3_reset(same);
        return result;
    };
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"Framing", "FRAMING"}, {"Framing", "framinG"}, {"Framing", "Framing "}, {"Fram", "Framing"},
        {"\xC9" "ave", "\xE9" "ave"}, {"\xC9" "AVE", "\xC9" "ave"}, {"Stra\xDF" "e", "STRASSE"}, {"\x8A", "\x9A"},
        {"Oak:Trim", "oak:TRIM"}, {"", ""}, {"a", ""},
        {std::string("a\0b", 3), std::string("a\0c", 3)}, {std::string("A\0b", 3), std::string("a\0b", 3)},
        {std::string("a\0", 2), "ab"}, {std::string("a\0b", 3), "a"}, {std::string("ab\0", 3), std::string("a\0b", 3)}};
    // Every byte beside its ASCII case partner and beside its neighbours.
    for (int c = 1; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        pairs.push_back({one, std::string(1, static_cast<char>(c ^ 0x20))});
        pairs.push_back({"x" + one, "X" + std::string(1, static_cast<char>(c + 1))});
    }
    for (const auto& [a, b] : pairs)
        EXPECT_EQ(CompanyFile::NameKey(a) == CompanyFile::NameKey(b), sqliteSame(a, b))
            << testing::PrintToString(a) << " / " << testing::PrintToString(b);
    sqlite3_finalize(same);
    sqlite3_close(db);
}

// A request naming many records of a list reads the list's names at once; it must find exactly
// what a request naming one finds: by full name in another ASCII case, Windows-1252 letters as
// they are, by ListID, an item added earlier in the same document, and no unknown name.
TEST_F(ServiceTest, ARequestNamingManyRecordsFindsWhatARequestNamingOneFinds)
{
    Peer peer(package);
    std::string ticket = Begin(peer);
    Answer(peer, ticket, Doc(kAccount));
    Answer(peer, ticket, Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name>")));
    auto item = [](const std::string& name) {
        return Rq("ItemServiceAdd", "<Name>" + name + "</Name><SalesOrPurchase><AccountRef><FullName>Site Labor Income"
                                    "</FullName></AccountRef></SalesOrPurchase>");
    };
    const std::string added =
        Answer(peer, ticket, Doc(item("Framing") + item("&#201;ave") + item("&#233;ave") + item("&#216;ak")));
    const size_t id = added.find("<ListID>") + 8;
    const std::string framingId = added.substr(id, added.find("</ListID>", id) - id);

    auto refs = [](const std::string& answer) {
        std::vector<std::string> out;
        for (size_t at = answer.find("<ItemRef>"); at != std::string::npos; at = answer.find("<ItemRef>", at + 1))
            out.push_back(answer.substr(at, answer.find("</ItemRef>", at) - at));
        return out;
    };
    auto estimate = [&](const std::string& ref, int lines, const std::string& before = {}) {
        std::string body = "<CustomerRef><FullName>Ann Cole</FullName></CustomerRef>";
        for (int i = 0; i < lines; ++i)
            body += "<EstimateLineAdd><ItemRef>" + ref + "</ItemRef><Quantity>1</Quantity><Rate>2</Rate></EstimateLineAdd>";
        return Answer(peer, ticket, Doc(before + Rq("EstimateAdd", body)));
    };
    const struct {
        std::string ref, found;
    } cases[] = {
        {"<FullName>FRAMING</FullName>", "Framing"},
        {"<FullName>&#201;AVE</FullName>", "&#201;ave"},
        {"<FullName>&#233;ave</FullName>", "&#233;ave"},
        {"<ListID>" + framingId + "</ListID>", "Framing"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> one = refs(estimate(c.ref, 1)), many = refs(estimate(c.ref, 40));
        ASSERT_EQ(one.size(), 1u) << c.ref;
        EXPECT_NE(one[0].find("<FullName>" + c.found + "</FullName>"), std::string::npos) << one[0];
        ASSERT_EQ(many.size(), 40u) << c.ref;
        for (const std::string& r : many) EXPECT_EQ(r, one[0]) << c.ref;
    }
    EXPECT_NE(refs(estimate("<FullName>&#201;ave</FullName>", 1))[0], refs(estimate("<FullName>&#233;ave</FullName>", 1))[0]);

    // An item added earlier in the same document, named in another case.
    const std::vector<std::string> fresh = refs(estimate("<FullName>TRIM</FullName>", 40, item("Trim")));
    ASSERT_EQ(fresh.size(), 40u);
    EXPECT_NE(fresh[0].find("<FullName>Trim</FullName>"), std::string::npos) << fresh[0];

    // An unknown name, or a Windows-1252 letter in the other case, is refused alike either way.
    for (const char* ref : {"<FullName>Roofing</FullName>", "<FullName>&#248;ak</FullName>"}) {
        const std::string one = estimate(ref, 1), many = estimate(ref, 40);
        EXPECT_NE(one.find("statusCode=\"3140\""), std::string::npos) << one;
        EXPECT_EQ(one.substr(one.find("<EstimateAddRs")), many.substr(many.find("<EstimateAddRs"))) << ref;
    }
}

// Line amounts are the package's: quantity times rate rounded to the cent, halves away from zero,
// on the exact decimals; the transaction's total is the sum of the amounts it stores.
TEST_F(ServiceTest, LineAmountsAreRoundedToTheCentAndTheTotalIsTheirSum)
{
    Peer peer(package);
    std::string ticket = Begin(peer);
    Answer(peer, ticket, Doc(kAccount));
    Answer(peer, ticket, Doc(kService));
    Answer(peer, ticket, Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name>")));
    struct Line {
        const char* quantity;
        const char* rate;
        const char* amount; // given, or empty
        const char* stored;
    } lines[] = {
        {"199.5", "129.43", "", "25821.29"},          // 25821.285: a half cent goes up
        {"-199.5", "129.43", "", "-25821.29"},        // and away from zero when negative
        {"3", "0.335", "", "1.01"},                   // 1.005, which a double holds as 1.00499...
        {"0.00001", "0.00001", "", "0.00"},
        {"9999999.99999", "9999999.99999", "", "99999999999800.00"},
        {"", "", "12.5", "12.50"},
        {"1.1", "1.1", "", "1.21"},
    };
    std::string body = "<CustomerRef><FullName>Ann Cole</FullName></CustomerRef><RefNumber>9</RefNumber>";
    for (const Line& line : lines) {
        body += "<EstimateLineAdd><ItemRef><FullName>Framing</FullName></ItemRef>";
        if (*line.quantity) body += std::string("<Quantity>") + line.quantity + "</Quantity><Rate>" + line.rate + "</Rate>";
        if (*line.amount) body += std::string("<Amount>") + line.amount + "</Amount>";
        body += "</EstimateLineAdd>";
    }
    std::string sent = Answer(peer, ticket, Doc(Rq("EstimateAdd", body)));
    size_t at = 0;
    for (const Line& line : lines) {
        at = sent.find("<EstimateLineRet>", at);
        ASSERT_NE(at, std::string::npos);
        size_t amount = sent.find("<Amount>", at);
        EXPECT_EQ(sent.substr(amount + 8, sent.find("</Amount>", amount) - amount - 8), line.stored)
            << line.quantity << " x " << line.rate;
        at = amount;
    }
    // 25821.29 - 25821.29 + 1.01 + 0 + 99999999999800 + 12.50 + 1.21
    EXPECT_NE(sent.find("<Subtotal>99999999999814.72</Subtotal>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<TotalAmount>99999999999814.72</TotalAmount>"), std::string::npos);
    // Beyond thirteen integer digits a number is no value the package takes.
    std::string huge = Rq("EstimateAdd", "<CustomerRef><FullName>Ann Cole</FullName></CustomerRef><EstimateLineAdd>"
                                         "<ItemRef><FullName>Framing</FullName></ItemRef>"
                                         "<Quantity>12345678901234</Quantity><Rate>1</Rate></EstimateLineAdd>");
    EXPECT_NE(Send(peer, ticket, Doc(huge)).hr, 0);
}

// Texts keep every Windows-1252 character: a reference names the Unicode character, which the file
// stores as its byte and answers with the same reference.
TEST_F(ServiceTest, WindowsCharactersArriveAndAnswerAsTheUnicodeCharactersTheyStandFor)
{
    Peer peer(package);
    std::string ticket = Begin(peer);
    std::string added = Answer(peer, ticket, Doc(Rq("CustomerAdd", "<Name>Z&#246;e &#8364; &#8220;x&#8221; &#8212;</Name>")));
    EXPECT_NE(added.find("<Name>Z&#246;e &#8364; &#8220;x&#8221; &#8212;</Name>"), std::string::npos) << added;
    EXPECT_EQ(service.Dump(service.company)[1], "Customer\tZ\xF6" "e \x80 \x93x\x94 \x97");
    // A character Windows-1252 cannot hold is stored as '?'.
    std::string snowman = Answer(peer, ticket, Doc(Rq("CustomerAdd", "<Name>&#9731;</Name>")));
    EXPECT_NE(snowman.find("<Name>?</Name>"), std::string::npos) << snowman;
}

// A document is one transaction with its journal row; a refused request inside it undoes only its
// own changes.
TEST_F(ServiceTest, ADocumentIsOneTransactionAndARefusedRequestUndoesOnlyItself)
{
    Peer peer(package);
    std::string ticket = Begin(peer);
    const std::string both = kHead.substr(0, kHead.find("stopOnError")) + "continueOnError\">\r\n" +
                             Rq("CustomerAdd", "<Name>First</Name>") +
                             Rq("CustomerAdd", "<Name>Kitchen</Name><ParentRef><FullName>Nobody</FullName></ParentRef>") +
                             Rq("CustomerAdd", "<Name>Third</Name>") + kTail;
    std::string answer = Answer(peer, ticket, both);
    EXPECT_NE(answer.find("statusCode=\"3140\""), std::string::npos) << answer;
    EXPECT_EQ(service.Dump(service.company),
              (std::vector<std::string>{"Account\tAccounts Receivable", "Customer\tFirst", "Customer\tThird"}));
    auto file = CompanyFile::Open(service.company);
    EXPECT_EQ(file->JournalRows().size(), 1u);
}

// Company files are their owner's alone, and so is any folder made for one.
TEST_F(ServiceTest, CompanyFilesAndTheirFoldersAreCreatedForTheirOwnerOnly)
{
    const mode_t previous = ::umask(0);
    const std::string path = service.Folder() + "/made/for/Books.qbw";
    CompanyFile::Create(path);
    ::umask(previous);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const char* folder : {"/made", "/made/for"}) {
        ASSERT_EQ(::stat((service.Folder() + folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // The log the store keeps beside the file takes the file's mode.
    CompanyFile::Open(path)->Grant("x", "y");
    std::filesystem::path wal = path + "-wal";
    if (std::filesystem::exists(wal)) {
        ASSERT_EQ(::stat(wal.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_THROW(CompanyFile::Create(path), StoreError) << "an existing file is never made again";
}

// Texts longer than a row keeps are stored in pieces beside it and read back whole, in order and
// with their own row, at the piece boundary and one byte past it, and about the 16 KiB a text's
// first read takes. The journal once cut a request at 384 MiB (six pieces).
TEST_F(ServiceTest, TextsLongerThanARowKeepsAreReadBackWhole)
{
    static constexpr size_t piece = CompanyFile::kPieceBytes;
    // Each byte depends on its position and on its piece, so a piece out of place or another
    // text's piece reads differently.
    const auto text = [](size_t size, char salt) {
        std::string out(size, '\0');
        for (size_t from = 0; from < size; from += piece) {
            const size_t n = std::min(piece, size - from);
            char* p = out.data() + from;
            for (size_t i = 0; i < std::min<size_t>(n, 251); ++i)
                p[i] = static_cast<char>('a' + (i + from / piece * 7 + static_cast<size_t>(salt)) % 26);
            for (size_t done = 251; done < n; done *= 2) std::memcpy(p + done, p, std::min(done, n - done));
        }
        return out;
    };
    const std::string path = service.Folder() + "/Pieces.qbw";
    CompanyFile::Create(path);
    struct Body {
        const char* ref;
        size_t size;
    };
    const Body bodies[] = {{"1", 2 * piece + 1}, {"2", piece},         {"3", piece + 7},
                           {"4", 10},            {"5", 16384 - 1}, {"6", 16384}, {"7", 16384 + 1}};
    const size_t request = 6 * piece + 3;
    {
        auto file = CompanyFile::Open(path);
        file->Transaction([&] {
            for (const Body& b : bodies) {
                TxnRecord r{0, "Estimate", "T" + std::string(b.ref), b.ref, 1, text(b.size, b.ref[0])};
                file->AddTxn(r);
            }
            file->Journal("t1", text(request, 'q'), text(piece, 'r'), 0);
            file->Journal("t2", "small", text(piece + 1, 's'), 0);
        });
    }
    auto file = CompanyFile::Open(path);
    for (const Body& b : bodies) {
        std::vector<TxnRecord> found = file->FindTxns("Estimate", b.ref);
        ASSERT_EQ(found.size(), 1u) << b.ref;
        EXPECT_EQ(found[0].body.size(), b.size) << b.ref;
        EXPECT_TRUE(found[0].body == text(b.size, b.ref[0])) << "estimate " << b.ref << " reads back changed";
    }
    std::vector<JournalRow> rows = file->JournalRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].request.size(), request);
    EXPECT_TRUE(rows[0].request == text(request, 'q'));
    EXPECT_TRUE(rows[0].response == text(piece, 'r'));
    EXPECT_EQ(rows[1].request, "small");
    EXPECT_EQ(rows[1].response.size(), piece + 1);
    EXPECT_TRUE(rows[1].response == text(piece + 1, 's'));
}

TEST_F(ServiceTest, EveryExchangeIsJournalledRefusedOnesToo)
{
    Peer peer(package);
    std::string ticket = Begin(peer);
    Answer(peer, ticket, Doc(kAccount));
    Send(peer, ticket, "<QBXML>");
    Answer(peer, ticket, Doc(Query("Customer", "Smith:Kitchen")));
    std::vector<JournalRow> rows = CompanyFile::Open(service.company)->JournalRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].status, 0);
    EXPECT_EQ(rows[0].ticket, ticket);
    EXPECT_EQ(rows[1].request, "<QBXML>");
    EXPECT_EQ(rows[1].status, 20000);
    EXPECT_EQ(rows[2].status, 1);
    EXPECT_NE(rows[2].request.find("<FullName>Smith:Kitchen</FullName>"), std::string::npos);
}

TEST_F(ServiceTest, ARequestCreatesNoFileAndNamesReachSqlAsValues)
{
    Peer peer(package);
    peer.Call(wire::kOpenConnection, {"4991-85-", "Quillet"});
    const std::string missing = service.Folder() + "/Made.qbw";
    EXPECT_NE(peer.Call(wire::kBeginSession, {missing, "2"}).hr, 0);
    EXPECT_FALSE(std::filesystem::exists(missing));

    std::string ticket = Begin(peer);
    const std::string name = "x'); DROP TABLE lists; --";
    std::string added = Answer(peer, ticket, Doc(Rq("CustomerAdd", "<Name>x&apos;); DROP TABLE lists; --</Name>")));
    EXPECT_NE(added.find("statusCode=\"0\""), std::string::npos);
    EXPECT_EQ(service.Dump(service.company), (std::vector<std::string>{"Account\tAccounts Receivable", "Customer\t" + name}));
}

TEST_F(ServiceTest, SocketFolderAndSocketAreClosedToOthers)
{
    ASSERT_TRUE(service.Start());
    struct stat st{};
    ASSERT_EQ(::stat(service.socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((service.Folder() + "/run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    service.Stop();

    // A folder others may enter is refused.
    const std::string open = service.Folder() + "/open";
    ::mkdir(open.c_str(), 0755);
    EXPECT_EQ(service.Tool({"serve", "--socket", open + "/s.sock"}), 1);
    EXPECT_FALSE(std::filesystem::exists(open + "/s.sock"));
}

// A frame may be as large as the largest request, but room is taken only for bytes that arrive:
// a length whose payload never comes costs no memory, and a whole frame arrives intact.
TEST(Wire, AFrameTakesRoomOnlyForWhatArrives)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const uint32_t claimed = 500u * 1024 * 1024;
    const char head[4] = {static_cast<char>(claimed & 0xFF), static_cast<char>((claimed >> 8) & 0xFF),
                          static_cast<char>((claimed >> 16) & 0xFF), static_cast<char>(claimed >> 24)};
    ASSERT_EQ(::write(fds[0], head, 4), 4);
    ASSERT_EQ(::write(fds[0], "0123456789", 10), 10);
    ::shutdown(fds[0], SHUT_WR);
    std::string payload;
    EXPECT_FALSE(wire::ReadFrame(fds[1], payload, wire::kMaxFrame));
    EXPECT_LT(payload.capacity(), 4u * 1024 * 1024);
    ::close(fds[0]);
    ::close(fds[1]);

    // Three megabytes and a bit, written while the reader reads.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string sent(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7919 % 251);
    std::thread writer([&] { wire::WriteFrame(fds[0], sent); });
    EXPECT_TRUE(wire::ReadFrame(fds[1], payload, wire::kMaxFrame));
    writer.join();
    EXPECT_TRUE(payload == sent);
    ::close(fds[0]);
    ::close(fds[1]);
}

// A frame just past a power of two is held about once while it is read: its room grows without
// the bytes read so far being held a second time (a plain string's growth copied them, twice the
// frame at its peak). The writer is another process, so only the reader's memory is counted.
TEST(Wire, ALargeFrameIsHeldAboutOnceWhileItIsRead)
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        if (!reset) SKIP_FOR_WANT_OF("/proc/self/clear_refs, to start the peak memory afresh");
    }
    const auto statusKiB = [](const char* field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with(field)) return std::stoll(line.substr(std::strlen(field)));
        return -1LL;
    };
    const size_t size = (size_t{65} << 20) + 17;
    const auto byteAt = [](size_t i) { return static_cast<char>(i * 7919 % 251); };
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[1]);
        std::string sent(size, '\0');
        for (size_t i = 0; i < size; ++i) sent[i] = byteAt(i);
        ::_exit(wire::WriteFrame(fds[0], sent) ? 0 : 1);
    }
    ::close(fds[0]);
    std::string payload;
    const long long before = statusKiB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    const bool read = wire::ReadFrame(fds[1], payload, wire::kMaxFrame);
    const long long grew = statusKiB("VmHWM:") - before;
    ::close(fds[1]);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(read);
    ASSERT_EQ(payload.size(), size);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += payload[i] != byteAt(i);
    EXPECT_EQ(wrong, 0u);
    EXPECT_LT(grew, static_cast<long long>(size / 1024) * 3 / 2) << "KiB the peak grew by while reading";
}

std::string ErrorText();

// A listening socket at path in this process, accepting without blocking: whether anyone
// connected shows whether a client got as far as connecting.
class LocalListener {
public:
    explicit LocalListener(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 4) == 0;
    }
    ~LocalListener() { ::close(m_fd); }
    bool Connected()
    {
        int fd = ::accept(m_fd, nullptr, nullptr);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    bool bound = false;

private:
    int m_fd = -1;
};

// The client connects only inside a folder of its own user that others cannot enter; anything
// else is refused with the path named, before it connects at all.
TEST_F(ServiceTest, TheClientRefusesASocketFolderOthersCouldHavePlacedOrEntered)
{
    const std::string ours = service.Folder() + "/ours";
    ASSERT_EQ(::mkdir(ours.c_str(), 0700), 0);
    struct Case {
        std::string name;
        std::function<std::string()> make; // the folder to try
        bool refused;
    };
    const Case cases[] = {
        {"ours, 0700", [&] { return ours; }, false},
        {"open to others (0755)", [&] {
             std::string f = service.Folder() + "/open";
             ::mkdir(f.c_str(), 0755);
             ::chmod(f.c_str(), 0755);
             return f;
         }, true},
        {"group may enter (0710)", [&] {
             std::string f = service.Folder() + "/group";
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0710);
             return f;
         }, true},
        {"a link to our folder", [&] {
             std::string f = service.Folder() + "/link";
             std::filesystem::create_directory_symlink(ours, f);
             return f;
         }, true},
        {"another user's (root only)", [&]() -> std::string {
             if (::getuid() != 0) return {};
             std::string f = service.Folder() + "/theirs";
             ::mkdir(f.c_str(), 0700);
             EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
             return f;
         }, true},
    };
    std::string unrun;
    for (const Case& c : cases) {
        const std::string folder = c.make();
        if (folder.empty()) {
            unrun += unrun.empty() ? c.name : ", " + c.name;
            continue;
        }
        const std::string path = folder + "/qbxmlrp.sock";
        // Behind a link the socket lies in our folder: one listener serves both names.
        LocalListener listener(c.name == "a link to our folder" ? ours + "/qbxmlrp.sock" : path);
        ASSERT_TRUE(listener.bound) << c.name;
        std::string error;
        int fd = wire::Connect(path, &error);
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(fd < 0, c.refused) << c.name << ": " << error;
        EXPECT_EQ(listener.Connected(), !c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(error, "Refused to connect to the request processor at " + path + ": its folder " + folder +
                                 " must be a folder of this user that no one else may enter (mode 0700).");
            EXPECT_TRUE(wire::RefusedPeer(error));
        }
        ::unlink(path.c_str());
        ::unlink((ours + "/qbxmlrp.sock").c_str());
    }
    if (!unrun.empty()) SKIP_FOR_WANT_OF("root, for the case " << unrun);
}

// A process of another user listening in our own folder (as root: bound before it drops to uid
// 65534, so that it listens as that user). The client refuses it before sending a byte; the
// listener reports how many bytes it received.
TEST_F(ServiceTest, TheClientRefusesAListenerOfAnotherUser)
{
    if (::getuid() != 0) SKIP_FOR_WANT_OF("needs root to run a listener as another user");
    const std::string folder = service.Folder() + "/run";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/qbxmlrp.sock";
    int ready[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(report[0]);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        ::chmod(path.c_str(), 0666);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listener, 4) != 0) ::_exit(3);
        if (::write(ready[1], "r", 1) != 1) ::_exit(4);
        int64_t received = 0;
        // Two clients: the wire's own connect, then the component's.
        for (int i = 0; i < 2; ++i) {
            int fd = ::accept(listener, nullptr, nullptr);
            char buffer[4096];
            ssize_t n;
            while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) received += n;
            if (fd >= 0) ::close(fd);
        }
        if (::write(report[1], &received, sizeof received) != sizeof received) ::_exit(5);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(report[1]);
    // A test that stops early leaves no listener behind.
    bool reaped = false;
    std::shared_ptr<void> stopChild(nullptr, [&](void*) {
        if (!reaped) ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the listener did not start";

    std::string error;
    EXPECT_EQ(wire::Connect(path, &error), -1);
    const std::string refusal = "Refused to connect to the request processor at " + path +
                                ": the process listening there runs as another user.";
    EXPECT_EQ(error, refusal);

    // Through the component, as the job-cost side meets it: the call fails with that text.
    TempRegistry registry;
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("QBXMLRP_LIBRARY") + "'").c_str()), 0);
    ::setenv("TOLVANE_QBXMLRP_SOCKET", path.c_str(), 1);
    {
        platform::com::ComPtr<IRequestProcessor> processor;
        ASSERT_EQ(platform::com::CoCreateInstance(kRequestProcessorProgId, processor), S_OK);
        EXPECT_TRUE(FAILED(processor->OpenConnection("4991-85-", "Quillet")));
        EXPECT_EQ(ErrorText(), refusal);
    }
    ::unsetenv("TOLVANE_QBXMLRP_SOCKET");

    int64_t received = -1;
    EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0) << "the other user's listener received nothing";
    int status = 0;
    ::waitpid(child, &status, 0);
    reaped = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
    ::close(report[0]);
}

TEST_F(ServiceTest, APeerThatGoesAwayEndsItsSessionsAndFreesTheFile)
{
    const std::string other = service.Folder() + "/Other.qbw";
    service.MakeCompany(other);
    {
        Peer first(package);
        Begin(first);
        Peer second(package);
        second.Call(wire::kOpenConnection, {"4991-85-", "Quillet"});
        // The refusal names both files and the command that serves the other.
        const std::string refusal = second.Call(wire::kBeginSession, {other, "2"}).description;
        EXPECT_EQ(refusal.rfind(kOtherFileText, 0), 0u) << refusal;
        EXPECT_NE(refusal.find(" The service has " + std::filesystem::canonical(service.company).string() + " open; " +
                               other + " was asked for."),
                  std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find("start it on " + other + " with: qbxmlrpd serve --open " + other), std::string::npos)
            << refusal;
    }
    Package::Statistics counts = package.Counts();
    EXPECT_EQ(counts.sessions, 0);
    EXPECT_EQ(counts.dropped, 2);
    Peer third(package);
    third.Call(wire::kOpenConnection, {"4991-85-", "Quillet"});
    EXPECT_EQ(third.Call(wire::kBeginSession, {other, "2"}).hr, 0);
}

// The failure description a component call left for this thread.
std::string ErrorText()
{
    platform::com::ComPtr<platform::com::IErrorInfo> info;
    std::string text;
    if (platform::com::GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK) info->GetDescription(&text);
    return text;
}

TEST_F(ServiceTest, TheRegisteredComponentForwardsEveryCallToTheService)
{
    TempRegistry registry;
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("QBXMLRP_LIBRARY") + "'").c_str()), 0);
    // Registering also records the package's version where installed versions are looked for.
    platform::registry::HKEY key = nullptr;
    EXPECT_EQ(platform::registry::RegOpenKeyEx(platform::registry::HKEY_LOCAL_MACHINE,
                                               "SOFTWARE\\Intuit\\QuickBooks\\13.0", 0,
                                               platform::registry::KEY_READ, &key),
              ERROR_SUCCESS);
    if (key) platform::registry::RegCloseKey(key);
    ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);

    using platform::qbxmlrp::IRequestProcessor;
    platform::com::ComPtr<IRequestProcessor> processor;
    ASSERT_EQ(platform::com::CoCreateInstance(kRequestProcessorProgId, processor), S_OK);
    std::string ticket;
    // No service yet: every call fails with its own text.
    EXPECT_TRUE(FAILED(processor->OpenConnection("4991-85-", "Quillet")));
    // The way out names the service program by its path when it stands beside this program.
    const std::string beside = platform::process::ProgramFolder() + "/qbxmlrpd";
    EXPECT_EQ(ErrorText(), "Could not start QuickBooks: the request processor service is not running (nothing "
                           "answers at " + service.socket + "). Start it on your company file with: " +
                               (::access(beside.c_str(), X_OK) == 0 ? beside : std::string("qbxmlrpd")) +
                               " serve --open COMPANY.qbw (COMPANY.qbw being the company file to send to), then try "
                               "again.");

    ASSERT_TRUE(service.Start());
    int16_t major = 0;
    EXPECT_EQ(processor->MajorVersion(&major), S_OK);
    EXPECT_EQ(major, 13);
    EXPECT_TRUE(FAILED(processor->BeginSession(service.company, kFileModeDoNotCare, ticket)));
    EXPECT_EQ(ErrorText(), "The method \"OpenConnection\" has not been called.");
    ASSERT_EQ(processor->OpenConnection("4991-85-", "Quillet"), S_OK);
    ASSERT_EQ(processor->BeginSession(service.company, kFileModeDoNotCare, ticket), S_OK);
    std::string response;
    EXPECT_TRUE(FAILED(processor->ProcessRequest(ticket, "<QBXML/>", response)));
    EXPECT_EQ(ErrorText(), "QuickBooks found an error when parsing the provided XML text stream.");
    ASSERT_EQ(processor->ProcessRequest(ticket, Doc(kAccount), response), S_OK);
    EXPECT_NE(response.find("statusCode=\"0\""), std::string::npos);
    // A request larger than the service takes is refused before it is sent; the session goes on.
    EXPECT_TRUE(FAILED(processor->ProcessRequest(ticket, std::string(kMaxRequestBytes + 1, ' '), response)));
    EXPECT_EQ(ErrorText(), "The request of " + std::to_string(kMaxRequestBytes + 1) + " bytes is larger than the " +
                               std::to_string(kMaxRequestBytes >> 20) +
                               " MiB the request processor takes; nothing was sent.");
    EXPECT_EQ(service.Statistics(), "1 0 0 1");
    EXPECT_EQ(processor->EndSession(ticket), S_OK);
    EXPECT_EQ(processor->CloseConnection(), S_OK);
    EXPECT_EQ(service.Statistics(), "1 1 0 0");
    processor.Reset();
    ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
}

// A request the component writes as it is made reaches the service as the same bytes, however it
// is put; one made shorter or longer than announced, or stopped part way, is never carried out: the
// call fails as nothing sent, and the connection (with its session) is let go.
TEST_F(ServiceTest, ARequestWrittenAsItIsMadeArrivesAsMadeAndOneMadeWrongIsNotCarriedOut)
{
    TempRegistry registry;
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("QBXMLRP_LIBRARY") + "'").c_str()), 0);
    ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);
    ASSERT_TRUE(service.Start());
    using platform::qbxmlrp::IRequestProcessor;
    platform::com::ComPtr<IRequestProcessor> processor;
    ASSERT_EQ(platform::com::CoCreateInstance(kRequestProcessorProgId, processor), S_OK);
    std::string ticket, response;
    auto begin = [&] {
        ASSERT_EQ(processor->OpenConnection("4991-85-", "Quillet"), S_OK);
        ASSERT_EQ(processor->BeginSession(service.company, kFileModeDoNotCare, ticket), S_OK);
    };
    begin();
    ASSERT_EQ(processor->ProcessRequest(ticket, Doc(Rq("CustomerAdd", "<Name>Ann &amp; Cole</Name>")), response), S_OK);
    // Several chunks of lines, escaped characters among them.
    std::string lines;
    for (int i = 0; i < 700; ++i)
        lines += "<EstimateLineAdd><Desc>" + std::to_string(i) + " &lt;&#8364;&amp;&#8482;&gt; " +
                 std::string(3900 + i % 97, 'x') + "</Desc></EstimateLineAdd>";
    const std::string estimate = Doc(Rq("EstimateAdd", "<CustomerRef><FullName>Ann &amp; Cole</FullName></CustomerRef>"
                                                       "<RefNumber>1001</RefNumber>" + lines));
    ASSERT_GT(estimate.size(), 2 * size_t{wire::kMaxChunk});
    const auto journalled = [&] {
        std::vector<std::string> requests;
        for (const JournalRow& row : CompanyFile::Open(service.company)->JournalRows())
            if (row.request.find("<EstimateAddRq") != std::string::npos) requests.push_back(row.request);
        return requests;
    };
    // Puts the bytes of text from..to in pieces of 1, 7, 4,096 and a chunk and a few bytes, in turn.
    const auto putPieces = [](RequestOutput& out, const std::string& text, size_t to) {
        const size_t steps[] = {1, 7, 4096, wire::kMaxChunk + 3};
        for (size_t at = 0, k = 0; at < to; ++k) {
            const size_t step = std::min(steps[k % 4], to - at);
            if (!out.Put(text.data() + at, step)) return false;
            at += step;
        }
        return true;
    };
    ASSERT_EQ(processor->ProcessRequestStreamed(
                  ticket, estimate.size(), [&](RequestOutput& out) { return putPieces(out, estimate, estimate.size()); },
                  response),
              S_OK)
        << ErrorText();
    EXPECT_NE(response.find("statusCode=\"0\""), std::string::npos) << response.substr(0, 400);
    ASSERT_EQ(journalled(), std::vector<std::string>{estimate});

    struct Case {
        const char* what;
        std::function<bool(RequestOutput&)> write;
    };
    const std::string longer = estimate + " ";
    const Case cases[] = {
        {"one byte short", [&](RequestOutput& out) { return putPieces(out, estimate, estimate.size() - 1); }},
        {"one byte more", [&](RequestOutput& out) { return putPieces(out, longer, longer.size()); }},
        {"stopped part way", [&](RequestOutput& out) { return putPieces(out, estimate, estimate.size() / 2) && false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(processor->ProcessRequestStreamed(ticket, estimate.size(), c.write, response), E_ABORT);
        EXPECT_EQ(ErrorText(), "The request could not be made whole; nothing was sent.");
        EXPECT_TRUE(FAILED(processor->ProcessRequest(ticket, Doc(kAccount), response)));
        EXPECT_EQ(ErrorText(), kConnectionLostText);
        EXPECT_EQ(journalled().size(), 1u);
        begin();
    }
    size_t stored = 0;
    for (const std::string& line : service.Dump(service.company)) stored += line.starts_with("Estimate\t1001\t");
    EXPECT_EQ(stored, 1u);
    EXPECT_EQ(processor->EndSession(ticket), S_OK);
    EXPECT_EQ(processor->CloseConnection(), S_OK);
    processor.Reset();
    ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
}

// The bytes of a frame on the wire, chunked as the format says: pieces of at most kMaxChunk bytes,
// each after a little-endian word of its length, with the top bit set on all but the last.
std::string Chunked(const std::string& payload)
{
    std::string out;
    size_t at = 0;
    do {
        const size_t size = std::min<size_t>(wire::kMaxChunk, payload.size() - at);
        const uint32_t word = static_cast<uint32_t>(size) | (at + size < payload.size() ? wire::kMoreChunks : 0);
        for (int i = 0; i < 4; ++i) out += static_cast<char>((word >> (8 * i)) & 0xFF);
        out.append(payload, at, size);
        at += size;
    } while (at < payload.size());
    return out;
}

// A connection to the service with a session begun; -1 when it cannot be had.
int Session(const std::string& socket, const std::string& company, std::string& ticket)
{
    const int fd = wire::Connect(socket);
    std::string reply, description;
    int32_t hr = -1;
    if (fd < 0 || !wire::WriteCall(fd, wire::kOpenConnection, {"4991-85-", "Quillet"}) ||
        !wire::ReadFrame(fd, reply) || !wire::WriteCall(fd, wire::kBeginSession, {company, "2"}) ||
        !wire::ReadFrame(fd, reply) || !wire::UnpackReply(reply, hr, ticket, description) || hr != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool SendBytes(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A frame read in pieces ends as a whole read of it ends: the same payload from the same chunks,
// the same refusals (a chunk of nothing said to go on, a frame past the limit, one cut inside),
// and with bounds, a peer that sends a byte now and then meets the bound on the whole frame.
TEST(Wire, AFrameReadInPiecesEndsAsAWholeReadEnds)
{
    const auto word = [](uint32_t n) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
        return out;
    };
    const std::string large(3 * wire::kMaxChunk + 5, 'q');
    struct Case {
        const char* what;
        std::string bytes;
        size_t maxBytes;
        bool whole;
        std::string payload;
    } cases[] = {
        {"one chunk", word(5) + "hello", 100, true, "hello"},
        {"chunks", word(2 | wire::kMoreChunks) + "he" + word(3) + "llo", 100, true, "hello"},
        {"the writer's chunks", Chunked(large), large.size(), true, large},
        {"a frame of nothing", word(0), 100, true, ""},
        {"a chunk of nothing said to go on", word(wire::kMoreChunks) + word(5) + "hello", 100, false, ""},
        {"past the limit", word(3 | wire::kMoreChunks) + "hel" + word(2) + "lo", 4, false, ""},
        {"cut inside a chunk", word(5) + "hel", 100, false, ""},
        {"cut between chunks", word(2 | wire::kMoreChunks) + "he", 100, false, ""},
        {"cut inside a word", word(2 | wire::kMoreChunks) + "he" + word(3).substr(0, 2), 100, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool inPieces : {false, true}) {
            int fds[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            std::thread writer([&] {
                SendBytes(fds[0], c.bytes);
                ::shutdown(fds[0], SHUT_WR);
            });
            std::string payload;
            bool whole = false;
            if (inPieces) {
                wire::FrameReader in(fds[1], c.maxBytes);
                whole = in.ReadRest(payload);
                EXPECT_EQ(in.Failed(), !whole);
            } else {
                whole = wire::ReadFrame(fds[1], payload, c.maxBytes);
            }
            writer.join();
            EXPECT_EQ(whole, c.whole) << (inPieces ? "in pieces" : "whole");
            if (c.whole) {
                EXPECT_TRUE(payload == c.payload);
            }
            ::close(fds[0]);
            ::close(fds[1]);
        }
    }

    // Field by field, and a frame that ends before its fields do.
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const std::string call = wire::PackCall(wire::kProcessRequest, {"ticket", "text"});
        ASSERT_TRUE(SendBytes(fds[0], word(static_cast<uint32_t>(call.size())) + call + word(3) + "abc"));
        ::shutdown(fds[0], SHUT_WR);
        wire::FrameReader in(fds[1]);
        char method = 0;
        uint32_t count = 0, size = 0;
        std::string ticket, text;
        EXPECT_TRUE(in.ReadExactly(&method, 1) && in.ReadWord(count) && in.ReadWord(size) && in.ReadText(ticket, size) &&
                    in.ReadWord(size) && in.ReadText(text, size) && in.Finish());
        EXPECT_EQ(method, static_cast<char>(wire::kProcessRequest));
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(ticket, "ticket");
        EXPECT_EQ(text, "text");
        EXPECT_EQ(in.Taken(), call.size());
        wire::FrameReader next(fds[1]);
        EXPECT_FALSE(next.ReadText(text, 4));
        EXPECT_TRUE(next.Ended());
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // A byte every 50 ms, the idle bound never reached: the whole bound ends the read, as it ends
    // a whole read.
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "in pieces" : "whole");
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        std::atomic<bool> done{false};
        std::thread trickler([&] {
            if (!SendBytes(fds[0], word(10000))) return;
            pollfd p{fds[0], POLLRDHUP, 0};
            while (!done && ::poll(&p, 1, 50) == 0 && ::send(fds[0], "x", 1, MSG_NOSIGNAL) == 1) {
            }
        });
        wire::AnswerBounds bounds;
        bounds.startMs = 60000;
        bounds.idleMs = 60000;
        bounds.wholeMs = 500;
        bool timedOut = false;
        std::string payload;
        bool whole = false;
        if (inPieces) {
            wire::FrameReader in(fds[1], wire::kMaxFrame, &bounds, &timedOut);
            whole = in.ReadRest(payload);
        } else {
            whole = wire::ReadFrame(fds[1], payload, wire::kMaxFrame, &bounds, &timedOut);
        }
        done = true;
        ::shutdown(fds[1], SHUT_RDWR);
        trickler.join();
        EXPECT_FALSE(whole);
        EXPECT_TRUE(timedOut);
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

// A request of several chunks goes to the service in pieces and is carried out once whole; one whose
// peer stops inside it, at any place, is dropped with nothing stored or journalled. The component,
// sending to a peer that stops reading inside the request, ends the call within its set wait.
TEST_F(ServiceTest, ARequestGoesInChunksAndOneCutOffMidWayLeavesNothing)
{
    ASSERT_TRUE(service.Start());
    std::string lines;
    for (int i = 0; i < 1200; ++i)
        lines += "<EstimateLineAdd><Desc>" + std::to_string(i) + std::string(4090, 'x') + "</Desc></EstimateLineAdd>";
    const std::string customer = Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name>"));
    const std::string estimate = Doc(Rq("EstimateAdd", "<CustomerRef><FullName>Ann Cole</FullName></CustomerRef>"
                                                       "<RefNumber>1001</RefNumber>" + lines));
    const auto journalled = [&] {
        size_t n = 0;
        for (const JournalRow& row : CompanyFile::Open(service.company)->JournalRows())
            n += row.request.find("<EstimateAddRq") != std::string::npos;
        return n;
    };
    const auto estimates = [&] {
        size_t n = 0;
        for (const std::string& line : service.Dump(service.company)) n += line.starts_with("Estimate\t1001\t");
        return n;
    };
    {
        std::string ticket, reply;
        const int fd = Session(service.socket, service.company, ticket);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(wire::WriteCall(fd, wire::kProcessRequest, {ticket, customer}) && wire::ReadFrame(fd, reply));
        ::close(fd);
    }

    // Cut at each kind of place: inside a chunk's word, inside a chunk, between chunks, inside the last.
    std::string ticket;
    int fd = Session(service.socket, service.company, ticket);
    ASSERT_GE(fd, 0);
    const std::string bytes = Chunked(wire::PackCall(wire::kProcessRequest, {ticket, estimate}));
    ::close(fd);
    const size_t chunk = 4 + wire::kMaxChunk;
    ASSERT_GT(bytes.size(), 4 * chunk);
    const size_t cuts[] = {2, chunk / 2, chunk, 2 * chunk + 3, bytes.size() - 1};
    for (const size_t cut : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(bytes.size()) + " bytes");
        const std::string before = service.Statistics();
        fd = Session(service.socket, service.company, ticket);
        ASSERT_GE(fd, 0);
        const std::string call = Chunked(wire::PackCall(wire::kProcessRequest, {ticket, estimate}));
        ASSERT_EQ(call.size(), bytes.size());
        ASSERT_TRUE(SendBytes(fd, call.substr(0, cut)));
        ::close(fd);
        // The service sees the drop: the session it held ends.
        EXPECT_TRUE(testwait::Until([&] { return service.Statistics().ends_with(" 0"); }));
        EXPECT_NE(service.Statistics(), before);
        EXPECT_EQ(estimates(), 0u);
        EXPECT_EQ(journalled(), 0u);
    }

    // Trickled a few bytes at a time into the document and stopped there: another peer is served
    // meanwhile, and once the peer goes nothing is stored or journalled, and nothing is left beside
    // the company file.
    {
        const std::filesystem::path folder = std::filesystem::path(service.company).parent_path();
        const std::string name = std::filesystem::path(service.company).filename().string();
        const auto others = [&] {
            std::set<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (!entry.path().filename().string().starts_with(name)) names.insert(entry.path().filename().string());
            return names;
        };
        const std::set<std::string> before = others();
        fd = Session(service.socket, service.company, ticket);
        ASSERT_GE(fd, 0);
        const std::string call = Chunked(wire::PackCall(wire::kProcessRequest, {ticket, estimate}));
        const size_t into = call.find("<EstimateLineAdd>") + 20000;
        for (size_t at = 0; at < into; at += 997) ASSERT_TRUE(SendBytes(fd, call.substr(at, std::min<size_t>(997, into - at))));
        std::string other, reply, value, description;
        int32_t hr = -1;
        const int served = Session(service.socket, service.company, other);
        ASSERT_GE(served, 0);
        ASSERT_TRUE(wire::WriteCall(served, wire::kProcessRequest, {other, Doc(Query("Customer", "Ann Cole"))}) &&
                    wire::ReadFrame(served, reply) && wire::UnpackReply(reply, hr, value, description));
        EXPECT_EQ(hr, 0) << description;
        EXPECT_NE(value.find("<FullName>Ann Cole</FullName>"), std::string::npos) << value;
        ::close(served);
        ::close(fd);
        EXPECT_TRUE(testwait::Until([&] { return service.Statistics().ends_with(" 0"); }));
        EXPECT_EQ(estimates(), 0u);
        EXPECT_EQ(journalled(), 0u);
        EXPECT_EQ(others(), before);
    }

    // A chunk of nothing that says more follow is no frame: dropped too.
    fd = Session(service.socket, service.company, ticket);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendBytes(fd, std::string("\x00\x00\x00\x80", 4)));
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the service closes the connection";
    ::close(fd);

    // Whole, as the writer chunks it (the same bytes as the format's): carried out and journalled whole.
    fd = Session(service.socket, service.company, ticket);
    ASSERT_GE(fd, 0);
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::string written;
        std::thread reader([&] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(pair[1], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
        });
        EXPECT_TRUE(wire::WriteCall(pair[0], wire::kProcessRequest, {ticket, estimate}));
        ::close(pair[0]);
        reader.join();
        ::close(pair[1]);
        EXPECT_TRUE(written == Chunked(wire::PackCall(wire::kProcessRequest, {ticket, estimate})));
    }
    std::string reply, value, description;
    int32_t hr = -1;
    ASSERT_TRUE(wire::WriteCall(fd, wire::kProcessRequest, {ticket, estimate}));
    ASSERT_TRUE(wire::ReadFrame(fd, reply));
    ASSERT_TRUE(wire::UnpackReplyTaking(reply, hr, value, description));
    EXPECT_EQ(hr, 0) << description;
    EXPECT_NE(value.find("statusCode=\"0\""), std::string::npos);
    ::close(fd);
    const std::vector<std::string> dump = service.Dump(service.company);
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump.back(), "Estimate\t1001\t1200");
    std::vector<JournalRow> rows = CompanyFile::Open(service.company)->JournalRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.back().request == estimate);

    // The component sends to a peer that reads the start of the request and then stops reading,
    // the connection held: the call ends within the set wait (1 s), saying QuickBooks stopped answering.
    TempRegistry registry;
    {
        using namespace platform::registry;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD seconds = 1;
        ASSERT_EQ(RegSetValueEx(key, kAnswerIdleValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds),
                                sizeof seconds),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("QBXMLRP_LIBRARY") + "'").c_str()), 0);
    const std::string folder = service.Folder() + "/stalling";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/qbxmlrp.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    size_t taken = 0;
    std::thread stalling([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        std::string frame;
        for (const char* value : {"", "{TICKET}"})
            if (!wire::ReadFrame(peer, frame) || !wire::WriteReply(peer, 0, value, "")) return ::close(peer), void();
        // The first chunk of the request, then nothing more is read until the client goes.
        std::string start(4 + wire::kMaxChunk, '\0');
        for (ssize_t n; taken < start.size() && (n = ::recv(peer, start.data() + taken, start.size() - taken, 0)) > 0;)
            taken += static_cast<size_t>(n);
        pollfd p{peer, POLLRDHUP, 0};
        ::poll(&p, 1, 90000);
        ::close(peer);
    });
    ::setenv("TOLVANE_QBXMLRP_SOCKET", path.c_str(), 1);
    {
        platform::com::ComPtr<IRequestProcessor> processor;
        ASSERT_EQ(platform::com::CoCreateInstance(kRequestProcessorProgId, processor), S_OK);
        ASSERT_EQ(processor->OpenConnection("4991-85-", "Quillet"), S_OK);
        std::string held, response;
        ASSERT_EQ(processor->BeginSession(service.company, kFileModeDoNotCare, held), S_OK);
        EXPECT_EQ(held, "{TICKET}");
        const std::string large = estimate + std::string(24u << 20, ' ');
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(FAILED(processor->ProcessRequest(held, large, response)));
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 60);
        EXPECT_EQ(ErrorText(), std::string(kStoppedAnsweringText) +
                                   "nothing came for 1 second after the request was sent; QuickBooks may have "
                                   "carried it out.");
    }
    ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
    stalling.join();
    ::close(listener);
    EXPECT_EQ(taken, 4 + wire::kMaxChunk);
}

// The service reads and stores a large request in pieces as it comes, never holding it whole:
// while all but its last bytes have come, the service has grown by a small part of it (it grew
// by the request itself when the frame was read whole first). Nor is its answer, which echoes
// every line, held whole: over the whole call the peak grows by less than half the request (the
// read document's texts, a seventh of it here; it grew by more than the request when the answer
// was made whole).
TEST_F(ServiceTest, ALargeRequestAndItsAnswerAreHeldInPiecesByTheService)
{
    ASSERT_TRUE(service.Start());
    const auto statusKiB = [&](const char* field) {
        std::ifstream status("/proc/" + std::to_string(service.Pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with(field)) return std::stoll(line.substr(std::strlen(field)));
        return -1LL;
    };
    std::string ticket, reply, value, description;
    int32_t hr = -1;
    const int fd = Session(service.socket, service.company, ticket);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(wire::WriteCall(fd, wire::kProcessRequest, {ticket, Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name>"))}) &&
                wire::ReadFrame(fd, reply));
    const std::string estimate = WideNotesEstimate(1700);
    const std::string call = Chunked(wire::PackCall(wire::kProcessRequest, {ticket, estimate}));
    const long long before = statusKiB("VmRSS:");
    ASSERT_GT(before, 0);
    // All but the last 64 KiB: the service has read all of it but what the socket holds.
    const size_t held = 65536;
    ASSERT_TRUE(SendBytes(fd, call.substr(0, call.size() - held)));
    const long long arriving = statusKiB("VmRSS:") - before;
    ASSERT_TRUE(SendBytes(fd, call.substr(call.size() - held)));
    ASSERT_TRUE(wire::ReadFrame(fd, reply));
    ASSERT_TRUE(wire::UnpackReply(reply, hr, value, description));
    ::close(fd);
    EXPECT_EQ(hr, 0) << description;
    EXPECT_NE(value.find("statusCode=\"0\""), std::string::npos) << value.substr(0, 2000);
    EXPECT_GT(value.size(), estimate.size()) << "the answer echoes every line";
    const long long grew = statusKiB("VmHWM:") - before;
    const long long request = static_cast<long long>(estimate.size() / 1024);
    std::printf("request %lld KiB; the service grew by %lld KiB (%.2f x) while it came, its peak by %lld KiB "
                "(%.2f x)\n",
                request, arriving, static_cast<double>(arriving) / static_cast<double>(request), grew,
                static_cast<double>(grew) / static_cast<double>(request));
    // The sanitizer's allocator keeps freed memory a while, so its peak says nothing of copies.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
#else
    constexpr bool kSanitized = false;
#endif
    if (!kSanitized) {
        EXPECT_LT(arriving, request / 2);
        EXPECT_LT(grew, request / 2);
    }
    // Stored whole all the same, in the journal (with the answer sent) as in the estimate.
    size_t journalled = 0;
    for (const JournalRow& row : CompanyFile::Open(service.company)->JournalRows())
        journalled += row.request == estimate && row.response == value;
    EXPECT_EQ(journalled, 1u);
}

namespace {

// An answer with the values that tell when it was made (times, edit sequences, the time in ids) put
// out of the way, so that answers made a second apart compare.
std::string Timeless(std::string answer)
{
    for (const std::string tag : {"TimeCreated", "TimeModified", "EditSequence", "TxnID", "ListID", "TxnLineID"}) {
        const std::string open = "<" + tag + ">", close = "</" + tag + ">";
        std::string out;
        size_t at = 0;
        for (size_t from; (from = answer.find(open, at)) != std::string::npos;) {
            const size_t end = answer.find(close, from);
            if (end == std::string::npos) break;
            const size_t dash = answer.find('-', from);
            const size_t cut = dash < end && tag != "TimeCreated" && tag != "TimeModified" ? dash : from + open.size();
            out.append(answer, at, cut - at);
            out += '#';
            at = end;
        }
        out.append(answer, at);
        answer.swap(out);
    }
    return answer;
}

std::string SpoolText(Spool& spool)
{
    std::string text(spool.Size(), '\0');
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = spool.ReadAt(text.data() + at, text.size() - at, at);
        if (n == 0) break;
        at += n;
    }
    text.resize(at);
    return text;
}

} // namespace

// An answer made in a spool, with a large transaction's lines spilled as they are made, has the
// bytes of the answer made in memory, and the company file keeps the same transaction: small and
// large estimates, escaped texts, refusals before and after a large one, and queries that read the
// stored bodies back.
TEST_F(ServiceTest, AnAnswerMadeInASpoolIsTheAnswerMadeWhole)
{
    const std::string whole = service.company, spooled = service.company + ".spooled.qbw";
    service.MakeCompany(spooled);
    auto inMemory = CompanyFile::Open(whole);
    auto inSpool = CompanyFile::Open(spooled);
    const auto estimate = [](const std::string& ref, const std::string& customer, int lines, const std::string& desc) {
        std::string text = "<CustomerRef><FullName>" + customer + "</FullName></CustomerRef><TxnDate>2026-12-14</TxnDate>"
                           "<RefNumber>" + ref + "</RefNumber>";
        for (int i = 0; i < lines; ++i)
            text += "<EstimateLineAdd><ItemRef><FullName>Framing</FullName></ItemRef><Desc>" + desc + std::to_string(i) +
                    "</Desc><Quantity>" + std::to_string(i % 7 + 1) + "</Quantity><Rate>12.35</Rate></EstimateLineAdd>";
        return Rq("EstimateAdd", text);
    };
    // Characters that go out as seven bytes each, and the five that are escaped by name.
    std::string euros;
    for (int i = 0; i < 4000; ++i) euros += "&#8364;";
    const std::string escaped = "a &lt; b &amp;&amp; c &gt; d &quot;e&quot; &apos;f&apos; &#233;&#8364; ";
    const std::string stopping = kHead, continuing = kHead.substr(0, kHead.find("stopOnError")) + "continueOnError\">\r\n";
    struct Case {
        const char* what;
        std::string document;
    };
    const Case cases[] = {
        {"lists", Doc(kAccount + kService + Rq("CustomerAdd", "<Name>Ann &amp; Bo &lt;Cole&gt;</Name>"))},
        {"small estimate, escaped", Doc(estimate("1001", "Ann &amp; Bo &lt;Cole&gt;", 3, escaped))},
        {"large estimate", Doc(estimate("1002", "Ann &amp; Bo &lt;Cole&gt;", 150, euros))},
        {"large estimate, escaped, then a refusal that stops the rest",
         stopping + estimate("1003", "Ann &amp; Bo &lt;Cole&gt;", 90, euros + escaped) +
             estimate("1004", "Nobody", 2, "x") + estimate("1005", "Ann &amp; Bo &lt;Cole&gt;", 2, "y") + kTail},
        {"refusals around a large estimate, going on after them",
         continuing + estimate("1006", "Nobody", 60, euros) + estimate("1007", "Ann &amp; Bo &lt;Cole&gt;", 60, euros) +
             Rq("EstimateAdd", "<CustomerRef><FullName>Ann &amp; Bo &lt;Cole&gt;</FullName></CustomerRef>"
                               "<EstimateLineAdd><ItemRef><FullName>Nothing</FullName></ItemRef></EstimateLineAdd>") +
             kTail},
        {"the stored bodies read back",
         Doc("<EstimateQueryRq requestID=\"2\"><RefNumber>1002</RefNumber><RefNumber>1003</RefNumber>"
             "<RefNumber>1007</RefNumber><RefNumber>1001</RefNumber></EstimateQueryRq>")},
    };
    size_t largest = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        int32_t expectedStatus = -1, status = -2;
        inMemory->Transaction([&] { expectedStatus = HandleRequest(*inMemory, ParseRequest(c.document), expected); });
        Spool spool(spooled);
        inSpool->Transaction([&] { status = HandleRequest(*inSpool, ParseRequest(c.document), spool); });
        ASSERT_EQ(spool.Error(), 0);
        const std::string answer = SpoolText(spool);
        EXPECT_EQ(status, expectedStatus);
        ASSERT_EQ(answer.size(), expected.size());
        EXPECT_TRUE(Timeless(answer) == Timeless(expected)) << answer.substr(0, 3000) << "\n---\n" << expected.substr(0, 3000);
        largest = std::max(largest, answer.size());
    }
    // The large ones were spilled: their lines took several pieces.
    EXPECT_GT(largest, 4 * CompanyFile::kPieceBytes);
    EXPECT_EQ(inSpool->Dump(), inMemory->Dump());
    for (const char* ref : {"1002", "1003", "1007"}) {
        const auto made = inSpool->FindTxns("Estimate", ref), expected = inMemory->FindTxns("Estimate", ref);
        ASSERT_EQ(made.size(), 1u) << ref;
        ASSERT_EQ(expected.size(), 1u) << ref;
        EXPECT_TRUE(Timeless(made[0].body) == Timeless(expected[0].body)) << ref;
    }
}

// A peer that stops reading a large answer, then goes away, costs the service nothing but its own
// connection: the request is kept with its answer, and the next peer is served.
TEST_F(ServiceTest, APeerThatStopsReadingALargeAnswerLeavesTheServiceServing)
{
    ASSERT_TRUE(service.Start());
    std::string ticket, reply, value, description;
    int32_t hr = -1;
    const int fd = Session(service.socket, service.company, ticket);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(wire::WriteCall(fd, wire::kProcessRequest, {ticket, Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name>"))}) &&
                wire::ReadFrame(fd, reply));
    const std::string estimate = WideNotesEstimate(400);
    ASSERT_TRUE(wire::WriteCall(fd, wire::kProcessRequest, {ticket, estimate}));
    // The answer's first bytes, then no more read: the service waits on a full socket.
    char head[4096];
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::recv(fd, head + got, sizeof head - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    // Meanwhile another peer is served, and sees the estimate stored.
    std::string other;
    const int second = Session(service.socket, service.company, other);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(wire::WriteCall(second, wire::kProcessRequest,
                                {other, Doc("<EstimateQueryRq requestID=\"2\"><RefNumber>1001</RefNumber>"
                                            "</EstimateQueryRq>")}));
    ASSERT_TRUE(wire::ReadFrame(second, reply));
    ASSERT_TRUE(wire::UnpackReply(reply, hr, value, description));
    EXPECT_EQ(hr, 0) << description;
    EXPECT_NE(value.find("<RefNumber>1001</RefNumber>"), std::string::npos) << value.substr(0, 2000);
    ::close(second);
    // The first goes away inside the answer; the service lives on and serves a new peer.
    ::close(fd);
    const int third = Session(service.socket, service.company, other);
    ASSERT_GE(third, 0);
    ::close(third);
    int status = 0;
    EXPECT_EQ(::waitpid(service.Pid(), &status, WNOHANG), 0) << "the service ended";
    size_t kept = 0;
    for (const JournalRow& row : CompanyFile::Open(service.company)->JournalRows())
        kept += row.request == estimate && row.response.size() > estimate.size() && row.status == 0;
    EXPECT_EQ(kept, 1u);
}

// A company file whose disk has filled up is told as such, not as a missing or foreign file, and
// is whole again once there is room.
TEST_F(ServiceTest, ACompanyFileOnAFullDiskIsToldAsAFullDisk)
{
    TestSmallDisk disk(2048);
    if (!disk.Made()) SKIP_FOR_WANT_OF("the right to mount a small tmpfs (root)");
    const std::string file = disk.Path("Full.qbw"), filler = disk.Path("filler");
    service.MakeCompany(file);
    {
        std::FILE* out = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
        }
        std::fclose(out);
    }
    Peer peer(package);
    peer.Call(wire::kOpenConnection, {"4991-85-", "Quillet"});
    const Reply refused = peer.Call(wire::kBeginSession, {file, "2"});
    EXPECT_NE(refused.hr, 0);
    EXPECT_EQ(refused.description, kDiskFullText);

    ::unlink(filler.c_str());
    const Reply granted = peer.Call(wire::kBeginSession, {file, "2"});
    EXPECT_EQ(granted.hr, 0) << granted.description;
}

namespace {

void SetIdleSetting(DWORD type, const std::string& bytes)
{
    using namespace platform::registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, kAnswerIdleValue, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

std::string Dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// A peer on a socket of its own that grants a connection and a session, then answers each request
// as act says (the peer's socket, the client's thread).
class ScriptedPeer {
public:
    using Act = std::function<void(int peer)>;
    // readCall: the third call is read before act (else act reads it).
    ScriptedPeer(const std::string& folder, Act act, bool readCall = true) : m_act(std::move(act))
    {
        ::mkdir(folder.c_str(), 0700);
        path = folder + "/qbxmlrp.sock";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0)
            return;
        m_thread = std::thread([this, readCall] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0) return;
            std::string frame;
            for (const char* value : {"", "{TICKET}"})
                if (!wire::ReadFrame(peer, frame) || !wire::WriteReply(peer, 0, value, "")) return ::close(peer), void();
            if (!readCall || wire::ReadFrame(peer, frame)) m_act(peer);
            ::close(peer);
        });
    }
    ~ScriptedPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
    }
    std::string path;

private:
    Act m_act;
    int m_listener = -1;
    std::thread m_thread;
};

// Waits until the client lets go of the connection (at most 90 s).
void HoldUntilClosed(int peer)
{
    pollfd p{peer, POLLRDHUP, 0};
    ::poll(&p, 1, 90000);
}

} // namespace

// However the service spreads its answer, the wait has an end: a byte every 300 ms never renews a
// bound on the whole answer (its start bound and three idle times: 4 s with an idle time of 1 s),
// and a caller's cancel ends a wait at once. Either way the caller reads that the request may
// have been carried out.
TEST_F(ServiceTest, ATricklingAnswerOrACancelEndsTheWait)
{
    TempRegistry registry;
    SetIdleSetting(platform::registry::REG_DWORD, Dword(1));
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("QBXMLRP_LIBRARY") + "'").c_str()), 0);
    std::atomic<int> trickled{0};
    std::atomic<DWORD> client{0};
    struct Case {
        const char* what;
        ScriptedPeer::Act act;
        std::string told;
    } cases[] = {
        {"a byte every 300 ms",
         [&](int peer) {
             // A head that announces 10,000 bytes, then one byte at a time until the client goes
             // (or a minute has passed: a client without a bound then meets its idle time).
             const char head[4] = {0x10, 0x27, 0, 0};
             if (::send(peer, head, 4, MSG_NOSIGNAL) != 4) return;
             pollfd p{peer, POLLRDHUP, 0};
             while (trickled < 200 && ::poll(&p, 1, 300) == 0 && ::send(peer, "x", 1, MSG_NOSIGNAL) == 1) ++trickled;
             HoldUntilClosed(peer);
         },
         std::string(kStoppedAnsweringText) + "its answer did not end within # seconds after the request was sent; "
                                              "QuickBooks may have carried it out."},
        {"the caller cancels while the peer holds the answer",
         [&](int peer) {
             platform::com::CoCancelCall(client);
             HoldUntilClosed(peer);
         },
         std::string(kStoppedAnsweringText) + "the wait was cancelled after the request was sent; QuickBooks may "
                                              "have carried it out."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(service.Folder() + "/peer" + std::to_string(++n), c.act);
        ::setenv("TOLVANE_QBXMLRP_SOCKET", peer.path.c_str(), 1);
        ASSERT_EQ(platform::com::CoEnableCallCancellation(), S_OK);
        client = platform::com::GetCurrentThreadId();
        {
            platform::com::ComPtr<IRequestProcessor> processor;
            ASSERT_EQ(platform::com::CoCreateInstance(kRequestProcessorProgId, processor), S_OK);
            ASSERT_EQ(processor->OpenConnection("4991-85-", "Quillet"), S_OK);
            std::string ticket, response;
            ASSERT_EQ(processor->BeginSession(service.company, kFileModeDoNotCare, ticket), S_OK);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(FAILED(processor->ProcessRequest(ticket, Doc(kAccount), response)));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
            // The seconds waited, as measured (4 when the machine keeps up): told as a number.
            std::string text = ErrorText();
            if (const size_t at = c.told.find('#'); at != std::string::npos && text.size() > at) {
                const size_t digits = text.find_first_not_of("0123456789", at);
                EXPECT_GE(std::atoi(text.c_str() + at), 4);
                if (digits != std::string::npos && digits > at) text.replace(at, digits - at, "#");
            }
            EXPECT_EQ(text, c.told);
            // Once cancelled, nothing more goes out on this thread until it makes its calls
            // cancellable anew.
            if (n == 2) {
                EXPECT_EQ(platform::com::CoTestCancel(), platform::com::RPC_E_CALL_CANCELED);
                EXPECT_TRUE(FAILED(processor->OpenConnection("4991-85-", "Quillet")));
                EXPECT_EQ(ErrorText(), kCancelledText);
            }
        }
        EXPECT_EQ(platform::com::CoDisableCallCancellation(), S_OK);
        EXPECT_EQ(platform::com::CoTestCancel(), S_OK);
    }
    ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
    EXPECT_GE(trickled.load(), 3) << "the peer kept sending past the idle time";
}

// A service that takes the request a little at a time, often enough never to let the idle time
// pass, is left once writing the request has taken its whole bound: three idle times and 2 s per
// MiB (21 s for 6 MiB with an idle time of 3 s), while taking it all would take about 38 s.
TEST_F(ServiceTest, ARequestTakenALittleAtATimeEndsTheWait)
{
    TempRegistry registry;
    SetIdleSetting(platform::registry::REG_DWORD, Dword(3));
    ASSERT_EQ(std::system((std::string(TestEnv("REGCOMP")) + " /s '" + TestEnv("QBXMLRP_LIBRARY") + "'").c_str()), 0);
    std::atomic<size_t> taken{0};
    std::atomic<int> takes{0};
    ScriptedPeer peer(
        service.Folder() + "/slow-reader",
        [&](int fd) {
            // 32 KiB every 200 ms until the client goes (at most three minutes).
            std::string piece(32u << 10, '\0');
            pollfd p{fd, POLLRDHUP, 0};
            for (int i = 0; i < 900 && ::poll(&p, 1, 200) == 0; ++i)
                if (const ssize_t n = ::recv(fd, piece.data(), piece.size(), MSG_DONTWAIT); n > 0) {
                    taken += static_cast<size_t>(n);
                    ++takes;
                }
            HoldUntilClosed(fd);
        },
        false);
    ::setenv("TOLVANE_QBXMLRP_SOCKET", peer.path.c_str(), 1);
    const std::string large = Doc(kAccount) + std::string(6u << 20, ' ');
    {
        platform::com::ComPtr<IRequestProcessor> processor;
        ASSERT_EQ(platform::com::CoCreateInstance(kRequestProcessorProgId, processor), S_OK);
        ASSERT_EQ(processor->OpenConnection("4991-85-", "Quillet"), S_OK);
        std::string ticket, response;
        ASSERT_EQ(processor->BeginSession(service.company, kFileModeDoNotCare, ticket), S_OK);
        EXPECT_TRUE(FAILED(processor->ProcessRequest(ticket, large, response)));
        // The seconds the writing took, as measured: told as a number.
        std::string text = ErrorText();
        const std::string prefix = std::string(kStoppedAnsweringText) + "it did not take the request within ";
        if (text.starts_with(prefix)) {
            EXPECT_GE(std::atoi(text.c_str() + prefix.size()), 21);
            text.replace(prefix.size(), text.find(' ', prefix.size()) - prefix.size(), "#");
        }
        EXPECT_EQ(text, prefix + "# seconds after the request was sent; QuickBooks may have carried it out.");
    }
    ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
    EXPECT_GE(takes.load(), 15) << "the peer kept taking past the idle time";
    EXPECT_LT(taken.load(), large.size()) << "the request was not taken whole";
}

// An idle time outside 1 s to an hour, or not a number, is told and the default taken; the ones
// inside are taken as they are.
TEST(AnswerIdleSetting, ValuesOutsideTheRangeAreToldAndTheDefaultUsed)
{
    TempRegistry registry;
    EXPECT_EQ(AnswerIdleSeconds(), kDefaultAnswerIdleSeconds) << "no setting";
    const std::string told = "qbxmlrp: the setting AnswerIdleSeconds of HKEY_CURRENT_USER\\Software\\Tolvane\\QbXmlRP "
                             "is %, outside 1 to 3600 seconds; the default of 120 seconds is used\n";
    struct Case {
        DWORD type;
        std::string bytes;
        unsigned taken;
        const char* shown; // null: nothing told
    } cases[] = {
        {platform::registry::REG_DWORD, Dword(1), 1, nullptr},
        {platform::registry::REG_DWORD, Dword(3600), 3600, nullptr},
        {platform::registry::REG_DWORD, Dword(0xFFFFFFFFu), 120, "4294967295"},
        {platform::registry::REG_DWORD, Dword(0x7FFFFFFFu), 120, "2147483647"},
        {platform::registry::REG_DWORD, Dword(3601), 120, "3601"},
        {platform::registry::REG_DWORD, Dword(0), 120, "0"},
        {platform::registry::REG_SZ, std::string("abc", 4), 120, "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown ? c.shown : std::to_string(c.taken));
        SetIdleSetting(c.type, c.bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(AnswerIdleSeconds(), c.taken);
        EXPECT_EQ(AnswerIdleSeconds(), c.taken);
        std::string expected;
        if (c.shown) expected = told.substr(0, told.find('%')) + c.shown + told.substr(told.find('%') + 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected) << "told once";
    }
}

TEST_F(ServiceTest, TheFuzzSeedsAreDocumentsThePackageCarriesOut)
{
    Peer peer(package);
    std::string ticket = Begin(peer);
    Answer(peer, ticket, Doc(Rq("AccountAdd", "<Name>Income</Name><AccountType>Income</AccountType>")));
    Answer(peer, ticket, Doc(Rq("CustomerAdd", "<Name>Ann Cole</Name>")));
    Answer(peer, ticket, Doc(Rq("ItemServiceAdd", "<Name>Framing</Name><SalesOrPurchase><AccountRef><FullName>Income"
                                                  "</FullName></AccountRef></SalesOrPurchase>")));
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestEnv("FUZZ_SEEDS"))) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string answer = Answer(peer, ticket, text.str());
        EXPECT_NE(answer.find("statusCode=\"0\""), std::string::npos) << entry.path() << answer;
        EXPECT_EQ(answer.find("statusCode=\"3"), std::string::npos) << entry.path() << answer;
        ++seeds;
    }
    EXPECT_GE(seeds, 8);
}

} // namespace
