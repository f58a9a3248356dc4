// The open and save prompts of the program's file kinds. A file kind is a string-table text of
// five newline-separated fields; the fourth is the dialog filter ("text|pattern|...||"), the
// fifth the default extension with its dot. The prompt shows the toolkit's file dialog through
// FileDialogService (a wx dialog in the program) and starts in the
// folder of the kind, a folder the caller names, or the folder of the name given so far.
#pragma once

#include "platform/base/base.h"

#include <string>
#include <vector>

// File kinds (string ids).
constexpr UINT IDS_FILEKIND_ESTIMATE = 7;
constexpr UINT IDS_FILEKIND_ESTIMATE_BACKUP = 8;
constexpr UINT IDS_FILEKIND_COSTBOOK = 9;
constexpr UINT IDS_FILEKIND_USERBOOK = 10;
constexpr UINT IDS_FILEKIND_COSTBOOK_UPDATE = 11;
constexpr UINT IDS_FILEKIND_DOCUMENT = 12;
// An estimate's Save As: the estimate format and the three report formats.
constexpr UINT IDS_FILEKIND_ESTIMATE_SAVE_AS = 13;
constexpr UINT IDS_FILEKIND_XML = 14;

// The common dialog's OFN_ flags the prompts understand.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x0002;
constexpr DWORD OFN_HIDEREADONLY = 0x0004;
constexpr DWORD OFN_NOCHANGEDIR = 0x0008;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
constexpr DWORD OFN_SHAREAWARE = 0x4000;

// The text of a file kind: the program's string table first, else the built-in kinds 7-14.
std::string LoadFileKindString(UINT kindStringId);

// What the prompt asks the dialog to show.
struct FileDialogRequest {
    bool open = true;
    std::string defaultExtension; // without its dot
    std::string fileName;         // initial name
    DWORD flags = 0;
    std::string filter; // "text|pattern|...||"
    std::string title;  // empty: the dialog's own title
    std::string initialFolder;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Shows the dialog; on OK fills the chosen full path and the 1-based filter index.
    virtual bool Run(const FileDialogRequest& request, std::string& path, DWORD& filterIndex) = 0;
};

// Installs the dialog for the process; returns the previous one. Null restores the built-in
// service, which answers Cancel (no toolkit).
FileDialogService* SetFileDialogService(FileDialogService* service);
FileDialogService& GetFileDialogService();

class ScopedFileDialogService {
public:
    explicit ScopedFileDialogService(FileDialogService& service) : m_previous(SetFileDialogService(&service)) {}
    ~ScopedFileDialogService() { SetFileDialogService(m_previous); }
    ScopedFileDialogService(const ScopedFileDialogService&) = delete;
    ScopedFileDialogService& operator=(const ScopedFileDialogService&) = delete;

private:
    FileDialogService* m_previous;
};

// The dialog in startFolder. On OK fileName is the chosen path and *filterIndex (when given)
// the 1-based filter in force; on Cancel fileName is emptied. Answers whether OK was chosen.
BOOL PromptForFileInFolder(std::string& fileName, const std::string& startFolder, UINT kindStringId,
                           UINT titleStringId, DWORD flags, BOOL open, DWORD* filterIndex);
// Starts in the folder of the kind: costbooks for 9 and 11, user costbooks for 10, estimates
// for every other kind (folders from the model services).
BOOL PromptForFile(std::string& fileName, UINT kindStringId, UINT titleStringId, DWORD flags, BOOL open,
                   DWORD* filterIndex);
// Starts in the drive and folder of fileName; the second argument has no effect.
BOOL PromptForFileNear(std::string& fileName, int ignored, UINT kindStringId, UINT titleStringId, DWORD flags,
                       BOOL open, DWORD* filterIndex);
