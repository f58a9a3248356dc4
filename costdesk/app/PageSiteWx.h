// CPageSite: a page of the program's property sheets that holds one component's own property page
// (HostedPropertyPage) and gives it its window to live in.
#pragma once

#include "costdesk/app/PageSite.h"
#include "costdesk/ui/DialogBasesWx.h"

class COlePropertyPageSheet;

class CPageSite : public CContextSensitiveHelpPropertyPage {
public:
    static constexpr int kTemplateId = 372;

    // Throws E_POINTER (as a long) for a null page or object array.
    CPageSite(platform::com::IPropertyPage* page, platform::com::IUnknown* const* objects, ULONG count);
    // Deactivates the page while its window still exists, then lets go of it.
    ~CPageSite() override;

    platform::com::PageSize GetPageSize() const { return m_hosted.GetPageSize(); }
    std::string GetPageTitle() const { return m_hosted.GetPageTitle(); }
    HostedPropertyPage& Hosted() { return m_hosted; }
    // The sheet told of the page's status changes.
    void SetSheet(COlePropertyPageSheet* sheet) { m_sheet = sheet; }

    // Hands the objects to the page and activates it inside this window.
    bool OnInitDialog() override;
    // The page became the sheet's active page.
    void OnSetActive() { m_hosted.Show(); }
    bool OnApply() override;

protected:
    void BuildLayout() override;

private:
    void OnSize(wxSizeEvent& event);

    HostedPropertyPage m_hosted;
    COlePropertyPageSheet* m_sheet = nullptr;
};
