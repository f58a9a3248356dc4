// The "Order From..." window and the installation of the order and print windows.
#pragma once

#include "costdesk/estimate/OrderFromDlg.h"
#include "costdesk/ui/DialogBasesWx.h"

class wxListBox;

class COrderFromWindow : public CContextHelpDialog {
public:
    COrderFromWindow(wxWindow* parent, COrderFromDlg& rules);
    bool OnInitDialog() override;

protected:
    void BuildLayout() override;

private:
    void Choose();

    COrderFromDlg& m_rules;
    wxListBox* m_vendors = nullptr;
};

class COrderFromDlgWx : public COrderFromDlg {
public:
    explicit COrderFromDlgWx(wxWindow* parent) : m_parent(parent) {}
    int DoModal() override;

private:
    wxWindow* m_parent;
};

// Order From and the estimate print dialog open over parent from now on.
void InstallWxOrderDialogs(wxWindow* parent);
