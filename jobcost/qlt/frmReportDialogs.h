// The dialogs that feed the printed report, as rules: transaction type and document title, the
// company block, and the preview zoom.
#pragma once

#include "jobcost/qlt/frmJobDialogs.h"

namespace qlt {

class frmPrintSetup : public QltDialogRules {
public:
    enum TitleOption { SameAsType = 0, Proposal = 1, CustomTitle = 2 };
    static constexpr int kCustomTitleMax = 23;

    // Set DocumentTitle first, then IsEstimate, as the caller does.
    void DocumentTitle(const std::string& title);
    std::string DocumentTitle() const { return m_title; }
    void IsEstimate(bool estimate);
    bool IsEstimate() const { return m_estimate; }

    // The controls' state.
    bool optEstimate = true; // else "Invoice"
    bool invoiceEnabled = true;
    TitleOption optTitle = SameAsType;
    std::string txtCustomTitle;
    bool customTitleEnabled = false;

    void ClickType(bool estimate);
    void ClickTitle(TitleOption option);
    void ClickOK();
    // Cancel saves as OK does; the caller ignores the values since Ok stays false.
    void ClickCancelButton();
    bool Ok() const { return m_confirmed; }

private:
    int32_t HelpContext() const override { return 40; }
    void Save();
    std::string m_title;
    bool m_estimate = true;
};

class frmCompanyInfo : public QltDialogRules {
public:
    std::string m_sCompany, m_sStreetAddress, m_sSecondAddress, m_sCityStateAndZip, m_sPhoneNumber, m_sLicenseNumber;
    static constexpr int kLineMax = 41, kNumberMax = 64;
    static constexpr char kCompanyRequired[] = "Must enter your company name\t";

    // The six boxes in the order of the members.
    std::string txt[6];
    bool cancelEnabled = true;
    bool requiredLabelShown = false;

    void Load();
    bool ClickOk();
    bool Ok() const { return m_changed && m_confirmed; }
    // The window frame's close box and system menu never close it.
    static bool ClosesFromFrame() { return false; }

private:
    int32_t HelpContext() const override { return 41; }
    std::string* Member(int index);
    bool m_changed = false;
};

class frmZoom : public QltDialogRules {
public:
    int16_t m_iScale = 100;
    static constexpr const char* kChoices[] = {"400%", "300%", "200%", "150%", "100%", "75%", "50%", "25%"};

    std::string cboScale;

    void Load();
    void ClickOk();
    bool Ok() const { return m_changed; }

private:
    int32_t HelpContext() const override { return 0; }
    bool m_changed = false;
};

// The scale a zoom text gives (a "%" and what follows it ignored): 25 to 400, rounded half to
// even; nothing for any other text.
std::optional<int16_t> ParseZoomScale(const std::string& text);

} // namespace qlt
