#include "plugins/areafactors/AreaFactorsModule.h"

#include "libs/cfgtables/CfgTables.h"
#include "libs/commonutil/ProgramPaths.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/com/com.h"
#include "platform/file/save.h"

#include <sys/stat.h>
#include <unistd.h>

namespace areafactors {

namespace {

// Appended in place: GCC 12 reports a false -Warray-bounds on operator+ of a temporary string.
std::string SupportText()
{
    std::string text = "technical support at ";
    text += kSupportContact;
    text += '.';
    return text;
}

std::string ListFailure(const char* first)
{
    return std::string(first) + "\r\n\r\nThis is probably due to an improper installation.\r\n\r\n" +
           "Please resinstall the software or contact " + SupportText();
}

void ModuleAnchor() {}

} // namespace

CMyApp::CMyApp()
{
    // The plug-in's profile is its own; it never becomes the process's application.
    if (platform::registry::AppProfile::Current() == this) platform::registry::AppProfile::SetCurrent(nullptr);
    SetRegistryKey("Tolvane");
    char profile[64];
    std::snprintf(profile, sizeof profile, "%s\\AreaFactors.dll", "CostDesk\\AddIns");
    SetProfileName(profile);
}

Module::Module()
{
    m_strings.Add({
        {IDS_PAGE_TITLE, "Area Modification Factors"},
        {IDS_PAGE_HELPFILE, "ZNMatrix.hlp"},
        {IDS_PAGE_DOCSTRING, "PropertyPageDocString"},
        {IDS_SELECTOR_TITLE, "Area Modifications"},
        {IDS_PROJECT_NAME, "areafactors_AreaMods"},
        {IDS_MAT_STREAM_NAME, "IDS_MAT_STREAM_NAME"},
        {IDS_LAB_STREAM_NAME, "IDS_LAB_STREAM_NAME"},
        {IDS_EQP_STREAM_NAME, "IDS_EQP_STREAM_NAME"},
        {IDS_MATERIAL_PERCENT, "Material ( %s%% )"},
        {IDS_LABOR_PERCENT, "Labor ( %s%% )"},
        {IDS_EQUIPMENT_PERCENT, "Equipment ( %s%% )"},
        {IDS_MATERIAL, "Material"},
        {IDS_LABOR, "Labor"},
        {IDS_EQUIPMENT, "Equipment"},
        {IDS_PAGE_FAILED, "Unable to display Area Modification Settings."},
        {IDS_CONFIG_FILE, "areafactors.cfg"},
    });
    m_strings.Add(IDS_UPDATE_PROMPT, UpdatePromptText());
    m_strings.Add(IDS_AREA_TABLE_FAILED,
                  "Unable to load Geographic Price Lists.  Please reinstall the software, or contact " + SupportText());
    m_strings.Add(IDS_STATE_LIST_FAILED, ListFailure("Error Loading State List."));
    m_strings.Add(IDS_ZIP_LIST_FAILED, ListFailure("Error Loading Zip Code List."));
}

void Module::InitInstance(const std::string& modulePath)
{
    m_started = true;
    m_modulePath = modulePath;
    std::string version;
    GetVersionInfoStringOfFile(modulePath, version);

    std::string logFolder = modulePath;
    BuildPathName(logFolder, nullptr, 0x0C);
    logFolder = ForceFinalSlash(logFolder) + "log";
    CreateDirectoryStructure(logFolder);
    std::string logFile = ForceFinalSlash(logFolder) + "areafactors_support.log";
    // Every program that loads the library writes to this one log (the About box mails it), so a
    // start appends its session and leaves other programs' lines alone; a log grown past the limit
    // is first moved aside to ".bak" whole, by a rename that no writer can lose lines to.
    // Through a link the file it names is moved aside beside itself and begun anew there; the
    // link stays.
    struct stat grown{};
    if (::stat(logFile.c_str(), &grown) == 0 && static_cast<uint64_t>(grown.st_size) > kSupportLogLimit) {
        const std::string named = platform::file::FileALinkNames(logFile);
        std::string backup = named;
        ForceExt(backup, ".bak");
        ::rename(named.c_str(), backup.c_str());
    }
    m_supportLog.SetFileName(logFile.c_str());
    m_supportLog.TRACE("Tolvane Matrix Module Log (%s)", version.c_str());
    m_supportLog.TRACE("%s", std::string(49, '=').c_str());
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    m_supportLog.TRACE("Current Working Directory: [%s]", cwd);

    std::string help = m_app.GetMachineProfileString(program_paths::kHelpBook.section, program_paths::kHelpBook.value, "");
    m_helpFilePath = help;
    if (m_helpFilePath.empty()) {
        // The framework's default: the library's name with the extension ".hlp".
        m_helpFilePath = modulePath;
        ForceExt(m_helpFilePath, ".hlp");
    }
    InitCfgTables(0, 0, 0);
}

void Module::EnsureStarted()
{
    if (!m_started) InitInstance(platform::com::ModulePath(reinterpret_cast<const void*>(&ModuleAnchor)));
}

std::string Module::ContainerPath() const
{
    std::string path = m_strings.Load(IDS_CONFIG_FILE);
    BuildPathName(path, m_modulePath.c_str(), 0xC3);
    return m_app.GetMachineProfileString("ConfigData", "DataFile", path.c_str());
}

namespace {
Module& Instance()
{
    static Module module;
    return module;
}
} // namespace

Module& TheModule()
{
    Module& module = Instance();
    module.EnsureStarted();
    return module;
}

Module& StartModule(const std::string& modulePath)
{
    Module& module = Instance();
    module.InitInstance(modulePath);
    return module;
}

} // namespace areafactors
