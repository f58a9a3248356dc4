// The sales blocks and the inventory, non-inventory, service and other-charge items.
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/ItemKit.h"
#include "jobcost/qbxmlkit/basGlobals.h"

#include <functional>
#include <thread>

using namespace qbxmlkit;

namespace {

// The dump of a reference with neither name set: each label stands on a line of its own and an
// empty value leaves a bare tab. It equals "OBJECT REFERENCE" + Field("ListID") +
// Field("FullName"), so a change to the tab rule has to be made both here and in Field.
const std::string kRef = "OBJECT REFERENCE\r\nListID\r\n\t\r\nFullName\r\n\t";

// Starts with its own line break and ends without one, so calls can be joined in any number:
// Field("Price") + Field("PricePercent") gives "\r\nPrice\r\n\t\r\nPricePercent\r\n\t". The tab
// stands before the value even when the value is empty.
std::string Field(const char* name, const std::string& value = {}, bool tab = true)
{
    return std::string("\r\n") + name + "\r\n" + (tab ? "\t" : "") + value;
}

// Wraps the dump of a held object between "TITLE:" and "/TITLE". Like Field it opens with a line
// break and ends without one, so the two can be mixed in one chain.
std::string Member(const char* title, const std::string& dump)
{
    return std::string("\r\n") + title + ":\r\n" + dump + "\r\n/" + title;
}

// Desc, the first element, is written by hand because its empty value has no tab, unlike those
// that follow. The constant is built from kRef at start-up, and constants of one file are
// initialised in the order they are defined, so kRef has to stay above it.
const std::string kOrDump = "SALES OR PURCHASE:\r\nDesc\r\n" + Field("Price") + Field("PricePercent") +
                            Member("ACCOUNTREF", kRef);
// SalesDesc again goes without the tab, while PurchaseDesc further down has it: the rule depends
// on being first in the dump, not on being a description.
const std::string kAndDump = "SALES AND PURCHASE:\r\nSalesDesc\r\n" + Field("SalesPrice") +
                             Member("INCOMEACCOUNTREF", kRef) + Field("PurchaseDesc") + Field("PurchaseCost") +
                             Member("EXPENSEACCOUNTREF", kRef) + Member("PREFVENDORREF", kRef);

// The elements every item record requires, then extra.
std::string Record(const std::string& tag, const std::string& name, const std::string& extra, bool sublevel = true)
{
    // The order of the elements matters, because the readers search forward. The text in extra
    // lands after Sublevel, so it suits elements that are read late. Passing sublevel as false
    // gives a record that some kinds accept and others refuse. Name and FullName get the same
    // text.
    return "<" + tag + "><ListID>80-1</ListID><TimeCreated>t1</TimeCreated><TimeModified>t2</TimeModified>"
           "<EditSequence>17</EditSequence><Name>" + name + "</Name><FullName>" + name + "</FullName>"
           "<IsActive>true</IsActive>" + (sublevel ? "<Sublevel>0</Sublevel>" : "") + extra + "</" + tag + ">";
}

// QBXMLMsgsRs is opened and not closed, and joined answers repeat it. The readers under test take
// their records from such text all the same, and expected cursors are computed from the very
// string passed in, so extra characters here do not break them.
std::string ItemAnswer(const std::string& requestId, const std::string& record)
{
    return "<QBXMLMsgsRs><ItemAddRs requestID=\"" + requestId + "\" statusCode=\"0\">" + record + "</ItemAddRs>";
}

// PricePercent is left out, which shows that the block can be read without it. The closing
// "</FullName></AccountRef>" does not occur in kAndBlock, whose references close with longer
// names; a later test relies on that to find the end of this block.
const std::string kOrBlock = "<SalesOrPurchase><Desc>Paint</Desc><Price>12.5</Price>"
                             "<AccountRef><ListID>A-1</ListID><FullName>Materials</FullName></AccountRef>"
                             "</SalesOrPurchase>";
const std::string kAndBlock = "<SalesAndPurchase><SalesDesc>Tile</SalesDesc><SalesPrice>3</SalesPrice>"
                              "<IncomeAccountRef><ListID>I-1</ListID><FullName>Income</FullName></IncomeAccountRef>"
                              "<PurchaseDesc>Tile buy</PurchaseDesc><PurchaseCost>2</PurchaseCost>"
                              "<ExpenseAccountRef><ListID>E-1</ListID><FullName>Cost</FullName></ExpenseAccountRef>"
                              "<PrefVendorRef><ListID>V-1</ListID><FullName>Vendor</FullName></PrefVendorRef>"
                              "</SalesAndPurchase>";

} // namespace

// Takes both blocks from untouched to filled and back, because emptiness is worked out from the
// texts and the held references together.
TEST(SalesBlocks, SettersEmptinessAndDumps)
{
    ComPtr<IQltSalesOrPurchase> o = NewQltSalesOrPurchase();
    EXPECT_EQ(o->PrintOut(), kOrDump);
    EXPECT_TRUE(o->IsEmpty());
    o->Price("12.5");
    EXPECT_FALSE(o->IsEmpty());
    // An empty text clears one field and leaves the others alone.
    o->Desc("");
    EXPECT_FALSE(o->IsEmpty()) << "Price is still set";
    // The two number fields report bad input differently: Price raises the kit's own price error,
    // PricePercent the plain run-time type mismatch. Callers that test error numbers depend on the
    // difference.
    EXPECT_EQ(Catch([&] { o->Price("abc"); }).number, TYPE_PRICE);
    EXPECT_EQ(Catch([&] { o->PricePercent("ten"); }).number, errTypeMismatch);
    // A percentage is stored as the text of its number, so the trailing zero of "12.50" is
    // dropped.
    o->PricePercent("12.50");
    EXPECT_EQ(o->PricePercent(), "12.5");
    // One blank and 4094 letters make 4095 characters. Trimming would leave 4094, so the size
    // shows both that the blank is kept and that 4095 is within the limit.
    o->Desc(" " + std::string(4094, 'd'));
    EXPECT_EQ(o->Desc().size(), 4095u) << "not trimmed, 4095 accepted";
    EXPECT_EQ(Catch([&] { o->Desc(std::string(4096, 'd')); }).number, TYPE_STRING);
    // The refused text of 4096 characters has not replaced the earlier one: the length is checked
    // before anything is stored.
    EXPECT_EQ(o->Desc().size(), 4095u);
    // The empty text passes both number fields although "abc" and "ten" were refused, so it has to
    // be let through before the number check. All three fields must be cleared before the block
    // counts as empty.
    o->Price("");
    o->PricePercent("");
    o->Desc("");
    EXPECT_TRUE(o->IsEmpty());
    // AccountRef hands out the object the block holds, so a name set through it changes the answer
    // of the owner's IsEmpty.
    o->AccountRef()->FullName("Materials");
    EXPECT_FALSE(o->IsEmpty()) << "a reference counts";

    ComPtr<IQltSalesAndPurchase> a = NewQltSalesAndPurchase();
    EXPECT_EQ(a->PrintOut(), kAndDump);
    EXPECT_TRUE(a->IsEmpty());
    a->PrefVendorRef()->FullName("Acme Supply");
    EXPECT_FALSE(a->IsEmpty());
    // The blanks around a price must make no difference. The two stored results are compared with
    // each other, which keeps the check independent of how a price is written.
    a->SalesPrice("  12.5  ");
    std::string trimmed = a->SalesPrice();
    a->SalesPrice("12.5");
    EXPECT_EQ(a->SalesPrice(), trimmed);
    a->PurchaseCost(" 3 ");
    EXPECT_EQ(a->PurchaseCost(), "3");
    // Descriptions keep their outer blanks, while prices and costs lose theirs.
    a->SalesDesc("  spaced  ");
    EXPECT_EQ(a->SalesDesc(), "  spaced  ");
    EXPECT_EQ(Catch([&] { a->PurchaseCost("x"); }).number, TYPE_PRICE);

    // Class_Terminate drops the held references. IsEmpty and PrintOut both reach into them, so
    // from here on they raise the object-not-set error until Class_Initialize has run again.
    a->Class_Terminate();
    EXPECT_EQ(Catch([&] { a->IsEmpty(); }).number, errObjectNotSet);
    EXPECT_EQ(Catch([&] { a->PrintOut(); }).number, errObjectNotSet);
    // Class_Initialize makes new references but does not clear the texts. The block still holds
    // SalesPrice "12.5", PurchaseCost "3" and SalesDesc, hence not empty, while the vendor name
    // "Acme Supply" is gone with the old reference.
    a->Class_Initialize();
    EXPECT_FALSE(a->IsEmpty()) << "texts stay, references are new";
    EXPECT_TRUE(a->PrefVendorRef()->IsEmpty());
}

// ParseRs reports through start and cursor, both passed by reference, so a test that parses again
// has to set them anew.
TEST(SalesBlocks, ParseRsReadsItsBlockOrLeavesStartAtZero)
{
    ComPtr<IQltSalesOrPurchase> o = NewQltSalesOrPurchase();
    o->Desc("kept");
    // start begins at 7 so that the 0 found afterwards must have been written by ParseRs. The text
    // holds the other kind of block: start becomes 0 for "not found", and neither the cursor nor
    // the fields change.
    int32_t start = 7, cursor = 1;
    o->ParseRs("ignored", kAndBlock, start, cursor, "<ItemServiceRet>");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(o->Desc(), "kept");

    // This time the block is there and its values replace "kept". The cursor is still 1 from the
    // failed search, which is a valid place to begin.
    start = 0;
    o->ParseRs("ignored", kOrBlock, start, cursor, "<ItemServiceRet>");
    EXPECT_EQ(o->Desc(), "Paint");
    EXPECT_EQ(o->Price(), "12.5");
    EXPECT_EQ(o->AccountRef()->ListID(), "A-1");

    // The AccountRef stands after the closing SalesOrPurchase tag and has an empty FullName. The
    // error expected below shows that the search for it runs past the end of the block, so a later
    // element of the same name can be taken for the block's own.
    const std::string noAccount = "<SalesOrPurchase><Desc>x</Desc></SalesOrPurchase><AccountRef><ListID>L</ListID>"
                                  "<FullName></FullName></AccountRef>";
    start = 0;
    cursor = 1;
    // The last argument is the tag of the enclosing record and is used to begin the element path
    // in the error text: "<ItemServiceRet>" comes first, then the path inside the block.
    Thrown t = Catch([&] { o->ParseRs("", noAccount, start, cursor, "<ItemServiceRet>"); });
    EXPECT_EQ(t.number, PARING);
    EXPECT_EQ(t.description, "The response returned a an empty '<ItemServiceRet><SalesOrPurchase><AccountRef>"
                             "<FullName>'.\r\nThis element is not allowed to be empty.");

    ComPtr<IQltSalesAndPurchase> a = NewQltSalesAndPurchase();
    start = 0;
    cursor = 1;
    // All seven members of the block are read in one forward pass, and three of them are
    // references that read their own ListID and FullName.
    a->ParseRs("", kAndBlock, start, cursor, "<ItemServiceRet>");
    EXPECT_EQ(a->SalesDesc(), "Tile");
    EXPECT_EQ(a->SalesPrice(), "3");
    EXPECT_EQ(a->IncomeAccountRef()->FullName(), "Income");
    EXPECT_EQ(a->PurchaseDesc(), "Tile buy");
    EXPECT_EQ(a->PurchaseCost(), "2");
    EXPECT_EQ(a->ExpenseAccountRef()->FullName(), "Cost");
    EXPECT_EQ(a->PrefVendorRef()->FullName(), "Vendor");
}

// Checks the setters class by class, because the same member follows different rules in different
// items, Name above all.
TEST(QltItems, KindsNamesAndSettersByClass)
{
    EXPECT_EQ(NewQltSalesItem<QltItemNonInventoryTraits>()->ItemType(), udItemNonInventory);
    EXPECT_EQ(NewQltSalesItem<QltItemServiceTraits>()->ItemType(), udItemService);
    EXPECT_EQ(NewQltSalesItem<QltItemOtherChargeTraits>()->ItemType(), udItemOtherCharge);
    ComPtr<IQltItemInventory> inv = NewQltItemInventory();
    EXPECT_EQ(inv->ItemType(), udItemInventory);
    // ItemType can be written from outside, so the kind is not fixed once the object exists;
    // Class_Initialize puts it back.
    inv->ItemType(udUnknown);
    inv->Class_Initialize();
    EXPECT_EQ(inv->ItemType(), udItemInventory) << "Class_Initialize sets the kind again";

    ComPtr<IQltItemService> service = NewQltSalesItem<QltItemServiceTraits>();
    // The text has 35 characters and 31 without its blanks, which is the longest name accepted.
    // The length is measured after trimming.
    service->Name("  " + std::string(31, 's') + "  ");
    EXPECT_EQ(service->Name(), std::string(31, 's')) << "trimmed first";
    // One blank and 31 letters make 32 characters. The inventory item measures the text as given
    // and refuses it, where the service item would have trimmed it to 31.
    EXPECT_EQ(Catch([&] { inv->Name(" " + std::string(31, 'i')); }).number, TYPE_STRING)
        << "the inventory item's Name keeps its blanks";
    inv->Name(" Tile ");
    EXPECT_EQ(inv->Name(), " Tile ");

    // Sublevel runs from 0 to 4. A number outside that range raises the kit's integer error, while
    // a text that is no number raises the type mismatch. An error of 0 stands for a call that
    // returns normally.
    struct {
        const char* value;
        int32_t error;
    } sublevels[] = {{"4", 0}, {"0", 0}, {"5", TYPE_INT}, {"-1", TYPE_INT}, {"x", errTypeMismatch}};
    for (auto& s : sublevels) {
        EXPECT_EQ(Catch([&] { service->Sublevel(s.value); }).number, s.error) << s.value;
        EXPECT_EQ(Catch([&] { inv->Sublevel(s.value); }).number, s.error) << s.value;
    }
    EXPECT_EQ(Catch([&] { service->EditSequence(std::string(17, '1')); }).number, TYPE_INT);
    // Sixteen digits are accepted and must come back digit for digit. A Double cannot hold
    // 9999999999999999 exactly, so a conversion through one would change this value.
    service->EditSequence(std::string(16, '9'));
    EXPECT_EQ(service->EditSequence(), std::string(16, '9'));

    // Each row gives a setter, its getter, an accepted value with the text stored for it, and a
    // refused value with its error. The stored text shows the rule of the field: an amount gets
    // two decimals ("5" to "5.00"), a flag becomes a word (" 0 " to "false"), a description keeps
    // its blanks. ReorderPoint refuses "123456789012345" although it is a number, so its size is
    // limited too.
    struct {
        const char* name;
        std::function<void(const std::string&)> set;
        std::function<std::string()> get;
        const char* given;
        const char* stored;
        const char* refused;
        int32_t error;
    } inventory[] = {
        {"SalesPrice", [&](const std::string& v) { inv->SalesPrice(v); }, [&] { return inv->SalesPrice(); }, " 2.5 ",
         "2.5", "x", TYPE_PRICE},
        {"PurchaseCost", [&](const std::string& v) { inv->PurchaseCost(v); }, [&] { return inv->PurchaseCost(); },
         "1", "1", "1.2.3", TYPE_PRICE},
        {"ReorderPoint", [&](const std::string& v) { inv->ReorderPoint(v); }, [&] { return inv->ReorderPoint(); },
         " 10 ", "10", "123456789012345", TYPE_QUNANTITY},
        {"QuantityOnHand", [&](const std::string& v) { inv->QuantityOnHand(v); },
         [&] { return inv->QuantityOnHand(); }, "2", "2", "x", TYPE_QUNANTITY},
        {"AverageCost", [&](const std::string& v) { inv->AverageCost(v); }, [&] { return inv->AverageCost(); }, "4",
         "4", "x", TYPE_PRICE},
        {"QuantityOnOrder", [&](const std::string& v) { inv->QuantityOnOrder(v); },
         [&] { return inv->QuantityOnOrder(); }, "3", "3", "x", TYPE_QUNANTITY},
        {"TotalValue", [&](const std::string& v) { inv->TotalValue(v); }, [&] { return inv->TotalValue(); }, "5",
         "5.00", "x", TYPE_AMOUNT},
        {"InventoryDate", [&](const std::string& v) { inv->InventoryDate(v); }, [&] { return inv->InventoryDate(); },
         " 2024-01-31 ", "2024-01-31", "2024-00-01", TYPE_DATE},
        {"SalesDesc", [&](const std::string& v) { inv->SalesDesc(v); }, [&] { return inv->SalesDesc(); }, " d ", " d ",
         nullptr, 0},
        {"IsActive", [&](const std::string& v) { inv->IsActive(v); }, [&] { return inv->IsActive(); }, " 0 ", "false",
         "no", TYPE_BOOL},
    };
    for (auto& r : inventory) {
        r.set(r.given);
        EXPECT_EQ(r.get(), r.stored) << r.name;
        // A null refused value marks a field with nothing to refuse. For the others the getter is
        // read once more after the error, because a refused value must leave the stored one in
        // place.
        if (r.refused) {
            EXPECT_EQ(Catch([&] { r.set(r.refused); }).number, r.error) << r.name;
            EXPECT_EQ(r.get(), r.stored) << r.name;
        }
    }
}

// Follows the search for a record: by tag, by request number, then the choice between the two
// sales blocks.
TEST(QltItems, ParseRsFindsTheRecordAndChoosesTheBlock)
{
    ComPtr<IQltItemService> service = NewQltSalesItem<QltItemServiceTraits>();
    service->RequestID("3");
    // Two answers of the same kind make the request number decide. The wanted record carries both
    // blocks, so the result also shows which one wins.
    const std::string text = ItemAnswer("2", Record("ItemServiceRet", "Other", kOrBlock, false)) +
                             ItemAnswer("3", Record("ItemServiceRet", "Labor", kOrBlock + kAndBlock, false));
    int32_t end = service->ParseRs(text, 0);
    EXPECT_EQ(service->Name(), "Labor") << "answer 2 is skipped, 3 read; StartPoint 0 scans from 1";
    EXPECT_EQ(service->Sublevel(), "") << "a service record needs no Sublevel";
    EXPECT_EQ(service->SalesOrPurchase()->Desc(), "Paint");
    EXPECT_TRUE(service->SalesAndPurchase()->IsEmpty()) << "with both blocks only SalesOrPurchase is filled";
    // rfind counts from 0 and the cursor from 1, hence the + 1. The place is the end of
    // "Materials", the last value of kOrBlock. The cursor stopping there, ahead of kAndBlock,
    // confirms that the second block was not read.
    EXPECT_EQ(end, static_cast<int32_t>(text.rfind("</FullName></AccountRef>") + 1))
        << "the cursor at the last element read";

    ComPtr<IQltItemOtherCharge> charge = NewQltSalesItem<QltItemOtherChargeTraits>();
    // No RequestID has been set, so the first answer is taken whatever its number.
    charge->ParseRs(ItemAnswer("2", Record("ItemOtherChargeRet", "Haul", kAndBlock)));
    EXPECT_TRUE(charge->SalesOrPurchase()->IsEmpty());
    EXPECT_EQ(charge->SalesAndPurchase()->SalesDesc(), "Tile") << "no SalesOrPurchase: the other block";

    ComPtr<IQltItemNonInventory> part = NewQltSalesItem<QltItemNonInventoryTraits>();
    // This kind does require Sublevel, unlike the service item. A missing element is reported with
    // the same text as an empty one.
    Thrown t = Catch([&] { part->ParseRs(ItemAnswer("2", Record("ItemNonInventoryRet", "Nails", kOrBlock, false))); });
    EXPECT_EQ(t.number, PARING);
    EXPECT_EQ(t.description, "The response returned a an empty '<ItemNonInventoryRet><Sublevel>'.\r\n"
                             "This element is not allowed to be empty.");
    part->Name("kept");
    // The text holds service records and no others, so nothing is read: the start comes back
    // unchanged and the earlier name survives.
    EXPECT_EQ(part->ParseRs(text, 5), 5) << "no record of this kind";
    EXPECT_EQ(part->Name(), "kept");

    ComPtr<IQltItemInventory> inv = NewQltItemInventory();
    // An inventory record has its sales and purchase elements directly inside it, without a block.
    // PurchaseDesc, PrefVendorRef, ReorderPoint and others are left out here, and reading has to
    // go on past them to the InventoryDate at the end.
    const std::string inventory =
        ItemAnswer("2", Record("ItemInventoryRet", "Tile",
                           "<SalesDesc>s</SalesDesc><SalesPrice>2</SalesPrice>"
                           "<IncomeAccountRef><ListID>I</ListID><FullName>Inc</FullName></IncomeAccountRef>"
                           "<PurchaseCost>1</PurchaseCost>"
                           "<COGSAccountRef><ListID>C</ListID><FullName>Cogs</FullName></COGSAccountRef>"
                           "<AssetAccountRef><ListID>A</ListID><FullName>Asset</FullName></AssetAccountRef>"
                           "<QuantityOnHand>7</QuantityOnHand><InventoryDate>2024-01-02</InventoryDate>"));
    inv->ParseRs(inventory);
    EXPECT_EQ(inv->Name(), "Tile");
    EXPECT_EQ(inv->IncomeAccountRef()->FullName(), "Inc");
    EXPECT_EQ(inv->COGSAccountRef()->FullName(), "Cogs");
    EXPECT_EQ(inv->AssetAccountRef()->FullName(), "Asset");
    EXPECT_EQ(inv->QuantityOnHand(), "7");
    EXPECT_EQ(inv->InventoryDate(), "2024-01-02");
    std::string noCogs = inventory;
    // "<FullName>Cogs" has 14 characters, 10 for the tag and 4 for the name. Replacing them with
    // the bare tag leaves the element in place but empty, which is an error for this reference.
    noCogs.replace(noCogs.find("<FullName>Cogs"), 14, "<FullName>");
    EXPECT_EQ(Catch([&] { NewQltItemInventory()->ParseRs(noCogs); }).description,
              "The response returned a an empty '<ItemInventoryRet><COGSAccountRef><FullName>'.\r\n"
              "This element is not allowed to be empty.");
}

// The dumps are compared as whole strings, so the order of fields, the tabs and the line breaks
// are all part of what must stay the same.
TEST(QltItems, DumpsByteForByte)
{
    std::string head = Field("ListID") + Field("TimeCreated") + Field("TimeModified") + Field("EditSequence") +
                       Field("Name") + Field("FullName") + Field("IsActive") + Member("PARENTREF", kRef) +
                       Field("Sublevel") + Member("SALESTAXCODEREF", kRef);
    ComPtr<IQltItemService> service = NewQltSalesItem<QltItemServiceTraits>();
    service->RequestID("2");
    // The request number follows its label without a tab here, so it is spelled out instead of
    // using Field. The inventory dump below does write the tab.
    EXPECT_EQ(service->PrintOut(), "ITEM SERVICE:\r\nRequestID\r\n2" + head + Member("SALESORPURCHASE", kOrDump) +
                                       Member("SALESANDPURCHASE", kAndDump));
    // The 34 characters end with two line breaks in a row: an empty RequestID writes nothing after
    // its label, and the second break already belongs to the next field.
    EXPECT_EQ(NewQltSalesItem<QltItemNonInventoryTraits>()->PrintOut().substr(0, 34),
              "ITEM NON INVENTORY:\r\nRequestID\r\n\r\n");
    EXPECT_EQ(NewQltSalesItem<QltItemOtherChargeTraits>()->PrintOut().substr(0, 20), "ITEM OTHER CHARGE:\r\n");

    ComPtr<IQltItemInventory> inv = NewQltItemInventory();
    inv->RequestID("2");
    EXPECT_EQ(inv->PrintOut(), "ITEM INVENTORY:" + Field("RequestID", "2") + head + Field("SalesDesc") +
                                   Field("SalesPrice") + Member("INCOMEACCOUNTREF", kRef) + Field("PurchaseDesc") +
                                   Field("PurchaseCost") + Member("COGSACCOUNTREF", kRef) +
                                   Member("PREFVENDORREF", kRef) + Member("ASSETACCOUNTREF", kRef) +
                                   Field("ReorderPoint") + Field("QuantityOnHand") + Field("AverageCost") +
                                   Field("QuantityOnOrder") + Field("TotalValue") + Field("InventoryDate"));

    // Both calls need the references that Class_Terminate released, so both raise the
    // object-not-set error.
    service->Class_Terminate();
    EXPECT_EQ(Catch([&] { service->PrintOut(); }).number, errObjectNotSet);
    EXPECT_EQ(Catch([&] { service->ParseRs(ItemAnswer("2", Record("ItemServiceRet", "x", ""))); }).number,
              errObjectNotSet);
}

// Add chooses the class from a number or from a name. The table pairs both forms with the
// interface expected, and the second list holds values for which nothing is made.
TEST(QltItemsCol, AddCreatesTheSixKindsOnly)
{
    ComPtr<IQltItemsCol> items = NewQltItemsCol();
    struct {
        // One row uses a 16-bit number, the rest of the numeric rows 32-bit ones; both widths have
        // to be accepted.
        VARIANT kind;
        GUID iid;
    } made[] = {
        {VARIANT::I4(udItemNonInventory), QltItemNonInventoryTraits::kIID},
        {VARIANT::I2(udItemSubtotal), IID__QltItemSubtotal},
        {VARIANT::I4(udItemInventory), IID__QltItemInventory},
        {VARIANT::I4(udItemOtherCharge), QltItemOtherChargeTraits::kIID},
        {VARIANT::I4(udItemSalesTax), IID__QltItemSalesTax},
        {VARIANT::I4(udItemService), QltItemServiceTraits::kIID},
        {VARIANT::Bstr("ItemNonInventory"), QltItemNonInventoryTraits::kIID},
        {VARIANT::Bstr("ItemInventory"), IID__QltItemInventory},
        {VARIANT::Bstr("ItemSubtotal"), IID__QltItemSubtotal},
        {VARIANT::Bstr("ItemSalesTax"), IID__QltItemSalesTax},
        {VARIANT::Bstr("ItemOtherCharge"), QltItemOtherChargeTraits::kIID},
        {VARIANT::Bstr("ItemService"), QltItemServiceTraits::kIID},
    };
    int32_t count = 0;
    for (auto& m : made) {
        ComPtr<IQltItem> item = items->Add(m.kind);
        ASSERT_TRUE(item);
        ComPtr<IUnknown> typed;
        // Add returns the common item interface, so asking for the specific one is what proves
        // that the right class was made.
        EXPECT_EQ(item->QueryInterface(m.iid, typed.OutPtr()), S_OK);
        // The expected count is raised inside the check, once per Add, and stands at 12 after the
        // loop.
        EXPECT_EQ(items->Count(), ++count);
    }
    // Discounts, groups and payments have classes of their own, yet the collection does not make
    // them. Names must match in full and in letter case, and the text "2" is not taken as a kind
    // number.
    VARIANT nothing[] = {VARIANT::I4(udUnknown), VARIANT::I4(udItemDiscount), VARIANT::I4(udItemGroup),
                         VARIANT::I4(udItemPayment), VARIANT::I4(udItemSalesTaxGroup), VARIANT::I4(udItemPayrollItemWage),
                         VARIANT::Bstr("Service"), VARIANT::Bstr("itemservice"), VARIANT::Bstr("2"), VARIANT()};
    for (const VARIANT& v : nothing) {
        // The same key is passed ten times without a duplicate-key error, so a refused kind leaves
        // no trace of its key behind.
        EXPECT_FALSE(items->Add(v, "someKEY"));
        EXPECT_EQ(items->Count(), count);
    }

    ComPtr<IQltItem> labor = items->Add(VARIANT::I4(udItemService), "KEYLabor");
    // Keys are compared without regard to letter case, so "keylabor" collides with "KEYLabor". The
    // failed call adds nothing, as the count on the next line shows.
    EXPECT_EQ(Catch([&] { items->Add(VARIANT::I4(udItemService), "keylabor"); }).number, errDuplicateKey);
    EXPECT_EQ(items->Count(), count + 1);
    // The pointer comparison shows that Item returns the very object that Add handed out.
    EXPECT_EQ(items->Item(std::string("KEYLABOR")).Get(), labor.Get());
    EXPECT_EQ(labor->ItemType(), udItemService);
    items->Remove(VARIANT::Bstr("KEYLabor"));
    // Looking up a key that is not held raises an error; it does not return a null pointer.
    EXPECT_EQ(Catch([&] { items->Item(std::string("KEYLabor")); }).number, errInvalidProcedureCall);

    // On a thread of its own: the collection stays the thread's until the thread ends.
    std::thread([&] {
        // The lambda uses items by reference, so the thread has to be joined while items is still
        // alive.
        ComPtr<IUnknown> global = GlobalItemsCol(items.Get());
        EXPECT_EQ(global.Get(), static_cast<IUnknown*>(items.Get())) << "the thread's collection accepts it";
    }).join();
}

// Covers four kinds that differ in how ParseRs looks for its answer: one form goes on to later
// answers, another gives up after its first try.
TEST(QltListItems, SettersKindsAndSearchForms)
{
    ComPtr<IQltItemSubtotal> subtotal = NewQltItemSubtotal();
    ComPtr<IQltItemDiscount> discount = NewQltItemDiscount();
    ComPtr<IQltItemSalesTax> tax = NewQltItemSalesTax();
    ComPtr<IQltItemSalesTaxGroup> group = NewQltItemSalesTaxGroup();
    EXPECT_EQ(subtotal->ItemType(), udItemSubtotal);
    EXPECT_EQ(discount->ItemType(), udItemDiscount);
    EXPECT_EQ(tax->ItemType(), udItemSalesTax);
    EXPECT_EQ(group->ItemType(), udItemSalesTaxGroup);
    // The group creates its collection of members itself, so it can be used at once and starts
    // empty.
    EXPECT_EQ(group->ItemSalesTaxRefs()->Count(), 0);

    subtotal->Name(" Subtotal ");
    EXPECT_EQ(subtotal->Name(), "Subtotal");
    EXPECT_EQ(Catch([&] { subtotal->Name(std::string(32, 'n')); }).number, TYPE_STRING);
    subtotal->ItemDesc("  spaced  ");
    EXPECT_EQ(subtotal->ItemDesc(), "  spaced  ");
    discount->Sublevel(" 2 ");
    EXPECT_EQ(discount->Sublevel(), "2");
    EXPECT_EQ(Catch([&] { discount->Sublevel("5"); }).number, TYPE_INT);
    // As in the sales blocks, a rate is checked as a price and raises the kit's error, while a
    // percentage raises the type mismatch. TaxRate follows the percentage rule.
    EXPECT_EQ(Catch([&] { discount->DiscountRate("x"); }).number, TYPE_PRICE);
    EXPECT_EQ(Catch([&] { discount->DiscountRatePercent("x"); }).number, errTypeMismatch);
    EXPECT_EQ(Catch([&] { tax->TaxRate("x"); }).number, errTypeMismatch);
    tax->TaxRate(" 6.250 ");
    EXPECT_EQ(tax->TaxRate(), "6.25");

    // Two kinds of record, each with an answer to request 2 and one to request 3, so both a wrong
    // tag and a wrong number would show up as a wrong name.
    const std::string two = ItemAnswer("2", Record("ItemSubtotalRet", "First", "<ItemDesc>a</ItemDesc>", false)) +
                            ItemAnswer("3", Record("ItemSubtotalRet", "Second", "<ItemDesc>b</ItemDesc>", false)) +
                            ItemAnswer("2", Record("ItemDiscountRet", "Off", "", true)) +
                            ItemAnswer("3", Record("ItemDiscountRet", "Off3", "", true));
    subtotal->RequestID("3");
    subtotal->ParseRs(two);
    EXPECT_EQ(subtotal->Name(), "Second") << "the repeating form reads the answer to request 3";
    discount->RequestID("3");
    discount->Name("kept");
    // The part that ItemAnswer puts before a record is 53 characters long. Going back 60 therefore
    // lands in the closing tag of the previous answer, and the next requestID met is the one
    // belonging to the first discount record.
    int32_t from = static_cast<int32_t>(two.find("<ItemDiscountRet>") - 60);
    // requestID=" has 11 characters, so the inner search begins at the digit and finds the quote
    // that closes it. The + 1 in the check below turns that offset into a position counted from 1.
    int32_t quote = static_cast<int32_t>(two.find("\"", two.find("requestID=\"2\"", static_cast<size_t>(from)) + 11));
    EXPECT_EQ(discount->ParseRs(two, from), quote + 1) << "one attempt: the closing quote of \"2\"";
    EXPECT_EQ(discount->Name(), "kept");
    discount->RequestID("");
    // With an empty RequestID the first answer is accepted, and a successful read returns the
    // start it was given, not the place where reading ended.
    EXPECT_EQ(discount->ParseRs(two, from), from) << "after a read, its start";
    EXPECT_EQ(discount->Name(), "Off");
    // The result tells two failures apart: 0 when the tag of the record is not in the text, and
    // the start when the tag is there but no requestID is found. A start of 0 is counted as 1.
    EXPECT_EQ(discount->ParseRs("<QBXML/>"), 0);
    EXPECT_EQ(discount->ParseRs("<ItemDiscountRet>"), 1) << "no requestID: its start";
    EXPECT_EQ(subtotal->ParseRs("<ItemSubtotalRet>", 0), 1);

    // Searches only go forward: an ItemDesc before IsActive is not seen.
    const std::string early = ItemAnswer("2", "<ItemSubtotalRet><ListID>1</ListID><TimeCreated>t</TimeCreated>"
                                          "<TimeModified>t</TimeModified><EditSequence>1</EditSequence><Name>n</Name>"
                                          "<ItemDesc>early</ItemDesc><IsActive>true</IsActive></ItemSubtotalRet>");
    // A new object is needed, because subtotal still asks for request 3 and this text answers
    // request 2.
    ComPtr<IQltItemSubtotal> fresh = NewQltItemSubtotal();
    fresh->ParseRs(early);
    EXPECT_EQ(fresh->IsActive(), "true");
    EXPECT_EQ(fresh->ItemDesc(), "");
}

// The group reads its own elements and then passes the same text on to the members it holds; it
// does not create them from the text.
TEST(QltListItems, AGroupLetsItsMembersReadTheirRecords)
{
    ComPtr<IQltItemSalesTaxGroup> group = NewQltItemSalesTaxGroup();
    // The member has to be added before ParseRs is called, and it is kept here to look at what it
    // read.
    ComPtr<IQltItem> member = group->ItemSalesTaxRefs()->Add(VARIANT::I4(udItemSalesTax));
    // A member reads the first answer after the group's cursor (its RequestID is empty).
    const std::string text =
        ItemAnswer("2", Record("ItemSalesTaxGroupRet", "Group", "<ItemDesc>g</ItemDesc>", false)) +
        ItemAnswer("3", Record("ItemSalesTaxRet", "State Tax",
                           "<TaxRate>6.25</TaxRate>"
                           "<TaxVendorRef><ListID>V</ListID><FullName>Revenue Dept</FullName></TaxVendorRef>",
                           false));
    // The returned position is the end of the group's ItemDesc, although the member read on into
    // the second answer: the members' progress is not handed back.
    int32_t end = group->ParseRs(text);
    EXPECT_EQ(end, static_cast<int32_t>(text.find("</ItemDesc>") + 1)) << "the group's cursor does not move";
    ComPtr<IQltItemSalesTax> tax;
    ASSERT_EQ(member.As(tax), S_OK);
    EXPECT_EQ(tax->Name(), "State Tax");
    EXPECT_EQ(tax->TaxRate(), "6.25");
    EXPECT_EQ(tax->TaxVendorRef()->FullName(), "Revenue Dept");

    // The collection accepts a service item without complaint. The mismatch shows when the group
    // parses and meets a member that is not a sales tax item.
    group->ItemSalesTaxRefs()->Add(VARIANT::I4(udItemService));
    EXPECT_EQ(Catch([&] { group->ParseRs(text); }).number, errTypeMismatch) << "a member of another kind";
}

TEST(QltListItems, DumpsByteForByte)
{
    // Stops at Name, because the discount dump puts FullName and the parent reference ahead of
    // IsActive, where the other three have IsActive at once.
    std::string common = Field("ListID") + Field("TimeCreated") + Field("TimeModified") + Field("EditSequence") +
                         Field("Name");
    EXPECT_EQ(NewQltItemSubtotal()->PrintOut(),
              "ITEM SUBTOTAL:\r\nRequestID\r\n" + common + Field("IsActive") + Field("ItemDesc"));
    EXPECT_EQ(NewQltItemSalesTaxGroup()->PrintOut(),
              "ITEM SALES TAX GROUP:\r\nRequestID\r\n" + common + Field("IsActive") + Field("ItemDesc"));
    EXPECT_EQ(NewQltItemSalesTax()->PrintOut(), "ITEM SALES TAX:\r\nRequestID\r\n" + common + Field("IsActive") +
                                                    Field("ItemDesc") + Field("TaxRate") +
                                                    Member("TAXVENDORREF", kRef));
    ComPtr<IQltItemDiscount> discount = NewQltItemDiscount();
    // Sublevel is given a value so that its absence from the dump cannot be put down to an empty
    // field.
    discount->Sublevel("3");
    EXPECT_EQ(discount->PrintOut(), "ITEMDISCOUNT:" + Field("RequestID") + common + Field("FullName") +
                                        Member("PARENTREF", kRef) + Field("IsActive") + Field("ItemDesc") +
                                        Member("SALESTAXCODEREF", kRef) + Field("DiscountRate") +
                                        Field("DiscountRatePercent") + Member("ACCOUNTREF", kRef))
        << "no Sublevel, a TAB after RequestID";
}

namespace {

// Gives both a ListID and a FullName: Line("A", "1") has the ListID "A-id" and the name "A". With
// the two different, the key under which the line is stored shows which one was used.
std::string Line(const std::string& name, const std::string& quantity)
{
    return "<ItemGroupLine><ItemRef><ListID>" + name + "-id</ListID><FullName>" + name +
           "</FullName></ItemRef><Quantity>" + quantity + "</Quantity></ItemGroupLine>";
}

} // namespace

// A line is stored under a key made from its item plus "KEY". The source is the full name, failing
// that the ListID, failing that the quantity. Merging depends on this order.
TEST(QltItemGroup, LinesMergeByTheItemTheyName)
{
    ComPtr<IQltItemGroupLine> line = NewQltItemGroupLine();
    EXPECT_TRUE(line->IsEmpty());
    line->Quantity(" 2 ");
    EXPECT_EQ(line->Quantity(), "2");
    EXPECT_FALSE(line->IsEmpty());
    // The quantity is cleared first, so that the item reference alone is what makes the line count
    // as filled.
    line->Quantity("");
    line->ItemRef()->FullName("Tile");
    EXPECT_FALSE(line->IsEmpty());
    EXPECT_EQ(Catch([&] { line->Quantity("x"); }).number, TYPE_QUNANTITY);
    EXPECT_EQ(NewQltItemGroupLine()->PrintOut(), "ITEM GROUP LINE:" + Member("ITEMREF", kRef) + Field("Quantity"));

    ComPtr<IQltItemGroupLineCol> lines = NewQltItemGroupLineCol();
    // Both variables are changed by ParseRs, so they are reset before each new text; an old cursor
    // would skip its beginning.
    int32_t start = 0, cursor = 1;
    const std::string sameQuantity = Line("A", "1") + Line("B", "1");
    EXPECT_EQ(lines->ParseRs(sameQuantity, start, cursor), 0);
    ASSERT_EQ(lines->Count(), 2) << "equal quantities of different items both stay";
    // The key "AKEY" comes from the full name and not from "A-id". The lookup with "bkey" shows
    // that letter case is ignored when finding a line.
    EXPECT_EQ(lines->Item(std::string("AKEY"))->Quantity(), "1");
    EXPECT_EQ(lines->Item(std::string("bkey"))->ItemRef()->ListID(), "B-id");

    start = 0;
    cursor = 1;
    // A is already held under its key, so its new quantity 5 is dropped and 1 stays. C is added,
    // which makes 2 + 1 = 3 lines.
    EXPECT_EQ(lines->ParseRs(Line("A", "5") + Line("C", "2"), start, cursor), 0);
    ASSERT_EQ(lines->Count(), 3) << "A is held already; C is new";
    EXPECT_EQ(lines->Item(std::string("AKEY"))->Quantity(), "1") << "the earlier line is kept";

    ComPtr<IQltItemGroupLineCol> byId = NewQltItemGroupLineCol();
    start = 0;
    cursor = 1;
    // Lines are recognised by their ItemRef and Quantity elements, as this text has no
    // ItemGroupLine tags. The first X-1 is added with quantity 1, the second is skipped with its
    // 3, and the lone quantity 4 becomes a line under "4KEY".
    byId->ParseRs("<ItemRef><ListID>X-1</ListID></ItemRef><Quantity>1</Quantity>"
                  "<ItemRef><ListID>X-1</ListID></ItemRef><Quantity>3</Quantity>"
                  "<Quantity>4</Quantity>",
                  start, cursor);
    ASSERT_EQ(byId->Count(), 2) << "the same ListID is the same item; a line of a quantity alone keys by it";
    EXPECT_EQ(byId->Item(std::string("X-1KEY"))->Quantity(), "1");
    EXPECT_EQ(byId->Item(std::string("4KEY"))->Quantity(), "4");

    start = 0;
    // Positions count from 1, so a cursor of 0 is an invalid argument. The error comes before any
    // line is added and the count stays at 2.
    cursor = 0;
    EXPECT_EQ(Catch([&] { byId->ParseRs(sameQuantity, start, cursor); }).number, errInvalidProcedureCall);
    EXPECT_EQ(byId->Count(), 2);
    start = 0;
    cursor = 1;
    // The test for an item already held distinguishes "Case" from "CASE", but the keys do not.
    // "Case" is added, then "CASE" passes as new and fails on its key, leaving 2 + 1 = 3 lines.
    EXPECT_EQ(Catch([&] { byId->ParseRs(Line("Case", "1") + Line("CASE", "2"), start, cursor); }).number,
              errDuplicateKey)
        << "full names differing in letter case share a key";
    EXPECT_EQ(byId->Count(), 3) << "lines added before the failure stay";
    EXPECT_TRUE(NewQltItemGroupLineCol()->Add());
}

// ParseRs gives back two positions: its return value and the start argument, which it overwrites.
TEST(QltItemGroup, ParseRsReadsOnceAndMergesItsLines)
{
    ComPtr<IQltItemGroup> group = NewQltItemGroup();
    EXPECT_EQ(group->ItemType(), udItemGroup);
    // The key has to be the full name plus "KEY", the form the parser builds, for this line to be
    // recognised as the Tile of the text.
    group->ItemGroupLines()->Add("TileKEY")->ItemRef()->FullName("Tile");
    const std::string text =
        ItemAnswer("2", Record("ItemGroupRet", "Bath", "<ItemDesc>d</ItemDesc><IsPrintItemsInGroup>1</IsPrintItemsInGroup>" +
                                                       Line("Tile", "4") + Line("Grout", "1"),
                           false));
    // A variable is needed because ParseRs writes to it. After the read the return value is still
    // the start, 1, while the variable holds the cursor behind the last quantity.
    int32_t start = 1;
    EXPECT_EQ(group->ParseRs(text, start), 1);
    EXPECT_EQ(start, static_cast<int32_t>(text.rfind("</Quantity>") + 1)) << "the cursor after the lines";
    EXPECT_EQ(group->Name(), "Bath");
    EXPECT_EQ(group->IsPrintItemsInGroup(), "true");
    ASSERT_EQ(group->ItemGroupLines()->Count(), 2) << "Tile was held; Grout is added";

    ComPtr<IQltItemGroup> other = NewQltItemGroup();
    other->RequestID("3");
    start = 0;
    // The text answers request 2 and the group asks for 3. It makes one attempt, and both
    // positions stop at the quote that closes the number; the fields stay empty.
    EXPECT_EQ(other->ParseRs(text, start), static_cast<int32_t>(text.find("\" statusCode") + 1));
    EXPECT_EQ(start, static_cast<int32_t>(text.find("\" statusCode") + 1));
    EXPECT_EQ(other->Name(), "");
    // A start of 0 is turned into 1 even though nothing is found, so the variable changes while
    // the return value says 0.
    start = 0;
    EXPECT_EQ(other->ParseRs("<QBXML/>", start), 0);
    EXPECT_EQ(start, 1);

    // FullName was in the record but is not part of this dump.
    std::string expected = "ITEM GROUP:" + Field("RequestID") + Field("ListID", "80-1") + Field("TimeCreated", "t1") +
                           Field("TimeModified", "t2") + Field("EditSequence", "17") + Field("Name", "Bath") +
                           Field("IsActive", "true") + Field("ItemDesc", "d") + Field("IsPrintItemsInGroup", "true");
    // The collection counts from 1 and keeps the order of adding, so Tile comes before Grout. The
    // dump of a line is taken from the line itself, since its format has a test of its own.
    for (int32_t i = 1; i <= 2; ++i)
        expected += "\r\nITEMGROUPLINE:\r\n" + group->ItemGroupLines()->Item(i)->PrintOut() + "\r\n/ITEMGROUPLINE";
    EXPECT_EQ(group->PrintOut(), expected);
    EXPECT_EQ(NewQltItemGroup()->PrintOut().find("ITEMGROUPLINE"), std::string::npos);
}

// Covers three smaller classes whose setters convert what they are given, so the stored text often
// differs from the input.
TEST(QltPayrollAndPayment, WagePaymentAndPaymentMethod)
{
    ComPtr<IQltItemPayrollItemWage> wage = NewQltItemPayrollItemWage();
    EXPECT_EQ(wage->ItemType(), udItemPayrollItemWage);
    // The wage type is trimmed and compared without regard to letter case, then stored in one
    // fixed spelling. "  hourly  " becomes "Hourly" and "SALARY" becomes "Salary".
    wage->WageType("  hourly  ");
    EXPECT_EQ(wage->WageType(), "Hourly");
    wage->WageType("SALARY");
    EXPECT_EQ(wage->WageType(), "Salary");
    Thrown t = Catch([&] { wage->WageType("Weekly"); });
    EXPECT_EQ(t.number, TYPE_WAGE);
    EXPECT_EQ(t.description, "The value 'Weekly' is not an allowable Wage Type value.  Please refer to the qbXML "
                             "specifications.");
    // The tag is PayrollItemWageRet, which does not begin with "Item" as the other record tags
    // here do.
    wage->ParseRs(ItemAnswer("2", Record("PayrollItemWageRet", "Carpenter", "<WageType>Hourly</WageType>", false)));
    EXPECT_EQ(wage->Name(), "Carpenter");
    EXPECT_EQ(wage->WageType(), "Hourly");
    EXPECT_EQ(NewQltItemPayrollItemWage()->PrintOut(),
              "PAYROLL ITEM WAGE:\r\nRequestID\r\n" + Field("ListID") + Field("TimeCreated") + Field("TimeModified") +
                  Field("EditSequence") + Field("Name") + Field("IsActive") + Field("WageType"));

    ComPtr<IQltItemPayment> payment = NewQltItemPayment();
    EXPECT_EQ(payment->ItemType(), udItemPayment);
    EXPECT_TRUE(payment->DepositToAccountRef()->IsEmpty());
    EXPECT_TRUE(payment->PaymentMethodRef()->IsEmpty());
    // The sequence is stored as the text of its number, so leading zeros are lost. The refusal two
    // lines down goes by the length of the text, although its value would be just 1.
    payment->EditSequence("007");
    EXPECT_EQ(payment->EditSequence(), "7");
    EXPECT_EQ(Catch([&] { payment->EditSequence("00000000000000001"); }).number, TYPE_INT);
    payment->IsActive(" true ");
    EXPECT_EQ(payment->IsActive(), "true");
    EXPECT_EQ(Catch([&] { payment->IsActive("yes"); }).number, TYPE_BOOL);
    payment->RequestID("3");
    const std::string text =
        ItemAnswer("2", Record("ItemPaymentRet", "Cash", "", false)) +
        ItemAnswer("3", Record("ItemPaymentRet", "Check", "<DepositToAccountRef><ListID>D</ListID><FullName>Undeposited"
                                                     "</FullName></DepositToAccountRef><PaymentMethodRef><ListID>P"
                                                     "</ListID><FullName>Check</FullName></PaymentMethodRef>",
                           false));
    payment->ParseRs(text);
    EXPECT_EQ(payment->Name(), "Check");
    EXPECT_EQ(payment->ItemDesc(), "") << "no ItemDesc: empty, reading goes on";
    EXPECT_EQ(payment->DepositToAccountRef()->FullName(), "Undeposited");
    EXPECT_EQ(payment->PaymentMethodRef()->FullName(), "Check");
    // The same text without a record gives 0 for the discount and 1 here, so callers cannot use
    // one test for "not found" across the kinds.
    EXPECT_EQ(payment->ParseRs("<QBXML/>"), 1);
    std::string noActive = ItemAnswer("2", Record("ItemPaymentRet", "Card", "", false));
    // The element has exactly 25 characters: 10 for the opening tag, 4 for "true" and 11 for the
    // closing tag. IsActive is required, so without it the read fails.
    noActive.replace(noActive.find("<IsActive>true</IsActive>"), 25, "");
    ComPtr<IQltItemPayment> partial = NewQltItemPayment();
    EXPECT_EQ(Catch([&] { partial->ParseRs(noActive); }).number, PARING);
    // Fields are stored as they are read and not rolled back on failure, so an object whose
    // ParseRs has thrown can be partly filled.
    EXPECT_EQ(partial->Name(), "Card") << "read before the failure";
    EXPECT_EQ(NewQltItemPayment()->PrintOut(),
              "ITEM PAYMENT:\r\nRequestID\r\n" + Field("ListID") + Field("TimeCreated") + Field("TimeModified") +
                  Field("EditSequence") + Field("Name") + Field("IsActive") + Field("ItemDesc") +
                  Member("DEPOSITTOACCOUNTREF", kRef) + Member("PAYMENTMETHODREF", kRef));

    ComPtr<IQltPaymentMethod> method = NewQltPaymentMethod();
    method->Name(std::string(31, 'm'));
    EXPECT_EQ(Catch([&] { method->Name(std::string(32, 'm')); }).number, TYPE_STRING);
    EXPECT_EQ(method->Name(), std::string(31, 'm'));
    method->IsActive("0");
    EXPECT_EQ(method->IsActive(), "false");
    // The request number is kept as given, blanks included.
    method->RequestID(" 9 ");
    EXPECT_EQ(method->RequestID(), " 9 ");
}
