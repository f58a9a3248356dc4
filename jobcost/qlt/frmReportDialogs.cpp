/*
 * Carries out the rules of the print setup, company information and zoom dialogs, each working on
 * its own copy of the values until a button is clicked. In print setup the document title and the
 * estimate or invoice type depend on each other, and ClickTitle keeps them in step. The company
 * and zoom dialogs must be loaded first, and they record whether a stored value really changed.
 */
#include "jobcost/qlt/frmReportDialogs.h"

#include "jobcost/qlt/Startup.h"
#include "jobcost/qlt/TextTrim.h"
#include "platform/ui/ui.h"

#include <cmath>
#include <cstdlib>

namespace qlt {

using namespace platform::ui;

void frmPrintSetup::DocumentTitle(const std::string& title)
{
    m_title = title;
    if (title == "Estimate" || title == "Invoice")
        ClickTitle(SameAsType);
    else if (title == "Proposal")
        ClickTitle(Proposal);
    else {
        ClickTitle(CustomTitle);
        // The text is set after ClickTitle, which decides whether the custom box is in use.
        txtCustomTitle = title;
    }
}

void frmPrintSetup::IsEstimate(bool estimate)
{
    m_estimate = estimate;
    // A proposal is a kind of estimate, so an invoice cannot keep that title. The switch also
    // makes the invoice type available again.
    if (!estimate && optTitle == Proposal) ClickTitle(SameAsType);
    optEstimate = estimate;
}

void frmPrintSetup::ClickType(bool estimate)
{
    if (!estimate && !invoiceEnabled) return;
    optEstimate = estimate;
}

void frmPrintSetup::ClickTitle(TitleOption option)
{
    optTitle = option;
    if (option == Proposal) {
        optEstimate = true;
        invoiceEnabled = false;
    } else {
        invoiceEnabled = true;
    }
    customTitleEnabled = option == CustomTitle;
    if (!customTitleEnabled) txtCustomTitle.clear();
}

void frmPrintSetup::Save()
{
    // The title follows the type unless the option below replaces it.
    m_title = optEstimate ? "Estimate" : "Invoice";
    m_estimate = optEstimate;
    if (optTitle == Proposal) {
        m_title = "Proposal";
        m_estimate = true;
    } else if (optTitle == CustomTitle) {
        m_title = TrimSpaces(txtCustomTitle);
        m_estimate = optEstimate;
    }
}

void frmPrintSetup::ClickOK()
{
    Save();
    Accept();
}

void frmPrintSetup::ClickCancelButton()
{
    Save();
    ClickCancel();
}

std::string* frmCompanyInfo::Member(int index)
{
    // The order must match the txt boxes, as both are reached by the same index, 0 to 5, which is
    // not checked.
    std::string* members[6] = {&m_sCompany,         &m_sStreetAddress, &m_sSecondAddress,
                               &m_sCityStateAndZip, &m_sPhoneNumber,  &m_sLicenseNumber};
    return members[index];
}

void frmCompanyInfo::Load()
{
    Reset();
    m_changed = false;
    for (int i = 0; i < 6; ++i) txt[i] = *Member(i);
    // With no company stored yet, the dialog cannot be cancelled.
    requiredLabelShown = txt[0].empty();
    cancelEnabled = !requiredLabelShown;
}

bool frmCompanyInfo::ClickOk()
{
    // The test comes before any member is written, so a refusal stores nothing.
    if (StripQuotes(txt[0]).empty()) {
        ShowRefusal(kCompanyRequired);
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        std::string text = StripQuotes(txt[i]);
        if (text != *Member(i)) {
            *Member(i) = text;
            m_changed = true;
        }
    }
    Accept();
    return true;
}

std::optional<int16_t> ParseZoomScale(const std::string& text)
{
    const std::string number = TrimSpaces(text.substr(0, text.find('%')));
    // Decimal numbers only (strtod would also take hexadecimal, "inf" and "nan").
    if (number.empty() || number.find_first_not_of("0123456789.+-eE") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // The whole text must be a number, so "1-2" is refused. The range is tested before rounding:
    // 24.9 is refused, although it would round to 25.
    if (end != number.c_str() + number.size() || !(value >= 25 && value <= 400)) return std::nullopt;
    return static_cast<int16_t>(std::nearbyint(value));
}

void frmZoom::Load()
{
    Reset();
    m_changed = false;
    cboScale = std::to_string(m_iScale) + "%";
}

void frmZoom::ClickOk()
{
    ClickCancel(); // hides first, whatever follows
    const std::string text = cboScale.substr(0, cboScale.find('%'));
    if (auto scale = ParseZoomScale(text)) {
        if (*scale != m_iScale) m_changed = true;
        m_iScale = *scale;
        return;
    }
    MessageBox("Scale value '" + text + "' must be an integer between 25 and 400\t", kProgramTitle, MB_OK);
}

} // namespace qlt
