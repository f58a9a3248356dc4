/*
 * Decides which controls have context help, builds a window's map from control ids to help ids,
 * and asks the help service for a topic in the current host's help book.
 */
#include "costdesk/ui/ContextHelp.h"

#include <atomic>

bool TakesHelpId(int64_t windowId)
{
    if (windowId < 0) return false;
    return windowId != kIdOk && windowId != kIdCancel && windowId != kIdStatic && windowId <= 0xFFFFFFFFll;
}

std::vector<platform::ui::HelpIdPair> BuildHelpMap(const std::vector<int64_t>& childIds, uint32_t base)
{
    std::vector<platform::ui::HelpIdPair> map;
    map.reserve(childIds.size() + 2);
    // With the sheet base, id 0x3021 becomes 0x73021; TakesHelpId also keeps ids within 32 bits
    // for the casts.
    for (int64_t id : childIds)
        if (TakesHelpId(id))
            map.push_back({static_cast<uint32_t>(id), base + static_cast<uint32_t>(id)});
    map.push_back({0, 0});
    map.push_back({0, 0});
    return map;
}

namespace {
UiHost g_defaultHost;
std::atomic<UiHost*> g_host{nullptr};
} // namespace

UiHost* SetUiHost(UiHost* host) { return g_host.exchange(host); }

UiHost& GetUiHost()
{
    // Null means none installed, so the default host answers.
    UiHost* host = g_host.load();
    return host ? *host : g_defaultHost;
}

bool ShowControlHelp(platform::ui::ContextHelpCommand command, uint32_t controlId,
                     const platform::ui::HelpIdPair* map)
{
    if (platform::ui::LookUpHelpId(map, controlId) == 0) return false;
    return platform::ui::GetHelpService().ShowContextHelp(GetUiHost().GetHelpFilePath(), command, controlId, map);
}
