// The window of the area-factor property page: a wx panel that shows what
// CMatrixPropPagePresenter decides.
#pragma once

#include "plugins/areafactors/MatrixPropPage.h"

#include <wx/panel.h>

class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

namespace areafactors {

class MatrixPropPageWx : public wxPanel, public MatrixPageView {
public:
    MatrixPropPageWx(wxWindow* parent, const platform::com::PageRect& rect, CMatrixPropPagePresenter& presenter);
    ~MatrixPropPageWx() override;

    std::string ZipText() const override;
    void SetZipText(const std::string& text) override;
    void SetPlace(const std::string& text) override;
    void SetCheckLabels(const std::string& material, const std::string& labor, const std::string& equipment) override;
    void SetChecks(bool material, bool labor, bool equipment) override;
    void ShowPage(bool show) override { wxPanel::Show(show); }
    void MovePage(const platform::com::PageRect& rect) override;

    wxTextCtrl* ZipEdit() const { return m_zip; }
    wxStaticText* PlaceLabel() const { return m_place; }
    wxCheckBox* Check(int id) const;

private:
    CMatrixPropPagePresenter& m_presenter;
    wxTextCtrl* m_zip = nullptr;
    wxStaticText* m_place = nullptr;
    wxCheckBox* m_material = nullptr;
    wxCheckBox* m_labor = nullptr;
    wxCheckBox* m_equipment = nullptr;
};

// Makes the page's windows wx panels (the server library does this at its start).
void UseWxMatrixPageWindow();

} // namespace areafactors
