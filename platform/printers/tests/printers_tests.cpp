// The default printer, a printer's readiness and the submission of a job, asked of a print server
// of the test's own.
#include "cmake/TestSkip.h"
#include "cmake/TestWait.h"
#include "platform/printers/print_choice.h"
#include "platform/printers/printers.h"
#include "platform/printers/tests/PrivateCups.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

using namespace platform::printers;

namespace {

// libcups keeps the server it found: a changed CUPS_SERVER is read again.
void UseServerOfEnvironment() { cupsSetServer(nullptr); }

} // namespace

// CUPS_SERVER names a socket that nobody listens on, so both calls have to fail and explain
// themselves. The variable is unset at the end because the tests share one process.
TEST(Printers, WithoutAPrintServerThereIsNoPrinterAndTheReasonSaysWhy)
{
    ::setenv("CUPS_SERVER", (std::filesystem::temp_directory_path() / "no-such-cups.sock").c_str(), 1);
    // This has to come after setenv: libcups would otherwise go on using a server it found
    // earlier.
    UseServerOfEnvironment();
    std::string reason;
    EXPECT_EQ(DefaultPrinter(reason), "");
    EXPECT_FALSE(reason.empty());
    // Emptied so that the text left by DefaultPrinter cannot satisfy the check on IsPrinterReady.
    reason.clear();
    EXPECT_FALSE(IsPrinterReady("Office", reason));
    EXPECT_FALSE(reason.empty());
    ::unsetenv("CUPS_SERVER");
}

// The server starts without queues, so the case of no default printer is checked before any queue
// is added.
TEST(Printers, TheDefaultPrinterAndWhetherEachQueueTakesJobs)
{
    // The constructor sets CUPS_SERVER and the destructor unsets it, so the object must stay in
    // scope for as long as the print calls run.
    PrivateCups cups;
    if (!cups.Available()) SKIP_FOR_WANT_OF("no private print server: " << cups.Reason());
    UseServerOfEnvironment();
    std::string reason;
    EXPECT_EQ(DefaultPrinter(reason), "");
    EXPECT_EQ(reason, "No default printer is set up.");

    ASSERT_TRUE(cups.AddFileQueue("Office", "office.out"));
    ASSERT_TRUE(cups.AddRefusingQueue("Closed"));
    ASSERT_TRUE(cups.SetDefault("Office"));
    EXPECT_EQ(DefaultPrinter(reason), "Office");
    // reason still held the text of the failed call above, so this also shows that success empties
    // it.
    EXPECT_EQ(reason, "");

    struct Case {
        const char* name;
        bool ready;
        const char* reason;
    };
    // Office takes jobs, Closed exists but refuses them, and Nowhere was never added.
    for (const Case& c : {Case{"Office", true, ""}, Case{"Closed", false, "The printer \"Closed\" is not accepting jobs."},
                          Case{"Nowhere", false, "The printer \"Nowhere\" is not set up on this computer."}}) {
        EXPECT_EQ(IsPrinterReady(c.name, reason), c.ready) << c.name;
        // Only the start of the reason is compared, so further text may follow the expected
        // sentence.
        EXPECT_EQ(reason.substr(0, std::strlen(c.reason)), c.reason) << c.name;
    }
}

namespace {

// A file that does not exist reads as an empty string, which lets a caller poll for one that is
// still to be written.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Follows one job from SubmitFile through the queue's filters to the output file, then tries two
// printers that cannot take it.
TEST(Printers, ASubmittedFileReachesTheQueueAndARefusedOneSaysWhy)
{
    PrivateCups cups;
    if (!cups.Available()) SKIP_FOR_WANT_OF("no private print server: " << cups.Reason());
    UseServerOfEnvironment();
    ASSERT_TRUE(cups.AddPostScriptFileQueue("Office", "office.out"));
    ASSERT_TRUE(cups.AddRefusingQueue("Closed"));
    // Kept in the server's out folder, so the destructor removes it with everything else.
    const std::string document = cups.OutPath("page.ps");
    const std::string text = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                             "/Helvetica findfont 12 scalefont setfont 72 720 moveto (Total 1,234.56) show\nshowpage\n%%EOF\n";
    std::ofstream(document, std::ios::binary) << text;

    std::string reason;
    EXPECT_GT(SubmitFile("Office", document, "Estimate", reason), 0) << reason;
    EXPECT_EQ(reason, "");
    // The queue writes the job, still PostScript with the page's text, once the job has run.
    testwait::Until([&] { return ReadFile(cups.OutPath("office.out")).find("%%EOF") != std::string::npos; });
    // Read afresh after the wait. If the end marker never came, the checks below work on whatever
    // was written and print its beginning.
    const std::string written = ReadFile(cups.OutPath("office.out"));
    // rfind with position 0 matches only at the very start of the text.
    EXPECT_EQ(written.rfind("%!PS", 0), 0u) << written.substr(0, 200);
    EXPECT_NE(written.find("(Total 1,234.56) show"), std::string::npos) << written.substr(0, 2000);

    for (const char* printer : {"Closed", "Nowhere"}) {
        EXPECT_EQ(SubmitFile(printer, document, "Estimate", reason), 0) << printer;
        EXPECT_FALSE(reason.empty()) << printer;
    }
}

// ChosenPageOrder needs no print server: each row gives a choice, the job's first and last page
// (both included) and the pages expected.
TEST(Printers, TheChosenPagesInTheOrderTheyAreDrawn)
{
    using Choice = PrintChoice;
    struct Case {
        const char* what;
        Choice choice;
        int first, last;
        std::vector<int> pages;
    };
    // Builds a choice with chosen set and the other fields at their defaults, then applies the
    // row's change. In the second row, range 3 to 9 is cut to 3, 4 and range 0 to 1 to page 1,
    // giving 3, 4, 1.
    auto with = [](auto change) {
        Choice choice;
        choice.chosen = true;
        change(choice);
        return choice;
    };
    const Case cases[] = {
        {"every page", with([](Choice&) {}), 1, 4, {1, 2, 3, 4}},
        {"ranges clipped to the job, in their order", with([](Choice& c) { c.ranges = {{3, 9}, {0, 1}}; }), 1, 4, {3, 4, 1}},
        {"a range past the job", with([](Choice& c) { c.ranges = {{5, 6}}; }), 1, 4, {}},
        {"a range given backwards is its first page", with([](Choice& c) { c.ranges = {{3, 2}}; }), 1, 4, {3}},
        {"even pages", with([](Choice& c) { c.pageSet = Choice::evenPages; }), 1, 5, {2, 4}},
        {"odd pages reversed", with([](Choice& c) { c.pageSet = Choice::oddPages; c.reverse = true; }), 1, 5, {5, 3, 1}},
        {"two collated copies", with([](Choice& c) { c.copies = 2; }), 1, 3, {1, 2, 3, 1, 2, 3}},
        {"two copies not collated", with([](Choice& c) { c.copies = 2; c.collate = false; }), 1, 3, {1, 1, 2, 2, 3, 3}},
        {"no copies is one", with([](Choice& c) { c.copies = 0; }), 2, 3, {2, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(ChosenPageOrder(c.choice, c.first, c.last), c.pages) << c.what;
}
