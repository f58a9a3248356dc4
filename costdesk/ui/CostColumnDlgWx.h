// The cost column editor as a wx dialog; its rules are CCostColumnsDlg's.
#pragma once

#include "costdesk/ui/CostDialogs.h"

class wxWindow;

class CCostColumnsDlgWx : public CCostColumnsDlg {
public:
    CCostColumnsDlgWx(int resource, wxWindow* parent) : CCostColumnsDlg(resource), m_parent(parent) {}
    // Test hook: called once the dialog is shown, with the dialog window; it may end it.
    void (*onShown)(wxWindow* dialog) = nullptr;

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};

// Installs the wx column editor as the factory, with the parent window.
void InstallWxCostColumnsDialog(wxWindow* parent);

// Makes the cost lines' shared reference context a screen context (the display's metrics).
void InstallWxReferenceDC();
