#include "costdesk/app/Credits.h"
#include "cmake/TestWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace credits;

TEST(CreditsScript, BuildersSpaceHeadingsRolesAndNames)
{
    Script s(241);
    s.AddHeading("Suite");
    s.AddRole("Design", "lead");   // right after a heading: a short space
    s.AddName("Team A");
    s.AddRole("Testing");          // after a name: the long space
    s.AddRole("Support", {}, true); // no space asked for
    s.AddName("Team B");
    s.Finish();
    EXPECT_EQ(s.Lines(), (std::vector<std::string>{"S:241", "S:35", "02:04:Suite", "S:10", "01:06:Design", "03:04:lead",
                                                  "S:10", "00:03:Team A", "S:25", "01:06:Testing", "S:10",
                                                  "01:06:Support", "S:10", "00:03:Team B", "S:25", "S:30"}));

    const std::vector<std::string> program = ProgramCredits(241).Lines();
    EXPECT_EQ(program.front(), "S:241");
    EXPECT_EQ(program[program.size() - 2], "S:25");
    EXPECT_EQ(program.back(), "S:30");
}

TEST(CreditsScript, LinesAndTotalHeight)
{
    Line l = ParseLine("03:04:A name: with colons");
    EXPECT_EQ(l.kind, Line::textLine);
    EXPECT_EQ(l.font, 3);
    EXPECT_EQ(l.colour, 4);
    EXPECT_EQ(l.text, "A name: with colons");
    l = ParseLine("-1:-1:same");
    EXPECT_EQ(l.font, -1);
    EXPECT_EQ(l.colour, -1);
    EXPECT_EQ(ParseLine("S:35").value, 35);
    EXPECT_EQ(ParseLine("B:logo").text, "logo");

    const std::vector<int> heights{20, 25, 40, 12};
    auto bitmap = [](const std::string& name) { return name == "logo" ? 50 : -1; };
    // A leading -1 line uses font 0; later -1 lines the font in force; a missing bitmap adds 0.
    EXPECT_EQ(TotalHeight({"-1:-1:a", "S:10", "B:logo", "B:missing", "00:03:b", "02:04:c", "-1:03:d", "03:00:e"},
                          heights, bitmap),
              20 + 10 + 50 + 0 + 20 + 40 + 40 + 12);
    EXPECT_EQ(TotalHeight({}, heights, bitmap), 0);
}

TEST(CreditsRules, ScrollPaceAndCloseArea)
{
    struct Scroll {
        int position, step, total, expected;
    } const scrolls[] = {{0, 1, 100, 1}, {99, 1, 100, 0}, {0, -1, 100, 100}, {100, -1, 100, 99}, {5, 0, 100, 5}};
    for (const Scroll& s : scrolls) EXPECT_EQ(NextScroll(s.position, s.step, s.total), s.expected);

    EXPECT_EQ(SleepMs(30, 0), 30);
    EXPECT_EQ(SleepMs(30, 12), 18);
    EXPECT_EQ(SleepMs(30, 30), 0);
    EXPECT_EQ(SleepMs(30, 45), 0); // a slow frame is followed by no sleep

    struct Click {
        int x, y;
        bool closes;
    } const clicks[] = {{239, 267, true},  {332, 290, true},  {280, 280, true},  {238, 280, false},
                        {333, 280, false}, {280, 266, false}, {280, 291, false}, {10, 10, false}};
    for (const Click& c : clicks) EXPECT_EQ(InCloseArea(c.x, c.y), c.closes) << c.x << "," << c.y;
}

TEST(CreditsFrames, PictureOverBackgroundThroughTheMask)
{
    const COLORREF grey = RGB(90, 90, 90), white = RGB(255, 255, 255), ink = RGB(10, 20, 30);
    PixelImage background(4, 3, grey);
    PixelImage picture(4, 5, white);
    picture.Set(1, 2, ink);
    picture.Set(3, 4, ink);
    PixelImage frame;
    ComposeFrame(background, picture, MaskOf(picture), 1, frame);
    EXPECT_EQ(frame.At(1, 1), ink);
    EXPECT_EQ(frame.At(0, 1), grey); // white lets the background through
    EXPECT_EQ(frame.At(3, 2), grey); // row 3 of the picture is white
    ComposeFrame(background, picture, MaskOf(picture), 4, frame);
    EXPECT_EQ(frame.At(3, 0), ink);
    EXPECT_EQ(frame.At(3, 1), grey); // past the picture's end
}

TEST(CreditsAnimator, PostsFromItsOwnThreadAndStopsWithinADelay)
{
    PixelImage background(4, 2, RGB(0, 0, 0));
    PixelImage picture(4, 3, RGB(255, 255, 255));
    std::mutex mutex;
    std::vector<std::thread::id> posters;
    Animator animator(background, picture, [&](PixelImage frame) {
        std::lock_guard lock(mutex);
        posters.push_back(std::this_thread::get_id());
        EXPECT_EQ(frame.width, 4);
    });
    animator.SetDelay(1);
    animator.Start();
    testwait::Until([&] { return animator.FramesPosted() >= 8; });
    ASSERT_GE(animator.FramesPosted(), 8);
    EXPECT_GE(animator.ScrollPosition(), 0);
    EXPECT_LT(animator.ScrollPosition(), 3); // wrapped at the picture's height
    {
        std::lock_guard lock(mutex);
        for (auto id : posters) EXPECT_NE(id, std::this_thread::get_id());
    }

    // A long delay: stopping wakes the sleeping worker instead of waiting it out.
    EXPECT_EQ(animator.SetDelay(600000), 1);
    // The worker reads the delay after each frame: once it has posted one more, it sleeps the long one.
    const int64_t posted = animator.FramesPosted();
    ASSERT_TRUE(testwait::Until([&] { return animator.FramesPosted() > posted; }));
    auto before = std::chrono::steady_clock::now();
    animator.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
    // Stop has joined the worker: no frame comes after it.
    int64_t frames = animator.FramesPosted();
    EXPECT_EQ(animator.FramesPosted(), frames);
}
