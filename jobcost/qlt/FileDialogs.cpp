/*
 * Runs the program's common dialogs through a replaceable backend and turns their buffers and
 * result codes into properties. For a file dialog, the two free functions first put the mode and
 * centring rectangle into the shared DialogState, then fill a clsCommonDialog and show it.
 * ShowFileDialog packs the properties into an OpenFileName, calls the backend and unpacks the
 * answer, which FileChosen then judges. The shared state must be set before the dialog is shown,
 * because the backend works with it during the call.
 */
#include "jobcost/qlt/FileDialogs.h"

#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qlt/Startup.h"
#include "platform/ui/ui.h"

#include <cmath>

namespace qlt {

namespace {

// Not owned here. While it is null, each Show method gets the result 0, the same as a dialog that
// was not accepted.
CommonDialogBackend* g_backend = nullptr;

constexpr int32_t kSaveTemplate = 41;
constexpr int32_t CF_INITTOLOGFONTSTRUCT = 0x40;
constexpr int32_t CF_EFFECTS = 0x100;

// Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// The message of a template failure; "" for any other code.
std::string TemplateFailureText(int32_t extendedError)
{
    switch (extendedError) {
    case 3: return "No resource template was specified\t";
    case 6: return "The template resource could not be found\t";
    case 7: return "The template resource could not be loaded\t";
    // kCancelPressed ends up here too, which is what keeps a cancel silent in FileChosen.
    default: return {};
    }
}

// The settings both file dialogs share.
void StartFileDialog(clsCommonDialog& dialog, const std::string& initialFolder, const std::string& fileName,
                     int32_t flags)
{
    // Makes a plain cancel arrive as kCancelPressed in ExtendedError; the file dialogs do not
    // raise it.
    dialog.CancelError = true;
    dialog.InitDir = initialFolder;
    dialog.FileName = fileName;
    dialog.FilterIndex = 1;
    dialog.FLAGS = flags;
}

// True when the user accepted a file; a template failure is reported, a cancel is not.
bool FileChosen(const clsCommonDialog& dialog)
{
    if (dialog.ExtendedError() != 0) {
        std::string text = TemplateFailureText(dialog.ExtendedError());
        if (!text.empty()) platform::ui::MessageBox(text, kProgramTitle, platform::ui::MB_OK);
        return false;
    }
    // Still needed with no error code: a backend that throws leaves both the result and the error
    // at 0.
    return dialog.APIReturn() != 0;
}

} // namespace

FileDialogState& DialogState()
{
    // One state for the whole process, so the values of one dialog remain until the next one sets
    // them.
    static FileDialogState state;
    return state;
}

CommonDialogBackend* SetCommonDialogBackend(CommonDialogBackend* backend)
{
    // The previous backend is returned, not deleted, so a caller can put it back afterwards.
    CommonDialogBackend* previous = g_backend;
    g_backend = backend;
    return previous;
}

CommonDialogBackend* GetCommonDialogBackend() { return g_backend; }

std::string FilterToApi(const std::string& filter)
{
    std::string api = filter;
    for (char& c : api)
        if (c == '|') c = '\0';
    // The first NUL ends the last pattern and the second ends the list: "A|*.a" becomes "A", NUL,
    // "*.a", NUL, NUL.
    api += '\0';
    api += '\0';
    return api;
}

std::string FileBuffer(const std::string& text, int32_t n)
{
    // n must be at least 1, which BuildOpenFileName ensures. "ab" with n = 5 gives "ab", two
    // blanks and a NUL; longer text is cut to n - 1 characters.
    std::string buffer = text.substr(0, static_cast<size_t>(n - 1));
    buffer.resize(static_cast<size_t>(n - 1), ' ');
    buffer += '\0';
    return buffer;
}

// The blanks from FileBuffer come before its NUL, so the backend has to end its path with a NUL of
// its own or they stay in the result.
std::string TextBeforeNull(const std::string& buffer) { return buffer.substr(0, buffer.find('\0')); }

std::string MultiSelectFileList(const std::string& buffer)
{
    // The explicit length is needed, since a string made from the bare literal would stop at its
    // first NUL and be empty. The single NULs between folder and names stay in the result.
    size_t end = buffer.find(std::string("\0\0", 2));
    return buffer.substr(0, end);
}

OpenFileName clsCommonDialog::BuildOpenFileName() const
{
    const int32_t n = MaxFileSize > 0 ? MaxFileSize : kDefaultFileBuffer;
    OpenFileName ofn;
    ofn.owner = hwnd;
    ofn.filter = FilterToApi(Filter);
    ofn.filterIndex = FilterIndex;
    ofn.file = FileBuffer(FileName, n);
    ofn.fileTitle = FileBuffer(FileTitle, n);
    ofn.initialDir = InitDir;
    ofn.title = DialogTitle;
    ofn.flags = FLAGS;
    ofn.defaultExt = DefaultExt;
    ofn.templateId = TemplateID;
    return ofn;
}

void clsCommonDialog::ShowFileDialog(int mode)
{
    // Cleared first so that an early return cannot leave the outcome of an earlier dialog behind.
    m_apiReturn = 0;
    m_extendedError = 0;
    // The debug mode's outside template library is never loaded: the program's own handling of
    // the dialog is used in every mode.
    OpenFileName ofn = BuildOpenFileName();
    int32_t extended = 0;
    try {
        m_apiReturn = g_backend ? g_backend->GetFileName(mode == 2, ofn, extended) : 0;
    } catch (...) {
        return;
    }
    if (m_apiReturn == 0) {
        m_extendedError = extended;
        // A code from the backend takes precedence; just a plain cancel, with code 0, becomes
        // kCancelPressed.
        if (m_extendedError == 0 && CancelError) m_extendedError = kCancelPressed;
        return;
    }
    if (FLAGS & OFN_ALLOWMULTISELECT) {
        FileName = MultiSelectFileList(ofn.file);
        // Several files have no single title.
        FileTitle.clear();
    } else {
        FileName = TextBeforeNull(ofn.file);
        FileTitle = TextBeforeNull(ofn.fileTitle);
    }
}

void clsCommonDialog::ShowColor()
{
    m_apiReturn = 0;
    m_extendedError = 0;
    m_action = 3;
    // The backend works on a copy, so Color changes on acceptance alone.
    int32_t colour = Color, extended = 0;
    m_apiReturn = g_backend ? g_backend->ChooseColor(hwnd, colour, FLAGS, extended) : 0;
    if (m_apiReturn) {
        Color = colour;
    } else {
        // Stored before the raise, so a caller that catches the error can still read the code.
        m_extendedError = extended;
        if (CancelError)
            qbxmlkit::RaiseError(qbxmlkit::kObjectErrorBase + 894,
                                 "clsCommonDialog.ShowColor", "Cancel Pressed");
    }
}

void clsCommonDialog::ShowFont()
{
    m_apiReturn = 0;
    m_extendedError = 0;
    m_action = 4;
    FontChoice font;
    // The system's font structure holds 32 characters for the name, the final NUL included.
    font.name = FontName.substr(0, 31);
    font.tenthsOfPoint = FontSize * 10;
    font.weight = FontBold ? 700 : 400;
    font.italic = FontItalic;
    font.underline = FontUnderline;
    font.strikeOut = FontStrikethru;
    font.colour = Color;
    int32_t extended = 0;
    // The added flags make the dialog start from the font given and offer underline, strikeout and
    // colour.
    m_apiReturn = g_backend ? g_backend->ChooseFont(hwnd, font, FLAGS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS, extended) : 0;
    if (m_apiReturn) {
        // Weight is reduced to bold or not: 600 reads back as not bold, 700 and above as bold.
        FontBold = font.weight >= 700;
        FontItalic = font.italic;
        FontUnderline = font.underline;
        FontStrikethru = font.strikeOut;
        FontName = font.name;
        // FontSize holds whole points, so 105 tenths come back as 10 and 115 as 12.
        FontSize = RoundHalfEven(font.tenthsOfPoint / 10.0);
        Color = font.colour;
    } else {
        m_extendedError = extended;
        // Unlike ShowColor and ShowPrinter, this reports through ExtendedError without raising,
        // and the backend's own code is replaced.
        if (CancelError) m_extendedError = kCancelPressed;
    }
}

void clsCommonDialog::ShowPrinter()
{
    m_apiReturn = 0;
    m_extendedError = 0;
    m_action = 5;
    // Keeps the low 16 bits as a signed number: 70000 becomes 4464 and 40000 becomes -25536.
    auto narrow = [](int32_t v) { return static_cast<int32_t>(static_cast<int16_t>(v)); };
    PrintChoice print{narrow(FromPage), narrow(ToPage), narrow(Min), narrow(Max), narrow(Copies)};
    int32_t extended = 0;
    m_apiReturn = g_backend ? g_backend->PrintDlg(print, FLAGS, extended) : 0;
    if (m_apiReturn) {
        FromPage = print.fromPage, ToPage = print.toPage, Min = print.min, Max = print.max, Copies = print.copies;
    } else {
        m_extendedError = extended;
        if (CancelError) qbxmlkit::RaiseError(kCancelPressed, "clsCommonDialog.ShowPrinter", "Cancel Pressed");
    }
}

void clsCommonDialog::ShowHelp()
{
    m_apiReturn = 0;
    m_extendedError = 0;
    m_action = 6;
    // The help call has no error output, so ExtendedError stays 0 and APIReturn alone tells the
    // outcome.
    m_apiReturn = g_backend ? g_backend->WinHelp(hwnd, HelpFile, HelpCommand, 0) : 0;
}

PixelRect RectInPixels(double left, double top, double width, double height, double twipsPerPixelX,
                       double twipsPerPixelY)
{
    // The corners are rounded, not the size, so the width in pixels depends on the position. At 15
    // twips per pixel, left 5 and width 20 give 0 and 2, though 20 twips alone round to 1. The
    // twips per pixel must not be zero.
    return {RoundHalfEven(left / twipsPerPixelX), RoundHalfEven(top / twipsPerPixelY),
            RoundHalfEven((left + width) / twipsPerPixelX), RoundHalfEven((top + height) / twipsPerPixelY)};
}

void CentreOver(const PixelRect& rect, int32_t w, int32_t h, int32_t& x, int32_t& y)
{
    // A dialog wider than the rectangle starts to its left: 300 over 0 to 200 gives x = -50.
    // Nothing holds the result within the screen.
    x = RoundHalfEven(((rect.right - rect.left) - w) / 2.0 + rect.left);
    y = RoundHalfEven(((rect.bottom - rect.top) - h) / 2.0 + rect.top);
}

std::string ShowSaveIifDialog(bool& estimateChoice, bool& classNamesChoice, std::string& initialFolder,
                              std::string& fileName, std::string& fileTitle, const PixelRect& mainWindow,
                              void* mainWindowHandle)
{
    FileDialogState& state = DialogState();
    // The dialog starts from the caller's choices, and the backend updates them in this state
    // while it is open.
    state.CentringRect = mainWindow;
    state.SaveAsEstimateChoice = estimateChoice;
    state.InclClassNamesChoice = classNamesChoice;
    state.FileDialogMode = 2;
    clsCommonDialog dialog;
    dialog.TemplateID = kSaveTemplate;
    dialog.Filter = "QuickBooks Import (*.iif)|*.iif";
    dialog.DialogTitle = "Save QuickBooks File";
    StartFileDialog(dialog, initialFolder, fileName, kSaveIifFlags);
    dialog.hwnd = mainWindowHandle;
    dialog.DefaultExt = ".iif";
    dialog.ShowSave();
    // Returning before the assignments below is what leaves the caller's choices and title
    // unchanged after a cancel.
    if (!FileChosen(dialog)) return {};
    fileTitle = dialog.FileTitle;
    estimateChoice = state.SaveAsEstimateChoice;
    classNamesChoice = state.InclClassNamesChoice;
    return dialog.FileName;
}

std::string ShowOpenFileDialog(const PixelRect& callingForm, void* callingFormHandle, std::string& initialFolder,
                               std::string& fileName, bool companyFile, void* ownerHandle)
{
    FileDialogState& state = DialogState();
    state.CentringRect = callingForm;
    state.FileDialogMode = 7;
    clsCommonDialog dialog;
    if (companyFile) {
        dialog.Filter = "Quickbooks Company Files (*.qbw)|*.qbw";
        dialog.FileTitle = fileName;
        dialog.DialogTitle = " Choose Quickbooks\xAE Company File";
        dialog.DefaultExt = ".qbw";
    } else {
        dialog.Filter = "Pravik Files (*.est)|*.est";
        dialog.DialogTitle = "Open Pravik File";
        dialog.DefaultExt = ".est";
    }
    StartFileDialog(dialog, initialFolder, fileName, kOpenFileFlags);
    // A separate owner may be given; the centring rectangle is still that of the calling form.
    dialog.hwnd = ownerHandle ? ownerHandle : callingFormHandle;
    dialog.ShowOpen();
    if (!FileChosen(dialog)) return {};
    // The caller's name becomes the title alone, while the full path is the return value.
    fileName = dialog.FileTitle;
    return dialog.FileName;
}

} // namespace qlt
