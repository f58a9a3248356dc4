/*
 * Shows the result model in a tree control whose items exist only while their group is open. Fill
 * rebuilds the model and inserts the top level; opening a group inserts its direct children from
 * the model, and closing it deletes them again. Items carry plain pointers into the model, so they
 * must be deleted before the model changes.
 */
#include "costdesk/costbook/IndexResultTreeWx.h"

#include "costdesk/paragraphs/DocumentServices.h"

#include <wx/wupdlock.h>

namespace {

// The tree control deletes this data with its item; the node itself belongs to the model.
class NodeData : public wxTreeItemData {
public:
    explicit NodeData(const CIndexResultNode* node) : node(node) {}
    const CIndexResultNode* node;
};

} // namespace

CIndexResultTree::CIndexResultTree(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT | wxTR_LINES_AT_ROOT | wxTR_SINGLE)
{
    // The hidden root gets no NodeData, so GetNode returns null for it and the expand and collapse
    // steps leave it alone.
    AddRoot(wxString());
    Bind(wxEVT_TREE_ITEM_EXPANDED, &CIndexResultTree::OnItemExpanded, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSED, &CIndexResultTree::OnItemCollapsed, this);
}

void CIndexResultTree::Fill(BookIndex::CIndexViewer& viewer)
{
    CWaitCursor wait;
    wxWindowUpdateLocker noRedraw(this);
    // Items point into the model: they go before it is rebuilt.
    DeleteChildren(GetRootItem());
    m_root.FillFromResults(viewer);
    InsertChildren(GetRootItem(), m_root, false);
}

const CIndexResultNode* CIndexResultTree::GetNode(const wxTreeItemId& item) const
{
    if (!item.IsOk()) return nullptr;
    auto* data = static_cast<NodeData*>(GetItemData(item));
    return data ? data->node : nullptr;
}

void CIndexResultTree::InsertChildren(const wxTreeItemId& item, const CIndexResultNode& node, bool recursive)
{
    DeleteChildren(item);
    const bool underRoot = item == GetRootItem();
    const bool images = GetImageList() != nullptr;
    for (const auto& child : node.GetChildren()) {
        const bool group = !child->IsLeaf();
        // Image 1 is the group and 0 the leaf, matching the order in which the owner fills the
        // image list; -1 means no image.
        const int image = images ? (group ? 1 : 0) : -1;
        const wxTreeItemId added = AppendItem(item, wxString::FromUTF8(child->ItemText(underRoot)), image, image,
                                              new NodeData(child.get()));
        // Gives a group its expand button although its children are not inserted yet.
        SetItemHasChildren(added, group);
        if (recursive && group) InsertChildren(added, *child, true);
    }
}

// Expansion by the user arrives as an event, by the program through Expand and Collapse
// (which the generic control does not report); both end in the same two steps.
void CIndexResultTree::ItemExpanded(const wxTreeItemId& item)
{
    const CIndexResultNode* node = GetNode(item);
    // Where the control also reports a programmatic expansion, this step runs twice; the second
    // run finds the children and stops.
    if (!node || GetChildrenCount(item, false) != 0) return;
    wxWindowUpdateLocker noRedraw(this);
    InsertChildren(item, *node, false);
}

void CIndexResultTree::ItemCollapsed(const wxTreeItemId& item)
{
    if (!GetNode(item)) return;
    // The items go; the next expansion makes them again from the unchanged model.
    DeleteChildren(item);
    // Deleting the children would otherwise leave the group without a button to open it again.
    SetItemHasChildren(item, true);
}

void CIndexResultTree::Expand(const wxTreeItemId& item)
{
    wxTreeCtrl::Expand(item);
    // The state is checked because a handler may have vetoed the expansion.
    if (item.IsOk() && IsExpanded(item)) ItemExpanded(item);
}

void CIndexResultTree::Collapse(const wxTreeItemId& item)
{
    wxTreeCtrl::Collapse(item);
    if (item.IsOk() && !IsExpanded(item)) ItemCollapsed(item);
}

void CIndexResultTree::OnItemExpanded(wxTreeEvent& event) { ItemExpanded(event.GetItem()); }

void CIndexResultTree::OnItemCollapsed(wxTreeEvent& event) { ItemCollapsed(event.GetItem()); }
