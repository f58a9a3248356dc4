// The program under damage and stray keys, driven as a user drives it (ProgramDriver.h) under a
// window manager, on a run folder prepared as `make run` prepares one.
//
// Pictures: the sample costbook's picture book is replaced by one whose pictures are damaged (a
// metafile cut to 40 bytes, a JPEG cut to 300 bytes) or huge (a legal 8000 x 8000 JPEG); View >
// Show Pictures on their pages, keys pressed meanwhile: the program answers, the picture window
// says what it cannot draw, Show Pictures stays on, and the program ends as it should.
// Keys: Alt+F in the costbook window with the user costbook attached, and in the Index window's
// find field, types nothing, and the user costbook's file is as it was after the program ends; Escape in the estimate opens the View menu; Delete inside
// a line leaves the line on screen as a fresh paint draws it.
#include "costdesk/app/tests/ProgramDriver.h"

#include "costdesk/costbook/UserCostBook.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/ui/PictureWndWx.h"
#include "costdesk/ui/tests/FakePictureBook.h"
#include "costdesk/ui/tests/PictureFixtures.h"
#include "costdesk/ui/tests/WxTestSupport.h"
#include "plugins/extract/tests/NeWriter.h"

#include <fstream>
#include <iterator>

namespace {

std::string EstimatePath() { return RunFolder() + "/Estimates/Garage.est"; }
std::string PictureBookPath() { return RunFolder() + "/Costbooks/Sample.ibk"; }

// Writes the run folder's picture book: picture 1 a metafile, picture 2 a JPEG, as the sample's.
void WritePictureBook(const std::vector<uint8_t>& metafile, const std::vector<uint8_t>& jpeg)
{
    netest::NeWriter book;
    book.moduleName = "SAMPLEPICTURES";
    // Offsets in an NE resource table are 16-bit counts of units of 1 << shift; with 9 the unit is
    // 512 bytes and offsets reach about 32 MB.
    book.shiftCount = 9; // room for resources of megabytes
    // Both resources go by integer ids, flagged with kIntegerId, so their name strings stay empty.
    // The ids 1 and 2 are the picture numbers that PicturePages looks for on the costbook's
    // paragraphs.
    book.types = {
        {0, "ALDUSWMF", {{netest::kIntegerId | 1, "", metafile}}},
        {0, "JPEG", {{netest::kIntegerId | 2, "", jpeg}}},
    };
    const std::vector<uint8_t> bytes = book.Build();
    std::ofstream out(PictureBookPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE only leaves this function, which must return void for it; the tests wrap the
    // call in ASSERT_NO_FATAL_FAILURE so that they stop as well.
    ASSERT_TRUE(out.good());
}

// A file that cannot be opened gives an empty vector, not an error. Two such readings would
// compare equal, so AltInTheCostbook asserts that its first reading holds something.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Null while there is no costbook frame. The steps that use the result without a test come after
// CostBookShownStep.
CCostBookView* CostBookView() { return CostBookFrame() ? &CostBookFrame()->GetView()->View() : nullptr; }

// The picture window on screen; null when there is none.
CPictureWnd* PictureWindow()
{
    // A top-level window told to destroy itself stays in this list until its pending deletion
    // runs, so a picture window on its way out has to be passed over.
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* picture = dynamic_cast<CPictureWnd*>(window); picture && !picture->IsBeingDeleted()) return picture;
    return nullptr;
}

// The costbook pages on which pictures 1 and 2 stand, read from the book.
std::map<uint32_t, uint32_t> PicturePages()
{
    // Keyed by picture number, with the first page that carries it as the value: picture 1 on
    // pages 12 and 40 gives {1: 12}. A picture that stands on no page has no entry.
    std::map<uint32_t, uint32_t> pages;
    CCostBookDoc& doc = CostBookView()->GetDocument();
    for (uint32_t page = doc.GetFirstUsedPage(); page <= doc.GetLastPage(); ++page) {
        CParagraphList list;
        doc.LoadPage(page, list, false);
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            // GetNext returns the paragraph and moves pos on to the next one, or to null at the
            // end. A paragraph without attributes counts as number 0, which means no picture.
            const CParagraphAttributes* attributes = list.GetNext(pos)->GetAttributes();
            const auto number = attributes ? static_cast<uint32_t>(attributes->GetPictureNumber()) : 0u;
            if (number != 0 && !pages.count(number)) pages[number] = page;
        }
        // The paragraphs are released page by page, before the next page is loaded. The map keeps
        // plain numbers, so nothing refers to them afterwards.
        doc.FreePageParagraphs(list);
    }
    return pages;
}

Step CostBookShownStep()
{
    // The step ends only when the frame has the costbook's menu and KeysBusy() is false, so that
    // keys pressed by the next step meet the costbook and not the estimate.
    return {"F5 shows the costbook window",
            [] {
                MainFrame()->Raise();
                Press(WXK_F5);
            },
            [] { return MainFrame()->GetMenuKind() == FrameMenuKind::costbook && !KeysBusy(); }};
}

// Shift+F5, the page typed into "Enter Costbook Page", Enter: the costbook shows the page.
std::vector<Step> TurnToPageSteps(std::shared_ptr<uint32_t> page)
{
    // The check that types the page runs again and again until it returns true; this flag makes it
    // type only once. It is held by pointer because the lambda is const and each run must see the
    // change.
    auto typed = std::make_shared<bool>(false);
    return {
        {"Shift+F5 asks for a costbook page",
         [] {
             // The view takes the keyboard first, since DamagedPictures turns its second page
             // while the picture window is already open.
             CostBookFrame()->GetView()->SetFocus();
             Press(WXK_F5, wxMOD_SHIFT);
         },
         [] { return ShownModalDialog("Enter Costbook Page") != nullptr; }},
        {"the picture's page is typed and accepted with Enter", nullptr,
         [page, typed] {
             wxDialog* dialog = ShownModalDialog("Enter Costbook Page");
             // Without the dialog the flag is the answer: false before the typing, so the step
             // keeps waiting, and true after it, when Enter has closed the dialog.
             if (!dialog) return *typed; // closed by the Enter, which may have swallowed its release
             if (!*typed) {
                 auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(static_cast<int>(CEnterPageDlg::kPageEdit)));
                 EXPECT_NE(field, nullptr);
                 if (!field) return false;
                 field->SetFocus();
                 // The selection is replaced by what is typed. With 12 in the field and 45 as the
                 // page, the field then holds 45 and not a mix of both.
                 field->SelectAll();
                 Type(std::to_string(*page).c_str());
                 Press(WXK_RETURN);
                 *typed = true;
             }
             // Enter has been pressed but the dialog was still up in this run; a later run finds
             // it gone and ends the step.
             return false;
         }},
        {"the costbook shows the page", nullptr, [page] { return CostBookFrame()->GetCurrentPage() == *page; }},
    };
}

// Appends the lists in argument order: a fold over the comma operator works from left to right.
// The steps run in that order, so the order of the arguments is the order of the test.
template <class... Lists>
std::vector<Step> Join(Lists... lists)
{
    std::vector<Step> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

// Show Pictures from the View menu, the costbook view keeping the keyboard; then arrows pressed
// while the picture window works: each is taken, and the caret moves.
std::vector<Step> ShowPicturesAndKeysSteps(uint32_t number, PictureState expected)
{
    auto caretPage = std::make_shared<uint32_t>(0);
    return {
        {"View > Show Pictures",
         [] {
             CostBookFrame()->GetView()->SetFocus();
             // The setting is 0 here and 1 in the last of these steps, which shows that the
             // command turned it on. For the same reason these steps can be used once in a run,
             // while pictures are still off.
             EXPECT_EQ(CostBookView()->GetDocument().GetShowPictures(), 0);
             MenuCommand(CostBookCommand::kShowPictures);
         },
         [] { return PictureWindow() != nullptr && PictureWindow()->IsShown(); }},
        {"arrows are answered meanwhile",
         [caretPage] {
             CostBookFrame()->GetView()->SetFocus();
             // Pressed as soon as the picture window is up, without waiting for its picture, so
             // the keys can arrive while it is still being rendered.
             for (int i = 0; i < 3; ++i) Press(WXK_DOWN);
             for (int i = 0; i < 3; ++i) Press(WXK_UP);
         },
         [] { return !KeysBusy(); }},
        {"the picture window shows what it can, and Show Pictures stays on", nullptr,
         [number, expected] {
             CPictureWnd* window = PictureWindow();
             // Rendering is a passing state. The step waits until it is over, and the expectations
             // below are then judged once, on the final state.
             if (!window || window->GetPictureState() == PictureState::Rendering) return false;
             EXPECT_EQ(window->GetShownNumber(), number);
             EXPECT_EQ(window->GetPictureState(), expected);
             EXPECT_TRUE(window->IsShown());
             EXPECT_EQ(CostBookView()->GetDocument().GetShowPictures(), 1);
             EXPECT_NE(CostBookView()->GetPicturePopup(), nullptr);
             return true;
         }},
    };
}

} // namespace

// A metafile cut to 40 bytes and a JPEG cut to 300 bytes.
TEST(HardeningChild, DamagedPictures)
{
    // The child needs the run folder that the journey test at the end provides. Without one it
    // skips itself, so a plain run of all tests does not start the program here.
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskHardeningJourney";
    // The picture book is replaced before RunProgram starts the program, and a failed write ends
    // the test before that.
    ASSERT_NO_FATAL_FAILURE(WritePictureBook(picturetest::Cut(picturetest::FilledRectangleMetafile(2880, 1440, 0xFF), 40),
                                             picturetest::Cut(picturetest::ColourJpeg(300, 200, 30, 140, 220), 300)));
    // The list of steps is put together before the first step runs, when the pages are still 0.
    // TurnToPageSteps therefore gets the pointers, and reads the numbers only after the step below
    // has stored them.
    auto metafilePage = std::make_shared<uint32_t>(0), jpegPage = std::make_shared<uint32_t>(0);
    auto steps = [&]() -> std::vector<Step> {
        return Join(std::vector<Step>{StartedStep(), CostBookShownStep(),
                                      {"the pictures' pages are read from the book",
                                       [&] {
                                           const auto pages = PicturePages();
                                           // A failed ASSERT leaves only this lambda. The pages
                                           // then stay 0, and the step's check does not come true.
                                           ASSERT_EQ(pages.count(1), 1u);
                                           ASSERT_EQ(pages.count(2), 1u);
                                           *metafilePage = pages.at(1);
                                           *jpegPage = pages.at(2);
                                       },
                                       [&] { return *metafilePage != 0; }}},
                    TurnToPageSteps(metafilePage), ShowPicturesAndKeysSteps(1, PictureState::Failed),
                    TurnToPageSteps(jpegPage),
                    std::vector<Step>{{"the JPEG's page: the same window says so for it", nullptr, [] {
                                           CPictureWnd* window = PictureWindow();
                                           // Right after the page turn the window can still hold
                                           // picture 1, which has already failed. The number is
                                           // tested first so that this old state is not taken for
                                           // the JPEG's.
                                           if (!window || window->GetShownNumber() != 2 ||
                                               window->GetPictureState() == PictureState::Rendering)
                                               return false;
                                           EXPECT_EQ(window->GetPictureState(), PictureState::Failed);
                                           EXPECT_EQ(CostBookView()->GetDocument().GetShowPictures(), 1);
                                           return true;
                                       }},
                                      ExitStep()});
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
}

// A legal JPEG of 8000 x 8000 pixels as picture 2.
TEST(HardeningChild, LargeJpeg)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskHardeningJourney";
    // At three bytes a pixel, 8000 x 8000 pixels make 192,000,000 bytes once decoded. The file is
    // whole, so unlike the cut pictures it is expected to reach Ready.
    ASSERT_NO_FATAL_FAILURE(WritePictureBook(picturetest::FilledRectangleMetafile(2880, 1440, 0xFF),
                                             picturetest::ColourJpeg(8000, 8000, 30, 140, 220)));
    auto jpegPage = std::make_shared<uint32_t>(0);
    auto steps = [&]() -> std::vector<Step> {
        return Join(std::vector<Step>{StartedStep(), CostBookShownStep(),
                                      {"the JPEG's page is read from the book",
                                       [&] {
                                           const auto pages = PicturePages();
                                           ASSERT_EQ(pages.count(2), 1u);
                                           *jpegPage = pages.at(2);
                                       },
                                       [&] { return *jpegPage != 0; }}},
                    TurnToPageSteps(jpegPage), ShowPicturesAndKeysSteps(2, PictureState::Ready),
                    std::vector<Step>{{"the picture shows in its colour", nullptr, [] {
                                           CPictureWnd* window = PictureWindow();
                                           const wxSize client = window->GetClientSize();
                                           const wxImage shown = window->RenderPicture(client);
                                           EXPECT_TRUE(shown.IsOk());
                                           // EXPECT_TRUE does not stop the step, so the pixels of
                                           // an invalid image are kept from being read here.
                                           if (shown.IsOk()) {
                                               // The centre pixel is compared with the colour the
                                               // fixture was made with, 30, 140, 220, and with some
                                               // room, because JPEG coding does not keep colours
                                               // exact.
                                               EXPECT_TRUE(wxtest::Near(shown, client.x / 2, client.y / 2, 30, 140, 220, 12));
                                           }
                                           return true;
                                       }},
                                      ExitStep()});
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
}

// Alt+F in the costbook window with the user costbook attached: the File menu opens, nothing is
// typed, and the user costbook's file is as it was after the program has ended.
TEST(HardeningChild, AltInTheCostbook)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskHardeningJourney";
    // Filled in by the steps through reference captures. They belong to the test's body because
    // userBook and before are read again after RunProgram has returned.
    std::string userBook, text;
    std::vector<uint8_t> before;
    auto steps = [&]() -> std::vector<Step> {
        return {
            StartedStep(),
            CostBookShownStep(),
            {"the user costbook is attached and may be edited", nullptr,
             [&] {
                 CCostBookDoc& doc = CostBookView()->GetDocument();
                 if (!doc.IsUserBookAttached()) return false;
                 EXPECT_TRUE(doc.CanEditPages());
                 // The path is taken while the document exists; the file is read again when the
                 // program has ended.
                 userBook = doc.GetUserCostBook()->GetPath();
                 return true;
             }},
            {"the caret goes down to a text line",
             [] {
                 CostBookFrame()->GetView()->SetFocus();
                 Press(WXK_HOME, wxMOD_CONTROL);
             },
             [&, presses = 0]() mutable {
                 // Each run that finds no fitting line presses Down once. Waiting for the keys
                 // first makes sure that the paragraph looked at is the one the last Down led to.
                 if (KeysBusy()) return false;
                 const CParagraph* paragraph = CostBookView()->GetCurrentParagraph();
                 if (paragraph && paragraph->GetType() == 0 && Shown(paragraph).size() > 3) {
                     text = Shown(paragraph);
                     return true;
                 }
                 // presses is 1 at the first Down, so 399 of them pass and the 400th records a
                 // failure.
                 EXPECT_LT(++presses, 400) << "no text line in the costbook";
                 Press(WXK_DOWN);
                 return false;
             }},
            {"Alt+F opens the File menu",
             [&] {
                 // Read after the book was attached and just before the key, so a difference found
                 // at the end comes from Alt+F or from what follows it.
                 before = FileBytes(userBook);
                 ASSERT_FALSE(before.empty());
                 // Cleared before the key, so that a menu opened earlier is not taken for the one
                 // Alt+F opens.
                 g_menuOpen = false;
                 Press('F', wxMOD_ALT);
             },
             [] { return g_menuOpen && g_openMenu == MainFrame()->GetMenuBar()->GetMenu(0); }},
            {"Escape closes it, and nothing was typed", [] { Press(WXK_ESCAPE); },
             [&] {
                 if (g_menuOpen || KeysBusy()) return false;
                 EXPECT_EQ(Shown(CostBookView()->GetCurrentParagraph()), text);
                 EXPECT_FALSE(CostBookView()->GetDocument().IsModified());
                 return true;
             }},
            {"Ctrl+F opens the Index window, its find field focused", [] { Press('F', wxMOD_CONTROL); },
             [] {
                 // The focus is waited for as well as the window: text typed before the field has
                 // the keyboard would go elsewhere.
                 return ShownWindow(" Index") != nullptr && dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
             }},
            {"concrete is typed into the find field", [] { Type("concrete"); },
             [] {
                 auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
                 return !KeysBusy() && field && field->GetValue() == "concrete";
             }},
            {"Alt+F types nothing into it", [] { Press('F', wxMOD_ALT); },
             [] {
                 if (KeysBusy()) return false;
                 // The Escape is judged in a later run of this check, and KeysBusy() above holds
                 // that run back, so the field is looked at only once the menu has closed.
                 if (g_menuOpen) { // a menu it opened is closed again
                     Press(WXK_ESCAPE);
                     return false;
                 }
                 auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
                 EXPECT_TRUE(field && field->GetValue() == "concrete")
                     << (field ? field->GetValue().utf8_string() : std::string("no field"));
                 return true;
             }},
            ExitStep(),
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_EQ(FileBytes(userBook), before) << userBook << " changed";
}

// Escape in the estimate opens the View menu; Delete inside a line leaves the line on screen as
// a fresh paint of the window draws it.
TEST(HardeningChild, EscapeAndDeleteInTheEstimate)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskHardeningJourney";
    std::string text;
    // Looked up at each call, because the estimate's frame exists only while the program runs.
    auto view = []() -> wxWindow* { return EstimateFrame()->GetViewWindow(); };
    auto steps = [&]() -> std::vector<Step> {
        return {
            StartedStep(),
            EstimateViewHasTheKeyboardStep(),
            {"Escape opens the View menu",
             [] {
                 g_menuOpen = false;
                 Press(WXK_ESCAPE);
             },
             [] {
                 wxMenuBar* bar = MainFrame()->GetMenuBar();
                 // The menu is looked up by its title, and FindMenu ignores the mnemonic mark in
                 // it, so the check does not depend on the menu's place in the bar.
                 return g_menuOpen && g_openMenu == bar->GetMenu(static_cast<size_t>(bar->FindMenu("View")));
             }},
            {"Escape closes it", [] { Press(WXK_ESCAPE); }, [] { return !g_menuOpen && !KeysBusy(); }},
            {"the caret goes to a text line of one line",
             [] { Press(WXK_HOME, wxMOD_CONTROL); },
             [&, presses = 0]() mutable {
                 if (KeysBusy()) return false;
                 const CParagraph* paragraph = EstimateView()->GetCurrentParagraph();
                 // With a single line, the deletion cannot pull text up from a second one, and the
                 // caret's line holds the whole paragraph. More than six characters put the third
                 // one well inside the text.
                 if (paragraph && paragraph->GetType() == 0 && paragraph->GetLineCount(0) == 1 &&
                     Shown(paragraph).size() > 6) {
                     text = Shown(paragraph);
                     return true;
                 }
                 EXPECT_LT(++presses, 200) << "no text line in the estimate";
                 Press(WXK_DOWN);
                 return false;
             }},
            {"Home, Right, Right, Delete takes out the line's third character",
             [] {
                 // Home and two Rights put the caret behind the second character, so Delete takes
                 // the third: "Concrete" becomes "Cocrete", which is substr(0, 2) followed by
                 // substr(3).
                 Press(WXK_HOME);
                 Press(WXK_RIGHT);
                 Press(WXK_RIGHT);
                 Press(WXK_DELETE);
             },
             [&] {
                 if (KeysBusy()) return false;
                 EXPECT_EQ(Shown(EstimateView()->GetCurrentParagraph()), text.substr(0, 2) + text.substr(3));
                 return true;
             }},
            {"the caret's line on screen is as a fresh paint draws it", nullptr,
             [&, stage = 0, mark = 0ul, shown = wxImage(), caret = wxRect()]() mutable {
                 // The check works as a small state machine. Its captured variables carry over
                 // from one run to the next, and returning false between the stages lets the event
                 // loop run.
                 wxWindow* window = view();
                 auto lineOnScreen = [&] {
                     // The full width of the view at the caret's height, in screen coordinates.
                     // Both shots use the rectangle stored in stage 1, so they cover the same
                     // pixels and have the same size.
                     const wxRect rect(window->ClientToScreen(wxPoint(0, caret.y)),
                                       wxSize(window->GetClientSize().x, caret.height));
                     // Two columns on each side of the caret are blanked with it: for a caret at x
                     // 40 and 2 wide, GetRight() is 41 and columns 38 to 43 turn black in both
                     // shots.
                     wxImage shot = wxtest::Screenshot(rect);
                     // The caret blinks: its columns are left out.
                     for (int y = 0; y < shot.GetHeight(); ++y)
                         for (int x = std::max(0, caret.x - 2); x < std::min(shot.GetWidth(), caret.GetRight() + 3); ++x)
                             shot.SetRGB(x, y, 0, 0, 0);
                     return shot;
                 };
                 switch (stage) {
                 case 0: // the program's own repaint after the key, done
                     // Update paints only what is already marked as needing it. Refresh must not
                     // be called here: it would mark the whole window and hide a line the program
                     // had repainted in part.
                     window->Update();
                     mark = g_idles;
                     stage = 1;
                     return false;
                 case 1:
                     // Three more idles have to pass before the shot, so with mark at 100 it is
                     // taken from 103 on. This gives the paint time to reach the screen.
                     if (g_idles < mark + 3) return false;
                     caret = EstimateFrame()->GetViewWindow()->GetCaretRect();
                     EXPECT_FALSE(caret.IsEmpty());
                     // Taken before the Refresh below; the other way round, two fresh paints would
                     // be compared and the test could not fail.
                     shown = lineOnScreen();
                     window->Refresh();
                     window->Update();
                     mark = g_idles;
                     stage = 2;
                     return false;
                 default: {
                     if (g_idles < mark + 3) return false;
                     const wxImage fresh = lineOnScreen();
                     int differing = 0;
                     // A pixel counts once however many of its three channels differ, since the
                     // joined comparison adds 0 or 1.
                     for (int y = 0; y < fresh.GetHeight(); ++y)
                         for (int x = 0; x < fresh.GetWidth(); ++x)
                             differing += shown.GetRed(x, y) != fresh.GetRed(x, y) ||
                                          shown.GetGreen(x, y) != fresh.GetGreen(x, y) ||
                                          shown.GetBlue(x, y) != fresh.GetBlue(x, y);
                     EXPECT_EQ(differing, 0) << "pixels of the line differ from a fresh paint";
                     // The two shots are written to the run folder only when they differ, so that
                     // the difference can be looked at.
                     if (differing) {
                         shown.SaveFile(RunFolder() + "/delete-shown.png", wxBITMAP_TYPE_PNG);
                         fresh.SaveFile(RunFolder() + "/delete-fresh.png", wxBITMAP_TYPE_PNG);
                     }
                     return true;
                 }
                 }
             }},
            {"Ctrl+S saves the estimate", [] { Press('S', wxMOD_CONTROL); },
             [] { return !Estimate()->IsModified(); }},
            ExitStep(),
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
}

// The runs in turn on one run folder, under a window manager.
TEST(CostDeskHardeningJourney, DamageAndStrayKeys)
{
    // The children share one folder, so each meets the files the one before left: LargeJpeg writes
    // over the damaged picture book. The estimate test comes last because it saves a changed
    // Garage.est, which the others open.
    RunChildren({"HardeningChild.DamagedPictures", "HardeningChild.LargeJpeg", "HardeningChild.AltInTheCostbook",
                 "HardeningChild.EscapeAndDeleteInTheEstimate"},
                true);
}
