/*
 * Bridges the user-interface layer to the program's help, window placement and profile code. Most
 * calls forward to a global function of the same name, and the two placement methods copy field by
 * field between the UI's own structure and the WINDOWPLACEMENT that the storage functions use. The
 * class holds no state, so each call looks up the application object or the profile afresh.
 */
#include "costdesk/app/AppUiHost.h"

#include "costdesk/app/EstimatorApp.h"
#include "costdesk/app/HelpCommands.h"
#include "costdesk/ui/WindowPlacement.h"
#include "platform/registry/registry.h"

// The leading :: is essential: without it the name resolves to this member, which would call
// itself without end.
std::string CEstimatorUiHost::GetHelpFilePath() { return ::GetHelpFilePath(); }

void CEstimatorUiHost::ShowHelp()
{
    if (CEstimatorApp* app = GetEstimatorApp()) CHelpCommands(*app).ShowHtmlHelp();
}

bool CEstimatorUiHost::ReadWindowPlacement(const std::string& section, const std::string& entry,
                                           WindowPlacement& placement)
{
    WINDOWPLACEMENT stored;
    // Returning here leaves the caller's placement untouched, so defaults set before the call
    // survive a failed read.
    if (!::ReadWindowPlacement(section, entry, stored)) return false;
    placement.flags = stored.flags;
    placement.showCmd = stored.showCmd;
    placement.minX = stored.minX;
    placement.minY = stored.minY;
    placement.maxX = stored.maxX;
    placement.maxY = stored.maxY;
    placement.normal = CRect{stored.left, stored.top, stored.right, stored.bottom};
    return true;
}

void CEstimatorUiHost::WriteWindowPlacement(const std::string& section, const std::string& entry,
                                            const WindowPlacement& placement)
{
    WINDOWPLACEMENT stored;
    stored.flags = placement.flags;
    stored.showCmd = placement.showCmd;
    stored.minX = placement.minX;
    stored.minY = placement.minY;
    stored.maxX = placement.maxX;
    stored.maxY = placement.maxY;
    stored.left = placement.normal.left;
    stored.top = placement.normal.top;
    stored.right = placement.normal.right;
    stored.bottom = placement.normal.bottom;
    ::WriteWindowPlacement(section, entry, stored);
}

uint32_t CEstimatorUiHost::GetPictureRenderTimeoutMs()
{
    const auto* profile = platform::registry::AppProfile::Current();
    if (profile == nullptr) return kDefaultPictureTimeoutMs;
    const int stored = static_cast<int>(
        profile->GetProfileInt("Settings", "PictureRenderTimeout", static_cast<int>(kDefaultPictureTimeoutMs)));
    // The value is tested as a signed int: a stored -1 gives the default, where a direct cast to
    // uint32_t would make it 4294967295 ms, about 49 days.
    return stored > 0 ? static_cast<uint32_t>(stored) : kDefaultPictureTimeoutMs;
}
