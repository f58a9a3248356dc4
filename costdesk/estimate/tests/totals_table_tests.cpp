// Estimates whose lines round awkwardly, checked against exact decimal arithmetic in integer
// cents: every line and every totals line cross-foots and foots to the cent on the screen lines,
// on the printed pages, in the text report and in both job-cost export texts.
#include "ParagraphViewTestSupport.h"

#include "costdesk/estimate/EstimatePrint.h"
#include "costdesk/estimate/EstimateTextFormats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <regex>
#include <sstream>

namespace {

using Cents = int64_t;

// x / d rounded half away from zero, exactly.
int64_t DivRound(__int128 x, __int128 d)
{
    const bool negative = (x < 0) != (d < 0);
    __int128 ax = x < 0 ? -x : x, ad = d < 0 ? -d : d;
    const __int128 q = (2 * ax + ad) / (2 * ad);
    return static_cast<int64_t>(negative ? -q : q);
}

// Money text as the estimate writes it: two decimals and thousands separators.
std::string MoneyText(Cents c)
{
    const bool negative = c < 0;
    const uint64_t a = static_cast<uint64_t>(negative ? -c : c);
    std::string whole = std::to_string(a / 100);
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
    char cents[4];
    std::snprintf(cents, sizeof cents, "%02u", static_cast<unsigned>(a % 100));
    return (negative ? "-" : "") + whole + "." + cents;
}

// A rate or quantity in thousandths / ten-thousandths, shown with two decimals and no separators.
std::string TwoDecimals(int64_t value, int64_t scale)
{
    std::string text = MoneyText(DivRound(value * 100, scale));
    std::erase(text, ',');
    return text;
}

struct Line {
    int64_t qty = 0;                  // ten-thousandths
    Cents m = 0, l = 0, e = 0, t = 0; // unit costs; t only for a total-only line
    bool marker = false;
};

struct Case {
    const char* name;
    std::vector<Line> lines;
    int64_t overhead = 0, profit = 0, contingency = 0; // thousandths of a percent (fixed: of a cent)
    bool contingencyPercent = true;
    int64_t taxes[5] = {0, 0, 0, 0, 0}; // materials, labor, equipment, total-only, contract (thousandths)
    int adjust[5] = {0, 0, 0, 0, 0};    // column percents: equipment, labor, hours, material, total-only
};

// Lines of quantities with up to four decimals and prices that make many half cents.
std::vector<Line> Generated(int count, unsigned seed, bool credits, int markerEvery)
{
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<Line> lines;
    for (int i = 0; i < count; ++i) {
        Line line;
        // Quantities of 0.0001 to 999.9 with one to four decimals; prices to 20.00 a unit.
        const int64_t scales[] = {1, 10, 100, 1000};
        line.qty = pick(1, 9999) * scales[pick(0, 3)];
        if (credits && pick(0, 9) < 4) line.qty = -line.qty;
        if (pick(0, 9) == 0) {
            line.t = pick(1, 8000);
        } else {
            line.m = pick(0, 2000);
            line.l = pick(0, 1200);
            line.e = pick(0, 4) == 0 ? pick(1, 400) : 0;
            if (line.m + line.l + line.e == 0) line.m = 1;
        }
        lines.push_back(line);
        if (markerEvery && (i + 1) % markerEvery == 0) lines.push_back(Line{0, 0, 0, 0, 0, true});
    }
    return lines;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    {
        // 1.5 x 0.33 = 0.495 and its kin: each line shows whole cents, and so does every sum.
        Case c{"half cents", {}};
        for (int i = 0; i < 40; ++i) c.lines.push_back(Line{15000, 33, 0, 0, 0});
        c.lines.push_back(Line{0, 0, 0, 0, 0, true});
        for (int i = 0; i < 40; ++i) c.lines.push_back(Line{25000, 33, 27, 1, 0});
        c.lines.push_back(Line{12345, 0, 0, 0, 4321});
        c.lines.push_back(Line{0, 0, 0, 0, 0, true});
        c.overhead = 12500;
        c.profit = 8333;
        cases.push_back(c);
    }
    {
        Case c{"many lines", Generated(3060, 29, false, 51)};
        c.overhead = 12500;
        c.profit = 8333;
        c.contingency = 3333;
        c.taxes[0] = 8875;
        c.taxes[1] = 7250;
        c.taxes[2] = 6500;
        c.taxes[3] = 4125;
        c.taxes[4] = 2500;
        cases.push_back(c);
    }
    {
        Case c{"credits and a negative contingency", Generated(600, 7, true, 37)};
        c.overhead = 10000;
        c.contingency = -2500;
        c.profit = 5000;
        c.taxes[0] = 6500;
        c.taxes[4] = 2000;
        cases.push_back(c);
    }
    {
        Case c{"fixed contingency, taxes, column percents", Generated(400, 11, true, 0)};
        c.overhead = 15000;
        c.contingency = 123457; // 1,234.57
        c.contingencyPercent = false;
        c.profit = 10000;
        c.taxes[0] = 8000;
        c.taxes[1] = 2000;
        c.taxes[2] = 3000;
        c.taxes[3] = 4000;
        c.taxes[4] = 5000;
        c.adjust[0] = 10;
        c.adjust[1] = -3;
        c.adjust[3] = -5;
        c.adjust[4] = 2;
        cases.push_back(c);
    }
    return cases;
}

// The figures as exact arithmetic gives them, in the estimate's order of lines.
struct Expected {
    // One row of amounts per shown line, as the screen, the page and the report show it.
    std::vector<std::vector<std::string>> rows;
    // Records of the plain export by tag, in order: material, labor, equipment, total in cents.
    std::vector<std::pair<std::string, std::vector<Cents>>> plain;
    // The adjusted export in ten-thousandths.
    std::vector<std::pair<std::string, std::vector<int64_t>>> adjusted;
};

Expected Compute(const Case& c)
{
    Expected x;
    // Factors in hundredths; the adjusted figures are kept in ten-thousandths.
    const int64_t fE = 100 + c.adjust[0], fL = 100 + c.adjust[1], fM = 100 + c.adjust[3], fT = 100 + c.adjust[4];
    Cents sM = 0, sL = 0, sE = 0, sT = 0;       // since the last marker
    Cents nM = 0, nL = 0, nE = 0, nT = 0, tT = 0; // split lines; total-only lines
    int64_t aM = 0, aL = 0, aE = 0, aT = 0;     // adjusted column sums of the split lines, and total-only
    for (const Line& line : c.lines) {
        if (line.marker) {
            x.rows.push_back({MoneyText(sM), MoneyText(sL), MoneyText(sE), MoneyText(sT)});
            x.plain.push_back({"SMKR", {sM, sL, sE, sT}});
            sM = sL = sE = sT = 0;
            continue;
        }
        const bool totalOnly = line.m == 0 && line.l == 0 && line.e == 0;
        const Cents m = DivRound(static_cast<__int128>(line.qty) * line.m, 10000);
        const Cents l = DivRound(static_cast<__int128>(line.qty) * line.l, 10000);
        const Cents e = DivRound(static_cast<__int128>(line.qty) * line.e, 10000);
        const Cents t = totalOnly ? DivRound(static_cast<__int128>(line.qty) * line.t, 10000) : m + l + e;
        x.rows.push_back({TwoDecimals(line.qty, 10000), MoneyText(m), MoneyText(l), MoneyText(e), MoneyText(t)});
        x.plain.push_back({"ECST", {m, l, e, t}});
        if (totalOnly)
            x.adjusted.push_back({"ECST", {0, 0, 0, t * fT}});
        else
            x.adjusted.push_back({"ECST", {m * fM, l * fL, e * fE, m * fM + l * fL + e * fE}});
        sM += m;
        sL += l;
        sE += e;
        sT += t;
        if (totalOnly) {
            tT += t;
            aT += t * fT;
        } else {
            nM += m;
            nL += l;
            nE += e;
            nT += t;
            aM += m * fM;
            aL += l * fL;
            aE += e * fE;
        }
    }
    if (nT != 0) x.rows.push_back({MoneyText(nM), MoneyText(nL), MoneyText(nE), MoneyText(nT)});
    if (tT != 0) x.rows.push_back({MoneyText(tT)});
    const Cents subtotal = nT + tT;
    EXPECT_EQ(nT, nM + nL + nE) << c.name;
    x.rows.push_back({MoneyText(subtotal)});
    x.plain.push_back({"ETMM", {nM, nL, nE, nT}});
    x.plain.push_back({"ETTO", {0, 0, 0, tT}});
    x.plain.push_back({"SUBT", {nM, nL, nE, subtotal}});
    x.adjusted.push_back({"ETMM", {aM, aL, aE, aM + aL + aE}});
    x.adjusted.push_back({"ETTO", {0, 0, 0, aT}});
    x.adjusted.push_back({"SUBT", {aM, aL, aE, aM + aL + aE + aT}});

    // Markups, total and taxes on a base of b units of 1/scale of a cent.
    struct Markups {
        Cents overhead, contingency, profit, total, taxes[5], grand;
    };
    auto markups = [&](int64_t m, int64_t l, int64_t e, int64_t t, int64_t scale) {
        Markups k{};
        const __int128 base = static_cast<__int128>(m) + l + e + t;
        k.overhead = DivRound(base * c.overhead, static_cast<__int128>(scale) * 100000);
        k.contingency = c.contingencyPercent
                            ? DivRound((base + static_cast<__int128>(k.overhead) * scale) * c.contingency,
                                       static_cast<__int128>(scale) * 100000)
                            : c.contingency;
        k.profit = DivRound((base + static_cast<__int128>(k.overhead + k.contingency) * scale) * c.profit,
                            static_cast<__int128>(scale) * 100000);
        k.total = DivRound(base + static_cast<__int128>(k.overhead + k.contingency + k.profit) * scale, scale);
        const int64_t bases[4] = {m, l, e, t};
        Cents taxes = 0;
        for (int i = 0; i < 4; ++i) {
            k.taxes[i] = DivRound(static_cast<__int128>(bases[i]) * c.taxes[i], static_cast<__int128>(scale) * 100000);
            taxes += k.taxes[i];
        }
        k.taxes[4] = DivRound(static_cast<__int128>(k.total) * c.taxes[4], 100000);
        k.grand = k.total + taxes + k.taxes[4];
        return k;
    };
    const Markups plain = markups(nM, nL, nE, tT, 1);
    const Markups adjusted = markups(aM, aL, aE, aT, 100);
    auto rate = [](int64_t thousandths) { return TwoDecimals(thousandths, 1000); };
    if (c.overhead) x.rows.push_back({rate(c.overhead), MoneyText(plain.overhead)});
    if (c.contingency) {
        if (c.contingencyPercent)
            x.rows.push_back({rate(c.contingency), MoneyText(plain.contingency)});
        else
            x.rows.push_back({MoneyText(plain.contingency)});
    }
    if (c.profit) x.rows.push_back({rate(c.profit), MoneyText(plain.profit)});
    x.rows.push_back({MoneyText(plain.total)});
    bool taxed = false;
    for (int i = 0; i < 5; ++i)
        if (c.taxes[i]) {
            x.rows.push_back({rate(c.taxes[i]), MoneyText(plain.taxes[i])});
            taxed = true;
        }
    if (taxed) x.rows.push_back({MoneyText(plain.grand)});
    // The export: overhead, contingency, profit, total, the five taxes and the grand total.
    const char* tags[] = {"OVHD", "CTIN", "PROF", "ETTL", "TAXM", "TAXL", "TAXE", "TAXS", "TAXC", "EGT"};
    for (const Markups* k : {&plain, &adjusted}) {
        const Cents amounts[] = {k->overhead, k->contingency, k->profit, k->total, k->taxes[0],
                                 k->taxes[1], k->taxes[2], k->taxes[3], k->taxes[4], k->grand};
        for (int i = 0; i < 10; ++i) {
            if (k == &plain)
                x.plain.push_back({tags[i], {0, 0, 0, amounts[i]}});
            else
                x.adjusted.push_back({tags[i], {0, 0, 0, amounts[i] * 100}});
        }
    }
    return x;
}

// The amounts of a text line ("-1,234.56"), in order.
std::vector<std::string> Amounts(const std::string& text)
{
    static const std::regex money(R"((^|[^0-9.])(-?[0-9][0-9,]*\.[0-9]{2})(?![0-9]))");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), money); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[2].str());
    return found;
}

// Where two sequences first differ, for a readable failure.
template <class T>
std::string FirstDifference(const std::vector<T>& shown, const std::vector<T>& expected)
{
    const size_t n = std::min(shown.size(), expected.size());
    for (size_t i = 0; i < n; ++i)
        if (!(shown[i] == expected[i])) {
            std::ostringstream out;
            out << "item " << i << " differs: " << ::testing::PrintToString(shown[i]) << " vs "
                << ::testing::PrintToString(expected[i]);
            return out.str();
        }
    if (shown.size() != expected.size())
        return "sizes " + std::to_string(shown.size()) + " and " + std::to_string(expected.size());
    return "equal";
}

std::vector<std::string> Flatten(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::string> all;
    for (const auto& row : rows) all.insert(all.end(), row.begin(), row.end());
    return all;
}

// A number of the export (four decimals, no separators) in ten-thousandths.
int64_t ExportUnits(const std::string& field)
{
    const size_t point = field.find('.');
    if (point == std::string::npos || field.size() - point != 5) return INT64_MIN;
    const bool negative = !field.empty() && field[0] == '-';
    const int64_t whole = std::stoll(field.substr(negative ? 1 : 0, point - (negative ? 1 : 0)));
    const int64_t fraction = std::stoll(field.substr(point + 1));
    return (negative ? -1 : 1) * (whole * 10000 + fraction);
}

// The records of an export text by tag: material, labor, equipment and total, in ten-thousandths.
std::vector<std::pair<std::string, std::vector<int64_t>>> ExportRecords(const std::string& text)
{
    std::vector<std::pair<std::string, std::vector<int64_t>>> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
        static const std::set<std::string> tags{"ECST", "SMKR", "ETMM", "ETTO", "SUBT", "OVHD", "CTIN", "PROF",
                                                "ETTL", "TAXM", "TAXL", "TAXE", "TAXS", "TAXC", "EGT"};
        if (fields.size() < 18 || !tags.count(fields[0])) continue;
        const bool amountOnly = fields[0] != "ECST" && fields[0] != "SMKR" && fields[0] != "ETMM" &&
                                fields[0] != "SUBT";
        records.push_back({fields[0],
                           {amountOnly ? 0 : ExportUnits(fields[14]), amountOnly ? 0 : ExportUnits(fields[15]),
                            amountOnly ? 0 : ExportUnits(fields[16]), ExportUnits(fields[17])}});
    }
    return records;
}

class TotalsTableTest : public ParagraphViewTest {
protected:
    TotalsTableTest()
    {
        m_previousFormats = GetEstimateTextFormats();
        InstallEstimateTextFormats();
        m_dir = std::filesystem::temp_directory_path() / ("totals_table_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    ~TotalsTableTest() override
    {
        SetEstimateTextFormats(m_previousFormats);
        std::filesystem::remove_all(m_dir);
    }

    void Build(const Case& c)
    {
        ASSERT_TRUE(doc.OnNewDocument());
        CParagraphDoc::SuspendUpdatesScope suspend(doc);
        doc.m_markups.m_overhead = c.overhead / 1000.0;
        doc.m_markups.m_profit = c.profit / 1000.0;
        doc.m_markups.m_contingency = c.contingencyPercent ? c.contingency / 1000.0 : c.contingency / 100.0;
        doc.m_markups.m_contingencyIsPercent = c.contingencyPercent ? 1 : 0;
        const int slots[5] = {CTaxRates::Materials, CTaxRates::Labor, CTaxRates::Equipment, CTaxRates::Subcontract,
                              CTaxRates::Contract};
        for (int i = 0; i < 5; ++i) doc.m_taxRates.m_rates[slots[i]] = c.taxes[i] / 1000.0;
        doc.m_columnAdjustments.SetPercents(c.adjust[0], c.adjust[1], c.adjust[2], c.adjust[3], c.adjust[4]);
        doc.ApplyMarkupLines();
        int marker = 0;
        for (const Line& line : c.lines) {
            if (line.marker) {
                CParagraph* p = CreateParagraphObject(22);
                p->SetOwner(&doc);
                p->SetText("Section " + std::string(1, static_cast<char>('A' + marker++ % 26)));
                doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), p);
                continue;
            }
            CParagraph* p = CParagraphPT_ESTCOST::CreateWithOwner(&doc);
            doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), p);
            ParaParseStruct r;
            r.Qty = line.qty / 10000.0;
            r.Unit = "EA";
            r.UnitMaterial = line.m / 100.0;
            r.UnitLabor = line.l / 100.0;
            r.UnitEquipment = line.e / 100.0;
            r.UnitTotalOnly = line.t / 100.0;
            p->SetCosts(&r, 1);
        }
    }

    // The amounts of every shown line of the estimate on the screen, line by line.
    std::vector<std::string> ScreenAmounts()
    {
        std::vector<std::string> all;
        for (POSITION pos = doc.GetHeadPosition(); pos;) {
            CParagraph* p = doc.GetNext(pos);
            if (p->IsHidden()) continue;
            for (int line = 0; line < p->GetLineCount(0); ++line) {
                const auto amounts = Amounts(p->GetLineText(line, 0, 0));
                all.insert(all.end(), amounts.begin(), amounts.end());
            }
        }
        return all;
    }

    std::vector<std::string> PrintedAmounts()
    {
        Open();
        CEstimatePrintJob job(*view, 1, INT_MAX);
        job.Prepare(CRect{1125, 625, 10000, 13100});
        std::vector<std::string> all;
        for (int sheet = 1; sheet <= job.GetSheetCount(); ++sheet) {
            CFixedMetricDC dc;
            dc.SetPrinting(true);
            EXPECT_TRUE(job.PrintSheet(dc, sheet, false));
            // The outputs of one printed line share its y; their amounts read left to right.
            std::map<int32_t, std::vector<std::pair<int32_t, std::string>>> rows;
            for (const auto& o : dc.outputs) rows[o.y].push_back({o.x, o.text});
            for (auto& [y, outputs] : rows) {
                std::sort(outputs.begin(), outputs.end());
                for (const auto& [x, text] : outputs) {
                    const auto amounts = Amounts(text);
                    all.insert(all.end(), amounts.begin(), amounts.end());
                }
            }
        }
        return all;
    }

    std::vector<std::string> ReportAmounts()
    {
        const std::string path = (m_dir / "report.txt").string();
        EXPECT_TRUE(ExportEstimateText(doc, path, 0, 8));
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("File Name:", 0) == 0) continue;
            const auto amounts = Amounts(line);
            all.insert(all.end(), amounts.begin(), amounts.end());
        }
        return all;
    }

private:
    CEstimateTextFormats* m_previousFormats = nullptr;
    std::filesystem::path m_dir;
};

} // namespace

TEST_F(TotalsTableTest, EveryTotalsLineFootsAndCrossFootsToTheCent)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        doc.DeleteContents();
        Build(c);
        doc.Recalculate(0);
        const Expected x = Compute(c);
        const std::vector<std::string> expected = Flatten(x.rows);

        const auto screen = ScreenAmounts(), printed = PrintedAmounts(), report = ReportAmounts();
        EXPECT_EQ(FirstDifference(screen, expected), "equal") << "screen";
        EXPECT_EQ(FirstDifference(printed, expected), "equal") << "printed";
        EXPECT_EQ(FirstDifference(report, expected), "equal") << "report";

        std::string plain, adjusted;
        doc.WriteJobCostExport(plain, FALSE);
        doc.WriteJobCostExport(adjusted, TRUE);
        std::vector<std::pair<std::string, std::vector<int64_t>>> plainExpected;
        for (const auto& [tag, cents] : x.plain) {
            std::vector<int64_t> units;
            for (Cents v : cents) units.push_back(v * 100);
            plainExpected.push_back({tag, units});
        }
        // The plain export in whole cents; the adjusted one with the factors applied.
        auto plainShown = ExportRecords(plain);
        auto adjustedShown = ExportRecords(adjusted);
        // Only the ETTO and markup records carry a single amount; SUBT carries its columns too.
        EXPECT_EQ(FirstDifference(plainShown, plainExpected), "equal") << "plain export";
        const bool neutral = c.adjust[0] == 0 && c.adjust[1] == 0 && c.adjust[3] == 0 && c.adjust[4] == 0;
        if (neutral) {
            EXPECT_EQ(FirstDifference(adjustedShown, plainExpected), "equal") << "adjusted export";
        } else {
            // Markers scale their remainder; their records are not part of the adjusted check.
            std::erase_if(adjustedShown, [](const auto& r) { return r.first == "SMKR"; });
            EXPECT_EQ(FirstDifference(adjustedShown, x.adjusted), "equal") << "adjusted export";
        }
    }
}
