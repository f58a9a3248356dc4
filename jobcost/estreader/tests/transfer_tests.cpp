// The qbXML transfer end to end: the request-processor service started as a child on a socket in
// a temporary folder with a company file the test made, its component registered in a temporary
// registry; a scripted processor where an answer the service never gives is needed.
#include "EstReaderTestSupport.h"
#include "cmake/TestWait.h"

#include "cmake/TestEnv.h"
#include "jobcost/estreader/TransferProgress.h"
#include "jobcost/formatshift/testsupport/OldEstimateWriter.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qbxmlkit/tests/FakeProcessor.h"
#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/Limits.h"
#include "platform/registry/registry.h"
#include "platform/qbxmlrp/testsupport/RunningService.h"
#include "platform/qbxmlrp/testsupport/SocketProxy.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <set>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace estreader;
using namespace estreadertest;
using namespace qbxmlkit;
using platform::com::ComPtr;

namespace {

// What the transfer did with its progress form.
struct ProgressRecord {
    int shown = 0, closed = 0;
    float minimum = -1, maximum = -1;
    std::vector<float> values;
    std::vector<std::string> captions;
};
ProgressRecord g_progress;

class RecordingProgress : public TransferProgress {
public:
    void Show() override { ++g_progress.shown; }
    void SetRange(float minimum, float maximum) override
    {
        g_progress.minimum = minimum;
        g_progress.maximum = maximum;
    }
    void SetValue(float value) override { g_progress.values.push_back(value); }
    void SetCaption(const std::string& caption) override { g_progress.captions.push_back(caption); }
    void Close() override { ++g_progress.closed; }
};

std::unique_ptr<TransferProgress> MakeRecording() { return std::make_unique<RecordingProgress>(); }

std::string Ecst(const std::string& mat, const std::string& lab, const std::string& qty, const std::string& text)
{
    return "ECST|0|EA|CA|0|EA|" + mat + "|" + lab + "|0|" + mat + "|" + qty + "|CA|0|EA|0|0|0|0|" + text + "|";
}

// Three cost lines in a group, with material and labor taxed.
std::string FixtureText()
{
    return JobCostText({kKeyLine, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|", "MARKUPS|OVERHEAD|0|PROFIT|0|",
                        "TAXES|CONTRACT|0|MAT|8|LAB|2|EQP|0|SUB|0|", "TXT|Kitchen remodel|",
                        Ecst("10", "5", "3", "Cabinets"), Ecst("4", "0", "2", "Counter top"),
                        Ecst("0", "7", "1", "Install"), "SMKR" + std::string(18, '|') + "Kitchen|", "ELST|"});
}

void DefaultAccountNames(QLTConverter& c)
{
    c.QBMaterialIncome(""), c.QBLaborIncome(""), c.QBEquipmentIncome(""), c.QBSubcontractIncome("");
    c.QBMaterialExpense(""), c.QBLaborExpense(""), c.QBEquipmentExpense(""), c.QBSubcontractExpense("");
    c.QBOverhead(""), c.QBContingency(""), c.QBProfit("");
    c.TaxAccountMaterial(""), c.TaxAccountLabor(""), c.TaxAccountEquipment(""), c.TaxAccountSubcontract("");
    c.TaxAccountContract("");
}

std::vector<std::string> Requests(const std::string& company, const std::string& element)
{
    std::vector<std::string> found;
    for (const auto& row : platform::qbxmlrp::CompanyFile::Open(company)->JournalRows())
        if (row.request.find("<" + element) != std::string::npos) found.push_back(row.request);
    return found;
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Register(TestEnv("QBXMLRP_LIBRARY")), 0);
        ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);
        service.MakeCompany(service.company);
        m_previousMaker = SetTransferProgressMaker(&MakeRecording);
        g_progress = {};
        converter = Fixture();
    }
    void TearDown() override
    {
        SetTransferProgressMaker(m_previousMaker);
        ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
    }

    ComPtr<QLTConverter> Fixture()
    {
        auto c = NewQLTConverter();
        c->QltPath(m_folder.path.string());
        c->LoadJobCostText(FixtureText());
        DefaultAccountNames(*c.Get());
        c->FirstName("Ann");
        c->LastName("Cole");
        c->JobName("Kitchen");
        c->City("Salem");
        c->EstimateNumber(1001);
        c->IsEstimate(true);
        c->QbXmlExists(true);
        c->CoFilePath(service.company);
        return c;
    }
    // The error SendQbXml raised (number 0 when none) and its result.
    Raised Send(bool* result = nullptr)
    {
        return RaisedBy([&] {
            bool sent = converter->SendQbXml();
            if (result) *result = sent;
        });
    }
    std::vector<std::string> Dump() { return service.Dump(service.company); }

    TempRegistry m_registry;
    TempFolder m_folder;
    qbxmlrptest::RunningService service{TestEnv("QBXMLRPD")};
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptService{prompt};
    ComPtr<QLTConverter> converter;
    TransferProgressMaker m_previousMaker = nullptr;
};

const std::string kPrefix = "Report Transfer Progress ";

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(TransferTest, NothingIsReadOrMadeWithoutARequestProcessor)
{
    ASSERT_TRUE(service.Start());
    // Names that clash would make the IIF read fail: a False without an error shows it was not read.
    converter->QBMaterialIncome("Same"), converter->QBMaterialExpense("Same");
    converter->QbXmlExists(false);
    bool sent = true;
    EXPECT_EQ(Send(&sent).number, 0);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(g_progress.shown, 0);
    EXPECT_EQ(service.Statistics(), "0 0 0 0");

    // With a processor the IIF read comes first: its failure is what the caller receives, and
    // nothing was opened for it.
    converter->QbXmlExists(true);
    Raised raised = Send();
    EXPECT_EQ(raised.description, "Account names may not have duplicate names.");
    EXPECT_FALSE(converter->SendingQbXml);
    EXPECT_EQ(converter->MyErr()->Description(), raised.description);
    EXPECT_EQ(service.Statistics(), "0 0 0 0");
    EXPECT_EQ(Dump(), std::vector<std::string>{"Account\tAccounts Receivable"});
}

TEST_F(TransferTest, NoSessionTellsWhyAndLeavesNoConnectionOpen)
{
    // The package has a file open that was never granted to the job-cost side.
    const std::string stranger = service.Folder() + "/Stranger.qbw";
    service.MakeCompany(stranger, "");
    ASSERT_TRUE(service.Start(stranger));
    struct Case {
        std::string file;
        std::string reason;
        std::string wayOut; // after the reason, from the package: the files and the command
    };
    const std::string served = std::filesystem::canonical(stranger).string();
    const std::string qbxmlrpd = TestEnv("QBXMLRPD");
    const Case refusals[] = {
        {service.company, "Quickbooks already has a company data file open and it is different from the requested one.",
         "\n\nThe service has " + served + " open; " + service.company + " was asked for. Send to " + served +
             ", or stop the service and start it on " + service.company + " with: " + qbxmlrpd + " serve --open " +
             service.company},
        {stranger, "Unable to log in to the requested company data file.",
         "\n\nQuillet may not use " + served + " yet. Let it with: " + qbxmlrpd + " grant " + served +
             " 4991-85- Quillet"},
        {"", "The company data file name is empty. Unable to communicate with Quickbooks in this state", ""},
    };
    int opened = 0;
    for (const Case& c : refusals) {
        prompt.Clear();
        g_progress = {};
        converter->CoFilePath(c.file);
        bool sent = true;
        Raised raised = Send(&sent);
        EXPECT_EQ(raised.number, 0) << c.reason << raised.description;
        EXPECT_FALSE(sent);
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, "Unable to process request because " + c.reason + c.wayOut);
        // No title of its own: the box carries the name of the program that shows it.
        EXPECT_EQ(prompt.Asked()[0].caption, "");
        EXPECT_EQ(prompt.Asked()[0].type, 16u);
        EXPECT_EQ(g_progress.shown, 0);
        ++opened;
        // Every connection the transfer opened it closed again; no session is left.
        EXPECT_EQ(service.Statistics(), std::to_string(opened) + " " + std::to_string(opened) + " 0 0") << c.reason;
    }
    EXPECT_EQ(Dump(), std::vector<std::string>{"Account\tAccounts Receivable"});
}

TEST_F(TransferTest, TheFixtureEstimateReachesTheCompanyFileOnce)
{
    ASSERT_TRUE(service.Start());
    bool sent = false;
    Raised raised = Send(&sent);
    ASSERT_EQ(raised.number, 0) << raised.source << ": " << raised.description;
    EXPECT_TRUE(sent);
    std::vector<std::string> first = Dump();
    for (const char* line : {"Account\tDummyAccount", "Account\tSite Material Income", "Account\tSite Labor COGS",
                             "Account\tTaxes", "Account\tTaxes:Material Tax", "Account\tTaxes:Labor Tax",
                             "ItemOtherCharge\t.", "Customer\tAnn Cole", "Job\tAnn Cole:Kitchen"})
        EXPECT_TRUE(Has(first, line)) << line;
    const int32_t items = converter->QbXmlItems()->Count();
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const std::string& l) { return l.starts_with("Item"); }),
              items);
    ASSERT_EQ(first.back().substr(0, 14), "Estimate\t1001\t");
    const std::string lines = first.back().substr(14);
    EXPECT_GT(std::stoi(lines), 3);
    EXPECT_EQ(service.Statistics(), "1 1 0 0");

    EXPECT_TRUE(prompt.Asked().empty()) << "a new number is added without a question";

    // Again, after the service was restarted: the company file holds estimate 1001, so the user is
    // asked first. No (the default button) sends nothing more.
    const size_t journalled = platform::qbxmlrp::CompanyFile::Open(service.company)->JournalRows().size();
    service.Stop();
    ASSERT_TRUE(service.Start());
    raised = Send(&sent);
    ASSERT_EQ(raised.number, 0) << raised.source << ": " << raised.description;
    EXPECT_FALSE(sent);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text,
              "Estimate '1001' is already in the QuickBooks company file. Add another estimate with the same number?");
    EXPECT_EQ(prompt.Asked()[0].type, platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION | platform::ui::MB_DEFBUTTON2);
    EXPECT_EQ(Dump(), first);
    EXPECT_EQ(platform::qbxmlrp::CompanyFile::Open(service.company)->JournalRows().size(), journalled + 1)
        << "only the number was looked up";

    // Yes: the list records are found, and a second estimate with the same lines is added (nothing
    // read back from the first answer is sent again).
    prompt.Answer(platform::ui::IDYES);
    raised = Send(&sent);
    ASSERT_EQ(raised.number, 0) << raised.source << ": " << raised.description;
    EXPECT_TRUE(sent);
    EXPECT_EQ(prompt.Asked().size(), 2u);
    std::vector<std::string> second = Dump();
    ASSERT_EQ(second.size(), first.size() + 1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
    EXPECT_EQ(second.back(), "Estimate\t1001\t" + lines);
    // Every send looked the number up; the job is looked up by its customer's full name.
    const std::vector<std::string> numberLookUps = Requests(service.company, "EstimateQueryRq");
    EXPECT_EQ(numberLookUps.size(), 3u);
    for (const std::string& r : numberLookUps) EXPECT_NE(r.find("<RefNumber>1001</RefNumber>"), std::string::npos) << r;
    EXPECT_EQ(Requests(service.company, "EstimateAddRq").size(), 2u);
    bool jobLookUp = false;
    for (const std::string& r : Requests(service.company, "CustomerQueryRq"))
        jobLookUp |= r.find("<FullName>Ann Cole:Kitchen</FullName>") != std::string::npos;
    EXPECT_TRUE(jobLookUp);
}

TEST_F(TransferTest, ProgressCountsListRecordsButNotTheTransaction)
{
    ASSERT_TRUE(service.Start());
    ASSERT_EQ(Send().number, 0);
    const int32_t total = converter->QbXmlAccounts()->Count() + converter->QbXmlItems()->Count() + 3;
    ASSERT_EQ(total, 16 + 7 + 3);
    EXPECT_EQ(g_progress.shown, 1);
    EXPECT_EQ(g_progress.closed, 1);
    EXPECT_EQ(g_progress.minimum, 0);
    EXPECT_EQ(g_progress.maximum, static_cast<float>(total));
    ASSERT_EQ(g_progress.captions.size(), static_cast<size_t>(total));
    EXPECT_EQ(g_progress.captions[0], kPrefix + "00.00%");
    EXPECT_EQ(g_progress.captions[1], kPrefix + "03.85%");
    EXPECT_EQ(g_progress.captions[13], kPrefix + "50.00%");
    EXPECT_EQ(g_progress.captions.back(), kPrefix + "96.15%") << "the transaction never reaches 100.00%";
    ASSERT_EQ(g_progress.values.size(), static_cast<size_t>(total));
    EXPECT_EQ(g_progress.values.back(), static_cast<float>(total - 1));

    // An invoice transfer calls only the invoice step.
    converter->IsEstimate(false);
    ASSERT_EQ(Send().number, 0);
    EXPECT_EQ(Requests(service.company, "EstimateAddRq").size(), 1u);
    EXPECT_EQ(Requests(service.company, "InvoiceAddRq").size(), 1u);
    EXPECT_TRUE(Has(Dump(), Dump().back()));
    EXPECT_EQ(Dump().back().substr(0, 13), "Invoice\t1001\t");
}

TEST_F(TransferTest, AnItemInUseAsAnotherKindStopsTheTransferThere)
{
    converter->IifFileContents();
    ComPtr<IQltItem> second = converter->QbXmlItems()->Item(2);
    ASSERT_GE(converter->QbXmlItems()->Count(), 3);
    const std::string name = second->Name();
    {
        auto store = platform::qbxmlrp::CompanyFile::Open(service.company);
        platform::qbxmlrp::ListRecord taken{0, platform::qbxmlrp::Space::Item, "ItemPayment", name, name,
                                             store->NewId(), 0, "<Name>x</Name>"};
        store->AddList(taken);
    }
    ASSERT_TRUE(service.Start());
    Raised raised = Send();
    EXPECT_EQ(static_cast<uint32_t>(raised.number), 0x80044E36u);
    EXPECT_EQ(raised.source, "QLTConverter.SendQbXml");
    EXPECT_EQ(raised.description, "Item '" + name +
                                      "' could not be added to the Quickbooks database or the response could not be "
                                      "intermpreted properly.");
    EXPECT_TRUE(converter->OwnError());
    EXPECT_TRUE(converter->UseOwnError());
    std::vector<std::string> dump = Dump();
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(), [](const std::string& l) { return l.starts_with("Account\t"); }),
              converter->QbXmlAccounts()->Count() + 1)
        << "every account, and the receivables account the file had";
    EXPECT_TRUE(Has(dump, "ItemOtherCharge\t" + converter->QbXmlItems()->Item(1)->Name()));
    EXPECT_FALSE(Has(dump, "ItemNonInventory\t" + converter->QbXmlItems()->Item(3)->Name()));
    EXPECT_FALSE(Has(dump, "ItemService\t" + converter->QbXmlItems()->Item(3)->Name()));
    EXPECT_TRUE(Requests(service.company, "CustomerQueryRq").empty()) << "nothing after the item is sent";
    EXPECT_EQ(g_progress.closed, 1);
    EXPECT_EQ(service.Statistics(), "1 1 0 0");
}

TEST_F(TransferTest, SalesTaxOffIsRetriedTaxableEstimatesOffIsNot)
{
    platform::qbxmlrp::CompanyFile::Open(service.company)->SetSetting("salestax", false);
    ASSERT_TRUE(service.Start());
    bool sent = false;
    Raised raised = Send(&sent);
    EXPECT_EQ(raised.number, 0) << raised.description;
    EXPECT_TRUE(sent);
    std::vector<std::string> adds = Requests(service.company, "EstimateAddRq");
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_NE(adds[0].find("<FullName>NON</FullName>"), std::string::npos);
    EXPECT_EQ(adds[1].find("SalesTaxCodeRef"), std::string::npos);

    converter->IsEstimate(false);
    raised = Send(&sent);
    EXPECT_EQ(raised.number, 0) << raised.description;
    EXPECT_EQ(Requests(service.company, "InvoiceAddRq").size(), 2u);

    platform::qbxmlrp::CompanyFile::Open(service.company)->SetSetting("estimates", false);
    converter->IsEstimate(true);
    converter->DuplicateNumbers(DuplicateAllow); // estimate 1001 is there already
    raised = Send();
    EXPECT_EQ(static_cast<uint32_t>(raised.number), 0x80044E39u);
    EXPECT_EQ(raised.source, "QLTConverter.SendQbXml");
    EXPECT_EQ(raised.description, "Estimate '1001' coulnd not be added to the Quickbooks database or the response "
                                  "could not be interpreted properly.");
    EXPECT_EQ(Requests(service.company, "EstimateAddRq").size(), 3u) << "refused once, not retried";
}

// Runs a shell command line; its exit status, and what it wrote in output.
int RunShell(const std::string& command, std::string& output)
{
    output.clear();
    std::FILE* in = ::popen(command.c_str(), "r");
    if (!in) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) output.append(buffer, n);
    const int status = ::pclose(in);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CountEstimates(const std::vector<std::string>& dump, const std::string& number)
{
    return static_cast<int>(std::count_if(dump.begin(), dump.end(), [&](const std::string& line) {
        return line.starts_with("Estimate\t" + number + "\t");
    }));
}

// The connection broken at points before, during and after the estimate's add, through a proxy on
// the socket: the user is told the first thing that went wrong, and whether the estimate may be
// in the company file; a send that follows never stores it twice without a question.
TEST_F(TransferTest, ABrokenConnectionIsToldAsItHappenedAndASendAgainAsksFirst)
{
    using Action = qbxmlrptest::SocketProxy::Action;
    ASSERT_TRUE(service.Start());
    qbxmlrptest::SocketProxy proxy(service.Folder() + "/proxy", service.socket);
    ::setenv("TOLVANE_QBXMLRP_SOCKET", proxy.path.c_str(), 1);
    const std::string check = " Check the company file before sending it again.";
    struct Case {
        std::string name;
        uint8_t method;     // the call broken
        std::string marker; // in its request, when given
        Action action;
        int32_t number;     // of the error raised, 0: sent
        std::string description;
        int stored;         // estimates 1001 the company file holds afterwards
    };
    const Case cases[] = {
        {"before: the job's look-up", platform::qbxmlrp::wire::kProcessRequest, "<FullName>Ann Cole:Kitchen</FullName>",
         Action::CutBeforeForwarding, CANT_ADD_TO_QB_JOB,
         "The connection to QuickBooks was lost while sending job 'Kitchen'; estimate '1001' was not sent.", 0},
        {"the add sent, never carried out", platform::qbxmlrp::wire::kProcessRequest, "<EstimateAddRq",
         Action::CutBeforeForwarding, CANT_ADD_TO_QB_ESTIMATE,
         "The connection to QuickBooks was lost after estimate '1001' was sent: the estimate may already be in the "
         "company file." + check, 0},
        {"during: carried out, the answer lost", platform::qbxmlrp::wire::kProcessRequest, "<EstimateAddRq",
         Action::CutAfterForwarding, CANT_ADD_TO_QB_ESTIMATE,
         "The connection to QuickBooks was lost after estimate '1001' was sent: the estimate may already be in the "
         "company file." + check, 1},
        {"during: half the answer in a whole frame", platform::qbxmlrp::wire::kProcessRequest, "<EstimateAddRq",
         Action::HalfAnswer, CANT_ADD_TO_QB_ESTIMATE, "QuickBooks reported estimate '1001' added, but its answer could "
         "not be read (", 1},
        {"after: the session's end", platform::qbxmlrp::wire::kEndSession, "", Action::CutBeforeForwarding, 0, "", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string company = service.Folder() + "/Cut" + std::to_string(++n) + ".qbw";
        service.MakeCompany(company);
        // A converter of its own: what it read back from another company file would not fit.
        converter = Fixture();
        converter->CoFilePath(company);
        prompt.Clear();
        bool cut = false;
        proxy.SetRule([&](const std::string& call) {
            if (cut || static_cast<uint8_t>(call[0]) != c.method || call.find(c.marker) == std::string::npos)
                return Action::Pass;
            cut = true;
            return c.action;
        });
        bool sent = false;
        Raised raised = Send(&sent);
        EXPECT_TRUE(cut) << c.name;
        EXPECT_EQ(sent, c.number == 0) << c.name;
        EXPECT_EQ(raised.number, c.number) << c.name << ": " << raised.description;
        if (c.action == Action::HalfAnswer) {
            EXPECT_TRUE(raised.description.starts_with(c.description)) << raised.description;
            EXPECT_TRUE(raised.description.ends_with(")." + check)) << raised.description;
        } else {
            EXPECT_EQ(raised.description, c.description) << c.name;
        }
        if (c.number != 0) {
            EXPECT_EQ(raised.source, "QLTConverter.SendQbXml") << c.name;
        }
        EXPECT_EQ(CountEstimates(service.Dump(company), "1001"), c.stored) << c.name;
        EXPECT_TRUE(prompt.Asked().empty()) << c.name;
        // The service ends whatever session the broken connection held (once it sees the drop).
        testwait::Until([&] { return service.Statistics().ends_with(" 0"); });
        EXPECT_TRUE(service.Statistics().ends_with(" 0")) << c.name << ": " << service.Statistics();

        // Sent again with nothing broken: a stored estimate is only added again after a question,
        // which No answers here; a missing one is simply sent.
        proxy.SetRule({});
        raised = Send(&sent);
        EXPECT_EQ(raised.number, 0) << c.name << ": " << raised.description;
        EXPECT_EQ(sent, c.stored == 0) << c.name;
        EXPECT_EQ(prompt.Asked().size(), c.stored == 0 ? 0u : 1u) << c.name;
        EXPECT_EQ(CountEstimates(service.Dump(company), "1001"), 1) << c.name;
    }
}

// A service that stops answering once the estimate is sent, the connection held open: the send ends
// within the wait the user set (1 s here; the default, 120 s, is past the test's bound), and the
// user reads that QuickBooks stopped answering and that the estimate may already be stored.
TEST_F(TransferTest, AServiceThatStopsAnsweringEndsTheSendWithinTheSetWait)
{
    using Action = qbxmlrptest::SocketProxy::Action;
    {
        using namespace platform::registry;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, platform::qbxmlrp::kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD seconds = 1;
        ASSERT_EQ(RegSetValueEx(key, platform::qbxmlrp::kAnswerIdleValue, 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&seconds), sizeof seconds),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ASSERT_TRUE(service.Start());
    qbxmlrptest::SocketProxy proxy(service.Folder() + "/proxy", service.socket);
    ::setenv("TOLVANE_QBXMLRP_SOCKET", proxy.path.c_str(), 1);
    const std::string told = "QuickBooks stopped answering after estimate '1001' was sent (nothing came for 1 second): "
                             "the estimate may already be in the company file. Check the company file before sending "
                             "it again.";
    struct Case {
        const char* what;
        Action action;
    } cases[] = {
        {"half of the answer's frame, then nothing", Action::HoldHalfFrame},
        {"carried out, no byte of the answer", Action::HoldNoAnswer},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string company = service.Folder() + "/Held" + std::to_string(++n) + ".qbw";
        service.MakeCompany(company);
        converter = Fixture();
        converter->CoFilePath(company);
        bool held = false;
        proxy.SetRule([&](const std::string& call) {
            if (held || static_cast<uint8_t>(call[0]) != platform::qbxmlrp::wire::kProcessRequest ||
                call.find("<EstimateAddRq") == std::string::npos)
                return Action::Pass;
            held = true;
            return c.action;
        });
        const auto start = std::chrono::steady_clock::now();
        bool sent = false;
        const Raised raised = Send(&sent);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(held);
        EXPECT_LT(seconds, 60);
        EXPECT_FALSE(sent);
        EXPECT_EQ(raised.number, CANT_ADD_TO_QB_ESTIMATE);
        EXPECT_EQ(raised.description, told);
        EXPECT_EQ(CountEstimates(service.Dump(company), "1001"), 1);
        proxy.SetRule({});
    }
}

// A caller that refuses duplicates (the command-line tool) is told why nothing was sent; one that
// allows them adds another.
TEST_F(TransferTest, ANumberTheCompanyFileHoldsIsRefusedOrAddedAsTheCallerSays)
{
    ASSERT_TRUE(service.Start());
    bool sent = false;
    ASSERT_EQ(Send(&sent).number, 0);
    converter->DuplicateNumbers(DuplicateRefuse);
    Raised raised = Send(&sent);
    EXPECT_EQ(raised.number, CANT_ADD_TO_QB_ESTIMATE);
    EXPECT_EQ(raised.description, "Estimate '1001' is already in the QuickBooks company file; it was not sent again.");
    EXPECT_EQ(CountEstimates(Dump(), "1001"), 1);
    // An invoice of the same number is another transaction: it is sent.
    converter->IsEstimate(false);
    EXPECT_EQ(Send(&sent).number, 0);
    EXPECT_TRUE(sent);
    converter->IsEstimate(true);
    converter->DuplicateNumbers(DuplicateAllow);
    EXPECT_EQ(Send(&sent).number, 0);
    EXPECT_TRUE(sent);
    EXPECT_EQ(CountEstimates(Dump(), "1001"), 2);
    EXPECT_TRUE(prompt.Asked().empty());
}

// An estimate of 64,000 lines: its request is far beyond what the service once took (4 MiB), and
// arrives whole.
TEST_F(TransferTest, ASixtyFourThousandLineEstimateIsSentWhole)
{
    std::vector<std::string> lines{kKeyLine, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|", "MARKUPS|OVERHEAD|0|PROFIT|0|",
                                   "TAXES|CONTRACT|0|MAT|0|LAB|0|EQP|0|SUB|0|", "TXT|Warehouse|"};
    const char* texts[] = {"Cabinets", "Counter top", "Install", "Drywall", "Paint", "Trim", "Doors", "Windows"};
    for (int i = 0; i < 64000; ++i)
        lines.push_back(Ecst(std::to_string(1 + i % 13), std::to_string(i % 7), std::to_string(1 + i % 5), texts[i % 8]));
    lines.push_back("ELST|");
    converter->LoadJobCostText(JobCostText(lines));
    ASSERT_TRUE(service.Start());
    bool sent = false;
    Raised raised = Send(&sent);
    ASSERT_EQ(raised.number, 0) << raised.source << ": " << raised.description;
    EXPECT_TRUE(sent);
    const std::vector<std::string> adds = Requests(service.company, "EstimateAddRq");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_GT(adds[0].size(), 4u * 1024 * 1024);
    const std::vector<std::string> dump = Dump();
    ASSERT_EQ(dump.back().substr(0, 14), "Estimate\t1001\t");
    EXPECT_GE(std::stoi(dump.back().substr(14)), 64000);
}

// Occurrences of what inside the Desc elements of text.
size_t InDescriptions(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t from = text.find("<Desc>"); from != std::string::npos; from = text.find("<Desc>", from)) {
        const size_t to = text.find("</Desc>", from);
        if (to == std::string::npos) break;
        for (size_t at = text.find(what, from); at < to; at = text.find(what, at + what.size())) ++n;
        from = to;
    }
    return n;
}

// A long text the company file keeps in a row and pieces beside it, read a piece at a time: each
// text headSql finds (its id and first piece) with partsSql's pieces (bound to the id). Gives per
// text its bytes, the occurrences of each of whats, and its last bytes.
struct PiecedText {
    size_t bytes = 0;
    std::vector<size_t> found;
    std::string tail;
};

std::vector<PiecedText> ReadPieced(const std::string& company, const char* headSql, const char* partsSql,
                                   const std::vector<std::string>& whats)
{
    sqlite3* db = nullptr;
    std::vector<PiecedText> texts;
    if (sqlite3_open_v2(company.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return texts;
    size_t longest = 16;
    for (const std::string& what : whats) longest = std::max(longest, what.size());
    sqlite3_stmt* head = nullptr;
    sqlite3_stmt* parts = nullptr;
    sqlite3_prepare_v2(db, headSql, -1, &head, nullptr);
    sqlite3_prepare_v2(db, partsSql, -1, &parts, nullptr);
    while (head && sqlite3_step(head) == SQLITE_ROW) {
        PiecedText text;
        text.found.assign(whats.size(), 0);
        std::string carry;
        bool inDescription = false;
        auto take = [&](sqlite3_stmt* s, int column) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
            std::string window = carry;
            window.append(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(s, column)));
            text.bytes += window.size() - carry.size();
            // What ends in the new bytes, in the order it stands; what lies wholly in the carry was
            // taken before. Only what stands inside a <Desc> element counts.
            std::vector<std::pair<size_t, size_t>> hits; // (where, which: whats, then <Desc>, </Desc>)
            const std::string open = "<Desc>", close = "</Desc>";
            for (size_t k = 0; k < whats.size() + 2; ++k) {
                const std::string& what = k < whats.size() ? whats[k] : k == whats.size() ? open : close;
                const auto before = static_cast<std::ptrdiff_t>(hits.size());
                for (size_t at = window.find(what); at != std::string::npos; at = window.find(what, at + 1))
                    if (at + what.size() > carry.size()) hits.emplace_back(at, k);
                // Each string's hits come in order: merged, not sorted (a piece holds 10^5 of them).
                std::inplace_merge(hits.begin(), hits.begin() + before, hits.end());
            }
            for (const auto& [at, k] : hits) {
                if (k == whats.size()) inDescription = true;
                else if (k == whats.size() + 1) inDescription = false;
                else if (inDescription) ++text.found[k];
            }
            carry = window.substr(window.size() - std::min(window.size(), longest - 1));
        };
        take(head, 1);
        sqlite3_reset(parts);
        sqlite3_bind_int64(parts, 1, sqlite3_column_int64(head, 0));
        while (parts && sqlite3_step(parts) == SQLITE_ROW) take(parts, 0);
        text.tail = carry;
        texts.push_back(std::move(text));
    }
    sqlite3_finalize(head);
    sqlite3_finalize(parts);
    sqlite3_close(db);
    return texts;
}

// A field of this process's /proc/self/status ("VmHWM:", "VmRSS:"), in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// The peak memory of this process so far (VmHWM), in MiB.
long PeakMiB()
{
    const long kib = StatusKiB("VmHWM:");
    return kib < 0 ? -1 : kib / 1024;
}

// An estimate of the given number of notes, each of the 4,095 characters a description line takes,
// all of characters that take the most on the wire ("€" and "™", seven bytes each as "&#8364;" and
// "&#8482;"; alternating, as a run of one character is a separator line), then one cost line.
std::vector<std::string> WidestNotesEstimate(int notes)
{
    constexpr size_t kNoteLength = 4095;
    std::string note;
    for (size_t i = 0; i < kNoteLength; ++i) note += i % 2 ? '\x99' : '\x80';
    std::vector<std::string> lines{kKeyLine, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|", "MARKUPS|OVERHEAD|0|PROFIT|0|",
                                   "TAXES|CONTRACT|0|MAT|0|LAB|0|EQP|0|SUB|0|"};
    for (int i = 0; i < notes; ++i) lines.push_back("TXT|" + note + "|");
    lines.push_back(Ecst("3", "0", "2", "Bolt"));
    lines.push_back("ELST|");
    return lines;
}

// The largest request an estimate of the cost program makes: its 65,514 paragraphs all notes but
// one cost line, each note of the 4,095 characters a description line takes, all of characters
// that take the most on the wire ("€" and "™", seven bytes each as "&#8364;" and "&#8482;";
// alternating, as a run of one character is a separator line). The request is sent, carried out
// and kept whole: the estimate in the company file and the journal hold every character.
TEST_F(TransferTest, TheLargestRequestAnEstimateMakesIsSentAndKeptWhole)
{
    constexpr int kNotes = 65513;
    constexpr size_t kNoteLength = 4095;
    std::vector<std::string> lines = WidestNotesEstimate(kNotes);
    converter->LoadJobCostText(JobCostText(lines));
    lines.clear();
    lines.shrink_to_fit();
    ASSERT_TRUE(service.Start());
    bool sent = false;
    Raised raised = Send(&sent);
    const long clientPeak = PeakMiB();
    ASSERT_EQ(raised.number, 0) << raised.source << ": " << raised.description;
    EXPECT_TRUE(sent);
    const size_t euros = size_t{kNotes} * ((kNoteLength + 1) / 2), marks = size_t{kNotes} * (kNoteLength / 2);
    // Read back a piece at a time: the test holds no second copy of what it sent. The notes are
    // the descriptions of these characters.
    const std::vector<std::string> characters{"&#8364;", "&#8482;"};
    const std::vector<PiecedText> stored =
        ReadPieced(service.company, "SELECT id, body FROM txns WHERE kind = 'Estimate' AND ref_number = '1001'",
                   "SELECT body FROM txn_parts WHERE txn = ? ORDER BY part", characters);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].found, (std::vector<size_t>{euros, marks}));
    const std::vector<PiecedText> adds =
        ReadPieced(service.company, "SELECT id, request FROM journal WHERE instr(request, '<EstimateAddRq') > 0",
                   "SELECT text FROM journal_parts WHERE journal = ? AND field = 0 ORDER BY part", characters);
    ASSERT_EQ(adds.size(), 1u);
    const size_t bytes = adds[0].bytes;
    EXPECT_TRUE(adds[0].tail.ends_with("</QBXML>")) << "the journal keeps the whole request";
    EXPECT_EQ(adds[0].found, (std::vector<size_t>{euros, marks}));
    EXPECT_GT(bytes, platform::qbxmlrp::kMaxRequestBytes / 100 * 96);
    EXPECT_LE(bytes, platform::qbxmlrp::kMaxRequestBytes);
    std::printf("the largest estimate's request: %zu bytes (%.1f MiB); this process's peak after the send: %ld MiB\n",
                bytes, bytes / 1048576.0, clientPeak);
}

// A peer in a process of its own on a socket of its own: it passes every call to the service and
// its answer back, but refuses an add of an estimate itself once it has read it whole, with a
// short answer, so that the sender's memory shows its request and nothing of an answer.
class RefusingPeer {
public:
    static constexpr const char* kRefusal = "Refused by the test's peer.";

    RefusingPeer(const std::string& folder, const std::string& upstream)
    {
        ::mkdir(folder.c_str(), 0700);
        path = folder + "/peer.sock";
        ::unlink(path.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            Serve(listener, upstream);
            ::_exit(0);
        }
        ::close(listener);
    }
    ~RefusingPeer()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        ::unlink(path.c_str());
    }
    RefusingPeer(const RefusingPeer&) = delete;
    RefusingPeer& operator=(const RefusingPeer&) = delete;

    std::string path;

private:
    static void Serve(int listener, const std::string& upstream)
    {
        using namespace platform::qbxmlrp::wire;
        for (;;) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) continue;
                return;
            }
            const int service = Connect(upstream);
            std::string call, answer;
            while (service >= 0 && ReadFrame(client, call)) {
                if (call.find("<EstimateAddRq") != std::string::npos)
                    answer = PackReply(static_cast<int32_t>(0x80040408u), "", kRefusal);
                else if (!WriteFrame(service, call) || !ReadFrame(service, answer))
                    break;
                if (!WriteFrame(client, answer)) break;
            }
            if (service >= 0) ::close(service);
            ::close(client);
        }
    }

    pid_t m_child = -1;
};


// An estimate's add request is written to the connection as it is made, never held whole: while
// a request of 56 MiB goes out (to a peer that refuses it with a short answer), this process grows
// by the estimate's own objects (1.5 times the request for notes of characters that take seven
// bytes each) and not by a copy of the request as well (1.9 times).
TEST_F(TransferTest, AnEstimatesRequestIsWrittenAsItIsMadeNotHeldWhole)
{
    constexpr int kNotes = 2048;
    constexpr size_t kNoteLength = 4095;
    std::vector<std::string> lines = WidestNotesEstimate(kNotes);
    converter->LoadJobCostText(JobCostText(lines));
    lines = {};
    ASSERT_TRUE(service.Start());
    RefusingPeer peer(service.Folder() + "/peer", service.socket);
    ::setenv("TOLVANE_QBXMLRP_SOCKET", peer.path.c_str(), 1);
    // The peak from here on: the earlier tests' peaks are forgotten.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKiB("VmRSS:");
    ASSERT_LE(StatusKiB("VmHWM:"), before + 1024) << "the peak resident size could not be reset";
    const Raised raised = Send();
    const long grown = StatusKiB("VmHWM:") - before;
    EXPECT_EQ(raised.number, CANT_ADD_TO_QB_ESTIMATE);
    EXPECT_NE(raised.description.find(RefusingPeer::kRefusal), std::string::npos) << raised.description;
    // The request's characters alone; its elements add a little more.
    const double request = static_cast<double>(kNotes) * kNoteLength * 7 / 1024;
    std::printf("a request of %.1f MiB sent: this process grew by %.1f MiB (%.2f times the request)\n",
                request / 1024, static_cast<double>(grown) / 1024, static_cast<double>(grown) / request);
    // The sanitizer's allocator keeps freed memory a while, so its peak says nothing of copies.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
#else
    constexpr bool kSanitized = false;
#endif
    // A copy of the request held beside the objects takes the growth to about two times.
    if (!kSanitized) {
        EXPECT_LT(static_cast<double>(grown), 1.7 * request);
    }
}

// Notes before, between and after the cost lines (after the last line, before and after a
// subtotal, at the very end) each reach the IIF, the request and the company file, under the
// reader's options and the job-cost program's (costs as subtotals, markups and taxes at the end).
TEST_F(TransferTest, NotesAfterTheLastCostLineReachTheIifAndTheSend)
{
    const std::vector<std::string> notes = {"Before the first line", "Between the lines",
                                            "After the last line: payment terms 30 days",
                                            "After the subtotal: valid for 60 days", "At the very end of the estimate"};
    struct Case {
        const char* what;
        std::vector<std::string> body;
        std::vector<std::string> expected; // notes the outputs must hold
    };
    const std::vector<Case> cases = {
        {"a note after the last line, no subtotal",
         {"TXT|" + notes[0] + "|", Ecst("10", "5", "3", "Cabinets"), "TXT|" + notes[2] + "|"},
         {notes[0], notes[2]}},
        {"notes before and after a subtotal",
         {"TXT|" + notes[0] + "|", Ecst("10", "5", "3", "Cabinets"), "TXT|" + notes[1] + "|",
          Ecst("4", "0", "2", "Counter top"), "TXT|" + notes[2] + "|", "SMKR" + std::string(18, '|') + "Kitchen|",
          "TXT|" + notes[3] + "|", "TXT|" + notes[4] + "|"},
         {notes[0], notes[1], notes[2], notes[3], notes[4]}},
    };
    ASSERT_TRUE(service.Start());
    int number = 1100;
    for (const bool programDefaults : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (programDefaults ? ", the job-cost program's options" : ""));
            converter = Fixture();
            if (programDefaults) {
                converter->MaterialCosts(SubtotalsOnly), converter->LaborCosts(SubtotalsOnly);
                converter->EquipmentCosts(SubtotalsOnly), converter->SubcontractCosts(SubtotalsOnly);
                converter->TaxCosts(SubtotalsOnly);
                converter->Markup(MarkupEndEstimate);
            }
            std::vector<std::string> lines{kKeyLine, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|",
                                           "MARKUPS|OVERHEAD|10|PROFIT|0|", "TAXES|CONTRACT|0|MAT|8|LAB|0|EQP|0|SUB|0|"};
            lines.insert(lines.end(), c.body.begin(), c.body.end());
            lines.push_back("ELST|");
            converter->LoadJobCostText(JobCostText(lines));
            converter->EstimateNumber(++number);
            std::string iif;
            ASSERT_EQ(RaisedBy([&] { iif = converter->IifFileContents(); }).number, 0);
            for (const std::string& note : c.expected) EXPECT_NE(iif.find(note), std::string::npos) << note << "\n" << iif;
            bool sent = false;
            const Raised raised = Send(&sent);
            ASSERT_EQ(raised.number, 0) << raised.description;
            ASSERT_TRUE(sent);
            std::string request;
            for (const std::string& r : Requests(service.company, "EstimateAddRq"))
                if (r.find("<RefNumber>" + std::to_string(number) + "</RefNumber>") != std::string::npos) request = r;
            const std::vector<platform::qbxmlrp::TxnRecord> stored =
                platform::qbxmlrp::CompanyFile::Open(service.company)->FindTxns("Estimate", std::to_string(number));
            ASSERT_EQ(stored.size(), 1u);
            for (const std::string& note : c.expected) {
                EXPECT_GE(InDescriptions(request, note), 1u) << note << "\n" << request;
                EXPECT_GE(InDescriptions(stored[0].body, note), 1u) << note;
            }
        }
}

TEST_F(TransferTest, TheJobIsLookedUpUnderItsCustomersFullName)
{
    converter->FirstName("");
    converter->LastName("Smith");
    ASSERT_TRUE(service.Start());
    ASSERT_EQ(Send().number, 0);
    bool found = false;
    for (const std::string& r : Requests(service.company, "CustomerQueryRq"))
        found |= r.find("<FullName>Smith:Kitchen</FullName>") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_TRUE(Has(Dump(), "Job\tSmith:Kitchen"));
}

TEST_F(TransferTest, IiftoolSendsAnEstimateFileThroughTheRegisteredReader)
{
    ASSERT_EQ(Register(TestEnv("FORMATSHIFT_LIBRARY")), 0);
    ASSERT_EQ(Register(TestEnv("ESTREADER_LIBRARY")), 0);
    oldestimate::Estimate estimate;
    estimate.paragraphs = {
        oldestimate::Costed(26, "CParagraphPT_ESTCOST", oldestimate::LineCosts(10, 25, 30, 5), "Copper pipe"),
        oldestimate::Costed(26, "CParagraphPT_ESTCOST", oldestimate::LineCosts(3, 2, 1, 1), "Fittings"),
        oldestimate::Costed(33, "CParagraphPT_ESTIMATE_SUBTOTAL", {}),
    };
    std::vector<uint8_t> bytes = estimate.Build();
    const std::string path = m_folder / "kitchen.est";
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(service.Start());

    EXPECT_EQ(RunProgram({TestEnv("IIFTOOL"), "send", path, "--company", service.company, "--first", "Ann", "--last", "Cole",
                          "--job", "Kitchen", "--number", "7"}),
              0);
    std::vector<std::string> dump = Dump();
    EXPECT_TRUE(Has(dump, "Job\tAnn Cole:Kitchen"));
    EXPECT_EQ(dump.back().substr(0, 11), "Estimate\t7\t");
    // The same number again: refused, and told why, unless duplicates are allowed.
    const std::string again = "'" + std::string(TestEnv("IIFTOOL")) + "' send '" + path + "' --company '" +
                              service.company + "' --first Ann --last Cole --job Kitchen --number 7";
    std::string told;
    EXPECT_EQ(RunShell(again + " 2>&1", told), 1);
    EXPECT_EQ(told, "iiftool: Estimate '7' is already in the QuickBooks company file; it was not sent again. "
                    "(QLTConverter.SendQbXml, 80044E39)\n"
                    "To send it all the same, as a second estimate of that number, add --allow-duplicate.\n");
    EXPECT_EQ(CountEstimates(Dump(), "7"), 1);
    EXPECT_EQ(RunShell(again + " --allow-duplicate 2>&1", told), 0) << told;
    EXPECT_EQ(CountEstimates(Dump(), "7"), 2);
    // A company file the package cannot open: the session start fails and so does the tool.
    EXPECT_EQ(RunProgram({TestEnv("IIFTOOL"), "send", path, "--company", service.Folder() + "/none.qbw"}), 1);
    EXPECT_EQ(RunProgram({TestEnv("IIFTOOL"), "send", path}), 2);
    EXPECT_EQ(service.Statistics(), "4 4 0 0");
}

// --- Against a scripted processor ---------------------------------------------------------------

class ScriptedTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_library = ::dlopen(TestEnv("FAKE_PROCESSOR"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr);
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(m_library, "DllRegisterServer"));
        auto script = reinterpret_cast<FakeScript* (*)()>(::dlsym(m_library, "FakeProcessorScript"));
        ASSERT_TRUE(reg && script);
        ASSERT_EQ(reg(), S_OK);
        m_script = script();
        m_script->Reset();
        m_previousMaker = SetTransferProgressMaker(&MakeRecording);
        g_progress = {};
        converter->QltPath(m_folder.path.string());
        converter->LoadJobCostText(FixtureText());
        DefaultAccountNames(*converter.Get());
        converter->FirstName("Ann"), converter->LastName("Cole"), converter->JobName("Kitchen");
        converter->IsEstimate(true);
        converter->QbXmlExists(true);
        converter->CoFilePath("/company/Sample.qbw");
    }
    void TearDown() override
    {
        SetTransferProgressMaker(m_previousMaker);
        if (m_library) ::dlclose(m_library);
    }
    bool Called(const std::string& call) const
    {
        return std::any_of(m_script->calls.begin(), m_script->calls.end(),
                           [&](const std::string& c) { return c.starts_with(call); });
    }
    static FakeAnswer Status(const std::string& rs, int code, const std::string& message = "Status OK")
    {
        return {S_OK,
                "<QBXML><QBXMLMsgsRs><" + rs + " requestID=\"2\" statusCode=\"" + std::to_string(code) +
                    "\" statusSeverity=\"Error\" statusMessage=\"" + message + "\" /></QBXMLMsgsRs></QBXML>",
                {}};
    }

    TempRegistry m_registry;
    TempFolder m_folder;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptService{prompt};
    ComPtr<QLTConverter> converter = NewQLTConverter();
    void* m_library = nullptr;
    FakeScript* m_script = nullptr;
    TransferProgressMaker m_previousMaker = nullptr;
};

TEST_F(ScriptedTransferTest, AnEmptyTicketWithAnotherStatusGivesTheReasonlessMessage)
{
    m_script->begin.push_back({S_OK, "", {}});
    bool sent = true;
    EXPECT_EQ(RaisedBy([&] { sent = converter->SendQbXml(); }).number, 0);
    EXPECT_FALSE(sent);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Unable to process request because ");
    EXPECT_TRUE(Called("CloseConnection"));
    EXPECT_FALSE(Called("EndSession"));
}

TEST_F(ScriptedTransferTest, AKitErrorInTheBodyKeepsItsNumberSourceAndDescription)
{
    // The account look-up answers success with a record that has no ListID.
    const FakeAnswer broken{S_OK,
                            "<QBXML><QBXMLMsgsRs><AccountQueryRs requestID=\"2\" statusCode=\"0\"><AccountRet>"
                            "<ListID></ListID></AccountRet></AccountQueryRs></QBXMLMsgsRs></QBXML>",
                            {}};
    m_script->begin.push_back({S_OK, "T1", {}});
    m_script->process.push_back(Status("EstimateQueryRs", 1)); // the number is not in the company file
    m_script->process.push_back(broken);
    Raised raised = RaisedBy([&] { converter->SendQbXml(); });
    EXPECT_EQ(raised.number, PARING);
    EXPECT_EQ(raised.source, "QbXmlKit.basCommonProcs.getElementValue");
    EXPECT_NE(raised.description.find("<AccountRet><ListID>"), std::string::npos) << raised.description;
    EXPECT_EQ(converter->MyErr()->Number(), PARING);
    EXPECT_TRUE(Called("EndSession T1"));
    EXPECT_TRUE(Called("CloseConnection"));
    EXPECT_EQ(g_progress.closed, 1);
    EXPECT_FALSE(converter->OwnError());

}

// An answer cut off inside its status is no success and no refusal: nothing more is sent, and the
// failure quotes what arrived.
TEST_F(ScriptedTransferTest, AnAnswerCutOffInItsStatusFailsWithTheTextReceived)
{
    const std::string cut = "<QBXML><QBXMLMsgsRs><AccountQueryRs requestID=\"2\" statusCode=\"0\n";
    m_script->begin.push_back({S_OK, "T1", {}});
    m_script->process.push_back(Status("EstimateQueryRs", 1));
    m_script->process.push_back({S_OK, cut, {}});
    bool sent = true;
    Raised raised = RaisedBy([&] { sent = converter->SendQbXml(); });
    EXPECT_EQ(raised.number, CANT_ADD_TO_QB_ACCOUNT);
    EXPECT_NE(raised.description.find("the answer received: " + cut), std::string::npos) << raised.description;
    size_t requests = std::count_if(m_script->calls.begin(), m_script->calls.end(),
                                    [](const std::string& c) { return c.starts_with("ProcessRequest"); });
    EXPECT_EQ(requests, 2u) << "the number's look-up, the account's, and no add after it";
    EXPECT_TRUE(Called("EndSession T1"));
}

// An estimate whose request the processor refuses before sending anything (too large): the user
// reads that it was not sent and why, never that it may already be in the company file.
TEST_F(ScriptedTransferTest, AnEstimateRefusedBeforeSendingIsReportedNotSent)
{
    // The exchanges of a send that goes through: the estimate's add is the last request.
    m_script->process.push_back(Status("EstimateQueryRs", 1));
    ASSERT_TRUE(converter->SendQbXml());
    const auto requests = std::count_if(m_script->calls.begin(), m_script->calls.end(),
                                        [](const std::string& c) { return c.starts_with("ProcessRequest"); });
    const auto last = std::find_if(m_script->calls.rbegin(), m_script->calls.rend(),
                                   [](const std::string& c) { return c.starts_with("ProcessRequest"); });
    ASSERT_NE(last->find("EstimateAddRq"), std::string::npos);
    const std::string refusal = "The request of 1946157057 bytes is larger than the 1856 MiB the request processor "
                                "takes; nothing was sent.";
    m_script->Reset();
    m_script->process.push_back(Status("EstimateQueryRs", 1));
    m_script->process.resize(static_cast<size_t>(requests) - 1, FakeAnswer{S_OK, "<QBXMLMsgsRs><XRs requestID=\"2\" statusCode=\"0\"/></QBXMLMsgsRs>", {}});
    m_script->process.push_back({static_cast<HRESULT>(0x80040408u), "", refusal});
    Raised raised = RaisedBy([&] { converter->SendQbXml(); });
    EXPECT_EQ(raised.number, CANT_ADD_TO_QB_ESTIMATE);
    EXPECT_EQ(raised.description, "Estimate '0' was not sent: " + refusal);
    EXPECT_TRUE(Called("EndSession"));
}

TEST_F(ScriptedTransferTest, AFailureTheConverterDescribedLeavesMyErrAsItIs)
{
    // A refused connection, raised before the converter's error object reaches the kit.
    converter->UseOwnError(true);
    converter->OwnError(true);
    converter->MyErr()->SetErrorInfo(5, "Host", "kept");
    m_script->open.push_back({static_cast<HRESULT>(0x80040408u), "", "Could not start QuickBooks."});
    Raised raised = RaisedBy([&] { converter->SendQbXml(); });
    EXPECT_EQ(raised.number, 5);
    EXPECT_EQ(raised.source, "Host");
    EXPECT_EQ(raised.description, "kept");
    EXPECT_FALSE(Called("CloseConnection")) << "no connection was opened to close";

    // With number 0 in MyErr nothing is raised and the result is False.
    converter->MyErr()->Clear();
    m_script->Reset();
    m_script->open.push_back({static_cast<HRESULT>(0x80040408u), "", "Could not start QuickBooks."});
    bool sent = true;
    raised = RaisedBy([&] { sent = converter->SendQbXml(); });
    EXPECT_EQ(raised.number, 0);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(converter->UseOwnError() && converter->OwnError()) << "the flags keep their values";

    // Left False, the caller receives the refusal itself.
    converter->UseOwnError(false);
    m_script->Reset();
    m_script->open.push_back({static_cast<HRESULT>(0x80040408u), "", "Could not start QuickBooks."});
    raised = RaisedBy([&] { converter->SendQbXml(); });
    EXPECT_EQ(static_cast<uint32_t>(raised.number), 0x80040408u);
    EXPECT_EQ(raised.source, "QltXmlSdkWrapper.ConnectionOpen");
    EXPECT_EQ(raised.description, "Could not start QuickBooks.");
}

TEST_F(ScriptedTransferTest, ListLookUpsOfAnyOutcomeLeadToTheAdd)
{
    converter->IifFileContents();
    ComPtr<IQltItem> item = converter->QbXmlItems()->Item(2);
    const FakeAnswer outcomes[] = {Status("ItemNonInventoryQueryRs", 1), Status("ItemNonInventoryQueryRs", 500),
                                   Status("ItemNonInventoryQueryRs", 3120), {static_cast<HRESULT>(0x80040408u), "", "busy"}};
    for (const FakeAnswer& lookUp : outcomes) {
        m_script->Reset();
        m_script->process = {lookUp, Status("ItemNonInventoryAddRs", 3100)};
        ComPtr<IQltXmlProcessor> processor = NewQltXmlProcessor();
        EXPECT_FALSE(converter->SendQbXmlItem(*item.Get(), *processor.Get())) << lookUp.text << lookUp.description;
        ASSERT_EQ(m_script->calls.size(), 2u);
        EXPECT_NE(m_script->calls[0].find("QueryRq"), std::string::npos);
        EXPECT_NE(m_script->calls[1].find("AddRq"), std::string::npos);
    }
}

TEST_F(ScriptedTransferTest, TransactionsAreRetriedTaxableOnlyOnTheirOwnTaxRefusal)
{
    converter->IifFileContents();
    const std::string non = "There is an invalid reference to QuickBooks EstimateLineItem SalesTaxCode &quot;NON&quot; "
                            "in the Estimate line.";
    const std::string invoiceNon = "There is an invalid reference to QuickBooks InvoiceLineItem SalesTaxCode "
                                   "&quot;NON&quot; in the Invoice line.";
    struct Case {
        bool estimate;
        std::vector<FakeAnswer> answers;
        size_t sent;
    };
    const Case cases[] = {
        {true, {Status("EstimateAddRs", 3140, non), Status("EstimateAddRs", 3140, non)}, 2},
        {true, {Status("EstimateAddRs", 3140, "There is an invalid reference to QuickBooks Item &quot;x&quot;.")}, 1},
        {true, {Status("EstimateAddRs", 3140, invoiceNon)}, 1},
        {false, {Status("InvoiceAddRs", 3140, invoiceNon), Status("InvoiceAddRs", 3180)}, 2},
        {false, {Status("InvoiceAddRs", 3140, non)}, 1},
    };
    for (const Case& c : cases) {
        m_script->Reset();
        m_script->process.assign(c.answers.begin(), c.answers.end());
        ComPtr<IQltXmlProcessor> processor = NewQltXmlProcessor();
        bool sent = c.estimate ? converter->SendQbXmlEstimate(*converter->QbXmlEstimate().Get(), *processor.Get())
                               : converter->SendQbXmlInvoice(*converter->QbXmlInvoice().Get(), *processor.Get());
        EXPECT_FALSE(sent);
        ASSERT_EQ(m_script->calls.size(), c.sent) << c.answers[0].text;
        if (c.sent == 2) {
            EXPECT_EQ(m_script->calls[1].find("SalesTaxCodeRef"), std::string::npos);
        }
        EXPECT_EQ(processor->qbXMLItemsCol().Get(), static_cast<platform::com::IUnknown*>(converter->QbXmlItems().Get()));
    }
}

} // namespace
