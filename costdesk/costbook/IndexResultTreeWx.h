// The search result tree control: a wxTreeCtrl over the result model that creates the items
// of a group when it is expanded and removes them when it collapses.
#pragma once

#include "costdesk/costbook/IndexDataSource.h"
#include "costdesk/costbook/IndexResultNode.h"

#include <wx/treectrl.h>

class CIndexResultTree : public wxTreeCtrl, public CIndexResultTreeTarget {
public:
    CIndexResultTree(wxWindow* parent, wxWindowID id = wxID_ANY);

    // Rebuilds the model from the viewer's results and shows its top level.
    void Fill(BookIndex::CIndexViewer& viewer) override;
    // The node an item shows, or null (the hidden root).
    const CIndexResultNode* GetNode(const wxTreeItemId& item) const;
    const CIndexResultNode& GetModel() const { return m_root; }
    void Expand(const wxTreeItemId& item) override;
    void Collapse(const wxTreeItemId& item) override;

private:
    void InsertChildren(const wxTreeItemId& item, const CIndexResultNode& node, bool recursive);
    void ItemExpanded(const wxTreeItemId& item);
    void ItemCollapsed(const wxTreeItemId& item);
    void OnItemExpanded(wxTreeEvent& event);
    void OnItemCollapsed(wxTreeEvent& event);

    CIndexResultNode m_root;
};
