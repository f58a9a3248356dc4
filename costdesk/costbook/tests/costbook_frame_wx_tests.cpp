// The costbook window under a display: a small written book in the frame, pictures of its title
// bars and page, the wheel, the index row and its factory.
#include "cmake/TestEnv.h"
#include "costdesk/costbook/tests/CostBookTestSupport.h"

#include "costdesk/costbook/CostBookFrameWx.h"
#include "costdesk/costbook/CostBookViewWx.h"
#include "costdesk/costbook/SectionDialogsWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/tests/WxTestSupport.h"
#include "costdesk/ui/tests/DisplayServices.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/aui/tabmdi.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <algorithm>

using wxtest::DisplayServices;

namespace {

// Starts wxWidgets once for the whole test program and ends it after the last test. No main loop
// runs, so queued events are handled only when a test pumps them or a modal dialog runs its own
// loop.
struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        // The application object has to be set before wxEntryStart, which otherwise makes one
        // itself. wxEntryCleanup deletes it.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        wxInitAllImageHandlers();
        // Comes after the start because it reads the display, which is not available earlier.
        InitDeviceMetricsFromDisplay();
    }
    void TearDown() override { wxEntryCleanup(); }
};
// Initialized before main runs, so the environment is registered in time. GoogleTest takes
// ownership of the object and deletes it.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

// Runs every event queued so far (and what those queue in turn) before the next step.
void Pump()
{
    EXPECT_TRUE(wxtest::Flush());
}

wxImage Picture(CCostBookViewWx& view)
{
    const wxSize size = view.GetClientSize();
    wxBitmap bitmap(size);
    {
        // The inner scope ends the memory DC before the bitmap is converted; while a DC still has
        // the bitmap selected, its contents may not be complete or readable.
        wxMemoryDC dc(bitmap);
        view.Render(dc, wxRect(size));
    }
    return bitmap.ConvertToImage();
}

wxImage Picture(CFrameTextBar& bar)
{
    const wxSize size = bar.GetClientSize();
    wxBitmap bitmap(size);
    {
        wxMemoryDC dc(bitmap);
        bar.Render(dc);
    }
    return bitmap.ConvertToImage();
}

// Pixels of a row that differ from the row's first pixel (the background).
int Ink(const wxImage& image, int y)
{
    int n = 0;
    // Starts at 1 because pixel 0 is the reference. A row of one color gives 0, so any positive
    // result means that something is drawn there.
    for (int x = 1; x < image.GetWidth(); ++x)
        n += image.GetRed(x, y) != image.GetRed(0, y) || image.GetGreen(x, y) != image.GetGreen(0, y) ||
             image.GetBlue(x, y) != image.GetBlue(0, y);
    return n;
}

bool SameRow(const wxImage& a, int ya, const wxImage& b, int yb)
{
    // The width of the first image sets the range, so the second must be at least as wide and both
    // rows must lie inside their images.
    for (int x = 0; x < a.GetWidth(); ++x)
        if (a.GetRed(x, ya) != b.GetRed(x, yb) || a.GetGreen(x, ya) != b.GetGreen(x, yb) ||
            a.GetBlue(x, ya) != b.GetBlue(x, yb))
            return false;
    return true;
}

// Puts its own model services in place for the length of a test and closes the windows afterwards.
// Tests call OpenWindow for the written book, or set parent themselves and build the frame step by
// step.
class CostBookFrameWxTest : public CostBookTest {
protected:
    CostBookFrameWxTest() { previousModel = SetModelServices(&model); }
    DisplayServices model;
    CModelServices* previousModel = nullptr;

    ~CostBookFrameWxTest() override
    {
        // Children close before their parent frame, as the program's main frame closes them.
        if (parent && parent->GetNotebook())
            while (parent->GetNotebook()->GetPageCount() > 0) {
                // Closing takes effect through queued events, hence the pump before the second
                // count. If the count has not gone down the loop stops, as a child that refuses to
                // close would otherwise keep it running forever.
                const size_t before = parent->GetNotebook()->GetPageCount();
                parent->GetNotebook()->GetPage(0)->Close(true);
                Pump();
                if (parent->GetNotebook()->GetPageCount() == before) break;
            }
        // Destroy only schedules the deletion of a top-level window; the pump after it lets this
        // happen while the model services are still in place.
        if (parent) parent->Destroy();
        Pump();
        // The factory is shared by all frames, so it is reset here to keep one test's index pane
        // out of the next test.
        CCostBookMDIChild::SetIndexPaneFactory(nullptr);
        // The services object is a member of this fixture and is about to go, so the global
        // pointer must not be left on it.
        SetModelServices(previousModel);
    }

    // A window over a book of a heading, a subheading and forty text lines on page 1.
    CCostBookMDIChild* OpenWindow(const std::string& icon = {})
    {
        CTestCostbookWriter writer;
        TestCostbookPage page;
        page.number = 1;
        page.records.push_back({1, "P1", "1"});
        page.records.push_back({2, "HDR1", "Framing"});
        page.records.push_back({3, "SUBHEAD", "Walls"});
        // Stands ahead of the forty text lines on purpose: the picture test looks for ink in the
        // lower half to see that drawing goes on after this note.
        page.records.push_back({40, "TNOEDIT", "A publisher note drawn through the off-screen buffer"});
        for (int i = 1; i <= 40; ++i) page.records.push_back({0, "TEXT", "Line number " + std::to_string(i)});
        writer.pages.push_back(page);
        // A second page gives the page-turning tests somewhere to go; its first record is retagged
        // so that it matches page number 2.
        writer.pages.push_back(MakeTestPage(2, 3));
        writer.pages.back().records[0].tag = "P2";
        writer.header.Book().SetFirstPage(1);
        if (!icon.empty()) writer.header.Book().SetIcon(icon);
        const std::string path = Save(writer, "frame.cbk");

        parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "CostDesk", wxDefaultPosition, wxSize(800, 600));
        parent->Show();
        auto document = std::make_unique<CCostBookDoc>();
        // The reference is taken before the pointer is moved into the frame. The document itself
        // does not move, so the reference stays valid for as long as the frame keeps it.
        CCostBookDoc& doc = *document;
        auto* frame = new CCostBookMDIChild(parent, doc, path, "frame.cbk");
        // EXPECT is used here because the ASSERT macros return without a value and so cannot stand
        // in a function that returns the frame.
        EXPECT_TRUE(frame->IsCreated());
        frame->AdoptDocument(std::move(document));
        EXPECT_TRUE(doc.OnOpenDocument(path));
        // The order matters: the frame owns the document before it is opened, is told once it is
        // open, and only then does the view make its first update and the window show.
        frame->SetDocumentOpen();
        frame->GetView()->View().OnInitialUpdate();
        frame->Show();
        frame->Activate();
        Pump();
        return frame;
    }

    // Stays null until a test opens a window, which the destructor allows for. As a wx window it
    // is ended with Destroy and not with delete.
    wxAuiMDIParentFrame* parent = nullptr;
};

} // namespace

TEST_F(CostBookFrameWxTest, TitleBarsAndPageLinesShowAndTheWheelMovesThreeLines)
{
    CCostBookMDIChild* frame = OpenWindow();
    CCostBookViewWx* view = frame->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(frame->GetIconId(), kCostBookIconDefault);
    EXPECT_EQ(frame->GetTitleBar(1)->GetDisplayText(), "Page 1\tFraming");
    EXPECT_EQ(frame->GetTitleBar(2)->GetDisplayText(), "Walls");
    // Panes 1 and 3 share one title bar, which shows the page and heading; pane 2 has the
    // subheading.
    EXPECT_EQ(frame->GetTitleBar(3), frame->GetTitleBar(1));

    // The bars are as high as their font and show ink; so does the page.
    const int barHeight = frame->GetTitleBar(1)->GetSize().y;
    EXPECT_EQ(barHeight, frame->GetTitleBar(1)->CalcFixedLayout().y);
    EXPECT_GT(barHeight, 4);
    for (int pane : {1, 2}) {
        const wxImage bar = Picture(*frame->GetTitleBar(pane));
        int ink = 0;
        // Two rows at the top and bottom are left out so that edge lines do not count as ink; what
        // remains has to come from the text.
        for (int y = 2; y < bar.GetHeight() - 2; ++y) ink += Ink(bar, y);
        EXPECT_GT(ink, 20) << "bar " << pane;
    }
    ASSERT_GT(view->GetClientSize().y, 100);
    const wxImage before = Picture(*view);
    int inkRows = 0, lowerInkRows = 0;
    for (int y = 0; y < before.GetHeight(); ++y) {
        inkRows += Ink(before, y) > 0;
        lowerInkRows += y > before.GetHeight() / 2 && Ink(before, y) > 0;
    }
    EXPECT_GT(inkRows, 20);
    EXPECT_GT(lowerInkRows, 10); // lines after the buffered note are drawn too

    // One wheel step down: three lines.
    const CCostBookView& model = view->View();
    // Line heights are in twips, 1440 to the inch, and are turned into pixels here: 240 twips at
    // 96 pixels per inch give 16.
    const int lineHeight = MulDiv(model.GetLine(0)->height, GetDevicePixelsPerInchY(), 1440);
    ASSERT_GT(lineHeight, 4);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    // One notch is 120 units and a negative rotation scrolls down, so this event stands for
    // exactly one step.
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    view->GetEventHandler()->ProcessEvent(wheel);
    Pump();
    EXPECT_EQ(model.GetTopLine(), 3);
    const wxImage after = Picture(*view);
    const int shift = 3 * lineHeight;
    int same = 0, rows = 0;
    // After the scroll, row y must show what was at y + shift before. With lines of 16 pixels the
    // shift is 48; a picture 500 high then has 452 rows to compare, and more than 429 must match.
    // The margin allows for a few rows that differ.
    for (int y = 0; y + shift < before.GetHeight(); ++y, ++rows) same += SameRow(after, y, before, y + shift);
    EXPECT_GT(same, rows * 95 / 100) << same << " of " << rows;
    // The counter-check that the picture really moved: few rows may still look as before at their
    // old place. Blank rows would match anywhere, so only rows with ink count.
    int unshifted = 0;
    for (int y = 0; y + shift < before.GetHeight(); ++y) unshifted += SameRow(after, y, before, y) && Ink(after, y) > 0;
    EXPECT_LT(unshifted, rows / 4);
}

TEST_F(CostBookFrameWxTest, TheIndexRowComesFromItsFactoryAndKeepsTheCostbookRowWhileShown)
{
    // Must be set before OpenWindow, because the pane is expected as soon as the frame is built.
    // The panel is a child of the window it is given, which deletes it; its name lets the test
    // recognize it later.
    CCostBookMDIChild::SetIndexPaneFactory([](wxWindow* parent, CCostBookMDIChild&) -> wxWindow* {
        return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "index pane");
    });
    CCostBookMDIChild* frame = OpenWindow("tractor");
    // The book's icon name selects the icon: "tractor" is a known one, whereas a book written
    // without a name gets the default in the test above.
    EXPECT_EQ(frame->GetIconId(), kCostBookIconKnown);
    ASSERT_NE(frame->GetIndexPane(), nullptr);
    EXPECT_EQ(frame->GetIndexPane()->GetName(), "index pane");
    // Row 0 holds the costbook and row 1 the index. The hidden index row may keep up to two
    // pixels, while the costbook row shrinks to exactly 0 when it is hidden.
    EXPECT_LE(frame->GetRowHeight(1), 2);
    EXPECT_GT(frame->GetRowHeight(0), 100);

    frame->ShowIndexPane();
    Pump();
    EXPECT_FALSE(frame->IsCostBookShown());
    EXPECT_EQ(frame->GetRowHeight(0), 0);
    // A resize lays the rows out again, and the hidden costbook row must not come back through it.
    parent->SetSize(wxSize(900, 700));
    Pump();
    EXPECT_EQ(frame->GetRowHeight(0), 0);

    frame->ShowCostBookPane();
    Pump();
    EXPECT_TRUE(frame->IsCostBookShown());
    EXPECT_GT(frame->GetRowHeight(0), 100);
    EXPECT_LE(frame->GetRowHeight(1), 2);

    // The index pane turns the page view through the frame.
    CCostBookIndexHost& host = *frame;
    // The call goes through the host interface, as the index pane would make it. Page 2 exists in
    // the written book; page 9 does not, so the call reports false.
    EXPECT_TRUE(host.GoToPage(2, nullptr, 0));
    Pump();
    EXPECT_EQ(frame->GetView()->View().GetCurrentPage(), 2u);
    EXPECT_FALSE(host.GoToPage(9, nullptr, 0));
}

TEST_F(CostBookFrameWxTest, TheSampleBookShowsItsWholeFirstScreen)
{
    parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "CostDesk", wxDefaultPosition, wxSize(800, 600));
    parent->Show();
    auto document = std::make_unique<CCostBookDoc>();
    CCostBookDoc& doc = *document;
    auto* frame = new CCostBookMDIChild(parent, doc, TestEnv("SAMPLE_COSTBOOK"), "Sample.cbk");
    frame->AdoptDocument(std::move(document));
    // If the book cannot be opened the test ends here, and the fixture's destructor still closes
    // the frame because parent is already set.
    ASSERT_TRUE(doc.OnOpenDocument(TestEnv("SAMPLE_COSTBOOK")));
    frame->SetDocumentOpen();
    frame->GetView()->View().OnInitialUpdate();
    frame->Show();
    Pump();
    const wxImage page = Picture(*frame->GetView());
    int lowerInkRows = 0;
    // Only the lower half is counted, so a page that stops drawing partway down fails even when
    // its top is right.
    for (int y = page.GetHeight() / 2; y < page.GetHeight(); ++y) lowerInkRows += Ink(page, y) > 0;
    EXPECT_GT(lowerInkRows, 20);
}

namespace {

// What the window paints over its client area now.
wxImage Painted(CCostBookViewWx& view)
{
    const wxSize size = view.GetClientSize();
    wxBitmap bitmap(size);
    {
        wxMemoryDC dc(bitmap);
        // Goes through PaintClient and not Render, so a frozen picture, when there is one, appears
        // in the result.
        view.PaintClient(dc);
    }
    return bitmap.ConvertToImage();
}

bool SameImage(const wxImage& a, const wxImage& b)
{
    // The sizes are compared first, since std::equal reads as many bytes from the second image as
    // the first one has. Each pixel takes three bytes.
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

// The section dialog the view opens: found once it is up, answered with a new heading.
struct SectionDialogAnswer {
    // Filled in while the dialog is up and read after the command returns. The queued call holds a
    // pointer to this object, so it must outlive the dialog.
    std::string title, shownHeading, shownDescription, line2;
    void Arm(const std::string& heading)
    {
        // Arm has to be called before the command that opens the dialog. That command blocks until
        // the dialog closes, and the queued call runs inside the dialog's own event loop.
        wxTheApp->CallAfter([this, heading] {
            CNewCostbookSectionDlg* dialog = nullptr;
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* found = dynamic_cast<CNewCostbookSectionDlg*>(window); found && found->IsShown()) dialog = found;
            ASSERT_NE(dialog, nullptr);
            title = dialog->GetTitle().utf8_string();
            auto* edit = wxDynamicCast(dialog->FindWindow(CNewCostbookSectionDlg::IDC_HEADING), wxTextCtrl);
            auto* description = wxDynamicCast(dialog->FindWindow(CNewCostbookSectionDlg::IDC_DESCRIPTION), wxTextCtrl);
            wxWindow* ok = dialog->FindWindow(kIdOk);
            // Any failure ends the dialog, so that the test never waits on it.
            if (!edit || !description || !ok || !ok->IsEnabled()) {
                ADD_FAILURE() << "the dialog cannot be answered";
                dialog->EndModal(kIdCancel);
                return;
            }
            // The prefilled values are read before the heading is overwritten, and the preview
            // line after it but before the click, while the dialog is still open.
            shownHeading = edit->GetValue().utf8_string();
            shownDescription = description->GetValue().utf8_string();
            edit->SetValue(heading);
            line2 = dialog->Line2()->GetPreviewText();
            wxCommandEvent click(wxEVT_BUTTON, kIdOk);
            click.SetEventObject(ok);
            // A command event passes from the button up to its parents, so the dialog handles this
            // like a real click on OK.
            ok->GetEventHandler()->ProcessEvent(click);
        });
    }
};

} // namespace

// While a search moves the page cache the window keeps painting the picture frozen before it;
// dropping the picture paints the view afresh.
TEST_F(CostBookFrameWxTest, TheFrozenPictureShowsWhileTheCacheMoves)
{
    CCostBookMDIChild* frame = OpenWindow();
    CCostBookViewWx& window = *frame->GetView();
    const wxImage before = Painted(window);
    window.View().TakeSnapshot();
    ASSERT_TRUE(window.View().HasSnapshot());
    // The view really moves to page 2 here; only the painting still shows page 1. That is why the
    // last check expects a different picture once the snapshot is dropped.
    ASSERT_TRUE(window.View().GoToPage(2, nullptr, 0));
    Pump();
    EXPECT_TRUE(SameImage(Painted(window), before));
    window.View().DropSnapshot();
    Pump();
    EXPECT_FALSE(window.View().HasSnapshot());
    EXPECT_FALSE(SameImage(Painted(window), before));
}

// Insert Costbook Headers opens the section dialog and builds the section from its answer; Edit
// Costbook Headers opens it prefilled from the section and stores the new heading.
TEST_F(CostBookFrameWxTest, TheSectionCommandsRunTheSectionDialog)
{
    CCostBookMDIChild* frame = OpenWindow();
    CCostBookView& view = frame->GetView()->View();
    CCostBookDoc& doc = frame->GetDocument();
    // The machine setting that offers the section commands.
    view.m_services.addBookSections = [] { return true; };
    ASSERT_TRUE(doc.CanEditPages());
    // Collects the texts in document order, so the expected lists below check the position of a
    // heading as well as its presence.
    auto textsOfType = [&](int type) {
        std::vector<std::string> texts;
        for (POSITION p = doc.GetHeadPosition(); p;)
            if (CParagraph* paragraph = doc.GetNext(p); paragraph->GetType() == type) texts.push_back(paragraph->GetText());
        return texts;
    };
    int32_t line = 0;
    while (line < view.GetLineCount() && view.GetLineParagraph(line)->GetText() != "Line number 3") ++line;
    ASSERT_TRUE(view.SetCaret(line, 0, false));

    SectionDialogAnswer added;
    added.Arm("Sitework");
    ASSERT_TRUE(view.OnCommand(CostBookCommand::kInsertBookHeaders));
    EXPECT_EQ(added.title, "Add New Costbook Section");
    EXPECT_EQ(textsOfType(2), (std::vector<std::string>{"Framing", "Sitework"}));
    const std::vector<std::string> subheadings = textsOfType(3);
    ASSERT_EQ(subheadings.size(), 2u);
    // The subheading stored in the book must be the very line that the dialog previewed.
    EXPECT_EQ(subheadings[1], added.line2);

    // The caret in the new section: its headers are edited.
    line = 0;
    while (line < view.GetLineCount() && view.GetLineParagraph(line)->GetText() != "Line number 3") ++line;
    ASSERT_TRUE(view.SetCaret(line, 0, false));
    SectionDialogAnswer edited;
    edited.Arm("Earthwork");
    ASSERT_TRUE(view.OnCommand(CostBookCommand::kEditBookHeaders));
    EXPECT_EQ(edited.title, "Edit Costbook Section Headers");
    EXPECT_EQ(edited.shownHeading, "Sitework");
    // The first dialog's description was left unchanged, so the edit dialog must show the same
    // text again.
    EXPECT_EQ(edited.shownDescription, added.shownDescription);
    // Still two headings: editing replaces "Sitework" and does not add a third.
    EXPECT_EQ(textsOfType(2), (std::vector<std::string>{"Framing", "Earthwork"}));
}

// The window's title names the area the plug-in prices the book for, and follows a change of it.
TEST_F(CostBookFrameWxTest, TheWindowTitleFollowsTheAreaOfThePrices)
{
    auto client = std::make_shared<FakeClient>();
    client->object = platform::com::ComPtr<FakeMatrixObject>(new FakeMatrixObject);
    client->object->displayTitle = " (Zip Code 12345)";
    // The client is registered under the book's matrix ID before the book is opened, so that the
    // first title can already include the area.
    services.m_matrixClients[kOtherPlugin] = client;
    auto writer = Book(1, 3);
    writer.header.SetMatrixId(kOtherPlugin);
    const std::string path = Save(writer, "area.cbk");

    parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "CostDesk", wxDefaultPosition, wxSize(800, 600));
    auto document = std::make_unique<CCostBookDoc>();
    CCostBookDoc& doc = *document;
    auto* frame = new CCostBookMDIChild(parent, doc, path, "area.cbk");
    ASSERT_TRUE(frame->IsCreated());
    frame->AdoptDocument(std::move(document));
    ASSERT_TRUE(doc.OnOpenDocument(path));
    frame->SetDocumentOpen();
    EXPECT_EQ(frame->GetTitle(), "Test Costbook (Zip Code 12345)");

    // Changing the fake object tells nobody. The title follows only through OnMatrixChanged, and
    // it is checked without a pump, so the update has to happen within that call.
    client->object->displayTitle = " (Zip Code 90210)";
    doc.OnMatrixChanged();
    EXPECT_EQ(frame->GetTitle(), "Test Costbook (Zip Code 90210)");
}
