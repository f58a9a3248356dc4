// The device-choice list of the options page (a combo box or choice), with device ids as item data.
#pragma once

#include "costdesk/ui/TakeoffDevice.h"

class wxItemContainer;

// Fills the list with the devices other than "None", in table order, and with "None" (id 0) at
// the top when includeNone; 0.
int FillTakeoffDeviceCombo(wxItemContainer* combo, bool includeNone);
// Selects the item of id and returns its table row; null, and nothing selected, when absent.
const TakeoffDeviceEntry* SelectTakeoffDevice(wxItemContainer* combo, int id);
// The id of the selected item; 0 with nothing selected.
int GetSelectedTakeoffDevice(wxItemContainer* combo);
