// The main window's style for its maximized state.
#pragma once

// With maximized set, wxMAXIMIZE on and wxRESIZE_BORDER off; otherwise the reverse. Every other
// style bit passes through.
long MaximizedWindowStyle(long style, bool maximized);
