#include "platform/ui/help.h"

#include "platform/base/base.h"
#include "platform/process/process.h"

#include <atomic>
#include <sys/stat.h>

namespace platform::ui {

namespace {
DesktopHelp g_desktopHelp;
std::atomic<HelpService*> g_help{nullptr};
} // namespace

bool DesktopHelp::ShowHtmlHelp(const std::string& file)
{
    if (file.empty()) return false;
    const std::string path = ResolvePathNoCase(NativePath(file));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return process::OpenWithDesktop(path);
}

HelpService* SetHelpService(HelpService* service) { return g_help.exchange(service); }

HelpService& GetHelpService()
{
    HelpService* service = g_help.load();
    return service ? *service : g_desktopHelp;
}

} // namespace platform::ui
