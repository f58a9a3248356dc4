#include "update/downloader/ServiceContext.h"

TraceLog& ServiceTrace()
{
    static TraceLog trace;
    return trace;
}

CMachineRegistryApp& ServiceSettings()
{
    static CMachineRegistryApp* settings = [] {
        auto* app = new CMachineRegistryApp("KWD", "Tolvane");
        if (platform::registry::AppProfile::Current() == app) platform::registry::AppProfile::SetCurrent(nullptr);
        return app;
    }();
    return *settings;
}

std::string GetProfileText(const std::string& section, const std::string& entry, const char* defaultValue)
{
    return ServiceSettings().GetProfileString(section, entry, defaultValue);
}
