// One estimate through every output: the IIF file, the qbXML transfer to the request-processor
// service, the report's pages as the preview draws them, and the printed report as PDF (iiftool,
// read back with pdftotext). Each output is read by its own reader here, never by the code that
// wrote it, and checked against the estimate: amounts to the cent, subtotals against the lines
// above them, texts character for character.
#include "EstReaderTestSupport.h"

#include "cmake/TestEnv.h"
#include "jobcost/qbxmlkit/ErrorNumbers.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/reportctl/ReportPainterWx.h"
#include "jobcost/reportctl/ctlReport.h"
#include "platform/base/base.h"
#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/testsupport/RunningService.h"
#include "platform/ui/ui.h"

#include <cstdio>
#include <optional>
#include <regex>
#include <tuple>

using namespace estreader;
using namespace estreadertest;
using platform::com::ComPtr;

namespace {

// --- Amounts -------------------------------------------------------------------------------------

// A printed amount ("-1,234.50", ".50", "12") as cents; nothing when the text is no amount.
std::optional<int64_t> CentsOf(std::string text)
{
    std::string digits;
    bool negative = false, point = false;
    int after = 0;
    for (char c : text) {
        if (c == ',') continue;
        if (c == '-' && digits.empty() && !negative) {
            negative = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits += c;
            if (point) ++after;
        } else {
            return std::nullopt;
        }
    }
    if (digits.empty() || after > 2) return std::nullopt;
    for (; after < 2; ++after) digits += '0';
    int64_t cents = std::stoll(digits);
    return negative ? -cents : cents;
}

// unitCost (up to four decimals) times quantity (up to three) in cents, halves away from zero.
int64_t ExpectedCents(const std::string& unitCost, const std::string& quantity)
{
    auto scaled = [](const std::string& text, int places) {
        __int128 value = 0;
        int after = -1;
        for (char c : text) {
            if (c == '.') after = 0;
            if (c < '0' || c > '9') continue;
            value = value * 10 + (c - '0');
            if (after >= 0) ++after;
        }
        for (int k = std::max(after, 0); k < places; ++k) value *= 10;
        return value;
    };
    __int128 product = scaled(unitCost, 4) * scaled(quantity, 3); // 10^-7
    return static_cast<int64_t>((product + 50000) / 100000);
}

std::string Money(int64_t cents)
{
    char text[40];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(std::llabs(cents) / 100),
                  static_cast<long long>(std::llabs(cents) % 100));
    return text;
}

// A row of an output: its text, its amount, whether it is a subtotal.
struct Row {
    std::string text;
    std::optional<int64_t> amount;
    bool subtotal = false;
};

// Every subtotal is the sum of the amounts printed above it: a group's since the last subtotal, the
// project's ("Project Subtotal", "Project Total") of every line so far. Returns the mismatches.
std::vector<std::string> SubtotalMismatches(const std::vector<Row>& rows, std::optional<int64_t> total)
{
    std::vector<std::string> wrong;
    int64_t sinceLast = 0, all = 0;
    for (const Row& row : rows) {
        if (!row.amount) continue;
        if (!row.subtotal) {
            sinceLast += *row.amount;
            all += *row.amount;
            continue;
        }
        bool project = row.text.find("Project Subtotal") != std::string::npos ||
                       row.text.find("Project Total") != std::string::npos;
        int64_t want = project ? all : sinceLast;
        if (*row.amount != want) wrong.push_back(row.text + " shows " + Money(*row.amount) + ", its lines add to " + Money(want));
        sinceLast = 0;
    }
    if (total && *total != all) wrong.push_back("Total shows " + Money(*total) + ", the lines add to " + Money(all));
    return wrong;
}

// A printed number of any places (a quantity, a rate or an amount).
bool IsNumber(const std::string& word)
{
    bool digit = false;
    for (size_t k = 0; k < word.size(); ++k) {
        char c = word[k];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != ',' && c != '.' && !(c == '-' && k == 0))
            return false;
    }
    return digit;
}

// The amounts of the rows that are lines (not subtotals), in order.
std::vector<int64_t> LineAmounts(const std::vector<Row>& rows)
{
    std::vector<int64_t> amounts;
    for (const Row& row : rows)
        if (row.amount && !row.subtotal) amounts.push_back(*row.amount);
    return amounts;
}

// --- Texts ---------------------------------------------------------------------------------------

std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = text.find(separator, at)) != std::string::npos; at = next + separator.size())
        parts.push_back(text.substr(at, next - at));
    parts.push_back(text.substr(at));
    return parts;
}

// Text without blanks, tabs and line ends (wrapping moves them; the characters must all be there).
std::string Unspaced(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text of an XML element's content as UTF-8: the five entities and decimal references decoded
// by what XML says they are (a reference names a Unicode code point).
std::string XmlText(const std::string& xml)
{
    std::string out;
    for (size_t i = 0; i < xml.size();) {
        if (xml[i] != '&') {
            AppendUtf8(out, static_cast<unsigned char>(xml[i++]));
            continue;
        }
        size_t end = xml.find(';', i);
        std::string entity = xml.substr(i + 1, end - i - 1);
        static const std::pair<const char*, char> kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool named = false;
        for (auto [name, c] : kNamed)
            if (entity == name) out += c, named = true;
        if (!named) AppendUtf8(out, static_cast<uint32_t>(std::stoul(entity.substr(1))));
        i = end + 1;
    }
    return out;
}

// The Windows-1252 text as UTF-8, without the five bytes the code page leaves unassigned.
std::string Utf8Of(const std::string& ansi)
{
    std::string kept;
    for (char c : ansi) {
        auto b = static_cast<unsigned char>(c);
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) kept += c;
    }
    return platform::Cp1252ToUtf8(kept);
}

// What the IIF rules make of a text in every output: a tab is a blank, a double quote " in.".
std::string AsWritten(std::string text)
{
    std::string out;
    for (char c : text) out += c == '\t' ? std::string(" ") : c == '"' ? std::string(" in.") : std::string(1, c);
    return out;
}

std::string Capture(const std::string& command)
{
    std::string out;
    if (std::FILE* in = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
        ::pclose(in);
    }
    return out;
}

// --- Estimates -----------------------------------------------------------------------------------

struct CostLine {
    std::string unitCost, quantity;
};

struct Estimate {
    const char* what;
    std::vector<std::string> notes;    // the text paragraphs before the first cost line
    std::vector<CostLine> phase1, phase2;
    bool sendable = true;              // within qbXML's limits
};

std::string Ecst(const CostLine& line)
{
    return "ECST|0|EA|CA|0|EA|" + line.unitCost + "|0|0|" + line.unitCost + "|" + line.quantity +
           "|CA|0|EA|0|0|0|0|Item|";
}

std::string JobCostTextOf(const Estimate& e)
{
    std::vector<std::string> lines{kKeyLine, "ADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|", "MARKUPS|OVERHEAD|0|PROFIT|0|",
                                   "TAXES|CONTRACT|0|MAT|0|LAB|0|EQP|0|SUB|0|"};
    for (const std::string& note : e.notes) lines.push_back("TXT|" + note + "|");
    for (const CostLine& line : e.phase1) lines.push_back(Ecst(line));
    lines.push_back("SMKR" + std::string(18, '|') + "Phase one|");
    lines.push_back("TXT|Second phase|");
    for (const CostLine& line : e.phase2) lines.push_back(Ecst(line));
    lines.push_back("SMKR" + std::string(18, '|') + "Phase two|");
    lines.push_back("ELST|");
    return JobCostText(lines);
}

// The notes as the estimate reader joins consecutive text paragraphs into one description.
std::string JoinedNotes(const std::vector<std::string>& notes)
{
    std::string joined;
    for (std::string note : notes) {
        note = AsWritten(note);
        while (!note.empty() && note.back() == ' ') note.pop_back();
        while (!note.empty() && note.front() == ' ') note.erase(0, 1);
        if (joined.empty())
            joined = note;
        else if (joined.back() == '.' || joined.back() == ',')
            joined += " " + note;
        else
            joined += ". " + note;
    }
    return joined;
}

std::vector<Estimate> Estimates()
{
    std::vector<std::string> longNote;
    for (int k = 0; k < 40; ++k)
        longNote.push_back("Scope line " + std::string(1, static_cast<char>('A' + k % 26)) +
                           ": remove the existing finishes, haul the debris away, patch and prime every wall "
                           "surface before the new work goes in");
    std::string every;
    for (int b = 0x80; b <= 0xFF; ++b) every += static_cast<char>(b);
    return {
        {"a note of forty lines", longNote, {{"12.5000", "4"}, {"3.1000", "7"}}, {{"45.0000", "2"}}},
        {"a total above 100,000,000.00", {"Tower foundation"}, {{"1250000.0000", "100"}}, {{"10.0000", "1"}}, false},
        {"odd characters",
         {"Smith & Sons <fence> 'B' 2\" pipe\there", "Caf\xE9 na\xEFve r\xE9sum\xE9 \x80 \x93quoted\x94 \x96 dash \x85 \x99",
          "Every high byte " + every + " end"},
         {{"7.2500", "3"}},
         {{"1.0000", "1"}}},
        {"awkward rounding",
         {"Rounding"},
         {{"0.3350", "3"}, {"129.4300", "199.5"}, {"2.6750", "1"}, {"0.1250", "0.1"}},
         {{"0.0050", "1"}, {"33.3333", "3"}, {"1.1150", "2.001"}}},
    };
}

// The report's pages as the preview keeps them.
class PageKeeper : public reportctl::ReportViewer {
public:
    void ShowViewer(bool) override {}
    bool IsViewerShown() const override { return false; }
    int32_t Zoom() const override { return 100; }
    void SetZoom(int32_t) override {}
    void SetPages(std::vector<reportctl::ReportPage>, const reportctl::PageSetup&) override {}
    void Print(bool) override {}
    void Focus() override {}
    reportctl::ReportMetrics& Metrics() override { return m_metrics; }
    void StartTimer(int, std::function<void()>) override {}

private:
    reportctl::FixedReportMetrics m_metrics;
};

void DefaultAccountNames(QLTConverter& c)
{
    c.QBMaterialIncome(""), c.QBLaborIncome(""), c.QBEquipmentIncome(""), c.QBSubcontractIncome("");
    c.QBMaterialExpense(""), c.QBLaborExpense(""), c.QBEquipmentExpense(""), c.QBSubcontractExpense("");
    c.QBOverhead(""), c.QBContingency(""), c.QBProfit("");
    c.TaxAccountMaterial(""), c.TaxAccountLabor(""), c.TaxAccountEquipment(""), c.TaxAccountSubcontract("");
    c.TaxAccountContract("");
}

class EveryOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Register(TestEnv("FAKE_CONVERTER")), 0);
        ASSERT_EQ(Register(TestEnv("ESTREADER_LIBRARY")), 0);
        ASSERT_EQ(Register(TestEnv("QBXMLRP_LIBRARY")), 0);
        ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);
        service.MakeCompany(service.company);
        ASSERT_TRUE(service.Start());
        qbxmlkit::SetClock([] { return qbxmlkit::DateTime{2024, 3, 5, 12, 0, 0}; });
    }
    void TearDown() override
    {
        qbxmlkit::SetClock({});
        service.Stop();
        ::unsetenv("TOLVANE_QBXMLRP_SOCKET");
    }

    TempRegistry m_registry;
    TempFolder m_folder;
    qbxmlrptest::RunningService service{TestEnv("QBXMLRPD")};
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptService{prompt};
};

} // namespace

TEST_F(EveryOutput, EveryAmountEveryCharacterAndEverySubtotalInEveryOutput)
{
    int number = 100;
    for (const Estimate& e : Estimates()) {
        SCOPED_TRACE(e.what);
        ++number;
        const std::string path = m_folder / ("estimate" + std::to_string(number) + ".est");
        WriteFile(path, JobCostTextOf(e));
        std::vector<int64_t> expected;
        for (const auto* phase : {&e.phase1, &e.phase2})
            for (const CostLine& line : *phase) expected.push_back(ExpectedCents(line.unitCost, line.quantity));
        int64_t expectedTotal = 0;
        for (int64_t cents : expected) expectedTotal += cents;
        const std::string note = JoinedNotes(e.notes);

        auto converter = NewQLTConverter();
        converter->QltPath(m_folder.path.string());
        converter->EstFilename(path);
        DefaultAccountNames(*converter.Get());
        converter->FirstName("Zo\xEB");
        converter->LastName("O'Brien & <Sons>");
        converter->JobName("Caf\xE9 | \"x\" " + std::to_string(number));
        converter->EstimateNumber(number);
        converter->IsEstimate(true);

        // IIF: written whatever qbXML could take; SPL rows as rows, negated to sales amounts.
        std::string iif;
        ASSERT_EQ(RaisedBy([&] { iif = converter->IifFileContents(); }).number, 0);
        std::vector<Row> iifRows;
        std::optional<int64_t> trns;
        for (const std::string& line : Split(iif, "\r\n")) {
            std::vector<std::string> f = Split(line, "\t");
            if (f[0] == "TRNS") trns = CentsOf(f[7]); // the debit: the sales total
            if (f[0] != "SPL" || f.size() < 12) continue;
            Row row{f[9], std::nullopt, f[11].empty() && !f[7].empty()};
            if (!f[7].empty()) row.amount = -*CentsOf(f[7]);
            iifRows.push_back(row);
        }
        EXPECT_EQ(LineAmounts(iifRows), expected) << "IIF line amounts";
        EXPECT_EQ(trns, expectedTotal) << "IIF transaction";
        EXPECT_EQ(SubtotalMismatches(iifRows, trns), std::vector<std::string>{}) << "IIF subtotals";
        bool noteInIif = std::any_of(iifRows.begin(), iifRows.end(), [&](const Row& r) { return r.text == note; });
        EXPECT_TRUE(noteInIif) << "the note as one IIF comment row";

        // The preview: the report's pages as the report engine lays them out.
        PageKeeper keeper;
        reportctl::ctlReport control(keeper);
        control.SetReportDate([] { return std::string("3/5/2024"); });
        control.Initialize(std::make_shared<reportctl::EstReaderReportConverter>(converter.Get()), "QBReport");
        control.PrinterDocumentTitle("Estimate");
        control.IsEstimate(true);
        control.PreviewHasChanged();
        control.DisplayReportPreview();
        std::vector<Row> previewRows;
        std::optional<int64_t> previewTotal;
        std::string previewText;
        for (const reportctl::ReportPage& page : control.Pages()) {
            auto descriptions = page.Find("txtDescription"), quantities = page.Find("txtQuantity"),
                 amounts = page.Find("txtAmount");
            for (size_t k = 0; k < descriptions.size(); ++k) {
                std::string text;
                for (const std::string& part : descriptions[k]->lines) text += part;
                previewText += text + "\n";
                Row row{text, std::nullopt, quantities[k]->lines.empty()};
                if (!amounts[k]->lines.empty()) row.amount = CentsOf(amounts[k]->lines[0]);
                previewRows.push_back(row);
            }
            for (const auto* box : page.Find("txtTotal"))
                if (!box->lines.empty()) previewTotal = CentsOf(box->lines[0]);
        }
        EXPECT_EQ(LineAmounts(previewRows), expected) << "preview line amounts";
        EXPECT_EQ(previewTotal, expectedTotal) << "preview total";
        EXPECT_EQ(SubtotalMismatches(previewRows, previewTotal), std::vector<std::string>{}) << "preview subtotals";
        EXPECT_NE(Unspaced(previewText).find(Unspaced(note)), std::string::npos) << "the note in the preview";

        // The printed report, as PDF read back by pdftotext.
        const std::string pdf = m_folder / ("estimate" + std::to_string(number) + ".pdf");
        ASSERT_EQ(RunProgram({TestEnv("IIFTOOL"), "pdf", path, pdf, "--date", "2024-03-05"}), 0);
        std::string printed = Capture("pdftotext -layout '" + pdf + "' -");
        std::vector<Row> printedRows;
        std::optional<int64_t> printedTotal;
        bool inTable = false;
        std::string tableText; // the table's lines only: a row that runs over pages is joined again
        for (const std::string& line : Split(printed, "\n")) {
            std::vector<std::string> words;
            for (const std::string& w : Split(line, " "))
                if (!w.empty()) words.push_back(w);
            if (words.size() >= 4 && words[0] == "Description" && words.back() == "Amount") {
                inTable = true;
                continue;
            }
            if (!inTable || words.empty()) continue;
            if (words[0] == "Page") {
                inTable = false;
                continue;
            }
            tableText += line + "\n";
            if (words[0] == "Total" && words.size() == 2) {
                printedTotal = CentsOf(words[1]);
                continue;
            }
            size_t numbers = 0;
            while (numbers < words.size() && IsNumber(words[words.size() - 1 - numbers])) ++numbers;
            if (numbers == 0 || numbers == words.size()) continue;
            printedRows.push_back({line, CentsOf(words.back()), numbers == 1});
        }
        EXPECT_EQ(LineAmounts(printedRows), expected) << "printed line amounts\n" << printed;
        EXPECT_EQ(printedTotal, expectedTotal) << "printed total";
        EXPECT_EQ(SubtotalMismatches(printedRows, printedTotal), std::vector<std::string>{}) << "printed subtotals";
        std::string printedNote = Utf8Of(note);
        for (const char* invisible : {"\xC2\xA0", "\xC2\xAD"}) // no-break space and soft hyphen print as blanks
            for (size_t at; (at = printedNote.find(invisible)) != std::string::npos;) printedNote.erase(at, 2);
        std::string printedText = tableText;
        for (const char* invisible : {"\xC2\xA0", "\xC2\xAD"})
            for (size_t at; (at = printedText.find(invisible)) != std::string::npos;) printedText.erase(at, 2);
        EXPECT_NE(Unspaced(printedText).find(Unspaced(printedNote)), std::string::npos)
            << "the note in the PDF\n" << Unspaced(printedNote) << "\n" << Unspaced(printedText);

        // qbXML: sent to the service, or refused before anything is sent when qbXML cannot carry it.
        converter->QbXmlExists(true);
        converter->CoFilePath(service.company);
        const size_t journalBefore = platform::qbxmlrp::CompanyFile::Open(service.company)->JournalRows().size();
        bool sent = false;
        Raised raised = RaisedBy([&] { sent = converter->SendQbXml(); });
        auto stored = platform::qbxmlrp::CompanyFile::Open(service.company)->FindTxns("Estimate", std::to_string(number));
        if (!e.sendable) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(raised.number, qbxmlkit::CANT_ADD_TO_QB_ESTIMATE);
            EXPECT_NE(raised.description.find("\"Material, per EA\""), std::string::npos) << raised.description;
            EXPECT_NE(raised.description.find("125000000.00"), std::string::npos) << raised.description;
            EXPECT_NE(raised.description.find("99,999,999.99"), std::string::npos) << raised.description;
            EXPECT_TRUE(stored.empty());
            EXPECT_EQ(platform::qbxmlrp::CompanyFile::Open(service.company)->JournalRows().size(), journalBefore)
                << "nothing was sent";
            continue;
        }
        ASSERT_EQ(raised.number, 0) << raised.description;
        ASSERT_TRUE(sent);
        ASSERT_EQ(stored.size(), 1u);
        const std::string& body = stored[0].body;
        std::vector<int64_t> storedAmounts;
        std::string descriptions;
        int64_t storedSum = 0;
        for (size_t at = 0; (at = body.find("<EstimateLineRet>", at)) != std::string::npos; ++at) {
            std::string block = body.substr(at, body.find("</EstimateLineRet>", at) - at);
            auto element = [&](const std::string& name) -> std::optional<std::string> {
                size_t open = block.find("<" + name + ">");
                if (open == std::string::npos) return std::nullopt;
                open += name.size() + 2;
                return block.substr(open, block.find("</" + name + ">", open) - open);
            };
            if (auto desc = element("Desc")) descriptions += XmlText(*desc);
            if (auto amount = element("Amount")) {
                storedSum += *CentsOf(*amount);
                if (element("Quantity")) storedAmounts.push_back(*CentsOf(*amount));
            }
        }
        EXPECT_EQ(storedAmounts, expected) << "amounts the service stored";
        EXPECT_EQ(storedSum, expectedTotal) << "the stored lines add to the estimate";
        size_t total = body.find("<TotalAmount>");
        EXPECT_EQ(CentsOf(body.substr(total + 13, body.find('<', total + 13) - total - 13)), expectedTotal)
            << "the stored total";
        EXPECT_NE(descriptions.find(Utf8Of(note)), std::string::npos) << "the note, in consecutive description lines";
        std::vector<std::string> dump = service.Dump(service.company);
        const std::string job = "Job\tZo\xEB O'Brien & <Sons>:Caf\xE9 | \"x\" " + std::to_string(number);
        EXPECT_NE(std::find(dump.begin(), dump.end(), job), dump.end()) << "customer and job names arrive whole";
    }
}

// --- The estimate's own figures ------------------------------------------------------------------

namespace {

// The figures of an estimate's text report, the estimating program's own export: each markup and
// tax row by its label without the percent ("Overhead", "Tax on Materials", the contingency's
// description), the estimate total and the grand total, in cents.
struct PrintedFigures {
    std::vector<std::pair<std::string, int64_t>> rows;
    std::optional<int64_t> subtotal, estimateTotal, grandTotal;
    int64_t Total() const { return grandTotal ? *grandTotal : *estimateTotal; }
    int64_t Row(const std::string& label) const
    {
        for (const auto& [name, cents] : rows)
            if (name == label) return cents;
        return 0;
    }
};

// "10.13% Overhead:" and "Overhead" both give "Overhead".
std::string WithoutPercent(std::string label)
{
    while (!label.empty() && (label.back() == ' ' || label.back() == ':')) label.pop_back();
    while (!label.empty() && label.front() == ' ') label.erase(0, 1);
    size_t percent = label.find("% ");
    if (percent != std::string::npos && label.find_first_not_of("0123456789.,-") == percent)
        label.erase(0, percent + 2);
    return label;
}

const char* const kMarkupAndTaxLabels[] = {"Overhead",         "Profit",       "Tax on Materials",
                                           "Tax on Labor",     "Tax on Equipment", "Tax on Total Only Costs",
                                           "Tax on the Contract Price"};

PrintedFigures FiguresOfTextReport(const std::string& report, const std::string& contingency)
{
    PrintedFigures figures;
    for (std::string line : Split(report, "\n")) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A label, blanks, and one amount ending the line.
        size_t end = line.find_last_not_of(' ');
        if (end == std::string::npos) continue;
        size_t blank = line.rfind(' ', end);
        if (blank == std::string::npos) continue;
        std::optional<int64_t> amount = CentsOf(line.substr(blank + 1, end - blank));
        if (!amount) continue;
        const std::string label = WithoutPercent(line.substr(0, blank));
        if (label == "Subtotal") {
            figures.subtotal = amount;
        } else if (label == "Estimate Total") {
            figures.estimateTotal = amount;
        } else if (label == "Grand Total") {
            figures.grandTotal = amount;
        } else {
            bool known = label == contingency;
            for (const char* name : kMarkupAndTaxLabels) known = known || label == name;
            if (known) figures.rows.emplace_back(label, *amount);
        }
    }
    return figures;
}

// An estimate's markup and tax percents, as its job description gives them ("" for none).
struct Rates {
    std::string overhead, contingency, profit, materials, labor, contract;
};

// cents x percent / 100 to the cent, halves away from zero, exactly.
int64_t Share(int64_t cents, const std::string& percent)
{
    __int128 scaled = 0, unit = 100;
    bool point = false;
    for (char c : percent) {
        if (c == '.') {
            point = true;
            continue;
        }
        scaled = scaled * 10 + (c - '0');
        if (point) unit *= 10;
    }
    const __int128 product = static_cast<__int128>(cents) * scaled;
    return static_cast<int64_t>(product >= 0 ? (product + unit / 2) / unit : -((-product + unit / 2) / unit));
}

// The figures of a text report worked out from its printed cost lines, exactly: the subtotal is
// the lines' totals, each markup the rate's share of what it is taken on, the material and labor
// taxes their columns' shares, the contract tax the estimate total's. Every figure the report
// prints in full must be the one worked out (wrong lists them); the report's screen clamps
// (">999,999,999.99") are what this is for.
PrintedFigures ExactFiguresOfTextReport(const std::string& report, const Rates& rates, const std::string& contingency,
                                        std::vector<std::string>& wrong)
{
    int64_t material = 0, labor = 0, subtotal = 0;
    const std::regex amounts(R"(^-?[\d,]+\.\d+ .*?(-?[\d,]*\d\.\d\d) *(-?[\d,]*\d\.\d\d) *(-?[\d,]*\d\.\d\d) *(-?[\d,]*\d\.\d\d) *$)");
    for (std::string line : Split(report, "\n")) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (!std::regex_match(line, m, amounts)) continue;
        material += *CentsOf(m[1]);
        labor += *CentsOf(m[2]);
        subtotal += *CentsOf(m[4]);
    }
    PrintedFigures f;
    f.subtotal = subtotal;
    int64_t total = subtotal;
    auto markup = [&](const std::string& label, const std::string& rate) {
        if (rate.empty()) return;
        const int64_t cents = Share(total, rate);
        f.rows.emplace_back(label, cents);
        total += cents;
    };
    markup("Overhead", rates.overhead);
    markup(contingency, rates.contingency);
    markup("Profit", rates.profit);
    f.estimateTotal = total;
    int64_t grand = total;
    for (const auto& [label, base, rate] : {std::tuple{"Tax on Materials", material, rates.materials},
                                           std::tuple{"Tax on Labor", labor, rates.labor},
                                           std::tuple{"Tax on the Contract Price", total, rates.contract}}) {
        if (rate.empty()) continue;
        f.rows.emplace_back(label, Share(base, rate));
        grand += f.rows.back().second;
    }
    f.grandTotal = grand;
    // What the report prints in full is the same.
    const PrintedFigures printed = FiguresOfTextReport(report, contingency);
    auto compare = [&](const std::string& what, std::optional<int64_t> shown, int64_t worked) {
        if (shown && *shown != worked) wrong.push_back(what + " prints " + Money(*shown) + ", worked out " + Money(worked));
    };
    compare("Subtotal", printed.subtotal, subtotal);
    compare("Estimate Total", printed.estimateTotal, *f.estimateTotal);
    compare("Grand Total", printed.grandTotal, grand);
    for (const auto& [label, cents] : printed.rows) {
        bool found = false;
        for (const auto& [name, worked] : f.rows) found = found || name == label;
        if (!found) wrong.push_back(label + " is printed, not worked out");
        compare(label, cents, f.Row(label));
    }
    return f;
}

// Quantity times rate as the accounting package figures a line: exact decimals, to the cent, halves
// away from zero.
int64_t ProductCents(const std::string& quantity, const std::string& rate)
{
    auto scaled = [](const std::string& text, int& places) {
        __int128 value = 0;
        int after = -1;
        for (char c : text) {
            if (c == '.') after = 0;
            if (c < '0' || c > '9') continue;
            value = value * 10 + (c - '0');
            if (after >= 0) ++after;
        }
        places = std::max(after, 0);
        return text.find('-') != std::string::npos ? -value : value;
    };
    int qp = 0, rp = 0;
    __int128 product = scaled(quantity, qp) * scaled(rate, rp);
    for (int k = qp + rp; k < 2; ++k) product *= 10;
    __int128 unit = 1;
    for (int k = 2; k < qp + rp; ++k) unit *= 10;
    __int128 half = unit / 2;
    return static_cast<int64_t>(product >= 0 ? (product + half) / unit : -((-product + half) / unit));
}

// A job description of the sample costbook's lines: lines with subtotals, then the estimate's own
// instructions (markups, taxes, column percents).
std::string JobOf(const std::string& lines, const std::string& settings)
{
    return "job        Figures\ncustomer   Dana Whitfield\n" + lines + "\n" + settings + "\n";
}

const char kSiteAndFraming[] = R"(heading    SITEWORK
item       Stone base under slab, 4", compacted | 576
item       Rebar, straight lengths | 210 | #4
item       Ready mix concrete, normal weight | 10 | 4000 psi
item       Place slab on grade, direct chute | 10
subtotal   Sitework
heading    FRAMING
item       Wall framing, 2x4 @ 16" o.c., 8' high | 96
item       Common truss, 24' span, 4/12, 24" o.c. | 11
item       Dumpster, 20 CY, one haul included | 1 | Week
item       Common building laborer | 8 | Straight time
subtotal   Framing)";

struct FiguresCase {
    const char* what;
    std::string job;         // empty: the sample estimate
    std::string contingency; // the contingency row's label
    // Given: the figures are worked out from the printed lines with these rates (the report's
    // clamps hide some of them).
    std::optional<Rates> rates = std::nullopt;
    bool sendable = true; // every amount fits qbXML's (at most 99,999,999.99)
};

// count lines of an item, each below the report's clamp.
std::string Repeated(const std::string& item, int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i) lines += item + "\n";
    return lines;
}

std::vector<FiguresCase> FiguresCases()
{
    return {
        {"the sample Garage.est", "", "Contingency"},
        {"overhead, contingency and profit",
         JobOf(kSiteAndFraming, "overhead 12.5\ncontingency 3.75\nprofit 8\ntax materials 6.5"), "Contingency"},
        {"a contingency amount",
         JobOf(kSiteAndFraming, "overhead 10\ncontingency $1234.56\nprofit 5\ntax contract 2.5"), "Contingency"},
        {"three taxes and odd markups",
         JobOf(kSiteAndFraming, "overhead 10.125\ncontingency 2.345\nprofit 7.5\ntax materials 8.255\n"
                                "tax labor 5.005\ntax equipment 1.5"),
         "Contingency"},
        {"column percents",
         JobOf(kSiteAndFraming, "overhead 10\nprofit 10\ntax materials 6.5\ntax labor 3\npercent material 7.5\n"
                                "percent labor -3.25\npercent equipment 12"),
         "Contingency"},
        {"a credit",
         JobOf(R"(heading    RETURNED MATERIAL
item       Rebar, straight lengths | -210 | #4
item       Wall framing, 2x4 @ 16" o.c., 8' high | -33.5
subtotal   Credits)",
               "overhead 10\nprofit 10\ntax materials 6.5"),
         "Contingency"},
        {"a 700,000-unit line",
         JobOf(R"(item       Anchor bolt, 1/2" x 10", set in slab | 700000.005
item       Rebar, straight lengths | 3.333 | #4
subtotal   Bolts)",
               "overhead 10.125\ncontingency 2.345\nprofit 7.5\ntax materials 8.255"),
         "Contingency"},
        {"awkward half cents",
         JobOf(R"(item       Rebar, straight lengths | 3.333 | #4
item       Anchor bolt, 1/2" x 10", set in slab | 0.005
item       Wall framing, 2x4 @ 16" o.c., 8' high | 1.5
item       Common building laborer | 2.25 | Straight time
subtotal   Odd)",
               "overhead 7.5\nprofit 5.5\ntax materials 6.25\ntax contract 2.5"),
         "Contingency"},
        // Past the screen's clamp: each line prints in full, the totals do not.
        {"a ten-digit estimate",
         JobOf(R"(item       Rebar, straight lengths | 600 | #4 | material=1000000 | labor=0 | equipment=0
item       Wall framing, 2x4 @ 16" o.c., 8' high | 700 | material=987654.3219 | labor=0
item       Common building laborer | 8 | Straight time
subtotal   Big)",
               "overhead 10.125\ncontingency 2.345\nprofit 7.5\ntax materials 6.25\ntax labor 5.005\n"
               "tax contract 5.5"),
         "Contingency", Rates{"10.125", "2.345", "7.5", "6.25", "5.005", "5.5"}, false},
        {"an eleven-digit estimate",
         JobOf(Repeated("item       Rebar, straight lengths | 900 | #4 | material=1000000 | labor=0 | equipment=0", 16) +
                   "item       Common building laborer | 8.25 | Straight time\nsubtotal   Larger",
               "overhead 10\nprofit 5\ntax materials 6.25\ntax contract 5.5"),
         "Contingency", Rates{"10", "", "5", "6.25", "", "5.5"}, false},
        {"a credit below -100,000,000",
         JobOf(Repeated("item       Rebar, straight lengths | -900 | #4 | material=110000 | labor=0 | equipment=0", 2) +
                   "item       Common building laborer | 3 | Straight time\nsubtotal   Credit",
               "overhead 10\nprofit 5\ntax materials 6.25"),
         "Contingency", Rates{"10", "", "5", "6.25", "", ""}, false},
        // Rates of 10,000,000 and more within qbXML's amount limit: the category subtotals (80,000,000)
        // and the overhead charge (10,000,000.00) go with their amounts and no rate.
        {"a 10,000,000 overhead charge on a 90,000,000 estimate",
         JobOf(Repeated("item       Rebar, straight lengths | 1 | #4 | material=8000000 | labor=0 | equipment=0", 10) +
                   "subtotal   Charge",
               "overhead 12.5"),
         "Contingency", Rates{"12.5", "", "", "", "", ""}},
        {"one line of 99,999,999.99",
         JobOf("item       Rebar, straight lengths | 1 | #4 | material=99999999.99 | labor=0 | equipment=0\n"
               "subtotal   Limit",
               ""),
         "Contingency", Rates{}},
        // The column percent makes the adjusted unit cost 2.5145.
        {"a 1,000,000-unit line at a four-place cost",
         JobOf(R"(item       Anchor bolt, 1/2" x 10", set in slab | 1000000
item       Rebar, straight lengths | 3.333 | #4
subtotal   Bolts)",
               "overhead 10.125\ncontingency 2.345\nprofit 7.5\ntax materials 8.255\ntax labor 5.005\n"
               "tax contract 5.5\npercent material 7.25"),
         "Contingency", Rates{"10.125", "2.345", "7.5", "8.255", "5.005", "5.5"}},
    };
}

// Ways the job-cost side is set: the job-cost program's defaults (markups and taxes as charges at
// the end, costs as subtotals), the reader's own (markups and taxes in the prices, every line), and
// the two mixed, one with items as subtotals.
struct OptionSet {
    const char* what;
    bool markupsAtEnd, taxesAtEnd;
    Detail costs;
    bool itemSubtotals;
    bool markupsOut = false; // markups left out: the lines at the subtotal, the taxes the estimate's
    bool ReadersDefaults() const
    {
        return !markupsAtEnd && !taxesAtEnd && costs == ShowAll && !itemSubtotals && !markupsOut;
    }
};

void ApplyOptions(QLTConverter& c, const OptionSet& options)
{
    c.MaterialCosts(options.costs), c.LaborCosts(options.costs), c.EquipmentCosts(options.costs);
    c.SubcontractCosts(options.costs);
    c.TaxCosts(options.taxesAtEnd ? SubtotalsOnly : ShowAll);
    c.Markup(options.markupsOut ? MarkupOmit : options.markupsAtEnd ? MarkupEndEstimate : MarkupEveryItem);
    c.ItemSubtotalsOnly(options.itemSubtotals);
}

// The rows an output must show with the estimate's amounts: each markup row when markups are
// charges at the end, each cost tax row when taxes are, the contract tax always, and the project
// total: the estimate total, with the cost taxes when they are in the prices.
std::vector<std::pair<std::string, int64_t>> ExpectedRows(const PrintedFigures& f, const OptionSet& options)
{
    std::vector<std::pair<std::string, int64_t>> rows;
    int64_t costTaxes = 0;
    for (const auto& [label, cents] : f.rows) {
        const bool tax = label.rfind("Tax on ", 0) == 0, contract = label == "Tax on the Contract Price";
        if (tax && !contract) costTaxes += cents;
        if (contract || (tax && options.taxesAtEnd) || (!tax && options.markupsAtEnd && !options.markupsOut))
            rows.emplace_back(label, cents);
    }
    // With markups left out the lines end at the subtotal; the contract tax stays the estimate's.
    const int64_t lines = options.markupsOut ? *f.subtotal : *f.estimateTotal;
    rows.emplace_back("*Project Total", lines + (options.taxesAtEnd ? 0 : costTaxes));
    return rows;
}

// The transaction's total under options: the grand total, less the markups when they are left out.
int64_t ExpectedTotal(const PrintedFigures& f, const OptionSet& options)
{
    return options.markupsOut ? f.Total() - (*f.estimateTotal - *f.subtotal) : f.Total();
}

// The rows of expected that rows (text, amount) lack or show with another amount.
std::vector<std::string> RowMismatches(const std::vector<std::pair<std::string, int64_t>>& expected,
                                       const std::vector<Row>& rows)
{
    std::vector<std::string> wrong;
    for (const auto& [label, cents] : expected) {
        bool found = false;
        for (const Row& row : rows) {
            if (WithoutPercent(row.text) != label || !row.amount) continue;
            found = true;
            if (*row.amount != cents)
                wrong.push_back(label + " shows " + Money(*row.amount) + ", the estimate " + Money(cents));
        }
        if (!found) wrong.push_back(label + " (" + Money(cents) + ") is missing");
    }
    return wrong;
}

// The table rows and the total of a printed report, read back from its PDF by pdftotext.
// Lines whose printed quantity times printed rate is not their printed amount go to wrongProducts.
void ReadPrintedReport(const std::string& pdf, std::vector<Row>& rows, std::optional<int64_t>& total,
                       std::vector<std::string>& wrongProducts)
{
    bool inTable = false;
    for (const std::string& line : Split(Capture("pdftotext -layout '" + pdf + "' -"), "\n")) {
        std::vector<std::string> words;
        for (const std::string& w : Split(line, " "))
            if (!w.empty()) words.push_back(w);
        if (words.size() >= 4 && words[0] == "Description" && words.back() == "Amount") {
            inTable = true;
            continue;
        }
        if (!inTable || words.empty()) continue;
        if (words[0] == "Page") {
            inTable = false;
            continue;
        }
        if (words[0] == "Total" && words.size() == 2) {
            total = CentsOf(words[1]);
            continue;
        }
        size_t numbers = 0;
        while (numbers < words.size() && IsNumber(words[words.size() - 1 - numbers])) ++numbers;
        if (numbers == 0 || numbers == words.size()) continue;
        std::string text;
        for (size_t k = 0; k + numbers < words.size(); ++k) text += (k ? " " : "") + words[k];
        rows.push_back({text, CentsOf(words.back()), numbers == 1});
        if (numbers == 3) {
            auto plain = [](std::string word) {
                word.erase(std::remove(word.begin(), word.end(), ','), word.end());
                return word;
            };
            const std::string& quantity = words[words.size() - 3];
            const std::string& rate = words[words.size() - 2];
            if (ProductCents(plain(quantity), plain(rate)) != *rows.back().amount) wrongProducts.push_back(line);
        }
    }
}

// The report's pages as the job-cost program prints them: measured with the printing font.
class PrintedPageKeeper : public reportctl::ReportViewer {
public:
    void ShowViewer(bool) override {}
    bool IsViewerShown() const override { return false; }
    int32_t Zoom() const override { return 100; }
    void SetZoom(int32_t) override {}
    void SetPages(std::vector<reportctl::ReportPage>, const reportctl::PageSetup&) override {}
    void Print(bool) override {}
    void Focus() override {}
    reportctl::ReportMetrics& Metrics() override { return m_metrics; }
    void StartTimer(int, std::function<void()>) override {}

private:
    reportctl::WxReportMetrics m_metrics;
};

class PrintedEstimateFigures : public EveryOutput {
protected:
    void SetUp() override
    {
        EveryOutput::SetUp();
        // The estimating program's converter in place of the stand-in: real estimate files.
        ASSERT_EQ(Register(TestEnv("FORMATSHIFT_LIBRARY")), 0);
    }
};

} // namespace

// Every output of every estimate ends at the estimate's own figures as its text report prints them:
// each markup and tax row, the project total and the grand total, to the cent; what the lines'
// rounding leaves is one line of its own, so every output's rows still add up to its total.
TEST_F(PrintedEstimateFigures, EveryOutputEndsAtTheEstimatesPrintedFigures)
{
    const OptionSet optionSets[] = {
        {"the job-cost program's defaults", true, true, SubtotalsOnly, false},
        {"the reader's defaults", false, false, ShowAll, false},
        {"markups at the end, taxes in the prices", true, false, ShowAll, false},
        {"markups in the prices, taxes at the end, items as subtotals", false, true, ShowAll, true},
        {"markups left out", false, false, ShowAll, false, true},
    };
    int number = 500;
    std::string table = "\n| estimate | text report's grand total | options | rounding line | IIF | preview | "
                        "qbXML request | company file | PDF |\n|---|---|---|---|---|---|---|---|---|\n";
    for (const FiguresCase& c : FiguresCases()) {
        SCOPED_TRACE(c.what);
        std::string path = TestEnv("SAMPLE_ESTIMATE");
        if (!c.job.empty()) {
            path = m_folder / ("figures" + std::to_string(number) + ".est");
            WriteFile(m_folder / "job.txt", c.job);
            ASSERT_EQ(RunProgram({TestEnv("ESTTOOL"), "job", m_folder / "job.txt", TestEnv("SAMPLE_COSTBOOK"), path}), 0);
        }
        // The estimate's figures: its own text report, adjusted columns shown.
        const std::string report = m_folder / "report.txt";
        ASSERT_EQ(RunProgram({TestEnv("ESTTOOL"), "export", path, report, "--kind", "txt", "--flags", "2"}), 0);
        std::vector<std::string> unlike;
        const PrintedFigures printed = c.rates ? ExactFiguresOfTextReport(ReadFile(report), *c.rates, c.contingency, unlike)
                                               : FiguresOfTextReport(ReadFile(report), c.contingency);
        EXPECT_EQ(unlike, std::vector<std::string>{}) << ReadFile(report);
        ASSERT_TRUE(printed.estimateTotal) << ReadFile(report);
        ASSERT_TRUE(printed.subtotal) << ReadFile(report);
        const int64_t grandTotal = printed.Total();
        // The estimates are what their names say: a contingency amount prints as such, and column
        // percents change the adjusted figures.
        if (c.job.find("contingency $") != std::string::npos) {
            EXPECT_EQ(printed.Row("Contingency"), 123456) << ReadFile(report);
        }
        ASSERT_EQ(RunProgram({TestEnv("ESTTOOL"), "export", path, report, "--kind", "txt", "--flags", "0"}), 0);
        if (!c.rates) {
            EXPECT_EQ(FiguresOfTextReport(ReadFile(report), c.contingency).Total() != grandTotal,
                      c.job.find("percent ") != std::string::npos);
        }

        for (const OptionSet& options : optionSets) {
            SCOPED_TRACE(options.what);
            ++number;
            const int64_t total = ExpectedTotal(printed, options);
            std::string figures = "| " + std::string(c.what) + " | " + Money(grandTotal) + " | " + options.what;
            const auto expectedRows = ExpectedRows(printed, options);

            auto converter = NewQLTConverter();
            converter->QltPath(m_folder.path.string());
            DefaultAccountNames(*converter.Get());
            ApplyOptions(*converter.Get(), options);
            converter->EstFilename(path);
            converter->FirstName("Dana");
            converter->LastName("Whitfield");
            converter->JobName("Figures " + std::to_string(number));
            converter->EstimateNumber(number);
            converter->IsEstimate(true);

            // IIF: the transaction and its split rows, negated to sales amounts.
            std::string iif;
            ASSERT_EQ(RaisedBy([&] { iif = converter->IifFileContents(); }).number, 0);
            std::vector<Row> iifRows;
            std::optional<int64_t> trns;
            std::vector<std::string> iifWrongProducts;
            int iifLines = 0, costLines = 0;
            for (const std::string& line : Split(iif, "\r\n")) {
                std::vector<std::string> f = Split(line, "\t");
                if (f[0] == "TRNS") trns = CentsOf(f[7]);
                if (f[0] != "SPL" || f.size() < 12) continue;
                // QNTY x PRICE is AMOUNT on every row that has them.
                if (f.size() > 12 && !f[11].empty() && !f[12].empty() && !f[7].empty()) {
                    ++iifLines;
                    // An estimate line's memo is indented; the charges' are not.
                    if (f[9].rfind("    ", 0) == 0) ++costLines;
                    if (ProductCents(f[11], f[12]) != CentsOf(f[7])) iifWrongProducts.push_back(line);
                }
                Row row{f[9], std::nullopt, f[11].empty() && !f[7].empty()};
                if (!f[7].empty()) row.amount = -*CentsOf(f[7]);
                iifRows.push_back(row);
            }
            EXPECT_EQ(trns, total) << "IIF transaction";
            EXPECT_EQ(iifWrongProducts, std::vector<std::string>{}) << "IIF QNTY x PRICE is AMOUNT";
            EXPECT_EQ(RowMismatches(expectedRows, iifRows), std::vector<std::string>{}) << "IIF rows";
            EXPECT_EQ(SubtotalMismatches(iifRows, trns), std::vector<std::string>{}) << "IIF subtotals";
            // What the lines' rounding leaves is below a cent a line, the taxes' part booked with each
            // tax it belongs to.
            std::string rounding = "none";
            int64_t rounded = 0;
            for (const Row& row : iifRows)
                if (row.text == "Rounding to the estimate's figures" && row.amount) {
                    rounding = Money(*row.amount);
                    rounded += std::llabs(*row.amount);
                }
            for (const Row& row : iifRows) {
                const std::string prefix = "Rounding of the ", suffix = " to the estimate's figures";
                if (row.text.rfind(prefix, 0) != 0 || !row.amount || row.text == "Rounding to the estimate's figures")
                    continue;
                const std::string tax = row.text.substr(prefix.size(), row.text.size() - prefix.size() - suffix.size());
                EXPECT_TRUE(printed.Row(tax) != 0 && !options.taxesAtEnd) << row.text << " without its tax";
                rounding += " (" + tax + " " + Money(*row.amount) + ")";
                rounded += std::llabs(*row.amount);
            }
            EXPECT_LT(rounded, costLines) << "the rounding lines come to " << Money(rounded) << " on " << costLines
                                          << " estimate lines";
            rounding += " on " + std::to_string(costLines) + " lines";
            figures += " | " + rounding + " | " + (trns ? Money(*trns) : std::string("-"));

            // The preview's pages, measured with the printing font: what the job-cost program shows
            // and prints.
            PrintedPageKeeper keeper;
            reportctl::ctlReport control(keeper);
            control.SetReportDate([] { return std::string("3/5/2024"); });
            control.Initialize(std::make_shared<reportctl::EstReaderReportConverter>(converter.Get()), "QBReport");
            control.PrinterDocumentTitle("Estimate");
            control.IsEstimate(true);
            control.PreviewHasChanged();
            control.DisplayReportPreview();
            std::vector<Row> previewRows;
            std::optional<int64_t> previewTotal;
            for (const reportctl::ReportPage& page : control.Pages()) {
                auto descriptions = page.Find("txtDescription"), quantities = page.Find("txtQuantity"),
                     amounts = page.Find("txtAmount");
                for (size_t k = 0; k < descriptions.size(); ++k) {
                    std::string text;
                    for (const std::string& part : descriptions[k]->lines) text += part;
                    Row row{text, std::nullopt, quantities[k]->lines.empty()};
                    if (!amounts[k]->lines.empty()) row.amount = CentsOf(amounts[k]->lines[0]);
                    previewRows.push_back(row);
                }
                for (const auto* box : page.Find("txtTotal"))
                    if (!box->lines.empty()) previewTotal = CentsOf(box->lines[0]);
            }
            EXPECT_EQ(previewTotal, total) << "preview total";
            EXPECT_EQ(RowMismatches(expectedRows, previewRows), std::vector<std::string>{}) << "preview rows";
            EXPECT_EQ(SubtotalMismatches(previewRows, previewTotal), std::vector<std::string>{}) << "preview subtotals";
            figures += " | " + (previewTotal ? Money(*previewTotal) : std::string("-"));

            // qbXML: the estimate add as the service received it, and what the company file holds.
            converter->QbXmlExists(true);
            converter->CoFilePath(service.company);
            bool sent = false;
            Raised raised = RaisedBy([&] { sent = converter->SendQbXml(); });
            if (!c.sendable) {
                // qbXML takes amounts up to 99,999,999.99: refused before anything is sent, saying so.
                EXPECT_FALSE(sent);
                EXPECT_NE(raised.number, 0);
                EXPECT_NE(raised.description.find("99,999,999.99"), std::string::npos) << raised.description;
                EXPECT_TRUE(platform::qbxmlrp::CompanyFile::Open(service.company)
                                ->FindTxns("Estimate", std::to_string(number))
                                .empty());
                figures += " | refused (amounts past 99,999,999.99) | -";
            } else {
            ASSERT_EQ(raised.number, 0) << raised.description;
            ASSERT_TRUE(sent);
            std::string request;
            for (const auto& row : platform::qbxmlrp::CompanyFile::Open(service.company)->JournalRows())
                if (row.request.find("<EstimateAddRq") != std::string::npos &&
                    row.request.find("<RefNumber>" + std::to_string(number) + "</RefNumber>") != std::string::npos)
                    request = row.request;
            ASSERT_FALSE(request.empty());
            auto element = [](const std::string& block, const std::string& name) -> std::optional<std::string> {
                size_t open = block.find("<" + name + ">");
                if (open == std::string::npos) return std::nullopt;
                open += name.size() + 2;
                return block.substr(open, block.find("</" + name + ">", open) - open);
            };
            int64_t requested = 0;
            std::vector<Row> requestRows;
            std::vector<std::string> requestWrongProducts;
            int byAmount = 0; // lines sent with their amount and no rate
            for (size_t at = 0; (at = request.find("<EstimateLineAdd>", at)) != std::string::npos; ++at) {
                std::string block = request.substr(at, request.find("</EstimateLineAdd>", at) - at);
                auto quantity = element(block, "Quantity"), rate = element(block, "Rate");
                auto amount = element(block, "Amount");
                if (!quantity) continue;
                // A rate (five places at most) times the quantity is the amount; a line whose
                // amount no five-place rate gives carries its amount and no rate.
                if (rate && rate->size() - std::min(rate->find('.'), rate->size()) > 6)
                    requestWrongProducts.push_back(block);
                if (!rate && !amount) requestWrongProducts.push_back(block);
                if (!rate) ++byAmount;
                const int64_t cents = rate ? ProductCents(*quantity, *rate) : CentsOf(*amount).value_or(0);
                if (rate && amount && CentsOf(*amount) != cents) requestWrongProducts.push_back(block);
                requested += cents;
                requestRows.push_back({XmlText(element(block, "Desc").value_or("")), cents, false});
            }
            EXPECT_EQ(requested, total) << "the request's lines";
            EXPECT_EQ(requestWrongProducts, std::vector<std::string>{}) << "the request's Quantity x Rate is its Amount";
            // Subtotal lines carry no quantity and rate: the charges are compared.
            const std::vector<std::pair<std::string, int64_t>> charges(expectedRows.begin(), expectedRows.end() - 1);
            EXPECT_EQ(RowMismatches(charges, requestRows), std::vector<std::string>{})
                << "the request's markup and tax lines";
            figures += " | " + Money(requested) + (byAmount ? " (" + std::to_string(byAmount) + " by amount)" : "");

            auto stored = platform::qbxmlrp::CompanyFile::Open(service.company)->FindTxns("Estimate", std::to_string(number));
            ASSERT_EQ(stored.size(), 1u);
            const std::string& body = stored[0].body;
            int64_t storedSum = 0;
            for (size_t at = 0; (at = body.find("<EstimateLineRet>", at)) != std::string::npos; ++at) {
                std::string block = body.substr(at, body.find("</EstimateLineRet>", at) - at);
                if (auto amount = element(block, "Amount"))
                    if (element(block, "Quantity")) storedSum += *CentsOf(*amount);
            }
            const std::optional<int64_t> storedTotal = CentsOf(element(body, "TotalAmount").value_or("x"));
            EXPECT_EQ(storedTotal, total) << "the company file's total";
            EXPECT_EQ(storedSum, total) << "the company file's lines";
            figures += " | " + (storedTotal ? Money(*storedTotal) : std::string("-"));
            }

            // The printed report as PDF: iiftool prints with the reader's defaults; with other options
            // the pages as the job-cost program prints them, through the same painter.
            const std::string pdf = m_folder / ("figures" + std::to_string(number) + ".pdf");
            if (options.ReadersDefaults()) {
                ASSERT_EQ(RunProgram({TestEnv("IIFTOOL"), "pdf", path, pdf, "--date", "2024-03-05"}), 0);
            } else {
                std::string error;
                ASSERT_TRUE(reportctl::RenderReportPdf(control.Pages(), control.Setup(), pdf, error)) << error;
            }
            std::vector<Row> pdfRows;
            std::optional<int64_t> pdfTotal;
            std::vector<std::string> wrongProducts;
            ReadPrintedReport(pdf, pdfRows, pdfTotal, wrongProducts);
            EXPECT_EQ(wrongProducts, std::vector<std::string>{}) << "printed quantity x rate is the printed amount";
            EXPECT_EQ(pdfTotal, total) << "printed total";
            EXPECT_EQ(RowMismatches(expectedRows, pdfRows), std::vector<std::string>{})
                << "printed rows\n" << Capture("pdftotext -layout '" + pdf + "' -");
            EXPECT_EQ(SubtotalMismatches(pdfRows, pdfTotal), std::vector<std::string>{}) << "printed subtotals";
            figures += " | " + (pdfTotal ? Money(*pdfTotal) : std::string("-"));
            table += figures + " |\n";
        }
    }
    std::printf("%s", table.c_str());
}

// Past the largest amount the outputs carry to the cent (a fourteen-digit estimate, whose last cent
// a Double's fifteen digits once lost, and one past 10^15, beyond what a Currency holds) every
// output is refused with a message naming that bound: nothing written, printed or sent.
TEST_F(PrintedEstimateFigures, AnEstimatePastTheLargestExactAmountIsRefusedByEveryOutput)
{
    struct Case {
        const char* what;
        std::string lines;
    };
    const Case cases[] = {
        {"a fourteen-digit estimate",
         Repeated("item       Rebar, straight lengths | 99999 | #4 | material=99999999.99 | labor=0 | equipment=0", 3) +
             "subtotal   Fourteen"},
        {"a subtotal of 10,000,000,000,000.00",
         "item       Rebar, straight lengths | 100000 | #4 | material=100000000 | labor=0 | equipment=0\n"
         "subtotal   Edge"},
        {"a sixteen-digit estimate",
         Repeated("item       Rebar, straight lengths | 9999999 | #4 | material=99999999.99 | labor=0 | equipment=0", 2) +
             "subtotal   Sixteen"},
    };
    const std::string bound = "9,999,999,999,999.99";
    int number = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++number;
        const std::string path = m_folder / ("past" + std::to_string(number) + ".est");
        WriteFile(m_folder / "job.txt", JobOf(c.lines, "overhead 10\nprofit 5\ntax materials 6.25"));
        ASSERT_EQ(RunProgram({TestEnv("ESTTOOL"), "job", m_folder / "job.txt", TestEnv("SAMPLE_COSTBOOK"), path}), 0);

        // The reader refuses the estimate as it reads it: no output is made of it.
        auto converter = NewQLTConverter();
        converter->QltPath(m_folder.path.string());
        const Raised raised = RaisedBy([&] { converter->EstFilename(path); });
        EXPECT_NE(raised.description.find(bound), std::string::npos) << raised.description;

        // Every output the user asks for: the IIF file, the printed report and the send.
        const std::string iif = m_folder / ("past" + std::to_string(number) + ".iif");
        const std::string pdf = m_folder / ("past" + std::to_string(number) + ".pdf");
        EXPECT_NE(RunProgram({TestEnv("IIFTOOL"), "iif", path, iif}), 0);
        EXPECT_NE(RunProgram({TestEnv("IIFTOOL"), "pdf", path, pdf, "--date", "2024-03-05"}), 0);
        EXPECT_NE(RunProgram({TestEnv("IIFTOOL"), "send", path, "--company", service.company, "--first", "Dana",
                              "--last", "Whitfield", "--job", "Past " + std::to_string(number), "--number",
                              std::to_string(number)}),
                  0);
        EXPECT_FALSE(std::filesystem::exists(iif));
        EXPECT_TRUE(platform::qbxmlrp::CompanyFile::Open(service.company)
                        ->FindTxns("Estimate", std::to_string(number))
                        .empty());
        EXPECT_FALSE(std::filesystem::exists(pdf));
    }
}
