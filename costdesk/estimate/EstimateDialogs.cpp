/*
 * Holds the toolkit-free half of the estimate's dialogs: turning field text into checked values
 * and back, and the commands that edit markup, tax rates and column percents. A command gets a
 * dialog from a per-type factory slot, copies the document's values in, runs it modally, and
 * copies them back only when the result is 1. Field readers parse into locals first, so a bad
 * entry leaves the held values as they were and reports which field failed and why. Without an
 * installed factory no dialog is made, and the commands return false with nothing changed.
 */
#include "costdesk/estimate/EstimateDialogs.h"

#include "costdesk/estimate/EstimateDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/Currency.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <utility>

// ---- number fields ----

namespace {

// A fixed ASCII list, so the answer does not depend on the locale, and negative char values are
// harmless, which isspace does not allow.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Limits pass through the same formatter as the fields, so a limit reads the way a user would see
// it in a field.
std::string RangeMessage(const DoubleRange& range)
{
    return "Please enter a number between " + FormatDoubleField(range.min) + " and " + FormatDoubleField(range.max) +
           ".";
}

} // namespace

// Parses the whole trimmed text as one number. On failure value keeps its old content and message
// is set; on success message is not touched. A null range means no limits.
bool ReadDoubleField(const std::string& text, const DoubleRange* range, double& value, std::string& message)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    // Blank text stays 0, and that 0 still has to pass the range check below, so a range starting
    // above 0 refuses an empty field.
    double read = 0.0;
    if (begin < end) {
        // from_chars accepts a minus but no leading plus, so one plus is skipped: "+5" reads as 5.
        // In "+-5" the plus is kept so that parsing fails, and a lone "+" fails as well.
        if (text[begin] == '+' && end - begin > 1 && text[begin + 1] != '-') ++begin;
        const char* first = text.data() + begin;
        const char* last = text.data() + end;
        const auto [stop, error] = std::from_chars(first, last, read, std::chars_format::general);
        // A stop before the end means trailing characters, as in "12abc". The isfinite test is
        // needed because from_chars also accepts "inf" and "nan".
        if (error != std::errc() || stop != last || !std::isfinite(read)) {
            message = "Please enter a number.";
            return false;
        }
    }
    // Both limits are inclusive.
    if (range && (read < range->min || read > range->max)) {
        message = RangeMessage(*range);
        return false;
    }
    value = read;
    return true;
}

std::string FormatDoubleField(double value)
{
    char buffer[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3. The output
    // has no terminating zero, so the string must be built from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

// ---- column percents ----

CColumnPercentFields::Controls CColumnPercentFields::ShowControls() const
{
    Controls controls;
    for (int i = 0; i < 5; ++i) controls.texts[i] = FormatDoubleField(percents[i]);
    controls.showAdjusted = showAdjusted;
    controls.showTotalsOnly = showTotalsOnly;
    return controls;
}

// All five texts are parsed before anything is stored, so a failure in the fourth does not leave
// the first three changed. failure.control is the index 0 to 4 here, not a control id.
bool CColumnPercentFields::ReadControls(const Controls& controls, FieldFailure& failure)
{
    double read[5];
    for (int i = 0; i < 5; ++i) {
        if (!ReadDoubleField(controls.texts[i], &Range, read[i], failure.message)) {
            failure.control = i;
            return false;
        }
    }
    std::copy(std::begin(read), std::end(read), percents);
    showAdjusted = controls.showAdjusted;
    showTotalsOnly = controls.showTotalsOnly;
    return true;
}

// An index outside 0 to 4 is ignored.
void CColumnPercentFields::RoundPercent(int index)
{
    if (index >= 0 && index < 5) percents[index] = RoundDecimal(percents[index], 2);
}

void CColumnPercentFields::RoundAll()
{
    for (int i = 0; i < 5; ++i) RoundPercent(i);
}

bool CColumnPercentFields::AnyPercent() const
{
    return std::any_of(std::begin(percents), std::end(percents), [](double p) { return p != 0.0; });
}

void CColumnPercentFields::LoadRecord(CColumnAdjustments& record)
{
    record.GetPercents(percents[0], percents[1], percents[2], percents[3], percents[4]);
}

// Rounding happens in the fields themselves, so after the call the held percents equal the
// two-decimal values in the record.
void CColumnPercentFields::StoreRecord(CColumnAdjustments& record)
{
    RoundAll();
    record.SetPercents(percents[0], percents[1], percents[2], percents[3], percents[4]);
}

// Makes showAdjusted follow whether some percent is nonzero. When that flips the setting,
// clickAccepted becomes 0, which makes OnDisplayClicked ask for the next click to be undone; when
// they already agree, clicks are accepted.
void CPercentDialog::ApplyDisplayRule()
{
    const bool any = AnyPercent();
    if (showAdjusted == any) {
        clickAccepted = 1;
    } else {
        showAdjusted = any;
        clickAccepted = 0;
    }
}

// Returns true when the caller should undo this click. The flag is reset on the way, so only one
// click is refused: after a flip by ApplyDisplayRule the first call gives true and the second
// false.
bool CPercentDialog::OnDisplayClicked()
{
    const bool undo = clickAccepted == 0;
    clickAccepted = 1;
    return undo;
}

// ---- markup ----

namespace {
// Stops at the first bad field. Overhead may already be written when profit fails, so callers pass
// locals and copy them only on success.
bool ReadOverheadAndProfit(const std::string& overheadText, const std::string& profitText, const DoubleRange& range,
                           double& overhead, double& profit, FieldFailure& failure)
{
    if (!ReadDoubleField(overheadText, &range, overhead, failure.message)) {
        failure.control = IDC_OVERHEAD;
        return false;
    }
    if (!ReadDoubleField(profitText, &range, profit, failure.message)) {
        failure.control = IDC_PROFIT;
        return false;
    }
    return true;
}
} // namespace

// Fills the editable fields from markups, which must be set before this runs. An empty description
// is replaced by "Contingency", and OnOk stores that text if it is left alone.
void CMarkupDialog::OnInitDialog()
{
    overhead = markups.m_overhead;
    profit = markups.m_profit;
    contingency = markups.m_contingency;
    description = markups.m_contingencyDescription.empty() ? "Contingency" : markups.m_contingencyDescription;
    kind = markups.m_contingencyIsPercent ? 1 : 0;
}

CMarkupDialog::Controls CMarkupDialog::ShowControls() const
{
    return {FormatDoubleField(overhead), FormatDoubleField(profit), FormatDoubleField(contingency), description, kind};
}

bool CMarkupDialog::ReadControls(const Controls& controls, FieldFailure& failure)
{
    double readOverhead = 0, readProfit = 0, readContingency = 0;
    if (!ReadOverheadAndProfit(controls.overhead, controls.profit, PercentRange, readOverhead, readProfit, failure))
        return false;
    // Contingency has no range, since it can be an amount as well as a percent.
    if (!ReadDoubleField(controls.contingency, nullptr, readContingency, failure.message)) {
        failure.control = IDC_CONTINGENCY;
        return false;
    }
    overhead = readOverhead;
    profit = readProfit;
    contingency = readContingency;
    description = controls.description;
    kind = controls.kind;
    return true;
}

// Moves the fields into markups, which EditMarkup reads once DoModal has returned 1. A kind other
// than 1 is stored as not a percent.
void CMarkupDialog::OnOk()
{
    markups.m_overhead = overhead;
    markups.m_profit = profit;
    markups.m_contingency = contingency;
    markups.m_contingencyDescription = description;
    markups.m_contingencyIsPercent = kind == 1 ? 1 : 0;
}

// Writes straight to the record, but both numbers or neither; the contingency members are not
// touched.
bool ReadMarkupPage(const std::string& overhead, const std::string& profit, CEstimateMarkups& record,
                    FieldFailure& failure)
{
    double readOverhead = 0, readProfit = 0;
    if (!ReadOverheadAndProfit(overhead, profit, kMarkupPageRange, readOverhead, readProfit, failure)) return false;
    record.m_overhead = readOverhead;
    record.m_profit = readProfit;
    return true;
}

// ---- tax rates ----

std::array<std::string, 5> CRatesDialog::ShowControls() const
{
    std::array<std::string, 5> texts;
    for (int i = 0; i < 5; ++i) texts[i] = FormatDoubleField(rates[i]);
    return texts;
}

// Same all-or-nothing reading as the column percents, but failure.control gets the control's id
// from ControlIds.
bool CRatesDialog::ReadControls(const std::array<std::string, 5>& texts, FieldFailure& failure)
{
    double read[5];
    for (int i = 0; i < 5; ++i) {
        if (!ReadDoubleField(texts[i], &Range, read[i], failure.message)) {
            failure.control = ControlIds[i];
            return false;
        }
    }
    std::copy(std::begin(read), std::end(read), rates);
    return true;
}

// The caller's array is both input and output. It is unchanged when false comes back, either
// because no dialog could be made or because it was not accepted.
bool EditDefaultTaxRates(double rates[5])
{
    std::unique_ptr<CRatesDialog> dialog = CreateRatesDialog();
    if (!dialog) return false;
    dialog->caption = DocumentServices().LoadString(IDS_DEFAULT_TAX_RATES_CAPTION);
    std::copy(rates, rates + 5, dialog->rates);
    if (dialog->DoModal() != 1) return false;
    std::copy(std::begin(dialog->rates), std::end(dialog->rates), rates);
    return true;
}

// ---- line kind ----

int CChoiceDialog::KindOfRadio(int radioId)
{
    // Indexed by distance from the first radio id, so the five ids must be consecutive and in this
    // order: first + 2 gives 6. Other ids give 0, which OnRadio takes as no choice.
    static const int kinds[5] = {14, 19, 6, 9, 15};
    const int index = radioId - IDC_COST_LINE_KIND_FIRST;
    return index >= 0 && index < 5 ? kinds[index] : 0;
}

void CChoiceDialog::OnRadio(int radioId)
{
    if (int k = KindOfRadio(radioId)) kind = k;
}

// Each run starts on the first radio's kind, 14, whatever was chosen before. Any result but 1 is
// returned as 2.
int CChoiceDialog::DoModal()
{
    kind = KindOfRadio(IDC_COST_LINE_KIND_FIRST);
    return RunModal() == 1 ? 1 : 2;
}

// ---- text line ----

std::string EscapeTextLine(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (c == '\t')
            shown += "\\t";
        else if (c == '\\')
            shown += "\\\\";
        else
            shown += c;
    }
    return shown;
}

// Reverses EscapeTextLine. Because that doubles backslashes, a real backslash followed by t
// survives the round trip and does not turn into a tab. A backslash at the end or before another
// character is kept as typed.
std::string UnescapeTextLine(const std::string& shown)
{
    std::string text;
    text.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 1 < shown.size() && (shown[i + 1] == 't' || shown[i + 1] == '\\')) {
            text += shown[i + 1] == 't' ? '\t' : '\\';
            ++i;
        } else {
            text += shown[i];
        }
    }
    return text;
}

// text changes only on acceptance; shown is rebuilt from it on each run.
int CTextLineDialog::DoModal()
{
    shown = EscapeTextLine(text);
    if (RunModal() != 1) return 2;
    text = UnescapeTextLine(shown);
    return 1;
}

// ---- reminder ----

const ReminderInterval& GetReminderInterval(int row)
{
    static const ReminderInterval rows[kReminderIntervalCount] = {
        {3650, "Never"},     {0, "Next Time"},  {1, "Tomorrow"},    {2, "in 2 Days"},   {3, "in 3 Days"},
        {4, "in 4 Days"},    {5, "in 5 Days"},  {6, "in 6 Days"},   {7, "in 1 Week"},   {14, "in 2 Weeks"},
        {21, "in 3 Weeks"},  {28, "in 4 Weeks"}, {30, "in 1 Month"}, {60, "in 2 Months"}};
    // Rows out of range are clamped: -1 gives the first row and 20 the last.
    return rows[std::clamp(row, 0, kReminderIntervalCount - 1)];
}

namespace {
std::string OrDefault(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }
} // namespace

std::string CRemindIntervalDialog::GetYesCaption() const { return OrDefault(yesCaption, "&Yes"); }
std::string CRemindIntervalDialog::GetNoCaption() const { return OrDefault(noCaption, "&No"); }
std::string CRemindIntervalDialog::GetLabelCaption() const { return OrDefault(labelCaption, "&Remind me:"); }
std::string CRemindIntervalDialog::GetWindowCaption() const { return OrDefault(windowCaption, "Update data files"); }

int CRemindIntervalDialog::GetDays() const
{
    // Checked here because GetReminderInterval would clamp: with no valid row the answer must be
    // -1, not the first row's 3650. Row 9 gives 14.
    if (chosenRow < 0 || chosenRow >= kReminderIntervalCount) return -1;
    return GetReminderInterval(chosenRow).days;
}

// ---- page choice ----

int LeadingInteger(const std::string& text)
{
    // Reads like atoi but saturates: blanks, one optional sign, then digits up to the first other
    // character. "12 of 30" gives 12, and text without a leading number gives 0.
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops before value can overflow, yet lets 2147483648 through so that INT_MIN can be read
        // exactly. "99999999999" ends here and is clamped to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string CPageChoiceDialog::GetPrompt() const { return "Select desired page for " + subject + "."; }

void CPageChoiceDialog::Press(const std::string& buttonText) { page = LeadingInteger(buttonText); }

// ---- the Subtotal dialog's remembered list ----

namespace {
const char* const kEstimateOptions = "Estimate Options";
const char* const kSubtotalCategories = "SubTotalCategories";
} // namespace

int ReadSubtotalCategories() { return DocumentServices().GetProfileInt(kEstimateOptions, kSubtotalCategories, 0); }
void WriteSubtotalCategories(int list) { DocumentServices().WriteProfileInt(kEstimateOptions, kSubtotalCategories, list); }

// ---- factories ----

template <class Dialog>
static EstimateDialogFactory<Dialog>& FactorySlot()
{
    // One slot per dialog type, created on first use, so a factory can be installed even during
    // static initialization.
    static EstimateDialogFactory<Dialog> factory;
    return factory;
}

// Returns the previous factory, so a caller can put it back later. An empty factory makes
// CreateEstimateDialog return null.
template <class Dialog>
EstimateDialogFactory<Dialog> SetEstimateDialogFactory(EstimateDialogFactory<Dialog> factory)
{
    return std::exchange(FactorySlot<Dialog>(), std::move(factory));
}

template <class Dialog>
std::unique_ptr<Dialog> CreateEstimateDialog()
{
    const EstimateDialogFactory<Dialog>& factory = FactorySlot<Dialog>();
    return factory ? factory() : nullptr;
}

// The templates are defined in this source file, so other files can link only to the types
// instantiated here. A new dialog type needs its own line in the list.
#define TOLVANE_ESTIMATE_DIALOG_FACTORY(Dialog)                                                                  \
    template EstimateDialogFactory<Dialog> SetEstimateDialogFactory<Dialog>(EstimateDialogFactory<Dialog>);     \
    template std::unique_ptr<Dialog> CreateEstimateDialog<Dialog>();
TOLVANE_ESTIMATE_DIALOG_FACTORY(CMarkupDialog)
TOLVANE_ESTIMATE_DIALOG_FACTORY(CRatesDialog)
TOLVANE_ESTIMATE_DIALOG_FACTORY(CPercentDialog)
TOLVANE_ESTIMATE_DIALOG_FACTORY(CChoiceDialog)
TOLVANE_ESTIMATE_DIALOG_FACTORY(CTextLineDialog)
TOLVANE_ESTIMATE_DIALOG_FACTORY(CRemindIntervalDialog)
TOLVANE_ESTIMATE_DIALOG_FACTORY(COnlineConnectionDlg)
TOLVANE_ESTIMATE_DIALOG_FACTORY(CPageChoiceDialog)
#undef TOLVANE_ESTIMATE_DIALOG_FACTORY

MarkupDialogFactory SetMarkupDialogFactory(MarkupDialogFactory factory) { return SetEstimateDialogFactory<CMarkupDialog>(std::move(factory)); }
RatesDialogFactory SetRatesDialogFactory(RatesDialogFactory factory) { return SetEstimateDialogFactory<CRatesDialog>(std::move(factory)); }
PercentDialogFactory SetPercentDialogFactory(PercentDialogFactory factory) { return SetEstimateDialogFactory<CPercentDialog>(std::move(factory)); }
std::unique_ptr<CMarkupDialog> CreateMarkupDialog() { return CreateEstimateDialog<CMarkupDialog>(); }
std::unique_ptr<CRatesDialog> CreateRatesDialog() { return CreateEstimateDialog<CRatesDialog>(); }
std::unique_ptr<CPercentDialog> CreatePercentDialog() { return CreateEstimateDialog<CPercentDialog>(); }

// ---- the document's settings commands ----

BOOL CEstimateDoc::EditMarkup()
{
    std::unique_ptr<CMarkupDialog> dialog = CreateMarkupDialog();
    if (!dialog) return FALSE;
    dialog->markups = m_markups;
    if (dialog->DoModal() != 1) return FALSE;
    // The undo state must be taken before m_markups changes. If it cannot be saved, the accepted
    // edits are dropped and the document stays as it was.
    if (!SaveUndoState()) return FALSE;
    m_markups = dialog->markups;
    // The markup lines are brought up to date first, so that Recalculate works on the new values.
    ApplyMarkupLines();
    SetModifiedFlag(TRUE);
    Recalculate(0);
    return TRUE;
}

BOOL CEstimateDoc::EditTaxRates()
{
    std::unique_ptr<CRatesDialog> dialog = CreateRatesDialog();
    if (!dialog) return FALSE;
    std::copy(std::begin(m_taxRates.m_rates), std::end(m_taxRates.m_rates), dialog->rates);
    if (dialog->DoModal() != 1) return FALSE;
    std::copy(std::begin(dialog->rates), std::end(dialog->rates), m_taxRates.m_rates);
    SetModifiedFlag(TRUE);
    Recalculate(0);
    return TRUE;
}

BOOL CEstimateDoc::EditColumnPercents(uint32_t& viewFlags)
{
    std::unique_ptr<CPercentDialog> dialog = CreatePercentDialog();
    if (!dialog) return FALSE;
    // p points into the dialog, so the same five pointers' worth of values loads it before DoModal
    // and reads the edited percents after.
    double* p = dialog->percents;
    m_columnAdjustments.GetPercents(p[0], p[1], p[2], p[3], p[4]);
    dialog->showAdjusted = (viewFlags & DISPLAY_SHOW_ADJUSTED) != 0;
    dialog->showTotalsOnly = (viewFlags & DISPLAY_TOTALS_ONLY) != 0;
    if (dialog->DoModal() != 1) return FALSE;
    m_columnAdjustments.SetPercents(p[0], p[1], p[2], p[3], p[4]);
    // Clears both display bits and sets them again from the dialog; the caller's other view flags
    // pass through unchanged.
    viewFlags = (viewFlags & ~(DISPLAY_SHOW_ADJUSTED | DISPLAY_TOTALS_ONLY)) |
                (dialog->showAdjusted ? DISPLAY_SHOW_ADJUSTED : 0) | (dialog->showTotalsOnly ? DISPLAY_TOTALS_ONLY : 0);
    SetModifiedFlag(TRUE);
    UpdateAllViews(nullptr, 0, nullptr);
    return TRUE;
}
