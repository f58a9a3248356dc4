// The add requests of the item kinds. Each writer asks the object for its kind's interface first,
// so an object of another kind fails with 13 before anything is written.
#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/EntityRequests.h"

namespace qbxmlkit::detail {

namespace {

template <class Interface>
ComPtr<Interface> ItemAs(IUnknown* item)
{
    // A missing item is refused here with error 91, before the query below would call through the
    // null pointer.
    if (!item) RaiseRuntimeError(errObjectNotSet);
    ComPtr<Interface> typed;
    // The query both checks the kind and takes a counted reference, so the returned pointer keeps
    // the object alive on its own. The item's ItemType value plays no part in the check.
    if (FAILED(item->QueryInterface(Interface::kIID, typed.OutPtr()))) RaiseRuntimeError(errTypeMismatch);
    return typed;
}

// The request frame and the elements every item request starts with.
void OpenItemRequest(IQltXmlBuilder& builder, IQltItem& item, const std::string& kind)
{
    // The kind is spliced into the element names: "Inventory" gives "ItemInventoryAddRq" here and
    // "ItemInventoryAdd" below. The two lambdas let the request frame read and set the RequestID
    // on the item itself, so writing an item may change it.
    OpenAddRequest(
        builder, ("Item" + kind + "AddRq").c_str(), [&](const std::string& id) { item.RequestID(id); },
        [&] { return item.RequestID(); });
    // This element is left open for the caller's own fields, so every writer that starts here must
    // finish with CloseAddRequest.
    builder.AddElementAggregateSimple("Item" + kind + "Add");
    WriteValue(builder, "Name", item.Name(), true);
}

void WriteSalesOrPurchase(IQltXmlBuilder& builder, IQltSalesOrPurchase& block)
{
    builder.AddElementAggregateSimple("SalesOrPurchase");
    WriteValue(builder, "Desc", block.Desc());
    // Price and PricePercent are alternatives, and Price wins: with "10.00" and "5" both set, only
    // the Price of 10.00 is written.
    if (!block.Price().empty())
        WriteValue(builder, "Price", block.Price());
    else
        WriteValue(builder, "PricePercent", block.PricePercent());
    // The account goes out under the Always rule, whatever rule the caller uses for the item's
    // other references.
    WriteReference(builder, "AccountRef", block.AccountRef().Get(), ReferenceWhen::Always);
    builder.AddAggregateEnd();
}

// The caller's rule in vendor governs PrefVendorRef only; the income and expense accounts are
// written under Always.
void WriteSalesAndPurchase(IQltXmlBuilder& builder, IQltSalesAndPurchase& block, ReferenceWhen vendor)
{
    builder.AddElementAggregateSimple("SalesAndPurchase");
    WriteValue(builder, "SalesDesc", block.SalesDesc());
    WriteValue(builder, "SalesPrice", block.SalesPrice());
    WriteReference(builder, "IncomeAccountRef", block.IncomeAccountRef().Get(), ReferenceWhen::Always);
    WriteValue(builder, "PurchaseDesc", block.PurchaseDesc());
    WriteValue(builder, "PurchaseCost", block.PurchaseCost());
    WriteReference(builder, "ExpenseAccountRef", block.ExpenseAccountRef().Get(), ReferenceWhen::Always);
    WriteReference(builder, "PrefVendorRef", block.PrefVendorRef().Get(), vendor);
    builder.AddAggregateEnd();
}

// Non-inventory items decide by texts, service and other-charge items by IsEmpty.
void WriteSalesItem(IQltXmlBuilder& builder, ISalesItem& item, const std::string& kind, bool byTexts)
{
    // One rule serves the parent, the sales-tax code and, through WriteSalesAndPurchase, the
    // preferred vendor.
    ReferenceWhen when = byTexts ? ReferenceWhen::Named : ReferenceWhen::NotEmpty;
    OpenItemRequest(builder, item, kind);
    WriteValue(builder, "IsActive", item.IsActive());
    WriteReference(builder, "ParentRef", item.ParentRef().Get(), when);
    WriteReference(builder, "SalesTaxCodeRef", item.SalesTaxCodeRef().Get(), when);
    ComPtr<IQltSalesOrPurchase> orBlock = item.SalesOrPurchase();
    // Require comes before the choice of block, so SalesOrPurchase must exist even for an item
    // that ends up using SalesAndPurchase.
    IQltSalesOrPurchase& sales = Require(orBlock);
    bool useOr = false;
    if (byTexts) {
        ComPtr<IQltAccountRef> account = sales.AccountRef();
        IQltAccountRef& ref = Require(account);
        // One non-empty text is enough: a block holding nothing but an account FullName of "Sales"
        // still selects SalesOrPurchase.
        useOr = !sales.Desc().empty() || !sales.Price().empty() || !sales.PricePercent().empty() ||
                !ref.ListID().empty() || !ref.FullName().empty();
    } else {
        useOr = !sales.IsEmpty();
    }
    // Exactly one block is written. SalesOrPurchase wins when both are filled in, and
    // SalesAndPurchase is also the fallback when both are empty.
    if (useOr) {
        WriteSalesOrPurchase(builder, sales);
    } else {
        // This block is fetched only when needed, so an item written through SalesOrPurchase may
        // lack it.
        ComPtr<IQltSalesAndPurchase> andBlock = item.SalesAndPurchase();
        WriteSalesAndPurchase(builder, Require(andBlock), when);
    }
    CloseAddRequest(builder);
}

// An inventory part carries its prices and accounts directly in the request instead of in a sales
// block. Stock figures such as QuantityOnHand and AverageCost are not sent; ReorderPoint is. qbXML
// expects elements in its schema's order, so a new field belongs at its schema position, not
// simply at the end.
void WriteInventory(IQltXmlBuilder& builder, IQltItemInventory& item)
{
    OpenItemRequest(builder, item, "Inventory");
    WriteValue(builder, "IsActive", item.IsActive());
    WriteReference(builder, "ParentRef", item.ParentRef().Get());
    WriteReference(builder, "SalesTaxCodeRef", item.SalesTaxCodeRef().Get());
    WriteValue(builder, "SalesDesc", item.SalesDesc());
    WriteValue(builder, "SalesPrice", item.SalesPrice());
    WriteReference(builder, "IncomeAccountRef", item.IncomeAccountRef().Get(), ReferenceWhen::Always);
    WriteValue(builder, "PurchaseDesc", item.PurchaseDesc());
    WriteValue(builder, "PurchaseCost", item.PurchaseCost());
    WriteReference(builder, "COGSAccountRef", item.COGSAccountRef().Get(), ReferenceWhen::Always);
    WriteReference(builder, "PrefVendorRef", item.PrefVendorRef().Get());
    WriteReference(builder, "AssetAccountRef", item.AssetAccountRef().Get(), ReferenceWhen::Always);
    WriteValue(builder, "ReorderPoint", item.ReorderPoint());
    CloseAddRequest(builder);
}

void WriteSubtotal(IQltXmlBuilder& builder, IQltItemSubtotal& item)
{
    OpenItemRequest(builder, item, "Subtotal");
    WriteValue(builder, "IsActive", item.IsActive());
    WriteValue(builder, "ItemDesc", item.ItemDesc());
    CloseAddRequest(builder);
}

// Unlike the accounts of an inventory part, the discount's AccountRef is left to WriteReference's
// default rule.
void WriteDiscount(IQltXmlBuilder& builder, IQltItemDiscount& item)
{
    OpenItemRequest(builder, item, "Discount");
    WriteValue(builder, "IsActive", item.IsActive());
    WriteReference(builder, "ParentRef", item.ParentRef().Get());
    WriteValue(builder, "ItemDesc", item.ItemDesc());
    WriteReference(builder, "SalesTaxCodeRef", item.SalesTaxCodeRef().Get());
    WriteValue(builder, "DiscountRate", item.DiscountRate());
    WriteValue(builder, "DiscountRatePercent", item.DiscountRatePercent());
    WriteReference(builder, "AccountRef", item.AccountRef().Get());
    CloseAddRequest(builder);
}

void WriteSalesTax(IQltXmlBuilder& builder, IQltItemSalesTax& item)
{
    OpenItemRequest(builder, item, "SalesTax");
    WriteValue(builder, "IsActive", item.IsActive());
    WriteValue(builder, "ItemDesc", item.ItemDesc());
    WriteValue(builder, "TaxRate", item.TaxRate());
    WriteReference(builder, "TaxVendorRef", item.TaxVendorRef().Get());
    CloseAddRequest(builder);
}

void WritePayment(IQltXmlBuilder& builder, IQltItemPayment& item)
{
    OpenItemRequest(builder, item, "Payment");
    WriteValue(builder, "IsActive", item.IsActive());
    WriteValue(builder, "ItemDesc", item.ItemDesc());
    WriteReference(builder, "DepositToAccountRef", item.DepositToAccountRef().Get());
    WriteReference(builder, "PaymentMethodRef", item.PaymentMethodRef().Get());
    CloseAddRequest(builder);
}

// Members are sales-tax items: one reference per member that has a ListID or a Name.
void WriteSalesTaxGroup(IQltXmlBuilder& builder, IQltItemSalesTaxGroup& item)
{
    OpenItemRequest(builder, item, "SalesTaxGroup");
    WriteValue(builder, "IsActive", item.IsActive());
    WriteValue(builder, "ItemDesc", item.ItemDesc());
    ComPtr<IQltItemsCol> members = item.ItemSalesTaxRefs();
    IQltItemsCol& taxes = Require(members);
    // Collection positions start at 1. The count is read once, which holds because the loop
    // neither adds nor removes members.
    for (int32_t i = 1, count = taxes.Count(); i <= count; ++i) {
        // Each member is checked as it is reached, so one of another kind stops the writing with
        // 13 partway through the group.
        ComPtr<IQltItemSalesTax> tax = ItemAs<IQltItemSalesTax>(taxes.Item(i).Get());
        std::string listId = tax->ListID(), name = tax->Name();
        // Skipping here, before the aggregate is opened, keeps an empty ItemSalesTaxRef out of the
        // request.
        if (listId.empty() && name.empty()) continue;
        builder.AddElementAggregateSimple("ItemSalesTaxRef");
        // ListID takes precedence: a member with ListID "A1" and Name "County" is sent by "A1"
        // alone. Sales-tax items have no FullName property, so Name fills that element.
        if (!listId.empty())
            WriteValue(builder, "ListID", listId, true);
        else
            WriteValue(builder, "FullName", name, true);
        builder.AddAggregateEnd();
    }
    CloseAddRequest(builder);
}

// One "ItemGroupLine" per line naming an item: its "ItemRef", then "Quantity" when set.
void WriteGroup(IQltXmlBuilder& builder, IQltItemGroup& item)
{
    OpenItemRequest(builder, item, "Group");
    WriteValue(builder, "IsActive", item.IsActive());
    WriteValue(builder, "ItemDesc", item.ItemDesc());
    WriteValue(builder, "IsPrintItemsInGroup", item.IsPrintItemsInGroup());
    ComPtr<IQltItemGroupLineCol> collection = item.ItemGroupLines();
    IQltItemGroupLineCol& lines = Require(collection);
    for (int32_t i = 1, count = lines.Count(); i <= count; ++i) {
        ComPtr<IQltItemGroupLine> line = lines.Item(i);
        ComPtr<IQltItemRef> itemRef = line->ItemRef();
        // The test is on the reference, not on the line's own IsEmpty: a line with Quantity "3"
        // but no item is not empty, yet is skipped, while one with an item and no quantity is
        // written.
        if (Require(itemRef).IsEmpty()) continue;
        builder.AddElementAggregateSimple("ItemGroupLine");
        WriteReference(builder, "ItemRef", itemRef.Get());
        WriteValue(builder, "Quantity", line->Quantity());
        builder.AddAggregateEnd();
    }
    CloseAddRequest(builder);
}

} // namespace

void WriteAddItem(IQltXmlBuilder& builder, udItemType kind, IUnknown* item)
{
    // The caller's kind alone picks the writer, and the object must then answer that kind's
    // interface. Each ItemAs result is a temporary that lives until its return statement ends, so
    // the reference passed on stays valid for the whole write.
    switch (kind) {
    case udItemNonInventory:
        return WriteSalesItem(builder, *ItemAs<IQltItemNonInventory>(item).Get(), "NonInventory", true);
    case udItemSubtotal: return WriteSubtotal(builder, *ItemAs<IQltItemSubtotal>(item).Get());
    case udItemInventory: return WriteInventory(builder, *ItemAs<IQltItemInventory>(item).Get());
    case udItemDiscount: return WriteDiscount(builder, *ItemAs<IQltItemDiscount>(item).Get());
    case udItemGroup: return WriteGroup(builder, *ItemAs<IQltItemGroup>(item).Get());
    case udItemOtherCharge:
        // The final false makes the block choice rest on IsEmpty, as for service items;
        // non-inventory items pass true to compare texts.
        return WriteSalesItem(builder, *ItemAs<IQltItemOtherCharge>(item).Get(), "OtherCharge", false);
    case udItemPayment: return WritePayment(builder, *ItemAs<IQltItemPayment>(item).Get());
    case udItemSalesTax: return WriteSalesTax(builder, *ItemAs<IQltItemSalesTax>(item).Get());
    case udItemSalesTaxGroup: return WriteSalesTaxGroup(builder, *ItemAs<IQltItemSalesTaxGroup>(item).Get());
    case udItemService: return WriteSalesItem(builder, *ItemAs<IQltItemService>(item).Get(), "Service", false);
    default: return; // no add request for this kind: the document stays as it was
    }
}

} // namespace qbxmlkit::detail
