/*
 * Computes a window style in which the maximize and resizable-border bits exclude each other.
 */
#include "costdesk/app/WindowStyleWx.h"

#include <wx/defs.h>
#include <wx/toplevel.h>

long MaximizedWindowStyle(long style, bool maximized)
{
    return maximized ? (style | wxMAXIMIZE) & ~static_cast<long>(wxRESIZE_BORDER)
                     : (style | wxRESIZE_BORDER) & ~static_cast<long>(wxMAXIMIZE);
}
