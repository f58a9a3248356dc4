/*
 * Keeps the communication-error dialog as plain data and rules, with no window of its own. The
 * constructor builds a control table in twips and fills in its texts. For each failure ShowError
 * presets the two flags, fits the table to the message, hands the object to the ShowModal callback
 * and returns the flags as the clicks left them. The callbacks must be installed beforehand:
 * without ShowModal, ShowError returns the preset flags at once. Launching the package leaves
 * those flags alone and goes through an installation chooser before a process is started.
 */
#include "jobcost/qlt/frmQbComms.h"

#include "jobcost/qlt/MainWindow.h"
#include "jobcost/qlt/Startup.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <stdexcept>

namespace qlt {

namespace {

// A hex escape takes in every hex digit that follows it, so the character right after \xAE must
// not be 0-9 or A-F. In these texts a space or a punctuation mark ends the escape.
constexpr char kInstruction1[] = "Make sure that QuickBooks\xAE is running with the correct company file open.\r\n\r\n";
constexpr char kInstruction2[] =
    "If QuickBooks\xAE asks if you want to allow Quillet access to the company file, please click on one of the "
    "'Yes' buttons.\r\n\r\n"
    "NOTE: If you click on the 'Yes, Always' button, you will not have to switch back and forth between Quillet and "
    "QuickBooks\xAE each time you send a transaction.";
constexpr char kLaunchExplanation[] = "Automatically lauch QuickBooks\xAE";
constexpr char kTryAgainExplanation[] = "Re-attemp to establish qbXML communications with QuickBooks\xAE.";
constexpr char kDisableExplanation[] =
    "Disable qbXML communications with QuickBooks\xAE.\r\n\r\n"
    "To re-enable qbXML communications with QuickBooks\xAE at a later time:  \r\n"
    "o click on the 'Options' menu;\r\n"
    "o click on the 'QuickBooks\xAE Options' menu;\r\n"
    "o Put a check mark in the box labeled 'Use qbXML communications to integrate with QuickBooks\xAE'.";

using Kind = frmQbComms::Kind;

// The form as designed (twips). The small labels' sizes are our own: the form gives only where
// they start.
std::vector<frmQbComms::Control> DesignedControls()
{
    // Each row gives name, index, kind, text, left, top, width, height, then optionally background
    // and bold. Name and index together are the key that Find looks for, so a pair must not
    // repeat. The rows with empty text, apart from the band labelMessage(1), are filled by Load.
    return {
        {"labelMessage", 4, Kind::Label, "Access to Quickbooks\xAE was denied.", 1020, 120, 5175, 195},
        {"Picture1", -1, Kind::Picture, "", 360, 120, 480, 480},
        {"labelMessage", 1, Kind::Label, "", 0, 600, 6675, 435, frmQbComms::kLightYellow},
        {"labelMessage", 0, Kind::Label, "Unknown error.", 1020, 600, 5175, 435, frmQbComms::kLightRed, true},
        {"label", 5, Kind::Label, "Please take the following steps to resolve the problem:", 120, 1140, 5775, 195},
        {"label", 0, Kind::Label, "1", 120, 1500, 255, 195},
        {"label", 6, Kind::Label, "a)", 420, 1500, 255, 195},
        {"lblInstructions", 0, Kind::Label, "", 780, 1500, 5415, 195},
        {"label", 7, Kind::Label, "b)", 420, 1860, 255, 195},
        {"lblInstructions", 1, Kind::Label, "", 780, 1860, 5415, 1155},
        {"cmdLaunchQB", -1, Kind::Button, "   Launch Quickbooks\xAE", 840, 3240, 1155, 555},
        {"label", 1, Kind::Label, "", 2280, 3360, 4215, 375},
        {"label", 8, Kind::Label, "c)", 420, 4140, 255, 195},
        {"cmdTryAgain", -1, Kind::Button, "Try Again", 840, 4140, 1155, 555},
        {"label", 2, Kind::Label, "", 2280, 4200, 4215, 375},
        {"label", 9, Kind::Label, "OR", 120, 4860, 495, 195},
        {"label", 4, Kind::Label, "2", 120, 5340, 255, 195},
        {"cmdDisableQbXml", -1, Kind::Button, "Disable qbXML", 840, 5340, 1155, 555},
        {"label", 3, Kind::Label, "", 2280, 5400, 4155, 1995},
    };
}

} // namespace

frmQbComms::frmQbComms() { Load(); }

void frmQbComms::Load()
{
    controls = DesignedControls();
    Find("lblInstructions", 0).text = kInstruction1;
    Find("lblInstructions", 1).text = kInstruction2;
    Find("label", 1).text = kLaunchExplanation;
    Find("label", 2).text = kTryAgainExplanation;
    Find("label", 3).text = kDisableExplanation;
    Control& band = Find("labelMessage", 1);
    // The band leaves 5 twips free at either side: with a ScaleWidth of 6675 it runs from 5 to
    // 6670.
    band.left = 5;
    band.width = ScaleWidth - 10;
}

void frmQbComms::AttachMain(frmMain& main)
{
    // Both lambdas hold main by reference, so the main window must outlive any use of these
    // callbacks.
    StatusText = [&main] { return main.DisplayStatus(); };
    DisplayStatus = [&main](const std::string& text) { main.DisplayStatus(text); };
}

frmQbComms::Control& frmQbComms::Find(const std::string& name, int index)
{
    // The const overload does the search. Casting the const away is valid because this overload
    // runs only on an object that is not const.
    return const_cast<Control&>(static_cast<const frmQbComms&>(*this).Find(name, index));
}

const frmQbComms::Control& frmQbComms::Find(const std::string& name, int index) const
{
    auto found = std::find_if(controls.begin(), controls.end(),
                              [&](const Control& c) { return c.name == name && c.index == index; });
    // An unknown control throws instead of giving back a null, which is why callers use the
    // returned reference without a check.
    if (found == controls.end()) throw std::out_of_range("frmQbComms has no control " + name);
    return *found;
}

frmQbComms::Answer frmQbComms::ShowError(const std::string& errorStatus, bool alwaysCheckQbComm)
{
    // The flags are set before the showing because the close box changes neither of them: closing
    // gives the caller these presets.
    TryAgain = false;
    NeverTryQbComms = !alwaysCheckQbComm;
    ErrorStatus = errorStatus;
    // Only an exact match with the log-in failure text gets the longer explanation on screen;
    // ErrorStatus keeps the caller's wording.
    MessageLabel(errorStatus == kLogInFailure ? std::string(kLogInFailureShown) : errorStatus);
    // An earlier showing of the same object left this true. If it stayed so, a click on the launch
    // button would close the window, since the window layer closes whenever Hidden() is true after
    // a click.
    m_hidden = false;
    if (ShowModal) ShowModal(*this);
    return {TryAgain, NeverTryQbComms};
}

void frmQbComms::MessageLabel(const std::string& text)
{
    Control& message = Find("labelMessage", 0);
    message.text = text;
    BandChanged();

    const int64_t h = message.height;
    const int64_t n = static_cast<int64_t>(text.size());
    const int64_t perLine = static_cast<int64_t>(kLineCharacters);
    // Up to 57 characters count as no wrapped line, and each line feed adds one line. The
    // explained log-in failure has 109 characters and one line feed: 109 / 57 gives 1 with a
    // remainder, so 2, plus 1 makes 3 lines or 600 twips. Against the designed height of 435 the
    // form grows by 165.
    const int64_t wrapped = n <= perLine ? 0 : n / perLine + (n % perLine ? 1 : 0);
    const int64_t lines = wrapped + std::count(text.begin(), text.end(), '\n');
    const int64_t need = lines * kLineTwips;
    if (need <= h) return; // the band never shrinks
    const int64_t grow = need - h;
    // The message and the band behind it take the same new height. The picture and labelMessage(4)
    // stay where they are, and all other rows move down by the growth, so the gaps below the band
    // are kept.
    for (Control& control : controls) {
        if (control.name == "labelMessage") {
            if (control.index == 0 || control.index == 1) control.height = need;
        } else if (control.name != "Picture1") {
            control.top += grow;
        }
    }
    ScaleHeight += grow;
}

// Each new message switches the band between light yellow and light red, yellow first.
void frmQbComms::BandChanged()
{
    // The table gives the message a light red background, which is what makes the first switch
    // yellow. The colour is copied to the band so the two rows look like one area.
    Control& message = Find("labelMessage", 0);
    const uint32_t colour = message.background != kLightYellow ? kLightYellow : kLightRed;
    message.background = colour;
    Find("labelMessage", 1).background = colour;
}

void frmQbComms::ClickTryAgain()
{
    // NeverTryQbComms keeps the value ShowError preset, so both flags are true when
    // alwaysCheckQbComm was false.
    TryAgain = true;
    m_hidden = true;
}

void frmQbComms::ClickDisableQbXml()
{
    NeverTryQbComms = true;
    m_hidden = true;
}

void frmQbComms::ClickLaunchQB()
{
    // The old status text has to be read before the launch status replaces it, as it is put back
    // at the end.
    const std::string kept = StatusText ? StatusText() : std::string();
    if (DisplayStatus) DisplayStatus(kLaunchStatus);
    // Waiting window messages are handled here so that the launch status can appear before the
    // start holds up the thread.
    platform::process::PumpMessages();
    AutoLaunchQB();
    if (DisplayStatus) DisplayStatus(kept);
}

bool frmQbComms::AutoLaunchQB()
{
    std::string path, productName;
    {
        frmChooseQbExe chooser;
        chooser.ShowModal = ShowChooser;
        // On failure both strings are emptied, so a half-filled answer cannot pass for a
        // remembered path and the search below takes over.
        if (!chooser.GetPreferredQbExe(path, productName)) path.clear(), productName.clear();
        if (path.empty()) {
            // The search must run first: ChoiceMade is looked at only after it has succeeded.
            if (chooser.FindQbLaunchPath() && chooser.ChoiceMade) {
                path = chooser.UserChoicePath();
                productName = chooser.UserChoiceProductName();
            } else {
                productName.clear();
            }
        }
    }
    // Nothing was found or nothing was chosen, and this ends quietly. The message below is for a
    // path that is known but was not started.
    if (path.empty()) return false;

    // A remembered path is outside input as much as a searched one: it is started only under the
    // expected name, as its own program (no shell), and not waited for. Nothing here can keep a
    // desktop window from taking the focus; the package's window opens as its desktop decides.
    bool started = false;
    if (IsExpectedQbExe(path)) {
        platform::process::Process program;
        started = program.Start({path});
        program.Detach();
    }
    if (!started) {
        platform::ui::MessageBox(std::string(kLaunchFailed) + "\r\r" + productName + "\r\n" + path + "\t",
                                 kProgramTitle, platform::ui::MB_ICONINFORMATION);
        return false;
    }
    return true;
}

} // namespace qlt
