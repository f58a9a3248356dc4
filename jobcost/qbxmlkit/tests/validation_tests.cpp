// The value checks: accepted values in their canonical form, refusals with exact numbers, sources
// and descriptions.
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/ErrorNumbers.h"
#include "jobcost/qbxmlkit/basValidations.h"

using namespace qbxmlkit;

namespace {

using Check = std::function<std::string(const std::string&)>;

struct Case {
    // The defaults make the row's length tell its kind: two values mean accepted, three mean
    // refused, and four mean refused with a description that shows something other than the input.
    Case(std::string v, std::string r, int32_t e = 0, std::string s = {})
        : value(std::move(v)), result(std::move(r)), error(e), shown(std::move(s))
    {
    }
    std::string value;
    std::string result; // when accepted
    // Zero marks an accepted row. A negative number also has its source and description checked,
    // any other number is compared alone.
    int32_t error;      // else the error number
    std::string shown;  // the value the description shows ("" = the input)
};

// The text is compared exactly, including the two spaces before "Please".
std::string Describe(const std::string& shown, const std::string& typeWords)
{
    return "The value '" + shown + "' is not an allowable " + typeWords +
           " value.  Please refer to the qbXML specifications.";
}

// The name is also the last part of the expected error source, so it must be spelled exactly like
// the function, even when the check is a lambda.
void RunTable(const char* name, const Check& check, const std::string& typeWords, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        std::string result;
        Thrown t = Catch([&] { result = check(c.value); });
        // In an accepted row the returned text must match as well. The result column of a refused
        // row is never compared.
        if (c.error == 0) {
            EXPECT_FALSE(t.thrown) << name << "(" << c.value << "): " << t.description;
            EXPECT_EQ(result, c.result) << name << "(" << c.value << ")";
            continue;
        }
        EXPECT_EQ(t.number, c.error) << name << "(" << c.value << ")";
        if (c.error < 0) {
            EXPECT_EQ(t.source, std::string("QbXmlKit.basValidations.") + name) << c.value;
            EXPECT_EQ(t.description, Describe(c.shown.empty() ? c.value : c.shown, typeWords)) << c.value;
        }
    }
}

// Kept apart from the tests so that the same tables can run again under another locale.
void AllTables()
{
    // Letter case is ignored and the listed spelling is returned, but blanks are not trimmed, so "
    // hourly " is refused.
    RunTable("CheckWageType", CheckWageType, "Wage Type",
             {{"", ""}, {" hourly ", "", TYPE_WAGE}, {"hourly", "Hourly"}, {"SALARY", "Salary"}, {"Weekly", "", TYPE_WAGE}});
    RunTable("CheckJobStatus", CheckJobStatus, "job status",
             {{"inprogress", "InProgress"},
              {"In Progress", "", JOB_STATUS},
              {"pending", "Pending"},
              {"AWARDED", "Awarded"},
              {"closed", "Closed"},
              {"notawarded", "NotAwarded"},
              {"None", "None"},
              {"", ""}});
    // The hyphen counts: non-posting is accepted in any case shown, NonPosting is not.
    RunTable("CheckAccountType", CheckAccountType, "account type",
             {{"NonPosting", "", TYPE_ACCOUNT},
              {"non-posting", "Non-posting"},
              {"bank", "Bank"},
              {"othercurrentliability", "OtherCurrentLiability"},
              {"CostOfGoodsSold", "CostOfGoodsSold"},
              {"Cash", "", TYPE_ACCOUNT}});
    // Amounts get two decimals and no leading zero: 0.5 gives .50 and 0.125 rounds to .13. The
    // range is tested on the formatted amount, so refusing 100000000 shows 100000000.00, while
    // text that is no number is shown as typed.
    RunTable("CheckAMTTYPE", CheckAMTTYPE, "AMTTYPE",
             {{"", ""},
              {"0.5", ".50"},
              {"1234.567", "1234.57"},
              {"-5", "-5.00"},
              {"0.125", ".13"},
              {"99999999.99", "99999999.99"},
              {"-99999999.99", "-99999999.99"},
              {"123456789012", "", TYPE_AMOUNT, "123456789012.00"},
              {"100000000", "", TYPE_AMOUNT, "100000000.00"},
              {"abc", "", TYPE_AMOUNT},
              {"1,5", "", TYPE_AMOUNT}});
    RunTable("CheckBOOLTYPE", CheckBOOLTYPE, "BOOLTYPE",
             {{"yes", "", TYPE_BOOL}, {"True", "true"}, {"1", "true"}, {"0", "false"}, {"FALSE", "false"}, {"", ""}});
    // A time after the first ten characters is dropped. Wrong separators or a month or day out of
    // range give TYPE_DATE, but a part that is not a number, even an empty day as in 2024-12-,
    // gives errTypeMismatch.
    RunTable("CheckDATETYPE", CheckDATETYPE, "DATETYPE",
             {{"2024-02-30", "", TYPE_DATE},
              {"2023-02-29", "2023-02-29"},
              {"2024-04-31", "2024-04-31"},
              {"2024-12-05T10:00:00", "2024-12-05"},
              {"2024-13-01", "", TYPE_DATE},
              {"2024-00-10", "", TYPE_DATE},
              {"2024/12/05", "", TYPE_DATE},
              {"2024-12-32", "", TYPE_DATE},
              {"2024-1", "", TYPE_DATE},
              {"20", "", TYPE_DATE},
              {"abcd-12-05", "", errTypeMismatch},
              {"2024-ab-05", "", errTypeMismatch},
              {"2024-12-", "", errTypeMismatch}});
    // Up to seven digits before the point and five after it pass. A plus sign and trailing zeros
    // are dropped, so 2.51450 gives 2.5145, but a sixth decimal is refused and not rounded.
    RunTable("CheckPRICETYPE", CheckPRICETYPE, "PRICETYPE",
             {{"12345678", "", TYPE_PRICE},
              {"1234567.5", "1234567.5"},
              {"+1234567", "1234567"},
              {"-1234567.25", "-1234567.25"},
              {"12.50", "12.5"},
              // Five places, what a rate takes, are kept.
              {"0.00015", "0.00015"},
              {"-1234567.12345", "-1234567.12345"},
              {"+2.51455", "2.51455"},
              {"2.51450", "2.5145"},
              {"-0.00001", "-0.00001"},
              {"1.123456", "", TYPE_PRICE},
              {"12345.123456", "", TYPE_PRICE},
              {"12345678.5", "", TYPE_PRICE},
              {"abc", "", TYPE_PRICE},
              {"1e30", "", errOverflow}});
    // Unlike a price, a quantity is rounded to five places, so 1.1234567 gives 1.12346. It also
    // loses its leading zero: 0.1234567 gives .12346.
    RunTable("CheckQUANTYPE", CheckQUANTYPE, "QUANTYPE",
             {{"1.1234567", "1.12346"},
              {"12.5", "12.5"},
              {"100000000", "", TYPE_QUNANTITY},
              {"9999999.99999", "9999999.99999"},
              {"-9999999.99999", "-9999999.99999"},
              {"123456789012345", "", TYPE_QUNANTITY},
              {"x", "", TYPE_QUNANTITY},
              {"0.1234567", ".12346"},
              {"", ""}});
    // With false, 42 characters against a limit of 41 are refused. With true, as in the next
    // table, the text is cut to 41, and a limit of 0 means no limit.
    RunTable("CheckSTRTYPE", [](const std::string& v) { return CheckSTRTYPE(v, 41, false); }, "STRTYPE",
             {{std::string(42, 'a'), "", TYPE_STRING}, {std::string(41, 'a'), std::string(41, 'a')}, {"", ""}});
    RunTable("CheckSTRTYPE", [](const std::string& v) { return CheckSTRTYPE(v, 41, true); }, "STRTYPE",
             {{std::string(40, 'a') + "bc", std::string(40, 'a') + "b"}});
    RunTable("CheckSTRTYPE", [](const std::string& v) { return CheckSTRTYPE(v, 0, false); }, "STRTYPE",
             {{std::string(5000, 'a'), std::string(5000, 'a')}});
    // With 1 as the second argument, the 4 limits the number of digits. With 2 it is the largest
    // value allowed, and with 0 only the 32-bit range applies. Leading zeros and a plus sign are
    // dropped.
    RunTable("CheckINTTYPE", [](const std::string& v) { return CheckINTTYPE(v, 1, 4, 0); }, "INTTYPE",
             {{"1234", "1234"}, {"12345", "", TYPE_INT}, {"007", "7"}, {"+12", "12"}});
    RunTable("CheckINTTYPE", [](const std::string& v) { return CheckINTTYPE(v, 2, 4, 0); }, "INTTYPE",
             {{"4", "4"}, {"0", "0"}, {"5", "", TYPE_INT}, {"-1", "", TYPE_INT}});
    RunTable("CheckINTTYPE", [](const std::string& v) { return CheckINTTYPE(v, 0, 0, 0); }, "INTTYPE",
             {{"2147483647", "2147483647"}, {"-2147483648", "-2147483648"}, {"2147483648", "", errOverflow},
              {"abc", "", errTypeMismatch}});
    // Blanks around the number are accepted here, and 0.1 keeps its leading zero, unlike an
    // amount.
    RunTable("CheckPERCENTTYPE", CheckPERCENTTYPE, "",
             {{"", ""}, {"12.50", "12.5"}, {" 7 ", "7"}, {"0.1", "0.1"}, {"x", "", errTypeMismatch}});
    // These four return their input untouched, surrounding blanks included.
    for (const Check& passThrough : std::vector<Check>{CheckIDTYPE, CheckDetailAccountType, CheckDeliveryMethod,
                                                       CheckDATETIMETYPE})
        EXPECT_EQ(passThrough(" anything, at all "), " anything, at all ");
}

} // namespace

TEST(Validations, EachCheckAcceptsCanonicallyOrRefusesExactly) { AllTables(); }

TEST(Validations, NoResultDependsOnTheProcessLocale)
{
    // Must stay alive while the tables run. If conversions followed its decimal comma, 0.5 could
    // come out as ,50 and the refused 1,5 could be accepted.
    CommaLocale comma;
    // Without the locale, the run would only repeat the previous test and prove nothing.
    ASSERT_TRUE(comma.Active()) << "de_DE.UTF-8 is missing (locales-all)";
    AllTables();
}
