// The paragraph view's window drawn into a bitmap: ink where the layout puts the lines, the
// selection filled on exactly its rectangles, the window colour below the last line.
#include "ParagraphViewTestSupport.h"

#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/ui/GraphicsWx.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>

// Leak reports from the desktop libraries that wx starts (font cache, session bus) are theirs.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n";
}

namespace {

struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " at " << file.utf8_string() << ":" << line << " "
                          << msg.utf8_string();
        });
        InitDeviceMetricsFromDisplay();
        InstallWxReferenceDC();
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

class WxParagraphViewTest : public ParagraphViewTest {
protected:
    WxParagraphViewTest()
    {
        InitDeviceMetricsFromDisplay();
        CParagraphViewWx::SetPrinterPageRectSource([] { return CRect{}; });
    }
    ~WxParagraphViewTest() override
    {
        ModelServices().SetColor(0, m_colour0);
        if (m_frame) m_frame->Destroy();
    }

    COLORREF m_colour0 = ModelServices().GetColor(0);
    wxFrame* m_frame = nullptr;
};

bool Near(const wxImage& image, int x, int y, COLORREF c)
{
    return std::abs(image.GetRed(x, y) - GetRValue(c)) < 8 && std::abs(image.GetGreen(x, y) - GetGValue(c)) < 8 &&
           std::abs(image.GetBlue(x, y) - GetBValue(c)) < 8;
}

TEST_F(WxParagraphViewTest, PaintsLinesSelectionAndTheRestOfTheWindow)
{
    const COLORREF window0 = RGB(250, 232, 190);
    ModelServices().SetColor(0, window0);
    Add(0, "Concrete forms and pours");
    Add(0, "Reinforcing steel placed");
    Add(0, "Finishing");
    m_frame = new wxFrame(nullptr, wxID_ANY, "view", wxDefaultPosition, wxSize(520, 420));
    TestParagraphView v(doc);
    auto* window = new CParagraphViewWx(m_frame, v);
    // The window goes before the view it shows.
    struct Closer {
        wxWindow* window;
        ~Closer() { window->Destroy(); }
    } closer{window};
    m_frame->Show();
    window->SetSize(0, 0, 480, 360);
    v.OnInitialUpdate();
    ASSERT_EQ(v.GetLineCount(), 3);
    EXPECT_EQ(window->GetScrollRange(wxVERTICAL), 4);

    // Select from the fourth character of line 0 to the ninth of line 1.
    v.UpdateCaretPosition(0, 3);
    v.BeginSelectionAtCaret();
    v.ExtendSelectionTo(v.PositionAt(1, 9));
    ASSERT_FALSE(v.GetSelection().IsEmptyOrNone());

    const CSize client = window->GetClientPixels();
    wxBitmap bitmap(client.cx, client.cy);
    {
        wxMemoryDC memory(bitmap);
        window->PaintTo(memory);
    }
    const wxImage image = bitmap.ConvertToImage();
    const COLORREF selection = window->GetSelectionBackColor();
    const int ppi = GetDevicePixelsPerInchY();
    auto px = [&](int32_t v) { return MulDiv(v, ppi, 1440); };
    const CViewPoint origin = v.GetScrollOrigin();
    CReferenceDCUse dc;
    struct Box {
        int left, top, right, bottom;
    };
    auto lineBox = [&](int line, int from, int to) {
        CParagraph* p = v.GetLineParagraph(line);
        const int32_t x0 = -origin.x;
        return Box{px(x0 + p->XFromChar(dc.Get(), 0, 0, from)), px(v.GetLine(line).top - origin.y),
                   px(x0 + p->XFromChar(dc.Get(), 0, 0, to)), px(v.GetLine(line).top + v.GetLineHeight(line) - origin.y)};
    };
    const Box first = lineBox(0, 3, v.GetLineLength(0));
    const Box second = lineBox(1, 0, 9);
    const Box third = lineBox(2, 0, v.GetLineLength(2));

    // Selection colour only inside the two highlight boxes (a pixel of rounding allowed), and
    // their top rows, above the glyphs, are filled end to end.
    auto inside = [](const Box& b, int x, int y) {
        return x >= b.left - 1 && x <= b.right && y >= b.top - 1 && y <= b.bottom;
    };
    int stray = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (Near(image, x, y, selection) && !inside(first, x, y) && !inside(second, x, y)) ++stray;
    EXPECT_EQ(stray, 0);
    for (const Box& b : {first, second})
        for (int x = b.left + 1; x < b.right - 1; ++x) EXPECT_TRUE(Near(image, x, b.top + 1, selection)) << x;
    // Before the selection on line 0 and after it on line 1 nothing is highlighted.
    for (int x = 0; x < first.left - 1; ++x) EXPECT_FALSE(Near(image, x, first.top + 1, selection)) << x;
    for (int x = second.right + 1; x < second.right + 40; ++x)
        EXPECT_FALSE(Near(image, x, second.top + 1, selection)) << x;

    // Ink on the unselected line, inside its box.
    int ink = 0;
    for (int y = third.top; y < third.bottom; ++y)
        for (int x = third.left; x < third.right; ++x)
            if (image.GetRed(x, y) < 128 && image.GetGreen(x, y) < 128 && image.GetBlue(x, y) < 128) ++ink;
    EXPECT_GT(ink, 20);

    // Colour 0 from below the last line to the bottom.
    int other = 0;
    for (int y = third.bottom + 1; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (!Near(image, x, y, window0)) ++other;
    EXPECT_EQ(other, 0);
}

} // namespace
