// Keyboard access to a menu bar from code: the menu whose mnemonic is a letter opens as Alt with
// that letter opens it, its first item selected, so that the arrows, Enter and Escape work on it.
#pragma once

class wxMenuBar;
class wxWindow;

// Opens the enabled menu of the bar whose title's mnemonic is the letter (either case); false
// when the bar has none or the toolkit cannot open it.
bool OpenMenuBarMenu(wxMenuBar* bar, char mnemonic);

// The menu bar of the window's top-level frame (an MDI child's is its parent's); null when none.
wxMenuBar* MenuBarOf(wxWindow* window);
