// The Options command's sheet: the area-factor plug-ins' own pages, then General Settings,
// Advanced, File Locations and (with an area-factor costbook open) Price Updates, without Apply.
#pragma once

class CEstimatorApp;

// The sheet's result (kIdOk when the settings were taken back, kIdCancel, or -1 when it could
// not be shown).
int RunOptionsSheet(CEstimatorApp& app);
