/*
 * Checks the launcher's rules without a display, a real engine or real waiting. FakeHost answers
 * from queues the test fills, records what it was asked to do, and moves its clock on only in
 * WaitForEngine, so the number of wait steps is exact. Settings are written by SetShowMe after a
 * TempRegistry has been made in the test. The remaining tests call the topic table, the command
 * line parser and the button arithmetic directly.
 */
#include "launchers/tutorlaunch/TutorLaunchRules.h"

#include "libs/commonutil/ShowMeTopics.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace {

using namespace tutorlaunch;
using namespace platform::registry;

const std::string kBase = showme::kTutorialWebBase;

// Names left out of values are not written, which is how a test leaves a setting without a value.
// A failed ASSERT here leaves just this helper, not the test that called it.
void SetShowMe(const std::map<std::string, std::string>& values)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\Tolvane\\CostDesk\\ShowMe", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size includes the closing zero, as REG_SZ data is stored with it.
    for (const auto& [name, text] : values)
        RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// The page number is the topic's place in the table counted from 1, in three digits: the last of
// 77 rows gives 077.htm. Case and an @ suffix do not matter for the lookup, and an unknown topic
// gives the bare base address.
TEST(TutorialTopics, SeventySevenRowsWithNumberedPages)
{
    const auto& topics = showme::Topics();
    ASSERT_EQ(topics.size(), 77u);
    EXPECT_STREQ(topics.front(), "Introduction");
    EXPECT_STREQ(topics[55], "Tax Rates, Utilities");
    EXPECT_STREQ(topics.back(), "Print Payroll Checks");
    struct Case {
        const char* topic;
        std::string url;
    } cases[] = {
        {"Introduction", kBase + "001.htm"},
        {"Markup", kBase + "005.htm"},
        {"printing@2", kBase + "007.htm"},
        {"PRINTING", kBase + "007.htm"},
        {"Don't Worry About Making a Mistake", kBase + "074.htm"},
        {"Print Payroll Checks", kBase + "077.htm"},
        {"Nothing", kBase},
        {"", kBase},
        {"Markup ", kBase},  // names match whole
    };
    for (const Case& c : cases) EXPECT_EQ(showme::TopicUrl(c.topic), c.url) << c.topic;
}

TEST(TutorialCommandLine, HelpSwitchAndTopic)
{
    // "-hMarkup" is the case that matters most: without the blank it is a topic, not a switch.
    struct Case {
        const char* line;
        bool help;
        const char* topic;
    } cases[] = {
        {"-h Markup", true, "Markup"}, {"-H Markup", true, "Markup"}, {"-h", true, ""},
        {"Markup", false, "Markup"},   {"-hMarkup", false, "-hMarkup"}, {"printing@2", false, "printing@2"},
    };
    for (const Case& c : cases) {
        const TutorialRequest request = ParseCommandLine(c.line);
        EXPECT_EQ(request.help, c.help) << c.line;
        EXPECT_EQ(request.topic, c.topic) << c.line;
    }
}

// Scripted answers and a clock that moves 300 ms per wait step.
class FakeHost : public TutorialHost {
public:
    bool EngineExists(const std::string& engine) override
    {
        existsAsked.push_back(engine);
        // Once the queue is used up the engine counts as present, so a test that queues nothing
        // goes straight to the start.
        if (!existsAnswers.empty()) {
            const bool answer = existsAnswers.front();
            existsAnswers.pop_front();
            return answer;
        }
        return true;
    }
    SourceChoice ShowSourceDialog(const std::string& address) override
    {
        dialogs.push_back(address);
        // Each dialog uses up one choice, and the queue must not be empty here: a test queues as
        // many choices as it expects dialogs.
        const SourceChoice choice = choices.front();
        choices.pop_front();
        return choice;
    }
    bool OpenAddress(const std::string& address) override
    {
        opened.push_back(address);
        return openResult;
    }
    pid_t StartEngine(const std::string& commandLine, const std::string& folder) override
    {
        started.push_back(commandLine);
        startFolder = folder;
        return startResult;
    }
    bool WaitForEngine(uint32_t ms) override
    {
        ++steps;
        // This is the one place where time passes. An end time of 0 means the engine never ends by
        // itself.
        now += ms;
        return engineEndsAt != 0 && now >= engineEndsAt;
    }
    // Input stays pending until DispatchInput removes it, and it becomes visible at the first step
    // at or after its time.
    bool InputPending() override { return !inputAt.empty() && now >= inputAt.front(); }
    void DispatchInput() override
    {
        while (!inputAt.empty() && now >= inputAt.front()) inputAt.pop_front();
        ++dispatched;
    }
    std::vector<ProcessWindow> TopLevelWindows(pid_t pid) override
    {
        // The id given by StartEngine has to be the one whose windows are asked for.
        EXPECT_EQ(pid, startResult);
        // The start window comes second, so RunAndWait has to look past a first window with
        // another title.
        if (windowAt != 0 && now >= windowAt) return {{1, "Player"}, {2, windowTitle}};
        return {};
    }
    void BringToFront(const ProcessWindow& window) override { raised.push_back(window.id); }
    // From wrapAt on the count starts again at 100, while now runs on, so the times the test set
    // stay valid.
    uint64_t TickCount() override { return wrapAt != 0 && now >= wrapAt ? now - wrapAt + 100 : now; }

    std::deque<bool> existsAnswers;
    std::vector<std::string> existsAsked;
    std::deque<SourceChoice> choices;
    std::vector<std::string> dialogs, opened, started;
    std::string startFolder;
    bool openResult = true;
    pid_t startResult = 4242;
    // The clock starts above 0 because 0 means never in the fields below; windowAt = now therefore
    // works as "at once".
    uint64_t now = 1000000;
    uint64_t engineEndsAt = 0;
    uint64_t wrapAt = 0;  // the tick count starts again from 100 here
    uint64_t windowAt = 0;
    std::string windowTitle = "StartDemo - Tutorial";
    std::deque<uint64_t> inputAt;
    int steps = 0, dispatched = 0;
    std::vector<unsigned long> raised;
};

TEST(LaunchTutorial, SettingsAndCommandOfThePlainAndHelpVariants)
{
    TempRegistry registry;
    SetShowMe({{"QrxDirectorEngine", "/opt/engine"}, {"QrxDirectorOptions", "-full"},
               {"QrxHelpDirectorEngine", "/opt/help engine"}, {"QrxHelpDirectorDir", "C:\\Tutorials"},
               {"QrxHelpDirectorOptions", "-q -small"}});
    FakeHost help;
    help.windowAt = help.now;  // shown at once
    EXPECT_EQ(TutorLaunchMain(help, "-h Markup"), 0);
    // An engine that is found is asked for once, and by the help setting alone.
    EXPECT_EQ(help.existsAsked, std::vector<std::string>{"/opt/help engine"});
    // The quotes keep a path with a blank together, while the options go in unquoted as several
    // words.
    EXPECT_EQ(help.started, std::vector<std::string>{"\"/opt/help engine\" -q -small Markup"});
    EXPECT_EQ(help.startFolder, "C:\\Tutorials\\");

    FakeHost plain;
    plain.windowAt = plain.now;
    EXPECT_EQ(TutorLaunchMain(plain, "printing@2"), 0);
    EXPECT_EQ(plain.started, std::vector<std::string>{"\"/opt/engine\" -full printing@2"});
    // No folder was set for the plain variant, so the lone backslash is what ReadEngineSettings
    // makes of an empty one.
    EXPECT_EQ(plain.startFolder, "\\");

    FakeHost failing;
    // The engine is found but does not start, and that alone gives the exit code 255.
    failing.startResult = -1;
    EXPECT_EQ(TutorLaunchMain(failing, "Markup"), 255);
}

TEST(LaunchTutorial, WithoutEngineTheSourceDialogDecides)
{
    TempRegistry registry;
    SetShowMe({{"QrxHelpDirectorEngine", "/media/cdrom/engine"}});
    {
        FakeHost host;
        host.existsAnswers = {false};
        host.choices = {SourceChoice::Cancel};
        EXPECT_EQ(TutorLaunchMain(host, "-h Markup"), 255);
        // The dialog shows the address of the topic left after the switch was removed.
        EXPECT_EQ(host.dialogs, std::vector<std::string>{kBase + "005.htm"});
        EXPECT_TRUE(host.started.empty());
    }
    {
        // CD-ROM while the engine is still missing shows the dialog again; once it exists the
        // tutorial starts.
        FakeHost host;
        // The first false opens the dialog, the second follows the first CD-ROM choice and opens
        // it again, and true follows the second choice and ends the loop: three questions, two
        // dialogs.
        host.existsAnswers = {false, false, true};
        host.choices = {SourceChoice::CdRom, SourceChoice::CdRom};
        host.windowAt = host.now;
        EXPECT_EQ(TutorLaunchMain(host, "-h Nothing"), 0);
        EXPECT_EQ(host.dialogs.size(), 2u);
        EXPECT_EQ(host.dialogs[0], kBase);
        EXPECT_EQ(host.started.size(), 1u);
    }
    // After Web the exit code follows the result of opening the page, and no engine is started.
    for (bool opened : {true, false}) {
        FakeHost host;
        host.existsAnswers = {false};
        host.choices = {SourceChoice::Web};
        host.openResult = opened;
        EXPECT_EQ(TutorLaunchMain(host, "-h Markup"), opened ? 0 : 255);
        EXPECT_EQ(host.opened, std::vector<std::string>{kBase + "005.htm"});
        EXPECT_TRUE(host.started.empty());
    }
}

TEST(RunAndWait, EndsOnTheStartWindowTheEngineOrInputAfterSixtySeconds)
{
    struct Case {
        const char* name;
        uint64_t windowAfter;  // 0: never
        const char* title;
        uint64_t endsAfter;    // 0: never
        std::vector<uint64_t> inputAfter;
        // Each step is 300 ms: a window at 1200 is seen at step 4, and an end at 3000 or 90000
        // takes 10 or 300 steps. Input at 60300 is handled at step 201, so the quiet step that
        // ends the wait is 202. "StartDem" is one letter short of the nine compared.
        int steps;
    } cases[] = {
        {"start window at the fourth step", 1200, "startdemo", 0, {}, 4},
        {"start window title in any case", 1200, "STARTDEMO player", 0, {}, 4},
        {"other title: until the engine ends", 900, "StartDem", 3000, {}, 10},
        {"input before 60 s changes nothing", 0, "", 90000, {30000}, 300},
        {"input after 60 s: the next quiet step", 0, "", 0, {60300}, 202},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        const uint64_t start = host.now;
        if (c.windowAfter) host.windowAt = start + c.windowAfter;
        host.windowTitle = c.title;
        if (c.endsAfter) host.engineEndsAt = start + c.endsAfter;
        for (uint64_t at : c.inputAfter) host.inputAt.push_back(start + at);
        EXPECT_TRUE(RunAndWait(host, "\"engine\"  topic", "\\"));
        EXPECT_EQ(host.steps, c.steps);
        // With the start window the loop ends on the step that first sees it, so both windows are
        // raised once. In the case that waits for the engine's end they are raised again at each
        // later step, so the list is not compared.
        if (c.windowAfter && !c.endsAfter) {
            EXPECT_EQ(host.raised, (std::vector<unsigned long>{1, 2}));  // every window of the engine
        }
    }
    // A tick count that went backwards counts from 0: 49.8 s on the new count is not overdue.
    FakeHost host;
    const uint64_t start = host.now;
    host.wrapAt = start + 300;
    host.engineEndsAt = start + 90000;
    host.inputAt = {start + 50000};
    EXPECT_TRUE(RunAndWait(host, "e", "\\"));
    // The input is handled at step 167, where the count reads 49900, less than the start of
    // 1000000. Subtracting the start from it would wrap to a huge number and end the wait at step
    // 168 instead of 300.
    EXPECT_EQ(host.steps, 300);
    EXPECT_EQ(host.dispatched, 1);
}

TEST(TutorialSourceDialog, CdRomAndCancelEndSixPixelsApart)
{
    struct Case {
        int cdRomLeft, width, cancelLeft, cdRomAfter, cancelAfter;
    } cases[] = {{10, 100, 270, 87, 193}, {0, 80, 86, 0, 86}, {10, 100, 200, 52, 158}};
    for (const Case& c : cases) {
        int cdRom = c.cdRomLeft, cancel = c.cancelLeft;
        CloseButtonGap(cdRom, c.width, cancel);
        EXPECT_EQ(cdRom, c.cdRomAfter);
        EXPECT_EQ(cancel, c.cancelAfter);
        EXPECT_EQ(cancel - (cdRom + c.width), 6);
    }
}

}  // namespace
