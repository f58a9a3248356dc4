// One component's own property page as the program's property sheets host it: the page, what it
// said about itself, the objects it edits, and the site through which it reports changes. Plain
// code; the native page window (PageSiteWx.h) drives it through the page window's life.
#pragma once

#include "platform/com/com.h"

#include <functional>
#include <string>
#include <vector>

class HostedPropertyPage {
public:
    // Holds the page and every object, becomes the page's site and asks for the page's
    // information. A null page or object array throws E_POINTER (as a long).
    HostedPropertyPage(platform::com::IPropertyPage* page, platform::com::IUnknown* const* objects, ULONG count);
    // Detaches from the page (a null site), then lets go of the objects and the page.
    ~HostedPropertyPage();
    HostedPropertyPage(const HostedPropertyPage&) = delete;
    HostedPropertyPage& operator=(const HostedPropertyPage&) = delete;

    platform::com::PageSize GetPageSize() const { return m_info.size; }
    const std::string& GetPageTitle() const { return m_info.pszTitle; }
    const platform::com::PROPPAGEINFO& GetPageInfo() const { return m_info; }
    const std::vector<platform::com::ComPtr<platform::com::IUnknown>>& GetObjects() const { return m_objects; }
    platform::com::IPropertyPage* GetPage() const { return m_page.Get(); }
    // The site interface the page was given (borrowed).
    platform::com::IPropertyPageSite* GetSite() const;

    // The page window was made: hands the objects to the page and activates it (modal) in
    // parent over rect. True when the page is active.
    bool Activate(wxWindow* parent, const platform::com::PageRect& rect);
    bool IsActivated() const { return m_activated; }
    // Only an active page is shown, moved or asked for help.
    void Show();
    void Move(LONG cx, LONG cy);
    void Help();
    // The page window goes: the page deactivates.
    void Deactivate();
    // Its result does not stop the sheet; a page that refuses keeps its own state.
    void Apply();

    // Told on a status change with the dirty bit: whether the page now counts as modified.
    std::function<void(bool modified)> onModified;
    // Told of every status change, after onModified.
    std::function<void(DWORD flags)> onStatusChange;

private:
    class Site;
    HRESULT OnStatusChange(DWORD flags);

    platform::com::ComPtr<platform::com::IPropertyPage> m_page;
    platform::com::PROPPAGEINFO m_info;
    std::vector<platform::com::ComPtr<platform::com::IUnknown>> m_objects;
    bool m_activated = false;
    platform::com::ComPtr<Site> m_site;
};
