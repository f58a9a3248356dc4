/*
 * Shows component property pages in one sheet with the program's own pages. Gathered pages are
 * wrapped in sites and added like other pages; initialisation then gives all pages a common
 * minimum size, sets tab texts and settles the Apply and OK buttons. Once the sheet is shown, the
 * first active page's rectangle is recorded, and pages activated later are moved back to it.
 */
#include "costdesk/app/OlePropertyPageSheetWx.h"

#include "costdesk/app/PageSiteWx.h"
#include "costdesk/ui/GraphicsWx.h"

#include <wx/bookctrl.h>
#include <wx/button.h>

using namespace platform::com;

COlePropertyPageSheet::COlePropertyPageSheet(int captionId, wxWindow* parent, int selectPage)
    : CContextSensitiveHelpPropertySheet(captionId, parent, selectPage)
{
}

COlePropertyPageSheet::COlePropertyPageSheet(const std::string& caption, wxWindow* parent, int selectPage)
    : CContextSensitiveHelpPropertySheet(caption, parent, selectPage)
{
}

// Sizes and tab texts are worked out in OnInitDialog, so call this before the sheet is
// initialised.
HRESULT COlePropertyPageSheet::AddObjectPages(const ComObjectList& objects, bool groupByPageClass)
{
    return GatherObjectPages(objects, groupByPageClass, [this](IPropertyPage* page, const std::vector<IUnknown*>& pageObjects) {
        auto* site = new CPageSite(page, pageObjects.data(), static_cast<ULONG>(pageObjects.size()));
        site->SetSheet(this);
        // Counted against all pages in OnInitDialog, to tell whether the sheet holds component
        // pages only.
        m_sites.push_back(site);
        AddPage(site);
    });
}

int COlePropertyPageSheet::OnPageStatusChange(DWORD flags)
{
    // Only the dirty flag matters, and only without Apply, where OK may have been disabled at the
    // start. Nothing here disables it again.
    if ((flags & PROPPAGESTATUS_DIRTY) && m_noApply)
        if (wxWindow* ok = FindWindow(kIdOk)) ok->Enable();
    return 0;
}

bool COlePropertyPageSheet::OnInitDialog()
{
    if (!CContextSensitiveHelpPropertySheet::OnInitDialog()) return false;
    wxBookCtrlBase* book = GetBookCtrl();

    // The program's pages set the area; component pages that need more enlarge it for all.
    wxSize native(0, 0);
    std::vector<PageSize> componentSizes;
    for (size_t i = 0; i < GetPageCount(); ++i) {
        CContextSensitiveHelpPropertyPage* page = GetPage(i);
        if (auto* site = dynamic_cast<CPageSite*>(page)) {
            componentSizes.push_back(site->GetPageSize());
            book->SetPageText(i, AnsiToWx(site->GetPageTitle()));
        } else {
            native.IncTo(page->GetBestSize());
            // A page whose window has a label shows it on its tab.
            if (!page->GetLabel().empty()) book->SetPageText(i, page->GetLabel());
        }
    }
    // Own pages of 400 x 300 and a component page of 450 x 280 give a growth of 50 and 0, so the
    // area is 450 x 300. With no own pages the base is 0 x 0 and the growth is the whole area.
    m_growth = GrowthForPages(native.GetWidth(), native.GetHeight(), componentSizes);
    const wxSize area(native.GetWidth() + m_growth.dx, native.GetHeight() + m_growth.dy);
    for (size_t i = 0; i < GetPageCount(); ++i) GetPage(i)->SetMinSize(area);

    if (wxWindow* apply = FindWindow(kIdSheetApply)) {
        if (m_noApply) {
            apply->Hide();
        } else {
            apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
                // Queued, so it runs after the normal Apply handling that Skip lets through.
                CallAfter(&COlePropertyPageSheet::RelayoutActivePage);
                event.Skip();
            });
        }
    }
    // Without Apply, OK waits for a component page to report a change. The program's own pages
    // report none, so a sheet that has any keeps OK enabled, or their changes could never be kept.
    if (m_noApply && m_sites.size() == GetPageCount())
        if (wxWindow* ok = FindWindow(kIdOk)) ok->Disable();

    book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, &COlePropertyPageSheet::OnPageChanged, this);
    Bind(wxEVT_SHOW, &COlePropertyPageSheet::OnShown, this);
    return true;
}

wxRect COlePropertyPageSheet::PageRectOf(wxWindow* page) const
{
    // Goes through screen coordinates because a page's own position is relative to its parent, not
    // to the sheet.
    return wxRect(ScreenToClient(page->GetScreenPosition()), page->GetSize());
}

void COlePropertyPageSheet::OnShown(wxShowEvent& event)
{
    event.Skip();
    if (!event.IsShown()) return;
    // Deferred until the show event has been handled, so the rectangle is read from a sheet
    // already on screen. The page shown first is activated here, later ones in OnPageChanged.
    CallAfter([this] {
        RelayoutActivePage();
        if (auto* site = dynamic_cast<CPageSite*>(GetBookCtrl()->GetCurrentPage())) site->OnSetActive();
    });
}

void COlePropertyPageSheet::OnPageChanged(wxBookCtrlEvent& event)
{
    event.Skip();
    // A book control nested inside a page sends the same event up to the sheet; those are ignored.
    if (event.GetEventObject() != GetBookCtrl()) return;
    if (auto* site = dynamic_cast<CPageSite*>(GetBookCtrl()->GetCurrentPage())) site->OnSetActive();
    CallAfter(&COlePropertyPageSheet::RelayoutActivePage);
}

void COlePropertyPageSheet::RelayoutActivePage()
{
    wxWindow* page = GetBookCtrl()->GetCurrentPage();
    if (!page) return;
    wxRect now = PageRectOf(page);
    if (m_pageRect.IsEmpty()) {
        // The first active page, once shown, sets the area.
        m_pageRect = now;
        return;
    }
    if (now == m_pageRect) return;
    // The shift is measured in sheet coordinates and added to the position in the parent. With a
    // recorded origin of (10, 40), a page now at (12, 44) and a parent position of (5, 30), the
    // page moves to (3, 26).
    page->SetSize(wxRect(page->GetPosition() + (m_pageRect.GetPosition() - now.GetPosition()), m_pageRect.GetSize()));
    page->Refresh();
}
