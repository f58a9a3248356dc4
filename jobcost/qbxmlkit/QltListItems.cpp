// The subtotal, discount, sales-tax and sales-tax-group items. They share one field table; each
// reads and dumps the fields it has.
#include "jobcost/qbxmlkit/EntityPattern.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

enum ListItemField : uint8_t {
    lfListID, lfTimeCreated, lfTimeModified, lfEditSequence, lfName, lfFullName, lfIsActive, lfSublevel,
    lfItemDesc, lfDiscountRate, lfDiscountRatePercent, lfTaxRate, lfRequestID
};

constexpr FieldRule kFields[] = {
    {"ListID", true, Rule::ID},
    {"TimeCreated", true, Rule::DATETIME},
    {"TimeModified", true, Rule::DATETIME},
    {"EditSequence", false, Rule::WholeNumber, 16},
    {"Name", true, Rule::STR, 31},
    {"FullName", true, Rule::STR, 159},
    {"IsActive", true, Rule::BOOL},
    {"Sublevel", true, Rule::IntRange, 4, 0},
    {"ItemDesc", false, Rule::STR, 4095},
    {"DiscountRate", true, Rule::PRICE},
    {"DiscountRatePercent", true, Rule::PERCENT},
    {"TaxRate", true, Rule::PERCENT},
    {"RequestID", false, Rule::Plain},
};

#define LIST_ITEM_FIELD(name)                                                                                          \
    std::string name() override { return Value(lf##name); }                                                          \
    void name(const std::string& value) override { Let(lf##name, value); }
#define LIST_ITEM_MEMBER(name, type)                                                                                   \
    ComPtr<type> name() override { return m_##name; }                                                                \
    void name(type* value) override { m_##name = ComPtr<type>(value); }
// The members every item has.
#define LIST_ITEM_COMMON(kind)                                                                                         \
    LIST_ITEM_FIELD(Name)                                                                                              \
    LIST_ITEM_FIELD(RequestID)                                                                                         \
    LIST_ITEM_FIELD(ListID)                                                                                            \
    LIST_ITEM_FIELD(TimeCreated)                                                                                       \
    LIST_ITEM_FIELD(TimeModified)                                                                                      \
    LIST_ITEM_FIELD(EditSequence)                                                                                      \
    LIST_ITEM_FIELD(IsActive)                                                                                          \
    LIST_ITEM_FIELD(ItemDesc)                                                                                          \
    udItemType ItemType() override { return m_itemType; }                                                            \
    void ItemType(udItemType value) override { m_itemType = value; }                                                 \
    std::string PrintOut() override { return Dump(); }                                                               \
                                                                                                                       \
private:                                                                                                               \
    udItemType m_itemType = kind;                                                                                      \
                                                                                                                       \
public:

// --- Subtotal ----------------------------------------------------------------------------------
constexpr EntityStep kSubtotalRead[] = {
    FieldStep(lfListID, true), FieldStep(lfTimeCreated, true), FieldStep(lfTimeModified, true),
    FieldStep(lfEditSequence, true), FieldStep(lfName, true), FieldStep(lfIsActive, true), FieldStep(lfItemDesc),
};
constexpr EntityStep kSubtotalDump[] = {
    FieldStep(lfRequestID), FieldStep(lfListID), FieldStep(lfTimeCreated), FieldStep(lfTimeModified),
    FieldStep(lfEditSequence), FieldStep(lfName), FieldStep(lfIsActive), FieldStep(lfItemDesc),
};
constexpr EntityTable kSubtotalTable{"ITEM SUBTOTAL:", "ItemSubtotalRet", kFields, kSubtotalRead,
                                     kSubtotalDump,    lfRequestID,       lfRequestID};

class CQltItemSubtotal : public ComObject<IQltItemSubtotal>, private EntityBase {
public:
    CQltItemSubtotal() : EntityBase(kSubtotalTable) {}
    LIST_ITEM_COMMON(udItemSubtotal)
    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevel(Value, StartPoint, true);
    }
};

// --- Discount ----------------------------------------------------------------------------------
enum DiscountMember : uint8_t { dmParentRef, dmSalesTaxCodeRef, dmAccountRef };
constexpr EntityStep kDiscountRead[] = {
    FieldStep(lfListID, true),       FieldStep(lfTimeCreated, true), FieldStep(lfTimeModified, true),
    FieldStep(lfEditSequence, true), FieldStep(lfName, true),        FieldStep(lfFullName, true),
    FieldStep(lfIsActive, true),     MemberStep(dmParentRef, "ParentRef"), FieldStep(lfSublevel, true),
    FieldStep(lfItemDesc),           MemberStep(dmSalesTaxCodeRef, "SalesTaxCodeRef"),
    FieldStep(lfDiscountRate),       FieldStep(lfDiscountRatePercent), MemberStep(dmAccountRef, "AccountRef"),
};
constexpr EntityStep kDiscountDump[] = {
    FieldStep(lfRequestID),    FieldStep(lfListID),       FieldStep(lfTimeCreated),
    FieldStep(lfTimeModified), FieldStep(lfEditSequence), FieldStep(lfName),
    FieldStep(lfFullName),     MemberStep(dmParentRef, "PARENTREF"), FieldStep(lfIsActive),
    FieldStep(lfItemDesc),     MemberStep(dmSalesTaxCodeRef, "SALESTAXCODEREF"), FieldStep(lfDiscountRate),
    FieldStep(lfDiscountRatePercent), MemberStep(dmAccountRef, "ACCOUNTREF"),
};
// The discount's RequestID line is TAB-indented like every other.
constexpr EntityTable kDiscountTable{"ITEMDISCOUNT:", "ItemDiscountRet", kFields, kDiscountRead, kDiscountDump,
                                     lfRequestID};

class CQltItemDiscount : public ComObject<IQltItemDiscount>, private EntityBase {
public:
    CQltItemDiscount() : EntityBase(kDiscountTable) {}
    LIST_ITEM_COMMON(udItemDiscount)
    LIST_ITEM_MEMBER(ParentRef, IQltParentRef)
    LIST_ITEM_MEMBER(SalesTaxCodeRef, IQltSalesTaxCodeRef)
    LIST_ITEM_MEMBER(AccountRef, IQltAccountRef)
    LIST_ITEM_FIELD(FullName)
    LIST_ITEM_FIELD(Sublevel)
    LIST_ITEM_FIELD(DiscountRate)
    LIST_ITEM_FIELD(DiscountRatePercent)
    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevelOnce(Value, StartPoint);
    }

private:
    EntityMember Member(size_t index) override
    {
        switch (index) {
        case dmParentRef: return {nullptr, m_ParentRef.Get(), nullptr};
        case dmSalesTaxCodeRef: return {nullptr, m_SalesTaxCodeRef.Get(), nullptr};
        default: return {nullptr, m_AccountRef.Get(), nullptr};
        }
    }

    ComPtr<IQltParentRef> m_ParentRef = NewQltTypedRef<QltParentRefTraits>();
    ComPtr<IQltSalesTaxCodeRef> m_SalesTaxCodeRef = NewQltTypedRef<QltSalesTaxCodeRefTraits>();
    ComPtr<IQltAccountRef> m_AccountRef = NewQltTypedRef<QltAccountRefTraits>();
};

// --- Sales tax ---------------------------------------------------------------------------------
constexpr EntityStep kSalesTaxRead[] = {
    FieldStep(lfListID, true),       FieldStep(lfTimeCreated, true), FieldStep(lfTimeModified, true),
    FieldStep(lfEditSequence, true), FieldStep(lfName, true),        FieldStep(lfIsActive, true),
    FieldStep(lfItemDesc),           FieldStep(lfTaxRate),           MemberStep(0, "TaxVendorRef"),
};
constexpr EntityStep kSalesTaxDump[] = {
    FieldStep(lfRequestID), FieldStep(lfListID), FieldStep(lfTimeCreated), FieldStep(lfTimeModified),
    FieldStep(lfEditSequence), FieldStep(lfName), FieldStep(lfIsActive), FieldStep(lfItemDesc),
    FieldStep(lfTaxRate), MemberStep(0, "TAXVENDORREF"),
};
constexpr EntityTable kSalesTaxTable{"ITEM SALES TAX:", "ItemSalesTaxRet", kFields, kSalesTaxRead,
                                     kSalesTaxDump,     lfRequestID,       lfRequestID};

class CQltItemSalesTax : public ComObject<IQltItemSalesTax>, private EntityBase {
public:
    CQltItemSalesTax() : EntityBase(kSalesTaxTable) {}
    LIST_ITEM_COMMON(udItemSalesTax)
    LIST_ITEM_MEMBER(TaxVendorRef, IQltVendorRef)
    LIST_ITEM_FIELD(TaxRate)
    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevel(Value, StartPoint, true);
    }

private:
    EntityMember Member(size_t) override { return {nullptr, m_TaxVendorRef.Get(), nullptr}; }

    ComPtr<IQltVendorRef> m_TaxVendorRef = NewQltTypedRef<QltVendorRefTraits>();
};

// --- Sales-tax group ---------------------------------------------------------------------------
constexpr EntityStep kGroupRead[] = {
    FieldStep(lfListID, true),       FieldStep(lfTimeCreated, true), FieldStep(lfTimeModified, true),
    FieldStep(lfEditSequence, true), FieldStep(lfName, true),        FieldStep(lfIsActive, true),
    FieldStep(lfItemDesc),
};
constexpr EntityTable kGroupTable{"ITEM SALES TAX GROUP:", "ItemSalesTaxGroupRet", kFields, kGroupRead,
                                  kSubtotalDump,           lfRequestID,            lfRequestID};

class CQltItemSalesTaxGroup : public ComObject<IQltItemSalesTaxGroup>, private EntityBase {
public:
    CQltItemSalesTaxGroup() : EntityBase(kGroupTable) {}
    LIST_ITEM_COMMON(udItemSalesTaxGroup)
    LIST_ITEM_MEMBER(ItemSalesTaxRefs, IQltItemsCol)
    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevel(Value, StartPoint, true);
    }

private:
    // Each member reads its own record from the group's cursor; the cursor stays where it is.
    void AfterRead(const std::string& text, int32_t&, int32_t& cursor) override
    {
        IQltItemsCol& members = Require(m_ItemSalesTaxRefs);
        for (int32_t i = 1, count = members.Count(); i <= count; ++i) {
            ComPtr<IQltItemSalesTax> tax;
            ComPtr<IQltItem> member = members.Item(i);
            if (!member || FAILED(member.As(tax))) RaiseRuntimeError(errTypeMismatch);
            tax->ParseRs(text, cursor);
        }
    }

    ComPtr<IQltItemsCol> m_ItemSalesTaxRefs = NewQltItemsCol();
};

#undef LIST_ITEM_FIELD
#undef LIST_ITEM_MEMBER
#undef LIST_ITEM_COMMON

template <class Class, class Interface>
ComPtr<Interface> Make()
{
    ComPtr<Interface> item;
    platform::com::CreateComObject<Class>(Interface::kIID, item.OutPtr());
    return item;
}

} // namespace

ComPtr<IQltItemSubtotal> NewQltItemSubtotal() { return Make<CQltItemSubtotal, IQltItemSubtotal>(); }
ComPtr<IQltItemDiscount> NewQltItemDiscount() { return Make<CQltItemDiscount, IQltItemDiscount>(); }
ComPtr<IQltItemSalesTax> NewQltItemSalesTax() { return Make<CQltItemSalesTax, IQltItemSalesTax>(); }
ComPtr<IQltItemSalesTaxGroup> NewQltItemSalesTaxGroup()
{
    return Make<CQltItemSalesTaxGroup, IQltItemSalesTaxGroup>();
}

HRESULT detail::QltItemSubtotalFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemSubtotal>(iid, out);
}
HRESULT detail::QltItemDiscountFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemDiscount>(iid, out);
}
HRESULT detail::QltItemSalesTaxFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemSalesTax>(iid, out);
}
HRESULT detail::QltItemSalesTaxGroupFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemSalesTaxGroup>(iid, out);
}

} // namespace qbxmlkit
