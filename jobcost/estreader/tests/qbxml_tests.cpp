// The qbXML object set: resets, the customer, job, estimate and invoice builders, lines and their keys,
// items and accounts, builder failures, and the account-name checks.
#include "EstReaderTestSupport.h"


using namespace estreader;
using namespace estreadertest;
using namespace qbxmlkit;
using platform::com::ComPtr;

namespace {

// Checks the objects a QLTConverter builds in memory, before anything is sent. Each test makes its
// own converter, feeds it through setters and QbXmlGenerate calls, then reads the results back
// through the QbXml accessors, so no state passes between tests. The order of calls matters: an
// item must be generated before a line can name it, and the tests generate customer and job before
// an estimate or invoice header, whose CustomerRef joins the two names. AnnCole supplies the
// customer shared by several tests. RaisedBy captures the errors of builders that fail, and the
// last tests cover the account-name setters and their clash checks.
ComPtr<QLTConverter> AnnCole()
{
    auto c = NewQLTConverter();
    c->FirstName("Ann");
    c->MiddleInitial("B.");
    c->LastName("Cole");
    c->Company("Cole Remodel");
    c->StreetAddress("12 Elm St");
    // The texts given here and to CityStateZip are markers. ExpectAnnColeAddress wants the street
    // in Addr3 and the separate City, State and Zip values, so a builder that took either marker
    // for those fields would fail the comparison.
    c->SecondAddressLine("not sent");
    c->CityStateZip("not sent either");
    c->City("Salem");
    c->State("OR");
    c->Zip("97301");
    c->JobName("Kitchen");
    return c;
}

// Fixes the order of the address block: company first, then the person's name with the middle
// initial, then the street. It uses EXPECT, not ASSERT, so one run shows all the wrong fields, and
// context tells which of the addresses checked by a test was wrong. Callers pass a reference taken
// from a temporary ComPtr, which lives until the call ends.
void ExpectAnnColeAddress(IQltAddress& a, const char* context)
{
    EXPECT_EQ(a.Addr1(), "Cole Remodel") << context;
    EXPECT_EQ(a.Addr2(), "Ann B. Cole") << context;
    EXPECT_EQ(a.Addr3(), "12 Elm St") << context;
    EXPECT_EQ(a.City(), "Salem") << context;
    EXPECT_EQ(a.State(), "OR") << context;
    EXPECT_EQ(a.PostalCode(), "97301") << context;
}

// Fetches an estimate line by its exact key. An item line's key is the item name, "#", the line
// number and "Key", as in "Pipe#5Key"; a comment line's key is "Comment", the number and "KEY" in
// capitals.
ComPtr<IQltEstimateLine> Line(QLTConverter& c, const std::string& key)
{
    return c.QbXmlEstimate()->EstimateLines()->Item(key);
}

} // namespace

TEST(QbXmlObjects, NewConverterHoldsTheDummyAccountAndCommentItem)
{
    auto c = NewQLTConverter();
    ASSERT_EQ(c->QbXmlAccounts()->Count(), 1);
    ComPtr<IQltAccount> dummy = c->QbXmlAccounts()->Item("DummyAccountKEY");
    EXPECT_EQ(dummy->Name(), "DummyAccount");
    EXPECT_EQ(dummy->FullName(), "DummyAccount");
    EXPECT_EQ(dummy->Desc(), "dummy account");
    EXPECT_EQ(dummy->AccountType(), "OtherExpense");
    EXPECT_EQ(dummy->IsActive(), "true");

    ASSERT_EQ(c->QbXmlItems()->Count(), 1);
    ComPtr<IQltItemOtherCharge> comment;
    // Item gives the general item interface, so As asks the object for the other-charge one. S_OK
    // therefore also proves the kind of the item, and ASSERT stops the test before an empty
    // pointer is used.
    ASSERT_EQ(c->QbXmlItems()->Item(".KEY").As(comment), S_OK);
    EXPECT_EQ(comment->Name(), ".");
    EXPECT_EQ(comment->IsActive(), "true");
    EXPECT_EQ(comment->SalesOrPurchase()->Desc(), "dummy/comment item");
    // The comment item refers to the account checked above by name, so the two defaults belong
    // together: renaming one without the other would leave the item pointing at an account the
    // converter does not hold.
    EXPECT_EQ(comment->SalesOrPurchase()->AccountRef()->FullName(), "DummyAccount");

    EXPECT_EQ(c->QbXmlCustomer()->Name(), "");
    EXPECT_EQ(c->QbXmlJob()->Name(), "");
    EXPECT_EQ(c->QbXmlEstimate()->EstimateLines()->Count(), 0);
    EXPECT_EQ(c->QbXmlInvoice()->InvoiceLines()->Count(), 0);
}

TEST(QbXmlObjects, ClearAllAndClearBasic)
{
    auto c = AnnCole();
    c->QbXmlGenerateItem("Pipe", "PART", "Copper pipe", "Income", "COGS", "");
    c->QbXmlClearAllInfo();
    // One and not zero: Pipe is gone, but the comment item that a new converter starts with is
    // there after the clear.
    EXPECT_EQ(c->QbXmlItems()->Count(), 1);
    c->QbXmlGenerateCustomer();
    c->QbXmlGenerateJob();
    c->QbXmlGenerateAccount("Sales", "Sales", "true", "Income", "");
    // Pipe has to be generated a second time because the clear dropped it. The line builders
    // refuse an item the converter does not hold, and without lines the zero counts below would
    // prove nothing.
    c->QbXmlGenerateItem("Pipe", "PART", "Copper pipe", "Income", "COGS", "");
    c->QbXmlGenerateInvoiceLineItem("Pipe", 1, "", "1", "2", "", "", "2", "", "", "NON", udItemNonInventory);
    c->QbXmlGenerateEstimateLineItem("Pipe", 1, "", "1", "2", "", "", "2", "", "", "NON", udItemNonInventory);
    c->QbXmlClearBasicInfo();
    EXPECT_EQ(c->QbXmlInvoice()->InvoiceLines()->Count(), 0) << "the invoice is renewed";
    EXPECT_EQ(c->QbXmlEstimate()->EstimateLines()->Count(), 0);
    EXPECT_EQ(c->QbXmlCustomer()->Name(), "Ann Cole") << "customer and job survive";
    EXPECT_EQ(c->QbXmlJob()->Name(), "Kitchen");
    // The Sales account is dropped and the count is back to that of a new converter, which holds
    // just DummyAccount. Clearing the basic information thus covers accounts as well as the two
    // transactions.
    EXPECT_EQ(c->QbXmlAccounts()->Count(), 1);
    c->QbXmlClearAllInfo();
    EXPECT_EQ(c->QbXmlCustomer()->Name(), "");
    EXPECT_EQ(c->QbXmlJob()->Name(), "");
}

TEST(QbXmlObjects, CustomerAndJobOfAnnBCole)
{
    auto c = AnnCole();
    c->QbXmlGenerateCustomer();
    c->QbXmlGenerateJob();
    ComPtr<IQltCustomer> customer = c->QbXmlCustomer();
    EXPECT_EQ(customer->Name(), "Ann Cole");
    EXPECT_EQ(customer->FullName(), "Ann Cole");
    EXPECT_EQ(customer->IsActive(), "true");
    EXPECT_EQ(customer->CompanyName(), "Cole Remodel");
    EXPECT_EQ(customer->FirstName(), "Ann");
    EXPECT_EQ(customer->MiddleName(), "B.");
    EXPECT_EQ(customer->LastName(), "Cole");
    ExpectAnnColeAddress(*customer->BillAddress().Get(), "customer bill");
    ExpectAnnColeAddress(*customer->ShipAddress().Get(), "customer ship");

    ComPtr<IQltCustomer> job = c->QbXmlJob();
    EXPECT_EQ(job->Name(), "Kitchen");
    EXPECT_EQ(job->FullName(), "") << "the job's full name is not set";
    // The job is tied to its customer by name alone, so this must equal the customer's FullName
    // checked above.
    EXPECT_EQ(job->ParentRef()->FullName(), "Ann Cole");
    EXPECT_EQ(job->Contact(), "Ann Cole");
    EXPECT_EQ(job->JobStatus(), "Pending");
    ExpectAnnColeAddress(*job->BillAddress().Get(), "job bill");
    ExpectAnnColeAddress(*job->ShipAddress().Get(), "job ship");

    c->MiddleInitial("");
    c->QbXmlGenerateCustomer();
    // The customer is read from the converter again instead of through the earlier pointer, so the
    // check holds whether the builder refills the object or replaces it.
    EXPECT_EQ(c->QbXmlCustomer()->BillAddress()->Addr2(), "Ann Cole") << "one blank without a middle initial";
}

TEST(QbXmlObjects, LongTextsAreCutToTheEntityLimits)
{
    auto c = NewQLTConverter();
    // Each text in this test is longer than the limit of the field it lands in, for example 30
    // characters against 25 for a first name, 7 against 5 for a middle name and 20 against 13 for
    // a postal code.
    const std::string first(30, 'F'), last(30, 'L');
    c->FirstName(first);
    c->LastName(last);
    c->MiddleInitial("ABCDEFG");
    c->Company(std::string(50, 'C'));
    c->StreetAddress(std::string(50, 'S'));
    c->City(std::string(40, 'c'));
    c->State(std::string(30, 's'));
    c->Zip(std::string(20, '9'));
    c->JobName(std::string(60, 'J'));
    c->QbXmlGenerateCustomer();
    c->QbXmlGenerateJob();
    ComPtr<IQltCustomer> customer = c->QbXmlCustomer();
    // The name is joined first and cut afterwards: 30 F, a blank and 30 L make 61 characters, of
    // which 41 stay, so the result ends after ten L. Cutting the parts first would give 25 F and a
    // different name.
    EXPECT_EQ(customer->Name(), (first + " " + last).substr(0, 41));
    EXPECT_EQ(customer->FirstName(), first.substr(0, 25));
    EXPECT_EQ(customer->MiddleName(), "ABCDE");
    EXPECT_EQ(customer->CompanyName().size(), 41u);
    EXPECT_EQ(customer->BillAddress()->Addr2().size(), 41u);
    EXPECT_EQ(customer->BillAddress()->City().size(), 31u);
    EXPECT_EQ(customer->BillAddress()->State().size(), 21u);
    EXPECT_EQ(customer->BillAddress()->PostalCode().size(), 13u);
    EXPECT_EQ(c->QbXmlJob()->Name().size(), 41u);
    // The reference has to be cut exactly as the customer's name is. With the whole 61 characters
    // it would name a customer that does not exist under that name.
    EXPECT_EQ(c->QbXmlJob()->ParentRef()->FullName(), customer->Name());
    // The converter keeps the whole texts for the IIF rows.
    EXPECT_EQ(c->FirstName(), first);
    EXPECT_EQ(c->JobName(), std::string(60, 'J'));
}

TEST(QbXmlObjects, EstimateHeader)
{
    auto c = AnnCole();
    c->QbXmlGenerateCustomer();
    c->QbXmlGenerateJob();
    // Added before the header so that the count at the end can show that generating a header, even
    // twice, leaves the lines in place.
    c->QbXmlGenerateEstimateLineItemComment(5, "kept line", "");
    c->QbXmlGenerateEstimate("2024-03-05", "2024-03-05", "1021", "On receipt", "1234.5");
    ComPtr<IQltEstimate> e = c->QbXmlEstimate();
    EXPECT_EQ(e->CustomerRef()->FullName(), "Ann Cole:Kitchen");
    EXPECT_EQ(e->TxnDate(), "2024-03-05");
    EXPECT_EQ(e->DueDate(), "2024-03-05");
    EXPECT_EQ(e->RefNumber(), "1021");
    // The one number argument fills both RefNumber and PONumber on an estimate; the invoice test
    // expects its PONumber to stay empty.
    EXPECT_EQ(e->PONumber(), "1021");
    EXPECT_EQ(e->TermsRef()->FullName(), "On receipt");
    EXPECT_EQ(e->TotalAmount(), "1234.50");
    ExpectAnnColeAddress(*e->BillAddress().Get(), "estimate bill");

    // A second header replaces the first and keeps the lines; a negative total turns positive.
    e->Memo("old memo");
    // The pointer e was taken before this call and is read after it, so the builder must refill
    // the same estimate object. Replacing the object would leave e showing the old date and memo.
    c->QbXmlGenerateEstimate("2024-03-06", "2024-04-06", "1022", "Net 30", "-99.5");
    EXPECT_EQ(e->TxnDate(), "2024-03-06");
    EXPECT_EQ(e->Memo(), "");
    EXPECT_EQ(e->TotalAmount(), "99.50");
    EXPECT_EQ(e->EstimateLines()->Count(), 1);
}

TEST(QbXmlObjects, InvoiceHeader)
{
    auto c = AnnCole();
    c->QbXmlGenerateCustomer();
    c->QbXmlGenerateJob();
    c->QbXmlGenerateInvoiceLineItemComment(5, "kept line", "");
    // The invoice is fetched before its header is generated, and the fields set next are ones the
    // builder takes no argument for. They can be empty afterwards only if the builder clears the
    // old header in this same object.
    ComPtr<IQltInvoice> i = c->QbXmlInvoice();
    i->Memo("old memo");
    i->FOB("dock");
    i->IsPending("true");
    i->ShipMethodRef()->FullName("Truck");
    i->ShipAddress()->Country("US");
    c->QbXmlGenerateInvoice("2024-03-05", "2024-03-05", "1021", "On receipt", "1234.5");
    EXPECT_EQ(i->CustomerRef()->FullName(), "Ann Cole:Kitchen");
    EXPECT_EQ(i->ARAccountRef()->FullName(), "Accounts Receivable");
    EXPECT_EQ(i->TxnDate(), "2024-03-05");
    // The second date argument goes to ShipDate here, while DueDate stays empty. Both dates are
    // equal in this first header, so it is the second one, with 2024-03-06 and 2024-04-06, that
    // shows which argument is used.
    EXPECT_EQ(i->ShipDate(), "2024-03-05");
    EXPECT_EQ(i->RefNumber(), "1021");
    EXPECT_EQ(i->PONumber(), "") << "the invoice has no PO number of its own";
    EXPECT_EQ(i->DueDate(), "");
    EXPECT_EQ(i->TermsRef()->FullName(), "On receipt");
    EXPECT_EQ(i->BalanceRemaining(), "1234.50");
    ExpectAnnColeAddress(*i->BillAddress().Get(), "invoice bill");
    ExpectAnnColeAddress(*i->ShipAddress().Get(), "invoice ship");
    // The earlier header is cleared, the lines stay.
    EXPECT_EQ(i->Memo() + i->FOB() + i->IsPending() + i->ShipMethodRef()->FullName() + i->ShipAddress()->Country(), "");
    EXPECT_EQ(i->InvoiceLines()->Count(), 1);
    EXPECT_EQ(c->QbXmlEstimate()->TxnDate(), "") << "the estimate is left alone";

    // A negative total stays negative in BalanceRemaining.
    c->QbXmlGenerateInvoice("2024-03-06", "2024-04-06", "1022", "Net 30", "-99.5");
    EXPECT_EQ(i->ShipDate(), "2024-04-06");
    EXPECT_EQ(i->BalanceRemaining(), "-99.50");
}

TEST(QbXmlObjects, InvoiceLines)
{
    auto c = NewQLTConverter();
    c->QbXmlGenerateItem("Pipe", "PART", "Copper pipe", "Income", "COGS", "");
    EXPECT_FALSE(c->QbXmlGenerateInvoiceLineItem("Unknown", 1, "x", "1", "1", "", "", "1", "", "", "NON", udItemNonInventory));
    // Turned on before the lines are added, because the price is copied to the item while a line
    // is generated.
    c->ItemPricesAdd(true);
    ASSERT_TRUE(c->QbXmlGenerateInvoiceLineItem("Pipe", 5, "Copper pipe", "3", "2.5", "", "cls", "7", "1.5", "2", "NON",
                                                udItemNonInventory));
    ASSERT_TRUE(c->QbXmlGenerateInvoiceLineItem("Pipe", 6, "pct", "1", "", "10", "", "", "", "", "NON", udItemNonInventory));
    c->QbXmlGenerateInvoiceLineItemComment(7, "Note", "Class");
    ComPtr<IQltInvoiceLineCol> lines = c->QbXmlInvoice()->InvoiceLines();
    // Two item lines and one comment line; the refused "Unknown" line left nothing behind.
    ASSERT_EQ(lines->Count(), 3);
    EXPECT_EQ(c->QbXmlEstimate()->EstimateLines()->Count(), 0);

    ComPtr<IQltInvoiceLine> line = lines->Item("Pipe#5Key");
    EXPECT_EQ(line->ItemType(), udItemNonInventory);
    EXPECT_EQ(line->ItemRef()->FullName(), "Pipe");
    EXPECT_EQ(line->Desc(), "Copper pipe");
    // The amount is the one passed in, brought to two decimals, and not quantity times rate: 3
    // times 2.5 would be 7.50, but the argument "7" gives "7.00".
    EXPECT_EQ(line->Amount(), "7.00");
    EXPECT_FALSE(line->Rate().empty());
    EXPECT_EQ(line->SalesTaxCodeRef()->FullName(), "NON");
    EXPECT_EQ(line->ClassRef()->FullName(), "");
    ComPtr<IQltItemNonInventory> pipe;
    ASSERT_EQ(c->QbXmlItems()->Item("PipeKEY").As(pipe), S_OK);
    EXPECT_EQ(pipe->SalesAndPurchase()->SalesPrice(), "2.5") << "ItemPricesAdd holds for invoice lines too";

    line = lines->Item("Pipe#6Key");
    EXPECT_EQ(line->Rate(), "");
    EXPECT_EQ(line->RatePercent(), "10");
    line = lines->Item("Comment7KEY");
    EXPECT_EQ(line->Desc(), "Note");
    // Joining the texts checks them all at once, since the result is empty only when each part is.
    EXPECT_EQ(line->ItemRef()->FullName() + line->Quantity() + line->Amount(), "");
}

TEST(QbXmlObjects, LineKeysNeverCollide)
{
    auto c = NewQLTConverter();
    for (const char* item : {"Labor", "Labor1"}) c->QbXmlGenerateItem(item, "SERV", "Work", "Income", "COGS", "");
    EXPECT_TRUE(c->QbXmlGenerateEstimateLineItem("Labor", 3, "a", "1", "10", "", "", "10", "", "", "NON", udItemService));
    EXPECT_TRUE(c->QbXmlGenerateEstimateLineItem("Labor", 13, "b", "1", "10", "", "", "10", "", "", "NON", udItemService));
    EXPECT_TRUE(c->QbXmlGenerateEstimateLineItem("Labor1", 3, "c", "1", "10", "", "", "10", "", "", "NON", udItemService))
        << "Labor1 on line 3 and Labor on line 13 are different lines";
    EXPECT_EQ(c->QbXmlEstimate()->EstimateLines()->Count(), 3);
    EXPECT_EQ(Line(*c.Get(), "Labor#13Key")->Desc(), "b");
    EXPECT_EQ(Line(*c.Get(), "Labor1#3Key")->Desc(), "c");

    c->QbXmlGenerateEstimateLineItemComment(7, "Note", "Class");
    ComPtr<IQltEstimateLine> comment = Line(*c.Get(), "Comment7KEY");
    EXPECT_EQ(comment->Desc(), "Note");
    EXPECT_EQ(comment->ItemRef()->FullName(), "");
    EXPECT_EQ(comment->Amount(), "");
}

TEST(QbXmlObjects, LineFieldsRatesAndAmounts)
{
    auto c = NewQLTConverter();
    c->QbXmlGenerateItem("Pipe", "PART", "Copper pipe", "Income", "COGS", "");
    c->QbXmlGenerateItem("Sub", "SUBT", "Subtotal", "", "", "");
    EXPECT_FALSE(c->QbXmlGenerateEstimateLineItem("Unknown", 1, "x", "1", "1", "", "", "1", "", "", "NON", udItemNonInventory));
    EXPECT_EQ(c->QbXmlEstimate()->EstimateLines()->Count(), 0) << "no line for an item the converter does not hold";

    ASSERT_TRUE(c->QbXmlGenerateEstimateLineItem("Pipe", 5, "Copper pipe", "3", "2.5", "", "cls", "7", "1.5", "", "NON", udItemNonInventory));
    ComPtr<IQltEstimateLine> line = Line(*c.Get(), "Pipe#5Key");
    EXPECT_EQ(line->ItemType(), udItemNonInventory);
    EXPECT_EQ(line->ItemRef()->FullName(), "Pipe");
    EXPECT_EQ(line->Desc(), "Copper pipe");
    EXPECT_EQ(line->Amount(), "7.00");
    EXPECT_EQ(line->SalesTaxCodeRef()->FullName(), "NON");
    EXPECT_FALSE(line->Rate().empty());
    EXPECT_FALSE(line->MarkupRate().empty());
    EXPECT_EQ(line->ClassRef()->FullName(), "") << "the class is not used";

    ASSERT_TRUE(c->QbXmlGenerateEstimateLineItem("Pipe", 6, "pct", "1", "", "10", "", "", "", "5", "NON", udItemNonInventory));
    line = Line(*c.Get(), "Pipe#6Key");
    EXPECT_EQ(line->Rate(), "");
    EXPECT_EQ(line->RatePercent(), "10");
    EXPECT_EQ(line->MarkupRatePercent(), "5");
    EXPECT_EQ(line->Amount(), "") << "an empty amount stays empty";

    ASSERT_TRUE(c->QbXmlGenerateEstimateLineItem("Pipe", 8, "none", "", "", "", "", "0.5", "", "", "NON", udItemNonInventory));
    line = Line(*c.Get(), "Pipe#8Key");
    EXPECT_EQ(line->Rate() + line->RatePercent() + line->MarkupRate() + line->MarkupRatePercent(), "");
    // Amounts get two decimals but no leading zero, so "0.5" becomes ".50" while "7" becomes
    // "7.00". A comparison with "0.50" would fail.
    EXPECT_EQ(line->Amount(), ".50");
}

TEST(QbXmlObjects, ItemPricesAddSetsTheSalesPrice)
{
    auto c = NewQLTConverter();
    c->QbXmlGenerateItem("Pipe", "PART", "Copper pipe", "Income", "COGS", "");
    c->QbXmlGenerateItem("Haul", "OTHC", "Hauling", "Income", "", "");
    c->QbXmlGenerateItem("Sub", "SUBT", "Subtotal", "", "", "");
    c->QbXmlGenerateEstimateLineItem("Pipe", 1, "", "1", "12.5", "", "", "", "", "", "NON", udItemNonInventory);
    ComPtr<IQltItemNonInventory> pipe;
    // The item is fetched once, while the option is still off, and read again through the same
    // pointer after the second line. The line builder must therefore set the price on the item the
    // converter already holds.
    ASSERT_EQ(c->QbXmlItems()->Item("PipeKEY").As(pipe), S_OK);
    EXPECT_EQ(pipe->SalesAndPurchase()->SalesPrice(), "") << "only with ItemPricesAdd";

    c->ItemPricesAdd(true);
    c->QbXmlGenerateEstimateLineItem("Pipe", 2, "", "1", "12.5", "", "", "", "", "", "NON", udItemNonInventory);
    // The kit holds a price rounded to four decimals without trailing zeros: 12.5 stays "12.5".
    EXPECT_EQ(pipe->SalesAndPurchase()->SalesPrice(), "12.5");
    c->QbXmlGenerateEstimateLineItem("Haul", 3, "", "1", "40", "", "", "", "", "", "NON", udItemOtherCharge);
    ComPtr<IQltItemOtherCharge> haul;
    ASSERT_EQ(c->QbXmlItems()->Item("HaulKEY").As(haul), S_OK);
    EXPECT_EQ(haul->SalesAndPurchase()->SalesPrice(), "40") << "even when made with SalesOrPurchase";
    // The rate "9" is passed on purpose although a subtotal has nowhere to keep it; the line must
    // still be added and reported as a success.
    EXPECT_TRUE(c->QbXmlGenerateEstimateLineItem("Sub", 4, "", "", "9", "", "", "", "", "", "NON", udItemSubtotal))
        << "a subtotal item keeps no price and raises nothing";
}

TEST(QbXmlObjects, ItemBuilderResults)
{
    auto c = NewQLTConverter();
    struct Case {
        const char* name;
        const char* type;
        // The expected results of generating the same name twice. The second result differs by
        // type: OTHC and SUBT answer true again, the others false. In neither case may a second
        // item appear.
        bool first, second;
        udItemType kind;
    };
    // "part" in small letters must give the same kind as "PART", so the type code is matched
    // without regard to case.
    const Case cases[] = {
        {"Pipe", "PART", true, false, udItemNonInventory},   {"Lab", "SERV", true, false, udItemService},
        {"Haul", "OTHC", true, true, udItemOtherCharge},     {"Sub", "SUBT", true, true, udItemSubtotal},
        {"Fitting", "part", true, false, udItemNonInventory}, {"Tax", "COMPTAX", true, false, udItemSalesTax},
    };
    int32_t count = c->QbXmlItems()->Count();
    for (const Case& k : cases) {
        EXPECT_EQ(c->QbXmlGenerateItem(k.name, k.type, "desc", "Income", "COGS", "Y"), k.first) << k.type;
        EXPECT_EQ(c->QbXmlGenerateItem(k.name, k.type, "other", "Income", "COGS", "Y"), k.second) << k.type;
        // The count rises by one per row although the builder ran twice. It starts at 1 for the
        // comment item and ends at 7 after the six rows; the macro evaluates ++count just once.
        EXPECT_EQ(c->QbXmlItems()->Count(), ++count) << k.type << ": built once";
        EXPECT_EQ(c->QbXmlItems()->Item(std::string(k.name) + "KEY")->ItemType(), k.kind) << k.type;
    }
    EXPECT_FALSE(c->QbXmlGenerateItem("Odd", "INVENTORY", "d", "", "", ""));
    EXPECT_EQ(c->QbXmlItems()->Count(), count);

    ComPtr<IQltItemService> lab;
    ASSERT_EQ(c->QbXmlItems()->Item("LabKEY").As(lab), S_OK);
    // The second call passed "other" as the description, so "desc" shows that a repeated name does
    // not overwrite the item.
    EXPECT_EQ(lab->SalesAndPurchase()->SalesDesc(), "desc") << "the first object stays";
    EXPECT_EQ(lab->SalesAndPurchase()->PurchaseDesc(), "desc");
    EXPECT_EQ(lab->SalesAndPurchase()->IncomeAccountRef()->FullName(), "Income");
    EXPECT_EQ(lab->SalesAndPurchase()->ExpenseAccountRef()->FullName(), "COGS");
    ComPtr<IQltItemSubtotal> sub;
    ASSERT_EQ(c->QbXmlItems()->Item("SubKEY").As(sub), S_OK);
    EXPECT_EQ(sub->ItemDesc(), "desc");
}

TEST(QbXmlObjects, Accounts)
{
    auto c = NewQLTConverter();
    EXPECT_TRUE(c->QbXmlGenerateAccount("Taxes", "Taxes", "true", "Expense", ""));
    EXPECT_TRUE(c->QbXmlGenerateAccount("Material Tax", "Taxes on Materials", "true", "Expense", "Taxes"));
    // The key is made from the account's own name, not from the full name with its parent, so
    // accounts of the same name under different parents would share a key.
    ComPtr<IQltAccount> tax = c->QbXmlAccounts()->Item("Material TaxKEY");
    EXPECT_EQ(tax->Name(), "Material Tax");
    EXPECT_EQ(tax->FullName(), "Taxes:Material Tax");
    EXPECT_EQ(tax->ParentRef()->FullName(), "Taxes");

    EXPECT_TRUE(c->QbXmlGenerateAccount("Markup Income", "Overhead, Contingency and Profit Income", "true", "Income", ""));
    // The description is cut to 29 characters, which here falls inside the word "Profit".
    EXPECT_EQ(c->QbXmlAccounts()->Item("Markup IncomeKEY")->Desc(), "Overhead, Contingency and Pro");
    // A repeated account name answers true, unlike a repeated PART or SERV item, yet the new type
    // and description are dropped.
    EXPECT_TRUE(c->QbXmlGenerateAccount("Markup Income", "Profit Income", "true", "Expense", ""));
    EXPECT_EQ(c->QbXmlAccounts()->Item("Markup IncomeKEY")->AccountType(), "Income") << "the first row's account stays";
    // DummyAccount, Taxes, Material Tax and Markup Income; the repeated name added nothing.
    EXPECT_EQ(c->QbXmlAccounts()->Count(), 4);

    // A value the kit refuses reaches the caller unchanged.
    EXPECT_EQ(RaisedBy([&] { c->QbXmlGenerateAccount("Odd", "d", "true", "NoSuchType", ""); }).number, TYPE_ACCOUNT);
}

TEST(QbXmlObjects, AFailedAddIsRaisedWithTheBuildersSource)
{
    auto c = NewQLTConverter();
    c->QbXmlGenerateItem("Labor", "SERV", "Work", "Income", "COGS", "");
    c->QbXmlGenerateEstimateLineItem("Labor", 3, "a", "1", "10", "", "", "10", "", "", "NON", udItemService);
    // The same item on the same line number gives the key "Labor#3Key" again, and the collection
    // refuses it. The builder puts its own name in the source and adds its text after the
    // runtime's message; the texts are compared whole, down to the blank before "failed".
    Raised line = RaisedBy(
        [&] { c->QbXmlGenerateEstimateLineItem("Labor", 3, "a", "1", "10", "", "", "10", "", "", "NON", udItemService); });
    EXPECT_EQ(line.number, errDuplicateKey);
    EXPECT_EQ(line.source, "QltConverter.QbXmlGenerateEstimateLineItem");
    EXPECT_EQ(line.description, RuntimeErrorText(errDuplicateKey) + "\r\n\r\n failed to add estimate line item: Labor");
    EXPECT_EQ(c->MyErr()->Source(), line.source);
    EXPECT_EQ(c->MyErr()->Description(), line.description);

    // Through the host's error object.
    ComPtr<IclsMyErr> shared = NewMyErr();
    // From here on the converter must report through the object it was handed, so the failure
    // below is also read directly from shared.
    c->MyErr(shared.Get());
    EXPECT_EQ(c->MyErr().Get(), shared.Get());
    c->QbXmlGenerateEstimateLineItemComment(9, "first", "");
    Raised comment = RaisedBy([&] { c->QbXmlGenerateEstimateLineItemComment(9, "second", ""); });
    EXPECT_EQ(comment.source, "QltConverter.QbXmlGenerateEstimateLineItemComment");
    EXPECT_EQ(comment.description,
              RuntimeErrorText(errDuplicateKey) + "\r\n\r\nfailed to add estimate comment line item: \r\n\tsecond");
    EXPECT_EQ(shared->Number(), errDuplicateKey);

    c->QbXmlGenerateInvoiceLineItem("Labor", 3, "a", "1", "10", "", "", "10", "", "", "NON", udItemService);
    Raised invoiceLine = RaisedBy(
        [&] { c->QbXmlGenerateInvoiceLineItem("Labor", 3, "a", "1", "10", "", "", "10", "", "", "NON", udItemService); });
    EXPECT_EQ(invoiceLine.source, "QltConverter.QbXmlGenerateInvoiceLineItem");
    EXPECT_EQ(invoiceLine.description,
              RuntimeErrorText(errDuplicateKey) + "\r\n\r\nfailed to add invoice line item: Labor");
    c->QbXmlGenerateInvoiceLineItemComment(9, "first", "");
    Raised invoiceComment = RaisedBy([&] { c->QbXmlGenerateInvoiceLineItemComment(9, "second", ""); });
    EXPECT_EQ(invoiceComment.source, "QltConverter.QbXmlGenerateInvoiceLineItemComment");
    EXPECT_EQ(invoiceComment.description,
              RuntimeErrorText(errDuplicateKey) + "\r\n\r\nfailed to add invoice comment line item: second");
}

TEST(AccountNames, ClashesAcrossGroupsOnly)
{
    auto c = NewQLTConverter();
    using Setter = void (IQLTConverter::*)(const std::string&);
    // Each of these names is both a getter and a setter, and the Setter type picks the overload
    // that takes a string. Passing an empty string to all sixteen puts the default names in place.
    const Setter setters[] = {&IQLTConverter::QBMaterialIncome, &IQLTConverter::QBLaborIncome, &IQLTConverter::QBEquipmentIncome,
                     &IQLTConverter::QBSubcontractIncome, &IQLTConverter::QBMaterialExpense,
                     &IQLTConverter::QBLaborExpense, &IQLTConverter::QBEquipmentExpense,
                     &IQLTConverter::QBSubcontractExpense, &IQLTConverter::QBOverhead, &IQLTConverter::QBContingency,
                     &IQLTConverter::QBProfit, &IQLTConverter::TaxAccountMaterial, &IQLTConverter::TaxAccountLabor,
                     &IQLTConverter::TaxAccountEquipment, &IQLTConverter::TaxAccountSubcontract,
                     &IQLTConverter::TaxAccountContract};
    for (Setter let : setters) (c.Get()->*let)("");
    EXPECT_FALSE(c->AccountNamesClash()) << "the three markup defaults are one name within one group";

    c->QBLaborIncome("Site Material Income");
    EXPECT_FALSE(c->AccountNamesClash()) << "names repeat within the income group";
    // Profit now carries a name from the income group. The clash is reported for both groups
    // involved, not just for the one changed last.
    c->QBProfit("Site Material Income");
    EXPECT_TRUE(c->IncomeNamesClash());
    EXPECT_TRUE(c->MarkupNamesClash());
    EXPECT_TRUE(c->AccountNamesClash());
    // Profit gets its default back first, so that the next clash comes from the tax name alone and
    // IncomeNamesClash can be expected to be false again.
    c->QBProfit("Markup Income");
    c->TaxAccountLabor("Site Labor COGS");
    EXPECT_TRUE(c->ExpenseNamesClash());
    EXPECT_TRUE(c->TaxNamesClash());
    EXPECT_FALSE(c->IncomeNamesClash());
    c->TaxAccountLabor("site labor cogs");
    EXPECT_FALSE(c->AccountNamesClash()) << "letter case counts";
    EXPECT_TRUE(c->AccountNameUsed("Markup Income", 0));
    // The second argument narrows the search: with 0 the name is found, with 3584 it is not.
    // Overhead, contingency and profit all hold this name at this point, so all three must be left
    // out for the answer to be false.
    EXPECT_FALSE(c->AccountNameUsed("Markup Income", 3584));
}

TEST(AccountNames, QBContingency)
{
    // Both texts count as unset and give the default name. A new converter per pass keeps the
    // flags of the first from hiding a missing change in the second.
    for (const char* unset : {"*_*", ""}) {
        auto c = NewQLTConverter();
        c->QBContingency(unset);
        EXPECT_EQ(c->QBContingency(), "Markup Income");
        // The other account names were not touched in this test and add nothing to the value, so
        // it records a setter called with an unset text, not accounts still waiting for a name.
        EXPECT_EQ(c->AccountNamesUnset(), 1024);
        EXPECT_TRUE(c->IifBodyChanged());
        EXPECT_TRUE(c->IifListsChanged());
        c->QBContingency("  Allowances ");
        // The blanks around a name are kept as given, and a real name takes the account out of the
        // unset value again.
        EXPECT_EQ(c->QBContingency(), "  Allowances ");
        EXPECT_EQ(c->AccountNamesUnset(), 0);
    }
}
