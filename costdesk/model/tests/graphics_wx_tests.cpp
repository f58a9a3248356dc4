/*
 * Checks text measuring, styled drawing and the cost column window on a real wx runtime. A global
 * test environment starts wx before the first test and shuts it down after the last, and the tests
 * depend on it. The drawing tests work on memory bitmaps, with sizes given in twips. The window
 * test runs a modal dialog whose shown callback notes which controls are visible in globals and
 * closes it, so no user is needed.
 */
#include "costdesk/model/CostColumnDlgWx.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/GraphicsWx.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/Style.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/init.h>

// Leak reports from the desktop libraries that wx starts (font cache, session bus) are theirs.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its exact name, hence the C linkage. A pattern hides any
    // leak with a matching frame in its allocation stack, including one in our own code called
    // from such a library.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n";
}

namespace {

struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        // The application object has to be in place before wxEntryStart, which then uses it
        // instead of creating one. wxEntryCleanup deletes it.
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
// The initializer registers the environment before main runs the tests; the pointer itself isn't
// used. GoogleTest owns the object and deletes it.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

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
    CFont font(LogFont{"Arial", -200, 400, false, false, false, 0, 4, 2, 2, 34});
    dc.SelectFont(&font);
    CSize one = dc.GetTextExtent("MMMM");
    CSize two = dc.GetTextExtent("MMMMMMMM");
    // A 10-point line is about 200 twips high whatever the screen's resolution.
    EXPECT_GT(one.cy, 150);
    EXPECT_LT(one.cy, 400);
    // Twice the text must be about twice as wide. The 60 twips of slack allow for rounding to
    // whole pixels: at 96 pixels per inch, one pixel is 15 twips.
    EXPECT_NEAR(two.cx, 2 * one.cx, 60);
    TextMetrics tm;
    ASSERT_TRUE(dc.GetTextMetrics(tm));
    EXPECT_GT(tm.ascent, tm.descent);

    CFont bold(LogFont{"Arial", -200, 700});
    dc.SelectFont(&bold);
    EXPECT_GE(dc.GetTextExtent("MMMM").cx, one.cx);
    // An inch is 1440 twips, so the result must equal the pixels per inch, for example 96 on a 96
    // ppi screen.
    CSize device = dc.LPtoDP(CSize{1440, 1440});
    EXPECT_EQ(device.cx, memory.GetPPI().x);
}

TEST(WxMeasuring, StylesDrawTextAndBufferedLines)
{
    wxBitmap bitmap(600, 100);
    {
        wxMemoryDC memory(bitmap);
        // A new bitmap has undefined content; without the white fill, leftover dark pixels could
        // pass for text.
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
        EXPECT_EQ(size.cy, std::max(400, style.GetTextExtent(&dc, "Siding", 6).cy));
        // Releases the bitmap from the DC so that its pixels can be read after the block.
        memory.SelectObject(wxNullBitmap);
    }
    EXPECT_GT(DarkPixels(bitmap), 20);
}

// ---- the cost column editor window and the screen reference context ----

namespace {
// Each flag starts as the opposite of what the test expects, so a callback that never runs makes
// the test fail.
bool g_fourthShown = true, g_thirdShown = false, g_unitShown = true;
void CheckAndClose(wxWindow* dialog)
{
    // Looks the control up before asking if it is shown, so a control that doesn't exist counts as
    // hidden.
    g_thirdShown = dialog->FindWindow(1045) && dialog->FindWindow(1045)->IsShown();
    g_fourthShown = dialog->FindWindow(1046) && dialog->FindWindow(1046)->IsShown();
    g_unitShown = dialog->FindWindow(169) && dialog->FindWindow(169)->IsShown();
    // Without this, DoModal would wait for a user; the test sees the cancel as a result of 2.
    static_cast<wxDialog*>(dialog)->EndModal(wxID_CANCEL);
}
} // namespace

TEST(CostColumnsWindow, OpensWithTheShownColumnsAndCloses)
{
    CCostColumnsDlgWx dlg(134, nullptr);
    dlg.headings[0] = "Column 1";
    dlg.headings[1] = "Column 2";
    dlg.headings[2] = "Column 3";
    dlg.description = "Block";
    dlg.values[0] = 1234.5;
    dlg.onShown = &CheckAndClose;
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(g_thirdShown);
    EXPECT_FALSE(g_fourthShown);
    EXPECT_FALSE(g_unitShown);
}

TEST(CostColumnsWindow, ScreenReferenceContextMeasuresCostLines)
{
    InstallWxReferenceDC();
    std::unique_ptr<CParagraph> line(CreateParagraphObject(6));
    ASSERT_EQ(line->SetFromString("Block\t\t1\t2\t3", "3M", 0), 4);
    EXPECT_GT(line->GetLineWidth(0, 0), 0);
    EXPECT_GT(line->GetLineHeight(0, 0), 0);
    // Measuring must not leave a reference DC behind once the calls return.
    EXPECT_FALSE(ReferenceDCExists());
    // Removes the factory, which is global, so later tests don't inherit the screen context.
    SetReferenceDCFactory(nullptr);
}
