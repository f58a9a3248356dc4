#include "costdesk/ui/SplashDlgWx.h"
#include "platform/storage/storage.h"

#include "BmpWriter.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/weakref.h>

#include <chrono>

namespace {

// A 120 x 80 picture: orange with a blue top-left quarter.
std::vector<uint8_t> SplashPicture()
{
    bmptest::Image image = bmptest::Solid24(120, 80, 250, 140, 20);
    const uint32_t stride = bmptest::Stride(24, 120);
    for (int y = 40; y < 80; ++y) // rows are bottom-up: the top half is y 40..79
        for (int x = 0; x < 60; ++x) {
            uint8_t* p = image.bits.data() + y * stride + x * 3;
            p[0] = 200;
            p[1] = 40;
            p[2] = 30;
        }
    return bmptest::BmpFile(image);
}

struct Splash {
    explicit Splash(unsigned ticks)
    {
        std::vector<uint8_t> picture = SplashPicture();
        IStream* stream = platform::storage::CreateMemoryStream(picture.data(), picture.size());
        dialog = new CSplashDialog;
        created = dialog->Create(kSplashDialog, nullptr, ticks, stream);
        stream->Release(); // the splash holds its own reference
    }
    ~Splash()
    {
        wxtest::Destroy(dialog);
    }
    wxWeakRef<CSplashDialog> dialog;
    bool created = false;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

TEST(Splash, WithoutASplashTheWaitEndsAtOnce)
{
    EXPECT_EQ(SplashWaitMs(25), 5000u);
    auto* never = new CSplashDialog; // constructed closed, never shown
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(never->WaitAndClose(25)); // a wait that ran into its deadline would answer false
    EXPECT_LT(Seconds(start), 60.0);
    delete never;
}

TEST(Splash, ClientAreaIsThePicture)
{
    Splash splash(25);
    ASSERT_TRUE(splash.created);
    EXPECT_FALSE(splash.dialog->IsClosed());
    EXPECT_EQ(splash.dialog->GetClientSize(), wxSize(120, 80));
    ASSERT_NE(splash.dialog->GetPictureButton(), nullptr);
    // The picture is on the screen once its top-left corner shows its blue.
    wxImage shot;
    wxtest::PumpUntil([&] {
        shot = wxtest::Screenshot(wxRect(splash.dialog->ClientToScreen(wxPoint(0, 0)), wxSize(120, 80)));
        return wxtest::Near(shot, 0, 0, 30, 40, 200);
    });
    EXPECT_TRUE(wxtest::Near(shot, 0, 0, 30, 40, 200))
        << int(shot.GetRed(0, 0)) << "," << int(shot.GetGreen(0, 0)) << "," << int(shot.GetBlue(0, 0)) << " at "
        << splash.dialog->ClientToScreen(wxPoint(0, 0)).x << "," << splash.dialog->ClientToScreen(wxPoint(0, 0)).y
        << " button " << splash.dialog->GetPictureButton()->GetScreenPosition().x << ","
        << splash.dialog->GetPictureButton()->GetSize().x << " shown " << splash.dialog->IsShown();
    EXPECT_TRUE(wxtest::Near(shot, 30, 20, 30, 40, 200));
    EXPECT_TRUE(wxtest::Near(shot, 90, 20, 250, 140, 20));
    EXPECT_TRUE(wxtest::Near(shot, 119, 79, 250, 140, 20));
}

TEST(Splash, ClosesWhenTheTicksRunOutAndTheWaitBegins)
{
    Splash splash(2);
    ASSERT_TRUE(splash.created);
    auto start = std::chrono::steady_clock::now();
    // True: the splash closed (after 400 ms of ticks), not the 5 s deadline.
    EXPECT_TRUE(splash.dialog->WaitAndClose(25));
    EXPECT_LT(Seconds(start), 60.0);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return !splash.dialog; })); // destroyed and deleted
}

TEST(Splash, WaitTimesOutWhileTicksRemain)
{
    Splash splash(25);
    ASSERT_TRUE(splash.created);
    auto start = std::chrono::steady_clock::now();
    // False: the 400 ms deadline ended the wait, not the splash's 5 s of ticks.
    EXPECT_FALSE(splash.dialog->WaitAndClose(2));
    const double waited = Seconds(start);
    EXPECT_GE(waited, 0.35);
    EXPECT_LT(waited, 60.0);
    ASSERT_TRUE(splash.dialog);
    EXPECT_FALSE(splash.dialog->IsClosed()); // the caller destroys it
}

TEST(Splash, AKeyClosesIt)
{
    Splash splash(25);
    ASSERT_TRUE(splash.created);
    CSplashDialog* dialog = splash.dialog;
    wxTheApp->CallAfter([dialog] {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = 'A';
        key.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(key);
    });
    auto start = std::chrono::steady_clock::now();
    // True: the key closed it, not the 5 s deadline.
    EXPECT_TRUE(dialog->WaitAndClose(25));
    EXPECT_LT(Seconds(start), 60.0);
}

TEST(Splash, AQuitRequestEndsTheWait)
{
    Splash splash(25);
    ASSERT_TRUE(splash.created);
    wxTheApp->CallAfter([] { wxEventLoopBase::GetActive()->ScheduleExit(); });
    auto start = std::chrono::steady_clock::now();
    // True: the quit ended the wait, not the 5 s deadline.
    EXPECT_TRUE(splash.dialog->WaitAndClose(25));
    EXPECT_LT(Seconds(start), 60.0);
    ASSERT_TRUE(splash.dialog);
    EXPECT_FALSE(splash.dialog->IsClosed());
}
