// The foot-inch fraction converter: a measurement as typed, shown as its decimal value in feet.
#pragma once

#include <string>

namespace platform::ui {
class StringTable;
}

constexpr int kFractionConverterDialog = 183;
constexpr int kFractionEdit = 286;
constexpr int kDecimalEdit = 287;
constexpr unsigned IDS_INVALID_FRACTION = 218;

void AddFractionConverterStrings(platform::ui::StringTable& table);

#include "platform/base/base.h"

// The decimal edit's text for a parse result: the value with six decimals and thousands
// separators, or string 218 when parsing failed.
std::string DecimalTextOf(HRESULT parsed, double value);
// The decimal text for a typed measurement: six decimals with thousands separators, or
// string 218 when the text is no number and no feet-and-inch fraction.
std::string FractionToDecimalText(const std::string& typed);
