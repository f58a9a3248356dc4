// The default printer and a printer's readiness, asked of a print server of the test's own.
#include "platform/printers/printers.h"
#include "platform/printers/tests/PrivateCups.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace platform::printers;

namespace {

// libcups keeps the server it found: a changed CUPS_SERVER is read again.
void UseServerOfEnvironment() { cupsSetServer(nullptr); }

} // namespace

TEST(Printers, WithoutAPrintServerThereIsNoPrinterAndTheReasonSaysWhy)
{
    ::setenv("CUPS_SERVER", (std::filesystem::temp_directory_path() / "no-such-cups.sock").c_str(), 1);
    UseServerOfEnvironment();
    std::string reason;
    EXPECT_EQ(DefaultPrinter(reason), "");
    EXPECT_FALSE(reason.empty());
    reason.clear();
    EXPECT_FALSE(IsPrinterReady("Office", reason));
    EXPECT_FALSE(reason.empty());
    ::unsetenv("CUPS_SERVER");
}

TEST(Printers, TheDefaultPrinterAndWhetherEachQueueTakesJobs)
{
    PrivateCups cups;
    if (!cups.Available()) GTEST_SKIP() << "no private print server: " << cups.Reason();
    UseServerOfEnvironment();
    std::string reason;
    EXPECT_EQ(DefaultPrinter(reason), "");
    EXPECT_EQ(reason, "No default printer is set up.");

    ASSERT_TRUE(cups.AddFileQueue("Office", "office.out"));
    ASSERT_TRUE(cups.AddRefusingQueue("Closed"));
    ASSERT_TRUE(cups.SetDefault("Office"));
    EXPECT_EQ(DefaultPrinter(reason), "Office");
    EXPECT_EQ(reason, "");

    struct Case {
        const char* name;
        bool ready;
        const char* reason;
    };
    for (const Case& c : {Case{"Office", true, ""}, Case{"Closed", false, "The printer \"Closed\" is not accepting jobs."},
                          Case{"Nowhere", false, "The printer \"Nowhere\" is not set up on this computer."}}) {
        EXPECT_EQ(IsPrinterReady(c.name, reason), c.ready) << c.name;
        EXPECT_EQ(reason.substr(0, std::strlen(c.reason)), c.reason) << c.name;
    }
}
