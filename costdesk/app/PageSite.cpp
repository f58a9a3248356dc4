/*
 * Carries a component's property page from construction to release and relays its reports back.
 * The constructor gives the page a site and reads its information; Activate then hands over the
 * objects, and only after that do Show, Move and Help reach the page. Status reports travel from
 * the page through the site into OnStatusChange, which calls the host's callbacks. The site points
 * at the host without owning it, so the destructor has to cut that pointer.
 */
#include "costdesk/app/PageSite.h"

using namespace platform::com;

namespace {
constexpr UINT SW_SHOW = 5;
constexpr DWORD LOCALE_SYSTEM_DEFAULT = 0x0800;
} // namespace

// The site a page holds. It may outlive its host when a page keeps a reference past
// SetPageSite(nullptr); the host then is gone and calls fail.
class HostedPropertyPage::Site : public ComObject<IPropertyPageSite> {
public:
    explicit Site(HostedPropertyPage* host) : m_host(host) {}
    void Detach() { m_host = nullptr; }

    HRESULT OnStatusChange(DWORD flags) override { return m_host ? m_host->OnStatusChange(flags) : E_UNEXPECTED; }
    HRESULT GetLocaleID(DWORD* localeId) override
    {
        if (!localeId) return E_POINTER;
        *localeId = LOCALE_SYSTEM_DEFAULT;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** container) override
    {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(void*) override { return E_NOTIMPL; }

private:
    HostedPropertyPage* m_host;
};

HostedPropertyPage::HostedPropertyPage(IPropertyPage* page, IUnknown* const* objects, ULONG count)
{
    if (!page || !objects) throw static_cast<long>(E_POINTER);
    m_page = ComPtr<IPropertyPage>(page);
    m_site = ComPtr<Site>(new Site(this));
    m_page->SetPageSite(m_site.Get());
    m_info.cb = kPropPageInfoSize;
    m_page->GetPageInfo(&m_info);
    m_objects.reserve(count);
    for (ULONG i = 0; i < count; ++i) m_objects.emplace_back(objects[i]);
}

HostedPropertyPage::~HostedPropertyPage()
{
    // The page is asked to drop the site while the host is still whole; Detach then covers a page
    // that kept its reference.
    m_page->SetPageSite(nullptr);
    m_site->Detach();
    m_objects.clear();
}

IPropertyPageSite* HostedPropertyPage::GetSite() const
{
    return m_site.Get();
}

bool HostedPropertyPage::Activate(wxWindow* parent, const PageRect& rect)
{
    // These raw pointers are borrowed from m_objects and the array ends with this call.
    std::vector<IUnknown*> objects;
    objects.reserve(m_objects.size());
    for (const auto& object : m_objects) objects.push_back(object.Get());
    m_page->SetObjects(static_cast<ULONG>(objects.size()), objects.data());
    if (SUCCEEDED(m_page->Activate(parent, &rect, TRUE))) m_activated = true;
    return m_activated;
}

void HostedPropertyPage::Show()
{
    if (m_activated) m_page->Show(SW_SHOW);
}

void HostedPropertyPage::Move(LONG cx, LONG cy)
{
    if (!m_activated) return;
    PageRect rect{0, 0, cx, cy};
    m_page->Move(&rect);
}

void HostedPropertyPage::Help()
{
    if (m_activated) m_page->Help(std::string());
}

void HostedPropertyPage::Deactivate()
{
    // Cleared first, so a Show or Move that arrives while the page deactivates is ignored.
    m_activated = false;
    m_page->Deactivate();
}

void HostedPropertyPage::Apply()
{
    m_page->Apply();
}

HRESULT HostedPropertyPage::OnStatusChange(DWORD flags)
{
    // IsPageDirty answers S_FALSE for an unchanged page, which SUCCEEDED would also accept, hence
    // the comparison with S_OK.
    if ((flags & PROPPAGESTATUS_DIRTY) && onModified) onModified(m_page->IsPageDirty() == S_OK);
    if (onStatusChange) onStatusChange(flags);
    return S_OK;
}
