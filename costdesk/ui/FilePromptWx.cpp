/*
 * Shows a prompt's request in a CNewFileDialog and turns the answer back into a path and a filter
 * index. The two filter helpers translate the request's filter text: one for the dialog's
 * wildcard, the other to complete a name chosen without an extension.
 */
#include "costdesk/ui/FilePromptWx.h"

#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/NewFileDialogWx.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include <vector>

std::string WildcardOfFilter(const std::string& filter)
{
    std::string wildcard = filter;
    while (!wildcard.empty() && wildcard.back() == '|') wildcard.pop_back();
    return wildcard;
}

std::string ExtensionOfFilter(const std::string& filter, DWORD filterIndex, const std::string& defaultExtension)
{
    std::vector<std::string> parts;
    std::string wildcard = WildcardOfFilter(filter);
    size_t start = 0;
    while (start <= wildcard.size()) {
        size_t bar = wildcard.find('|', start);
        parts.push_back(wildcard.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Texts and patterns alternate, so filter n has its pattern at 2n - 1: with the Save As kind,
    // filter 3 reads parts[5], "*.csv", and gives "csv".
    size_t patternIndex = static_cast<size_t>(filterIndex) * 2 - 1;
    if (filterIndex == 0 || patternIndex >= parts.size()) return defaultExtension;
    std::string pattern = parts[patternIndex];
    // Only the first of several patterns counts: "*.bak;*.*bk$" gives "bak". A pattern such as
    // "*.*" still has a wildcard after its dot and falls back to the default extension.
    pattern = pattern.substr(0, pattern.find(';'));
    if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 &&
        pattern.find_first_of("*?", 2) == std::string::npos)
        return pattern.substr(2);
    return defaultExtension;
}

bool WxFileDialogService::Run(const FileDialogRequest& request, std::string& path, DWORD& filterIndex)
{
    wxString title = request.title.empty() ? wxString(request.open ? "Open" : "Save As") : AnsiToWx(request.title);
    // The folder part is cut off, since the starting folder is passed to the dialog separately.
    std::string name = request.fileName;
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    CNewFileDialog dialog(nullptr, title, AnsiToWx(request.initialFolder), AnsiToWx(name),
                          AnsiToWx(WildcardOfFilter(request.filter)), request.open ? wxFC_OPEN : wxFC_SAVE);
    dialog.SetChecks((request.flags & OFN_FILEMUSTEXIST) != 0, (request.flags & OFN_OVERWRITEPROMPT) != 0);
    if (dialog.ShowModal() != wxID_OK) return false;
    // The file control counts filters from 0, the request's callers from 1.
    filterIndex = static_cast<DWORD>(dialog.FileCtrl()->GetFilterIndex() + 1);
    wxFileName chosen(dialog.FileCtrl()->GetPath());
    if (!(request.flags & OFN_NOCHANGEDIR)) wxSetWorkingDirectory(chosen.GetPath());
    if (!chosen.HasExt()) {
        std::string ext = ExtensionOfFilter(request.filter, filterIndex, request.defaultExtension);
        if (!ext.empty()) chosen.SetExt(AnsiToWx(ext));
    }
    path = WxToAnsi(chosen.GetFullPath());
    return true;
}
