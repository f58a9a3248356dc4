// The Component Versions dialog: the found files sorted by name, and Email Support, which mails
// the report (in probe order) as an HTML file.
#pragma once

#include "costdesk/app/ComponentVersions.h"
#include "costdesk/ui/DialogBasesWx.h"

class wxListCtrl;

class CComponentVersionsDlg : public CContextHelpDialog {
public:
    enum { kTemplate = 387, kList = 399, kEmailSupport = 400 };

    CComponentVersionsDlg(wxWindow* parent, std::string programFolder);

    bool OnInitDialog() override;
    void FillComponentList();
    void OnSize(int cx, int cy);
    void OnEmailSupport();

    const std::string& GetReport() const { return m_report; }
    wxListCtrl* GetList() const { return m_list; }

protected:
    void BuildLayout() override;
    long GetDialogStyle() const override { return wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER; }

private:
    std::string m_programFolder;
    wxListCtrl* m_list = nullptr;
    about::Rect m_client;
    about::ComponentLayout m_initial;
    std::string m_report;
};
