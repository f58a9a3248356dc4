// Window placements on wx top-level windows: the normal rectangle is the restored geometry, show
// command 2 iconizes and 3 maximizes; the minimised and maximised points are kept as read.
#pragma once

#include "costdesk/ui/WindowPlacement.h"

class wxTopLevelWindow;

// Places the window (not shown); answers the show command the window should be shown with.
UINT ApplyWindowPlacement(wxTopLevelWindow& window, const WINDOWPLACEMENT& placement);
// The window's placement now; the points of previous (as read) are kept.
WINDOWPLACEMENT CaptureWindowPlacement(const wxTopLevelWindow& window, const WINDOWPLACEMENT& previous);
