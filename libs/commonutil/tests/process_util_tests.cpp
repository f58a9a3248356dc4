#include "libs/commonutil/ProcessUtil.h"

#include "cmake/TestEnv.h"
#include "cmake/TestWait.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// Owns a fresh folder for one test and deletes it with everything inside at the end of the scope.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // Needs to be a writable string, because mkdtemp replaces the X characters in place with
        // the name it chose.
        std::string pattern = (fs::temp_directory_path() / "tolvane-cu-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// A file that does not exist yet reads as no lines, which lets Opened poll the log before the
// first opener has created it.
std::vector<std::string> Lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Puts a recording xdg-open first in PATH for the object's life.
struct FakeOpener {
    // Declared first because log is built from its path. It is also destroyed after the destructor
    // body, so PATH is restored before the folder goes.
    TempDir dir;
    fs::path log = dir.path / "opened.txt";
    std::string oldPath = std::getenv("PATH");
    FakeOpener()
    {
        fs::path opener = dir.path / "xdg-open";
        // Writes its first argument unchanged on one line and appends, so several openers can
        // share the log. The temporary stream closes here, before the script can be run.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        ::setenv("PATH", (dir.path.string() + ":" + oldPath).c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", oldPath.c_str(), 1); }
    // What was opened, sorted, once count openers have written (they run on their own).
    std::vector<std::string> Opened(size_t count) const
    {
        std::vector<std::string> lines;
        // Each check reads the log afresh. If the lines never arrive, the last ones read are still
        // returned and the caller's comparison shows what is missing.
        testwait::Until([&] { return (lines = Lines(log)).size() >= count; });
        // The openers run side by side and may finish in any order, so callers compare sorted
        // lists.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

} // namespace

TEST(Links, Classification)
{
    // In each row valid equals remote or local, and bare mail addresses count as local. An address
    // needs some host text before its last dot and an ending after it: "joe@.com" and
    // "joe@example." fail. The ending may not hold a blank or be a digit, yet a blank earlier in
    // the host passes, as in "joe@exa mple.com". "C:" is returned as a protocol although the link
    // is not valid.
    struct Case {
        const char* text;
        bool email, looksEmail, remote, local, valid;
        const char* protocol;
        const char* completed;
    } cases[] = {
        {"www.example.com", false, false, true, false, true, "", "http://www.example.com"},
        {"WWW.Example.com", false, false, true, false, true, "", "http://WWW.Example.com"},
        {"ftp.example.com", false, false, true, false, true, "", "ftp://ftp.example.com"},
        {"HTTPS://x.y", false, false, true, false, true, "HTTPS:", "HTTPS://x.y"},
        {"mailto:a@b.c", true, true, false, true, true, "mailto:", "mailto:a@b.c"},
        {"joe@example.com", false, true, false, true, true, "", "mailto:joe@example.com"},
        {"x-bookfile:page 12", false, false, false, true, true, "x-bookfile:", "x-bookfile:page 12"},
        {"file:///tmp/a", false, false, false, true, true, "file:", "file:///tmp/a"},
        {"C:\\x", false, false, false, false, false, "C:", "C:\\x"},
        {"plain words", false, false, false, false, false, "", "plain words"},
        {"joe@.com", false, false, false, false, false, "", "joe@.com"},
        {"joe@example.", false, false, false, false, false, "", "joe@example."},
        {"joe@exa mple.com", false, true, false, true, true, "", "mailto:joe@exa mple.com"},
        {"joe@example.c m", false, false, false, false, false, "", "joe@example.c m"},
        {"a@1.2", false, false, false, false, false, "", "a@1.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsEmailAddress(c.text), c.email);
        EXPECT_EQ(LooksLikeEmailAddress(c.text), c.looksEmail);
        EXPECT_EQ(IsRemoteWebLink(c.text), c.remote);
        EXPECT_EQ(IsLocalMachineLink(c.text), c.local);
        EXPECT_EQ(IsValidLink(c.text), c.valid);
        EXPECT_EQ(ParseLinkProtocol(c.text), c.protocol);
        EXPECT_EQ(LinkHasProtocol(c.text), *c.protocol != '\0');
        EXPECT_EQ(AddLinkProtocol(c.text), c.completed);
    }
    EXPECT_TRUE(StartsWithProtocol("X-BookFile:1", "x-bookfile:"));
    EXPECT_TRUE(IsPrivateProtocol("X-BookFile:1"));
    // A text that is only the beginning of the protocol does not match.
    EXPECT_FALSE(StartsWithProtocol("x-", "x-bookfile:"));
}

TEST(Links, SurfingOpensWebLinksAndAsksForLocalOnes)
{
    FakeOpener opener;
    ui::ScriptedPrompt prompt;
    // Declared after prompt, so the scope ends first, while prompt still exists.
    ui::ScopedPromptService scope(prompt);

    // A private link is refused quietly: no question is asked and nothing reaches the log.
    EXPECT_FALSE(SurfThisLink("x-bookfile:chapter 3"));
    EXPECT_TRUE(SurfThisLink("www.example.com/a b"));
    EXPECT_TRUE(SurfThisLink("joe@example.com"));
    // The characters $( ) and ; have a meaning in a shell, so finding this text unchanged in the
    // log shows that no shell expanded it on the way.
    EXPECT_TRUE(SurfThisLink("https://example.com/?q=$(id);x"));
    EXPECT_TRUE(prompt.Asked().empty());

    TempDir dir;
    fs::path doc = dir.path / "price list.txt";
    std::ofstream(doc) << "x";
    fs::path program = dir.path / "tool";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);

    // Answering No must give FALSE and open nothing; the document appears just once in the
    // expected list, from the later Yes.
    prompt.Answer(ui::IDNO);
    EXPECT_FALSE(SurfThisLink(doc.string()));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_NE(prompt.Asked()[0].text.find(doc.string()), std::string::npos);
    // The mask leaves only the default-button bits, so the check does not depend on the icon or
    // the set of buttons.
    EXPECT_EQ(prompt.Asked()[0].type & ui::MB_DEFMASK, static_cast<unsigned>(ui::MB_DEFBUTTON2));
    prompt.Answer(ui::IDYES);
    EXPECT_TRUE(SurfThisLink("file://" + (dir.path / "price%20list.txt").string()));
    prompt.Answer(ui::IDYES);
    // A file with execute permission is not opened even after a Yes, by either function, and so is
    // absent from the expected list.
    EXPECT_FALSE(SurfThisLink("file://" + program.string()));
    prompt.Answer(ui::IDYES);
    EXPECT_FALSE(SurfTheInternet(program.string()));

    std::vector<std::string> expected{"http://www.example.com/a b", "mailto:joe@example.com",
                                      "https://example.com/?q=$(id);x", doc.string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opener.Opened(expected.size()), expected);
}

TEST(RunCommandLine, WaitsTimesOutAndPassesQuotedArguments)
{
    TempDir dir;
    fs::path report = dir.path / "report.txt";
    std::string line = std::string("\"") + TestEnv("TEST_CHILD") + "\" \"" + report.string() + "\" \"two words\" next";
    ASSERT_TRUE(RunCommandLine(line.c_str(), dir.path.c_str(), TRUE, platform::process::INFINITE, FALSE));
    auto lines = Lines(report);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], dir.path.string());
    EXPECT_EQ(lines[2], "two words");
    EXPECT_EQ(lines[3], "next");

    // A program that runs until the test removes its file (two minutes at most): a wait that did
    // not keep to its time-out would find it ended.
    const fs::path hold = dir.path / "hold";
    std::ofstream(hold) << "held";
    std::string sleeper = std::string("\"") + TestEnv("TEST_CHILD") + "\" --hold \"" + hold.string() + "\"";
    // A time-out of 0 gives FALSE at once because the child is still running, and the child
    // carries on. The next call does the same with pumping switched on.
    EXPECT_FALSE(RunCommandLine(sleeper.c_str(), nullptr, TRUE, 0, FALSE));
    EXPECT_FALSE(RunCommandLine(sleeper.c_str(), nullptr, TRUE, 0, TRUE));
    // Without waiting, TRUE means only that the program was started; a program that cannot be
    // found or a null command line gives FALSE.
    EXPECT_TRUE(RunCommandLine(sleeper.c_str(), nullptr, FALSE, 0, FALSE));
    EXPECT_FALSE(RunCommandLine("no-such-program-anywhere", nullptr, FALSE, 0, FALSE));
    EXPECT_FALSE(RunCommandLine(nullptr, nullptr, FALSE, 0, FALSE));

    // Pumping while waiting: the pump runs, and the time-out still holds.
    static int pumped = 0;
    auto previous = platform::process::SetMessagePump([] { ++pumped; });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunCommandLine(sleeper.c_str(), nullptr, TRUE, 300, TRUE));
    auto took = std::chrono::steady_clock::now() - start;
    // Only the lower limit is checked, since a busy machine may take longer. More than one pump
    // call shows that pumping goes on during the wait instead of happening once at its start.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_GT(pumped, 1);
    std::string quick = std::string("\"") + TestEnv("TEST_CHILD") + "\" --sleep 100";
    EXPECT_TRUE(RunCommandLine(quick.c_str(), nullptr, TRUE, platform::process::INFINITE, TRUE));
    EXPECT_TRUE(RunCommandLine(quick.c_str(), nullptr, TRUE, testwait::kBound.count(), TRUE));
    // Later tests in this process must not go on using the counting pump.
    platform::process::SetMessagePump(previous);
    fs::remove(hold); // the held programs end
}

TEST(Formatting, AlwaysTheWholeText)
{
    std::string out;
    std::string longText(5000, 'x');
    // The result is the length of the whole text: 5000 + 25 = 5025, where 1.500000E+00 takes 12
    // characters and the last 2 are the bar and the percent sign.
    EXPECT_EQ(FormatString(out, "%s|%5d|%-3s|%E|%%", longText.c_str(), 42, "a", 1.5), 5000 + 1 + 5 + 1 + 3 + 1 + 12 + 2);
    EXPECT_EQ(out, longText + "|   42|a  |1.500000E+00|%");
    const char* volatile none = nullptr; // opaque to the compiler's format checks
    EXPECT_EQ(FormatString(out, "[%s]", none), 8);
    EXPECT_EQ(out, "[(null)]");
    // An empty result still replaces the old text, unlike the null format below, which returns -1
    // and leaves out alone.
    EXPECT_EQ(FormatString(out, "%s", ""), 0);
    EXPECT_EQ(out, "");
    out = "kept";
    int (*format)(std::string&, const char*, ...) = &FormatString; // no format check on a null format
    EXPECT_EQ(format(out, nullptr), -1);
    EXPECT_EQ(out, "kept");
}

TEST(MessageBoxes, PrintFAndFailureReports)
{
    ui::ScriptedPrompt prompt;
    ui::ScopedPromptService scope(prompt);
    ui::Strings().Add(60001, "Delete %d lines of %s?");
    ui::Strings().Add(60002, "Error Opening Config File");
    ui::Strings().Add(60003, "%s");

    prompt.Answer(ui::IDYES);
    EXPECT_EQ(PrintFMessageBox(60001, ui::MB_YESNO, 3, "estimate"), ui::IDYES);
    std::string longText(1500, 'y');
    // The text is far longer than a usual message and must arrive whole; no answer is queued, and
    // the box returns IDOK.
    EXPECT_EQ(PrintFMessageBox(60003, ui::MB_OK, longText.c_str()), ui::IDOK);

    // FALSE suppresses the box. Two printed messages and the three reports with TRUE make the five
    // questions counted below.
    ReportFailedHResult(E_FAIL, FALSE);
    ReportFailedHResult(E_FAIL, TRUE);
    // This is the storage code for a file that was not found; the name in braces is put into its
    // text. The next code has no known text, so the message shows its number in hex.
    ReportFailedHResult(60002, static_cast<HRESULT>(0x80030002u), TRUE, {"C:\\cfg.dat"});
    ReportFailedHResult(60002, static_cast<HRESULT>(0x80001234u), TRUE);
    ASSERT_EQ(prompt.Asked().size(), 5u);
    EXPECT_EQ(prompt.Asked()[0].text, "Delete 3 lines of estimate?");
    EXPECT_EQ(prompt.Asked()[0].type, static_cast<unsigned>(ui::MB_YESNO));
    EXPECT_EQ(prompt.Asked()[1].text, longText);
    EXPECT_EQ(prompt.Asked()[2].text, "HRESULT Error Occurred!: Unspecified error\n");
    EXPECT_EQ(prompt.Asked()[3].text, "Error Opening Config File: C:\\cfg.dat could not be found.\n");
    EXPECT_EQ(prompt.Asked()[4].text, "Error Opening Config File: Unknown error 0x80001234\n");
    EXPECT_EQ(prompt.Asked()[4].type, static_cast<unsigned>(ui::MB_OK));
}

TEST(Helpers, DumpPointerLayout)
{
    // The text has 18 characters, so the dump stops before the closing zero and needs one full row
    // of 16 and a second row of 2.
    const char bytes[] = "Hello,\tworld! 0123";
    ::testing::internal::CaptureStderr();
    DumpPointer(bytes, 18);
    std::string dump = ::testing::internal::GetCapturedStderr();
    char address[32];
    // Built with the same format as the expected address, since the array lies elsewhere on each
    // run.
    std::snprintf(address, sizeof address, "0x%04lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)));
    const std::string stars = "****************************************************************\n";
    // A row holds the offset, two groups of eight bytes and the text, with a dot for the tab. In
    // the short row each missing byte takes three blanks, 6 * 3 = 18 before the dash and 8 * 3 =
    // 24 after it, and stars fill the 14 unused text places.
    EXPECT_EQ(dump, stars + "Dumping pointer " + address + " for 18(0x12) bytes\n" + stars +
                        "0000 48 65 6c 6c 6f 2c 09 77 - 6f 72 6c 64 21 20 30 31  Hello,.world! 01\n"
                        "0010 32 33 " + std::string(18, ' ') + "- " + std::string(24, ' ') + " 23" + std::string(14, '*') + "\n" +
                        stars + "Done - Dumping pointer " + address + " for 18(0x12) bytes\n" + stars);
}

namespace {

// A menu held as a list of ids, in which 0 marks a separator. The list is public so that the test
// can compare what is left.
class FakeMenu : public CMenuAccess {
public:
    explicit FakeMenu(std::vector<UINT> ids) : items(std::move(ids)) {}
    int GetMenuItemCount() const override { return static_cast<int>(items.size()); }
    UINT GetMenuItemID(int position) const override { return items.at(static_cast<size_t>(position)); }
    bool DeleteMenu(int position) override
    {
        // Later items move down by one, so code that also removes neighbours has to allow for
        // shifted positions.
        items.erase(items.begin() + position);
        return true;
    }
    std::vector<UINT> items;
};

} // namespace

TEST(Helpers, DeleteMenuItemWithItsSeparators)
{
    // The item to remove has id 7. Each flag removes a separator only if one is directly next to
    // the item on that side: {7, 0} with just sepBefore keeps the 0. A missing id changes nothing,
    // and of two items with id 7 the last one goes.
    struct Case {
        std::vector<UINT> before;
        BOOL sepBefore, sepAfter;
        std::vector<UINT> after;
    } cases[] = {
        {{1, 0, 7, 0, 2}, TRUE, TRUE, {1, 2}},
        {{1, 0, 7, 0, 2}, FALSE, TRUE, {1, 0, 2}},
        {{1, 0, 7, 0, 2}, TRUE, FALSE, {1, 0, 2}},
        {{1, 0, 7, 0, 2}, FALSE, FALSE, {1, 0, 0, 2}},
        {{7, 0}, TRUE, FALSE, {0}},
        {{1, 7}, TRUE, TRUE, {1}},
        {{1, 2}, TRUE, TRUE, {1, 2}},
        {{7, 3, 7}, FALSE, FALSE, {7, 3}},
    };
    for (const auto& c : cases) {
        FakeMenu menu(c.before);
        CCmdUI cmd{&menu, 7};
        DeleteMenuItem(&cmd, c.sepBefore, c.sepAfter);
        EXPECT_EQ(menu.items, c.after);
    }
    CCmdUI noMenu{nullptr, 7};
    // A command without a menu must be ignored instead of followed through the null pointer.
    DeleteMenuItem(&noMenu, TRUE, TRUE);
}

TEST(Helpers, MoveRectIntoRect)
{
    // A rectangle that fits keeps its size and is only shifted: {90, 45, 110, 55} sticks out by 10
    // and by 5, giving {80, 40, 100, 50}. A side longer than the bounds is cut to them, and the
    // two directions are handled separately.
    const RECT bounds{0, 0, 100, 50};
    struct Case {
        RECT in, out;
    } cases[] = {
        {{10, 10, 20, 20}, {10, 10, 20, 20}},
        {{-30, 5, 170, 15}, {0, 5, 100, 15}},  // wider, sticking out on the left
        {{30, 5, 230, 15}, {0, 5, 100, 15}},   // wider, sticking out on the right
        {{90, 45, 110, 55}, {80, 40, 100, 50}},
        {{-5, -5, 5, 5}, {0, 0, 10, 10}},
        {{10, -10, 20, 90}, {10, 0, 20, 50}},
    };
    for (const auto& c : cases) {
        RECT r = c.in;
        MoveRectIntoRect(r, bounds);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

TEST(Helpers, DateAndMemoryCopies)
{
    // 1700000000 is 2023-11-14 22:13:20 UTC; in a zone 1:30 east it is 23:43:20, and 12 h east the
    // next day. Fixed zones, so the expected fields are known without asking the C library.
    const char* oldZone = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string savedZone = oldZone ? oldZone : "";
    // Fields follow std::tm: years since 1900, months from 0, Sunday as weekday 0, so 123, 10, 2
    // is a Tuesday in November 2023. POSIX zone offsets have the opposite sign, so -1:30 lies east
    // of UTC.
    struct Case {
        const char* zone;
        int year, month, day, hour, minute, second, weekDay;
    } cases[] = {
        {"UTC0", 123, 10, 14, 22, 13, 20, 2},
        {"<+0130>-1:30", 123, 10, 14, 23, 43, 20, 2},
        {"<+12>-12", 123, 10, 15, 10, 13, 20, 3},
    };
    for (const auto& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        std::tm when{};
        // A leftover value that cannot be right, so the 0 expected later proves the field was set.
        when.tm_isdst = 77;
        EXPECT_EQ(&SetDateEq(when, 1700000000), &when);
        EXPECT_EQ(when.tm_year, c.year) << c.zone;
        EXPECT_EQ(when.tm_mon, c.month) << c.zone;
        EXPECT_EQ(when.tm_mday, c.day) << c.zone;
        EXPECT_EQ(when.tm_hour, c.hour) << c.zone;
        EXPECT_EQ(when.tm_min, c.minute) << c.zone;
        EXPECT_EQ(when.tm_sec, c.second) << c.zone;
        EXPECT_EQ(when.tm_wday, c.weekDay) << c.zone;
        EXPECT_EQ(when.tm_isdst, 0) << c.zone;
    }
    // An unset TZ is not the same as an empty one, so it is removed again rather than set to "".
    if (oldZone)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    std::vector<uint8_t> block{1, 2, 3};
    auto copy = CopyGlobalData(&block);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, block);
    // Equal contents at another address show a real copy, so either block can be changed or freed
    // without the other.
    EXPECT_NE(copy->data(), block.data());
    EXPECT_FALSE(CopyGlobalData(nullptr));
}
