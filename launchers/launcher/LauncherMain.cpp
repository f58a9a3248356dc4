#include "launchers/launcher/LauncherWx.h"

wxIMPLEMENT_APP(launcher::LauncherAppWx);
