// Printing a page range of an estimate: which pages come out, in which order, and with which
// page numbers, after the printer's pagination.
#include "ParagraphViewTestSupport.h"

#include "costdesk/estimate/EstimatePrint.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class EstimatePrintJobTest : public ParagraphViewTest {
protected:
    // Twelve one-line paragraphs and a page of five lines: pages start at lines 0, 5 and 10.
    void SetUp() override
    {
        for (int i = 0; i < 12; ++i) Add(0, "line " + std::to_string(i));
        Open();
        const int32_t h = view->GetLineHeight(0);
        page = CRect{0, 0, 9000, 5 * h + CParagraphView::kHeaderBlock};
    }
    // Every sheet of the job: the header's page text and the body lines of each.
    struct Sheet {
        std::string header;
        std::vector<std::string> lines;
        bool operator==(const Sheet&) const = default;
    };
    std::vector<Sheet> PrintAll(CEstimatePrintJob& job)
    {
        std::vector<Sheet> sheets;
        for (int sheet = 1; sheet <= job.GetSheetCount(); ++sheet) {
            CFixedMetricDC dc;
            dc.SetPrinting(true);
            EXPECT_TRUE(job.PrintSheet(dc, sheet, false));
            Sheet printed;
            for (const auto& o : dc.outputs) {
                if (o.text.rfind("line ", 0) == 0) printed.lines.push_back(o.text);
                const size_t at = o.text.find("Page ");
                if (at != std::string::npos) printed.header = o.text.substr(at);
            }
            sheets.push_back(printed);
        }
        return sheets;
    }
    CRect page;
};

} // namespace

TEST_F(EstimatePrintJobTest, ARangePrintsItsPagesInOrderWithTheirOwnNumbers)
{
    const Sheet one{"Page 1", {"line 0", "line 1", "line 2", "line 3", "line 4"}};
    const Sheet two{"Page 2", {"line 5", "line 6", "line 7", "line 8", "line 9"}};
    const Sheet three{"Page 3", {"line 10", "line 11"}};
    struct Case {
        int from, to;
        std::vector<Sheet> expected;
    };
    for (const Case& c : {Case{1, 3, {one, two, three}}, Case{2, 3, {two, three}}, Case{2, 2, {two}},
                          Case{3, INT_MAX, {three}}, // beyond the last page: up to it
                          Case{0, 1, {one}},         // below the first page: from it
                          Case{4, 6, {}},            // no page there
                          Case{3, 2, {}}}) {
        CEstimatePrintJob job(*view, c.from, c.to);
        job.Prepare(page);
        EXPECT_EQ(view->GetPageCount(), 3);
        EXPECT_EQ(job.GetSheetCount(), static_cast<int>(c.expected.size())) << c.from << ".." << c.to;
        EXPECT_EQ(PrintAll(job), c.expected) << c.from << ".." << c.to;
        CFixedMetricDC dc;
        EXPECT_FALSE(job.PrintSheet(dc, job.GetSheetCount() + 1, false));
        EXPECT_FALSE(job.PrintSheet(dc, 0, false));
        EXPECT_TRUE(dc.outputs.empty());
    }
}

TEST_F(EstimatePrintJobTest, TheRangeFollowsThePrintersPagination)
{
    // Chosen for three pages; the printer fits ten lines a page, so there are two.
    CEstimatePrintJob job(*view, 2, 3);
    const int32_t h = view->GetLineHeight(0);
    job.Prepare(CRect{0, 0, 9000, 10 * h + CParagraphView::kHeaderBlock});
    EXPECT_EQ(view->GetPageCount(), 2);
    EXPECT_EQ(job.GetFirstPage(), 2);
    EXPECT_EQ(job.GetLastPage(), 2);
    EXPECT_EQ(PrintAll(job), (std::vector<Sheet>{{"Page 2", {"line 10", "line 11"}}}));
}
