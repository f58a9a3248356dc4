// Paragraph type codes of the estimate's lines, and small helpers more than one estimate file uses.
#pragma once

#include "costdesk/model/Currency.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace estimate_lines {

enum : int {
    T_TXT = 0, T_PAGE = 1, T_HDR1 = 2, T_SUBHEAD = 3, T_SMKR = 22, T_OVHD = 23, T_PROF = 24, T_AUTO = 25,
    T_ECST = 26, T_ETTL = 27, T_ELST = 28, T_DIVD = 29, T_ETMM = 30, T_ETTO = 31, T_LINE = 32, T_SUBT = 33,
    T_TAXM = 34, T_TAXL = 35, T_TAXE = 36, T_TAXS = 37, T_TAXC = 38, T_EGT = 39, T_CTIN = 42,
};

inline constexpr int kEstimateCostType = T_ECST;

inline double Round2(double x) { return RoundDecimal(x, 2); }

// Case-insensitive, as a sorted list box orders its entries.
inline bool LessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace estimate_lines
