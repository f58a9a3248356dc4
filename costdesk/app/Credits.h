// The credits screen without windows: the script and its builders, the picture's height, the
// scrolling, pacing and close-area rules, the frame composition and the animator thread that
// composes frames off screen and hands each to a poster (the window blits it on its own thread).
#pragma once

#include "costdesk/ui/MenuTools.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace credits {

// One script line: "S:n" space, "B:name" bitmap, or "ff:cc:text" with font and colour indices
// (-1 keeps the current one).
struct Line {
    enum Kind { space, bitmap, textLine };
    Kind kind = textLine;
    int value = 0; // space: pixels
    int font = -1, colour = -1;
    std::string text; // bitmap name or text
};
Line ParseLine(const std::string& line);

class Script {
public:
    // Opens with the rectangle's height, so that the list enters from below.
    explicit Script(int rectHeight);
    void AddHeading(const std::string& text);
    void AddRole(const std::string& title, const std::string& name = {}, bool noSpace = false);
    void AddName(const std::string& name);
    // Closes the list; call once, last.
    void Finish();
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
    bool m_heading = false;
};

// The program's credits, for a rectangle of that height.
Script ProgramCredits(int rectHeight);

// The picture's height: spaces, bitmap heights (0 for a missing one, bitmapHeight answers -1)
// and the line height of each text line's font (the font in force for -1; font 0 at the start).
int TotalHeight(const std::vector<std::string>& script, const std::vector<int>& lineHeights,
                const std::function<int(const std::string&)>& bitmapHeight);

// The row shown after a step, wrapping at both ends.
int NextScroll(int position, int step, int totalHeight);
// What is left of the frame delay after the frame's own time; never negative.
int64_t SleepMs(int delayMs, int64_t elapsedMs);
// The close button painted on the picture.
bool InCloseArea(int x, int y);

// One frame: the background with the picture's rows from scroll on, over the rectangle, where
// the mask is set (drawn pixels); rows past the picture's end show the background.
void ComposeFrame(const PixelImage& background, const PixelImage& picture, const std::vector<bool>& mask, int scroll,
                  PixelImage& frame);
// The mask of a picture drawn on white: set where a pixel is not white.
std::vector<bool> MaskOf(const PixelImage& picture);

// Composes frames on a worker thread and hands each to post, which must not block; the worker
// calls no window. Stop (or destruction) returns within one frame and one delay.
class Animator {
public:
    using Poster = std::function<void(PixelImage frame)>;
    Animator(PixelImage background, PixelImage picture, Poster post);
    ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    void Start();
    void Stop();
    int SetDelay(int ms) { return m_delay.exchange(ms); }
    int SetScrollStep(int step) { return m_step.exchange(step); }
    int ScrollPosition() const { return m_scroll.load(); }
    int64_t FramesPosted() const { return m_frames.load(); }

private:
    void Run();

    PixelImage m_background, m_picture;
    std::vector<bool> m_mask;
    Poster m_post;
    std::atomic<int> m_delay{25}, m_step{1}, m_scroll{0};
    std::atomic<int64_t> m_frames{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace credits
