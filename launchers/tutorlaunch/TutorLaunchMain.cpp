#include "launchers/tutorlaunch/TutorLaunchWx.h"

wxIMPLEMENT_APP(tutorlaunch::TutorLaunchAppWx);
