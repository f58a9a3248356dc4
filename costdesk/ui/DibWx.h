// DIBs on wx device contexts, and the application's main window as the picture and dialog
// windows find it (the application sets it once its frame exists).
#pragma once

#include "costdesk/ui/Dib.h"

#include <wx/image.h>

class wxDC;
class wxWindow;

// The DIB as a wx image; an invalid image for an empty DIB.
wxImage DibToImage(const CDIB& dib);
// Draws the DIB at its own size; nothing for an empty DIB.
void DrawDib(wxDC& dc, const CDIB& dib, int x, int y);
// Draws the whole DIB stretched into the rectangle; nothing for an empty DIB.
void DrawDibStretched(wxDC& dc, const CDIB& dib, int x, int y, int cx, int cy);

// The main window, held weakly: null before it is set and after it is destroyed.
void SetMainWindow(wxWindow* window);
wxWindow* GetMainWindow();
