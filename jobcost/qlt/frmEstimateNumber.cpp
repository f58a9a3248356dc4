/*
 * Keeps the state of the estimate number and item-name options while they are edited, and rebuilds
 * an example item name as they change. Load copies the caller's fields into the control state, the
 * edit events change only that state, and ClickOk writes it back once the number passes its
 * checks. A refused OK therefore leaves the caller's fields as they were.
 */
#include "jobcost/qlt/frmEstimateNumber.h"

#include <charconv>

namespace qlt {

std::string ItemNameExample(bool usePrefix, const std::string& prefix, bool useNumber, const std::string& numberText,
                            bool typeEnd)
{
    std::string front = usePrefix ? prefix : std::string();
    // Shorter numbers go in whole, without padding: "12345" gives "345" but "7" stays "7".
    if (useNumber) front += numberText.size() < 3 ? numberText : numberText.substr(numberText.size() - 3);
    std::string back;
    if (typeEnd)
        back = "Mat";
    else
        front += "Mat";
    std::string base = "Foundation";
    const size_t taken = front.size() + back.size();
    // "Foundation" has 10 letters, so it fits whole beside 3 others. Prefix "A", number "12345"
    // and Mat at the end take 7, leaving 6: "A345FoundaMat". The test against 13 keeps the
    // unsigned subtraction from wrapping.
    if (taken > 3) base = base.substr(0, taken < 13 ? 13 - taken : 0);
    return front + base + back;
}

void frmEstimateNumber::Load()
{
    Reset();
    m_edited = false;
    txtNumber = std::to_string(m_iEstimateNumber);
    txtPrefix = m_sItemNamePrefix;
    chkPrefix = !(m_sItemNamePrefix.empty() || !m_bItemHavePrefix);
    txtPrefixEnabled = chkPrefix;
    chkEstimateNumber = m_bItemNameNumber;
    // Selecting the type option counts as an edit, so an accepted OK always reports Ok.
    ClickType(m_bTypeEnd);
}

bool frmEstimateNumber::ChangeNumber(const std::string& text)
{
    // Empty text passes, so the box can be cleared while typing; ClickOk refuses it later. Nine
    // digits always fit an int32_t.
    if (text.size() > kNumberDigits || text.find_first_not_of("0123456789") != std::string::npos) return false;
    txtNumber = text;
    m_edited = true;
    if (chkEstimateNumber) ShowExample();
    return true;
}

void frmEstimateNumber::ChangePrefix(const std::string& text)
{
    txtPrefix = text.substr(0, kPrefixMax);
    m_edited = true;
    ShowExample();
}

void frmEstimateNumber::ClickPrefix(bool ticked)
{
    chkPrefix = ticked;
    txtPrefixEnabled = ticked;
    m_edited = true;
    ShowExample();
}

void frmEstimateNumber::ClickEstimateNumber(bool ticked)
{
    chkEstimateNumber = ticked;
    m_edited = true;
    ShowExample();
}

void frmEstimateNumber::ClickType(bool end)
{
    radEnd = end;
    m_edited = true;
    ShowExample();
}

void frmEstimateNumber::ShowExample()
{
    labDefault = ItemNameExample(chkPrefix, txtPrefix, chkEstimateNumber, txtNumber, radEnd);
}

bool frmEstimateNumber::ClickOk()
{
    if (txtNumber.empty()) {
        numberHighlighted = true;
        ShowRefusal(kNumberRequired);
        return false;
    }
    int32_t number = 0;
    const char* end = txtNumber.data() + txtNumber.size();
    auto [stop, error] = std::from_chars(txtNumber.data(), end, number);
    // Parsing must also reach the end of the text, or trailing characters would be silently
    // dropped.
    if (error != std::errc() || stop != end) {
        numberHighlighted = true;
        ShowRefusal(kNumberNotWhole);
        return false;
    }
    numberHighlighted = false;
    m_iEstimateNumber = number;
    m_bItemHavePrefix = chkPrefix;
    m_sItemNamePrefix = txtPrefix;
    m_bItemNameNumber = chkEstimateNumber;
    m_bTypeEnd = radEnd;
    Accept();
    return true;
}

} // namespace qlt
