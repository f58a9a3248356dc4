// The display's half of the device metrics: reads the screen's pixels per inch once at
// start-up and hands them to InitDeviceMetrics, after which TwipsToPixels converts for it.
#pragma once

// Needs a running wx application with a display.
void InitDeviceMetricsFromDisplay();
