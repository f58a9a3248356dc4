// The estimate's dialogs as their callers see them: the values they are given and take back,
// and whether the user pressed OK, with every rule (ranges, rounding, defaults, what OK stores)
// in the classes here so that tests drive them without a display. The windows are subclasses in
// costdesk_estimate_wx that the program installs through the factories; tests install scripted
// ones. Without a factory a dialog counts as cancelled (Create... gives null).
//
// Number fields are exchanged as the framework exchanged doubles: a blank field reads as 0, the
// text must be a whole number, and a range check refuses values outside it with "Please enter a
// number between %s and %s."; a refused field keeps the focus and the dialog stays open.
#pragma once

#include "costdesk/estimate/EstimateRecords.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// ---- dialog templates and control ids (the windows use control ids as window ids) ----

constexpr int IDD_PERCENT = 115;
constexpr int IDD_MARKUP = 117;
constexpr int IDD_TAX_RATES = 135;
constexpr int IDD_PAGE_CHOICE = 132;
constexpr int IDD_WAIT = 154;
constexpr int IDD_COST_LINE_CHOICE = 156;
constexpr int IDD_SUBTOTAL = 116;
constexpr int IDD_REMIND_INTERVAL = 188;
constexpr int IDD_ONLINE_CONNECTION = 204;
constexpr int IDD_TEXT_LINE = 1036;
constexpr int IDD_PROP_LOCATION = 223;
constexpr int IDD_PROP_MARKUP = 251;
constexpr int IDD_PROP_TAX = 252;
constexpr int IDD_PROP_COLUMN_ADJUSTMENTS = 253;
constexpr int IDD_PROP_AUTHOR = 254;

constexpr int IDC_PERCENT_EQUIPMENT = 364;
constexpr int IDC_PERCENT_LABOR = 366;
constexpr int IDC_PERCENT_HOURS = 367;
constexpr int IDC_PERCENT_MATERIAL = 368;
constexpr int IDC_PERCENT_TOTAL_ONLY = 365;
constexpr int IDC_DISPLAY_ADJUSTMENTS = 164;
constexpr int IDC_SHOW_TOTALS_ONLY = 265;
constexpr int IDC_LABOR_NOTE = 131;
constexpr int IDC_PAGE_PERCENT_EQUIPMENT = 1075;
constexpr int IDC_PAGE_PERCENT_LABOR = 1074;
constexpr int IDC_PAGE_PERCENT_HOURS = 1072;
constexpr int IDC_PAGE_PERCENT_MATERIAL = 1073;
constexpr int IDC_PAGE_PERCENT_TOTAL_ONLY = 1076;

constexpr int IDC_OVERHEAD = 135;
constexpr int IDC_PROFIT = 134;
constexpr int IDC_CONTINGENCY = 136;
constexpr int IDC_CONTINGENCY_DESCRIPTION = 308;
constexpr int IDC_CONTINGENCY_AMOUNT = 310;
constexpr int IDC_CONTINGENCY_PERCENT = 309;

constexpr int IDC_TAX_MATERIALS = 1071;
constexpr int IDC_TAX_LABOR = 1070;
constexpr int IDC_TAX_EQUIPMENT = 1067;
constexpr int IDC_TAX_TOTAL_ONLY = 1069;
constexpr int IDC_TAX_CONTRACT = 1068;

constexpr int IDC_COST_LINE_KIND_FIRST = 1138; // five radios, 1138 to 1142
constexpr int IDC_SUBTOTAL_DESCRIPTION = 307;
constexpr int IDC_SUBTOTAL_LIST_FIRST = 1023; // three radios, 1023 to 1025
constexpr int IDC_TEXT_LINE = 1100;

constexpr int IDC_REMIND_LABEL = 1007;
constexpr int IDC_REMIND_MESSAGE = 1049;
constexpr int IDC_REMIND_INTERVAL = 1082;
constexpr int IDC_WAIT_TEXT = 370;
constexpr int IDC_WAIT_PROGRESS = 369;
constexpr int IDC_WAIT_CANCEL = 1052;
constexpr int IDC_ALWAYS_CONNECT = 1053;
constexpr int IDC_PAGE_CHOICE_TEXT = 153;
constexpr int IDC_PAGE_CHOICE_FIRST = 1033; // six buttons, 1033 to 1038

constexpr int IDC_LOCATION_ZIP = 296;

// ---- number fields ----

struct DoubleRange {
    double min;
    double max;
};

// Reads a number field's text into value; false with the message to show when it is not a
// number or, with a range, lies outside it. value is unchanged on failure.
bool ReadDoubleField(const std::string& text, const DoubleRange* range, double& value, std::string& message);
// A number as its field shows it (up to 15 significant digits, no exponent for field-sized values).
std::string FormatDoubleField(double value);

// A refused control: its id and the message to show.
struct FieldFailure {
    int control = 0;
    std::string message;
};

// ---- "Revise an Estimate Column by a Percentage" and the column adjustments page ----

// The five column percents (equipment, labor, hours, material, total-only) and the two view
// options, with the rules the dialog and the property page share.
class CColumnPercentFields {
public:
    static constexpr DoubleRange Range = {-100.0, 32000.0};
    double percents[5] = {0, 0, 0, 0, 0};
    bool showAdjusted = false;
    bool showTotalsOnly = false;

    // What the controls hold: the five texts in percent order and the two boxes.
    struct Controls {
        std::array<std::string, 5> texts;
        bool showAdjusted = false;
        bool showTotalsOnly = false;
    };
    Controls ShowControls() const;
    // Takes every control, or nothing when one is refused (failure.control is the index 0-4).
    bool ReadControls(const Controls& controls, FieldFailure& failure);
    void RoundPercent(int index);
    void RoundAll();
    // The note that different labor rates result: shown exactly when the labor cost and labor
    // hours percents differ.
    bool IsLaborNoteShown() const { return percents[1] != percents[2]; }
    bool AnyPercent() const;
    // The property page's display rule: the box simply follows whether any percent is not 0.
    void FollowPercents() { showAdjusted = AnyPercent(); }
    // The record's percents into the fields, and the fields (rounded) into the record.
    void LoadRecord(CColumnAdjustments& record);
    void StoreRecord(CColumnAdjustments& record);
};

class CPercentDialog : public CColumnPercentFields {
public:
    virtual ~CPercentDialog() = default;
    // 0 right after the display box was set by the display rule, so that the user's next click
    // on it is undone once.
    int clickAccepted = 1;

    // The box follows whether any percent is not 0.
    void ApplyDisplayRule();
    // A click on the display box: true when the controls must be shown from the fields again
    // (which undoes the click).
    bool OnDisplayClicked();

    // 1 for OK.
    virtual int DoModal() = 0;
};

// ---- "Set Markup Amounts" ----

class CMarkupDialog {
public:
    static constexpr DoubleRange PercentRange = {0.0, 999.99};
    static constexpr int PercentTypingLimit = 6;
    virtual ~CMarkupDialog() = default;
    // The working copy of the estimate's record; OK copies the fields into it.
    CEstimateMarkups markups;

    double overhead = 0;
    double profit = 0;
    double contingency = 0;
    std::string description;
    int kind = 0; // 0 fixed amount ("$"), 1 percent ("%")

    // Fields from the record; an empty description shows "Contingency".
    void OnInitDialog();
    struct Controls {
        std::string overhead, profit, contingency, description;
        int kind = 0;
    };
    Controls ShowControls() const;
    // Takes every control, or nothing when one is refused (failure.control is its control id).
    bool ReadControls(const Controls& controls, FieldFailure& failure);
    // OK after a successful read: the record takes the fields.
    void OnOk();

    // 1 for OK.
    virtual int DoModal() = 0;
};

// ---- "Enter Tax Rates" ----

// Percents in the order materials, labor, equipment, subcontract (total-only), contract.
class CRatesDialog {
public:
    static constexpr DoubleRange Range = {0.0, 100.0};
    static constexpr int ControlIds[5] = {IDC_TAX_MATERIALS, IDC_TAX_LABOR, IDC_TAX_EQUIPMENT, IDC_TAX_TOTAL_ONLY,
                                          IDC_TAX_CONTRACT};
    virtual ~CRatesDialog() = default;
    double rates[5] = {0, 0, 0, 0, 0};
    // Replaces the window title when not empty (the default rates of new estimates).
    std::string caption;
    // Set by Cancel, so that the field being left is not checked on the way out.
    bool cancelling = false;

    std::array<std::string, 5> ShowControls() const;
    // Takes every rate, or nothing when one is refused (failure.control is its control id).
    bool ReadControls(const std::array<std::string, 5>& texts, FieldFailure& failure);
    // Leaving a field: whether to read (and so range-check) the controls now.
    bool ChecksOnLeavingField() const { return !cancelling; }
    void OnCancel() { cancelling = true; }

    // 1 for OK.
    virtual int DoModal() = 0;
};

// The caption of the default rates of new estimates.
constexpr unsigned IDS_DEFAULT_TAX_RATES_CAPTION = 164;
// Runs the tax-rate dialog on the default rates (materials, labor, equipment, subcontract,
// contract) under that caption; they change only on OK, which gives true.
bool EditDefaultTaxRates(double rates[5]);

// ---- "Select Type of Cost Line" ----

class CChoiceDialog {
public:
    virtual ~CChoiceDialog() = default;
    // The chosen line kind (paragraph type code).
    int kind = 14;
    // The type code a radio gives; 0 for another control.
    static int KindOfRadio(int radioId);
    void OnRadio(int radioId);
    // Starts on the first kind, then runs the window. 1 for OK; Cancel means no line.
    int DoModal();

protected:
    virtual int RunModal() = 0;
};

// ---- "Edit TNOEDIT text line" ----

// Shows tabs as "\t" and backslashes as "\\" so that both come back as they were.
std::string EscapeTextLine(const std::string& text);
// The inverse: "\t" gives a tab, "\\" a backslash; any other backslash stays as typed.
std::string UnescapeTextLine(const std::string& shown);

class CTextLineDialog {
public:
    virtual ~CTextLineDialog() = default;
    // The paragraph's text with real tabs.
    std::string text;
    // The edit's text while the window runs.
    std::string shown;

    // shown from text, the window, then on OK text from shown. 1 for OK.
    int DoModal();

protected:
    virtual int RunModal() = 0;
};

// ---- "Update data files" ----

struct ReminderInterval {
    int32_t days;
    const char* text;
};
constexpr int kReminderIntervalCount = 14;
const ReminderInterval& GetReminderInterval(int row);

class CRemindIntervalDialog {
public:
    virtual ~CRemindIntervalDialog() = default;
    std::string message;
    // The chosen row of the interval list; -1 for none.
    int chosenRow = 1;
    // Replace the captions when not empty.
    std::string yesCaption, noCaption, labelCaption, windowCaption;

    // The captions shown: the override, else the template's.
    std::string GetYesCaption() const;
    std::string GetNoCaption() const;
    std::string GetLabelCaption() const;
    std::string GetWindowCaption() const;
    // The chosen row's day count, -1 when no row is chosen.
    int GetDays() const;

    // 1 for Yes, 2 for No; the row chosen in the list is kept either way.
    int DoModal() { return RunModal() == 1 ? 1 : 2; }

protected:
    virtual int RunModal() = 0;
};

// ---- "Online Connection" ----

class COnlineConnectionDlg {
public:
    virtual ~COnlineConnectionDlg() = default;
    // "Always connect without asking."
    int alwaysConnect = 0;
    // 1 for Yes.
    int DoModal() { return RunModal() == 1 ? 1 : 2; }

protected:
    virtual int RunModal() = 0;
};

// ---- "Choose One Page:" ----

class CPageChoiceDialog {
public:
    virtual ~CPageChoiceDialog() = default;
    // What the page is chosen for, and the six buttons' page texts.
    std::string subject;
    std::string pages[6];
    int page = 0;

    // "Select desired page for <subject>."
    std::string GetPrompt() const;
    // A button: page = the leading decimal digits of its text (0 when none).
    void Press(const std::string& buttonText);
    // 1 for OK (a page pressed).
    int DoModal() { return RunModal() == 1 ? 1 : 2; }

protected:
    virtual int RunModal() = 0;
};

// The leading decimal number of a text as the C library's atoi reads it, independent of the
// locale: blanks, an optional sign, digits; 0 when there are none, clamped to the int range.
int LeadingInteger(const std::string& text);

// ---- the estimate property pages ----

// The markup page: overhead and profit percents into the record, or nothing when one is refused
// (failure.control is its control id).
constexpr DoubleRange kMarkupPageRange = {0.0, 10000.0};
bool ReadMarkupPage(const std::string& overhead, const std::string& profit, CEstimateMarkups& record,
                    FieldFailure& failure);
// The ZIP code the location page shows when it opens.
constexpr const char* kLocationPageZip = "00000";

// ---- the Subtotal dialog's remembered list (profile "Estimate Options", "SubTotalCategories") ----

int ReadSubtotalCategories();
void WriteSubtotalCategories(int list);

// ---- factories ----

template <class Dialog>
using EstimateDialogFactory = std::function<std::unique_ptr<Dialog>()>;
// Installs the factory of one dialog class; returns the previous one.
template <class Dialog>
EstimateDialogFactory<Dialog> SetEstimateDialogFactory(EstimateDialogFactory<Dialog> factory);
// A dialog from its factory; null when none is installed.
template <class Dialog>
std::unique_ptr<Dialog> CreateEstimateDialog();

using MarkupDialogFactory = EstimateDialogFactory<CMarkupDialog>;
using RatesDialogFactory = EstimateDialogFactory<CRatesDialog>;
using PercentDialogFactory = EstimateDialogFactory<CPercentDialog>;
MarkupDialogFactory SetMarkupDialogFactory(MarkupDialogFactory factory);
RatesDialogFactory SetRatesDialogFactory(RatesDialogFactory factory);
PercentDialogFactory SetPercentDialogFactory(PercentDialogFactory factory);
std::unique_ptr<CMarkupDialog> CreateMarkupDialog();
std::unique_ptr<CRatesDialog> CreateRatesDialog();
std::unique_ptr<CPercentDialog> CreatePercentDialog();
