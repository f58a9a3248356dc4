// The sales blocks and the inventory, non-inventory, service and other-charge items.
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/ItemKit.h"

#include <functional>

using namespace qbxmlkit;

namespace {

const std::string kRef = "OBJECT REFERENCE\r\nListID\r\n\t\r\nFullName\r\n\t";

std::string Field(const char* name, const std::string& value = {}, bool tab = true)
{
    return std::string("\r\n") + name + "\r\n" + (tab ? "\t" : "") + value;
}

std::string Member(const char* title, const std::string& dump)
{
    return std::string("\r\n") + title + ":\r\n" + dump + "\r\n/" + title;
}

const std::string kOrDump = "SALES OR PURCHASE:\r\nDesc\r\n" + Field("Price") + Field("PricePercent") +
                            Member("ACCOUNTREF", kRef);
const std::string kAndDump = "SALES AND PURCHASE:\r\nSalesDesc\r\n" + Field("SalesPrice") +
                             Member("INCOMEACCOUNTREF", kRef) + Field("PurchaseDesc") + Field("PurchaseCost") +
                             Member("EXPENSEACCOUNTREF", kRef) + Member("PREFVENDORREF", kRef);

// The elements every item record requires, then extra.
std::string Record(const std::string& tag, const std::string& name, const std::string& extra, bool sublevel = true)
{
    return "<" + tag + "><ListID>80-1</ListID><TimeCreated>t1</TimeCreated><TimeModified>t2</TimeModified>"
           "<EditSequence>17</EditSequence><Name>" + name + "</Name><FullName>" + name + "</FullName>"
           "<IsActive>true</IsActive>" + (sublevel ? "<Sublevel>0</Sublevel>" : "") + extra + "</" + tag + ">";
}

std::string Answer(const std::string& requestId, const std::string& record)
{
    return "<QBXMLMsgsRs><ItemAddRs requestID=\"" + requestId + "\" statusCode=\"0\">" + record + "</ItemAddRs>";
}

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

TEST(SalesBlocks, SettersEmptinessAndDumps)
{
    ComPtr<IQltSalesOrPurchase> o = NewQltSalesOrPurchase();
    EXPECT_EQ(o->PrintOut(), kOrDump);
    EXPECT_TRUE(o->IsEmpty());
    o->Price("12.5");
    EXPECT_FALSE(o->IsEmpty());
    o->Desc("");
    EXPECT_FALSE(o->IsEmpty()) << "Price is still set";
    EXPECT_EQ(Catch([&] { o->Price("abc"); }).number, TYPE_PRICE);
    EXPECT_EQ(Catch([&] { o->PricePercent("ten"); }).number, errTypeMismatch);
    o->PricePercent("12.50");
    EXPECT_EQ(o->PricePercent(), "12.5");
    o->Desc(" " + std::string(4094, 'd'));
    EXPECT_EQ(o->Desc().size(), 4095u) << "not trimmed, 4095 accepted";
    EXPECT_EQ(Catch([&] { o->Desc(std::string(4096, 'd')); }).number, TYPE_STRING);
    EXPECT_EQ(o->Desc().size(), 4095u);
    o->Price("");
    o->PricePercent("");
    o->Desc("");
    EXPECT_TRUE(o->IsEmpty());
    o->AccountRef()->FullName("Materials");
    EXPECT_FALSE(o->IsEmpty()) << "a reference counts";

    ComPtr<IQltSalesAndPurchase> a = NewQltSalesAndPurchase();
    EXPECT_EQ(a->PrintOut(), kAndDump);
    EXPECT_TRUE(a->IsEmpty());
    a->PrefVendorRef()->FullName("Acme Supply");
    EXPECT_FALSE(a->IsEmpty());
    a->SalesPrice("  12.5  ");
    std::string trimmed = a->SalesPrice();
    a->SalesPrice("12.5");
    EXPECT_EQ(a->SalesPrice(), trimmed);
    a->PurchaseCost(" 3 ");
    EXPECT_EQ(a->PurchaseCost(), "3");
    a->SalesDesc("  spaced  ");
    EXPECT_EQ(a->SalesDesc(), "  spaced  ");
    EXPECT_EQ(Catch([&] { a->PurchaseCost("x"); }).number, TYPE_PRICE);

    a->Class_Terminate();
    EXPECT_EQ(Catch([&] { a->IsEmpty(); }).number, errObjectNotSet);
    EXPECT_EQ(Catch([&] { a->PrintOut(); }).number, errObjectNotSet);
    a->Class_Initialize();
    EXPECT_FALSE(a->IsEmpty()) << "texts stay, references are new";
    EXPECT_TRUE(a->PrefVendorRef()->IsEmpty());
}

TEST(SalesBlocks, ParseRsReadsItsBlockOrLeavesStartAtZero)
{
    ComPtr<IQltSalesOrPurchase> o = NewQltSalesOrPurchase();
    o->Desc("kept");
    int32_t start = 7, cursor = 1;
    o->ParseRs("ignored", kAndBlock, start, cursor, "<ItemServiceRet>");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(o->Desc(), "kept");

    start = 0;
    o->ParseRs("ignored", kOrBlock, start, cursor, "<ItemServiceRet>");
    EXPECT_EQ(o->Desc(), "Paint");
    EXPECT_EQ(o->Price(), "12.5");
    EXPECT_EQ(o->AccountRef()->ListID(), "A-1");

    const std::string noAccount = "<SalesOrPurchase><Desc>x</Desc></SalesOrPurchase><AccountRef><ListID>L</ListID>"
                                  "<FullName></FullName></AccountRef>";
    start = 0;
    cursor = 1;
    Thrown t = Catch([&] { o->ParseRs("", noAccount, start, cursor, "<ItemServiceRet>"); });
    EXPECT_EQ(t.number, PARING);
    EXPECT_EQ(t.description, "The response returned a an empty '<ItemServiceRet><SalesOrPurchase><AccountRef>"
                             "<FullName>'.\r\nThis element is not allowed to be empty.");

    ComPtr<IQltSalesAndPurchase> a = NewQltSalesAndPurchase();
    start = 0;
    cursor = 1;
    a->ParseRs("", kAndBlock, start, cursor, "<ItemServiceRet>");
    EXPECT_EQ(a->SalesDesc(), "Tile");
    EXPECT_EQ(a->SalesPrice(), "3");
    EXPECT_EQ(a->IncomeAccountRef()->FullName(), "Income");
    EXPECT_EQ(a->PurchaseDesc(), "Tile buy");
    EXPECT_EQ(a->PurchaseCost(), "2");
    EXPECT_EQ(a->ExpenseAccountRef()->FullName(), "Cost");
    EXPECT_EQ(a->PrefVendorRef()->FullName(), "Vendor");
}

TEST(QltItems, KindsNamesAndSettersByClass)
{
    EXPECT_EQ(NewQltSalesItem<QltItemNonInventoryTraits>()->ItemType(), udItemNonInventory);
    EXPECT_EQ(NewQltSalesItem<QltItemServiceTraits>()->ItemType(), udItemService);
    EXPECT_EQ(NewQltSalesItem<QltItemOtherChargeTraits>()->ItemType(), udItemOtherCharge);
    ComPtr<IQltItemInventory> inv = NewQltItemInventory();
    EXPECT_EQ(inv->ItemType(), udItemInventory);
    inv->ItemType(udUnknown);
    inv->Class_Initialize();
    EXPECT_EQ(inv->ItemType(), udItemInventory) << "Class_Initialize sets the kind again";

    ComPtr<IQltItemService> service = NewQltSalesItem<QltItemServiceTraits>();
    service->Name("  " + std::string(31, 's') + "  ");
    EXPECT_EQ(service->Name(), std::string(31, 's')) << "trimmed first";
    EXPECT_EQ(Catch([&] { inv->Name(" " + std::string(31, 'i')); }).number, TYPE_STRING)
        << "the inventory item's Name keeps its blanks";
    inv->Name(" Tile ");
    EXPECT_EQ(inv->Name(), " Tile ");

    struct {
        const char* value;
        int32_t error;
    } sublevels[] = {{"4", 0}, {"0", 0}, {"5", TYPE_INT}, {"-1", TYPE_INT}, {"x", errTypeMismatch}};
    for (auto& s : sublevels) {
        EXPECT_EQ(Catch([&] { service->Sublevel(s.value); }).number, s.error) << s.value;
        EXPECT_EQ(Catch([&] { inv->Sublevel(s.value); }).number, s.error) << s.value;
    }
    EXPECT_EQ(Catch([&] { service->EditSequence(std::string(17, '1')); }).number, TYPE_INT);
    service->EditSequence(std::string(16, '9'));
    EXPECT_EQ(service->EditSequence(), std::string(16, '9'));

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
        if (r.refused) {
            EXPECT_EQ(Catch([&] { r.set(r.refused); }).number, r.error) << r.name;
            EXPECT_EQ(r.get(), r.stored) << r.name;
        }
    }
}

TEST(QltItems, ParseRsFindsTheRecordAndChoosesTheBlock)
{
    ComPtr<IQltItemService> service = NewQltSalesItem<QltItemServiceTraits>();
    service->RequestID("3");
    const std::string text = Answer("2", Record("ItemServiceRet", "Other", kOrBlock, false)) +
                             Answer("3", Record("ItemServiceRet", "Labor", kOrBlock + kAndBlock, false));
    int32_t end = service->ParseRs(text, 0);
    EXPECT_EQ(service->Name(), "Labor") << "answer 2 is skipped, 3 read; StartPoint 0 scans from 1";
    EXPECT_EQ(service->Sublevel(), "") << "a service record needs no Sublevel";
    EXPECT_EQ(service->SalesOrPurchase()->Desc(), "Paint");
    EXPECT_TRUE(service->SalesAndPurchase()->IsEmpty()) << "with both blocks only SalesOrPurchase is filled";
    EXPECT_EQ(end, static_cast<int32_t>(text.rfind("</FullName></AccountRef>") + 1))
        << "the cursor at the last element read";

    ComPtr<IQltItemOtherCharge> charge = NewQltSalesItem<QltItemOtherChargeTraits>();
    charge->ParseRs(Answer("2", Record("ItemOtherChargeRet", "Haul", kAndBlock)));
    EXPECT_TRUE(charge->SalesOrPurchase()->IsEmpty());
    EXPECT_EQ(charge->SalesAndPurchase()->SalesDesc(), "Tile") << "no SalesOrPurchase: the other block";

    ComPtr<IQltItemNonInventory> part = NewQltSalesItem<QltItemNonInventoryTraits>();
    Thrown t = Catch([&] { part->ParseRs(Answer("2", Record("ItemNonInventoryRet", "Nails", kOrBlock, false))); });
    EXPECT_EQ(t.number, PARING);
    EXPECT_EQ(t.description, "The response returned a an empty '<ItemNonInventoryRet><Sublevel>'.\r\n"
                             "This element is not allowed to be empty.");
    part->Name("kept");
    EXPECT_EQ(part->ParseRs(text, 5), 5) << "no record of this kind";
    EXPECT_EQ(part->Name(), "kept");

    ComPtr<IQltItemInventory> inv = NewQltItemInventory();
    const std::string inventory =
        Answer("2", Record("ItemInventoryRet", "Tile",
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
    noCogs.replace(noCogs.find("<FullName>Cogs"), 14, "<FullName>");
    EXPECT_EQ(Catch([&] { NewQltItemInventory()->ParseRs(noCogs); }).description,
              "The response returned a an empty '<ItemInventoryRet><COGSAccountRef><FullName>'.\r\n"
              "This element is not allowed to be empty.");
}

TEST(QltItems, DumpsByteForByte)
{
    std::string head = Field("ListID") + Field("TimeCreated") + Field("TimeModified") + Field("EditSequence") +
                       Field("Name") + Field("FullName") + Field("IsActive") + Member("PARENTREF", kRef) +
                       Field("Sublevel") + Member("SALESTAXCODEREF", kRef);
    ComPtr<IQltItemService> service = NewQltSalesItem<QltItemServiceTraits>();
    service->RequestID("2");
    EXPECT_EQ(service->PrintOut(), "ITEM SERVICE:\r\nRequestID\r\n2" + head + Member("SALESORPURCHASE", kOrDump) +
                                       Member("SALESANDPURCHASE", kAndDump));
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

    service->Class_Terminate();
    EXPECT_EQ(Catch([&] { service->PrintOut(); }).number, errObjectNotSet);
    EXPECT_EQ(Catch([&] { service->ParseRs(Answer("2", Record("ItemServiceRet", "x", ""))); }).number,
              errObjectNotSet);
}
