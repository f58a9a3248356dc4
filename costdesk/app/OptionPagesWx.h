// The windows of the option pages General Settings, File Locations and Price Updates. Each shows
// the fields of its rules (OptionPages.h): the block the Options command reads and writes is
// `rules.block`, taken from the controls when the sheet ends with OK.
#pragma once

#include "costdesk/app/OptionPages.h"
#include "costdesk/ui/DialogBasesWx.h"

class wxCheckBox;
class wxDatePickerCtrl;
class wxSpinButton;
class wxSpinEvent;
class wxStaticText;
class wxTextCtrl;

class CGeneralSettingsPropPage : public CPvkPropertyPage {
public:
    CGeneralSettingsPropPage();

    GeneralSettingsRules rules;

    bool OnInitDialog() override;
    bool OnApply() override;
    void ReloadFromSettings() override;

protected:
    void BuildLayout() override;

private:
    void ControlsFromFields();
    void FieldsFromControls();
    void ShowAutoSave(bool on);
    void OnAutoSave(wxCommandEvent& event);
    void OnSpin(wxSpinEvent& event);
    void OnUseCurrent(wxCommandEvent& event);
    void OnSelect(wxCommandEvent& event);

    wxCheckBox* m_doubleSpace = nullptr;
    wxCheckBox* m_showUnits = nullptr;
    wxCheckBox* m_costbookWages = nullptr;
    wxTextCtrl* m_defaultCostBook = nullptr;
    wxCheckBox* m_splitToTop = nullptr;
    wxCheckBox* m_autoSave = nullptr;
    wxTextCtrl* m_interval = nullptr;
    wxSpinButton* m_spin = nullptr;
};

class CFileLocationPropPage : public CPvkPropertyPage {
public:
    CFileLocationPropPage();

    FileLocationRules rules;
    // The folder browser of the "..." buttons (a folder dialog); tests replace it.
    FileLocationRules::FolderBrowser browseForFolder;

    bool OnInitDialog() override;
    bool OnApply() override;
    void ReloadFromSettings() override;

protected:
    void BuildLayout() override;

private:
    void ControlsFromFields();
    void FieldsFromControls();
    void OnBrowse(wxCommandEvent& event);

    wxTextCtrl* m_estimates = nullptr;
    wxTextCtrl* m_costbooks = nullptr;
    wxTextCtrl* m_userBooks = nullptr;
};

class CPriceUpdatesPropPage : public CPvkPropertyPage {
public:
    CPriceUpdatesPropPage();

    PriceUpdatesRules rules;

    bool OnInitDialog() override;
    bool OnApply() override;
    void ReloadFromSettings() override;

protected:
    void BuildLayout() override;

private:
    void ControlsFromFields();
    // False (with a message) when the days are not a whole number.
    bool FieldsFromControls();
    void OnClearLastDate(wxCommandEvent& event);

    wxTextCtrl* m_days = nullptr;
    wxStaticText* m_lastDate = nullptr;
    wxDatePickerCtrl* m_nextDate = nullptr;
};
