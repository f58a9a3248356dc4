// Customers and jobs, their add requests, and the customer store: the collection, its text and its
// readers. Finished documents are golden files (well-formedness is checked with the others in
// builder_tests.cpp).
#include "GoldenFiles.h"
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/TextSearch.h"
#include "jobcost/qbxmlkit/basGlobals.h"

#include <filesystem>
#include <functional>

using namespace qbxmlkit;

namespace {

// A "<CustomerRet>" block holding the eight required elements; extra goes before its end.
std::string CustomerRet(const std::string& listId, const std::string& name, const std::string& extra = {})
{
    // The name goes in twice and unescaped, so callers pass text that is already valid XML. The
    // order of the elements matters, because the reader moves forward through the block.
    return "<CustomerRet><ListID>" + listId + "</ListID><TimeCreated>2024-01-02T10:00:00</TimeCreated>"
           "<TimeModified>2024-01-03T11:00:00</TimeModified><EditSequence>1700000000</EditSequence>"
           "<Name>" + name + "</Name><FullName>" + name + "</FullName><IsActive>true</IsActive>"
           "<Sublevel>0</Sublevel>" + extra + "</CustomerRet>";
}

std::string CustomerAnswer(const std::string& requestId, const std::string& block)
{
    // The request id stands before the status code, and the block is inserted as it is, so tests
    // can pass damaged blocks too.
    return "<CustomerAddRs requestID=\"" + requestId + "\" statusCode=\"0\" statusSeverity=\"Info\">" + block +
           "</CustomerAddRs>";
}

std::string Response(const std::string& answers)
{
    // Takes several answers joined together, which lets a test put the wanted one behind others.
    return "<?xml version=\"1.0\" ?>\r\n<QBXML><QBXMLMsgsRs>" + answers + "</QBXMLMsgsRs></QBXML>";
}

// A store record as the builder writes it.
ComPtr<IQltCustomer> StoreRecord(const std::string& file, const std::string& first, const std::string& job)
{
    ComPtr<IQltCustomer> c = NewQltCustomer();
    c->NonQbFileName(file);
    c->FirstName(first);
    c->LastName("Smith");
    // City, state and postal code are set because reading a store record builds its one-line city
    // text from these three.
    c->BillAddress()->City("Springfield");
    c->BillAddress()->State("IL");
    c->BillAddress()->PostalCode("62701");
    c->NonQbJobName(job);
    return c;
}

std::string StoreText(std::initializer_list<ComPtr<IQltCustomer>> records)
{
    ComPtr<IQltCustomerCol> col = NewQltCustomerCol();
    // Records go in without a key, so two with the same file title can both be written. The tests
    // on duplicate keys depend on that.
    for (const auto& r : records) col->Add({}, r.Get());
    return col->BuildCustInfoXML();
}

} // namespace

TEST(QltCustomer, EverySetterTrimsChecksAndLimitsByItsRule)
{
    ComPtr<IQltCustomer> customer = NewQltCustomer();
    IQltCustomer* p = customer.Get();
// Expands to the first three members of a Row: the name as text, a setter and a getter. Both
// functions hold the plain pointer p, so the customer must outlive the table.
#define PROP(name) #name, [p](const std::string& v) { p->name(v); }, [p] { return p->name(); }
    // One line per property. With a limit of 0 or more the test makes up its own texts; with -1 it
    // uses the given, stored and refused columns, and a null refused text means that the property
    // has no value it rejects here.
    struct Row {
        const char* name;
        std::function<void(const std::string&)> set;
        std::function<std::string()> get;
        bool trimmed;
        int limit;        // text limit (0: none); -1: another check, shown by the columns after
        const char* given = nullptr;
        const char* stored = nullptr;
        const char* refused = nullptr;
        int32_t error = 0;
    } rows[] = {
        {PROP(ListID), true, -1, " 80000001-1 ", "80000001-1", nullptr, 0},
        {PROP(TimeCreated), true, -1, " 2024-01-02T10:00:00 ", "2024-01-02T10:00:00", nullptr, 0},
        {PROP(TimeModified), true, -1, " whatever ", "whatever", nullptr, 0},
        {PROP(EditSequence), true, -1, " 0012 ", "12", "x12", errTypeMismatch},
        {PROP(Name), true, 41},
        {PROP(FullName), true, 209},
        {PROP(IsActive), true, -1, " FALSE ", "false", "yes", TYPE_BOOL},
        {PROP(Sublevel), true, -1, " 4 ", "4", "5", TYPE_INT},
        {PROP(CompanyName), true, 41},
        {PROP(Salutation), true, 15},
        {PROP(FirstName), true, 25},
        {PROP(MiddleName), true, 5},
        {PROP(LastName), true, 25},
        {PROP(Suffix), true, 0},
        {PROP(PrintAs), true, 41},
        {PROP(Phone), true, 21},
        {PROP(Mobile), true, 21},
        {PROP(Pager), true, 21},
        {PROP(AltPhone), true, 21},
        {PROP(Fax), true, 21},
        {PROP(Email), true, 99},
        {PROP(Contact), true, 41},
        {PROP(AltContact), true, 41},
        {PROP(Balance), true, -1, " 12.5 ", "12.50", "twelve", TYPE_AMOUNT},
        {PROP(OpenBalance), true, -1, "-0.5", "-.50", "1,000", TYPE_AMOUNT},
        {PROP(OpenBalanceDate), true, -1, " 2024-02-29 ", "2024-02-29", "2024-13-01", TYPE_DATE},
        {PROP(TotalBalance), true, -1, "99999999.99", "99999999.99", "100000000", TYPE_AMOUNT},
        {PROP(ResaleNumber), true, 15},
        {PROP(AccountNumber), true, -1, "  A-1  ", "A-1", nullptr, 0},
        {PROP(CreditLimit), true, -1, "1000", "1000.00", "x", TYPE_AMOUNT},
        {PROP(JobStatus), true, -1, " inprogress ", "InProgress", "In Progress", JOB_STATUS},
        {PROP(JobStartDate), true, -1, "2024-04-01T00:00", "2024-04-01", "2024/04/01", TYPE_DATE},
        {PROP(JobProjectedEndDate), true, -1, "2024-05-01", "2024-05-01", "2023-02-30", TYPE_DATE},
        {PROP(JobEndDate), true, -1, "2024-06-01", "2024-06-01", "2024-06-32", TYPE_DATE},
        {PROP(JobDesc), false, 99},
        {PROP(Notes), false, -1, " line 1\r\nline 2 ", " line 1\r\nline 2 ", nullptr, 0},
        {PROP(IsStatementWithParent), true, -1, " 1 ", "true", "2", TYPE_BOOL},
        {PROP(DeliveryMethod), true, -1, " Email ", "Email", nullptr, 0},
    };
#undef PROP
    // Notices a row lost from or added to the table, which the loop itself could not.
    EXPECT_EQ(std::size(rows), 38u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.limit >= 0) {
            // A property without a limit is tried with 3000 characters to show that none applies.
            int limit = r.limit == 0 ? 3000 : r.limit;
            std::string fits(static_cast<size_t>(limit), 'x');
            r.set(fits);
            EXPECT_EQ(r.get(), fits);
            if (r.limit > 0) {
                // One character more than the limit: a Salutation of 15 is stored, one of 16 is
                // refused, and the getter still gives the first 15.
                std::string over(static_cast<size_t>(limit) + 1, 'y');
                Thrown t = Catch([&] { r.set(over); });
                EXPECT_EQ(t.number, TYPE_STRING);
                EXPECT_EQ(t.source, "QbXmlKit.basValidations.CheckSTRTYPE");
                EXPECT_EQ(r.get(), fits) << "the old value stays";
            }
            r.set("  v  ");
            // JobDesc is the one limited property in the table that keeps its blanks.
            EXPECT_EQ(r.get(), r.trimmed ? "v" : "  v  ");
        } else {
            r.set(r.given);
            // The stored text is the normalised one: 12.5 becomes 12.50, -0.5 becomes -.50, 0012
            // becomes 12, and a start date given with a time keeps just the date.
            EXPECT_EQ(r.get(), r.stored);
            if (r.refused) {
                Thrown t = Catch([&] { r.set(r.refused); });
                EXPECT_EQ(t.number, r.error) << r.refused;
                EXPECT_EQ(r.get(), r.stored) << "the old value stays";
            }
        }
        r.set("");
        // The empty text passes even the amount, date, boolean and status checks, so a property
        // can be cleared at any time.
        EXPECT_EQ(r.get(), "") << "empty is always accepted";
    }

    // The sequence must be numeric, but it is kept as text. These twenty digits would not fit into
    // a 64-bit integer either.
    customer->EditSequence("98765432109876543210");
    EXPECT_EQ(customer->EditSequence(), "98765432109876543210") << "beyond 32 bits, no overflow";
    // The request id is stored exactly as given, without the trimming that most properties apply,
    // so blanks in it would take part in the match with an answer.
    customer->RequestID(" 7 ");
    EXPECT_EQ(customer->RequestID(), " 7 ");
    Thrown t = Catch([&] { customer->Sublevel("5"); });
    EXPECT_EQ(t.source, "QbXmlKit.basValidations.CheckINTTYPE");
    EXPECT_EQ(Catch([&] { customer->JobStatus("In Progress"); }).source, "QbXmlKit.basValidations.CheckJobStatus");
}

TEST(QltCustomer, FileTitleCityStateZipAndTheUnescapedGetters)
{
    ComPtr<IQltCustomer> c = NewQltCustomer();
    // The rows run in order on one customer and build on each other. The title is what follows the
    // last slash or backslash, trimmed. A path that ends in a separator gives an empty title,
    // while a blank name leaves the title of the row before.
    struct {
        const char* fileName;
        const char* title;
    } titles[] = {{"C:\\Jobs\\2024\\House.est", "House.est"},
                  {"/home/est/Shed.est", "Shed.est"},
                  {"C:\\Jobs/mixed\\Barn .est ", "Barn .est"},
                  {"Garage.est", "Garage.est"},
                  {"C:\\Jobs\\", ""},
                  {"   ", ""},
                  {"Attic.est", "Attic.est"},
                  {"", "Attic.est"}};
    for (auto& row : titles) {
        c->NonQbFileName(row.fileName);
        EXPECT_EQ(c->NonQbFileName(), row.fileName) << "stored as given";
        EXPECT_EQ(c->NonQbFileTitle(), row.title) << row.fileName;
    }
    // Sets the title to empty first, so that the blank name after it can be seen to leave it
    // alone.
    c->NonQbFileName("C:\\x\\");
    c->NonQbFileName("  ");
    EXPECT_EQ(c->NonQbFileTitle(), "") << "a blank name leaves the title as it was";

    // A line with nothing but blanks and a comma is stored as empty. Any other line is kept as
    // given, including the trailing blanks left by a missing state and postal code.
    struct {
        const char* given;
        const char* stored;
    } lines[] = {{",", ""},
                 {"  ,  ", ""},
                 {"   ", ""},
                 {"Springfield,   ", "Springfield,   "},
                 {"Springfield, IL  62701", "Springfield, IL  62701"}};
    for (auto& row : lines) {
        c->NonQbCityStateZip(row.given);
        EXPECT_EQ(c->NonQbCityStateZip(), row.stored) << "'" << row.given << "'";
    }

    // The stored text keeps its entities; the unescaped getters resolve them when read. The
    // numeric reference 233 comes back as the single byte E9.
    c->CompanyName("Smith &amp; Sons &#233;");
    EXPECT_EQ(c->CompanyName_XmlUnEscaped(), "Smith & Sons \xE9");
    c->NonQbJobName("Kitchen &lt;2&gt;");
    EXPECT_EQ(c->NonQbJobName_XmlUnEscaped(), "Kitchen <2>");
    c->Notes("a note");
    EXPECT_EQ(c->Notes(), "a note");
}

TEST(QltCustomer, ParseRsFindsItsAnswerAndReadsEveryElementInOrder)
{
    const std::string full =
        "<CustomerRet><ListID>80-2</ListID><TimeCreated>t1</TimeCreated><TimeModified>t2</TimeModified>"
        "<EditSequence>4294967296</EditSequence><Name>Smith &amp; Sons</Name><FullName>Smith &amp; Sons</FullName>"
        "<IsActive>true</IsActive><ParentRef><ListID>80-1</ListID><FullName>Parent</FullName></ParentRef>"
        "<Sublevel>1</Sublevel><CompanyName>Co</CompanyName><Salutation>Mr</Salutation><FirstName>John</FirstName>"
        "<MiddleName>Q</MiddleName><LastName>Smith</LastName><Suffix>Jr</Suffix>"
        "<BillAddress><Addr1>1 Main</Addr1><Addr2>a2</Addr2><Addr3>a3</Addr3><City>Springfield</City>"
        "<State>IL</State><PostalCode>62701</PostalCode><Country>US</Country></BillAddress><PrintAs>JS</PrintAs>"
        "<Phone>555-1</Phone><Mobile>555-2</Mobile><Pager>555-3</Pager><AltPhone>555-4</AltPhone>"
        "<Fax>555-5</Fax><Email>j@x.test</Email><Contact>Jane</Contact><AltContact>Joe</AltContact>"
        "<CustomerTypeRef><ListID>3-1</ListID><FullName>Retail</FullName></CustomerTypeRef>"
        "<ShipAddress><Addr1>s1</Addr1><Addr2>s2</Addr2><Addr3>s3</Addr3><City>Decatur</City><State>IL</State>"
        "<PostalCode>62702</PostalCode><Country>US</Country></ShipAddress>"
        "<TermsRef><ListID>4-1</ListID><FullName>Net 30</FullName></TermsRef>"
        "<SalesRepRef><ListID>5-1</ListID><FullName>JQS</FullName></SalesRepRef><Balance>10</Balance><OpenBalance>1</OpenBalance>"
        "<OpenBalanceDate>2024-01-05</OpenBalanceDate><TotalBalance>11</TotalBalance>"
        "<SalesTaxCodeRef><ListID>6-1</ListID><FullName>Tax</FullName></SalesTaxCodeRef>"
        "<ItemSalesTaxRef><ListID>7-1</ListID><FullName>IL Tax</FullName></ItemSalesTaxRef><ResaleNumber>R-1</ResaleNumber>"
        "<AccountNumber>A-9</AccountNumber><CreditLimit>500</CreditLimit><JobStatus>Awarded</JobStatus>"
        "<JobStartDate>2024-02-01</JobStartDate><JobProjectedEndDate>2024-03-01</JobProjectedEndDate>"
        "<JobEndDate>2024-04-01</JobEndDate><JobDesc>Kitchen</JobDesc>"
        "<JobTypeRef><ListID>8-1</ListID><FullName>Remodel</FullName></JobTypeRef><Notes>n</Notes>"
        "<DeliveryMethod>Print</DeliveryMethod></CustomerRet>";
    // Answers carry every element a reference or an address has, as the accounting package writes
    // them; reading searches on to the end of the text, so a block must not lack one.
    const std::string text = Response(CustomerAnswer("1", CustomerRet("80-9", "Other")) + CustomerAnswer("2", full));

    ComPtr<IQltCustomer> c = NewQltCustomer();
    c->RequestID("2");
    // Positions are counted from 1 while find() counts from 0, hence the added 1: the result
    // points at the closing tag of the last element read.
    int32_t end = c->ParseRs(text);
    EXPECT_EQ(end, static_cast<int32_t>(text.find("</DeliveryMethod>") + 1)) << "the cursor after the last element";
    EXPECT_EQ(c->ListID(), "80-2") << "the answer of request 1 is skipped";
    EXPECT_EQ(c->EditSequence(), "4294967296");
    EXPECT_EQ(c->Name(), "Smith &amp; Sons") << "entities stay";
    EXPECT_EQ(c->Name_XmlUnEscaped(), "Smith & Sons");
    EXPECT_EQ(c->ParentRef()->ListID(), "80-1");
    EXPECT_EQ(c->ParentRef()->FullName(), "Parent");
    EXPECT_EQ(c->Sublevel(), "1");
    EXPECT_EQ(c->Suffix(), "Jr");
    EXPECT_EQ(c->BillAddress()->Addr1(), "1 Main");
    EXPECT_EQ(c->BillAddress()->City(), "Springfield");
    EXPECT_EQ(c->AltContact(), "Joe");
    EXPECT_EQ(c->CustomerTypeRef()->FullName(), "Retail");
    EXPECT_EQ(c->BillAddress()->Country(), "US");
    EXPECT_EQ(c->ShipAddress()->City(), "Decatur");
    EXPECT_EQ(c->ShipAddress()->PostalCode(), "62702");
    EXPECT_EQ(c->TermsRef()->FullName(), "Net 30");
    EXPECT_EQ(c->SalesRepRef()->FullName(), "JQS");
    EXPECT_EQ(c->Balance(), "10.00") << "read through the setters' checks";
    EXPECT_EQ(c->OpenBalanceDate(), "2024-01-05");
    EXPECT_EQ(c->SalesTaxCodeRef()->FullName(), "Tax");
    EXPECT_EQ(c->ItemSalesTaxRef()->FullName(), "IL Tax");
    EXPECT_EQ(c->CreditLimit(), "500.00");
    EXPECT_EQ(c->JobStatus(), "Awarded");
    EXPECT_EQ(c->JobDesc(), "Kitchen");
    EXPECT_EQ(c->JobTypeRef()->FullName(), "Remodel");
    EXPECT_EQ(c->Notes(), "n");
    EXPECT_EQ(c->DeliveryMethod(), "Print");

    // Without a request id the first answer is taken, here that of request 1.
    ComPtr<IQltCustomer> any = NewQltCustomer();
    any->ParseRs(text, -4);
    EXPECT_EQ(any->ListID(), "80-9") << "no RequestID: the first answer; a start below 1 counts as 1";

    ComPtr<IQltCustomer> none = NewQltCustomer();
    none->Name("kept");
    none->RequestID("9");
    // The search passes both answers without a match and stops at the closing quote of the last id
    // it compared. rfind gives the opening quote counted from 0, so adding 3 gives the closing
    // quote counted from 1.
    EXPECT_EQ(none->ParseRs(text), static_cast<int32_t>(text.rfind("\"2\"") + 3)) << "where the search ended";
    EXPECT_EQ(none->Name(), "kept");
    // With no answer in the text, the start position comes back unchanged, even one past the end
    // as in the last check, and the customer keeps its values.
    EXPECT_EQ(none->ParseRs("<QBXML>no answer</QBXML>"), 1);
    EXPECT_EQ(none->ParseRs("<QBXML>no answer</QBXML>", 5), 5);
    // Cleared so that any answer would match; the refusal that follows is then due to the missing
    // quote and not to a different id.
    none->RequestID("");
    EXPECT_EQ(none->ParseRs(Response("<CustomerAddRs requestID=\"2>" + CustomerRet("1", "Cut"))), 1)
        << "a requestID without its closing quote ends the search";
    EXPECT_EQ(none->Name(), "kept");
    EXPECT_EQ(none->ParseRs(text, static_cast<int32_t>(text.size()) + 50), static_cast<int32_t>(text.size()) + 50);
}

TEST(QltCustomer, ParseRsRequiresTheEightStarredElements)
{
    const char* required[] = {"ListID", "TimeCreated", "TimeModified", "EditSequence",
                              "Name",   "FullName",    "IsActive",     "Sublevel"};
    for (const char* element : required) {
        std::string block = CustomerRet("80-1", "Smith");
        std::string open = std::string("<") + element + ">";
        size_t from = block.find(open);
        // A closing tag is one character longer than its opening tag, so this lands just behind
        // the element. For Name the opening tag has 6 characters and the closing one 7.
        size_t to = block.find(std::string("</") + element + ">") + open.size() + 1;
        // Two damaged forms are made: one with the tags and nothing between them, one with the
        // element cut out altogether. Both must raise the same error with the same text.
        std::string emptied = block.substr(0, from) + open + "</" + element + ">" + block.substr(to);
        std::string missing = block.substr(0, from) + block.substr(to);
        for (const std::string& b : {emptied, missing}) {
            ComPtr<IQltCustomer> c = NewQltCustomer();
            Thrown t = Catch([&] { c->ParseRs(Response(CustomerAnswer("2", b))); });
            EXPECT_EQ(t.number, PARING) << element;
            EXPECT_EQ(t.description, std::string("The response returned a an empty '<CustomerRet><") + element +
                                         ">'.\r\nThis element is not allowed to be empty.");
        }
        // The empty form near the cursor counts as present.
        std::string emptyForm = block.substr(0, from) + "<" + element + " />" + block.substr(to);
        // A self-closing element is accepted where the pair of tags without content was refused,
        // so for these required elements the two spellings of an empty value are not
        // interchangeable.
        ComPtr<IQltCustomer> c = NewQltCustomer();
        EXPECT_FALSE(Catch([&] { c->ParseRs(Response(CustomerAnswer("2", emptyForm))); }).thrown) << element;
    }

    ComPtr<IQltCustomer> c = NewQltCustomer();
    c->CompanyName("old company");
    // 42 characters are one more than Name allows, so its setter raises an error in the middle of
    // the reading. ListID comes earlier in the block and CompanyName later, which shows that
    // nothing is rolled back and the customer is left half updated.
    const std::string badName = CustomerRet("80-3", std::string(42, 'n'), "<CompanyName>new</CompanyName>");
    EXPECT_EQ(Catch([&] { c->ParseRs(Response(CustomerAnswer("2", badName))); }).number, TYPE_STRING);
    EXPECT_EQ(c->ListID(), "80-3") << "fields before the refusal keep their new values";
    EXPECT_EQ(c->CompanyName(), "old company") << "later ones their old ones";
}

TEST(QltCustomer, AParentRefMissingFromItsBlockIsTakenFromALaterOne)
{
    // Neither block has a parent here, so the reference stays empty even though the search goes on
    // into the second block.
    const std::string text = Response(CustomerAnswer("2", CustomerRet("80-1", "First")) +
                                      CustomerAnswer("3", CustomerRet("80-2", "Second", "")));
    const std::string withParent =
        Response(CustomerAnswer("2", CustomerRet("80-1", "First")) +
                 CustomerAnswer("3", CustomerRet("80-2", "Second", "<ParentRef><FullName>Owner</FullName></ParentRef>")));
    ComPtr<IQltCustomer> c = NewQltCustomer();
    c->ParseRs(text);
    EXPECT_TRUE(c->ParentRef()->IsEmpty());
    // Searches run to the end of the answer, so the reference is filled from the later block, with
    // the first ListID and FullName that follow the cursor.
    c->ParseRs(withParent);
    EXPECT_FALSE(c->ParentRef()->IsEmpty());
    // The parent in the second block has no ListID. The one taken is that block's own, since the
    // search starts from the cursor in the first block and not from the reference's tag. A
    // customer can thus show a parent id that belongs to another record.
    EXPECT_EQ(c->ParentRef()->ListID(), "80-2");
}

TEST(QltCustomer, TheExactDump)
{
    // The dump of an empty reference; each name is followed by a line with a tab and then the
    // value. Member objects print through their own dumps, which are set into the customer's.
    const std::string ref = "OBJECT REFERENCE\r\nListID\r\n\t\r\nFullName\r\n\t";
    const std::string address = "ADDRESS:\r\nAddr1\r\n\t\r\nAddr2\r\n\t\r\nAddr3\r\n\t\r\nCity\r\n\t\r\nState\r\n\t"
                                "\r\nPostalCode\r\n\t\r\nCountry\r\n\t";
    // Each piece begins with a line end and has none after it, so pieces can be joined in any
    // number and the dump ends without an empty line.
    auto field = [](const char* name, const std::string& value = {}) { return std::string("\r\n") + name + "\r\n\t" + value; };
    // A member's dump is framed by its title and by the same title after a slash.
    auto member = [](const char* title, const std::string& dump) {
        return std::string("\r\n") + title + ":\r\n" + dump + "\r\n/" + title;
    };
    // The request id comes first and, unlike the fields after it, has no tab before its value.
    std::string expected = "CUSTOMER:\r\nRequestID\r\n2" + field("ListID") + field("TimeCreated") +
                           field("TimeModified") + field("EditSequence") + field("Name", "Smith &amp; Sons") +
                           field("FullName") + field("IsActive", "true") + member("PARENTREF", ref) +
                           field("Sublevel") + field("CompanyName") + field("Salutation") + field("FirstName") +
                           field("MiddleName") + field("LastName") + field("Suffix") + member("BILLADDRESS", address) +
                           field("PrintAs") + field("Phone") + field("Mobile") + field("Pager") + field("AltPhone") +
                           field("Fax") + field("Email") + field("Contact") + field("AltContact") +
                           member("CUSTOMERTYPEREF", ref) + member("SHIPADDRESS", address) + member("TERMSREF", ref) +
                           member("SALESREPREF", ref) + field("Balance") + field("OpenBalance") +
                           field("OpenBalanceDate") + field("TotalBalance") + member("SALESTAXCODEREF", ref) +
                           member("ITEMSALESTAXREF", ref) + field("ResaleNumber") + field("AccountNumber") +
                           field("CreditLimit") + field("JobStatus") + field("JobStartDate") +
                           field("JobProjectedEndDate") + field("JobEndDate") + field("JobDesc") +
                           member("JOBTYPEREF", ref) + field("Notes") + field("IsStatementWithParent", "true") +
                           field("DeliveryMethod");
    ComPtr<IQltCustomer> c = NewQltCustomer();
    c->RequestID("2");
    c->Name("Smith &amp; Sons");
    // The boolean setters bring different spellings to one form: 1 and TRUE both print as true.
    c->IsActive("1");
    c->IsStatementWithParent("TRUE");
    // The file and job names that the program keeps for itself are set here to show that they do
    // not appear in the expected dump.
    c->NonQbFileName("House.est");
    c->NonQbJobName("never printed");
    EXPECT_EQ(c->PrintOut(), expected);
}

TEST(QltCustomer, ClassInitializeAndTerminateFromOutside)
{
    ComPtr<IQltCustomer> c = NewQltCustomer();
    c->Name("Smith");
    c->Phone("555-0100");
    c->BillAddress()->City("Springfield");
    // A second reference to the address, so that it lives on when the customer lets go of its own.
    ComPtr<IQltAddress> heldAddress = c->BillAddress();
    ComPtr<IQltCustomerCol> col = c->QltCustomerCol();
    EXPECT_EQ(c->QltCustomerCol().Get(), col.Get()) << "created once, then kept";

    // Called from outside, this releases the member objects but leaves the plain fields. The
    // customer can still be called, yet whatever needs a member raises the object-not-set error.
    c->Class_Terminate();
    EXPECT_FALSE(c->BillAddress());
    EXPECT_EQ(heldAddress->City(), "Springfield") << "a member the caller holds stays usable";
    EXPECT_EQ(c->Name(), "Smith");
    EXPECT_EQ(Catch([&] { c->PrintOut(); }).number, errObjectNotSet);
    // Name is read before the first member, ParentRef, is reached, so the new name is already
    // stored when the error is raised.
    EXPECT_EQ(Catch([&] { c->ParseRs(Response(CustomerAnswer("2", CustomerRet("1", "x")))); }).number, errObjectNotSet);
    EXPECT_EQ(c->Name(), "x") << "what was read before the member stays";
    EXPECT_EQ(Catch([&] { c->ParseCustInfo(StoreText({StoreRecord("a.est", "A", "")})); }).number, errObjectNotSet);
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    EXPECT_EQ(Catch([&] { b->BuildAddCustomer(c.Get()); }).number, errObjectNotSet);
    // Terminating also dropped the collection, and the getter makes a new one on demand. The
    // caller's earlier collection is a different object from then on.
    EXPECT_NE(c->QltCustomerCol().Get(), col.Get()) << "read again: a new collection";

    // Makes the customer usable again with new, empty members. What the old members held is not
    // brought back, so a caller who needs it must keep a reference, as this test does with the
    // address.
    c->Class_Initialize();
    EXPECT_TRUE(c->BillAddress()->IsEmpty()) << "nine new empty members";
    EXPECT_EQ(c->Phone(), "555-0100") << "fields stay";
    EXPECT_FALSE(Catch([&] { c->PrintOut(); }).thrown);
    c->BillAddress(heldAddress.Get());
    EXPECT_EQ(c->BillAddress()->City(), "Springfield") << "a member set by reference is shared";
}

TEST(QltCustomer, ParseCustInfoReadsOneStoreRecord)
{
    ComPtr<IQltCustomer> onlyCity = NewQltCustomer();
    const std::string text = "<CustomerRet><NonQbFileName>a.est</NonQbFileName><BillAddress><City>Springfield</City>"
                             "</BillAddress><NonQbJobName>Deck</NonQbJobName></CustomerRet>";
    // As with ParseRs, the result is the position, counted from 1, of the closing tag of the last
    // element read.
    EXPECT_EQ(onlyCity->ParseCustInfo(text), static_cast<int32_t>(text.find("</NonQbJobName>") + 1));
    // The city line is put together from the address: city, comma and blank, state, two blanks,
    // code. With state and code empty, three blanks remain after the comma.
    EXPECT_EQ(onlyCity->NonQbCityStateZip(), "Springfield,   ");
    EXPECT_EQ(onlyCity->NonQbJobName(), "Deck");
    EXPECT_EQ(onlyCity->NonQbFileTitle(), "a.est");
    // The record's opening tag is at position 1, so a start at 2 misses it. The result is 0 and
    // the values of the earlier reading stay.
    EXPECT_EQ(onlyCity->ParseCustInfo(text, 2), 0) << "no record after the start";
    EXPECT_EQ(onlyCity->NonQbJobName(), "Deck");

    ComPtr<IQltCustomer> empty = NewQltCustomer();
    // Apart from the file name, a store record may lack its elements. The file name may be empty
    // but must be there; without it the reading raises the parsing error.
    empty->ParseCustInfo("<CustomerRet><NonQbFileName /></CustomerRet>");
    EXPECT_EQ(empty->NonQbCityStateZip(), "") << "no city, state or code";
    EXPECT_EQ(Catch([&] { empty->ParseCustInfo("<CustomerRet><FirstName>A</FirstName></CustomerRet>"); }).number,
              PARING);
}

TEST(CustomerRequests, AddRequestsMatchTheirGoldenFiles)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    ComPtr<IQltCustomer> full = NewQltCustomer();
    // Values are given as plain text and escaped by the builder. An already escaped name would be
    // escaped a second time.
    full->Name("Smith & Sons");
    full->IsActive("true");
    full->ParentRef()->FullName("Parent Co");
    full->CompanyName("Smith & Sons <Builders>");
    full->Salutation("Mr.");
    full->FirstName("John");
    full->MiddleName("Q");
    full->LastName("O'Brien");
    ComPtr<IQltAddress> bill = full->BillAddress();
    bill->Addr1("1 Main St");
    bill->Addr2("Suite 2");
    bill->Addr3("Bldg 3");
    bill->City("Springfield");
    bill->State("IL");
    bill->PostalCode("62701");
    bill->Country("USA");
    full->ShipAddress()->CopyAddress(bill.Get());
    full->ShipAddress()->Addr1("9 Dock Rd");
    full->Phone("555-0100");
    full->AltPhone("555-0101");
    full->Email("john@example.test");
    full->Contact("Jane");
    full->AltContact("Joe");
    full->CustomerTypeRef()->ListID("80000003-1");
    // When a reference has both parts, the id is the one sent; the name serves only when there is
    // no id.
    full->CustomerTypeRef()->FullName("ignored when ListID is set");
    full->SalesRepRef()->FullName("JQS");
    full->Balance("1234.5");
    full->SalesTaxCodeRef()->FullName("Tax");
    full->ItemSalesTaxRef()->FullName("IL Sales Tax");
    full->ResaleNumber("R-100");
    full->AccountNumber("A-200");
    full->CreditLimit("5000");
    full->JobStatus("pending");
    full->JobStartDate("2024-03-01");
    full->JobProjectedEndDate("2024-04-01");
    full->JobEndDate("2024-05-01");
    full->JobDesc("Kitchen remodel, caf\xE9 style");
    full->JobTypeRef()->FullName("Remodel");
    // These two are properties of a customer but not part of an add request, so they must not turn
    // up in the golden file.
    full->Suffix("never sent");
    full->Notes("never sent");
    b->BuildAddCustomer(full.Get());
    ExpectGolden("add_customer_full", b->XML());
    // Building a request writes its id back into the customer, which is how a later ParseRs finds
    // the matching answer.
    EXPECT_EQ(full->RequestID(), "2");
    EXPECT_NE(b->XML().find("<Name>Smith &amp; Sons</Name>"), std::string::npos) << "escaped once";
    std::string customerText = b->XML();
    // The customer is not changed by being sent, and the second build starts the document over, so
    // the text, including the request id, is the same.
    b->BuildAddJob(full.Get());
    EXPECT_EQ(b->XML(), customerText) << "a job is the same document";

    // A customer without any values still yields a document and gets its request id. The builder
    // does not insist on a name, unlike the queries, which write nothing for an empty one.
    ComPtr<IQltCustomer> bare = NewQltCustomer();
    b->BuildAddCustomer(bare.Get());
    ExpectGolden("add_customer_empty_name", b->XML());
    EXPECT_EQ(bare->RequestID(), "2");

    ComPtr<IQltCustomer> job = NewQltCustomer();
    job->Name("Kitchen");
    job->IsActive("true");
    job->ParentRef()->FullName("Smith, John");
    job->JobStatus("Pending");
    b->BuildAddJob(job.Get());
    ExpectGolden("add_job_parent", b->XML());
    // The position counts and not just the presence: the parent reference has to follow directly
    // after IsActive.
    EXPECT_NE(b->XML().find("<IsActive>true</IsActive>\r\n\t\t\t\t<ParentRef>\r\n\t\t\t\t\t<FullName>Smith, John"
                            "</FullName>\r\n"),
              std::string::npos);

    ComPtr<IQltCustomer> ship = NewQltCustomer();
    ship->Name("Postal");
    // A single part is enough for the address to be written, even when it is not the first one.
    ship->ShipAddress()->PostalCode("62701");
    b->BuildAddCustomer(ship.Get());
    ExpectGolden("add_customer_ship_postal", b->XML());

    std::string kept = b->XML();
    // The null customer is refused before the document is started over, so the previous text
    // survives.
    EXPECT_EQ(Catch([&] { b->BuildAddCustomer(nullptr); }).number, errObjectNotSet);
    EXPECT_EQ(b->XML(), kept);
}

TEST(CustomerStore, TheStoreTextAndItsGoldenFiles)
{
    ComPtr<IQltCustomerCol> none = NewQltCustomerCol();
    std::string empty = none->BuildCustInfoXML();
    ExpectGolden("store_empty", empty);
    // The store is written as if it were a successful answer to a customer query; an empty one has
    // the same frame with nothing in it.
    EXPECT_NE(empty.find("\t\t<CustomerQueryRs requestID=\"2\" statusCode=\"0\" statusSeverity=\"INFO\" "
                         "statusMessage=\"Status OK\">\r\n\t\t</CustomerQueryRs>\r\n\t</QBXMLMsgsRs>\r\n</QBXML>"),
              std::string::npos);
    // Nothing of the request frame that the builder normally writes may remain in the store's
    // text.
    EXPECT_EQ(empty.find("QBXMLMsgsRq"), std::string::npos);
    EXPECT_EQ(empty.find("onError"), std::string::npos);
    // The result says whether a record was added, so a well-formed but empty store gives false
    // just as an unreadable one does.
    EXPECT_FALSE(NewQltCustomerCol()->ParseCustInfoUnEscaped(empty));

    ComPtr<IQltCustomer> first = StoreRecord("C:\\Jobs\\House.est", "John", "Kitchen");
    first->CompanyName("/QBXMLMsgsRq & Co");
    first->MiddleName("Q");
    // This record has only a file name, so it shows how the elements without a value are written.
    ComPtr<IQltCustomer> second = NewQltCustomer();
    second->NonQbFileName("Shed.est");
    std::string two = StoreText({first, second});
    ExpectGolden("store_two_customers", two);
    EXPECT_NE(two.find("<CompanyName>/QBXMLMsgsRq &amp; Co</CompanyName>"), std::string::npos)
        << "a value holding the closing tag's text survives";
    EXPECT_NE(two.find("\t\t\t\t<MiddleName />\r\n"), std::string::npos) << "every element, empty or not";
    EXPECT_EQ(two.substr(two.size() - 8), "</QBXML>") << "no line end after the last line";
}

// A store keeps a record per estimate ever sent, most of their elements empty. Reading it passes
// over the text a bounded number of times, however many records it holds (a reading that looks
// for each empty element's filled form on through the rest of the text scans it once a record).
TEST(CustomerStore, ALargeStoreIsReadWithTheTextScannedAFewTimes)
{
    ComPtr<IQltCustomerCol> col = NewQltCustomerCol();
    const int32_t records = 2000;
    for (int32_t i = 0; i < records; ++i) col->Add({}, StoreRecord("Job" + std::to_string(i) + ".est", "Ann", "Roof").Get());
    const std::string text = col->BuildCustInfoXML();
    // Makes sure that the text has the self-closing elements whose reading is being measured;
    // without them the limit below would say little.
    ASSERT_NE(text.find("<Addr2 />"), std::string::npos);
    // The counter is shared, and building the store may have added to it, so it is reset just
    // before the reading.
    detail::ResetScannedCharacters();
    ComPtr<IQltCustomerCol> read = NewQltCustomerCol();
    ASSERT_TRUE(read->ParseCustInfoUnEscaped(text, 0));
    const uint64_t scanned = detail::ScannedCharacters();
    EXPECT_EQ(read->Count(), records);
    EXPECT_EQ(read->Item(std::string("job1999.estKEY"))->FirstName(), "Ann");
    // Eight lengths of the text are allowed. Looking on to the end once for each of 2000 records
    // would cost about half the text each time, near 1000 lengths in all, so the limit separates
    // the two ways clearly.
    EXPECT_LT(scanned, 8 * text.size()) << "scanned " << scanned << " characters of a " << text.size() << "-byte text";
}

TEST(CustomerStore, ARoundTripKeepsEveryCharacter)
{
    // The job name contains what looks like a character reference but is meant literally. It
    // survives only if writing escapes its ampersand and reading resolves exactly one level.
    ComPtr<IQltCustomer> odd = StoreRecord("C:\\Est\\Caf\xE9 & <Bar>.est", "Ren\xE9", "Lot &#65; 'A'");
    odd->LastName("O'Brien");
    odd->BillAddress()->Addr2("\"Rear\" door");
    odd->CompanyName("Smith & Sons <Ltd>");
    odd->BillAddress()->Addr1("&amp; literal");
    odd->BillAddress()->Country("\xC9ire");
    std::string text = StoreText({odd, StoreRecord("Shed.est", "Ann", "Roof")});
    // A byte above 127 is written as a numeric reference, so the accented letter does not depend
    // on how the file's encoding is understood.
    EXPECT_NE(text.find("Ren&#233;"), std::string::npos);
    EXPECT_NE(text.find("Lot &amp;#65; &apos;A&apos;"), std::string::npos);

    ComPtr<IQltCustomerCol> read = NewQltCustomerCol();
    ASSERT_TRUE(read->ParseCustInfoUnEscaped(text, 0));
    ASSERT_EQ(read->Count(), 2);
    // The key is the file title followed by KEY, without the folder and without regard to case.
    ComPtr<IQltCustomer> back = read->Item(std::string("caf\xE9 & <bar>.estKEY"));
    EXPECT_EQ(back->NonQbFileName(), "C:\\Est\\Caf\xE9 & <Bar>.est");
    EXPECT_EQ(back->NonQbFileTitle(), "Caf\xE9 & <Bar>.est");
    EXPECT_EQ(back->FirstName(), "Ren\xE9");
    EXPECT_EQ(back->LastName(), "O'Brien");
    EXPECT_EQ(back->BillAddress()->Addr2(), "\"Rear\" door");
    EXPECT_EQ(back->CompanyName(), "Smith & Sons <Ltd>");
    EXPECT_EQ(back->NonQbJobName(), "Lot &#65; 'A'") << "a literal reference survives";
    EXPECT_EQ(back->BillAddress()->Addr1(), "&amp; literal");
    EXPECT_EQ(back->BillAddress()->Country(), "\xC9ire");
    // The city line is not an element of the store; it is rebuilt from the address on reading.
    EXPECT_EQ(back->NonQbCityStateZip(), "Springfield, IL  62701");
    EXPECT_EQ(read->Item(2)->NonQbFileTitle(), "Shed.est");
    EXPECT_EQ(read->BuildCustInfoXML(), text) << "written back byte for byte";

    // The other reader leaves entities in the fields, the file title included. The key is made
    // from the resolved title all the same, so a lookup works alike after either reader.
    ComPtr<IQltCustomerCol> kept = NewQltCustomerCol();
    ASSERT_TRUE(kept->ParseCustInfo(text));
    ComPtr<IQltCustomer> raw = kept->Item(1);
    EXPECT_EQ(raw->CompanyName(), "Smith &amp; Sons &lt;Ltd&gt;") << "ParseCustInfo keeps the entities";
    EXPECT_EQ(raw->FirstName(), "Ren&#233;");
    EXPECT_EQ(raw->NonQbFileTitle(), "Caf&#233; &amp; &lt;Bar&gt;.est");
    EXPECT_NO_THROW(kept->Item(std::string("Caf\xE9 & <Bar>.estKEY"))) << "keyed by the plain title";

    // An entity counts towards the limit when the entities are kept, not when they are resolved.
    ComPtr<IQltCustomer> tight = StoreRecord("tight.est", "A", "");
    // 37 letters and an ampersand are 38 characters, within the 41 allowed for a company name.
    // Escaped, the ampersand takes 5, which makes 42, so the reader that keeps entities refuses
    // the record and, having no other, returns false.
    tight->CompanyName(std::string(37, 'c') + "&");
    std::string tightText = StoreText({tight});
    EXPECT_FALSE(NewQltCustomerCol()->ParseCustInfo(tightText));
    ComPtr<IQltCustomerCol> plain = NewQltCustomerCol();
    EXPECT_TRUE(plain->ParseCustInfoUnEscaped(tightText));
    EXPECT_EQ(plain->Item(1)->CompanyName(), std::string(37, 'c') + "&");
}

// A request leaves out bytes that stand for no Windows-1252 character; the store is the program's own
// file and keeps them, so no value changes and no two names become one.
TEST(CustomerStore, BytesWithoutACharacterAreKeptInTheStore)
{
    TempFolder folder;
    // Points the program's folder at a temporary one, where a trace of left-out bytes would be
    // written. Its absence at the end is part of the test.
    GlobalAppPath(folder.Path());
    ComPtr<IQltCustomer> odd = StoreRecord("House.e\x81\x8D\x8F\x90\x9Dst", "Ann", "Roof");
    odd->BillAddress()->PostalCode("\x81 62701");
    // Without the five odd bytes the first title would equal the second apart from case, and both
    // would get the same key. The count of 2 below shows that the bytes took part in the key.
    std::string text = StoreText({odd, StoreRecord("HOUSE.EST", "Bo", "Shed")});
    EXPECT_NE(text.find("House.e&#129;&#141;&#143;&#144;&#157;st"), std::string::npos);

    ComPtr<IQltCustomerCol> read = NewQltCustomerCol();
    ASSERT_TRUE(read->ParseCustInfoUnEscaped(text, 0));
    ASSERT_EQ(read->Count(), 2) << "two names that differ only by those bytes stay two";
    EXPECT_EQ(read->Item(1)->NonQbFileName(), "House.e\x81\x8D\x8F\x90\x9Dst");
    EXPECT_EQ(read->Item(1)->BillAddress()->PostalCode(), "\x81 62701");
    EXPECT_EQ(read->BuildCustInfoXML(), text);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/Logs/qbXML-Trace.txt")) << "nothing was left out";

    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    EXPECT_EQ(XMLEscape("a\x81" "b"), "ab") << "outside the store the byte is still left out";
    // The folder is a global setting, so it is put back before other tests run.
    GlobalAppPath(std::string());
}

TEST(CustomerStore, AFirstRecordWithoutAFileNameReadsBack)
{
    std::string text = StoreText({StoreRecord("", "Nameless", "1"), StoreRecord("b.est", "Named", "2")});
    ASSERT_GT(text.find("<NonQbFileName />"), 100u) << "beyond the empty form's window from the start";
    ComPtr<IQltCustomerCol> col = NewQltCustomerCol();
    EXPECT_TRUE(col->ParseCustInfoUnEscaped(text));
    ASSERT_EQ(col->Count(), 2);
    // An empty title leaves just the suffix as the key, so a store can hold one such record at
    // most.
    EXPECT_EQ(col->Item(std::string("KEY"))->FirstName(), "Nameless");
    EXPECT_EQ(col->BuildCustInfoXML(), text);
}

TEST(CustomerStore, EscapedTagsInAValueNeverBecomeRecords)
{
    ComPtr<IQltCustomer> sly =
        StoreRecord("a.est", "A", "</NonQbJobName></CustomerRet><CustomerRet><NonQbFileName>evil.est</NonQbFileName>");
    // Writing turns the angle brackets of the value into entities. The reader looks for literal
    // tags and so sees a single record; the brackets come back only when the field's value is
    // resolved.
    std::string text = StoreText({sly});
    ComPtr<IQltCustomerCol> read = NewQltCustomerCol();
    EXPECT_TRUE(read->ParseCustInfoUnEscaped(text));
    ASSERT_EQ(read->Count(), 1);
    EXPECT_EQ(read->Item(1)->NonQbJobName(), sly->NonQbJobName());
}

TEST(CustomerStore, KeysDuplicatesAndStartPositions)
{
    // Two houses in different folders have titles that differ only in case, which makes one key
    // for both.
    std::string text = StoreText({StoreRecord("C:\\A\\House.est", "First", "1"),
                                  StoreRecord("D:\\B\\HOUSE.EST", "Second", "2"), StoreRecord("", "Nameless", "3")});
    ComPtr<IQltCustomerCol> col = NewQltCustomerCol();
    EXPECT_TRUE(col->ParseCustInfoUnEscaped(text));
    ASSERT_EQ(col->Count(), 2) << "one key for both houses";
    EXPECT_EQ(col->Item(std::string("house.estKEY"))->FirstName(), "First") << "the first is kept";
    EXPECT_EQ(col->Item(std::string("KEY"))->FirstName(), "Nameless") << "an empty file name keys as KEY";
    // A direct Add with a key in use raises an error, whereas the readers pass over such a record
    // quietly and go on with the next.
    EXPECT_EQ(Catch([&] { col->Add("HOUSE.ESTKEY"); }).number, errDuplicateKey);
    EXPECT_EQ(col->Count(), 2);

    // All three records are met again, none can be added, and so the result is false although the
    // text is good. A caller cannot take false to mean a damaged store.
    EXPECT_FALSE(col->ParseCustInfoUnEscaped(text)) << "reading adds to what is held; every key is taken";
    // The last opening tag is found counting from 0; adding 2 gives the position after its first
    // character counting from 1, so the search for a record begins too late to find it.
    int32_t afterLast = static_cast<int32_t>(text.rfind("<CustomerRet>") + 2);
    ComPtr<IQltCustomerCol> late = NewQltCustomerCol();
    EXPECT_FALSE(late->ParseCustInfoUnEscaped(text, afterLast));
    EXPECT_EQ(late->Count(), 0);
    ComPtr<IQltCustomerCol> fromSecond = NewQltCustomerCol();
    // Starts inside the first record, just before its closing tag. The rest of that record is
    // passed over and reading begins with the next opening tag.
    EXPECT_TRUE(fromSecond->ParseCustInfo(text, static_cast<int32_t>(text.find("</CustomerRet>"))));
    EXPECT_EQ(fromSecond->Item(1)->FirstName(), "Second");

    // An older store, whose document type names no system identifier, reads alike.
    std::string older = text;
    // The replaced part is 12 characters long: the blank, two quotes and the nine characters of
    // the name.
    older.replace(older.find(" \"qbxml.dtd\""), 12, "");
    ComPtr<IQltCustomerCol> old = NewQltCustomerCol();
    EXPECT_TRUE(old->ParseCustInfoUnEscaped(older));
    EXPECT_EQ(old->Count(), 2);
}

TEST(CustomerStore, AnUnreadableRecordIsSkippedAndTheRestRead)
{
    std::string good1 = StoreText({StoreRecord("one.est", "One", "")});
    // One character more than the 25 that a first name may have, so the setter refuses it during
    // reading.
    std::string longFirst(26, 'f');
    // The store's writer refuses nothing, so the bad values are put into the text directly.
    auto withFirstName = [&](const std::string& text, const std::string& from, const std::string& to) {
        std::string t = text;
        // Replaces the first match only. The searched text includes the angle brackets around the
        // name, so it hits the element's content and not the file name, which is similar.
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    std::string three = StoreText({StoreRecord("one.est", "One", ""), StoreRecord("two.est", "Two", ""),
                                   StoreRecord("three.est", "Three", "")});

    ComPtr<IQltCustomerCol> col = NewQltCustomerCol();
    EXPECT_TRUE(col->ParseCustInfoUnEscaped(withFirstName(three, ">One<", ">" + longFirst + "<")));
    ASSERT_EQ(col->Count(), 2) << "a bad first record no longer drops the store";
    // The unreadable record leaves no gap: the ones after it move up, so positions in the
    // collection do not match positions in the text.
    EXPECT_EQ(col->Item(1)->FirstName(), "Two");
    EXPECT_EQ(col->Item(2)->FirstName(), "Three");

    ComPtr<IQltCustomerCol> middle = NewQltCustomerCol();
    EXPECT_TRUE(middle->ParseCustInfo(withFirstName(three, ">Two<", ">" + longFirst + "<")));
    ASSERT_EQ(middle->Count(), 2) << "nor does a bad later one reach the caller";
    EXPECT_EQ(middle->Item(2)->FirstName(), "Three");

    ComPtr<IQltCustomerCol> badEntity = NewQltCustomerCol();
    // A numeric reference without digits. Only the reader that resolves entities has to decode it,
    // so that is the one used here.
    EXPECT_TRUE(badEntity->ParseCustInfoUnEscaped(withFirstName(three, ">Two<", ">&#;<")));
    EXPECT_EQ(badEntity->Count(), 2) << "a reference that cannot be decoded makes its record unreadable";

    ComPtr<IQltCustomerCol> onlyBad = NewQltCustomerCol();
    EXPECT_FALSE(onlyBad->ParseCustInfoUnEscaped(withFirstName(good1, ">One<", ">" + longFirst + "<")));
    EXPECT_EQ(onlyBad->Count(), 0);
    std::string noFileName = good1;
    // Only the opening tag, 15 characters long, is replaced. The stray closing tag is not taken
    // for an element, and a record without its file name is not added.
    noFileName.replace(noFileName.find("<NonQbFileName>"), 15, "<Other>");
    EXPECT_FALSE(onlyBad->ParseCustInfoUnEscaped(noFileName)) << "no NonQbFileName anywhere";
}

TEST(CustomerStore, ATextCutOffInsideARecordEndsCleanly)
{
    std::string text = StoreText({StoreRecord("one.est", "One", "Deck"), StoreRecord("two.est", "Two", "Roof")});
    // The search starts from the end of the first record, so this is where the second begins.
    size_t second = text.find("<CustomerRet>", text.find("</CustomerRet>"));
    // Tries each length from the first record alone up to the whole text. The first record is
    // complete in all of them, so every reading must succeed without raising an error; whether the
    // second counts depends on where the cut falls.
    for (size_t cut = second; cut <= text.size(); ++cut) {
        ComPtr<IQltCustomerCol> col = NewQltCustomerCol();
        bool added = false;
        EXPECT_FALSE(Catch([&] { added = col->ParseCustInfoUnEscaped(text.substr(0, cut)); }).thrown) << cut;
        EXPECT_TRUE(added) << cut;
        EXPECT_GE(col->Count(), 1) << cut;
    }
    // Cut inside the last record's job name: that record is not added.
    std::string cutJob = text.substr(0, text.rfind("Roof") + 2);
    ComPtr<IQltCustomerCol> col = NewQltCustomerCol();
    EXPECT_TRUE(col->ParseCustInfoUnEscaped(cutJob));
    // The cut leaves two letters of the job name and no closing tag. The elements before it are
    // complete, yet the whole record is dropped rather than added with a shortened value.
    EXPECT_EQ(col->Count(), 1);
}

TEST(CustomerStore, TheCollectionHoldsTheCallersRecordsInOrder)
{
    ComPtr<IQltCustomerCol> col = NewQltCustomerCol();
    ComPtr<IQltCustomer> mine = NewQltCustomer();
    // Add gives back the object it was handed, so later changes through either reference are seen
    // by both.
    EXPECT_EQ(col->Add("House.estKEY", mine.Get()).Get(), mine.Get()) << "the caller's object, not a copy";
    // Called without a record, Add creates an empty one and returns it for the caller to fill in.
    ComPtr<IQltCustomer> fresh = col->Add();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.Get(), mine.Get());
    EXPECT_EQ(col->Count(), 2);
    // Positions count from 1, and a 16-bit variant serves as an index as well as a plain integer
    // does.
    EXPECT_EQ(col->Item(VARIANT::I2(2)).Get(), fresh.Get());
    // The two failures have different numbers: a position outside the collection is a subscript
    // error, an unknown key an invalid call. Callers that test for a missing key must look for the
    // second.
    EXPECT_EQ(Catch([&] { col->Item(3); }).number, errSubscriptOutOfRange);
    EXPECT_EQ(Catch([&] { col->Item(std::string("Shed.estKEY")); }).number, errInvalidProcedureCall);

    ComPtr<IUnknown> unknown = col->NewEnum();
    ComPtr<platform::com::IEnumVARIANT> e;
    // The collection hands out its enumerator as a plain IUnknown, so the wanted interface has to
    // be asked for first.
    ASSERT_EQ(unknown.As(e), S_OK);
    VARIANT items[3];
    ULONG fetched = 0;
    // Three items are asked for and two are there. S_FALSE with a count of 2 is the normal end of
    // an enumeration and not an error.
    EXPECT_EQ(e->Next(3, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    // Compared as IUnknown pointers, which is how COM decides whether two references mean the same
    // object.
    EXPECT_EQ(items[0].punkVal.Get(), static_cast<IUnknown*>(mine.Get()));

    // Removing by key ignores case as well. The record that is left moves from position 2 to
    // position 1, where the removal by number below finds it.
    col->Remove(VARIANT::Bstr("house.ESTKEY"));
    EXPECT_EQ(col->Count(), 1);
    // The collection gives up its own reference only; the one held here keeps the record alive.
    EXPECT_EQ(mine->Name(), "") << "still alive while held";
    col->Remove(VARIANT::I4(1));
    EXPECT_EQ(col->Count(), 0);
}
