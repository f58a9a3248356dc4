#include "update/downloader/ServiceContext.h"

#include <cerrno>
#include <cstdlib>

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

namespace {

template <typename T>
void ReadLimit(const char* name, T& value, bool zeroAllowed)
{
    const std::string text =
        GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", name);
    if (text.empty()) return;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-') return;
    if (number == 0 && !zeroAllowed) return;
    if (number > static_cast<unsigned long long>(static_cast<T>(-1))) return;
    value = static_cast<T>(number);
}

}  // namespace

UpdateLimits ReadUpdateLimits()
{
    UpdateLimits limits;
    ReadLimit("ConnectTimeoutMs", limits.connectTimeoutMs, false);
    ReadLimit("MinimumBytesPerSecond", limits.minimumBytesPerSecond, true);
    ReadLimit("SlowTransferWindowMs", limits.slowTransferWindowMs, false);
    ReadLimit("ContentFileSizeLimit", limits.contentFileSizeLimit, false);
    ReadLimit("MaximumFileSize", limits.maximumFileSize, false);
    ReadLimit("RunTimeLimitMs", limits.runTimeLimitMs, false);
    ReadLimit("TraceLimitBytes", limits.traceLimitBytes, false);
    return limits;
}

void BeginRunTrace() { ServiceTrace().SetSizeLimit(ReadUpdateLimits().traceLimitBytes); }
