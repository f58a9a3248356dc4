// The estimate print dialog's window. GTK's own print dialog takes no extra controls, so this is
// a dialog of ours: the printer, the page range and the Format group.
#pragma once

#include "costdesk/estimate/EstimatePrintDialog.h"
#include "costdesk/ui/DialogBasesWx.h"

class wxButton;
class wxComboBox;
class wxSpinCtrl;

class CEstimatePrintWindow : public CContextHelpDialog {
public:
    // The line that names the printer.
    static constexpr int IDC_PRINTER_NAME = 1139;
    CEstimatePrintWindow(wxWindow* parent, CEstimatePrintDialog& rules);
    bool OnInitDialog() override;

protected:
    void BuildLayout() override;

private:
    void OnFormatChosen();
    void OnOK();

    CEstimatePrintDialog& m_rules;
    wxComboBox* m_formats = nullptr;
    wxButton* m_settings = nullptr;
    wxSpinCtrl* m_from = nullptr;
    wxSpinCtrl* m_to = nullptr;
};

class CEstimatePrintDialogWx : public CEstimatePrintDialog {
public:
    CEstimatePrintDialogWx(wxWindow* parent, bool printSetupOnly, uint32_t flags)
        : CEstimatePrintDialog(printSetupOnly, flags), m_parent(parent)
    {
    }
    // IDOK after the estimate printed through its own path; 0 after an add-in format or Cancel.
    int DoModal() override;

private:
    wxWindow* m_parent;
};
