// The invoice transaction: what it does unlike the estimate (setters, answer reading, the group
// key, the dump) and its add request.
#include "GoldenFiles.h"
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/ErrorNumbers.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

#include <functional>
#include <vector>

using namespace qbxmlkit;

namespace {

// The header up to the customer, then the date: an invoice reads its account reference between them.
const std::string kHead = "<TxnID>T-9</TxnID><TimeCreated>2026-01-02T03:04:05</TimeCreated>"
                          "<TimeModified>2026-01-02T03:04:05</TimeModified><EditSequence>77</EditSequence>"
                          "<TxnNumber>12</TxnNumber><CustomerRef><ListID>C-1</ListID><FullName>Smith</FullName>"
                          "</CustomerRef>";
// This must stay below kHead: strings at namespace scope in one file are initialised in the order
// they are defined, and this one is built from the other.
const std::string kInvoiceHeader = kHead + "<TxnDate>2026-01-02</TxnDate>";

// Wraps a body in a complete answer document with its own root, so joining two results gives two
// documents in one string, as the request ID tests do. Passing another ret changes only the inner
// element; the InvoiceAddRs around it stays the same.
std::string InvoiceAnswer(const std::string& requestId, const std::string& body, const char* ret = "InvoiceAddRet")
{
    return "<QBXML><QBXMLMsgsRs><InvoiceAddRs requestID=\"" + requestId + "\" statusCode=\"0\"><" + ret + ">" + body +
           "</" + ret + "></InvoiceAddRs></QBXMLMsgsRs></QBXML>";
}

// The item's ListID is made from the line's ID, so line "1" refers to item "I-1". The rest is
// placed after the item reference, and the caller supplies it as finished elements in answer
// order.
std::string InvoiceItemLine(const std::string& id, const std::string& item, const std::string& rest = {})
{
    return "<InvoiceLineRet><TxnLineID>" + id + "</TxnLineID><ItemRef><ListID>I-" + id + "</ListID><FullName>" +
           item + "</FullName></ItemRef>" + rest + "</InvoiceLineRet>";
}

} // namespace

TEST(QltInvoice, WhichSettersTrim)
{
    // The invoice's own flags, amounts and dates are trimmed before their check; the flag and
    // dates it shares with the estimate are not.
    struct Row {
        const char* what;
        std::function<void(IQltInvoice&, const std::string&)> let;
        std::function<std::string(IQltInvoice&)> get;
        const char* given;
        // Where a value is expected it is the text after trimming and lower-casing: " TRUE " given
        // to IsPending reads back as "true", while the same text given to IsToBePrinted must
        // throw.
        const char* stored; // null: refused
    } rows[] = {
        {"IsPending", [](IQltInvoice& i, const std::string& v) { i.IsPending(v); },
         [](IQltInvoice& i) { return i.IsPending(); }, " TRUE ", "true"},
        {"IsFinanceCharge", [](IQltInvoice& i, const std::string& v) { i.IsFinanceCharge(v); },
         [](IQltInvoice& i) { return i.IsFinanceCharge(); }, " false ", "false"},
        {"IsToBePrinted", [](IQltInvoice& i, const std::string& v) { i.IsToBePrinted(v); },
         [](IQltInvoice& i) { return i.IsToBePrinted(); }, " TRUE ", nullptr},
        {"AppliedAmount", [](IQltInvoice& i, const std::string& v) { i.AppliedAmount(v); },
         [](IQltInvoice& i) { return i.AppliedAmount(); }, " 12.50 ", "12.50"},
        {"BalanceRemaining", [](IQltInvoice& i, const std::string& v) { i.BalanceRemaining(v); },
         [](IQltInvoice& i) { return i.BalanceRemaining(); }, " 3.00 ", "3.00"},
        {"SuggestedDiscountAmount", [](IQltInvoice& i, const std::string& v) { i.SuggestedDiscountAmount(v); },
         [](IQltInvoice& i) { return i.SuggestedDiscountAmount(); }, " 1.00 ", "1.00"},
        {"ShipDate", [](IQltInvoice& i, const std::string& v) { i.ShipDate(v); },
         [](IQltInvoice& i) { return i.ShipDate(); }, " 2026-05-06 ", "2026-05-06"},
        {"SuggestedDiscountDate", [](IQltInvoice& i, const std::string& v) { i.SuggestedDiscountDate(v); },
         [](IQltInvoice& i) { return i.SuggestedDiscountDate(); }, " 2026-05-06 ", "2026-05-06"},
        {"TxnDate", [](IQltInvoice& i, const std::string& v) { i.TxnDate(v); },
         [](IQltInvoice& i) { return i.TxnDate(); }, " 2026-05-06 ", nullptr},
        {"DueDate", [](IQltInvoice& i, const std::string& v) { i.DueDate(v); },
         [](IQltInvoice& i) { return i.DueDate(); }, " 2026-05-06 ", nullptr},
    };
    for (const Row& r : rows) {
        // Each row gets a new invoice, so a refused value must leave the property at its initial
        // empty string and cannot be hidden by what an earlier row stored.
        ComPtr<IQltInvoice> invoice = NewQltInvoice();
        Thrown t = Catch([&] { r.let(*invoice.Get(), r.given); });
        // One null in the table drives both checks: the setter has to throw, and the getter then
        // has to return the empty string.
        EXPECT_EQ(t.thrown, r.stored == nullptr) << r.what;
        EXPECT_EQ(r.get(*invoice.Get()), r.stored ? r.stored : "") << r.what;
    }
    ComPtr<IQltInvoice> invoice = NewQltInvoice();
    invoice->PONumber("  A-17  ");
    EXPECT_EQ(invoice->PONumber(), "A-17");
    // Fourteen characters are refused with the string error. The test fixes only that this length
    // is too long, not where the limit lies.
    EXPECT_EQ(Catch([&] { invoice->FOB(std::string(14, 'f')); }).number, TYPE_STRING);
}

TEST(QltInvoice, ReadsItsOwnAnswerBlockOnly)
{
    // Built from kHead and not kInvoiceHeader, because the account reference has to stand between
    // the customer and the date. Both addresses carry an Addr1 and a City with different values,
    // so a reader that took the billing city for the shipping one would be caught.
    const std::string body =
        kHead + "<ARAccountRef><ListID>A-1</ListID><FullName>Receivables</FullName></ARAccountRef>"
                "<TxnDate>2026-01-02</TxnDate><BillAddress><Addr1>1 Main</Addr1><City>Town</City></BillAddress>"
                  "<ShipAddress><Addr1>9 Site Rd</Addr1><City>Ville</City></ShipAddress>"
                  "<IsPending>true</IsPending><ShipDate>2026-02-03</ShipDate>"
                  "<ShipMethodRef><FullName>Truck</FullName></ShipMethodRef><Subtotal>40.00</Subtotal>"
                  "<AppliedAmount>10.00</AppliedAmount><BalanceRemaining>30.00</BalanceRemaining>"
                  "<SuggestedDiscountAmount>2.00</SuggestedDiscountAmount>"
                  "<SuggestedDiscountDate>2026-02-10</SuggestedDiscountDate>";
    ComPtr<IQltInvoice> invoice = NewQltInvoice();
    // The ID must be set before parsing, since it picks the answer block to read.
    invoice->RequestID("2");
    // The block for request 1 comes first and has another TxnID. Reading simply the first block
    // would give "other" where "T-9" is expected.
    invoice->ParseRs(InvoiceAnswer("1", "<TxnID>other</TxnID>") + InvoiceAnswer("2", body));
    EXPECT_EQ(invoice->TxnID(), "T-9");
    EXPECT_EQ(invoice->ARAccountRef()->FullName(), "Receivables");
    EXPECT_EQ(invoice->BillAddress()->City(), "Town");
    EXPECT_EQ(invoice->ShipAddress()->Addr1(), "9 Site Rd");
    EXPECT_EQ(invoice->ShipAddress()->City(), "Ville");
    EXPECT_EQ(invoice->IsPending(), "true");
    EXPECT_EQ(invoice->ShipDate(), "2026-02-03");
    EXPECT_EQ(invoice->ShipMethodRef()->FullName(), "Truck");
    EXPECT_EQ(invoice->AppliedAmount(), "10.00");
    EXPECT_EQ(invoice->BalanceRemaining(), "30.00");
    EXPECT_EQ(invoice->SuggestedDiscountAmount(), "2.00");
    EXPECT_EQ(invoice->SuggestedDiscountDate(), "2026-02-10");

    // The same block as an estimate's answer is not the invoice's.
    ComPtr<IQltInvoice> untouched = NewQltInvoice();
    // A block with the wrong element name is not an error: ParseRs returns 1 without throwing, and
    // the checks below show that the fields keep their empty initial values.
    EXPECT_EQ(untouched->ParseRs(InvoiceAnswer("2", body, "EstimateAddRet")), 1);
    EXPECT_EQ(untouched->TxnID(), "");
    EXPECT_EQ(untouched->ShipAddress()->City(), "");
}

TEST(QltInvoice, RequiredElementsNameTheInvoicePaths)
{
    // The two rows cover the two ways a required value can be lacking: the first body has no TxnID
    // element at all, the second has a TxnLineID element with nothing in it. The second needs the
    // full header, or parsing would stop at a header element before it reached the line.
    struct Row {
        std::string body;
        const char* path;
    } rows[] = {
        {"<TimeCreated>x</TimeCreated>", "'<InvoiceAddRet><TxnID>'"},
        {kInvoiceHeader + "<InvoiceLineRet><TxnLineID></TxnLineID><ItemRef><FullName>Nail</FullName></ItemRef>"
                   "</InvoiceLineRet>",
         "'<InvoiceAddRet><InvoiceLineRet><TxnLineID>'"},
    };
    for (const Row& r : rows) {
        Thrown t = Catch([&] { NewQltInvoice()->ParseRs(InvoiceAnswer("", r.body)); });
        EXPECT_EQ(t.number, PARING) << r.path;
        // The paths in the table include their quotes, so only the whole path matches. A message
        // naming a longer path that merely begins with '<InvoiceAddRet><TxnID>' would fail.
        EXPECT_NE(t.description.find(r.path), std::string::npos) << t.description;
    }
    // The group's own path lacks its ">", and its error says so.
    ComPtr<IQltInvoiceLineGroup> group = NewQltInvoiceLineGroup();
    // The group's ListID is filled and its FullName is present but empty, so the error can come
    // only from the name.
    std::string block = "<InvoiceLineGroupRet><ItemGroupRef><ListID>G-1</ListID><FullName></FullName></ItemGroupRef>"
                        "</InvoiceLineGroupRet>";
    int32_t start = 0, cursor = 1;
    Thrown t = Catch([&] { group->ParseRs(block, start, cursor); });
    EXPECT_EQ(t.number, PARING);
    EXPECT_NE(t.description.find("'<InvoiceAddRet><InvoiceLineGroupRet<ItemGroupRef><FullName>'"), std::string::npos)
        << t.description;
}

TEST(QltInvoice, LinesKeepTheirServiceDateAndGroupsNeedNoKey)
{
    ComPtr<IQltInvoice> invoice = NewQltInvoice();
    // The key equals the item name in the answer's line below. That is how parsing finds this line
    // and updates it in place instead of adding another, which the test sees through the pointer
    // it kept.
    ComPtr<IQltInvoiceLine> held = invoice->InvoiceLines()->Add("Concrete");
    held->ServiceDate(" 2026-01-05 ");
    held->Quantity("1");
    // This block leaves FullName out altogether, unlike the group in the required elements test,
    // where the element is present but empty and parsing throws.
    const std::string group = "<InvoiceLineGroupRet><TxnLineID>G</TxnLineID><ItemGroupRef><ListID>G-1</ListID>"
                              "</ItemGroupRef><Desc>Set</Desc><IsPrintItemsInGroup>true</IsPrintItemsInGroup>"
                              "<ServiceDate>2026-09-09</ServiceDate></InvoiceLineGroupRet>";
    // The group block is added twice to show that the first group without a key neither stops the
    // reading nor takes in the second.
    const std::string body = kInvoiceHeader +
                             InvoiceItemLine("1", "Concrete", "<Desc>Pour</Desc><Quantity>4</Quantity><ServiceDate>2026-09-09</ServiceDate>") +
                             group + group;
    EXPECT_FALSE(Catch([&] { invoice->ParseRs(InvoiceAnswer("", body)); }).thrown);
    EXPECT_EQ(held->TxnLineID(), "1");
    // The quantity goes from 1 to 4, which proves that the answer was read into this very line.
    // Without that, the unchanged service date checked next would prove nothing.
    EXPECT_EQ(held->Quantity(), "4");
    EXPECT_EQ(held->ServiceDate(), "2026-01-05") << "never read from an answer";

    // A group whose full name reads empty raises nothing: each such block adds a group without a
    // key, which is never read into, and reading goes on past it.
    IQltInvoiceLineGroupCol& groups = *invoice->InvoiceLineGroups().Get();
    // Stops the test on a wrong count, because the next lines fetch groups 1 and 2 by position.
    // Positions start at 1.
    ASSERT_EQ(groups.Count(), 2);
    EXPECT_TRUE(groups.Item(1)->IsEmpty());
    EXPECT_TRUE(groups.Item(2)->IsEmpty());
}

TEST(QltInvoice, NewGroupIsEmptyUntilAnyFieldIsSet)
{
    ComPtr<IQltInvoiceLineGroup> group = NewQltInvoiceLineGroup();
    EXPECT_TRUE(group->IsEmpty());
    group->ServiceDate("2026-01-05");
    EXPECT_FALSE(group->IsEmpty());
    ComPtr<IQltInvoiceLineGroup> lined = NewQltInvoiceLineGroup();
    // The added line has no values of its own. Its presence alone makes the group count as not
    // empty.
    lined->InvoiceLines()->Add();
    EXPECT_FALSE(lined->IsEmpty());
    ComPtr<IQltInvoiceLine> line = NewQltInvoiceLine();
    EXPECT_EQ(line->ItemType(), udUnknown);
    // The refused date must not be stored, so the property still reads as empty afterwards.
    EXPECT_TRUE(Catch([&] { line->ServiceDate("soon"); }).thrown);
    EXPECT_EQ(line->ServiceDate(), "");
}

TEST(QltInvoice, ExactDumpOfALineAndAGroup)
{
    // The dump of a reference with nothing set: both labels are printed, each followed by a line
    // holding only a tab. The line dump below contains it three times, for item, class and sales
    // tax code.
    const std::string ref = "OBJECT REFERENCE\r\nListID\r\n\t\r\nFullName\r\n\t";
    ComPtr<IQltInvoiceLine> fresh = NewQltInvoiceLine();
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix. The ID's value line has no tab before it, while later values such as Desc are
    // indented by one.
    EXPECT_EQ(fresh->PrintOut().rfind("Invoice LINE:\r\nTxnLineID\r\n\r\nITEMREF:", 0), 0u);

    ComPtr<IQltInvoiceLine> line = NewQltInvoiceLine();
    line->TxnLineID("L1");
    line->Desc("Pour");
    line->Amount("6.00");
    // The date is set here, yet the expected dump has no ServiceDate entry, so the exact
    // comparison also proves that the dump leaves it out. The group below does the same.
    line->ServiceDate("2026-01-05");
    const std::string lineDump = "Invoice LINE:\r\nTxnLineID\r\nL1\r\nITEMREF:\r\n" + ref +
                                 "\r\n/ITEMREF\r\nDesc\r\n\tPour\r\nQuantity\r\n\t\r\nRate\r\n\t\r\nRatePercent\r\n\t"
                                 "\r\nCLASSREF:\r\n" + ref + "\r\n/CLASSREF\r\nAmount\r\n\t6.00\r\nSALESTAXCODEREF:\r\n" +
                                 ref + "\r\n/SALESTAXCODEREF";
    EXPECT_EQ(line->PrintOut(), lineDump);

    ComPtr<IQltInvoiceLineGroup> group = NewQltInvoiceLineGroup();
    group->Desc("Set");
    group->ServiceDate("2026-01-05");
    // The same line object is stored under two keys, so the group has two members with identical
    // dumps.
    group->InvoiceLines()->Add("a", line.Get());
    group->InvoiceLines()->Add("b", line.Get());
    // The InvoiceLINES heading and its closing mark are printed around each line, not once around
    // the whole list. Two lines therefore give two complete sections.
    const std::string section = "\r\nInvoiceLINES:\r\n" + lineDump + "\r\n/InvoiceLINES";
    EXPECT_EQ(group->PrintOut(), "Invoice LINE GROUP:\r\nITEMGROUPREF:\r\n" + ref + "\r\n/ITEMGROUPREF\r\nDesc\r\n\tSet"
                                 "\r\nQuantity\r\n\t\r\nIsPrintItemsInGroup\r\n\t\r\nTotalAmount\r\n\t" +
                                     section + section);
}

// --- The add request ------------------------------------------------------------------------------

namespace {

// Builds the invoice for the full golden file. Besides the values that are sent, it sets some that
// must not appear in the request, so the golden comparison catches a builder that starts to write
// them. Changing a value here means changing that file too.
ComPtr<IQltInvoice> FullInvoice()
{
    ComPtr<IQltInvoice> i = NewQltInvoice();
    i->CustomerRef()->ListID("C-7");
    i->CustomerRef()->FullName("Smith & Sons");  // ListID wins
    i->ClassRef()->FullName("Remodel");
    i->ARAccountRef()->FullName("Accounts Receivable");
    i->TxnDate("2026-03-04");
    i->RefNumber("I-100");
    i->BillAddress()->Addr1("12 \"Oak\" Lane");
    i->BillAddress()->City("Springfield");
    i->ShipAddress()->Addr1("Lot 4");
    i->ShipAddress()->State("OR");
    i->IsPending("true");
    i->PONumber("PO <7>");
    i->DueDate("2026-04-04");
    i->SalesRepRef()->FullName("JD");
    i->FOB("Site");
    i->ShipDate("2026-03-10");
    i->ShipMethodRef()->FullName("Truck");
    i->ItemSalesTaxRef()->FullName("State Tax");
    // One byte above the ASCII range together with an ampersand and apostrophes, so the golden
    // file covers both character encoding and escaping.
    i->Memo("Caf\xE9 & bar 'remodel'");
    i->CustomerMsgRef()->FullName("Thanks");
    i->IsToBePrinted("false");
    i->CustomerSalesTaxCodeRef()->FullName("Tax");
    i->TermsRef()->FullName("Net 30");          // never written
    i->IsFinanceCharge("false");                // never written
    i->AppliedAmount("1.00");                   // never written
    // A group added first is still written after the lines.
    ComPtr<IQltInvoiceLineGroup> g = i->InvoiceLineGroups()->Add("G");
    g->ItemGroupRef()->FullName("Door kit");
    g->Desc("Doors");
    g->Quantity("2");
    g->ServiceDate("2026-03-11");
    // The text is a marker: the test searches the whole request for it to prove that a group's own
    // lines stay out.
    g->InvoiceLines()->Add()->Desc("not written");
    ComPtr<IQltInvoiceLine> l = i->InvoiceLines()->Add("L1");
    l->ItemRef()->FullName("Concrete");
    l->Desc("Pour <slab> & cure");
    l->Quantity("3");
    l->RatePercent("10");
    l->ClassRef()->FullName("Site");
    l->Amount("37.50");
    l->ServiceDate("2026-03-05");
    l->SalesTaxCodeRef()->FullName("Tax");
    l->TxnLineID("old");                        // never written
    ComPtr<IQltInvoiceLine> sub = i->InvoiceLines()->Add("S");
    // A line marked as a subtotal, with an amount and a tax code set as on an ordinary line. The
    // golden file fixes which of these are written for this type.
    sub->ItemType(udItemSubtotal);
    sub->ItemRef()->FullName("Subtotal");
    sub->Amount("37.50");
    sub->SalesTaxCodeRef()->FullName("Tax");
    return i;
}

} // namespace

TEST(InvoiceRequests, FullAndEmptyInvoicesMatchTheirGoldenFiles)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    ComPtr<IQltInvoice> full = FullInvoice();
    b->BuildAddInvoice(full.Get(), false);
    ExpectGolden("add_invoice_full", b->XML());
    // Building also writes the request's ID back into the invoice, which is what later lets
    // ParseRs pick the matching answer.
    EXPECT_EQ(full->RequestID(), "2");
    const std::string xml = b->XML();
    // FullInvoice adds the group before the lines, so this order must come from the builder and
    // not from the order of the calls.
    EXPECT_LT(xml.find("<InvoiceLineAdd>"), xml.find("<InvoiceLineGroupAdd>")) << "groups after lines";
    // Escaping twice would turn "&lt;" into "&amp;lt;", and the search would find nothing.
    EXPECT_NE(xml.find("Pour &lt;slab&gt; &amp; cure"), std::string::npos) << "escaped once";
    EXPECT_EQ(xml.find("not written"), std::string::npos) << "a group's own lines are not sent";

    ComPtr<IQltInvoice> empty = NewQltInvoice();
    // The builder is used again without a reset: a new build replaces the earlier document.
    b->BuildAddInvoice(empty.Get(), false);
    ExpectGolden("add_invoice_empty", b->XML());
    // The customer reference is written even when nothing is set, with an empty FullName, and it
    // is the sole content of the element. The match includes line breaks and tabs, so indentation
    // counts as well.
    EXPECT_NE(b->XML().find("<InvoiceAdd>\r\n\t\t\t\t<CustomerRef>\r\n\t\t\t\t\t<FullName />\r\n\t\t\t\t</CustomerRef>"
                            "\r\n\t\t\t</InvoiceAdd>"),
              std::string::npos)
        << b->XML();

    // A missing invoice has to be refused before the builder touches its document, so the previous
    // XML must survive the error.
    std::string kept = b->XML();
    EXPECT_EQ(Catch([&] { b->BuildAddInvoice(nullptr, false); }).number, errObjectNotSet);
    EXPECT_EQ(b->XML(), kept);
}

TEST(InvoiceRequests, PendingFollowsTheLastAddressWritten)
{
    struct Row {
        const char* what;
        const char *bill, *ship;
        // Holds the line break and the four tabs between the two elements, so it matches only when
        // IsPending follows directly with nothing in between.
        const char* before; // the element IsPending follows
    } rows[] = {
        {"ship address written", "Town", "Ville", "</ShipAddress>\r\n\t\t\t\t<IsPending>"},
        {"no ship address", "Town", "", "</BillAddress>\r\n\t\t\t\t<IsPending>"},
        {"neither", "", "", "<TxnDate>2026-03-04</TxnDate>\r\n\t\t\t\t<IsPending>"},
    };
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    for (const Row& r : rows) {
        ComPtr<IQltInvoice> i = NewQltInvoice();
        i->TxnDate("2026-03-04");
        // An empty city leaves the address with no content, and the builder is then expected to
        // leave out the whole address element. In the last row that moves IsPending up behind the
        // date.
        i->BillAddress()->City(r.bill);
        i->ShipAddress()->City(r.ship);
        // "false" is a value like any other and is written; only an unset flag is left out.
        i->IsPending("false");
        b->BuildAddInvoice(i.Get(), false);
        EXPECT_NE(b->XML().find(r.before), std::string::npos) << r.what << "\n" << b->XML();
    }
}

TEST(InvoiceRequests, TaxableDropsOnlyTheLinesCodes)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    ComPtr<IQltInvoice> i = NewQltInvoice();
    i->CustomerSalesTaxCodeRef()->FullName("Tax");
    i->ItemSalesTaxRef()->FullName("State");
    ComPtr<IQltInvoiceLine> l = i->InvoiceLines()->Add();
    l->SalesTaxCodeRef()->FullName("Tax");
    // Rate 2 times quantity 3 gives the amount of 6.00 set below, and the request is expected
    // without that amount.
    l->Rate("2");
    l->Quantity("3");
    l->Amount("6.00");
    // The second argument is the taxable flag, which the other invoice tests leave false.
    b->BuildAddInvoice(i.Get(), true);
    const std::string xml = b->XML();
    // The opening bracket is part of the search, so "<CustomerSalesTaxCodeRef>" does not match and
    // can be checked as present below.
    EXPECT_EQ(xml.find("<SalesTaxCodeRef>"), std::string::npos);
    EXPECT_EQ(xml.find("<Amount>"), std::string::npos);
    EXPECT_NE(xml.find("<CustomerSalesTaxCodeRef>"), std::string::npos);
    EXPECT_NE(xml.find("<ItemSalesTaxRef>"), std::string::npos);
}

TEST(InvoiceRequests, RoundTripThroughAnAnswer)
{
    ComPtr<IQltInvoice> i = NewQltInvoice();
    i->CustomerRef()->FullName("Smith");
    // The key is "line0" and not the item's name, so the answer's Concrete line will not find this
    // one even though the item is the same.
    ComPtr<IQltInvoiceLine> own = i->InvoiceLines()->Add("line0");
    own->ItemRef()->FullName("Concrete");
    own->Quantity("2");
    own->Rate("3");
    own->ServiceDate("2026-01-05");
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    b->BuildAddInvoice(i.Get(), false);
    // Ends the test if the ID differs, because the answer below is addressed to request 2 and
    // would otherwise not be read.
    ASSERT_EQ(i->RequestID(), "2");

    std::string lines = InvoiceItemLine("L1", "Concrete", "<Desc>Pour</Desc><Quantity>2</Quantity><Rate>3.00</Rate><Amount>6.00</Amount>") +
                        "<InvoiceLineRet><TxnLineID>L2</TxnLineID><Desc>Haul away</Desc></InvoiceLineRet>";
    // The answer for request 1 has a header but no lines. Reading it by mistake would leave the
    // count at 1.
    i->ParseRs(InvoiceAnswer("1", kInvoiceHeader) + InvoiceAnswer("2", kInvoiceHeader + lines));
    IQltInvoiceLineCol& held = *i->InvoiceLines().Get();
    // The three are the line added here plus the two from the answer, since neither "Concrete" nor
    // "Haul away" matches the key "line0".
    ASSERT_EQ(held.Count(), 3);
    EXPECT_EQ(held.Item("Concrete")->Amount(), "6.00");
    EXPECT_EQ(held.Item("Haul away")->TxnLineID(), "L2");
    EXPECT_EQ(own->TxnLineID(), "") << "the exporter's line keeps its values";
    EXPECT_EQ(own->ServiceDate(), "2026-01-05");
}
