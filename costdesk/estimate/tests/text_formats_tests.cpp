#include "EstimateFileSupport.h"

#include "costdesk/paragraphs/PageContainer.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "costdesk/model/AreaFactorClasses.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "libs/commonutil/RegistryUtil.h"

#include <cmath>

namespace {

const CLSID kMatrix{0x1B2C3D4E, 0x5F60, 0x4172, {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF0}};

// Stands in for the component registry: the test matrix is the one registered area-factor class.
bool TestResolver(const std::string& text, CLSID* clsid)
{
    if (!platform::EqualNoCase(text, CStringFromCLSID(kMatrix))) return false;
    *clsid = kMatrix;
    return true;
}

std::string ReadText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The output split at CR LF; a trailing empty piece is dropped.
std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

void AppendText(CEstimateDoc& doc, int type, const std::string& text)
{
    CParagraph* p = CreateParagraphObject(type);
    p->SetOwner(&doc);
    p->SetText(text);
    ASSERT_TRUE(doc.AppendParagraph(p));
}

// The (type, text) sequence of the document up to the end of the estimate lines.
std::vector<std::pair<int, std::string>> Sequence(CEstimateDoc& doc)
{
    std::vector<std::pair<int, std::string>> out;
    for (POSITION pos = doc.GetHeadPosition(); pos;) {
        CParagraph* p = doc.GetNext(pos);
        if (p->GetType() == 28) break;
        out.emplace_back(p->GetType(), p->GetType() == 26 ? std::string() : p->GetText());
    }
    return out;
}

class TextFormatsTest : public EstimateFileTest {
protected:
    TextFormatsTest()
    {
        m_previousFormats = GetEstimateTextFormats();
        InstallEstimateTextFormats();
        m_previousResolver = SetAreaFactorClassResolver(TestResolver);
    }
    ~TextFormatsTest() override
    {
        SetEstimateTextFormats(m_previousFormats);
        SetAreaFactorClassResolver(m_previousResolver);
    }

    // An estimate of a column heading and count text lines, titled title.
    std::unique_ptr<CEstimateDoc> TextEstimate(int count, const std::string& title = "Job")
    {
        auto doc = std::make_unique<CEstimateDoc>();
        AppendText(*doc, 2, LoadEstimateString(CEstimateDoc::IDS_COLUMN_HEADING));
        for (int i = 0; i < count; ++i) AppendText(*doc, 0, "Line " + std::to_string(i + 1));
        doc->SetTitle(title);
        return doc;
    }

    std::string Export(CEstimateDoc& doc, int kind, uint32_t flags = 0)
    {
        const std::string path = Path("report.txt");
        EXPECT_TRUE(ExportEstimateText(doc, path, flags, kind));
        return ReadText(path);
    }

    // Opens the file's bytes as an estimate through the estimate file's open path; each file
    // has a name of its own, since an open estimate keeps its file.
    bool Open(CEstimateDoc& doc, const std::string& bytes)
    {
        const std::string path = Path("older" + std::to_string(++m_opened) + ".txt");
        WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return doc.OnOpenDocument(path) != FALSE;
    }

    // An active costbook with a price matrix and a labor table from a small written costbook.
    void UseActiveCostBook()
    {
        CTestCostbookWriter writer;
        writer.pages.push_back(MakeTestPage(1, 1));
        writer.labor = {{"CA", "Carpenter", 250000}, {"EL", "Electrician", 412345}};
        const std::string path = Path("book.cbk");
        ASSERT_TRUE(writer.Save(path));
        CTestCostbookDoc book;
        ASSERT_TRUE(book.OnOpenDocument(path, TRUE));
        ASSERT_TRUE(book.LoadLabor(m_labor));
        services.m_activeCostBook = {true, kMatrix, &m_labor};
    }

    LaborTable m_labor;

private:
    int m_opened = 0;
    CEstimateTextFormats* m_previousFormats = nullptr;
    AreaFactorClassResolver m_previousResolver = nullptr;
};

const std::string kFileLinePad(43, ' ');

TEST_F(TextFormatsTest, PlainReportStartsWithTitleFileLineAndHeadingOnce)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 10, 20, 5);
    doc->SetTitle("Job");
    const std::string text = Export(*doc, CEstimateDoc::KIND_TEXT, 1);
    const std::string comma = Export(*doc, CEstimateDoc::KIND_COMMA, 1);
    // The whole report, byte for byte.
    const char* data = std::getenv("TOLVANE_TEST_DATA");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(text, ReadText(std::string(data) + "/report_unit_costs.txt"));
    EXPECT_EQ(comma, ReadText(std::string(data) + "/report_unit_costs.csv"));
    const std::vector<std::string> lines = CrLfLines(text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(text.rfind("Construction Estimate With Unit Costs\r\n", 0), 0u);
    EXPECT_EQ(lines[1], "File Name:          Job" + kFileLinePad + "Page:   1");
    EXPECT_EQ(lines[1].size() + 2, 77u);
    EXPECT_NE(lines[2].find("Qty"), std::string::npos);
    // The heading is written in the header only.
    int headings = 0;
    for (const std::string& line : lines) headings += line.rfind("Qty ", 0) == 0;
    EXPECT_EQ(headings, 1);
    EXPECT_EQ(text.find('\x0C'), std::string::npos);

    // Without unit costs the title ends in a blank; a copy shows its decoration in full.
    doc->m_copy = true;
    doc->SetTitle("A long estimate name");
    const std::vector<std::string> copy = CrLfLines(Export(*doc, CEstimateDoc::KIND_TEXT, 0));
    EXPECT_EQ(copy[0], "Construction Estimate ");
    EXPECT_EQ(copy[1], "File Name: A long estimate name (Copy)" + kFileLinePad + "Page:   1");
}

namespace {

// The rows of a comma-separated file as Python's csv module reads them (each field, rows apart).
std::vector<std::vector<std::string>> RowsReadByPythonCsv(const std::string& path)
{
    const std::string script = "import csv,sys\n"
                               "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
                               "    for row in csv.reader(f):\n"
                               "        sys.stdout.buffer.write(('\\x1f'.join(row) + '\\x1e').encode('cp1252'))\n";
    std::vector<std::string> argv = {"python3", "-c", script, path};
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::vector<std::string>> rows;
    int fds[2];
    if (::pipe(fds) != 0) return rows;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; rc == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = -1;
    if (rc == 0) ::waitpid(pid, &status, 0);
    EXPECT_TRUE(rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 csv";
    size_t start = 0;
    for (size_t end; (end = out.find('\x1e', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> row;
        const std::string line = out.substr(start, end - start);
        size_t from = 0;
        for (size_t sep; (sep = line.find('\x1f', from)) != std::string::npos; from = sep + 1)
            row.push_back(line.substr(from, sep - from));
        row.push_back(line.substr(from));
        rows.push_back(row == std::vector<std::string>{""} ? std::vector<std::string>{} : row);
    }
    return rows;
}

} // namespace

// A spreadsheet reads back every description of the comma-separated report as typed: inch marks,
// quotes and commas included; every field is quoted, the rule and "--" too.
TEST_F(TextFormatsTest, CommaReportReadsBackInASpreadsheetAsTyped)
{
    auto doc = NewEstimate();
    const std::vector<std::string> descriptions = {
        "Strip topsoil, 6\" deep",
        "Pipe 3/4\" x 10' \"Type L\"",
        "\"Quoted\" at the start",
        "Trailing inch mark 12\"",
        "Plain text, with commas, no quotes",
    };
    for (const std::string& text : descriptions) {
        CParagraph* p = CreateParagraphObject(0);
        p->SetOwner(doc.get());
        p->SetText(text);
        doc->InsertParagraphBefore(doc->GetFirstPositionOfType(28), p);
        AddCostLine(*doc, 10, 20, 0, 0, 3); // no craft, no unit: "--" in both columns
    }
    doc->SetTitle("Job \"A\"");
    const std::string path = Path("report.csv");
    ASSERT_TRUE(ExportEstimateText(*doc, path, 0, CEstimateDoc::KIND_COMMA));
    const std::string raw = ReadText(path);
    const auto rows = RowsReadByPythonCsv(path);
    ASSERT_FALSE(rows.empty());

    EXPECT_EQ(rows[0], std::vector<std::string>{"Construction Estimate "});
    EXPECT_EQ(rows[1], std::vector<std::string>{"File Name: Job \"A\""});
    std::vector<std::string> texts;
    int costRows = 0;
    bool rule = false;
    for (const auto& row : rows) {
        if (row.size() == 1 && row[0] == std::string(74, '_')) {
            rule = true;
        } else if (row.size() == 1) {
            texts.push_back(row[0]);
        }
        if (row.size() == 8 && row[1] == "--" && row[3] == "--") {
            ++costRows;
            EXPECT_EQ(row[0], "3.00");
            EXPECT_EQ(row[4], "30.00");  // 3 x 10 material
            EXPECT_EQ(row[5], "60.00");  // 3 x 20 labor
            EXPECT_EQ(row[7], "90.00");
        }
    }
    EXPECT_TRUE(rule);
    EXPECT_EQ(costRows, 5);
    for (const std::string& text : descriptions)
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;

    // Every field of every line is quoted: no line starts or ends outside quotes, and no comma
    // stands outside them next to an unquoted field.
    for (const std::string& line : CrLfLines(raw)) {
        if (line.empty()) continue;
        EXPECT_EQ(line.front(), '"') << line;
        EXPECT_EQ(line.back(), '"') << line;
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
            } else if (!quoted) {
                EXPECT_EQ(line[i], ',') << line;
            }
        }
    }
}

TEST_F(TextFormatsTest, PlainReportRepeatsTheHeaderAfterAFormFeedEveryFiftyEightLines)
{
    auto doc = TextEstimate(100);
    const std::vector<std::string> lines = CrLfLines(Export(*doc, CEstimateDoc::KIND_TEXT));
    // Page 1: 5 header lines (title, file, the heading's text, rule and blank) and 53 body
    // lines; line 59 opens page 2.
    ASSERT_GT(lines.size(), 64u);
    EXPECT_EQ(lines[57], "Line 53");
    EXPECT_EQ(lines[58], "\x0C" "Construction Estimate ");
    EXPECT_EQ(lines[59], "File Name:          Job" + kFileLinePad + "Page:   2");
    EXPECT_EQ(lines[60], lines[2]);
    EXPECT_EQ(lines[63], "Line 54");

    // The comma form: the quoted header once, no form feed, every line quoted.
    const std::string comma = Export(*doc, CEstimateDoc::KIND_COMMA);
    const std::vector<std::string> commaLines = CrLfLines(comma);
    EXPECT_EQ(commaLines[0], "\"Construction Estimate \"");
    EXPECT_EQ(commaLines[1], "\"File Name: Job\"");
    EXPECT_EQ(commaLines[5], "\"Line 1\"");
    EXPECT_EQ(comma.find('\x0C'), std::string::npos);
    EXPECT_EQ(commaLines.size(), 105u);
    // The tab form likewise, unquoted.
    const std::vector<std::string> tabLines = CrLfLines(Export(*doc, CEstimateDoc::KIND_TAB));
    EXPECT_EQ(tabLines[1], "File Name: Job");
    EXPECT_EQ(tabLines.size(), 105u);
}

TEST_F(TextFormatsTest, PageEndsHiddenLinesAndMissingHeadings)
{
    struct Case {
        int bodyLines;
        size_t expectedLines;
        bool formFeed;
    } cases[] = {{53, 58, false}, {54, 64, true}, {1, 6, false}};
    for (const Case& c : cases) {
        auto doc = TextEstimate(c.bodyLines);
        const std::string text = Export(*doc, CEstimateDoc::KIND_TEXT);
        EXPECT_EQ(CrLfLines(text).size(), c.expectedLines) << c.bodyLines;
        EXPECT_EQ(text.find('\x0C') != std::string::npos, c.formFeed) << c.bodyLines;
        // Nothing follows the last body line.
        const std::string last = "Line " + std::to_string(c.bodyLines) + "\r\n";
        EXPECT_EQ(text.substr(text.size() - last.size()), last) << c.bodyLines;
    }

    auto doc = TextEstimate(3);
    POSITION pos = doc->GetHeadPosition();
    doc->GetNext(pos);
    doc->GetNext(pos);
    doc->GetAt(pos)->SetHidden(true); // "Line 2"
    std::string text = Export(*doc, CEstimateDoc::KIND_TAB);
    EXPECT_EQ(text.find("Line 2"), std::string::npos);
    EXPECT_NE(text.find("Line 3"), std::string::npos);

    // No column heading and no subheading: no header at all.
    doc->DeleteParagraphAt(doc->GetHeadPosition());
    text = Export(*doc, CEstimateDoc::KIND_TEXT);
    EXPECT_EQ(text, "Line 1\r\nLine 3\r\n");
}

TEST_F(TextFormatsTest, AFailedReportLeavesNoFileAndSaveAsReportsIt)
{
    auto doc = TextEstimate(2);
    const std::string target = Path("kept.txt");
    WriteFileBytes(target, {'o', 'l', 'd'});
    EXPECT_FALSE(ExportEstimateText(*doc, Path("missing/report.txt"), 0, CEstimateDoc::KIND_TEXT));
    EXPECT_FALSE(ExportEstimateText(*doc, target, 0, 11)); // no such kind
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));

    services.m_saveAsAnswers.push_back({Path("missing/report.csv"), 3});
    EXPECT_EQ(doc->SaveAs(), E_FAIL);
    // The file and the cause, not string 262's guess.
    EXPECT_EQ(CountPrompts(Path("missing/report.csv") +
                           "\nThe report could not be written: the folder it would be written in does not exist."),
              1);
    EXPECT_EQ(CountPrompts(LoadEstimateString(CEstimateDoc::IDS_EXPORT_FAILED)), 0);
    services.m_saveAsAnswers.push_back({target, 3});
    EXPECT_EQ(doc->SaveAs(), S_OK);
    EXPECT_EQ(ReadText(target).rfind("\"Construction Estimate", 0), 0u);
}

// ---- the line-numbered text ----

// A cost line payload of the fixed columns; rate is appended after "*" when given.
std::string CostPayload(const std::string& qty, const std::string& unit, const std::string& material,
                        const std::string& craft, const std::string& hours, const std::string& labor,
                        const std::string& equipment, const std::string& totalOnly, const std::string& tail = "")
{
    auto pad = [](std::string s, size_t width) {
        s.resize(width, ' ');
        return s;
    };
    return pad(qty, 6) + pad(unit, 9) + pad(material, 12) + "  " + pad(craft, 2) + " " + pad(hours, 4) +
           pad(labor, 12) + pad(equipment, 12) + pad(totalOnly, 12) + tail;
}

// A settings payload: overhead and profit (6 columns each), two unused columns, then hours,
// material, labor, equipment and total-only (7 columns each).
std::string SettingsPayload(const char* overhead, const char* profit, const char* hours, const char* material,
                            const char* labor, const char* equipment, const char* totalOnly)
{
    char text[64];
    std::snprintf(text, sizeof text, "%6s%6s  %7s%7s%7s%7s%7s", overhead, profit, hours, material, labor, equipment,
                  totalOnly);
    return text;
}

TEST(ImportLineTest, ClassifiesAndReadsCostLines)
{
    struct Case {
        std::string line;
        ImportLine::Kind kind;
    } cases[] = {
        {"0000001C", ImportLine::CostLine},   {"0000001Thello", ImportLine::TextLine},
        {"0000001S", ImportLine::Subtotal},   {"0000001G", ImportLine::Adjustments},
        {"0000001X", ImportLine::Invalid},    {"0000001c", ImportLine::Invalid},
        {"00000a1C", ImportLine::Invalid},    {"000001C", ImportLine::Invalid},
        {"0000001T\n", ImportLine::TextLine}, {"", ImportLine::Invalid},
    };
    for (const Case& c : cases) {
        ImportLine line(c.line);
        EXPECT_EQ(line.Classify(), c.kind != ImportLine::Invalid) << c.line;
        EXPECT_EQ(line.GetKind(), c.kind) << c.line;
    }

    struct Cost {
        std::string payload;
        bool ok;
        double rate;
    } costs[] = {
        {CostPayload("2", "EA", "10.00", "CA", "0.5", "25.00", "1.00", "36.00"), true, 50},
        {CostPayload("2", "EA", "10.00", "CA", "0.5", "25.00", "1.00", "36.00", "* 42.50"), true, 42.5},
        {CostPayload("2", "EA", "10.00", "CA", "0.5", "25.00", "1.00", "36.00", "*4x.500"), true, 50},
        {CostPayload("2", "EA", "10.00", "CA", "0", "25.00", "1.00", "36.00"), true, 0},
        {CostPayload("2", "SQ/FT", "10.00", "CA", "0.5", "25.00", "1.00", "36.00"), false, 0},
        {CostPayload("2", "EA", "1O.00", "CA", "0.5", "25.00", "1.00", "36.00"), false, 0},
        {CostPayload("2", "EA", "10.00", "CA", "0.5", "25.00", "1.00", "36.00").substr(0, 71), false, 0},
        {"", false, 0},
    };
    for (const Cost& c : costs) {
        ImportLine line("0000001C" + c.payload);
        ASSERT_TRUE(line.Classify());
        ParaParseStruct record;
        EXPECT_EQ(line.ReadCostLine(record), c.ok) << c.payload;
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(record.LaborRate, c.rate) << c.payload;
        EXPECT_DOUBLE_EQ(record.Qty, 2);
        EXPECT_DOUBLE_EQ(record.UnitMaterial, 10);
        EXPECT_EQ(record.Unit, "EA       ");
        EXPECT_EQ(record.CraftCode, "CA");
    }
    EXPECT_EQ(CostPayload("1", "", "", "", "", "", "", "").size(), 72u);

    std::string caption;
    ImportLine subtotal("0000002S**SUBTOTAL:  Roof  ");
    ASSERT_TRUE(subtotal.Classify());
    ASSERT_TRUE(subtotal.ReadSubtotal(caption));
    EXPECT_EQ(caption, "Roof");
    ImportLine notSubtotal("0000002SSubtotal Roof");
    ASSERT_TRUE(notSubtotal.Classify());
    EXPECT_FALSE(notSubtotal.ReadSubtotal(caption));

    // Seven distinct values land each in its own field; a bad character fails the line.
    ImportLine g("0000003G" + SettingsPayload("10.0", "5.5", "1.0", "2.0", "3.0", "4.0", "6.0"));
    ASSERT_TRUE(g.Classify());
    ImportLine::Percents p;
    ASSERT_TRUE(g.ReadAdjustments(p));
    EXPECT_EQ(std::vector<double>({p.overhead, p.profit, p.hours, p.material, p.labor, p.equipment, p.totalOnly}),
              std::vector<double>({10, 5.5, 1, 2, 3, 4, 6}));
    ImportLine shortG("0000003G" + SettingsPayload("10.0", "5.5", "1.0", "2.0", "3.0", "4.0", "6.0").substr(0, 48));
    ASSERT_TRUE(shortG.Classify());
    EXPECT_FALSE(shortG.ReadAdjustments(p));

    double value = -1;
    EXPECT_TRUE(ImportLine::ReadNumberField("  -1.5 ", 0, 6, value));
    EXPECT_DOUBLE_EQ(value, -1.5);
    EXPECT_TRUE(ImportLine::ReadNumberField("      ", 0, 5, value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(ImportLine::ReadNumberField("1,5", 0, 2, value));
    EXPECT_FALSE(ImportLine::ReadNumberField("12", 0, 5, value));
}

TEST_F(TextFormatsTest, LineNumberedTextImportsAndRefusesWhatItCannotRead)
{
    const std::string text = "0000001TFoundation work\r\n"
                             "0000002C" +
                             CostPayload("3", "CY", "100.00", "CA", "2", "50.00", "0", "150.00") +
                             "\n"
                             "0000003S**Subtotal: Foundation\n"
                             "0000004G" + SettingsPayload("8.0", "12.0", "1.0", "2.0", "3.0", "4.0", "5.0") + "\n";
    auto doc = std::make_unique<CEstimateDoc>();
    ASSERT_TRUE(Open(*doc, text));
    const auto sequence = Sequence(*doc);
    ASSERT_EQ(sequence.size(), 4u);
    EXPECT_EQ(sequence[0].first, 2);
    EXPECT_EQ(sequence[1], std::make_pair(0, std::string("Foundation work")));
    EXPECT_EQ(sequence[2].first, 26);
    EXPECT_EQ(sequence[3], std::make_pair(22, std::string("Foundation")));
    POSITION pos = doc->GetFirstPositionOfType(26);
    const ParaParseStruct& costs = *doc->GetAt(pos)->GetCostRecord();
    EXPECT_DOUBLE_EQ(costs.Qty, 3);
    EXPECT_DOUBLE_EQ(costs.UnitMaterial, 100);
    EXPECT_DOUBLE_EQ(costs.LaborRate, 25);
    EXPECT_DOUBLE_EQ(doc->m_markups.m_overhead, 8);
    EXPECT_DOUBLE_EQ(doc->m_markups.m_profit, 12);
    double e, l, h, m, t;
    doc->m_columnAdjustments.GetRoundedPercents(e, l, h, m, t);
    EXPECT_EQ(std::vector<double>({h, m, l, e, t}), std::vector<double>({1, 2, 3, 4, 5}));
    EXPECT_TRUE(doc->m_archiveHeader.IsValid());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_NE(doc->GetFirstPositionOfType(28), nullptr); // the totals section

    // Each of these fails the whole import (reported once as a load failure).
    const std::string refused[] = {
        "0000004G" + SettingsPayload("8", "12", "1", "2", "3", "4", "5") + "\n", // only settings
        "0000001TFine\n0000002tlower case\n",
        "0000001TFine\n0000002S Subtotal\n",
        "",
    };
    for (const std::string& bytes : refused) {
        prompts.Clear();
        auto refusedDoc = std::make_unique<CEstimateDoc>();
        EXPECT_FALSE(Open(*refusedDoc, bytes)) << bytes.substr(0, 40);
        // Not a table, so no question about prices: only the failure.
        ASSERT_EQ(prompts.Asked().size(), 1u) << bytes.substr(0, 40);
        EXPECT_NE(prompts.Asked()[0].text.find(LoadEstimateString(CEstimateDoc::IDS_ESTIMATE_DAMAGED)),
                  std::string::npos);
    }
    // The longest line accepted: 4095 characters.
    auto longest = std::make_unique<CEstimateDoc>();
    ASSERT_TRUE(Open(*longest, "0000001T" + std::string(4087, 'x') + "\n"));
    EXPECT_EQ(Sequence(*longest)[1].second.size(), 4087u);

    // The thrown cause, called directly.
    CMemFile file(reinterpret_cast<const uint8_t*>("0000004G"), 8);
    auto direct = std::make_unique<CEstimateDoc>();
    try {
        ImportTextEstimate(*direct, file);
        ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
    }
}

// With no costbook active, a line-numbered estimate is not a table: nobody is asked about prices,
// and a No the user would give to that question cannot abandon it.
TEST_F(TextFormatsTest, AnOldEstimateOpensWithNoCostbookAndNoQuestion)
{
    prompts.Answer(platform::ui::IDNO);
    auto doc = std::make_unique<CEstimateDoc>();
    ASSERT_TRUE(Open(*doc, "0000001TFoundation work\n0000002C" +
                               CostPayload("3", "CY", "100.00", "CA", "2", "50.00", "0", "150.00") + "\n"));
    EXPECT_TRUE(prompts.Asked().empty());
    EXPECT_EQ(Sequence(*doc).size(), 3u);
}

// Both imports take lines of up to 4,095 characters and refuse a longer one, naming it, with one
// message; a table is refused before its question about prices.
TEST_F(TextFormatsTest, ALineLongerThanAnEstimateLineIsRefusedNamingIt)
{
    const std::string header =
        "LINETYPE\tCES DESCRIPTION\tCES QUANTITY\tSkuKey\tSku\tCES MANHOURS\tCES CREW CODE\tCES UNITS\r\n";
    const struct {
        const char* name;
        std::string bytes;
        size_t refusedLine; // 0: opens
    } cases[] = {
        {"numbered, 4,095 with CR LF", "0000001T" + std::string(4087, 'x') + "\r\n", 0},
        {"numbered, 4,096", "0000001TFine\n0000002T" + std::string(4088, 'x') + "\n", 2},
        {"numbered, 2 MB, last line without a line feed", "0000001TFine\n0000002T" + std::string(2 << 20, 'x'), 2},
        {"table, 4,095", header + "DROPHEADING\tS\r\nTEXT\t" + std::string(4090, 'x') + "\r\n", 0},
        {"table, 4,096", header + "DROPHEADING\tS\r\nTEXT\t" + std::string(4091, 'x') + "\r\n", 3},
        {"table, one 8 MB row", header + "TEXT\tA\r\nTEXT\t" + std::string(8 << 20, 'x') + "\r\nTEXT\tB\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Clear();
        prompts.Answer(platform::ui::IDYES); // to the prices question of a table that opens
        auto doc = std::make_unique<CEstimateDoc>();
        const bool opened = Open(*doc, c.bytes);
        EXPECT_EQ(opened, c.refusedLine == 0);
        if (opened) continue;
        ASSERT_EQ(prompts.Asked().size(), 1u);
        const std::string& text = prompts.Asked()[0].text;
        EXPECT_NE(text.find("Line " + std::to_string(c.refusedLine) + " of "), std::string::npos) << text;
        EXPECT_NE(text.find(".txt"), std::string::npos) << text;
        EXPECT_NE(text.find("4095"), std::string::npos) << text;
        EXPECT_EQ(doc->GetHeadParagraph(), nullptr);
    }
}

// ---- the tab-separated table ----

const char kHeader[] = "LINETYPE\tCES DESCRIPTION\tCES QUANTITY\tSkuKey\tSku\tCES MANHOURS\tCES CREW CODE\tCES UNITS\r\n";
const std::string kSep(75, '=');

TEST_F(TextFormatsTest, TableGivesTheSectionsInTheirOrder)
{
    UseActiveCostBook();
    auto doc = std::make_unique<CEstimateDoc>();
    ASSERT_TRUE(Open(*doc, std::string(kHeader) +
                               "HEADING\tWalls\r\n"
                               "TEXT\t Note \r\n"
                               "DROPHEADING\tFraming\r\n"
                               "COSTLINE\tStuds\t10\t12-34-12345\t12345\t5\tCA\tEA\r\n"
                               "COSTLINE\tNails\t0\tA(B)\t\t3\tEL\tLB\r\n"));
    using P = std::pair<int, std::string>;
    EXPECT_EQ(Sequence(*doc), (std::vector<P>{{2, LoadEstimateString(CEstimateDoc::IDS_COLUMN_HEADING)},
                                              {0, kSep},
                                              {0, "Walls"},
                                              {0, kSep},
                                              {0, "Note"},
                                              {0, kSep},
                                              {0, "Framing"},
                                              {0, kSep},
                                              {0, "Studs SKU 12345"},
                                              {26, ""},
                                              {0, "Nails"},
                                              {26, ""},
                                              {0, ""},
                                              {22, "Framing"}}));
    EXPECT_TRUE(prompts.Asked().empty());
    POSITION pos = doc->GetFirstPositionOfType(26);
    const CParagraph* studs = doc->GetNext(pos);
    const ParaParseStruct& record = *studs->GetCostRecord();
    EXPECT_DOUBLE_EQ(record.Qty, 10);
    EXPECT_DOUBLE_EQ(record.UnitHours, 0.5);
    EXPECT_DOUBLE_EQ(record.LaborRate, 25);
    EXPECT_DOUBLE_EQ(record.UnitLabor, 12.5);
    ASSERT_NE(studs->GetAttributes(), nullptr);
    EXPECT_EQ(studs->GetAttributes()->GetMatrixId(), kMatrix);
    EXPECT_NE(studs->GetAttributes()->Format().find("12-34-12345"), std::string::npos);

    // Quantity 0: no hours per unit rather than a figure that is not finite; a SKU key with a
    // bracket stays out of the attributes, the line and its matrix id stay.
    const CParagraph* nails = nullptr;
    while (pos && !nails) {
        const CParagraph* p = doc->GetNext(pos);
        if (p->GetType() == 26) nails = p;
    }
    ASSERT_NE(nails, nullptr);
    EXPECT_EQ(nails->GetCostRecord()->UnitHours, 0.0);
    EXPECT_TRUE(std::isfinite(doc->m_costTotal.TotalTotalOnly));
    EXPECT_DOUBLE_EQ(nails->GetCostRecord()->LaborRate, 41.23); // 41.2345, kept to 2 places
    ASSERT_NE(nails->GetAttributes(), nullptr);
    EXPECT_EQ(nails->GetAttributes()->GetMatrixId(), kMatrix);
    EXPECT_EQ(nails->GetAttributes()->Format().find("A(B"), std::string::npos);
}

TEST_F(TextFormatsTest, TableRowRules)
{
    UseActiveCostBook();
    struct Case {
        const char* rows;
        std::vector<std::string> texts; // the text lines after the column heading
    } cases[] = {
        // A COSTLINE before any DROPHEADING is ignored but closes the heading: no separator.
        {"HEADING\tA\r\nCOSTLINE\tx\t1\t\t\r\nTEXT\tB\r\n", {kSep, "A", "B"}},
        // Two headings in a row: one separator before the first.
        {"HEADING\tA\r\nHEADING\tB\r\nTEXT\tC\r\n", {kSep, "A", "B", kSep, "C"}},
        // Kinds in any case; one with a blank inside is skipped and keeps the heading open.
        {"text\tA\r\nHEADING\tB\r\nCOST LINE\tx\t1\t\t\r\nspace\tC\r\n", {"A", kSep, "B", kSep, ""}},
    };
    for (const Case& c : cases) {
        auto doc = std::make_unique<CEstimateDoc>();
        ASSERT_TRUE(Open(*doc, std::string(kHeader) + c.rows)) << c.rows;
        std::vector<std::string> texts;
        for (const auto& [type, text] : Sequence(*doc))
            if (type == 0) texts.push_back(text);
        EXPECT_EQ(texts, c.texts) << c.rows;
    }
    // Lower-case "costline" is a cost row.
    auto doc = std::make_unique<CEstimateDoc>();
    ASSERT_TRUE(Open(*doc, std::string(kHeader) + "DROPHEADING\tS\r\ncostline\tx\t1\t\t\r\n"));
    EXPECT_EQ(Sequence(*doc)[5].first, 26);
}

TEST_F(TextFormatsTest, TableRefusalsAndTheNoPricesQuestion)
{
    // No "Sku" column: not a table, and not numbered text either; one load-failure report and
    // no question about prices.
    auto doc = std::make_unique<CEstimateDoc>();
    EXPECT_FALSE(Open(*doc, "LINETYPE\tCES DESCRIPTION\tCES QUANTITY\tSkuKey\r\nTEXT\tA\t\t\r\n"));
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_NE(prompts.Asked()[0].text.find(LoadEstimateString(CEstimateDoc::IDS_ESTIMATE_DAMAGED)), std::string::npos);

    // No to the question: the open fails without a further message.
    prompts.Clear();
    prompts.Answer(platform::ui::IDNO);
    auto refused = std::make_unique<CEstimateDoc>();
    EXPECT_FALSE(Open(*refused, std::string(kHeader) + "TEXT\tA\r\n"));
    EXPECT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(Sequence(*refused).size(), 0u);

    // Matrix clients that cannot be collected: said, and the import goes on.
    UseActiveCostBook();
    services.m_collectMatricesSucceeds = false;
    prompts.Clear();
    auto noCosts = std::make_unique<CEstimateDoc>();
    EXPECT_TRUE(Open(*noCosts, std::string(kHeader) + "TEXT\tA\r\n"));
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Could not load costs.");
}

} // namespace

// ---- limits of a load ----

namespace {

// An estimate that counts its recalculations.
class CountingEstimate : public CEstimateDoc {
public:
    BOOL Recalculate(int hint) override
    {
        ++recalculations;
        return CEstimateDoc::Recalculate(hint);
    }
    int recalculations = 0;
};

// Line-numbered text: a heading text line, then count cost lines.
std::string NumberedCostLines(int count)
{
    std::string text = "0000001TThe work\n";
    char number[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%07dC", i + 2);
        text += number + CostPayload(std::to_string(1 + i % 7), "EA", "10.00", "CA", "0.5", "25.00", "1.00", "") + "\n";
    }
    return text;
}

std::string NumberedTextLines(int count)
{
    std::string text;
    char number[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%07dT", i + 1);
        text += number + std::string("line\n");
    }
    return text;
}

} // namespace

// Every imported line used to recalculate the whole estimate: the time of a load grew with the
// square of its lines. A load now recalculates once, whatever its length.
TEST_F(TextFormatsTest, AnOlderTextEstimateRecalculatesOncePerLoad)
{
    for (int lines : {1, 50, 2000}) {
        SCOPED_TRACE(lines);
        auto doc = std::make_unique<CountingEstimate>();
        ASSERT_TRUE(Open(*doc, NumberedCostLines(lines)));
        EXPECT_EQ(doc->recalculations, 1);
        int costLines = 0;
        for (POSITION pos = doc->GetHeadPosition(); pos;) costLines += doc->GetNext(pos)->GetType() == 26;
        EXPECT_EQ(costLines, lines);
        EXPECT_FALSE(doc->IsModified());
    }
    // That one recalculation gave the final figures: another changes nothing.
    auto doc = std::make_unique<CEstimateDoc>();
    ASSERT_TRUE(Open(*doc, NumberedCostLines(2000)));
    const double material = doc->GetTotals(0).TotalMaterial;
    EXPECT_GT(material, 0);
    doc->Recalculate(0);
    EXPECT_DOUBLE_EQ(doc->GetTotals(0).TotalMaterial, material);
}

// The file counts an estimate's paragraphs in 16 bits: a load that would pass that is refused
// with the estimate's own message, and an estimate at the limit refuses every edit that would
// add a paragraph, keeping what is there, and still saves.
TEST_F(TextFormatsTest, AnEstimateRefusesToGrowPastWhatItsFileCanCount)
{
    const std::string fullText = LoadEstimateString(CEstimateDoc::IDS_ESTIMATE_FULL);
    const int most = static_cast<int>(CEstimateDoc::kMaxFileParagraphs - CEstimateDoc::kTotalsSectionParagraphs) - 1;

    auto tooMany = std::make_unique<CEstimateDoc>();
    EXPECT_FALSE(Open(*tooMany, NumberedTextLines(most + 1)));
    EXPECT_EQ(CountPrompts(fullText), 1);
    EXPECT_EQ(CountPrompts(LoadEstimateString(CEstimateDoc::IDS_ESTIMATE_DAMAGED)), 0);

    prompts.Clear();
    auto full = std::make_unique<CEstimateDoc>();
    ASSERT_TRUE(Open(*full, NumberedTextLines(most)));
    ASSERT_EQ(full->GetParagraphs().GetCount(), static_cast<int>(CEstimateDoc::kMaxFileParagraphs));
    POSITION line = full->GetHeadPosition();
    full->GetNext(line);
    ASSERT_EQ(full->GetAt(line)->GetText(), "line");
    EXPECT_FALSE(full->SplitParagraphAt(line, 0, 0, 2)); // Enter in the middle of the line
    EXPECT_EQ(full->GetAt(line)->GetText(), "line");
    EXPECT_EQ(full->InsertParagraphAfter(line, CreateParagraphObject(0)), nullptr);
    CParagraph* kept = CreateParagraphObject(0);
    EXPECT_FALSE(full->AppendParagraph(kept)); // silent: the caller says why
    delete kept;
    EXPECT_EQ(CountPrompts(fullText), 2);
    EXPECT_EQ(full->GetParagraphs().GetCount(), static_cast<int>(CEstimateDoc::kMaxFileParagraphs));

    const std::string path = Path("full.est");
    ASSERT_TRUE(full->DoSave(path));
    CEstimateDoc again;
    ASSERT_TRUE(again.OnOpenDocument(path));
    EXPECT_EQ(again.GetParagraphs().GetCount(), static_cast<int>(CEstimateDoc::kMaxFileParagraphs));
}
