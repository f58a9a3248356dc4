// The item add requests: one golden document per kind with every element its table writes (one per
// block for the kinds with two), and one with only the elements written always.
#include "GoldenFiles.h"
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/ItemKit.h"

using namespace qbxmlkit;

namespace {

// Sets both the price and the percentage although only one can be sent. The block choice test
// relies on this to show that the price wins.
void FillOrBlock(IQltSalesOrPurchase& block)
{
    block.Desc("Paint & primer");
    block.Price("12.5");
    block.PricePercent("7.5");
    block.AccountRef()->FullName("Materials Income");
}

// Refers to the expense account by ListID and to the other records by name, so one golden file
// covers both forms of a reference. The angle brackets in the sales text test escaping.
void FillAndBlock(IQltSalesAndPurchase& block)
{
    block.SalesDesc("Tile <12x12>");
    block.SalesPrice("3.25");
    block.IncomeAccountRef()->FullName("Materials Income");
    block.PurchaseDesc("Tile bought");
    block.PurchaseCost("2");
    block.ExpenseAccountRef()->ListID("80000005-1");
    block.PrefVendorRef()->FullName("Acme Supply");
}

// A template, so that the different item interfaces can share it; it needs nothing from them but
// Name and IsActive.
template <class Item>
void FillHeader(Item& item)
{
    item.Name("Caf\xE9 tile");
    item.IsActive("1");
}

// The number picks the block to fill: 1 for SalesOrPurchase, 2 for SalesAndPurchase, and 0 for an
// item with nothing set. The traits appear in no parameter, so each call has to name them.
template <class Traits>
ComPtr<IQltSalesItem<Traits>> SalesItem(int blocks)
{
    ComPtr<IQltSalesItem<Traits>> item = NewQltSalesItem<Traits>();
    // Returns before the header is filled, so the empty golden files describe an item without even
    // a name.
    if (blocks == 0) return item;
    FillHeader(*item.Get());
    item->ParentRef()->FullName("Tile");
    item->SalesTaxCodeRef()->ListID("T-1");
    if (blocks == 1)
        FillOrBlock(*item->SalesOrPurchase().Get());
    else
        FillAndBlock(*item->SalesAndPurchase().Get());
    return item;
}

} // namespace

TEST(ItemRequests, EveryKindMatchesItsGoldenFiles)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    // Builds into the one shared builder, which keeps the result. An extra check on b->XML() must
    // therefore come right after its own call, before the next one replaces the document.
    auto check = [&](const char* golden, udItemType kind, IQltItem* item) {
        b->BuildAddItem(kind, item);
        ExpectGolden(golden, b->XML());
        EXPECT_EQ(item->RequestID(), "2") << golden;
    };
    // The temporary pointer returned by SalesItem lives until the whole statement ends, so the raw
    // pointer stays valid throughout the check.
    check("add_item_noninventory_or", udItemNonInventory, SalesItem<QltItemNonInventoryTraits>(1).Get());
    check("add_item_noninventory_and", udItemNonInventory, SalesItem<QltItemNonInventoryTraits>(2).Get());
    check("add_item_noninventory_empty", udItemNonInventory, SalesItem<QltItemNonInventoryTraits>(0).Get());
    // With neither block filled the builder still writes one, SalesAndPurchase, holding just the
    // two account references with empty names.
    EXPECT_NE(b->XML().find("<SalesAndPurchase>\r\n\t\t\t\t\t<IncomeAccountRef>\r\n\t\t\t\t\t\t<FullName />\r\n"
                            "\t\t\t\t\t</IncomeAccountRef>\r\n\t\t\t\t\t<ExpenseAccountRef>\r\n\t\t\t\t\t\t"
                            "<FullName />\r\n\t\t\t\t\t</ExpenseAccountRef>\r\n\t\t\t\t</SalesAndPurchase>"),
              std::string::npos);
    check("add_item_service_or", udItemService, SalesItem<QltItemServiceTraits>(1).Get());
    check("add_item_service_and", udItemService, SalesItem<QltItemServiceTraits>(2).Get());
    check("add_item_service_empty", udItemService, SalesItem<QltItemServiceTraits>(0).Get());
    check("add_item_othercharge_or", udItemOtherCharge, SalesItem<QltItemOtherChargeTraits>(1).Get());
    check("add_item_othercharge_and", udItemOtherCharge, SalesItem<QltItemOtherChargeTraits>(2).Get());
    check("add_item_othercharge_empty", udItemOtherCharge, SalesItem<QltItemOtherChargeTraits>(0).Get());

    ComPtr<IQltItemInventory> inv = NewQltItemInventory();
    // The empty case has to run first, because the same object is then filled for the full case.
    // The kinds below follow the same order.
    check("add_item_inventory_empty", udItemInventory, inv.Get());
    FillHeader(*inv.Get());
    inv->ParentRef()->FullName("Tile");
    inv->SalesTaxCodeRef()->FullName("Tax");
    inv->SalesDesc("Tile");
    inv->SalesPrice("3");
    inv->IncomeAccountRef()->FullName("Income");
    inv->PurchaseDesc("Tile bought");
    inv->PurchaseCost("2");
    inv->COGSAccountRef()->FullName("Cost of Goods Sold");
    inv->PrefVendorRef()->FullName("Acme");
    inv->AssetAccountRef()->ListID("80000009-1");
    inv->ReorderPoint("10");
    // Set only to prove that it stays out of the request.
    inv->QuantityOnHand("99");
    check("add_item_inventory_full", udItemInventory, inv.Get());
    EXPECT_EQ(b->XML().find("QuantityOnHand"), std::string::npos) << "never written";

    ComPtr<IQltItemSubtotal> subtotal = NewQltItemSubtotal();
    check("add_item_subtotal_empty", udItemSubtotal, subtotal.Get());
    FillHeader(*subtotal.Get());
    subtotal->ItemDesc("Subtotal of the kitchen");
    check("add_item_subtotal_full", udItemSubtotal, subtotal.Get());

    ComPtr<IQltItemDiscount> discount = NewQltItemDiscount();
    check("add_item_discount_empty", udItemDiscount, discount.Get());
    FillHeader(*discount.Get());
    discount->ParentRef()->FullName("Discounts");
    discount->ItemDesc("Repeat customer");
    discount->SalesTaxCodeRef()->FullName("Non");
    // Unlike a price and its percentage, the two discount rates do not exclude each other: 10 and
    // 5 are both expected in the request.
    discount->DiscountRate("10");
    discount->DiscountRatePercent("5");
    discount->AccountRef()->FullName("Discounts Given");
    check("add_item_discount_full", udItemDiscount, discount.Get());
    EXPECT_LT(b->XML().find("<DiscountRate>"), b->XML().find("<DiscountRatePercent>")) << "both rates, in order";

    ComPtr<IQltItemPayment> payment = NewQltItemPayment();
    check("add_item_payment_empty", udItemPayment, payment.Get());
    FillHeader(*payment.Get());
    payment->ItemDesc("Check payment");
    payment->DepositToAccountRef()->FullName("Undeposited Funds");
    payment->PaymentMethodRef()->FullName("Check");
    check("add_item_payment_full", udItemPayment, payment.Get());

    ComPtr<IQltItemSalesTax> tax = NewQltItemSalesTax();
    check("add_item_salestax_empty", udItemSalesTax, tax.Get());
    FillHeader(*tax.Get());
    tax->ItemDesc("State tax");
    tax->TaxRate("6.25");
    tax->TaxVendorRef()->FullName("Department of Revenue");
    check("add_item_salestax_full", udItemSalesTax, tax.Get());

    ComPtr<IQltItemSalesTaxGroup> taxGroup = NewQltItemSalesTaxGroup();
    check("add_item_salestaxgroup_empty", udItemSalesTaxGroup, taxGroup.Get());
    FillHeader(*taxGroup.Get());
    taxGroup->ItemDesc("State and county");
    ComPtr<IQltItemSalesTax> state, county;
    taxGroup->ItemSalesTaxRefs()->Add(VARIANT::I4(udItemSalesTax)).As(state);
    // A member with nothing set, placed between two filled ones, so the golden file also fixes
    // what the builder does with a blank entry and shows that it goes on to the next.
    taxGroup->ItemSalesTaxRefs()->Add(VARIANT::I4(udItemSalesTax));
    taxGroup->ItemSalesTaxRefs()->Add(VARIANT::I4(udItemSalesTax)).As(county);
    state->Name("State");
    county->Name("County");
    // The county has a name and a ListID, and the check below expects the ListID directly after
    // the opening tag, so the ID takes precedence. The state has only a name, which is sent as
    // FullName.
    county->ListID("80000011-1");
    check("add_item_salestaxgroup_full", udItemSalesTaxGroup, taxGroup.Get());
    EXPECT_NE(b->XML().find("<ItemSalesTaxRef>\r\n\t\t\t\t\t<FullName>State</FullName>"), std::string::npos);
    EXPECT_NE(b->XML().find("<ItemSalesTaxRef>\r\n\t\t\t\t\t<ListID>80000011-1</ListID>"), std::string::npos);

    ComPtr<IQltItemGroup> group = NewQltItemGroup();
    check("add_item_group_empty", udItemGroup, group.Get());
    FillHeader(*group.Get());
    group->ItemDesc("Bathroom set");
    group->IsPrintItemsInGroup("true");
    ComPtr<IQltItemGroupLine> tile = group->ItemGroupLines()->Add();
    tile->ItemRef()->FullName("Tile");
    tile->Quantity("4");
    // This line has a quantity but no item, and the next has an item but no quantity. The golden
    // file fixes how each incomplete line is handled.
    group->ItemGroupLines()->Add()->Quantity("9");
    ComPtr<IQltItemGroupLine> grout = group->ItemGroupLines()->Add();
    grout->ItemRef()->ListID("80000012-1");
    check("add_item_group_full", udItemGroup, group.Get());
}

TEST(ItemRequests, BlockChoiceOtherKindsAndMismatches)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    ComPtr<IQltItemNonInventory> both = SalesItem<QltItemNonInventoryTraits>(1);
    // Fills the second block on an item whose first is already filled. The request must then
    // contain SalesOrPurchase alone.
    FillAndBlock(*both->SalesAndPurchase().Get());
    b->BuildAddItem(udItemNonInventory, both.Get());
    EXPECT_NE(b->XML().find("<Price>12.5</Price>"), std::string::npos);
    EXPECT_EQ(b->XML().find("PricePercent"), std::string::npos) << "Price wins over PricePercent";
    EXPECT_EQ(b->XML().find("SalesAndPurchase"), std::string::npos) << "one block only";

    ComPtr<IQltItemService> percent = NewQltSalesItem<QltItemServiceTraits>();
    percent->Name("Labor");
    // With no price set, the percentage is written, which is the other half of the choice tested
    // above.
    percent->SalesOrPurchase()->PricePercent("15");
    b->BuildAddItem(udItemService, percent.Get());
    EXPECT_NE(b->XML().find("<PricePercent>15</PricePercent>"), std::string::npos);
    EXPECT_NE(b->XML().find("<AccountRef>\r\n\t\t\t\t\t\t<FullName />"), std::string::npos)
        << "AccountRef always, empty here";

    std::string kept = b->XML();
    // Kinds that the builder has no request for are passed over quietly: no error is raised and
    // the previous document stays. The item is a valid service item, so the kind alone decides
    // this.
    for (udItemType kind : {udUnknown, udItemPayrollItemWage, static_cast<udItemType>(11)}) {
        b->BuildAddItem(kind, percent.Get());
        EXPECT_EQ(b->XML(), kept) << kind;
    }
    ComPtr<IQltItemSubtotal> subtotal = NewQltItemSubtotal();
    // These kinds are supported but the object is a subtotal, so the call must throw, and must do
    // so before it changes the document.
    for (udItemType kind : {udItemNonInventory, udItemService, udItemInventory, udItemGroup}) {
        EXPECT_EQ(Catch([&] { b->BuildAddItem(kind, subtotal.Get()); }).number, errTypeMismatch) << kind;
        EXPECT_EQ(b->XML(), kept) << "nothing written";
    }
    // Service and other charge items come from the same template and differ only in their traits,
    // yet one must not pass for the other.
    EXPECT_EQ(Catch([&] { b->BuildAddItem(udItemService, NewQltSalesItem<QltItemOtherChargeTraits>().Get()); }).number,
              errTypeMismatch)
        << "the twins are different kinds";
    EXPECT_EQ(Catch([&] { b->BuildAddItem(udItemSubtotal, nullptr); }).number, errObjectNotSet);

    ComPtr<IQltItemSalesTaxGroup> group = NewQltItemSalesTaxGroup();
    // The collection accepts an item of any kind named here, including a service item; the refusal
    // comes only when the request is built.
    group->ItemSalesTaxRefs()->Add(VARIANT::I4(udItemService))->Name("Labor");
    EXPECT_EQ(Catch([&] { b->BuildAddItem(udItemSalesTaxGroup, group.Get()); }).number, errTypeMismatch)
        << "a member that is no sales-tax item";
}
