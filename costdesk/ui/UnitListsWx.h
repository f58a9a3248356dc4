// The data-grid combo on screen: a combo box whose drop-down lists the rows of a CSSDBCombo
// in its visible columns. Picking a row or typing sets the combo's text in the model.
#pragma once

#include "costdesk/model/UnitLists.h"

#include <wx/combo.h>
#include <wx/listctrl.h>

class CSSDBComboPopup : public wxListView, public wxComboPopup {
public:
    explicit CSSDBComboPopup(CSSDBCombo& model) : m_model(model) {}

    bool Create(wxWindow* parent) override;
    wxWindow* GetControl() override { return this; }
    void SetStringValue(const wxString& value) override;
    wxString GetStringValue() const override { return m_value; }
    // Columns and rows again from the model (visible columns only).
    void Reload();
    // Picks row index as a click would: the model's text becomes the row's first field.
    void PickRow(long index);

private:
    void OnClick(wxMouseEvent& event);

    CSSDBCombo& m_model;
    wxString m_value;
};

class CSSDBComboWx : public wxComboCtrl {
public:
    CSSDBComboWx(wxWindow* parent, wxWindowID id, CSSDBCombo& model);

    // Shows the model's rows and text (after the model was filled).
    void LoadFromModel();
    CSSDBComboPopup* GetListPopup() const { return m_popup; }

private:
    void OnText(wxCommandEvent& event);

    CSSDBCombo& m_model;
    CSSDBComboPopup* m_popup;
};
