// Every way a user costbook is saved, failed on purpose at each write (a full disk: the failing
// write is torn half way) and at the rename: the file at the user's path must still open, and
// its chains read as they were or as they were meant to become.
#include "UserBookTestSupport.h"

#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/model/ParagraphList.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFailureBookCode = 0x0FA1;

const TestUserChains kChains = {{3, {UserRec(1, 0, "a"), UserRec(2, 0, "b"), UserRec(3, 0, "c")}}, {7, {UserRec(3, 0, "seven")}}};
const ChainTexts kBefore = {{3, {{1, 0, "a"}, {2, 0, "b"}, {3, 0, "c"}}}, {7, {{3, 0, "seven"}}}};
const ChainTexts kAfter = {{3, {{1, 0, "a"}, {2, 0, "b, edited"}, {3, 0, "c"}}},
                           {5, {{2, 0, "five, replaced"}}},
                           {7, {{3, 0, "seven"}}}};

class SaveFailureTest : public UserBookTest {
protected:
    // Opens a fresh copy of the book and changes it in memory: record 3's middle record edited,
    // record 5 replaced for the first time.
    void OpenAndChange(CUserCostBook& book)
    {
        ASSERT_TRUE(SaveBytes(path, BuildTestUserBook("Book", kFailureBookCode, 10, kChains, encipher)));
        ASSERT_TRUE(book.Open(path, kFailureBookCode));
        three.reset(MakeBookParagraph(3, "book three", &doc));
        shown.reset(book.LoadRecordChanges(three.get(), &doc));
        ASSERT_TRUE(shown);
        for (POSITION pos = shown->GetHeadPosition(); pos;) {
            CParagraph* p = shown->GetNext(pos);
            if (p != three.get()) copies.emplace_back(p);
        }
        three->SetText("b, edited");
        ASSERT_TRUE(book.CommitParagraphEdit(three.get()));
        five.reset(MakeBookParagraph(5, "five, replaced", &doc));
        ASSERT_TRUE(book.ReplaceParagraph(five.get()));
    }
    void Forget()
    {
        copies.clear();
        shown.reset();
        three.reset();
        five.reset();
    }
    // Each chain as it was, or as the change made it; a new chain may be missing.
    void ExpectIntact(bool complete)
    {
        auto chains = ReadAllChains(path);
        ASSERT_TRUE(chains) << "the file no longer reads";
        if (complete) {
            EXPECT_EQ(*chains, kAfter);
        } else {
            for (const auto& [r, records] : *chains) {
                bool old = kBefore.count(r) && kBefore.at(r) == records;
                EXPECT_TRUE(old || kAfter.at(r) == records) << r;
            }
            EXPECT_EQ(chains->count(3), 1u);
            EXPECT_EQ(chains->count(7), 1u);
        }
        CUserCostBook again;
        EXPECT_TRUE(again.Open(path, kFailureBookCode));
        EXPECT_EQ(again.GetHeader().GetRecordCount(), 10u);
        for (const auto& name : Files()) EXPECT_NE(name[0], '.') << "a temporary was left: " << name;
    }

    std::string path = Path("user.ubk");
    bool encipher = false;
    CParagraphDoc doc;
    std::unique_ptr<CParagraph> three, five;
    std::unique_ptr<CParagraphList> shown;
    std::vector<std::unique_ptr<CParagraph>> copies;
};

} // namespace

TEST_F(SaveFailureTest, CloseAtEveryWrite)
{
    for (bool enciphered : {false, true}) {
        encipher = enciphered;
        bool completed = false;
        for (int budget = 0; !completed && budget < 200; ++budget) {
            SCOPED_TRACE(std::to_string(budget) + (encipher ? " enciphered" : " plain"));
            CUserCostBook book;
            OpenAndChange(book);
            files.budget = budget;
            files.writes = 0;
            bool written = book.Close();
            completed = files.writes <= budget;
            files.budget = -1;
            if (!written && book.IsOpen()) {
                // Nothing was let go: once the disk has room, the next close writes every change.
                EXPECT_TRUE(book.Close());
                written = true;
            }
            Forget();
            // Told written, the changes are in the file (a failed compaction only leaves dead space).
            ExpectIntact(completed || written);
        }
        EXPECT_TRUE(completed);
    }
}

TEST_F(SaveFailureTest, WriteBackAtEveryWrite)
{
    for (bool tear : {true, false}) {
        files.tear = tear;
        bool completed = false;
        for (int budget = 0; !completed && budget < 50; ++budget) {
            SCOPED_TRACE(std::to_string(budget) + (tear ? " torn" : " nothing written"));
            CUserCostBook book;
            OpenAndChange(book);
            files.budget = budget;
            files.writes = 0;
            bool written = book.WriteRecordListOf(three.get());
            completed = files.writes <= budget;
            EXPECT_EQ(written, completed);
            files.budget = -1;
            // Without the table the file shows record 3's chain, old or new, never a broken one.
            auto chains = ReadAllChains(path);
            ASSERT_TRUE(chains);
            EXPECT_TRUE((*chains)[3] == kBefore.at(3) || (*chains)[3] == kAfter.at(3));
            // Written again once the disk has room, the chain is the new one.
            EXPECT_TRUE(book.WriteRecordListOf(three.get()));
            chains = ReadAllChains(path);
            ASSERT_TRUE(chains);
            EXPECT_EQ((*chains)[3], kAfter.at(3));
            book.FreeAllRecordLists();
            Forget();
        }
        EXPECT_TRUE(completed);
    }
}

TEST_F(SaveFailureTest, RevertAtEveryWrite)
{
    bool completed = false;
    for (int budget = 0; !completed && budget < 200; ++budget) {
        SCOPED_TRACE(budget);
        CUserCostBook book;
        OpenAndChange(book);
        const std::vector<uint8_t> openTime = LoadBytes(path);
        files.budget = budget;
        files.writes = 0;
        bool reverted = book.Revert();
        completed = files.writes <= budget;
        files.budget = -1;
        Forget();
        if (completed) {
            EXPECT_TRUE(reverted);
            EXPECT_EQ(LoadBytes(path), openTime);
        }
        ExpectIntact(false);
    }
    EXPECT_TRUE(completed);
}

TEST_F(SaveFailureTest, CreateAtEveryWrite)
{
    const std::vector<uint8_t> original = BuildTestUserBook("Book", kFailureBookCode, 10, kChains, false);
    bool completed = false;
    for (int budget = 0; !completed && budget < 50; ++budget) {
        SCOPED_TRACE(budget);
        ASSERT_TRUE(SaveBytes(path, original));
        std::filesystem::remove(Path("user.SAV"));
        files.budget = budget;
        files.writes = 0;
        CUserCostBook book;
        bool created = book.Create(path, "New", kFailureBookCode, 4, true);
        completed = files.writes <= budget;
        files.budget = -1;
        if (created) {
            EXPECT_EQ(LoadBytes(path).size(), 266u + 4 * 5);
        } else {
            EXPECT_EQ(LoadBytes(path), original);
            EXPECT_EQ(Files(), std::set<std::string>{"user.ubk"});
        }
    }
    EXPECT_TRUE(completed);

    // Without replace, a failed creation leaves no half-written file behind.
    files.budget = 1;
    files.writes = 0;
    CUserCostBook fresh;
    EXPECT_FALSE(fresh.Create(Path("fresh.ubk"), "New", kFailureBookCode, 4));
    files.budget = -1;
    EXPECT_FALSE(std::filesystem::exists(Path("fresh.ubk")));
}

TEST_F(SaveFailureTest, ConversionAtEveryWrite)
{
    const std::vector<uint8_t> old = BuildTestUserBookV2("Two", kFailureBookCode, 10, kChains, true);
    bool completed = false;
    for (int budget = 0; !completed && budget < 200; ++budget) {
        SCOPED_TRACE(budget);
        ASSERT_TRUE(SaveBytes(path, old));
        files.budget = budget;
        files.writes = 0;
        CUserCostBook book;
        bool opened = book.Open(path, kFailureBookCode); // every question answered Yes
        completed = files.writes <= budget;
        files.budget = -1;
        if (opened) {
            book.FreeAllRecordLists();
            EXPECT_TRUE(std::filesystem::exists(Path("user.uv1")));
            continue;
        }
        EXPECT_EQ(LoadBytes(path), old);
        EXPECT_FALSE(std::filesystem::exists(Path("user.uv1")));
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(ReadAllChains(path), kBefore);
}

TEST_F(SaveFailureTest, CompactionFailures)
{
    ASSERT_TRUE(SaveBytes(path, BuildTestUserBook("Book", kFailureBookCode, 10, kChains, false)));
    const std::vector<uint8_t> before = LoadBytes(path);

    // The safety copy fails: nothing changed, no temporaries left.
    files.budget = 0;
    files.writes = 0;
    EXPECT_FALSE(CUserCostBook::CompactFile(path));
    files.budget = -1;
    EXPECT_EQ(Asked(IDS_UBK_COMPACT_FAILED), 1);
    EXPECT_EQ(LoadBytes(path), before);
    EXPECT_EQ(Files(), std::set<std::string>{"user.ubk"});

    // The rename of the output fails: the file stays as it was and the user is told.
    files.failRenames = true;
    EXPECT_FALSE(CUserCostBook::CompactFile(path));
    files.failRenames = false;
    EXPECT_EQ(Asked(IDS_UBK_COMPACT_RESTORED), 1);
    EXPECT_NE(prompt.Asked().back().text.find(path), std::string::npos);
    EXPECT_EQ(LoadBytes(path), before);
    EXPECT_EQ(Files(), std::set<std::string>{"user.ubk"});

    // The rename fails and leaves the file unreadable, and so does putting the safety copy back:
    // the user is told where the compacted file and the copy are, and both stay.
    files.failRenames = true;
    files.emptyTargetOnFailedRename = true;
    EXPECT_FALSE(CUserCostBook::CompactFile(path));
    files.failRenames = false;
    files.emptyTargetOnFailedRename = false;
    ASSERT_EQ(Asked(IDS_UBK_COMPACT_NOT_RESTORED), 1);
    std::vector<std::string> kept;
    for (const auto& name : Files())
        if (name != "user.ubk") kept.push_back(Path(name));
    ASSERT_EQ(kept.size(), 2u);
    const std::string& told = prompt.Asked().back().text;
    for (const auto& name : kept) EXPECT_NE(told.find(name), std::string::npos) << name;
    bool safetyKept = false, outputKept = false;
    for (const auto& name : kept) {
        safetyKept |= LoadBytes(name) == before;
        outputKept |= ReadAllChains(name) == kBefore;
    }
    EXPECT_TRUE(safetyKept);
    EXPECT_TRUE(outputKept);
    ASSERT_TRUE(SaveBytes(path, before));
    for (const auto& name : kept) std::filesystem::remove(name);

    // Every write of the compaction in turn.
    bool completed = false;
    for (int budget = 0; !completed && budget < 100; ++budget) {
        SCOPED_TRACE(budget);
        files.budget = budget;
        files.writes = 0;
        bool compacted = CUserCostBook::CompactFile(path);
        completed = files.writes <= budget;
        files.budget = -1;
        EXPECT_EQ(compacted, completed);
        EXPECT_EQ(ReadAllChains(path), kBefore);
        EXPECT_EQ(Files(), std::set<std::string>{"user.ubk"});
    }
    EXPECT_TRUE(completed);

    // A table stored elsewhere than 266 is read where the header says.
    std::vector<uint8_t> moved = before;
    std::vector<uint8_t> table(moved.begin() + 266, moved.begin() + 266 + 44);
    std::fill(moved.begin() + 266, moved.begin() + 266 + 44, 0xEE);
    platform::WriteLE32(&moved[136], static_cast<uint32_t>(moved.size()));
    moved.insert(moved.end(), table.begin(), table.end());
    ASSERT_TRUE(SaveBytes(path, moved));
    ASSERT_TRUE(CUserCostBook::CompactFile(path));
    EXPECT_EQ(ReadAllChains(path), kBefore);
}

// A process killed at each write of a session's close (its record lists, the table, the
// compaction's safety copy and output): the file opens afterwards with its chains old or new,
// and that open removes every temporary the killed process left.
TEST_F(SaveFailureTest, KilledClosesLeaveNothingThatTheNextOpenKeeps)
{
    bool completed = false;
    for (int budget = 0; !completed && budget < 200; ++budget) {
        SCOPED_TRACE(budget);
        ASSERT_TRUE(SaveBytes(path, BuildTestUserBook("Book", kFailureBookCode, 10, kChains, false)));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CUserCostBook book;
            OpenAndChange(book);
            files.writes = 0;
            files.budget = budget;
            files.killAtBudget = true;
            ::_exit(book.Close() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        completed = WIFEXITED(status);
        if (completed) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(ReadAllChains(path), kAfter);
        } else {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        }
        ExpectIntact(completed);
        std::filesystem::remove(Path("user.SAV"));
    }
    EXPECT_TRUE(completed);
}
