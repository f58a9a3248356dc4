// An estimate read end to end: the estimate reader and the real estimate converter registered in a
// temporary registry, the reader created by its ProgID.
#include "EstReaderTestSupport.h"

#include "cmake/TestEnv.h"
#include "jobcost/formatshift/FormatShift.h"
#include "jobcost/formatshift/testsupport/OldEstimateWriter.h"
#include "platform/ui/ui.h"

using namespace estreader;
using namespace estreadertest;
using platform::com::ComPtr;

namespace {

// Checks an IIF file with an independent reader: column counts by row kind, the transaction
// amount against its splits, items and accounts declared; extra is more Python over rows and spl.
// Returns the checker's exit status.
int CheckIif(const TempFolder& folder, const std::string& iif, const std::string& extra = {})
{
    const std::string script = folder / "check.py";
    WriteFile(script, R"(import sys
text = open(sys.argv[1], 'rb').read().decode('cp1252')
assert text.endswith('\r\n\r\n'), 'the text and one more CR LF'
rows = [r.split('\t') for r in text.split('\r\n')[:-2]]
columns = {'!ACCNT': 12, 'ACCNT': 12, '!INVITEM': 29, 'INVITEM': 29, '!CUST': 53, 'CUST': 53,
           '!TRNS': 39, 'TRNS': 39, '!SPL': 25, '!ENDTRNS': 1, 'ENDTRNS': 1}
for r in rows:
    want = columns.get(r[0], 25 if r[-1] == 'AUTOSTAX' else 24)
    assert len(r) == want, (r[0], len(r), want)
trns = [r for r in rows if r[0] == 'TRNS']
assert len(trns) == 1 and trns[0][3] == '3/5/2024', trns
spl = [r for r in rows if r[0] == 'SPL']
def num(t):
    return float(t) if t not in ('', '.') else 0.0
total = sum(num(r[7]) for r in spl if num(r[7]) != 0 and num(r[11]) != 0)
assert abs(float(trns[0][7]) + total) < 0.005, (trns[0][7], total)
items = {r[1] for r in rows if r[0] == 'INVITEM'}
accounts = {r[1] for r in rows if r[0] == 'ACCNT'}
assert all(r[13] in items for r in spl if r[13]), 'an SPL item without its INVITEM row'
assert all(r[4] in accounts for r in spl if r[4]), 'an SPL account without its ACCNT row'
)" + extra);
    return RunProgram({"/usr/bin/python3", script, iif});
}

} // namespace

TEST(EndToEnd, AnEstimateReadThroughTheRealConverter)
{
    TempRegistry registry;
    TempFolder folder;
    ASSERT_EQ(Register(TestEnv("FORMATSHIFT_LIBRARY")), 0);
    ASSERT_EQ(Register(TestEnv("ESTREADER_LIBRARY")), 0);

    oldestimate::Estimate estimate;
    estimate.overhead = 10;
    estimate.profit = 5;
    estimate.matTax = 8.25;
    estimate.eqpTax = 4;
    estimate.contractTax = 2;
    estimate.paragraphs = {
        oldestimate::Costed(26, "CParagraphPT_ESTCOST", oldestimate::LineCosts(10, 25, 30, 5), "Copper pipe"),
        oldestimate::Costed(26, "CParagraphPT_ESTCOST", oldestimate::LineCosts(3, 2, 1, 1), "Fittings"),
        oldestimate::Costed(33, "CParagraphPT_ESTIMATE_SUBTOTAL", {}),
    };
    std::vector<uint8_t> bytes = estimate.Build();
    const std::string path = folder / "kitchen.est";
    WriteFile(path, std::string(bytes.begin(), bytes.end()));

    ComPtr<IQLTConverter> reader;
    ASSERT_EQ(platform::com::CoCreateInstance("EstReader.QLTConverter", reader), S_OK);
    reader->EstFilename(path);
    EXPECT_EQ(reader->EstFilename(), path);
    EXPECT_EQ(reader->EstItemCount(), 2);
    EXPECT_DOUBLE_EQ(reader->EstItemAggregateCost(), 10 * 60 + 3 * 4);
    EXPECT_TRUE(reader->HasIifChanged());

    // The markups and tax rates, as the same reading gives them to the generation.
    auto local = NewQLTConverter();
    local->EstFilename(path);
    const EstimateSettings& s = local->Settings();
    EXPECT_DOUBLE_EQ(s.OverheadRate, 0.10);
    EXPECT_DOUBLE_EQ(s.ProfitRate, 0.05);
    EXPECT_EQ(s.ContractTaxed + s.MaterialTaxed + s.LaborTaxed + s.EquipmentTaxed + s.SubcontractTaxed, "YYNYN");
    EXPECT_DOUBLE_EQ(s.ContractTaxRate, 0.02);
    EXPECT_DOUBLE_EQ(s.MaterialTaxRate, 0.0825);
    EXPECT_DOUBLE_EQ(s.EquipmentTaxRate, 0.04);
    EXPECT_DOUBLE_EQ(s.MaxTaxRate, 0.0825);
    EXPECT_EQ(local->EstItemCount(), 2);

    // A file that is no estimate fails with the converter's error and keeps the estimate read.
    WriteFile(folder / "junk.est", "not an estimate");
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope{prompt};
    Raised junk = RaisedBy([&] { reader->EstFilename(folder / "junk.est"); });
    EXPECT_EQ(junk.number, 10000);
    EXPECT_EQ(reader->EstFilename(), path);
    EXPECT_EQ(reader->EstItemCount(), 2);

    // The same estimate as an IIF file through iiftool, checked by an independent reader: column
    // counts by row kind, the transaction amount against its splits, items and accounts declared.
    const std::string iif = folder / "kitchen.iif";
    ASSERT_EQ(RunProgram({TestEnv("IIFTOOL"), "iif", path, iif, "--date", "2024-03-05"}), 0);
    EXPECT_EQ(CheckIif(folder, iif, "assert any(r[11] == '-10' for r in spl), 'the copper pipe line'\n"), 0)
        << ReadFile(iif);
}

// An estimate saved by the estimating program (esttool saves through the estimate document):
// the converter's texts are the file's job-cost streams, read here by olefile, and the reader
// turns the estimate into an IIF file that passes the independent checks.
TEST(EndToEnd, AnEstimateSavedByTheEstimatingProgram)
{
    TempRegistry registry;
    TempFolder folder;
    ASSERT_EQ(Register(TestEnv("FORMATSHIFT_LIBRARY")), 0);
    ASSERT_EQ(Register(TestEnv("ESTREADER_LIBRARY")), 0);
    const std::string path = folder / "generated.est";
    ASSERT_EQ(RunProgram({TestEnv("ESTTOOL"), "generate", "--lines", "60", "--seed", "55", path}), 0);

    const std::string streams = folder / "streams.py";
    WriteFile(streams, R"(import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
for name in ('QLT-PLAIN', 'QLT-ADJUST'):
    open(sys.argv[2] + name, 'wb').write(ole.openstream(name).read())
)");
    ASSERT_EQ(RunProgram({"/usr/bin/python3", streams, path, folder / ""}), 0);
    const std::string plain = ReadFile(folder / "QLT-PLAIN"), adjusted = ReadFile(folder / "QLT-ADJUST");
    ASSERT_FALSE(plain.empty());

    ComPtr<formatshift::IOleEstimateConverter> converter;
    ASSERT_EQ(platform::com::CoCreateInstance(formatshift::kOleEstimateConverterProgId, converter), S_OK);
    std::string text;
    EXPECT_EQ(converter->ConvertEstimate(path, text, FALSE), S_OK);
    EXPECT_EQ(text, plain);
    EXPECT_EQ(converter->ConvertEstimate(path, text, TRUE), S_OK);
    EXPECT_EQ(text, adjusted);
    converter.Reset();

    ComPtr<IQLTConverter> reader;
    ASSERT_EQ(platform::com::CoCreateInstance("EstReader.QLTConverter", reader), S_OK);
    reader->EstFilename(path);
    EXPECT_EQ(reader->EstItemCount(), 60);

    // The estimate's grand total: the last field of its EGT record.
    const size_t egt = plain.rfind("\r\nEGT|");
    ASSERT_NE(egt, std::string::npos);
    const std::string record = plain.substr(egt + 2, plain.find("\r\n", egt + 2) - egt - 2);
    const size_t field = record.rfind('|', record.size() - 2) + 1;
    const std::string total = record.substr(field, record.size() - 1 - field);
    ASSERT_GT(std::stod(total), 0);

    // Its IIF file: the independent checks, and the transaction carries the estimate's total.
    const std::string iif = folder / "generated.iif";
    ASSERT_EQ(RunProgram({TestEnv("IIFTOOL"), "iif", path, iif, "--date", "2024-03-05"}), 0);
    EXPECT_EQ(CheckIif(folder, iif, "assert abs(float(trns[0][7]) - " + total + ") < 0.005, trns[0][7]\n"), 0)
        << ReadFile(iif);
}
