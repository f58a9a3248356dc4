// Customers and jobs (a job is a customer whose ParentRef names its owner), with the job-cost
// program's own fields for the customer store.
#include "jobcost/qbxmlkit/EntityPattern.h"

#include "jobcost/qbxmlkit/Runtime.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// Holds one customer or job as text fields governed by a rule table, plus nested address and
// list-reference objects. Text comes in by two routes: ParseRs works from the table's answer
// steps, while ParseCustInfo and detail::ReadCustomerRecord both end in ReadRecord, which walks
// the shorter store steps. The steps name fields and nested objects by enumerator, and Member
// turns a nested object's enumerator into the object itself. Two fields are derived rather than
// read from the store: the file title follows the file name, and the city line is built from the
// billing address once that has been read.
enum CustomerField : uint8_t {
    cfNonQbJobName, cfNonQbCityStateZip, cfNonQbFileName, cfNonQbFileTitle, cfListID, cfTimeCreated, cfTimeModified, cfEditSequence, cfName, cfFullName, cfIsActive, cfSublevel, cfCompanyName, cfSalutation, cfFirstName, cfMiddleName, cfLastName, cfSuffix, cfPrintAs, cfPhone, cfMobile, cfPager, cfAltPhone, cfFax, cfEmail, cfContact, cfAltContact, cfBalance, cfOpenBalance, cfOpenBalanceDate, cfTotalBalance, cfResaleNumber, cfAccountNumber, cfCreditLimit, cfJobStatus, cfJobStartDate, cfJobProjectedEndDate, cfJobEndDate, cfJobDesc, cfNotes, cfIsStatementWithParent, cfDeliveryMethod, cfRequestID
};

// Rows stand in the order of CustomerField, because steps and accessors name a field by its
// enumerator alone: cfListID is 4, and the fifth row is ListID. A field inserted in one list but
// not at the same place in the other would give each later field its neighbour's rule. No check
// here compares the two.
constexpr FieldRule kCustomerFields[] = {
    {"NonQbJobName", false, Rule::Plain},
    {"NonQbCityStateZip", false, Rule::BlankOrComma},
    {"NonQbFileName", false, Rule::Plain},
    {"NonQbFileTitle", false, Rule::Plain},
    {"ListID", true, Rule::ID},
    {"TimeCreated", true, Rule::DATETIME},
    {"TimeModified", true, Rule::DATETIME},
    {"EditSequence", true, Rule::WholeNumber},
    {"Name", true, Rule::STR, 41},
    {"FullName", true, Rule::STR, 209},
    {"IsActive", true, Rule::BOOL},
    {"Sublevel", true, Rule::IntRange, 4},
    {"CompanyName", true, Rule::STR, 41},
    {"Salutation", true, Rule::STR, 15},
    {"FirstName", true, Rule::STR, 25},
    {"MiddleName", true, Rule::STR, 5},
    {"LastName", true, Rule::STR, 25},
    {"Suffix", true, Rule::STR},
    {"PrintAs", true, Rule::STR, 41},
    {"Phone", true, Rule::STR, 21},
    {"Mobile", true, Rule::STR, 21},
    {"Pager", true, Rule::STR, 21},
    {"AltPhone", true, Rule::STR, 21},
    {"Fax", true, Rule::STR, 21},
    {"Email", true, Rule::STR, 99},
    {"Contact", true, Rule::STR, 41},
    {"AltContact", true, Rule::STR, 41},
    {"Balance", true, Rule::AMT},
    {"OpenBalance", true, Rule::AMT},
    {"OpenBalanceDate", true, Rule::DATE},
    {"TotalBalance", true, Rule::AMT},
    {"ResaleNumber", true, Rule::STR, 15},
    {"AccountNumber", true, Rule::Plain},
    {"CreditLimit", true, Rule::AMT},
    {"JobStatus", true, Rule::JobStatus},
    {"JobStartDate", true, Rule::DATE},
    {"JobProjectedEndDate", true, Rule::DATE},
    {"JobEndDate", true, Rule::DATE},
    {"JobDesc", false, Rule::STR, 99},
    {"Notes", false, Rule::Plain},
    {"IsStatementWithParent", true, Rule::BOOL},
    {"DeliveryMethod", true, Rule::DeliveryMethod},
    {"RequestID", false, Rule::Plain},
};

// Numbers for the nested objects, used by the member steps and answered by Member. Member has no
// case of its own for cmJobTypeRef, which falls to the default, so a new enumerator needs a case
// there or it would be answered with the job type reference.
enum CustomerMember : uint8_t {
    cmParentRef, cmBillAddress, cmCustomerTypeRef, cmShipAddress, cmTermsRef, cmSalesRepRef, cmSalesTaxCodeRef,
    cmItemSalesTaxRef, cmJobTypeRef
};

// An answer's "<CustomerRet>", in the order the accounting package writes it.
constexpr EntityStep kCustomerRead[] = {
    FieldStep(cfListID, true), FieldStep(cfTimeCreated, true), FieldStep(cfTimeModified, true),
    FieldStep(cfEditSequence, true), FieldStep(cfName, true), FieldStep(cfFullName, true),
    FieldStep(cfIsActive, true), MemberStep(cmParentRef, "ParentRef"), FieldStep(cfSublevel, true),
    FieldStep(cfCompanyName), FieldStep(cfSalutation), FieldStep(cfFirstName), FieldStep(cfMiddleName),
    FieldStep(cfLastName), FieldStep(cfSuffix), MemberStep(cmBillAddress, "BillAddress"), FieldStep(cfPrintAs),
    FieldStep(cfPhone), FieldStep(cfMobile), FieldStep(cfPager), FieldStep(cfAltPhone), FieldStep(cfFax),
    FieldStep(cfEmail), FieldStep(cfContact), FieldStep(cfAltContact),
    MemberStep(cmCustomerTypeRef, "CustomerTypeRef"), MemberStep(cmShipAddress, "ShipAddress"),
    MemberStep(cmTermsRef, "TermsRef"), MemberStep(cmSalesRepRef, "SalesRepRef"), FieldStep(cfBalance),
    FieldStep(cfOpenBalance), FieldStep(cfOpenBalanceDate), FieldStep(cfTotalBalance),
    MemberStep(cmSalesTaxCodeRef, "SalesTaxCodeRef"), MemberStep(cmItemSalesTaxRef, "ItemSalesTaxRef"),
    FieldStep(cfResaleNumber), FieldStep(cfAccountNumber), FieldStep(cfCreditLimit), FieldStep(cfJobStatus),
    FieldStep(cfJobStartDate), FieldStep(cfJobProjectedEndDate), FieldStep(cfJobEndDate), FieldStep(cfJobDesc),
    MemberStep(cmJobTypeRef, "JobTypeRef"), FieldStep(cfNotes), FieldStep(cfDeliveryMethod),
};

// One record of the customer store text.
constexpr EntityStep kStoreRead[] = {
    FieldStep(cfNonQbFileName, true), FieldStep(cfFirstName), FieldStep(cfMiddleName), FieldStep(cfLastName),
    FieldStep(cfCompanyName), MemberStep(cmBillAddress, "BillAddress"), FieldStep(cfNonQbJobName),
};

// The same field and member numbers as the read lists, but with upper-case titles for the nested
// objects. RequestID leads here although the answer steps have no entry for it: it is set through
// its accessor, not read from a "<CustomerRet>".
constexpr EntityStep kCustomerDump[] = {
    FieldStep(cfRequestID), FieldStep(cfListID), FieldStep(cfTimeCreated), FieldStep(cfTimeModified),
    FieldStep(cfEditSequence), FieldStep(cfName), FieldStep(cfFullName), FieldStep(cfIsActive),
    MemberStep(cmParentRef, "PARENTREF"), FieldStep(cfSublevel), FieldStep(cfCompanyName), FieldStep(cfSalutation),
    FieldStep(cfFirstName), FieldStep(cfMiddleName), FieldStep(cfLastName), FieldStep(cfSuffix),
    MemberStep(cmBillAddress, "BILLADDRESS"), FieldStep(cfPrintAs), FieldStep(cfPhone), FieldStep(cfMobile),
    FieldStep(cfPager), FieldStep(cfAltPhone), FieldStep(cfFax), FieldStep(cfEmail), FieldStep(cfContact),
    FieldStep(cfAltContact), MemberStep(cmCustomerTypeRef, "CUSTOMERTYPEREF"),
    MemberStep(cmShipAddress, "SHIPADDRESS"), MemberStep(cmTermsRef, "TERMSREF"),
    MemberStep(cmSalesRepRef, "SALESREPREF"), FieldStep(cfBalance), FieldStep(cfOpenBalance),
    FieldStep(cfOpenBalanceDate), FieldStep(cfTotalBalance), MemberStep(cmSalesTaxCodeRef, "SALESTAXCODEREF"),
    MemberStep(cmItemSalesTaxRef, "ITEMSALESTAXREF"), FieldStep(cfResaleNumber), FieldStep(cfAccountNumber),
    FieldStep(cfCreditLimit), FieldStep(cfJobStatus), FieldStep(cfJobStartDate), FieldStep(cfJobProjectedEndDate),
    FieldStep(cfJobEndDate), FieldStep(cfJobDesc), MemberStep(cmJobTypeRef, "JOBTYPEREF"), FieldStep(cfNotes),
    FieldStep(cfIsStatementWithParent), FieldStep(cfDeliveryMethod),
};

// Ties the rules to the answer steps and the dump steps for EntityBase. kStoreRead is left out on
// purpose of structure: ReadRecord hands it to ReadSteps itself, so a change to the store layout
// does not touch ParseRs.
constexpr EntityTable kCustomerTable{"CUSTOMER:", "CustomerRet", kCustomerFields, kCustomerRead, kCustomerDump, cfRequestID, cfRequestID};

// The name is pasted onto "cf", so CUSTOMER_FIELD(ListID) reads and writes cfListID, and a name
// without an enumerator does not compile. Writing goes through Let, not straight to Store, so that
// the field's rule has its say.
#define CUSTOMER_FIELD(name)                                                                                           \
    std::string name() override { return Value(cf##name); }                                                          \
    void name(const std::string& value) override { Let(cf##name, value); }
// Adds a second getter beside the plain pair, for text that may have been kept with its XML
// escapes. The stored value stays as it is; the unescaping is done on the way out.
#define CUSTOMER_FIELD_UNESCAPED(name)                                                                                 \
    std::string name##_XmlUnEscaped() override { return UnEscaped(cf##name); }                                       \
    CUSTOMER_FIELD(name)
// The setter replaces the whole nested object, and a null pointer is accepted and then handed back
// by the getter. Code that needs the object, such as ReadRecord, therefore asks for it through
// Require.
#define CUSTOMER_MEMBER(name, type)                                                                                    \
    ComPtr<type> name() override { return m_##name; }                                                                \
    void name(type* value) override { m_##name = ComPtr<type>(value); }

} // namespace

// EntityBase is inherited privately, so its Value, Let and Store stay out of reach of callers, who
// go through the interface's accessors. ReadRecord is public without being part of the parse
// methods because a free function in detail calls it on the concrete class.
class CQltCustomer : public ComObject<IQltCustomer>, private EntityBase {
public:
    // The base must have its table before anything else runs. The virtual call in a constructor
    // reaches this class's own Class_Initialize, never that of a class derived from it.
    CQltCustomer() : EntityBase(kCustomerTable) { Class_Initialize(); }

    CUSTOMER_MEMBER(ParentRef, IQltParentRef)
    CUSTOMER_MEMBER(BillAddress, IQltAddress)
    CUSTOMER_MEMBER(CustomerTypeRef, IQltCustomerTypeRef)
    CUSTOMER_MEMBER(ShipAddress, IQltAddress)
    CUSTOMER_MEMBER(TermsRef, IQltTermsRef)
    CUSTOMER_MEMBER(SalesRepRef, IQltSalesRepRef)
    CUSTOMER_MEMBER(SalesTaxCodeRef, IQltSalesTaxCodeRef)
    CUSTOMER_MEMBER(ItemSalesTaxRef, IQltItemSalesTaxRef)
    CUSTOMER_MEMBER(JobTypeRef, IQltJobTypeRef)

    ComPtr<IQltCustomerCol> QltCustomerCol() override
    {
        // Created on first request rather than in Class_Initialize. Reading a store makes one
        // customer per record, and each would otherwise carry an empty collection of its own.
        if (!m_QltCustomerCol) m_QltCustomerCol = NewQltCustomerCol();
        return m_QltCustomerCol;
    }
    void QltCustomerCol(IQltCustomerCol* value) override { m_QltCustomerCol = ComPtr<IQltCustomerCol>(value); }

    // Gives each nested object an empty instance, so the readers have something to fill. Calling
    // it again swaps in fresh objects and loses what the old ones held, but leaves the text fields
    // and the collection alone.
    void Class_Initialize() override
    {
        m_ParentRef = NewQltTypedRef<QltParentRefTraits>();
        m_BillAddress = NewQltAddress();
        m_CustomerTypeRef = NewQltTypedRef<QltCustomerTypeRefTraits>();
        m_ShipAddress = NewQltAddress();
        m_TermsRef = NewQltTypedRef<QltTermsRefTraits>();
        m_SalesRepRef = NewQltTypedRef<QltSalesRepRefTraits>();
        m_SalesTaxCodeRef = NewQltTypedRef<QltSalesTaxCodeRefTraits>();
        m_ItemSalesTaxRef = NewQltTypedRef<QltItemSalesTaxRefTraits>();
        m_JobTypeRef = NewQltTypedRef<QltJobTypeRefTraits>();
    }

    // Lets go of the nested objects but not of the text fields. Afterwards the member getters
    // return null until Class_Initialize runs or a setter supplies an object; QltCustomerCol
    // differs, as its getter makes a new collection.
    void Class_Terminate() override
    {
        m_QltCustomerCol.Reset();
        m_ParentRef.Reset();
        m_BillAddress.Reset();
        m_CustomerTypeRef.Reset();
        m_ShipAddress.Reset();
        m_TermsRef.Reset();
        m_SalesRepRef.Reset();
        m_SalesTaxCodeRef.Reset();
        m_ItemSalesTaxRef.Reset();
        m_JobTypeRef.Reset();
    }

    // The file title needs the unescaping getter too: when a store is read with plain off, the
    // collection builds its key from NonQbFileTitle_XmlUnEscaped, so "A&amp;B.est" is filed under
    // "A&B.estKEY".
    CUSTOMER_FIELD_UNESCAPED(NonQbFileName)
    CUSTOMER_FIELD_UNESCAPED(NonQbJobName)
    CUSTOMER_FIELD_UNESCAPED(NonQbCityStateZip)
    CUSTOMER_FIELD_UNESCAPED(NonQbFileTitle)
    CUSTOMER_FIELD(ListID)
    CUSTOMER_FIELD(TimeCreated)
    CUSTOMER_FIELD(TimeModified)
    CUSTOMER_FIELD(EditSequence)
    CUSTOMER_FIELD_UNESCAPED(Name)
    CUSTOMER_FIELD_UNESCAPED(FullName)
    CUSTOMER_FIELD(IsActive)
    CUSTOMER_FIELD(Sublevel)
    CUSTOMER_FIELD_UNESCAPED(CompanyName)
    CUSTOMER_FIELD_UNESCAPED(Salutation)
    CUSTOMER_FIELD_UNESCAPED(FirstName)
    CUSTOMER_FIELD_UNESCAPED(MiddleName)
    CUSTOMER_FIELD_UNESCAPED(LastName)
    CUSTOMER_FIELD_UNESCAPED(Suffix)
    CUSTOMER_FIELD(PrintAs)
    CUSTOMER_FIELD(Phone)
    CUSTOMER_FIELD(Mobile)
    CUSTOMER_FIELD(Pager)
    CUSTOMER_FIELD(AltPhone)
    CUSTOMER_FIELD(Fax)
    CUSTOMER_FIELD(Email)
    CUSTOMER_FIELD(Contact)
    CUSTOMER_FIELD(AltContact)
    CUSTOMER_FIELD(Balance)
    CUSTOMER_FIELD(OpenBalance)
    CUSTOMER_FIELD(OpenBalanceDate)
    CUSTOMER_FIELD(TotalBalance)
    CUSTOMER_FIELD(ResaleNumber)
    CUSTOMER_FIELD(AccountNumber)
    CUSTOMER_FIELD(CreditLimit)
    CUSTOMER_FIELD(JobStatus)
    CUSTOMER_FIELD(JobStartDate)
    CUSTOMER_FIELD(JobProjectedEndDate)
    CUSTOMER_FIELD(JobEndDate)
    CUSTOMER_FIELD(JobDesc)
    CUSTOMER_FIELD(Notes)
    CUSTOMER_FIELD(IsStatementWithParent)
    CUSTOMER_FIELD(DeliveryMethod)

    CUSTOMER_FIELD(RequestID)

    int32_t ParseCustInfo(const std::string& sValueA, std::optional<int32_t> lStartPointA) override
    {
        // Plain is off, so values are kept as they stand in the text and the _XmlUnEscaped getters
        // do the decoding. With plain on, those getters would decode a second time.
        return ReadRecord(sValueA, lStartPointA, false);
    }

    // Takes the answer layout from kCustomerTable, not the store layout. Inside the body the
    // parameter Value hides the inherited Value method.
    int32_t ParseRs(const std::string& Value, std::optional<int32_t> StartPoint) override
    {
        return ParseTopLevel(Value, StartPoint, true);
    }

    std::string PrintOut() override { return Dump(); }

    // Reads one store record and returns the position at which reading stopped, or 0 when no
    // record tag lies at or after the start. Positions count from 1; a missing start, zero or a
    // negative one becomes 1.
    int32_t ReadRecord(const std::string& text, std::optional<int32_t> startPoint, bool plain)
    {
        int32_t start = startPoint && *startPoint >= 1 ? *startPoint : 1;
        // This is a test for presence only. The tag's position is not kept and the cursor still
        // begins at start, so a caller walking several records passes the position of the record's
        // own tag.
        if (InStr(start, text, "<CustomerRet>") == 0) return 0;
        int32_t found = 0;
        int32_t cursor = start;
        ReadSteps(kStoreRead, text, found, cursor, std::string(), plain);
        // Has to follow ReadSteps, which fills the billing address. The line is rebuilt on each
        // read because kStoreRead has no step for it.
        IQltAddress& address = Require(m_BillAddress);
        // City "Austin", state "TX" and postal code "78701" give "Austin, TX  78701", with two
        // spaces before the code. An empty address still leaves the comma and three spaces.
        NonQbCityStateZip(address.City() + ", " + address.State() + "  " + address.PostalCode());
        return cursor;
    }

private:
    // Keeps the file title in step with the file name. Storing the title cannot set this off
    // again, since the first test lets no field but NonQbFileName through.
    void Changed(size_t field) override
    {
        if (field != cfNonQbFileName) return;
        const std::string& path = Value(cfNonQbFileName);
        // A blank path leaves the earlier title standing.
        if (Trim(path).empty()) return;
        size_t slash = path.find_last_of("\\/");
        // Either slash counts as a separator and the extension stays: "C:\Jobs\Smith.est" gives
        // "Smith.est". A path without a slash is its own title, and one ending in a slash gives an
        // empty title.
        Store(cfNonQbFileTitle, Trim(slash == std::string::npos ? path : path.substr(slash + 1)));
    }

    // An address goes in the first slot and a list reference in the second, with the other left
    // null. The pointers are borrowed from the members, which keep the ownership.
    EntityMember Member(size_t index) override
    {
        switch (index) {
        case cmParentRef: return {nullptr, m_ParentRef.Get()};
        case cmBillAddress: return {m_BillAddress.Get(), nullptr};
        case cmCustomerTypeRef: return {nullptr, m_CustomerTypeRef.Get()};
        case cmShipAddress: return {m_ShipAddress.Get(), nullptr};
        case cmTermsRef: return {nullptr, m_TermsRef.Get()};
        case cmSalesRepRef: return {nullptr, m_SalesRepRef.Get()};
        case cmSalesTaxCodeRef: return {nullptr, m_SalesTaxCodeRef.Get()};
        case cmItemSalesTaxRef: return {nullptr, m_ItemSalesTaxRef.Get()};
        default: return {nullptr, m_JobTypeRef.Get()};
        }
    }

    ComPtr<IQltParentRef> m_ParentRef;
    ComPtr<IQltAddress> m_BillAddress;
    ComPtr<IQltCustomerTypeRef> m_CustomerTypeRef;
    ComPtr<IQltAddress> m_ShipAddress;
    ComPtr<IQltTermsRef> m_TermsRef;
    ComPtr<IQltSalesRepRef> m_SalesRepRef;
    ComPtr<IQltSalesTaxCodeRef> m_SalesTaxCodeRef;
    ComPtr<IQltItemSalesTaxRef> m_ItemSalesTaxRef;
    ComPtr<IQltJobTypeRef> m_JobTypeRef;
    // Stays null until first asked for or set.
    ComPtr<IQltCustomerCol> m_QltCustomerCol;
};

#undef CUSTOMER_FIELD
#undef CUSTOMER_FIELD_UNESCAPED
#undef CUSTOMER_MEMBER

ComPtr<IQltCustomer> NewQltCustomer()
{
    ComPtr<IQltCustomer> customer;
    platform::com::CreateComObject<CQltCustomer>(IQltCustomer::kIID, customer.OutPtr());
    return customer;
}

// The caller picks the interface here, whereas NewQltCustomer always asks for IQltCustomer.
HRESULT detail::QltCustomerFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltCustomer>(iid, out);
}

int32_t detail::ReadCustomerRecord(IQltCustomer* customer, const std::string& text, std::optional<int32_t> start,
                                   bool plain)
{
    // The plain switch is not on the interface, so the concrete class is needed. A null pointer
    // and another implementation of IQltCustomer both make the cast yield null, and both end in
    // the same error.
    auto* concrete = dynamic_cast<CQltCustomer*>(customer);
    if (!concrete) RaiseRuntimeError(errObjectNotSet);
    return concrete->ReadRecord(text, start, plain);
}

} // namespace qbxmlkit
