#include "jobcost/qlt/QltCommandsWx.h"

#include "jobcost/qlt/MainWindowWx.h"
#include "jobcost/qlt/frmDialogsWx.h"

#include <wx/toplevel.h>

#include <memory>

namespace qlt {

void QltDialogHostWx::ShowModal(QltDialogRules& rules, frmMain& main, const std::string& caption)
{
    auto* owner = static_cast<wxWindow*>(main.View().Handle());
    QltDialogWx* dialog = nullptr;
    if (auto* d = dynamic_cast<frmCustomer*>(&rules)) dialog = new frmCustomerWx(owner, *d);
    else if (auto* d = dynamic_cast<frmJobName*>(&rules)) dialog = new frmJobNameWx(owner, *d);
    else if (auto* d = dynamic_cast<frmMarkup*>(&rules)) dialog = new frmMarkupWx(owner, *d);
    else if (auto* d = dynamic_cast<frmEstimateNumber*>(&rules)) dialog = new frmEstimateNumberWx(owner, *d);
    else if (auto* d = dynamic_cast<frmPrintSetup*>(&rules)) dialog = new frmPrintSetupWx(owner, *d);
    else if (auto* d = dynamic_cast<frmCompanyInfo*>(&rules)) dialog = new frmCompanyInfoWx(owner, *d);
    else if (auto* d = dynamic_cast<frmZoom*>(&rules)) dialog = new frmZoomWx(owner, *d);
    else if (auto* d = dynamic_cast<frmDetail*>(&rules)) dialog = new frmDetailWx(owner, *d);
    else if (auto* d = dynamic_cast<frmAccountNames*>(&rules)) dialog = new frmAccountNamesWx(owner, *d, &main);
    if (!dialog) return;
    if (!caption.empty()) dialog->SetTitle(ToWx(caption));
    if (auto* frame = dynamic_cast<wxTopLevelWindow*>(owner)) dialog->SetIcons(frame->GetIcons());
    dialog->ShowModal();
    dialog->Destroy();
}

} // namespace qlt
