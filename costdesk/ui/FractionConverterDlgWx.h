// The "Foot-Inch Fraction Converter" dialog: the decimal edit follows every change of the
// fraction edit.
#pragma once

#include "costdesk/ui/DialogBasesWx.h"

class wxTextCtrl;

class CFractionConverterDialog : public CContextHelpDialog {
public:
    explicit CFractionConverterDialog(wxWindow* parent);

protected:
    void BuildLayout() override;

private:
    void OnFractionChanged();

    wxTextCtrl* m_fraction = nullptr;
    wxTextCtrl* m_decimal = nullptr;
};
