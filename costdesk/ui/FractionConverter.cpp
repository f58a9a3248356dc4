/*
 * Turns a typed measurement into the decimal edit's text, in two steps so that a caller with a
 * number already parsed can use DecimalTextOf alone.
 */
#include "costdesk/ui/FractionConverter.h"

#include "costdesk/model/Currency.h"
#include "costdesk/ui/NumericEntry.h"
#include "costdesk/model/TextHelpers.h"
#include "platform/ui/ui.h"

void AddFractionConverterStrings(platform::ui::StringTable& table)
{
    table.Add(IDS_INVALID_FRACTION, "Invalid Ft/Inch Fraction.");
}

std::string FractionToDecimalText(const std::string& typed)
{
    double value = 0;
    HRESULT hr = ParseNumberText(TrimBlanksTabs(typed), value);
    return DecimalTextOf(hr, value);
}

std::string DecimalTextOf(HRESULT parsed, double value)
{
    // Negative HRESULTs are failures, and value is then ignored.
    if (parsed < 0)
        return platform::ui::Strings().Load(IDS_INVALID_FRACTION);
    CCurrency amount(value);
    return amount.Format(6, true, false, true);
}
