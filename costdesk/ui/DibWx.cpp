/*
 * Converts a DIB to a wx image, paints it on a device context at its own size or stretched, and
 * holds one process-wide weak reference to the main window. Both draw functions convert the DIB
 * anew on each call.
 */
#include "costdesk/ui/DibWx.h"

#include <wx/dc.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <cstring>

wxImage DibToImage(const CDIB& dib)
{
    if (dib.IsEmpty()) return wxImage();
    std::vector<uint8_t> rgb = dib.ToRgb();
    const int width = dib.GetWidth();
    const int height = std::abs(dib.GetHeight());
    wxImage image(width, height, false);
    // The image was created uncleared because this copy fills it; ToRgb must give no more than
    // width * height * 3 bytes.
    std::memcpy(image.GetData(), rgb.data(), rgb.size());
    return image;
}

void DrawDib(wxDC& dc, const CDIB& dib, int x, int y)
{
    if (dib.IsEmpty()) return;
    dc.DrawBitmap(wxBitmap(DibToImage(dib)), x, y, false);
}

void DrawDibStretched(wxDC& dc, const CDIB& dib, int x, int y, int cx, int cy)
{
    if (dib.IsEmpty() || cx <= 0 || cy <= 0) return;
    wxImage image = DibToImage(dib);
    if (image.GetWidth() != cx || image.GetHeight() != cy) image.Rescale(cx, cy, wxIMAGE_QUALITY_NORMAL);
    dc.DrawBitmap(wxBitmap(image), x, y, false);
}

namespace {
wxWeakRef<wxWindow>& MainWindow()
{
    static wxWeakRef<wxWindow> window;
    return window;
}
} // namespace

void SetMainWindow(wxWindow* window) { MainWindow() = window; }

wxWindow* GetMainWindow() { return MainWindow().get(); }
