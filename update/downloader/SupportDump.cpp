/*
 * Writes two kinds of entries to the trace that ServiceTrace returns: a version line per component
 * and a dump per registry key. LogComponentVersions turns each table entry into a file path, then
 * asks for that file's version. LogServiceRegistryKeys joins the key table into one CR LF text for
 * LogRegistrySettings, which splits it again, so a caller's own list takes the same path. A
 * component without a version or a malformed key costs one trace line, and the loop goes on.
 */
#include "update/downloader/SupportDump.h"

#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/RegistryUtil.h"
#include "update/downloader/ServiceContext.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace support_dump {

namespace {

struct Component {
    // Selects how text becomes a path: true looks it up as a ProgID, false appends it to the
    // program folder.
    bool progId;
    const char* text;
};

// This suite's components: its classes by ProgID, then its deliverables by their built names
// beside the host program (names without a counterpart here find nothing, and say so).
constexpr Component kComponents[] = {
    {true, "Extract.Exe16Info"},
    {true, "AreaFactors.CAreaModsMatrix2007"},
    {true, "NoAreaFactors.NoAreaModsMatrix2007"},
    {true, "AreaFactors.TolvaneMatrixPropPage2007"},
    {true, "QbXmlKit.QltPaymentMethod"},
    {true, "EstReader.QLTConverter"},
    {true, "ReportCtl.ctlReport"},
    {true, "FormatShift.OleEstimateConverter"},
    {true, "Downloader.Download"},
    {false, "libUpdater.so"},
    {false, "shared\\kwdupdate.exe"},
    {false, "CostDesk"},
    {false, "QLT"},
    {false, "rezov32.dll"},
    {false, "libBlockStore.so"},
    {false, "xerces-c_1_4.dll"},
};

// Each entry needs a root name RootOf accepts, then a backslash; LogRegistrySettings skips
// anything else.
constexpr const char* kKeys[] = {
    "HKEY_CURRENT_USER\\software\\tolvane",
    "HKEY_LOCAL_MACHINE\\software\\tolvane",
    "HKEY_CLASSES_ROOT\\Extract.Exe16Info.1",
    "HKEY_CLASSES_ROOT\\Extract.Exe16Info",
    "HKEY_CLASSES_ROOT\\CLSID\\{1EF00AE6-8EAD-11D2-AC13-4854E82877BF}",
    "HKEY_CLASSES_ROOT\\AreaFactors.CAreaModsMatrix2007.1",
    "HKEY_CLASSES_ROOT\\AreaFactors.CAreaModsMatrix2007",
    "HKEY_CLASSES_ROOT\\NoAreaFactors.NoAreaModsMatrix2007.1",
    "HKEY_CLASSES_ROOT\\NoAreaFactors.NoAreaModsMatrix2007",
    "HKEY_CLASSES_ROOT\\AreaFactors.TolvaneMatrixPropPage2007.1",
    "HKEY_CLASSES_ROOT\\AreaFactors.TolvaneMatrixPropPage2007",
    "HKEY_CLASSES_ROOT\\Downloader.Download.1",
    "HKEY_CLASSES_ROOT\\Downloader.Download",
    "HKEY_CLASSES_ROOT\\CLSID\\{C0632791-CCB2-493F-882A-41B37C3A0471}",
    "HKEY_CLASSES_ROOT\\CLSID\\{73E92362-C7BD-4842-806A-2129A8119A0B}",
    "HKEY_CLASSES_ROOT\\CLSID\\{283BD301-AFFF-415E-82D4-849A13EB40F8}",
    "HKEY_CLASSES_ROOT\\CLSID\\{FD8E8EBE-7A45-11D4-B6C0-00805F0501D4}",
};

std::string ProgramFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string folder(path, static_cast<size_t>(n));
    // Keeps the last slash: "/opt/app/host" becomes "/opt/app/". Without a slash, npos + 1 wraps
    // to 0 and the folder becomes empty.
    folder.resize(folder.rfind('/') + 1);
    return ForceFinalSlash(folder);
}

// The comparison is case-sensitive, and root is left untouched when the result is false.
bool RootOf(const std::string& name, platform::registry::HKEY& root)
{
    using namespace platform::registry;
    if (name == "HKCU" || name == "HKEY_CURRENT_USER")
        root = HKEY_CURRENT_USER;
    else if (name == "HKLM" || name == "HKEY_LOCAL_MACHINE")
        root = HKEY_LOCAL_MACHINE;
    else if (name == "HKCR" || name == "HKEY_CLASSES_ROOT")
        root = HKEY_CLASSES_ROOT;
    else
        return false;
    return true;
}

}  // namespace

void LogComponentVersions()
{
    auto& trace = ServiceTrace();
    const std::string folder = ProgramFolder();
    for (const auto& component : kComponents) {
        const std::string path = component.progId ? ProgIdtoInprocServerPath(component.text) : folder + component.text;
        std::string version;
        // The empty path is tested first, so an unresolved ProgID causes no file lookup. An empty
        // version counts as not available too.
        if (path.empty() || !GetVersionInfoStringOfFile(path, version) || version.empty())
            version = "Version # Not Available";
        if (component.progId)
            trace.TRACE("ProgID: [%30s] File [%40s]: %s", component.text, path.c_str(), version.c_str());
        else
            trace.TRACE("File Version [%40s]: %s", path.c_str(), version.c_str());
    }
}

std::string ServiceRegistryKeys()
{
    std::string list;
    for (const char* key : kKeys) {
        // The separator goes between keys only, so the list has no trailing CR LF.
        if (!list.empty()) list += "\r\n";
        list += key;
    }
    return list;
}

void LogRegistrySettings(const std::string& keyList)
{
    auto& trace = ServiceTrace();
    std::string rest = keyList;
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        // Without a separator end is npos, and substr then takes the whole remainder as the last
        // line.
        const std::string line = rest.substr(0, end);
        // The 2 skips CR and LF. A CR LF at the very end leaves rest empty and ends the loop,
        // while an empty line in the middle is reported as malformed.
        rest = end == std::string::npos ? std::string() : rest.substr(end + 2);
        const size_t slash = line.find('\\');
        if (slash == std::string::npos) {
            trace.TRACE("Unable to log malformed key: %s", line.c_str());
            continue;
        }
        // Split at the first backslash: "HKCU\software\tolvane" gives the root "HKCU" and the
        // sub-key "software\tolvane".
        const std::string rootName = line.substr(0, slash), subKey = line.substr(slash + 1);
        platform::registry::HKEY root = nullptr;
        if (!RootOf(rootName, root)) {
            trace.TRACE("Unknown Registry Root: %s\n", rootName.c_str());
            continue;
        }
        LONG error = 0;
        const std::string dump = ExportRegistrySettings(rootName, root, subKey, error);
        // The text goes through "%s" because registry data may hold percent signs, which must not
        // be read as format directives.
        trace.TRACE("%s", ("Logging Registry Settings: " + rootName + "\\" + subKey + "\n" + dump).c_str());
        if (error != 0) trace.TRACE("Failed (%d)!", static_cast<int>(error));
    }
}

void LogServiceRegistryKeys()
{
    auto& trace = ServiceTrace();
    trace.SetKeepOpen(true);
    LogRegistrySettings(ServiceRegistryKeys());
    trace.SetKeepOpen(false);
    trace.Close();
}

}  // namespace support_dump
