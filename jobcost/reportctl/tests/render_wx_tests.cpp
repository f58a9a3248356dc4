// The painter's output: a PDF file read back with pdfinfo, pdftotext and pdftoppm, the viewer
// window under the X server, and print preview over the same printout.
#include "cmake/TestEnv.h"
#include "cmake/WxTestWait.h"
#include "costdesk/ui/tests/WxTestSupport.h"
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/reportctl/ReportViewerWx.h"
#include "jobcost/reportctl/tests/TestDoubles.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace reportctl {
namespace {

using testing::RecordingViewer;
using testing::TestConverter;

std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The report as the programs lay it out: measured with the drawing font.
struct WxMetricsViewer : RecordingViewer {
    WxReportMetrics wxMetrics;
    ReportMetrics& Metrics() override { return wxMetrics; }
};

std::shared_ptr<TestConverter> InvoiceConverter(size_t rows) {
    auto conv = std::make_shared<TestConverter>();
    conv->estFilename = "job.est";
    conv->previewChanged = conv->bodyChanged = true;
    conv->customerName = "Ann Lee";
    conv->jobName = "Porch";
    conv->estimateNumber = 1042;
    conv->total = "12345.67";
    for (size_t k = 0; k < rows; ++k)
        conv->rows.push_back({"Framing item " + std::to_string(k + 1), 2, 10.5, 21});
    return conv;
}

void Prepare(ctlReport& control, std::shared_ptr<TestConverter> conv) {
    control.Initialize(conv, "QBReport");
    control.CompanyName("Tolvane Builders");
    control.PrinterDocumentTitle("Invoice");
    control.IsEstimate(false);
    control.PreviewHasChanged();
    control.DisplayReportPreview();
}

// Twips on the paper to a pixel at 72 dpi (20 twips a pixel).
wxPoint At(int32_t x, int32_t y) { return {x / 20, y / 20}; }

bool InkedNear(const wxImage& image, wxPoint p, int radius = 2) {
    for (int dx = -radius; dx <= radius; ++dx)
        if (image.GetRed(p.x + dx, p.y) < 128)
            return true;
    return false;
}

TEST(ReportPdf, ThreePageInvoice) {
    WxMetricsViewer viewer;
    ctlReport control(viewer);
    Prepare(control, InvoiceConverter(80));
    ASSERT_EQ(viewer.pages.size(), 3u);

    namespace fs = std::filesystem;
    fs::path dir = fs::path(TestEnv("OUTPUT_DIR")) / "pdf";
    fs::create_directories(dir);
    std::string pdf = (dir / "invoice.pdf").string();
    std::string error;
    ASSERT_TRUE(RenderReportPdf(viewer.pages, control.Setup(), pdf, error)) << error;
    std::string info = Capture("pdfinfo '" + pdf + "'");
    auto pagesAt = info.find("Pages:");
    ASSERT_NE(pagesAt, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(pagesAt + 6)), 3);

    for (int page = 1; page <= 3; ++page) {
        std::string text = Capture("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                               pdf + "' -");
        SCOPED_TRACE("page " + std::to_string(page));
        EXPECT_EQ(Contains(text, "Bill To"), page == 1);
        EXPECT_TRUE(Contains(text, "Invoice #"));
        EXPECT_TRUE(Contains(text, "Description"));
        EXPECT_TRUE(Contains(text, "Page"));
        EXPECT_TRUE(Contains(text, "Tolvane Builders"));
        EXPECT_EQ(Contains(text, "Total"), page == 3);
        EXPECT_EQ(Contains(text, "12,345.67"), page == 3);
    }

    std::string prefix = (dir / "invoice").string();
    Capture("pdftoppm -r 72 -png '" + pdf + "' '" + prefix + "'");
    wxImage::AddHandler(new wxPNGHandler);
    const int32_t margin = 720;
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        wxImage image;
        ASSERT_TRUE(image.LoadFile(prefix + "-" + std::to_string(page) + ".png", wxBITMAP_TYPE_PNG));
        EXPECT_EQ(image.GetWidth(), 612);
        EXPECT_EQ(image.GetHeight(), 792);
        // Caption fills, 100 twips inside their left edge and 60 below their top.
        auto grey = [&](int32_t left, int32_t top) {
            wxPoint p = At(margin + left + 100, margin + top + 60);
            return wxtest::Near(image, p.x, p.y, 224, 224, 224, 2);
        };
        EXPECT_TRUE(grey(6750, 720)) << "Date";
        EXPECT_TRUE(grey(6750, 1440)) << "Customer";
        int32_t headerBottom = page == 1 ? 4050 : 2175;
        EXPECT_TRUE(grey(90, headerBottom + 180)) << "Description";
        // The column rules of the first data row, and paper between them.
        int32_t rowMiddle = margin + headerBottom + 645 + 135;
        for (int32_t rule : {90, 6660, 7650, 9000, 10350})
            EXPECT_TRUE(InkedNear(image, At(margin + rule, rowMiddle))) << rule;
        EXPECT_TRUE(wxtest::Near(image, At(margin + 8200, rowMiddle + 200).x, At(0, rowMiddle + 200).y, 255, 255, 255, 2));
    }
}

// A description taller than a page, measured with the drawing font: its words run on over the
// following pages, inside the table, and the next row and the total follow where it ends.
TEST(ReportPdf, LongDescriptionRunsOnOverPages) {
    WxMetricsViewer viewer;
    ctlReport control(viewer);
    auto conv = InvoiceConverter(3);
    std::string words;
    for (int k = 1; k <= 1400; ++k)
        words += "w" + std::to_string(k) + " ";
    conv->rows[1].description = words;
    Prepare(control, conv);
    size_t pageCount = viewer.pages.size();
    ASSERT_GE(pageCount, 3u);

    namespace fs = std::filesystem;
    fs::path dir = fs::path(TestEnv("OUTPUT_DIR")) / "pdf";
    fs::create_directories(dir);
    std::string pdf = (dir / "long-description.pdf").string();
    std::string error;
    ASSERT_TRUE(RenderReportPdf(viewer.pages, control.Setup(), pdf, error)) << error;
    std::string all;
    std::vector<std::string> pageTexts;
    for (size_t page = 1; page <= pageCount; ++page) {
        pageTexts.push_back(Capture("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                    pdf + "' -"));
        all += pageTexts.back();
    }
    // The page showing a word (followed by a blank or a line end), 0 for none.
    auto pageOf = [&](const std::string& word) {
        for (size_t page = 0; page < pageTexts.size(); ++page)
            if (Contains(pageTexts[page], word + " ") || Contains(pageTexts[page], word + "\n"))
                return page + 1;
        return size_t{0};
    };
    // The description begins on one page and ends on a later one; the row after it and the total
    // follow, the total once, on the last page.
    size_t first = pageOf("w1"), last = pageOf("w1400");
    ASSERT_NE(first, 0u);
    ASSERT_NE(last, 0u);
    EXPECT_GE(last, first + 2);
    for (int k = 1; k <= 1400; k += 97)
        EXPECT_NE(pageOf("w" + std::to_string(k)), 0u) << k;
    EXPECT_GE(pageOf("Framing item 3"), last);
    EXPECT_EQ(pageOf("12,345.67"), pageCount);
    // Nothing drawn below the footer's rules.
    for (const auto& page : viewer.pages)
        for (auto* box : page.Find("txtDescription"))
            EXPECT_LE(box->top + box->height, control.Setup().paperHeight - 720 - 450) << page.number;
}

// An amount as the report prints it: two decimals, thousands separated.
std::string Printed(double amount) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.2f", std::abs(amount));
    std::string text = digits;
    for (auto at = static_cast<ptrdiff_t>(text.find('.')) - 3; at > 0; at -= 3)
        text.insert(static_cast<size_t>(at), ",");
    return (amount < 0 ? "-" : "") + text;
}

int ExitStatus(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// iiftool pdf: an estimate saved by the estimating program, read by the registered reader, laid
// out by the report control and written as PDF, once as an estimate and once as an invoice.
TEST(ReportPdf, IiftoolWritesTheReportOfAnEstimateFile) {
    TempRegistry registry;
    for (const char* library : {TestEnv("FORMATSHIFT_LIBRARY"), TestEnv("ESTREADER_LIBRARY")})
        ASSERT_EQ(ExitStatus(std::string(TestEnv("REGCOMP")) + " /s '" + library + "'"), 0);
    const std::string dir = registry.Folder();
    const std::string est = dir + "/job.est";
    ASSERT_EQ(ExitStatus(std::string(TestEnv("ESTTOOL")) + " generate --lines 60 --seed 55 '" + est + "'"), 0);

    struct Case {
        bool invoice;
        const char* number;
    };
    for (const Case& c : {Case{false, "Estimate #"}, Case{true, "Invoice #"}}) {
        SCOPED_TRACE(c.number);
        // The pages the control lays out over a reader of the test's own.
        platform::com::ComPtr<estreader::IQLTConverter> reader(new estreader::QLTConverter);
        testing::DefaultAccountNames(*reader.Get());
        reader->IsEstimate(!c.invoice);
        reader->EstFilename(est);
        WxMetricsViewer viewer;
        ctlReport control(viewer);
        control.Initialize(std::make_shared<EstReaderReportConverter>(reader.Get()), "QBReport");
        control.IsEstimate(!c.invoice);
        control.PreviewHasChanged();
        control.DisplayReportPreview();
        const auto& pages = control.Pages();
        ASSERT_GT(pages.size(), 1u);
        const std::string total = Printed(std::strtod(reader->TotalAmount().c_str(), nullptr));
        // The first row with text: a section heading, which no later page repeats.
        std::string first;
        for (const PageBox* box : pages.front().Find("txtDescription"))
            if (first.empty() && !box->lines.empty() && box->lines[0].find_first_not_of(' ') != std::string::npos)
                first = box->lines[0];
        ASSERT_EQ(first.rfind("Section 1:", 0), 0u) << first;

        const std::string pdf = dir + (c.invoice ? "/invoice.pdf" : "/estimate.pdf");
        ASSERT_EQ(ExitStatus(std::string(TestEnv("IIFTOOL")) + " pdf '" + est + "' '" + pdf + "' --date 2024-03-05" +
                      (c.invoice ? " --invoice" : "")),
                  0);
        std::string info = Capture("pdfinfo '" + pdf + "'");
        auto pagesAt = info.find("Pages:");
        ASSERT_NE(pagesAt, std::string::npos) << info;
        const int count = std::stoi(info.substr(pagesAt + 6));
        EXPECT_EQ(count, static_cast<int>(pages.size()));
        for (int page = 1; page <= count; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            std::string text = Capture("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                       " '" + pdf + "' -");
            EXPECT_TRUE(Contains(text, c.number));
            EXPECT_TRUE(Contains(text, "Description"));
            EXPECT_TRUE(Contains(text, "3/5/2024"));
            EXPECT_EQ(Contains(text, "Bill To"), c.invoice && page == 1);
            EXPECT_EQ(Contains(text, first), page == 1);
            EXPECT_EQ(Contains(text, "Total"), page == count);
            EXPECT_EQ(Contains(text, total), page == count) << total;
        }
    }

    // A file that is no estimate fails and leaves no PDF; an unknown command is a usage error.
    const std::string junk = dir + "/junk.est", out = dir + "/junk.pdf";
    { std::FILE* f = std::fopen(junk.c_str(), "w"); std::fputs("not an estimate", f); std::fclose(f); }
    EXPECT_EQ(ExitStatus(std::string(TestEnv("IIFTOOL")) + " pdf '" + junk + "' '" + out + "' 2>/dev/null"), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(ExitStatus(std::string(TestEnv("IIFTOOL")) + " png '" + est + "' '" + out + "' 2>/dev/null"), 2);
}

TEST(ReportPdf, UnwritablePathIsAnError) {
    std::string error;
    EXPECT_FALSE(RenderReportPdf({}, PageSetup{}, "/nonexistent-folder/x.pdf", error));
    EXPECT_FALSE(error.empty());
}

struct Shown {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Report", wxPoint(0, 0), wxSize(1270, 1000));
    wxPanel* host = new wxPanel(frame);
    ctlReportWx sited{host};
    ~Shown() { EXPECT_TRUE(testwait::DestroyAndWait(frame)); }
};

// Width of the white paper along one pixel row of the viewer, starting at the page's left edge.
int PaperWidth(const wxImage& shot, wxPoint origin) {
    int y = origin.y + 3, x = origin.x + 1;
    while (x < shot.GetWidth() && wxtest::Near(shot, x, y, 255, 255, 255, 4))
        ++x;
    return x - origin.x;
}

TEST(ReportViewer, ShowsThePreviewAtItsZoom) {
    Shown shown;
    ASSERT_TRUE(testwait::ShowAndWaitPainted(shown.frame));
    auto conv = InvoiceConverter(3);
    auto& control = shown.sited.Control();
    control.PreviewScaleFactor(75);
    EXPECT_FALSE(shown.sited.Viewer().IsShown());
    auto& viewer = shown.sited.Viewer();
    {
        testwait::PaintSeen seen;
        Prepare(control, conv);
        EXPECT_TRUE(testwait::PumpUntil([&] { return viewer.IsShown() && seen.Painted(&viewer); }))
            << "the viewer is shown and painted";
    }
    ASSERT_TRUE(viewer.IsShown());
    EXPECT_EQ(viewer.GetSize(), shown.host->GetClientSize());

    auto shoot = [&] {
        wxRect rect(viewer.GetScreenPosition(), viewer.GetClientSize());
        return wxtest::Screenshot(rect);
    };
    wxImage shot;
    double s = viewer.Scale();
    wxPoint origin = viewer.PageOrigin();
    auto px = [&](int32_t x, int32_t y) {
        return wxPoint(origin.x + static_cast<int>((720 + x) * s), origin.y + static_cast<int>((720 + y) * s));
    };
    // Ink inside the title's box (right-aligned, so towards its right end) and the table's captions.
    auto inked = [&](wxPoint from, wxPoint to) {
        for (int y = from.y; y <= to.y; ++y)
            for (int x = from.x; x <= to.x; ++x)
                if (shot.GetRed(x, y) < 100)
                    return true;
        return false;
    };
    const wxPoint fill = px(90 + 100, 4050 + 180 + 60);
    const int expected75 = static_cast<int>(12240 * s);
    // The painted page reaches the screen a little after its paint: the shot is taken again until it
    // shows the page (or the bound passes, and the checks below say what it shows).
    auto titleInked = [&] { return inked(px(6750 + 2000, 180), px(6750 + 3630, 180 + 360)); };
    auto captionInked = [&] { return inked(px(90, 4050 + 180), px(90 + 6570, 4050 + 540)); };
    testwait::PumpUntil([&] {
        shot = shoot();
        return shot.IsOk() && titleInked() && captionInked() &&
               wxtest::Near(shot, fill.x, fill.y, 224, 224, 224, 4) &&
               std::abs(PaperWidth(shot, origin) - expected75) <= 3;
    });
    shot.SaveFile(TestEnv("OUTPUT_DIR", "/viewer-75.png"), wxBITMAP_TYPE_PNG);
    EXPECT_TRUE(titleInked()) << "title";
    EXPECT_TRUE(captionInked()) << "Description";
    EXPECT_TRUE(wxtest::Near(shot, fill.x, fill.y, 224, 224, 224, 4));
    int width75 = PaperWidth(shot, origin);

    control.PreviewScaleFactor(150);
    wxImage shot150;
    testwait::PumpUntil([&] {
        shot150 = shoot();
        return shot150.IsOk() && std::abs(PaperWidth(shot150, viewer.PageOrigin()) - 2 * width75) <= 3;
    });
    shot150.SaveFile(TestEnv("OUTPUT_DIR", "/viewer-150.png"), wxBITMAP_TYPE_PNG);
    int width150 = PaperWidth(shot150, viewer.PageOrigin());
    EXPECT_NEAR(width75, expected75, 3);
    EXPECT_NEAR(width150, 2 * width75, 3);
}

TEST(ReportViewer, PrintPreviewCountsTheSamePages) {
    RecordingViewer viewer;
    ctlReport control(viewer);
    Prepare(control, InvoiceConverter(80));
    ASSERT_EQ(viewer.pages.size(), 3u);
    auto* preview = new wxPrintPreview(new ReportPrintout(viewer.pages, control.Setup()),
                                       new ReportPrintout(viewer.pages, control.Setup()));
    ASSERT_TRUE(preview->IsOk());
    auto* frame = new wxPreviewFrame(preview, nullptr, "Preview", wxPoint(0, 0), wxSize(800, 700));
    frame->Initialize();
    testwait::DestroyedAtExit goes(frame);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(frame));
    EXPECT_EQ(preview->GetMinPage(), 1);
    EXPECT_EQ(preview->GetMaxPage(), 3);
    preview->SetCurrentPage(3);
    EXPECT_EQ(preview->GetCurrentPage(), 3);
    frame->Close(true);
    EXPECT_TRUE(testwait::PumpUntil([frame] { return testwait::Deleted(frame); })) << "closed and deleted";
}

} // namespace
} // namespace reportctl
