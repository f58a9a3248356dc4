// The download options dialog (IDD 239) as rules: the four numbers it shows, which buttons it
// enables, the tooltip of each control and the choice each button makes. The run computes the
// numbers; the window (DownloadOptionsDlgWx.h) only shows them.
#pragma once

#include <cstdint>
#include <string>

constexpr int IDD_DOWNLOAD_OPTIONS = 239;
constexpr int IDC_OPTIONS_ALL = 1026;
constexpr int IDC_OPTIONS_CRITICAL = 1027;
constexpr int IDC_OPTIONS_CANCEL = 2;
constexpr int IDC_OPTIONS_ALL_SIZE = 1024;
constexpr int IDC_OPTIONS_CRITICAL_SIZE = 1025;
constexpr int IDC_OPTIONS_ALL_TIME = 1028;
constexpr int IDC_OPTIONS_CRITICAL_TIME = 1029;

class DownloadOptionsDlg {
public:
    enum Choice : int32_t { AllComponents = 0, CriticalOnly = 1, Cancel = 2 };
    static constexpr const char* kCaption = "Download Options";

    DownloadOptionsDlg(uint32_t allKilobytes, uint32_t allMinutes, uint32_t criticalKilobytes,
                       uint32_t criticalMinutes);

    // Opening: the choice is Cancel until a button is pressed.
    void OnInitDialog() { m_choice = Cancel; }
    // The text of one of the four number fields ("%d"); empty for other ids.
    std::string FieldText(int controlId) const;
    // Only all components can be fetched when both choices are the same size.
    bool IsCriticalEnabled() const { return m_allKilobytes != m_criticalKilobytes; }
    // The tooltip of a control, at most 79 characters; empty for a control without a string.
    std::string ToolTipText(int controlId) const;

    void OnAll() { m_choice = AllComponents; }
    void OnCritical() { m_choice = CriticalOnly; }
    // Cancel, the close box and Escape.
    void OnCancel() { m_choice = Cancel; }
    Choice GetChoice() const { return m_choice; }

private:
    uint32_t m_allKilobytes;
    uint32_t m_allMinutes;
    uint32_t m_criticalKilobytes;
    uint32_t m_criticalMinutes;
    Choice m_choice = Cancel;
};
