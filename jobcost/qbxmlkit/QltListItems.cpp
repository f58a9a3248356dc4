// The subtotal, discount, sales-tax, sales-tax-group, group, payroll-wage and payment items, and
// the payment method. They share one field table; each reads and dumps the fields it has.
#include "jobcost/qbxmlkit/EntityPattern.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// Builds list items out of constexpr tables: shared rules for the fields, and for each item a list
// of read steps and a list of dump steps. A class hands its table to EntityBase, and its property
// accessors reach a field by its ListItemField index. Where an item can be parsed and printed,
// ParseRs runs a top-level parse from the base and PrintOut starts from Dump. Nested objects are
// named in the steps by an index that Member turns into the object. The two group items override
// AfterRead for children that their steps don't list.
enum ListItemField : uint8_t {
    lfListID, lfTimeCreated, lfTimeModified, lfEditSequence, lfName, lfFullName, lfIsActive, lfSublevel,
    lfItemDesc, lfDiscountRate, lfDiscountRatePercent, lfTaxRate, lfRequestID, lfIsPrintItemsInGroup, lfWageType
};

// Indexed by ListItemField, so a row and its enumerator must be added or moved together: lfTaxRate
// is 11 and TaxRate is the twelfth row. A row inserted without its enumerator would give each
// later field its neighbour's name and rule.
constexpr FieldRule kListItemFields[] = {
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
    {"IsPrintItemsInGroup", true, Rule::BOOL},
    {"WageType", true, Rule::WageType},
};

// Writes the getter and setter of one text property. The name is pasted onto lf, so
// LIST_ITEM_FIELD(TaxRate) works on lfTaxRate and does not compile without that enumerator.
#define LIST_ITEM_FIELD(name)                                                                                          \
    std::string name() override { return Value(lf##name); }                                                          \
    void name(const std::string& value) override { Let(lf##name, value); }
// Writes the getter and setter of a nested object, which the class must declare as m_ plus the
// name. The setter replaces the whole object, and a null argument leaves the member empty until it
// is set again.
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
// RequestID leads the dump although the read steps don't list it. The sales-tax group dumps with
// this list too, so a step added here shows up in both.
constexpr EntityStep kSubtotalDump[] = {
    FieldStep(lfRequestID), FieldStep(lfListID), FieldStep(lfTimeCreated), FieldStep(lfTimeModified),
    FieldStep(lfEditSequence), FieldStep(lfName), FieldStep(lfIsActive), FieldStep(lfItemDesc),
};
// Gives the dump heading, the record's element name without brackets, the rules, the read steps
// and the dump steps. The steps hold indexes into the rules passed beside them, so the three must
// belong together.
constexpr EntityTable kSubtotalTable{"ITEM SUBTOTAL:", "ItemSubtotalRet", kListItemFields, kSubtotalRead,
                                     kSubtotalDump,    lfRequestID,       lfRequestID};

class CQltItemSubtotal : public ComObject<IQltItemSubtotal>, private EntityBase {
public:
    CQltItemSubtotal() : EntityBase(kSubtotalTable) {}
    // Expands to a private section for m_itemType and then returns to public, so what follows in
    // the class stays open to callers. Assigning ItemType changes that stored number, not the
    // table the item parses and dumps with.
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
// Sublevel is read but not dumped, and ParentRef comes before IsActive here although it follows it
// in the read list. Reference titles are upper case in a dump, while the read steps use the
// element names.
constexpr EntityStep kDiscountDump[] = {
    FieldStep(lfRequestID),    FieldStep(lfListID),       FieldStep(lfTimeCreated),
    FieldStep(lfTimeModified), FieldStep(lfEditSequence), FieldStep(lfName),
    FieldStep(lfFullName),     MemberStep(dmParentRef, "PARENTREF"), FieldStep(lfIsActive),
    FieldStep(lfItemDesc),     MemberStep(dmSalesTaxCodeRef, "SALESTAXCODEREF"), FieldStep(lfDiscountRate),
    FieldStep(lfDiscountRatePercent), MemberStep(dmAccountRef, "ACCOUNTREF"),
};
// The discount's RequestID line is TAB-indented like every other.
constexpr EntityTable kDiscountTable{"ITEMDISCOUNT:", "ItemDiscountRet", kListItemFields, kDiscountRead, kDiscountDump,
                                     lfRequestID};

// Parses through ParseTopLevelOnce, unlike the other items here. Its three references are created
// with the item, so a new discount hands out reference objects before anything is parsed.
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
    // Turns the member index of a step into the object to read or dump. A new DiscountMember needs
    // its own case, since the default hands out AccountRef for index 2 and for whatever has no
    // case above it.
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
constexpr EntityTable kSalesTaxTable{"ITEM SALES TAX:", "ItemSalesTaxRet", kListItemFields, kSalesTaxRead,
                                     kSalesTaxDump,     lfRequestID,       lfRequestID};

// Adds a rate and one vendor reference to the common item. CQltItemSalesTaxGroup also calls this
// ParseRs for its members, so a change to it reaches the group's parse as well.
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
    // The index is ignored because both step lists name just member 0; a second reference would
    // need a choice like the discount's.
    EntityMember Member(size_t) override { return {nullptr, m_TaxVendorRef.Get(), nullptr}; }

    ComPtr<IQltVendorRef> m_TaxVendorRef = NewQltTypedRef<QltVendorRefTraits>();
};

// --- Sales-tax group ---------------------------------------------------------------------------
constexpr EntityStep kGroupRead[] = {
    FieldStep(lfListID, true),       FieldStep(lfTimeCreated, true), FieldStep(lfTimeModified, true),
    FieldStep(lfEditSequence, true), FieldStep(lfName, true),        FieldStep(lfIsActive, true),
    FieldStep(lfItemDesc),
};
// The tax references are in neither step list: AfterRead reads them, and a dump shows the group's
// own fields alone.
constexpr EntityTable kGroupTable{"ITEM SALES TAX GROUP:", "ItemSalesTaxGroupRet", kListItemFields, kGroupRead,
                                  kSubtotalDump,           lfRequestID,            lfRequestID};

// Reads into the sales-tax items that the caller has already put in ItemSalesTaxRefs. It creates
// none itself, so with an empty collection ParseRs fills just the group's own fields.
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
        // Positions in the collection start at 1, and the count is taken once before the loop;
        // with two members, items 1 and 2 are read in turn.
        for (int32_t i = 1, count = members.Count(); i <= count; ++i) {
            ComPtr<IQltItemSalesTax> tax;
            ComPtr<IQltItem> member = members.Item(i);
            // A member that doesn't offer IQltItemSalesTax, such as a subtotal, stops the parse
            // with a type mismatch. Members before it have been read by then.
            if (!member || FAILED(member.As(tax))) RaiseRuntimeError(errTypeMismatch);
            // The position goes in by value as an optional, so the member can't move the group's
            // cursor, and the position it returns is dropped.
            tax->ParseRs(text, cursor);
        }
    }

    ComPtr<IQltItemsCol> m_ItemSalesTaxRefs = NewQltItemsCol();
};

// --- Group -------------------------------------------------------------------------------------
constexpr EntityStep kGroupItemRead[] = {
    FieldStep(lfListID, true),       FieldStep(lfTimeCreated, true), FieldStep(lfTimeModified, true),
    FieldStep(lfEditSequence, true), FieldStep(lfName, true),        FieldStep(lfIsActive, true),
    FieldStep(lfItemDesc),           FieldStep(lfIsPrintItemsInGroup),
};
// The group's lines are not steps; PrintOut appends them after these fields.
constexpr EntityStep kGroupItemDump[] = {
    FieldStep(lfRequestID), FieldStep(lfListID), FieldStep(lfTimeCreated), FieldStep(lfTimeModified),
    FieldStep(lfEditSequence), FieldStep(lfName), FieldStep(lfIsActive), FieldStep(lfItemDesc),
    FieldStep(lfIsPrintItemsInGroup),
};
// Passes lfRequestID once, as the discount table does, where the subtotal, sales-tax, wage and
// payment tables pass it twice.
constexpr EntityTable kGroupItemTable{"ITEM GROUP:", "ItemGroupRet", kListItemFields, kGroupItemRead, kGroupItemDump,
                                      lfRequestID};

// Owns a collection of lines besides its fields, and so extends both halves of the shared pattern:
// AfterRead has the lines read as part of ParseRs, and PrintOut adds them to what Dump returns.
class CQltItemGroup : public ComObject<IQltItemGroup>, private EntityBase {
public:
    CQltItemGroup() : EntityBase(kGroupItemTable) {}
    // The properties are listed one by one because LIST_ITEM_COMMON would also define a PrintOut
    // that returns Dump alone, a second definition beside the one below.
    LIST_ITEM_FIELD(Name)
    LIST_ITEM_FIELD(RequestID)
    LIST_ITEM_FIELD(ListID)
    LIST_ITEM_FIELD(TimeCreated)
    LIST_ITEM_FIELD(TimeModified)
    LIST_ITEM_FIELD(EditSequence)
    LIST_ITEM_FIELD(IsActive)
    LIST_ITEM_FIELD(ItemDesc)
    LIST_ITEM_FIELD(IsPrintItemsInGroup)
    LIST_ITEM_MEMBER(ItemGroupLines, IQltItemGroupLineCol)
    udItemType ItemType() override { return m_itemType; }
    void ItemType(udItemType value) override { m_itemType = value; }

    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        // A missing StartPoint becomes 0, which the other overload raises to 1. The caller's own
        // position isn't updated through this form.
        int32_t position = StartPoint.value_or(0);
        // Since position is a plain int32_t variable, the reference overload is chosen. Passing
        // the optional StartPoint itself would call this function again without end.
        return ParseRs(Value, position);
    }
    // Reads one group record and reports the outcome in its result: 0 when no ItemGroupRet tag
    // opens at or after the start, the start position when the parse reports a record as read, and
    // otherwise the position reached. Called with 0 on a text whose record is read, it returns 1.
    int32_t ParseRs(const std::string& Value, int32_t& StartPoint) override
    {
        int32_t start = StartPoint >= 1 ? StartPoint : 1;
        // Looked up with the same element name as in kGroupItemTable. If one changed without the
        // other, the result would be 0 even for a record that was read.
        bool blockFollows = InStr(start, Value, "<ItemGroupRet>") != 0;
        bool read = false;
        int32_t reached = ParseTopLevel(Value, start, false, &read);
        // Stored before the early return below, so the caller's position is replaced even when the
        // result is 0.
        StartPoint = reached;
        if (!blockFollows) return 0;
        return read ? start : reached;
    }

    // The fields, then each line between its titles.
    std::string PrintOut() override
    {
        std::string out = Dump();
        IQltItemGroupLineCol& lines = Require(m_ItemGroupLines);
        // Each line is framed by a title and an end title, with a line break before both and none
        // after the last. A group without lines prints just what Dump returns.
        for (int32_t i = 1, count = lines.Count(); i <= count; ++i)
            out += "\r\nITEMGROUPLINE:\r\n" + lines.Item(i)->PrintOut() + "\r\n/ITEMGROUPLINE";
        return out;
    }

private:
    // Passes both positions to the collection, which reads the lines itself; the sales-tax group
    // instead walks members that are already there.
    void AfterRead(const std::string& text, int32_t& start, int32_t& cursor) override
    {
        Require(m_ItemGroupLines).ParseRs(text, start, cursor);
    }

    // Created with the group, so a new item can be parsed and printed at once. After null is
    // assigned to ItemGroupLines, PrintOut and AfterRead fail in Require.
    ComPtr<IQltItemGroupLineCol> m_ItemGroupLines = NewQltItemGroupLineCol();
    udItemType m_itemType = udItemGroup;
};

// --- Payroll wage ------------------------------------------------------------------------------
constexpr EntityStep kWageRead[] = {
    FieldStep(lfListID, true),       FieldStep(lfTimeCreated, true), FieldStep(lfTimeModified, true),
    FieldStep(lfEditSequence, true), FieldStep(lfName, true),        FieldStep(lfIsActive, true),
    FieldStep(lfWageType),
};
constexpr EntityStep kWageDump[] = {
    FieldStep(lfRequestID), FieldStep(lfListID), FieldStep(lfTimeCreated), FieldStep(lfTimeModified),
    FieldStep(lfEditSequence), FieldStep(lfName), FieldStep(lfIsActive), FieldStep(lfWageType),
};
constexpr EntityTable kWageTable{"PAYROLL ITEM WAGE:", "PayrollItemWageRet", kListItemFields, kWageRead, kWageDump,
                                 lfRequestID,          lfRequestID};

// Lists its properties one by one because LIST_ITEM_COMMON would bring in ItemDesc; this item has
// WageType in that place, in its properties as in its steps.
class CQltItemPayrollItemWage : public ComObject<IQltItemPayrollItemWage>, private EntityBase {
public:
    CQltItemPayrollItemWage() : EntityBase(kWageTable) {}
    LIST_ITEM_FIELD(Name)
    LIST_ITEM_FIELD(RequestID)
    LIST_ITEM_FIELD(ListID)
    LIST_ITEM_FIELD(TimeCreated)
    LIST_ITEM_FIELD(TimeModified)
    LIST_ITEM_FIELD(EditSequence)
    LIST_ITEM_FIELD(IsActive)
    LIST_ITEM_FIELD(WageType)
    udItemType ItemType() override { return m_itemType; }
    void ItemType(udItemType value) override { m_itemType = value; }
    std::string PrintOut() override { return Dump(); }
    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevel(Value, StartPoint, true);
    }

private:
    udItemType m_itemType = udItemPayrollItemWage;
};

// --- Payment method and payment item -----------------------------------------------------------
constexpr EntityTable kPaymentMethodTable{"", nullptr, kListItemFields, {}, {}, lfRequestID};

// A plain holder of field values: its table has no heading text, record name or steps, and the
// class has neither ParseRs nor PrintOut. Its properties still index kListItemFields, so moving a
// row there affects it too.
class CQltPaymentMethod : public ComObject<IQltPaymentMethod>, private EntityBase {
public:
    CQltPaymentMethod() : EntityBase(kPaymentMethodTable) {}
    LIST_ITEM_FIELD(RequestID)
    LIST_ITEM_FIELD(ListID)
    LIST_ITEM_FIELD(TimeCreated)
    LIST_ITEM_FIELD(TimeModified)
    LIST_ITEM_FIELD(EditSequence)
    LIST_ITEM_FIELD(Name)
    LIST_ITEM_FIELD(IsActive)
};

// These numbers tie the member steps below to the objects that Member returns.
enum PaymentMember : uint8_t { pmDepositToAccountRef, pmPaymentMethodRef };
constexpr EntityStep kPaymentRead[] = {
    FieldStep(lfListID, true),       FieldStep(lfTimeCreated, true), FieldStep(lfTimeModified, true),
    FieldStep(lfEditSequence, true), FieldStep(lfName, true),        FieldStep(lfIsActive, true),
    FieldStep(lfItemDesc),           MemberStep(pmDepositToAccountRef, "DepositToAccountRef"),
    MemberStep(pmPaymentMethodRef, "PaymentMethodRef"),
};
constexpr EntityStep kPaymentDump[] = {
    FieldStep(lfRequestID), FieldStep(lfListID), FieldStep(lfTimeCreated), FieldStep(lfTimeModified),
    FieldStep(lfEditSequence), FieldStep(lfName), FieldStep(lfIsActive), FieldStep(lfItemDesc),
    MemberStep(pmDepositToAccountRef, "DEPOSITTOACCOUNTREF"), MemberStep(pmPaymentMethodRef, "PAYMENTMETHODREF"),
};
constexpr EntityTable kPaymentTable{"ITEM PAYMENT:", "ItemPaymentRet", kListItemFields, kPaymentRead, kPaymentDump,
                                    lfRequestID,     lfRequestID};

class CQltItemPayment : public ComObject<IQltItemPayment>, private EntityBase {
public:
    CQltItemPayment() : EntityBase(kPaymentTable) {}
    LIST_ITEM_COMMON(udItemPayment)
    LIST_ITEM_MEMBER(DepositToAccountRef, IQltAccountRef)
    LIST_ITEM_MEMBER(PaymentMethodRef, IQltPaymentMethodRef)
    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevel(Value, StartPoint, true);
    }

private:
    // An index other than pmDepositToAccountRef yields the payment method reference, so a third
    // reference needs a test of its own here.
    EntityMember Member(size_t index) override
    {
        if (index == pmDepositToAccountRef) return {nullptr, m_DepositToAccountRef.Get(), nullptr};
        return {nullptr, m_PaymentMethodRef.Get(), nullptr};
    }

    ComPtr<IQltAccountRef> m_DepositToAccountRef = NewQltTypedRef<QltAccountRefTraits>();
    ComPtr<IQltPaymentMethodRef> m_PaymentMethodRef = NewQltTypedRef<QltPaymentMethodRefTraits>();
};

#undef LIST_ITEM_FIELD
#undef LIST_ITEM_MEMBER
#undef LIST_ITEM_COMMON

// Creates a Class object and returns it through Interface. The kIID comes from the same Interface
// as the pointer being filled, which keeps the requested interface and the pointer's type in step.
template <class Class, class Interface>
ComPtr<Interface> Make()
{
    ComPtr<Interface> item;
    platform::com::CreateComObject<Class>(Interface::kIID, item.OutPtr());
    return item;
}

} // namespace

// The classes sit in an unnamed namespace, so other files get their objects through these
// functions and the factories below. NewQltItemSubtotal and NewQltItemSalesTax are also the makers
// behind two rows of the item collection's kKinds.
ComPtr<IQltItemSubtotal> NewQltItemSubtotal() { return Make<CQltItemSubtotal, IQltItemSubtotal>(); }
ComPtr<IQltItemDiscount> NewQltItemDiscount() { return Make<CQltItemDiscount, IQltItemDiscount>(); }
ComPtr<IQltItemSalesTax> NewQltItemSalesTax() { return Make<CQltItemSalesTax, IQltItemSalesTax>(); }
ComPtr<IQltItemSalesTaxGroup> NewQltItemSalesTaxGroup()
{
    return Make<CQltItemSalesTaxGroup, IQltItemSalesTaxGroup>();
}

ComPtr<IQltItemGroup> NewQltItemGroup() { return Make<CQltItemGroup, IQltItemGroup>(); }
ComPtr<IQltItemPayrollItemWage> NewQltItemPayrollItemWage()
{
    return Make<CQltItemPayrollItemWage, IQltItemPayrollItemWage>();
}
ComPtr<IQltPaymentMethod> NewQltPaymentMethod() { return Make<CQltPaymentMethod, IQltPaymentMethod>(); }
ComPtr<IQltItemPayment> NewQltItemPayment() { return Make<CQltItemPayment, IQltItemPayment>(); }

// Hands the caller's iid and out pointer straight to FactoryOf and returns its HRESULT. The caller
// names the interface here, whereas NewQltItemGroup fixes it to IQltItemGroup; the factories that
// follow work the same way.
HRESULT detail::QltItemGroupFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemGroup>(iid, out);
}
HRESULT detail::QltItemPayrollItemWageFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemPayrollItemWage>(iid, out);
}
HRESULT detail::QltPaymentMethodFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltPaymentMethod>(iid, out);
}
HRESULT detail::QltItemPaymentFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemPayment>(iid, out);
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
