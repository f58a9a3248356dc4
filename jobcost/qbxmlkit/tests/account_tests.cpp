// Accounts, the account collection and the account add request.
#include "GoldenFiles.h"
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/AccountKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

#include <functional>

using namespace qbxmlkit;

namespace {

// The elements ahead of extra form the common head of an account; a block that lacks them can make
// ParseRs raise PARING, as a test below shows. The name fills both Name and FullName, and extra
// lands after Sublevel.
std::string AccountRet(const std::string& name, const std::string& extra = {})
{
    return "<AccountRet><ListID>80-1</ListID><TimeCreated>t1</TimeCreated><TimeModified>t2</TimeModified>"
           "<EditSequence>1234567890123456</EditSequence><Name>" + name + "</Name><FullName>" + name +
           "</FullName><IsActive>true</IsActive><Sublevel>0</Sublevel>" + extra + "</AccountRet>";
}

// The requestID comes directly before statusCode, which the position test below relies on when it
// searches for the quote between them.
std::string AccountAnswer(const std::string& requestId, const std::string& block)
{
    return "<QBXML><QBXMLMsgsRs><AccountAddRs requestID=\"" + requestId + "\" statusCode=\"0\">" + block +
           "</AccountAddRs></QBXMLMsgsRs></QBXML>";
}

} // namespace

TEST(QltAccount, EverySetterTrimsChecksAndLimitsByItsRule)
{
    ComPtr<IQltAccount> account = NewQltAccount();
    IQltAccount* p = account.Get();
// Expands to three initialisers of a Row: the property's name as text, its setter and its getter.
// The lambdas hold the raw pointer p, so account must outlive the table.
#define PROP(name) #name, [p](const std::string& v) { p->name(v); }, [p] { return p->name(); }
    // One property and its rule. With limit 0 or more, the text limit is tested and the later
    // columns stay unused; with -1, given must read back as stored, and refused, when set, must
    // raise error. EditSequence shows a limit in digits: 16 are taken, 17 raise TYPE_INT.
    struct Row {
        const char* name;
        std::function<void(const std::string&)> set;
        std::function<std::string()> get;
        bool trimmed;
        int limit; // text limit (0: none); -1: another check, shown by the columns after
        const char* given = nullptr;
        const char* stored = nullptr;
        const char* refused = nullptr;
        int32_t error = 0;
    } rows[] = {
        {PROP(ListID), true, -1, " 80-1 ", "80-1"},
        {PROP(TimeCreated), false, -1, " t ", " t "},
        {PROP(TimeModified), false, -1, " t ", " t "},
        {PROP(EditSequence), false, -1, "1234567890123456", "1234567890123456", "12345678901234567", TYPE_INT},
        {PROP(Name), false, 31},
        {PROP(FullName), true, 159},
        {PROP(IsActive), true, -1, " true ", "true", "maybe", TYPE_BOOL},
        {PROP(Sublevel), false, -1, "0", "0", "-1", TYPE_INT},
        {PROP(AccountType), true, -1, " income ", "Income", "NONPOSTING", TYPE_ACCOUNT},
        {PROP(DetailAccountType), true, -1, " anything ", "anything"},
        {PROP(AccountNumber), true, 7},
        {PROP(LastCheckNumber), true, 0},
        {PROP(BankNumber), true, 25},
        {PROP(Balance), true, -1, "5", "5.00", "five", TYPE_AMOUNT},
        {PROP(TotalBalance), true, -1, "-5", "-5.00", "five", TYPE_AMOUNT},
        {PROP(OpenBalance), true, -1, ".5", ".50", "five", TYPE_AMOUNT},
        {PROP(OpenBalanceDate), true, -1, "2024-02-29", "2024-02-29", "2024-02-30", TYPE_DATE},
    };
#undef PROP
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.limit >= 0) {
            // For a property without a limit, 3000 characters stand in for "any length".
            int limit = r.limit == 0 ? 3000 : r.limit;
            std::string fits(static_cast<size_t>(limit), 'x');
            r.set(fits);
            EXPECT_EQ(r.get(), fits);
            if (r.limit > 0) {
                // One character over the limit: for Name, 31 fit and 32 are refused.
                Thrown t = Catch([&] { r.set(fits + "y"); });
                EXPECT_EQ(t.number, TYPE_STRING);
                EXPECT_EQ(r.get(), fits) << "the old value stays";
            }
            // Five characters with the blanks, which is within the smallest limit in the table, 7,
            // so only trimming can change the value.
            r.set("  v  ");
            EXPECT_EQ(r.get(), r.trimmed ? "v" : "  v  ");
        } else {
            r.set(r.given);
            EXPECT_EQ(r.get(), r.stored);
            if (r.refused) {
                EXPECT_EQ(Catch([&] { r.set(r.refused); }).number, r.error) << r.refused;
                EXPECT_EQ(r.get(), r.stored) << "the old value stays";
            }
        }
        // Empty text must pass the checked properties too, because it is the way to clear a value.
        r.set("");
        EXPECT_EQ(r.get(), "");
    }

    // One blank and 31 letters make 32 characters, one too many. FullName below is given 163
    // characters, and trimming brings them to the 159 allowed.
    EXPECT_EQ(Catch([&] { account->Name(" " + std::string(31, 'n')); }).number, TYPE_STRING)
        << "Name's blanks count towards its limit";
    account->FullName("  " + std::string(159, 'f') + "  ");
    EXPECT_EQ(account->FullName(), std::string(159, 'f')) << "FullName is trimmed before its limit";
    // The text has 39 characters and Desc keeps the first 29, whereas the other limited properties
    // refuse a longer text.
    account->Desc("Overhead, Contingency and Profit Income");
    EXPECT_EQ(account->Desc(), "Overhead, Contingency and Pro") << "cut to 29, no error";
    account->Desc(std::string(29, 'd'));
    EXPECT_EQ(account->Desc(), std::string(29, 'd'));
    account->Desc(" x ");
    EXPECT_EQ(account->Desc(), " x ") << "not trimmed";
    // This is 2 to the power of 32, one more than an unsigned 32-bit number can hold, so the value
    // must not pass through such a number.
    account->EditSequence("4294967296");
    EXPECT_EQ(account->EditSequence(), "4294967296") << "beyond 32 bits";
}

TEST(QltAccount, TheSixteenAccountTypes)
{
    const char* types[] = {"AccountsPayable",  "AccountsReceivable", "Bank",
                           "CostOfGoodsSold",  "CreditCard",         "Equity",
                           "Expense",          "FixedAsset",         "Income",
                           "LongTermLiability", "OtherAsset",        "OtherCurrentAsset",
                           "OtherCurrentLiability", "OtherExpense",  "OtherIncome",
                           "Non-posting"};
    ComPtr<IQltAccount> a = NewQltAccount();
    for (const char* type : types) {
        // Lower and upper case must both come back in the spelling of the list, so the setter
        // stores the listed form and not the text it was given.
        a->AccountType(LCase(type));
        EXPECT_EQ(a->AccountType(), type);
        a->AccountType(UCase(type));
        EXPECT_EQ(a->AccountType(), type);
    }
    // Only case is forgiven: without its hyphen the name is unknown. The loop ended on
    // "Non-posting", which is why that value must still be there after the refusal.
    Thrown t = Catch([&] { a->AccountType("NONPOSTING"); });
    EXPECT_EQ(t.number, TYPE_ACCOUNT);
    EXPECT_EQ(t.source, "QbXmlKit.basValidations.CheckAccountType");
    EXPECT_EQ(t.description,
              "The value 'NONPOSTING' is not an allowable account type value.  Please refer to the qbXML specifications.");
    EXPECT_EQ(a->AccountType(), "Non-posting");
    a->AccountType("");
    EXPECT_EQ(a->AccountType(), "");
}

TEST(QltAccount, ParseRsMakesOneAttemptAndReturnsItsStart)
{
    const std::string text = AccountAnswer("2", AccountRet("Materials Income",
                                                    "<AccountType>Income</AccountType><AccountNumber>4000</AccountNumber>"
                                                    "<BankNumber>99</BankNumber><Desc>Materials</Desc>"
                                                    "<Balance>10</Balance>"));
    ComPtr<IQltAccount> a = NewQltAccount();
    // Set beforehand to a value that differs from the 99 in the answer, so that a read would be
    // noticed.
    a->BankNumber("kept");
    EXPECT_EQ(a->ParseRs(text), 1) << "the start position after a read";
    EXPECT_EQ(a->Name(), "Materials Income");
    EXPECT_EQ(a->EditSequence(), "1234567890123456");
    EXPECT_EQ(a->AccountType(), "Income");
    EXPECT_EQ(a->AccountNumber(), "4000");
    EXPECT_EQ(a->Desc(), "Materials");
    EXPECT_EQ(a->Balance(), "10.00");
    EXPECT_EQ(a->BankNumber(), "kept") << "BankNumber is never read";
    EXPECT_EQ(a->ParseRs(text, 1), 1);
    EXPECT_EQ(a->ParseRs(text, -3), 1) << "below 1 counts as 1";

    ComPtr<IQltAccount> other = NewQltAccount();
    other->RequestID("3");
    other->Name("kept");
    // find counts from 0 and ParseRs from 1, hence the added 1.
    EXPECT_EQ(other->ParseRs(text), static_cast<int32_t>(text.find("\" statusCode") + 1))
        << "the closing quote of the other answer's id";
    EXPECT_EQ(other->Name(), "kept");
    // The second answer carries the id "3" that other waits for, yet it is not reached, because
    // the attempt ends at the first answer.
    const std::string two = AccountAnswer("2", AccountRet("First")) + AccountAnswer("3", AccountRet("Second"));
    other->ParseRs(two);
    EXPECT_EQ(other->Name(), "kept") << "no second attempt";

    EXPECT_EQ(other->ParseRs("<QBXML>nothing</QBXML>"), 0);
    EXPECT_EQ(other->ParseRs("<AccountRet> without an id"), 1);
    // The block goes from ListID straight to its end, so TimeCreated is the first element found
    // missing. The account has no request id, so the answer's id "2" does not stop the read.
    Thrown t = Catch([&] { NewQltAccount()->ParseRs(AccountAnswer("2", "<AccountRet><ListID>1</ListID></AccountRet>")); });
    EXPECT_EQ(t.number, PARING);
    EXPECT_EQ(t.description,
              "The response returned a an empty '<AccountRet><TimeCreated>'.\r\nThis element is not allowed to be empty.");
}

TEST(QltAccount, TheExactDump)
{
    ComPtr<IQltAccount> a = NewQltAccount();
    a->RequestID("2");
    a->Name("Labor");
    a->ParentRef()->FullName("Income");
    a->AccountType("INCOME");
    // Each property gives its name, a line break, a tab and its value; an empty value leaves the
    // bare tab. The parent reference is nested between its own markers, the type shows in its
    // stored spelling, and no line break follows the last value.
    EXPECT_EQ(a->PrintOut(), "ACCOUNT:\r\nRequestID\r\n\t2\r\nListID\r\n\t\r\nTimeCreated\r\n\t\r\nTimeModified\r\n\t"
                             "\r\nEditSequence\r\n\t\r\nName\r\n\tLabor\r\nFullName\r\n\t\r\nPARENTREF:\r\n"
                             "OBJECT REFERENCE\r\nListID\r\n\t\r\nFullName\r\n\tIncome\r\n/PARENTREF\r\nIsActive\r\n\t"
                             "\r\nSublevel\r\n\t\r\nAccountType\r\n\tIncome\r\nDetailAccountType\r\n\t\r\nAccountNumber"
                             "\r\n\t\r\nLastCheckNumber\r\n\t\r\nBankNumber\r\n\t\r\nDesc\r\n\t\r\nBalance\r\n\t\r\n"
                             "TotalBalance\r\n\t\r\nOpenBalance\r\n\t\r\nOpenBalanceDate\r\n\t");
}

TEST(QltAccountCol, KeysPositionsAndOrder)
{
    ComPtr<IQltAccountCol> col = NewQltAccountCol();
    ComPtr<IQltAccount> first = col->Add("LaborKEY");
    // Keys are compared without regard to case. The refused account is not added, so the count
    // below is 3 and not 4.
    EXPECT_EQ(Catch([&] { col->Add("laborkey"); }).number, errDuplicateKey);
    ComPtr<IQltAccount> mine = NewQltAccount();
    // The collection keeps the very object it is given, not a copy, so later changes through mine
    // show in the collection.
    EXPECT_EQ(col->Add({}, mine.Get()).Get(), mine.Get());
    col->Add();
    EXPECT_EQ(col->Count(), 3) << "without a key always added";
    EXPECT_EQ(col->Item(1).Get(), first.Get());
    EXPECT_EQ(col->Item(std::string("LABORKEY")).Get(), first.Get());
    // Removal by position moves the rest down, so mine becomes item 1, and the removed account's
    // key is gone with it.
    col->Remove(VARIANT::I4(1));
    EXPECT_EQ(col->Item(1).Get(), mine.Get());
    EXPECT_EQ(Catch([&] { col->Item(std::string("LaborKEY")); }).number, errInvalidProcedureCall);

    ComPtr<platform::com::IEnumVARIANT> e;
    ASSERT_EQ(col->NewEnum().As(e), S_OK);
    VARIANT v[2];
    ULONG fetched = 0;
    // Two accounts remain, so both slots are filled; as usual in COM, S_OK means that the full
    // number asked for was delivered.
    EXPECT_EQ(e->Next(2, v, &fetched), S_OK);
    EXPECT_EQ(v[0].punkVal.Get(), static_cast<IUnknown*>(mine.Get()));
}

TEST(AccountRequests, AddRequestsMatchTheirGoldenFiles)
{
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    ComPtr<IQltAccount> bare = NewQltAccount();
    bare->Name("Materials Income");
    bare->AccountType("income");
    b->BuildAddAccount(bare.Get());
    ExpectGolden("add_account_name_type", b->XML());
    // Building writes the request id into the account itself, which lets the same object recognise
    // its answer later. The first account on this new builder gets "2".
    EXPECT_EQ(bare->RequestID(), "2");
    EXPECT_NE(b->XML().find("\t\t\t<AccountAdd>\r\n\t\t\t\t<Name>Materials Income</Name>\r\n"
                            "\t\t\t\t<AccountType>Income</AccountType>\r\n\t\t\t</AccountAdd>\r\n"),
              std::string::npos)
        << "exactly those two content lines";

    ComPtr<IQltAccount> full = NewQltAccount();
    full->Name("Tools & Parts");
    // Stored as "true"; likewise the account type below is stored as "CostOfGoodsSold".
    full->IsActive("1");
    full->ParentRef()->FullName("Cost of Goods");
    full->AccountType("COSTOFGOODSSOLD");
    full->DetailAccountType("SuppliesMaterialsCogs");
    full->AccountNumber("5000");
    full->BankNumber("12-34");
    // Covers characters that XML must escape, a byte above 127 and the cut to 29 characters, which
    // ends the text within "supplies" after "suppl". The blank after \xE9 also ends the hex
    // escape, which would take in a following hex digit.
    full->Desc("Tools, parts <and> caf\xE9 supplies ordered");
    full->Balance("10");
    b->BuildAddAccount(full.Get());
    ExpectGolden("add_account_full", b->XML());

    ComPtr<IQltAccount> byId = NewQltAccount();
    byId->Name("Lumber");
    byId->AccountType("Expense");
    byId->ParentRef()->ListID("80000007-1");
    byId->ParentRef()->FullName("Materials");
    b->BuildAddAccount(byId.Get());
    ExpectGolden("add_account_parent_listid", b->XML());
    EXPECT_EQ(b->XML().find("<FullName>Materials"), std::string::npos) << "ListID only when both are set";
    // With the ListID cleared, the same account must now be written with the parent's FullName.
    byId->ParentRef()->ListID("");
    b->BuildAddAccount(byId.Get());
    ExpectGolden("add_account_parent_fullname", b->XML());

    ComPtr<IQltAccount> empty = NewQltAccount();
    b->BuildAddAccount(empty.Get());
    // Name and AccountType are written even when empty, while the account with only those two set
    // has no other content lines.
    EXPECT_NE(b->XML().find("\t\t\t\t<Name />\r\n\t\t\t\t<AccountType />\r\n"), std::string::npos);
    std::string kept = b->XML();
    EXPECT_EQ(Catch([&] { b->BuildAddAccount(nullptr); }).number, errObjectNotSet);
    // A refused call must leave the document built before it untouched.
    EXPECT_EQ(b->XML(), kept);
}
