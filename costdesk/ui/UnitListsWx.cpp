/*
 * Shows a combo model as a drop-down list and writes the user's choice back to it. A click goes
 * through PickRow into the model's text and then closes the popup; typed text gets there through
 * OnText. Nothing here listens to the model, so LoadFromModel must be called after it changes, and
 * the model must outlive both windows.
 */
#include "costdesk/ui/UnitListsWx.h"

#include "costdesk/ui/GraphicsWx.h"

bool CSSDBComboPopup::Create(wxWindow* parent)
{
    if (!wxListView::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_NONE))
        return false;
    Bind(wxEVT_LEFT_UP, &CSSDBComboPopup::OnClick, this);
    Reload();
    return true;
}

void CSSDBComboPopup::Reload()
{
    ClearAll();
    std::vector<int> visible;
    for (int c = 0; c < m_model.GetCols(); ++c) {
        const auto& column = m_model.GetColumn(c);
        if (!column.visible) continue;
        AppendColumn(AnsiToWx(column.caption), wxLIST_FORMAT_LEFT, FromDIP(column.width * 2));
        visible.push_back(c);
    }
    for (size_t r = 0; r < m_model.GetRowCount(); ++r) {
        const auto& row = m_model.GetRow(r);
        long item = InsertItem(static_cast<long>(r), visible.empty() || row.empty() ? wxString() : AnsiToWx(row[0]));
        for (size_t k = 1; k < visible.size(); ++k) {
            // List columns are numbered without the hidden ones: with model columns 0 and 2
            // visible, list column 1 shows field 2. A row too short for the field gets a blank
            // cell.
            size_t field = static_cast<size_t>(visible[k]);
            SetItem(item, static_cast<long>(k), field < row.size() ? AnsiToWx(row[field]) : wxString());
        }
    }
}

void CSSDBComboPopup::SetStringValue(const wxString& value)
{
    m_value = value;
    for (long i = 0; i < GetItemCount(); ++i) {
        // The false makes the comparison ignore case. Without a match the earlier selection stays.
        if (GetItemText(i).IsSameAs(value, false)) {
            Select(i);
            Focus(i);
            return;
        }
    }
}

void CSSDBComboPopup::PickRow(long index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_model.GetRowCount()) return;
    const auto& row = m_model.GetRow(static_cast<size_t>(index));
    std::string text = row.empty() ? std::string() : row[0];
    m_model.SetText(text);
    m_value = AnsiToWx(text);
}

void CSSDBComboPopup::OnClick(wxMouseEvent& event)
{
    int flags = 0;
    long index = HitTest(event.GetPosition(), flags);
    if (index != wxNOT_FOUND) {
        // The row must be picked before the popup closes, because the combo control fetches
        // GetStringValue while dismissing.
        PickRow(index);
        Dismiss();
    }
    event.Skip();
}

CSSDBComboWx::CSSDBComboWx(wxWindow* parent, wxWindowID id, CSSDBCombo& model)
    : wxComboCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                  model.GetStyle() == CSSDBCombo::DropDownList ? wxCB_READONLY : 0),
      m_model(model), m_popup(new CSSDBComboPopup(model))
{
    SetPopupControl(m_popup);
    Bind(wxEVT_TEXT, &CSSDBComboWx::OnText, this);
}

void CSSDBComboWx::LoadFromModel()
{
    m_popup->Reload();
    // ChangeValue sends no text event, so loading does not run OnText and write the text back into
    // the model.
    ChangeValue(AnsiToWx(m_model.GetText()));
}

void CSSDBComboWx::OnText(wxCommandEvent& event)
{
    m_model.SetText(WxToAnsi(GetValue()));
    event.Skip();
}
