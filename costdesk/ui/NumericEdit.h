// The five-digit field of ZIP codes: whatever is typed or pasted is cut down to its digits, at most
// five, and the parent hears of a change only when the field holds five digits that needed no
// correction.
#pragma once

#include <string>

struct NumericEditResult {
    std::string text;       // the digits kept, in order, at most five
    bool corrected = false; // the text had to change: a beep, and the field takes the new text
    bool complete = false;  // exactly five digits with no correction
};

NumericEditResult FilterNumericEditText(const std::string& text);
