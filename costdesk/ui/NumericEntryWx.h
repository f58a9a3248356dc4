// Reading a number from a window's text.
#pragma once

#include "platform/base/base.h"

class wxWindow;

// value = 0; E_INVALIDARG for a null window, else ParseNumberText of the window's text trimmed
// of blanks and tabs.
HRESULT GetWindowNumber(wxWindow* window, double& value);
