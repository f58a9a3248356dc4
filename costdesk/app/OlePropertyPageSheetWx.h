// COlePropertyPageSheet: a property sheet with components' own pages (CPageSite) before the
// program's pages. It grows so the largest component page fits its page area, and keeps every
// page, components' or native, in that area. Optionally without Apply: OK of a sheet holding
// component pages only then stays disabled until one of them reports a change.
//
// Pages belong to the sheet as in its base: those that never became windows are deleted with the
// sheet, the others go with its window.
#pragma once

#include "costdesk/app/OlePropertyPageSheet.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <vector>

class CPageSite;
class wxBookCtrlEvent;

class COlePropertyPageSheet : public CContextSensitiveHelpPropertySheet {
public:
    COlePropertyPageSheet(int captionId, wxWindow* parent, int selectPage = 0);
    COlePropertyPageSheet(const std::string& caption, wxWindow* parent, int selectPage = 0);

    // Before the sheet is made: no Apply button.
    void SetNoApply(bool noApply) { m_noApply = noApply; }
    bool IsNoApply() const { return m_noApply; }

    // Adds a page for each page class the objects publish (GatherObjectPages); call before the
    // program's own pages so these come first. The pages added before a failure stay.
    HRESULT AddObjectPages(const ComObjectList& objects, bool groupByPageClass);
    const std::vector<CPageSite*>& GetPageSites() const { return m_sites; }

    // A component page's status changed: a change enables OK in a sheet without Apply.
    virtual int OnPageStatusChange(DWORD flags);

    // Makes the pages, then sizes the page area for the largest component page, names the
    // component pages' tabs, and leaves out Apply when asked.
    bool OnInitDialog() override;
    // How much the page area grew beyond the program's own pages.
    SheetGrowth GetGrowth() const { return m_growth; }
    // The area, in the sheet's client coordinates, that the active page fills; empty until the
    // sheet is shown.
    const wxRect& GetPageRect() const { return m_pageRect; }

private:
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnShown(wxShowEvent& event);
    void RelayoutActivePage();
    wxRect PageRectOf(wxWindow* page) const;

    std::vector<CPageSite*> m_sites;
    bool m_noApply = false;
    SheetGrowth m_growth;
    wxRect m_pageRect;
};
