// The result tree control under a display: filled from an index, expanded, collapsed and
// expanded again.
#include "costdesk/costbook/IndexResultTreeWx.h"
#include "libs/bookindex/IndexViewer.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

namespace {

// Starts wxWidgets once before the first test and shuts it down after the last, so the tests can
// create windows without running an application loop.
struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        // The application object has to be set before wxEntryStart, which then uses it instead of
        // looking for an application class.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
    }
    void TearDown() override { wxEntryCleanup(); }
};
// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

// Lists the direct children that exist as items at this moment. The cookie carries the position
// from one call to the next, so the tree must not change during the walk.
std::vector<std::string> ChildTexts(wxTreeCtrl& tree, const wxTreeItemId& item)
{
    std::vector<std::string> out;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie))
        out.push_back(tree.GetItemText(child).ToStdString());
    return out;
}

TEST(ResultTreeWxTest, ItemsFollowExpansion)
{
    bookindex_test::TempDir dir;
    const std::string path = bookindex_test::BuildIndex(dir, "book.idx", [](DWORD h) {
        AddBookmarkID(h, "Pipe:Steel", 1, 12);
        AddBookmarkID(h, "Pipe:Copper", 2, 14);
        AddSku(h, "Door", 4411, 30);
    });
    BookIndex::CIndexViewer viewer;
    ASSERT_EQ(viewer.OpenIndex(path), S_OK);
    ASSERT_EQ(viewer.Search("pipe door", nullptr, 0, 0), S_OK);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "tree");
    auto* tree = new CIndexResultTree(frame);
    frame->Show();
    tree->Fill(viewer);
    const wxTreeItemId root = tree->GetRootItem();
    const std::vector<std::string> top = ChildTexts(*tree, root);
    ASSERT_FALSE(top.empty());
    wxTreeItemIdValue cookie;
    wxTreeItemId pipe;
    for (wxTreeItemId c = tree->GetFirstChild(root, cookie); c.IsOk(); c = tree->GetNextChild(root, cookie))
        if (tree->GetItemText(c) == "Pipe") pipe = c;
    ASSERT_TRUE(pipe.IsOk());
    EXPECT_TRUE(ChildTexts(*tree, pipe).empty()); // made only when expanded

    tree->Expand(pipe);
    const std::vector<std::string> first = ChildTexts(*tree, pipe);
    // Steel was added to the index first, so this order comes from the sorting by name among equal
    // scores.
    EXPECT_EQ(first, (std::vector<std::string>{"Copper", "Steel"}));
    tree->Collapse(pipe);
    // Collapsing removes the child items, and the next expansion has to build the same ones again
    // from the model.
    EXPECT_TRUE(ChildTexts(*tree, pipe).empty());
    tree->Expand(pipe);
    EXPECT_EQ(ChildTexts(*tree, pipe), first);

    // A second fill replaces the model and the items.
    tree->Fill(viewer);
    EXPECT_EQ(ChildTexts(*tree, root), top);
    frame->Destroy();
}

} // namespace
