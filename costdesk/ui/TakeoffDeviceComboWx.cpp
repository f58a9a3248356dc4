/*
 * Keeps each device's id in its list item as client data, so selecting and reading back go by id
 * and not by position. The list must hold only items added by the fill, since the stored pointer
 * is a packed number and is never followed.
 */
#include "costdesk/ui/TakeoffDeviceComboWx.h"

#include <wx/ctrlsub.h>

#include <cstdint>

namespace {

void* IdData(int id)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(id));
}

int DataId(wxItemContainer* combo, unsigned item)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(combo->GetClientData(item)));
}

} // namespace

int FillTakeoffDeviceCombo(wxItemContainer* combo, bool includeNone)
{
    combo->Clear();
    for (int id = 1; const TakeoffDeviceEntry* row = GetTakeoffDeviceEntry(id); ++id)
        combo->Append(wxString::FromAscii(row->displayName), IdData(row->id));
    if (includeNone)
        combo->Insert(wxString::FromAscii(GetTakeoffDeviceEntry(0)->displayName), 0, IdData(0));
    return 0;
}

const TakeoffDeviceEntry* SelectTakeoffDevice(wxItemContainer* combo, int id)
{
    for (unsigned i = 0; i < combo->GetCount(); ++i) {
        // With "None" on top id 2 sits at index 2, without it at index 1, hence the search.
        if (DataId(combo, i) == id) {
            combo->SetSelection(static_cast<int>(i));
            return GetTakeoffDeviceEntry(id);
        }
    }
    combo->SetSelection(wxNOT_FOUND);
    return nullptr;
}

int GetSelectedTakeoffDevice(wxItemContainer* combo)
{
    int selected = combo->GetSelection();
    return selected == wxNOT_FOUND ? 0 : DataId(combo, static_cast<unsigned>(selected));
}
