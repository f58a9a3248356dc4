// TolvaneMatrixPropPage2007, the page on which the user picks the area (a ZIP code) and the cost
// categories that area factors adjust. The rules live in CMatrixPropPagePresenter and run
// without a display; the window (MatrixPropPageWx) only shows them, through MatrixPageView.
#pragma once

#include "platform/com/com.h"
#include "plugins/areafactors/AreaModsMatrix.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace areafactors {

// Control ids of the page, as its help topics know them.
enum : int { IDC_ZIP_PLACE = 292, IDC_MATERIAL = 293, IDC_EQUIPMENT = 294, IDC_LABOR = 295, IDC_ZIP_EDIT = 296 };
// The page's size in pixels.
inline constexpr platform::com::PageSize kMatrixPageSize{330, 160};
// Help topic of the page.
inline constexpr DWORD kMatrixPageHelpContext = 0x2006B;

// What the presenter asks of the window.
class MatrixPageView {
public:
    virtual ~MatrixPageView() = default;
    virtual std::string ZipText() const = 0;
    virtual void SetZipText(const std::string& text) = 0;
    virtual void SetPlace(const std::string& text) = 0;
    virtual void SetCheckLabels(const std::string& material, const std::string& labor, const std::string& equipment) = 0;
    virtual void SetChecks(bool material, bool labor, bool equipment) = 0;
    virtual void ShowPage(bool) {}
    virtual void MovePage(const platform::com::PageRect&) {}
};

class CMatrixPropPagePresenter {
public:
    enum Category { Material, Labor, Equipment };

    // Told whenever the page becomes dirty.
    std::function<void()> onDirty;

    // Keeps the objects; reads the first one's flags and zone. E_POINTER for a null array.
    HRESULT SetObjects(ULONG count, platform::com::IUnknown** objects);
    // The window's start: fills it from the state and shows the ZIP code's place and factors.
    void InitDialog(MatrixPageView* view);
    void DetachView() { m_view = nullptr; }

    void OnZipChanged();
    void OnZipLeft() { ShowZipInfo(); }
    void OnCheck(Category category, bool checked);
    // Confirms a typed ZIP code against the ZIP list: place label and factor labels.
    void ShowZipInfo();
    // Writes zone and flags into every object and saves each one's defaults; S_OK.
    HRESULT Apply();
    // HTML help for the page: the estimating program's HelpPath with ".hlp" made ".chm"; a
    // failure says ".chm help file is missing".
    void ShowHelp() const;

    bool IsDirty() const { return m_dirty; }
    const std::string& ConfirmedZip() const { return m_zipText; }
    bool Checked(Category category) const { return m_checks[category] != 0; }
    size_t ObjectCount() const { return m_objects.size(); }

private:
    void SetDirty();

    std::vector<platform::com::ComPtr<platform::com::IUnknown>> m_objects;
    std::string m_zipText;
    int32_t m_checks[3] = {0, 0, 0};
    bool m_dirty = false;
    MatrixPageView* m_view = nullptr;
};

// Makes the page's window (set by the window library; without one Activate fails).
using MatrixPageWindowFactory = std::unique_ptr<MatrixPageView> (*)(wxWindow* parent, const platform::com::PageRect& rect,
                                                                    CMatrixPropPagePresenter& presenter);
void SetMatrixPageWindowFactory(MatrixPageWindowFactory factory);

class TolvaneMatrixPropPage2007 : public platform::com::ComObject<platform::com::IPropertyPage> {
public:
    TolvaneMatrixPropPage2007();
    ~TolvaneMatrixPropPage2007() override;

    HRESULT SetPageSite(platform::com::IPropertyPageSite* site) override;
    HRESULT Activate(wxWindow* parent, const platform::com::PageRect* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(platform::com::PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, platform::com::IUnknown** objects) override;
    HRESULT Show(UINT cmdShow) override;
    HRESULT Move(const platform::com::PageRect* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(const std::string& helpDir) override;
    HRESULT TranslateAccelerator(void* message) override;

    CMatrixPropPagePresenter& Presenter() { return m_presenter; }

private:
    platform::com::ComPtr<platform::com::IPropertyPageSite> m_site;
    CMatrixPropPagePresenter m_presenter;
    std::unique_ptr<MatrixPageView> m_window;
};

} // namespace areafactors
