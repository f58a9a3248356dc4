// Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
#include "WxTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wxtest {

// Copies a rectangle of the root window, in screen coordinates. Without a display or a captured
// image, the result is still rect's size but stays black.
wxImage Screenshot(const wxRect& rect)
{
    wxImage image(rect.width, rect.height);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return image;
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, unsigned(rect.width),
                             unsigned(rect.height), AllPlanes, ZPixmap);
    if (shot != nullptr) {
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                // Red is taken from the third byte: 0x0C2238 gives 12, 34, 56.
                unsigned long pixel = XGetPixel(shot, x, y);
                image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

} // namespace wxtest
