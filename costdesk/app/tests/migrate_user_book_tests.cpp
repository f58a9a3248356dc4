/*
 * Drives the migration rules through two scripted views and a scripted prompt, without a window or
 * a real costbook. The views and the rules' callbacks write into one shared log, so a test can
 * compare the order in which source, target and main window are addressed. Changes must be in the
 * source before Start, which already moves to the first one, and an answer must be queued before
 * the call that asks for it.
 */
#include "MigrationTestSupport.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui = platform::ui;

namespace {

struct Migration : testing::Test {
    Migration()
    {
        rules.postStatusText = [this](UINT id) { log.push_back("status " + std::to_string(id)); };
        rules.postMainFrameCommand = [this](UINT id) { log.push_back("main " + std::to_string(id)); };
        rules.hasEstimateWindow = [this] { return estimateOpen; };
        rules.destroyWindow = [this] { log.push_back("destroyed"); };
    }
    // Members are built in declaration order: the log comes before the views that write to it, and
    // both views before the rules that take their addresses.
    std::vector<std::string> log;
    ScriptedView source{"source", log}, target{"target", log};
    CMigrateUserBookRules rules{&source, &target};
    bool estimateOpen = false;
    ui::ScriptedPrompt prompt;
    ui::ScopedPromptService scope{prompt};
};

} // namespace

TEST_F(Migration, NoChangesReportsAndClosesIntoTheCostbookWindow)
{
    rules.Start();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "There are no changes in the selected User Costbook to migrate.");
    EXPECT_TRUE(rules.finished);
    EXPECT_EQ(log, (std::vector<std::string>{"source: no task", "target: no task", "status 57345",
                                             "source: frame 57602", "main 32776", "destroyed"}));
}

TEST_F(Migration, SkipInsertAndReplaceWalkTheChanges)
{
    // Each pair is a page and a record. The Skip from 1 to 2 moves the target although the records
    // adjoin; after Insert and Replace it moves only for a gap, as from 2 to 7 but not from 7 to
    // 8.
    source.changes = {{3, 1}, {5, 2}, {9, 7}, {10, 8}};
    target.type = 9;
    rules.Start();
    EXPECT_FALSE(rules.replaceEnabled); // different paragraph types
    EXPECT_TRUE(rules.modifyEnabled);
    target.type = 14;
    source.canEdit = false;
    rules.OnSkip(); // to record 2: the target follows
    EXPECT_TRUE(rules.replaceEnabled);
    EXPECT_FALSE(rules.modifyEnabled);
    rules.OnInsert(); // to record 7: not the next record, the target follows
    rules.OnReplace(); // to record 8: the next record, the target stays
    // Set before the last Skip, because the flag decides the closing command: 32793 with an
    // estimate window, 32776 without one.
    estimateOpen = true;
    rules.OnSkip(); // no more changes
    EXPECT_EQ(log, (std::vector<std::string>{
                       "target: page 3", "source: task", "target: task", "status 192", "target: page 5+",
                       "target: insert", "target: page 9+", "target: replace", "target: insert", "source: no task",
                       "target: no task", "status 57345", "source: frame 57602", "main 32793", "destroyed"}));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "User costbook successfully migrated.");
    EXPECT_TRUE(source.hidden);
}

TEST_F(Migration, QuitAsksFirstAndModifyOpensTheEditor)
{
    source.changes = {{3, 1}};
    rules.Start();
    rules.OnActivate();
    EXPECT_FALSE(source.hidden);
    rules.OnModify();
    EXPECT_EQ(log.back(), "source: command 32770");
    prompt.Answer(ui::IDNO);
    rules.OnQuit();
    EXPECT_FALSE(rules.finished);
    prompt.Answer(ui::IDYES);
    rules.OnQuit();
    EXPECT_TRUE(rules.finished);
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text, "Done Migrating this Costbook?");
    EXPECT_EQ(prompt.Asked()[0].type, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(log.back(), "destroyed");
}
