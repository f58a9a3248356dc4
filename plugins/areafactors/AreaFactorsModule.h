// The AreaFactors library around its objects: its own string table, its own registry profile
// (never the host's), its support log and the paths it derives from its own file. Created on
// first use; InitInstance runs the library's start once per load into a process.
#pragma once

#include "libs/commonutil/RegistryUtil.h"
#include "libs/commonutil/TraceLog.h"
#include "platform/ui/ui.h"
#include "plugins/areafactors/PluginTexts.h"

#include <cstdint>
#include <string>

namespace areafactors {

// String table ids.
enum : unsigned {
    IDS_NAM_UPDATE_PROMPT = 101,
    IDS_NAM_PROJECT_NAME = 102,
    IDS_PAGE_TITLE = 103,
    IDS_PAGE_HELPFILE = 104,
    IDS_PAGE_DOCSTRING = 105,
    IDS_UPDATE_PROMPT = 106,
    IDS_SELECTOR_TITLE = 107,
    IDS_PROJECT_NAME = 108,
    IDS_MAT_STREAM_NAME = 109,
    IDS_LAB_STREAM_NAME = 110,
    IDS_EQP_STREAM_NAME = 111,
    IDS_MATERIAL_PERCENT = 114,
    IDS_LABOR_PERCENT = 115,
    IDS_EQUIPMENT_PERCENT = 116,
    IDS_MATERIAL = 117,
    IDS_LABOR = 118,
    IDS_EQUIPMENT = 119,
    IDS_PAGE_FAILED = 2048,
    IDS_AREA_TABLE_FAILED = 2049,
    IDS_CONFIG_FILE = 4096,
    IDS_STATE_LIST_FAILED = 4098,
    IDS_ZIP_LIST_FAILED = 4100,
};


// The library's settings: per user under HKEY_CURRENT_USER\Software\Tolvane\<profile>, per
// machine under HKEY_LOCAL_MACHINE\software\Tolvane\<profile>.
class CMyApp : public CMachineRegistryApp {
public:
    CMyApp();
};

class Module {
public:
    // The size past which a start moves the support log aside and begins a new one.
    static constexpr uint64_t kSupportLogLimit = 1u << 20;

    Module();

    // The library's start: a session begun in the support log beside modulePath (appended to
    // what other programs wrote; a log past kSupportLogLimit moved to ".bak" first), the help path
    // read. Runs again when called with another path (tests name a folder of their own).
    void InitInstance(const std::string& modulePath);

    const std::string& ModuleFile() const { return m_modulePath; }
    const std::string& HelpFilePath() const { return m_helpFilePath; }
    // The plug-in's own data container: machine setting ConfigData\DataFile, else
    // "areafactors.cfg" beside the library.
    std::string ContainerPath() const;
    std::string String(unsigned id) const { return m_strings.Load(id); }

    CMyApp& App() { return m_app; }
    TraceLog& SupportLog() { return m_supportLog; }

private:
    void EnsureStarted();

    platform::ui::StringTable m_strings;
    CMyApp m_app;
    TraceLog m_supportLog;
    std::string m_modulePath;
    std::string m_helpFilePath;
    bool m_started = false;

    friend Module& TheModule();
    friend Module& StartModule(const std::string& modulePath);
};

// Started with the library's own path when nobody started it.
Module& TheModule();
// Starts (or starts again) the library as if it were the file modulePath.
Module& StartModule(const std::string& modulePath);

} // namespace areafactors
