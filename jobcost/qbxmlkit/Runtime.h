// The number, text, date and error rules of the job-cost side, in one place.
//
// The job-cost programs and the qbXML kit were specified against a language run time whose
// conversions, formats and errors peers rely on byte for byte. Everything on that side converts,
// rounds, formats and raises through here, so one rule holds everywhere:
//  - Numbers never follow the process locale: "." is the decimal point, no thousands separator
//    is read or written, and a text holding "," is no number.
//  - Conversions to Currency (64-bit ten-thousandths), Long and Integer round halves to even, on
//    the decimal digits of the text (or of the Double's shortest text), never on binary values.
//  - Format patterns round halves away from zero: a Double on its 15-significant-digit text, a
//    Currency and a number text on their own digits (every digit of an amount is kept).
//  - Text is Windows-1252 bytes; positions are 1-based; nothing reads outside a text.
//  - Failures are thrown as _com_error: run-time errors as 0x800A0000 + number with the
//    language's text, the kit's own errors with their object-error numbers.
#pragma once

#include "platform/com/com.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qbxmlkit {

// --- Errors ------------------------------------------------------------------------------------

// Run-time errors the job-cost side meets, with the language's numbers.
enum RuntimeError : int32_t {
    errInvalidProcedureCall = 5,
    errOverflow = 6,
    errSubscriptOutOfRange = 9,
    errTypeMismatch = 13,
    errPathFileAccess = 75,
    errObjectNotSet = 91,
    errCantCreateObject = 429,
    errDuplicateKey = 457,
};

// Errors of components are numbered from this base (0x80040000).
constexpr int32_t kObjectErrorBase = static_cast<int32_t>(0x80040000u);
// The source the run time gives its own errors.
inline constexpr const char* kRuntimeSource = "QbXmlKit";

// The language's text of a run-time error ("Type mismatch"), or "Application-defined or
// object-defined error" for any other number.
std::string RuntimeErrorText(int32_t number);
// An error number as an HRESULT: 1 to 65535 become 0x800A0000 + number, others stay as they are.
HRESULT HResultFromErrNumber(int32_t number);
// The error number a caller sees: the low word of an 0x800A.... HRESULT, else the HRESULT.
int32_t ErrNumber(HRESULT hr);
inline int32_t ErrNumber(const _com_error& e) { return ErrNumber(e.Error()); }

// Throws number (see HResultFromErrNumber) with its error information.
[[noreturn]] void RaiseError(int32_t number, const std::string& source, const std::string& description,
                             const std::string& helpFile = {}, DWORD helpContext = 0);
// Throws a run-time error with its own text.
[[noreturn]] void RaiseRuntimeError(int32_t number, const std::string& source = kRuntimeSource);

// --- Numbers -----------------------------------------------------------------------------------

// A money amount: a signed count of ten-thousandths.
struct Currency {
    int64_t tenThousandths = 0;

    static constexpr int64_t kScale = 10000;
    double ToDouble() const { return static_cast<double>(tenThousandths) / kScale; }
    friend auto operator<=>(const Currency&, const Currency&) = default;
};

// True when text is a number by the rules above: blanks and tabs around it, an optional sign,
// digits with at most one ".", an optional exponent (E or D, optional sign, digits).
bool IsNumeric(std::string_view text);
// Conversions of a number text; 13 when text is no number, 6 when the result does not fit.
double CDbl(std::string_view text);
Currency CCur(std::string_view text);
Currency CCur(double value);
int32_t CLng(std::string_view text);
int32_t CLng(double value);
int16_t CInt(std::string_view text);
int16_t CInt(double value);
// The leading-number rule: blanks, tabs and line feeds are skipped wherever they stand, and the
// longest leading part that forms a number is taken ("1,234.56" gives 1); 0 when there is none.
double Val(std::string_view text);

// A Double as text: at most 15 significant digits, no trailing zeros, a leading "0" before the
// point, exponent form ("1E+15", "1.5E-07") below 1E-05 or from 1E+15.
std::string CStr(double value);
// Currency as text: up to four decimals, no trailing zeros ("12.5", "-0.25", "3").
std::string CStr(Currency value);

// A number formatted by a pattern of "#" and "0" digit places around an optional ".": "0" places
// are always written, "#" places only when needed, and a "#" before the point writes no digit
// for a zero integer part ("#.00" of 0.5 is ".50", "0.##" of 12 is "12."). Rounds half away from
// zero on the value's 15-digit text; a result showing only zeros carries no sign.
std::string Format(double value, std::string_view pattern);
// The same, exact: rounded on value's own four places, whatever its size.
std::string Format(Currency value, std::string_view pattern);
// A numeric text is formatted from its own digits (exact at any length; 6 when it is too large for
// a Double); any other text comes back unchanged.
std::string Format(std::string_view text, std::string_view pattern);

// --- Dates -------------------------------------------------------------------------------------

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The local time, from the module's clock.
DateTime Now();
// Replaces the clock for the whole process (tests fix it); an empty function restores the system's
// local time.
void SetClock(std::function<DateTime()> clock);
// Formats by the date pattern tokens yyyy, mmm (English month abbreviation), mm (month, or minutes
// right after an hour), dd, ddd (English weekday abbreviation), hh, nn, ss and AM/PM (which makes
// hh a 12-hour clock); other characters are copied.
std::string FormatDate(const DateTime& when, std::string_view pattern);

// --- Text --------------------------------------------------------------------------------------

// Blanks (spaces) only; tabs and line ends stay.
std::string Trim(std::string_view text);
std::string LTrim(std::string_view text);
std::string RTrim(std::string_view text);
// Windows-1252 letters, accented ones included.
std::string UCase(std::string_view text);
std::string LCase(std::string_view text);
// 1-based position of find in text at or after start, 0 when absent; an empty find gives start
// (0 beyond the end). A start below 1 raises 5.
int32_t InStr(int32_t start, std::string_view text, std::string_view find);
inline int32_t InStr(std::string_view text, std::string_view find) { return InStr(1, text, find); }
// 1-based position of the last find in text, 0 when absent.
int32_t InStrRev(std::string_view text, std::string_view find);
// Up to length characters from start (1-based); beyond the end gives "". A start below 1 or a
// negative length raises 5.
std::string Mid(std::string_view text, int32_t start, std::optional<int32_t> length = std::nullopt);
// The first or last n characters (all of them when n is larger); a negative n raises 5.
std::string Left(std::string_view text, int32_t n);
std::string Right(std::string_view text, int32_t n);

} // namespace qbxmlkit
