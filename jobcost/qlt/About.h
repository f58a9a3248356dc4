// The About box's texts and its System Info button, and the splash screen's picture choice.
#pragma once

#include "jobcost/qbxmlkit/Runtime.h"
#include "platform/registry/registry.h"
#include "platform/version/version.h"

#include <functional>
#include <string>

namespace qlt {

// "Version " + major.minor.revision, the revision being the record's fourth part.
std::string AboutVersionLabel(const platform::version::VersionRecord& record);

// Reads the value subKeyRef of keyName under keyRoot into keyVal; false (keyVal "") when the key
// or the value cannot be read. REG_SZ gives its text without a final NUL.
bool GetKeyValue(platform::registry::HKEY keyRoot, const std::string& keyName, const std::string& subKeyRef,
                 std::string& keyVal);

inline constexpr char kSysInfoUnavailable[] = "System Information Is Unavailable At This Time\t";
// Starts the System Information viewer the registry names, through start (which gets the
// program's path); without one, shows kSysInfoUnavailable. A failed start shows nothing.
void StartSysInfo(const std::function<bool(const std::string&)>& start);

enum class SplashPicture { Regular, AprilFirst };
SplashPicture ChooseSplashPicture(const qbxmlkit::DateTime& today);

} // namespace qlt
