/*
 * Formats a version record as text, looks up the System Information viewer in the registry and
 * starts it, and picks a splash picture by date. StartSysInfo tries two registry places in turn
 * through GetKeyValue and hands the path it finds to the caller's start function, so no process is
 * created here.
 */
#include "jobcost/qlt/About.h"
#include "jobcost/qlt/Startup.h"

#include "platform/base/base.h"
#include "platform/ui/ui.h"

#include <sys/stat.h>

namespace qlt {

using namespace platform::registry;

std::string AboutVersionLabel(const platform::version::VersionRecord& record)
{
    // The first two parts are the high and low halves of one word: MS 0x00030001 with LS
    // 0x00020007 gives "Version 3.1.7", the 2 being left out.
    return "Version " + std::to_string(record.fileVersionMS >> 16) + "." +
           std::to_string(record.fileVersionMS & 0xFFFF) + "." + std::to_string(record.fileVersionLS & 0xFFFF);
}

bool GetKeyValue(HKEY keyRoot, const std::string& keyName, const std::string& subKeyRef, std::string& keyVal)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(keyRoot, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        keyVal.clear();
        return false;
    }
    BYTE buffer[1024] = {};
    DWORD size = sizeof buffer, type = 0;
    LSTATUS status = RegQueryValueEx(key, subKeyRef.c_str(), nullptr, &type, buffer, &size);
    // Closed before the status is looked at, so a failed query releases the key too.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        keyVal.clear();
        return false;
    }
    // The number's bytes are joined lowest first: 10 01 00 00 in hex gives "272".
    if (type == REG_SZ) {
        std::string text(reinterpret_cast<const char*>(buffer), size);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        keyVal = text;
    } else if (type == REG_DWORD && size == 4) {
        // A number is shown in decimal (its text after the general formatting).
        keyVal = std::to_string(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | static_cast<uint32_t>(buffer[3]) << 24);
    }
    return true;
}

void StartSysInfo(const std::function<bool(const std::string&)>& start)
{
    std::string path;
    if (GetKeyValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", path)) {
        start(path);
        return;
    }
    // This value is a folder, so the program's name is added and the file must exist before it is
    // started.
    if (GetKeyValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", path)) {
        std::string program = platform::ResolvePathNoCase(platform::NativePath(path + "\\MSINFO32.EXE"));
        struct stat st{};
        if (::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            start(program);
            return;
        }
    }
    // A box given no title carries the program's title, as every other box of the program does.
    platform::ui::MessageBox(kSysInfoUnavailable, kProgramTitle, platform::ui::MB_OK);
}

SplashPicture ChooseSplashPicture(const qbxmlkit::DateTime& today)
{
    // Month and day alone are compared, so 1 April of any year matches.
    return qbxmlkit::FormatDate(today, "mmdd") == "0401" ? SplashPicture::AprilFirst : SplashPicture::Regular;
}

} // namespace qlt
