/*
 * Builds the wxWidgets panel for the matrix property page and connects it to the presenter. User
 * events go to the presenter, which answers through the MatrixPageView setters; the panel itself
 * makes no decisions about ZIP codes or factors. UseWxMatrixPageWindow must run before a page is
 * activated, since that is how the page learns to create this window. Text is converted between
 * wxString and Windows-1252 bytes at this border.
 */
#include "plugins/areafactors/MatrixPropPageWx.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/strconv.h>
#include <wx/textctrl.h>

namespace areafactors {

namespace {

wxString Wx(const std::string& text) { return wxString(text.c_str(), wxCSConv(wxFONTENCODING_CP1252)); }

std::string Ansi(const wxString& text)
{
    const wxCharBuffer bytes = text.mb_str(wxCSConv(wxFONTENCODING_CP1252));
    // The conversion yields a null buffer when it fails, and constructing a std::string from null
    // is undefined, so such text becomes an empty string.
    return bytes.data() ? std::string(bytes.data()) : std::string();
}

std::unique_ptr<MatrixPageView> MakeWxPage(wxWindow* parent, const platform::com::PageRect& rect,
                                           CMatrixPropPagePresenter& presenter)
{
    return std::make_unique<MatrixPropPageWx>(parent, rect, presenter);
}

} // namespace

// Affects later activations; a window that is already open stays as it is.
void UseWxMatrixPageWindow() { SetMatrixPageWindowFactory(&MakeWxPage); }

MatrixPropPageWx::MatrixPropPageWx(wxWindow* parent, const platform::com::PageRect& rect,
                                   CMatrixPropPagePresenter& presenter)
    : wxPanel(parent, wxID_ANY, wxPoint(rect.left, rect.top), wxSize(rect.right - rect.left, rect.bottom - rect.top)),
      m_presenter(presenter)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, "Select Area for Price Adjustments."), 0, wxALL, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "&Zip Code"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_zip = new wxTextCtrl(this, IDC_ZIP_EDIT);
    // Matches the five characters that ShowZipInfo looks up.
    m_zip->SetMaxLength(5);
    row->Add(m_zip, 0, wxRIGHT, 8);
    // This label and the "+ 3 %" texts below are starting texts; InitDialog has the presenter
    // replace them through ShowZipInfo.
    m_place = new wxStaticText(this, IDC_ZIP_PLACE, "City, State");
    row->Add(m_place, 1, wxALIGN_CENTER_VERTICAL);
    column->Add(row, 0, wxEXPAND | wxALL, 4);
    column->Add(new wxStaticText(this, wxID_ANY, "Select Price Categories to modify:"), 0, wxALL, 4);
    m_material = new wxCheckBox(this, IDC_MATERIAL, "&Material ( + 3 % )");
    m_labor = new wxCheckBox(this, IDC_LABOR, "&Labor ( + 3 % )");
    m_equipment = new wxCheckBox(this, IDC_EQUIPMENT, "&Equipment  ( + 3 % )");
    for (wxCheckBox* box : {m_material, m_labor, m_equipment}) column->Add(box, 0, wxLEFT | wxRIGHT | wxBOTTOM, 4);
    SetSizer(column);
    Layout();

    // SetZipText uses ChangeValue, so only the user's typing marks the page dirty.
    m_zip->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m_presenter.OnZipChanged(); });
    // Leaving the field triggers the ZIP lookup, so it does not run at each keystroke. Skip passes
    // the event on, because the native text control needs it to finish its own focus handling.
    m_zip->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        m_presenter.OnZipLeft();
        event.Skip();
    });
    // Ties each box to its presenter category, so one handler serves all three and the order of
    // the boxes on screen does not matter.
    const std::pair<wxCheckBox*, CMatrixPropPagePresenter::Category> boxes[] = {
        {m_material, CMatrixPropPagePresenter::Material},
        {m_labor, CMatrixPropPagePresenter::Labor},
        {m_equipment, CMatrixPropPagePresenter::Equipment}};
    for (const auto& entry : boxes) {
        // The handler outlives this loop, so it captures copies of the pointer and category
        // instead of a reference to entry.
        wxCheckBox* box = entry.first;
        const CMatrixPropPagePresenter::Category category = entry.second;
        box->Bind(wxEVT_CHECKBOX, [this, box, category](wxCommandEvent&) { m_presenter.OnCheck(category, box->GetValue()); });
    }
    // Neither help handler calls Skip, so the event ends here and no parent window opens its own
    // help as well.
    Bind(wxEVT_HELP, [this](wxHelpEvent&) { m_presenter.ShowHelp(); });
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { m_presenter.ShowHelp(); });
}

// The raw control pointers need no delete, as wxWidgets destroys child windows with their parent.
MatrixPropPageWx::~MatrixPropPageWx() = default;

std::string MatrixPropPageWx::ZipText() const { return Ansi(m_zip->GetValue()); }
void MatrixPropPageWx::SetZipText(const std::string& text) { m_zip->ChangeValue(Wx(text)); }
void MatrixPropPageWx::SetPlace(const std::string& text) { m_place->SetLabel(Wx(text)); }

void MatrixPropPageWx::SetCheckLabels(const std::string& material, const std::string& labor, const std::string& equipment)
{
    m_material->SetLabel(Wx(material));
    m_labor->SetLabel(Wx(labor));
    m_equipment->SetLabel(Wx(equipment));
    // Labels with percentages differ in width from the plain ones, so the sizer must place the
    // boxes anew.
    Layout();
}

void MatrixPropPageWx::SetChecks(bool material, bool labor, bool equipment)
{
    m_material->SetValue(material);
    m_labor->SetValue(labor);
    m_equipment->SetValue(equipment);
}

void MatrixPropPageWx::MovePage(const platform::com::PageRect& rect)
{
    // PageRect holds edges while SetSize wants width and height: left 10 and right 340 give a
    // width of 330, top 20 and bottom 180 a height of 160.
    SetSize(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Answers null for ids other than the three check boxes, including IDC_ZIP_EDIT, so callers must
// test the result.
wxCheckBox* MatrixPropPageWx::Check(int id) const
{
    return id == IDC_MATERIAL ? m_material : id == IDC_LABOR ? m_labor : id == IDC_EQUIPMENT ? m_equipment : nullptr;
}

} // namespace areafactors
