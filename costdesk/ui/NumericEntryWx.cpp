#include "costdesk/ui/NumericEntryWx.h"

#include "costdesk/ui/NumericEntry.h"
#include "costdesk/model/TextHelpers.h"

#include <wx/textctrl.h>
#include <wx/window.h>

HRESULT GetWindowNumber(wxWindow* window, double& value)
{
    value = 0;
    if (!window)
        return E_INVALIDARG;
    // Window texts are Windows-1252 in the model; a number needs only ASCII.
    std::string text(window->GetLabel().mb_str(wxConvISO8859_1));
    if (auto* textEntry = dynamic_cast<wxTextEntry*>(window))
        text = std::string(textEntry->GetValue().mb_str(wxConvISO8859_1));
    return ParseNumberText(TrimBlanksTabs(text), value);
}
