/*
 * Turns the credits into coded text lines, measures them, and scrolls a finished picture of them
 * over a background. The script builders write the codes that ParseLine reads back, and
 * TotalHeight measures through the same parser, so a new code has to be taught to both sides. The
 * animator's worker composes a frame, posts it, advances the scroll position and sleeps for what
 * is left of the delay. Delay, step and position are atomics that can be used while it runs; the
 * stop flag is guarded by the mutex.
 */
#include "costdesk/app/Credits.h"

#include <chrono>
#include <cstdlib>

namespace credits {

// Reads fixed columns: "02:04:CostDesk" gives font 2, colour 4 and the text from column 6, and
// "S:35" gives 35 pixels. An empty line becomes a text line in font 0 with colour -1.
Line ParseLine(const std::string& line)
{
    Line out;
    if (!line.empty() && line[0] == 'S') {
        out.kind = Line::space;
        out.value = line.size() > 2 ? std::atoi(line.c_str() + 2) : 0;
    } else if (!line.empty() && line[0] == 'B') {
        out.kind = Line::bitmap;
        out.text = line.size() > 2 ? line.substr(2) : std::string();
    } else {
        out.font = std::atoi(line.substr(0, 2).c_str());
        out.colour = line.size() > 3 ? std::atoi(line.substr(3, 2).c_str()) : -1;
        out.text = line.size() > 6 ? line.substr(6) : std::string();
    }
    return out;
}

Script::Script(int rectHeight) { m_lines.push_back("S:" + std::to_string(rectHeight)); }

void Script::AddHeading(const std::string& text)
{
    m_lines.push_back("S:35");
    m_lines.push_back("02:04:" + text);
    // Makes the next role open with a gap of 10 instead of 25; the role or name that follows
    // clears it.
    m_heading = true;
}

void Script::AddRole(const std::string& title, const std::string& name, bool noSpace)
{
    // The heading is tested first, so noSpace matters just for a role that does not follow one.
    if (m_heading) m_lines.push_back("S:10");
    else if (!noSpace) m_lines.push_back("S:25");
    m_lines.push_back("01:06:" + title);
    if (!name.empty()) m_lines.push_back("03:04:" + name);
    m_lines.push_back("S:10");
    m_heading = false;
}

void Script::AddName(const std::string& name)
{
    m_lines.push_back("00:03:" + name);
    m_heading = false;
}

void Script::Finish()
{
    m_lines.push_back("S:25");
    m_lines.push_back("S:30");
}

Script ProgramCredits(int rectHeight)
{
    Script s(rectHeight);
    s.AddHeading("CostDesk");
    s.AddRole("Estimating Program");
    s.AddName("The Estimating Team");
    s.AddRole("Costbooks and Keyword Index");
    s.AddName("The Data Team");
    s.AddHeading("QLT");
    s.AddRole("Job-Costing Bridge", "with the accounting kit");
    s.AddName("The Job-Cost Team");
    s.AddHeading("Updates");
    s.AddRole("Downloader and Updater");
    s.AddName("The Service Team");
    s.AddHeading("Thanks");
    s.AddRole("Testing", {}, true);
    s.AddName("Our Estimators");
    s.AddName("Our Contractors");
    s.Finish();
    return s;
}

// A font index outside the table keeps the height in force. With a height of 32 for font 2, a
// heading adds 35 + 32 = 67.
int TotalHeight(const std::vector<std::string>& script, const std::vector<int>& lineHeights,
                const std::function<int(const std::string&)>& bitmapHeight)
{
    int total = 0;
    int lineHeight = lineHeights.empty() ? 0 : lineHeights[0];
    for (const std::string& text : script) {
        Line line = ParseLine(text);
        switch (line.kind) {
        case Line::space: total += line.value; break;
        case Line::bitmap: total += std::max(bitmapHeight(line.text), 0); break;
        case Line::textLine:
            if (line.font >= 0 && line.font < static_cast<int>(lineHeights.size())) lineHeight = lineHeights[line.font];
            total += lineHeight;
            break;
        }
    }
    return total;
}

// With a height of 1000 and step 1, 999 goes to 0. With step -1, 0 goes to 1000, one row past the
// end, which shows plain background before the rows return.
int NextScroll(int position, int step, int totalHeight)
{
    position += step;
    if (position >= totalHeight) return 0;
    if (position < 0) return totalHeight;
    return position;
}

int64_t SleepMs(int delayMs, int64_t elapsedMs) { return elapsedMs < delayMs ? delayMs - elapsedMs : 0; }

// Both ends are inclusive and match the button the dialog paints, so the two must change together.
bool InCloseArea(int x, int y) { return x >= 239 && x <= 332 && y >= 267 && y <= 290; }

std::vector<bool> MaskOf(const PixelImage& picture)
{
    std::vector<bool> mask(picture.pixels.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = (picture.pixels[i] & 0xFFFFFF) != 0xFFFFFF;
    return mask;
}

void ComposeFrame(const PixelImage& background, const PixelImage& picture, const std::vector<bool>& mask, int scroll,
                  PixelImage& frame)
{
    // Starting from a fresh background removes the text of the previous scroll position.
    frame = background;
    for (int y = 0; y < frame.height; ++y) {
        int row = scroll + y;
        if (row < 0 || row >= picture.height) continue;
        for (int x = 0; x < std::min(frame.width, picture.width); ++x) {
            // The mask is indexed like the picture's pixels, so it must come from this same
            // picture.
            size_t at = static_cast<size_t>(row) * picture.width + x;
            if (mask[at]) frame.Set(x, y, picture.pixels[at]);
        }
    }
}

// The mask is computed from m_picture after the move, which works because m_picture is declared
// before m_mask.
Animator::Animator(PixelImage background, PixelImage picture, Poster post)
    : m_background(std::move(background)), m_picture(std::move(picture)), m_mask(MaskOf(m_picture)),
      m_post(std::move(post))
{
}

Animator::~Animator() { Stop(); }

void Animator::Start()
{
    // A second call while the thread is joinable does nothing. The stop flag is not cleared, so an
    // animator does not run again after Stop.
    if (!m_thread.joinable()) m_thread = std::thread(&Animator::Run, this);
}

void Animator::Stop()
{
    {
        // Setting the flag under the lock keeps the worker from missing the wake-up between its
        // test and its sleep. The lock is released before the join because the worker needs it to
        // leave.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void Animator::Run()
{
    using Clock = std::chrono::steady_clock;
    PixelImage frame;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
        }
        const auto start = Clock::now();
        ComposeFrame(m_background, m_picture, m_mask, m_scroll.load(), frame);
        // The poster takes its frame by value, so this buffer stays here for the next round.
        m_post(frame);
        ++m_frames;
        m_scroll = NextScroll(m_scroll.load(), m_step.load(), m_picture.height);
        int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        std::unique_lock lock(m_mutex);
        // The predicate ends the wait early on a stop and ignores spurious wake-ups. With a delay
        // of 30 and 12 ms spent, it waits 18.
        m_wake.wait_for(lock, std::chrono::milliseconds(SleepMs(m_delay.load(), elapsed)), [this] { return m_stop; });
        if (m_stop) return;
    }
}

} // namespace credits
