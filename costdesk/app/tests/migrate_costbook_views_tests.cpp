// The migration between two costbook windows as the application opens it: the costbook views
// take part through adapters the dialog keeps, their Change a Cost Line update re-enables the
// dialog's buttons, and the end closes the older costbook's window.
#include "costdesk/app/MigrateUserBook.h"
#include "costdesk/costbook/tests/CostBookViewTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct PlainObserver : CDocumentObserver {
    void OnDocumentUpdate(CDocumentObserver*, intptr_t, CObject*) override {}
};

class CostBookWindowsMigration : public CostBookViewTest {
protected:
    CostBookWindowsMigration()
    {
        // The dialog as the window layer makes it; the test starts it as its event loop would.
        SetMigrateUserBookDialogFactory([this](const std::string& sourceName, const std::string& targetName,
                                               CMigrationView& source, CMigrationView& target,
                                               std::shared_ptr<void> owned) {
            names = {sourceName, targetName};
            kept = std::move(owned);
            rules = std::make_unique<CMigrateUserBookRules>(&source, &target);
            rules->postMainFrameCommand = [this](UINT command) { mainCommands.push_back(command); };
            rules->destroyWindow = [this] { destroyed = true; };
            return rules.get();
        });
    }
    ~CostBookWindowsMigration() override { SetMigrateUserBookDialogFactory({}); }

    std::vector<std::string> TargetTexts() const
    {
        std::vector<std::string> texts;
        for (POSITION p = doc->GetHeadPosition(); p;)
            if (CParagraph* paragraph = doc->GetNext(p); paragraph->GetType() == 0) texts.push_back(paragraph->GetText());
        return texts;
    }

    std::vector<std::string> names;
    std::shared_ptr<void> kept;
    std::unique_ptr<CMigrateUserBookRules> rules;
    std::vector<UINT> mainCommands;
    bool destroyed = false;
};

TEST_F(CostBookWindowsMigration, RunsBetweenTwoCostbookWindows)
{
    Open({Page(1, {Text("Studs"), Cost("Plate")})});
    OtherBook older;
    OpenOther(older, {Page(1, {Text("Alpha"), Text("Beta")})}, "older.cbk");
    CParagraph* mine = CreateParagraphObject(0);
    mine->SetText("Mine");
    ASSERT_NE(older.doc->InsertParagraphAfter(FindText(*older.doc, "Alpha"), mine), nullptr);
    ASSERT_TRUE(older.doc->GetUserCostBook()->WriteAllRecordLists());

    // Only views that can take part open the dialog.
    PlainObserver plain;
    EXPECT_FALSE(OpenMigrateUserBookDialog("Older", "Newer", &plain, view.get()));
    EXPECT_EQ(rules, nullptr);
    ASSERT_TRUE(OpenMigrateUserBookDialog("Older", "Newer", older.view.get(), view.get()));
    EXPECT_EQ(names, (std::vector<std::string>{"Older", "Newer"}));
    ASSERT_TRUE(kept); // the adapters live as long as the dialog
    ASSERT_NE(rules, nullptr);

    rules->Start();
    EXPECT_EQ(older.view->GetCurrentParagraph()->GetText(), "Mine");
    ASSERT_TRUE(view->SetCaret(0, 0, false));
    view->GetItemState(CostBookCommand::kChangeCostLine);
    EXPECT_TRUE(rules->replaceEnabled); // text to text

    // The target's caret moves to a cost line: its next update re-enables the buttons.
    ASSERT_TRUE(view->SetCaret(1, 0, false));
    ASSERT_EQ(view->GetCurrentParagraph()->GetType(), 14);
    EXPECT_TRUE(rules->replaceEnabled);
    view->GetItemState(CostBookCommand::kChangeCostLine);
    EXPECT_FALSE(rules->replaceEnabled);

    ASSERT_TRUE(view->SetCaret(0, 0, false));
    rules->OnInsert();
    EXPECT_EQ(TargetTexts(), (std::vector<std::string>{"Mine", "Studs"}));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "User costbook successfully migrated.");
    EXPECT_TRUE(rules->finished);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(older.window.frameCommands, (std::vector<unsigned>{migration_commands::ID_FILE_CLOSE}));
    EXPECT_TRUE(window.frameCommands.empty());
    EXPECT_EQ(mainCommands, (std::vector<UINT>{migration_commands::ID_WINDOW_COSTBOOK}));

    // Finished: the views no longer call back into the dialog.
    rules->replaceEnabled = true;
    view->GetItemState(CostBookCommand::kChangeCostLine);
    older.view->GetItemState(CostBookCommand::kChangeCostLine);
    EXPECT_TRUE(rules->replaceEnabled);
}

TEST_F(CostBookWindowsMigration, ACostbookWindowClosedDuringTheMigrationEndsIt)
{
    Open({Page(1, {Text("Studs"), Cost("Plate")})});
    OtherBook older;
    OpenOther(older, {Page(1, {Text("Alpha"), Text("Beta")})}, "older.cbk");
    CParagraph* mine = CreateParagraphObject(0);
    mine->SetText("Mine");
    ASSERT_NE(older.doc->InsertParagraphAfter(FindText(*older.doc, "Alpha"), mine), nullptr);
    ASSERT_TRUE(older.doc->GetUserCostBook()->WriteAllRecordLists());
    ASSERT_TRUE(OpenMigrateUserBookDialog("Older", "Newer", older.view.get(), view.get()));
    rules->Start();
    ASSERT_FALSE(rules->finished);

    older.view.reset();
    EXPECT_TRUE(rules->finished);
    EXPECT_TRUE(destroyed);
    // The remaining window no longer calls back, and the dialog going away touches neither view.
    rules->replaceEnabled = true;
    ASSERT_TRUE(view->SetCaret(1, 0, false));
    view->GetItemState(CostBookCommand::kChangeCostLine);
    EXPECT_TRUE(rules->replaceEnabled);
    kept.reset();
}

} // namespace
