// The About box's texts and its support-log mail, without windows (AboutBoxWx.h shows them).
// Mail goes through MailService: the desktop mail layer plugs in there; without one the support
// button is hidden.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace about {

constexpr const char* kDefaultHomePage = "https://www.tolvane.example/";
constexpr const char* kDefaultSupportAddress = "support@tolvane.example";
constexpr const char* kSupportSubject = "PVK Technical Support Data";
constexpr const char* kSendFailed =
    "Unable To send message to technical support.\n\nPlease call technical support at 1-555-0100.";

// "Version 01.02.03.40": the two halves of each version word, at least two digits each.
std::string VersionLine(uint32_t versionMS, uint32_t versionLS);

// The caption and the two name lines: the name moves to the second line when that is empty.
struct NameLines {
    std::string caption;
    std::string title;
    std::string subtitle;
};
NameLines AboutNames(const std::string& appName, const std::string& subtitle = {});

std::string MemoryLine(uint64_t totalPhysicalBytes);
struct DiskSpace {
    uint64_t freeBytes = 0;
    std::string mountPoint;
};
// "Free Disk Space: N KB Free on <mount point>", or "Unavailable".
std::string DiskLine(const std::optional<DiskSpace>& space);

// This machine's total memory (0 when unknown) and the free space of the file system that holds
// folder, with its mount point (nothing on failure).
uint64_t PhysicalMemoryBytes();
std::optional<DiskSpace> FreeDiskSpace(const std::string& folder);

// The desktop mail tool.
class MailService {
public:
    virtual ~MailService() = default;
    virtual bool IsMailAvailable() const = 0;
    // Attachments with an empty path are left out; 0 on success.
    virtual int SendMailWithAttachments(const std::string& recipient, const std::string& subject,
                                        const std::string& body, const std::vector<std::string>& paths,
                                        const std::vector<std::string>& names) = 0;
};
// The mail tool the dialogs use; none (mail unavailable) until one is set.
MailService* GetMailService();
void SetMailService(MailService* service);
// The desktop's mail program (xdg-email), as the program installs it.
MailService& DesktopMailService();

struct Mail {
    std::string recipient, subject, body;
    std::vector<std::string> paths, names; // one entry per attachment, path empty when left out
};
// The support-log mail: the area-factor plug-in's trace log in the plug-in's folder (the program
// folder when it is not registered), then the update service's logs under the program folder;
// missing files are left out, and each of the first five that is missing is noted in the body.
Mail SupportLogMail(const std::string& programFolder, const std::string& pluginFolder, const std::string& recipient,
                    const std::function<bool(const std::string&)>& exists);
// Sends it; the result of the mail tool, or -1 when mail is unavailable.
int SendSupportLogs(MailService* mail, const Mail& message);

} // namespace about

namespace about {

// "file,index" names the image at index in the file; a location without a comma, or whose comma
// is its last character, is the file alone, with index 0.
struct IconLocation {
    std::string file;
    int index = 0;
};
IconLocation ParseIconLocation(const std::string& location);

} // namespace about
