/*
 * Passes the screen's horizontal and vertical pixels per inch to InitDeviceMetrics.
 */
#include "costdesk/ui/DeviceMetricsWx.h"

#include "costdesk/model/ModelServices.h"

#include <wx/dcscreen.h>

void InitDeviceMetricsFromDisplay()
{
    wxScreenDC screen;
    const wxSize ppi = screen.GetPPI();
    InitDeviceMetrics(ppi.GetWidth(), ppi.GetHeight());
}
