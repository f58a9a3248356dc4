// The commands' dialogs on screen: each rules object is shown in its wx dialog, modal over the
// main window.
#pragma once

#include "jobcost/qlt/QltCommandsImpl.h"

namespace qlt {

class QltDialogHostWx : public QltDialogHost {
public:
    void ShowModal(QltDialogRules& dialog, frmMain& main, const std::string& caption = {}) override;
    // The transfer on a thread of its own, its calls cancellable; the window thread meanwhile runs
    // frmSendProgressWx modal over the main window and shows the boxes the transfer asks for.
    bool RunTransfer(frmMain& main, const std::function<bool()>& transfer) override;
};

// The wait for a transfer: a line of text, a bar that moves with the transfer's steps and Cancel (Esc and the close box count
// as Cancel), which cancels the transfer's calls and says so while they end.
inline constexpr char kSendProgressTitle[] = "Sending to QuickBooks\xAE";
inline constexpr char kSendProgressText[] =
    "Sending the transaction to QuickBooks\xAE. Cancel ends the wait; what was sent before it may already be "
    "in the company file.";
inline constexpr char kSendCancellingText[] = "Cancelling: ending the wait for QuickBooks\xAE.";

} // namespace qlt
