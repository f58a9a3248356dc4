// Editing costbook pages through the user costbook, and undoing the edits.
#include "CostBookTestSupport.h"

#include "costdesk/paragraphs/TextPosition.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphTypes.h"

#include <gtest/gtest.h>

namespace {

// A costbook view that records its carets: saving gives its own number, restoring is logged.
class CaretView : public CDocumentObserver, public CCostBookCaretView {
public:
    explicit CaretView(int number) : m_number(number) {}
    void OnDocumentUpdate(CDocumentObserver*, intptr_t, CObject*) override {}
    void SaveCaretHint(CCaretHint& hint) override
    {
        hint.line = m_number;
        hint.offset = m_number * 10;
        hint.column = ++m_saves;
    }
    // Only the line is logged, so a list of {1} means that the hint saved by view 1 came back to
    // this view once.
    void RestoreCaretHint(const CCaretHint& hint) override { restored.push_back(hint.line); }
    std::vector<int> restored;

private:
    int m_number;
    int m_saves = 0;
};

// The tests call Open themselves, so each can choose how many pages its book has. Lines are looked
// up by their text, because an edit, an undo or a page change may alter what the list holds.
class CostBookEditTest : public CostBookTest {
protected:
    // The edits under test need an attached user costbook and editable pages, so both are checked
    // here. A failed ASSERT in this helper ends the helper but not the calling test.
    void Open(uint32_t pages = 3)
    {
        writer = Book(1, pages);
        ASSERT_TRUE(doc.OnOpenDocument(Save(writer, "E.cbk")));
        ASSERT_TRUE(doc.IsUserBookAttached());
        ASSERT_TRUE(doc.CanEditPages());
    }
    // The position of the paragraph with this text; null when none.
    POSITION Find(const std::string& text)
    {
        for (POSITION p = doc.GetHeadPosition(); p;) {
            // GetNext moves p on before the text is compared, so the position is kept first. With
            // equal texts the earliest paragraph in the list is returned.
            POSITION here = p;
            if (doc.GetNext(p)->GetText() == text) return here;
        }
        return nullptr;
    }
    CParagraph* Line(const std::string& text)
    {
        POSITION p = Find(text);
        return p ? doc.GetAt(p) : nullptr;
    }
    // The new paragraph is in no list yet. The tests pass it straight to InsertParagraphBefore or
    // InsertParagraphAfter.
    CParagraph* NewText(const std::string& text)
    {
        CParagraph* p = CreateParagraphObject(0);
        p->SetText(text);
        return p;
    }
    std::vector<std::string> PageTexts() { return Texts(doc.GetParagraphs()); }

    CTestCostbookWriter writer;
    CCostBookDoc doc;
};

TEST_F(CostBookEditTest, TheFirstEditOfACostbookLineMakesAReplacementThatUndoTakesBack)
{
    Open();
    CParagraph* line = Line("Page 2 line 1");
    ASSERT_NE(line, nullptr);
    // The record has to be made before SetText, while the paragraph still has the text to go back
    // to. SetText adds no step of its own: after a single Undo below, CanUndo is false.
    doc.RecordUndo(line);
    line->SetText("My own line");
    ASSERT_TRUE(line->IsContinuation());
    const CUndoAnchor anchor = doc.AnchorOf(line);
    // The anchor tells a replacement of a costbook line from an added line. IsReplacement has to
    // agree with it.
    EXPECT_EQ(anchor.position, CV2UserBookRec::kReplace);
    EXPECT_EQ(anchor.subPosition, 0);
    EXPECT_TRUE(doc.GetUserCostBook()->IsReplacement(line));
    EXPECT_TRUE(doc.IsModified());

    ASSERT_TRUE(doc.CanUndo());
    EXPECT_TRUE(doc.Undo());
    // The line is found by its text again instead of through the old pointer, so the check holds
    // whether undo changes that paragraph or puts another in its place.
    ASSERT_NE(Line("Page 2 line 1"), nullptr);
    EXPECT_FALSE(Line("Page 2 line 1")->IsContinuation());
    EXPECT_EQ(Find("My own line"), nullptr);
    EXPECT_FALSE(doc.CanUndo());
}

TEST_F(CostBookEditTest, DeletingAReplacedLineRestoresTheCostbookAndUndoBringsTheUsersTextBack)
{
    Open();
    CParagraph* line = Line("Page 2 line 2");
    ASSERT_NE(line, nullptr);
    line->SetText("Changed");
    // The prompt id depends on where the line comes from. This one stands in for a costbook line,
    // so deleting it means restoring the original.
    EXPECT_EQ(doc.GetDeletePromptId(Find("Changed")), IDS_COSTBOOK_RESTORE_ORIGINAL);
    // SetText has already marked the document as modified. Clearing the flag makes the check after
    // the delete prove that the delete sets it too.
    doc.SetModifiedFlag(FALSE);
    ASSERT_TRUE(doc.DeleteParagraph(line));
    EXPECT_TRUE(doc.IsModified());
    ASSERT_NE(Line("Page 2 line 2"), nullptr);
    EXPECT_FALSE(Line("Page 2 line 2")->IsContinuation());

    ASSERT_TRUE(doc.Undo());
    CParagraph* back = Line("Changed");
    ASSERT_NE(back, nullptr);
    // Undoing the delete must bring the text back as a replacement again. As a plain added line it
    // would stand beside the costbook line instead of in its place.
    EXPECT_TRUE(doc.GetUserCostBook()->IsReplacement(back));
    EXPECT_EQ(doc.AnchorOf(back).position, CV2UserBookRec::kReplace);
}

TEST_F(CostBookEditTest, ARefusedDeleteRecordsNothingAndLeavesTheModifiedFlag)
{
    Open();
    EXPECT_FALSE(doc.IsModified());
    // This line is the costbook's own and unchanged, so there is nothing of the user's to delete
    // and the call returns false.
    EXPECT_FALSE(doc.DeleteParagraph(Line("Page 1 line 1")));
    EXPECT_EQ(doc.GetUndoCount(), 0u);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_NE(Find("Page 1 line 1"), nullptr);
}

TEST_F(CostBookEditTest, DeletingTheFirstParagraphOfTheListCannotBeUndone)
{
    Open();
    POSITION head = doc.GetHeadPosition();
    ASSERT_NE(doc.InsertParagraphBefore(head, NewText("At the top")), nullptr);
    ASSERT_EQ(doc.GetHeadPosition(), Find("At the top"));
    ASSERT_TRUE(doc.DeleteParagraph(Line("At the top")));
    // False here speaks for the whole stack: a step left by the insert is of no use either, since
    // its paragraph is gone.
    EXPECT_FALSE(doc.CanUndo());
}

TEST_F(CostBookEditTest, ACutOverCostbookLinesOnlyAsksChangesNothingAndEmptiesTheStack)
{
    Open();
    // Nothing is changed after this record. It just puts one step on the stack, so that the cut
    // can be seen to empty it.
    doc.RecordUndo(Line("Page 1 line 1"));
    ASSERT_EQ(doc.GetUndoCount(), 1u);
    const auto before = PageTexts();
    CSelectionRange selection;
    // The start has the larger fourth argument, 5 against 1, so comparing that alone would swap
    // the two ends. The fifth argument, 0 against 3, follows the order of the lines.
    selection.Begin(CTextPosition(&doc, Find("Page 1 line 1"), 0, 5, 0, 0));
    selection.SetEnd(CTextPosition(&doc, Find("Page 2 line 2"), 0, 1, 3, 0)); // the earlier line is the start
    prompt.Answer(ui::IDYES);
    // True means that the user agreed, not that something was removed: the selection holds nothing
    // but unchanged costbook lines.
    EXPECT_TRUE(doc.CutSelection(selection));
    EXPECT_EQ(Asked(IDS_COSTBOOK_CUT_RESTORES), 1);
    EXPECT_EQ(PageTexts(), before);
    EXPECT_EQ(doc.GetUndoCount(), 0u);
    EXPECT_FALSE(doc.IsModified());

    // Answering No makes the same call return false, which is how a caller learns that the cut was
    // declined.
    prompt.Answer(ui::IDNO);
    EXPECT_FALSE(doc.CutSelection(selection));
}

TEST_F(CostBookEditTest, ACutRemovesTheUsersLinesInTheSelection)
{
    Open();
    ASSERT_NE(doc.InsertParagraphAfter(Find("Page 1 line 1"), NewText("Mine")), nullptr);
    // The selection now holds both kinds of user line: an added one, which the cut removes, and a
    // replacement, which it turns back into the costbook's text.
    Line("Page 1 line 2")->SetText("Changed");
    CSelectionRange selection;
    selection.Begin(CTextPosition(&doc, Find("Page 1 line 1"), 0, 1, 0, 0));
    selection.SetEnd(CTextPosition(&doc, Find("Changed"), 0, 3, 2, 0));
    prompt.Answer(ui::IDYES);
    EXPECT_TRUE(doc.CutSelection(selection));
    EXPECT_EQ(Find("Mine"), nullptr);
    EXPECT_NE(Find("Page 1 line 2"), nullptr);
    // The insert had left a step of its own, so a count of zero shows that a cut which does remove
    // lines clears the stack as well.
    EXPECT_EQ(doc.GetUndoCount(), 0u);
}

TEST_F(CostBookEditTest, ANewSectionKeepsItsOrderBeforeOrAfterThePosition)
{
    Open();
    CNewSectionInfo section;
    section.heading = "Decks";
    section.subheading = "Framing";
    section.description = "Pressure-treated lumber";
    section.sectionKind = 0;
    section.sampleLine = true;
    section.boldTextLine = true;

    doc.InsertNewSection(section, Find("Page 2 line 1"), true);
    auto texts = PageTexts();
    // The heading text appears twice in the expected section. The search stops at the first one,
    // which is where the section starts.
    auto at = std::find(texts.begin(), texts.end(), "Decks");
    ASSERT_NE(at, texts.end());
    // The sixth entry is the page line given as the position, so the comparison proves the place
    // of the section as well as its inner order.
    EXPECT_EQ(std::vector<std::string>(at, at + 6), (std::vector<std::string>{"Decks", "Framing",
                                                                              "Pressure-treated lumber", "Decks",
                                                                              "Sample\t", "Page 2 line 1"}));
    CParagraph* subheading = Line("Framing");
    ASSERT_NE(subheading->GetAttributes(), nullptr);
    EXPECT_EQ(subheading->GetAttributes()->GetTabs(), ParagraphTypeTag(0));

    section.heading = "Roofs";
    section.subheading = "Shingles";
    // The description text is still set from the first section. The flag has to win over it, and
    // the expected list goes from the subheading straight to the sample line.
    section.noDescription = true;
    section.boldTextLine = false;
    doc.InsertNewSection(section, Find("Page 3 line 1"), false);
    texts = PageTexts();
    at = std::find(texts.begin(), texts.end(), "Page 3 line 1");
    ASSERT_NE(at, texts.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 4),
              (std::vector<std::string>{"Page 3 line 1", "Roofs", "Shingles", "Sample\t"}));
}

TEST_F(CostBookEditTest, ChangeNoticesAreIgnoredWhileLoading)
{
    Open();
    CParagraph* line = Line("Page 1 line 1");
    {
        // The scope covers just the SetText call and ends with the inner block. Without it the
        // same call would turn the line into a replacement and mark the document as modified, as
        // in the first test.
        CParagraphDoc::LoadingScope loading(doc);
        line->SetText("Quiet");
    }
    EXPECT_FALSE(line->IsContinuation());
    EXPECT_FALSE(doc.IsModified());
    // A notice for a root whose paragraph is not on the page commits nothing.
    std::unique_ptr<CParagraph> stray(CreateParagraphObject(0));
    // The paragraph names doc as its owner without being in its list. The unique_ptr frees it when
    // the test body ends, while the fixture's doc still exists.
    stray->SetOwner(&doc);
    EXPECT_TRUE(doc.OnParagraphChanged(stray.get()));
}

TEST_F(CostBookEditTest, UndoRestoresTheCaretOfEveryRecordedViewStillOpen)
{
    Open();
    // The three views cover the cases: first is there at the record and at the undo, second is
    // gone before the undo, and later joins after the record and so has no hint to get back.
    CaretView first(1), second(2), later(3);
    doc.AddObserver(&first);
    doc.AddObserver(&second);
    doc.RecordUndo(Line("Page 1 line 2"));
    Line("Page 1 line 2")->SetText("Edited");
    doc.RemoveObserver(&second);
    doc.AddObserver(&later);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(first.restored, std::vector<int>{1});
    EXPECT_TRUE(second.restored.empty());
    EXPECT_TRUE(later.restored.empty());
    // The views are locals of the test body, while doc lives on in the fixture. They must be taken
    // out before they are destroyed, or doc would keep pointers to dead views.
    doc.RemoveObserver(&first);
    doc.RemoveObserver(&later);
}

TEST_F(CostBookEditTest, TwoDeletesUndoneComeBackInTheirOrder)
{
    Open();
    ASSERT_NE(doc.InsertParagraphAfter(Find("Page 1 line 1"), NewText("A")), nullptr);
    ASSERT_NE(doc.InsertParagraphAfter(Find("A"), NewText("B")), nullptr);
    const auto withBoth = PageTexts();
    // The stack now grows to insert A, insert B, delete B, delete A. Undo runs it backwards, so A
    // returns first and B can then find its place after it.
    ASSERT_TRUE(doc.DeleteParagraph(Line("B")));
    ASSERT_TRUE(doc.DeleteParagraph(Line("A")));
    EXPECT_EQ(Find("A"), nullptr);
    ASSERT_TRUE(doc.Undo());
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(PageTexts(), withBoth);
    // The two inserts remain to undo, newest first.
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(Find("B"), nullptr);
    EXPECT_NE(Find("A"), nullptr);
}

TEST_F(CostBookEditTest, AnUndoWhoseParagraphIsGoneIsDropped)
{
    Open(6);
    doc.RecordUndo(Line("Page 1 line 1"));
    Line("Page 1 line 1")->SetText("Far away");
    // The pages are read again elsewhere: the stack goes with them.
    doc.RebuildPages(6, CCostBookDoc::kJump, CCostBookDoc::kForceReload);
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.Undo());

    // A change recorded for a line of the user's that went since (the view cancelled the
    // delete's own record) names nothing any more.
    ASSERT_NE(doc.InsertParagraphAfter(Find("Page 6 line 1"), NewText("Brief")), nullptr);
    doc.RecordUndo(Line("Brief"));
    ASSERT_TRUE(doc.DeleteParagraph(Line("Brief")));
    doc.PopUndoRecord();
    // The steps were insert, change and delete, and popping the last leaves two. The count is read
    // before CanUndo, because that call can alter the stack.
    EXPECT_EQ(doc.GetUndoCount(), 2u);
    // CanUndo is more than a query: it drops the newest record when its paragraph can no longer be
    // found, which takes the count from 2 to 1.
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_EQ(doc.GetUndoCount(), 1u);
}

TEST_F(CostBookEditTest, UserChangesAreWalkedAndAnAnchorFindsItsParagraphAgain)
{
    Open(4);
    Line("Page 1 line 2")->SetText("First change");
    ASSERT_NE(doc.InsertParagraphAfter(Find("Page 3 line 1"), NewText("Second change")), nullptr);
    ASSERT_TRUE(doc.GetUserCostBook()->WriteAllRecordLists());

    CParagraphAnchor anchor;
    POSITION first = doc.GoToFirstUserChange(anchor);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(doc.GetAt(first)->GetText(), "First change");
    // The anchor holds the text of the line above the change, not the changed text itself. That
    // line is the costbook's own, and the ordinal 1 leads from it to the change.
    EXPECT_EQ(anchor.GetText(), "Page 1 line 1");
    EXPECT_EQ(anchor.GetOrdinal(), 1);

    CParagraphAnchor next;
    // A fresh anchor is passed, so the place reached in the walk is not kept in the anchor. The
    // call fills it for the change that it finds.
    POSITION second = doc.GoToUserChange(next);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(doc.GetAt(second)->GetText(), "Second change");
    CParagraphAnchor none;
    EXPECT_EQ(doc.GoToUserChange(none), nullptr);

    // From the anchor of the first change, the paragraph after its text anchor.
    POSITION again = doc.FindPageStart(anchor, 0, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(doc.GetAt(again)->GetText(), "First change");
    // A page beyond the book gives the last paragraph of the list.
    CParagraphAnchor beyond = anchor;
    beyond.m_position2 = 100;
    POSITION last = doc.FindPageStart(beyond, 0, false);
    EXPECT_EQ(last, doc.GetParagraphs().GetTailPosition());
}


// A user costbook on a disk that fills up: what cannot be written stays in memory, the user is
// told, and the next write or close puts it in the file.
class FullDiskEditTest : public CostBookEditTest {
protected:
    // The initializer of previousFiles installs the failing file system and keeps the one it
    // replaces. It relies on files being declared first, so that it is already constructed when
    // its address is handed out.
    FullDiskEditTest() : previousFiles(SetUserBookFileSystem(&files)) {}
    // This body runs before files is destroyed and before the base fixture destroys doc, so
    // nothing doc does while closing can reach a file system that no longer exists.
    ~FullDiskEditTest() override { SetUserBookFileSystem(previousFiles); }

    // How many prompts showed a user costbook message (its text around the "%s").
    int AskedUserBook(unsigned id) const
    {
        const std::string text = LoadUserBookString(id);
        // The message must contain "%s". "Cannot write %s now" would give a start of 13 characters
        // and an end of 4. Requiring a prompt of at least the whole 19 keeps the two parts from
        // overlapping and the subtraction below from wrapping.
        const size_t cut = text.find("%s");
        const std::string before = text.substr(0, cut), after = text.substr(cut + 2);
        int n = 0;
        for (const auto& p : prompt.Asked())
            n += p.text.size() >= text.size() && p.text.compare(0, before.size(), before) == 0 &&
                 p.text.compare(p.text.size() - after.size(), after.size(), after) == 0;
        return n;
    }
    // Whether the user costbook file holds a record with this text.
    bool FileHolds(const std::string& text) const
    {
        // The chains are read from the file and not through doc, so a line that is still just in
        // memory does not count.
        auto chains = ReadAllChains(userBookPath);
        EXPECT_TRUE(chains) << "the user costbook no longer reads";
        if (!chains) return false;
        for (const auto& [record, texts] : *chains)
            for (const auto& entry : texts)
                if (std::get<2>(entry) == text) return true;
        return false;
    }
    void OpenAndEdit()
    {
        Open(8);
        // The path is kept now because closing detaches the user costbook, and FileHolds is called
        // after that.
        userBookPath = doc.GetUserCostBook()->GetPath();
        ASSERT_NE(Line("Page 2 line 1"), nullptr);
        Line("Page 2 line 1")->SetText("Mine");
        ASSERT_TRUE(doc.IsModified());
    }

    // A budget of 0 makes writes fail like a full disk, and -1 lifts the limit again.
    FailingFileSystem files;
    CUserBookFileSystem* previousFiles;
    std::string userBookPath;
};

TEST_F(FullDiskEditTest, APageThatLeavesTheCacheKeepsTheLinesItCouldNotWrite)
{
    OpenAndEdit();
    files.budget = 0; // the disk is full
    ASSERT_TRUE(doc.RebuildPages(3, CCostBookDoc::kForward, 0)); // pages 2-4
    ASSERT_TRUE(doc.RebuildPages(4, CCostBookDoc::kForward, 0)); // pages 3-5: page 2 leaves
    ASSERT_EQ(Find("Mine"), nullptr);
    // The prompts are never cleared in this test, so the count runs from its start. It must stay
    // at 1 below, when the page leaves a second time.
    EXPECT_EQ(AskedUserBook(IDS_UBK_WRITE_FAILED), 1);
    EXPECT_TRUE(doc.IsModified());

    // The page comes back with the line from memory; leaving again on the full disk says nothing more.
    ASSERT_TRUE(doc.RebuildPages(3, CCostBookDoc::kBackward, 0));
    EXPECT_NE(Find("Mine"), nullptr);
    ASSERT_TRUE(doc.RebuildPages(5, CCostBookDoc::kJump, 0)); // pages 4-6, read afresh
    EXPECT_EQ(AskedUserBook(IDS_UBK_WRITE_FAILED), 1);
    EXPECT_EQ(Find("Mine"), nullptr);

    // With room again the next page change writes it, and the close keeps it.
    files.budget = -1;
    ASSERT_TRUE(doc.RebuildPages(doc.GetLastLoadedPageNumber(), CCostBookDoc::kForward, 0));
    // Looking at the loaded lists shows that the page change itself did the writing, before the
    // close gets a chance to.
    const CUserBookRecListList& lists = doc.GetUserCostBook()->GetLoadedLists();
    for (int i = 0; i < lists.GetCount(); ++i) EXPECT_FALSE(CUserCostBook::HasUnwrittenChanges(*lists.GetAt(i)));
    prompt.Answer(platform::ui::IDYES); // save the changes
    ASSERT_TRUE(doc.SaveModified());
    EXPECT_FALSE(doc.IsUserBookAttached());
    EXPECT_TRUE(FileHolds("Mine"));
    EXPECT_EQ(AskedUserBook(IDS_UBK_CLOSE_FAILED), 0);
}

TEST_F(FullDiskEditTest, ACloseThatCannotWriteOffersToKeepTheBookOpen)
{
    OpenAndEdit();
    // Kept open: nothing goes, the book stays modified, and a later close with room writes all.
    files.budget = 0;
    prompt.Answer(platform::ui::IDYES); // save the changes
    // Answers are queued in the order of the questions: first whether to save, then, once the
    // write has failed, whether to keep the book open.
    prompt.Answer(platform::ui::IDYES); // keep the book open
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_EQ(AskedUserBook(IDS_UBK_CLOSE_FAILED), 1);
    EXPECT_NE(prompt.Asked().back().text.find(userBookPath), std::string::npos);
    EXPECT_TRUE(doc.IsUserBookAttached());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_NE(Find("Mine"), nullptr);

    files.budget = -1;
    prompt.Answer(platform::ui::IDYES);
    ASSERT_TRUE(doc.SaveModified());
    EXPECT_FALSE(doc.IsUserBookAttached());
    EXPECT_TRUE(FileHolds("Mine"));
}

TEST_F(FullDiskEditTest, ACloseTheUserGivesUpLeavesTheFileAsItWas)
{
    OpenAndEdit();
    files.budget = 0;
    prompt.Answer(platform::ui::IDYES); // save the changes
    prompt.Answer(platform::ui::IDNO);  // do not keep the book open
    files.writes = 0;
    // True lets the close go on although the changes are lost, because the user chose not to keep
    // the book open.
    EXPECT_TRUE(doc.SaveModified());
    files.budget = -1;
    EXPECT_FALSE(doc.IsUserBookAttached());
    EXPECT_FALSE(doc.IsModified());
    // FileHolds also fails the test when the file cannot be read, so this checks that the failed
    // write left a whole file behind.
    EXPECT_FALSE(FileHolds("Mine"));
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(userBookPath).parent_path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary was left: " << entry.path();
}

} // namespace
