/*
 * Checks how search results become a tree of groups and leaves. AddPath splits a path at its
 * colons, reuses a group that compares equal and puts a page or SKU leaf at the end, while Before
 * settles the order of siblings. FillFromResults does the same for the results of an index search.
 * The tests turn a tree into indented text with Dump, so that order, nesting, scores and item
 * texts are compared in one go.
 */
#include "costdesk/costbook/IndexResultNode.h"
#include "libs/bookindex/IndexViewer.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

namespace {

// The tree as text: one line per node, indented by depth, with its item text.
void Dump(const CIndexResultNode& node, int depth, std::string& out)
{
    // The node passed in is not printed itself; its children start at depth 0. They are the ones
    // for which ItemText gets true, and deeper nodes get false.
    for (const auto& child : node.GetChildren()) {
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + child->ItemText(depth == 0) + " [" +
               std::to_string(child->GetScore()) + "]\n";
        Dump(*child, depth + 1, out);
    }
}
std::string Dump(const CIndexResultNode& root)
{
    std::string out;
    Dump(root, 0, out);
    return out;
}

// Covers the sort keys in their order of weight: score, group or leaf, SKU or page, then the name
// without regard to case.
TEST(ResultNodeTest, Order)
{
    using N = CIndexResultNode;
    struct Case {
        N a, b;
        bool before;
    };
    const Case cases[] = {
        {N(true, false, 9, "z", 0), N(false, false, 5, "a", 0), true}, // higher score first
        {N(false, false, 5, "z", 0), N(true, false, 5, "a", 0), true}, // group before leaf
        {N(true, true, 5, "z", 0), N(true, false, 5, "a", 0), true},   // SKU before page
        {N(false, false, 5, "apple", 0), N(false, false, 5, "Banana", 0), true},
        {N(false, false, 5, "Apple", 0), N(false, false, 5, "apple", 1), false}, // equal, merged
        {N(false, false, -1, "a", 0), N(false, false, -2, "a", 0), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(N::Before(c.a, c.b), c.before) << c.a.GetName() << " " << c.b.GetName();
        // For a pair in order the reverse must be false, as a strict ordering requires. The equal
        // pair differs just in letter case and value, and these don't separate nodes.
        if (c.before) {
            EXPECT_FALSE(N::Before(c.b, c.a));
        }
    }
    N empty;
    EXPECT_TRUE(empty.IsLeaf());
    EXPECT_TRUE(empty.IsSkuEntry());
}

TEST(ResultNodeTest, PathsMergeByScoreAndEndInLeaves)
{
    CIndexResultNode root;
    root.AddPath("A:B", 50, 0, 7, false, false, "12, 14");
    root.AddPath("Door", 40, 1, 4411, false, true, "30");
    EXPECT_EQ(Dump(root), "A [50]\n  B [50]\n    Page 12, 14 [50]\nDoor [40]\n  SKU 4411 [40]\n");

    // A trailing ':' gives the same tree.
    CIndexResultNode trailing;
    trailing.AddPath("A:B:", 50, 0, 7, false, false, "12, 14");
    trailing.AddPath("Door:", 40, 1, 4411, false, true, "30");
    EXPECT_EQ(Dump(trailing), Dump(root));

    // Same path and score: one group, two leaves (SKU first); another score: another group.
    CIndexResultNode merged;
    merged.AddPath("Pipe:Steel", 30, 0, 1, false, false, "5");
    merged.AddPath("pipe:steel", 30, 1, 9, false, true, "6");
    merged.AddPath("Pipe:Steel", 60, 2, 2, false, false, "3-4");
    EXPECT_EQ(Dump(merged), "Pipe [60]\n  Steel [60]\n    Page 3-4 [60]\n"
                            "Pipe [30]\n  Steel [30]\n    SKU 9 [30]\n    Page 5 [30]\n");
    // The first child is the group with score 60, so the second one is "Pipe" with score 30, and
    // its first child is "Steel".
    const CIndexResultNode& steel = **(*std::next(merged.GetChildren().begin()))->GetChildren().begin();
    // The SKU leaf was added after the page leaf but sorts before it. Its value 1 is the third
    // argument of its AddPath call, not the SKU number 9.
    EXPECT_EQ((*steel.GetChildren().begin())->GetValue(), 1);
    EXPECT_TRUE((*steel.GetChildren().begin())->IsLeaf());

    // Copies are deep.
    CIndexResultNode copy(merged);
    // Emptying the source must leave the copy's two groups alone, which fails if the nodes are
    // shared.
    merged.RemoveAllChildren();
    EXPECT_EQ(copy.GetChildren().size(), 2u);
    EXPECT_EQ(Dump(merged), "");
}

TEST(ResultNodeTest, ItemTextsAreCut)
{
    const std::string longName(250, 'n');
    CIndexResultNode root;
    root.AddPath(longName + ":" + longName, 1, 0, 0, false, false, "1");
    const CIndexResultNode& top = **root.GetChildren().begin();
    // The 250 characters are cut to 200 at the top level and to 199 for a group below it. For a
    // leaf the cut applies to the name alone, so with "SKU " in front the text has 204 characters.
    EXPECT_EQ(top.ItemText(true).size(), 200u);
    const CIndexResultNode& group = **top.GetChildren().begin();
    EXPECT_EQ(group.ItemText(false).size(), 199u);
    CIndexResultNode leaf(true, true, 1, longName, 0);
    EXPECT_EQ(leaf.ItemText(false), "SKU " + std::string(200, 'n'));
}

TEST(ResultNodeTest, FilledFromASearch)
{
    bookindex_test::TempDir dir;
    const std::string path = bookindex_test::BuildIndex(dir, "book.idx", [](DWORD h) {
        AddBookmarkID(h, "Pipe:Steel", 1, 12);
        AddBookmarkID(h, "Pipe:Steel", 1, 14);
        AddSku(h, "Door", 4411, 30);
    });
    BookIndex::CIndexViewer viewer;
    ASSERT_EQ(viewer.OpenIndex(path), S_OK);
    ASSERT_EQ(viewer.Search("steel door", nullptr, 0, 0), S_OK);
    // Three entries were added, but the two bookmarks with the same path and ID form one result,
    // with the pages joined as "12, 14".
    ASSERT_EQ(viewer.GetFinalResultSize(), 2);
    CIndexResultNode root;
    // This node must be gone afterwards, since filling replaces the old content instead of adding
    // to it.
    root.AddPath("stale", 1, 0, 0, false, false, "");
    root.FillFromResults(viewer);
    std::string tree = Dump(root);
    EXPECT_EQ(tree.find("stale"), std::string::npos);
    EXPECT_NE(tree.find("Pipe ["), std::string::npos) << tree;
    EXPECT_NE(tree.find("  Steel ["), std::string::npos) << tree;
    EXPECT_NE(tree.find("    Page 12, 14 ["), std::string::npos) << tree;
    EXPECT_NE(tree.find("Door ["), std::string::npos) << tree;
    EXPECT_NE(tree.find("  SKU 4411 ["), std::string::npos) << tree;
}

} // namespace
