/*
 * Turns plain values into the About box's text lines, probes the machine for memory and disk
 * figures, and builds and sends the support-log mail. The text functions touch nothing but their
 * arguments, while the two probes call the operating system and hand their results to MemoryLine
 * and DiskLine. SupportLogMail only composes a message, and SendSupportLogs passes it to whichever
 * MailService it is given. The one piece of shared state is the service pointer kept by
 * SetMailService.
 */
#include "costdesk/app/AboutBox.h"

#include "platform/ui/mail.h"

#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace about {
namespace {

// Not owned: nothing here deletes it, so a service that is set must live as long as anyone may ask
// for it.
MailService* s_mail = nullptr;

} // namespace

std::string VersionLine(uint32_t versionMS, uint32_t versionLS)
{
    char text[64];
    // Each word packs two 16-bit numbers: 0x00010002 prints as "01.02". The width is a minimum, so
    // a part such as 2007 is printed whole.
    std::snprintf(text, sizeof text, "Version %02u.%02u.%02u.%02u", versionMS >> 16, versionMS & 0xFFFF,
                  versionLS >> 16, versionLS & 0xFFFF);
    return text;
}

NameLines AboutNames(const std::string& appName, const std::string& subtitle)
{
    NameLines lines{"About " + appName, appName, subtitle};
    if (lines.subtitle.empty()) {
        lines.subtitle = lines.title;
        lines.title.clear();
    }
    return lines;
}

std::string MemoryLine(uint64_t totalPhysicalBytes)
{
    // The shift divides by 1024 and drops the remainder: 8589934592 bytes give 8388608 KB.
    return "Physical Memory: " + std::to_string(totalPhysicalBytes >> 10) + " KB";
}

std::string DiskLine(const std::optional<DiskSpace>& space)
{
    if (!space) return "Unavailable";
    return "Free Disk Space: " + std::to_string(space->freeBytes / 1024) + " KB Free on " + space->mountPoint;
}

uint64_t PhysicalMemoryBytes()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes; widening before the multiplication keeps the
    // product in 64 bits.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

std::optional<DiskSpace> FreeDiskSpace(const std::string& folder)
{
    struct statvfs fs {};
    struct stat st {};
    if (folder.empty() || ::statvfs(folder.c_str(), &fs) != 0 || ::stat(folder.c_str(), &st) != 0) return std::nullopt;
    DiskSpace space;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
    space.freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    // The mount point: the highest folder on the same device.
    std::error_code ec;
    // Links are resolved first, so that the climb below follows the real parent folders.
    std::filesystem::path path = std::filesystem::canonical(folder, ec);
    if (ec) return std::nullopt;
    // Climbs while the parent has the same device number. With /home on its own device,
    // /home/u/app stops at /home, because / reports another device; the root ends the loop as its
    // own parent.
    while (path.has_parent_path() && path.parent_path() != path) {
        struct stat parent {};
        if (::stat(path.parent_path().c_str(), &parent) != 0 || parent.st_dev != st.st_dev) break;
        path = path.parent_path();
    }
    space.mountPoint = path.string();
    return space;
}

MailService* GetMailService() { return s_mail; }
void SetMailService(MailService* service) { s_mail = service; }

Mail SupportLogMail(const std::string& programFolder, const std::string& pluginFolder, const std::string& recipient,
                    const std::function<bool(const std::string&)>& exists)
{
    struct Log {
        const std::string& folder;
        const char* file;
        const char* name;
    } const logs[] = {
        {pluginFolder.empty() ? programFolder : pluginFolder, "log/areafactors_support.log", "areafactors_support.log"},
        {programFolder, "log/kwd_support_downloader.log", "support_downloader.log"},
        {programFolder, "log/kwd_support_downloader.bak", "support_downloader.bak"},
        {programFolder, "log/kwd_support_updater.log", "support_updater.log"},
        {programFolder, "log/kwd_support_updater.bak", "support_updater.bak"},
        {programFolder, "shared/kwd_support.log", "shared_kwd_support.log"},
        {programFolder, "shared/kwd_support.bak", "shared_kwd_support.bak"},
    };
    Mail mail{recipient, kSupportSubject, "Please find my technical support log attached.", {}, {}};
    for (size_t i = 0; i < std::size(logs); ++i) {
        std::string path = (std::filesystem::path(logs[i].folder) / logs[i].file).string();
        if (!exists(path)) {
            // The order of the table matters: entries 0 to 4 are noted when missing, the two
            // shared ones at 5 and 6 are passed over silently.
            if (i < 5) mail.body += std::string("\nUnable to locate ") + logs[i].name + "\n";
            // The entry stays with an empty path, which keeps paths and names the same length and
            // in step.
            path.clear();
        }
        mail.paths.push_back(path);
        mail.names.push_back(logs[i].name);
    }
    return mail;
}

int SendSupportLogs(MailService* mail, const Mail& message)
{
    if (!mail || !mail->IsMailAvailable()) return -1;
    return mail->SendMailWithAttachments(message.recipient, message.subject, message.body, message.paths,
                                         message.names);
}

} // namespace about

namespace about {

IconLocation ParseIconLocation(const std::string& location)
{
    size_t comma = location.find(',');
    // "a.dll,3" gives file "a.dll" and index 3; "a.dll," keeps its comma as part of the file name.
    // An index that is no number reads as 0.
    if (comma == std::string::npos || comma + 1 == location.size()) return {location, 0};
    return {location.substr(0, comma), std::atoi(location.c_str() + comma + 1)};
}

} // namespace about

namespace about {
namespace {
class CDesktopMail : public MailService {
public:
    bool IsMailAvailable() const override { return platform::ui::IsMailAvailable(); }
    int SendMailWithAttachments(const std::string& recipient, const std::string& subject, const std::string& body,
                                const std::vector<std::string>& paths, const std::vector<std::string>& names) override
    {
        return platform::ui::SendMailWithAttachments(recipient, subject, body, paths, names, paths.size());
    }
};
} // namespace

MailService& DesktopMailService()
{
    // Built on the first call and kept until the program ends, so its address can be given to
    // SetMailService.
    static CDesktopMail mail;
    return mail;
}
} // namespace about
