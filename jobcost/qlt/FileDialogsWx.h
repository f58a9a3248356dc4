// The system dialogs of clsCommonDialog as wx dialogs. The IIF Save dialog's extra area (the
// Estimate/Invoice choice and "Include Class Names") is a customize hook on the file dialog.
#pragma once

#include "jobcost/qlt/FileDialogs.h"

#include <wx/string.h>

#include <functional>

class wxFileDialog;

namespace qlt {

class WxCommonDialogBackend : public CommonDialogBackend {
public:
    int32_t GetFileName(bool save, OpenFileName& ofn, int32_t& extendedError) override;
    int32_t ChooseColor(void* owner, int32_t& colour, int32_t flags, int32_t& extendedError) override;
    int32_t ChooseFont(void* owner, FontChoice& font, int32_t flags, int32_t& extendedError) override;
    int32_t PrintDlg(PrintChoice& print, int32_t flags, int32_t& extendedError) override;
    int32_t WinHelp(void* owner, const std::string& helpFile, int32_t command, int32_t data) override;

    // Called with each file dialog once it is set up and before it is shown (tests).
    std::function<void(wxFileDialog&)> onShowing;
};

// The wx wildcard of a filter ("desc|pattern|..."): the same text.
wxString WildcardOf(const std::string& filter);

} // namespace qlt
