// The support snapshot the Downloader library writes into its trace file when it starts: the
// versions of the suite's components found on this machine and the contents of the suite's
// registry keys. Values named Password (any case) are written as "(hidden)", so the trace can
// be sent to support.
#pragma once

#include <string>

namespace support_dump {

// One line per component: "ProgID: [%30s] File [%40s]: %s" for a class, "File Version [%40s]: %s"
// for a file beside the host program; "Version # Not Available" when a file has no version.
void LogComponentVersions();
// The suite's keys, dumped with the trace file held open.
void LogServiceRegistryKeys();
// Dumps every "root\sub-key" line of a CR LF separated list. Roots are "HKCU", "HKLM", "HKCR"
// and their long names, exactly; other lines are reported and skipped.
void LogRegistrySettings(const std::string& keyList);
// The fixed list LogServiceRegistryKeys dumps.
std::string ServiceRegistryKeys();

}  // namespace support_dump
