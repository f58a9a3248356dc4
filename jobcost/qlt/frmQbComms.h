// The communication-error dialog as rules: its control table in twips, the message band that grows
// to fit the message and changes colour with each one, the three buttons, and starting the
// accounting package.
//
// One frmQbComms lives for one run of the communications test; each failure of that run shows it
// again (ShowError), so the band only ever grows within a run. The wx window (frmQbCommsWx.h) is
// laid out from the control table on each showing and only forwards the clicks.
#pragma once

#include "jobcost/qlt/frmChooseQbExe.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qlt {

class frmMain;

class frmQbComms {
public:
    enum class Kind { Label, Picture, Button };
    // One control: positions and sizes in twips, relative to the dialog's inner area. Wide
    // integers: the band grows by 200 twips a line however long the message.
    struct Control {
        std::string name;
        int index = -1; // the control-array index, -1 for a single control
        Kind kind = Kind::Label;
        std::string text;
        int64_t left = 0, top = 0, width = 0, height = 0;
        uint32_t background = 0; // 0xRRGGBB; 0 for the dialog's own colour
        bool bold = false;
    };

    static constexpr char kCaption[] = "QuickBooks\xAE Communication Error";
    static constexpr uint32_t kLightYellow = 0xFFFFC0;
    static constexpr uint32_t kLightRed = 0xFFC0C0;
    static constexpr int64_t kLineTwips = 200;
    static constexpr size_t kLineCharacters = 57;
    static constexpr char kLogInFailure[] = "QLT was unable to log in to QuickBooks\xAE";
    static constexpr char kLogInFailureShown[] =
        "QLT was unable to log in to QuickBooks\xAE\r\n"
        "This can happen when QuickBooks\xAE Pro 2002 (or higher) is not running";
    static constexpr char kLaunchStatus[] = "Attempting to launch QuickBooks\xAE";
    static constexpr char kLaunchFailed[] =
        "Unable to launch QuickBooks\xAE automatically.  Please launch QuickBooks\xAE manually.";

    // The public members the caller sets and reads.
    std::string ErrorStatus;
    bool NeverTryQbComms = false;
    bool TryAgain = false;

    // The controls in the form's order, and the dialog's inner size in twips.
    std::vector<Control> controls;
    int64_t ScaleWidth = 6675;
    int64_t ScaleHeight = 7515;

    // Shows the dialog modally over the main window and returns once it is hidden or closed;
    // installed by the window layer (InstallQbCommsWindows) or by a test's script.
    std::function<void(frmQbComms&)> ShowModal;
    // Shows the installation chooser when there are several installations (frmChooseQbExe::ShowModal).
    std::function<void(frmChooseQbExe&)> ShowChooser;
    // The main window's status text: read it, and show a text there (painted before returning).
    std::function<std::string()> StatusText;
    std::function<void(const std::string&)> DisplayStatus;

    // Loads the form: the designed controls, the texts set at load and the band across the dialog.
    frmQbComms();
    // Takes the status-bar routines of the main window.
    void AttachMain(frmMain& main);

    // What the user decided at one showing.
    struct Answer {
        bool TryAgain = false;
        bool NeverTryQbComms = false;
    };
    // The entry point of the communications test, once per failure: sets TryAgain False,
    // NeverTryQbComms to the opposite of alwaysCheckQbComm, ErrorStatus and the message (the
    // log-in failure with its explanation), shows the dialog and gives the two flags back.
    Answer ShowError(const std::string& errorStatus, bool alwaysCheckQbComm);

    // Writing the message fits the dialog to it (FitMessage).
    void MessageLabel(const std::string& text);
    Control& Find(const std::string& name, int index = -1);
    const Control& Find(const std::string& name, int index = -1) const;

    void ClickTryAgain();
    void ClickDisableQbXml();
    // Keeps the status text, shows the launch status, starts the package and puts the text back;
    // the dialog stays open.
    void ClickLaunchQB();
    // The close box: hidden, the flags as the caller set them.
    void CloseBox() { m_hidden = true; }
    bool Hidden() const { return m_hidden; }

    // Starts the remembered or the only (or chosen) installation without waiting for it; false
    // when there is none or it cannot be started (reported by a message).
    bool AutoLaunchQB();

private:
    void Load();
    void BandChanged();
    bool m_hidden = false;
};

} // namespace qlt
