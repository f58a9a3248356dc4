#include "costdesk/app/DesktopTypes.h"

#include "platform/process/desktop.h"
#include "platform/registry/registry.h"

using namespace platform::registry;

bool RegisterDesktopFileTypes(const std::string& programPath)
{
    // Icons by template number, as the type ids name them; the program carries no icon
    // resources, so each points at icon 0.
    std::string file = programPath.substr(programPath.find_last_of("/\\") + 1);
    for (const char* typeId : {"ConstructionEstimate", "EstimatingCostbook"}) {
        HKEY key = nullptr;
        std::string subKey = std::string(typeId) + "\\DefaultIcon";
        if (RegCreateKeyEx(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            std::string icon = file + ",0";
            RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(icon.c_str()),
                          static_cast<DWORD>(icon.size() + 1));
            RegCloseKey(key);
        }
    }
    platform::process::DesktopProgram program;
    program.id = "tolvane-costdesk";
    program.name = "Pravik";
    program.program = programPath;
    program.types = {{"application/x-tolvane-estimate", "Pravik Estimate", ".est"},
                     {"application/x-tolvane-costbook", "Pravik Costbook", ".cbk"}};
    return platform::process::RegisterDesktopProgram(program);
}
