#include "costdesk/ui/DibWx.h"
#include "costdesk/ui/MetafileWx.h"
#include "costdesk/ui/PictureWndWx.h"
#include "platform/ui/ui.h"

#include "BmpWriter.h"
#include "FakePictureBook.h"
#include "PictureFixtures.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <condition_variable>
#include <mutex>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace picturetest;

namespace {

// The owner of the test's picture windows. A window still up when it goes (a test that stopped
// at a failed assertion) is destroyed first: no window may call an owner that has gone.
struct Owner : IPictureWindowOwner {
    void PictureWindowClosed() override { ++closed; }
    int closed = 0;
    wxtest::WindowsGuard windows;
};

// Keeps placements in memory, as the application's profile would.
struct PlacementHost : UiHost {
    bool ReadWindowPlacement(const std::string& section, const std::string& entry, WindowPlacement& placement) override
    {
        auto it = stored.find(section + "/" + entry);
        if (it == stored.end()) return false;
        placement = it->second;
        return true;
    }
    void WriteWindowPlacement(const std::string& section, const std::string& entry,
                              const WindowPlacement& placement) override
    {
        stored[section + "/" + entry] = placement;
    }
    std::map<std::string, WindowPlacement> stored;
};

struct ScopedHost {
    explicit ScopedHost(UiHost& host) : previous(SetUiHost(&host)) {}
    ~ScopedHost() { SetUiHost(previous); }
    UiHost* previous;
};

// A host whose picture time bound is set by the test: far beyond any machine's load for pictures
// that must play, short for pictures that must not.
struct BoundHost : UiHost {
    explicit BoundHost(uint32_t ms) : timeoutMs(ms) {}
    uint32_t GetPictureRenderTimeoutMs() override { return timeoutMs; }
    uint32_t timeoutMs;
};
constexpr uint32_t kNoBound = 600000;

std::vector<uint8_t> TestData(const std::string& name)
{
    const char* folder = std::getenv("TOLVANE_TEST_DATA");
    std::ifstream in(std::string(folder != nullptr ? folder : ".") + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Bitmap(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    return bmptest::PackedDib(bmptest::Solid24(width, height, r, g, b));
}

// A window made the way the costbook view makes it.
CPictureWnd* MakeWindow(Owner& owner)
{
    auto* window = new CPictureWnd("Pictures.ibk", &owner, 0, 80);
    CRect rect;
    CPictureWnd::GetDefaultRect(rect);
    rect = CRect{700, 500, 900, 700};
    EXPECT_TRUE(window->Create("Sample Picture", rect));
    owner.windows.Add(window);
    return window;
}

} // namespace

TEST(PictureWindow, DefaultRectangleFollowsTheMainWindow)
{
    CRect rect;
    CPictureWnd::GetDefaultRect(rect);
    EXPECT_EQ(rect, (CRect{0, 0, 100, 100}));

    auto* main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(400, 400), wxSize(300, 200));
    wxtest::WindowsGuard closeMain{main};
    main->Show();
    SetMainWindow(main);
    ASSERT_TRUE(wxtest::Flush()); // the window is placed on the screen
    CPictureWnd::GetDefaultRect(rect);
    EXPECT_EQ(rect.Width(), 200);
    EXPECT_EQ(rect.Height(), 200);
    EXPECT_LT(rect.right, main->GetScreenPosition().x);
    EXPECT_LT(rect.bottom, main->GetScreenPosition().y);
    EXPECT_TRUE(wxtest::Destroy(main));
    EXPECT_EQ(GetMainWindow(), nullptr); // held weakly
}

TEST(PictureWindow, ShowsAFittedBitmapAndDoesNotReloadTheSamePicture)
{
    Owner owner;
    Book book;
    book->Add("#32770", 7, Bitmap(1000, 600, 0, 160, 0));
    CPictureWnd* window = MakeWindow(owner);
    EXPECT_EQ(window->GetScaleX(), 100); // a zero in the pair gives 100, 100
    EXPECT_EQ(window->GetScaleY(), 100);
    ASSERT_EQ(window->ShowPicture(book.book, 7, "Sample Picture"), S_OK);
    EXPECT_EQ(window->GetPictureKind(), kPictureKindDib);
    EXPECT_EQ(window->GetPictureSize(), (CSize{1000, 600}));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    EXPECT_EQ(window->GetPictureState(), PictureState::Ready);
    // The limits come from the screen of the main window (the test display when there is none).
    wxRect screen = wxDisplay(0u).GetGeometry();
    CSize fitted = FitPictureSize(CSize{1000, 600}, screen.width, screen.height);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return window->GetClientSize() == wxSize(fitted.cx, fitted.cy); }));
    EXPECT_EQ(window->GetClientSize(), wxSize(fitted.cx, fitted.cy));
    EXPECT_TRUE(window->IsShown());

    const size_t lookups = book->lookups.size();
    EXPECT_EQ(window->ShowPicture(book.book, 7, "Sample Picture"), S_FALSE);
    EXPECT_EQ(book->lookups.size(), lookups);
    EXPECT_EQ(window->GetPictureBook(), static_cast<IExe16Info*>(book.book));

    // The X server paints at its own pace on a loaded machine: look again until it has.
    EXPECT_TRUE(wxtest::PumpUntil([&] {
        window->Update();
        wxImage shot = wxtest::Screenshot(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()));
        return wxtest::Near(shot, fitted.cx / 2, fitted.cy / 2, 0, 160, 0);
    }));
    wxWeakRef<CPictureWnd> gone(window);
    window->Destroy();
    EXPECT_EQ(owner.closed, 1);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return !gone; }));
}

// A picture no loader can read leaves the window up, saying so; the owner keeps it (and its
// setting), and the next picture shows in it.
TEST(PictureWindow, AllLoadersFailingLeavesTheWindowSayingSo)
{
    Owner owner;
    Book book;
    book->Add("ALDUSWMF", 9, {'n', 'o', 't', ' ', 'w', 'm', 'f'});
    book->Add("#32770", 10, Bitmap(20, 10, 0, 0, 200));
    wxWeakRef<CPictureWnd> window(MakeWindow(owner));
    EXPECT_EQ(window->ShowPicture(book.book, 9, "Missing"), FakePictureBook::kMissing);
    ASSERT_TRUE(wxtest::Flush()); // a close the failure queued would have run
    ASSERT_TRUE(window);
    EXPECT_EQ(owner.closed, 0);
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->GetPictureState(), PictureState::Failed);
    EXPECT_EQ(window->GetPictureKind(), kPictureKindNone);
    // Asked again for the same picture, it does not read it again.
    const size_t lookups = book->lookups.size();
    EXPECT_EQ(window->ShowPicture(book.book, 9, "Missing"), S_FALSE);
    EXPECT_EQ(book->lookups.size(), lookups);

    ASSERT_EQ(window->ShowPicture(book.book, 10, "Bitmap"), S_OK);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    EXPECT_EQ(window->GetPictureState(), PictureState::Ready);
    EXPECT_TRUE(wxtest::Destroy(window));
    EXPECT_EQ(owner.closed, 1);
}

// A window whose first picture fails, made at a small size (as the window of a picture with no
// size of its own is): it grows to show the words whole, and stays on the screen.
TEST(PictureWindow, AWindowWhoseFirstPictureFailsShowsItsWordsWhole)
{
    Owner owner;
    Book book;
    book->Add("ALDUSWMF", 9, {'n', 'o', 't', ' ', 'w', 'm', 'f'});
    auto* window = new CPictureWnd("Pictures.ibk", &owner, 0, 80);
    ASSERT_TRUE(window->Create("Sample Picture", CRect{700, 500, 762, 523}));
    owner.windows.Add(window);
    EXPECT_EQ(window->ShowPicture(book.book, 9, "Missing"), FakePictureBook::kMissing);
    ASSERT_TRUE(wxtest::Flush());
    EXPECT_EQ(window->GetPictureState(), PictureState::Failed);
    wxClientDC dc(window);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const wxSize words = dc.GetTextExtent("This picture could not be drawn.");
    const wxSize client = window->GetClientSize();
    EXPECT_GE(client.x, words.x) << client.x << " x " << client.y;
    EXPECT_GE(client.y, words.y) << client.x << " x " << client.y;
    const wxRect screen = wxDisplay(static_cast<unsigned>(std::max(0, wxDisplay::GetFromWindow(window)))).GetGeometry();
    EXPECT_TRUE(screen.Contains(window->GetRect())) << "off the screen";
    EXPECT_TRUE(wxtest::Destroy(window));
}

// Every kind of picture the loaders take, damaged or past the bound: the window never ends the
// program and never holds it up; it stays and says the picture could not be drawn.
TEST(PictureWindow, DamagedPicturesOfEveryKindSaySoInTheWindow)
{
    BoundHost host(kNoBound);
    ScopedHost scoped(host);
    const std::vector<uint8_t> metafile = FilledRectangleMetafile(2880, 1440, 0x000000FF);
    const std::vector<uint8_t> jpeg = ColourJpeg(300, 200, 30, 140, 220);
    struct Case {
        const char* what;
        const char* type;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"metafile cut to 40 bytes", "ALDUSWMF", Cut(metafile, 40)},
        {"JPEG cut to 300 bytes", "JPEG", Cut(jpeg, 300)},
        {"JPEG cut before its end (its header reads)", "JPEG", Cut(jpeg, jpeg.size() - 60)},
        {"JPEG claiming 8000 x 8000 with 300 x 200 of data", "JPEG", ClaimingJpegSize(jpeg, 8000, 8000)},
        {"JPEG past the pixel bound", "JPEG", ClaimingJpegSize(jpeg, 9000, 9000)},
        {"bitmap cut in its bits", "#32770", Cut(Bitmap(40, 30, 1, 2, 3), 200)},
        {"bitmap header of 30000 x 30000 without bits", "#32770", StripedOneBitDib(30000, 30000, false)},
        {"bitmap past the pixel bound", "#32770", StripedOneBitDib(9000, 9000)},
    };
    Owner owner;
    CPictureWnd* window = MakeWindow(owner);
    uint16_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Book book;
        book->Add(c.type, number, c.bytes);
        window->ShowPicture(book.book, number, std::string("Damaged ") + c.what);
        ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
        EXPECT_EQ(window->GetPictureState(), PictureState::Failed);
        EXPECT_TRUE(window->IsShown());
        EXPECT_FALSE(window->RenderPicture(wxSize(50, 50)).IsOk());
        window->CopyToClipboard(); // nothing to copy: no crash
        ++number;
    }
    EXPECT_EQ(owner.closed, 0);

    // The window says so where the picture would be.
    window->Refresh();
    window->Update();
    const wxSize client = window->GetClientSize();
    EXPECT_TRUE(wxtest::PumpUntil([&] {
        const wxImage shot = wxtest::Screenshot(wxRect(window->ClientToScreen(wxPoint(0, 0)), client));
        for (int y = 0; y < shot.GetHeight(); ++y)
            for (int x = 0; x < shot.GetWidth(); ++x)
                if (shot.GetRed(x, y) < 200 && shot.GetGreen(x, y) < 200 && shot.GetBlue(x, y) < 200) return true;
        return false;
    })) << "no text in the window";
    EXPECT_TRUE(wxtest::Destroy(window));
}

// A legal JPEG at 8000 x 8000 is decoded off the window thread: ShowPicture returns before its
// pixels exist, the window handles its events meanwhile, and the picture comes out reduced.
TEST(PictureWindow, ALargeJpegIsDecodedOffTheWindowThread)
{
    Owner owner;
    Book book;
    book->Add("JPEG", 3, ColourJpeg(8000, 8000, 30, 140, 220));
    CPictureWnd* window = MakeWindow(owner);
    ASSERT_EQ(window->ShowPicture(book.book, 3, "Large"), S_OK);
    EXPECT_EQ(window->GetPictureState(), PictureState::Rendering);
    EXPECT_EQ(window->GetPictureSize(), (CSize{8000, 8000}));
    // An event queued now is handled by the window's loop whatever the decoder is doing.
    bool handled = false;
    window->CallAfter([&] { handled = true; });
    ASSERT_TRUE(wxtest::PumpUntil([&] { return handled; }));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    ASSERT_EQ(window->GetPictureState(), PictureState::Ready);
    const wxSize client = window->GetClientSize();
    const wxImage shown = window->RenderPicture(client);
    ASSERT_TRUE(shown.IsOk());
    EXPECT_TRUE(wxtest::Near(shown, client.x / 2, client.y / 2, 30, 140, 220, 12));
    EXPECT_TRUE(wxtest::Destroy(window));
}

TEST(PictureWindow, PlaceableMetafileRendersThroughLibwmf)
{
    const std::vector<uint8_t> metafile = FilledRectangleMetafile(2880, 1440, 0x000000FF); // red, as COLORREF
    wxImage image = RenderPlaceableMetafile(metafile.data(), metafile.size(), 200, 100);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(200, 100));
    EXPECT_TRUE(wxtest::Near(image, 100, 50, 255, 0, 0));
    EXPECT_FALSE(RenderPlaceableMetafile(metafile.data(), 30, 200, 100).IsOk());

    BoundHost host(kNoBound);
    ScopedHost scoped(host);
    Owner owner;
    Book book;
    book->Add("ALDUSWMF", 4, metafile);
    CPictureWnd* window = MakeWindow(owner);
    ASSERT_EQ(window->ShowPicture(book.book, 4, "Metafile"), S_OK);
    EXPECT_EQ(window->GetPictureKind(), kPictureKindMetafile);
    EXPECT_EQ(window->GetPictureSize(), (CSize{2880, 1440}));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    EXPECT_EQ(window->GetPictureState(), PictureState::Ready);
    const wxSize client = window->GetClientSize();
    wxImage shot;
    wxtest::PumpUntil([&] {
        shot = wxtest::Screenshot(wxRect(window->ClientToScreen(wxPoint(0, 0)), client));
        return wxtest::Near(shot, client.x / 2, client.y / 2, 255, 0, 0);
    });
    EXPECT_TRUE(wxtest::Near(shot, client.x / 2, client.y / 2, 255, 0, 0))
        << client.x << "x" << client.y << " " << int(shot.GetRed(client.x / 2, client.y / 2)) << ","
        << int(shot.GetGreen(client.x / 2, client.y / 2)) << "," << int(shot.GetBlue(client.x / 2, client.y / 2));
    EXPECT_TRUE(wxtest::Near(shot, client.x / 4, client.y / 4, 255, 0, 0));
    EXPECT_TRUE(wxtest::Destroy(window));
}

namespace {

// A renderer that takes as long as the test lets it (two minutes at most), then draws the picture
// in one colour; it counts its starts and ends.
struct SlowRenderer {
    wxImage Render(int width, int height, const std::atomic<bool>& cancel)
    {
        ++started;
        // The cancel flag is the renderer's to watch (nothing wakes it), so it is looked at often.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::unique_lock<std::mutex> lock(mutex);
        while (!released && !cancel.load() && std::chrono::steady_clock::now() < deadline)
            wake.wait_for(lock, std::chrono::milliseconds(10));
        if (!released && !cancel.load()) ++timedOut;
        wxImage image(width, height, false);
        if (!cancel.load()) image.SetRGB(wxRect(0, 0, width, height), 0, 0, 255);
        ++ended;
        return cancel.load() ? wxImage() : image;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    std::atomic<int> started{0}, ended{0}, timedOut{0};
};

struct ScopedRenderer {
    explicit ScopedRenderer(SlowRenderer& renderer)
    {
        SetMetafileRenderer([&renderer](const std::vector<uint8_t>&, int width, int height, uint32_t,
                                        const std::atomic<bool>& cancel) {
            return renderer.Render(width, height, cancel);
        });
    }
    ~ScopedRenderer() { SetMetafileRenderer(nullptr); }
};

} // namespace

// A picture that takes ten seconds to play: the window shows a placeholder at once and keys typed
// meanwhile are handled as they come; the picture appears when it is ready. A picture no longer
// wanted stops its renderer.
TEST(PictureWindow, KeysAreHandledWhileAPictureRenders)
{
    SlowRenderer renderer;
    ScopedRenderer scopedRenderer(renderer);
    BoundHost host(kNoBound);
    ScopedHost scoped(host);
    Owner owner;
    Book book;
    book->Add("ALDUSWMF", 4, FilledRectangleMetafile(1440, 1440, 0x000000FF));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Costbook", wxPoint(400, 300), wxSize(300, 120));
    wxtest::WindowsGuard closeFrame{frame};
    auto* edit = new wxTextCtrl(frame, wxID_ANY);
    frame->Show();
    edit->SetFocus();
    ASSERT_TRUE(wxtest::Flush());

    CPictureWnd* window = MakeWindow(owner);
    ASSERT_EQ(window->ShowPicture(book.book, 4, "Metafile"), S_OK);
    EXPECT_EQ(window->GetPictureState(), PictureState::Rendering);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return renderer.started == 1; }));

    // Typing goes on while the picture plays: each key is handled before the next is sent.
    frame->Raise();
    edit->SetFocus();
    const std::string typed = "concrete";
    wxUIActionSimulator typist;
    bool simulated = true;
    for (char c : typed) {
        const size_t before = edit->GetValue().length();
        if (simulated) {
            typist.Char(c);
            simulated = wxtest::PumpUntil([&] { return edit->GetValue().length() > before; });
        }
        if (!simulated) {
            // No input simulation on this display: the key's effect goes through the window's queue.
            edit->CallAfter([edit, c] { edit->AppendText(wxString(c)); });
            ASSERT_TRUE(wxtest::PumpUntil([&] { return edit->GetValue().length() > before; }));
        }
        EXPECT_EQ(renderer.ended, 0) << "the picture was still playing when the key was handled";
    }
    EXPECT_EQ(edit->GetValue(), typed);
    EXPECT_EQ(window->GetPictureState(), PictureState::Rendering);
    EXPECT_EQ(renderer.timedOut, 0);

    renderer.Release();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    EXPECT_EQ(window->GetPictureState(), PictureState::Ready);
    const wxImage shown = window->RenderPicture(window->GetClientSize());
    ASSERT_TRUE(shown.IsOk());
    EXPECT_TRUE(wxtest::Near(shown, shown.GetWidth() / 2, shown.GetHeight() / 2, 0, 0, 255));

    // Another picture while one plays: the first renderer is told to stop, and only the second's
    // result is shown.
    SlowRenderer second;
    ScopedRenderer scopedSecond(second);
    wxtest::WindowsGuard closeWindow{window}; // before the renderer it plays with goes
    book->Add("ALDUSWMF", 8, FilledRectangleMetafile(1440, 720, 0x000000FF));
    book->Add("ALDUSWMF", 9, FilledRectangleMetafile(720, 1440, 0x000000FF));
    ASSERT_EQ(window->ShowPicture(book.book, 8, "Metafile"), S_OK);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return second.started == 1; }));
    ASSERT_EQ(window->ShowPicture(book.book, 9, "Metafile"), S_OK);
    EXPECT_EQ(second.ended, 1); // stopped when the window let the picture go, not at its two minutes
    EXPECT_EQ(second.timedOut, 0);
    second.Release();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    EXPECT_EQ(window->GetPictureState(), PictureState::Ready);
    EXPECT_EQ(window->GetShownNumber(), 9);

    EXPECT_TRUE(wxtest::Destroy(window));
    EXPECT_TRUE(wxtest::Destroy(frame));
}

TEST(PictureWindow, PlacementIsKeptFromOneWindowToTheNext)
{
    PlacementHost host;
    ScopedHost scoped(host);
    Owner owner;
    CPictureWnd* first = MakeWindow(owner);
    first->Show();
    first->SetSize(150, 120, 240, 180);
    ASSERT_TRUE(wxtest::Flush()); // the X server has placed it and the window has heard so
    const wxRect placed = first->GetRect();
    wxWeakRef<CPictureWnd> closed(first);
    first->Close(true);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !closed; }));
    ASSERT_EQ(host.stored.count("LastState/PictureWindowPlacement"), 1u);
    const WindowPlacement saved = host.stored["LastState/PictureWindowPlacement"];
    EXPECT_EQ(saved.normal.Width(), placed.width);

    CPictureWnd* second = MakeWindow(owner); // made at another rectangle
    ASSERT_TRUE(wxtest::Flush());
    EXPECT_TRUE(second->IsShown());
    EXPECT_EQ(second->GetPlacement().normal, saved.normal);
    wxWeakRef<CPictureWnd> gone(second);
    second->Destroy();
    EXPECT_EQ(owner.closed, 2);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return !gone; }));
}

namespace {

class BusyClipboard : public wxClipboard {
public:
    bool Open() override { return false; }
};

} // namespace

TEST(PictureWindow, CopiesToTheClipboardAsABitmap)
{
    BoundHost host(kNoBound);
    ScopedHost scoped(host);
    Owner owner;
    Book book;
    book->Add("#32770", 2, Bitmap(30, 20, 10, 20, 200));
    book->Add("ALDUSWMF", 3, FilledRectangleMetafile(1440, 1440, 0x0000FF00));
    CPictureWnd* window = MakeWindow(owner);
    ASSERT_EQ(window->ShowPicture(book.book, 2, "Bitmap"), S_OK);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() == PictureState::Ready; }));
    window->CopyToClipboard();
    ASSERT_TRUE(wxTheClipboard->Open());
    wxBitmapDataObject data;
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    wxImage copied = data.GetBitmap().ConvertToImage();
    EXPECT_EQ(copied.GetSize(), wxSize(30, 20));
    EXPECT_TRUE(wxtest::Near(copied, 5, 5, 10, 20, 200));

    // A busy clipboard: message 121 for a metafile.
    platform::ui::Strings().Add(kClipboardBusyString,
                                "The Clipboard is currently in use by another application.  Please try again later.");
    platform::ui::ScriptedPrompt prompts;
    platform::ui::ScopedPromptService scopedPrompts(prompts);
    ASSERT_EQ(window->ShowPicture(book.book, 3, "Metafile"), S_OK);
    BusyClipboard busy;
    SetPictureClipboard(&busy);
    window->CopyToClipboard();
    SetPictureClipboard(nullptr);
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text,
              "The Clipboard is currently in use by another application.  Please try again later.");
    EXPECT_EQ(prompts.Asked()[0].type, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);

    window->ResetScaling();
    EXPECT_EQ(window->GetScaleX(), 100);
    EXPECT_TRUE(wxtest::Destroy(window));
}

// Two damaged costbook pictures: a StretchDIB whose bitmap header states 2 bytes (libwmf skips
// 2^32 bytes of it, for good), and a sound 2x2 bitmap blitted to a width of -1 (libwmf spends
// milliseconds per window pixel: minutes at the fitted size). Neither may hold up the window: the
// first is refused before libwmf sees it (the other loaders find nothing, and the window says so);
// the second plays off the window thread until the bound stops it, and the window says so.
TEST(PictureWindow, DamagedMetafilesNeverHoldUpTheWindow)
{
    const std::vector<uint8_t> headerSize2 = TestData("stretchdib_header_size_2.wmf");
    const std::vector<uint8_t> widthMinus1 = TestData("dibstretchblt_width_minus_1.wmf");
    ASSERT_EQ(headerSize2.size(), 150u);
    ASSERT_EQ(widthMinus1.size(), 148u);
    EXPECT_FALSE(MetafileFromPlaceable(headerSize2.data(), headerSize2.size(), nullptr));
    ASSERT_TRUE(MetafileFromPlaceable(widthMinus1.data(), widthMinus1.size(), nullptr));

    BoundHost host(1000);
    ScopedHost scoped(host);
    Owner owner;
    Book book;
    book->Add("ALDUSWMF", 5, headerSize2);
    book->Add("ALDUSWMF", 6, widthMinus1);
    wxWeakRef<CPictureWnd> refused(MakeWindow(owner));
    EXPECT_EQ(refused->ShowPicture(book.book, 5, "Damaged"), FakePictureBook::kMissing);
    ASSERT_TRUE(wxtest::Flush()); // a close the failure queued would have run
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetPictureState(), PictureState::Failed);
    EXPECT_TRUE(wxtest::Destroy(refused));
    EXPECT_EQ(owner.closed, 1);

    CPictureWnd* window = MakeWindow(owner);
    EXPECT_EQ(window->ShowPicture(book.book, 6, "Damaged"), S_OK);
    EXPECT_EQ(window->GetPictureState(), PictureState::Rendering);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    EXPECT_EQ(window->GetPictureState(), PictureState::Failed);
    EXPECT_TRUE(wxtest::Destroy(window));
    EXPECT_EQ(owner.closed, 2);

    // The second picture passes the checks and plays on a few pixels: what stopped it in the
    // window, at its fitted size, was the bound.
    const wxImage small = RenderPlaceableMetafile(widthMinus1.data(), widthMinus1.size(), 4, 4);
    EXPECT_TRUE(small.IsOk());
}
