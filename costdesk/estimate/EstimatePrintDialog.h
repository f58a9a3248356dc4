// The print dialog of estimates and paragraph views: the page range and a Format list with
// "Estimate Only" (the program's own printing) and the formats of report add-ins, which print
// the estimate themselves. These are the dialog's rules; EstimatePrintDialogWx.h shows them.
//
// "Estimate Only" is the default whatever sorts first. OK on it hands the page range to the
// estimate's print path; OK on an add-in format prints through the add-in and ends the dialog
// with 0, so the caller prints nothing itself. Add-in failures are reported (273, 275), never
// raised, and a format whose add-in is not running says so instead of printing nothing.
#pragma once

#include "costdesk/estimate/PrintFormatList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDocument;
class CEstimateDoc;

class CEstimatePrintDialog {
public:
    static constexpr int IDD = 1547;
    static constexpr int IDC_DOUBLE_SPACE = 388;
    static constexpr int IDC_SETTINGS = 389;
    static constexpr int IDC_FORMAT = 390;
    static constexpr unsigned IDS_SETTINGS_FAILED = 273;
    static constexpr unsigned IDS_PRINT_FAILED = 275;
    // Print dialog flags the views pass.
    static constexpr uint32_t PD_NOSELECTION = 0x4;
    static constexpr uint32_t PD_HIDEPRINTTOFILE = 0x100000;
    static constexpr uint32_t PD_USEDEVMODECOPIES = 0x40000;

    // The estimate's print path for "Estimate Only": the page range chosen.
    using PrintEstimate = std::function<void(int fromPage, int toPage)>;

    CEstimatePrintDialog(bool printSetupOnly, uint32_t flags);
    virtual ~CEstimatePrintDialog() = default;

    // Kept only when it is an estimate.
    void SetDocument(CDocument* document);
    CEstimateDoc* GetDocument() const { return m_document; }
    void SetPrintEstimate(PrintEstimate print) { m_printEstimate = std::move(print); }

    // The page range: never below 1.
    int minPage = 1, maxPage = 1, fromPage = 1, toPage = 1;
    uint32_t flags = 0;
    bool printSetupOnly = false;

    struct Item {
        std::string text;
        int data; // position in the format list
    };
    // Takes the document's formats (the built-in entry and those of the running report
    // add-ins), lists them by name and selects "Estimate Only".
    void OnInitDialog();
    const std::vector<Item>& GetItems() const { return m_items; }
    const PrintFormatList& GetFormats() const { return m_formats; }
    int GetSelection() const { return m_selection; }
    void Select(int item);
    bool IsSettingsEnabled() const { return m_settingsEnabled; }

    // The Settings button.
    void OnSettings();
    // OK: IDOK after the estimate printed through its own path, 0 after an add-in format.
    int OnOK();

    // Where the job goes, as the dialog shows it: the printer's name, or empty when there is none
    // to print on (the user picks a printer, or a file, after OK; printersInstalled false: the
    // computer has no printer, so a file).
    std::string printer;
    bool printersInstalled = true;
    // The dialog's printer line: "Printer: " and the name, or what OK does without one.
    std::string PrinterText() const;

    // The printer add-ins print on.
    virtual std::string GetDeviceName() const { return printer; }
    // Runs the window; the code OK or Cancel ended it with.
    virtual int DoModal() = 0;

private:
    // Settings (print false) or printing (true) through the selected format's add-in.
    void RunAddIn(const PrintFormat& format, bool print);

    CEstimateDoc* m_document = nullptr;
    PrintFormatList m_formats;
    std::vector<Item> m_items;
    int m_selection = -1;
    bool m_settingsEnabled = false;
    PrintEstimate m_printEstimate;
};

using EstimatePrintDialogFactory = std::function<std::unique_ptr<CEstimatePrintDialog>(bool printSetupOnly, uint32_t flags)>;
// Installs the window; returns the previous factory.
EstimatePrintDialogFactory SetEstimatePrintDialogFactory(EstimatePrintDialogFactory factory);
// The installed window, or null.
std::unique_ptr<CEstimatePrintDialog> CreateEstimatePrintDialog(bool printSetupOnly, uint32_t flags);
