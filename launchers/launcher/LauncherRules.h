// The launcher's rules, apart from its windows: the estimating program's path and command, the
// shell registration of the two document types, and the progress callback that moves the bars.
#pragma once

#include "platform/base/base.h"
#include "update/downloader/ProgressData.h"

#include <functional>
#include <string>
#include <vector>

namespace launcher {

enum : unsigned {
    IDR_MAINFRAME = 128,
    IDR_ESTIMATETYPE = 131,
    IDR_COSTBOOKTYPE = 132,
    IDS_LAUNCH_FAILED = 133,
    IDD_PROGRESS = 132,
    IDC_OVERALL_BAR = 1000,
    IDC_ITEM_BAR = 1001,
};

constexpr const char* kProgramTitle = "Kestrel";
constexpr const char* kProgressText = "Initializing....Please Wait";
constexpr const char* kEstimatorFile = "CostDesk";

// Fills the process's string table with the launcher's texts (templates and 133).
void LoadLauncherStrings();

// The fields of a document template string, in order.
struct DocumentTemplate {
    std::string windowTitle, documentName, newFileName, filterName, filterExtension, fileTypeId, fileTypeName;
};
DocumentTemplate ParseDocumentTemplate(const std::string& text);
// The templates in registration order: costbook, then estimate.
std::vector<DocumentTemplate> RegisteredTemplates();

// HKEY_LOCAL_MACHINE\SOFTWARE\Tolvane\CostDesk value Path, one trailing "\" or "/" dropped, joined
// with the program's name "CostDesk" by "/"; empty when the value is missing or empty.
std::string GetEstimatorPath();
// The program's arguments as one command line: each quoted only where it needs it.
std::string JoinArguments(const std::vector<std::string>& arguments);
// path, a blank and the command line, trimmed of blanks at both ends.
std::string EstimatorCommand(const std::string& path, const std::string& commandLine);

// Starts a command line (split by Windows rules, no shell) without waiting; whether it started.
using StartCommand = std::function<bool(const std::string& commandLine)>;
bool StartDetached(const std::string& commandLine);
// S_OK when the estimating program started, from its registered path or else from the working
// folder; E_FAIL without a registered path or when neither started.
HRESULT LaunchEstimator(const std::string& commandLine, const StartCommand& start = StartDetached);
// Message 133 with what failed and the way out: the setting that names CostDesk's folder, the
// settings folder it lives in, and the file and command that set it to this program's folder.
std::string LaunchFailedText();
// LaunchEstimator, and LaunchFailedText through the prompt service when it fails.
HRESULT LaunchEstimatorOrReport(const std::string& commandLine, const StartCommand& start = StartDetached);

// Starts a command line in folder (empty: the caller's); with wait, waits up to timeoutMs
// (INFINITE: no limit), pumping the user interface while it waits when pump is set. False when
// it did not start or the wait ran out; exitCode receives the code of an ended program.
bool RunProcess(const std::string& commandLine, const std::string& folder, bool wait, DWORD timeoutMs, bool pump,
                int* exitCode = nullptr);

// The number of images in a Windows icon file; 0 when it is not one.
int IconCount(const std::string& iconFile);
// "<program>,n" when the icon file holds an image of index n, else "<program>,0".
std::string IconText(const std::string& program, const std::string& iconFile, int index);
// The document types under HKEY_CLASSES_ROOT (type key, open command, DDE, DefaultIcon, the
// extension key when empty or already the type's) and on the desktop, opening with launcher.
bool RegisterShellFileTypes(const std::string& launcherPath, const std::string& iconFile);

// The progress window's two bars, as the callback sees them.
class IProgressBars {
public:
    virtual ~IProgressBars() = default;
    virtual void SetRange(unsigned bar, uint32_t range) = 0;
    virtual void SetPos(unsigned bar, uint32_t position) = 0;
};
// The bars the callback moves (null: none).
void SetProgressBars(IProgressBars* bars);
// Moves only what changed (overall range, item range, overall position, item position), clearing
// each flag it used; the text is not shown. Always true.
bool UpdateProgressCallback(CProgressData* data);

}  // namespace launcher
