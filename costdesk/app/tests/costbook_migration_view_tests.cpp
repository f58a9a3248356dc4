// The costbook view's migration services, driven as the migration dialog drives them: the
// change position, showing a change, and carrying it into another costbook window.
#include "costdesk/costbook/tests/CostBookViewTestSupport.h"

#include "costdesk/app/CostBookViewMigration.h"

#include <gtest/gtest.h>

namespace {

class CostBookMigrationTest : public CostBookViewTest {
protected:
    void OpenSource() { OpenOther(older, {Page(1, {Text("Alpha"), Text("Beta")}), Page(2, {Text("Gamma")})}, "older.cbk"); }
    static POSITION Find(CCostBookDoc& doc, const std::string& text) { return FindText(doc, text); }

    OtherBook older;
    std::unique_ptr<CCostBookDoc>& source = older.doc;
    std::unique_ptr<CCostBookView>& sourceView = older.view;
};

TEST_F(CostBookMigrationTest, AChangeIsShownSelectedAndCarriedBeforeTheTargetsCaretLine)
{
    Open({Page(1, {Text("Studs"), Text("Plates")})});
    OpenSource();
    CParagraph* mine = CreateParagraphObject(0);
    mine->SetText("Mine");
    const uint32_t alphaRecord = source->GetAt(Find(*source, "Alpha"))->GetRecordRef();
    ASSERT_NE(source->InsertParagraphAfter(Find(*source, "Alpha"), mine), nullptr);
    ASSERT_TRUE(source->GetUserCostBook()->WriteAllRecordLists());

    CCostBookMigrationView from(*sourceView), to(*view);
    CParagraphAnchor change(-1);
    ASSERT_TRUE(from.ShowFirstUserChange(change));
    EXPECT_EQ(CMigrationView::ChangePage(change), 1);
    EXPECT_EQ(CMigrationView::PageOffset(change), 0);
    EXPECT_EQ(static_cast<uint32_t>(CMigrationView::RecordIndex(change)), alphaRecord);
    EXPECT_EQ(sourceView->GetCurrentParagraph()->GetText(), "Mine");
    EXPECT_TRUE(sourceView->HasSelection());
    EXPECT_FALSE(from.ShowUserChange(change)); // no further change

    ASSERT_TRUE(view->SetCaret(0, 0, false));
    EXPECT_EQ(to.DuplicateCurrentParagraph(from), 1);
    std::vector<std::string> texts;
    for (POSITION p = doc->GetHeadPosition(); p;) {
        CParagraph* paragraph = doc->GetNext(p);
        if (paragraph->GetType() == 0) texts.push_back(paragraph->GetText());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Mine", "Studs", "Plates"}));
    // The caret stays on the paragraph that was at it, now one line down, and it is selected.
    EXPECT_EQ(view->GetCaret(), (CostBookCell{1, 0}));
    EXPECT_EQ(view->GetCurrentParagraph()->GetText(), "Studs");
    EXPECT_TRUE(view->HasSelection());
    EXPECT_TRUE(doc->GetAt(Find(*doc, "Mine"))->IsContinuation());

    // The Change a Cost Line update re-enables the attached dialog's buttons.
    int enabled = 0;
    to.enableDialogButtons = [&] { ++enabled; };
    to.SetTaskDialog(&to);
    view->GetItemState(CostBookCommand::kChangeCostLine);
    to.ClearTaskDialog();
    view->GetItemState(CostBookCommand::kChangeCostLine);
    EXPECT_EQ(enabled, 1);
}

} // namespace
