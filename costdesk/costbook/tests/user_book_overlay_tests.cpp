/*
 * Checks how a user's own paragraphs are merged into costbook pages and kept in step with the
 * file. A test writes a generated user book, opens it, and loads pages by merging a record's
 * changes around one costbook paragraph. Inserts, replacements, deletions and edits then go
 * through the open book, which holds one record list for a record however many pages show it.
 * Pages are dropped before the book is closed, and several tests then read the file again to see
 * what was stored.
 */
#include "UserBookTestSupport.h"

#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/model/ParagraphList.h"

#include <list>

namespace {

// Goes both into the generated file and into Open, which refuses a file made for another code.
constexpr uint32_t kOverlayBookCode = 0x0BAD;

// A page held by the test: the paragraphs a merge put on it, the costbook paragraph among them.
struct Page {
    std::vector<CParagraph*> paragraphs;
    // Also an element of `paragraphs`, so deleting those deletes this one too.
    CParagraph* book = nullptr;

    // Brackets mark the costbook paragraph, so one comparison checks both order and identity:
    // "[replacement]" means the new text was put into the costbook paragraph itself, while a bare
    // "replacement" would be an additional paragraph.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (CParagraph* p : paragraphs) out.push_back(p == book ? "[" + p->GetText() + "]" : p->GetText());
        return out;
    }
};

class OverlayTest : public UserBookTest {
protected:
    // The file has 20 records and is not enciphered, so chains must be given for record numbers
    // within 20.
    void OpenWith(const TestUserChains& chains)
    {
        path = Path("overlay.ubk");
        ASSERT_TRUE(SaveBytes(path, BuildTestUserBook("Book", kOverlayBookCode, 20, chains, false)));
        ASSERT_TRUE(book.Open(path, kOverlayBookCode));
    }
    // Loads a costbook paragraph of a record as the page loader does.
    Page Load(uint32_t recordNumber, const std::string& text = "book", int type = 0)
    {
        Page page;
        page.book = CreateParagraphObject(type);
        page.book->SetOwner(&doc);
        page.book->SetText(text);
        // Has to be set before the merge, because the paragraph is what tells LoadRecordChanges
        // which record to look up.
        page.book->SetRecordRef(recordNumber);
        // A null result means that the record has no user changes, and the page is then the
        // costbook paragraph alone. The list object goes at the end of this function, but its
        // paragraphs live on in the Page until Drop deletes them.
        std::unique_ptr<CParagraphList> merged(book.LoadRecordChanges(page.book, &doc));
        if (!merged) {
            page.paragraphs.push_back(page.book);
            return page;
        }
        for (POSITION pos = merged->GetHeadPosition(); pos;) page.paragraphs.push_back(merged->GetNext(pos));
        return page;
    }
    // The page cache dropping a page: its list written and let go, its paragraphs released
    // and deleted.
    void Drop(Page& page)
    {
        // Written before it is let go, so that edits held in memory reach the file. If another
        // page shows the same record, the list stays loaded after the discard.
        book.WriteRecordListOf(page.book);
        book.DiscardRecordList(page.book);
        for (CParagraph* p : page.paragraphs) {
            // The book must let go of a paragraph while it still exists, hence release first and
            // delete second.
            book.ReleaseParagraph(p, false);
            delete p;
        }
        page.paragraphs.clear();
        // A null `book` marks the page as dropped, which lets DropAll pass over it.
        page.book = nullptr;
    }
    // A page that the test keeps until it drops it (at the latest when the test ends).
    Page& Keep(Page page)
    {
        // Copies the pointers, not the paragraphs. From here on the copy in `held` is the one to
        // drop; dropping both would delete the paragraphs twice.
        held.push_back(page);
        return held.back();
    }
    // May run twice, once from a test and again from TearDown, since pages already dropped are
    // skipped.
    void DropAll()
    {
        for (Page& page : held)
            if (page.book) Drop(page);
    }
    // Runs before the fixture's members are destroyed, so `book` and `doc` still exist when the
    // pages are released, even after a failed assertion.
    void TearDown() override { DropAll(); }

    std::string path;
    CParagraphDoc doc;
    CUserCostBook book;
    // A list and not a vector, because tests keep the references that Keep returns while adding
    // more pages.
    std::list<Page> held;
};

} // namespace

// Position 1 goes before the costbook paragraph, 2 replaces its contents and 3 goes after it; the
// sub-position orders records that share a position. Records (3,0) and (3,1) therefore give
// "[book]", "after 0", "after 1".
TEST_F(OverlayTest, MergeOrder)
{
    TestUserRecord costly = UserRec(2, 0, "replacement", 9);
    costly.unitMaterial = 7.25;
    OpenWith({{2, {UserRec(1, 0, "user before"), costly, UserRec(3, 0, "user after")}},
              {3, {UserRec(3, 0, "after 0"), UserRec(3, 1, "after 1")}},
              {4, {UserRec(1, 0, "before 0"), UserRec(1, 1, "before 1")}}});
    struct Case {
        uint32_t record;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {2, {"user before", "[replacement]", "user after"}},
        {3, {"[book]", "after 0", "after 1"}},
        {4, {"before 0", "before 1", "[book]"}},
        {5, {"[book]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // The replacement of record 2 has type 9 and carries costs, so its costbook paragraph is
        // created with the same type.
        Page page = Load(c.record, "book", c.record == 2 ? 9 : 0);
        EXPECT_EQ(page.Texts(), c.shown);
        for (CParagraph* p : page.paragraphs) {
            EXPECT_EQ(p->GetRecordRef(), c.record);
            // User paragraphs count as continuations. The costbook paragraph does so just for
            // record 2, where it shows a replacement, and record 5 has no changes at all.
            EXPECT_EQ(p->IsContinuation(), c.record != 5 && (p != page.book || c.record == 2));
        }
        if (c.record == 2) {
            EXPECT_TRUE(book.IsReplacement(page.book));
            EXPECT_EQ(page.book->GetCostRecord()->UnitMaterial.GetValue(), 7.25);
        }
        Drop(page);
    }
    EXPECT_EQ(book.GetLoadedLists().GetCount(), 0);
}

TEST_F(OverlayTest, InsertionsTakeTheirPlaces)
{
    OpenWith({{4, {UserRec(3, 0, "a"), UserRec(3, 1, "b")}}, {6, {UserRec(1, 0, "x0"), UserRec(1, 1, "x1"), UserRec(2, 0, "repl")}}});
    Page& four = Keep(Load(4));
    Page& six = Keep(Load(6));
    Page& seven = Keep(Load(7));
    ASSERT_EQ(four.Texts(), (std::vector<std::string>{"[book]", "a", "b"}));

    // After (3,0) while (3,1) exists: the new record is (3,1), the old one moves to (3,2).
    CParagraph* inserted = CreateParagraphObject(0);
    inserted->SetText("new");
    ASSERT_TRUE(book.InsertParagraphAfter(four.paragraphs[1], inserted));
    // The book does not know this vector, so the test places the new paragraph itself. Without
    // this, Drop would neither release nor delete it.
    four.paragraphs.insert(four.paragraphs.begin() + 2, inserted);
    EXPECT_TRUE(book.IsParagraphAt(four.paragraphs[1], 3, 0));
    EXPECT_TRUE(book.IsParagraphAt(inserted, 3, 1));
    EXPECT_TRUE(book.IsParagraphAt(four.paragraphs[3], 3, 2));
    EXPECT_EQ(inserted->GetRecordRef(), 4u);

    // Before a replaced paragraph when (1,0) and (1,1) exist: (1,2), directly before it.
    ASSERT_EQ(six.Texts(), (std::vector<std::string>{"x0", "x1", "[repl]"}));
    CParagraph* before = CreateParagraphObject(0);
    before->SetText("just before");
    ASSERT_TRUE(book.InsertParagraphBefore(six.book, before));
    six.paragraphs.insert(six.paragraphs.begin() + 2, before);
    EXPECT_TRUE(book.IsParagraphAt(before, 1, 2));

    // A first change of an untouched record: after the costbook paragraph, and a replacement.
    CParagraph* after = CreateParagraphObject(0);
    after->SetText("seven after");
    ASSERT_TRUE(book.InsertParagraphAfter(seven.book, after));
    seven.paragraphs.push_back(after);
    EXPECT_TRUE(book.IsParagraphAt(after, 3, 0));
    seven.book->SetText("seven replaced");
    // Made after the insertion at (3,0), yet stored as (2,0) ahead of it: the chain is ordered by
    // position, not by time of change.
    ASSERT_TRUE(book.ReplaceParagraph(seven.book));
    EXPECT_TRUE(book.IsReplacement(seven.book));
    EXPECT_FALSE(book.ReplaceParagraph(seven.book)); // already a user paragraph

    // Edits reach the records; the file holds them once the lists are written.
    inserted->SetText("new, edited");
    // SetText changes the paragraph alone; the commit carries the text into its record.
    EXPECT_TRUE(book.CommitParagraphEdit(inserted));
    ASSERT_TRUE(book.WriteAllRecordLists());
    DropAll();
    ASSERT_TRUE(book.Close());
    auto chains = ReadAllChains(path);
    ASSERT_TRUE(chains);
    ChainTexts expected = {
        {4, {{3, 0, "a"}, {3, 1, "new, edited"}, {3, 2, "b"}}},
        {6, {{1, 0, "x0"}, {1, 1, "x1"}, {1, 2, "just before"}, {2, 0, "repl"}}},
        {7, {{2, 0, "seven replaced"}, {3, 0, "seven after"}}},
    };
    EXPECT_EQ(*chains, expected);
}

TEST_F(OverlayTest, DeletingAndRenumbering)
{
    OpenWith({{5, {UserRec(3, 0, "only")}}, {8, {UserRec(2, 0, "r"), UserRec(3, 0, "a"), UserRec(3, 1, "b")}}});
    Page& five = Keep(Load(5));
    Page& eight = Keep(Load(8));
    EXPECT_FALSE(book.DeleteUserParagraph(five.book)); // a costbook paragraph
    ASSERT_TRUE(book.DeleteUserParagraph(five.paragraphs[1]));
    // With its last user record gone, the record's table entry returns to 0 and its list is no
    // longer loaded.
    EXPECT_EQ(book.GetRecordTable().GetAt(5), 0u);
    EXPECT_EQ(book.FindRecordList(5), nullptr);
    EXPECT_FALSE(five.paragraphs[1]->IsContinuation());

    // Removing the middle record renumbers the rest.
    ASSERT_TRUE(book.DeleteUserParagraph(eight.paragraphs[1]));
    CUserBookRecList* list = book.FindRecordList(8);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetAt(1)->m_position, 3);
    EXPECT_EQ(list->GetAt(1)->m_subPosition, 1);

    CUserBookRecList numbered;
    for (auto [position, sub] : {std::pair{2, 0}, {3, 0}, {3, 1}})
        numbered.Add(MakeTestUserRecord(UserRec(static_cast<uint16_t>(position), static_cast<uint16_t>(sub), "t"), 1));
    // Sub-positions run on through the list instead of starting again at a new position: (2,0),
    // (3,0), (3,1) become (2,0), (3,1), (3,2), each equal to the list index. The remaining "b"
    // above has sub-position 1 for the same reason.
    CUserCostBook::RenumberRecordList(numbered);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < numbered.GetCount(); ++i)
        got.emplace_back(numbered.GetAt(i)->m_position, numbered.GetAt(i)->m_subPosition);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{2, 0}, {3, 1}, {3, 2}}));

    DropAll();
    ASSERT_TRUE(book.Close());
    CUserCostBook again;
    ASSERT_TRUE(again.Open(path, kOverlayBookCode));
    CParagraph* p = MakeBookParagraph(5, "book", &doc);
    EXPECT_EQ(again.LoadRecordChanges(p, &doc), nullptr);
    delete p;
}

TEST_F(OverlayTest, SteppingThroughChanges)
{
    OpenWith({{3, {UserRec(1, 0, "a"), UserRec(2, 0, "b")}}, {9, {UserRec(3, 4, "c")}}});
    UserChangePosition at;
    // The first change is found without its page being loaded, while stepping on from a change
    // needs the page of that change. Record 3 is loaded before the next step for that reason.
    ASSERT_TRUE(book.GetFirstChange(at));
    EXPECT_EQ(at.recordNumber, 3u);
    EXPECT_EQ(at.position, 1u);
    EXPECT_EQ(at.found, 1u);
    Keep(Load(3));
    ASSERT_TRUE(book.GetNextChange(at));
    EXPECT_EQ(at.position, 2u);
    ASSERT_TRUE(book.GetNextChange(at));
    EXPECT_EQ(at.recordNumber, 9u);
    EXPECT_EQ(at.position, 3u);
    EXPECT_EQ(at.subPosition, 4);
    EXPECT_FALSE(book.GetNextChange(at)); // its page is not loaded
    Keep(Load(9));
    EXPECT_FALSE(book.GetNextChange(at)); // the last change
}

TEST_F(OverlayTest, RecordOnTwoPagesSharesOneList)
{
    // Both drop orders are tried, since neither page may take the shared list away from the other.
    // The same file is rebuilt in each round, so the book must be closed by then.
    for (bool dropFirstPageFirst : {true, false}) {
        SCOPED_TRACE(dropFirstPageFirst);
        OpenWith({{3, {UserRec(1, 0, "user"), UserRec(2, 0, "replaced")}}});
        // The last paragraph of one page is the page record of the next.
        Page& first = Keep(Load(3));
        Page& second = Keep(Load(3));
        EXPECT_EQ(book.GetLoadedLists().GetCount(), 1);
        ASSERT_EQ(first.Texts(), (std::vector<std::string>{"user", "[replaced]"}));
        ASSERT_EQ(second.Texts(), first.Texts());

        // An edit through either copy reaches the one record and shows on both pages.
        second.paragraphs[0]->SetText("user, edited");
        ASSERT_TRUE(book.CommitParagraphEdit(second.paragraphs[0]));
        first.book->SetText("replaced, edited");
        ASSERT_TRUE(book.CommitParagraphEdit(first.book));
        EXPECT_EQ(first.paragraphs[0]->GetText(), "user, edited");
        EXPECT_EQ(second.book->GetText(), "replaced, edited");
        CUserBookRecList* list = book.FindRecordList(3);
        EXPECT_EQ(list->GetAt(0)->m_text, "user, edited");
        EXPECT_EQ(list->GetAt(1)->m_text, "replaced, edited");

        Drop(dropFirstPageFirst ? first : second);
        // The list outlives the first page, because the other one still shows the record.
        EXPECT_EQ(book.GetLoadedLists().GetCount(), 1);
        Page& kept = dropFirstPageFirst ? second : first;
        EXPECT_EQ(kept.paragraphs[0]->GetText(), "user, edited");
        EXPECT_TRUE(kept.book->IsContinuation());
        Drop(kept);
        EXPECT_EQ(book.GetLoadedLists().GetCount(), 0);
        ASSERT_TRUE(book.Close());
        auto chains = ReadAllChains(path);
        ASSERT_TRUE(chains);
        EXPECT_EQ(*chains, (ChainTexts{{3, {{1, 0, "user, edited"}, {2, 0, "replaced, edited"}}}}));
    }
}
