/*
 * Checks drawing and measuring through the wx device context on memory bitmaps, and the cost
 * column editor as a real window. A global environment starts wx before the first test and shuts
 * it down after the last. The drawing tests work in twips, detach the bitmap and then look at its
 * pixels. The editor tests hook in a step that runs once the modal dialog is shown; it reads or
 * changes the controls and must end the dialog, or the modal call would not return.
 */
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/Style.h"
#include "platform/ui/ui.h"

#include "costdesk/model/tests/TestDoc.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/textctrl.h>

#include <functional>

// Leak reports from the desktop libraries that wx starts (font cache, session bus) are theirs.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its name and drops a leak when a frame of its stack
    // matches one of these patterns.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n";
}

namespace {

struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        // wxEntryStart picks up the application object that is already set, so this must come
        // first.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        // A failed wx check fails the test instead of opening a modal dialog.
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " at " << file.utf8_string() << ":" << line << " "
                          << msg.utf8_string();
        });
    }
    void TearDown() override { wxEntryCleanup(); }
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// and deletes the environment; the variable is there only to get the call made.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

// Counts pixels whose red and green are both below half. Blue is not looked at, which is enough
// for black text on white but would count pure blue as dark.
int DarkPixels(const wxBitmap& bitmap)
{
    wxImage image = bitmap.ConvertToImage();
    int dark = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) < 128 && image.GetGreen(x, y) < 128) ++dark;
    return dark;
}

} // namespace

TEST(WxMeasuring, ExtentsAreInLogicalTwips)
{
    wxBitmap bitmap(600, 100);
    wxMemoryDC memory(bitmap);
    CWxDC dc(memory);
    // A negative height is the character height in logical units: 10 points of 20 twips each make
    // 200.
    CFont font(LogFont{"Arial", -200, 400, false, false, false, 0, 4, 2, 2, 34});
    dc.SelectFont(&font);
    CSize one = dc.GetTextExtent("MMMM");
    CSize two = dc.GetTextExtent("MMMMMMMM");
    // A 10-point line is about 200 twips high whatever the screen's resolution.
    EXPECT_GT(one.cy, 150);
    EXPECT_LT(one.cy, 400);
    // Twice the letters must be about twice as wide. The 60 twips, 4 pixels at 96 per inch, leave
    // room for rounding to whole pixels.
    EXPECT_NEAR(two.cx, 2 * one.cx, 60);
    TextMetrics tm;
    ASSERT_TRUE(dc.GetTextMetrics(tm));
    EXPECT_GT(tm.ascent, tm.descent);

    CFont bold(LogFont{"Arial", -200, 700});
    dc.SelectFont(&bold);
    EXPECT_GE(dc.GetTextExtent("MMMM").cx, one.cx);
    // 1440 twips are one inch, so the result must be the context's own pixels per inch.
    CSize device = dc.LPtoDP(CSize{1440, 1440});
    EXPECT_EQ(device.cx, memory.GetPPI().x);
}

TEST(WxMeasuring, StylesDrawTextAndBufferedLines)
{
    wxBitmap bitmap(600, 100);
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        CWxDC dc(memory);
        CStyle style;
        style.CreateFont(LogFont{"Arial", -240});
        style.SetTextColor(RGB(0, 0, 0));
        style.SetBackColor(RGB(255, 255, 255));
        EXPECT_EQ(style.TextOut(&dc, 100, 100, "Roofing", -1), 1);
        CSize size = style.TextOutBuffered(&dc, 100, 700, "Siding", -1, 650, 400);
        EXPECT_GT(size.cx, 0);
        // The last argument acts as a least height: the box is 400 twips high unless the text
        // needs more.
        EXPECT_EQ(size.cy, std::max(400, style.GetTextExtent(&dc, "Siding", 6).cy));
        // The bitmap must be out of the memory context before its pixels are read.
        memory.SelectObject(wxNullBitmap);
    }
    EXPECT_GT(DarkPixels(bitmap), 20);
}

// Buffered drawings one after another on one context, smaller and larger than the last, each
// leave their own box in their own background and nothing of an earlier one.
TEST(WxMeasuring, BufferedDrawingsLeaveOnlyTheirOwnBoxes)
{
    wxBitmap bitmap(400, 200);
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        CWxDC dc(memory);
        CStyle style;
        style.CreateFont(LogFont{"Arial", -240});
        style.SetTextColor(RGB(0, 0, 0));
        // An empty draw callback: the background colour alone must fill the box.
        EXPECT_TRUE(dc.DrawBuffered(0, 0, CSize{3000, 600}, RGB(255, 0, 0), [](CDC&) {}));
        // Smaller: only its own box, with its text.
        EXPECT_TRUE(dc.DrawBuffered(0, 900, CSize{1500, 300}, RGB(0, 0, 255), [&](CDC& buffer) {
            style.TextOut(&buffer, 0, 0, "Siding", -1);
        }));
        // Larger than both.
        EXPECT_TRUE(dc.DrawBuffered(0, 1500, CSize{4500, 900}, RGB(0, 255, 0), [](CDC&) {}));
        memory.SelectObject(wxNullBitmap);
    }
    wxImage image = bitmap.ConvertToImage();
    auto colour = [&](int x, int y) {
        return RGB(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    // Turns twips into pixels at the bitmap's own resolution. At 96 pixels per inch, 2900 twips
    // are 2900 x 96 / 1440 = 193 pixels, and the 400 x 200 bitmap covers 6000 x 3000 twips, enough
    // for the three boxes.
    const int pixelsPerInch = wxMemoryDC(bitmap).GetPPI().x;
    auto px = [&](int twips) { return twips * pixelsPerInch / 1440; };
    // The white point checked next, x 2000 and y 1000, lies outside the 1500 wide second box but
    // within the 3000 width of the first. Red left over in a reused buffer would show up there.
    EXPECT_EQ(colour(px(2900), px(500)), RGB(255, 0, 0));
    EXPECT_EQ(colour(px(2000), px(1000)), RGB(255, 255, 255)); // right of the smaller box
    EXPECT_EQ(colour(px(1400), px(1190)), RGB(0, 0, 255));
    EXPECT_EQ(colour(px(4400), px(2300)), RGB(0, 255, 0));
    // Blue is tested here as well, because this text stands on pure blue, which DarkPixels would
    // count.
    int dark = 0;
    for (int y = px(900); y < px(1200); ++y)
        for (int x = 0; x < px(1500); ++x)
            if (image.GetRed(x, y) < 100 && image.GetGreen(x, y) < 100 && image.GetBlue(x, y) < 100) ++dark;
    EXPECT_GT(dark, 10);
}

// ---- the cost column editor window and the screen reference context ----

namespace {
// The starting values are the opposite of what the test expects, so it cannot pass if the check
// never ran.
bool g_fourthShown = true, g_thirdShown = false, g_unitShown = true;
// Runs inside DoModal, so it hands out what it saw through the globals. A control that does not
// exist counts as hidden.
void CheckAndClose(wxWindow* dialog)
{
    g_thirdShown = dialog->FindWindow(1045) && dialog->FindWindow(1045)->IsShown();
    g_fourthShown = dialog->FindWindow(1046) && dialog->FindWindow(1046)->IsShown();
    g_unitShown = dialog->FindWindow(169) && dialog->FindWindow(169)->IsShown();
    static_cast<wxDialog*>(dialog)->EndModal(wxID_CANCEL);
}
} // namespace

TEST(CostColumnsWindow, OpensWithTheShownColumnsAndCloses)
{
    // Three headings are set and the fourth is left alone, so the third price field must show and
    // the fourth stay hidden.
    CCostColumnsDlgWx dlg(134, nullptr);
    dlg.headings[0] = "Column 1";
    dlg.headings[1] = "Column 2";
    dlg.headings[2] = "Column 3";
    dlg.description = "Block";
    dlg.values[0] = 1234.5;
    dlg.onShown = &CheckAndClose;
    // Cancel comes back as 2, not as the wxID_CANCEL given to EndModal.
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(g_thirdShown);
    EXPECT_FALSE(g_fourthShown);
    EXPECT_FALSE(g_unitShown);
}

namespace {

// What the column editor's window does once shown, set by each case.
std::function<void(wxDialog&)> g_columnsStep;
// One fixed callback that forwards to the current step, so a test can use a lambda with captures.
// The step must be set before an editor opens, since calling an empty std::function throws.
void RunColumnsStep(wxWindow* dialog) { g_columnsStep(*static_cast<wxDialog*>(dialog)); }

// The id must name a text control of this dialog, as the cast is not checked.
wxTextCtrl& Edit(wxDialog& dialog, int id) { return *static_cast<wxTextCtrl*>(dialog.FindWindow(id)); }

// Hands the button event straight to the dialog's handlers, so OK takes its normal path without
// focus or a mouse.
void PressOk(wxDialog& dialog)
{
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog.FindWindow(wxID_OK));
    dialog.GetEventHandler()->ProcessEvent(ok);
}

// While it lives, the cost column editor is the real window with RunColumnsStep hooked in. The
// factory it replaced is kept and put back at the end, so later tests are not affected.
struct WxColumnsScope {
    CostColumnsFactory previous = SetCostColumnsFactory([](int resource) {
        auto dlg = std::make_unique<CCostColumnsDlgWx>(resource, nullptr);
        dlg->onShown = &RunColumnsStep;
        return dlg;
    });
    ~WxColumnsScope() { SetCostColumnsFactory(previous); }
};

} // namespace

// A description longer than the typing limit opens whole; OK without a change leaves the line as it
// was, and changing one price keeps the description whole. Typing past the limit is refused.
TEST(CostColumnsWindow, LongDescriptionsStayWhole)
{
    // Catches the prompts raised during the edits; the test later requires that nothing was asked.
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptScope(prompt);
    TestDoc doc;
    // 34 characters, past the typing limit of 20, and ending in a byte outside ASCII, so the
    // conversion to wx text and back is checked too.
    const std::string description = "Asphalt shingles, 3-tab, 25-year \xE9";
    std::unique_ptr<CParagraph> line(CreateParagraphObject(6));
    line->SetOwner(&doc);
    ASSERT_EQ(line->SetFromString(description + "\t\t98.50\t45.00\t12.00", "3M", 0), 4);
    auto* book = static_cast<CCostBookParagraph*>(line.get());
    const std::string textBefore = line->GetText();
    // Copied by value, so that an edit of the line's record cannot change what it is compared
    // with.
    const ParaParseStruct recordBefore = *line->GetCostRecord();
    WxColumnsScope columns;

    std::string shown;
    g_columnsStep = [&](wxDialog& dialog) {
        shown = WxToAnsi(Edit(dialog, 110).GetValue());
        PressOk(dialog);
    };
    EXPECT_EQ(book->EditCosts(nullptr), 0); // no change: as Cancel
    EXPECT_EQ(shown, description);
    EXPECT_EQ(line->GetText(), textBefore);
    EXPECT_TRUE(line->GetCostRecord()->IsEquivalent(recordBefore));

    g_columnsStep = [&](wxDialog& dialog) {
        Edit(dialog, 1043).SetValue("99.00");
        PressOk(dialog);
    };
    EXPECT_EQ(book->EditCosts(nullptr), 1);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->ColumnSlot(0), 99.0);
    EXPECT_EQ(line->GetText().substr(0, description.size()), description);
    EXPECT_TRUE(prompt.Asked().empty());

    // Typing: a short description grows to the limit and no further; a long one takes no more.
    std::string typedShort, typedLong;
    g_columnsStep = [&](wxDialog& dialog) {
        wxTextCtrl& edit = Edit(dialog, 110);
        edit.SetInsertionPointEnd();
        edit.WriteText("!");
        typedLong = WxToAnsi(edit.GetValue());
        edit.SetValue("Block");
        edit.SetInsertionPointEnd();
        // The 5 letters of "Block" and the first 15 of these reach the limit of 20; the last 5
        // must be refused.
        for (int i = 0; i < 20; ++i) edit.WriteText("x");
        typedShort = WxToAnsi(edit.GetValue());
        dialog.EndModal(wxID_CANCEL);
    };
    EXPECT_EQ(book->EditCosts(nullptr), 0);
    EXPECT_EQ(typedLong, description);
    EXPECT_EQ(typedShort, "Block" + std::string(15, 'x'));
}

TEST(CostColumnsWindow, ScreenReferenceContextMeasuresCostLines)
{
    InstallWxReferenceDC();
    std::unique_ptr<CParagraph> line(CreateParagraphObject(6));
    ASSERT_EQ(line->SetFromString("Block\t\t1\t2\t3", "3M", 0), 4);
    EXPECT_GT(line->GetLineWidth(0, 0), 0);
    EXPECT_GT(line->GetLineHeight(0, 0), 0);
    // The measuring above used a context from the installed factory; none may be left over
    // afterwards.
    EXPECT_FALSE(ReferenceDCExists());
    // The factory is global, so it is taken out again for the tests that follow.
    SetReferenceDCFactory(nullptr);
}
