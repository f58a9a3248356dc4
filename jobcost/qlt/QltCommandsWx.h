// The commands' dialogs on screen: each rules object is shown in its wx dialog, modal over the
// main window.
#pragma once

#include "jobcost/qlt/QltCommandsImpl.h"

namespace qlt {

class QltDialogHostWx : public QltDialogHost {
public:
    void ShowModal(QltDialogRules& dialog, frmMain& main, const std::string& caption = {}) override;
};

} // namespace qlt
