// The estimate transaction: setters, answer reading into header, lines and groups, and the dump.
#include "GoldenFiles.h"
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/ErrorNumbers.h"
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

using namespace qbxmlkit;

namespace {

// Tests cut this text by searching for tags, so the order matters: TxnID must stay first with
// TimeCreated right after it, and all that a cut before TotalAmount should keep must stand ahead
// of that tag. It carries no RefNumber, which lets a test append its own.
const std::string kEstimateHeader = "<TxnID>T-1</TxnID><TimeCreated>2026-01-02T03:04:05</TimeCreated>"
                            "<TimeModified>2026-01-02T03:04:05</TimeModified><EditSequence>77</EditSequence>"
                            "<TxnNumber>12</TxnNumber><CustomerRef><ListID>C-1</ListID><FullName>Smith</FullName>"
                            "</CustomerRef><TxnDate>2026-01-02</TxnDate><TotalAmount>10.00</TotalAmount>"
                            "<IsToBePrinted>false</IsToBePrinted>";

// The id serves twice: "1" gives TxnLineID 1 and ListID I-1. The rest argument is pasted in
// unescaped after the item reference, so callers pass whole elements in it.
std::string EstimateItemLine(const std::string& id, const std::string& item, const std::string& rest = {})
{
    return "<EstimateLineRet><TxnLineID>" + id + "</TxnLineID><ItemRef><ListID>I-" + id + "</ListID><FullName>" +
           item + "</FullName></ItemRef>" + rest + "</EstimateLineRet>";
}

// With no ItemRef in the block, the reader has only the description to find or name a line by.
std::string DescLine(const std::string& id, const std::string& desc)
{
    return "<EstimateLineRet><TxnLineID>" + id + "</TxnLineID><Desc>" + desc + "</Desc></EstimateLineRet>";
}

// Each call yields a whole QBXML document. Tests join two of them to get one text with two
// answers, told apart by requestID; an empty id still writes the attribute, as requestID="".
std::string EstimateAnswer(const std::string& requestId, const std::string& body)
{
    return "<QBXML><QBXMLMsgsRs><EstimateAddRs requestID=\"" + requestId +
           "\" statusCode=\"0\"><EstimateAddRet>" + body + "</EstimateAddRet></EstimateAddRs></QBXMLMsgsRs></QBXML>";
}

} // namespace

// The rows fix the stored form: a zero before the point is dropped ("0.5" becomes ".50"), empty
// text counts as zero, spaces inside the number are ignored and an exponent is accepted. A
// thousands comma, trailing letters, or a sign or point without digits is refused.
TEST(QltEstimate, TotalAmountKeepsTwoDecimalsAndRefusesWhatIsNotWhollyANumber)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    struct Row {
        const char* given;
        const char* stored; // null: refused, the old value kept
    } rows[] = {
        {" 1234.5", "1234.50"}, {"", ".00"},       {"0.5", ".50"},   {"-5", "-5.00"},
        {"1 234.5", "1234.50"}, {"1,234.56", nullptr}, {"abc", nullptr}, {"12abc", nullptr},
        {"1e2", "100.00"},      {".", nullptr},    {"-", nullptr},
    };
    for (const Row& r : rows) {
        // Setting 7 again before every row makes the starting value known, so a refused row must
        // still show 7.00 and not what the row before it stored.
        e->TotalAmount("7");
        Thrown t = Catch([&] { e->TotalAmount(r.given); });
        if (r.stored) {
            EXPECT_FALSE(t.thrown) << r.given;
            EXPECT_EQ(e->TotalAmount(), r.stored) << r.given;
        } else {
            EXPECT_EQ(t.number, TYPE_AMOUNT) << r.given;
            EXPECT_EQ(e->TotalAmount(), "7.00") << r.given;
        }
    }
}

// The limits are probed at their edge: RefNumber takes 11 characters and refuses 12, FOB takes 13
// and refuses 14. The accepted calls stand outside Catch, so an error there fails the test. A
// refused PONumber leaves the earlier, trimmed value in place.
TEST(QltEstimate, TextSettersTrimAndLimit)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    e->PONumber("  A-17  ");
    EXPECT_EQ(e->PONumber(), "A-17");
    EXPECT_EQ(Catch([&] { e->PONumber(std::string(26, 'p')); }).number, TYPE_STRING);
    EXPECT_EQ(e->PONumber(), "A-17");
    e->RefNumber(std::string(11, 'r'));
    EXPECT_EQ(Catch([&] { e->RefNumber(std::string(12, 'r')); }).number, TYPE_STRING);
    e->FOB(std::string(13, 'f'));
    EXPECT_EQ(Catch([&] { e->FOB(std::string(14, 'f')); }).number, TYPE_STRING);
}

TEST(QltEstimate, NewLineAndGroup)
{
    ComPtr<IQltEstimateLine> line = NewQltEstimateLine();
    EXPECT_EQ(line->ItemType(), udUnknown);
    // Joining the four values checks them in one step, since the result is empty only if each of
    // them is.
    EXPECT_EQ(line->TxnLineID() + line->Desc() + line->Quantity() + line->Amount(), "");
    ComPtr<IQltEstimateLineGroup> group = NewQltEstimateLineGroup();
    EXPECT_TRUE(group->IsEmpty());
    // Even a blank line makes the group count as non-empty; a description alone does so too, as
    // the last check shows.
    group->EstimateLines()->Add();
    EXPECT_FALSE(group->IsEmpty());
    ComPtr<IQltEstimateLineGroup> described = NewQltEstimateLineGroup();
    described->Desc("d");
    EXPECT_FALSE(described->IsEmpty());
}

// "A" and "a" are one key. The refused second Add must leave the count at 1, and looking up "a"
// must return the very object added under "A", which the pointer comparison proves.
TEST(QltEstimate, CollectionKeysIgnoreCase)
{
    ComPtr<IQltEstimateLineCol> lines = NewQltEstimateLineCol();
    ComPtr<IQltEstimateLine> first = lines->Add("A");
    EXPECT_EQ(Catch([&] { lines->Add("a"); }).number, errDuplicateKey);
    EXPECT_EQ(lines->Count(), 1);
    EXPECT_EQ(lines->Item("a").Get(), first.Get());
}

TEST(QltEstimate, ParseRsPicksTheAnswerToItsRequest)
{
    // The second answer swaps in its own TxnID and takes the rest of the header from TimeCreated
    // on, so the two answers differ only in id and RefNumber and a mix-up shows in both.
    std::string text = EstimateAnswer("1", kEstimateHeader + "<RefNumber>one</RefNumber>") + EstimateAnswer("2", "<TxnID>T-2</TxnID>" +
                       kEstimateHeader.substr(kEstimateHeader.find("<TimeCreated>")) + "<RefNumber>two</RefNumber>");
    ComPtr<IQltEstimate> second = NewQltEstimate();
    // The RequestID held by the estimate selects the answer: with "2" the first one is skipped.
    // The estimate named any has no RequestID and takes the first answer in the text.
    second->RequestID("2");
    second->ParseRs(text);
    EXPECT_EQ(second->TxnID(), "T-2");
    EXPECT_EQ(second->RefNumber(), "two");
    ComPtr<IQltEstimate> any = NewQltEstimate();
    any->ParseRs(text);
    EXPECT_EQ(any->RefNumber(), "one");
    EXPECT_EQ(any->TotalAmount(), "10.00");
    ComPtr<IQltEstimate> bare = NewQltEstimate();
    bare->TotalAmount("5");
    // Cutting the header before TotalAmount gives an answer without a total. The 5 set beforehand
    // must not survive: the missing element is stored like empty text, as .00.
    bare->ParseRs(EstimateAnswer("", kEstimateHeader.substr(0, kEstimateHeader.find("<TotalAmount>"))));
    EXPECT_EQ(bare->TotalAmount(), ".00");
    EXPECT_EQ(any->CustomerRef()->FullName(), "Smith");

    ComPtr<IQltEstimate> none = NewQltEstimate();
    // With no EstimateAddRet to read, ParseRs stores nothing and returns the start position it was
    // given: 1 when the argument is left out, 3 in the next call.
    EXPECT_EQ(none->ParseRs("<QBXML><EstimateAddRs statusCode=\"0\"/></QBXML>"), 1);
    EXPECT_EQ(none->ParseRs("<EstimateAddRs requestID=\"2\"></EstimateAddRs>", 3), 3);
    EXPECT_EQ(none->TxnID(), "");
}

TEST(QltEstimate, RequiredElementsNameTheirPath)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    // The body has a TimeCreated but no TxnID, so reading stops at the first required element, and
    // the description must name it together with its parent.
    Thrown t = Catch([&] { e->ParseRs(EstimateAnswer("", "<TimeCreated>x</TimeCreated>")); });
    EXPECT_EQ(t.number, PARING);
    EXPECT_NE(t.description.find("<EstimateAddRet><TxnID>"), std::string::npos) << t.description;

    // A line block without TxnLineID read into a new line reaches the caller.
    ComPtr<IQltEstimate> lined = NewQltEstimate();
    t = Catch([&] {
        // The TxnLineID element is there but empty, and that is reported just as a missing one
        // would be.
        lined->ParseRs(EstimateAnswer("", kEstimateHeader + "<EstimateLineRet><TxnLineID></TxnLineID><ItemRef><FullName>Nail"
                                            "</FullName></ItemRef></EstimateLineRet>"));
    });
    EXPECT_EQ(t.number, PARING);
    EXPECT_NE(t.description.find("<EstimateAddRet><EstimateLineRet><TxnLineID>"), std::string::npos);

    ComPtr<IQltEstimate> grouped = NewQltEstimate();
    t = Catch([&] {
        // This group has no ItemGroupRef, hence no name to be stored under, and the error reaches
        // the caller. The path in the message goes from the group straight to FullName, without
        // ItemGroupRef between them.
        grouped->ParseRs(EstimateAnswer("", kEstimateHeader + "<EstimateLineGroupRet><TxnLineID>G</TxnLineID></EstimateLineGroupRet>"));
    });
    EXPECT_EQ(t.number, PARING);
    EXPECT_NE(t.description.find("<EstimateAddRet><EstimateLineGroupRet><FullName>"), std::string::npos);
}

// The estimate starts with two lines and gets three blocks. Concrete is added under its item name,
// "Haul away" fills the line with that description, and "clean up" is added as a new line, so 2
// held plus 2 added makes 4.
TEST(QltEstimate, AnswerLinesLandUnderItemNamesOrMatchingDescriptions)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    e->RequestID("2");
    ComPtr<IQltEstimateLine> own = e->EstimateLines()->Add("L1");
    own->Desc("Haul away");
    // Set so that the clearing can be seen: the matching block has no Quantity, and the 3 must be
    // gone afterwards.
    own->Quantity("3");
    ComPtr<IQltEstimateLine> other = e->EstimateLines()->Add("L2");
    other->Desc("Clean up");
    std::string body = kEstimateHeader + EstimateItemLine("1", "Concrete", "<Desc>Pour</Desc><Quantity>4</Quantity>") +
                       DescLine("2", "Haul away") + DescLine("3", "clean up");
    e->ParseRs(EstimateAnswer("2", body));
    // The reference stays good after the temporary pointer is gone because the estimate itself
    // holds the collection.
    IQltEstimateLineCol& lines = *e->EstimateLines().Get();
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_EQ(lines.Item("Concrete")->TxnLineID(), "1");
    EXPECT_EQ(lines.Item("Concrete")->Quantity(), "4");
    EXPECT_EQ(lines.Item("Concrete")->ItemRef()->ListID(), "I-1");
    // A matched line takes the block's values, empty ones included.
    EXPECT_EQ(own->TxnLineID(), "2");
    EXPECT_EQ(own->Quantity(), "");
    EXPECT_EQ(other->TxnLineID(), "");
    EXPECT_EQ(lines.Item("clean up")->TxnLineID(), "3");
    // A description differing only in letter case is not matched.
    EXPECT_NE(lines.Item("clean up").Get(), other.Get());
}

TEST(QltEstimate, DescriptionBlockBeforeAnItemBlockRunsOnIntoIt)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    // The first block has no item reference, so the search runs forward and finds Brick in the
    // second. Both blocks end up as one line with TxnLineID 1 from the first and Rate 2.5 from the
    // second; the id 2 is not kept.
    e->ParseRs(EstimateAnswer("", kEstimateHeader + DescLine("1", "Note") + EstimateItemLine("2", "Brick", "<Rate>2.5</Rate>")));
    IQltEstimateLineCol& lines = *e->EstimateLines().Get();
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.Item("Brick")->TxnLineID(), "1");
    // Its Desc is searched after the item reference, in the item block, which has none.
    EXPECT_EQ(lines.Item("Brick")->Desc(), "");
    EXPECT_EQ(lines.Item("Brick")->Rate(), "2.5");
}

TEST(QltEstimate, UnreadableBlocksArePassedOverWithoutLooping)
{
    // A description block with no TxnLineID after it, and an empty description matching no line:
    // the reading fails before the cursor moves; the failure reaches the caller (no suppression
    // yet), and a second call does not spin.
    ComPtr<IQltEstimate> e = NewQltEstimate();
    Thrown t = Catch([&] { e->ParseRs(EstimateAnswer("", kEstimateHeader + "<EstimateLineRet><Desc>x</Desc></EstimateLineRet>")); });
    EXPECT_EQ(t.number, PARING);
    // The header is stored before the line blocks are read, so a call that fails on a line still
    // leaves the header's values in the estimate.
    EXPECT_EQ(e->TxnID(), "T-1");

    // After an item block that fails other than with 5, later failures are passed over.
    ComPtr<IQltEstimate> s = NewQltEstimate();
    // The key equals the item name in the block, so the block is read into this held line and not
    // into a new one. That is what makes its failure a quiet one.
    ComPtr<IQltEstimateLine> held = s->EstimateLines()->Add("Stone");
    // "many" is not a number. TxnLineID comes earlier and is stored as 1 before the reading of
    // this line fails, which is why the checks below find the id set and Quantity still empty.
    std::string body = kEstimateHeader + EstimateItemLine("1", "Stone", "<Quantity>many</Quantity>") +
                       "<EstimateLineRet><Desc>y</Desc></EstimateLineRet>";
    EXPECT_FALSE(Catch([&] { s->ParseRs(EstimateAnswer("", body)); }).thrown);
    EXPECT_EQ(held->TxnLineID(), "1");
    EXPECT_EQ(held->Quantity(), "");
}

TEST(QltEstimate, GroupsAreReadAfterTheLastLineBlock)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    std::string group = "<EstimateLineGroupRet><TxnLineID>G1</TxnLineID><ItemGroupRef><ListID>IG</ListID>"
                        "<FullName>Kit</FullName></ItemGroupRef><Desc>Set</Desc><Quantity>2</Quantity>"
                        "<IsPrintItemsInGroup>true</IsPrintItemsInGroup><TotalAmount>10.00</TotalAmount>"
                        "</EstimateLineGroupRet>";
    e->ParseRs(EstimateAnswer("", kEstimateHeader + group));
    ASSERT_EQ(e->EstimateLineGroups()->Count(), 1);
    // A group is stored under the FullName of its ItemGroupRef, here Kit, not under its TxnLineID
    // G1.
    ComPtr<IQltEstimateLineGroup> g = e->EstimateLineGroups()->Item("Kit");
    EXPECT_EQ(g->Desc(), "Set");
    EXPECT_EQ(g->IsPrintItemsInGroup(), "true");
    EXPECT_EQ(g->ItemGroupRef()->ListID(), "IG");

    // A group missing its required flag fails quietly: the add stays a success.
    ComPtr<IQltEstimate> quiet = NewQltEstimate();
    std::string broken = "<EstimateLineGroupRet><ItemGroupRef><FullName>Kit</FullName></ItemGroupRef>"
                         "</EstimateLineGroupRet>";
    EXPECT_FALSE(Catch([&] { quiet->ParseRs(EstimateAnswer("", kEstimateHeader + broken)); }).thrown);
    // The group is in the collection although its reading failed, so a caller can meet a group
    // that is only partly filled.
    EXPECT_EQ(quiet->EstimateLineGroups()->Count(), 1);
}

TEST(QltEstimate, DumpLayout)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    // A search from the end that may start no later than position 0 can match only at the start,
    // so this tests a prefix. RequestID's value stands without a tab, TxnID's value has one.
    EXPECT_EQ(e->PrintOut().rfind("ESTIMATE:\r\nRequestID\r\n\r\nTxnID\r\n\t", 0), 0u);
    e->EstimateLines()->Add();
    e->EstimateLines()->Add();
    std::string dump = e->PrintOut();
    // The heading and the start of a line's dump are searched as one piece. Two hits for two lines
    // show that the ESTIMATELINES heading is repeated before each line, not written once for the
    // collection.
    const std::string section = "\r\nESTIMATELINES:\r\nESTIMATE LINE:\r\nTxnLineID\r\n\r\nITEMREF:";
    size_t sections = 0;
    for (size_t at = dump.find(section); at != std::string::npos; at = dump.find(section, at + 1)) ++sections;
    EXPECT_EQ(sections, 2u);
    EXPECT_NE(dump.find("\r\n/ESTIMATELINES"), std::string::npos);

    ComPtr<IQltEstimateLineGroup> g = NewQltEstimateLineGroup();
    g->EstimateLines()->Add();
    g->EstimateLines()->Add();
    std::string groupDump = g->PrintOut();
    EXPECT_EQ(groupDump.rfind("ESTIMATE LINE GROUP:\r\nITEMGROUPREF:\r\n", 0), 0u);
    EXPECT_NE(groupDump.find("TotalAmount\r\n\t\r\nESTIMATELINES:"), std::string::npos);
}

// --- The add request ------------------------------------------------------------------------------

namespace {

// Fills the estimate with markup characters, quotes and a byte above ASCII so that escaping is
// exercised in header and lines alike. Values marked as never written are set on purpose, so that
// one leaking into the request changes the golden file.
ComPtr<IQltEstimate> FullEstimate()
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    e->CustomerRef()->FullName("Smith & Sons:Kitchen");
    e->ClassRef()->ListID("CL-1");
    e->TxnDate("2026-03-04");
    e->RefNumber("E-100");
    e->BillAddress()->Addr1("12 \"Oak\" Lane");
    e->BillAddress()->City("Springfield");
    e->BillAddress()->PostalCode("12345");
    e->PONumber("PO <7>");
    e->DueDate("2026-04-04");
    e->SalesRepRef()->FullName("JD");
    e->FOB("Site");
    e->ItemSalesTaxRef()->FullName("State Tax");
    e->Memo("Caf\xE9 & bar 'remodel'");
    e->CustomerMsgRef()->FullName("Thanks");
    e->IsToBePrinted("true");
    e->CustomerSalesTaxCodeRef()->FullName("Tax");
    e->TermsRef()->FullName("Net 30");     // never written
    e->TotalAmount("99");                  // never written
    // The group is added before the lines, so the order the request test expects, lines first,
    // must come from the builder and not from the order of these calls.
    ComPtr<IQltEstimateLineGroup> g = e->EstimateLineGroups()->Add("G");
    g->ItemGroupRef()->FullName("Door kit");
    g->Desc("Doors");
    g->Quantity("2");
    g->IsPrintItemsInGroup("true");        // never written
    g->EstimateLines()->Add()->Desc("not written");
    ComPtr<IQltEstimateLine> l = e->EstimateLines()->Add("L1");
    l->ItemRef()->FullName("Concrete");
    l->Desc("Pour <slab> & cure");
    l->Quantity("3");
    l->Rate("12.50");
    // Quantity and rate are both set, so this amount is left out of the request. Of the two markup
    // values below, likewise only MarkupRate is sent.
    l->Amount("37.50");
    l->ClassRef()->FullName("Site");
    l->SalesTaxCodeRef()->FullName("Tax");
    l->MarkupRate("1.5");
    l->MarkupRatePercent("10");
    l->TxnLineID("old");                   // never written
    ComPtr<IQltEstimateLine> sub = e->EstimateLines()->Add("S");
    // For a subtotal line the builder sends neither the amount nor the tax code, though both are
    // set here.
    sub->ItemType(udItemSubtotal);
    sub->ItemRef()->FullName("Subtotal");
    sub->Amount("37.50");
    sub->SalesTaxCodeRef()->FullName("Tax");
    return e;
}

} // namespace

TEST(EstimateRequests, FullAndEmptyEstimatesMatchTheirGoldenFiles)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    ComPtr<IQltEstimate> full = FullEstimate();
    b->BuildAddEstimate(full.Get(), false);
    ExpectGolden("add_estimate_full", b->XML());
    // Building also changes the estimate: it stores the request's id in it, and ParseRs later uses
    // that id to find the matching answer.
    EXPECT_EQ(full->RequestID(), "2");
    const std::string xml = b->XML();
    EXPECT_LT(xml.find("<EstimateLineAdd>"), xml.find("<EstimateLineGroupAdd>")) << "groups after lines";
    EXPECT_NE(xml.find("Pour &lt;slab&gt; &amp; cure"), std::string::npos) << "escaped once";
    EXPECT_EQ(xml.find("not written"), std::string::npos) << "a group's own lines are not sent";

    ComPtr<IQltEstimate> empty = NewQltEstimate();
    b->BuildAddEstimate(empty.Get(), false);
    ExpectGolden("add_estimate_empty", b->XML());
    // Even an empty estimate sends a CustomerRef with an empty FullName, and here it is the only
    // element inside EstimateAdd.
    EXPECT_NE(b->XML().find("<EstimateAdd>\r\n\t\t\t\t<CustomerRef>\r\n\t\t\t\t\t<FullName />\r\n\t\t\t\t</CustomerRef>"
                            "\r\n\t\t\t</EstimateAdd>"),
              std::string::npos)
        << b->XML();

    std::string kept = b->XML();
    // A null estimate must be refused before the builder touches its text, so the document built
    // earlier is still there afterwards.
    EXPECT_EQ(Catch([&] { b->BuildAddEstimate(nullptr, false); }).number, errObjectNotSet);
    EXPECT_EQ(b->XML(), kept);
}

// A document the builder writes into a sink, as it goes to the package, is byte for byte the
// document it builds as text, and a counting sink gives its exact size; the builder keeps no text
// meanwhile, and builds into its text again once the sink is taken away.
TEST(EstimateRequests, ADocumentWrittenIntoASinkIsTheDocumentBuiltAsText)
{
    // Gathers the pieces into one text for comparison and counts the Put calls, so the test can
    // also tell that the document did not arrive as a single block.
    class Pieces : public IRequestSink {
    public:
        void Put(std::string_view bytes) override
        {
            text += bytes;
            ++count;
        }
        std::string text;
        size_t count = 0;
    };
    // Notes of every character that is escaped or goes out as a reference, at a description's
    // full length, and a large document of many of them.
    std::string note;
    const std::string characters = "&<>\"'\x80\x99\xE9 plain";
    while (note.size() < 4095) note += characters;
    note.resize(4095);
    const auto withNotes = [&](int count) {
        ComPtr<IQltEstimate> e = FullEstimate();
        for (int i = 0; i < count; ++i) {
            ComPtr<IQltEstimateLine> l = e->EstimateLines()->Add("N" + std::to_string(i));
            l->Desc(note.substr(static_cast<size_t>(i) % 11));
        }
        return e;
    };
    ComPtr<IQltInvoice> invoice = NewQltInvoice();
    invoice->CustomerRef()->FullName("Smith & Sons:Kitchen");
    invoice->ShipAddress()->Addr1("<Dock> 4");
    invoice->IsPending("true");
    ComPtr<IQltInvoiceLine> line = invoice->InvoiceLines()->Add("L");
    line->ItemRef()->FullName("Concrete");
    line->Desc(note);
    line->Quantity("3");
    line->Rate("12.50");
    line->SalesTaxCodeRef()->FullName("Tax");

    struct Case {
        const char* what;
        // A build is kept as a function of the builder so that the same case can run four times:
        // as text, into two sinks and as text again. The results can only agree if repeated builds
        // of one object give the same document, request ids included.
        std::function<void(IQltXmlBuilder&)> build;
    };
    ComPtr<IQltEstimate> full = FullEstimate(), empty = NewQltEstimate(), few = withNotes(3), many = withNotes(1500);
    const Case cases[] = {
        {"escaped header, lines and a group", [&](IQltXmlBuilder& b) { b.BuildAddEstimate(full.Get(), false); }},
        {"the same, taxable", [&](IQltXmlBuilder& b) { b.BuildAddEstimate(full.Get(), true); }},
        {"an empty estimate", [&](IQltXmlBuilder& b) { b.BuildAddEstimate(empty.Get(), false); }},
        {"notes of escaped characters", [&](IQltXmlBuilder& b) { b.BuildAddEstimate(few.Get(), false); }},
        {"a document of megabytes", [&](IQltXmlBuilder& b) { b.BuildAddEstimate(many.Get(), false); }},
        {"an invoice", [&](IQltXmlBuilder& b) { b.BuildAddInvoice(invoice.Get(), false); }},
        {"a query", [&](IQltXmlBuilder& b) { b.BuildQueryByFullName(udEtCustomer, "Smith & Sons"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
        c.build(*b.Get());
        const std::string built = b->XML();
        // Makes sure the reference text is a finished document, since the comparisons below would
        // also hold for two texts cut off at the same place.
        ASSERT_TRUE(built.ends_with("</QBXML>"));
        CountingSink counter;
        // The sink is handed over as a plain pointer, so it must live until another sink or null
        // replaces it.
        b->Output(&counter);
        c.build(*b.Get());
        EXPECT_EQ(counter.Bytes(), built.size());
        Pieces pieces;
        b->Output(&pieces);
        c.build(*b.Get());
        EXPECT_TRUE(b->XML().empty()) << "the builder keeps no text while it writes into a sink";
        // Comparing inside EXPECT_TRUE keeps megabytes of text out of a failure message; the
        // offset of the first difference is printed instead. The four-iterator mismatch also copes
        // with texts of unequal length.
        EXPECT_TRUE(pieces.text == built) << "the first difference at "
                                          << std::mismatch(built.begin(), built.end(), pieces.text.begin(),
                                                           pieces.text.end()).first - built.begin();
        EXPECT_GT(pieces.count, 1u);
        b->Output(nullptr);
        c.build(*b.Get());
        EXPECT_TRUE(b->XML() == built);
    }
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    b->BuildAddEstimate(many.Get(), false);
    // The 1500 notes hold about 6.1 million characters, so passing 20 MiB takes an average of more
    // than 3.4 bytes for each, which plain text would not reach.
    EXPECT_GT(b->XML().size(), size_t{20} << 20) << "notes of seven-byte characters";
}

TEST(EstimateRequests, LineRules)
{
    struct Row {
        const char* what;
        udItemType type;
        const char *quantity, *rate, *ratePercent, *amount, *markup, *markupPercent;
        bool code, taxable;
        // These pieces are searched for in the whole document, so the opening bracket matters:
        // "<SalesTaxCodeRef>" does not match the header's CustomerSalesTaxCodeRef, nor "<Rate>" a
        // RatePercent or MarkupRate.
        std::vector<const char*> written, absent;
    } rows[] = {
        {"rate and quantity give the amount", udItemService, "3", "12.50", "", "37.50", "", "", false, false,
         {"<Quantity>3</Quantity>", "<Rate>12.5</Rate>"}, {"<Amount>"}},
        {"without a rate the amount is sent", udItemService, "3", "", "", "37.50", "", "", false, false,
         {"<Amount>37.50</Amount>"}, {"<Rate>"}},
        {"a percentage alone", udItemService, "", "", "5", "", "", "", false, false, {"<RatePercent>5</RatePercent>"},
         {"<Rate>"}},
        {"rate before percentage", udItemService, "", "2", "5", "", "", "", false, false, {"<Rate>2</Rate>"},
         {"<RatePercent>"}},
        {"subtotal: neither amount nor code", udItemSubtotal, "", "", "", "37.50", "", "", true, false, {},
         {"<Amount>", "<SalesTaxCodeRef>"}},
        {"code on a taxable line", udItemService, "", "", "", "", "", "", true, false, {"<SalesTaxCodeRef>"}, {}},
        {"bTaxable drops the line's code", udItemService, "", "", "", "", "", "", true, true, {},
         {"<SalesTaxCodeRef>"}},
        {"markup before its percentage", udItemService, "", "", "", "", "1.5", "10", false, false,
         {"<MarkupRate>1.5</MarkupRate>"}, {"<MarkupRatePercent>"}},
        {"markup percentage alone", udItemService, "", "", "", "", "", "10", false, false,
         {"<MarkupRatePercent>10</MarkupRatePercent>"}, {}},
    };
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    for (const Row& r : rows) {
        ComPtr<IQltEstimate> e = NewQltEstimate();
        e->CustomerSalesTaxCodeRef()->FullName("Tax");
        ComPtr<IQltEstimateLine> l = e->EstimateLines()->Add();
        l->ItemType(r.type);
        l->Quantity(r.quantity);
        l->Rate(r.rate);
        l->RatePercent(r.ratePercent);
        l->Amount(r.amount);
        l->MarkupRate(r.markup);
        l->MarkupRatePercent(r.markupPercent);
        if (r.code) l->SalesTaxCodeRef()->FullName("Tax");
        // One builder serves all rows. Each build replaces the text before it, without which an
        // element from an earlier row would break the checks for absence.
        b->BuildAddEstimate(e.Get(), r.taxable);
        const std::string xml = b->XML();
        for (const char* w : r.written) EXPECT_NE(xml.find(w), std::string::npos) << r.what << ": " << w;
        for (const char* a : r.absent) EXPECT_EQ(xml.find(a), std::string::npos) << r.what << ": " << a;
        EXPECT_NE(xml.find("<CustomerSalesTaxCodeRef>"), std::string::npos) << r.what << ": the header keeps its code";
    }
}

TEST(EstimateRequests, BillAddressIsWrittenOnlyWithContent)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    ComPtr<IQltEstimate> e = NewQltEstimate();
    b->BuildAddEstimate(e.Get(), false);
    // Searched without a bracket, so an opening, closing or self-closed tag would each be found.
    EXPECT_EQ(b->XML().find("BillAddress"), std::string::npos);
    e->BillAddress()->City("Springfield");
    b->BuildAddEstimate(e.Get(), false);
    EXPECT_NE(b->XML().find("<BillAddress>\r\n\t\t\t\t\t<City>Springfield</City>\r\n\t\t\t\t</BillAddress>"),
              std::string::npos)
        << b->XML();
}

TEST(EstimateRequests, RoundTripThroughAnAnswer)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    e->CustomerRef()->FullName("Smith");
    const char* items[] = {"Concrete", "Rebar"};
    for (int i = 0; i < 2; ++i) {
        // The keys line0 and line1 differ from the item names on purpose: the answer's lines then
        // find no held line and are added beside these, giving 4.
        ComPtr<IQltEstimateLine> l = e->EstimateLines()->Add("line" + std::to_string(i));
        l->ItemRef()->FullName(items[i]);
        l->Quantity("2");
        l->Rate("3");
    }
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    b->BuildAddEstimate(e.Get(), false);
    ASSERT_EQ(e->RequestID(), "2");

    std::string lines = EstimateItemLine("L1", "Concrete", "<Quantity>2</Quantity><Rate>3.00</Rate><Amount>6.00</Amount>") +
                        EstimateItemLine("L2", "Rebar", "<Quantity>2</Quantity><Rate>3.00</Rate><Amount>6.00</Amount>");
    // The first answer has a header but no lines. Reading it by mistake would leave only the two
    // lines added above, and the count below would show it.
    std::string answer = EstimateAnswer("1", kEstimateHeader) + EstimateAnswer("2", kEstimateHeader + lines);
    e->ParseRs(answer);
    EXPECT_EQ(e->TxnID(), "T-1");
    IQltEstimateLineCol& held = *e->EstimateLines().Get();
    ASSERT_EQ(held.Count(), 4) << "answer lines are added under the items' names";
    EXPECT_EQ(held.Item("Concrete")->TxnLineID(), "L1");
    EXPECT_EQ(held.Item("Rebar")->TxnLineID(), "L2");
    EXPECT_EQ(held.Item("Rebar")->Amount(), "6.00");
    EXPECT_EQ(held.Item("line0")->TxnLineID(), "") << "the exporter's lines keep their values";

    // A last block with no TxnLineID after it: read into a new line, the failure reaches the caller
    // after the header and earlier lines were stored.
    ComPtr<IQltEstimate> cut = NewQltEstimate();
    Thrown t = Catch([&] {
        cut->ParseRs(EstimateAnswer("", kEstimateHeader + lines + "<EstimateLineRet><ItemRef><FullName>Sand</FullName></ItemRef>"));
    });
    EXPECT_EQ(t.number, PARING);
    EXPECT_EQ(cut->TxnID(), "T-1");
    EXPECT_EQ(cut->EstimateLines()->Item("Rebar")->TxnLineID(), "L2");
    // Held under that name already, its reading is suppressed and passed over.
    ComPtr<IQltEstimate> quiet = NewQltEstimate();
    quiet->EstimateLines()->Add("Sand");
    EXPECT_FALSE(Catch([&] {
                     quiet->ParseRs(EstimateAnswer("", kEstimateHeader + "<EstimateLineRet><ItemRef><FullName>Sand</FullName>"
                                                         "</ItemRef>"));
                 }).thrown);
    EXPECT_EQ(quiet->EstimateLines()->Count(), 1);
}

TEST(QltEstimate, ExactDumpOfALineAndAGroup)
{
    ComPtr<IQltEstimateLine> l = NewQltEstimateLine();
    l->TxnLineID("L1");
    l->Desc("Pour");
    l->Quantity("3");
    // The dump of an empty reference, which recurs for the item, class and tax code references.
    // Every value sits after a tab, while the line's own TxnLineID does not.
    const std::string ref = "OBJECT REFERENCE\r\nListID\r\n\t\r\nFullName\r\n\t";
    EXPECT_EQ(l->PrintOut(), "ESTIMATE LINE:\r\nTxnLineID\r\nL1\r\nITEMREF:\r\n" + ref + "\r\n/ITEMREF\r\nDesc\r\n\tPour"
                             "\r\nQuantity\r\n\t3\r\nRate\r\n\t\r\nRatePercent\r\n\t\r\nCLASSREF:\r\n" + ref +
                             "\r\n/CLASSREF\r\nAmount\r\n\t\r\nSALESTAXCODEREF:\r\n" + ref +
                             "\r\n/SALESTAXCODEREF\r\nMarkupRate\r\n\t\r\nMarkupRatePercent\r\n\t");
    ComPtr<IQltEstimateLineGroup> g = NewQltEstimateLineGroup();
    g->Desc("Set");
    // Adds the existing line object under a key, so the group's dump can be expected to contain
    // exactly what the line prints by itself.
    g->EstimateLines()->Add("x", l.Get());
    EXPECT_EQ(g->PrintOut(), "ESTIMATE LINE GROUP:\r\nITEMGROUPREF:\r\n" + ref + "\r\n/ITEMGROUPREF\r\nDesc\r\n\tSet"
                             "\r\nQuantity\r\n\t\r\nIsPrintItemsInGroup\r\n\t\r\nTotalAmount\r\n\t"
                             "\r\nESTIMATELINES:\r\n" + l->PrintOut() + "\r\n/ESTIMATELINES");
}

TEST(QltEstimate, ExactDumpOfAWholeEstimate)
{
    ComPtr<IQltEstimate> e = NewQltEstimate();
    e->RequestID("2");
    e->TxnID("T-1");
    e->TotalAmount("5");
    ComPtr<IQltEstimateLine> line = e->EstimateLines()->Add("L");
    line->Desc("Pour");
    ComPtr<IQltEstimateLineGroup> group = e->EstimateLineGroups()->Add("G");
    group->Desc("Set");
    // Unlike the reference text in the test above, this one begins and ends with a line break,
    // because the member helper puts the title's colon right before it and the closing slash right
    // after.
    const std::string ref = "\r\nOBJECT REFERENCE\r\nListID\r\n\t\r\nFullName\r\n\t\r\n";
    // For example, TxnID with T-1 gives a line break, the name, another line break, a tab and the
    // value. RequestID is spelled out below because its value has no tab.
    auto field = [](const char* name, const std::string& value = {}) {
        return "\r\n" + std::string(name) + "\r\n\t" + value;
    };
    auto member = [](const char* title, const std::string& dump) {
        return "\r\n" + std::string(title) + ":" + dump + "/" + title;
    };
    // The address, line and group parts come from those objects' own dumps, so this test fixes
    // their place and framing within the estimate, not their inner layout.
    const std::string expected =
        "ESTIMATE:\r\nRequestID\r\n2" + field("TxnID", "T-1") + field("TimeCreated") + field("TimeModified") +
        field("EditSequence") + field("TxnNumber") + member("CUSTOMERREF", ref) + member("CLASSREF", ref) +
        field("TxnDate") + field("RefNumber") + member("BILLADDRESS", "\r\n" + NewQltAddress()->PrintOut() + "\r\n") +
        field("PONumber") + member("TERMSREF", ref) + field("DueDate") + member("SALESREPREF", ref) + field("FOB") +
        field("Subtotal") + member("ITEMSALESTAXREF", ref) + field("SalesTaxPercentage") + field("SalesTaxTotal") +
        field("TotalAmount", "5.00") + field("Memo") + member("CUSTOMERMSGREF", ref) + field("IsToBePrinted") +
        member("CUSTOMERSALESTAXCODEREF", ref) + "\r\nESTIMATELINES:\r\n" + line->PrintOut() +
        "\r\n/ESTIMATELINES\r\nESTIMATELINEGROUPS:\r\n" + group->PrintOut() + "\r\n/ESTIMATELINEGROUPS";
    EXPECT_EQ(e->PrintOut(), expected);
}
