// One estimate through every output: the IIF file, the qbXML transfer to the request-processor
// service, the report's pages as the preview draws them, and the printed report as PDF (iiftool,
// read back with pdftotext). Each output is read by its own reader here, never by the code that
// wrote it, and checked against the estimate: amounts to the cent, subtotals against the lines
// above them, texts character for character.
#include "EstReaderTestSupport.h"

#include "cmake/TestEnv.h"
#include "jobcost/qbxmlkit/ErrorNumbers.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/reportctl/ctlReport.h"
#include "platform/base/base.h"
#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/testsupport/RunningService.h"
#include "platform/ui/ui.h"

#include <cstdio>
#include <optional>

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
            while (numbers < words.size() && CentsOf(words[words.size() - 1 - numbers])) ++numbers;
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
