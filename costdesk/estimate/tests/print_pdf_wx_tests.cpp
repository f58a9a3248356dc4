// The sample estimate and a costbook page printed through their printouts onto the toolkit's
// printer context, exported as PDF: every column heading and every amount of the estimate's
// lines and totals is on the pages, inside the paper. The same estimate printed to a print-server
// queue carries its text, not pictures of its pages. The preview page drawn at two zooms scales
// its text with the page.
#include "cmake/TestWait.h"
#include "cmake/TestSkip.h"
#include "EstimateTestSupport.h"
#include "WxPrintPdf.h"

#include "cmake/TestEnv.h"
#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/costbook/CostBookPrintWx.h"
#include "costdesk/estimate/EstimatePrintDialogWx.h"
#include "costdesk/estimate/EstimatePrintWx.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "costdesk/estimate/EstimateView.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "platform/base/base.h"
#include "platform/printers/tests/PrintDialogDriver.h"
#include "platform/printers/tests/PrivateCups.h"
#include "platform/process/process.h"
#include "costdesk/ui/tests/DisplayServices.h"

#include <algorithm>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/gtk/print.h>
#include <wx/print.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <sstream>

using wxtest::DisplayServices;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs of blanks as one blank, so that texts laid out at tab stops compare with their tokens.
std::string Squeeze(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// The amounts of a text, in order.
std::vector<std::string> Amounts(const std::string& text)
{
    static const std::regex money(R"(-?[0-9][0-9,]*\.[0-9]{2}\b)");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), money); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

class PrintPdfTest : public EstimateTest {
protected:
    PrintPdfTest()
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("print_pdf_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        InitDeviceMetricsFromDisplay();
        InstallWxReferenceDC();
        m_previousModel = SetModelServices(&model);
        m_previousFormats = GetEstimateTextFormats();
        InstallEstimateTextFormats();
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        ModelServices().SetColor(0, RGB(255, 255, 255));
        ModelServices().SetColor(1, RGB(0, 0, 0));
        frame = new wxFrame(nullptr, wxID_ANY, "estimate", wxDefaultPosition, wxSize(900, 600));
    }
    ~PrintPdfTest() override
    {
        if (window) window->Destroy();
        frame->Destroy();
        view.reset();
        if (doc) doc->OnCloseDocument();
        SetEstimateTextFormats(m_previousFormats);
        SetModelServices(m_previousModel);
        std::filesystem::remove_all(m_dir);
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    void OpenSample()
    {
        const std::string path = Path("Sample.est");
        std::filesystem::copy_file(TestEnv("SAMPLE_ESTIMATE"), path);
        doc = std::make_unique<CEstimateDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(path));
        view = std::make_unique<CEstimateView>(*doc);
        window = new CParagraphViewWx(frame, *view);
        view->OnInitialUpdate();
    }

    DisplayServices model;
    wxFrame* frame = nullptr;
    std::unique_ptr<CEstimateDoc> doc;
    std::unique_ptr<CEstimateView> view;
    CParagraphViewWx* window = nullptr;

private:
    std::filesystem::path m_dir;
    CModelServices* m_previousModel = nullptr;
    CEstimateTextFormats* m_previousFormats = nullptr;
};

} // namespace

TEST_F(PrintPdfTest, EveryColumnAndEveryAmountOfTheSampleEstimateIsOnItsPages)
{
    OpenSample();
    CEstimatePrintout printout(*view, 1, INT_MAX);
    const std::string pdf = Path("estimate.pdf");
    std::string error;
    ASSERT_TRUE(PrintToPdf(printout, pdf, error)) << error;
    const std::vector<std::string> pages = PdfPageTexts(pdf);
    ASSERT_EQ(static_cast<int>(pages.size()), printout.Job().GetSheetCount());
    ASSERT_GE(pages.size(), 2u);

    // Each page: the header with its page number, and the whole column heading on one line.
    static const std::regex heading(R"(Qty +Craft@Hours +Unit +Material +Labor +Equipment +Total)");
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].find("Construction Estimate"), std::string::npos) << "page " << i + 1;
        EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1)), std::string::npos) << "page " << i + 1;
        EXPECT_TRUE(std::regex_search(pages[i], heading)) << "page " << i + 1 << ":\n" << pages[i].substr(0, 600);
    }

    // Every amount of the estimate's lines and totals, in the order of the text report, which
    // writes the same lines.
    const std::string report = Path("report.txt");
    ASSERT_TRUE(ExportEstimateText(*doc, report, 0, 8));
    std::string printed;
    for (const std::string& page : pages) printed += page;
    const std::vector<std::string> expected = Amounts(ReadAll(report));
    ASSERT_GT(expected.size(), 100u);
    const std::vector<std::string> shown = Amounts(printed);
    EXPECT_EQ(shown, expected);

    // The subtotal is the estimate's cost total.
    ParaParseStruct costs = doc->GetTotals(0);
    CCurrency sum(((costs.TotalMaterial + costs.TotalLabor) + costs.TotalEquipment) + costs.TotalTotalOnly);
    EXPECT_NE(Squeeze(printed).find("Subtotal: " + sum.Format(2, true, false, true)), std::string::npos);
}

namespace {

// Runs a program to its end; true when it succeeded.
bool RunTool(const std::vector<std::string>& argv)
{
    platform::process::Process program;
    if (!program.Start(argv)) return false;
    if (!program.Wait(120000)) {
        program.Terminate();
        return false;
    }
    return program.ExitCode() == 0;
}

} // namespace

TEST_F(PrintPdfTest, AJobToAPrintServerQueueCarriesTheEstimatesTextNotPictures)
{
    for (const char* tool : {"ps2pdf", "pdftotext", "pdfimages"})
        if (platform::process::FindProgram(tool).empty()) SKIP_FOR_WANT_OF(tool << " is missing");
    PrivateCups cups;
    if (!cups.Available()) SKIP_FOR_WANT_OF("no private print server: " << cups.Reason());
    cupsSetServer(nullptr); // libcups reads CUPS_SERVER again
    ASSERT_TRUE(cups.AddPostScriptFileQueue("Office", "office.out"));
    OpenSample();

    const wxString previousPrinter = ViewPrintData().GetPrinterName();
    ViewPrintData().SetPrinterName("Office");
    const PrintJobResult result = PrintEstimatePages(frame, *view, 1, INT_MAX);
    ViewPrintData().SetPrinterName(previousPrinter);
    ASSERT_EQ(result.outcome, PrintJobResult::printed) << result.reason;

    // The PostScript printer's queue writes the job through the print system's filters.
    const std::string out = cups.OutPath("office.out");
    testwait::Until([&] { return ReadAll(out).find("%%EOF") != std::string::npos; });
    const std::string job = ReadAll(out);
    ASSERT_EQ(job.rfind("%!PS", 0), 0u) << job.substr(0, 80);

    const std::string pdf = Path("queue.pdf");
    ASSERT_TRUE(RunTool({platform::process::FindProgram("ps2pdf"), out, pdf}));
    const std::vector<std::string> pages = PdfPageTexts(pdf);
    ASSERT_EQ(static_cast<int>(pages.size()), view->GetPageCount());
    static const std::regex heading(R"(Qty +Craft@Hours +Unit +Material +Labor +Equipment +Total)");
    std::string printed;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(std::regex_search(pages[i], heading)) << "page " << i + 1 << ":\n" << pages[i].substr(0, 600);
        printed += pages[i];
    }
    // Every amount in the order of the text report, the totals and the grand total last among them.
    const std::string report = Path("report.txt");
    ASSERT_TRUE(ExportEstimateText(*doc, report, 0, 8));
    const std::vector<std::string> expected = Amounts(ReadAll(report));
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(Amounts(printed), expected);

    // No page is a picture: pdfimages lists its header and rule and nothing more.
    const std::string list = Path("images.txt");
    ASSERT_TRUE(RunTool({"/bin/sh", "-c", "pdfimages -list \"$0\" > \"$1\"", pdf, list}));
    const std::string images = ReadAll(list);
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
}

namespace {

// The amount on the line that a label starts, as the text shows it.
std::string AmountAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos) return {};
    const std::string line = text.substr(at, text.find('\n', at) - at);
    const std::vector<std::string> amounts = Amounts(line);
    return amounts.empty() ? std::string() : amounts.back();
}

// Waits for a queue's file device to have written a whole PostScript job.
std::string QueueOutput(const std::string& path)
{
    testwait::Until([&] { return ReadAll(path).find("%%EOF") != std::string::npos; });
    return ReadAll(path);
}

} // namespace

// A print server with queues but no default printer: the print dialog only chooses, and the job is
// drawn by the program whatever was chosen: a PostScript queue and a PDF file both get every column
// heading and every amount as text, and no picture; a PostScript file is written; a file that
// cannot be written and a queue that stops taking jobs after it was chosen say why; Cancel prints
// nothing.
TEST_F(PrintPdfTest, WithoutADefaultPrinterThePrintDialogOnlyChoosesWhereTheProgramsPagesGo)
{
    for (const char* tool : {"ps2pdf", "pdftotext", "pdfimages"})
        if (platform::process::FindProgram(tool).empty()) SKIP_FOR_WANT_OF(tool << " is missing");
    PrivateCups cups;
    if (!cups.Available()) SKIP_FOR_WANT_OF("no private print server: " << cups.Reason());
    cupsSetServer(nullptr); // libcups reads CUPS_SERVER again
    ASSERT_TRUE(cups.AddPostScriptFileQueue("Office", "office.out"));
    ASSERT_TRUE(cups.AddFileQueue("Closing", "closing.out"));
    ASSERT_TRUE(cups.AddPostScriptFileQueue("Sheets", "sheets.out"));
    OpenSample();
    const std::string report = Path("report.txt");
    ASSERT_TRUE(ExportEstimateText(*doc, report, 0, 8));
    const std::string reportText = ReadAll(report);
    const std::vector<std::string> expected = Amounts(reportText);
    ASSERT_GT(expected.size(), 100u);
    const std::string grandTotal = AmountAfter(reportText, "Grand Total:");
    ASSERT_FALSE(grandTotal.empty()) << reportText.substr(reportText.size() - std::min<size_t>(reportText.size(), 600));

    const wxString previousPrinter = ViewPrintData().GetPrinterName();
    auto printWith = [&](PrintDialogAnswer answer) {
        ViewPrintData().SetPrinterName(wxString()); // no printer chosen yet, and none is the default
        answer.Arm();
        const PrintJobResult result = PrintEstimatePages(frame, *view, 1, INT_MAX);
        EXPECT_TRUE(answer.Answered()) << "the print dialog was not answered; it showed " << answer.Seen();
        return result;
    };
    auto expectTextNotPictures = [&](const std::string& pdf, const std::string& what) {
        SCOPED_TRACE(what);
        const std::vector<std::string> pages = PdfPageTexts(pdf);
        ASSERT_EQ(static_cast<int>(pages.size()), view->GetPageCount());
        static const std::regex heading(R"(Qty +Craft@Hours +Unit +Material +Labor +Equipment +Total)");
        std::string printed;
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(std::regex_search(pages[i], heading)) << "page " << i + 1 << ":\n" << pages[i].substr(0, 600);
            printed += pages[i];
        }
        EXPECT_EQ(AmountAfter(printed, "Grand Total:"), grandTotal);
        EXPECT_EQ(Amounts(printed), expected);
        const std::string list = Path("images.txt");
        ASSERT_TRUE(RunTool({"/bin/sh", "-c", "pdfimages -list \"$0\" > \"$1\"", pdf, list}));
        const std::string images = ReadAll(list);
        EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images; // header and rule only
    };

    // A PostScript printer's queue chosen in the dialog.
    PrintJobResult result = printWith(PrintDialogAnswer::ChooseQueue("Office"));
    ASSERT_EQ(result.outcome, PrintJobResult::printed) << result.reason;
    EXPECT_EQ(ViewPrintData().GetPrinterName(), ""); // chosen for this job alone: only Print Setup keeps one
    const std::string job = QueueOutput(cups.OutPath("office.out"));
    ASSERT_EQ(job.rfind("%!PS", 0), 0u) << job.substr(0, 80);
    const std::string fromQueue = Path("queue.pdf");
    ASSERT_TRUE(RunTool({platform::process::FindProgram("ps2pdf"), cups.OutPath("office.out"), fromQueue}));
    expectTextNotPictures(fromQueue, "the queue chosen in the dialog");

    // Two pages per sheet, set in the dialog, are applied by the print system: half as many sheets,
    // each with the headings of its two pages.
    result = printWith(PrintDialogAnswer::ChooseQueue("Sheets").PagesPerSheet(2));
    ASSERT_EQ(result.outcome, PrintJobResult::printed) << result.reason;
    QueueOutput(cups.OutPath("sheets.out"));
    const std::string sheetsPdf = Path("sheets.pdf");
    ASSERT_TRUE(RunTool({platform::process::FindProgram("ps2pdf"), cups.OutPath("sheets.out"), sheetsPdf}));
    const std::vector<std::string> sheets = PdfPageTexts(sheetsPdf);
    EXPECT_EQ(static_cast<int>(sheets.size()), (view->GetPageCount() + 1) / 2);
    if (!sheets.empty()) {
        const std::string first = sheets.front();
        size_t headings = 0;
        for (size_t at = first.find("Equipment"); at != std::string::npos; at = first.find("Equipment", at + 1)) ++headings;
        EXPECT_EQ(headings, 2u) << first.substr(0, 800);
    }

    // Print to File as PDF: the file is the program's drawing, not the toolkit's.
    // A new file follows the user's umask, as any file the user saves.
    const std::string file = Path("chosen.pdf");
    const mode_t umaskBefore = ::umask(027);
    result = printWith(PrintDialogAnswer::ChooseFile(file, "pdf"));
    ::umask(umaskBefore);
    ASSERT_EQ(result.outcome, PrintJobResult::printed) << result.reason;
    EXPECT_EQ(ReadAll(file).rfind("%PDF", 0), 0u);
    struct stat mode {};
    ASSERT_EQ(::stat(file.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 07777, 0640u);
    EXPECT_EQ(ViewPrintData().GetPrinterName(), ""); // a file is asked for again next time
    expectTextNotPictures(file, "the PDF file chosen in the dialog");

    // Print to File as PostScript.
    const std::string postScript = Path("chosen.ps");
    result = printWith(PrintDialogAnswer::ChooseFile(postScript, "ps"));
    ASSERT_EQ(result.outcome, PrintJobResult::printed) << result.reason;
    EXPECT_EQ(ReadAll(postScript).rfind("%!PS", 0), 0u);

    // A file in a folder that is not there: failed, saying which file and why.
    const std::string nowhere = Path("gone") + "/chosen.pdf";
    result = printWith(PrintDialogAnswer::ChooseFile(nowhere, "pdf"));
    EXPECT_EQ(result.outcome, PrintJobResult::failed);
    EXPECT_NE(result.reason.find("The file " + nowhere + " cannot be written: No such file or directory."), std::string::npos)
        << result.reason;

    // A queue that stops taking jobs once it is chosen (the dialog offers no queue that refuses
    // them): failed, with the print system's reason.
    result = printWith(PrintDialogAnswer::ChooseQueue("Closing").Then([&] { EXPECT_TRUE(PrivateCups::Reject("Closing")); }));
    EXPECT_EQ(result.outcome, PrintJobResult::failed);
    EXPECT_NE(result.reason.find("The printer \"Closing\" is not accepting jobs."), std::string::npos) << result.reason;

    // Cancel: nothing is printed and nothing fails.
    result = printWith(PrintDialogAnswer::Cancel());
    EXPECT_EQ(result.outcome, PrintJobResult::cancelled) << result.reason;
    ViewPrintData().SetPrinterName(previousPrinter);
}

// Where a job goes, as the estimate's Print dialog shows it, for each state of the print server
// and the print setup: the printer Print Setup chose, else the default printer asked now, else
// none, told apart from no printer at all.
TEST_F(PrintPdfTest, ThePrintDialogNamesThePrinterTheJobGoesTo)
{
    PrivateCups cups;
    if (!cups.Available()) SKIP_FOR_WANT_OF("a private print server: " << cups.Reason());
    cupsSetServer(nullptr); // libcups reads CUPS_SERVER again
    const struct {
        const char* name;
        std::function<bool()> arrange;
        const char* setup; // the printer Print Setup chose
        const char* printer;
        const char* line;
    } cases[] = {
        {"no printer at all", [] { return true; }, "", "", "Printer: none is installed; OK lets you print to a file."},
        {"a printer but no default", [&] { return cups.AddFileQueue("Office", "office.out"); }, "", "",
         "Printer: none is set as the default; OK lets you choose a printer or a file."},
        {"a default printer", [&] { return cups.SetDefault("Office"); }, "", "Office", "Printer: Office"},
        {"the default changed", [&] { return cups.AddFileQueue("Desk", "desk.out") && cups.SetDefault("Desk"); }, "",
         "Desk", "Printer: Desk"},
        {"a printer chosen in Print Setup", [] { return true; }, "Office", "Office", "Printer: Office"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.arrange());
        wxPrintData setup;
        setup.SetPrinterName(c.setup);
        const platform::printers::Destination destination = PrintDestinationOf(setup);
        EXPECT_EQ(destination.printer, c.printer);
        CEstimatePrintDialogWx rules(frame, false, kEstimatePrintDialogFlags);
        rules.printer = destination.printer;
        rules.printersInstalled = destination.anyPrinter;
        auto* window = new CEstimatePrintWindow(frame, rules);
        ASSERT_TRUE(window->CreateDialog());
        wxWindow* line = window->FindWindow(CEstimatePrintWindow::IDC_PRINTER_NAME);
        ASSERT_NE(line, nullptr);
        std::string shown = line->GetLabel().utf8_string();
        std::replace(shown.begin(), shown.end(), '\n', ' '); // wrapped to the dialog's width
        EXPECT_EQ(shown, c.line);
        EXPECT_EQ(rules.GetDeviceName(), c.printer) << "add-ins print where the dialog says";
        window->Destroy();
    }
}

// With no printer, Print to File proposes the estimate's own folder and name: a user who only
// picks the file printer gets the estimate's pages in "Sample.pdf" beside "Sample.est".
TEST_F(PrintPdfTest, PrintToFileProposesTheEstimatesOwnFolderAndName)
{
    PrivateCups cups;
    if (!cups.Available()) SKIP_FOR_WANT_OF("a private print server: " << cups.Reason());
    cupsSetServer(nullptr);
    OpenSample();
    doc->SetPathName(Path("Sample.est"));
    const std::string proposed = Path("Sample.pdf");
    EXPECT_EQ(ProposedPrintFile(*doc), proposed);
    PrintDialogAnswer answer = PrintDialogAnswer::ChooseProposedFile();
    answer.Arm();
    const PrintJobResult result = PrintEstimatePages(frame, *view, 1, INT_MAX, std::string());
    EXPECT_TRUE(answer.Answered()) << "the print dialog was not answered; it showed " << answer.Seen();
    EXPECT_EQ(answer.ProposedFile(), proposed);
    ASSERT_EQ(result.outcome, PrintJobResult::printed) << result.reason;
    EXPECT_EQ(ReadAll(proposed).rfind("%PDF", 0), 0u);
    EXPECT_EQ(static_cast<int>(PdfPageTexts(proposed).size()), view->GetPageCount());
}

TEST_F(PrintPdfTest, ACostbookPageIsPrintedWithItsTitleAndLines)
{
    CCostBookDoc book;
    ASSERT_TRUE(book.OnOpenDocument(TestEnv("SAMPLE_COSTBOOK")));
    const uint32_t page = std::max<uint32_t>(book.GetFirstUsedPage(), 1);
    CCostBookPrintout printout(book, 0, page, page, false);
    const std::string pdf = Path("costbook.pdf");
    std::string error;
    ASSERT_TRUE(PrintToPdf(printout, pdf, error)) << error;
    const std::vector<std::string> pages = PdfPageTexts(pdf);
    ASSERT_GE(pages.size(), 1u);
    // The header: the book's title on the left and the page number at the right margin.
    EXPECT_NE(Squeeze(pages[0]).find(book.GetLongTitle()), std::string::npos) << pages[0].substr(0, 400);
    // The page's own lines: its text as the book holds it.
    CParagraphList list;
    book.LoadPage(page, list, true);
    int found = 0, looked = 0;
    for (POSITION pos = list.GetHeadPosition(); pos && looked < 6;) {
        CParagraph* p = list.GetNext(pos);
        const std::string text = Squeeze(platform::Cp1252ToUtf8(p->GetText()));
        const int type = p->GetType();
        if (type == 1 || type == 2 || type == 3 || text.size() < 8 || p->IsHidden()) continue;
        ++looked;
        found += Squeeze(pages[0]).find(text.substr(0, 20)) != std::string::npos;
        EXPECT_NE(Squeeze(pages[0]).find(text.substr(0, 20)), std::string::npos) << text;
    }
    book.FreePageParagraphs(list);
    EXPECT_GT(looked, 0);
    EXPECT_EQ(found, looked);
}

namespace {

// The toolkit's preview, as the preview window runs it, with its drawing of one page into a
// bitmap the size of the zoomed page exposed.
class PagePreview : public wxGtkPrintPreview {
public:
    using wxGtkPrintPreview::wxGtkPrintPreview;
    bool RenderInto(wxBitmap& bitmap, int page) { return RenderPageIntoBitmap(bitmap, page); }
};

// The inked box of an image: left, top, right, bottom.
wxRect InkBox(const wxImage& image)
{
    int left = image.GetWidth(), top = image.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) < 128 && image.GetGreen(x, y) < 128 && image.GetBlue(x, y) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

// Rows that hold ink, counted in runs: the printed lines of a page.
int InkedRowRuns(const wxImage& image)
{
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < image.GetHeight(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.GetWidth() && !ink; ++x)
            ink = image.GetRed(x, y) < 128 && image.GetGreen(x, y) < 128 && image.GetBlue(x, y) < 128;
        runs += ink && !inRun;
        inRun = ink;
    }
    return runs;
}

} // namespace

TEST_F(PrintPdfTest, ThePreviewPageScalesItsTextWithTheZoom)
{
    OpenSample();
    auto* shown = new CEstimatePrintout(*view, 1, INT_MAX);
    wxPrintDialogData data(ViewPrintData());
    PagePreview preview(shown, nullptr, &data);
    ASSERT_TRUE(preview.IsOk());
    int pageW = 0, pageH = 0;
    shown->GetPageSizePixels(&pageW, &pageH);
    ASSERT_GT(pageW, 0);
    int ppiX = 0, ppiY = 0;
    shown->GetPPIPrinter(&ppiX, &ppiY);
    struct Render {
        wxRect ink;
        int rows;
        double perInch;
    };
    // The page as the preview shows it at 70 % and 35 % of its size on a 96 dpi screen.
    auto render = [&](double zoom) {
        const double perInch = 96 * zoom;
        wxBitmap bitmap(static_cast<int>(pageW * perInch / ppiX), static_cast<int>(pageH * perInch / ppiY));
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
        }
        EXPECT_TRUE(preview.RenderInto(bitmap, 1));
        const wxImage image = bitmap.ConvertToImage();
        image.SaveFile(Path("preview-" + std::to_string(static_cast<int>(zoom * 100)) + ".png"), wxBITMAP_TYPE_PNG);
        return Render{InkBox(image), InkedRowRuns(image), perInch};
    };
    const Render big = render(0.70), small = render(0.35);
    ASSERT_FALSE(big.ink.IsEmpty());
    ASSERT_FALSE(small.ink.IsEmpty());
    // The same lines at half the size: the ink's box halves, its margins included.
    EXPECT_EQ(big.rows, small.rows);
    // Glyphs are placed on whole pixels at each size, so the halves agree to a pixel or two per
    // hundred; text drawn in screen pixels would keep its size and miss by half the page.
    const auto near = [](int size) { return std::max(3.0, size * 0.015); };
    EXPECT_NEAR(small.ink.GetWidth(), big.ink.GetWidth() / 2.0, near(big.ink.GetWidth()));
    EXPECT_NEAR(small.ink.GetHeight(), big.ink.GetHeight() / 2.0, near(big.ink.GetHeight()));
    EXPECT_NEAR(small.ink.GetLeft(), big.ink.GetLeft() / 2.0, 2);
    // At both sizes the text starts at the left margin (0.75 inch) and ends inside the right one.
    for (const Render& r : {big, small}) {
        EXPECT_NEAR(r.ink.GetLeft(), 0.75 * r.perInch, 3);
        EXPECT_LT(r.ink.GetRight(), pageW * r.perInch / ppiX - 0.5 * r.perInch + 2);
        // The total column reaches past three quarters of the paper's width.
        EXPECT_GT(r.ink.GetRight(), 0.75 * pageW * r.perInch / ppiX);
    }
}

TEST_F(PrintPdfTest, PagesAreCountedWithoutAPrinterContextAsThePreviewCountsThem)
{
    OpenSample();
    // Before any print job: the print setup's paper, no printer context.
    const CRect setup = window->GetPrinterPageRect();
    EXPECT_GT(setup.Width(), 0);
    EXPECT_GT(setup.Height(), 0);
    view->PreparePrintPages(setup);
    const int counted = view->GetPageCount();
    EXPECT_GT(counted, 1);

    auto* shown = new CEstimatePrintout(*view, 1, INT_MAX);
    wxPrintDialogData data(ViewPrintData());
    PagePreview preview(shown, nullptr, &data);
    ASSERT_TRUE(preview.IsOk());
    // The preview paginates when it draws its first page.
    wxBitmap bitmap(400, 520);
    ASSERT_TRUE(preview.RenderInto(bitmap, 1));
    EXPECT_EQ(shown->Job().GetSheetCount(), counted);
    const CRect previewed = PageRectOfPrintout(*shown);
    EXPECT_EQ(previewed.left, setup.left);
    EXPECT_EQ(previewed.top, setup.top);
    EXPECT_EQ(previewed.right, setup.right);
    EXPECT_EQ(previewed.bottom, setup.bottom);
}
