#include "EstimateFileSupport.h"
#include "cmake/TestWait.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"

#include "costdesk/model/ParagraphTypes.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/version/version.h"
#include "tools/esttool/EstimateGenerator.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <thread>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

CParagraph* AddParagraph(CEstimateDoc& doc, int type, const std::string& text)
{
    CParagraph* p = CreateParagraphObject(type);
    p->SetOwner(&doc);
    p->SetText(text);
    doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), p);
    return p;
}

size_t CountOf(const std::string& text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

} // namespace

TEST_F(EstimateTest, JobCostExportOfASmallEstimate)
{
    auto doc = NewEstimate();
    doc->m_columnAdjustments.SetPercents(10, 0, -5, 5, 0);
    doc->m_markups.m_overhead = 10;
    doc->m_markups.m_profit = 5;
    doc->m_taxRates.m_rates[CTaxRates::Materials] = 8;
    doc->m_taxRates.m_rates[CTaxRates::Labor] = 2;
    doc->m_taxRates.m_rates[CTaxRates::Equipment] = 3;
    doc->m_taxRates.m_rates[CTaxRates::Subcontract] = 4;
    doc->m_taxRates.m_rates[CTaxRates::Contract] = 5;
    doc->ApplyMarkupLines();
    AddParagraph(*doc, 0, "Walls A|B\r\nnext");
    AddCostLine(*doc, 2, 0, 0, 0, 12.5);
    AddCostLine(*doc, -15.25, 0, 0);
    AddParagraph(*doc, 22, "Framing");
    doc->Recalculate(0);

    std::string plain, adjusted;
    doc->WriteJobCostExport(plain, FALSE);
    doc->WriteJobCostExport(adjusted, TRUE);
    const std::vector<std::string> lines = Lines(plain);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "KEYLINE|NOT ADJUSTED|LaborRate|Per Unit|CraftCode|UnitHours|Unit|UnitMaterial|UnitLabor|"
                        "UnitEquipment|UnitTotal|Qty|CraftCode|TotalHours|Unit|TotalMaterial|TotalLabor|"
                        "TotalEquipment|Total|");
    EXPECT_EQ(lines[1], "ADJUSTMENTS|HRS|0.9500|MAT|1.0500|LAB|1.0000|EQP|1.1000|TOT|1.0000|");
    EXPECT_EQ(lines[2], "MARKUPS|OVERHEAD|10.0000|PROFIT|5.0000|");
    EXPECT_EQ(lines[3], "TAXES|CONTRACT|5.0000|MAT|8.0000|LAB|2.0000|EQP|3.0000|SUB|4.0000|");
    const std::vector<std::string> body = {
        "HDR1|\tQty\tCraft@Hours\tUnit\tMaterial\tLabor\tEquipment\tTotal",
        "TXT|",
        "TXT|Walls A B  next", // the reader splits on "|" and line ends
        "ECST|0.0000|Per Unit||0.0000||2.0000|0.0000|0.0000|2.0000|12.5000||0.0000||25.0000|0.0000|0.0000|25.0000|",
        "ECST|0.0000|Per Unit||0.0000||-15.2500|0.0000|0.0000|-15.2500|1.0000||0.0000||-15.2500|0.0000|0.0000|"
        "-15.2500|",
        "SMKR|0.0000|Per Unit||0.0000||-13.2500|0.0000|0.0000|-13.2500|13.5000||0.0000||9.7500|0.0000|0.0000|9.7500|"
        "Framing",
    };
    for (size_t i = 0; i < body.size(); ++i) EXPECT_EQ(lines.at(4 + i), body[i]) << "line " << 4 + i;
    // One line per paragraph, hidden ones too, each ended by CR LF.
    int paragraphs = 0, hidden = 0;
    for (POSITION pos = doc->GetHeadPosition(); pos;) {
        hidden += doc->GetNext(pos)->IsHidden();
        ++paragraphs;
    }
    EXPECT_GT(hidden, 0);
    EXPECT_EQ(lines.size(), 4u + paragraphs);
    EXPECT_EQ(plain.substr(plain.size() - 2), "\r\n");
    EXPECT_EQ(CountOf(plain, '\r'), CountOf(plain, '\n'));
    // The generated lines: the tax on materials is 8 % of 9.75, the grand total follows the taxes.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "TAXM|0.0000|Per Unit||0.0000||0.0000|0.0000|0.0000|0.0000|0.0000||0.0000||0.0000|0.0000|"
                        "0.0000|0.7800|"),
              lines.end());

    // Plain and adjusted differ in the header's second field and in records only.
    const std::vector<std::string> other = Lines(adjusted);
    ASSERT_EQ(other.size(), lines.size());
    EXPECT_EQ(other[0].substr(0, 18), "KEYLINE|ADJUSTED|L");
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string tag = lines[i].substr(0, lines[i].find('|'));
        const int type = ParagraphTypeFromTag(tag.c_str());
        if (i < 4 || type < 0 || !ParagraphTypeHasCosts(type)) {
            EXPECT_EQ(other[i], lines[i]) << i;
        }
    }
    EXPECT_EQ(other[7], "ECST|0.0000|Per Unit||0.0000||2.1000|0.0000|0.0000|2.1000|12.5000||0.0000||26.2500|0.0000|"
                        "0.0000|26.2500|");
    // With every factor 1.0 the records are the same too.
    doc->m_columnAdjustments.SetPercents(0, 0, 0, 0, 0);
    doc->WriteJobCostExport(plain, FALSE);
    doc->WriteJobCostExport(adjusted, TRUE);
    EXPECT_EQ(adjusted.substr(adjusted.find("\r\n")), plain.substr(plain.find("\r\n")));
}

// The two texts of a generated estimate with column factors, markups and taxes, byte for byte as
// the job-cost converter has always been given them. On a difference the text written is left
// beside the test program (<name>.actual) for comparison.
// The texts as the file takes them: the adjusted one is the plain one's bytes after its own start
// exactly when it shares them (every factor 1.0), and whole otherwise; either way the same texts.
TEST_F(EstimateTest, JobCostTextsForTheFileShareOnlyWhatIsTheSame)
{
    struct Case {
        const char* name;
        std::function<void(CEstimateDoc&)> change;
        int shares; // 1 shares, 0 does not, -1 either (the texts must agree)
    };
    const Case cases[] = {
        {"every factor 1.0", [](CEstimateDoc&) {}, 1},
        {"markups and taxes only",
         [](CEstimateDoc& doc) {
             doc.m_markups.m_overhead = 12.5;
             doc.m_taxRates.m_rates[CTaxRates::Labor] = 2;
         },
         1},
        {"a factor", [](CEstimateDoc& doc) { doc.m_columnAdjustments.SetPercents(0, 7.5, 0, 0, 0); }, 0},
        {"a line at the bound of the texts",
         [](CEstimateDoc& doc) {
             ParaParseStruct r;
             r.Qty = 1;
             r.UnitMaterial = 2e9;
             r.UnitTotalOnly = 2e9;
             CParagraph* line = CParagraphPT_ESTCOST::CreateWithOwner(&doc);
             doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), line);
             line->SetCosts(&r, 1);
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(300, 29);
        c.change(*doc);
        doc->Recalculate(0);
        std::string plain, adjusted, sharedPlain, head;
        doc->WriteJobCostExports(plain, adjusted);
        size_t tail = 0;
        doc->WriteJobCostExportsSharing(sharedPlain, head, tail);
        EXPECT_EQ(sharedPlain, plain);
        if (c.shares >= 0) {
            EXPECT_EQ(tail != std::string::npos, c.shares == 1);
        }
        if (tail != std::string::npos) {
            EXPECT_EQ(head, "KEYLINE|ADJUSTED|");
            EXPECT_EQ(tail, std::string("KEYLINE|NOT ADJUSTED|").size());
            EXPECT_TRUE(head + plain.substr(tail) == adjusted);
        } else {
            EXPECT_TRUE(head == adjusted);
        }
    }
}

TEST_F(EstimateTest, JobCostExportTextsKeepTheirBytes)
{
    std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(400, 29);
    doc->m_columnAdjustments.SetPercents(10, 7.5, -5, 5, 2.5);
    doc->m_markups.m_overhead = 12.5;
    doc->m_markups.m_profit = 7.25;
    const double rates[] = {8.25, 2, 3.5, 4, 5.125};
    const int kinds[] = {CTaxRates::Materials, CTaxRates::Labor, CTaxRates::Equipment, CTaxRates::Subcontract,
                         CTaxRates::Contract};
    for (size_t i = 0; i < 5; ++i) doc->m_taxRates.m_rates[kinds[i]] = rates[i];
    doc->Recalculate(0);
    const char* data = std::getenv("TOLVANE_TEST_DATA");
    ASSERT_NE(data, nullptr);
    // The save renders both texts in one walk; each alone must come out the same.
    std::string both[2];
    doc->WriteJobCostExports(both[0], both[1]);
    for (const BOOL adjusted : {FALSE, TRUE}) {
        std::string text;
        doc->WriteJobCostExport(text, adjusted);
        EXPECT_EQ(text, both[adjusted ? 1 : 0]);
        const std::string name = adjusted ? "jobcost_adjusted.txt" : "jobcost_plain.txt";
        std::ifstream in(std::string(data) + "/" + name, std::ios::binary);
        const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(text.size(), golden.size()) << name;
        if (text != golden) {
            std::ofstream(name + ".actual", std::ios::binary) << text;
            ADD_FAILURE() << name << " differs; the text written is in " << name << ".actual";
        }
    }
}

// Rendered together, the adjusted text takes runs of the plain text's bytes (long runs when the
// factors change nothing, many short ones when they change some columns); it must be the text
// rendered alone, which copies nothing. Estimates far larger than the writer's buffer.
TEST_F(EstimateTest, JobCostTextsTogetherAreEachRenderedAlone)
{
    const double factorSets[][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 10, 0}, {5, 7.5, -5, 0, 2.5}};
    for (const auto& percents : factorSets) {
        std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(3000, 41);
        doc->m_columnAdjustments.SetPercents(percents[0], percents[1], percents[2], percents[3], percents[4]);
        doc->Recalculate(0);
        std::string both[2];
        doc->WriteJobCostExports(both[0], both[1]);
        ASSERT_GT(both[1].size(), 256u * 1024);
        for (const BOOL adjusted : {FALSE, TRUE}) {
            std::string alone;
            doc->WriteJobCostExport(alone, adjusted);
            ASSERT_EQ(alone.size(), both[adjusted ? 1 : 0].size()) << percents[3] << " " << adjusted;
            ASSERT_TRUE(alone == both[adjusted ? 1 : 0]) << percents[3] << " " << adjusted;
        }
    }
}

// With every column factor 1.0 the adjusted text written beside the plain one is the one written
// alone, byte for byte: generated estimates, and lines whose unit costs and amounts sum to other
// doubles than their cents (0.1 + 0.2), at a total near the lower clamp, and negative ones.
TEST_F(EstimateTest, JobCostExportAdjustedWithFactorsOneIsTheSameTogetherAndAlone)
{
    for (const uint32_t seed : {3u, 29u, 77u}) {
        std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(600, seed);
        const double costs[][4] = {{0.1, 0.2, 0.7, 3.3},     {0.3, 0.6, 0.1, 7.77},    {-0.1, -0.2, 0.3, 1},
                                   {1.15, 2.35, 0.05, 0.01}, {33333333.33, 33333333.33, 33333333.33, -1},
                                   {0, 0, 0, 0.07}};
        for (const auto& c : costs) AddCostLine(*doc, c[0], c[1], c[2], 0, c[3]);
        doc->Recalculate(0);
        std::string both[2], alone;
        doc->WriteJobCostExports(both[0], both[1]);
        doc->WriteJobCostExport(alone, TRUE);
        EXPECT_EQ(both[1], alone) << seed;
        EXPECT_EQ(alone.substr(alone.find("\r\n")), both[0].substr(both[0].find("\r\n"))) << seed;
    }
}

// Texts of every length around the sizes the fields are copied in (16 bytes), with a separator at
// their start, end and within: each line carries its text with those bytes blanked and no more.
TEST_F(EstimateTest, JobCostExportBlanksSeparatorsInTextsOfEveryLength)
{
    auto doc = NewEstimate();
    std::vector<std::string> texts;
    for (size_t length = 1; length <= 40; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        const char separator = "|\r\n"[length % 3];
        text.front() = separator;
        text[length / 2] = separator;
        text.back() = separator;
        texts.push_back(text);
        AddParagraph(*doc, 0, text);
    }
    const std::vector<std::string> lines = [&] {
        std::string out;
        doc->WriteJobCostExport(out, FALSE);
        return Lines(out);
    }();
    for (std::string text : texts) {
        for (char& c : text)
            if (c == '|' || c == '\r' || c == '\n') c = ' ';
        EXPECT_NE(std::find(lines.begin(), lines.end(), "TXT|" + text), lines.end()) << text.size();
    }
}

// Texts and fields longer than the writer's buffer (a long text paragraph, a long craft code under
// a factor that changes the line's amounts): whole, in place, the same written alone or together.
TEST_F(EstimateTest, JobCostExportOfFieldsLongerThanItsBuffer)
{
    auto doc = NewEstimate();
    doc->m_columnAdjustments.SetPercents(0, 0, 0, 10, 0);
    std::string text, craft;
    for (int i = 0; i < 9000; ++i) text += i % 500 == 7 ? "a|b\r\nc" : "words ";
    for (int i = 0; i < 7000; ++i) craft += i % 700 == 3 ? "C|D\n" : "CRAFT";
    AddParagraph(*doc, 0, text);
    CParagraph* line = AddCostLine(*doc, 12.5, 3, 0, 0, 4);
    ParaParseStruct r = *line->GetCostRecord();
    r.CraftCode = craft;
    line->SetCosts(&r, 1);
    AddCostLine(*doc, 2, 1, 0);
    doc->Recalculate(0);

    std::string both[2];
    doc->WriteJobCostExports(both[0], both[1]);
    auto blanked = [](std::string s) {
        for (char& c : s)
            if (c == '|' || c == '\r' || c == '\n') c = ' ';
        return s;
    };
    const std::string field = "|" + blanked(craft) + "|";
    for (const BOOL adjusted : {FALSE, TRUE}) {
        std::string alone;
        doc->WriteJobCostExport(alone, adjusted);
        EXPECT_EQ(alone, both[adjusted ? 1 : 0]);
        const std::vector<std::string> lines = Lines(alone);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "TXT|" + blanked(text)), lines.end()) << adjusted;
        const auto cost = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.find(field) != std::string::npos; });
        ASSERT_NE(cost, lines.end()) << adjusted;
        EXPECT_EQ(CountOf(*cost, '|'), 18u);
        EXPECT_NE(cost->find(field, cost->find(field) + 1), std::string::npos); // twice: unit and total columns
        // The material factor shows in the adjusted line's amounts only.
        EXPECT_NE(cost->find(adjusted ? "|13.7500|" : "|12.5000|"), std::string::npos) << adjusted;
    }
}

// The job-cost side takes the estimate's figures from this text: amounts past the screen's clamp
// are written in full, never as the clamp's text.
TEST_F(EstimateTest, JobCostExportWritesLargeFiguresInFullAndReadsWithoutChanging)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 1e9, 0, 0);
    AddCostLine(*doc, -2e8, 0, 0);
    // A factor that is not a whole percent: the export shows the rounded one and keeps it.
    doc->m_columnAdjustments.m_factors[CColumnAdjustments::Material] = 1.0049;
    const std::vector<uint8_t> before = [&] {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        doc->Serialize(ar);
        ar.Close();
        return file.Detach();
    }();
    std::string text;
    doc->WriteJobCostExport(text, TRUE);
    EXPECT_EQ(text.find(">999,999,999.99"), std::string::npos) << text;
    EXPECT_EQ(text.find("<-99,999,999.99"), std::string::npos) << text;
    // The adjusted amounts (material factor 1.0049) and their subtotal, in full.
    EXPECT_NE(text.find("|1004900000.0000|"), std::string::npos) << text;
    EXPECT_NE(text.find("|-200980000.0000|"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nSUBT|0.0000|Per Unit||0.0000||803920000.0000|"), std::string::npos) << text;
    // Both texts, whichever way they are written.
    std::string plain, adjusted;
    doc->WriteJobCostExports(plain, adjusted);
    EXPECT_EQ(adjusted, text);
    EXPECT_NE(plain.find("|1000000000.0000|"), std::string::npos) << plain;
    EXPECT_NE(text.find("ADJUSTMENTS|HRS|1.0000|MAT|1.0000|"), std::string::npos);
    EXPECT_EQ(doc->m_columnAdjustments.m_factors[CColumnAdjustments::Material], 1.0049);
    CMemFile after;
    CArchive ar(&after, CArchive::store);
    doc->Serialize(ar);
    ar.Close();
    EXPECT_EQ(after.Detach(), before);
}

namespace {

// Estimate services whose machine settings hold the download page.
struct HandOffServices : CTestDocumentServices {
    std::string downloadPage;
    std::string GetMachineProfileString(const std::string& section, const std::string& entry,
                                        const std::string& defaultValue) const override
    {
        return section == "WWW-Links" && entry == "QltDownloadPage" ? downloadPage : defaultValue;
    }
};

std::vector<uint8_t> VersionBytes(int a, int b, int c, int d)
{
    platform::version::VersionRecord record;
    record.fileVersionMS = static_cast<uint32_t>(a << 16 | b);
    record.fileVersionLS = static_cast<uint32_t>(c << 16 | d);
    record.productVersionMS = record.fileVersionMS;
    record.productVersionLS = record.fileVersionLS;
    return platform::version::EncodeVersionRecord(record);
}

void Register(const std::string& progId, const std::string& clsid, const std::string& library)
{
    using namespace platform::registry;
    auto set = [](const std::string& key, const std::string& value) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                                 nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>(value.size() + 1));
        RegCloseKey(handle);
    };
    set(progId + "\\CLSID", clsid);
    set("CLSID\\" + clsid + "\\InprocServer32", library);
}

class HandOffTest : public EstimateFileTest {
protected:
    HandOffTest() { m_previous = SetDocumentServices(&handOff); }
    ~HandOffTest() override { SetDocumentServices(m_previous); }

    // The converter and reader libraries (version records only) and a job-cost program that
    // writes its arguments to argv.txt and then runs on until the test releases it (a file named
    // release beside it), two minutes at most; ended.txt marks its end.
    void Install(std::vector<uint8_t> converter, std::vector<uint8_t> reader, std::vector<uint8_t> program,
                 bool registerConverter = true, bool registerReader = true)
    {
        std::filesystem::create_directories(m_dir / "bin");
        std::vector<uint8_t> library = {0x7F, 'E', 'L', 'F'};
        library.insert(library.end(), converter.begin(), converter.end());
        WriteFileBytes(Path("bin/libFormatShift.so"), library);
        library = {0x7F, 'E', 'L', 'F'};
        library.insert(library.end(), reader.begin(), reader.end());
        WriteFileBytes(Path("bin/libEstReader.so"), library);
        const std::string script = "#!/bin/sh\n"
                                   "exec >/dev/null 2>&1\n"
                                   "out=\"$(dirname \"$0\")\"\n"
                                   "{ echo \"$#\"; printf '%s\\n' \"$0\" \"$@\"; } > \"$out/argv.tmp\"\n"
                                   "mv \"$out/argv.tmp\" \"$out/argv.txt\"\n"
                                   "i=0\n"
                                   "while [ ! -e \"$out/release\" ] && [ -d \"$out\" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                   "echo done > \"$out/ended.txt\"\n"
                                   "exit 0\n";
        std::vector<uint8_t> bytes(script.begin(), script.end());
        bytes.insert(bytes.end(), program.begin(), program.end());
        WriteFileBytes(Path("bin/QLT"), bytes);
        ::chmod(Path("bin/QLT").c_str(), 0755);
        if (registerConverter)
            Register("FormatShift.OleEstimateConverter", "{FB0563C5-B474-11D1-856F-00A0249A0EFC}",
                     Path("bin/libFormatShift.so"));
        if (registerReader)
            Register("EstReader.QLTconverter", "{3E1D7A40-52C6-4B0F-9A51-7C0E29D44A10}", Path("bin/libEstReader.so"));
    }

    TempRegistry registry;
    HandOffServices handOff;

private:
    CDocumentServices* m_previous = nullptr;
};

} // namespace

TEST_F(HandOffTest, StartsTheJobCostProgramWithTheEstimateAndDoesNotWait)
{
    Install(VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 3), VersionBytes(1, 0, 0, 3));
    std::filesystem::create_directories(m_dir / "my jobs");
    const std::string path = Path("my jobs/Smith \"garage\".est");
    auto doc = NewEstimate();
    ASSERT_TRUE(doc->DoSave(path));
    AddCostLine(*doc, 1, 2, 3);
    prompts.Clear();

    // The program runs until it is released, so had the call waited it would not have come back
    // before the program's two minutes were over, and ended.txt would be there.
    doc->OnSendToJobCost();
    EXPECT_FALSE(std::filesystem::exists(Path("bin/ended.txt"))) << "the call waited for the program";
    EXPECT_TRUE(prompts.Asked().empty());
    EXPECT_FALSE(doc->IsModified()) << "the estimate is saved first";

    ASSERT_TRUE(testwait::Until([&] { return std::filesystem::exists(Path("bin/argv.txt")); }));
    std::ifstream in(Path("bin/argv.txt"));
    std::string count, program, estimate;
    std::getline(in, count);
    std::getline(in, program);
    std::getline(in, estimate);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(program, Path("bin/QLT"));
    EXPECT_EQ(estimate, path);
    std::ofstream(Path("bin/release")) << "go";
    EXPECT_TRUE(testwait::Until([&] { return std::filesystem::exists(Path("bin/ended.txt")); }));
}

// Each way the hand-off fails says what failed and what to do: a component that is not registered
// is named with the settings folder and the commands that register the job-cost components (a
// download would not help, so none is offered); a component or program too old or missing gives
// the download offer when a download page is set, else names the file and its version.
TEST_F(HandOffTest, ComponentsMissingOrTooOldGiveTheDownloadOfferOrTheFailure)
{
    const std::string bin = Path("bin");
    const std::string folder = platform::process::ProgramFolder();
    std::string registerThem;
    for (const char* library : {"libFormatShift.so", "libEstReader.so", "libReportCtl.so", "libQbXmlRP.so"})
        registerThem += "\n  TOLVANE_REGISTRY={settings} " + folder + "/regcomp " + folder + "/" + library;
    auto notRegistered = [&](const std::string& component, const std::string& progId) {
        return "Pravik was unable to launch Quillet: " + component + " (" + progId +
               ") is not registered in the settings folder {settings}.  Register the job-cost components there, "
               "then send the estimate again:" +
               registerThem;
    };
    auto unusable = [](const std::string& what) {
        return "Pravik was unable to launch Quillet: " + what +
               ".  Build or install the job-cost programs again and register their components.";
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> converter, reader, program;
        bool converterRegistered, readerRegistered;
        const char* page;
        std::string message;
    } cases[] = {
        {"program 1.0.0.2", VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 3), VersionBytes(1, 0, 0, 2), true, true,
         "https://downloads.example.com/qlt", "URL: https://downloads.example.com/qlt."},
        {"converter 2.0.0.18", VersionBytes(2, 0, 0, 18), VersionBytes(1, 0, 0, 3), VersionBytes(1, 0, 0, 3), true,
         true, "http://example.com/qlt", "URL: http://example.com/qlt."},
        {"reader 1.0.0.2", VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 2), VersionBytes(1, 0, 0, 3), true, true,
         "", unusable("the estimate reader " + bin + "/libEstReader.so is version 1.0.0.2, older than the 1.0.0.3 it "
                      "must be at least")},
        {"program without version", VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 3), {}, true, true, "",
         unusable("the job-cost program " + bin + "/QLT is missing or has no version record")},
        {"converter not registered", VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 3), VersionBytes(1, 0, 0, 3),
         false, true, "", notRegistered("the estimate converter", "FormatShift.OleEstimateConverter")},
        {"nothing registered, a download page set", VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 3),
         VersionBytes(1, 0, 0, 3), false, false, "https://downloads.example.com/qlt",
         notRegistered("the estimate converter", "FormatShift.OleEstimateConverter")},
        {"reader not registered", VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 3), VersionBytes(1, 0, 0, 3), true,
         false, "", notRegistered("the estimate reader", "EstReader.QLTconverter")},
        {"local address", VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 3), VersionBytes(1, 0, 0, 2), true, true,
         "file:///tmp/qlt-setup",
         unusable("the job-cost program " + bin + "/QLT is version 1.0.0.2, older than the 1.0.0.3 it must be at least")},
    };
    const std::string path = Path("x.est");
    auto doc = NewEstimate();
    ASSERT_TRUE(doc->DoSave(path));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRegistry fresh;
        Install(c.converter, c.reader, c.program, c.converterRegistered, c.readerRegistered);
        handOff.downloadPage = c.page;
        prompts.Clear();
        prompts.Answer(platform::ui::IDNO);
        doc->OnSendToJobCost();
        ASSERT_EQ(prompts.Asked().size(), 1u);
        const std::string& shown = prompts.Asked()[0].text;
        // Each case has settings of its own.
        std::string message = c.message;
        for (size_t at; (at = message.find("{settings}")) != std::string::npos;)
            message.replace(at, 10, platform::registry::RegistryFolder());
        if (message.rfind("URL: ", 0) == 0)
            EXPECT_NE(shown.find(message), std::string::npos) << shown;
        else
            EXPECT_EQ(shown, message);
        EXPECT_EQ(shown.find("%"), std::string::npos) << shown;
        EXPECT_FALSE(std::filesystem::exists(Path("bin/argv.txt")));
    }
    // A failed converter lookup is a failure, whatever file of that name lies about.
    TempRegistry empty;
    EXPECT_EQ(LaunchJobCostBridge(path), E_FAIL);
}

// The register lines of the message, typed in a terminal whose environment names another settings
// folder, register the job-cost components in the folder CostDesk reads: the next Ctrl+J finds
// them. (Test programs stand in the build's program folder, beside regcomp and the libraries, as
// CostDesk does.)
TEST_F(HandOffTest, TheRegisterLinesTypedInATerminalRegisterWhereCostDeskLooks)
{
    Install(VersionBytes(2, 0, 0, 19), VersionBytes(1, 0, 0, 3), VersionBytes(1, 0, 0, 3), false, false);
    const std::string path = Path("x.est");
    auto doc = NewEstimate();
    ASSERT_TRUE(doc->DoSave(path));
    prompts.Clear();
    doc->OnSendToJobCost();
    ASSERT_EQ(prompts.Asked().size(), 1u);
    const std::string shown = prompts.Asked()[0].text;
    std::vector<std::string> lines;
    for (size_t at = shown.find("\n  "); at != std::string::npos; at = shown.find("\n  ", at + 1))
        lines.push_back(shown.substr(at + 3, shown.find('\n', at + 1) - at - 3));
    ASSERT_EQ(lines.size(), 4u) << shown;
    const std::string own = Path("terminal-settings");
    for (const std::string& line : lines) {
        const std::string shell = "TOLVANE_REGISTRY=" + platform::process::ShellWord(own) + "; export TOLVANE_REGISTRY; " +
                                  line + " >/dev/null";
        EXPECT_EQ(std::system(("sh -c " + platform::process::ShellWord(shell)).c_str()), 0) << line;
    }
    for (const char* progId : {"FormatShift.OleEstimateConverter", "EstReader.QLTconverter", "QBXMLRP.RequestProcessor.1"})
        EXPECT_EQ(ProgIdtoInprocServerPath(progId).empty(), false) << progId << " is not registered where CostDesk looks";
}
