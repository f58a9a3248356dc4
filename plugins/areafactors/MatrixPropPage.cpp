/*
 * Lets a property sheet edit the ZIP zone and category flags of matrix objects. The host passes
 * objects and a site to the page, then activates it; a window factory must have been set by then.
 * The presenter copies the first object's settings, fills the view from them and confirms typed
 * ZIP codes against the shared data. Edits stay in the presenter and are reported to the site as
 * dirty until Apply writes them to all held objects that support the settings interface.
 */
#include "plugins/areafactors/MatrixPropPage.h"

#include "libs/commonutil/ProgramPaths.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/ui/help.h"
#include "platform/ui/ui.h"
#include "plugins/areafactors/AreaFactorsModule.h"

namespace areafactors {

using namespace platform::com;

namespace {

// Shared by all pages and null until set; Activate answers E_FAIL in that state.
MatrixPageWindowFactory g_windowFactory = nullptr;

// The string resource itself is the printf format, so it may take one %s and must write a literal
// percent sign as %%. A format like "Labor ( + %s %% )" with "3" gives "Labor ( + 3 % )". Results
// are cut at 255 characters.
std::string Filled(unsigned id, const std::string& value)
{
    char text[256];
    std::snprintf(text, sizeof text, TheModule().String(id).c_str(), value.c_str());
    return text;
}

constexpr const char* kZipNotFound = "Zip code not found...Please retry.";

} // namespace

void SetMatrixPageWindowFactory(MatrixPageWindowFactory factory) { g_windowFactory = factory; }

// ---- presenter ----------------------------------------------------------------------------------

HRESULT CMatrixPropPagePresenter::SetObjects(ULONG count, IUnknown** objects)
{
    if (!objects && count) return E_POINTER;
    // A new call replaces the former selection, it does not add to it.
    m_objects.clear();
    try {
        for (ULONG i = 0; i < count; ++i) m_objects.emplace_back(objects[i]);
    } catch (const std::bad_alloc&) {
        // Drops a half-built list, so the presenter holds either the full selection or nothing.
        m_objects.clear();
        return E_OUTOFMEMORY;
    }
    // With no first object to read, the flags and ZIP text keep their former values.
    if (count == 0 || !objects[0]) return S_OK;
    ComPtr<IMatrixSettings> settings;
    if (FAILED(m_objects[0].As(settings))) return S_OK;
    // The page shows the first object's settings alone. If the others differ, Apply brings them
    // all to the values shown.
    settings->get_MaterialEnabled(&m_checks[Material]);
    settings->get_LaborEnabled(&m_checks[Labor]);
    settings->get_EquipmentEnabled(&m_checks[Equipment]);
    int32_t zone = 0;
    HRESULT hr = settings->get_ZoneID(&zone);
    m_zipText = ZipKeyText(zone);
    return hr;
}

void CMatrixPropPagePresenter::InitDialog(MatrixPageView* view)
{
    m_view = view;
    // The text must be in the view before ShowZipInfo below, which reads it back from there.
    m_view->SetZipText(m_zipText);
    m_view->SetChecks(m_checks[Material] != 0, m_checks[Labor] != 0, m_checks[Equipment] != 0);
    m_dirty = false;
    ShowZipInfo();
}

void CMatrixPropPagePresenter::SetDirty()
{
    m_dirty = true;
    if (onDirty) onDirty();
}

void CMatrixPropPagePresenter::OnZipChanged()
{
    // The label described the former ZIP code. m_zipText is left alone here, as the new text is
    // unconfirmed until ShowZipInfo finds it.
    if (m_view) m_view->SetPlace("");
    SetDirty();
}

void CMatrixPropPagePresenter::OnCheck(Category category, bool checked)
{
    m_checks[category] = checked ? 1 : 0;
    SetDirty();
}

void CMatrixPropPagePresenter::ShowZipInfo()
{
    if (!m_view) return;
    const Module& module = TheModule();
    try {
        // Keeps the five-digit part: "12345-6789" becomes "12345". Shorter or empty text passes
        // through whole.
        const std::string typed = m_view->ZipText().substr(0, 5);
        try {
            ZipRecord zip = Data().FindZipRecord(typed);
            m_view->SetPlace(zip.place + ", " + zip.state);
            // Reached only when the lookup did not throw, so an unknown code leaves the last
            // confirmed one in place for Apply.
            m_zipText = typed;
        } catch (const _com_error&) {
            m_view->SetPlace(kZipNotFound);
        }
        // Separate from the ZIP search, so a place can be shown for a code that has no area
        // record; the labels then appear without percentages.
        try {
            AreaRecord area = Data().FindAreaRecord(typed);
            m_view->SetCheckLabels(Filled(IDS_MATERIAL_PERCENT, area.material), Filled(IDS_LABOR_PERCENT, area.labor),
                                   Filled(IDS_EQUIPMENT_PERCENT, area.equipment));
        } catch (const _com_error&) {
            m_view->SetCheckLabels(module.String(IDS_MATERIAL), module.String(IDS_LABOR), module.String(IDS_EQUIPMENT));
        }
    } catch (...) {
        m_view->SetPlace(kZipNotFound);
        m_view->SetCheckLabels(module.String(IDS_MATERIAL), module.String(IDS_LABOR), module.String(IDS_EQUIPMENT));
    }
}

HRESULT CMatrixPropPagePresenter::Apply()
{
    // Picks up text typed since the last focus change. Without a view this does nothing and the
    // last confirmed ZIP code is used.
    ShowZipInfo();
    // If 12345 was confirmed and the field now holds an unknown 99999, zone 12345 is what gets
    // written.
    const int32_t zone = static_cast<int32_t>(ParseZipText(m_zipText));
    for (const auto& object : m_objects) {
        if (!object) continue;
        ComPtr<IMatrixSettings> settings;
        if (SUCCEEDED(object.As(settings))) {
            settings->put_ZoneID(zone);
            settings->put_MaterialEnabled(m_checks[Material]);
            settings->put_LaborEnabled(m_checks[Labor]);
            settings->put_EquipmentEnabled(m_checks[Equipment]);
        }
        // Saving comes after the setters because SaveToRegistry stores the object's current
        // values.
        ComPtr<IMatrix> matrix;
        if (SUCCEEDED(object.As(matrix))) matrix->SaveToRegistry("Default");
    }
    m_dirty = false;
    return S_OK;
}

void CMatrixPropPagePresenter::ShowHelp() const
{
    using namespace platform::registry;
    std::string path = GetRegistryString(HKEY_LOCAL_MACHINE, program_paths::kHelpBook.Key(), program_paths::kHelpBook.value);
    // The length test keeps the subtraction from wrapping around on a path shorter than four
    // characters.
    if (path.size() < 4 || !platform::EqualNoCase(std::string_view(path).substr(path.size() - 4), ".chm")) {
        // "C:\Help\book.hlp" becomes "C:\Help\book.chm". The replacement has the same length, so
        // stepping by 4 continues right behind it.
        for (size_t at = 0; (at = path.find(".hlp", at)) != std::string::npos; at += 4) path.replace(at, 4, ".chm");
    }
    if (!platform::ui::GetHelpService().ShowHtmlHelp(path)) platform::ui::MessageBox(".chm help file is missing");
}

// ---- the page object ---------------------------------------------------------------------------

TolvaneMatrixPropPage2007::TolvaneMatrixPropPage2007()
{
    m_presenter.onDirty = [this] {
        // m_site is read when the event comes, so a site set or cleared later is respected.
        if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    };
}

// The window was given a reference to m_presenter and must be gone before it.
TolvaneMatrixPropPage2007::~TolvaneMatrixPropPage2007() { m_window.reset(); }

HRESULT TolvaneMatrixPropPage2007::SetPageSite(IPropertyPageSite* site)
{
    // A site can be replaced only after it was cleared with null.
    if (site && m_site) return E_UNEXPECTED;
    m_site = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

HRESULT TolvaneMatrixPropPage2007::Activate(wxWindow* parent, const PageRect* rect, BOOL)
{
    if (m_window) return E_UNEXPECTED;
    if (!g_windowFactory) return E_FAIL;
    try {
        m_window = g_windowFactory(parent, rect ? *rect : PageRect{0, 0, kMatrixPageSize.cx, kMatrixPageSize.cy},
                                   m_presenter);
        if (!m_window) return E_FAIL;
        m_presenter.InitDialog(m_window.get());
        return S_OK;
    } catch (...) {
        // The presenter holds a plain pointer to the window, so it must let go before the window
        // is destroyed. Deactivate keeps the same order.
        m_presenter.DetachView();
        m_window.reset();
        platform::ui::MessageBox(TheModule().String(IDS_PAGE_FAILED), "");
        return E_FAIL;
    }
}

HRESULT TolvaneMatrixPropPage2007::Deactivate()
{
    m_presenter.DetachView();
    m_window.reset();
    return S_OK;
}

HRESULT TolvaneMatrixPropPage2007::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info) return E_POINTER;
    const Module& module = TheModule();
    info->pszTitle = module.String(IDS_PAGE_TITLE);
    info->size = kMatrixPageSize;
    info->pszDocString = module.String(IDS_PAGE_DOCSTRING);
    info->pszHelpFile = module.String(IDS_PAGE_HELPFILE);
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT TolvaneMatrixPropPage2007::SetObjects(ULONG count, IUnknown** objects)
{
    // Stricter than the presenter, which accepts a null array when count is 0.
    if (!objects) return E_POINTER;
    return m_presenter.SetObjects(count, objects);
}

HRESULT TolvaneMatrixPropPage2007::Show(UINT cmdShow)
{
    if (!m_window) return E_UNEXPECTED;
    m_window->ShowPage(cmdShow != 0);
    return S_OK;
}

HRESULT TolvaneMatrixPropPage2007::Move(const PageRect* rect)
{
    if (!rect) return E_POINTER;
    if (!m_window) return E_UNEXPECTED;
    m_window->MovePage(*rect);
    return S_OK;
}

HRESULT TolvaneMatrixPropPage2007::IsPageDirty() { return m_presenter.IsDirty() ? S_OK : S_FALSE; }

HRESULT TolvaneMatrixPropPage2007::Apply()
{
    HRESULT hr = m_presenter.Apply();
    // The presenter has already cleared its dirty flag, so a site that asks IsPageDirty in
    // response gets S_FALSE.
    if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_CLEAN);
    return hr;
}

HRESULT TolvaneMatrixPropPage2007::Help(const std::string&)
{
    // No Windows help program here: the page's help is the HTML help of the estimating program.
    m_presenter.ShowHelp();
    return S_OK;
}

// S_FALSE tells the host that the page did not use the key, so normal handling goes on.
HRESULT TolvaneMatrixPropPage2007::TranslateAccelerator(void*) { return S_FALSE; }

} // namespace areafactors
