// The program's file dialogs. clsCommonDialog keeps the properties of the familiar common-dialog
// control and hands each Show method to a CommonDialogBackend (the wx dialogs in the program, a
// scripted one in tests); dialogfunc builds the IIF Save dialog (with its Estimate/Invoice choice
// and "Include Class Names") and the Open dialog for estimates or company files on it. Both are
// centred over a form of the program.
#pragma once

#include <cstdint>
#include <string>

namespace qlt {

inline constexpr int32_t kCancelPressed = 2001;
inline constexpr int32_t kDefaultFileBuffer = 260;
// Flag words of the two file dialogs, and the system's multiple-selection flag.
inline constexpr int32_t kSaveIifFlags = 0x84064;
inline constexpr int32_t kOpenFileFlags = 0x84124;
inline constexpr int32_t OFN_ALLOWMULTISELECT = 0x200;

struct PixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What a file dialog is handed: the open-file-name structure of the system dialogs.
struct OpenFileName {
    void* owner = nullptr;
    std::string filter;        // FilterToApi form: pairs ended by NULs, then one more NUL
    int32_t filterIndex = 0;
    std::string file;          // n characters: the name padded with blanks, then a NUL
    std::string fileTitle;     // the same, from FileTitle
    std::string initialDir;
    std::string title;
    int32_t flags = 0;
    std::string defaultExt;
    int32_t templateId = 0;
};

// The dialog state that the dialog calls share with the dialog's own handling (the hook).
struct FileDialogState {
    int32_t FileDialogMode = 0; // 2 Save IIF, 7 Open
    bool SaveAsEstimateChoice = true;
    bool InclClassNamesChoice = true;
    PixelRect CentringRect;
};
FileDialogState& DialogState();

struct FontChoice {
    std::string name;
    int32_t tenthsOfPoint = 0;
    int32_t weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    int32_t colour = 0;
};
struct PrintChoice {
    int32_t fromPage = 0, toPage = 0, min = 0, max = 0, copies = 0;
};

// Shows the system dialogs. Each returns the dialog's result (1 accepted, 0 cancelled or failed)
// and sets extendedError (0 for a plain cancel).
class CommonDialogBackend {
public:
    virtual ~CommonDialogBackend() = default;
    // On acceptance the chosen path and title come back in ofn.file and ofn.fileTitle, each
    // ended by a NUL; a Save with template 41 also keeps DialogState's two choices up to date.
    virtual int32_t GetFileName(bool save, OpenFileName& ofn, int32_t& extendedError) = 0;
    virtual int32_t ChooseColor(void* owner, int32_t& colour, int32_t flags, int32_t& extendedError) = 0;
    virtual int32_t ChooseFont(void* owner, FontChoice& font, int32_t flags, int32_t& extendedError) = 0;
    virtual int32_t PrintDlg(PrintChoice& print, int32_t flags, int32_t& extendedError) = 0;
    virtual int32_t WinHelp(void* owner, const std::string& helpFile, int32_t command, int32_t data) = 0;
};
// Installs the process's backend; returns the previous one.
CommonDialogBackend* SetCommonDialogBackend(CommonDialogBackend* backend);
CommonDialogBackend* GetCommonDialogBackend();

class clsCommonDialog {
public:
    int16_t Action() const { return m_action; }
    bool CancelError = false;
    int32_t Color = 0;
    int32_t Copies = 0;
    std::string DefaultExt;
    std::string DialogTitle;
    std::string FileName;
    std::string FileTitle;
    std::string Filter;
    int16_t FilterIndex = 0;
    int32_t FLAGS = 0;
    bool FontBold = false, FontItalic = false;
    std::string FontName;
    int32_t FontSize = 0;
    bool FontStrikethru = false, FontUnderline = false;
    int32_t FromPage = 0;
    int32_t hdc = 0;
    void* hwnd = nullptr;
    int32_t HelpCommand = 0;
    std::string HelpContext;
    std::string HelpFile;
    std::string HelpKey;
    std::string InitDir;
    int32_t Max = 0;
    int32_t MaxFileSize = 0;
    int32_t Min = 0;
    void* Object = nullptr;
    int16_t PrinterDefault = 0;
    int32_t ToPage = 0;
    int32_t APIReturn() const { return m_apiReturn; }
    int32_t ExtendedError() const { return m_extendedError; }
    int32_t TemplateID = 0;

    void ShowOpen() { ShowFileDialog(1); }
    void ShowSave() { ShowFileDialog(2); }
    // Cancel with CancelError raises -2147220610 "Cancel Pressed".
    void ShowColor();
    void ShowFont();
    // Cancel with CancelError raises 2001.
    void ShowPrinter();
    void ShowHelp();

    // The open-file-name structure a file dialog would get now.
    OpenFileName BuildOpenFileName() const;

private:
    void ShowFileDialog(int mode);

    int16_t m_action = 0;
    int32_t m_apiReturn = 0;
    int32_t m_extendedError = 0;
};

// "a|b|c|d" as the system dialogs take it: every "|" a NUL, and one more NUL at the end.
std::string FilterToApi(const std::string& filter);
// A buffer of n characters: the first n - 1 of text padded with blanks, then a NUL.
std::string FileBuffer(const std::string& text, int32_t n);
// The text up to the first NUL.
std::string TextBeforeNull(const std::string& buffer);
// The text up to the first double NUL (a multiple selection's folder and names).
std::string MultiSelectFileList(const std::string& buffer);

// A rectangle in twips (left, top, width, height) as pixels, each rounded half to even.
PixelRect RectInPixels(double left, double top, double width, double height, double twipsPerPixelX,
                       double twipsPerPixelY);
// Where a dialog of size w x h goes to sit centred over rect.
void CentreOver(const PixelRect& rect, int32_t w, int32_t h, int32_t& x, int32_t& y);

// The IIF Save dialog: on acceptance the chosen path, with the two choices and the file title
// replaced by the dialog's; otherwise "" and the arguments left as they were.
std::string ShowSaveIifDialog(bool& estimateChoice, bool& classNamesChoice, std::string& initialFolder,
                              std::string& fileName, std::string& fileTitle, const PixelRect& mainWindow,
                              void* mainWindowHandle);
// The Open dialog for estimates (companyFile false) or company files: the chosen path (fileName
// then holds its title), or "".
std::string ShowOpenFileDialog(const PixelRect& callingForm, void* callingFormHandle, std::string& initialFolder,
                               std::string& fileName, bool companyFile, void* ownerHandle = nullptr);

} // namespace qlt
