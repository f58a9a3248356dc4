// The entity pattern: the keyed collection, addresses and list references, and the entity classes'
// registration.
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/AccountKit.h"
#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/ItemKit.h"
#include "jobcost/qbxmlkit/KeyedCollection.h"
#include "jobcost/qbxmlkit/basValidations.h"
#include "platform/registry/tests/TempRegistry.h"

#include <functional>

using namespace qbxmlkit;

// These two are declared by hand with C linkage, which must match their definitions for the test
// program to link. EntityServer calls them directly as ordinary functions.
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

// ExpectLimit expects this same source from the address fields and from the typed references'
// FullName, so a setter that reports its own name instead fails there.
const std::string kStringSource = "QbXmlKit.basValidations.CheckSTRTYPE";

// Builds the whole description that a refused string must carry, with the offending value placed
// in it unchanged. The comparison is exact, so even the two spaces between the sentences count.
std::string StringRefusal(const std::string& value)
{
    return "The value '" + value + "' is not an allowable STRTYPE value.  Please refer to the qbXML specifications.";
}

// A setter and getter of one text property.
struct TextProperty {
    // Goes into the failure messages, since the same checks run over many properties and a line
    // number alone would not tell which one failed.
    const char* name;
    std::function<void(const std::string&)> set;
    std::function<std::string()> get;
};

// Accepts limit characters and refuses limit + 1 with TYPE_STRING, keeping the value it had.
void ExpectLimit(const TextProperty& p, int limit)
{
    // Exactly limit characters, the longest text the setter must take. For a limit of 41 this is
    // 41 times 'x', and it becomes the old value that the refusal below must not disturb.
    std::string fits(static_cast<size_t>(limit), 'x');
    p.set(fits);
    EXPECT_EQ(p.get(), fits) << p.name;
    // One character more and a different letter, so a setter that stored the text, or a cut-off
    // part of it, before refusing would show up in the last check.
    std::string over(static_cast<size_t>(limit) + 1, 'y');
    // Catch turns the thrown error into a value, so number, source and description can be compared
    // separately and the test goes on to look at the stored value.
    Thrown t = Catch([&] { p.set(over); });
    EXPECT_EQ(t.number, TYPE_STRING) << p.name;
    EXPECT_EQ(t.source, kStringSource) << p.name;
    EXPECT_EQ(t.description, StringRefusal(over)) << p.name;
    EXPECT_EQ(p.get(), fits) << p.name << ": the old value stays";
}

} // namespace

TEST(KeyedCollection, PositionsFromOneKeysWithoutCaseAndTheRuntimeErrors)
{
    KeyedCollection<IQltAddress> items;
    ComPtr<IQltAddress> a = NewQltAddress(), b = NewQltAddress(), c = NewQltAddress();
    items.Add(a, "House.estKEY");
    // Added without a key, so this entry is reached by position only, yet it still takes position
    // 2 between the two keyed ones.
    items.Add(b);
    items.Add(c, "Shed.estKEY");
    EXPECT_EQ(items.Count(), 3);
    EXPECT_EQ(items.Item(1).Get(), a.Get());
    EXPECT_EQ(items.Item(2).Get(), b.Get());
    EXPECT_EQ(items.Item("HOUSE.ESTkey").Get(), a.Get()) << "keys compare without letter case";
    // The VARIANT overload has to choose by content: a string is looked up as a key, again without
    // letter case, and a 16-bit integer is taken as a position.
    EXPECT_EQ(items.Item(VARIANT::Bstr("shed.estkey")).Get(), c.Get());
    EXPECT_EQ(items.Item(VARIANT::I2(3)).Get(), c.Get());

    // The key differs from "House.estKEY" only in letter case, so it counts as a duplicate. Add
    // must refuse before it stores anything, which the count of 3 confirms.
    EXPECT_EQ(Catch([&] { items.Add(NewQltAddress(), "house.ESTKEY"); }).number, errDuplicateKey);
    EXPECT_EQ(items.Count(), 3) << "a duplicate adds nothing";
    // An unknown key and a position out of range give different error numbers. Callers that tell
    // them apart by number depend on this.
    EXPECT_EQ(Catch([&] { items.Item("Barn.estKEY"); }).number, errInvalidProcedureCall);
    EXPECT_EQ(Catch([&] { items.Remove("Barn.estKEY"); }).number, errInvalidProcedureCall);
    // With three entries the valid positions are 1 to 3, so 0 and 4 lie just outside each end, and
    // -1 shows that negative numbers are not counted from the back.
    for (int32_t position : {0, 4, -1})
        EXPECT_EQ(Catch([&] { items.Item(position); }).number, errSubscriptOutOfRange) << position;
    // A default VARIANT holds neither a key nor a position, so it is a type mismatch and not a
    // failed lookup.
    EXPECT_EQ(Catch([&] { items.Item(VARIANT()); }).number, errTypeMismatch);

    // Removing the first entry leaves b at 1 and c at 2. The key of c must follow it to the new
    // position, or a lookup by key would return the wrong entry.
    items.Remove(1);
    EXPECT_EQ(items.Item(1).Get(), b.Get()) << "later positions move up";
    EXPECT_EQ(items.Item("SHED.estkey").Get(), c.Get()) << "and their keys still find them";
    EXPECT_FALSE(items.Contains("House.estKEY"));
    EXPECT_EQ(a->IsEmpty(), true) << "a removed entry stays alive while its caller holds it";
    // Adding a again puts it at the end, position 3, not back at the place it had before.
    items.Add(a, "House.estKEY");
    EXPECT_EQ(items.Item(3).Get(), a.Get()) << "the key is free again after Remove";
    EXPECT_EQ(items.Variants().size(), 3u);
}

TEST(QltAddress, FieldsAreTrimmedAndRefusedAboveTheirLimitWithTheOldValueKept)
{
    ComPtr<IQltAddress> a = NewQltAddress();
    // The lambdas in the table hold this raw pointer, so the ComPtr above must outlive them. Both
    // live until the end of the test.
    IQltAddress* p = a.Get();
    struct {
        // The setter and getter are separate lambdas because both overloads share one name and
        // differ only in their parameters.
        TextProperty property;
        int limit;
    } fields[] = {
        {{"Addr1", [p](const std::string& v) { p->Addr1(v); }, [p] { return p->Addr1(); }}, 41},
        {{"Addr2", [p](const std::string& v) { p->Addr2(v); }, [p] { return p->Addr2(); }}, 41},
        {{"Addr3", [p](const std::string& v) { p->Addr3(v); }, [p] { return p->Addr3(); }}, 41},
        {{"City", [p](const std::string& v) { p->City(v); }, [p] { return p->City(); }}, 31},
        {{"State", [p](const std::string& v) { p->State(v); }, [p] { return p->State(); }}, 21},
        {{"PostalCode", [p](const std::string& v) { p->PostalCode(v); }, [p] { return p->PostalCode(); }}, 13},
        {{"Country", [p](const std::string& v) { p->Country(v); }, [p] { return p->Country(); }}, 31},
    };
    for (auto& f : fields) {
        ExpectLimit(f.property, f.limit);
        // For a limit of 41 the text given is 44 characters long, with two blanks before and one
        // after. It is accepted only if trimming comes before the length check.
        f.property.set("  " + std::string(static_cast<size_t>(f.limit), 'z') + " ");
        EXPECT_EQ(f.property.get(), std::string(static_cast<size_t>(f.limit), 'z')) << "trimmed before the check";
        // Clears the field again so that the IsEmpty check after the loop can hold. A single field
        // left filled would make it fail.
        f.property.set("");
    }
    EXPECT_TRUE(a->IsEmpty());
}

TEST(QltAddress, IsEmptyFollowsTheFieldsAndTheUnescapedGettersDecode)
{
    ComPtr<IQltAddress> a = NewQltAddress();
    EXPECT_TRUE(a->IsEmpty());
    a->Addr1("12 Main St");
    EXPECT_FALSE(a->IsEmpty());
    // Country is filled before Addr1 is cleared, so the address goes from one filled field to
    // another and IsEmpty cannot be looking at Addr1 alone.
    a->Country("US");
    a->Addr1("");
    EXPECT_FALSE(a->IsEmpty()) << "any one field keeps it filled";
    a->Country("   ");
    EXPECT_TRUE(a->IsEmpty()) << "blanks trim to empty";
    // City takes 31 characters, so 32 is the shortest text it refuses.
    EXPECT_EQ(Catch([&] { a->City(std::string(32, 'c')); }).number, TYPE_STRING);
    EXPECT_TRUE(a->IsEmpty()) << "a refused value changes nothing";

    // Covers a named entity and a decimal character reference: &amp; becomes &, and &#65; becomes
    // A. The plain getter must still return the text as it was set.
    a->Addr1("A&amp;B &#65;");
    EXPECT_EQ(a->Addr1(), "A&amp;B &#65;");
    EXPECT_EQ(a->Addr1_XmlUnEscaped(), "A&B A");
    a->State("&lt;IL&gt;");
    EXPECT_EQ(a->State_XmlUnEscaped(), "<IL>");
    EXPECT_EQ(a->State(), "&lt;IL&gt;") << "the stored text is not changed";
}

TEST(QltAddress, CopyAndTheExactDump)
{
    ComPtr<IQltAddress> empty = NewQltAddress();
    // The dump is compared to the character: each field name, a line break, a tab and the value,
    // with line breaks between fields but none after the last. Empty fields keep their lines.
    EXPECT_EQ(empty->PrintOut(), "ADDRESS:\r\nAddr1\r\n\t\r\nAddr2\r\n\t\r\nAddr3\r\n\t\r\nCity\r\n\t\r\nState\r\n\t"
                                 "\r\nPostalCode\r\n\t\r\nCountry\r\n\t");

    // Each field gets a different value, so a copy that mixes up two fields cannot pass.
    ComPtr<IQltAddress> from = NewQltAddress();
    from->Addr1("1");
    from->Addr2("2");
    from->Addr3("3");
    from->City("Springfield");
    from->State("IL");
    from->PostalCode("62701");
    from->Country("USA");
    ComPtr<IQltAddress> to = NewQltAddress();
    to->CopyAddress(from.Get());
    EXPECT_FALSE(to->IsEmpty());
    EXPECT_EQ(to->PrintOut(), from->PrintOut());
    // The comparison with the source alone would also pass if both dumps left out the same field,
    // so the full text is checked too.
    EXPECT_EQ(to->PrintOut(), "ADDRESS:\r\nAddr1\r\n\t1\r\nAddr2\r\n\t2\r\nAddr3\r\n\t3\r\nCity\r\n\tSpringfield\r\n"
                              "State\r\n\tIL\r\nPostalCode\r\n\t62701\r\nCountry\r\n\tUSA");
    // The null source must be refused before a field is written, because the copy has to keep the
    // values from the earlier call.
    EXPECT_EQ(Catch([&] { to->CopyAddress(nullptr); }).number, errObjectNotSet);
    EXPECT_EQ(to->City(), "Springfield") << "nothing copied";
}

TEST(QltAddress, ParseRsReadsFromTheCursorAndLeavesAnAbsentAddressAlone)
{
    const std::string text = "<R><Name>n</Name><BillAddress><Addr1>1 Main</Addr1><City>Springfield</City>"
                             "</BillAddress><Tail/></R>";
    ComPtr<IQltAddress> a = NewQltAddress();
    a->Addr2("old");
    // ParseRs changes both by reference. The cursor counts characters from 1, which is why the
    // checks below add 1 to the result of find, and why 0 can stand for "not found".
    int32_t start = 0, cursor = 1;
    a->ParseRs("ShipAddress", text, start, cursor);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(a->Addr2(), "old") << "no block, no change";

    // Uses start and cursor as the failed call left them, which works only because that call did
    // not move them.
    a->ParseRs("BillAddress", text, start, cursor);
    EXPECT_EQ(a->Addr1(), "1 Main");
    EXPECT_EQ(a->Addr2(), "") << "a missing element empties its field";
    EXPECT_EQ(a->City(), "Springfield");
    // State, PostalCode and Country are absent from the text, and a missing element does not move
    // the cursor. It therefore rests where the last element that was found ended.
    EXPECT_EQ(cursor, static_cast<int32_t>(text.find("</City>") + 1)) << "the cursor stands at City's closing tag";

    // The fields are searched from the cursor, not from the block found.
    start = 1;
    // Addr1 now lies behind the cursor, so it is not found and goes from "1 Main" to empty, while
    // City is still ahead and is read again.
    cursor = static_cast<int32_t>(text.find("<City>") + 1);
    a->ParseRs("BillAddress", text, start, cursor);
    EXPECT_EQ(a->Addr1(), "");
    EXPECT_EQ(a->City(), "Springfield");

    // Empty forms within the next 100 characters read as empty without error.
    const std::string forms = "<BillAddress><Addr1>x</Addr1><Addr2/><Addr3 /><City>c</City></BillAddress>";
    start = 0;
    cursor = 1;
    a->ParseRs("BillAddress", forms, start, cursor);
    EXPECT_EQ(a->Addr1(), "x");
    EXPECT_EQ(a->Addr2(), "");
    EXPECT_EQ(a->City(), "c");
}

TEST(QltAddress, ParseRsFailuresKeepWhatWasNotYetRead)
{
    ComPtr<IQltAddress> a = NewQltAddress();
    a->Addr1("old 1");
    a->City("old city");
    // 42 characters are one more than Addr1 takes. Unlike the list references, an address read
    // from a response still goes through the length check.
    const std::string longLine = "<BillAddress><Addr1>" + std::string(42, 'a') + "</Addr1><City>new</City>";
    int32_t start = 0, cursor = 1;
    Thrown t = Catch([&] { a->ParseRs("BillAddress", longLine, start, cursor); });
    EXPECT_EQ(t.number, TYPE_STRING);
    // The error comes from the first field, so Addr1 keeps its old text and City is not replaced
    // by "new". A failure at a later field would leave the earlier ones already changed.
    EXPECT_EQ(a->Addr1(), "old 1");
    EXPECT_EQ(a->City(), "old city") << "no later field is read";

    // A cursor of 0 (left by a missing closing tag) is refused before anything is read.
    start = 0;
    cursor = 0;
    EXPECT_EQ(Catch([&] { a->ParseRs("BillAddress", "<BillAddress><Addr1>z</Addr1>", start, cursor); }).number,
              errInvalidProcedureCall);
    EXPECT_EQ(a->Addr1(), "old 1");
    start = 0;
    cursor = 1;
    // The start tag is found but the closing tag is not. The error therefore surfaces one field
    // later than its cause, when the search for Addr2 begins at position 0.
    EXPECT_EQ(Catch([&] { a->ParseRs("BillAddress", "<BillAddress><Addr1>cut", start, cursor); }).number,
              errInvalidProcedureCall)
        << "Addr1 without its closing tag leaves the cursor 0 for Addr2";
}

namespace {

// One typed reference class behind the generic members.
struct TypedReference {
    const char* name;
    std::function<ComPtr<IListReference>()> make;
    // The greatest length FullName accepts. ListID has no limit recorded here.
    int limit;
    // Whether FullName drops outer blanks before the check. It is false only for
    // QltIncomeAccountRef, whose blanks are kept and counted.
    bool trimmed;
};

template <class Traits>
TypedReference Typed(const char* name, int limit, bool trimmed)
{
    // Returns a factory, so the object is made only when the loop calls it. The typed pointer is a
    // temporary, and the object lives on through the IListReference pointer that is returned.
    return {name, [] { return ComPtr<IListReference>(NewQltTypedRef<Traits>().Get()); }, limit, trimmed};
}

} // namespace

TEST(QltReferences, TypedLimitsAndTrimming)
{
    // A row here is a separate contract: limits run from 3 to 209, and classes with similar names
    // can differ, as QltItemRef with 159 and QltItemSalesTaxRef with 31 do.
    const TypedReference references[] = {
        Typed<QltAccountRefTraits>("QltAccountRef", 159, true),
        Typed<QltClassRefTraits>("QltClassRef", 159, true),
        Typed<QltCustomerMsgRefTraits>("QltCustomerMsgRef", 101, true),
        Typed<QltCustomerRefTraits>("QltCustomerRef", 209, true),
        Typed<QltCustomerSalesTaxCodeRefTraits>("QltCustomerSalesTaxCodeRef", 3, true),
        Typed<QltCustomerTypeRefTraits>("QltCustomerTypeRef", 159, true),
        Typed<QltExpenseAccountRefTraits>("QltExpenseAccountRef", 159, true),
        Typed<QltIncomeAccountRefTraits>("QltIncomeAccountRef", 159, false),
        Typed<QltItemRefTraits>("QltItemRef", 159, true),
        Typed<QltItemSalesTaxRefTraits>("QltItemSalesTaxRef", 31, true),
        Typed<QltJobTypeRefTraits>("QltJobTypeRef", 159, true),
        Typed<QltParentRefTraits>("QltParentRef", 159, true),
        Typed<QltPaymentMethodRefTraits>("QltPaymentMethodRef", 159, true),
        Typed<QltPrefVendorRefTraits>("QltPrefVendorRef", 41, true),
        Typed<QltSalesRepRefTraits>("QltSalesRepRef", 5, true),
        Typed<QltSalesTaxCodeRefTraits>("QltSalesTaxCodeRef", 3, true),
        Typed<QltShipMethodRefTraits>("QltShipMethodRef", 15, true),
        Typed<QltTermsRefTraits>("QltTermsRef", 31, true),
        Typed<QltVendorRefTraits>("QltVendorRef", 159, true),
    };
    for (const TypedReference& r : references) {
        SCOPED_TRACE(r.name);
        ComPtr<IListReference> ref = r.make();
        IListReference* p = ref.Get();
        EXPECT_TRUE(ref->IsEmpty());
        // Leaves FullName filled with limit characters, which is what the IsEmpty check on the
        // next line relies on.
        ExpectLimit({r.name, [p](const std::string& v) { p->FullName(v); }, [p] { return p->FullName(); }}, r.limit);
        EXPECT_FALSE(ref->IsEmpty());
        // Four characters with the blanks, two without. For the sales tax code references, with a
        // limit of 3, this is accepted only because trimming comes first.
        ref->FullName(" Ab ");
        EXPECT_EQ(ref->FullName(), r.trimmed ? "Ab" : " Ab ");
        if (!r.trimmed) {
            // 158 characters plus two blanks make 160, one over the limit of 159. With trimming
            // the same text would fit.
            std::string fits(static_cast<size_t>(r.limit) - 1, 'x');
            EXPECT_EQ(Catch([&] { ref->FullName(" " + fits + " "); }).number, TYPE_STRING)
                << "untrimmed blanks count towards the limit";
        }
        // FullName is emptied first so that the ListID set below is the only thing that can make
        // the reference count as filled.
        ref->FullName("");
        EXPECT_TRUE(ref->IsEmpty());
        ref->ListID("  80000001-1  ");
        EXPECT_EQ(ref->ListID(), "80000001-1") << "a typed ListID is trimmed";
        EXPECT_FALSE(ref->IsEmpty());
    }
}

TEST(QltReferences, TheGenericReferenceNeitherTrimsNorLimits)
{
    ComPtr<IQltObjRef> ref = NewQltObjRef();
    std::string huge(5000, 'n');
    ref->FullName(huge);
    EXPECT_EQ(ref->FullName(), huge);
    ref->ListID("  id  ");
    EXPECT_EQ(ref->ListID(), "  id  ");
    // ListID still holds text, so the reference is not empty until both parts are cleared.
    ref->FullName("");
    EXPECT_FALSE(ref->IsEmpty());
    ref->ListID("");
    EXPECT_TRUE(ref->IsEmpty());

    ref->ListID("80000010-1");
    ref->FullName("Materials:Lumber");
    EXPECT_EQ(ref->PrintOut(), "OBJECT REFERENCE\r\nListID\r\n\t80000010-1\r\nFullName\r\n\tMaterials:Lumber");
    ComPtr<IQltAccountRef> typed = NewQltTypedRef<QltAccountRefTraits>();
    EXPECT_EQ(typed->PrintOut(), "OBJECT REFERENCE\r\nListID\r\n\t\r\nFullName\r\n\t") << "every reference's title";
}

TEST(QltReferences, ParseRsBypassesTheTypedLimitAndNamesTheRequiredPath)
{
    ComPtr<IQltSalesRepRef> rep = NewQltTypedRef<QltSalesRepRefTraits>();
    // "Jonathan Smith" has 14 characters, which the FullName setter of this class would refuse.
    // Names read from a response are stored without that check, and ListID keeps its blanks.
    const std::string text = "<R><SalesRepRef><ListID> 9-1 </ListID><FullName>Jonathan Smith</FullName>"
                             "</SalesRepRef></R>";
    int32_t start = 0, cursor = 1;
    rep->ParseRs("SalesRepRef", text, start, cursor);
    EXPECT_EQ(rep->FullName(), "Jonathan Smith") << "longer than 5, read all the same";
    EXPECT_EQ(rep->ListID(), " 9-1 ") << "and not trimmed";
    EXPECT_EQ(cursor, static_cast<int32_t>(text.find("</FullName>") + 1));

    ComPtr<IQltCustomerRef> customer = NewQltTypedRef<QltCustomerRefTraits>();
    customer->FullName("kept");
    start = 0;
    cursor = 1;
    // The last two arguments make an empty FullName an error and give the path to put before the
    // element in its message. Neither matters while the block is absent.
    customer->ParseRs("CustomerRef", text, start, cursor, true, "<InvoiceAddRet>");
    EXPECT_EQ(customer->FullName(), "kept") << "no block: nothing changes, required or not";
    EXPECT_EQ(cursor, 1);

    const std::string emptyName = "<InvoiceAddRet><CustomerRef><ListID>80-1</ListID><FullName></FullName>"
                                  "</CustomerRef></InvoiceAddRet>";
    // The cursor is still 1 from the call before. ListID is read ahead of FullName, so a caller
    // that catches this error holds a reference with the new ListID.
    Thrown t = Catch([&] { customer->ParseRs("CustomerRef", emptyName, start, cursor, true, "<InvoiceAddRet>"); });
    EXPECT_EQ(t.number, PARING);
    EXPECT_EQ(t.source, "QbXmlKit.basCommonProcs.getElementValue");
    // The path in the message is joined from the caller's prefix, the block name and the field:
    // <InvoiceAddRet>, <CustomerRef>, <FullName>.
    EXPECT_EQ(t.description, "The response returned a an empty '<InvoiceAddRet><CustomerRef><FullName>'.\r\n"
                             "This element is not allowed to be empty.");
    EXPECT_EQ(customer->ListID(), "80-1") << "stored before FullName failed";

    cursor = 0;
    EXPECT_EQ(Catch([&] { customer->ParseRs("CustomerRef", emptyName, start, cursor); }).number,
              errInvalidProcedureCall);
}

TEST(EntityChecks, EditSequenceIsAWholeNumberOfAnySize)
{
    // A maxChars of 0 means no limit, as the 20-digit row shows, while 16 accepts 16 digits and
    // refuses 17. The stored text is normalised: "0042" becomes "42", "+7" becomes "7" and "12.6"
    // rounds to "13". 2147483648 is one above the 32-bit maximum, so the value cannot pass through
    // an int32_t.
    struct {
        const char* given;
        int32_t maxChars;
        const char* stored;
        int32_t error;
    } cases[] = {
        {"", 0, "", 0},
        {"42", 0, "42", 0},
        {"0042", 0, "42", 0},
        {"+7", 0, "7", 0},
        {"-0", 0, "0", 0},
        {"000", 0, "0", 0},
        {"2147483648", 0, "2147483648", 0},
        {"98765432109876543210", 0, "98765432109876543210", 0},
        {"1234567890123456", 16, "1234567890123456", 0},
        {"12345678901234567", 16, nullptr, TYPE_INT},
        {"12.6", 0, "13", 0},
        {"abc", 0, nullptr, errTypeMismatch},
        {"1-2", 0, nullptr, errTypeMismatch},
    };
    for (auto& c : cases) {
        Thrown t = Catch([&] {
            // Rows that expect an error have no stored text, because the call throws before the
            // comparison inside the lambda is reached.
            std::string stored = CheckWholeNumber(c.given, c.maxChars);
            EXPECT_EQ(stored, c.stored) << c.given;
        });
        // Catch gives the number 0 when nothing was thrown, so this one check covers both the
        // accepted and the refused rows.
        EXPECT_EQ(t.number, c.error) << c.given;
        if (c.error == TYPE_INT) {
            EXPECT_EQ(t.source, "QbXmlKit.basValidations.CheckINTTYPE");
        }
    }
}

TEST(EntityServer, RegistersTheEntityClasses)
{
    // Declared first so that it is in place before DllRegisterServer runs and lasts until after
    // DllUnregisterServer at the end.
    TempRegistry registry;
    // ASSERT ends the test here, since without the registration the lookups below would all fail
    // for the same reason.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    struct {
        const char* progId;
        CLSID clsid;
        IID iid;
    } classes[] = {
        {"QbXmlKit.QltAddress", CLSID_QltAddress, IID__QltAddress},
        {"QbXmlKit.QltObjRef", CLSID_QltObjRef, IID__QltObjRef},
        {"QbXmlKit.QltCustomer", CLSID_QltCustomer, IID__QltCustomer},
        {"QbXmlKit.QltCustomerCol", CLSID_QltCustomerCol, IID__QltCustomerCol},
        {"QbXmlKit.QltAccount", CLSID_QltAccount, IID__QltAccount},
        {"QbXmlKit.QltAccountCol", CLSID_QltAccountCol, IID__QltAccountCol},
        {"QbXmlKit.QltSalesOrPurchase", CLSID_QltSalesOrPurchase, IID__QltSalesOrPurchase},
        {"QbXmlKit.QltSalesAndPurchase", CLSID_QltSalesAndPurchase, IID__QltSalesAndPurchase},
        {"QbXmlKit.QltItemInventory", CLSID_QltItemInventory, IID__QltItemInventory},
        {QltItemNonInventoryTraits::kProgID, QltItemNonInventoryTraits::kCLSID, QltItemNonInventoryTraits::kIID},
        {QltItemServiceTraits::kProgID, QltItemServiceTraits::kCLSID, QltItemServiceTraits::kIID},
        {QltItemOtherChargeTraits::kProgID, QltItemOtherChargeTraits::kCLSID, QltItemOtherChargeTraits::kIID},
        {"QbXmlKit.QltItemSubtotal", CLSID_QltItemSubtotal, IID__QltItemSubtotal},
        {"QbXmlKit.QltItemDiscount", CLSID_QltItemDiscount, IID__QltItemDiscount},
        {"QbXmlKit.QltItemSalesTax", CLSID_QltItemSalesTax, IID__QltItemSalesTax},
        {"QbXmlKit.QltItemSalesTaxGroup", CLSID_QltItemSalesTaxGroup, IID__QltItemSalesTaxGroup},
        {"QbXmlKit.QltItemsCol", CLSID_QltItemsCol, IID__QltItemsCol},
        {"QbXmlKit.QltItemGroup", CLSID_QltItemGroup, IID__QltItemGroup},
        {"QbXmlKit.QltItemGroupLine", CLSID_QltItemGroupLine, IID__QltItemGroupLine},
        {"QbXmlKit.QltItemGroupLineCol", CLSID_QltItemGroupLineCol, IID__QltItemGroupLineCol},
        {"QbXmlKit.QltItemPayrollItemWage", CLSID_QltItemPayrollItemWage, IID__QltItemPayrollItemWage},
        {"QbXmlKit.QltPaymentMethod", CLSID_QltPaymentMethod, IID__QltPaymentMethod},
        {"QbXmlKit.QltItemPayment", CLSID_QltItemPayment, IID__QltItemPayment},
        {"QbXmlKit.QltEstimate", CLSID_QltEstimate, IID__QltEstimate},
        {"QbXmlKit.QltEstimateLine", CLSID_QltEstimateLine, IID__QltEstimateLine},
        {"QbXmlKit.QltEstimateLineCol", CLSID_QltEstimateLineCol, IID__QltEstimateLineCol},
        {"QbXmlKit.QltEstimateLineGroup", CLSID_QltEstimateLineGroup, IID__QltEstimateLineGroup},
        {"QbXmlKit.QltEstimateLineGroupCol", CLSID_QltEstimateLineGroupCol, IID__QltEstimateLineGroupCol},
        {"QbXmlKit.QltInvoice", CLSID_QltInvoice, IID__QltInvoice},
        {"QbXmlKit.QltInvoiceLine", CLSID_QltInvoiceLine, IID__QltInvoiceLine},
        {"QbXmlKit.QltInvoiceLineCol", CLSID_QltInvoiceLineCol, IID__QltInvoiceLineCol},
        {"QbXmlKit.QltInvoiceLineGroup", CLSID_QltInvoiceLineGroup, IID__QltInvoiceLineGroup},
        {"QbXmlKit.QltInvoiceLineGroupCol", CLSID_QltInvoiceLineGroupCol, IID__QltInvoiceLineGroupCol},
#define REFERENCE_ROW(name) {name##Traits::kProgID, name##Traits::kCLSID, name##Traits::kIID},
        QBXMLKIT_TYPED_REFERENCES(REFERENCE_ROW)
#undef REFERENCE_ROW
    };
    // 33 rows are written out and the macro list adds the other 19, one for each typed reference.
    // A class added to that list changes the count and has to be accounted for here.
    EXPECT_EQ(std::size(classes), 52u);
    for (auto& c : classes) {
        // Starts zeroed for each row, so a failed lookup cannot pass by leaving the previous row's
        // value in place.
        CLSID clsid{};
        EXPECT_EQ(platform::com::CLSIDFromProgID(c.progId, &clsid), S_OK) << c.progId;
        EXPECT_EQ(clsid, c.clsid) << c.progId;
        ComPtr<IUnknown> object;
        // Creates the object by its ProgID and asks for its own interface, which shows that the
        // class can be made and not just found. Holding the result as IUnknown is enough to
        // release it, since every COM interface begins with IUnknown's methods.
        EXPECT_EQ(platform::com::CoCreateInstance(c.progId, c.iid, object.OutPtr()), S_OK) << c.progId;
    }
    // The table compares the registry with the same constants it was registered from, so a changed
    // GUID would go unnoticed there. Fixed text catches it, and callers built against the old
    // identifiers depend on them staying the same.
    EXPECT_EQ(platform::GuidToString(CLSID_QltCustomer), "{6098F1FE-9D49-490C-9B6D-819E2CB132BE}");
    EXPECT_EQ(platform::GuidToString(QltVendorRefTraits::kIID), "{D2CB2F0D-E284-4CAE-9A15-9752D943B8E6}");
    EXPECT_STREQ(QltVendorRefTraits::kProgID, "QbXmlKit.QltVendorRef");

    ComPtr<IQltParentRef> parent;
    ASSERT_EQ(platform::com::CoCreateInstance("QbXmlKit.QltParentRef", parent), S_OK);
    ComPtr<IQltObjRef> notGeneric;
    EXPECT_EQ(parent.As(notGeneric), E_NOINTERFACE) << "a typed reference answers its own interface only";
    // The object is released before the server is unregistered, so no instance from this test is
    // still held at that point.
    parent.Reset();
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}
