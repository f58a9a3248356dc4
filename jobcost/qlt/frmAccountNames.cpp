/*
 * Lets the user name the sixteen accounts and tax items used for the accounting package, and
 * decides when those names are acceptable. Load copies the stored names, or defaults, into text
 * and highlighted; the window shows and edits these, ClickOk checks them, and Ok writes them back
 * to the members. The arrays, kBoxes and Member share one index from 0 to 15. Ticking the qbXML
 * box runs a communications test, and a failure takes the tick back.
 */
#include "jobcost/qlt/frmAccountNames.h"

#include "jobcost/qlt/Startup.h"
#include "jobcost/qlt/TextTrim.h"
#include "platform/ui/ui.h"

namespace qlt {

using namespace platform::ui;

// The row order is fixed by its users: Member lists its strings in it, and the window pairs rows 0
// to 3 with 4 to 7 and takes 8 to 10 and 11 to 15 as blocks. The three equal markup defaults pass
// the duplicate check because they share a section.
const frmAccountNames::NameBox frmAccountNames::kBoxes[kNames] = {
    {"txtMaterial", "&Material:", Income, "Site Material Income"},
    {"txtLabor", "&Labor:", Income, "Site Labor Income"},
    {"txtEquipment", "&Equipment:", Income, "Site Equipment Income"},
    {"txtTotal", "Total Only (&Subcontract):", Income, "Site Subcontract Income"},
    {"txtMaterialCOGS", "&Material:", Cogs, "Site Material COGS"},
    {"txtLaborCOGS", "&Labor:", Cogs, "Site Labor COGS"},
    {"txtEquipmentCOGS", "&Equipment:", Cogs, "Site Equipment COGS"},
    {"txtTotalCOGS", "Total Only (&Subcontract):", Cogs, "Site Subcontract COGS"},
    {"txtOverhead", "&Overhead:", MarkupSection, "Markup Income"},
    {"txtContingency", "Other &Markup:", MarkupSection, "Markup Income"},
    {"txtProfit", "&Profit:", MarkupSection, "Markup Income"},
    {"txtTaxItem(0)", "&Material:", TaxItems, "Material Tax"},
    {"txtTaxItem(1)", "&Labor:", TaxItems, "Labor Tax"},
    {"txtTaxItem(2)", "&Equipment:", TaxItems, "Equipment Tax"},
    {"txtTaxItem(3)", "Total Only (&Subcontract):", TaxItems, "Subcontract Tax"},
    {"txtTaxItem(4)", "&Total Contract:", TaxItems, "Contract Tax"},
};

// The index must lie in 0 to 15; it is not checked. The table holds addresses inside this
// instance, so it is built per call. Member(8), for example, is MarkupAccountOverhead, matching
// txtOverhead in kBoxes.
std::string& frmAccountNames::Member(int index)
{
    std::string* members[kNames] = {
        &IncomeAccountMaterial, &IncomeAccountLabor,    &IncomeAccountEquipment, &IncomeAccountSubcontract,
        &CogsAccountMaterial,   &CogsAccountLabor,      &CogsAccountEquipment,   &CogsAccountSubcontract,
        &MarkupAccountOverhead, &MarkupAccountContingency, &MarkupAccountProfit, &TaxAccountMaterial,
        &TaxAccountLabor,       &TaxAccountEquipment,   &TaxAccountSubcontract,  &TaxAccountContract};
    return *members[index];
}

void frmAccountNames::Message(const char* text, unsigned icon) { MessageBox(text, kProgramTitle, MB_OK | icon); }

void frmAccountNames::Load()
{
    Reset(); // the caller may show the same instance again
    m_okPressed = false;
    for (int i = 0; i < kNames; ++i) {
        const std::string& name = Member(i);
        const bool unset = name.empty() || name == kUnsetMarker;
        text[i] = unset ? kBoxes[i].defaultName : name;
        if (unset) highlighted[i] = true;
    }
    if (Globals) {
        // While the ignore flag is up, ClickUseQbXml sets the tick and returns, so opening the
        // dialog starts no communications test.
        Globals->IgnoreQbXmlClick(true);
        const bool tick = Globals->AlwaysCheckQbComm && Globals->QbXmlExists();
        if (tick) ClickUseQbXml(true);
        Globals->IgnoreQbXmlClick(false);
    }
}

void frmAccountNames::Activate()
{
    if (!FirstTime) return;
    // Cleared before the message box, since closing that box can activate the dialog again and
    // would repeat the introduction.
    FirstTime = false;
    Message(kIntroduction, MB_ICONINFORMATION);
}

// Names are compared trimmed, as Ok hands them back; blank names are left to the blank check.
bool frmAccountNames::NameUsedElsewhere(const std::string& name, Section excluded)
{
    const std::string wanted = TrimSpaces(name);
    if (wanted.empty()) return false;
    bool found = false;
    for (int i = 0; i < kNames; ++i)
        if (kBoxes[i].section != excluded && TrimSpaces(text[i]) == wanted) {
            // No break here: a name may occur in several other sections, and those boxes are to be
            // marked as well.
            highlighted[i] = true;
            found = true;
        }
    return found;
}

// Stops at the first name with a clash. With "Sales" in an income box and a tax box, the income
// pass marks the tax box through NameUsedElsewhere and then the income box itself.
bool frmAccountNames::HasDuplicateNames()
{
    for (Section section : {Income, Cogs, MarkupSection, TaxItems})
        for (int i = 0; i < kNames; ++i)
            if (kBoxes[i].section == section && NameUsedElsewhere(text[i], section)) {
                highlighted[i] = true;
                return true;
            }
    return false;
}

bool frmAccountNames::ClickOk()
{
    bool anyEmpty = false;
    for (int i = 0; i < kNames; ++i) {
        highlighted[i] = TrimSpaces(text[i]).empty();
        anyEmpty = anyEmpty || text[i].empty();
    }
    // Withdrawn first, so a refusal cannot leave an earlier acceptance standing for Ok.
    m_okPressed = false;
    if (anyEmpty) {
        Message(kBlankNames, MB_ICONEXCLAMATION);
        return false;
    }
    if (HasDuplicateNames()) {
        Message(kDuplicateNames, MB_ICONEXCLAMATION);
        return false;
    }
    m_okPressed = true;
    Accept();
    return true;
}

void frmAccountNames::ClickCancel()
{
    m_cancel = true;
    QltDialogRules::ClickCancel();
}

void frmAccountNames::ClickReset()
{
    for (int i = 0; i < kNames; ++i) text[i] = kBoxes[i].defaultName;
}

// Equal names within a section are allowed, so one account can serve a whole section; the tax item
// texts stay as they are.
void frmAccountNames::ClickGuide()
{
    for (int i = 0; i < kNames; ++i) switch (kBoxes[i].section) {
        case Income: text[i] = "4110 Construction Income."; break;
        case Cogs: text[i] = "5110 Job Related Costs."; break;
        case MarkupSection: text[i] = "4120 Overhead & Profit Income."; break;
        case TaxItems: break;
        }
}

void frmAccountNames::ClickUseQbXml(bool ticked)
{
    chkUseQbXml = ticked;
    if (Globals && Globals->IgnoreQbXmlClick()) return;
    // Unticking ends here, and so does a click that arrives while a test runs, so a second test
    // cannot start inside the first. The calls with false further down rely on this.
    if (!ticked || m_testInProgress) {
        if (Globals) Globals->AlwaysCheckQbComm = false;
        return;
    }
    if (ShowBusy) ShowBusy(true);
    m_testInProgress = true;
    // TestQbComms takes the handle by reference; working on a copy keeps WindowHandle unchanged.
    m_savedWindowHandle = WindowHandle;
    const bool exists = CreateQbXmlObject && CreateQbXmlObject();
    if (Globals) Globals->QbXmlExists(exists);
    if (!exists) {
        ClickUseQbXml(false);
        m_testInProgress = false;
        if (ShowBusy) ShowBusy(false);
        Message(kQbXmlUnavailable, MB_ICONEXCLAMATION);
        return;
    }
    if (TestQbComms) TestQbComms(m_savedWindowHandle);
    // Without Globals there is no test result to read, which counts as a failure and takes the
    // tick back.
    const bool commsOk = Globals && Globals->QbCommsOk;
    if (!commsOk)
        ClickUseQbXml(false);
    else
        chkUseQbXml = true;
    m_testInProgress = false;
    m_savedWindowHandle = nullptr;
    if (ShowBusy) ShowBusy(false);
}

// Outer spaces are dropped before the comparison, so adding them to a name is no change. UseQbXml
// is compared but not updated here. The result, not the members, tells whether OK was accepted.
bool frmAccountNames::Ok()
{
    bool changed = false;
    for (int i = 0; i < kNames; ++i) {
        const std::string trimmed = TrimSpaces(text[i]);
        if (trimmed != Member(i)) {
            Member(i) = trimmed;
            changed = true;
        }
    }
    if (chkUseQbXml != UseQbXml) changed = true;
    return m_okPressed && changed;
}

} // namespace qlt
