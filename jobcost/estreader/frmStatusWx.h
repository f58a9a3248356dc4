// frmStatus: the transfer's progress form, a modeless frame whose one gauge fills its client area.
#pragma once

#include "jobcost/estreader/TransferProgress.h"

#include <wx/frame.h>
#include <wx/gauge.h>

namespace estreader {

class frmStatus : public wxFrame {
public:
    frmStatus();
    wxGauge* pbrStatus() const { return m_bar; }

private:
    void OnResize(wxSizeEvent& event);
    wxGauge* m_bar;
};

// The form behind the progress interface; null when no window toolkit is running.
std::unique_ptr<TransferProgress> MakeStatusForm();

} // namespace estreader
