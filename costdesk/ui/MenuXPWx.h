// The menu layer over wx menus. Menus stay native: preparing a menu caches its item texts,
// packs each item's measured data, and gives every command that has a toolbar button the
// button's image. Owner drawing, popup frames and shadows have no place in native GTK menus.
#pragma once

#include "costdesk/ui/MenuXP.h"

#include <wx/frame.h>
#include <wx/menu.h>

namespace MenuXP {

// Marks a window as one whose menus the layer prepares (or unmarks it).
void SetXPMenu(wxWindow* window, bool on);
bool IsXPMenuWindow(const wxWindow* window);

// Prepares the menu bar of a marked frame, and every popup in it.
void UpdateMenuBar(wxFrame* frame);
// Prepares one menu; nothing when enabled is false. The toolbar images come from the frame of
// the window (its parent frame when the window is not one).
void UpdateMenu(wxWindow* window, wxMenu* menu, bool enabled, bool isMenuBar);

// The item as the layer sees it, its text and image from the caches.
Item ItemOf(const wxMenuItem& item);
// The packed data of a prepared item; 0 when the item was never prepared.
uint32_t ItemData(const wxMenuItem& item);
// The packed data of the menu-bar item that opens this menu; 0 when never prepared.
uint32_t MenuBarItemData(const wxMenu* menu);
// The mnemonic search over a wx menu.
int32_t OnMenuChar(const wxMenu& menu, uint32_t ch, uint32_t flags);

} // namespace MenuXP
