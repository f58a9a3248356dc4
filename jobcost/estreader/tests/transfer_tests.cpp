// The qbXML transfer end to end: the request-processor service started as a child on a socket in
// a temporary folder with a company file the test made, its component registered in a temporary
// registry; a scripted processor where an answer the service never gives is needed.
#include "EstReaderTestSupport.h"

#include "cmake/TestEnv.h"
#include "jobcost/estreader/TransferProgress.h"
#include "jobcost/formatshift/testsupport/OldEstimateWriter.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qbxmlkit/tests/FakeProcessor.h"
#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/testsupport/RunningService.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <dlfcn.h>
#include <set>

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
    };
    const Case refusals[] = {
        {service.company, "Quickbooks already has a company data file open and it is different from the requested one."},
        {stranger, "Unable to log in to the requested company data file."},
        {"", "The company data file name is empty. Unable to communicate with Quickbooks in this state"},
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
        EXPECT_EQ(prompt.Asked()[0].text, "Unable to process request because " + c.reason);
        EXPECT_EQ(prompt.Asked()[0].caption, "EstReader");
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

    // Again, after the service was restarted: the list records are found, a second estimate with
    // the same lines is added (nothing read back from the first answer is sent again).
    service.Stop();
    ASSERT_TRUE(service.Start());
    raised = Send(&sent);
    ASSERT_EQ(raised.number, 0) << raised.source << ": " << raised.description;
    EXPECT_TRUE(sent);
    std::vector<std::string> second = Dump();
    ASSERT_EQ(second.size(), first.size() + 1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
    EXPECT_EQ(second.back(), "Estimate\t1001\t" + lines);
    // Transactions are never looked up; the job is looked up by its customer's full name.
    EXPECT_TRUE(Requests(service.company, "EstimateQueryRq").empty());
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
    raised = Send();
    EXPECT_EQ(static_cast<uint32_t>(raised.number), 0x80044E39u);
    EXPECT_EQ(raised.source, "QLTConverter.SendQbXml");
    EXPECT_EQ(raised.description, "Estimate '1001' coulnd not be added to the Quickbooks database or the response "
                                  "could not be interpreted properly.");
    EXPECT_EQ(Requests(service.company, "EstimateAddRq").size(), 3u) << "refused once, not retried";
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
    // A company file the package cannot open: the session start fails and so does the tool.
    EXPECT_EQ(RunProgram({TestEnv("IIFTOOL"), "send", path, "--company", service.Folder() + "/none.qbw"}), 1);
    EXPECT_EQ(RunProgram({TestEnv("IIFTOOL"), "send", path}), 2);
    EXPECT_EQ(service.Statistics(), "2 2 0 0");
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
    m_script->process.push_back({S_OK, cut, {}});
    bool sent = true;
    Raised raised = RaisedBy([&] { sent = converter->SendQbXml(); });
    EXPECT_EQ(raised.number, CANT_ADD_TO_QB_ACCOUNT);
    EXPECT_NE(raised.description.find("the answer received: " + cut), std::string::npos) << raised.description;
    size_t requests = std::count_if(m_script->calls.begin(), m_script->calls.end(),
                                    [](const std::string& c) { return c.starts_with("ProcessRequest"); });
    EXPECT_EQ(requests, 1u) << "no add follows a look-up whose answer could not be read";
    EXPECT_TRUE(Called("EndSession T1"));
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
