#include "costdesk/app/DesktopTypes.h"

#include "libs/commonutil/SuiteDesktop.h"
#include "platform/registry/registry.h"

#include <filesystem>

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
    // The suite's menu entries for the programs beside this one; estimates and costbooks open here.
    const std::string self = std::filesystem::absolute(programPath).lexically_normal().string();
    return commonutil::RegisterSuiteDesktopEntries(std::filesystem::path(self).parent_path().string());
}
