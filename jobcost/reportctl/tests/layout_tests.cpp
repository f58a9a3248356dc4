// The band engine and the job-cost report's layout, measured with fixed metrics.
#include "jobcost/reportctl/tests/TestDoubles.h"

#include <gtest/gtest.h>

namespace reportctl {
namespace {

using testing::RecordingViewer;
using testing::RowsOfLength;
using testing::TestConverter;

constexpr int32_t kBodyStartPage1 = 720 + 4050 + 645;
constexpr int32_t kBodyStartLater = 720 + 2175 + 645;
constexpr int32_t kBodyEnd = 15840 - 720 - 450;

bool IsFiller(const PageBox* box) { return box->lines == std::vector<std::string>{" "}; }

int DataRows(const ReportPage& page) {
    int count = 0;
    for (auto* box : page.Find("txtDescription"))
        count += !IsFiller(box);
    return count;
}

struct Report {
    RecordingViewer viewer;
    std::shared_ptr<TestConverter> conv = std::make_shared<TestConverter>();
    ctlReport control{viewer};

    std::vector<ReportPage> Run(ReportRows rows, const std::string& title = "Estimate", bool estimate = true) {
        conv->estFilename = "job.est";
        conv->previewChanged = conv->bodyChanged = true;
        conv->rows = std::move(rows);
        control.SetReportDate([] { return std::string("3/7/2026"); });
        control.Initialize(conv, "QBReport");
        control.PrinterDocumentTitle(title);
        control.IsEstimate(estimate);
        EXPECT_TRUE(control.PreviewHasChanged());
        control.DisplayReportPreview();
        return viewer.pages;
    }
};

TEST(ReportLayout, EstimatedRowHeights) {
    struct Case {
        ReportRows rows;
        size_t row;
        int64_t height;
    } cases[] = {
        {RowsOfLength({74}), 0, 270},
        {RowsOfLength({75}), 0, 480},
        {RowsOfLength({150}), 0, 720},
        {RowsOfLength({10199}), 0, 136 * 240},
        {RowsOfLength({10200}), 0, 137 * 240},  // past what 16 bits could hold
        {{{"a", 0, 0, 0}, {" indented", 0, 0, 0}}, 0, 540},
        {{{"a", 0, 0, 0}, {"not indented", 0, 0, 0}}, 0, 270},
        {{{"a", 0, 0, 0}, {" indented", 0, 0, 0}}, 1, 270},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EstimateRowHeight(c.rows, c.row), c.height) << c.rows[c.row].description.size();
}

TEST(ReportLayout, GrownDescriptionMatchesTheEstimate) {
    Report report;
    auto pages = report.Run(RowsOfLength({74, 75, 150}));
    auto cells = pages[0].Find("txtDescription");
    ASSERT_GE(cells.size(), 3u);
    EXPECT_EQ(cells[0]->height, 270);
    EXPECT_EQ(cells[1]->height, 480);
    EXPECT_EQ(cells[2]->height, 720);
    // The row's other cells follow the description down.
    EXPECT_EQ(pages[0].Find("txtAmount")[2]->height, 720);
    EXPECT_EQ(pages[0].Find("FieldDetailRight")[1]->height, 480);
}

// Short rows are 270 high. Page 1 leaves 9255 twips for rows: the last row needs 405 + 270 + 415 of
// what is left, any other 45 + 270 + 415.
TEST(ReportLayout, PageBreaksByReserve) {
    struct Case {
        size_t rows;
        std::vector<int> perPage;
    } cases[] = {
        {0, {0}}, {1, {1}}, {31, {31}}, {32, {31, 1}}, {33, {32, 1}}, {40, {32, 8}},
        // Page 2 and later leave 11130: 39 rows with more to come, 38 when the last is next.
        {32 + 39, {32, 38, 1}}, {32 + 40, {32, 39, 1}},
    };
    for (const auto& c : cases) {
        Report report;
        ReportRows rows(c.rows, ReportRow{"Row", 2, 3, 6});
        auto pages = report.Run(rows);
        std::vector<int> perPage;
        for (const auto& page : pages)
            perPage.push_back(DataRows(page));
        EXPECT_EQ(perPage, c.perPage) << c.rows << " rows";
    }
}

TEST(ReportLayout, FillersCloseEachPageAndTotalPrintsOnceAtTheEnd) {
    Report report;
    report.conv->total = "1234.5";
    auto pages = report.Run(ReportRows(40, ReportRow{"Row", 2, 3, 6}));
    ASSERT_EQ(pages.size(), 2u);

    // Page 1: a filler down to 180 above the reserve of 45, then the footer rules.
    auto cells = pages[0].Find("txtDescription");
    ASSERT_TRUE(IsFiller(cells.back()));
    EXPECT_EQ(cells.front()->top, kBodyStartPage1);
    EXPECT_EQ(cells.back()->top + cells.back()->height, kBodyEnd - 180 - 45);
    EXPECT_EQ(pages[0].Find("ruleFooter0").size(), 1u);
    EXPECT_TRUE(pages[0].Find("txtTotal").empty());
    EXPECT_TRUE(pages[0].Find("FieldTotal").empty());

    // Last page: the filler ends 630 above the body's end and the total follows the rules.
    cells = pages[1].Find("txtDescription");
    EXPECT_EQ(cells.front()->top, kBodyStartLater);
    ASSERT_TRUE(IsFiller(cells.back()));
    EXPECT_EQ(cells.back()->top + cells.back()->height, kBodyEnd - 630);
    ASSERT_EQ(pages[1].Find("txtTotal").size(), 1u);
    EXPECT_EQ(pages[1].Find("txtTotal")[0]->lines, std::vector<std::string>{"1,234.50"});
    EXPECT_EQ(pages[1].Find("FieldTotal")[0]->lines, std::vector<std::string>{"Total"});

    // The table's headings open every page; the page number closes it.
    for (const auto& page : pages) {
        EXPECT_EQ(page.Find("FieldDescription").size(), 1u);
        EXPECT_EQ(page.Find("FieldPageNumber")[0]->lines, std::vector<std::string>{std::to_string(page.number)});
        EXPECT_EQ(page.Find("FieldPageNumber")[0]->top, kBodyEnd + 180);
    }
}

TEST(ReportLayout, HeaderRepeatsAndCustomerBlockOnlyOnPageOne) {
    Report report;
    report.conv->customerName = "Ann Lee";
    report.conv->company = "Lee Homes";
    report.conv->city = "Boise, ID 83702";
    report.conv->jobName = "Porch";
    report.conv->estimateNumber = 1042;
    report.control.CompanyName("Tolvane Builders");
    report.control.CompanyPhoneNumber("555-0100");
    auto pages = report.Run(ReportRows(40, ReportRow{"Row", 1, 1, 1}), "Invoice", false);
    ASSERT_EQ(pages.size(), 2u);
    auto text = [](const ReportPage& page, const char* field) {
        auto boxes = page.Find(field);
        return boxes.empty() || boxes[0]->lines.empty() ? std::string("<none>") : boxes[0]->lines[0];
    };
    for (const auto& page : pages) {
        EXPECT_EQ(text(page, "txtMyCompany"), "Tolvane Builders");
        EXPECT_EQ(text(page, "txtMyAddress"), "555-0100");
        EXPECT_EQ(text(page, "txtTitle"), "Invoice");
        EXPECT_EQ(text(page, "txtDate"), "3/7/2026");
        EXPECT_EQ(text(page, "txtEstNumLabel"), "Invoice #");
        EXPECT_EQ(text(page, "txtEstimateNumber"), "1042");
        EXPECT_EQ(text(page, "txtCustomer"), "Ann Lee");
        EXPECT_EQ(text(page, "txtJob"), "Porch");
    }
    EXPECT_EQ(text(pages[0], "txtCustomerInformation"), "Bill To ");
    EXPECT_EQ(text(pages[0], "txtCustomerName"), "Ann Lee ");
    EXPECT_EQ(text(pages[0], "txtCustomerCompany"), "Lee Homes ");
    EXPECT_EQ(text(pages[0], "txtCustomerAddress"), "Boise, ID 83702 ");
    EXPECT_EQ(pages[0].Find("txtCustomerCityStateZip")[0]->top, 720 + 3780);
    EXPECT_TRUE(pages[1].Find("txtCustomerInformation").empty());
    EXPECT_TRUE(pages[1].Find("txtCustomerName").empty());
    EXPECT_TRUE(pages[1].Find("FieldCustomer1").empty());
}

// Names at the dialogs' limits, of the widest letters, stay inside their boxes: the header cells
// shrink to 7 point, wrap onto the lines they hold and cut the rest, and each line of the
// customer block is cut to its box; short names are printed whole.
TEST(ReportLayout, LongNamesStayInsideTheirBoxes) {
    // First, middle and last name at their limits (25, 5 and 25 characters).
    const std::string wide = std::string(25, 'M') + " " + std::string(5, 'M') + " " + std::string(25, 'W');
    Report report;
    report.conv->customerName = wide;
    report.conv->company = std::string(41, 'W');
    report.conv->city = "Konstantinopoulou-Alexandroupoli-Vanderbilt, ID 83702";
    report.conv->jobName = std::string(25, 'W');
    auto pages = report.Run(ReportRows(3, ReportRow{"Row", 1, 1, 1}));
    ASSERT_FALSE(pages.empty());
    FixedReportMetrics metrics;
    for (const char* name : {"txtCustomer", "txtJob", "txtCustomerName", "txtCustomerCompany", "txtCustomerAddress"}) {
        SCOPED_TRACE(name);
        auto boxes = pages[0].Find(name);
        ASSERT_EQ(boxes.size(), 1u);
        const PageBox& box = *boxes[0];
        ASSERT_FALSE(box.lines.empty());
        EXPECT_LE(static_cast<int32_t>(box.lines.size()) * metrics.LineHeight(box.font), box.height);
        for (const std::string& line : box.lines)
            EXPECT_LE(metrics.TextWidth(line, box.font) + kBoxTextInsets, box.width) << line;
        const bool cut = name != std::string("txtJob") && name != std::string("txtCustomerCompany");
        EXPECT_EQ(box.lines.back().ends_with("..."), cut) << "cut where it does not fit, and shown to be";
    }
    const PageBox& customer = *pages[0].Find("txtCustomer")[0];
    EXPECT_EQ(customer.font.points, 7);
    EXPECT_EQ(customer.lines.size(), 2u) << "as many lines as the cell holds";
    EXPECT_TRUE(customer.lines[0].starts_with("MMMMMMMMMM"));

    Report shortNames;
    shortNames.conv->customerName = "Ann Lee";
    shortNames.conv->jobName = "Porch";
    pages = shortNames.Run(ReportRows(3, ReportRow{"Row", 1, 1, 1}));
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].Find("txtCustomer")[0]->lines, std::vector<std::string>{"Ann Lee"});
    EXPECT_EQ(pages[0].Find("txtCustomer")[0]->font.points, 10);
    EXPECT_EQ(pages[0].Find("txtCustomerName")[0]->lines, std::vector<std::string>{"Ann Lee "});
}

TEST(ReportLayout, CaptionAndNumberLabel) {
    struct Case {
        const char* title;
        bool estimate;
        const char* caption;
        const char* label;
    } cases[] = {
        {"Invoice", false, "Bill To ", "Invoice #"},
        {"Invoice", true, "Bill To ", "Estimate #"},
        {"INVOICE", false, "Customer Information ", "Invoice #"},
        {"Estimate", false, "Customer Information ", "Invoice #"},
        {"Proposal", true, "Customer Information ", "Estimate #"},
        {"Invoice ", true, "Customer Information ", "Estimate #"},
    };
    for (const auto& c : cases) {
        Report report;
        auto pages = report.Run({}, c.title, c.estimate);
        EXPECT_EQ(pages[0].Find("txtCustomerInformation")[0]->lines[0], c.caption) << c.title;
        EXPECT_EQ(pages[0].Find("txtEstNumLabel")[0]->lines[0], c.label) << c.title;
    }
}

// Quantities print as the line carries them (up to five decimals), rates with the places beyond
// the cent that they have (up to four), amounts in cents: quantity times rate is the amount.
TEST(ReportLayout, CellFormats) {
    struct Case {
        double value;
        const char* quantity;
        const char* rate;
        const char* money;
    } cases[] = {
        {3, "3", "3.00", "3.00"},
        {1234, "1,234", "1,234.00", "1,234.00"},
        {2.5, "2.5", "2.50", "2.50"},
        {0, "", "", ""},
        {1234.5, "1,234.5", "1,234.50", "1,234.50"},
        {0.004, "0.004", "0.004", ""},
        {3.333, "3.333", "3.333", "3.33"},
        {0.005, "0.005", "0.005", "0.01"},
        {1597.7183, "1,597.7183", "1,597.7183", "1,597.72"},
        {700000.005, "700,000.005", "700,000.005", "700,000.01"},
        {0.000004, "", "0.000004", ""},
        // A price to the places a large quantity needs.
        {2.51455, "2.51455", "2.51455", "2.51"},
        {3.1234567891, "3.12346", "3.1234567891", "3.12"},
        {-1234567.891, "-1,234,567.891", "-1,234,567.891", "-1,234,567.89"},
        {1e10, "10,000,000,000", "10,000,000,000.00", "10,000,000,000.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuantityText(c.value), c.quantity) << c.value;
        EXPECT_EQ(RateText(c.value), c.rate) << c.value;
        EXPECT_EQ(MoneyText(c.value), c.money) << c.value;
    }
}

// Metrics with a printing font's digit width (Arial at 10 point: about 111 twips a digit).
struct PrintFontMetrics : FixedReportMetrics {
    int32_t TextWidth(std::string_view text, const ReportFont&) override {
        return static_cast<int32_t>(text.size()) * 111;
    }
};

// Columns are sized from the widest number they print: every number stays inside its column's
// rules, the designed widths stay when the numbers fit, the table keeps its right edge.
TEST(ReportLayout, NumberColumnsAreAsWideAsTheirWidestText) {
    struct Case {
        const char* what;
        ReportRows rows;
        double total;
        bool designed;
    } cases[] = {
        {"small numbers keep the design", {{"Framing", 12, 2.5, 30}}, 30, true},
        {"seven-digit amounts", {{"Site work", 1, 1884034.57, 1884034.57}}, 1884034.57, false},
        {"a total wider than every row", {{"Site work", 1, 5, 5}}, 123456789.12, false},
        {"ten-digit amounts and rates", {{"Tower", 123456.5, 9876543.21, 1219318518.52}}, 1219318518.52, false},
        {"an eleven-digit amount of an odd quantity and rate", {{"Concrete", 700000.005, 222.5947, 155816291.11}},
         155932890.29, false},
    };
    for (auto& c : cases) {
        PrintFontMetrics metrics;
        ReportDesign design = JobCostDesign();
        SizeNumberColumns(design, metrics, c.rows, c.total);
        auto column = [&](const char* caption) {
            const ReportField& f = design.groupHeader.Field(caption);
            return std::pair{f.left, f.left + f.width};
        };
        auto inside = [&](const char* cell, const ReportBand& band, const char* caption, const std::string& text) {
            const ReportField& f = band.Field(cell);
            auto [left, right] = column(caption);
            EXPECT_GE(f.left, left) << c.what << ": " << cell;
            EXPECT_LE(f.left + f.width, right) << c.what << ": " << cell;
            // The painter's inset on the right, and air of 120 twips (6 points) before the rule.
            EXPECT_LE(metrics.TextWidth(text, {}) + 30 + 120, f.width) << c.what << ": " << cell << " " << text;
        };
        for (const ReportRow& row : c.rows) {
            inside("txtQuantity", design.detail, "FieldQuantity", QuantityText(row.quantity));
            inside("txtPrice", design.detail, "FieldPrice", RateText(row.rate));
            inside("txtAmount", design.detail, "FieldAmount", MoneyText(row.amount));
        }
        inside("txtTotal", design.groupFooter, "FieldAmount", MoneyText(c.total));
        EXPECT_EQ(column("FieldAmount").first == 9000, c.designed) << c.what;
        EXPECT_EQ(column("FieldAmount").second, 10350) << c.what;
        EXPECT_EQ(column("FieldDescription").second, column("FieldQuantity").first) << c.what;
        EXPECT_EQ(column("FieldQuantity").second, column("FieldPrice").first) << c.what;
        EXPECT_EQ(column("FieldPrice").second, column("FieldAmount").first) << c.what;
        EXPECT_EQ(design.detail.Field("txtDescription").width, column("FieldQuantity").first - 450) << c.what;
        EXPECT_EQ(design.groupFooter.Field("FieldTotal").left, column("FieldPrice").first) << c.what;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(design.groupFooter.Field("ruleFooter" + std::to_string(k)).left,
                      design.groupHeader.Field("ruleHeader" + std::to_string(k)).left);
    }

    // A run lays the widened columns out on its pages.
    Report report;
    report.conv->total = "1219318518.52";
    auto pages = report.Run({{"Tower", 1, 1219318518.52, 1219318518.52}});
    const PageBox* amount = pages[0].Find("txtAmount")[0];
    const PageBox* caption = pages[0].Find("FieldAmount")[0];
    EXPECT_LT(caption->left - 720, 9000) << "page boxes stand from the paper's edge, the design from the margin";
    EXPECT_EQ(amount->left, caption->left);
    EXPECT_EQ(amount->lines, std::vector<std::string>{"1,219,318,518.52"});
}

TEST(ReportLayout, RowCellsOnThePage) {
    Report report;
    auto pages = report.Run({{"Framing lumber", 1234, 2.5, 3085}, {"Note", 0, 0, 0}});
    auto row = [&](const char* field, size_t k) { return pages[0].Find(field)[k]->lines; };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(row("txtDescription", 0), Lines{"Framing lumber"});
    EXPECT_EQ(row("txtQuantity", 0), Lines{"1,234"});
    EXPECT_EQ(row("txtPrice", 0), Lines{"2.50"});
    EXPECT_EQ(row("txtAmount", 0), Lines{"3,085.00"});
    EXPECT_EQ(row("txtQuantity", 1), Lines{});
    EXPECT_EQ(row("txtAmount", 1), Lines{});
}

TEST(ReportLayout, WrapsAtSpacesAndInsideLongWords) {
    FixedReportMetrics metrics;
    ReportFont font;
    // 10 characters fit in 830 twips.
    EXPECT_EQ(WrapText(metrics, "aaaa bbbb cccc", font, 830), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
    EXPECT_EQ(WrapText(metrics, "abcdefghijklmnopqrstuvwxy", font, 830),
              (std::vector<std::string>{"abcdefghij", "klmnopqrst", "uvwxy"}));
    EXPECT_EQ(WrapText(metrics, "", font, 830), std::vector<std::string>{""});
}

TEST(ReportLayout, DescriptionTallerThanAPageContinuesOnTheNextPages) {
    Report report;
    report.conv->total = "3";
    ReportRows rows(3, ReportRow{"Row", 1, 1, 1});
    // About 540 lines of 74 characters: several pages of one description.
    std::string words;
    for (int k = 0; words.size() < 40000; ++k)
        words += "word" + std::to_string(k) + " ";
    rows[1].description = words;
    auto pages = report.Run(rows);
    ASSERT_GE(pages.size(), 4u);

    FixedReportMetrics metrics;
    auto expected = WrapText(metrics, words, JobCostDesign().detail.Field("txtDescription").font,
                             JobCostDesign().detail.Field("txtDescription").width);
    std::vector<std::string> printed;
    int quantities = 0;
    for (const auto& page : pages) {
        int32_t bodyStart = page.number == 1 ? kBodyStartPage1 : kBodyStartLater;
        for (const auto& box : page.boxes) {
            // Nothing of the table runs into the footer or above the table's headings.
            if (box.field == "txtDescription" || box.field == "txtQuantity" || box.field == "FieldDetailLeft") {
                EXPECT_GE(box.top, bodyStart) << "page " << page.number;
                EXPECT_LE(box.top + box.height, kBodyEnd) << "page " << page.number << " " << box.field;
            }
        }
        for (auto* box : page.Find("txtDescription"))
            if (!IsFiller(box) && box->lines != std::vector<std::string>{"Row"})
                printed.insert(printed.end(), box->lines.begin(), box->lines.end());
        for (auto* box : page.Find("txtQuantity"))
            quantities += !box->lines.empty();
        EXPECT_EQ(page.Find("FieldDescription").size(), 1u) << "headings on page " << page.number;
        EXPECT_FALSE(page.Find("txtDescription").empty()) << "no empty page " << page.number;
    }
    // Every line once, in order; the row's other cells once, on its first part.
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(quantities, 3);
    // A part that goes on fills its page down to the footer.
    auto middle = pages[2].Find("txtDescription");
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0]->top + middle[0]->height, kBodyEnd);
    // The row after it follows on the page where the description ends; the total closes the report.
    EXPECT_EQ(pages.back().Find("txtTotal").size(), 1u);
    bool lastRowFound = false;
    for (const auto& page : pages)
        for (auto* box : page.Find("txtDescription"))
            if (box->lines == std::vector<std::string>{"Row"} && page.number > 1)
                lastRowFound = true;
    EXPECT_TRUE(lastRowFound);
}

// A note taller than a page starts on the first page, right below the rows before it, and runs on:
// no page is left with an empty table, whether the note is the first row or follows others.
TEST(ReportLayout, ANoteTallerThanAPageStartsWhereItStands) {
    std::string note;
    for (int k = 0; note.size() < 12000; ++k)
        note += "scope" + std::to_string(k) + " ";
    for (size_t before : {0u, 1u, 5u}) {
        Report report;
        ReportRows rows(before, ReportRow{"Row", 1, 1, 1});
        rows.push_back({note, 0, 0, 0});
        rows.push_back({"Last", 1, 1, 1});
        auto pages = report.Run(rows);
        ASSERT_GE(pages.size(), 2u) << before;
        size_t firstNotePage = 0;
        for (const auto& page : pages) {
            EXPECT_GT(DataRows(page), 0) << "an empty table on page " << page.number << ", " << before << " rows before";
            for (auto* box : page.Find("txtDescription"))
                if (!firstNotePage && !box->lines.empty() && box->lines[0].rfind("scope0 ", 0) == 0)
                    firstNotePage = static_cast<size_t>(page.number);
        }
        EXPECT_EQ(firstNotePage, 1u) << before << " rows before";
    }
}

// The header's customer and job cells show a long name whole: a smaller size, then two lines.
TEST(ReportLayout, LongCustomerAndJobNamesAreNotCut) {
    struct Case {
        std::string name;
        int32_t points;
        size_t lines;
    } cases[] = {
        {"Ann Cole", 10, 1},
        {"Zoe O'Brien and Sons", 10, 1},  // 20 characters of 83 twips: 1,660 of the cell's 1,800
        {"Margaret Whitfield-Okonkwo", 7, 1},
        {"Margaret Whitfield-Okonkwo and Daughters Ltd", 7, 2},
    };
    for (const auto& c : cases) {
        Report report;
        report.conv->customerName = c.name;
        report.conv->jobName = c.name;
        auto pages = report.Run({{"Row", 1, 1, 1}});
        for (const char* field : {"txtCustomer", "txtJob"}) {
            ASSERT_EQ(pages[0].Find(field).size(), 1u) << field;
            const PageBox* box = pages[0].Find(field)[0];
            std::string shown;
            for (const auto& line : box->lines)
                shown += (shown.empty() ? "" : " ") + line;
            EXPECT_EQ(shown, c.name) << field;
            EXPECT_LE(box->font.points, c.points) << field << " " << c.name;
            EXPECT_EQ(box->lines.size(), c.lines) << field << " " << c.name;
            FixedReportMetrics metrics;
            // Centred lines: within the cell, they are not clipped.
            for (const auto& line : box->lines)
                EXPECT_LE(metrics.TextWidth(line, box->font), box->width) << field << " " << line;
            EXPECT_LE(static_cast<int32_t>(box->lines.size()) * metrics.LineHeight(box->font), box->height) << field;
        }
    }
}

} // namespace
} // namespace reportctl
