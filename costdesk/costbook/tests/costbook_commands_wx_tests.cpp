// The costbook commands' windows under a display: the Paste Option answers, and a print preview
// sheet of a written book rendered into a bitmap.
#include "costdesk/costbook/tests/CostBookTestSupport.h"

#include "costdesk/costbook/CostBookDialogsWx.h"
#include "costdesk/costbook/CostBookPrintWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"

#include "costdesk/ui/tests/WxTestSupport.h"
#include "costdesk/ui/tests/DisplayServices.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/gtk/print.h>
#include <wx/image.h>

using wxtest::DisplayServices;

namespace {

// Runs every event queued so far (and what those queue in turn) before the next step.
void PumpEvents()
{
    EXPECT_TRUE(wxtest::Flush());
}

TEST(PasteOptionWindow, TheButtonsAnswerBeforeAfterAndCancel)
{
    struct Case {
        int button;
        int answer;
    };
    for (const Case c : {Case{272, 166}, Case{273, 167}, Case{2, 2}}) {
        CostBookDialogShownHook previous = SetCostBookDialogShownHook([&](wxDialog& dialog) {
            PumpEvents();
            EXPECT_EQ(dialog.GetTitle(), "Paste Option");
            wxWindow* button = dialog.FindWindow(c.button);
            ASSERT_NE(button, nullptr);
            wxCommandEvent event(wxEVT_BUTTON, c.button);
            event.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(event);
        });
        InstallCostBookDialogs(nullptr);
        EXPECT_EQ(AskPasteOption(), c.answer) << c.button;
        SetCostBookDialogShownHook(previous);
    }
    SetPasteOptionFactory(nullptr);
}

// Exposes the rendering of one sheet by the toolkit's preview, as the preview window runs it.
class SheetPreview : public wxGtkPrintPreview {
public:
    using wxGtkPrintPreview::wxGtkPrintPreview;
    bool RenderSheet(wxBitmap& bitmap, int sheet) { return RenderPageIntoBitmap(bitmap, sheet); }
};

int InkInRows(const wxImage& image, int top, int bottom)
{
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.GetHeight()); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            n += image.GetRed(x, y) < 128 && image.GetGreen(x, y) < 128 && image.GetBlue(x, y) < 128;
    return n;
}

class CostBookPreviewTest : public CostBookTest {
protected:
    CostBookPreviewTest() { previousModel = SetModelServices(&model); }
    ~CostBookPreviewTest() override { SetModelServices(previousModel); }
    DisplayServices model;
    CModelServices* previousModel = nullptr;
};

TEST_F(CostBookPreviewTest, OnePreviewSheetHasItsHeaderInkedAndTheBodyBelow)
{
    ModelServices().SetColor(0, RGB(255, 255, 255));
    ModelServices().SetColor(1, RGB(0, 0, 0));
    CTestCostbookWriter writer;
    TestCostbookPage page;
    page.number = 1;
    page.records.push_back({1, "P1", "1"});
    page.records.push_back({2, "HDR1", "Framing"});
    for (int i = 0; i < 8; ++i) page.records.push_back({0, "TEXT", "Wall framing line with studs and plates"});
    writer.pages.push_back(page);
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "preview.cbk")));

    auto* shown = new CCostBookPrintout(doc, 0, 1, 1, false);
    wxPrintDialogData data;
    SheetPreview preview(shown, nullptr, &data);
    ASSERT_TRUE(preview.IsOk());
    ASSERT_EQ(preview.GetMaxPage(), 1);
    // The sheet as the preview shows it at 100 % on a 96 dpi screen.
    int w = 0, h = 0, ppiW = 0, ppiH = 0;
    shown->GetPageSizePixels(&w, &h);
    shown->GetPPIPrinter(&ppiW, &ppiH);
    ASSERT_GT(ppiW, 0);
    wxBitmap bitmap(w * 96 / ppiW, h * 96 / ppiH);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    }
    ASSERT_TRUE(preview.RenderSheet(bitmap, 1));
    const wxImage image = bitmap.ConvertToImage();
    image.SaveFile(std::string(::testing::TempDir()) + "costbook-preview.png", wxBITMAP_TYPE_PNG);

    // The sheet's pixels per inch from the paper's height in inches.
    const wxRect paper = shown->GetPaperRectPixels();
    int ppiX = 0, ppiY = 0;
    shown->GetPPIPrinter(&ppiX, &ppiY);
    ASSERT_GT(ppiY, 0);
    const double perInch = image.GetHeight() / (static_cast<double>(paper.height) / ppiY);
    auto firstInkedRow = [&](int from) {
        for (int y = from; y < image.GetHeight(); ++y)
            if (InkInRows(image, y, y + 1) > 0) return y;
        return -1;
    };
    // The header's text begins half an inch down; the rule is the first row inked across most
    // of the sheet; the body begins 720 twips (half an inch) below the header's top.
    const int headerTop = firstInkedRow(0);
    EXPECT_NEAR(headerTop, 0.5 * perInch, 6);
    int rule = -1;
    for (int y = headerTop; y < image.GetHeight() && rule < 0; ++y)
        if (InkInRows(image, y, y + 1) > image.GetWidth() / 2) rule = y;
    ASSERT_GT(rule, headerTop);
    const int bodyTop = firstInkedRow(rule + 1);
    EXPECT_NEAR(bodyTop - headerTop, 0.5 * perInch, 6);
    EXPECT_GT(InkInRows(image, bodyTop, bodyTop + static_cast<int>(perInch)), 0);
}

// The preview covers a range of book pages and opens on the current page's sheet: sheets count
// from the range's first page, as the preview's own page count does.
TEST_F(CostBookPreviewTest, ThePreviewOpensOnTheCurrentPagesSheetWithinItsRange)
{
    CTestCostbookWriter writer;
    for (int number = 1; number <= 8; ++number) {
        TestCostbookPage page;
        page.number = static_cast<uint32_t>(number);
        page.records.push_back({1, "P1", std::to_string(number)});
        page.records.push_back({0, "TEXT", "Line of page " + std::to_string(number)});
        writer.pages.push_back(page);
    }
    CCostBookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "range.cbk")));

    struct Case {
        uint32_t first, last, current;
        int sheet, sheets;
    };
    for (const Case& c : {Case{5, 8, 7, 3, 4}, Case{1, 8, 1, 1, 8}, Case{3, 3, 3, 1, 1}}) {
        auto* shown = new CCostBookPrintout(doc, 0, c.first, c.last, false);
        wxPrintDialogData data;
        SheetPreview preview(shown, nullptr, &data);
        ASSERT_TRUE(preview.IsOk());
        // Asked before the preview window has drawn anything, as the preview command asks.
        EXPECT_EQ(shown->SheetOfPage(c.current), c.sheet) << c.first << ".." << c.last;
        wxBitmap bitmap(200, 260);
        ASSERT_TRUE(preview.RenderSheet(bitmap, c.sheet));
        EXPECT_EQ(preview.GetMaxPage(), c.sheets) << c.first << ".." << c.last;
        EXPECT_EQ(shown->SheetOfPage(c.current), c.sheet) << c.first << ".." << c.last;
    }
}

} // namespace
