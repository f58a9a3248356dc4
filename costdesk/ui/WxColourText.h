// Conversions of the model's colours and Windows-1252 texts for the toolkit.
#pragma once

#include "costdesk/model/Graphics.h"

#include <string>

class wxColour;
class wxString;

// Windows-1252 text through the toolkit's own converter.
wxString Cp1252ToWx(const std::string& text);

wxColour ColorRefToWx(COLORREF c);
