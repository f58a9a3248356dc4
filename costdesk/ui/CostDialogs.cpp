/*
 * Decides what the cost choice, cost column and subtotal dialogs accept, store and report, while
 * factories supply the windows. A factory setter also installs or clears the matching request
 * factory, whose lambda goes through the Create function and so uses whatever factory is current.
 * In the two cost dialogs DoModal prepares the texts and hands over to RunModal; its result is 1
 * for something to take over and 2 for nothing. Exchange methods check typed text before it
 * reaches a member.
 */
#include "costdesk/ui/CostDialogs.h"

#include "costdesk/model/CostSourceFields.h"
#include "costdesk/ui/NumericEntry.h"
#include "platform/base/base.h"

#include <cctype>

namespace {

// Built on first use, so a factory can be installed from another static initialiser whatever their
// order.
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

// The framework's message for a text over its length limit.
std::string TooLongMessage(size_t limit) { return "Please enter no more than " + std::to_string(limit) + " characters."; }

std::string Money2(double value)
{
    CCurrency c(value);
    return c.Format(2, true, false, true);
}

} // namespace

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
    // Cleared so that a choice from an earlier run cannot count as this one's.
    chosen = -1;
    price = 0.0;
    // A single non-zero price needs no question: values 0, 0, 12.5, 0, 0, 0 set chosen to 2 and
    // price to 12.5, and no window opens. With none or several the dialog runs.
    if (nonZero == 1) {
        Press(only);
        return 1;
    }
    int r = RunModal();
    // A window closed with 1 but without a pressed price still counts as cancelled.
    return r == 1 && chosen >= 0 ? 1 : 2;
}

std::string CChooseCostDlg::GetCaption(int index) const
{
    return index >= 0 && index < 6 ? m_captions[index] : std::string();
}

// Takes one column's price and builds its heading: section "Paint" and column "Labor" give "Paint
// Labor". A section starting with "DESCRIPT" or a column starting with "COLUMN ", in upper or
// lower case, gives an empty heading instead.
void CChooseCostDlg::Press(int index)
{
    if (index < 0 || index >= 6) return;
    price = RoundDecimal(values[index], 2);
    chosen = index;
    std::string sectionText = TrimBlanksTabs(section);
    std::string columnHeading = TrimBlanksTabs(headings[index]);
    if (StartsWithNoCase(sectionText, "DESCRIPT") || StartsWithNoCase(columnHeading, "COLUMN "))
        heading.clear();
    else
        heading = sectionText + " " + headings[index];
}

// Returns the replaced factory, so a caller can put it back later.
ChooseCostFactory SetChooseCostFactory(ChooseCostFactory factory)
{
    ChooseCostFactory previous = std::move(ChooseCostFactoryRef());
    ChooseCostFactoryRef() = std::move(factory);
    if (ChooseCostFactoryRef())
        SetChooseCostRequestFactory([](int resource) -> std::unique_ptr<CChooseCostRequest> { return CreateChooseCostDlg(resource); });
    else
        SetChooseCostRequestFactory(nullptr);
    return previous;
}

// Null when no factory is installed, so a caller must test the result.
std::unique_ptr<CChooseCostDlg> CreateChooseCostDlg(int resource)
{
    const ChooseCostFactory& f = ChooseCostFactoryRef();
    return f ? f(resource) : nullptr;
}

// ---- number entry ----

bool ParseNumberEntry(const std::string& text, double& value, std::string& message)
{
    // On each refusal value keeps its old content and message says why.
    if (!HasOnlyNumberCharacters(text, "-+ \t")) {
        message = kNumberCharactersMessage;
        return false;
    }
    CCurrency c;
    std::string cleaned;
    // Drops every plus sign wherever it stands, so "+5" is parsed as "5". The digit test then
    // refuses an entry such as a lone minus sign, whatever Parse makes of it.
    for (char ch : text)
        if (ch != '+') cleaned += ch;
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

// Records the start that EndWithOk compares with. It is taken after trimming, so blanks removed
// here are no change, and just once, so a second DoModal still compares with the first start.
void CCostColumnsDlg::OnInitDialog()
{
    for (std::string* s : {&description, &unit, &title, &section}) *s = TrimBlanksTabs(*s);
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

// A refused text leaves the column as it was. An index beyond the edits is accepted without
// effect, as there is nothing to store.
bool CCostColumnsDlg::ExchangeColumn(int index, const std::string& text, std::string& message)
{
    if (index < 0 || index >= GetEditCount()) return true;
    double v = 0.0;
    if (!ParseNumberEntry(text, v, message)) return false;
    values[index] = RoundDecimal(v, 2);
    return true;
}

bool CCostColumnsDlg::ExchangeUnit(const std::string& text, std::string& message)
{
    if (text.size() > UnitLimit) {
        message = TooLongMessage(UnitLimit);
        return false;
    }
    unit = text;
    return true;
}

// All six columns count, shown or not. Comparing at four decimals hides floating-point noise, yet
// a start value of 1.2345 that ExchangeColumn has stored as 1.23 is a change. The 2 for no change
// equals DoModal's result for a cancel.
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
    if (CostColumnsFactoryRef())
        SetCostColumnsRequestFactory([](int resource) -> std::unique_ptr<CCostColumnsRequest> { return CreateCostColumnsDlg(resource); });
    else
        SetCostColumnsRequestFactory(nullptr);
    return previous;
}

std::unique_ptr<CCostColumnsDlg> CreateCostColumnsDlg(int resource)
{
    const CostColumnsFactory& f = CostColumnsFactoryRef();
    return f ? f(resource) : nullptr;
}

// ---- CSubtotalDlg ----

const std::vector<std::string>& CSubtotalDlg::GetNamesList(int list)
{
    // The lists are built on the first call and live until the program ends, so the returned
    // reference stays valid.
    static const std::vector<std::string> csi = {
        "01 General Requirements", "02 Existing Conditions", "03 Concrete", "04 Masonry", "05 Metals",
        "06 Wood and Plastics", "07 Thermal, Moisture Protect", "08 Openings", "09 Finishes", "10 Specialties",
        "11 Equipment", "12 Furnishings", "13 Special Construction", "14 Conveying Equipment",
        "21 Fire Suppression", "22 Plumbing", "23 HVAC", "25 Integrated Automation", "26 Electrical",
        "27 Communications", "28 Safety and Security", "31 Earthwork", "32 Exterior Improvements", "33 Utilities",
        "34 Transportation", "35 Waterway and Marine", "40 Process Integration", "41 Material Handling",
        "42 Process Heating, Cooling", "43 Process Handling, Storage", "44 Pollution Control",
        "45 Industry-Specific", "48 Electrical Power"};
    static const std::vector<std::string> residential = {
        "01 Plans & Permits", "02 Site Work", "02.1 Demolition", "03 Excavation", "04 Concrete", "05 Masonry",
        "06 Floor Framing", "07 Wall Framing", "08 Roof Framing", "09 Roofing, Flashing", "10 Exterior Trim & Deck",
        "11 Siding", "12 Doors & Trim", "13 Windows & Trim", "14 Plumbing", "15 Heating & Cooling",
        "16 Electrical & Lighting", "17 Insulation", "18 Interior Walls", "19 Ceilings & Coverings",
        "20 Millwork & Trim", "21 Cabinets and Vanities", "22 Specialties", "23 Floor Coverings", "24 Painting",
        "25 Cleanup & Restoration", "26 Landscape & Paving", "27 Contingency", "28 Sales Commissions",
        "29 Supervision", "30 Loan Job Costs", "31 Land", "31.1 Land Purchase Price", "31.2 Land Closing Costs",
        "34 Land Development", "34.1 Development Loan Fees"};
    static const std::vector<std::string> sixteen = {
        "01 General Requirements", "02 Sitework", "03 Concrete", "04 Masonry", "05 Metals", "06 Wood and Plastics",
        "07 Thermal & Moisture Protect", "08 Doors and Windows", "09 Finishes", "10 Specialties", "11 Equipment",
        "12 Furnishings", "13 Special Construction", "14 Conveying Systems", "15 Mechanical", "16 Electrical"};
    switch (list) {
    case ResidentialDivisions: return residential;
    case SixteenDivisions: return sixteen;
    default: return csi;
    }
}

bool CSubtotalDlg::LoadNamesList()
{
    // Normalised on the member too, so that the radios show the list loaded and OK stores it.
    if (chosenList < 0 || chosenList >= ListCount) chosenList = CsiDivisions;
    // True is kept for a list other than the one loaded last. A chosenList of -1 has become
    // CsiDivisions by now and is compared as that.
    if (chosenList == m_loadedList) return false;
    m_loadedList = chosenList;
    return true;
}

bool CSubtotalDlg::ExchangeText(const std::string& typed, std::string& message)
{
    // A name of exactly NameLimit bytes still fits; a longer one is refused whole, not cut, and
    // text stays as it was.
    if (typed.size() > NameLimit) {
        message = TooLongMessage(NameLimit);
        return false;
    }
    text = typed;
    return true;
}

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
    if (SubtotalFactoryRef())
        SetSubtotalRequestFactory([]() -> std::unique_ptr<CSubtotalRequest> { return CreateSubtotalDlg(); });
    else
        SetSubtotalRequestFactory(nullptr);
    return previous;
}

// Takes no resource number, unlike the cost dialogs; the result is again null without a factory.
std::unique_ptr<CSubtotalDlg> CreateSubtotalDlg()
{
    const SubtotalDlgFactory& f = SubtotalFactoryRef();
    return f ? f() : nullptr;
}
