// The fake page server of FakePages.h.
#include "FakePages.h"

#include <wx/dcclient.h>
#include <wx/panel.h>

using namespace platform::com;
using namespace fakepages;

namespace {

// The class id is a template argument, so one body serves three registered pages that differ only
// in title and size. m_window marks the state: set between Activate and Deactivate, null
// otherwise.
template <const CLSID& kClass>
class CFakePage : public ComObject<IPropertyPage, IFakePage> {
public:
    // A page released while still active takes its panel down with it.
    ~CFakePage() override { Deactivate(); }

    HRESULT SetPageSite(IPropertyPageSite* site) override
    {
        m_site = ComPtr<IPropertyPageSite>(site);
        return S_OK;
    }
    HRESULT Activate(wxWindow* parent, const PageRect* rect, BOOL) override
    {
        if (!parent || !rect) return E_POINTER;
        PageSize size = Size();
        // Only the corner of the rectangle is used; width and height come from Size().
        m_window = new wxPanel(parent, wxID_ANY, wxPoint(rect->left, rect->top), wxSize(size.cx, size.cy));
        m_window->SetBackgroundColour(wxColour(kPaint[0], kPaint[1], kPaint[2]));
        return S_OK;
    }
    HRESULT Deactivate() override
    {
        // wxWidgets windows are ended with Destroy rather than delete. Clearing the pointer lets a
        // second call, such as the destructor's, do nothing.
        if (m_window) m_window->Destroy();
        m_window = nullptr;
        return S_OK;
    }
    HRESULT GetPageInfo(PROPPAGEINFO* info) override
    {
        if (!info) return E_POINTER;
        // The caller sets cb before the call; a wrong size is refused before any field is written.
        if (info->cb != kPropPageInfoSize) return E_INVALIDARG;
        info->pszTitle = kClass == CLSID_PageA ? "Page A" : kClass == CLSID_PageB ? "Page B" : "Page C";
        info->size = Size();
        info->pszDocString = "fake";
        return S_OK;
    }
    HRESULT SetObjects(ULONG count, IUnknown** objects) override
    {
        // Copies the pointers without taking references, replacing the earlier list; a count of
        // zero empties it.
        m_objects.assign(objects, objects + count);
        return S_OK;
    }
    HRESULT Show(UINT cmdShow) override
    {
        if (m_window) m_window->Show(cmdShow != 0);
        return S_OK;
    }
    // The page keeps its own fixed size, so a larger area shows the sheet around it.
    HRESULT Move(const PageRect* rect) override
    {
        if (m_window && rect) m_window->Move(rect->left, rect->top);
        return S_OK;
    }
    // S_FALSE is also a success code, so callers must compare with S_OK.
    HRESULT IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Apply() override
    {
        ++m_applied;
        m_dirty = false;
        return S_OK;
    }
    HRESULT Help(const std::string&) override { return S_OK; }
    HRESULT TranslateAccelerator(void*) override { return S_FALSE; }

    IPropertyPageSite* Site() override { return m_site.Get(); }
    std::vector<IUnknown*> Objects() override { return m_objects; }
    bool IsActive() override { return m_window != nullptr; }
    int ApplyCount() override { return m_applied; }
    void ReportStatus(bool dirty, DWORD flags) override
    {
        // The flag is set first, so a site that asks IsPageDirty from inside OnStatusChange gets
        // the new answer.
        m_dirty = dirty;
        if (m_site) m_site->OnStatusChange(flags);
    }
    wxWindow* Window() override { return m_window; }

private:
    static PageSize Size() { return kClass == CLSID_PageB ? kLargePage : kSmallPage; }

    ComPtr<IPropertyPageSite> m_site;
    std::vector<IUnknown*> m_objects;
    wxPanel* m_window = nullptr;
    bool m_dirty = false;
    int m_applied = 0;
};

// Each row's class id must match its factory's template argument, or a page would report another's
// title and size.
const ClassEntry kClasses[] = {
    {CLSID_PageA, "Tolvane.FakePageA.1", nullptr, "Fake page A", "Apartment", &FactoryOf<CFakePage<CLSID_PageA>>},
    {CLSID_PageB, "Tolvane.FakePageB.1", nullptr, "Fake page B", "Apartment", &FactoryOf<CFakePage<CLSID_PageB>>},
    {CLSID_PageC, "Tolvane.FakePageC.1", nullptr, "Fake page C", "Apartment", &FactoryOf<CFakePage<CLSID_PageC>>},
};

} // namespace

TOLVANE_COM_SERVER(kClasses)
