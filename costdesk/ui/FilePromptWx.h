// The program's file dialog for the file prompts: wxFileDialog with the kind's filter; a name
// typed without an extension gets the extension of the filter in force.
#pragma once

#include "costdesk/ui/FilePrompt.h"

class WxFileDialogService : public FileDialogService {
public:
    bool Run(const FileDialogRequest& request, std::string& path, DWORD& filterIndex) override;
};

// The wx wildcard of a filter text ("a|b|c|d||" → "a|b|c|d"), and the extension (without dot)
// a chosen filter gives a typed name: its first pattern's when concrete, else the default.
std::string WildcardOfFilter(const std::string& filter);
std::string ExtensionOfFilter(const std::string& filter, DWORD filterIndex, const std::string& defaultExtension);
