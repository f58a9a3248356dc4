// The estimate number and item-name dialog as rules: the number, the item-name options and the
// example item name they give.
#pragma once

#include "jobcost/qlt/frmJobDialogs.h"

namespace qlt {

// The 13-character example item name: prefix, "Foundation" cut to fit, and "Mat" at the beginning
// or the end. numberText's last three characters count when useNumber.
std::string ItemNameExample(bool usePrefix, const std::string& prefix, bool useNumber, const std::string& numberText,
                            bool typeEnd);

class frmEstimateNumber : public QltDialogRules {
public:
    int32_t m_iEstimateNumber = 0;
    std::string m_sItemNamePrefix;
    bool m_bItemHavePrefix = false;
    bool m_bItemNameNumber = false;
    bool m_bTypeEnd = false;

    static constexpr int kNumberDigits = 9, kPrefixMax = 1;
    static constexpr char kNumberRequired[] = "Must enter an estimate number\t";
    static constexpr char kNumberNotWhole[] = "The Estimate Number must be a whole number value.";

    // The controls' state.
    std::string txtNumber, txtPrefix, labDefault;
    bool chkPrefix = false, chkEstimateNumber = false, radEnd = false;
    bool txtPrefixEnabled = false;
    bool numberHighlighted = false;

    void Load();
    // The edit events. The number box takes digits only, at most nine; anything else is refused.
    bool ChangeNumber(const std::string& text);
    void ChangePrefix(const std::string& text);
    void ClickPrefix(bool ticked);
    void ClickEstimateNumber(bool ticked);
    void ClickType(bool end);
    // False when refused.
    bool ClickOk();
    bool Ok() const { return m_confirmed && m_edited; }

private:
    int32_t HelpContext() const override { return 26; }
    void ShowExample();
    bool m_edited = false;
};

} // namespace qlt
