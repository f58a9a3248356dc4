/*
 * Builds a file dialog request from a file kind's text and runs it through the installed
 * FileDialogService. PromptForFile and PromptForFileNear only choose the starting folder; both end
 * in PromptForFileInFolder, which loads the kind, cuts out its filter and extension, and hands the
 * result back to the caller. The service is a process-wide pointer, so until one is installed each
 * prompt answers as if cancelled.
 */
#include "costdesk/ui/FilePrompt.h"

#include "costdesk/model/ModelServices.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/ui/ui.h"

#include <map>

namespace {

// The kinds the program uses: five fields, the fourth the filter, the fifth the extension.
const std::map<UINT, const char*>& BuiltInKinds()
{
    static const std::map<UINT, const char*> kinds = {
        {IDS_FILEKIND_ESTIMATE,
         "\nEstimate\nEstimate\nEstimates (*.est)|*.est|Old Format Estimates (*.txt)|*.txt||\n.est"},
        {IDS_FILEKIND_ESTIMATE_BACKUP,
         "\nBackup\nBackup\nEstimate Backups (*.bak;*.*bk$)|*.bak;*.*bk$||\n.bak"},
        {IDS_FILEKIND_COSTBOOK, "\nCostbook\nCostbook\nCostbooks (*.cbk)|*.cbk||\n.cbk"},
        {IDS_FILEKIND_USERBOOK,
         "\nUser Costbook\nUser Costbook\nUser Costbooks (*.ubk)|*.ubk|All Files (*.*)|*.*||\n.ubk"},
        {IDS_FILEKIND_COSTBOOK_UPDATE, "\nUpdate\nUpdate\nText Costbook Updates (*.txt)|*.txt||\n.txt"},
        {IDS_FILEKIND_DOCUMENT,
         "\nDocument\nDocument\nEstimates (*.est)|*.est|Costbooks (*.cbk)|*.cbk|Old Format Estimates "
         "(*.txt)|*.txt||\n.est"},
        {IDS_FILEKIND_ESTIMATE_SAVE_AS,
         "\n\n\nCostDesk Format Estimates (*.est)|*.est|Text File(*.txt)|*.txt|Comma Separated(*.csv)|*.csv|Tab "
         "Separated(*.tab)|*.tab||\n.est"},
        {IDS_FILEKIND_XML, "\nXML\nXML\nXML Files (*.xml)|*.xml|All Files (*.*)|*.*||\n.xml"},
    };
    return kinds;
}

// Skips index newlines and returns the text up to the next one, so index counts from 0. The
// built-in kinds start with a newline, which makes field 0 empty: for the costbook kind, index 3
// gives "Costbooks (*.cbk)|*.cbk||" and index 4 gives ".cbk". A text with too few fields gives an
// empty string.
std::string Field(const std::string& text, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) return {};
        start = nl + 1;
    }
    size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class CancelEveryPrompt : public FileDialogService {
public:
    bool Run(const FileDialogRequest&, std::string&, DWORD&) override { return false; }
};

CancelEveryPrompt g_builtIn;
FileDialogService* g_service = &g_builtIn;

} // namespace

std::string LoadFileKindString(UINT kindStringId)
{
    std::string text;
    if (platform::ui::Strings().Load(kindStringId, text)) return text;
    auto it = BuiltInKinds().find(kindStringId);
    // An id known to neither source gives an empty text; the prompt then still runs, with an empty
    // filter and no default extension.
    return it == BuiltInKinds().end() ? std::string() : std::string(it->second);
}

FileDialogService* SetFileDialogService(FileDialogService* service)
{
    // The built-in service is reported as null, so handing the result back later restores it;
    // ScopedFileDialogService relies on this. The pointer is not owned, so a service must outlive
    // the time it is installed.
    FileDialogService* previous = g_service == &g_builtIn ? nullptr : g_service;
    g_service = service ? service : &g_builtIn;
    return previous;
}

FileDialogService& GetFileDialogService() { return *g_service; }

BOOL PromptForFileInFolder(std::string& fileName, const std::string& startFolder, UINT kindStringId,
                           UINT titleStringId, DWORD flags, BOOL open, DWORD* filterIndex)
{
    std::string kind = LoadFileKindString(kindStringId);
    FileDialogRequest request;
    request.open = open != FALSE;
    request.filter = Field(kind, 3);
    std::string extension = Field(kind, 4);
    // Drops the dot, ".est" becoming "est". The test for empty is needed because substr(1) throws
    // on an empty string.
    request.defaultExtension = extension.empty() ? extension : extension.substr(1);
    request.fileName = fileName;
    request.flags = flags;
    if (titleStringId != 0) request.title = platform::ui::Strings().Load(titleStringId);
    request.initialFolder = startFolder;

    std::string chosen;
    // Stands for the first filter if the service answers OK without setting an index. On Cancel
    // the caller's *filterIndex stays untouched.
    DWORD index = 1;
    if (!GetFileDialogService().Run(request, chosen, index)) {
        fileName.clear();
        return FALSE;
    }
    fileName = chosen;
    if (filterIndex) *filterIndex = index;
    return TRUE;
}

BOOL PromptForFile(std::string& fileName, UINT kindStringId, UINT titleStringId, DWORD flags, BOOL open,
                   DWORD* filterIndex)
{
    CModelServices& services = ModelServices();
    std::string folder;
    switch (kindStringId) {
    case IDS_FILEKIND_COSTBOOK:
    case IDS_FILEKIND_COSTBOOK_UPDATE:
        folder = services.GetCostBookFolder();
        break;
    case IDS_FILEKIND_USERBOOK:
        folder = services.GetUserCostBookFolder();
        break;
    default:
        folder = services.GetEstimateFolder();
        break;
    }
    return PromptForFileInFolder(fileName, folder, kindStringId, titleStringId, flags, open, filterIndex);
}

BOOL PromptForFileNear(std::string& fileName, int, UINT kindStringId, UINT titleStringId, DWORD flags, BOOL open,
                       DWORD* filterIndex)
{
    // The folder is worked out on a copy, because fileName itself must reach the dialog whole as
    // the initial name.
    std::string folder = fileName;
    BuildPathName(folder, "", 0x0C); // keep drive and folder
    folder = ForceFinalSlash(folder);
    return PromptForFileInFolder(fileName, folder, kindStringId, titleStringId, flags, open, filterIndex);
}
