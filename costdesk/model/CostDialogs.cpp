/*
 * Holds the logic behind the cost dialogs apart from their windows: callers fill in the fields,
 * run DoModal and read the results back. One dialog compares an edited cost record with the one
 * displayed, one picks a price out of six columns, and one checks and stores edited column values.
 * The dialogs are made by factories kept in function-local statics, so a factory must be installed
 * before a Create function can return anything but null. Each Set function hands back the previous
 * factory, which lets a caller restore it.
 */
#include "costdesk/model/CostDialogs.h"

#include "costdesk/model/CostSourceFields.h"
#include "platform/base/base.h"

#include <cctype>

namespace {

int g_pasteCostlineTitles = 1;

CostInfoFactory& CostInfoFactoryRef()
{
    // Built on the first call, so a factory can be installed during static initialisation of
    // another source file, whatever the order.
    static CostInfoFactory factory;
    return factory;
}

ChooseCostFactory& ChooseCostFactoryRef()
{
    static ChooseCostFactory factory;
    return factory;
}

CostColumnsFactory& CostColumnsFactoryRef()
{
    static CostColumnsFactory factory;
    return factory;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && platform::EqualNoCase(text.substr(0, n), prefix);
}

std::string Money2(double value)
{
    CCurrency c(value);
    return c.Format(2, true, false, true);
}

} // namespace

int GetPasteCostlineTitles() { return g_pasteCostlineTitles; }
void SetPasteCostlineTitles(int value) { g_pasteCostlineTitles = value; }

// ---- CCostInfo ----

void CCostInfo::SetCostData(const ParaParseStruct& record)
{
    m_shown = record;
    m_edited = record;
}

ParaParseStruct CCostInfo::GetDisplayedCostData() const
{
    ParaParseStruct shown = m_shown;
    if (!m_adjustmentsOff) shown.ApplyAdjustments(m_adjustments);
    return shown;
}

void CCostInfo::GetCostData(ParaParseStruct& out, bool raw) const
{
    out = m_edited;
    // Accepted figures are in displayed terms, with adjustments included, so these are taken out
    // again to get the base costs. With raw set, or adjustments off, the figures go out as
    // entered.
    if (!raw && !m_adjustmentsOff) out.RemoveAdjustments(m_adjustments);
}

void CCostInfo::Accept(const ParaParseStruct& edited, const std::string& shownTitle, const std::string& shownDescription)
{
    m_edited = edited;
    m_changeBits = 0;
    // The comparison is with the displayed record, not the base. If adjustments turn 100 into 110
    // and the user leaves 110 alone, no cost bit is set.
    const ParaParseStruct displayed = GetDisplayedCostData();
    if (title != shownTitle || description != shownDescription || !displayed.IsEquivalent(edited))
        m_changeBits |= ChangedAnything;
    if (!displayed.IsSameUnitCosts(edited)) m_changeBits |= ChangedUnitCosts;
    if (!displayed.IsSameLaborRate(edited)) m_changeBits |= ChangedLaborRate;
}

CostInfoFactory SetCostInfoFactory(CostInfoFactory factory)
{
    CostInfoFactory previous = std::move(CostInfoFactoryRef());
    CostInfoFactoryRef() = std::move(factory);
    return previous;
}

std::unique_ptr<CCostInfo> CreateCostInfo(int typeCode)
{
    const CostInfoFactory& f = CostInfoFactoryRef();
    return f ? f(typeCode) : nullptr;
}

// ---- CChooseCostDlg ----

int CChooseCostDlg::DoModal()
{
    for (std::string* s : {&title, &section, &description, &unit}) *s = TrimBlanksTabs(*s);
    int nonZero = 0, only = -1;
    for (int i = 0; i < 6; ++i) {
        m_captions[i] = Money2(values[i]);
        if (values[i] != 0.0) {
            ++nonZero;
            only = i;
        }
    }
    // Clears a choice left from an earlier run, so that closing without pressing a column is not
    // taken for a pick.
    chosen = -1;
    // A single nonzero price needs no question. Values of 0, 0, 45.5, 0, 0, 0 pick index 2 and
    // return 1 without opening the dialog; six zeros still open it.
    if (nonZero == 1) {
        Press(only);
        return 1;
    }
    int r = RunModal();
    return r == 1 && chosen >= 0 ? 1 : 2;
}

std::string CChooseCostDlg::GetCaption(int index) const
{
    return index >= 0 && index < 6 ? m_captions[index] : std::string();
}

// Needs the captions that DoModal prepares. An index outside 0 to 5 changes nothing.
void CChooseCostDlg::Press(int index)
{
    if (index < 0 || index >= 6) return;
    CCurrency c;
    // The price is read back from the caption, so the caller gets the amount the button shows
    // rather than an unrounded value.
    c.Parse(m_captions[index]);
    price = c.GetValue();
    chosen = index;
    std::string sectionText = TrimBlanksTabs(section);
    std::string columnHeading = TrimBlanksTabs(headings[index]);
    // Generic headings say nothing about the price and give an empty result; "Column 1" is one of
    // them. Otherwise section "Doors" and column "Material" give "Doors Material".
    if (StartsWithNoCase(sectionText, "DESCRIPT") || StartsWithNoCase(columnHeading, "COLUMN "))
        heading.clear();
    else
        heading = sectionText + " " + headings[index];
}

ChooseCostFactory SetChooseCostFactory(ChooseCostFactory factory)
{
    ChooseCostFactory previous = std::move(ChooseCostFactoryRef());
    ChooseCostFactoryRef() = std::move(factory);
    return previous;
}

std::unique_ptr<CChooseCostDlg> CreateChooseCostDlg(int resource)
{
    const ChooseCostFactory& f = ChooseCostFactoryRef();
    return f ? f(resource) : nullptr;
}

// ---- number entry ----

bool ParseNumberEntry(const std::string& text, double& value, std::string& message)
{
    for (char c : text) {
        // The cast matters because isdigit is undefined for negative char values, which accented
        // letters can have.
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '-' || c == '+' || c == '.' ||
              c == ' ' || c == '\t')) {
            message = "Only digits, comma, sign, and decimal point are allowed";
            return false;
        }
    }
    CCurrency c;
    std::string cleaned;
    for (char ch : text)
        if (ch != '+') cleaned += ch;
    // Requiring a digit rejects entries made of permitted characters alone, such as "-", "." or an
    // empty text.
    if (!c.Parse(cleaned) || cleaned.find_first_of("0123456789") == std::string::npos) {
        message = "Invalid Number Entered";
        return false;
    }
    value = c.GetValue();
    return true;
}

// ---- CCostColumnsDlg ----

int CCostColumnsDlg::DoModal()
{
    OnInitDialog();
    return RunModal() == 1 ? 1 : 2;
}

void CCostColumnsDlg::OnInitDialog()
{
    for (std::string* s : {&description, &unit, &title, &section}) *s = TrimBlanksTabs(*s);
    // The starting values are taken once, after trimming. Showing the same object again keeps
    // them, so EndWithOk still compares with the state before the first showing.
    if (!m_started) {
        m_started = true;
        m_startDescription = description;
        m_startUnit = unit;
        for (int i = 0; i < 6; ++i) m_startValues[i] = values[i].GetValue();
    }
}

std::string CCostColumnsDlg::GetColumnText(int index) const
{
    if (index < 0 || index >= 6) return std::string();
    return Money2(values[index].GetValue());
}

bool CCostColumnsDlg::ExchangeColumn(int index, const std::string& text, std::string& message)
{
    // A column that cannot be edited has nothing to check and counts as valid.
    if (index < 0 || index >= GetEditCount()) return true;
    double v = 0.0;
    if (!ParseNumberEntry(text, v, message)) return false;
    values[index] = RoundDecimal(v, 2);
    return true;
}

bool CCostColumnsDlg::ExchangeUnit(const std::string& text, std::string& message)
{
    if (text.size() > UnitLimit) {
        message = "Please enter no more than " + std::to_string(UnitLimit) + " characters.";
        return false;
    }
    unit = text;
    return true;
}

int CCostColumnsDlg::EndWithOk() const
{
    for (int i = 0; i < 6; ++i)
        if (RoundDecimal(values[i].GetValue(), 4) != RoundDecimal(m_startValues[i], 4)) return 1;
    if (unit != m_startUnit || description != m_startDescription) return 1;
    return 2;
}

CostColumnsFactory SetCostColumnsFactory(CostColumnsFactory factory)
{
    CostColumnsFactory previous = std::move(CostColumnsFactoryRef());
    CostColumnsFactoryRef() = std::move(factory);
    return previous;
}

std::unique_ptr<CCostColumnsDlg> CreateCostColumnsDlg(int resource)
{
    const CostColumnsFactory& f = CostColumnsFactoryRef();
    return f ? f(resource) : nullptr;
}

// ---- CSubtotalDlg ----

namespace {
SubtotalDlgFactory& SubtotalFactoryRef()
{
    static SubtotalDlgFactory factory;
    return factory;
}
} // namespace

SubtotalDlgFactory SetSubtotalDlgFactory(SubtotalDlgFactory factory)
{
    SubtotalDlgFactory previous = std::move(SubtotalFactoryRef());
    SubtotalFactoryRef() = std::move(factory);
    return previous;
}

// Returns null until SetSubtotalDlgFactory has installed a factory, so callers must test the
// result.
std::unique_ptr<CSubtotalDlg> CreateSubtotalDlg()
{
    const SubtotalDlgFactory& f = SubtotalFactoryRef();
    return f ? f() : nullptr;
}
