/*
 * Applies the pending updates of each project registered in the machine registry and manages the
 * trace log around that work. A run clears the given-up text, opens the projects key and walks its
 * subkeys, giving each project name to a fresh manifest parser. The parser's reports gather in one
 * string that outlives the run, and an attempt on a special file also blanks the matrix update
 * dates. StartModule has to come first, since it points the shared service trace at its log file,
 * and EndModule closes it.
 */
#include "update/updater/Updater.h"

#include "libs/commonutil/PathUtil.h"
#include "platform/registry/registry.h"
#include "update/downloader/FileUtil.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/SupportDump.h"

#include <unistd.h>

#include <climits>
#include <memory>

namespace updater {

namespace {

using namespace platform::registry;

constexpr const char* kProjectsKey = "software\\Tolvane\\KWD";
// The parser compares these names without regard to case or surrounding blanks: a row named "
// costdesk.EXE " counts as special, while "costdesk.exe.txt" does not.
constexpr const char* kSpecialFiles[] = {"updater.DLL", "downloader.DLL", "hallmere.exe", "CostDesk.exe"};
constexpr const char* kMatrixUpdateKeys[] = {
    "Software\\Tolvane\\OEM\\Kestrel\\CostDesk\\MatrixUpdates",
    "Software\\Tolvane\\OEM\\Fennick\\CostDesk\\MatrixUpdates",
    "Software\\Tolvane\\CostDesk\\MatrixUpdates",
};

// Callers hold a pointer into this string through GivenUpUpdates, so it changes only during a run.
std::string g_givenUp;

class KeyCloser {
public:
    explicit KeyCloser(HKEY key) : m_key(key) {}
    ~KeyCloser() { RegCloseKey(m_key); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

private:
    HKEY m_key;
};

// Swallows exceptions because EndModule runs from a static object's destructor, where an escaping
// one would end the process.
void CloseTraceFile()
{
    try {
        ServiceTrace().Close();
    } catch (...) {
    }
}

void ApplyProjects(HKEY projects, ProgressCallback callback)
{
    auto& trace = ServiceTrace();
    trace.TRACE("UpdateAll, main key is open");
    DWORD subKeys = 0;
    if (callback && RegQueryInfoKey(projects, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        ServiceProgress().SetOverallRange(subKeys);
        callback(&ServiceProgress());
    }
    // The index moves on until enumeration returns a failure status, which is also how a normal
    // walk ends, so the last status is traced rather than treated as an error.
    for (DWORD index = 0;; ++index) {
        char name[256] = {};
        // Set anew on each pass because RegEnumKeyEx overwrites it with the length of the name it
        // returned.
        DWORD nameSize = 255;
        const LSTATUS status = RegEnumKeyEx(projects, index, name, &nameSize);
        if (status != ERROR_SUCCESS) {
            trace.TRACE("UpdateAll, RegEnumKey returned %d", static_cast<int>(status));
            break;
        }
        // The step is counted before the project is processed, so the bar shows projects started,
        // not finished.
        if (callback) {
            ServiceProgress().StepOverall();
            callback(&ServiceProgress());
        }
        trace.TRACE("UpdateAll, key %d is '%s'", static_cast<int>(index + 1), name);
        // A new parser for each project keeps one project's special-file flag and reports from
        // carrying over to the next.
        auto parser = std::make_unique<CManifestParser>();
        parser->ClearSpecialFileList();
        for (const char* special : kSpecialFiles) parser->AddToSpecialList(special);
        parser->ProcessUpdateInformation(name, callback);
        for (const std::string& report : parser->GivenUpReports())
            g_givenUp += (g_givenUp.empty() ? "" : "\n\n") + report;
        if (parser->WasSpecialFileUpdateAttempted()) ResetMatrixUpdateDates();
    }
}

}  // namespace

const std::string& GivenUpText() { return g_givenUp; }

bool RunUpdateAll(ProgressCallback callback)
{
    g_givenUp.clear();
    BeginRunTrace();
    HKEY projects = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProjectsKey, 0, KEY_READ, &projects) != ERROR_SUCCESS) {
        CloseTraceFile();
        return false;
    }
    try {
        // Scoped inside the try so the key is closed on both paths before the trace file is. An
        // exception ends the walk, leaving later projects for another run, but reports already
        // gathered stay.
        KeyCloser closer(projects);
        ApplyProjects(projects, callback);
    } catch (...) {
        ServiceTrace().TRACE("UpdateAll, the run stopped on an exception");
    }
    CloseTraceFile();
    return false;
}

bool SetMachineRegistryValue(const std::string& key, const std::string& name, const std::string& text)
{
    auto& trace = ServiceTrace();
    trace.TRACE("Updater: Setting Registry Key %s.%s to '%s'", key.c_str(), name.c_str(), text.c_str());
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &opened);
    if (status != ERROR_SUCCESS) {
        trace.TRACE("Updater: RegOpenKeyEx failed with %d", static_cast<int>(status));
        return false;
    }
    trace.TRACE("Updater:  opened registry key...");
    // The size includes the terminating null, as REG_SZ data requires, so an empty text is stored
    // as one byte.
    const LSTATUS set = RegSetValueEx(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>(text.size() + 1));
    if (set == ERROR_SUCCESS)
        trace.TRACE("Updater: set value successfully...");
    else
        trace.TRACE("Updater: RegSetValueEx failed with %d", static_cast<int>(set));
    RegCloseKey(opened);
    return set == ERROR_SUCCESS;
}

void ResetMatrixUpdateDates()
{
    // Results are ignored on purpose: an edition that isn't installed has no key, and its failed
    // open is merely traced.
    for (const char* name : {"LastDate", "NextDate"})
        for (const char* key : kMatrixUpdateKeys) SetMachineRegistryValue(key, name, "");
}

void StartModule(const std::string& modulePath)
{
    auto& trace = ServiceTrace();
    std::string logFile = "c:\\log.log";
    if (!modulePath.empty()) {
        std::string folder = modulePath;
        BuildPathName(folder, nullptr, 0x0C);
        folder = ForceFinalSlash(folder) + "log";
        CreateDirectoryStructure(folder);
        logFile = ForceFinalSlash(folder) + "kwd_support_updater.log";
    }
    trace.Close();
    trace.SetKeepOpen(false);
    trace.SetFileName(logFile.c_str());
    // The old log has to be moved aside before the first TRACE below, or the new header would land
    // in the previous run's file.
    trace.BackUp();
    const ModuleVersion version = modulePath.empty() ? ModuleVersion() : ModuleVersion(modulePath);
    trace.TRACE("Tolvane Software Update - Updater (%s)", version.FormatModuleVersion(true).c_str());
    trace.TRACE("%s", std::string(49, '=').c_str());
    char cwd[PATH_MAX] = {};
    // A failed getcwd leaves the buffer's contents undefined, so it is emptied before being traced
    // as a string.
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    trace.TRACE("Current Working Directory: [%s]", cwd);
    support_dump::LogComponentVersions();
    support_dump::LogServiceRegistryKeys();
}

void EndModule() { CloseTraceFile(); }

}  // namespace updater
