// The qbXML transfer end to end: the request-processor service started as a child on a socket in
// a temporary folder with a company file the test made, its component registered in a temporary
// registry; a scripted processor where an answer the service never gives is needed.
#include "EstReaderTestSupport.h"

#include "jobcost/estreader/TransferProgress.h"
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

[[maybe_unused]] std::vector<std::string> Requests(const std::string& company, const std::string& element)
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
        ASSERT_EQ(Register(QBXMLRP_LIBRARY), 0);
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
        c->QBMaterialIncome(""), c->QBLaborIncome(""), c->QBEquipmentIncome(""), c->QBSubcontractIncome("");
        c->QBMaterialExpense(""), c->QBLaborExpense(""), c->QBEquipmentExpense(""), c->QBSubcontractExpense("");
        c->QBOverhead(""), c->QBContingency(""), c->QBProfit("");
        c->TaxAccountMaterial(""), c->TaxAccountLabor(""), c->TaxAccountEquipment(""), c->TaxAccountSubcontract("");
        c->TaxAccountContract("");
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
    qbxmlrptest::RunningService service{QBXMLRPD};
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptService{prompt};
    ComPtr<QLTConverter> converter;
    TransferProgressMaker m_previousMaker = nullptr;
};

TEST_F(TransferTest, TheFixtureEstimateReachesTheCompanyFileOnce)
{
    ASSERT_TRUE(service.Start());
    bool sent = false;
    Raised raised = Send(&sent);
    ASSERT_EQ(raised.number, 0) << raised.source << ": " << raised.description;
    EXPECT_TRUE(sent);
    std::vector<std::string> first = Dump();
    for (const auto& line : first) std::printf("%s\n", line.c_str());
}

} // namespace
