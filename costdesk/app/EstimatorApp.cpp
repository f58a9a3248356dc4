// Start-up, shut-down, colours, clipboard formats and the document-services face of the
// application object. Settings are in AppSettings.cpp, documents and frames in AppServices.cpp.
#include "costdesk/app/EstimatorApp.h"

#include "costdesk/estimate/EstimateDialogs.h"

#include "costdesk/app/DesktopTypes.h"
#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "costdesk/model/CostbookTitles.h"
#include "costdesk/model/Style.h"
#include "costdesk/model/Units.h"
#include "costdesk/ui/WindowPlacement.h"
#include "libs/blockstore/BlockStore.h"
#include "libs/cfgtables/CfgTables.h"
#include "libs/cfgtables/ConfigFile.h"
#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/ProcessUtil.h"
#include "platform/com/com.h"
#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/storage/storage.h"
#include "platform/sync/sync.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>

namespace ui = platform::ui;
using namespace platform::registry;

namespace {

// Set by the first application object made while this is null and cleared by that same object's
// destructor, so a second object alive at the same time does not replace it.
CEstimatorApp* g_app = nullptr;
constexpr const char* kLauncherBlock = "PVKCONFIG";
constexpr const char* kLauncherEvent = "LAUNCHER_EVENT";
// An edition name is short; a block bigger than this is not read whole.
constexpr DWORD kLauncherBlockReadLimit = 4096;

// The length test comes first, so a text shorter than the prefix cannot match. What follows the
// prefix is not looked at.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    std::string_view p(prefix);
    return text.size() >= p.size() && platform::EqualNoCase(std::string_view(text).substr(0, p.size()), p);
}

// Strips blanks and tabs but not line ends. A text of nothing but blanks has no first character to
// keep and gives an empty string, which also keeps the length sum below from using npos.
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Reads the whole file from its start, wherever the position stood before, and moves that
// position. An empty file skips the read, and a short read cuts the result to the bytes that
// really came, so no padding zeros reach the parsers.
std::string ReadAll(CFile& file)
{
    std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
    file.SeekToBegin();
    UINT got = bytes.empty() ? 0 : file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    bytes.resize(got);
    return bytes;
}

// The first line of a text, as CStreamStringFile::ReadString gives it.
std::string FirstLine(const std::string& text)
{
    // Without a line end the search gives npos and substr returns the whole text. "1,0,1\r\n9"
    // gives "1,0,1".
    size_t end = text.find_first_of("\r\n");
    return text.substr(0, end);
}

} // namespace

CEstimatorApp* GetEstimatorApp() { return g_app; }

// The constructor calls this before start-up, so the message boxes of LoadConfigFile and
// ShowSplash find their texts by id.
void RegisterEstimatorStrings()
{
    ui::Strings().Add({
        {IDS_OS_UNKNOWN, "Unable to determine if CostDesk will run on this operating system."},
        {IDS_OS_TOO_OLD, "This program requires either Microsoft Windows95 or Windows NT 4.0 or newer to run."},
        {IDS_NO_REZOV, "Unable to load a required program component (REZOV32.DLL)."},
        {IDS_CONFIG_OPEN_ERROR, "Error Opening Config File"},
        {IDS_CONFIG_DAMAGED_2, "Configuration File Missing or Damaged.  Try reinstalling software.(2)"},
        {IDS_CONFIG_DAMAGED_1, "Configuration File Missing or Damaged.  Try reinstalling software. (1)"},
        {IDS_UNIT_LOAD_ERROR, "Error occurred while loading unit information.  Program will now exit."},
        {IDS_EXTRACT_MISSING, "Required program component Extract (the picture-book reader, libExtract.so) is not "
                              "registered in the settings folder %1: the costbook opens without its pictures.  To "
                              "register it, run this, then open the costbook again:\n  %2"},
        {IDS_SELECT_COSTBOOK, "Select Costbook to open"},
        {IDS_SELECT_USERBOOK_CONVERT, "Select User Costbook to convert."},
        {IDS_CONVERTED_NAME, "Enter name of converted file."},
        {IDS_USERBOOK_RENAME_FAILED, "Unable to Rename UserBook"},
        {IDS_USERBOOK_CONVERT_FAILED, "Unable to convert old user costbook to the new format.  Check for sufficient "
                                      "disk space and that files are not read-only and try again."},
        {IDS_USERBOOK_CONVERTED, "User costbook successfully converted."},
        {IDS_OPTIONS_CAPTION, "Pravik Options"},
        {IDS_DEFAULT_TAX_RATES_TITLE, "Enter Default Tax Rates for All New Estimates"},
        {IDS_FILE_OPEN_TITLE, "Open"},
    });
}

// The host map keeps a function that looks at m_hostFactory each time it is called, not a copy of
// the factory. A factory set later through SetMatrixHostFactory is therefore used for later hosts
// without rebuilding the map, and an empty one gives no host.
CEstimatorApp::CEstimatorApp()
    : m_hostMap([this](const CLSID& clsid) {
          return m_hostFactory ? m_hostFactory(clsid) : std::unique_ptr<CMatrixHost>();
      })
{
    m_hostFactory = [this](const CLSID& clsid) { return std::make_unique<CAreaFactorHost>(clsid, *this); };
    // The process has one application object; the services and profile in force are its own.
    if (!g_app) g_app = this;
    // These calls make the object and its members the process-wide services. They are plain
    // pointers into this object, so the destructor has to take them back.
    SetModelServices(this);
    SetAddInCache(&m_comObjectCache);
    SetDocumentServices(this);
    SetUiHost(&m_uiHost);
    AppProfile::SetCurrent(this);
    RegisterEstimatorStrings();
}

// Each process-wide pointer is cleared only while it still leads to this object, so services that
// another object has installed since stay in force. The casts matter because the base classes lie
// at different addresses within the object, and the comparison must use the base that was
// registered.
CEstimatorApp::~CEstimatorApp()
{
    if (m_splash) m_splash->Destroy();
    if (g_app == this) g_app = nullptr;
    if (&AddInCache() == &m_comObjectCache) SetAddInCache(nullptr);
    if (&ModelServices() == static_cast<CModelServices*>(this)) SetModelServices(nullptr);
    if (&DocumentServices() == static_cast<CDocumentServices*>(this)) SetDocumentServices(nullptr);
    if (&GetUiHost() == &m_uiHost) SetUiHost(nullptr);
    if (AppProfile::Current() == this) AppProfile::SetCurrent(nullptr);
}

// The common way out of a failed InitInstance: it balances the BeginWaitCursor made there and
// returns FALSE for the caller to pass on. m_startingUp stays 1, so IsStartupComplete keeps
// answering false.
BOOL CEstimatorApp::FailStart()
{
    EndWaitCursor();
    return FALSE;
}

// ---- start-up -----------------------------------------------------------------------------

BOOL CEstimatorApp::InitInstance(const StartupEnvironment& environment)
{
    // Stays 1 until the main frame is shown and laid out. IsStartupComplete reads it.
    m_startingUp = 1;
    BeginWaitCursor();
    // The system check passes here: the program runs wherever it was built for.
    if (platform::com::CoInitialize() < 0) return FailStart();
    // Both the library and its entry point may be absent, and start-up then goes on without this
    // step.
    if (const auto* pack = platform::packlib::GetPackLib(); pack && pack->InitPackLib) pack->InitPackLib();
    InitCfgTables(0, 0, 0);
    // Costbook titles are found through the costbook documents; estimates read and write text.
    SetCostbookLocator(&CostBookLocator());
    InstallEstimateTextFormats();

    // Set before the steps below, because ReadProgramVersion, PublishInstallFolder and the file
    // type registration work from this path and the folder taken from it.
    m_modulePath = environment.modulePath;
    {
        std::string drive, dir, name, ext;
        ExplodePath(m_modulePath, drive, dir, name, ext);
        m_programFileName = name + ext;
        for (char& c : m_programFileName) c = platform::AsciiToUpper(c);
        m_programFolder = drive + dir;
        // An empty folder is left empty, so that a program path without a folder does not turn
        // into the root folder.
        if (!m_programFolder.empty()) m_programFolder = ForceFinalSlash(m_programFolder);
        struct stat st {};
        // Zero stands for a file that could not be examined.
        m_programFileSize = ::stat(m_modulePath.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    }
    ReadProgramVersion();
    // The order counts from here. ConnectToLauncher chooses the profile name, PublishInstallFolder
    // changes it for a moment and restores it from m_profileName, and the reads after that work
    // under the chosen name. LoadConfigFile in turn needs the configuration path from the loaded
    // settings.
    ConnectToLauncher();
    PublishInstallFolder();
    ReadRecentFileList();
    LoadSettings();

    // Set before LoadConfigFile, whose message boxes use it as their caption.
    m_appName = m_settings.estimate.appTitle.empty() ? std::string("CostDesk") : m_settings.estimate.appTitle;

    if (LoadConfigFile() < 0) return FailStart();
    // Needs the loaded settings for its colour choices and runs before the main frame is made, so
    // the windows find the colour table filled.
    InitColors();
    // View window classes: the document kinds register their own with the toolkit.
    // The keyword list of the index window is built in, so no component library is loaded.
    if (!m_shell || !m_shell->CreateMainFrame()) return FailStart();

    // The switches count only at the very start of the line.
    m_commandLine.clear();
    // The arguments are joined into one quoted line so that ShowSplash can cut a switch from its
    // start. For example, "/NoSplash" and "a.est" become "/NoSplash a.est", ShowSplash leaves
    // "a.est", and the split further down gives the shell that one argument.
    for (size_t i = 0; i < environment.arguments.size(); ++i) {
        if (i) m_commandLine += ' ';
        m_commandLine += platform::process::QuoteArgument(environment.arguments[i]);
    }
    if (!ShowSplash()) return FailStart();

    RegisterClipboardFormats();
    if (!m_startedByLauncher) RegisterDesktopFileTypes(m_modulePath);

    // A program name is put in front for the splitter and its item is dropped again on the next
    // line, so the shell receives just the arguments. This must come after ShowSplash, or the
    // splash switch would be handed on as well.
    std::vector<std::string> arguments = platform::process::SplitCommandLine("CostDesk " + m_commandLine);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    if (!m_shell->ProcessCommandLine(arguments)) return FailStart();

    if (m_splash) {
        // With 25 ticks of 100 ms, and twice the count at most, the wait ends after 5 seconds at
        // the latest. A splash that is still open then is taken away.
        if (!m_splash->WaitAndClose(25)) m_splash->Destroy();
        m_splash.reset();
    }
    m_shell->ShowMainFrame(m_showCommand);
    if (m_firstRun == 0) m_shell->RunTipOfDay(false);
    m_shell->PostStartLayout();
    // Cleared before the documents refresh, so that code asking IsStartupComplete during
    // StartUpRefresh gets true.
    m_startingUp = 0;
    for (CAppDocument* document : AllDocuments()) document->StartUpRefresh();
    EndWaitCursor();
    return TRUE;
}

// Settings and recent files are written first, while everything is still in place. The hosts and
// the cached add-ins must be let go before CoUninitialize, since COM objects may not be used or
// released once COM is shut down.
int CEstimatorApp::ExitInstance()
{
    SaveSettings();
    WriteRecentFileList();
    m_hostMap.ReleaseAll();
    m_comObjectCache.Clear();
    platform::com::CoUninitialize();
    return 0;
}

// Takes the text up to the first zero byte, or the whole block when there is none, and accepts 1
// to 64 printable ASCII characters. The name becomes one level of the profile path, so slashes,
// backslashes and ".." are refused. "Basic\0xyz" gives "Basic", while "a\b" gives an empty string,
// which callers take as no edition.
std::string CEstimatorApp::EditionFromLauncherBlock(const std::string& block)
{
    std::string name = block.substr(0, block.find('\0'));
    if (name.empty() || name.size() > 64) return {};
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E || c == '\\' || c == '/')
            return {};
    if (name.find("..") != std::string::npos) return {};
    return name;
}

// Chooses the profile name for the run. It starts from the plain "CostDesk" and changes to an
// edition's own name when the launcher's block holds a valid one: "Basic" leads to
// "OEM\Basic\CostDesk". That case also sets m_startedByLauncher, which makes InitInstance skip the
// desktop file types.
void CEstimatorApp::ConnectToLauncher()
{
    SetRegistryKey("Tolvane");
    m_profileName = "CostDesk";
    // The block is another process's text: only a plain edition name is taken, anything else
    // leaves the default profile.
    if (IsBlockAllocated(kLauncherBlock)) {
        DWORD size = GetBlockSize(kLauncherBlock);
        // Both values are taken to mean that there is no usable size, and the default profile
        // stays.
        if (size != 0 && size != 0xFFFFFFFFu) {
            // The buffer follows the block's size up to the limit: 100 bytes for a block of 100,
            // but 4096 for one of 10000.
            std::string buffer(std::min(size, kLauncherBlockReadLimit), '\0');
            if (ReadWholeBlock(kLauncherBlock, buffer.data(), static_cast<DWORD>(buffer.size())) >= 0) {
                std::string edition = EditionFromLauncherBlock(buffer);
                if (!edition.empty()) {
                    m_startedByLauncher = 1;
                    m_profileName = "OEM\\" + edition + "\\CostDesk";
                }
            }
        }
        // Freed whether or not its name was accepted.
        FreeBlock(kLauncherBlock);
    }
    // Signalled on each start, with or without a block, and after the block was freed, so a
    // process waiting on this event wakes when the block has already been read.
    platform::sync::Event event;
    if (event.Create(kLauncherEvent, false, false) == 0) event.Set();
    event.Close();
    SetProfileName(m_profileName);
}

// Records the program folder in two machine-wide places. The results of the writes are not looked
// at, so a user without the right to change machine settings can still start the program.
void CEstimatorApp::PublishInstallFolder()
{
    SetProfileName("KWD");
    CMyApp::WriteMachineProfileString("CostDesk", "DefaultPath", m_programFolder.c_str());
    // Puts the run's own profile name back. Without this, later profile reads and writes would go
    // under "KWD".
    SetProfileName(m_profileName);
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tolvane\\CostDesk\\", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                       nullptr) == ERROR_SUCCESS) {
        // The size of a REG_SZ value counts the closing zero byte, hence the extra one: an
        // 8-character folder is written as 9 bytes.
        RegSetValueEx(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_programFolder.c_str()),
                      static_cast<DWORD>(m_programFolder.size() + 1));
        RegCloseKey(key);
    }
}

// The version stays 0 when the path is empty or the file gives no version. The values are read
// into locals first, so a failed call cannot leave half a version in the members.
void CEstimatorApp::ReadProgramVersion()
{
    m_versionMS = m_versionLS = 0;
    DWORD ms = 0, ls = 0;
    if (!m_modulePath.empty() && GetVersionInfoOfFile(m_modulePath, ms, ls)) {
        m_versionMS = ms;
        m_versionLS = ls;
    }
}

// Reads the feature flags and the unit conversions from the configuration file named in the
// settings. Both must succeed: the result starts as a failure, turns to S_OK when the flags line
// is understood, and falls back to failure if the units cannot be loaded. A negative result ends
// start-up, and the user has been told by then.
HRESULT CEstimatorApp::LoadConfigFile()
{
    const std::string& path = m_settings.estimate.configFile;
    std::string file = platform::ResolvePathNoCase(platform::NativePath(path));
    // The messages show the path as the settings spell it, not the resolved one.
    std::vector<std::string> inserts{path};
    if (::StgIsStorageFile(file) != S_OK) {
        ui::MessageBoxId(IDS_CONFIG_DAMAGED_2, ui::MB_OK, m_appName);
        return E_FAIL;
    }
    HRESULT result = E_FAIL;
    CConfigFileMgr config(file.c_str());
    CMemFile units, flags;
    HRESULT hr = config.ReadDataStream("UnitConversions", units);
    if (SUCCEEDED(hr)) hr = config.ReadDataStream("MiscFlags", flags);
    if (FAILED(hr)) {
        ReportFailedHResult(IDS_CONFIG_OPEN_ERROR, hr, TRUE, inserts);
        return hr;
    }
    try {
        std::string line = FirstLine(ReadAll(flags));
        // At least three numbers are needed, and those left out stay 0. A line "1,1,0" turns the
        // takeoff and area-factor features on and leaves the update service, the costbook sections
        // and the disabled order menu off.
        int n[5] = {0, 0, 0, 0, 0};
        if (!line.empty() && std::sscanf(line.c_str(), "%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4]) >= 3) {
            result = S_OK;
            // The file's number is just the default here: a value in the machine settings wins
            // over it. The first four flags are stored the other way round, as "off", so 0 gives
            // true.
            m_takeoffOff = CMyApp::GetMachineProfileInt("Settings", "TakeoffFeatures", n[0]) == 0;
            m_areaFactorsOff = CMyApp::GetMachineProfileInt("Settings", "MatrixFeatures", n[1]) == 0;
            m_updateServiceOff = CMyApp::GetMachineProfileInt("Settings", "KWDFeatures", n[2]) == 0;
            m_costbookSectionsOff = CMyApp::GetMachineProfileInt("Settings", "AddBookSections", n[3]) == 0;
            m_showDisabledOrderMenu = CMyApp::GetMachineProfileInt("Settings", "ShowDisabledOrderMenu", n[4]) != 0;
        }
    } catch (...) {
        result = E_FAIL;
    }
    try {
        // Runs even when the flags line was not understood. An exception from here fails the whole
        // load, although the flags may already have been set.
        LoadUnitConversions(GetUnitTable(), ReadAll(units));
    } catch (...) {
        ui::MessageBoxId(IDS_UNIT_LOAD_ERROR, ui::MB_OK, m_appName);
        result = E_FAIL;
    }
    if (FAILED(result)) ReportFailedHResult(IDS_CONFIG_OPEN_ERROR, result, TRUE, inserts);
    return result;
}

// Takes at most one splash switch from the start of m_commandLine and makes the splash that fits.
// FALSE ends start-up and is returned just for a configuration file without a readable picture;
// having no splash factory is no failure. With either switch the configuration file is not opened
// here at all.
BOOL CEstimatorApp::ShowSplash()
{
    // Cuts by the length of the switch, so it may be typed in any case, and trims what is left:
    // "/nosplash  a.est" becomes "a.est".
    auto takeSwitch = [this](const char* name) {
        m_commandLine = Trim(m_commandLine.substr(std::string_view(name).size()));
    };
    if (StartsWithNoCase(m_commandLine, "/Splash_Labor")) {
        takeSwitch("/Splash_Labor");
        if (m_splashFactory) m_splash = m_splashFactory(160, std::string());
        return TRUE;
    }
    if (StartsWithNoCase(m_commandLine, "/NoSplash")) {
        takeSwitch("/NoSplash");
        return TRUE;
    }
    std::string file = platform::ResolvePathNoCase(platform::NativePath(m_settings.estimate.configFile));
    CConfigFileMgr config(file.c_str());
    CMemFile picture;
    if (::StgIsStorageFile(file) != S_OK || FAILED(config.ReadDataStream("SplashBitmap", picture))) {
        ui::MessageBoxId(IDS_CONFIG_DAMAGED_1, ui::MB_OK, m_appName);
        return FALSE;
    }
    if (m_splashFactory) m_splash = m_splashFactory(114, ReadAll(picture));
    return TRUE;
}

// ---- colours, clipboard, status ------------------------------------------------------------

void CEstimatorApp::InitColors()
{
    // Fills the 14 colours by index, adjusts them to the settings and copies them to the model
    // services, so that GetColor here and the model's own table agree. The button face and window
    // text colours must be set before this call to be taken up.
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0), blue = RGB(0, 0, 255), red = RGB(255, 0, 0);
    m_colours = {white, black, blue, blue, black, red, black, m_buttonFace, black, m_buttonFace,
                 red,   RGB(0, 225, 0), RGB(0, 0, 220), m_windowText};
    // Entries 2 and 3 are blue by default and take the black of entry 1 when the setting is 0.
    if (m_settings.costbook.colorCostLines == 0) m_colours[2] = m_colours[3] = m_colours[1];
    m_colours[5] = m_settings.estimate.colorUbkLines == 0 ? red : black;
    for (int i = 0; i < 14; ++i) CModelServices::SetColor(i, m_colours[static_cast<size_t>(i)]);
    ResolveStyleTableColors();
}

// Entries 7 and 9 are the two that hold the button face colour. The window layer has to call
// SetButtonFaceColour first; the styles are then resolved again from the changed table.
void CEstimatorApp::RefreshSystemColors()
{
    m_colours[7] = m_colours[9] = m_buttonFace;
    CModelServices::SetColor(7, m_buttonFace);
    CModelServices::SetColor(9, m_buttonFace);
    ResolveStyleTableColors();
}

COLORREF CEstimatorApp::GetColor(int index) const
{
    // An index outside 0 to 13 gives entry 0, which InitColors sets to white.
    return index >= 0 && index < 14 ? m_colours[static_cast<size_t>(index)] : m_colours[0];
}

// Slot 0 holds the version 2 estimate format, slot 1 the other estimate format and slot 2 rich
// text; the getters rely on these places. Programs share a format by registering the same name, so
// a changed name would stop the exchange with those that use the present one.
void CEstimatorApp::RegisterClipboardFormats()
{
    m_clipboardFormats[1] = RegisterClipboardFormat("Scrivlet for Windows");
    m_clipboardFormats[0] = RegisterClipboardFormat("Version2 Scrivlet for Windows");
    m_clipboardFormats[2] = RegisterClipboardFormat("Rich Text Format");
}

UINT CEstimatorApp::GetEstimateClipboardFormat(int version) const
{
    // Any version other than 2 gets slot 1. Before RegisterClipboardFormats has run, the answer is
    // 0.
    return version == 2 ? m_clipboardFormats[0] : m_clipboardFormats[1];
}

// The model services know a status text by its id and the shell by its words, so the id goes to
// the base class and the loaded string to the shell. Without a shell, just the base class is told.
void CEstimatorApp::SetStatusText(UINT id)
{
    CModelServices::SetStatusText(id);
    if (m_shell) m_shell->SetStatusText(ui::Strings().Load(id));
}

void CEstimatorApp::ErrorBeep() { CModelServices::ErrorBeep(); }

void CEstimatorApp::SetStatusText(const std::string& text)
{
    CDocumentServices::SetStatusText(text);
    if (m_shell) m_shell->SetStatusText(text);
}

void CEstimatorApp::ReportExtractMissing()
{
    if (m_componentWarningShown) return;
    // Set before the box opens, so a second report arriving while it is on screen does not open
    // another. The message appears once per run.
    m_componentWarningShown = 1;
    ui::MessageBox(ExtractMissingText(ui::Strings().Load(IDS_EXTRACT_MISSING)), m_appName, ui::MB_OK);
}

// ---- the document services' profile and questions ------------------------------------------

std::string CEstimatorApp::GetProfileString(const std::string& section, const std::string& entry,
                                            const std::string& defaultValue) const
{
    // The base class must be named here and in the functions below: a plain call would find this
    // class's own function of the same name and call itself without end.
    return AppProfile::GetProfileString(section, entry, defaultValue.c_str());
}

int CEstimatorApp::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    return static_cast<int>(AppProfile::GetProfileInt(section, entry, defaultValue));
}

bool CEstimatorApp::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value)
{
    return AppProfile::WriteProfileString(section, entry.c_str(), value.c_str()) != FALSE;
}

bool CEstimatorApp::WriteProfileInt(const std::string& section, const std::string& entry, int value)
{
    return AppProfile::WriteProfileInt(section, entry, value) != FALSE;
}

std::string CEstimatorApp::GetMachineProfileString(const std::string& section, const std::string& entry,
                                                   const std::string& defaultValue) const
{
    // Goes to the machine-wide store through CMyApp, where the functions above use the per-user
    // profile.
    return CMyApp::GetMachineProfileString(section, entry, defaultValue.c_str());
}

int CEstimatorApp::GetMachineProfileInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    return static_cast<int>(CMyApp::GetMachineProfileInt(section, entry, defaultValue));
}

// With the setting at 0 the user is not asked and the answer is no. Otherwise just a clear Yes
// counts.
bool CEstimatorApp::AskCreateEncryptedUserBook()
{
    if (m_settings.estimate.createUbkFormat == 0) return false;
    return ui::MessageBox("Create Encrypted UBK?", m_appName, ui::MB_YESNO) == ui::IDYES;
}

namespace {
// Lets code that knows only the prompt interface ask its question through the estimate's dialog.
// MakeRemindDialogPrompt hands it out.
class CRemindDialogPrompt : public CRemindIntervalPrompt {
public:
    Answer Ask(const std::string& text) override
    {
        Answer answer;
        std::unique_ptr<CRemindIntervalDialog> dialog = CreateEstimateDialog<CRemindIntervalDialog>();
        // When no dialog can be made, the answer goes back with its default values.
        if (!dialog) return answer;
        dialog->message = text;
        // Any result but 1 counts as declined, including a dialog that was simply closed. The
        // interval is read in that case alone, and a negative number of days becomes 0.
        answer.declined = dialog->DoModal() != 1;
        if (answer.declined) answer.remindDays = std::max(0, dialog->GetDays());
        return answer;
    }
};
} // namespace

std::unique_ptr<CRemindIntervalPrompt> MakeRemindDialogPrompt() { return std::make_unique<CRemindDialogPrompt>(); }

// The dialog works on a copy, so cancelling leaves the current rates as they were. The array is
// read back in the order it was filled, and both lists must change together.
void CEstimatorApp::OnTaxRates()
{
    // The dialog's order: materials, labor, equipment, subcontract, contract.
    double rates[5] = {m_taxRates.material, m_taxRates.labor, m_taxRates.equipment, m_taxRates.subContract,
                       m_taxRates.contract};
    if (!EditDefaultTaxRates(rates)) return;
    m_taxRates.material = rates[0];
    m_taxRates.labor = rates[1];
    m_taxRates.equipment = rates[2];
    m_taxRates.subContract = rates[3];
    m_taxRates.contract = rates[4];
}

// The array form of the five-value function, in the same order as OnTaxRates. The caller must
// supply room for five values, since the array size in the parameter is not checked.
void CEstimatorApp::GetDefaultTaxRates(double rates[5]) const
{
    GetDefaultTaxRates(rates[0], rates[1], rates[2], rates[3], rates[4]);
}
